// COrlentasheet: the lookups of the code fields, the value kinds of the fields and the conversions
// between stored and shown values; the text functions of FieldValues.h.
#include "Orlenta/items/FieldValues.h"

#include "Orlenta/items/EditFormat.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "platform/Ini.h"
#include "platform/Text.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Lookup ids (one lookup may serve several field numbers).
enum LookupId : int {
    // Each id is the lowest field number its lookup serves. The ids are also the keys of
    // m_lookups, so they must stay distinct and not be 0, which means no lookup.
    kLkDept = 1,
    kLkPluType = 4,
    kLkUnit = 5,
    kLkTax = 8,
    kLkGroup = 9,
    kLkTare = 12,
    kLkPcsUnit = 15,
    kLkIngredient = 25,
    kLkTrace = 35,
    kLkFontSize = 39,
    kLkTraceFlag = 51,
    kLkOrigin = 55,
    kLkNutrition = 70,
    kLkDateState = 76,  // fields 76 and 78
    kLkDateState2 = 77, // fields 77 and 79
    kLkBarcode = 85,
    kLkLabel = 90,
};

// Maps a field number to the lookup it shares with others, or to 0. A new code field needs its
// case here as well as in GetFieldFormat, which decides separately whether the field is a lookup.
int LookupIdOfField(int field)
{
    switch (field) {
    case 1:
    case 61:
    case 62:
    case 64:
    case 71:
        return kLkDept;
    case 4:
        return kLkPluType;
    case 5:
        return kLkUnit;
    case 8:
        return kLkTax;
    case 9:
        return kLkGroup;
    case 12:
        return kLkTare;
    case 15:
        return kLkPcsUnit;
    case 25:
        return kLkIngredient;
    case 35:
        return kLkTrace;
    case 51:
        return kLkTraceFlag;
    case 55:
        return kLkOrigin;
    case 70:
        return kLkNutrition;
    case 76:
    case 78:
        return kLkDateState;
    case 77:
    case 79:
        return kLkDateState2;
    case 85:
    case 86:
        return kLkBarcode;
    case 90:
        return kLkLabel;
    default:
        return field >= 39 && field <= 46 ? kLkFontSize : 0;
    }
}

// A table lookup: the query, its code and text columns and the key format.
struct TableLookup {
    int id;
    const char* query;
    const char* codeColumn;
    // Null in the tax row, as is the key format: LoadTable builds that text from the rate's type
    // and ratio instead.
    const char* textColumn;
    const char* keyFormat; // "%d" of the code and "%s" of the text
};
// clang-format off
constexpr TableLookup kTableLookups[] = {
    {kLkDept,       "SELECT * FROM TABLE1_DEPT",     "DEPT_CODE",           "DEPT_NAME",                  "%02d. %s"},
    {kLkTax,        "SELECT * FROM TABLE1_TAXRATE",  "TAXRATE_CODE",        nullptr,                      nullptr},
    {kLkGroup,      "SELECT * FROM TABLE1_GROUP",    "GROUP_CODE",          "GROUP_DESCRIPTION",          "%02d. %s"},
    {kLkTare,       "SELECT * FROM TABLE1_TARE",     "TARE_CODE",           "TARE_NAME",                  "%02d, %s"},
    {kLkPcsUnit,    "SELECT * FROM TABLE1_PCSUNIT",  "PCSUNIT_CODE",        "PCSUNIT_UNIT",               "%d. %s"},
    {kLkIngredient, "SELECT * FROM INGREDIENT",      "INGREDIENT_CODE",     "INGREDIENT_TEXT",            "%04d. %s"},
    {kLkTrace,      "SELECT * FROM TRACEABILITY",    "TRACEABILITY_CODE",   "TRACEABILITY_TEXT",          "%02d. %s"},
    {kLkOrigin,     "SELECT * FROM TABLE1_ORIGIN",   "ORIGIN_CODE",         "ORIGIN_TEXT",                "%03d. %s"},
    {kLkNutrition,  "SELECT * FROM NUTRITION_FACT",  "NUTRITION_FACT_CODE", "NUTRITION_FACT_DESCRIPTION", "%03d. %s"},
    {kLkBarcode,    "SELECT * FROM TABLE1_BARCODE",  "BARCODE_NUM",         "BARCODE_DESCRIPTION",        "%02d. %s"},
    {kLkLabel,      "SELECT * FROM TABLE1_LABEL",    "LABEL_CODE",          "LABEL_MESSAGE",              "%02d. %s"},
};
// Carries the group's id on purpose of sharing its slot: LoadTableLookup loads it into the same
// lookup, over the groups.
constexpr TableLookup kGradeLookup =
    {kLkGroup,      "SELECT * FROM TABLE1_GRADE",    "GRADE_CODE",          "GRADE_DESCRIPTION",          "%02d. %s"};
// clang-format on

std::string TrimRight(std::string text)
{
    std::size_t end = text.size();
    // The cast matters: where char is signed, bytes of 0x80 and up would be negative, count as
    // blanks and be cut from the end of UTF-8 text.
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    text.resize(end);
    return text;
}

std::string FormatKey(const char* format, int code, const std::string& text)
{
    // The formats hold one %d then one %s; the text is appended after the formatted head.
    const char* s = std::strstr(format, "%s");
    // The format must hold "%s", or the length taken here has no meaning. Only the head goes
    // through snprintf, so a long text is not cut to the buffer and a percent sign in it is not
    // read as a format. "%02d. %s" with 7 and "Meat" gives "07. Meat".
    const std::string head(format, static_cast<std::size_t>(s - format));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, head.c_str(), code);
    return buffer + text + std::string(s + 2);
}

// Loads one table lookup from `db`; false (the lookup untouched) when the query does not open.
bool LoadTable(CADODatabase& db, const TableLookup& t, const std::string& undefined, CLookup& lookup)
{
    CADORecordset rs(&db);
    // Opening comes before Clear, so a failed query keeps the entries of an earlier load.
    if (!rs.Open(t.query, CADORecordset::openQuery))
        return false;
    lookup.Clear();
    // Code 0 has no row of its own in this scheme, so it gets a fixed first entry that shows the
    // undefined text.
    lookup.Add("00. <" + undefined + ">", "0");
    try {
        while (!rs.IsEof()) {
            int code = 0;
            rs.GetFieldValue(t.codeColumn, code);
            std::string key;
            // The tax table has no text column to show; code 3 with type 1 and ratio 10 reads "3.
            // Type1, Rate10".
            if (t.id == kLkTax) {
                int type = 0, ratio = 0;
                rs.GetFieldValue("TAXRATE_TYPE", type);
                rs.GetFieldValue("TAXRATE_RATIO", ratio);
                char buffer[96];
                std::snprintf(buffer, sizeof buffer, "%d. Type%d, Rate%d", code, type, ratio);
                key = buffer;
            } else {
                std::string text;
                rs.GetFieldValue(t.textColumn, text);
                key = FormatKey(t.keyFormat, code, text);
            }
            // The shown key comes first and the code second. The code is stored without leading
            // zeros, so "07. Meat" maps to "7", and searches by code must use that form.
            lookup.Add(TrimRight(key), TrimRight(std::to_string(code)));
            rs.MoveNext();
        }
    } catch (const CADOException&) {
        // The rows read so far stay.
    }
    // Also reached after an exception in the loop, so true means that the query opened and not
    // that each row was read.
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Loading the lookups

const CLookup* COrlentasheet::LookupOfField(int fieldNumber) const
{
    const int id = LookupIdOfField(fieldNumber);
    if (id == 0)
        return nullptr;
    // Uses find rather than the index operator, which would add an empty lookup. Null therefore
    // means either that the field has no lookup or that it was not loaded yet.
    auto it = m_lookups.find(id);
    return it == m_lookups.end() ? nullptr : &it->second;
}

void COrlentasheet::LoadTableLookup(int lookupId)
{
    if (!IsDatabaseOpen())
        return;
    for (const TableLookup& t : kTableLookups) {
        if (t.id != lookupId)
            continue;
        // The index operator creates the slot before the query runs, so a first load that fails
        // leaves an empty lookup, not a missing one.
        LoadTable(*m_pDb, t, m_strUndefined, m_lookups[t.id]);
        // For KR the grades replace the groups just loaded. The order matters: if the grade query
        // does not open, the groups remain.
        if (t.id == kLkGroup && plat::EqualsNoCase(m_strCountry, "KR"))
            LoadTable(*m_pDb, kGradeLookup, m_strUndefined, m_lookups[t.id]);
    }
}

void COrlentasheet::LoadCaptionLookups(int fieldNumber)
{
    // Fills one lookup from captions. Keys count from 1 and codes from 0, so the first font size
    // is read under FL_FONTSIZE01 and stored with code "0"; the order of the defaults therefore
    // fixes the codes.
    auto fill = [this](int id, const char* section, const char* prefix,
                       std::initializer_list<const char*> defaults) {
        CLookup& lookup = m_lookups[id];
        lookup.Clear();
        int i = 0;
        for (const char* def : defaults) {
            char key[32];
            std::snprintf(key, sizeof key, "%s%02d", prefix, i + 1);
            lookup.Add(std::to_string(i) + ". " + GetCaption(section, key, def), std::to_string(i));
            ++i;
        }
    };
    // Field number 0 loads every list here. Font sizes are matched by lookup id because fields 39
    // to 46 share one list.
    if (fieldNumber == 0 || LookupIdOfField(fieldNumber) == kLkFontSize)
        fill(kLkFontSize, "FIELD_LIST", "FL_FONTSIZE", {"Nothing", "Lowercase", "Uppercase", "x1.5"});
    if (fieldNumber == 0 || fieldNumber == 76 || fieldNumber == 78)
        fill(kLkDateState, "FIELD_LIST", "FL_DATESTATE", {"Nothing", "No Print", "Print"});
    if (fieldNumber == 0 || fieldNumber == 77 || fieldNumber == 79)
        fill(kLkDateState2, "FIELD_LIST", "FL_DATESTATE", {"Scale", "No Print", "Print", "Custom"});
    if (fieldNumber == 0 || fieldNumber == 51)
        fill(kLkTraceFlag, "FIELD_LIST", "FL_TRACEFLAG", {"Not Use", "Use"});
}

void COrlentasheet::LoadTable1Lookups(int fieldNumber)
{
    // This return also skips the caption lookups at the end, although they do not read the
    // database.
    if (!IsDatabaseOpen())
        return;
    // Compares lookup ids, not field numbers, so a reload for field 61 refreshes the department
    // list that it shares with field 1.
    for (int id : {kLkDept, kLkTax, kLkGroup, kLkTare, kLkPcsUnit, kLkOrigin, kLkBarcode, kLkLabel})
        if (fieldNumber == 0 || LookupIdOfField(fieldNumber) == id)
            LoadTableLookup(id);
    LoadCaptionLookups(fieldNumber);
}

void COrlentasheet::LoadTextLookups(int fieldNumber)
{
    if (!IsDatabaseOpen())
        return;
    for (int id : {kLkIngredient, kLkTrace, kLkNutrition})
        if (fieldNumber == 0 || LookupIdOfField(fieldNumber) == id)
            LoadTableLookup(id);
}

void COrlentasheet::ReloadAllLookups()
{
    // The two calls together cover each entry of kTableLookups and the caption lists. The lists of
    // fields 4 and 5 are not touched; LoadPluTypeAndUnitLookups fills those.
    LoadTable1Lookups(0);
    LoadTextLookups(0);
}

void COrlentasheet::LoadPluTypeAndUnitLookups()
{
    CLookup& type = m_lookups[kLkPluType];
    // Cleared first, so that a repeated call does not add the entries twice.
    type.Clear();
    type.Add("1. " + GetCaption("PLU_MAIN", "PLUTYPE01", "Weight"), "1");
    type.Add("2. " + GetCaption("PLU_MAIN", "PLUTYPE02", "Count"), "2");

    CLookup& unit = m_lookups[kLkUnit];
    unit.Clear();
    std::vector<const char*> texts;
    // The code is only the position in the chosen list, so its meaning hangs on these settings:
    // code 2 is 100 g, 1 kg or 1/2 lb. Call this again after the unit index or the country
    // changes.
    if (m_nUnitIndex == 0 || m_nUnitIndex == 1)
        texts = {"1. 1 kg", "2. 100 g"};
    else if (plat::EqualsNoCase(m_strCountry, "CA"))
        texts = {"1. 1 lb", "2. 1 kg"};
    else
        texts = {"1. 1 lb", "2. 1/2 lb", "3. 1/4 lb"};
    for (std::size_t i = 0; i < texts.size(); ++i)
        unit.Add(texts[i], std::to_string(i + 1));
}

// ---------------------------------------------------------------------------------------------
// Value kinds

int COrlentasheet::GetFieldFormat(int field, int& decimals, int& maximum) const
{
    // Zeroed at the start, so the kinds that set no limits, such as lookups and pictures, return 0
    // for both.
    decimals = 0;
    maximum = 0;
    const PluFieldDef* def = FindFieldDef(field);
    // A field without a definition gets 0 for both values instead of a null access.
    auto fromDef = [&] {
        decimals = def ? def->decimals : 0;
        maximum = def ? def->maximum : 0;
    };
    switch (field) {
    case 0:
        return kKindNone;
    case 15:
    case 25:
    case 55: {
        // These three fields can be typed as numbers or picked from a list, each by its own
        // option; anything but 'Y' means the list.
        const char option = field == 15 ? m_cEdit15 : field == 25 ? m_cEdit25 : m_cEdit55;
        if (option == 'Y') {
            fromDef();
            return kKindNumber;
        }
        return kKindLookup;
    }
    case 1:
    case 4:
    case 5:
    case 7:
    case 8:
    case 9:
    case 12:
    case 35:
    case 51:
    case 61:
    case 62:
    case 64:
    case 70:
    case 71:
    case 76:
    case 77:
    case 78:
    case 79:
    case 85:
    case 86:
    case 90:
        return kKindLookup;
    case 2:
    case 11:
    case 14:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 22:
    case 26:
    case 50:
    case 60:
    case 65:
    case 66:
    case 68:
    case 69:
    case 80:
    case 81:
    case 102:
        fromDef();
        return kKindNumber;
    case 6:
    case 21:
    case 91:
    case 104:
    case 106: {
        decimals = plat::AtoI(m_strPriceDecimals);
        // The largest price is as many nines as the length: 5 gives 99999. Nine is the cap because
        // ten nines do not fit an int and std::stoi would throw. Zero or a negative length gives a
        // maximum of 0.
        const int length = std::clamp(plat::AtoI(m_strPriceLength), 0, 9);
        maximum = length > 0 ? std::stoi(std::string(static_cast<std::size_t>(length), '9')) : 0;
        return kKindPrice;
    }
    case 13:
    case 100:
        fromDef();
        // Must follow fromDef, which would otherwise overwrite the configured decimals; only the
        // maximum is kept from the definition.
        decimals = plat::AtoI(m_strWeightDecimals);
        return kKindWeight;
    case 23:
    case 24:
        decimals = 2;
        // Counted in stored digits: with two decimals this is 99.99 as shown.
        maximum = 9999;
        return kKindFixed2;
    case 101:
        return kKindPicture;
    case 103:
    case 105:
        fromDef();
        // Decimals and maximum are those of a weight. FormatFieldValueEx settles by PLU type
        // whether they apply, and uses its own limits for a count.
        decimals = plat::AtoI(m_strWeightDecimals);
        return kKindWeightOrCount;
    default:
        return field >= 39 && field <= 46 ? kKindLookup : kKindPlain;
    }
}

int COrlentasheet::GetLookupCount(int listColumn, int fieldNumber) const
{
    // A positive list column wins over the field number passed in.
    if (listColumn > 0)
        fieldNumber = FieldNumberOfColumn(listColumn);
    const CLookup* lookup = LookupOfField(fieldNumber);
    return lookup ? static_cast<int>(lookup->Count()) : 0;
}

// ---------------------------------------------------------------------------------------------
// Lookup texts

std::string COrlentasheet::FormatLookupText(const std::string& shown, const std::string& code, int listColumn,
                                            int fieldNumber) const
{
    if (fieldNumber == 0 && listColumn == 0)
        return m_strUndefined;
    // Nothing chosen and no code gives the code "0", not a display text.
    if (shown == m_strUndefined && code.empty())
        return "0";
    if (listColumn > 0)
        fieldNumber = FieldNumberOfColumn(listColumn);
    std::string out;
    if (code == m_strUndefined && !shown.empty())
        FormatLookupCodeOf(code, fieldNumber, out);
    else
        FormatLookupCode(code, fieldNumber, out);
    return out;
}

void COrlentasheet::FormatLookupCode(const std::string& code, int fieldNumber, std::string& out) const
{
    // Field 0 and a code that is already the undefined text are answered here, so the latter does
    // not get a second undefined mark appended.
    if (fieldNumber == 0 || code == m_strUndefined) {
        out = m_strUndefined;
        return;
    }
    FormatLookupCodeOf(code, fieldNumber, out);
}

void COrlentasheet::FormatLookupCodeOf(const std::string& code, int fieldNumber, std::string& out) const
{
    const std::string* search = &code;
    static const std::string kOne = "1";
    if (fieldNumber == 4) {
        // With PLU types switched off the result is the bare "1", without the caption;
        // ToStoredValue has the matching rule.
        if (m_cPluTypeUse == 'N') {
            out = kOne;
            return;
        }
        // A stored 0 for the PLU type is looked up as 1, so it shows the first type instead of an
        // undefined one.
        if (code == "0")
            search = &kOne;
    }
    if (const CLookup* lookup = LookupOfField(fieldNumber)) {
        if (const std::string* key = lookup->KeyOf(*search)) {
            out.assign(*key);
            return;
        }
    }
    // An unknown code stays visible: 7 shows as "7. <...>" with the undefined text in the
    // brackets. An empty code shows the undefined text alone.
    if (!search->empty())
        out = *search + ". <" + m_strUndefined + ">";
    else
        out = m_strUndefined;
}

std::string COrlentasheet::ToStoredValue(const std::string& shown, int listColumn, int fieldNumber) const
{
    if (fieldNumber == 0 && listColumn == 0)
        return m_strUndefined;
    // Must precede the lookup search: an empty or undefined cell is stored as code 0.
    if (shown == m_strUndefined || shown.empty())
        return "0";
    if (listColumn > 0)
        fieldNumber = FieldNumberOfColumn(listColumn);
    if (fieldNumber == 4 && m_cPluTypeUse == 'N')
        return "1";
    std::string code;
    if (const CLookup* lookup = LookupOfField(fieldNumber))
        if (const std::string* found = lookup->CodeOf(shown))
            code = *found;
    // Text that matches no entry is returned as it came, so a code typed by hand passes through. A
    // caller cannot tell this from a successful match.
    if (code.empty() || code.find(m_strUndefined) != std::string::npos)
        return shown;
    return code;
}

// ---------------------------------------------------------------------------------------------
// Numbers and dates

namespace {

std::string ConvertNumber(int kind, int decimals, int maximum, std::string value, int direction)
{
    // The directions differ from those of FormatEditValue: 0 is stored to shown, 1 is shown text
    // put into shown form again, and 2 is shown to stored. With 2 decimals, direction 1 turns
    // "123.4" into "1234" and then "12.34", while direction 2 turns "12.34" into "1234".
    if (direction == 1) {
        std::string digits;
        for (char c : value)
            if (c != '.')
                digits += c;
        value = digits;
    }
    std::string result;
    if (direction == 0 || direction == 1) {
        // An empty value is formatted as zero, so with 2 decimals it shows "0.00".
        if (value.empty())
            value = "0";
        // The kind is passed on as the input type, so the two enumerations must agree on the
        // values used here. The minimum of 0 refuses negative numbers.
        result = orlenta::FormatEditValue(value, "YY-MM-DD", kind, 0, 0.0f, static_cast<float>(maximum),
                                          decimals, 0);
    } else if (direction == 2) {
        if (value.empty())
            return "0";
        result = orlenta::FormatEditValue(value, "YY-MM-DD", kind, 0, 0.0f, static_cast<float>(maximum),
                                          decimals, 1);
    } else {
        return value;
    }
    // A refused value becomes "0" rather than empty: with a maximum of 9999, "12345" ends up as
    // "0".
    return result.empty() ? "0" : result;
}

} // namespace

std::string COrlentasheet::FormatFieldValue(int fieldNumber, const std::string& value, int direction) const
{
    int decimals = 0, maximum = 0;
    const int kind = GetFieldFormat(fieldNumber, decimals, maximum);
    // Relies on the order of the kind constants: a kind placed between these two is converted as a
    // number, and the rest return unchanged.
    if (kind < kKindWeight || kind > kKindNumber)
        return value;
    return ConvertNumber(kind, decimals, maximum, value, direction);
}

std::string COrlentasheet::FormatFieldValueEx(int fieldNumber, int pluType, const std::string& value,
                                              int direction) const
{
    int decimals = 0, maximum = 0;
    const int kind = GetFieldFormat(fieldNumber, decimals, maximum);
    // Handles only the fields whose kind depends on the PLU type; other fields come back
    // unconverted and belong to FormatFieldValue.
    if (kind != kKindWeightOrCount)
        return value;
    if (pluType == 1)
        return ConvertNumber(kKindWeight, decimals, maximum, value, direction);
    // A count has no decimals and its own limit, so the values from GetFieldFormat are not used.
    if (pluType == 2)
        return ConvertNumber(kKindNumber, 0, 999999, value, direction);
    return value;
}

std::string COrlentasheet::DateToDisplay(const std::string& stored) const
{
    // Four characters or fewer are not treated as a date and are shown as stored.
    if (stored.size() <= 4)
        return stored;
    char digits[32];
    // Puts back leading zeros lost when the date was kept as a number: "50315" becomes "050315",
    // so that year, month and day sit at 0, 2 and 4.
    std::snprintf(digits, sizeof digits, "%06ld", orlenta::EditAtoL(stored));
    const std::string text = digits;
    const std::string format = plat::ToUpperAscii(m_strDateFormat);
    std::string shown;
    // Reads the format two characters at a time, so each token must start at an even position.
    // "DDMMYY" with "050315" gives "150305"; pairs that are no token add nothing.
    for (std::size_t i = 0; i < format.size(); i += 2) {
        const std::string pair = format.substr(i, 2);
        std::size_t from = std::string::npos;
        if (pair == "YY")
            from = 0;
        else if (pair == "MM")
            from = 2;
        else if (pair == "DD")
            from = 4;
        if (from != std::string::npos && from < text.size())
            shown += text.substr(from, 2);
    }
    return shown;
}

std::string COrlentasheet::FormatDateField(const std::string& shown) const
{
    if (shown.size() <= 4)
        return shown;
    char digits[32];
    // The shown text must be plain digits, because reading stops at a separator.
    std::snprintf(digits, sizeof digits, "%06ld", orlenta::EditAtoL(shown));
    const std::string text = digits;
    const std::string format = plat::ToUpperAscii(m_strDateFormat);
    std::string stored = "YYMMDD";
    // The reverse of DateToDisplay: a token's position in the format is also the position of its
    // digits. "150305" under "DDMMYY" has DD at 0, MM at 2 and YY at 4, which gives "050315".
    for (std::size_t i = 0; i + 1 < format.size(); ++i) {
        const std::string token = format.substr(i, 2);
        std::size_t to = std::string::npos;
        if (token == "YY")
            to = 0;
        else if (token == "MM")
            to = 2;
        else if (token == "DD")
            to = 4;
        if (to != std::string::npos && i + 2 <= text.size())
            stored.replace(to, 2, text.substr(i, 2));
    }
    return stored;
}

// ---------------------------------------------------------------------------------------------
// Text functions

std::string EncodeLineBreaks(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // CR LF must be tested before the lone LF, and its LF skipped, so that one break gives one
        // marker. A CR without LF is copied as it is.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "&CR&";
            ++i;
        } else if (text[i] == '\n') {
            out += "&CR&";
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string DecodeLineBreaks(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Near the end compare takes only the characters left, so a cut-off marker does not match
        // and is copied. Breaks come back as CR LF, even where the encoded text had a lone LF.
        if (text.compare(i, 4, "&CR&") == 0) {
            out += "\r\n";
            i += 4;
        } else {
            out += text[i++];
        }
    }
    return out;
}

unsigned char OemTurkishToAnsi(unsigned char byte)
{
    // Bytes without a case pass unchanged. Both 0 and 255 become 32, a space, so the mapping
    // cannot be undone.
    switch (byte) {
    case 0:
    case 255:
        return 32;
    case 0x80:
        return 199;
    case 0x81:
        return 252;
    case 0x87:
        return 231;
    case 0x8D:
        return 253;
    case 0x94:
        return 246;
    case 0x98:
        return 221;
    case 0x99:
        return 214;
    case 0x9A:
        return 220;
    case 0x9E:
        return 222;
    case 0x9F:
        return 254;
    case 0xA6:
        return 208;
    case 0xA7:
        return 240;
    default:
        return byte;
    }
}

int SplitIntegers(const std::string& text, const std::string& separators, std::vector<int>& out)
{
    out.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        // Each character of `separators` splits on its own. Empty pieces are dropped, so "1,,3"
        // gives 1 and 3 and a number's index does not tell its column.
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            out.push_back(plat::AtoI(text.substr(start, end - start)));
        start = end + 1;
    }
    return static_cast<int>(out.size());
}

int StoredInteger(std::string_view text)
{
    // Works between two pointers because a string_view need not end in NUL. Characters after the
    // digits are ignored, and a text without digits gives 0.
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    long long value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Testing after each digit keeps the sum far below the long long limit, however long the
        // text. "-2147483648" passes INT_MAX before the sign is applied and returns INT_MIN, which
        // is its exact value.
        if (value > INT_MAX)
            return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

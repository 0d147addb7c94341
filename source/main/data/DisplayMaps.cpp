/*
 * Loads code tables from the database into two-way maps and uses them to show an item's linked
 * code as text. Two source tables describe the queries, columns and code widths; the build methods
 * pick entries from them by field number and Build fills one map from each. Add keeps the forward
 * and reverse sides together, and FormatLinkedValue reads the reverse side. Maps must be built
 * before formatting, or codes come out with the undefined text in place of a name.
 */
#include "main/data/DisplayMaps.h"

#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "main/data/PluOptions.h"
#include "main/data/RecordsetColumns.h"

#include <cstdio>

namespace {

// One row describes one map. A third column switches Build to the tax rate form, and selectedBy
// lists the fields that cause a rebuild.
struct MapSource {
    CDisplayMaps::Map map;
    const char* query;
    const char* codeColumn;
    const char* nameColumn;  // tax rates: the type column
    const char* thirdColumn; // tax rates: the ratio column
    int codeWidth;           // "%0<w>d"; 1 gives "%d"
    std::initializer_list<int> selectedBy;
};

// clang-format off
const MapSource kCodeName[] = {
    {CDisplayMaps::kDept, "SELECT * FROM TABLE1_DEPT", "DEPT_CODE", "DEPT_NAME", nullptr, 2, {1}},
    {CDisplayMaps::kTaxRate, "SELECT * FROM TABLE1_TAXRATE", "TAXRATE_CODE", "TAXRATE_TYPE", "TAXRATE_RATIO", 1, {8}},
    {CDisplayMaps::kGroup, "SELECT * FROM TABLE1_GROUP", "GROUP_CODE", "GROUP_DESCRIPTION", nullptr, 2, {9}},
    {CDisplayMaps::kTare, "SELECT * FROM TABLE1_TARE", "TARE_CODE", "TARE_NAME", nullptr, 2, {12}},
    {CDisplayMaps::kPcsUnit, "SELECT * FROM TABLE1_PCSUNIT", "PCSUNIT_CODE", "PCSUNIT_UNIT", nullptr, 1, {15}},
    {CDisplayMaps::kOrigin, "SELECT * FROM TABLE1_ORIGIN", "ORIGIN_CODE", "ORIGIN_TEXT", nullptr, 3, {55}},
    {CDisplayMaps::kBarcode, "SELECT * FROM TABLE1_BARCODE", "BARCODE_NUM", "BARCODE_DESCRIPTION", nullptr, 2, {85, 86}},
    {CDisplayMaps::kLabel, "SELECT * FROM TABLE1_LABEL", "LABEL_CODE", "LABEL_MESSAGE", nullptr, 2, {90}},
};
const MapSource kTextCode[] = {
    {CDisplayMaps::kIngredient, "SELECT * FROM INGREDIENT", "INGREDIENT_CODE", "INGREDIENT_TEXT", nullptr, 3, {25}},
    {CDisplayMaps::kTraceability, "SELECT * FROM TRACEABILITY", "TRACEABILITY_CODE", "TRACEABILITY_TEXT", nullptr, 2, {35}},
    {CDisplayMaps::kNutrition, "SELECT * FROM NUTRITION_FACT", "NUTRITION_FACT_CODE", "NUTRITION_FACT_DESCRIPTION", nullptr, 3, {70}},
};
// clang-format on

const MapSource* SourceOf(CDisplayMaps::Map map)
{
    for (const MapSource& s : kCodeName)
        if (s.map == map)
            return &s;
    for (const MapSource& s : kTextCode)
        if (s.map == map)
            return &s;
    return nullptr;
}

// Field 0 selects every source. The list is narrower than MapOfField: fields 61, 62, 64 and 71
// show departments, but only field 1 or 0 rebuilds them.
bool Selected(const MapSource& s, int field)
{
    if (field == 0)
        return true;
    for (int f : s.selectedBy)
        if (f == field)
            return true;
    return false;
}

std::string RightTrimmed(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}

// The width is a minimum: 5 at width 2 gives "05", while 123 keeps its three digits. Width 1 adds
// no zeros.
std::string Number(long value, int width)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d", width, static_cast<int>(value));
    return buf;
}

} // namespace

int CDisplayMaps::MapOfField(int field)
{
    switch (field) {
    case 1:
    case 61:
    case 62:
    case 64:
    case 71:
        return kDept;
    case 4:
        return kField4;
    case 5:
        return kField5;
    case 8:
        return kTaxRate;
    case 9:
        return kGroup;
    case 12:
        return kTare;
    case 15:
        return kPcsUnit;
    case 25:
        return kIngredient;
    case 35:
        return kTraceability;
    case 55:
        return kOrigin;
    case 70:
        return kNutrition;
    case 85:
    case 86:
        return kBarcode;
    case 90:
        return kLabel;
    default:
        return -1;
    }
}

void CDisplayMaps::Add(Table& t, std::string key, std::string code)
{
    // The reverse side is filled first because the next line moves both strings away.
    t.reverse.try_emplace(code, key); // the first display text of a code stays its display text
    t.forward[std::move(key)] = std::move(code);
}

void CDisplayMaps::Build(CADODatabase& db, Map map, const std::string& undefined)
{
    const MapSource* s = SourceOf(map);
    Table& t = m_maps[map];
    t.forward.clear();
    t.reverse.clear();
    // Added before the rows so that it holds code 0 in the reverse index. A row "00. Misc" still
    // gets its forward entry, but code 0 goes on showing the undefined text.
    Add(t, "00. <" + undefined + ">", "0");
    CADORecordset rs(&db);
    if (!rs.Open(s->query, CADORecordset::openQuery))
        return;
    try {
        CRecordsetColumns cols;
        std::vector<std::string> names{s->codeColumn, s->nameColumn};
        if (s->thirdColumn)
            names.emplace_back(s->thirdColumn);
        cols.Resolve(rs, names);
        if (!rs.IsEof())
            rs.MoveFirst();
        while (!rs.IsEof()) {
            const long code = cols.Int(rs, 0);
            std::string key;
            if (s->thirdColumn) {
                // Code 8 with type 1 and ratio 10 becomes "8. Type1, Rate10".
                key = std::to_string(static_cast<int>(code)) + ". Type" +
                      std::to_string(static_cast<int>(cols.Int(rs, 1))) + ", Rate" +
                      std::to_string(static_cast<int>(cols.Int(rs, 2)));
            } else {
                key = Number(code, s->codeWidth) + ". " + cols.Text(rs, 1);
            }
            // The stored code has no leading zeros, so a row shown as "05. Meat" is found by "5"
            // and not by "05". An empty name leaves "05." once the blank is trimmed.
            Add(t, RightTrimmed(std::move(key)), std::to_string(static_cast<int>(code)));
            rs.MoveNext();
        }
    } catch (const CADOException&) {
        // A failing move ends the map with the rows read so far.
    }
}

void CDisplayMaps::BuildCodeNameMaps(CADODatabase& db, int field, const std::string& undefined)
{
    if (!db.IsOpen())
        return;
    for (const MapSource& s : kCodeName)
        if (Selected(s, field))
            Build(db, s.map, undefined);
}

void CDisplayMaps::BuildTextCodeMaps(CADODatabase& db, int field, const std::string& undefined)
{
    if (!db.IsOpen())
        return;
    for (const MapSource& s : kTextCode)
        if (Selected(s, field))
            Build(db, s.map, undefined);
}

std::string CDisplayMaps::FormatLinkedValue(const std::string& c, int f, const CPluOptions& options) const
{
    std::string out;
    FormatLinkedValue(c, f, options, out);
    return out;
}

// The tests run from special cases to the general one, and the first match decides. With "None" as
// the undefined text, code "5" gives "05. Meat" if department 5 is loaded, and "5. <None>" if it
// is not.
void CDisplayMaps::FormatLinkedValue(const std::string& c, int f, const CPluOptions& options,
                                     std::string& out) const
{
    const std::string& u = options.m_strUndefined;
    if (f == 0) {
        out.assign(u);
        return;
    }
    // Must come before the comparison with the undefined text, which two empty strings would also
    // pass, giving an empty result instead of "0".
    if (u.empty() && c.empty()) {
        out.assign("0");
        return;
    }
    if (c == u) {
        out.assign(u);
        return;
    }
    // With this option set to 'N', field 4 shows "1" for codes that got past the tests above,
    // without a map lookup.
    if (f == 4 && options.m_cPTypeEnable == 'N') {
        out.assign("1");
        return;
    }
    const int map = MapOfField(f);
    if (map >= 0 && !c.empty()) {
        const Table& t = m_maps[static_cast<std::size_t>(map)];
        // An empty map was never built, as for fields 4 and 5; the code then falls through to the
        // plain form below.
        if (!t.forward.empty()) {
            const auto it = t.reverse.find(c);
            if (it != t.reverse.end()) {
                out.assign(it->second);
                return;
            }
        }
    }
    if (c.empty()) {
        out.assign(u);
        return;
    }
    out.assign(c).append(". <").append(u).append(">");
}

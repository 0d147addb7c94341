// CMenuData: the put-file (download file) writers. Every line kind is laid out by an FS define of
// the definition files whose identifier is the kind's record code (414001 ... 414027); define
// 415002 gives the order of the kinds. A line is the concatenation of its layout's items, then
// CR LF, nothing else:
//  - a literal item (field code not a number above 0) is its form, unchanged;
//  - a field item is its form applied to the field's value: the integer of the value text for the
//    number types B, L, M, W, the text itself for S (through the safe formatter; a form that does
//    not hold exactly one conversion of the right kind gives nothing);
//  - a field code without a format, or whose type is none of those, gives nothing; a field code
//    that the kind does not fill has an empty value.
// Every text value is escaped so that a record stays one record and reads back as it was
// (common/scheduler/PutFileText.h). Texts are written as they are held (UTF-8); the uploader
// converts them where they leave for a scale.
//
// The file is built in memory and written beside its place, then renamed into it: a file that
// cannot be written, or a layout that is missing, leaves no file (and no part of one) behind.
#include "common/scheduler/PutFileText.h"
#include "main/data/MenuData.h"
#include "platform/FileReplace.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/SafeFormat.h"
#include "platform/Ui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// Names the define that lists the line kinds in file order. MakePutFile accepts it only as an FF
// record.
constexpr int32_t kDownloadFormat = 415002;

// The text of a record field: up to its first zero byte or its end.
std::string FieldText(const char* field, std::size_t width)
{
    // strnlen keeps the read inside a field that is full and has no zero byte: a 4-byte field
    // holding "abcd" gives all four characters, one holding "ab", a zero and a leftover byte gives
    // "ab".
    return std::string(field, strnlen(field, width));
}
// A macro because sizeof has to see the member array itself; handed to a function as a pointer,
// the array would lose its width. Use it only on char array members: for a pointer member it would
// give the pointer's size.
#define NV_TEXT(rec, member) FieldText(rec.member, sizeof rec.member)

// Taking long long lets the narrower integer fields through without loss, and a one-byte field
// comes out as digits rather than as a character. The text goes back to a number in PutWriteLine
// when the field's format has a number type.
std::string Num(long long v)
{
    return std::to_string(v);
}

// Month and day are padded to two digits, the year is not: 2024, 3, 7 gives "2024-03-07", and an
// unset date of zeros gives "0-00-00". Nothing checks that the date exists. The buffer holds even
// three integers of the longest form, 11 characters each, with the two dashes.
std::string DateText(int year, int month, int day)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%d-%02d-%02d", year, month, day);
    return buf;
}

// The parameter is a reference to an array of exactly three bytes, so a field of another length
// does not compile. The bytes 9, 5, 0 give "09:05:00"; values beyond a clock's range are printed
// as they are.
std::string TimeText(const uint8_t (&t)[3])
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t[0], t[1], t[2]);
    return buf;
}

// The escape for a value that stands between quotes in its line. It and PlainText are plain
// functions of one signature, so that PutWriteLine can choose one and hand it to the formatter.
std::string QuotedText(const std::string& t)
{
    return EscapePutText(t, true);
}
// The escape for a value outside quotes; only the flag given to EscapePutText differs from
// QuotedText.
std::string PlainText(const std::string& t)
{
    return EscapePutText(t, false);
}

using ValueOf = std::function<std::optional<std::string>(int32_t code)>;

} // namespace

// The leading :: is essential: without it the name would find this member itself and the call
// would recurse without end.
std::string CMenuData::EscapeLineBreaks(const std::string& text)
{
    return ::EscapeLineBreaks(text);
}

// The items are taken from left to right and `value` is asked only for field codes that have a
// format. The writers return raw texts and the escaping happens here alone; a writer that escaped
// its own texts would have them escaped twice. The line ending is added even when no item gave a
// piece, so each call appends at least CR LF.
void CMenuData::PutWriteLine(const _define_fs& layout,
                             const std::function<std::optional<std::string>(int32_t)>& value,
                             std::string& out) const
{
    std::string line;
    for (const _define_listitem& item : layout.items) {
        const std::string& form = item.text2;
        // An item without a text list counts as code 0 and so as a literal.
        const int32_t code = item.textList.empty() ? 0 : SchedAtoi(item.textList[0]);
        if (code <= 0) {
            // The form is appended without going through the formatter, so a literal such as
            // "100%" cannot be mistaken for a conversion.
            line += form; // a literal, percent signs included
            continue;
        }
        _fieldformat format;
        if (!m_scheduler.GetFieldFormat(code, "", format) || format.typeLetter.empty())
            continue; // no format: no piece
        // A code the writer does not know still goes through its form with an empty text: the form
        // "%s," then gives a lone comma. Separators that belong to the form therefore stay, and
        // the later fields keep their places.
        const std::string text = value(code).value_or(std::string());
        switch (format.typeLetter[0]) {
        case 'B':
        case 'L':
        case 'M':
        case 'W':
            // The writers deliver text for number fields too; it is converted back and widened to
            // the one integer type the formatter is given. A text field laid out under a number
            // type passes through the same conversion, so the type in the definition files has to
            // suit the field.
            line += plat::SafeFormatText(form, {plat::FormatArg(std::int64_t(plat::AtoI(text)))});
            break;
        case 'S': {
            // A quote may have been opened by an earlier item, so the line built so far is looked
            // at together with this form. The question must be asked before the new piece is
            // appended.
            const bool quoted = PutFormQuoted(line, form);
            line += plat::SafeFormat(form, {plat::FormatArg(text)}, quoted ? QuotedText : PlainText).text;
            break;
        }
        default:
            break; // no piece
        }
    }
    out += line;
    out += "\r\n";
}

// Gives one line whatever data is in memory. Codes other than the four handled here yield an empty
// value.
int CMenuData::PutWriteHeader(const _define_fs& layout, std::string& out)
{
    // The clock is read once, outside the lambda, which runs once per field. Year, month and day
    // then belong to one moment even when midnight passes while the line is laid out.
    const plat::DateTime now = plat::Clock::Now();
    PutWriteLine(
        layout,
        [&](int32_t code) -> std::optional<std::string> {
            switch (code) {
            case 204001:
                return now.Format("%Y");
            case 204002:
                return now.Format("%m");
            case 204003:
                return now.Format("%d");
            case 204009:
                return "FileVersion Sample";
            default:
                return std::nullopt;
            }
        },
        out);
    return 1;
}

// As the header line, with the time of day added. It takes its own reading of the clock, so the
// six date and time parts agree with one another but need not equal the header's moment.
int CMenuData::PutWriteShop(const _define_fs& layout, std::string& out)
{
    const plat::DateTime now = plat::Clock::Now();
    PutWriteLine(
        layout,
        [&](int32_t code) -> std::optional<std::string> {
            switch (code) {
            case 204001:
                return now.Format("%Y");
            case 204002:
                return now.Format("%m");
            case 204003:
                return now.Format("%d");
            case 204004:
                return now.Format("%H");
            case 204005:
                return now.Format("%M");
            case 204006:
                return now.Format("%S");
            case 204007:
                return "ShopName Sample";
            case 204008:
                return "UserName Sample";
            default:
                return std::nullopt;
            }
        },
        out);
    return 1;
}

// Makes 414003 a kind that may be listed in define 415002 without adding anything, not even an
// empty line.
int CMenuData::PutWriteNothing(const _define_fs&, std::string&)
{
    return 1;
}

// One line per scale in the order SetScaleList kept them, with repeated scales already dropped
// there. Without scales it adds nothing; StartPutDownload is the one that turns such a run down.
int CMenuData::PutWriteScales(const _define_fs& layout, std::string& out)
{
    for (const DownloadScaleEntry& e : m_scales) {
        PutWriteLine(
            layout,
            [&](int32_t code) -> std::optional<std::string> {
                switch (code) {
                case 204010:
                    return Num(e.wValue124);
                case 204011:
                    return Num(e.nModel);
                case 204013:
                    return Num(e.wValue134);
                case 204014:
                    return Num(e.wValue136);
                case 204015:
                    return NV_TEXT(e, szAddress);
                case 204017:
                    // The same port that ScaleName uses. The uploader's reports name a scale by
                    // address and port, so the line and the name have to agree; for link kind 3
                    // both take the RS-232 port of the settings instead of wPort.
                    return Num(ScalePort(e));
                case 204019:
                    return NV_TEXT(e, szName);
                case 204020:
                    return Num(e.byLinkKind);
                case 204021:
                    return NV_TEXT(e, szText2);
                case 204024:
                    // The speed is a single setting of the program, so each scale line carries the
                    // same number, whatever the link kind.
                    return Num(m_nRs232Speed);
                case 204025:
                    return "3000";
                case 204026:
                    return "3";
                case 204027:
                    return Num(e.wValue132);
                // The codes from here to 204047 carry what SetScaleList took from the IP list. For
                // a scale without a matching address there, they are the values the editor handed
                // over.
                case 204043:
                    return Num(e.nVersionMajor);
                case 204044:
                    return Num(e.nVersionMinor);
                case 204045:
                    return Num(e.nVersion2);
                case 204046:
                    return Num(e.nValue156);
                case 204047:
                    return Num(e.nVersionEntry);
                default:
                    return std::nullopt;
                }
            },
            out);
    }
    return 1;
}

namespace {

// The row fields an item line carries (401000 + n).
constexpr bool IsItemLineField(int n)
{
    // The numbers are row field indexes: 401010 gives 10 and is carried, 401027 gives 27 and is
    // not. A code below 401000 gives a negative number and fails each test, and none above 100
    // passes, so whatever gets through can be used as an index into the row. A field left out here
    // still has its form in the line, with an empty value.
    return (n >= 1 && n <= 26) || n == 30 || n == 31 || n == 35 || (n >= 39 && n <= 46) || n == 50 ||
           n == 51 || n == 55 || n == 60 || n == 61 || n == 62 || n == 64 || n == 65 || n == 66 ||
           (n >= 68 && n <= 71) || (n >= 76 && n <= 81) || n == 85 || (n >= 90 && n <= 96) || n == 99 ||
           n == 100;
}

} // namespace

// Besides the lines it fills m_putItems, which NameFailedItem needs to tell a failed line's item.
// MakePutFile empties that map before the first writer runs; called by itself, this method would
// add to the entries of an earlier file.
int CMenuData::PutWritePlu(const _define_fs& layout, std::string& out)
{
    // Each item is kept by the line its record ends on, so that a report naming that line names it.
    // With departments off every item is of department 1, as the editor's own Download sends it.
    const bool departments = m_options.m_cDeptEnable != 'N';
    // The count starts with the lines already in `out`, so the numbers are right only when `out`
    // holds the file from its beginning. After 5 lines the first item, if it takes one line, is
    // kept under 6.
    int lines = static_cast<int>(std::count(out.begin(), out.end(), '\n'));
    for (const PluRow& row : m_plu.Rows()) {
        // Marks where this item's text begins, so that only the new part is counted below and the
        // whole file is not scanned again for each item.
        const std::size_t from = out.size();
        PutWriteLine(
            layout,
            [&](int32_t code) -> std::optional<std::string> {
                // The row field is the code less 401000, so 401002 reads row field 2.
                const int n = code - 401000;
                if (!IsItemLineField(n))
                    return std::nullopt;
                // The row's own department is overridden, so the line agrees with the department
                // kept for the item below.
                if (n == 1 && !departments)
                    return std::string("1");
                return row.GetString(static_cast<std::size_t>(n));
            },
            out);
        // Line feeds are counted rather than adding 1, because a literal in the layout may hold a
        // line feed and spread a record over several lines. The item is then kept under the last
        // of them.
        lines +=
            static_cast<int>(std::count(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), '\n'));
        const int dept = departments ? plat::AtoI(row.GetString(1)) : 1;
        // A department outside 1 to 65535 is kept as 1: 70000 becomes 1, as does 0. This concerns
        // only the entry used for reports; the line written above carries the row's own text.
        m_putItems[lines] = {dept >= 1 && dept <= 0xFFFF ? dept : 1, plat::AtoI(row.GetString(2))};
    }
    return 1;
}

// Item discounts and global discounts share one record type and one set of field codes; only the
// table they are read from differs. An empty table gives no lines. The first four codes come from
// the item range 401000, so the layout of a discount line mixes both ranges.
int CMenuData::PutWriteDiscounts(TableKind kind, const _define_fs& layout, std::string& out)
{
    for (std::size_t i = 0; i < m_tables.Count(kind); ++i) {
        const auto r = m_tables.At<DiscountRecord>(kind, i);
        PutWriteLine(
            layout,
            [&](int32_t code) -> std::optional<std::string> {
                switch (code) {
                case 401001:
                    return Num(r.DEPT_CODE);
                case 401002:
                    return Num(r.DATA_PLU);
                case 401004:
                    return Num(r.DATA_TYPE);
                case 401010:
                    return NV_TEXT(r, DATA_NAME);
                case 402001:
                    return Num(r.wSequence);
                case 402002:
                    return Num(r.DATA_DCTYPE);
                case 402003:
                    return Num(r.DATA_TARGET1);
                case 402004:
                    return Num(r.DATA_TARGET2);
                case 402005:
                    return Num(r.DATA_VALUE1);
                case 402006:
                    return Num(r.DATA_VALUE2);
                case 402007:
                    // The year is printed as stored, without an offset: 2024 has to be held as
                    // 2024. The scroll records differ, as their year gets 2000 added.
                    return DateText(r.DATA_STARTYEAR, r.DATA_STARTMONTH, r.DATA_STARTDAY);
                case 402008:
                    return DateText(r.DATA_ENDYEAR, r.DATA_ENDMONTH, r.DATA_ENDDAY);
                case 402009:
                    return TimeText(r.DATA_STARTTIME);
                case 402010:
                    return TimeText(r.DATA_ENDTIME);
                case 402011:
                    // The weekday value goes out as a number here, while the scroll lines send
                    // theirs as text.
                    return Num(r.DATA_WEEK);
                case 402012:
                    return Num(r.DATA_FSP);
                default:
                    return std::nullopt;
                }
            },
            out);
    }
    return 1;
}

// Written under 414006 and admitted by selection 121. The global discounts have a kind and a
// selection of their own, so one can be sent without the other.
int CMenuData::PutWriteDiscount(const _define_fs& layout, std::string& out)
{
    return PutWriteDiscounts(TableKind::Discount, layout, out);
}

// Written under 414026 and admitted by selection 122, from a table that LoadDownData fills from
// VrkGlobal.ini instead of the database.
int CMenuData::PutWriteGlobalDiscount(const _define_fs& layout, std::string& out)
{
    return PutWriteDiscounts(TableKind::GlobalDiscount, layout, out);
}

// One line per record of a code-table kind; `values` maps a field code of the record to its text.
template <class Rec, class Values>
int CMenuData::PutWriteTable(TableKind kind, const _define_fs& layout, std::string& out, Values values)
{
    // The caller has to name a Rec that belongs to `kind`. The record is held in a local for the
    // whole line, and the inner lambda binds it to the one-argument form that PutWriteLine
    // expects, so the callers' lambdas need no captures.
    for (std::size_t i = 0; i < m_tables.Count(kind); ++i) {
        const Rec r = m_tables.At<Rec>(kind, i);
        PutWriteLine(
            layout, [&](int32_t code) -> std::optional<std::string> { return values(r, code); }, out);
    }
    return 1;
}

using Value = std::optional<std::string>;

// The pattern of the code-table writers down to the captions: a lambda without captures gives the
// text of one field of one record, and nullopt for a code it does not know. A new field needs its
// case here, a format for its code in the definition files and an item in the layout; without the
// case it comes out empty, without the format its item is dropped.
int CMenuData::PutWriteDept(const _define_fs& layout, std::string& out)
{
    return PutWriteTable<DeptRecord>(TableKind::Dept, layout, out,
                                     [](const DeptRecord& r, int32_t c) -> Value {
                                         switch (c) {
                                         case 402041:
                                             return Num(r.DEPT_CODE);
                                         case 402042:
                                             return Num(r.DEPT_SPEEDKEY);
                                         case 402043:
                                             return NV_TEXT(r, DEPT_NAME);
                                         default:
                                             return std::nullopt;
                                         }
                                     });
}

// The group number and its description are independent of the order of the cases; the layout
// decides which comes first in the line.
int CMenuData::PutWriteGroup(const _define_fs& layout, std::string& out)
{
    return PutWriteTable<GroupRecord>(TableKind::Group, layout, out,
                                      [](const GroupRecord& r, int32_t c) -> Value {
                                          switch (c) {
                                          case 402051:
                                              return Num(r.GROUP_CODE);
                                          case 402052:
                                              return NV_TEXT(r, GROUP_DESCRIPTION);
                                          default:
                                              return std::nullopt;
                                          }
                                      });
}

int CMenuData::PutWriteTaxRate(const _define_fs& layout, std::string& out)
{
    return PutWriteTable<TaxRateRecord>(TableKind::TaxRate, layout, out,
                                        [](const TaxRateRecord& r, int32_t c) -> Value {
                                            switch (c) {
                                            case 402061:
                                                return Num(r.TAXRATE_CODE);
                                            case 402062:
                                                return Num(r.TAXRATE_TYPE);
                                            case 402063:
                                                // The result is the same as for an unknown code,
                                                // since PutWriteLine turns nullopt into an empty
                                                // text as well. The case only shows that the code
                                                // belongs to this kind.
                                                return std::string();
                                            case 402064:
                                                // The ratio goes out as the stored integer, with no
                                                // decimal point placed here. Scaling it in this
                                                // writer would change what the receiving side gets.
                                                return Num(r.TAXRATE_RATIO);
                                            default:
                                                return std::nullopt;
                                            }
                                        });
}

// The message is returned raw, line breaks included. PutWriteLine escapes it, which keeps a
// message of several lines within one record.
int CMenuData::PutWriteLabel(const _define_fs& layout, std::string& out)
{
    return PutWriteTable<LabelRecord>(TableKind::Label, layout, out,
                                      [](const LabelRecord& r, int32_t c) -> Value {
                                          switch (c) {
                                          case 402071:
                                              return Num(r.LABEL_CODE);
                                          case 402072:
                                              return NV_TEXT(r, LABEL_MESSAGE);
                                          default:
                                              return std::nullopt;
                                          }
                                      });
}

// An origin table without records adds no line at all, not an empty one; the same holds for the
// other table kinds.
int CMenuData::PutWriteOrigin(const _define_fs& layout, std::string& out)
{
    return PutWriteTable<OriginRecord>(TableKind::Origin, layout, out,
                                       [](const OriginRecord& r, int32_t c) -> Value {
                                           switch (c) {
                                           case 402081:
                                               return Num(r.ORIGIN_CODE);
                                           case 402082:
                                               return NV_TEXT(r, ORIGIN_TEXT);
                                           default:
                                               return std::nullopt;
                                           }
                                       });
}

int CMenuData::PutWriteBarcode(const _define_fs& layout, std::string& out)
{
    return PutWriteTable<BarcodeRecord>(TableKind::Barcode, layout, out,
                                        [](const BarcodeRecord& r, int32_t c) -> Value {
                                            switch (c) {
                                            case 402091:
                                                return Num(r.BARCODE_NUM);
                                            case 402092:
                                                return Num(r.BARCODE_TYPE);
                                            // Two fields with similar names and different natures:
                                            // 402093 is the format's number, 402094 its text.
                                            // Exchanging them would compile, yet a text under a
                                            // number type would be read as an integer.
                                            case 402093:
                                                return Num(r.BARCODE_FORMATNUM);
                                            case 402094:
                                                return NV_TEXT(r, BARCODE_FORMAT);
                                            case 402095:
                                                return NV_TEXT(r, BARCODE_DESCRIPTION);
                                            default:
                                                return std::nullopt;
                                            }
                                        });
}

// Type and value are sent side by side as stored integers. The value is not converted by type
// here, so both fields are needed to read the record.
int CMenuData::PutWriteTare(const _define_fs& layout, std::string& out)
{
    return PutWriteTable<TareRecord>(TableKind::Tare, layout, out,
                                     [](const TareRecord& r, int32_t c) -> Value {
                                         switch (c) {
                                         case 402111:
                                             return Num(r.TARE_CODE);
                                         case 402112:
                                             return Num(r.TARE_TYPE);
                                         case 402113:
                                             return Num(r.TARE_VALUE);
                                         case 402114:
                                             return NV_TEXT(r, TARE_NAME);
                                         default:
                                             return std::nullopt;
                                         }
                                     });
}

// The unit is a text of the record, not a code into another table, so the line is complete by
// itself.
int CMenuData::PutWritePcsUnit(const _define_fs& layout, std::string& out)
{
    return PutWriteTable<PcsUnitRecord>(TableKind::PcsUnit, layout, out,
                                        [](const PcsUnitRecord& r, int32_t c) -> Value {
                                            switch (c) {
                                            case 402121:
                                                return Num(r.PCSUNIT_CODE);
                                            case 402122:
                                                return NV_TEXT(r, PCSUNIT_UNIT);
                                            default:
                                                return std::nullopt;
                                            }
                                        });
}

// The text is cut at the record field's width by NV_TEXT before it is escaped. Escaping may
// lengthen it again, so the text in the file can be longer than the field.
int CMenuData::PutWriteIngredient(const _define_fs& layout, std::string& out)
{
    return PutWriteTable<IngredientRecord>(TableKind::Ingredient, layout, out,
                                           [](const IngredientRecord& r, int32_t c) -> Value {
                                               switch (c) {
                                               case 402131:
                                                   return Num(r.INGREDIENT_CODE);
                                               case 402132:
                                                   return NV_TEXT(r, INGREDIENT_TEXT);
                                               default:
                                                   return std::nullopt;
                                               }
                                           });
}

int CMenuData::PutWriteNutrition(const _define_fs& layout, std::string& out)
{
    return PutWriteTable<NutritionRecord>(
        TableKind::Nutrition, layout, out, [](const NutritionRecord& r, int32_t c) -> Value {
            // The order of the array is the order of the field codes: 402146 reads index 0
            // (calories), 402151 index 5 (sodium), 402160 index 14. Moving an entry would send
            // values under the wrong codes without any error from the compiler.
            const int32_t values[15] = {
                r.NUTRITION_FACT_CALORIES,      r.NUTRITION_FACT_CALORIESFAT,    r.NUTRITION_FACT_TOTAL_FAT,
                r.NUTRITION_FACT_SATURATED_FAT, r.NUTRITION_FACT_CHOLESTEROLE,   r.NUTRITION_FACT_SODIUM,
                r.NUTRITION_FACT_CARBOHYDRATE,  r.NUTRITION_FACT_DIETARY_FIBERS, r.NUTRITION_FACT_SUGARS,
                r.NUTRITION_FACT_PROTEIN,       r.NUTRITION_FACT_VITAMINA,       r.NUTRITION_FACT_CALCLUM,
                r.NUTRITION_FACT_VITAMINC,      r.NUTRITION_FACT_IRON,           r.NUTRITION_FACT_ETC};
            // This range is what keeps the index inside the array: 402160 less 402146 is 14, the
            // last of 15 entries. A value added to the array needs the upper limit moved with it,
            // and 402161 is already taken by the switch below.
            if (c >= 402146 && c <= 402160)
                return Num(values[c - 402146]);
            switch (c) {
            case 402141:
                return Num(r.NUTRITION_FACT_CODE);
            case 402142:
                return Num(r.NUTRITION_FACT_TYPE);
            case 402143:
                return NV_TEXT(r, NUTRITION_FACT_DESCRIPTION);
            case 402144:
                // The serving size exists twice: as a text under 402144 and as a number under
                // 402162. Both are sent as held, and nothing here makes them agree.
                return NV_TEXT(r, NUTRITION_FACT_SERVING_SIZE_TXT);
            case 402145:
                return NV_TEXT(r, NUTRITION_FACT_SERVING_PER);
            case 402161:
                return Num(r.NUTRITION_FACT_UNIT);
            case 402162:
                return Num(r.NUTRITION_FACT_SERVING_SIZE);
            case 402163:
                return Num(r.NUTRITION_FACT_BASE_SIZE);
            default:
                return std::nullopt;
            }
        });
}

// The record points to countries, a slaughterhouse and a cutting hall by their codes. The texts
// behind the codes travel in lines of their own kinds (414018 to 414020), and this writer does not
// check that those hold the codes. With a selective download only the traceability lines are
// written.
int CMenuData::PutWriteTraceability(const _define_fs& layout, std::string& out)
{
    return PutWriteTable<TraceabilityRecord>(TableKind::Traceability, layout, out,
                                             [](const TraceabilityRecord& r, int32_t c) -> Value {
                                                 switch (c) {
                                                 case 402301:
                                                     return Num(r.TRACEABILITY_CODE);
                                                 case 402302:
                                                     return NV_TEXT(r, TRACEABILITY_TEXT);
                                                 case 402303:
                                                     return Num(r.COUNTRY_CODE_BORN);
                                                 case 402304:
                                                     return Num(r.COUNTRY_CODE_BRED);
                                                 case 402305:
                                                     return Num(r.SLAUGHTERHOUSE_CODE);
                                                 case 402306:
                                                     return Num(r.CUTTING_HALL_CODE);
                                                 default:
                                                     return std::nullopt;
                                                 }
                                             });
}

// The country code written here is the one that traceability, slaughterhouse and cutting hall
// lines refer to, so it must go out unchanged in each of them.
int CMenuData::PutWriteCountry(const _define_fs& layout, std::string& out)
{
    return PutWriteTable<CountryRecord>(TableKind::Country, layout, out,
                                        [](const CountryRecord& r, int32_t c) -> Value {
                                            switch (c) {
                                            case 402401:
                                                return Num(r.COUNTRY_CODE);
                                            case 402402:
                                                return NV_TEXT(r, COUNTRY_TEXT);
                                            default:
                                                return std::nullopt;
                                            }
                                        });
}

int CMenuData::PutWriteSlaughterhouse(const _define_fs& layout, std::string& out)
{
    return PutWriteTable<SlaughterhouseRecord>(TableKind::Slaughterhouse, layout, out,
                                               [](const SlaughterhouseRecord& r, int32_t c) -> Value {
                                                   switch (c) {
                                                   case 402411:
                                                       return Num(r.SLAUGHTERHOUSE_CODE);
                                                   // The country stands in the line as a code only; its
                                                   // text is left to the country lines.
                                                   case 402412:
                                                       return Num(r.COUNTRY_CODE);
                                                   case 402413:
                                                       return NV_TEXT(r, SLAUGHTERHOUSE_TEXT);
                                                   default:
                                                       return std::nullopt;
                                                   }
                                               });
}

// Has the same three-part shape as the slaughterhouse line but a code range of its own, 402421 to
// 402423. Using the neighbour's codes would give empty values, not an error.
int CMenuData::PutWriteCuttingHall(const _define_fs& layout, std::string& out)
{
    return PutWriteTable<CuttingHallRecord>(TableKind::CuttingHall, layout, out,
                                            [](const CuttingHallRecord& r, int32_t c) -> Value {
                                                switch (c) {
                                                case 402421:
                                                    return Num(r.CUTTING_HALL_CODE);
                                                case 402422:
                                                    return Num(r.COUNTRY_CODE);
                                                case 402423:
                                                    return NV_TEXT(r, CUTTING_HALL_TEXT);
                                                default:
                                                    return std::nullopt;
                                                }
                                            });
}

int CMenuData::PutWriteStore(const _define_fs& layout, std::string& out)
{
    return PutWriteTable<StoreRecord>(TableKind::Store, layout, out,
                                      [](const StoreRecord& r, int32_t c) -> Value {
                                          switch (c) {
                                          case 402431:
                                              return Num(r.STORE_NO);
                                          case 402432:
                                              return NV_TEXT(r, STORE_NAME);
                                          case 402433:
                                              // The telephone number is held and sent as text, so
                                              // leading zeros and signs survive.
                                              return NV_TEXT(r, STORE_TEL);
                                          case 402434:
                                              return NV_TEXT(r, STORE_TEXT);
                                          default:
                                              return std::nullopt;
                                          }
                                      });
}

int CMenuData::PutWriteCustomer(const _define_fs& layout, std::string& out)
{
    return PutWriteTable<CustomerRecord>(TableKind::Customer, layout, out,
                                         [](const CustomerRecord& r, int32_t c) -> Value {
                                             switch (c) {
                                             case 402451:
                                                 return Num(r.CUSTOMER_NO);
                                             case 402452:
                                                 return NV_TEXT(r, CUSTOMER_NAME);
                                             case 402453:
                                                 return NV_TEXT(r, CUSTOMER_TEL);
                                             case 402454:
                                                 // The credit is sent as the stored integer, without
                                                 // a sign of its scale.
                                                 return Num(r.CUSTOMER_CREDIT);
                                             case 402455:
                                                 // Listed as a code of this kind but sent without a
                                                 // value; its form still stands in the line, so the
                                                 // address fields after it do not shift.
                                                 return std::string();
                                             case 402456:
                                                 return NV_TEXT(r, CUSTOMER_ADDRESS1);
                                             case 402457:
                                                 return NV_TEXT(r, CUSTOMER_ADDRESS2);
                                             case 402458:
                                                 return NV_TEXT(r, CUSTOMER_ADDRESS3);
                                             default:
                                                 return std::nullopt;
                                             }
                                         });
}

// The codes mix plain numbers, texts, dates and times, so the types in the definition files decide
// how each is printed: the date and time texts need type S, as a number type would turn them into
// an integer.
int CMenuData::PutWriteScroll(const _define_fs& layout, std::string& out)
{
    return PutWriteTable<ScrollRecord>(
        TableKind::Scroll, layout, out, [](const ScrollRecord& r, int32_t c) -> Value {
            switch (c) {
            case 402481:
                return Num(r.SCROLL_NO);
            case 402482:
                return Num(r.SCROLL_EFFECT);
            case 402483:
                return std::string();
            case 402484:
                return NV_TEXT(r, SCROLL_MESSAGE);
            case 402485:
                return Num(r.SCROLL_DAILY);
            case 402486:
                return NV_TEXT(r, SCROLL_WEEK);
            case 402487:
                // The first byte counts years from 2000: 24, 3, 7 gives "2024-03-07". A date of
                // zeros comes out as "2000-00-00", so an unset date is not left empty.
                return DateText(r.SCROLL_STARTDATE[0] + 2000, r.SCROLL_STARTDATE[1], r.SCROLL_STARTDATE[2]);
            case 402488:
                return DateText(r.SCROLL_ENDDATE[0] + 2000, r.SCROLL_ENDDATE[1], r.SCROLL_ENDDATE[2]);
            case 402489:
                return TimeText(r.SCROLL_STARTTIME);
            case 402490:
                return TimeText(r.SCROLL_ENDTIME);
            case 402491:
                return Num(r.SCROLL_USE);
            case 402492:
                return Num(r.SCROLL_BLINKCOUNT);
            case 402493:
                return Num(r.SCROLL_FONTSIZE);
            case 402494:
                return Num(r.SCROLL_IMAGEID);
            case 402495:
                return Num(r.SCROLL_SPEED);
            default:
                return std::nullopt;
            }
        });
}

// The number and the level go out as integers, the other three fields as texts cut at their record
// width. All are sent as the record holds them; nothing is converted in this writer.
int CMenuData::PutWriteUser(const _define_fs& layout, std::string& out)
{
    return PutWriteTable<UserRecord>(TableKind::User, layout, out,
                                     [](const UserRecord& r, int32_t c) -> Value {
                                         switch (c) {
                                         case 402501:
                                             return Num(r.USER_NO);
                                         case 402502:
                                             return NV_TEXT(r, USER_NAME);
                                         case 402503:
                                             return NV_TEXT(r, USER_NICKNAME);
                                         case 402504:
                                             return NV_TEXT(r, USER_PASSWORD);
                                         case 402505:
                                             return Num(r.USER_LEVEL);
                                         default:
                                             return std::nullopt;
                                         }
                                     });
}

int CMenuData::PutWriteScanner(const _define_fs& layout, std::string& out)
{
    return PutWriteTable<ScannerRecord>(TableKind::Scanner, layout, out,
                                        [](const ScannerRecord& r, int32_t c) -> Value {
                                            switch (c) {
                                            case 402521:
                                                return Num(r.SCANNER_NO);
                                            case 402522:
                                                // The scanner code is kept as text, so its leading
                                                // zeros survive. The two fields after it are
                                                // numbers, a department and a PLU number, and name
                                                // the item the code stands for.
                                                return NV_TEXT(r, SCANNER_CODE);
                                            case 402523:
                                                return Num(r.SCANNER_DEPARTNO);
                                            case 402524:
                                                return Num(r.SCANNER_PLUNO);
                                            default:
                                                return std::nullopt;
                                            }
                                        });
}

// The last line kind, admitted by selection 156. It follows the same rule as the other tables, one
// line per caption record.
int CMenuData::PutWriteCaption(const _define_fs& layout, std::string& out)
{
    return PutWriteTable<ShopCaptionRecord>(TableKind::ShopCaption, layout, out,
                                            [](const ShopCaptionRecord& r, int32_t c) -> Value {
                                                switch (c) {
                                                case 402531:
                                                    return Num(r.CAPTION_NO);
                                                case 402532:
                                                    return NV_TEXT(r, CAPTION_TEXT);
                                                default:
                                                    return std::nullopt;
                                                }
                                            });
}

namespace {

// A line kind: its writer and the download selection that admits it (0: always written).
struct PutLineKind {
    // Serves twice: define 415002 lists it to place the kind in the file, and the FS define with
    // this identifier is the kind's layout.
    int32_t code;
    // Calling through a member pointer requires one signature for the writers, which is why
    // PutWriteNothing takes parameters it does not use.
    int (CMenuData::*writer)(const _define_fs&, std::string&);
    int selection;
};

// The order of the rows has no effect on the file; define 415002 sets it. Each code may stand here
// once, since MakePutFile runs each row that matches and a second one would write the lines twice.
// A new kind needs a row here as well as its define: a code that is defined but has no row adds
// nothing. The selections are the numbers the hand-over uses for the same data, such as 111 for
// the item rows and 131 for the departments.
constexpr PutLineKind kPutLineKinds[] = {
    {414001, &CMenuData::PutWriteHeader, 0},
    {414002, &CMenuData::PutWriteShop, 0},
    {414003, &CMenuData::PutWriteNothing, 0},
    {414004, &CMenuData::PutWriteScales, 0},
    {414005, &CMenuData::PutWritePlu, 111},
    {414006, &CMenuData::PutWriteDiscount, 121},
    {414007, &CMenuData::PutWriteDept, 131},
    {414008, &CMenuData::PutWriteGroup, 132},
    {414009, &CMenuData::PutWriteTaxRate, 133},
    {414010, &CMenuData::PutWriteLabel, 134},
    {414011, &CMenuData::PutWriteOrigin, 135},
    {414012, &CMenuData::PutWriteBarcode, 136},
    {414013, &CMenuData::PutWriteTare, 137},
    {414014, &CMenuData::PutWritePcsUnit, 138},
    {414015, &CMenuData::PutWriteIngredient, 141},
    {414016, &CMenuData::PutWriteNutrition, 142},
    {414017, &CMenuData::PutWriteTraceability, 143},
    {414018, &CMenuData::PutWriteCountry, 144},
    {414019, &CMenuData::PutWriteSlaughterhouse, 145},
    {414020, &CMenuData::PutWriteCuttingHall, 146},
    {414021, &CMenuData::PutWriteStore, 151},
    {414022, &CMenuData::PutWriteCustomer, 152},
    {414023, &CMenuData::PutWriteScroll, 153},
    {414024, &CMenuData::PutWriteUser, 154},
    {414025, &CMenuData::PutWriteScanner, 155},
    {414026, &CMenuData::PutWriteGlobalDiscount, 122},
    {414027, &CMenuData::PutWriteCaption, 156},
};

// Only forward slashes separate folders: "/a/b.txt" gives "/a". A bare name and a file directly
// below the root give an empty text, which tells MakePutFile that there is no folder to create.
std::string ParentFolder(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

} // namespace

// Works in two stages: the whole text is built in memory by the writers, and only then are the
// folder and the file touched. A definition that cannot be found therefore ends the call before
// anything on disk has changed.
int CMenuData::MakePutFile(const std::string& path, int selective)
{
    _recordhead* rec = nullptr;
    // The lookup gives a pointer to the common head of all defines, so the kind has to be checked
    // before the cast to _define_ff below.
    if (!m_scheduler.GetDefineById(kDownloadFormat, rec) || rec->kind != "FF")
        return 0;
    const std::vector<int32_t> codes = static_cast<const _define_ff*>(rec)->array1;
    // The item lines belong to the file now being built, so the entries of the last one must go
    // first. When the method returns 0 later on, the map stays empty or partly filled and no
    // longer describes the file written before.
    m_putItems.clear();
    std::string text;
    for (const int32_t code : codes) {
        _recordhead* define = nullptr;
        // The lookup comes before the selection is tested, so a listed code without a define stops
        // the file even when its kind would have been left out.
        if (!m_scheduler.GetDefineById(code, define)) {
            plat::Ui().MessageBox("Error MakePutFile", "Norvale", plat::MB_OK | plat::MB_ICONEXCLAMATION);
            return 0; // no file: a run must never start on part of one
        }
        for (const PutLineKind& k : kPutLineKinds) {
            if (k.code != code)
                continue;
            // With selective 1 and selection 121 the file holds the header, shop and scale lines
            // and the discounts. The starting selection 0 equals no kind's own number, so a
            // selective file then has only the lines that are always written.
            const bool admitted = k.selection == 0 || selective == 0 || m_nDownloadSelection == 1 ||
                                  m_nDownloadSelection == k.selection;
            // A layout that is no line layout lays out an empty line (it has no items).
            static const _define_fs kNoItems;
            // The kind is tested before the cast, as for the format define above. With the empty
            // layout the writer still runs over its records, so three departments would give three
            // empty lines.
            const _define_fs& layout =
                define->kind == "FS" ? *static_cast<const _define_fs*>(define) : kNoItems;
            if (admitted)
                (this->*k.writer)(layout, text);
        }
    }
    const std::string folder = ParentFolder(path);
    std::string error;
    // When the folder cannot be created the write is not tried, and `error` stays empty. The
    // branch below uses that to tell the two failures apart.
    if ((!folder.empty() && !plat::CreateDirectories(folder)) ||
        !plat::WriteFileReplacing(path, text, &error)) {
        // No text from the write means that the folder was the cause, so the message has to be
        // made here.
        if (error.empty())
            error = "Cannot create the folder \"" + folder + "\"";
        std::string title = m_scheduler.GetProgramSetting().title;
        // A program title that is missing or empty would leave the message box without a caption,
        // hence the fixed one.
        plat::Ui().MessageBox("The download file cannot be written:\n" + path + "\n\n" + error,
                              title.empty() ? "Norvale" : title, plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return 0;
    }
    return 1;
}

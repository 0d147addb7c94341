// The texts of received files as the database takes them (see ReceivedText.h).
#include "common/scheduler/job/ReceivedText.h"

#include "common/scheduler/job/JobEngine.h"
#include "platform/CodePage.h"

#include <cctype>
#include <cstdlib>

namespace receivedtext {

namespace {

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Where the fields of a row go, by kind: (field, table, column). Livestock move groups and lot
// members repeat: see ColumnOfField.
struct FieldColumn {
    int kind;
    // Counted from 0, while the messages of HoldToWidths count from 1: field 3 here is reported as
    // "field 4".
    std::size_t field;
    const char* table;
    const char* column;
};
// clang-format off
constexpr FieldColumn kFieldColumns[] = {
    {CJobEngine::kKindItems, 3, "PLU_DATA", "ID010"},
    {CJobEngine::kKindItems, 8, "PLU_DATA", "ID031"},
    {CJobEngine::kKindItems, 9, "PLU_DATA", "ID092"},
    {CJobEngine::kKindItems, 13, "PLU_DATA", "ID030"},
    {CJobEngine::kKindIndividuals, 0, "LIVESTOCK", "LS_INDIVIDUALNO"},
    {CJobEngine::kKindIndividuals, 5, "LIVESTOCK", "LS_SLAUGHTHOUSE"},
    {CJobEngine::kKindIndividuals, 7, "LIVESTOCK", "LS_SLAUGHTRESULT"},
    {CJobEngine::kKindIndividuals, 8, "LIVESTOCK", "LS_GRADETEXT"},
    {CJobEngine::kKindIndividuals, 9, "LIVESTOCK", "LS_BRANDNAME"},
    {CJobEngine::kKindIndividuals, 10, "LIVESTOCK", "LS_FEED"},
    {CJobEngine::kKindIndividuals, 11, "LIVESTOCK", "LS_DRUGS"},
    {CJobEngine::kKindIndividuals, 12, "LIVESTOCK", "LS_CUTTINGHALL"},
    {CJobEngine::kKindLots, 0, "LIVESTOCK", "LS_INDIVIDUALNO"},
    {CJobEngine::kKindLots, 3, "LIVESTOCK", "LS_GRADETEXT"},
    {CJobEngine::kKindLots, 4, "LIVESTOCK", "LS_LOT_PART"},
    {CJobEngine::kKindWeights, 2, "LIVESTOCK", "LS_INDIVIDUALNO"},
};
// clang-format on

} // namespace

// Only the arguments are put in upper case, so the keys of `widths` must already be. An unknown
// table and an unknown column both give 0, which HoldToWidths takes as no limit.
std::size_t WidthOf(const ColumnWidths& widths, const std::string& table, const std::string& column)
{
    const auto t = widths.find(Upper(table));
    if (t == widths.end())
        return 0;
    const auto c = t->second.find(Upper(column));
    return c == t->second.end() ? 0 : c->second;
}

bool DecodeRows(std::vector<std::string>& rows, int codePage)
{
    bool utf8 = true;
    for (const std::string& row : rows)
        if (!plat::IsValidUtf8(row)) {
            // One invalid row settles it for the whole file. Deciding row by row would leave
            // undecoded any row whose code page bytes happen to form valid UTF-8.
            utf8 = false;
            break;
        }
    if (utf8)
        return false;
    for (std::string& row : rows)
        row = plat::CodePageToUtf8(row, codePage);
    return true;
}

// Counts the bytes that begin a character and cuts where the first one too many begins. With a
// limit of 2, the bytes 61 C3 A9 62 are cut at index 3, which keeps both bytes of the second
// character. A text of exactly the limit is left alone and gives false.
bool CutToCharacters(std::string& text, std::size_t characters)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue; // inside a character
        if (count == characters) {
            text.resize(i);
            return true;
        }
        ++count;
    }
    return false;
}

// The fixed table is searched first, then the repeating fields are worked out from their place.
// Field 6 of a lot gives LS_LOT_INDIVIDUALNO1, field 7 LS_LOT_INDIVIDUALNO2.
std::pair<std::string, std::string> ColumnOfField(int kind, std::size_t field)
{
    for (const FieldColumn& f : kFieldColumns)
        if (f.kind == kind && f.field == field)
            return {f.table, f.column};
    // Move groups of an individual: five fields each from field 14 (number, owner, guide, date, farm).
    if (kind == CJobEngine::kKindIndividuals && field >= 14) {
        // Groups are numbered from 1. Field 20 is group 6 / 5 + 1 = 2 and place 6 % 5 = 1, which
        // gives LS_MOVEINFO_OWNER2.
        const std::size_t group = (field - 14) / 5 + 1;
        const std::size_t place = (field - 14) % 5;
        // The null places are the group's number and date; they name no column here, so those
        // fields end in the empty pair below and are not cut.
        const char* names[] = {nullptr, "LS_MOVEINFO_OWNER", "LS_MOVEINFO_GUIDE", nullptr,
                               "LS_MOVEINFO_FARM"};
        if (names[place])
            return {"LIVESTOCK", names[place] + std::to_string(group)};
    }
    // Members of a lot from field 6.
    if (kind == CJobEngine::kKindLots && field >= 6)
        return {"LIVESTOCK", "LS_LOT_INDIVIDUALNO" + std::to_string(field - 5)};
    return {};
}

// Characters are counted as UTF-8, so the rows must have been through DecodeRows first. When
// `columnOf` is set it replaces the lookup for every field and `kind` is not used.
void HoldToWidths(std::vector<std::string>& fields, int kind, const ColumnWidths& widths,
                  const std::function<std::pair<std::string, std::string>(std::size_t)>& columnOf,
                  std::vector<std::string>& said)
{
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto [table, column] = columnOf ? columnOf(i) : ColumnOfField(kind, i);
        if (column.empty())
            continue;
        const std::size_t width = WidthOf(widths, table, column);
        // The width must be tested first: a width of 0 means no limit, but CutToCharacters would
        // empty the text.
        if (width > 0 && CutToCharacters(fields[i], width))
            said.push_back("field " + std::to_string(i + 1) + " (" + table + "." + column + ") cut to " +
                           std::to_string(width) + " characters");
    }
}

} // namespace receivedtext

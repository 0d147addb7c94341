// Data-file jobs: the text file the uploader sends to the scales, built by the steps of a job
// define (template lines, data blocks of user-file or database rows, one line per scale), and
// what the jobs look up on the way: the user files (the shop's own text files in the queue
// folder), the layout's table and the scale list of a template block.
//
// Change tracking keeps a ".BAK" copy beside every user file; the rows of the copy are held in a
// hash set, so that leaving out the rows sent before costs one lookup per row. The copies move on
// only after the data file holding the new rows is in the queue: a data file that cannot be
// written leaves them as they were, and the next run sends the same rows again. The rows of the
// local database likewise are marked as sent (the after-statements, the create-after database)
// only once their data file is in the queue.
//
// A data file is written beside and renamed into the queue, so the uploader never sees half a
// file, and never over a queued one: a name that exists gets a number. Lines end in CR LF (line
// breaks inside a line, those of a repeat section, too). Every text value is written in the put
// files' one grammar (common/scheduler/PutFileText.h), so that the uploader reads back each record
// and each text as it was meant: escaped inside quotes where the layout quotes it, and refused where
// it stands outside quotes and holds a character that would end or bend its token there (the job
// then writes no data file and names the text). Nothing in a data-file line is escaped for SQL;
// only the statements of the after-statements and the create-after database are.
#include "common/scheduler/job/JobEngine.h"

#include "common/ado/ADODatabase.h"
#include "common/ado/ADOException.h"
#include "common/ado/ADORecordset.h"
#include "common/scheduler/PutFileText.h"
#include "platform/FileReplace.h"
#include "platform/LocalFile.h"
#include "platform/Path.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

// Fills out with the scales of a group, kScaleTexts texts for each scale, from the place the
// program setting names; any other setting gives 0. ReadScaleListFromIni also leaves the number of
// texts of each scale in m_scaleTextCounts, which the loop needs to find where a scale starts in
// the flat list.
int CJobEngine::GetScaleList(const std::string& group, std::vector<std::string>* out)
{
    switch (m_info.GetProgramSetting().scaleInfoLocation) {
    case 0: {
        // The scale address file gives a scale's name, address, port, further fields, version
        // pieces and model; a scale line reads its address, port, name and model name as its texts
        // 0 to 3 (the order of the scale-list query). Each scale is laid out so, with its remaining
        // texts (time-out, retries, versions) empty, so that the line names the scale by its
        // address, where the uploader finds it.
        std::vector<std::string> read;
        const int scales = ReadScaleListFromIni(group, &read);
        // Without an out list the caller only learns the number of scales, and m_scaleTextCounts
        // keeps the counts as read.
        if (scales < 1 || !out)
            return scales;
        std::size_t at = 0;
        for (const std::size_t count : m_scaleTextCounts) {
            // Gives text i of the current scale, or an empty text past its own count, so a short
            // entry never borrows texts from the next scale.
            auto text = [&](std::size_t i) { return i < count && at + i < read.size() ? read[at + i] : ""; };
            // The model is the last text of an entry, so its place depends on the count: with 7
            // texts it is text 6. An entry of three texts or fewer has no model, and its last text
            // is not mistaken for one.
            for (const std::string& t :
                 {text(1), text(2), text(0), count > 3 ? text(count - 1) : std::string()})
                out->push_back(t);
            out->insert(out->end(), kScaleTexts - 4, std::string());
            at += count;
        }
        // The texts in out are now in equal blocks, so the counts have to say so too:
        // TemplateBlock compares their sum with the size of the list before it uses them.
        m_scaleTextCounts.assign(m_scaleTextCounts.size(), kScaleTexts);
        return scales;
    }
    case 1:
        return ReadScaleListFromDb(group, out);
    default:
        return 0;
    }
}

// Looks up the table a user file feeds. The defines are one flat list with kUserFileFields texts
// per file, where text 0 is the file name and text 2 the table number. The first entry with
// exactly this name wins; 0 means no entry, and JobLines then converts no data block for the file.
int CJobEngine::FindUserFileKind(const std::string& name, int count, const std::vector<std::string>& defines)
{
    for (int i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * kUserFileFields;
        // The count comes from the caller, so a list shorter than the count promises ends the
        // search here instead of being read past its end.
        if (at + 2 >= defines.size())
            break;
        if (defines[at] == name)
            return SchedAtoi(defines[at + 2]);
    }
    return 0;
}

// Follows two links: the fourth field of the layout's define names a record, and the fourth field
// of that record is the table. Returns 0 when either link is missing. JobLines uses the result to
// pair a data block with its user file or query.
int CJobEngine::GetFormatTable(int32_t layoutId) const
{
    _recordhead* layout = nullptr;
    _recordhead* table = nullptr;
    if (layoutId < 1 || !m_info.GetDefine414(layoutId, std::string(), layout) ||
        !m_info.GetRecord(layout->fourth, std::string(), table))
        return 0;
    return table->fourth;
}

namespace {

// Reads a line without its line break; a CR ending the line is dropped as well.
bool ReadLine(std::istream& in, std::string& line)
{
    if (!std::getline(in, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

} // namespace

// Collects the rows of a user file that still have to be sent. Rows are numbered from 1 and both
// limits are included: 2 and 4 give rows 2, 3 and 4, while a last row of 0 reads to the end of the
// file. A missing file gives 0 without a report; a file that cannot be read is reported.
int CJobEngine::ReadUserFileLines(const std::string& folder, const std::string& name, int firstRow,
                                  int lastRow, std::vector<std::string>* out) const
{
    std::string path;
    if (!out || name.empty() || !MakeFolderPath(path, folder, kPathJobFiles, 0))
        return 0;
    const std::string file = plat::ResolveCase(path + "/" + plat::ToPosix(name));
    std::string bytes, error;
    if (!plat::FileExists(file))
        return 0;
    if (!plat::ReadNoLink(file, bytes, &error)) {
        ReportError(error);
        return 0;
    }
    std::istringstream in(bytes);
    std::vector<std::string> rows;
    std::string line;
    for (int row = 1; ReadLine(in, line); ++row) {
        if (lastRow != 0 && row > lastRow)
            break;
        if (row >= firstRow)
            rows.push_back(line);
    }
    if (rows.empty())
        return 0;
    std::unordered_set<std::string> sent;
    const std::string copy = plat::ResolveCase(file + ".BAK");
    // Only with dataOfFile set to 1 are rows compared with the copy; otherwise, or while no copy
    // exists, every row in the range goes out.
    if (m_info.GetProgramSetting().dataOfFile == 1 && plat::FileExists(copy)) {
        std::ifstream bak(copy, std::ios::binary);
        while (ReadLine(bak, line))
            sent.insert(line);
    }
    // Rows are compared as whole lines, wherever they stand. With A, B, C in the file and A, B in
    // the copy only C is left; moving A to another row does not send it again, but changing one
    // character of it does. A new row that stands twice in the file is sent twice.
    for (std::string& row : rows)
        if (sent.count(row) == 0)
            out->push_back(std::move(row));
    // This is the size of the whole list, so it equals the number of rows added only when the
    // caller passes an empty list, as ConvertUserFile does.
    return static_cast<int>(out->size());
}

// Hands a row to the parser for its file type, which fills the map with values that
// ConvertUserFile looks up by field number written as text. The separator, quote, end mark and
// comment texts matter only for delimited files; a fixed file is cut by its layout alone. An
// unknown type leaves the map untouched.
int CJobEngine::SplitUserFileLine(int type, int32_t layoutId, const std::string& separator,
                                  const std::string& quote, const std::string& endMark,
                                  const std::string& comment, const std::string& row, RowMap* fields)
{
    if (!fields)
        return 0;
    switch (type) {
    case kUserFileFixed:
        return m_info.ParseFixedLine(layoutId, row, *fields);
    case kUserFileDelimited:
        return m_info.ParseDelimitedLine(layoutId, separator, quote, endMark, comment, row, *fields);
    default:
        return 0;
    }
}

// Makes the current content of each named user file the new ".BAK" copy, which ReadUserFileLines
// compares against on the next run. Call it only once the data file is in the queue, since rows
// found in the copy are not sent again while change tracking is on.
int CJobEngine::BackupUserFiles(const std::string& folder, const std::vector<std::string>& defines, int count,
                                int)
{
    std::string path;
    if (folder.empty() || defines.empty() || !MakeFolderPath(path, folder, kPathJobFiles, 1))
        return 0;
    int result = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * kUserFileFields;
        if (at >= defines.size())
            break;
        if (defines[at].empty())
            continue;
        const std::string file = plat::ResolveCase(path + "/" + plat::ToPosix(defines[at]));
        if (!plat::FileExists(file))
            continue;
        std::string bytes, error;
        // The file is copied whole, including rows outside its first and last row limits. A
        // failure is reported and makes the result -1, but the remaining files are still copied.
        if (!plat::ReadNoLink(file, bytes, &error) ||
            !plat::WriteFileReplacing(plat::ResolveCase(file + ".BAK"), bytes, &error)) {
            ReportError("cannot copy " + file + " to its .BAK copy: " + error);
            result = -1;
        }
    }
    return result;
}

// Finds the query that a job define holds for a table. The define may be given by id, by name or
// by both; a missing half is resolved first, because GetDefine415 is asked with the pair. Returns
// 0 when the define is no job step list or does not name the table.
int32_t CJobEngine::FindJobStep(int32_t table, int32_t defineId, const std::string& defineName) const
{
    constexpr int32_t kJobStepList = 241125;
    if (table < 1 || (defineId < 1 && defineName.empty()))
        return 0;
    int32_t id = defineId < 1 ? 0 : defineId;
    std::string name = defineName;
    if (id < 1 || name.empty()) {
        if (id > 0)
            name.clear();
        if (!m_info.ResolveIdName(id, name) || id < 1)
            return 0;
    }
    _recordhead* define = nullptr;
    // Both ends of the range are excluded, so ids 415001 to 416999 pass.
    if (!m_info.GetDefine415(id, name, define) || define->fourth != kJobStepList || define->id <= 415000 ||
        define->id >= 417000)
        return 0;
    // The three kinds of define are different types but keep the same pair of parallel lists:
    // array3 holds the tables and array2 the query at the same index. The kind must be checked
    // before the cast, as it alone tells which type the record has.
    const std::vector<int32_t>* queries = nullptr;
    const std::vector<int32_t>* tables = nullptr;
    if (define->kind == "FF") {
        queries = &static_cast<_define_ff*>(define)->array2;
        tables = &static_cast<_define_ff*>(define)->array3;
    } else if (define->kind == "UF") {
        queries = &static_cast<_define_uf*>(define)->array2;
        tables = &static_cast<_define_uf*>(define)->array3;
    } else if (define->kind == "MT") {
        queries = &static_cast<_define_mt*>(define)->array2;
        tables = &static_cast<_define_mt*>(define)->array3;
    } else {
        return 0;
    }
    // The shorter list sets the limit, so a table without a query at its index is never matched.
    // If a table stands twice, its first query is used.
    for (std::size_t i = 0; i < tables->size() && i < queries->size(); ++i)
        if ((*tables)[i] == table)
            return (*queries)[i];
    return 0;
}

// Appends one line made from an "FS" layout. An item with value id 0 adds its fixed text, any
// other item adds the formatted system value of that id. The return value is the size of the whole
// list, not the number of lines added.
int CJobEngine::BuildTemplateLine(int32_t layoutId, std::vector<std::string>& lines) const
{
    _recordhead* layout = nullptr;
    if (!m_info.GetLayoutDefine(layoutId, layout) || layout->kind != "FS")
        return 0;
    std::string line;
    for (const _define_listitem& item : static_cast<_define_fs*>(layout)->items) {
        const int32_t value = item.textList.empty() ? 0 : SchedAtoi(item.textList[0]);
        if (value == 0) {
            line += item.text2;
            continue;
        }
        std::string piece;
        // The line built so far is passed along because the form of the new piece depends on
        // whether it lands inside quotes. A refused value leaves its note for JobLines, which then
        // gives up the whole data file.
        DataLinePiece(line, value,
                      CSchedulerInfo::FormatValue(m_info.GetSystemValue(value, std::string(), 0)), item.text2,
                      layoutId, piece);
        line += piece;
    }
    lines.push_back(std::move(line));
    return static_cast<int>(lines.size());
}

// Turns the unsent rows of the user file that feeds a table into data lines, one per row, and
// returns the number of rows. The first entry of the defines whose text 2 equals the table is
// used. No such entry, no new rows or a layout of another kind all give 0 and add no line.
int CJobEngine::ConvertUserFile(const std::string& folder, int table, int32_t layoutId, int count,
                                const std::vector<std::string>& defines, std::vector<std::string>& lines)
{
    std::size_t at = defines.size();
    for (int i = 0; i < count; ++i) {
        const std::size_t first = static_cast<std::size_t>(i) * kUserFileFields;
        // An entry is used only when all of its texts are present, since texts up to number 10 are
        // read below without a further check.
        if (first + kUserFileFields > defines.size())
            break;
        if (SchedAtoi(defines[first + 2]) == table) {
            at = first;
            break;
        }
    }
    if (at >= defines.size())
        return 0;
    auto field = [&](int k) -> const std::string& { return defines[at + static_cast<std::size_t>(k)]; };
    std::vector<std::string> rows;
    if (ReadUserFileLines(folder, field(0), SchedAtoi(field(5)), SchedAtoi(field(6)), &rows) < 1)
        return 0;
    _recordhead* layout = nullptr;
    if (!m_info.GetLayoutDefine(layoutId, layout) || layout->kind != "FS")
        return 0;
    const int type = SchedAtoi(field(1));
    // Two layouts are at work: this one, from the file's own entry, tells how a row is cut into
    // fields, while layoutId tells how the fields are put together in the data line.
    const int32_t source = SchedAtoi(field(3));
    RowMap fields;
    for (const std::string& row : rows) {
        fields.clear();
        SplitUserFileLine(type, source, field(7), field(8), field(9), field(10), row, &fields);
        std::string line;
        for (const _define_listitem& item : static_cast<_define_fs*>(layout)->items) {
            const int32_t value = item.textList.empty() ? 0 : SchedAtoi(item.textList[0]);
            if (value == 0) {
                line += item.text2;
                continue;
            }
            const auto found = fields.find(std::to_string(value));
            // The default stands in only for a field the parser did not deliver. A field that was
            // delivered empty stays empty.
            const std::string text =
                found != fields.end() ? found->second : m_info.GetDefaultFieldValue(value, std::string());
            std::string piece;
            DataLinePiece(line, value, text, item.text2, layoutId, piece);
            line += piece;
        }
        lines.push_back(std::move(line));
    }
    return static_cast<int>(rows.size());
}

// Writes one line for each scale of the group; BuildTemplateBlockEx does the same for chosen
// addresses only.
int CJobEngine::BuildTemplateBlock(int32_t layoutId, const std::string& group,
                                   std::vector<std::string>& lines)
{
    return TemplateBlock(layoutId, group, lines, nullptr);
}

// An empty address list gives 0, which JobLines takes as "no scales" and ends the job with no data
// file.
int CJobEngine::BuildTemplateBlockEx(int32_t layoutId, const std::string& group,
                                     std::vector<std::string>& lines,
                                     const std::vector<std::string>& addresses, int)
{
    if (addresses.empty())
        return 0;
    return TemplateBlock(layoutId, group, lines, &addresses);
}

namespace {

// Turns a version such as "1.20.3" into "1203".
std::string WithoutDots(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
    return text;
}

} // namespace

// Writes the scale lines of a job. The scales come from the named group (type 0) or from the
// category query (type 1), which also fills the detail rows for a repeat section. Returns the
// number of scales found rather than lines written: with an address list that names none of them,
// the result is still above 0 and no line is added.
int CJobEngine::TemplateBlock(int32_t layoutId, const std::string& group, std::vector<std::string>& lines,
                              const std::vector<std::string>* addresses)
{
    const _programsetting& program = m_info.GetProgramSetting();
    std::vector<std::string> list;
    RecordMap details;
    int scales = 0;
    if (program.scaleGroupType == 0) {
        if (!group.empty())
            scales = GetScaleList(group, &list);
    } else if (program.scaleGroupType == 1) {
        if (program.scaleCategoryQuery >= 1)
            scales =
                LoadScaleRecordMap(program.scaleInfoLocation, program.scaleCategoryQuery, &list, &details);
    }
    _recordhead* layout = nullptr;
    if (scales < 1 || !m_info.GetLayoutDefine(layoutId, layout) || layout->kind != "FS")
        return 0;
    // Where each scale's texts start: by the scales' own text counts when the reader gave them
    // (scales of the address file may have different numbers of texts), else in equal blocks.
    std::vector<std::size_t> starts;
    // The counts are used only when they add up to the size of this list. Counts of 4 and 6 with
    // 10 texts give the starts 0 and 4.
    if (!m_scaleTextCounts.empty() &&
        std::accumulate(m_scaleTextCounts.begin(), m_scaleTextCounts.end(), std::size_t{0}) == list.size()) {
        std::size_t at = 0;
        for (const std::size_t count : m_scaleTextCounts) {
            starts.push_back(at);
            at += count;
        }
        scales = static_cast<int>(starts.size());
    } else {
        // The division cannot be by zero, as fewer than one scale has already returned above. With
        // 18 texts for 2 scales each block has 9 texts, and the starts are 0 and 9.
        const std::size_t per = list.size() / static_cast<std::size_t>(scales);
        for (int s = 0; s < scales; ++s)
            starts.push_back(static_cast<std::size_t>(s) * per);
    }
    const auto& items = static_cast<_define_fs*>(layout)->items;
    bool repeat = false;
    std::string key;
    for (int s = 0; s < scales; ++s) {
        // Text i of the current scale. Only the end of the list is checked, so i must stay within
        // the scale's own block or it reads a text of the next scale.
        auto t = [&](std::size_t i) {
            const std::size_t at = starts[static_cast<std::size_t>(s)] + i;
            return at < list.size() ? list[at] : std::string();
        };
        // With an address list, a scale gets one line for each time its address is in the list:
        // none if it is absent, two if it is named twice.
        const int copies =
            addresses ? static_cast<int>(std::count(addresses->begin(), addresses->end(), t(0))) : 1;
        for (int copy = 0; copy < copies; ++copy) {
            std::vector<std::pair<int32_t, int32_t>> collected;
            std::string line;
            for (const _define_listitem& item : items) {
                // The first text of an item is its value id and the second its field kind. An item
                // with a value id above 0 is a field of the scale; otherwise the field kind
                // decides whether it is fixed text or a mark that opens or closes a repeat
                // section.
                const int32_t v = item.textList.empty() ? 0 : SchedAtoi(item.textList[0]);
                const int32_t k = item.textList.size() > 1 ? SchedAtoi(item.textList[1]) : 0;
                if (v > 0) {
                    std::string value;
                    switch (v) {
                    case 204010:
                        value = "100";
                        break;
                    case 204011: {
                        int32_t id = 0;
                        // The code is found by name: "CD_CC_" followed by the scale's model name.
                        // A scale without a model, or with one that has no such entry, gets an
                        // empty value.
                        std::string name = "CD_CC_" + t(3);
                        const _recordhead* code = m_info.ResolveIdName(id, name) && id != 0
                                                      ? m_info.GetCodeTable().Find(id)
                                                      : nullptr;
                        if (code)
                            value = std::to_string(code->fourth);
                        break;
                    }
                    case 204014:
                    case 204021:
                        break;
                    case 204015:
                        value = t(0);
                        // The scale's address is also the key of its detail rows, so the layout
                        // needs this item before the 231014 item that ends a repeat section and
                        // looks the rows up.
                        key = value;
                        break;
                    case 204017:
                        value = t(1);
                        break;
                    case 204019:
                        value = t(2);
                        break;
                    case 204020:
                        value = "1";
                        break;
                    case 204024:
                    case 204046:
                        value = "0";
                        break;
                    case 204025:
                        // The scale's own text wins; the fixed number stands in for an empty one.
                        // Scales that GetScaleList reads from the address file have no texts 4 and
                        // 5, so they get 1200 here and 10 below.
                        value = t(4).empty() ? "1200" : t(4);
                        break;
                    case 204026:
                        value = t(5).empty() ? "10" : t(5);
                        break;
                    case 204043:
                    case 204044: {
                        const std::string version = t(6);
                        // The version is split at its last dot: "2.5.13" gives "25" for 204043 and
                        // "13" for 204044. Without a dot the first takes the whole text, because
                        // substr with npos runs to the end, and the second stays empty.
                        const std::size_t dot = version.rfind('.');
                        if (v == 204043)
                            value = WithoutDots(version.substr(0, dot));
                        else if (dot != std::string::npos)
                            value = WithoutDots(version.substr(dot + 1));
                        break;
                    }
                    case 204045:
                        value = WithoutDots(t(7));
                        break;
                    case 204047:
                        value = t(8);
                        break;
                    default:
                        // Inside a repeat section the fields without a case of their own are only
                        // remembered, in layout order. Their values differ per detail row, so they
                        // are written when item 231014 closes the section.
                        if (repeat)
                            collected.emplace_back(v, k);
                        break;
                    }
                    // A field with its own case adds nothing to the line while a repeat section is
                    // open, though the key set by 204015 is still kept.
                    if (!repeat) {
                        std::string piece;
                        DataLinePiece(line, v, value, item.text2, layoutId, piece);
                        line += piece;
                    }
                    continue;
                }
                switch (k) {
                case 231001:
                case 231002:
                case 231003:
                case 231004:
                case 231009:
                    line += item.text2;
                    break;
                case 231013:
                    repeat = true;
                    break;
                // Closes the repeat section and writes the remembered fields once for each detail
                // row of this scale. A scale that is not in the details at all gets nothing here,
                // unlike one that is present with no rows.
                case 231014: {
                    repeat = false;
                    const auto found = details.find(key);
                    if (found == details.end())
                        break;
                    // A detail value is written as it is held, escaped like any other text.
                    auto piece = [&](std::size_t j, const std::string& value) {
                        // The first field of each row starts a new line with a tab, the others
                        // follow after a comma and a blank. Two rows of two fields give ",\n\ta,
                        // b,\n\tc, d"; WriteDataFile later turns each line break into CR LF.
                        const std::string lead = j == 0 ? ",\n\t" : ", ";
                        if (PutFormQuoted(line + lead, std::string_view()))
                            return lead + EscapePutText(value, true);
                        if (!PutTextFitsUnquoted(value)) {
                            NoteRefusedText(collected[j].first, value, layoutId);
                            return lead;
                        }
                        return lead + EscapePutText(value, false);
                    };
                    // A scale without detail rows still gets one row of placeholders: "0" for the
                    // field kinds 231016 to 231018 and an empty text for the others.
                    if (found->second.empty()) {
                        for (std::size_t j = 0; j < collected.size(); ++j)
                            line += piece(j, collected[j].second >= 231016 && collected[j].second <= 231018
                                                 ? "0"
                                                 : std::string());
                    }
                    for (const RowMap& row : found->second) {
                        for (std::size_t j = 0; j < collected.size(); ++j) {
                            const auto cell = row.find(std::to_string(collected[j].first));
                            // A column the row does not hold is written as "0", so each row keeps
                            // the same number of fields.
                            line += piece(j, cell != row.end() ? cell->second : "0");
                        }
                    }
                    break;
                }
                default:
                    break;
                }
            }
            lines.push_back(std::move(line));
        }
    }
    FreeRecordMap(&details);
    return scales;
}

namespace {

constexpr int kItemTable = 410001;
constexpr int kStateColumn = 401115;
constexpr int32_t kJobStepList = 241125;
constexpr int32_t kPropScaleListQuery = 301150;   // the data blocks of a job for a list of scales
constexpr int32_t kPropLocalDbConnect = 301038;   // the after-statements' connection text
constexpr int32_t kPropAfterQuery410039 = 301195; // after-statement of table 410039
constexpr int32_t kPropAfterQuery410040 = 301196; // after-statement of table 410040

// Field kinds of a data block's layout whose items fill the row map but add nothing to the line.
bool AddsNothing(int32_t kind)
{
    return kind == 231005 || kind == 231010 || kind == 231011 || kind == 231012;
}

// The items of a layout keep their value id in text 0 and their field kind in text 1. Both helpers
// read a missing text as 0, which marks an item of fixed text.
int32_t ValueId(const _define_listitem& item)
{
    return item.textList.empty() ? 0 : SchedAtoi(item.textList[0]);
}

int32_t FieldKind(const _define_listitem& item)
{
    return item.textList.size() > 1 ? SchedAtoi(item.textList[1]) : 0;
}

// The cast to unsigned char is required: isspace is undefined for negative values, which bytes
// above 127 can have as plain char.
std::string TrimRight(std::string text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

// The queue folder setting with one trailing backslash removed.
std::string QueueFolder(const _foldersetting& folders)
{
    std::string folder = folders.localFilePath;
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    return folder;
}

} // namespace

// The one way a formatted value gets into a data line. The caller passes the line so far and
// appends the piece itself. On false the text was refused and noted, and the caller may carry on:
// JobLines checks the note at the end.
bool CJobEngine::DataLinePiece(const std::string& line, int32_t column, const std::string& value,
                               const std::string& pattern, int32_t layoutId, std::string& piece) const
{
    if (m_info.FormatColumnPut(column, value, pattern, line, piece))
        return true;
    NoteRefusedText(column, value, layoutId);
    return false;
}

void CJobEngine::NoteRefusedText(int32_t column, const std::string& value, int32_t layoutId) const
{
    // Only the first refused text of a job is kept. JobLines clears the note at its start and
    // takes it at its end; until then a note that is not empty also keeps ExportQueryRows from
    // storing any after-step.
    if (!m_refusedText.empty())
        return;
    m_refusedText = "The text \"" + EscapeLineBreaks(value) + "\" of field " + std::to_string(column) +
                    " cannot stand outside quotes, where layout " + std::to_string(layoutId) +
                    " puts it (it holds a comma, semicolon, double quote, slash, blank or tab): no data "
                    "file is written; quote the field in the layout or change the text";
}

// The connection object is dropped even when closing it throws, so afterwards m_localDb is empty
// and the next user opens a new one. Calling it with no open connection does nothing.
void CJobEngine::CloseLocalDb()
{
    if (!m_localDb)
        return;
    try {
        m_localDb->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
    }
    m_localDb.reset();
}

// The query setting can name either one query, used for every table, or a job step list, which
// holds a query per table. A list without the table gives 0, so that no rows are read for it.
int32_t CJobEngine::DataBlockQuery(int32_t table, int32_t queryId) const
{
    if (queryId > 0 && m_info.GetDefineRecord(queryId, std::string()) == kJobStepList)
        return FindJobStep(table, queryId, std::string());
    return queryId;
}

int CJobEngine::BuildDataFileLines(const std::string& folder, std::vector<std::string>& lines, int mode)
{
    return JobLines(nullptr, folder, nullptr, lines, mode);
}

int CJobEngine::BuildDataFileLinesEx(const std::vector<std::string>& addresses, int,
                                     const std::string& folder, std::vector<std::string>& lines, int mode)
{
    return JobLines(&addresses, folder, nullptr, lines, mode);
}

int CJobEngine::BuildUserFileDataLines(const std::string& folder, const std::string& userFile,
                                       std::vector<std::string>& lines)
{
    return JobLines(nullptr, folder, &userFile, lines, 0);
}

// Runs the steps of the job define in order and gathers their lines. Mode 0 takes the data blocks
// from user files, mode 1 from the local database; naming a user file forces mode 0 and limits the
// blocks to that file's table. Returns the number of lines, 0 when there is nothing to send, or a
// code for a missing setting, a database that did not open or a refused text.
int CJobEngine::JobLines(const std::vector<std::string>* addresses, const std::string& folder,
                         const std::string* userFile, std::vector<std::string>& lines, int mode)
{
    const _programsetting& program = m_info.GetProgramSetting();
    _recordhead* record = nullptr;
    if (program.dataFileFormatCode < 10000 ||
        !m_info.GetDefine415(program.dataFileFormatCode, std::string(), record) || record->kind != "FF")
        return 0;
    const _define_ff& job = *static_cast<_define_ff*>(record);
    // A step is a pair at the same index: array1 holds its parameter, the layout id, and array2
    // its type. An entry without its partner is left out.
    const std::size_t steps = std::min(job.array1.size(), job.array2.size());
    m_refusedText.clear();
    // The rows' after-steps wait for the lines (and, in MakeDataFile, for the data file).
    m_afterSteps.clear();
    m_holdAfterSteps = true;
    // The destructor ends the holding on every way out, the early returns included. If the flag
    // stayed set, a later direct call of ExportQueryRows would store its after-step and not run
    // it.
    struct Release {
        bool& hold;
        ~Release() { hold = false; }
    } release{m_holdAfterSteps};

    std::vector<std::string> defines;
    int count = 0;
    int userKind = 0;
    if (userFile || mode == 0) {
        count = LoadUserFileDefines(defines);
        if (count < 1)
            return 0;
        if (userFile) {
            userKind = FindUserFileKind(*userFile, count, defines);
            mode = 0;
        }
    } else {
        if (program.localDbConnect.empty())
            return kNoLocalDbConnect;
        if (program.localDbQuery < 1)
            return kNoLocalDbQuery;
        CloseLocalDb();
        m_localDb = OpenDatabase(program.localDbConnect);
        if (!m_localDb)
            return kLocalDbNotOpen;
        // The rows the data blocks would send; none: no data file.
        long rows = 0;
        // The data blocks' queries are counted before any line is built, so a run with nothing new
        // ends early, without asking for the scales or laying out a line.
        for (std::size_t i = 0; i < steps; ++i) {
            if (job.array2[i] != kStepDataBlock)
                continue;
            const int table = GetFormatTable(job.array1[i]);
            // Items for a list of scales come from a query of their own, not from the one for the
            // regular run.
            const int32_t query = addresses && table == kItemTable
                                      ? m_info.GetPropertyInt(kPropScaleListQuery, 0, 0)
                                      : DataBlockQuery(table, program.localDbQuery);
            const std::string sql = m_info.MakeQueryText({}, query, std::string(), 0);
            if (sql.empty())
                continue;
            CADORecordset rs(m_localDb.get(), false);
            if (!rs.Open(sql))
                continue;
            try {
                if (!rs.IsEof()) {
                    rs.MoveFirst();
                    rows += rs.GetRecordCount();
                }
                rs.Close();
            } catch (const CADOException& e) {
                ReportError(AdoErrorReport("CJobEngine", e));
            }
        }
        if (rows < 1) {
            CloseLocalDb();
            return 0;
        }
    }

    int total = 0;
    bool ended = false;
    for (std::size_t i = 0; i < steps && !ended; ++i) {
        const int32_t parameter = job.array1[i];
        switch (job.array2[i]) {
        case kStepTemplateLine:
        case kStepTemplateLine2:
        case kStepTemplateLine3:
            BuildTemplateLine(parameter, lines);
            break;
        case kStepDataBlock: {
            const int table = GetFormatTable(parameter);
            if (userFile) {
                if (userKind != 0 && table == userKind)
                    total += ConvertUserFile(folder, table, parameter, count, defines, lines);
            } else if (mode == 0) {
                total += ConvertUserFile(folder, table, parameter, count, defines, lines);
            } else if (mode == 1) {
                total += ExportQueryRows(folder, table, parameter, lines, addresses ? 1 : 0);
            }
            break;
        }
        case kStepTemplateBlock: {
            // A template block that finds no scales ends the job: total goes back to 0, so lines
            // already built by earlier steps are not sent either.
            const int scales =
                addresses ? BuildTemplateBlockEx(parameter, program.scaleGroupName, lines, *addresses, 0)
                          : BuildTemplateBlock(parameter, program.scaleGroupName, lines);
            if (scales == 0) {
                total = 0;
                ended = true;
            }
            break;
        }
        default:
            break;
        }
    }
    // The connection is closed before the after-steps run. That is why each stored step carries
    // its own connection text, with which RunAfterStep can open the database again.
    CloseLocalDb();
    const std::string refused = std::move(m_refusedText);
    m_refusedText.clear();
    // A refused text outweighs all the lines that were built well. The stored steps are dropped
    // with it, so no row is marked as sent.
    if (!refused.empty()) {
        m_afterSteps.clear();
        ReportError(refused);
        return kDataFileNotWritten;
    }
    // Template lines alone make no data file: at least one data block has to have reported
    // something.
    if (total < 1) {
        m_afterSteps.clear();
        return 0;
    }
    // When only the lines were asked for, there is no data file to wait for and the rows are
    // marked now. MakeDataFileFor sets m_fileJob and runs the steps itself after writing the file.
    if (!m_fileJob)
        RunHeldAfterSteps();
    return static_cast<int>(lines.size());
}

// Reads the rows of a table's query and lays out one data line for each. It keeps the plain values
// as well and prepares the step that marks the rows as sent. A list of scales is served for the
// item table alone. The result is the size of the whole list, lines of earlier steps included.
int CJobEngine::ExportQueryRows(const std::string&, int table, int32_t layoutId,
                                std::vector<std::string>& lines, int scaleList)
{
    if (scaleList != 0 && table != kItemTable)
        return 0;
    const _programsetting& program = m_info.GetProgramSetting();
    const int32_t query = DataBlockQuery(
        table, scaleList != 0 ? m_info.GetPropertyInt(kPropScaleListQuery, 0, 0) : program.localDbQuery);
    if (query < 10000 || program.dataFileFormatCode < 10000 || program.localDbConnect.empty() ||
        layoutId < 1 || table < 1)
        return 0;

    std::vector<RowMap> rowMaps;
    _recordhead* layout = nullptr;
    if (table > 10000 && m_info.GetLayoutDefine(layoutId, layout) && layout->kind == "FS") {
        _define_lq* define = nullptr;
        if (!m_info.GetQueryDefine(query, std::string(), define))
            return 0;
        const std::string sql = m_info.MakeQueryText({}, query, std::string(), 0);
        if (!sql.empty()) {
            if (!m_localDb) {
                m_localDb = OpenDatabase(program.localDbConnect);
                if (!m_localDb)
                    return 0;
            }
            // The field of each column of the table: the first "OUT" or "O/F" item names it.
            std::unordered_map<int32_t, const std::string*> fieldOf;
            for (const _define_listitem& item : define->items)
                if (item.number[1] == table && (item.text1 == "OUT" || item.text1 == "O/F"))
                    fieldOf.emplace(item.number[2], &item.text3);
            const auto& items = static_cast<_define_fs*>(layout)->items;
            CADORecordset rs(m_localDb.get(), false);
            // A query that cannot be opened returns before any after-step is stored. The report is
            // taken first, because closing the connection destroys the object that holds the error
            // text.
            if (!rs.Open(sql)) {
                ReportError(m_localDb->GetLastErrorString());
                CloseLocalDb();
                return 0;
            }
            try {
                long records = 0;
                if (!rs.IsEof()) {
                    rs.MoveFirst();
                    records = rs.GetRecordCount();
                }
                for (long r = 0; r < records && !rs.IsEof(); ++r, rs.MoveNext()) {
                    SetStatusText(0, "WORKING - [ " + std::to_string(r) + " / " + std::to_string(records) +
                                         " ]");
                    RowMap row;
                    std::string line;
                    for (const _define_listitem& item : items) {
                        const int32_t column = ValueId(item);
                        std::string piece;
                        if (column < 1) {
                            piece = item.text2;
                        } else {
                            std::string value;
                            const auto field = fieldOf.find(column);
                            // Only a piece the line takes is held to the line's grammar.
                            const bool adds = !AddsNothing(FieldKind(item));
                            // Formats a value in one of two ways. Values the line takes must fit
                            // its grammar and may be refused; values meant for the row map alone
                            // are formatted freely and always fit.
                            auto format = [&](const std::string& text) {
                                if (!adds) {
                                    piece = m_info.FormatColumnValue(column, text, item.text2);
                                    return true;
                                }
                                return DataLinePiece(line, column, text, item.text2, layoutId, piece);
                            };
                            bool fits = true;
                            if (field == fieldOf.end()) {
                                // The query does not deliver the state column, so it is set to "1"
                                // here. The piece is filled at the same time, which keeps the
                                // default below from replacing it as long as the formatted piece
                                // is not empty.
                                if (column == kStateColumn) {
                                    value = "1";
                                    piece = m_info.FormatColumnValue(column, value, item.text2);
                                }
                            } else {
                                Variant v;
                                if (rs.GetFieldValue(*field->second, v))
                                    value = TrimRight(CSchedulerInfo::VariantToString(v));
                                // For items only state 3 is passed on; any other becomes "1". A
                                // row with state 2 is thus sent as "1", and one with state 3 keeps
                                // its 3.
                                if (table == kItemTable && column == kStateColumn && SchedAtoi(value) != 3)
                                    value = "1";
                                if (value == "(null)")
                                    value.clear();
                                fits = format(value);
                            }
                            // The default is for values that came out empty. A refused value also
                            // leaves nothing usable in the piece, but it must not be hidden behind
                            // a default, hence the check of fits.
                            if (piece.empty() && fits) {
                                value = m_info.GetDefaultFieldValue(column, std::string());
                                format(value);
                            }
                            // The map keeps the value as it was before formatting and escaping,
                            // under the column number as text. UpdateDbFromGridByKey later gets
                            // these maps, not the pieces of the line.
                            row[std::to_string(column)] = value;
                        }
                        if (!AddsNothing(FieldKind(item)))
                            line += piece;
                    }
                    if (!line.empty())
                        lines.push_back(std::move(line));
                    // The row is kept even when its line came out empty and was not added.
                    rowMaps.push_back(std::move(row));
                    PumpMessages();
                }
                rs.Close();
            } catch (const CADOException& e) {
                ReportError(AdoErrorReport("CJobEngine", e));
            }
        }
    }

    // After a refused text no data file is written: the rows are not marked as sent either.
    if (scaleList < 1 && m_refusedText.empty()) {
        AfterStep step;
        // The tables are marked in two ways: items are written to the create-after database from
        // the kept rows, while tables 410039 and 410040 have a statement whose query id stands in
        // a property. Any other table gets neither, and its step is not stored.
        if (table == kItemTable) {
            if (!program.createAfterDbIp.empty() && !program.createAfterDbConnect.empty() &&
                program.createAfterDbQuery > 0)
                step.rows = std::move(rowMaps);
        } else {
            const int32_t property = table == 410039   ? kPropAfterQuery410039
                                     : table == 410040 ? kPropAfterQuery410040
                                                       : 0;
            const int32_t after = property ? m_info.GetPropertyInt(property, 0, 0) : 0;
            if (after > 0)
                step.statement = m_info.MakeQueryText({}, after, std::string(), 0);
            // The job's own connection while it is open, the after-statements' one otherwise.
            step.connection =
                m_localDb ? program.localDbConnect : m_info.GetPropertyString(kPropLocalDbConnect, 0, 0);
        }
        // JobLines holds the steps until its lines are complete; a call from elsewhere runs the
        // step at once.
        if (!step.rows.empty() || !step.statement.empty()) {
            if (m_holdAfterSteps)
                m_afterSteps.push_back(std::move(step));
            else
                RunAfterStep(step);
        }
    }
    return static_cast<int>(lines.size());
}

// Marks the rows of one data block as sent, by the kept rows, by a statement, or not at all if
// both are empty. The connection it opens is left open for the steps that follow, so the caller
// has to close it, as RunHeldAfterSteps does.
void CJobEngine::RunAfterStep(const AfterStep& step)
{
    const _programsetting& program = m_info.GetProgramSetting();
    if (!step.rows.empty())
        UpdateDbFromGridByKey(program.createAfterDbIp, program.createAfterDbConnect,
                              program.createAfterDbQuery, program.createAfterDbCodeSet, step.rows);
    if (step.statement.empty())
        return;
    if (!m_localDb)
        m_localDb = OpenDatabase(step.connection);
    if (!m_localDb)
        return;
    try {
        RunInTransaction(*m_localDb, nullptr, step.statement);
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
    }
}

// Runs the stored steps in the order of their data blocks. The list is taken over and emptied
// first, so that no step can run a second time, and the connection the steps shared is closed at
// the end.
void CJobEngine::RunHeldAfterSteps()
{
    std::vector<AfterStep> steps = std::move(m_afterSteps);
    m_afterSteps.clear();
    for (const AfterStep& step : steps)
        RunAfterStep(step);
    CloseLocalDb();
}

// Writes the lines as one new file in the queue folder and returns its path, or an empty text
// after reporting why it could not.
std::string CJobEngine::WriteDataFile(const std::vector<std::string>& lines)
{
    std::string folder;
    if (!MakeFolderPath(folder, QueueFolder(m_info.GetFolderSetting()), kPathJobFiles, 1)) {
        ReportError("the queue folder " + m_info.GetFolderSetting().localFilePath + " cannot be made");
        return {};
    }
    const plat::DateTime now = Now();
    char base[32];
    // Each part has two digits, so names sort by time within a century: 9:07:02 ends the name in
    // "090702".
    std::snprintf(base, sizeof base, "ZEV_%02d%02d%02d%02d%02d%02d", now.Year() % 100, now.Month(), now.Day(),
                  now.Hour(), now.Minute(), now.Second());
    // A data file of the same second is still queued: the new one takes a number.
    std::string path = folder + "/" + base + ".DAT";
    // The number follows the seconds directly, as in "090702001.DAT" for the first clash. After
    // 999 taken names the job gives up and leaves the queued files alone. ResolveCase lets a name
    // that differs only in case count as taken.
    for (int number = 1; plat::FileExists(plat::ResolveCase(path)); ++number) {
        if (number > 999) {
            ReportError("no free data-file name for " + std::string(base) + " in " + folder);
            return {};
        }
        char numbered[48];
        std::snprintf(numbered, sizeof numbered, "%s%03d.DAT", base, number);
        path = folder + "/" + numbered;
    }
    std::string bytes;
    for (const std::string& line : lines) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            // A line break gets a CR only when it has none before it, so an existing CR LF is not
            // doubled. The ",\n\t" of a repeat section becomes ",\r\n\t".
            if (line[i] == '\n' && (i == 0 || line[i - 1] != '\r'))
                bytes += '\r';
            bytes += line[i];
        }
        bytes += "\r\n";
    }
    std::string error;
    if (!plat::WriteFileReplacing(path, bytes, &error)) {
        ReportError(error);
        return {};
    }
    return path;
}

// Builds the lines, writes the data file and only then records what was sent. Returns 1 for a file
// written in mode 1 or above and 0 for one written in mode 0. As 0 also means nothing to send,
// m_lastDataFile is what tells whether a file was made: it is emptied at the start and set only
// after the write.
int CJobEngine::MakeDataFileFor(const std::vector<std::string>* addresses, const std::string& userFile,
                                int mode)
{
    m_lastDataFile.clear();
    if (addresses && addresses->empty())
        return 0;
    const std::string folder = QueueFolder(m_info.GetFolderSetting());
    std::vector<std::string> lines;
    int built = 0;
    // Tells JobLines to leave the after-steps stored when it returns. It must be reset before any
    // other use of the engine, or lines built without a file would leave their rows unmarked.
    m_fileJob = true;
    if (userFile.empty()) {
        SetBusy();
        built = JobLines(addresses, folder, nullptr, lines, mode);
        ClearBusy();
    } else {
        built = BuildUserFileDataLines(folder, userFile, lines);
    }
    m_fileJob = false;
    // Nothing to send and the codes of JobLines go back unchanged, and no copy of a user file is
    // touched.
    if (built < 1)
        return built;
    const std::string path = WriteDataFile(lines);
    if (path.empty()) {
        // The ".BAK" copies stay and no row is marked as sent: the rows are sent next time.
        m_afterSteps.clear();
        return kDataFileNotWritten;
    }
    m_lastDataFile = path;
    RunHeldAfterSteps(); // the rows are in the queue: now they are marked as sent
    // Only mode 0 is followed by moving the ".BAK" copies on; the rows of the database have just
    // been marked by the after-steps.
    if (mode >= 1)
        return 1;
    if (mode == 0) {
        std::vector<std::string> defines;
        int count = LoadUserFileDefines(defines);
        if (count > 0 && !userFile.empty()) {
            // Only the file whose rows went out moves its copy on; the others still owe theirs.
            std::vector<std::string> named;
            // Picks the complete entries of the named file out of the flat list, so that
            // BackupUserFiles gets a list of the same form and a count that matches it.
            for (int i = 0; i < count; ++i) {
                const auto first = defines.begin() + static_cast<long>(i) * kUserFileFields;
                if (*first == userFile)
                    named.insert(named.end(), first, first + kUserFileFields);
            }
            defines = std::move(named);
            count = static_cast<int>(defines.size() / kUserFileFields);
        }
        if (count > 0)
            BackupUserFiles(folder, defines, count, 0);
    }
    return 0;
}

int CJobEngine::MakeDataFile(const std::string& userFile, int mode)
{
    return MakeDataFileFor(nullptr, userFile, mode);
}

// The path is changed only when a data file was written, so a caller that wants to detect failure
// by it must empty it first, as MakeDataFileForJobs does.
int CJobEngine::MakeDataFileEx(const std::vector<std::string>& addresses, int, std::string& path,
                               const std::string& userFile, int mode)
{
    const int result = MakeDataFileFor(&addresses, userFile, mode);
    if (!m_lastDataFile.empty())
        path = m_lastDataFile;
    return result;
}

// Makes a data file from the local database for the given scale addresses and says whether one is
// in the queue.
bool CJobEngine::MakeDataFileForJobs(const std::vector<std::string>& addresses, int passed, std::string& path,
                                     int)
{
    if (addresses.empty())
        return false;
    path.clear();
    // Both checks are needed: the result can also be a code other than 0 for a failed job, and
    // then the path is still empty.
    return MakeDataFileEx(addresses, passed, path, std::string(), 1) != 0 && !path.empty();
}

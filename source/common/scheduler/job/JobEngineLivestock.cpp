// Livestock, grades and category data for the scales: the livestock rows and the sale and system
// dates waiting to be sent, the category ids of each scale, the beef grade as text or number, and
// the marks that say a row was sent. The tables are LIVESTOCK, DATE_INFO and TbScale_Category of
// the local database (PP_ITEM_LOCALDBCONNECT; every loader also wants PP_ITEM_LOCALDBIP set).
//
// The row containers own their rows, so freeing one only empties it.
#include "common/scheduler/job/JobEngine.h"

#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"

#include "platform/Text.h"

#include <cctype>
#include <set>

namespace {

// The beef grades, number 1 first.
const char* const kGrades[] = {"1++A", "1++B", "1++C", "1+A", "1+B", "1+C", "1A", "1B",
                               "1C",   "2A",   "2B",   "2C",  "3A",  "3B",  "3C", "D"};
constexpr int kGradeCount = static_cast<int>(sizeof kGrades / sizeof kGrades[0]);

// The columns of a livestock row in their order, with the text a row without the column gets.
struct LivestockColumn {
    const char* name;
    const char* missing;
};
const LivestockColumn kLivestockColumns[] = {
    {"LS_INDEX", ""},        {"LS_INDIVIDUALNO", ""},   {"LS_TYPE", ""},       {"LS_BREED", ""},
    {"LS_SLAUGHTHOUSE", ""}, {"LS_SLAUGHTDATE", ""},    {"LS_GRADETEXT", ""},  {"LS_WEIGHT", ""},
    {"LS_RESERVED", ""},     {"LS_MOVEINFO_FARM1", ""}, {"LS_CATEGORY1", "0"}, {"LS_WORKSTATE", "1"},
};
static_assert(sizeof kLivestockColumns / sizeof kLivestockColumns[0] == CJobEngine::kLivestockRowTexts);

// The text of a column of the current record; false when the recordset has no such column.
bool ColumnText(CADORecordset& rs, const std::string& column, std::string& text)
{
    Variant value;
    if (!rs.GetFieldValue(column, value))
        return false;
    text = CSchedulerInfo::VariantToString(value);
    return true;
}

// The whole number written at [first, first + count) of a date text; 0 where the text is shorter
// or holds no digits there.
int DatePart(const std::string& text, std::size_t first, std::size_t count)
{
    int value = 0;
    for (std::size_t i = first; i < first + count && i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            break;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// A date text "YYYY-MM-DD[ HH:MM:SS]" as a date record; with `time` false the time bytes are 0.
CJobEngine::DateRecord DateRecordOf(const std::string& text, bool time)
{
    CJobEngine::DateRecord record{};
    record[0] = static_cast<std::uint8_t>(DatePart(text, 0, 4) - 2000);
    record[1] = static_cast<std::uint8_t>(DatePart(text, 5, 2));
    record[2] = static_cast<std::uint8_t>(DatePart(text, 8, 2));
    if (time) {
        record[3] = static_cast<std::uint8_t>(DatePart(text, 11, 2));
        record[4] = static_cast<std::uint8_t>(DatePart(text, 14, 2));
        record[5] = static_cast<std::uint8_t>(DatePart(text, 17, 2));
    }
    return record;
}

// The leading whole number of a text (blanks before it skipped), 0 when there is none; whether the
// text was such a number and nothing else.
bool RowIndex(const std::string& text, int& index)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    long long value = 0;
    const std::size_t digits = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && value < 1000000000)
        value = value * 10 + (text[i++] - '0');
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i == digits || i != text.size())
        return false;
    index = static_cast<int>(text[start] == '-' ? -value : value);
    return true;
}

} // namespace

int CJobEngine::GetGradeNumber(const std::string& text)
{
    for (int i = 0; i < kGradeCount; ++i)
        if (text == kGrades[i])
            return i + 1;
    return 0;
}

std::string CJobEngine::GetGradeText(int number)
{
    if (number < 1 || number > kGradeCount)
        return {};
    return kGrades[number - 1];
}

int CJobEngine::LoadLivestockToSend(RecordArray* out)
{
    const _programsetting& program = m_info.GetProgramSetting();
    if (!out || program.localDbIp.empty() || program.localDbConnect.empty())
        return 0;
    FreeRecordArray(out);
    std::unique_ptr<CADODatabase> db = OpenDatabase(program.localDbConnect);
    if (!db)
        return 0;
    try {
        CADORecordset rs(db.get(), false);
        if (!rs.Open("select * from LIVESTOCK where LS_INDEX > 0 and LS_INDEX < 100 and LS_TRANSMITSTATE = 1 "
                     "order by LS_INDEX;")) {
            ReportError(db->GetLastErrorString());
            return 0;
        }
        for (; !rs.IsEof(); rs.MoveNext()) {
            LivestockRow row;
            row.reserve(kLivestockRowTexts);
            for (const LivestockColumn& column : kLivestockColumns) {
                std::string text;
                if (!ColumnText(rs, column.name, text))
                    text = column.missing;
                row.push_back(std::move(text));
            }
            out->push_back(std::move(row));
        }
        rs.Close();
        db->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
    }
    return static_cast<int>(out->size());
}

int CJobEngine::LoadDateInfoToSend(DateRecord* saleDate, DateRecord* systemDate)
{
    if (saleDate)
        saleDate->fill(0);
    if (systemDate)
        systemDate->fill(0);
    const _programsetting& program = m_info.GetProgramSetting();
    if (!saleDate || !systemDate || program.localDbIp.empty() || program.localDbConnect.empty())
        return 0;
    std::unique_ptr<CADODatabase> db = OpenDatabase(program.localDbConnect);
    if (!db)
        return 0;
    int found = 0;
    try {
        CADORecordset rs(db.get(), false);
        if (!rs.Open("select * from DATE_INFO where SEND_FLAG=1 ; ")) {
            ReportError(db->GetLastErrorString());
            return 0;
        }
        // Every row in turn: the last one wins. A date that is missing or empty (NULL) leaves its
        // record as it was.
        for (; !rs.IsEof(); rs.MoveNext()) {
            found = 1;
            std::string text;
            if (ColumnText(rs, "SALE_DATE", text) && !text.empty())
                *saleDate = DateRecordOf(text, false);
            if (ColumnText(rs, "SYSTEM_DATE", text) && !text.empty())
                *systemDate = DateRecordOf(text, true);
        }
        rs.Close();
        db->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
    }
    return found;
}

int CJobEngine::LoadScaleCategories(const ScaleInfoMap& scales, CategoryMap* out)
{
    const _programsetting& program = m_info.GetProgramSetting();
    if (!out || program.localDbIp.empty() || program.localDbConnect.empty() || scales.empty())
        return 0;
    FreeCategoryMap(out);
    std::unique_ptr<CADODatabase> db = OpenDatabase(program.localDbConnect);
    if (!db)
        return 0;
    try {
        for (const auto& [address, scale] : scales) {
            if (!scale)
                continue;
            CADORecordset rs(db.get(), false);
            if (!rs.Open("select * from TbScale_Category where Scale_Ip = '" +
                         CSchedulerInfo::SqlText(address) + "';")) {
                ReportError(db->GetLastErrorString());
                continue;
            }
            std::vector<std::string> texts;
            for (; !rs.IsEof(); rs.MoveNext()) {
                for (const char* column : {"Category1_ID", "Category2_ID", "Category3_ID"}) {
                    std::string text;
                    ColumnText(rs, column, text);
                    texts.push_back(std::move(text));
                }
            }
            rs.Close();
            if (!texts.empty())
                (*out)[address] = std::move(texts);
        }
        db->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
    }
    return static_cast<int>(out->size());
}

int CJobEngine::MarkLivestockSent(const RecordArray& rows, std::vector<std::size_t>* notMarked)
{
    const std::string& connection = m_info.GetProgramSetting().localDbConnect;
    if (connection.empty())
        return 0;
    std::unique_ptr<CADODatabase> db = OpenDatabase(connection);
    if (!db)
        return 0;
    // The table's columns: a column it lacks gave its row a fixed text and is not asked for.
    std::set<std::string> columns;
    try {
        CADORecordset rs(db.get(), false);
        if (rs.Open("select * from LIVESTOCK where 1 = 0")) {
            for (long i = 0; i < rs.GetFieldCount(); ++i) {
                CADOFieldInfo field{};
                rs.GetFieldInfo(static_cast<int>(i), &field);
                columns.insert(plat::ToUpperAscii(field.m_strName));
            }
            rs.Close();
        }
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
    }
    for (std::size_t at = 0; at < rows.size(); ++at) {
        const LivestockRow& row = rows[at];
        int index = 0;
        // A row whose first text is no whole number names no slot: it is left alone.
        if (row.empty() || !RowIndex(row.front(), index)) {
            ReportError("livestock row without an index: " + (row.empty() ? std::string() : row.front()));
            if (notMarked)
                notMarked->push_back(at);
            continue;
        }
        std::string sql =
            "update LIVESTOCK set LS_TRANSMITSTATE = 4 where LS_INDEX = " + std::to_string(index);
        if (row.size() == kLivestockRowTexts) {
            // The row as loaded: still waiting, and each text as it was (an empty text was NULL or
            // empty; the cast lets a number column be asked so too).
            sql += " and LS_TRANSMITSTATE = 1";
            for (std::size_t i = 1; i < kLivestockRowTexts; ++i) {
                const std::string column = kLivestockColumns[i].name;
                if (!columns.count(column))
                    continue;
                sql += row[i].empty() ? " and COALESCE(CAST(" + column + " AS TEXT), '') = ''"
                                      : " and " + column + " = " + CSchedulerInfo::SqlLiteral(row[i]);
            }
        }
        long marked = 0;
        try {
            db->BeginTrans();
            if (db->Execute(sql)) {
                marked = db->GetRecordsAffected();
                db->CommitTrans();
            } else {
                ReportError(db->GetLastErrorString());
                db->RollbackTrans();
            }
        } catch (const CADOException& e) {
            ReportError(AdoErrorReport("CJobEngine", e));
            try {
                if (db->GetTransLevel() > 0)
                    db->RollbackTrans();
            } catch (const CADOException&) {
            }
        }
        if (marked < 1 && notMarked)
            notMarked->push_back(at);
    }
    db->Close();
    return 1;
}

int CJobEngine::MarkDateInfoSent()
{
    const std::string& connection = m_info.GetProgramSetting().localDbConnect;
    if (connection.empty())
        return 0;
    std::unique_ptr<CADODatabase> db = OpenDatabase(connection);
    if (!db)
        return 0;
    try {
        RunInTransaction(*db, nullptr, "update DATE_INFO set SEND_FLAG = 4 where DATE_INDEX = 1 ;");
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
    }
    db->Close();
    return 0;
}

int CJobEngine::FreeRecordArray(RecordArray* rows)
{
    if (rows)
        rows->clear();
    return 1;
}

int CJobEngine::FreeCategoryMap(CategoryMap* map)
{
    if (map)
        map->clear();
    return 1;
}

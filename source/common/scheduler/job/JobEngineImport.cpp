// Import of received files: scales and other systems leave row files in the received folder; each
// user-file definition names a file, its KIND (the table its rows go to), the rows to read and the
// marks that split a row into fields. Every row is looked up by its key, then inserted or updated
// in a transaction of its own. The statements are the fixed ones of MakeImportQuery or, in import
// mode 1, those of the import definition's query defines. Around the import: the listing of the
// received livestock files, converted copies under another extension, and deleting processed files.
//
// Values never reach a statement raw: texts are quoted with their single quotes doubled, and a row
// whose number fields are not numbers, or that announces more move groups or lot members than it
// holds (or than the table has columns for), is refused and reported to the job's log. Dates are
// written as Jet date literals (#YYYY-MM-DD hh:mm:ss#), which the data-access layer rewrites for
// its engine.
#include "common/scheduler/job/JobEngine.h"
#include "common/scheduler/job/ReceivedText.h"
#include "common/scheduler/job/RowBatch.h"

#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "platform/CodePage.h"
#include "platform/FaultPoint.h"
#include "platform/FileReplace.h"
#include "platform/LocalFile.h"
#include "platform/Path.h"
#include "platform/SafeFormat.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The breed texts of the breed codes 1 to 3 (native cattle, beef cattle, dairy-cow beef), each
// with the comma and blank that follow it in a statement.
const char* const kBreeds[] = {"'1.한우', ", "'2.육우', ", "'3.젖소고기', "};

constexpr std::size_t kReadBlock = 64 * 1024;
// A received row longer than this, or with more fields, is no row of ours: the file is refused
// whole (its rows would otherwise be held in memory without bound).
constexpr std::size_t kMaxRowBytes = CJobEngine::kMaxRowBytes;
constexpr std::size_t kMaxRowFields = 1024;

// What a regular file is (its mode and size), looked at without following a link in its place or
// waiting on a FIFO; false when it is none or cannot be opened.
bool RegularFileStat(const std::string& path, struct stat& st)
{
    const int fd = plat::OpenNoLink(plat::ResolveCase(path), O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    return ok;
}

std::string Trim(const std::string& text)
{
    return plat::TrimBlanks(text, " \t");
}

// A whole number: an optional sign and digits, blanks around it allowed, within 32 bits.
bool IsInteger(const std::string& text)
{
    const std::string t = Trim(text);
    std::size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    if (i >= t.size())
        return false;
    for (std::size_t k = i; k < t.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(t[k])))
            return false;
    errno = 0;
    const long long v = std::strtoll(t.c_str(), nullptr, 10);
    return errno == 0 && v >= INT_MIN && v <= INT_MAX;
}

// A number with an optional decimal part ("12", "-3", "12.5", ".5").
bool IsNumber(const std::string& text)
{
    const std::string t = Trim(text);
    std::size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    bool digits = false;
    bool dot = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (std::isdigit(static_cast<unsigned char>(c)))
            digits = true;
        else if (c == '.' && !dot)
            dot = true;
        else
            return false;
    }
    return digits && t.size() <= 40;
}

// A field read as an integer field is: empty (read as 0) or a whole number.
bool IsIntegerOrEmpty(const std::string& text)
{
    return Trim(text).empty() || IsInteger(text);
}

// The grams of a kilogram text: three decimals (padded with '0' or cut), the '.' removed; without
// a '.', "000" appended. False when the text is no number or the grams leave 32 bits.
bool Grams(const std::string& kilograms, long long& grams)
{
    if (!IsNumber(kilograms))
        return false;
    std::string t = Trim(kilograms);
    const std::size_t dot = t.find('.');
    if (dot != std::string::npos) {
        std::string decimals = t.substr(dot + 1);
        decimals.resize(3, '0');
        t = t.substr(0, dot) + decimals;
    } else {
        t += "000";
    }
    if (t == "-" || t == "+" || t.empty())
        t += "0";
    errno = 0;
    grams = std::strtoll(t.c_str(), nullptr, 10);
    return errno == 0 && grams >= INT_MIN && grams <= INT_MAX;
}

std::string Int(const std::string& text)
{
    return std::to_string(SchedAtoi(text));
}

std::string Date(const std::string& text)
{
    return "#" + CJobEngine::ParseDateText(text, 0).Format("%Y-%m-%d %H:%M:%S") + "#";
}

std::string Breed(const std::string& code)
{
    const int n = SchedAtoi(code);
    return n >= 1 && n <= 3 ? std::string(kBreeds[n - 1]) : std::string("'', ");
}

void DropLastTwo(std::string& text)
{
    text.resize(text.size() >= 2 ? text.size() - 2 : 0);
}

// The fields a fixed statement of a KIND reads: its fixed fields and the announced groups.
std::size_t FieldsNeeded(const std::vector<std::string>& f, int kind)
{
    switch (kind) {
    case CJobEngine::kKindItems:
        return 12; // fields 12 and 13 are optional in the statement
    case CJobEngine::kKindIndividuals:
        return f.size() > 13 ? 14 + 5 * static_cast<std::size_t>(std::max(0, SchedAtoi(f[13]))) : 14;
    case CJobEngine::kKindLots:
        return f.size() > 5 ? 6 + static_cast<std::size_t>(std::max(0, SchedAtoi(f[5]))) : 6;
    case CJobEngine::kKindWeights:
        return 6;
    case CJobEngine::kKindSaleDates:
        return 2;
    default:
        return 0;
    }
}

int Digits(const std::string& text, std::size_t from, std::size_t count)
{
    return SchedAtoi(text.substr(from, count));
}

// A CSchedulerInfo pattern with one number (the repeat number of a repeat block).
std::string WithNumber(const std::string& pattern, int number)
{
    plat::FormatResult r = plat::SafeFormat(pattern, {static_cast<std::int64_t>(number)});
    if (r.ok)
        return r.text;
    r = plat::SafeFormat(pattern, {});
    return r.ok ? r.text : std::string();
}

// Outside a repeat block, before a fixed piece: a trailing ',' (behind blanks) becomes a blank,
// and a text that ends in neither gets a blank.
void TrailingComma(std::string& text)
{
    if (text.size() <= 1)
        return;
    std::size_t i = text.size();
    while (i > 0 && text[i - 1] == ' ')
        --i;
    if (i > 0 && text[i - 1] == ',') {
        text[i - 1] = ' ';
        return;
    }
    const char last = text.back();
    if (last != ' ' && last != ',')
        text += ' ';
}

// A folder setting without its trailing "\\" (or "/").
std::string WithoutTrailingSeparator(std::string folder)
{
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    return folder;
}

// The text that joins fields: the separator, or the character a "0x.." separator stands for.
std::string Joiner(const std::string& separator)
{
    const std::size_t x = separator.find("0x");
    if (x == std::string::npos)
        return separator;
    return std::string(1, static_cast<char>(std::strtol(separator.c_str() + x + 2, nullptr, 16)));
}

// A row with nothing but blanks: no data, skipped without a word.
bool IsBlankRow(const std::string& row)
{
    return row.find_first_not_of(" \t") == std::string::npos;
}

// The key of a received file in the record of stored rows: this machine's name and the file's
// full path, so that shops that import into one server database keep their records apart.
std::string ImportFileKey(const std::string& path)
{
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    std::error_code error;
    const std::filesystem::path full = std::filesystem::weakly_canonical(plat::ResolveCase(path), error);
    return std::string(host) + ":" + (error ? path : full.string());
}

// A file of a folder can be made and removed there (the test of a move or delete to come).
bool CanWriteFolder(const std::string& folder, std::string& why)
{
    const std::string probe = folder + "/.import-probe-" + std::to_string(::getpid());
    if (plat::FaultPoint(plat::kFaultFileWrite)) {
        why = "cannot write in " + folder + ": " + std::strerror(EIO);
        return false;
    }
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = "cannot write in " + folder + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    if (::unlink(probe.c_str()) != 0) {
        why = "cannot remove a file of " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

plat::DateTime CJobEngine::ParseDateText(const std::string& text, int mode)
{
    const plat::DateTime zero(1899, 12, 30, 0, 0, 0);
    if (text.empty())
        return zero;
    if (mode == 1)
        return CSchedulerInfo::ParseDateTime(text);
    if (mode != 0)
        return zero;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    switch (text.size()) {
    case 6:
        y = 2000 + Digits(text, 0, 2), mo = Digits(text, 2, 2), d = Digits(text, 4, 2);
        break;
    case 8:
        y = Digits(text, 0, 4), mo = Digits(text, 4, 2), d = Digits(text, 6, 2);
        break;
    case 12:
        y = 2000 + Digits(text, 0, 2), mo = Digits(text, 2, 2), d = Digits(text, 4, 2);
        h = Digits(text, 6, 2), mi = Digits(text, 8, 2), s = Digits(text, 10, 2);
        break;
    case 14:
        y = Digits(text, 0, 4), mo = Digits(text, 4, 2), d = Digits(text, 6, 2);
        h = Digits(text, 8, 2), mi = Digits(text, 10, 2), s = Digits(text, 12, 2);
        break;
    default:
        return zero;
    }
    // An impossible date (month 13, 31 February) is no date: the zero date, never an empty literal.
    const plat::DateTime value(y, mo, d, h, mi, s);
    return value.IsValid() ? value : zero;
}

std::string CJobEngine::CheckImportRow(const std::vector<std::string>& f, int kind)
{
    if (!f.empty() && f[0] == "END")
        return {};
    const std::size_t needed = FieldsNeeded(f, kind);
    if (needed == 0)
        return {};
    if (f.size() < needed)
        return "the row has " + std::to_string(f.size()) + " fields, " + std::to_string(needed) + " needed";
    auto integer = [&](std::size_t i, const char* what) -> std::string {
        return IsIntegerOrEmpty(f[i]) ? std::string() : std::string(what) + " is not a number: " + f[i];
    };
    auto raw = [&](std::size_t i, const char* what, bool decimal) -> std::string {
        return (decimal ? IsNumber(f[i]) : IsInteger(f[i])) ? std::string()
                                                            : std::string(what) + " is not a number: " + f[i];
    };
    std::string problem;
    auto first = [&problem](std::string p) {
        if (problem.empty())
            problem = std::move(p);
    };
    switch (kind) {
    case kKindItems:
        first(raw(0, "ID002", false));
        first(integer(1, "ID111"));
        first(raw(2, "ID011", true));
        first(integer(4, "the ID115 flag"));
        first(integer(5, "the ID004 flag"));
        first(integer(6, "ID051"));
        first(integer(7, "ID006"));
        first(integer(10, "ID016"));
        first(integer(11, "ID019"));
        if (f.size() > 12)
            first(integer(12, "ID015"));
        break;
    case kKindIndividuals: {
        first(integer(1, "LS_CATEGORY1"));
        first(raw(4, "LS_SEX", false));
        first(raw(13, "LS_MOVECOUNT", false));
        const int moves = SchedAtoi(f[13]);
        if (problem.empty() && (moves < 0 || moves > kMaxLivestockMoves))
            first("LS_MOVECOUNT " + std::to_string(moves) + " is beyond the " +
                  std::to_string(kMaxLivestockMoves) + " moves the table holds");
        for (int i = 0; problem.empty() && i < moves; ++i)
            first(integer(14 + 5 * static_cast<std::size_t>(i), "a move number"));
        break;
    }
    case kKindLots: {
        first(integer(1, "LS_CATEGORY1"));
        first(raw(5, "LS_LOT_INDIVIDUALCOUNT", false));
        const int members = SchedAtoi(f[5]);
        if (problem.empty() && (members < 0 || members > kMaxLotIndividuals))
            first("LS_LOT_INDIVIDUALCOUNT " + std::to_string(members) + " is beyond the " +
                  std::to_string(kMaxLotIndividuals) + " individuals the table holds");
        break;
    }
    case kKindWeights: {
        first(raw(0, "LS_INDEX", false));
        first(integer(1, "LS_CATEGORY1"));
        long long grams = 0;
        if (!Grams(f[3], grams))
            first("the weight is not a number of kilograms: " + f[3]);
        first(integer(4, "the work-state flag"));
        break;
    }
    default:
        break;
    }
    return problem;
}

std::string CJobEngine::MakeImportQuery(const std::vector<std::string>& f, int variant, int kind,
                                        int operation, int remainWeight) const
{
    if (variant != 0 || (!f.empty() && f[0] == "END"))
        return {};
    switch (operation) {
    case kOpSelectAll:
        switch (kind) {
        case kKindItems:
            return "select * from PLU_DATA;";
        case kKindIndividuals:
            return "select * from LIVESTOCK";
        case kKindLots:
        case kKindWeights:
            return "select * from LIVESTOCK;";
        default:
            return {};
        }
    case kOpDeleteAll:
        switch (kind) {
        case kKindItems:
            return "delete from PLU_DATA;";
        case kKindIndividuals:
        case kKindLots:
        case kKindWeights:
            return "delete from LIVESTOCK";
        default:
            return {};
        }
    case kOpSelectOne:
    case kOpDeleteOne: {
        const bool select = operation == kOpSelectOne;
        if (kind == kKindSaleDates)
            return select ? "select * " + std::string(" from DATE_INFO ") : "delete from DATE_INFO ;";
        if (f.empty())
            return {};
        switch (kind) {
        case kKindItems:
            if (!select || !IsInteger(f[0]))
                return {};
            return "select * from PLU_DATA where ID001 = 1 and ID002 = " + f[0] + ";";
        case kKindIndividuals:
            return (select ? "select * " + std::string(" from LIVESTOCK where LS_INDIVIDUALNO = ")
                           : std::string("delete from LIVESTOCK where LS_INDIVIDUALNO = ")) +
                   CSchedulerInfo::SqlLiteral(f[0]) + ";";
        case kKindLots:
            return (select ? "select * from LIVESTOCK where LS_INDIVIDUALNO = "
                           : "delete from LIVESTOCK where LS_INDIVIDUALNO = ") +
                   CSchedulerInfo::SqlLiteral(f[0]) + ";";
        case kKindWeights:
            return (select ? "select * from LIVESTOCK where LS_INDEX = "
                           : "delete from LIVESTOCK where LS_INDEX = ") +
                   Int(f[0]) + ";";
        default:
            return {};
        }
    }
    case kOpInsert:
    case kOpUpdate:
        break;
    default:
        return {};
    }
    if (f.empty() || !CheckImportRow(f, kind).empty())
        return {};
    const bool insert = operation == kOpInsert;
    std::string q;
    switch (kind) {
    case kKindItems: {
        auto flag = [&](std::size_t i, const char* zero, const char* one) {
            const int v = SchedAtoi(f[i]);
            return std::string(v == 0 ? zero : v == 1 ? one : "");
        };
        if (insert) {
            q = "insert into PLU_DATA (ID001, ID002, ID111, ID011, ID010, ID115, ID004, ID051, ID006, ID031, "
                "ID092, ID016, ID019, ID015, ID030, ID114) values (1, ";
            q += f[0] + ", " + Int(f[1]) + ", " + f[2] + ", " + CSchedulerInfo::SqlLiteral(f[3]) + ", ";
            q += flag(4, "3, ", "1, ") + flag(5, "2, ", "1, ");
            q += Int(f[6]) + ", " + Int(f[7]) + ", " + CSchedulerInfo::SqlLiteral(f[8]) + ", " +
                 CSchedulerInfo::SqlLiteral(f[9]) + ", ";
            q += Int(f[10]) + ", " + Int(f[11]) + ", ";
            q += (f.size() > 12 ? Int(f[12]) : std::string("0")) + ", ";
            q += (f.size() > 13 ? CSchedulerInfo::SqlLiteral(f[13]) : std::string("''")) + ", ";
            q += "1);";
        } else {
            q = "update PLU_DATA set ID001 = 1, ";
            q += "ID002 = " + f[0] + ", ID111 = " + Int(f[1]) + ", ID011 = " + f[2] +
                 ", ID010 = " + CSchedulerInfo::SqlLiteral(f[3]) + ", ";
            q += flag(4, "ID115 = 3, ", "ID115 = 1, ") + flag(5, "ID004 = 2, ", "ID004 = 1, ");
            q += "ID051 = " + Int(f[6]) + ", ID006 = " + Int(f[7]) + ", ";
            q += "ID031 = " + CSchedulerInfo::SqlLiteral(f[8]) +
                 ", ID092 = " + CSchedulerInfo::SqlLiteral(f[9]) + ", ";
            q += "ID016 = " + Int(f[10]) + ", ID019 = " + Int(f[11]) + ", ";
            q += "ID015 = " + (f.size() > 12 ? Int(f[12]) : std::string("0")) + ", ";
            q += "ID030 = " + (f.size() > 13 ? CSchedulerInfo::SqlLiteral(f[13]) : std::string("''")) + ", ";
            q += "ID114 = 1 where ID001 = 1 and ID002 = " + f[0] + ";";
        }
        return q;
    }
    case kKindIndividuals: {
        const int moves = SchedAtoi(f[13]);
        if (insert) {
            q = "insert into LIVESTOCK (LS_INDIVIDUALNO, LS_CATEGORY1, LS_BIRTHDAY, LS_BREED, LS_SEX, "
                "LS_SLAUGHTHOUSE, LS_SLAUGHTDATE, LS_SLAUGHTRESULT, LS_GRADETEXT, LS_BRANDNAME, LS_FEED, "
                "LS_DRUGS, "
                "LS_CUTTINGHALL, LS_MOVECOUNT, ";
            for (int i = 1; i <= moves; ++i) {
                const std::string n = std::to_string(i);
                q += "LS_MOVEINFO_NO" + n + ", LS_MOVEINFO_OWNER" + n + ", LS_MOVEINFO_GUIDE" + n +
                     ", LS_MOVEINFO_DATE" + n + ", LS_MOVEINFO_FARM" + n + ", ";
            }
            DropLastTwo(q);
            q += ") values (";
            q += CSchedulerInfo::SqlLiteral(f[0]) + ", " + Int(f[1]) + ", " + Date(f[2]) + ", " +
                 Breed(f[3]) + f[4] + ", ";
            q += CSchedulerInfo::SqlLiteral(f[5]) + ", " + Date(f[6]) + ", ";
            for (std::size_t i = 7; i <= 12; ++i)
                q += CSchedulerInfo::SqlLiteral(f[i]) + ", ";
            q += Int(f[13]) + ", ";
            for (int i = 0; i < moves; ++i) {
                const std::size_t b = 14 + 5 * static_cast<std::size_t>(i);
                q += Int(f[b]) + ", " + CSchedulerInfo::SqlLiteral(f[b + 1]) + ", " +
                     CSchedulerInfo::SqlLiteral(f[b + 2]) + ", " + Date(f[b + 3]) + ", " +
                     CSchedulerInfo::SqlLiteral(f[b + 4]) + ", ";
            }
            DropLastTwo(q);
            q += ");";
        } else {
            q = "update LIVESTOCK set ";
            q += "LS_INDIVIDUALNO = " + CSchedulerInfo::SqlLiteral(f[0]) + ", LS_CATEGORY1 = " + Int(f[1]) +
                 ", ";
            q += "LS_BIRTHDAY =  " + Date(f[2]) + ", LS_BREED = " + Breed(f[3]) + "LS_SEX = " + f[4] + ", ";
            q += "LS_SLAUGHTHOUSE = " + CSchedulerInfo::SqlLiteral(f[5]) +
                 ", LS_SLAUGHTDATE = " + Date(f[6]) + ", ";
            q += "LS_SLAUGHTRESULT = " + CSchedulerInfo::SqlLiteral(f[7]) +
                 ", LS_GRADETEXT = " + CSchedulerInfo::SqlLiteral(f[8]) + ", ";
            q += "LS_BRANDNAME = " + CSchedulerInfo::SqlLiteral(f[9]) +
                 ", LS_FEED = " + CSchedulerInfo::SqlLiteral(f[10]) + ", ";
            q += "LS_DRUGS = " + CSchedulerInfo::SqlLiteral(f[11]) +
                 ", LS_CUTTINGHALL = " + CSchedulerInfo::SqlLiteral(f[12]) + ", ";
            q += "LS_MOVECOUNT = " + Int(f[13]) + ", ";
            for (int i = 1; i <= moves; ++i) {
                const std::size_t b = 14 + 5 * static_cast<std::size_t>(i - 1);
                const std::string n = std::to_string(i);
                q += "LS_MOVEINFO_NO" + n + " = " + Int(f[b]) + ", ";
                q += "LS_MOVEINFO_OWNER" + n + " = " + CSchedulerInfo::SqlLiteral(f[b + 1]) + ", ";
                q += "LS_MOVEINFO_GUIDE" + n + " = " + CSchedulerInfo::SqlLiteral(f[b + 2]) + ", ";
                q += "LS_MOVEINFO_DATE" + n + " = " + Date(f[b + 3]) + ", ";
                q += "LS_MOVEINFO_FARM" + n + " = " + CSchedulerInfo::SqlLiteral(f[b + 4]) + ", ";
            }
            DropLastTwo(q);
            q += " where LS_INDIVIDUALNO = " + CSchedulerInfo::SqlLiteral(f[0]) + ";";
        }
        return q;
    }
    case kKindLots: {
        const int members = SchedAtoi(f[5]);
        if (insert) {
            q = "insert into LIVESTOCK (LS_INDIVIDUALNO, LS_CATEGORY1, LS_BREED, LS_GRADETEXT, LS_LOT_PART, "
                "LS_LOT_INDIVIDUALCOUNT, ";
            for (int i = 1; i <= members; ++i)
                q += "LS_LOT_INDIVIDUALNO" + std::to_string(i) + ", ";
            q += "LS_TYPE) values (";
            q += CSchedulerInfo::SqlLiteral(f[0]) + ", " + Int(f[1]) + ", " + Breed(f[2]) +
                 CSchedulerInfo::SqlLiteral(f[3]) + ", " + CSchedulerInfo::SqlLiteral(f[4]) + ", ";
            q += Int(f[5]) + ", ";
            for (int i = 0; i < members; ++i)
                q += CSchedulerInfo::SqlLiteral(f[6 + static_cast<std::size_t>(i)]) + ", ";
            q += "1);";
        } else {
            q = "update LIVESTOCK set ";
            q += "LS_INDIVIDUALNO = " + CSchedulerInfo::SqlLiteral(f[0]) + ", LS_CATEGORY1 = " + Int(f[1]) +
                 ", LS_BREED = " + Breed(f[2]);
            q += "LS_GRADETEXT = " + CSchedulerInfo::SqlLiteral(f[3]) +
                 ", LS_LOT_PART = " + CSchedulerInfo::SqlLiteral(f[4]) + ", ";
            q += "LS_LOT_INDIVIDUALCOUNT = " + Int(f[5]) + ", ";
            for (int i = 1; i <= members; ++i)
                q += "LS_LOT_INDIVIDUALNO" + std::to_string(i) + " = " +
                     CSchedulerInfo::SqlLiteral(f[5 + static_cast<std::size_t>(i)]) + ", ";
            q += "LS_TYPE = 1 where LS_INDIVIDUALNO = " + CSchedulerInfo::SqlLiteral(f[0]) + ";";
        }
        return q;
    }
    case kKindWeights: {
        long long grams = 0;
        Grams(f[3], grams);
        const std::string w = std::to_string(grams + (remainWeight > 0 ? remainWeight : 0));
        const int state = SchedAtoi(f[4]);
        if (insert) {
            q = "insert into LIVESTOCK (LS_INDEX, LS_CATEGORY1, LS_INDIVIDUALNO, LS_WEIGHT, "
                "LS_REMAIN_WEIGHT, "
                "LS_WORKSTATE, LS_REGISTDATE, LS_TRANSMITSTATE) values (";
            q += f[0] + ", " + Int(f[1]) + ", " + CSchedulerInfo::SqlLiteral(f[2]) + ", " + w + ", " + w +
                 ", ";
            q += state == 0 ? "3, " : state == 1 ? "1, " : "";
            q += Date(f[5]) + ", 1);";
        } else {
            q = "update LIVESTOCK set ";
            q += "LS_INDEX = " + Int(f[0]) + ", LS_CATEGORY1 = " + Int(f[1]) +
                 ", LS_INDIVIDUALNO = " + CSchedulerInfo::SqlLiteral(f[2]) + ", ";
            q += "LS_WEIGHT = " + w + ", LS_REMAIN_WEIGHT = " + w + ", ";
            q += state == 0 ? "LS_WORKSTATE =3, " : state == 1 ? "LS_WORKSTATE =1, " : "";
            q += "LS_REGISTDATE =  " + Date(f[5]) + ", LS_TRANSMITSTATE = 1 where LS_INDEX = " + Int(f[0]) +
                 ";";
        }
        return q;
    }
    case kKindSaleDates:
        if (insert)
            return "insert into DATE_INFO (DATE_INDEX, SALE_DATE, SYSTEM_DATE, SEND_FLAG ) values (1, " +
                   Date(f[0]) + "," + Date(f[1]) + ",1); ";
        return "update DATE_INFO set SALE_DATE =  " + Date(f[0]) + ", SYSTEM_DATE =  " + Date(f[1]) +
               ",  SEND_FLAG = 1  where DATE_INDEX = 1;";
    default:
        return {};
    }
}

int CJobEngine::GetImportStepQueries(int32_t defineId, const std::string& defineName, int32_t* selectAll,
                                     int32_t* find, int32_t* insert, int32_t* update,
                                     int32_t* deleteAll) const
{
    if (defineId < 1 && defineName.empty())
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
    if (!m_info.GetDefine415(id, std::string(), define) || define->kind != "FF" ||
        define->fourth != kImportDefinition || define->id <= 415000 || define->id >= 417000)
        return 0;
    const auto* ff = static_cast<const _define_ff*>(define);
    for (std::size_t i = 0; i < ff->array1.size() && i < ff->array2.size(); ++i) {
        int32_t* out = nullptr;
        switch (ff->array1[i]) {
        case kOpSelectAll:
            out = selectAll;
            break;
        case kOpFindStep:
            out = find;
            break;
        case kOpInsert:
            out = insert;
            break;
        case kOpUpdateStep:
            out = update;
            break;
        case kOpDeleteAll:
            out = deleteAll;
            break;
        default:
            break;
        }
        if (out)
            *out = ff->array2[i];
    }
    return 1;
}

std::string CJobEngine::MakeQueryTextFromMap(const TextMap& values, int32_t queryId,
                                             const std::string& queryName) const
{
    _define_lq* define = nullptr;
    if (!m_info.GetQueryDefine(queryId, queryName, define))
        return {};
    std::string text;
    bool repeat = false;
    int r = 0;
    int count = 0;
    std::string namePattern;
    std::size_t blockStart = 0;
    const std::vector<_define_listitem>& items = define->items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const _define_listitem& item = items[i];
        const std::string& segment = item.text1;
        const int column = item.number[2];
        const int formatId = item.number[3];
        const std::string& pattern = item.text2;
        const std::string& name = item.text3;
        const std::string& suffix = item.text4;
        std::string piece;
        if (column == 0 && segment == "FIX") {
            piece = CSchedulerInfo::FormatPattern(pattern, suffix);
            if (!repeat && formatId != 241201)
                TrailingComma(text);
        } else if (segment == "IN" || segment == "I/F") {
            const auto found = values.find(std::to_string(column));
            if (found != values.end()) {
                const std::string value = m_info.FormatColumnSql(column, found->second, pattern);
                if (segment == "IN" && !name.empty())
                    piece = name + (repeat ? WithNumber(namePattern, r) : std::string()) + " = " + value;
                else
                    piece = value;
                piece += suffix;
                if (repeat)
                    piece += ", ";
            }
        } else if (segment == "END") {
            if (repeat && r < count) {
                ++r;
                i = blockStart - 1; // the loop's step takes it to the first segment of the block
                PumpMessages();
                continue;
            }
            repeat = false;
            r = 0;
            count = 0;
            namePattern.clear();
        } else if (segment == "RPT") {
            repeat = true;
            r = 1;
            count = formatId;
            namePattern = pattern;
            blockStart = i + 1;
        } else if (segment == "O/F") {
            piece = suffix;
        } else if (segment == "OUT") {
            piece = repeat ? name + WithNumber(namePattern, r) + suffix + ", " : name + suffix;
        } else if (segment == "FIX") {
            piece = CSchedulerInfo::FormatPattern(pattern, suffix);
            if (repeat && column == 231016)
                piece += WithNumber(namePattern, r) + ", ";
            else if (!repeat && formatId != 241201)
                TrailingComma(text);
        }
        text += piece;
        PumpMessages();
    }
    return text;
}

int CJobEngine::ReadFileRows(const std::string& path, int firstRow, int lastRow,
                             std::vector<std::string>& out, std::vector<int>* nulRows,
                             std::vector<int>* lines) const
{
    const std::string file = plat::ResolveCase(path);
    if (!CSchedulerInfo::FileExists(file, 0))
        return 0;
    std::string error;
    const int fd = plat::OpenNoLink(file, O_RDONLY, &error);
    if (fd < 0) {
        ReportError(error);
        return 0;
    }
    out.clear();
    if (nulRows)
        nulRows->clear();
    if (lines)
        lines->clear();
    int row = 1;
    std::string text;
    bool pending = false; // bytes since the last row end
    char previous = 0;
    int line = 1;    // the editor's line the reading is on
    int rowLine = 0; // the line the row started on (0: nothing of it read yet)
    auto endRow = [&] {
        if (row >= firstRow && (lastRow == 0 || row <= lastRow)) {
            const std::size_t nul = text.find('\0');
            out.push_back(nul == std::string::npos ? text : text.substr(0, nul));
            if (nul != std::string::npos && nulRows)
                nulRows->push_back(row);
            if (lines)
                lines->push_back(rowLine ? rowLine : line);
        }
        text.clear();
        pending = false;
        rowLine = 0;
        ++row;
    };
    std::string block(kReadBlock, '\0');
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const char* p = block.data();
        const char* end = p + n;
        while (p < end) {
            const char c = *p;
            if (c == '\r' || c == '\n') {
                const bool pair = (c == '\r' && previous == '\n') || (c == '\n' && previous == '\r');
                if (!pair)
                    endRow();
                // An editor ends a line at CR LF, LF or CR.
                if (c == '\r' || previous != '\r')
                    ++line;
                previous = c;
                ++p;
                continue;
            }
            // The bytes up to the next line end join the row at once.
            const char* stop = p;
            while (stop < end && *stop != '\r' && *stop != '\n')
                ++stop;
            if (!rowLine)
                rowLine = line;
            if (text.size() + static_cast<std::size_t>(stop - p) > kMaxRowBytes) {
                ::close(fd);
                ReportError(file + ": row " + std::to_string(row) + " (line " + std::to_string(rowLine) +
                            ") is longer than " + std::to_string(kMaxRowBytes) +
                            " bytes, the most a row may have");
                out.clear();
                if (nulRows)
                    nulRows->clear();
                if (lines)
                    lines->clear();
                return kRowTooLong;
            }
            text.append(p, stop);
            pending = true;
            previous = stop[-1];
            p = stop;
        }
        PumpMessages();
    }
    ::close(fd);
    // A last row without a line end is a row: a file is complete when it is listed.
    if (pending)
        endRow();
    return static_cast<int>(out.size());
}

void CJobEngine::RefuseReceivedFile(const std::string& path, const std::string& why)
{
    const std::string file = plat::ResolveCase(path);
    m_lastImport.complete = false;
    m_lastImport.refusedWhole = true;
    for (int n = 0; n < 1000; ++n) {
        const std::string aside = file + ".refused" + (n ? "-" + std::to_string(n) : std::string());
        struct stat st {};
        if (::lstat(aside.c_str(), &st) == 0)
            continue;
        std::string error;
        const plat::Durable done = plat::DurableMove(file, aside, &error);
        if (done != plat::Durable::NotMoved) {
            ReportError(file + " is refused (" + why + ") and moved aside as " + aside);
            if (done == plat::Durable::NotSynced)
                ReportError(error);
            return;
        }
        break;
    }
    ReportError(file + " is refused (" + why + ") but could not be moved aside: " + std::strerror(errno));
}

int CJobEngine::ReadFileLines(const std::string& path, int firstRow, int lastRow,
                              std::vector<std::string>& out) const
{
    const std::string file = plat::ResolveCase(path);
    if (!CSchedulerInfo::FileExists(file, 0))
        return 0;
    std::string bytes, error;
    if (!plat::ReadNoLink(file, bytes, &error)) {
        ReportError(error);
        return 0;
    }
    std::istringstream in(bytes);
    out.clear();
    std::string line;
    for (int row = 1; std::getline(in, line); ++row) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (row >= firstRow && (lastRow == 0 || row <= lastRow))
            out.push_back(line);
    }
    return static_cast<int>(out.size());
}

int CJobEngine::FindReceivedFiles(std::vector<std::string>& out, const std::string& folder,
                                  const std::string& name, const std::string& extension, int order) const
{
    if (extension.empty() || folder.empty())
        return 0;
    std::string path;
    if (!MakeFolderPath(path, folder, kPathJobFiles, 0))
        return 0;
    out.clear();
    std::string ext = plat::ToUpperAscii(extension);
    const std::size_t dot = ext.rfind('.');
    if (dot != std::string::npos)
        ext = ext.substr(dot + 1);
    ext = plat::TrimBlanks(ext, " ");
    const std::string pattern = (name.empty() ? std::string("*") : name) + "." + ext;
    std::vector<std::pair<std::string, std::string>> files; // name, creation time "%Y%m%d%H%M%S"
    for (std::string& found : MatchingFiles(path, pattern)) {
        JobFileTime t = 0;
        std::string when;
        if (CreationTime(path + "/" + found, t))
            when = plat::DateTime::FromTimeT(t / 1000000000LL).Format("%Y%m%d%H%M%S");
        files.emplace_back(std::move(found), std::move(when));
    }
    if (files.size() > 1 && (order == 1 || order == 2)) {
        // Selection sort: the earliest (latest) of the rest into each place, the first of equals.
        for (std::size_t i = 0; i + 1 < files.size(); ++i) {
            std::size_t best = i;
            for (std::size_t k = i + 1; k < files.size(); ++k)
                if (order == 1 ? files[k].second < files[best].second : files[k].second > files[best].second)
                    best = k;
            if (best != i)
                std::swap(files[i], files[best]);
        }
    }
    for (auto& f : files)
        out.push_back(std::move(f.first));
    return static_cast<int>(out.size());
}

int CJobEngine::ListReceivedLivestockFiles(std::vector<std::string>& out, const std::string& extension) const
{
    const std::string folder = WithoutTrailingSeparator(m_info.GetFolderSetting().localFilePath);
    std::string made;
    MakeFolderPath(made, folder, kPathJobFiles, 1);
    std::vector<std::string> defines;
    const int count = LoadUserFileDefines(defines);
    out.clear();
    const std::string ext = extension.empty() ? m_info.GetPropertyString(301068, 0, 0) : extension;
    for (int i = 0; i < count; ++i) {
        const std::size_t base = static_cast<std::size_t>(i) * kUserFileFields;
        if (defines[base].empty())
            continue;
        std::vector<std::string> names;
        FindReceivedFiles(names, folder, defines[base], ext, 1);
        const int kind = SchedAtoi(defines[base + 2]);
        if (kind >= kKindIndividuals && kind <= kKindWeights)
            out.insert(out.end(), names.begin(), names.end());
    }
    return static_cast<int>(out.size());
}

std::string CJobEngine::ImportStepQuery(int32_t source, int32_t queryId,
                                        const std::vector<std::string>& fields) const
{
    _define_lq* define = nullptr;
    _recordhead* layout = nullptr;
    if (queryId < 1 || !m_info.GetQueryDefine(queryId, std::string(), define) ||
        !m_info.GetDefine414(source, std::string(), layout))
        return {};
    // A statement without "IN" items has no parameters.
    std::vector<std::string> params;
    GetServerStatusParams2(source, &fields, queryId, &params);
    return m_info.MakeQueryText(params, queryId, std::string(), 0);
}

std::string CJobEngine::CheckLayoutRow(int32_t source, const std::vector<std::string>& fields) const
{
    _recordhead* layout = nullptr;
    if (!m_info.GetDefine414(source, std::string(), layout) || layout->kind != "FS")
        return {};
    const auto& items = static_cast<const _define_fs*>(layout)->items;
    for (std::size_t i = 0; i < items.size() && i < fields.size(); ++i) {
        const std::vector<std::string>& texts = items[i].textList;
        if (texts.empty() || (texts.size() > 2 && SchedAtoi(texts[2]) > 0))
            continue; // a value mapped through a format is the format's business
        const int column = SchedAtoi(texts[0]);
        const char type = m_info.GetColumnType(column);
        const bool number = type == 'B' || type == 'W' || type == 'L' || type == 'M' || type == 'F';
        if (number && !Trim(fields[i]).empty() && !IsNumber(fields[i]))
            return "field " + std::to_string(i + 1) + " is not a number: " + fields[i];
    }
    return {};
}

// The schema file whose VARCHAR widths received texts are held to: config/VrkSchema.txt of the work
// folder's configuration folder, else of the program folder.
std::string CJobEngine::SchemaFilePath() const
{
    const std::string cfg = m_info.GetConfigFilePath(0);
    for (const std::string& folder :
         {cfg.empty() ? std::string() : cfg.substr(0, cfg.rfind('/')), plat::ProgramFolder() + "/config"}) {
        if (folder.empty())
            continue;
        const std::string path = plat::ResolveCase(folder + "/VrkSchema.txt");
        if (CSchedulerInfo::FileExists(path, 0))
            return path;
    }
    return {};
}

// Import mode 1: the column of each field of a row layout (item columns 401nnn are PLU_DATA.IDnnn).
std::function<std::pair<std::string, std::string>(std::size_t)>
CJobEngine::LayoutColumns(int32_t source) const
{
    _recordhead* layout = nullptr;
    if (!m_info.GetDefine414(source, std::string(), layout) || layout->kind != "FS")
        return [](std::size_t) { return std::pair<std::string, std::string>(); };
    const auto items = static_cast<const _define_fs*>(layout)->items;
    return [items](std::size_t i) {
        if (i >= items.size() || items[i].textList.empty())
            return std::pair<std::string, std::string>();
        const int column = SchedAtoi(items[i].textList[0]);
        if (column / 1000 != 401)
            return std::pair<std::string, std::string>();
        char name[8];
        std::snprintf(name, sizeof name, "ID%03d", column % 1000);
        return std::pair<std::string, std::string>("PLU_DATA", name);
    };
}

std::unique_ptr<CADODatabase> CJobEngine::OpenImportDatabase() const
{
    const int database = m_info.GetPropertyInt(301154, 0, 0);
    const std::string connection = database == 0   ? m_info.GetPropertyString(301038, 0, 0)
                                   : database == 1 ? m_info.GetPropertyString(301028, 0, 0)
                                                   : std::string();
    if (connection.empty())
        return nullptr;
    return OpenDatabase(connection);
}

void CJobEngine::MakeImportIndexes(CADODatabase& db, int kind) const
{
    struct Key {
        const char* table;
        const char* index;
        const char* columns;
    };
    std::vector<Key> keys = {{kImportRecordTable, "NV_IMPORT_ROW_FILE", "IMPORT_FILE"}};
    if (kind == kKindItems)
        keys.push_back({"PLU_DATA", "NV_PLU_DATA_KEY", "ID002, ID001"});
    else if (kind == kKindIndividuals || kind == kKindLots)
        keys.push_back({"LIVESTOCK", "NV_LIVESTOCK_NO", "LS_INDIVIDUALNO"});
    else if (kind == kKindWeights)
        keys.push_back({"LIVESTOCK", "NV_LIVESTOCK_INDEX", "LS_INDEX"});
    for (const Key& key : keys) {
        // Only where the table and its columns are there: a database without them is told so by
        // the import's own statements.
        CADORecordset rs(&db, false);
        if (!rs.Open(std::string("SELECT ") + key.columns + " FROM " + key.table + " WHERE 1 = 0"))
            continue;
        try {
            rs.Close();
        } catch (const CADOException&) {
        }
        db.Execute(std::string("CREATE INDEX IF NOT EXISTS ") + key.index + " ON " + key.table + " (" +
                   key.columns + ")");
    }
}

bool CJobEngine::MakeImportRecord(CADODatabase& db) const
{
    {
        // Looked for first: a server would note every "already exists" of a plain CREATE.
        CADORecordset rs(&db, false);
        if (rs.Open(std::string("SELECT IMPORT_ROWNO FROM ") + kImportRecordTable + " WHERE 1 = 0")) {
            try {
                rs.Close();
            } catch (const CADOException&) {
            }
            return true;
        }
    }
    if (db.Execute(std::string("CREATE TABLE ") + kImportRecordTable +
                   " (IMPORT_FILE TEXT, IMPORT_ROWNO INTEGER, IMPORT_TEXT TEXT)"))
        return true;
    ReportError(std::string("no record of imported rows (") + kImportRecordTable +
                "): " + db.GetLastErrorString() + "; nothing is imported");
    return false;
}

std::string CJobEngine::ContentKey(std::string_view bytes)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    char key[48];
    std::snprintf(key, sizeof key, "%016llx:%zx", static_cast<unsigned long long>(hash), bytes.size());
    return key;
}

bool CJobEngine::MakeReceivedDone(CADODatabase& db) const
{
    {
        CADORecordset rs(&db, false);
        if (rs.Open(std::string("SELECT DONE_KEY FROM ") + kReceivedDoneTable + " WHERE 1 = 0")) {
            try {
                rs.Close();
            } catch (const CADOException&) {
            }
            return true;
        }
    }
    if (db.Execute(std::string("CREATE TABLE ") + kReceivedDoneTable +
                   " (DONE_KEY VARCHAR(200) PRIMARY KEY, DONE_WHAT TEXT, DONE_DATE TEXT)"))
        return true;
    ReportError(std::string("no record of what was received and done with (") + kReceivedDoneTable +
                "): " + db.GetLastErrorString());
    return false;
}

int CJobEngine::FindReceivedDone(CADODatabase& db, const std::string& key, std::string* what) const
{
    CADORecordset rs(&db, false);
    if (!rs.Open(std::string("SELECT DONE_WHAT, DONE_DATE FROM ") + kReceivedDoneTable +
                 " WHERE DONE_KEY = " + CSchedulerInfo::SqlLiteral(key))) {
        ReportError(db.GetLastErrorString());
        return -1;
    }
    int found = 0;
    try {
        if (!rs.IsEof()) {
            found = 1;
            std::string name, date;
            rs.GetFieldValue(0, name);
            rs.GetFieldValue(1, date);
            if (what)
                *what = name + ", " + date;
        }
        rs.Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
        return -1;
    }
    return found;
}

bool CJobEngine::CanLeaveReceivedFolder(const std::string& path, const std::string& toFolder) const
{
    const std::string name = path.substr(path.rfind('/') + 1);
    std::string why;
    bool ok = CanWriteFolder(path.substr(0, path.rfind('/')), why);
    if (ok && !toFolder.empty()) {
        std::string target;
        ok = MakeFolderPath(target, toFolder, kPathJobFiles, 1) != 0;
        if (!ok)
            why = "cannot make the folder " + target;
        else
            ok = CanWriteFolder(target, why);
    }
    if (!ok)
        ReportError("import of " + name + ": " + why + "; the file could not leave the received folder, " +
                    "so none of its rows is imported");
    return ok;
}

void CJobEngine::ForgetImportedRows(const std::vector<std::string>& keys) const
{
    if (keys.empty())
        return;
    std::unique_ptr<CADODatabase> db = OpenImportDatabase();
    if (!db || !MakeImportRecord(*db))
        return;
    for (const std::string& key : keys)
        if (!db->Execute(std::string("DELETE FROM ") + kImportRecordTable +
                         " WHERE IMPORT_FILE = " + CSchedulerInfo::SqlLiteral(key)))
            ReportError("the record of the rows stored from " + key + " stays: " + db->GetLastErrorString() +
                        " (a new file of that name would have those rows left out)");
}

void CJobEngine::ForgetMissingImportedFiles(const std::string& folder) const
{
    std::string path;
    if (!MakeFolderPath(path, folder, kPathJobFiles, 0))
        return;
    std::unique_ptr<CADODatabase> db = OpenImportDatabase();
    if (!db || !MakeImportRecord(*db))
        return;
    const std::string prefix = ImportFileKey(path + "/x");
    const std::string stem = prefix.substr(0, prefix.size() - 1);
    std::vector<std::string> gone;
    CADORecordset rs(db.get(), false);
    if (!rs.Open(std::string("SELECT DISTINCT IMPORT_FILE FROM ") + kImportRecordTable))
        return;
    try {
        for (; !rs.IsEof(); rs.MoveNext()) {
            std::string key;
            rs.GetFieldValue(0, key);
            if (key.compare(0, stem.size(), stem) != 0 || key.find('/', stem.size()) != std::string::npos)
                continue; // another machine's or another folder's file
            struct stat st {};
            if (::stat(key.substr(key.find(':') + 1).c_str(), &st) != 0 && errno == ENOENT)
                gone.push_back(key);
        }
        rs.Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
        return;
    }
    db->Close();
    ForgetImportedRows(gone);
}

int CJobEngine::ImportReceivedFile(const std::string& path, int, int kind, int32_t source, int32_t target,
                                   int beginRow, int endRow, const std::string& separator,
                                   const std::string& quote, const std::string& endMark,
                                   const std::string& comment, int variant)
{
    m_lastImport = ImportedFile{};
    m_lastImport.kind = kind;
    m_lastImport.name = path.substr(path.rfind('/') + 1);
    std::vector<std::string> rows;
    std::vector<int> nulRows;
    std::vector<int> lines;
    const int count = ReadFileRows(path, beginRow, endRow, rows, &nulRows, &lines);
    if (count == kRowTooLong) {
        RefuseReceivedFile(path, "a row too long");
        return 0;
    }
    m_lastImport.rows = count;
    // A weight file is known by its rows as they are read (its line ends, blank rows and END row
    // aside), so that the same weights delivered with other line ends are known too.
    std::string weightRows;
    if (kind == kKindWeights) {
        std::vector<std::string> fields;
        for (const std::string& row : rows) {
            if (IsBlankRow(row))
                continue;
            fields.clear();
            m_info.SplitDelimited(0, separator, quote, endMark, comment, row, fields);
            if (!fields.empty() && fields[0] == "END")
                continue;
            weightRows += row;
            weightRows += '\n';
        }
    }
    // The file's texts in UTF-8, each held to its column's width.
    const int codePage = plat::CodePageForCountry(m_info.GetProgramSetting().country).codePage;
    if (receivedtext::DecodeRows(rows, codePage))
        ReportError("import of " + m_lastImport.name + ": not UTF-8, read in code page " +
                    std::to_string(codePage));
    const std::string schema = SchemaFilePath();
    const receivedtext::ColumnWidths widths = m_platform.columnWidths && !schema.empty()
                                                  ? m_platform.columnWidths(schema)
                                                  : receivedtext::ColumnWidths();
    if (count < 1) {
        // An empty file has nothing to import: it is done with.
        struct stat st {};
        m_lastImport.complete =
            ::stat(plat::ResolveCase(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
        return 0;
    }
    _recordhead* define = nullptr;
    if (!m_info.GetDefineById(target, define)) {
        ReportError("import of " + m_lastImport.name + ": no import definition " + std::to_string(target));
        return 0;
    }
    if (define->fourth != kImportDefinition)
        return count;
    std::unique_ptr<CADODatabase> db = OpenImportDatabase();
    if (!db)
        return 0;
    // The rows of this file stored by earlier runs (row number, row text).
    const std::string key = ImportFileKey(path);
    std::set<std::pair<int, std::string>> done;
    if (!MakeImportRecord(*db))
        return 0;
    {
        CADORecordset rs(db.get(), false);
        if (!rs.Open(std::string("SELECT IMPORT_ROWNO, IMPORT_TEXT FROM ") + kImportRecordTable +
                     " WHERE IMPORT_FILE = " + CSchedulerInfo::SqlLiteral(key))) {
            ReportError("import of " + m_lastImport.name + ": " + db->GetLastErrorString() +
                        "; nothing is imported");
            return 0;
        }
        try {
            for (; !rs.IsEof(); rs.MoveNext()) {
                std::string number, text;
                rs.GetFieldValue(0, number);
                rs.GetFieldValue(1, text);
                done.emplace(SchedAtoi(number), text);
            }
            rs.Close();
        } catch (const CADOException& e) {
            ReportError(AdoErrorReport("CJobEngine", e));
            return 0;
        }
    }
    // A weight file adds its weights: one with the rows of a file done with, delivered again after
    // that one left the folder (so that no row of it is recorded here), is refused whole and is
    // done with. A file noted before by its bytes is known by them too.
    std::string contentKey;
    int contentKnown = 0;
    if (kind == kKindWeights) {
        contentKey = "weights rows " + ContentKey(weightRows);
        std::string earlier;
        // Not known whether it was done with (-1): its rows go in, and the file stays until that
        // can be told and noted.
        contentKnown = MakeReceivedDone(*db) ? FindReceivedDone(*db, contentKey, &earlier) : -1;
        if (contentKnown == 0) {
            std::string bytes; // a regular file only, never waited on
            contentKnown = plat::ReadNoLink(plat::ResolveCase(path), bytes)
                               ? FindReceivedDone(*db, "weights " + ContentKey(bytes), &earlier)
                               : -1;
        }
        if (contentKnown == 1 && done.empty()) {
            ReportError("import of " + m_lastImport.name + ": the same weights as a file done with (" +
                        earlier + "); not imported again, so that no weight is added twice");
            m_lastImport.refused = count;
            m_lastImport.complete = true;
            return count;
        }
    }
    const int mode = SchedAtoi(m_info.GetProgramSetting().fileLocation);
    // Each row is looked up by its key before it is written: without an index on the key every
    // look-up reads the whole table, and a large file takes time that grows with the square of
    // its rows. The fixed statements' keys get one where the database lacks it (a database that
    // refuses it is merely slower).
    if (mode != 1)
        MakeImportIndexes(*db, kind);
    int32_t findQuery = 0, insertQuery = 0, updateQuery = 0;
    if (mode == 1)
        GetImportStepQueries(target, std::string(), nullptr, &findQuery, &insertQuery, &updateQuery, nullptr);

    const std::string& file = m_lastImport.name;
    int stored = 0;
    int refused = 0;
    bool complete = true;
    std::vector<std::string> fields;
    // Each row with its record goes in together or not at all, inside a batch committed as a whole.
    std::string rowError;
    CRowBatch batch(*db);
    std::size_t nextNul = 0;
    for (int r = 0; r < count; ++r) {
        // Rows keep their numbers in the file (blank rows count), as BEGINROW and ENDROW do.
        const int number = r + std::max(beginRow, 1);
        const std::string& row = rows[static_cast<std::size_t>(r)];
        // Made only for a row that is reported.
        const auto where = [&] {
            return "import of " + file + " row " + std::to_string(number) + " (line " +
                   std::to_string(lines[static_cast<std::size_t>(r)]) + "): ";
        };
        // The rows with a NUL byte come in the order of the rows: a cursor, not a search per row
        // (a file of such rows would take time with the square of its rows).
        while (nextNul < nulRows.size() && nulRows[nextNul] < number)
            ++nextNul;
        const bool hasNul = nextNul < nulRows.size() && nulRows[nextNul] == number;
        if (!hasNul && IsBlankRow(row))
            continue;
        if (done.count({number, row})) {
            ++stored; // stored by an earlier run
            continue;
        }
        auto refuse = [&](const std::string& why) {
            ReportError(where() + why + "; the row is left out");
            ++refused;
        };
        if (hasNul) {
            refuse("a NUL byte in the row");
            continue;
        }
        fields.clear();
        if (m_info.SplitDelimited(0, separator, quote, endMark, comment, row, fields, kMaxRowFields) < 0) {
            // Not a row of ours: nothing more of the file is stored (the rows before it are kept,
            // and their record keeps them from being stored twice), and the file is refused.
            batch.Commit();
            m_lastImport.stored = stored;
            ReportError(where() + "more than " + std::to_string(kMaxRowFields) +
                        " fields, the most a row may have");
            RefuseReceivedFile(path, "a row with too many fields");
            return 0;
        }
        // An END row marks the end of the data: nothing to write.
        if (!fields.empty() && fields[0] == "END")
            continue;
        if ((kind == kKindItems && fields.size() < 14) || (kind == kKindWeights && fields.size() < 6)) {
            refuse("too short (" + std::to_string(fields.size()) + " fields)");
            continue;
        }
        std::vector<std::string> cut;
        receivedtext::HoldToWidths(fields, kind, widths, mode == 1 ? LayoutColumns(source) : nullptr, cut);
        for (const std::string& text : cut)
            ReportError(where() + text);
        const std::string problem = mode == 1 ? CheckLayoutRow(source, fields) : CheckImportRow(fields, kind);
        if (!problem.empty()) {
            refuse(problem);
            continue;
        }
        const std::string find = mode == 1 ? ImportStepQuery(source, findQuery, fields)
                                           : MakeImportQuery(fields, variant, kind, kOpSelectOne, 0);
        int matches = 0;
        int remain = 0;
        bool found = true;
        if (!find.empty()) {
            CADORecordset rs(db.get(), false);
            if (!rs.Open(find)) {
                // Without knowing whether the row is there, an insert could add it a second time.
                ReportError(where() + db->GetLastErrorString());
                found = false;
            } else {
                try {
                    if (!rs.IsEof()) {
                        matches = static_cast<int>(rs.GetRecordCount());
                        if (kind == kKindWeights) {
                            std::string value;
                            if (rs.GetFieldValue("LS_REMAIN_WEIGHT", value))
                                remain = SchedAtoi(value);
                        }
                    }
                    rs.Close();
                } catch (const CADOException& e) {
                    ReportError(AdoErrorReport("CJobEngine", e));
                    found = false;
                }
            }
        }
        if (!found) {
            complete = false;
            continue;
        }
        std::string write;
        if (mode == 1)
            write = ImportStepQuery(source, matches >= 1 ? updateQuery : insertQuery, fields);
        else
            write = MakeImportQuery(fields, variant, kind, matches >= 1 ? kOpUpdate : kOpInsert,
                                    matches >= 1 ? remain : 0);
        if (write.empty()) {
            // Nothing stores the row (an import definition without the step): it is not done with.
            ReportError(where() + "no statement stores the row");
            complete = false;
            continue;
        }
        // The row and its record go in together or not at all.
        const std::string record = std::string("INSERT INTO ") + kImportRecordTable +
                                   " (IMPORT_FILE, IMPORT_ROWNO, IMPORT_TEXT) VALUES (" +
                                   CSchedulerInfo::SqlLiteral(key) + ", " + std::to_string(number) + ", " +
                                   CSchedulerInfo::SqlLiteral(row) + ")";
        try {
            const bool kept = batch.Row(
                [&db, &rowError, write, record] {
                    if (db->Execute(write) && db->Execute(record))
                        return true;
                    rowError = db->GetLastErrorString();
                    return false;
                },
                [&stored] { ++stored; });
            if (!kept) {
                ReportError(rowError);
                ReportError(where() + "the row was rolled back");
                complete = false;
            }
        } catch (const CADOException& e) {
            ReportError(where() + AdoErrorReport("CJobEngine", e));
            complete = false;
        }
    }
    batch.Commit();
    if (batch.LostRows() > 0) {
        ReportError("import of " + file + ": " + std::to_string(batch.LostRows()) +
                    " rows could not be committed: " + batch.LastError());
        complete = false;
    }
    // The weight file is done with: its contents are recorded before it leaves the folder.
    if (contentKnown < 0)
        complete = false;
    if (complete && !contentKey.empty() && contentKnown == 0 &&
        !db->Execute(std::string("INSERT INTO ") + kReceivedDoneTable +
                     " (DONE_KEY, DONE_WHAT, DONE_DATE) VALUES (" + CSchedulerInfo::SqlLiteral(contentKey) +
                     ", " + CSchedulerInfo::SqlLiteral(m_lastImport.name) + ", " +
                     CSchedulerInfo::SqlLiteral(Now().Format()) + ")")) {
        ReportError("import of " + m_lastImport.name + ": " + db->GetLastErrorString() +
                    "; the file stays, so that its weights are not taken for new ones");
        complete = false;
    }
    try {
        db->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
    }
    m_lastImport.stored = stored;
    m_lastImport.refused = refused;
    m_lastImport.complete = complete;
    return complete ? count : stored;
}

int CJobEngine::ImportReceivedFiles()
{
    SetBusy();
    const std::string folder = WithoutTrailingSeparator(m_info.GetFolderSetting().localFilePath);
    const std::string extension = m_info.GetPropertyString(301068, 0, 0);
    const std::string backup = m_info.GetPropertyString(301152, 0, 0);
    std::vector<std::string> moveList;
    m_importedFiles.clear();
    // Records of files that left the folder by other hands would leave out rows of a new file of
    // the same name.
    ForgetMissingImportedFiles(folder);
    ForEachReceivedFile(
        folder, extension, [&](const std::string* d, const std::string& name, const std::string& path) {
            const int kind = SchedAtoi(d[2]);
            const bool moved = kind == kKindItems || kind == kKindSaleDates;
            m_lastImport = ImportedFile{};
            m_lastImport.kind = kind;
            // A file that could not leave afterwards would be read again, its rows
            // with it: it is not begun.
            if (CanLeaveReceivedFolder(path, moved ? backup : std::string()))
                ImportReceivedFile(path, SchedAtoi(d[1]), kind, SchedAtoi(d[3]), SchedAtoi(d[4]),
                                   SchedAtoi(d[5]), SchedAtoi(d[6]), d[7], d[8], d[9], d[10], 0);
            m_lastImport.name = name;
            if (moved && m_lastImport.complete)
                moveList.push_back(name);
            m_importedFiles.push_back(m_lastImport);
        });
    // Item and sale-date files that are done with leave the folder; the others, and the livestock
    // files, stay.
    MoveImportedFiles(moveList, std::string(), std::string());
    ClearBusy();
    return 0;
}

// Every received file of every user-file definition with a name pattern, with the definition's
// fields and the file's path (files whose path cannot be made are left out).
void CJobEngine::ForEachReceivedFile(
    const std::string& folder, const std::string& extension,
    const std::function<void(const std::string* define, const std::string& name, const std::string& path)>&
        each)
{
    std::vector<std::string> defines;
    const int count = LoadUserFileDefines(defines);
    for (int i = 0; i < count; ++i) {
        const std::string* d = &defines[static_cast<std::size_t>(i) * kUserFileFields];
        if (d[0].empty())
            continue;
        std::vector<std::string> names;
        FindReceivedFiles(names, folder, d[0], extension, 1);
        for (const std::string& name : names) {
            std::string path;
            if (MakeFilePath(path, folder, name, kPathJobFiles, 1))
                each(d, name, path);
        }
    }
}

int CJobEngine::MoveImportedFiles(const std::vector<std::string>& names, const std::string& fromFolder,
                                  const std::string& toFolder)
{
    if (names.empty())
        return 0;
    const std::string from = fromFolder.empty() ? m_info.GetPropertyString(301072, 0, 0) : fromFolder;
    const std::string to = toFolder.empty() ? m_info.GetPropertyString(301152, 0, 0) : toFolder;
    std::string made;
    MakeFolderPath(made, to, kPathJobFiles, 1);
    if (from.empty() || to.empty())
        return 0;
    int moved = 0;
    std::vector<std::string> gone; // record keys of the files moved
    for (const std::string& name : names) {
        std::string source, target;
        if (!MakeFilePath(source, from, name, kPathJobFiles, 1))
            continue;
        MakeFilePath(target, to, name, kPathJobFiles, 0);
        if (source == target)
            continue;
        // An earlier file of the same name there stays: this one takes the next number, and with
        // every number taken it stays where it is.
        const std::size_t dot = name.rfind('.');
        target = NumberedTarget(to, name.substr(0, dot),
                                dot == std::string::npos ? std::string() : name.substr(dot));
        if (target.empty()) {
            ReportError("import of " + name + ": " + to + " holds " + name +
                        " and each of its numbered names (001 to 999); " + name +
                        " stays in the received folder");
            continue;
        }
        const std::string key = ImportFileKey(source);
        std::string error;
        switch (MoveOneFile(source, target, &error)) {
        case plat::Durable::Done:
            ++moved;
            gone.push_back(key);
            break;
        case plat::Durable::NotSynced:
            // Moved, but a power cut may bring the file back: the record of its rows stays, so
            // that they are not stored twice (it goes once the file is gone for good).
            ++moved;
            ReportError("import of " + name + ": " + error);
            break;
        case plat::Durable::NotMoved:
            ReportError("cannot move " + source + " to " + target + ": " + error);
            break;
        }
    }
    // The moves are on the disk (their folders synced) before the records they end are deleted.
    ForgetImportedRows(gone);
    return moved == static_cast<int>(names.size()) ? 1 : moved;
}

void CJobEngine::ConvertReceivedFiles(const std::string& newExtension)
{
    if (newExtension.empty() || newExtension == m_info.GetPropertyString(301068, 0, 0))
        return;
    SetBusy();
    const std::string folder = WithoutTrailingSeparator(m_info.GetFolderSetting().localFilePath);
    const std::string extension = m_info.GetPropertyString(301068, 0, 0);
    std::string newExt = plat::ToLowerAscii(newExtension);
    if (newExt.size() > 3)
        newExt = newExt.substr(newExt.size() - 3);
    ForEachReceivedFile(
        folder, extension, [&](const std::string* d, const std::string& name, const std::string& source) {
            const int kind = SchedAtoi(d[2]);
            // Only the file name is lower-cased: the folder is named as it stands.
            std::string lower = plat::ToLowerAscii(name);
            const std::size_t dot = lower.rfind('.');
            if (dot != std::string::npos)
                lower.resize(dot);
            const std::string target = source.substr(0, source.rfind('/') + 1) + lower + "." + newExt;
            // A link, a FIFO or anything but a regular file is refused and named, and stays.
            std::string error;
            if (kind != kKindWeights) {
                if (!CopyOneFile(source, target, &error))
                    ReportError(error);
                return;
            }
            std::vector<std::string> rows;
            const int count = ReadFileRows(source, 1, 0, rows);
            if (count == kRowTooLong) {
                RefuseReceivedFile(source, "a row too long");
                return;
            }
            // No rows: an empty file has an empty copy; one refused or unreadable (said by the
            // reading) has none.
            struct stat st {};
            if (!RegularFileStat(source, st) || (count == 0 && st.st_size != 0))
                return;
            const std::string joiner = Joiner(d[7]);
            std::string out;
            for (const std::string& row : rows) {
                std::vector<std::string> fields;
                if (m_info.SplitDelimited(0, d[7], d[8], d[9], d[10], row, fields, kMaxRowFields) < 0) {
                    ReportError(source + ": a row with more than " + std::to_string(kMaxRowFields) +
                                " fields, the most a row may have");
                    RefuseReceivedFile(source, "a row with too many fields");
                    return;
                }
                if (fields.size() >= 6) {
                    // The kilogram field (the fourth) is left out.
                    fields.erase(fields.begin() + 3);
                    for (std::size_t k = 0; k < fields.size(); ++k)
                        out += (k ? joiner : std::string()) + fields[k];
                    out += "\r\n";
                } else if (!fields.empty() && plat::EqualsNoCase(fields[0], "END")) {
                    out += "END\r\n";
                }
            }
            if (!plat::WriteFileReplacing(target, out, &error, st.st_mode & 0777))
                ReportError("cannot write " + target + ": " + error);
        });
    ClearBusy();
}

int CJobEngine::DeleteReceivedFiles(const std::vector<std::string>& names, const std::string& folderIn)
{
    const std::string folder = folderIn.empty() ? m_info.GetPropertyString(301072, 0, 0) : folderIn;
    if (names.empty() || folder.empty())
        return 0;
    int deleted = 0;
    std::vector<std::string> gone; // record keys of the files deleted
    for (const std::string& name : names) {
        std::string path;
        if (!MakeFilePath(path, folder, name, kPathJobFiles, 1))
            continue;
        const std::string key = ImportFileKey(path);
        if (::unlink(path.c_str()) == 0) {
            ++deleted;
            gone.push_back(key);
        } else {
            ReportError("cannot delete " + path);
        }
    }
    // The deletions are on the disk before the records they end are deleted: a power cut that
    // brought a file back would otherwise have its rows stored again.
    if (!gone.empty()) {
        std::string path;
        MakeFilePath(path, folder, names.front(), kPathJobFiles, 0);
        if (!plat::SyncFolderOf(path)) {
            ReportError("the folder of " + path + " cannot be synced to the disk (" + std::strerror(errno) +
                        "): the record of the rows stored from the files deleted stays");
            gone.clear();
        }
    }
    ForgetImportedRows(gone);
    return deleted == static_cast<int>(names.size()) ? 1 : deleted;
}

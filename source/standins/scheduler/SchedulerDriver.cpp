// The scheduler driver: command line, work folder lock, engine set-up and one job per run.
#include "standins/scheduler/SchedulerDriver.h"

#include "common/include/LittleEndian.h"
#include "common/include/PutProgress.h"
#include "common/scheduler/PutFileRecords.h"
#include "common/scheduler/PutFileText.h"
#include "common/scheduler/job/JobEngine.h"
#include "platform/CopyData.h"
#include "platform/EventLoop.h"
#include "platform/Ini.h"
#include "platform/LocalFile.h"
#include "platform/MessageRouter.h"
#include "platform/Path.h"
#include "platform/SingleInstance.h"
#include "platform/Text.h"
#include "standins/schema/SchemaFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace scheduler {

namespace {

const char* kUsage =
    "usage: Scheduler [--workdir DIR] [--now \"YYYY-MM-DD HH:MM:SS\"] [--network-unit "
    "minutes|hours|days|weeks]\n"
    "                 [--network-threshold N] <job> [arguments]\n"
    "jobs:\n"
    "  server-sync                          the server's rows into the backup databases\n"
    "  sync-job A|B|C|D|E [type]            one scheduled copy job (A takes type 1 or 2)\n"
    "  extra-sync                           copy jobs D and E\n"
    "  process-data-files FOLDER EXTENSION  every .dat file of the folder gets the extension\n"
    "  convert-command-file FOLDER FILE     the command file's send flags from the last results\n"
    "  next-log-file 1|2|3 [LAST] [EXT]     the next log file to take in after LAST\n"
    "  update-server-status KEY             the status row of KEY records the network use now\n"
    "  network-elapsed KEY                  time since the last network use of KEY, in the network unit\n"
    "                                       (default days), when above the threshold (default 0)\n"
    "  load-livestock                       the livestock rows waiting to be sent, one a line (LS_INDEX,\n"
    "                                       LS_INDIVIDUALNO, LS_TYPE, LS_BREED, LS_SLAUGHTHOUSE,\n"
    "                                       LS_SLAUGHTDATE, LS_GRADETEXT, LS_WEIGHT, LS_RESERVED,\n"
    "                                       LS_MOVEINFO_FARM1, LS_CATEGORY1, LS_WORKSTATE, tab-separated);\n"
    "                                       the result is their number\n"
    "  mark-livestock [FILE]                the rows load-livestock printed (from FILE, or standard input\n"
    "                                       when none or - is named) marked as sent, after your sender has\n"
    "                                       sent them: each only while it is still waiting with all its 12\n"
    "                                       texts as printed; each row not marked is named (exit 3). The\n"
    "                                       result is the number of rows marked\n"
    "  load-dates                           the sale date and system date waiting to be sent, as the two\n"
    "                                       6-byte records (year - 2000, month, day, hour, minute,\n"
    "                                       second); the result is 1 when there was a date to send\n"
    "  mark-dates SALE SYSTEM               the dates marked as sent, while they are still the two\n"
    "                                       records named (as load-dates printed them, each quoted:\n"
    "                                       \"24 3 5 0 0 0\" \"24 3 5 14 7 9\"); the result is 1 when they\n"
    "                                       were marked, 0 when not (exit 3)\n"
    "  load-categories [ADDRESS...]         the category ids of each scale (default: the scales of the\n"
    "                                       local scale list), a line per row of TbScale_Category:\n"
    "                                       address and its three ids, tab-separated; the result is the\n"
    "                                       number of scales with categories\n"
    "  report-realtime                      the day counts of report rows to send, filed on the server\n"
    "  report-upload                        yesterday's upload counts, filed on the server\n"
    "  backup-db                            a purged copy of the local database in the backup folder\n"
    "  make-data-file [USERFILE] [--mode N] the job's data file into the queue folder: of every user\n"
    "                                       file (mode 0, the default), of USERFILE alone, or of the\n"
    "                                       local database (mode 1)\n"
    "  make-data-file-for ADDRESS...        the local database's data file for the scales named (each\n"
    "                                       argument one address or several separated by commas), each\n"
    "                                       a scale of the scale group PP_ITEM_SCALEGROUPNAME\n"
    "  receive ADDRESS H|E|Y FILE [MODEL [VERSION]]\n"
    "                                       a block a scale sent (sale records H, report records E or Y)\n"
    "                                       from a block file: the scale's 184-byte head (the record\n"
    "                                       count at 178), then the records; the result is the number\n"
    "                                       of records stored. The report records stored lower the\n"
    "                                       remaining weights of their livestock individuals; each row\n"
    "                                       sold out is printed first (its 12 texts, tab-separated)\n"
    "  import-received                      the received files into the database, no row twice; files\n"
    "                                       done with leave the folder (livestock files are deleted)\n"
    "  convert-received EXTENSION           a copy of every received file under the extension\n"
    "  delete-received [FILE...]            the named received files (none named: the livestock files)\n"
    "  run-upload [FILE]                    the queue's data files, oldest first (newest first with\n"
    "                                       PP_ITEM_DATADOWNLOADOPTION=1), each to the scales of its scale\n"
    "                                       lines that do not have it yet and wait for no earlier file; a\n"
    "                                       file leaves the queue as .put once every scale has it (FILE of\n"
    "                                       the queue: that file alone; another FILE: to all its scales,\n"
    "                                       left where it is). Prints \"scale <address>: sent|failed\" per\n"
    "                                       scale and file, the records each scale was not sent or sent\n"
    "                                       otherwise than written, and \"scale <address>: waits for\n"
    "                                       <file>\" per scale still waiting; the result is the number of\n"
    "                                       files sent (none queued: \"nothing to send\"). Each file is\n"
    "                                       checked first: one the uploader would misread, with a quote\n"
    "                                       or a record left open or a scale record of fewer than five\n"
    "                                       fields, or without a scale line, is moved aside as .bad (a\n"
    "                                       FILE outside the queue is refused and \"result: 0\" printed);\n"
    "                                       either, or a scale that failed, exits 3; no uploader in the\n"
    "                                       work folder exits 69\n"
    "  sync-store-files                     new user files from the store's file server into the queue\n"
    "A job that ran prints \"result: <value>\" (process-data-files gives 0); a job that made a data file\n"
    "prints \"data file: <path>\" first.\n"
    "exit codes:\n"
    "   0  the job did its work, or had none to do (\"nothing to send\")\n"
    "   3  partly done: a scale failed, rows or records were refused or rolled back, a file was moved\n"
    "      aside, or the job reported an error; what was done stays done, and standard error and the\n"
    "      command log say what was not (the result line is printed)\n"
    "  64  wrong command line\n"
    "  65  an input file that is no such file (a block file too large or too short)\n"
    "  66  an input file that is not there or cannot be read (a block file, a data file, a user file)\n"
    "  69  could not start: the server or file server does not answer, a database the job needs does\n"
    "      not open, no uploader in the work folder, or the uploader does not start\n"
    "  75  another job is running on the work folder\n"
    "  78  a configuration error (no settings, definitions that do not load, no server set, a setting\n"
    "      that is none, such as a broken section header or an unknown file format; the message names it)\n"
    "Codes other than 0 and 3 come with a message on standard error and no result line.\n";

// Why the definitions do not load (Initialize's result -1 to -6: the caption, control, define,
// property, code or scale file): the folder or the file that is missing, else the file that does
// not read.
std::string DefinitionsFault(const CSchedulerInfo& info, int loaded)
{
    const _foldersetting& folder = info.GetFolderSetting();
    const _filesetting& file = info.GetFileSetting();
    const struct {
        const std::string* folder;
        const std::string* file;
        int kind;
    } steps[] = {{&folder.caption, &file.captionFile, 0},
                 {&folder.control, &file.controlFile, 0},
                 {&folder.structure, &file.defineFile, 0},
                 {&folder.structure, &file.property, 0},
                 {&folder.code, &file.code, 0},
                 {&folder.scale, &file.scale, 8}};
    const int step = -loaded - 1;
    std::string path;
    if (step < 0 || step >= static_cast<int>(std::size(steps)) ||
        info.MakeFilePath(path, *steps[step].folder, *steps[step].file, steps[step].kind, 0) < 1)
        return " (" + std::to_string(loaded) + ")";
    const std::string where = std::filesystem::path(path).parent_path().string();
    struct stat st;
    if (::stat(where.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        const std::string& country = info.GetProgramSetting().country;
        return ": the folder " + where + " is missing" +
               (steps[step].kind == 0
                    ? " (the definitions of COUNTRY=" + (country.empty() ? "UN" : country) + ")"
                    : std::string());
    }
    if (::stat(path.c_str(), &st) != 0)
        return ": the file " + path + " is missing";
    return ": the file " + path + " does not load";
}

// A line of the settings file meant as a section header that is none ("PP_ASS_PROGRAMSET]",
// "[PP_ASS_PROGRAMSET"): the INI reader is lenient and would read the keys below it into the
// section before. The place and the line, or "" when every header is whole.
std::string BrokenSectionHeader(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string text = plat::TrimBlanks(line, " \t\r");
        if (text.empty() || text[0] == ';' || text[0] == '#' || text.find('=') != std::string::npos)
            continue;
        const bool opens = text.front() == '[';
        const bool closes = text.back() == ']';
        if ((opens || closes) && !(opens && closes && text.size() > 2))
            return path + " line " + std::to_string(number) + ": \"" + text +
                   "\" is no section header ([NAME]), so the keys below it are not read where they belong";
    }
    return {};
}

// What a job leaves for the driver: the text of its result line, and its exit code (kExitOk, or
// kExitPartial when it did not do all of its work). `errors` counts the errors the job reported.
struct JobResult {
    std::string text;
    int exit = kExitOk;
    int errors = 0;
    // The job did not do all of it: the exit code says so (the output and the log say what). A
    // code already set stays.
    void Partial()
    {
        if (exit == kExitOk)
            exit = kExitPartial;
    }
    // Partial when the job reported an error.
    void PartialOnError()
    {
        if (errors > 0)
            Partial();
    }
};

struct Job {
    std::string name;
    std::size_t minArgs;
    std::size_t maxArgs; // SIZE_MAX: any number
    // The job's result; false when its arguments are wrong.
    std::function<bool(CJobEngine&, const std::vector<std::string>&, JobResult&, std::ostream&)> run;
    // Whether an error the job reported makes its run partly done (false: the job says so itself).
    bool errorsArePartial = true;
};

bool ToInt(const std::string& text, int& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0')
        return false;
    value = static_cast<int>(v);
    return true;
}

// A job that cannot run on what it was given: its own message and exit code, no result line.
struct JobFailure {
    int code;
    std::string text;
};

// The jobs' result 0 (or -1, -2) means both "nothing to do" and "the server does not answer":
// after such a result the driver checks the address itself, as the job did, and a server that does
// not answer ends the run as one that could not start.
void RequireAnswer(CJobEngine& e, const std::string& job, const std::string& what, const std::string& address,
                   std::uint16_t port)
{
    if (address.empty())
        throw JobFailure{kExitConfig, job + ": no address of " + what + " is set"};
    if (e.Platform().checkIp && e.Platform().checkIp(1, address, port) >= 1)
        return;
    throw JobFailure{kExitUnavailable, job + ": " + what + " " + address +
                                           (port ? ":" + std::to_string(port) : std::string()) +
                                           " does not answer; nothing was done"};
}

// A database the job needed did not open, and the job did none of its work: the run could not
// start. (A job that did some of it before is partly done: the error it reported says so.)
void RequireDatabases(CJobEngine& e, const std::string& job, bool didWork)
{
    if (didWork || e.GetUnopenedDatabases().empty())
        return;
    throw JobFailure{kExitUnavailable, job + ": the database does not open (" +
                                           e.GetUnopenedDatabases().front() + "); nothing was done"};
}

// The [USERFILE] count of the settings is a whole number of at most kMaxUserFiles (the keys
// USERFILE000_ to USERFILE999_); else the job does not run (78), and says so.
void RequireUserFileCount(CJobEngine& e, const std::string& job)
{
    const std::string text = plat::TrimBlanks(
        CSchedulerInfo::GetProfileString(e.Info().GetConfigFilePath(0), "USERFILE", "USERFILE_COUNT", "0"),
        " \t");
    const bool number = std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!number)
        throw JobFailure{kExitConfig, job + ": [USERFILE] USERFILE_COUNT=" + text + " of " +
                                          e.Info().GetConfigFileName(0) +
                                          " is no number of user-file definitions; nothing was done"};
    const std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
    if (digits.size() > 4 || SchedAtoi(digits) > CJobEngine::kMaxUserFiles)
        throw JobFailure{kExitConfig, job + ": [USERFILE] USERFILE_COUNT=" + text + " is above " +
                                          std::to_string(CJobEngine::kMaxUserFiles) +
                                          " (keys USERFILE000_ to USERFILE999_): no user-file definition is "
                                          "read; nothing was done"};
}

// The settings a data file is made by: the file format PP_ITEM_DATAFILEFORMATCODE is a file format
// define (FF) of the definitions, and a scale group PP_ITEM_SCALEGROUPNAME of the scale address
// file names scales there; else no data file can be made (78).
void RequireDataFileSettings(CJobEngine& e, const std::string& job)
{
    const _programsetting& p = e.Info().GetProgramSetting();
    _recordhead* format = nullptr;
    if (!e.Info().GetDefine415(p.dataFileFormatCode, std::string(), format) || !format ||
        format->kind != "FF")
        throw JobFailure{kExitConfig,
                         job + ": PP_ITEM_DATAFILEFORMATCODE=" + std::to_string(p.dataFileFormatCode) +
                             " is no file format (FF) of the definitions; no data file made"};
    std::vector<std::string> members;
    if (p.scaleGroupType == 0 && !p.scaleGroupName.empty() && !e.GetGroupScaleAddresses(&members))
        throw JobFailure{kExitConfig, job + ": the scale group PP_ITEM_SCALEGROUPNAME=" + p.scaleGroupName +
                                          " names no scale of the scale address file; no data file made"};
}

// The server of the copy and statistics jobs (PP_ITEM_SERVERDBIP, PP_ITEM_SERVERDBPORT).
void RequireServer(CJobEngine& e, const std::string& job)
{
    RequireAnswer(e, job, "the server", e.Info().GetPropertyString(301024, 0, 0),
                  static_cast<std::uint16_t>(e.Info().GetPropertyInt(301025, 0, 0)));
}

// Copy jobs A and B: a run that stopped short says why. The server (a batch could not be
// committed or settled, the batch table locked or not answering): could not do its work, 69; the
// server's batch table that this login may not make, read or write: 78; the local database: partly
// done, 3 (the message goes to the log).
void TellCopyStop(CJobEngine& e, const std::string& job, JobResult& r)
{
    const std::string text = job + ": " + e.LastCopyStopText();
    switch (e.LastCopyStop()) {
    case CJobEngine::CopyStop::None:
        return;
    case CJobEngine::CopyStop::Server:
        throw JobFailure{kExitUnavailable, text};
    case CJobEngine::CopyStop::BatchTable:
        throw JobFailure{kExitConfig, text};
    case CJobEngine::CopyStop::Local:
        if (e.Platform().reportError)
            e.Platform().reportError(text);
        r.Partial();
        return;
    }
}

// One row a line, its texts separated by tabs; a tab or line end inside a text is written as a
// blank, so that the line keeps its fields.
void PrintRow(std::ostream& out, const std::vector<std::string>& texts)
{
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i)
            out << '\t';
        std::string text = texts[i];
        for (char& c : text)
            if (c == '\t' || c == '\r' || c == '\n')
                c = ' ';
        out << text;
    }
    out << "\n";
}

// Reads a block file of records `stride` bytes apart. The largest block a scale sends is the head and
// 65535 records (the count is 16 bits): a longer file, or a device that never ends, is refused
// after that many bytes, so nothing is read whole that cannot be a block.
std::string ReadBlockFile(const std::string& path, std::size_t stride)
{
    const std::size_t largest = kReceivedBlockFileHead + 65535 * stride;
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        throw JobFailure{kExitNoInput,
                         "receive: cannot open the block file " + path + ": " + std::strerror(errno)};
    std::string bytes;
    char buffer[65536];
    while (bytes.size() <= largest) {
        file.read(buffer, static_cast<std::streamsize>(
                              std::min<std::size_t>(sizeof buffer, largest + 1 - bytes.size())));
        bytes.append(buffer, static_cast<std::size_t>(file.gcount()));
        if (file.gcount() == 0 || !file)
            break;
    }
    if (file.bad())
        throw JobFailure{kExitNoInput, "receive: cannot read the block file " + path};
    if (bytes.size() > largest)
        throw JobFailure{kExitData, "receive: " + path + " is larger than the largest block (" +
                                        std::to_string(kReceivedBlockFileHead) + " + 65535 x " +
                                        std::to_string(stride) + " = " + std::to_string(largest) + " bytes)"};
    if (bytes.size() < kReceivedBlockFileHead)
        throw JobFailure{kExitData, "receive: " + path + " holds " + std::to_string(bytes.size()) +
                                        " bytes, less than the block head (" +
                                        std::to_string(kReceivedBlockFileHead) + ")"};
    return bytes;
}

// A row as PrintRow prints it, without the line end.
std::string PrintedRow(const std::vector<std::string>& texts)
{
    std::ostringstream line;
    PrintRow(line, texts);
    std::string text = line.str();
    text.pop_back();
    return text;
}

// mark-livestock: the rows load-livestock printed (from FILE, or from standard input when none or
// "-" is named; its result line and blank lines are skipped) are marked as sent, each only while
// it is still waiting as printed: the update's condition holds all 12 texts, so a row put into the
// slot after the load stays waiting. Each row not marked is named; the result is the number marked.
bool MarkLivestock(CJobEngine& e, const std::vector<std::string>& a, JobResult& r, std::ostream&)
{
    std::ifstream file;
    std::istream* in = &std::cin;
    if (!a.empty() && a[0] != "-") {
        file.open(a[0], std::ios::binary);
        if (!file.is_open())
            throw JobFailure{kExitNoInput,
                             "mark-livestock: cannot open " + a[0] + ": " + std::strerror(errno)};
        in = &file;
    }
    // The rows waiting, by the line load-livestock prints for each.
    CJobEngine::RecordArray waiting;
    e.LoadLivestockToSend(&waiting);
    std::map<std::string, std::size_t> printed;
    for (std::size_t i = 0; i < waiting.size(); ++i)
        printed.emplace(PrintedRow(waiting[i]), i);
    CJobEngine::RecordArray rows;
    std::vector<std::string> lines; // of each row handed to the engine, its line and texts
    std::vector<std::string> notMarked;
    auto describe = [](int number, const std::string& line) {
        std::vector<std::string> texts;
        std::istringstream fields(line);
        for (std::string text; std::getline(fields, text, '\t');)
            texts.push_back(text);
        return "line " + std::to_string(number) +
               (texts.size() > 1 ? " (LS_INDEX " + texts[0] + ", " + texts[1] + ")" : std::string());
    };
    std::string line;
    std::set<std::string> taken; // a row named twice is marked once
    for (int number = 1; std::getline(*in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.rfind("result: ", 0) == 0 || taken.count(line))
            continue;
        taken.insert(line);
        const auto found = printed.find(line);
        if (found == printed.end()) {
            notMarked.push_back(describe(number, line));
            continue;
        }
        rows.push_back(waiting[found->second]);
        lines.push_back(describe(number, line));
    }
    if (file.is_open() ? file.bad() : in->bad())
        throw JobFailure{kExitNoInput,
                         "mark-livestock: cannot read " + (a.empty() ? std::string("standard input") : a[0])};
    std::vector<std::size_t> refused;
    if (!rows.empty() && e.MarkLivestockSent(rows, &refused) == 0)
        throw JobFailure{kExitUnavailable,
                         "mark-livestock: the local database does not open; nothing marked"};
    for (const std::size_t at : refused)
        notMarked.push_back(lines[at]);
    r.text = std::to_string(rows.size() - refused.size());
    for (const std::string& what : notMarked)
        if (e.Platform().reportError)
            e.Platform().reportError(
                "mark-livestock: " + what +
                " not marked: no such row is waiting (sent already, changed, or its slot "
                "holds another row now)");
    if (!notMarked.empty())
        r.Partial();
    return true;
}

// A block file handed to the engine as the communication library hands a received block: the
// packet points at the block head, the head at the records that follow the file's head. A report
// block then lowers the remaining weights of the livestock individuals its stored records sold,
// and the rows sold out are printed, one a line.
bool Receive(CJobEngine& e, const std::vector<std::string>& a, JobResult& r, std::ostream& out)
{
    const std::string& letter = a[1];
    int model = 0;
    int version = 0;
    if ((letter != "H" && letter != "E" && letter != "Y") || (a.size() > 3 && !ToInt(a[3], model)) ||
        (a.size() > 4 && !ToInt(a[4], version)) || model < 0 || model > 65535)
        return false;
    const bool report = letter != "H";
    const std::size_t stride = report ? kReportRecordSize : kSaleRecordStride;
    const std::string bytes = ReadBlockFile(a[2], stride);
    ReceivedRecordBlock block;
    std::memcpy(block.byHead, bytes.data(), sizeof block.byHead);
    block.wRecordCount = GetU16(reinterpret_cast<const uint8_t*>(bytes.data()) + kReceivedCountOffset);
    block.lpRecords = reinterpret_cast<const uint8_t*>(bytes.data()) + kReceivedBlockFileHead;
    block.nRecordBytes = bytes.size() - kReceivedBlockFileHead;
    // A head counting more records than the file holds is said by the engine, which stores the
    // records held.
    INTERPRETER_PACKET packet;
    packet.byDataCode = static_cast<uint8_t>(letter[0]);
    packet.lpszAddress = a[0].c_str();
    packet.wModel = 100;
    packet.wDeviceModel = static_cast<uint16_t>(model);
    packet.nVersionMajor = version;
    packet.lpData = &block;
    packet.wDataLength = sizeof block;
    // The store record the engine's start loads, as the file location setting says.
    e.Info().LoadStoreInfo(e.Info().GetPropertyInt(301067, 0, 0));
    const int stored = e.OnReceiveData(packet);
    RequireDatabases(e, "receive", stored > 0);
    r.text = std::to_string(stored);
    // A block that stopped keeps the records stored before: the rest is to be sent again (the
    // records stored before are skipped). A block shorter than its head says is partly received.
    if (static_cast<std::size_t>(std::max(stored, 0)) + e.GetSkippedReceivedRecords() < block.wRecordCount)
        r.Partial();
    if (report && stored > 0) {
        // The records stored in this run, and only those: a record that was not stored, or was
        // stored before, lowers nothing, so that each lowers its weight once.
        std::string storedRecords;
        for (const std::size_t at : e.GetStoredReportRecords())
            storedRecords.append(bytes, kReceivedBlockFileHead + at * kReportRecordSize, kReportRecordSize);
        block.lpRecords = reinterpret_cast<const uint8_t*>(storedRecords.data());
        block.wRecordCount = static_cast<uint16_t>(e.GetStoredReportRecords().size());
        block.nRecordBytes = storedRecords.size();
        std::vector<std::vector<std::string>> soldOut;
        e.UpdateLivestockRemainWeight(packet, &soldOut);
        for (const std::vector<std::string>& row : soldOut)
            PrintRow(out, row);
    }
    return true;
}

// The received folder as the import reads it (PP_ITEM_LOCALFILEPATH without a trailing "\\").
std::string ReceivedFolder(CJobEngine& e)
{
    std::string folder = e.Info().GetFolderSetting().localFilePath;
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    return folder;
}

// After an import: a livestock file stays in the received folder. The files that are done with
// (every row stored, refused with a logged reason, or blank) are deleted; a file with a row that
// did not go in for another reason (rolled back, a failed look-up) stays, is named in the job's
// log, and the next import stores its rows not yet stored (the record of stored rows keeps it
// from storing any row twice).
void DeleteImportedLivestockFiles(CJobEngine& e)
{
    std::vector<std::string> done;
    for (const CJobEngine::ImportedFile& f : e.GetImportedFiles()) {
        if (f.kind < CJobEngine::kKindIndividuals || f.kind > CJobEngine::kKindWeights)
            continue;
        if (f.complete)
            done.push_back(f.name);
        else if (f.refusedWhole)
            continue; // moved aside, said so
        else if (e.Platform().reportError)
            e.Platform().reportError(f.name + ": " + std::to_string(f.stored) + " of " +
                                     std::to_string(f.rows) +
                                     " rows stored; the file stays in the received folder, and the next "
                                     "import-received stores the rows not yet stored");
    }
    if (!done.empty())
        e.DeleteReceivedFiles(done, ReceivedFolder(e));
}

// Appends one line (the time, the text, CR LF) to a log file in one write of a file opened for
// appending, so that the lines of jobs running at the same time never mix; best effort. The text's
// control characters are escaped (a name or an error from outside never begins a line of its own);
// a link, a FIFO or a file that is not the user's or the log folder group's is not written into
// (the line is dropped: the jobs' errors are on standard error as well). The file is made
// group-writable as the umask allows, for a log folder shared with the group.
void AppendLogLine(const std::string& path, const std::string& text)
{
    if (path.empty())
        return;
    CSchedulerInfo::CreateFolderPath(path, 1);
    const std::string line = plat::Clock::Now().Format() + " " + plat::EscapeControls(text) + "\r\n";
    const int fd = plat::OpenLogForAppend(path, nullptr, 0664);
    if (fd < 0)
        return;
    if (::write(fd, line.data(), line.size()) < 0) {
        // A log line that cannot be written is lost; the job goes on.
    }
    ::close(fd);
}

// The uploader's waiter, shared with the launcher's thread that waits for the uploader to end.
struct UploadWatch {
    std::mutex lock;
    plat::CopyDataReceiver* receiver = nullptr; // while the run is alive
    bool ended = false;                         // set on the loop once the uploader's reports are in
};

// What one scale made of a data file.
struct ScaleOutcome {
    int delivered = 0; // records the scale took
    bool final = false;
    bool sent = false;
    bool changedTexts = false;        // it took the file with texts its code page does not hold
    std::string message;              // the final report's text
    std::vector<std::string> remarks; // records sent otherwise than written (the uploader's words)
    // Per record kind (its layout id): the records not sent and the uploader's reason.
    std::map<std::string, std::pair<int, std::string>> notSent;
};

// The uploader on one data file, for the scales `order` of its scale lines: its reports, taken on
// this thread's loop, become the scales' results (SetScaleResult for each record, SetScaleResult2
// for the scale's end) and a transmission-log row each. The run ends when every scale has its
// final report or the uploader has ended; a scale without a final report then counts as failed.
// 1 when the uploader started (and `outcome` holds every scale of `order`), else 0.
int RunUploaderOn(CJobEngine& e, const std::string& path, const PutFileContentsRead& put,
                  const std::vector<std::string>& order, std::map<std::string, ScaleOutcome>& outcome)
{
    const _programsetting& settings = e.Info().GetProgramSetting();
    std::vector<std::string> kinds; // the record kind of each data record, by ordinal
    for (const PutFileRecord& record : put.records)
        if (IsPutDataRecord(record.tokens))
            kinds.push_back(record.tokens.size() > 2 ? UnescapePutText(record.tokens[2]) : std::string());
    const int records = static_cast<int>(kinds.size());

    plat::PlainEventLoop loop;
    auto watch = std::make_shared<UploadWatch>();
    std::map<std::string, ScaleOutcome> scales;
    for (const std::string& address : order)
        scales[address] = ScaleOutcome();
    // A report on the scale at `address` (the job knows its scales by their addresses).
    auto report = [&](const std::string& address, const PutProgress& p) {
        const auto found = scales.find(address);
        if (found == scales.end() || found->second.final)
            return; // not a scale of this file, or one that has ended
        ScaleOutcome& scale = found->second;
        TransmitLogEntry entry;
        entry.address = address;
        entry.firstResult = p.nStatus;
        entry.secondCount = records;
        if (p.nAction == PUT_ACTION_STEP) {
            if (p.nStatus == PUT_STATUS_SUCCESS) {
                ++scale.delivered;
                if (!p.message.empty())
                    scale.remarks.push_back(p.message);
            } else if (p.nStatus == PUT_STATUS_NOT_SENT) {
                const std::string kind = p.nValue >= 1 && p.nValue <= records
                                             ? kinds[static_cast<std::size_t>(p.nValue - 1)]
                                             : std::string("?");
                auto& [count, reason] = scale.notSent[kind];
                ++count;
                reason = p.message;
            }
            e.SetScaleResult(address, p.nStatus);
        } else if (p.nAction == PUT_ACTION_FINAL) {
            scale.final = true;
            scale.message = p.message;
            scale.changedTexts = p.nStatus == PUT_STATUS_CHANGED_TEXTS;
            e.SetScaleResult2(address, p.nStatus);
            if (!PutStatusTookAll(p.nStatus))
                e.SetScaleResult(address, PUT_STATUS_FAILURE);
            entry.secondResult = p.nStatus;
            e.RemoveScaleEntry(address);
        } else {
            return;
        }
        entry.firstCount = scale.delivered;
        if (e.IsLogDbOpen())
            e.WriteTransmitLog(entry);
    };
    plat::MessageTarget target(
        [&](unsigned msg, std::uintptr_t, std::intptr_t l) -> std::intptr_t {
            if (msg != plat::WM_COPYDATA || !l)
                return 0;
            const auto* data = reinterpret_cast<const plat::CopyDataStruct*>(l);
            PutProgress p;
            if (ReadPutProgress(data->lpData, data->cbData, p))
                report(PutScaleAddress(p.address), p); // the uploader names it "address:port"
            return 1;
        },
        &loop);
    plat::CopyDataReceiver receiver(target.handle(), sizeof(PutProgressRecord));
    if (!receiver.Open()) {
        if (e.Platform().reportError)
            e.Platform().reportError("No channel for the uploader's reports: " + receiver.Error());
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(watch->lock);
        watch->receiver = &receiver;
    }
    e.SetUploaderEndedCall([watch] {
        std::lock_guard<std::mutex> lock(watch->lock);
        if (watch->receiver)
            watch->receiver->PostWhenDrained([watch] { watch->ended = true; });
    });
    auto finish = [&] {
        std::lock_guard<std::mutex> lock(watch->lock);
        watch->receiver = nullptr;
    };

    const int started =
        e.RunPutDownload(path, settings.shopName, "Scheduler", receiver.ChannelId(), 1, 0, "");
    if (started != 1) {
        finish();
        return 0;
    }
    for (const std::string& address : order)
        e.AddPendingScale(address);
    while (!e.GetPendingScales().empty() && !watch->ended)
        loop.RunUntil([&] { return e.GetPendingScales().empty() || watch->ended; }, 60000);
    finish();
    // Scales the uploader ended without.
    for (const std::string& address : order) {
        if (scales[address].final)
            continue;
        PutProgress p;
        p.nAction = PUT_ACTION_FINAL;
        p.nStatus = PUT_STATUS_FAILURE;
        p.address = address;
        p.message = "the uploader ended without its report";
        report(address, p);
    }
    e.CloseLogDb();
    for (const std::string& address : order) {
        const auto found = e.GetScaleResults().find(address);
        scales[address].sent = found != e.GetScaleResults().end() && found->second == "1";
    }
    outcome = std::move(scales);
    return 1;
}

// What run-upload tells: lines for the output, each also in the command log where `log` says so,
// and the lines of the transmission log.
class UploadReport {
public:
    explicit UploadReport(CJobEngine& e) : m_engine(e)
    {
        m_commandLog = e.GetLogFilePath(12);
        m_transmitLog = e.GetLogFilePath(13);
    }
    // Starts the lines of the next file the uploader ran on.
    void StartFile(const std::string& name) { m_files.push_back(name); }
    void Say(const std::string& text, bool log)
    {
        m_lines.push_back({m_files.size(), text});
        if (log)
            AppendLogLine(m_commandLog, text);
    }
    // An error: standard error and the command log; with Fault, the output too.
    void Error(const std::string& text) const
    {
        if (m_engine.Platform().reportError)
            m_engine.Platform().reportError(text);
    }
    void Fault(const std::string& text)
    {
        m_lines.push_back({0, text});
        Error(text);
    }
    // The scales of one file the uploader ran on.
    void Scales(const std::string& file, const std::vector<std::string>& order,
                const std::map<std::string, ScaleOutcome>& outcome)
    {
        for (const std::string& address : order) {
            const ScaleOutcome& scale = outcome.at(address);
            Say("scale " + address + ": " + (scale.sent ? "sent" : "failed"), false);
            AppendLogLine(m_transmitLog,
                          file + " " + address + ": " +
                              (scale.sent ? std::string("sent") : "failed (" + scale.message + ")"));
        }
        // Then what each scale was sent otherwise than written, and what it was not sent.
        for (const std::string& address : order) {
            const ScaleOutcome& scale = outcome.at(address);
            for (const std::string& remark : scale.remarks)
                Say("scale " + address + ": " + remark, true);
            for (const auto& [kind, notSent] : scale.notSent) {
                _recordhead* layout = nullptr;
                const std::string name = m_engine.Info().GetLayoutDefine(SchedAtoi(kind), layout) && layout
                                             ? " (" + layout->name + ")"
                                             : std::string();
                Say("scale " + address + ": " + std::to_string(notSent.first) + " record" +
                        (notSent.first == 1 ? "" : "s") + " of kind " + kind + name + " not sent" +
                        (notSent.second.empty() ? std::string() : ": " + notSent.second),
                    true);
            }
        }
    }
    // Writes the output: when the uploader ran on more than one file, each file's lines follow a
    // line naming it.
    void Print(std::ostream& out) const
    {
        std::size_t shown = 0;
        for (const auto& [file, text] : m_lines) {
            if (m_files.size() > 1 && file != 0 && file != shown) {
                out << "file " << m_files[file - 1] << "\n";
                shown = file;
            }
            out << text << "\n";
        }
    }

private:
    CJobEngine& m_engine;
    std::string m_commandLog;
    std::string m_transmitLog;
    std::vector<std::string> m_files;
    std::vector<std::pair<std::size_t, std::string>> m_lines; // the file (from 1; 0 none), the text
};

// The uploader of the work folder is there; else the run could not start.
void RequireUploader(CJobEngine& e)
{
    std::string uploader;
    const int fd = e.OpenUploader(uploader);
    if (fd >= 0)
        ::close(fd);
    else
        throw JobFailure{kExitUnavailable, "run-upload: no uploader " + uploader +
                                               " (in a work folder other than the program folder, link the "
                                               "program folder's roz.ero there); nothing was sent"};
}

// Reads a data file as the uploader will: "" when it reads as written and names a scale, else why
// it cannot be sent.
std::string ReadDataFile(const std::string& path, PutFileContentsRead& put, bool& missing)
{
    // A link in the queue is a fault of the file, not of the run: it is not followed (the queue
    // may be shared), and it is moved aside like any file that cannot be read. The file is read as
    // a regular file without waiting: a FIFO in the queue is refused, not waited on.
    struct stat st;
    missing = false;
    if (::lstat(plat::ResolveCase(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return "it is a link, which is not followed";
    std::string bytes;
    if (!plat::ReadNoLink(plat::ResolveCase(path), bytes)) {
        missing = errno == ENOENT;
        return missing ? "it cannot be opened" : "it is not a regular file that can be read";
    }
    std::istringstream in(bytes);
    if (!ReadPutFileRecords(in, put))
        return "it cannot be read";
    if (!put.faults.empty())
        return put.faults.front();
    for (const PutFileRecord& record : put.records)
        if (IsPutScaleRecord(record.tokens))
            return {};
    return "it has no scale line";
}

// The scales of a data file in the order of its scale lines, each with the lines of its records.
std::vector<std::pair<std::string, std::vector<std::pair<int, int>>>>
FileScales(const PutFileContentsRead& put)
{
    std::vector<std::pair<std::string, std::vector<std::pair<int, int>>>> scales;
    for (const PutFileRecord& record : put.records) {
        if (!IsPutScaleRecord(record.tokens))
            continue;
        const std::string address = UnescapePutText(record.tokens[1]);
        auto found =
            std::find_if(scales.begin(), scales.end(), [&](const auto& s) { return s.first == address; });
        if (found == scales.end())
            found = scales.insert(scales.end(), {address, {}});
        found->second.push_back({record.firstLine, record.lastLine});
    }
    return scales;
}

// A data file outside the queue: the uploader on the whole file, which stays where it is.
bool SendOutsideQueue(CJobEngine& e, const std::string& path, JobResult& r, std::ostream& out)
{
    PutFileContentsRead put;
    bool missing = false;
    const std::string fault = ReadDataFile(path, put, missing);
    if (missing)
        throw JobFailure{kExitNoInput, "run-upload: no data file " + path};
    if (!fault.empty()) {
        if (e.Platform().reportError)
            for (const std::string& text : put.faults.empty() ? std::vector<std::string>{fault} : put.faults)
                e.Platform().reportError("The data file " + path + " is not sent: " + text);
        r.Partial();
        return true;
    }
    RequireUploader(e);
    std::vector<std::string> order;
    for (const auto& [address, lines] : FileScales(put))
        order.push_back(address);
    std::map<std::string, ScaleOutcome> outcome;
    const int started = RunUploaderOn(e, path, put, order, outcome);
    r.text = std::to_string(started);
    if (started != 1)
        throw JobFailure{kExitUnavailable, "run-upload: the uploader did not start; nothing was sent"};
    UploadReport report(e);
    report.StartFile(path);
    report.Scales(path, order, outcome);
    report.Print(out);
    for (const std::string& address : order)
        if (!outcome[address].sent || outcome[address].changedTexts)
            r.Partial(); // a scale failed, or got texts otherwise than written
    return true;
}

// run-upload. A data file stays in the queue until every scale of its scale lines has it; the
// record beside it (CJobEngine::ReadSentScales) names the scales that have. The queue is walked
// oldest file first (newest first with PP_ITEM_DATADOWNLOADOPTION=1), and the uploader gets a
// copy of each file (<name>.upload) holding only the scale lines of the scales that still need
// it and wait for no file before it in the walk: a scale that fails a file waits for it, and gets
// no later file, until it has taken it; the other scales go on. Newest first, a scale gets the
// newest file naming it and no older one: once it has taken it, the older files wait for it no
// more. A scale that has left the scale group PP_ITEM_SCALEGROUPNAME waits for nothing. A file
// every scale of which has it leaves the queue as .put; one that cannot be sent as it is (the
// uploader would misread it, it names no scale) is moved aside as .bad, and the walk goes on.
// With FILE of the queue, only that file is sent, to the scales that still need it and wait for
// no file before it. The result is the number of files the uploader ran on.
bool RunUpload(CJobEngine& e, const std::vector<std::string>& a, JobResult& r, std::ostream& out)
{
    namespace fs = std::filesystem;
    const _programsetting& settings = e.Info().GetProgramSetting();
    r.text = "0";
    std::string queue;
    e.Info().MakeFilePath(queue, e.Info().GetFolderSetting().localFilePath, std::string(),
                          CJobEngine::kPathJobFiles, 0);
    queue = plat::ResolveCase(queue);
    const std::vector<std::string> names = e.ListQueuedDataFiles(settings.downloadMode);
    std::string only; // the file named, when it is a data file of the queue
    if (!a.empty()) {
        std::error_code fileError, queueError;
        const fs::path file(a[0]);
        const fs::path folder = fs::weakly_canonical(fs::absolute(file, fileError).parent_path(), fileError);
        const bool inQueue =
            !fileError && !queue.empty() && folder == fs::weakly_canonical(queue, queueError) && !queueError;
        for (const std::string& name : names)
            if (inQueue && plat::ToUpperAscii(name) == plat::ToUpperAscii(file.filename().string()))
                only = name;
        if (only.empty())
            return SendOutsideQueue(e, a[0], r, out);
    }
    if (names.empty()) {
        out << "nothing to send: no data file in the queue " << e.Info().GetFolderSetting().localFilePath
            << "\n";
        return true;
    }
    RequireUploader(e);
    std::vector<std::string> members;
    const bool group = e.GetGroupScaleAddresses(&members);
    auto member = [&](const std::string& address) {
        return !group || std::find(members.begin(), members.end(), address) != members.end();
    };
    const bool newest = settings.downloadMode == CSchedulerInfo::kDownloadNewest;
    std::set<std::string> held;               // scales that get no further file in this walk
    std::map<std::string, std::string> waits; // the first file each scale still waits for
    std::set<std::string> superseded;         // newest first: scales that have a newer file
    UploadReport report(e);
    int uploads = 0;
    bool stopped = false;      // the uploader did not start: no further file is tried
    bool changedTexts = false; // a scale took a file with texts its code page does not hold
    for (const std::string& name : names) {
        const bool chosen = only.empty() || name == only;
        const std::string path = queue + "/" + name;
        PutFileContentsRead put;
        bool missing = false;
        const std::string fault = ReadDataFile(path, put, missing);
        if (missing)
            continue; // gone since the listing
        if (!fault.empty()) {
            if (!chosen)
                continue;
            std::string aside;
            if (e.BackupDataFile(queue, name, "bad", 1, &aside) != 0) {
                e.RemoveSentScales(path);
                report.Fault("The data file " + path + " is not sent: " + fault + "; it is moved aside as " +
                             fs::path(aside).filename().string());
            } else {
                report.Fault("The data file " + path + " is not sent: " + fault +
                             "; it cannot be moved aside and stays in the queue");
            }
            if (!only.empty())
                break;
            continue;
        }
        const auto scales = FileScales(put);
        std::set<std::string> sent = e.ReadSentScales(path);
        const std::set<std::string> recorded = sent;
        if (newest)
            for (const auto& [address, lines] : scales)
                if (superseded.count(address))
                    sent.insert(address);
        std::vector<std::string> take;
        std::vector<std::pair<int, int>> drop;
        for (const auto& [address, lines] : scales) {
            const bool needs = !sent.count(address) && member(address);
            if (needs && chosen && !stopped && !held.count(address)) {
                take.push_back(address);
                continue;
            }
            if (needs) {
                held.insert(address);
                waits.emplace(address, name);
            }
            drop.insert(drop.end(), lines.begin(), lines.end());
        }
        if (!take.empty()) {
            const std::string copy = queue + "/" + name.substr(0, name.size() - 4) + ".upload";
            std::map<std::string, ScaleOutcome> outcome;
            const int started =
                e.WriteUploadCopy(path, copy, drop) ? RunUploaderOn(e, copy, put, take, outcome) : 0;
            ::unlink(copy.c_str());
            if (started == 1) {
                ++uploads;
                report.StartFile(name);
                report.Scales(name, take, outcome);
            } else {
                stopped = true;
                report.Error("run-upload: the uploader did not start on " + name +
                             "; no further file is sent");
            }
            for (const std::string& address : take) {
                if (started == 1 && outcome[address].sent) {
                    sent.insert(address);
                    changedTexts = changedTexts || outcome[address].changedTexts;
                } else {
                    held.insert(address);
                    waits.emplace(address, name);
                }
                // Newest first, a scale gets one file of the walk.
                if (newest)
                    held.insert(address);
            }
        }
        if (newest)
            superseded.insert(sent.begin(), sent.end());
        const bool complete = std::all_of(scales.begin(), scales.end(), [&](const auto& scale) {
            return sent.count(scale.first) || !member(scale.first);
        });
        bool left = false;
        if (complete && chosen) {
            left = e.BackupDataFile(queue, name, "put", 1) != 0;
            if (left)
                e.RemoveSentScales(path);
            else
                report.Error(path + " stays in the queue: it cannot be renamed to .put, and the next "
                                    "run-upload takes it again");
        }
        if (!left && sent != recorded)
            e.WriteSentScales(path, sent);
        if (!only.empty() && chosen)
            break;
    }
    for (const auto& [address, name] : waits)
        report.Say("scale " + address + ": waits for " + name, true);
    report.Print(out);
    r.text = std::to_string(uploads);
    // A scale still waits (it failed a file): partly done; the uploader that did not start at
    // all: the run could not start.
    if (stopped && uploads == 0)
        r.exit = kExitUnavailable;
    // A scale that got texts otherwise than written has the file (it is not sent again), and the
    // run says so by its exit code too.
    if (!waits.empty() || changedTexts)
        r.Partial();
    return true;
}

const std::vector<Job>& Jobs()
{
    static const std::vector<Job> jobs = {
        {"server-sync", 0, 0,
         [](CJobEngine& e, const std::vector<std::string>&, JobResult& r, std::ostream&) {
             r.text = std::to_string(e.RunServerDbSync(0));
             if (r.text == "-2") {
                 // No server chosen: none set, no backup database set, or none answers.
                 const _programsetting& p = e.Info().GetProgramSetting();
                 if (p.backupDbIp.empty() || (p.serverDbIp.empty() && p.serverDbIp2.empty()))
                     throw JobFailure{kExitConfig, "server-sync: no server (PP_ITEM_SERVERDBIP) or no backup "
                                                   "database (PP_ITEM_BACKUPDBIP) is set"};
                 if (!p.serverDbIp2.empty())
                     RequireAnswer(e, "server-sync", "the second server", p.serverDbIp2, 0);
                 if (!p.serverDbIp.empty())
                     RequireAnswer(e, "server-sync", "the server", p.serverDbIp, 0);
             }
             RequireDatabases(e, "server-sync", r.text == "1");
             return true;
         }},
        {"sync-job", 1, 2,
         [](CJobEngine& e, const std::vector<std::string>& a, JobResult& r, std::ostream&) {
             int type = 1;
             if (a.size() > 1 && !ToInt(a[1], type))
                 return false;
             const std::string& which = a[0];
             const std::string job = "sync-job " + which;
             if (which == "A" || which == "a") {
                 if (type != 1 && type != 2)
                     return false;
                 // The job's own result is always -1: what is printed is whether it did its work,
                 // 1 (the server answered, every row loaded went over, or there was none), else 0.
                 e.SyncJobA(type, 0);
                 RequireServer(e, job);
                 TellCopyStop(e, job, r);
                 r.text = r.errors > 0 ? "0" : "1";
             } else if (which == "B" || which == "b") {
                 r.text = std::to_string(e.SyncJobB(0, 0));
                 if (r.text == "0")
                     RequireServer(e, job);
                 TellCopyStop(e, job, r);
                 if (r.text == "-1")
                     r.Partial(); // the write could not start
             } else if (which == "C" || which == "c" || which == "D" || which == "d" || which == "E" ||
                        which == "e") {
                 const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(which[0])));
                 r.text = std::to_string(letter == 'C'   ? e.SyncJobC(0)
                                         : letter == 'D' ? e.SyncJobD(0)
                                                         : e.SyncJobE(0));
                 if (r.text == "0")
                     RequireServer(e, job);
             } else {
                 return false;
             }
             // The server answered (or its port is 0, and the check does not tell), but a database
             // did not open.
             RequireDatabases(e, job, SchedAtoi(r.text) > 0);
             return true;
         }},
        {"extra-sync", 0, 0,
         [](CJobEngine& e, const std::vector<std::string>&, JobResult& r, std::ostream&) {
             r.text = std::to_string(e.RunExtraSyncJobs(0));
             if (r.text == "0")
                 RequireServer(e, "extra-sync");
             RequireDatabases(e, "extra-sync", SchedAtoi(r.text) > 0);
             return true;
         }},
        {"process-data-files", 2, 2,
         [](CJobEngine& e, const std::vector<std::string>& a, JobResult& r, std::ostream&) {
             e.ProcessDataFiles(a[0], std::string(), a[1]);
             r.text = "0";
             return true;
         }},
        {"convert-command-file", 2, 2,
         [](CJobEngine& e, const std::vector<std::string>& a, JobResult& r, std::ostream&) {
             r.text = std::to_string(e.ConvertCommandFile(a[0], a[1], std::string()));
             return true;
         }},
        {"next-log-file", 1, 3,
         [](CJobEngine& e, const std::vector<std::string>& a, JobResult& r, std::ostream&) {
             int kind = 0;
             if (!ToInt(a[0], kind) || kind < 1 || kind > 3)
                 return false;
             r.text = e.FindNextLogFile(CJobEngine::kLogFile1 + kind - 1, a.size() > 1 ? a[1] : std::string(),
                                        a.size() > 2 ? a[2] : std::string());
             return true;
         }},
        {"update-server-status", 1, 1,
         [](CJobEngine& e, const std::vector<std::string>& a, JobResult& r, std::ostream&) {
             r.text = std::to_string(e.UpdateServerStatus(a[0], 0, 0, 0));
             return true;
         }},
        {"run-upload", 0, 1, &RunUpload},
        {"sync-store-files", 0, 0,
         [](CJobEngine& e, const std::vector<std::string>&, JobResult& r, std::ostream&) {
             RequireUserFileCount(e, "sync-store-files");
             r.text = std::to_string(e.SyncStoreFiles());
             if (r.text == "0") {
                 const _connectinfo& server = e.Info().GetNetworkSetting().fileServer;
                 RequireAnswer(e, "sync-store-files", "the store file server", server.address,
                               static_cast<std::uint16_t>(server.port));
                 r.Partial(); // it answered, but the exchange did not start
             }
             return true;
         }},
        {"network-elapsed", 1, 1,
         [](CJobEngine& e, const std::vector<std::string>& a, JobResult& r, std::ostream&) {
             r.text = std::to_string(e.GetElapsedSinceNetworkUpdate(a[0], 0, 0));
             return true;
         }},
        // Livestock data, statistics and the backup of the local database.
        // Livestock rows, dates and category ids for the user's own sender: loaded and printed,
        // then marked as sent once sent. Only the rows named are marked, so that a row imported
        // after the load is still waiting.
        {"load-livestock", 0, 0,
         [](CJobEngine& e, const std::vector<std::string>&, JobResult& r, std::ostream& out) {
             CJobEngine::RecordArray rows;
             r.text = std::to_string(e.LoadLivestockToSend(&rows));
             for (const CJobEngine::LivestockRow& row : rows)
                 PrintRow(out, row);
             return true;
         }},
        {"mark-livestock", 0, 1, &MarkLivestock},
        {"load-dates", 0, 0,
         [](CJobEngine& e, const std::vector<std::string>&, JobResult& r, std::ostream& out) {
             CJobEngine::DateRecord sale{}, system{};
             const int loaded = e.LoadDateInfoToSend(&sale, &system);
             r.text = std::to_string(loaded);
             if (loaded == 1)
                 for (const auto& [name, record] :
                      {std::pair<const char*, const CJobEngine::DateRecord*>{"sale date", &sale},
                       {"system date", &system}}) {
                     out << name << ":";
                     for (const std::uint8_t byte : *record)
                         out << ' ' << static_cast<int>(byte);
                     out << "\n";
                 }
             return true;
         }},
        // The dates are marked only while they are still the ones loaded (the two records as
        // load-dates printed them): a date imported after the load still waits.
        {"mark-dates", 1, 12,
         [](CJobEngine& e, const std::vector<std::string>& a, JobResult& r, std::ostream&) {
             std::string joined;
             for (const std::string& text : a)
                 joined += text + " ";
             std::istringstream numbers(joined);
             std::vector<int> sent;
             std::string number;
             while (numbers >> number) {
                 int value = 0;
                 if (!ToInt(number, value) || value < 0 || value > 255)
                     return false;
                 sent.push_back(value);
             }
             if (sent.size() != 12)
                 return false;
             CJobEngine::DateRecord sale{}, system{};
             std::vector<int> waiting;
             if (e.LoadDateInfoToSend(&sale, &system) == 1) {
                 waiting.assign(sale.begin(), sale.end());
                 waiting.insert(waiting.end(), system.begin(), system.end());
             }
             if (waiting != sent) {
                 if (e.Platform().reportError)
                     e.Platform().reportError("mark-dates: the dates waiting are not the ones named; nothing "
                                              "marked (load-dates shows them)");
                 r.text = "0";
                 r.Partial();
                 return true;
             }
             // The engine's own result is always 0: what is printed is whether the dates are marked
             // (1), that is, no longer waiting as named.
             e.MarkDateInfoSent();
             CJobEngine::DateRecord saleAfter{}, systemAfter{};
             std::vector<int> after;
             if (e.LoadDateInfoToSend(&saleAfter, &systemAfter) == 1) {
                 after.assign(saleAfter.begin(), saleAfter.end());
                 after.insert(after.end(), systemAfter.begin(), systemAfter.end());
             }
             r.text = after == sent ? "0" : "1";
             if (after == sent) {
                 if (e.Platform().reportError)
                     e.Platform().reportError("mark-dates: the dates are still waiting; not marked");
                 r.Partial();
             }
             return true;
         }},
        {"load-categories", 0, SIZE_MAX,
         [](CJobEngine& e, const std::vector<std::string>& a, JobResult& r, std::ostream& out) {
             CJobEngine::ScaleInfoMap scales;
             if (a.empty())
                 e.LoadScaleInfoMap(&scales);
             for (const std::string& address : a)
                 if (!address.empty())
                     scales[address] = std::make_unique<_scaleinfo>();
             CJobEngine::CategoryMap categories;
             r.text = std::to_string(e.LoadScaleCategories(scales, &categories));
             for (const auto& [address, ids] : categories)
                 for (std::size_t i = 0; i + 2 < ids.size(); i += 3)
                     PrintRow(out, {address, ids[i], ids[i + 1], ids[i + 2]});
             return true;
         }},
        {"report-realtime", 0, 0,
         [](CJobEngine& e, const std::vector<std::string>&, JobResult& r, std::ostream&) {
             r.text = std::to_string(e.ReportRealtimeCounts());
             if (r.text == "0")
                 RequireServer(e, "report-realtime");
             return true;
         }},
        {"report-upload", 0, 0,
         [](CJobEngine& e, const std::vector<std::string>&, JobResult& r, std::ostream&) {
             r.text = std::to_string(e.ReportUploadCounts());
             if (r.text == "0")
                 RequireServer(e, "report-upload");
             return true;
         }},
        {"backup-db", 0, 0,
         [](CJobEngine& e, const std::vector<std::string>&, JobResult& r, std::ostream&) {
             r.text = std::to_string(e.BackupLocalDatabase());
             return true;
         }},
        {"make-data-file", 0, 3,
         [](CJobEngine& e, const std::vector<std::string>& a, JobResult& r, std::ostream&) {
             std::string userFile;
             int mode = 0;
             bool named = false;
             for (std::size_t i = 0; i < a.size(); ++i) {
                 if (a[i] == "--mode" && i + 1 < a.size()) {
                     if (!ToInt(a[++i], mode))
                         return false;
                 } else if (a[i].rfind("--mode=", 0) == 0) {
                     if (!ToInt(a[i].substr(7), mode))
                         return false;
                 } else if (a[i].rfind("--", 0) != 0 && !named) {
                     userFile = a[i];
                     named = true;
                 } else {
                     return false;
                 }
             }
             RequireDataFileSettings(e, "make-data-file");
             if (mode != 1)
                 RequireUserFileCount(e, "make-data-file");
             if (named) {
                 std::vector<std::string> defines;
                 const int count = e.LoadUserFileDefines(defines);
                 std::string names;
                 bool known = false;
                 for (int i = 0; i < count; ++i) {
                     const std::string& name =
                         defines[static_cast<std::size_t>(i) * CJobEngine::kUserFileFields];
                     known = known || name == userFile;
                     names += (i ? ", " : "") + name;
                 }
                 if (!known) {
                     throw JobFailure{
                         kExitNoInput,
                         "make-data-file: " + userFile + " is no user file of [USERFILE] in Scheduler.cfg (" +
                             (names.empty() ? std::string("none is defined") : "its user files: " + names) +
                             "); no data file made"};
                 }
             }
             const int made = e.MakeDataFile(userFile, mode);
             r.text = std::to_string(made);
             if (made == CJobEngine::kNoLocalDbConnect || made == CJobEngine::kNoLocalDbQuery)
                 throw JobFailure{kExitConfig, made == CJobEngine::kNoLocalDbConnect
                                                   ? "make-data-file: no local database is set "
                                                     "(PP_ITEM_LOCALDBCONNECT); no data file made"
                                                   : "make-data-file: no query of the local database is set "
                                                     "(PP_ITEM_LOCALDBQUERY); no data file made"};
             if (made == CJobEngine::kLocalDbNotOpen)
                 throw JobFailure{kExitUnavailable,
                                  "make-data-file: the local database does not open; no data file made"};
             if (made < 0)
                 r.Partial();
             return true;
         }},
        {"make-data-file-for", 1, 1000,
         [](CJobEngine& e, const std::vector<std::string>& a, JobResult& r, std::ostream&) {
             std::vector<std::string> addresses;
             for (const std::string& arg : a) {
                 std::stringstream pieces(arg);
                 std::string address;
                 while (std::getline(pieces, address, ','))
                     if (!address.empty())
                         addresses.push_back(address);
             }
             if (addresses.empty())
                 return false;
             RequireDataFileSettings(e, "make-data-file-for");
             // A data file only for the scales of the scale group: another address would give a
             // file without a scale line.
             const _programsetting& program = e.Info().GetProgramSetting();
             if (program.scaleGroupType == 0) {
                 std::vector<std::string> members;
                 e.GetGroupScaleAddresses(&members);
                 for (const std::string& address : addresses)
                     if (std::find(members.begin(), members.end(), address) == members.end())
                         throw JobFailure{kExitUsage,
                                          "make-data-file-for: " + address +
                                              " is not a scale of the scale group " +
                                              (program.scaleGroupName.empty()
                                                   ? std::string("(PP_ITEM_SCALEGROUPNAME is empty)")
                                                   : program.scaleGroupName) +
                                              "; no data file is made"};
             }
             std::string path;
             r.text = std::to_string(e.MakeDataFileForJobs(addresses, 0, path, 0) ? 1 : 0);
             return true;
         }},
        {"receive", 3, 5, &Receive, false},
        {"import-received", 0, 0,
         [](CJobEngine& e, const std::vector<std::string>&, JobResult& r, std::ostream&) {
             RequireUserFileCount(e, "import-received");
             r.text = std::to_string(e.ImportReceivedFiles());
             RequireDatabases(e, "import-received",
                              std::any_of(e.GetImportedFiles().begin(), e.GetImportedFiles().end(),
                                          [](const CJobEngine::ImportedFile& f) { return f.stored > 0; }));
             DeleteImportedLivestockFiles(e);
             // Notes (a text cut to its column, a file read in the country's code page) are no
             // failure; a row refused or not stored, a file not begun, or an error with no file
             // read (the definitions or the database) is.
             for (const CJobEngine::ImportedFile& f : e.GetImportedFiles()) {
                 std::string stays;
                 if (!f.complete || f.refused > 0 ||
                     e.Info().MakeFilePath(stays, ReceivedFolder(e), f.name, CJobEngine::kPathJobFiles, 1))
                     r.Partial(); // a file done with that could not leave the folder among them
             }
             if (e.GetImportedFiles().empty())
                 r.PartialOnError();
             return true;
         },
         false},
        {"convert-received", 1, 1,
         [](CJobEngine& e, const std::vector<std::string>& a, JobResult& r, std::ostream&) {
             RequireUserFileCount(e, "convert-received");
             e.ConvertReceivedFiles(a[0]);
             r.text = "0";
             return true;
         }},
        {"delete-received", 0, SIZE_MAX,
         [](CJobEngine& e, const std::vector<std::string>& a, JobResult& r, std::ostream&) {
             std::vector<std::string> names = a;
             // Names of files in the received folder, never paths elsewhere.
             for (const std::string& name : names)
                 if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." ||
                     name == "..")
                     return false;
             if (names.empty()) {
                 RequireUserFileCount(e, "delete-received");
                 e.ListReceivedLivestockFiles(names, std::string());
             }
             r.text = std::to_string(e.DeleteReceivedFiles(names, ReceivedFolder(e)));
             return true;
         }},
    };
    return jobs;
}

} // namespace

int Run(const std::vector<std::string>& args, JobPlatform platform, std::ostream& out, std::ostream& err)
{
    std::string workFolder = plat::ProgramFolder();
    std::string nowText;
    std::string unitText = "days";
    std::string thresholdText = "0";
    std::size_t i = 0;
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        const std::string& option = args[i];
        if (option == "--help") {
            out << kUsage;
            return kExitOk;
        }
        if ((option == "--workdir" || option == "--now") && i + 1 < args.size()) {
            (option == "--workdir" ? workFolder : nowText) = args[++i];
            continue;
        }
        if ((option == "--network-unit" || option == "--network-threshold") && i + 1 < args.size()) {
            (option == "--network-unit" ? unitText : thresholdText) = args[++i];
            continue;
        }
        err << "Scheduler: unknown or incomplete option " << option << "\n" << kUsage;
        return kExitUsage;
    }
    if (i >= args.size()) {
        err << "Scheduler: no job named\n" << kUsage;
        return kExitUsage;
    }
    const std::string jobName = args[i];
    const std::vector<std::string> jobArgs(args.begin() + static_cast<long>(i) + 1, args.end());
    const Job* job = nullptr;
    for (const Job& j : Jobs())
        if (j.name == jobName)
            job = &j;
    if (!job || jobArgs.size() < job->minArgs || jobArgs.size() > job->maxArgs) {
        err << "Scheduler: " << (job ? "wrong arguments for " : "unknown job ") << jobName << "\n" << kUsage;
        return kExitUsage;
    }
    static const std::pair<const char*, int> kUnits[] = {{"minutes", CJobEngine::kUnitMinutes},
                                                         {"hours", CJobEngine::kUnitHours},
                                                         {"days", CJobEngine::kUnitDays},
                                                         {"weeks", CJobEngine::kUnitWeeks}};
    int unit = 0;
    for (const auto& [name, id] : kUnits)
        if (unitText == name)
            unit = id;
    int threshold = 0;
    if (unit == 0 || !ToInt(thresholdText, threshold)) {
        err << "Scheduler: --network-unit wants minutes, hours, days or weeks and --network-threshold a "
               "number\n"
            << kUsage;
        return kExitUsage;
    }
    if (!nowText.empty()) {
        const plat::DateTime now = plat::DateTime::Parse(nowText);
        if (!now.IsValid()) {
            err << "Scheduler: --now wants \"YYYY-MM-DD HH:MM:SS\", not " << nowText << "\n" << kUsage;
            return kExitUsage;
        }
        platform.now = [now] { return now; };
        plat::Clock::SetNow([now] { return now; });
    }

    CSchedulerInfo info;
    info.SetWorkDirectory(workFolder);
    if (info.GetConfigFilePath(0).empty()) {
        err << "Scheduler: configuration error: no " << info.GetConfigFileName(0) << " in " << workFolder
            << "/Config\n";
        return kExitConfig;
    }
    // One job at a time on a work folder: the lock belongs to the folder and the user, so jobs
    // started from different environments (cron has no runtime folder of the session) meet it all
    // the same, and another user who may only read the folder cannot hold it.
    plat::SingleInstanceLock lock;
    if (!lock.TryAcquireFolder(workFolder)) {
        if (lock.AlreadyHeld()) {
            err << "Scheduler: another job is running on " << workFolder;
            if (!lock.Holder().empty())
                err << " (" << lock.Holder() << ")";
            err << "\n";
            return kExitBusy;
        }
        err << "Scheduler: cannot take the lock of " << workFolder << ": " << lock.Error() << "\n";
        return kExitConfig;
    }
    const int loaded = info.Initialize();
    if (loaded < 1) {
        err << "Scheduler: configuration error: the definitions of " << workFolder << " do not load"
            << DefinitionsFault(info, loaded) << "\n";
        return kExitConfig;
    }
    if (const std::string broken = BrokenSectionHeader(info.GetConfigFilePath(0)); !broken.empty()) {
        err << "Scheduler: configuration error: " << broken << "\n";
        return kExitConfig;
    }
    // The job's errors go to standard error and to the command log.
    const std::string logPath = info.GetLogFilePath(12);
    JobResult result;
    platform.reportError = [&err, &result, logPath](const std::string& text) {
        ++result.errors;
        err << plat::EscapeControls(text) << "\n";
        AppendLogLine(logPath, text);
    };
    if (!platform.columnWidths)
        platform.columnWidths = &CSchemaFile::VarcharWidths;
    CJobEngine engine(info, std::move(platform));
    engine.SetNetworkCheck(unit, threshold);
    try {
        if (!job->run(engine, jobArgs, result, out)) {
            err << "Scheduler: wrong arguments for " << jobName << "\n" << kUsage;
            return kExitUsage;
        }
        if (job->errorsArePartial)
            result.PartialOnError();
        // The uploader's test switch makes it deliver nothing and report every record sent: a run
        // under it says so loudly and never ends as a delivery.
        if (jobName == "run-upload" && std::getenv("NORVALE_UPLOADER_DRY_RUN") && result.text != "0") {
            const std::string text = "NORVALE_UPLOADER_DRY_RUN is set: a test run, NOTHING WAS SENT to any "
                                     "scale (the lines above say what a real run would have done)";
            err << "Scheduler: " << text << "\n";
            AppendLogLine(logPath, text);
            if (result.exit == kExitOk)
                result.exit = kExitDryRun;
        }
    } catch (const JobFailure& failure) {
        err << "Scheduler: " << plat::EscapeControls(failure.text) << "\n";
        AppendLogLine(logPath, failure.text);
        return failure.code;
    }
    // A run that could not start has said why on standard error and prints no result line.
    if (result.exit != kExitOk && result.exit != kExitPartial)
        return result.exit;
    if (!engine.GetLastDataFile().empty())
        out << "data file: " << engine.GetLastDataFile() << "\n";
    out << "result: " << result.text << "\n";
    return result.exit;
}

int ReceiveBlockFile(CJobEngine& engine, const std::vector<std::string>& args, std::ostream& out,
                     std::ostream& err)
{
    if (args.size() < 3 || args.size() > 5) {
        err << "Scheduler: wrong arguments for receive\n";
        return kExitUsage;
    }
    JobResult result;
    try {
        if (!Receive(engine, args, result, out)) {
            err << "Scheduler: wrong arguments for receive\n";
            return kExitUsage;
        }
    } catch (const JobFailure& failure) {
        err << "Scheduler: " << failure.text << "\n";
        return failure.code;
    }
    out << "result: " << result.text << "\n";
    return result.exit;
}

} // namespace scheduler

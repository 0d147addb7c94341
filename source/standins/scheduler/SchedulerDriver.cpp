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
#include "platform/MessageRouter.h"
#include "platform/Path.h"
#include "platform/SingleInstance.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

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
    "  mark-livestock LS_INDEX...           the livestock rows of the indexes named marked as sent (after\n"
    "                                       your sender has sent them)\n"
    "  load-dates                           the sale date and system date waiting to be sent, as the two\n"
    "                                       6-byte records (year - 2000, month, day, hour, minute,\n"
    "                                       second); the result is 1 when there was a date to send\n"
    "  mark-dates SALE SYSTEM               the dates marked as sent, while they are still the two\n"
    "                                       records named (as load-dates printed them, each quoted:\n"
    "                                       \"24 3 5 0 0 0\" \"24 3 5 14 7 9\")\n"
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
    "                                       argument one address or several separated by commas)\n"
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
    "  run-upload [FILE]                    the uploader on FILE (default: the queue's next data file;\n"
    "                                       none queued: \"nothing to send\"),\n"
    "                                       until every scale of the file has reported or the uploader\n"
    "                                       has ended; prints \"scale <address>: sent|failed\" per scale\n"
    "                                       (the file is checked first: one the uploader would misread,\n"
    "                                       with a quote or a record left open or a scale record of fewer\n"
    "                                       than five fields, is refused with a message naming its line;\n"
    "                                       nothing starts and \"result: 0\" is printed)\n"
    "  sync-store-files                     new user files from the store's file server into the queue\n"
    "A job that ran prints \"result: <value>\" and exits 0 (process-data-files gives 0); a job that\n"
    "made a data file prints \"data file: <path>\" first.\n";

struct Job {
    std::string name;
    std::size_t minArgs;
    std::size_t maxArgs; // SIZE_MAX: any number
    // The job's result text; false when its arguments are wrong.
    std::function<bool(CJobEngine&, const std::vector<std::string>&, std::string&, std::ostream&)> run;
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

// A block file handed to the engine as the communication library hands a received block: the
// packet points at the block head, the head at the records that follow the file's head. A report
// block then lowers the remaining weights of the livestock individuals its stored records sold,
// and the rows sold out are printed, one a line.
bool Receive(CJobEngine& e, const std::vector<std::string>& a, std::string& r, std::ostream& out)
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
    r = std::to_string(stored);
    if (report && stored > 0) {
        // The records stored in this run, and only those: a record that was not stored lowers
        // nothing, so that sending it again later lowers its weight once.
        block.wRecordCount = static_cast<uint16_t>(stored);
        block.nRecordBytes = static_cast<std::size_t>(stored) * kReportRecordSize;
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
        else if (e.Platform().reportError)
            e.Platform().reportError(f.name + ": " + std::to_string(f.stored) + " of " +
                                     std::to_string(f.rows) +
                                     " rows stored; the file stays in the received folder, and the next "
                                     "import-received stores the rows not yet stored");
    }
    if (!done.empty())
        e.DeleteReceivedFiles(done, ReceivedFolder(e));
}

// After the uploader ran on a data file of the queue folder: that file, and only it, leaves the
// queue under the extension .put (numbered when the name is taken), so that the next run takes the
// next file and never sends this one a second time. A file named outside the queue stays.
void MoveSentFile(CJobEngine& e, const std::string& path)
{
    namespace fs = std::filesystem;
    std::string queue;
    e.Info().MakeFilePath(queue, e.Info().GetFolderSetting().localFilePath, std::string(),
                          CJobEngine::kPathJobFiles, 0);
    std::error_code fileError, queueError;
    const fs::path file(path);
    const fs::path folder = fs::weakly_canonical(fs::absolute(file, fileError).parent_path(), fileError);
    if (fileError || queue.empty() || folder != fs::weakly_canonical(queue, queueError) || queueError)
        return;
    if (e.BackupDataFile(queue, file.filename().string(), "put", 1) == 0 && e.Platform().reportError)
        e.Platform().reportError(path + " stays in the queue: it cannot be renamed to .put, and the next "
                                        "run-upload sends it again");
}

// The uploader's waiter, shared with the launcher's thread that waits for the uploader to end.
struct UploadWatch {
    std::mutex lock;
    plat::CopyDataReceiver* receiver = nullptr; // while the run is alive
    bool ended = false;                         // set on the loop once the uploader's reports are in
};

// One scale of the data file during the run.
struct UploadScale {
    int delivered = 0; // records the scale took
    bool final = false;
};

// The uploader on one data file: its reports, taken on this thread's loop, become the scales'
// results (SetScaleResult for each record, SetScaleResult2 for the scale's end) and a log row
// each. The run ends when every scale of the file has its final report or the uploader has
// ended; a scale without a final report then counts as failed.
bool RunUpload(CJobEngine& e, const std::vector<std::string>& a, std::string& r, std::ostream& out)
{
    const _programsetting& settings = e.Info().GetProgramSetting();
    const std::string path = a.empty() ? e.FindDataFile(settings.downloadMode) : a[0];
    r.assign(1, '0');
    if (path.empty()) {
        if (a.empty() && !e.GetPendingDataFile())
            out << "nothing to send: no data file in the queue " << e.Info().GetFolderSetting().localFilePath
                << "\n";
        return true;
    }
    // The file's records as the uploader will read them. A file it would read otherwise than it
    // was written (a scale dropped, two records joined) is refused before anything starts.
    PutFileContentsRead put;
    {
        std::ifstream in(plat::ResolveCase(path), std::ios::binary);
        if (in && (!ReadPutFileRecords(in, put) || !put.faults.empty())) {
            if (put.faults.empty())
                put.faults.push_back("it cannot be read");
            if (e.Platform().reportError)
                for (const std::string& fault : put.faults)
                    e.Platform().reportError("The data file " + path + " is not sent: " + fault);
            return true;
        }
    }

    plat::PlainEventLoop loop;
    auto watch = std::make_shared<UploadWatch>();
    std::map<std::string, UploadScale> scales;
    int records = 0;
    auto report = [&](const PutProgress& p) {
        const auto found = scales.find(p.address);
        if (found == scales.end() || found->second.final)
            return; // not a scale of this file, or one that has ended
        UploadScale& scale = found->second;
        TransmitLogEntry entry;
        entry.address = p.address;
        entry.firstResult = p.nStatus;
        entry.secondCount = records;
        if (p.nAction == PUT_ACTION_STEP) {
            if (p.nStatus == PUT_STATUS_SUCCESS)
                ++scale.delivered;
            e.SetScaleResult(p.address, p.nStatus);
        } else if (p.nAction == PUT_ACTION_FINAL) {
            scale.final = true;
            e.SetScaleResult2(p.address, p.nStatus);
            if (p.nStatus != PUT_STATUS_COMPLETE)
                e.SetScaleResult(p.address, PUT_STATUS_FAILURE);
            entry.secondResult = p.nStatus;
            e.RemoveScaleEntry(p.address);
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
                report(p);
            return 1;
        },
        &loop);
    plat::CopyDataReceiver receiver(target.handle(), sizeof(PutProgressRecord));
    if (!receiver.Open()) {
        if (e.Platform().reportError)
            e.Platform().reportError("No channel for the uploader's reports: " + receiver.Error());
        return true;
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
    r = std::to_string(started);
    if (started != 1) {
        finish();
        return true;
    }
    // The data file's scales, as the uploader takes them, are awaited.
    std::vector<std::string> order;
    for (const PutFileRecord& record : put.records) {
        if (IsPutDataRecord(record.tokens))
            ++records;
        else if (IsPutScaleRecord(record.tokens) && !scales.count(UnescapePutText(record.tokens[1]))) {
            order.push_back(UnescapePutText(record.tokens[1]));
            scales[order.back()] = UploadScale();
            e.AddPendingScale(order.back());
        }
    }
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
        report(p);
    }
    e.CloseLogDb();
    for (const std::string& address : order) {
        const auto found = e.GetScaleResults().find(address);
        const bool sent = found != e.GetScaleResults().end() && found->second == "1";
        out << "scale " << address << ": " << (sent ? "sent" : "failed") << "\n";
    }
    MoveSentFile(e, path);
    return true;
}

const std::vector<Job>& Jobs()
{
    static const std::vector<Job> jobs = {
        {"server-sync", 0, 0,
         [](CJobEngine& e, const std::vector<std::string>&, std::string& r, std::ostream&) {
             r = std::to_string(e.RunServerDbSync(0));
             return true;
         }},
        {"sync-job", 1, 2,
         [](CJobEngine& e, const std::vector<std::string>& a, std::string& r, std::ostream&) {
             int type = 1;
             if (a.size() > 1 && !ToInt(a[1], type))
                 return false;
             const std::string& which = a[0];
             if (which == "A" || which == "a")
                 r = std::to_string(e.SyncJobA(type, 0));
             else if (which == "B" || which == "b")
                 r = std::to_string(e.SyncJobB(0, 0));
             else if (which == "C" || which == "c")
                 r = std::to_string(e.SyncJobC(0));
             else if (which == "D" || which == "d")
                 r = std::to_string(e.SyncJobD(0));
             else if (which == "E" || which == "e")
                 r = std::to_string(e.SyncJobE(0));
             else
                 return false;
             return true;
         }},
        {"extra-sync", 0, 0,
         [](CJobEngine& e, const std::vector<std::string>&, std::string& r, std::ostream&) {
             r = std::to_string(e.RunExtraSyncJobs(0));
             return true;
         }},
        {"process-data-files", 2, 2,
         [](CJobEngine& e, const std::vector<std::string>& a, std::string& r, std::ostream&) {
             e.ProcessDataFiles(a[0], std::string(), a[1]);
             r.assign(1, '0');
             return true;
         }},
        {"convert-command-file", 2, 2,
         [](CJobEngine& e, const std::vector<std::string>& a, std::string& r, std::ostream&) {
             r = std::to_string(e.ConvertCommandFile(a[0], a[1], std::string()));
             return true;
         }},
        {"next-log-file", 1, 3,
         [](CJobEngine& e, const std::vector<std::string>& a, std::string& r, std::ostream&) {
             int kind = 0;
             if (!ToInt(a[0], kind) || kind < 1 || kind > 3)
                 return false;
             r = e.FindNextLogFile(CJobEngine::kLogFile1 + kind - 1, a.size() > 1 ? a[1] : std::string(),
                                   a.size() > 2 ? a[2] : std::string());
             return true;
         }},
        {"update-server-status", 1, 1,
         [](CJobEngine& e, const std::vector<std::string>& a, std::string& r, std::ostream&) {
             r = std::to_string(e.UpdateServerStatus(a[0], 0, 0, 0));
             return true;
         }},
        {"run-upload", 0, 1, &RunUpload},
        {"sync-store-files", 0, 0,
         [](CJobEngine& e, const std::vector<std::string>&, std::string& r, std::ostream&) {
             r = std::to_string(e.SyncStoreFiles());
             return true;
         }},
        {"network-elapsed", 1, 1,
         [](CJobEngine& e, const std::vector<std::string>& a, std::string& r, std::ostream&) {
             r = std::to_string(e.GetElapsedSinceNetworkUpdate(a[0], 0, 0));
             return true;
         }},
        // Livestock data, statistics and the backup of the local database.
        // Livestock rows, dates and category ids for the user's own sender: loaded and printed,
        // then marked as sent once sent. Only the rows named are marked, so that a row imported
        // after the load is still waiting.
        {"load-livestock", 0, 0,
         [](CJobEngine& e, const std::vector<std::string>&, std::string& r, std::ostream& out) {
             CJobEngine::RecordArray rows;
             r = std::to_string(e.LoadLivestockToSend(&rows));
             for (const CJobEngine::LivestockRow& row : rows)
                 PrintRow(out, row);
             return true;
         }},
        {"mark-livestock", 1, SIZE_MAX,
         [](CJobEngine& e, const std::vector<std::string>& a, std::string& r, std::ostream&) {
             CJobEngine::RecordArray rows;
             for (const std::string& text : a) {
                 int index = 0;
                 if (!ToInt(text, index) || index < 1 || index > 99)
                     return false;
                 rows.push_back({std::to_string(index)});
             }
             r = std::to_string(e.MarkLivestockSent(rows));
             return true;
         }},
        {"load-dates", 0, 0,
         [](CJobEngine& e, const std::vector<std::string>&, std::string& r, std::ostream& out) {
             CJobEngine::DateRecord sale{}, system{};
             const int loaded = e.LoadDateInfoToSend(&sale, &system);
             r = std::to_string(loaded);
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
         [](CJobEngine& e, const std::vector<std::string>& a, std::string& r, std::ostream&) {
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
                 r.assign(1, '0');
                 return true;
             }
             r = std::to_string(e.MarkDateInfoSent());
             return true;
         }},
        {"load-categories", 0, SIZE_MAX,
         [](CJobEngine& e, const std::vector<std::string>& a, std::string& r, std::ostream& out) {
             CJobEngine::ScaleInfoMap scales;
             if (a.empty())
                 e.LoadScaleInfoMap(&scales);
             for (const std::string& address : a)
                 if (!address.empty())
                     scales[address] = std::make_unique<_scaleinfo>();
             CJobEngine::CategoryMap categories;
             r = std::to_string(e.LoadScaleCategories(scales, &categories));
             for (const auto& [address, ids] : categories)
                 for (std::size_t i = 0; i + 2 < ids.size(); i += 3)
                     PrintRow(out, {address, ids[i], ids[i + 1], ids[i + 2]});
             return true;
         }},
        {"report-realtime", 0, 0,
         [](CJobEngine& e, const std::vector<std::string>&, std::string& r, std::ostream&) {
             r = std::to_string(e.ReportRealtimeCounts());
             return true;
         }},
        {"report-upload", 0, 0,
         [](CJobEngine& e, const std::vector<std::string>&, std::string& r, std::ostream&) {
             r = std::to_string(e.ReportUploadCounts());
             return true;
         }},
        {"backup-db", 0, 0,
         [](CJobEngine& e, const std::vector<std::string>&, std::string& r, std::ostream&) {
             r = std::to_string(e.BackupLocalDatabase());
             return true;
         }},
        {"make-data-file", 0, 3,
         [](CJobEngine& e, const std::vector<std::string>& a, std::string& r, std::ostream&) {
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
             r = std::to_string(e.MakeDataFile(userFile, mode));
             return true;
         }},
        {"make-data-file-for", 1, 1000,
         [](CJobEngine& e, const std::vector<std::string>& a, std::string& r, std::ostream&) {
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
             std::string path;
             r = std::to_string(e.MakeDataFileForJobs(addresses, 0, path, 0) ? 1 : 0);
             return true;
         }},
        {"receive", 3, 5, &Receive},
        {"import-received", 0, 0,
         [](CJobEngine& e, const std::vector<std::string>&, std::string& r, std::ostream&) {
             r = std::to_string(e.ImportReceivedFiles());
             DeleteImportedLivestockFiles(e);
             return true;
         }},
        {"convert-received", 1, 1,
         [](CJobEngine& e, const std::vector<std::string>& a, std::string& r, std::ostream&) {
             e.ConvertReceivedFiles(a[0]);
             r.assign(1, '0');
             return true;
         }},
        {"delete-received", 0, SIZE_MAX,
         [](CJobEngine& e, const std::vector<std::string>& a, std::string& r, std::ostream&) {
             std::vector<std::string> names = a;
             // Names of files in the received folder, never paths elsewhere.
             for (const std::string& name : names)
                 if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." ||
                     name == "..")
                     return false;
             if (names.empty())
                 e.ListReceivedLivestockFiles(names, std::string());
             r = std::to_string(e.DeleteReceivedFiles(names, ReceivedFolder(e)));
             return true;
         }},
    };
    return jobs;
}

// Appends a line to the job's log file (CR LF), best effort.
void AppendLog(const std::string& path, const std::string& text)
{
    if (path.empty())
        return;
    CSchedulerInfo::CreateFolderPath(path, 1);
    std::ofstream log(path, std::ios::binary | std::ios::app);
    log << plat::Clock::Now().Format() << " " << text << "\r\n";
}

} // namespace

std::string LockName(const std::string& workFolder)
{
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(workFolder, ec);
    std::string name("Scheduler ");
    name.append(ec ? workFolder : canonical.string());
    return name;
}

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
    plat::SingleInstanceLock lock;
    if (!lock.TryAcquire(LockName(workFolder))) {
        if (lock.AlreadyHeld()) {
            err << "Scheduler: another job is running on " << workFolder << "\n";
            return kExitBusy;
        }
        err << "Scheduler: cannot take the lock of " << workFolder << ": " << lock.Error() << "\n";
        return kExitConfig;
    }
    const int loaded = info.Initialize();
    if (loaded < 1) {
        err << "Scheduler: configuration error: the definitions of " << workFolder << " do not load ("
            << loaded << ")\n";
        return kExitConfig;
    }
    // The job's errors go to standard error and to the command log.
    const std::string logPath = info.GetLogFilePath(12);
    platform.reportError = [&err, logPath](const std::string& text) {
        err << text << "\n";
        AppendLog(logPath, text);
    };
    CJobEngine engine(info, std::move(platform));
    engine.SetNetworkCheck(unit, threshold);
    std::string result;
    try {
        if (!job->run(engine, jobArgs, result, out)) {
            err << "Scheduler: wrong arguments for " << jobName << "\n" << kUsage;
            return kExitUsage;
        }
    } catch (const JobFailure& failure) {
        err << "Scheduler: " << failure.text << "\n";
        AppendLog(logPath, failure.text);
        return failure.code;
    }
    if (!engine.GetLastDataFile().empty())
        out << "data file: " << engine.GetLastDataFile() << "\n";
    out << "result: " << result << "\n";
    return kExitOk;
}

int ReceiveBlockFile(CJobEngine& engine, const std::vector<std::string>& args, std::ostream& out,
                     std::ostream& err)
{
    if (args.size() < 3 || args.size() > 5) {
        err << "Scheduler: wrong arguments for receive\n";
        return kExitUsage;
    }
    std::string result;
    try {
        if (!Receive(engine, args, result, out)) {
            err << "Scheduler: wrong arguments for receive\n";
            return kExitUsage;
        }
    } catch (const JobFailure& failure) {
        err << "Scheduler: " << failure.text << "\n";
        return failure.code;
    }
    out << "result: " << result << "\n";
    return kExitOk;
}

} // namespace scheduler

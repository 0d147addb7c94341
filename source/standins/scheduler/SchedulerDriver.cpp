// The scheduler driver: command line, work folder lock, engine set-up and one job per run.
#include "standins/scheduler/SchedulerDriver.h"

#include "common/include/PutProgress.h"
#include "common/scheduler/PutFileText.h"
#include "common/scheduler/job/JobEngine.h"
#include "platform/CopyData.h"
#include "platform/EventLoop.h"
#include "platform/Ini.h"
#include "platform/MessageRouter.h"
#include "platform/Path.h"
#include "platform/SingleInstance.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    "  make-data-file [USERFILE] [--mode N] the job's data file into the queue folder: of every user\n"
    "                                       file (mode 0, the default), of USERFILE alone, or of the\n"
    "                                       local database (mode 1)\n"
    "  make-data-file-for ADDRESS...        the local database's data file for the scales named (each\n"
    "                                       argument one address or several separated by commas)\n"
    "  run-upload [FILE]                    the uploader on FILE (default: the queue's next data file),\n"
    "                                       until every scale of the file has reported or the uploader\n"
    "                                       has ended; prints \"scale <address>: sent|failed\" per scale\n"
    "  sync-store-files                     new user files from the store's file server into the queue\n"
    "A job that ran prints \"result: <value>\" and exits 0 (process-data-files gives 0); a job that\n"
    "made a data file prints \"data file: <path>\" first.\n";

struct Job {
    std::string name;
    std::size_t minArgs;
    std::size_t maxArgs;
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
    if (path.empty())
        return true;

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
    // The data file's scales (its lines are in grid 1) are awaited.
    std::vector<std::string> order;
    for (const std::string& line : e.Grid(1)->m_lines) {
        Tokens tokens;
        if (!e.Info().Tokenize(line, tokens, 0) || tokens.size() < 2)
            continue;
        if (tokens[0] == "DT" && tokens[1] == "DT")
            ++records;
        else if (tokens[0] == "SC" && !scales.count(UnescapePutText(tokens[1]))) {
            order.push_back(UnescapePutText(tokens[1]));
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
    if (!job->run(engine, jobArgs, result, out)) {
        err << "Scheduler: wrong arguments for " << jobName << "\n" << kUsage;
        return kExitUsage;
    }
    if (!engine.GetLastDataFile().empty())
        out << "data file: " << engine.GetLastDataFile() << "\n";
    out << "result: " << result << "\n";
    return kExitOk;
}

} // namespace scheduler

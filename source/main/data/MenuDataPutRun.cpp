// CMenuData: the put run of Multi Download. The run writes the put file from the handed-over data
// (named once from the current second, under <documents>/ZEV/Norvale/data/PutData), counts its data
// records, opens the transfer logs, and runs the progress dialog modally with one row per scale.
// When the dialog starts, the view calls StartPutExe, which starts the uploader (roz.ero of the
// program folder) with an argument vector and a working folder of its own; the uploader reports on
// a copy-data channel of the run's own (/H: its number), so a run hears its own uploader only, and
// each report becomes a transmit-log line (with the record text of the run's own put file) and a
// progress message to the dialog.
//
// The run ends when every scale has a final report, or when the uploader has ended (its last
// reports taken first): scales without a final report are then marked failed. Closing the dialog
// while the run is going (Cancel) ends the run's uploader, and the run ends once it has gone; a new
// run may start meanwhile. The logs are closed when no run is going any more, so that no scale's
// lines are lost. Reports that arrive after the dialog has closed are still logged but go to no
// window.
#include "common/include/PluginApi.h"
#include "common/include/PutProgress.h"
#include "main/data/MenuData.h"
#include "main/view/INetControl.h"
#include "platform/CopyData.h"
#include "platform/EventLoop.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Ui.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr const char* kUploader = "roz.ero";

void Trace(const char* format, int value)
{
    if (std::getenv("NORVALE_TRACE"))
        std::fprintf(stderr, format, value);
}

std::string Title(const CSchedulerInfo& engine)
{
    const std::string title = engine.GetProgramSetting().title;
    return title.empty() ? "Norvale" : title;
}

} // namespace

// The uploader's waiter: shared between a run and the thread that waits for its uploader to end.
struct CMenuData::PutExeWatch {
    std::mutex lock;
    plat::CopyDataReceiver* receiver = nullptr; // the run's channel while it is open
    bool alive = true;   // false once the data manager is going or has forgotten the run
    bool exited = false; // the uploader has ended: its id is no longer signalled
};

bool CMenuData::PutRun::IsScale(const std::string& name) const
{
    for (const std::string& s : scales)
        if (s == name)
            return true;
    return false;
}

CMenuData::PutRun* CMenuData::FindPutRun(unsigned generation)
{
    const auto it = m_putRuns.find(generation);
    return it == m_putRuns.end() ? nullptr : it->second.get();
}

bool CMenuData::IsPutRunActive() const
{
    const auto it = m_putRuns.find(m_putGeneration);
    return it != m_putRuns.end() && it->second->active;
}

bool CMenuData::IsAnyPutRunActive() const
{
    for (const auto& [generation, run] : m_putRuns)
        if (run->active)
            return true;
    return false;
}

void CMenuData::DropEndedPutRuns() noexcept
{
    for (auto it = m_putRuns.begin(); it != m_putRuns.end();) {
        PutRun& run = *it->second;
        if (run.active) {
            ++it;
            continue;
        }
        if (run.watch) { // a call of its waiter still to come finds nothing to do
            std::lock_guard<std::mutex> lock(run.watch->lock);
            run.watch->receiver = nullptr;
            run.watch->alive = false;
        }
        run.channel.reset();
        if (run.target)
            plat::MessageRouter::Unregister(run.target);
        it = m_putRuns.erase(it);
    }
}

void CMenuData::ClosePutChannel() noexcept
{
    for (auto& [generation, run] : m_putRuns) {
        if (run->watch) {
            std::lock_guard<std::mutex> lock(run->watch->lock);
            run->watch->receiver = nullptr;
            run->watch->alive = false;
        }
        run->channel.reset();
        if (run->target)
            plat::MessageRouter::Unregister(run->target);
        run->target = 0;
    }
    m_putRuns.clear();
}

std::string CMenuData::PutFileFolder() const
{
    // "data" of the Part is the "Data" folder of the documents when one exists.
    return plat::ResolveCase(m_settings.documentsRoot + "/ZEV/Norvale/data/PutData");
}

int CMenuData::StartPutDownload(int)
{
    m_strPutFilePath.clear();
    DropEndedPutRuns();
    const plat::DateTime now = plat::Clock::Now();
    char name[64];
    std::snprintf(name, sizeof name, "Down_%04d%02d%02d%02d%02d%02d", now.Year(), now.Month(), now.Day(),
                  now.Hour(), now.Minute(), now.Second());
    // A run started in the same second as the one before gets a name of its own, so that each run's
    // log lines name its own file.
    std::string path = PutFileFolder() + "/" + name + ".dat";
    for (int n = 2; plat::FileExists(path); ++n)
        path = PutFileFolder() + "/" + name + "_" + std::to_string(n) + ".dat";
    m_nDownloadSelection = 1;

    const std::string title = Title(m_scheduler);
    if (m_scales.empty()) {
        plat::Ui().MessageBox("No scale is selected for the download.", title,
                              plat::MB_OK | plat::MB_ICONINFORMATION);
        return 0;
    }
    // The file the run reads is the one written here: complete, or not there at all.
    if (!MakePutFile(path, 1))
        return 0;
    m_scheduler.GetData(0).LoadLines(path);
    const int count = CPutRecordIndex::CountPutRecords(path, m_scheduler);
    // The uploader sends the item records; the other data records (the code tables) stay behind.
    const int items = static_cast<int>(m_putItems.size());
    if (count == 0) {
        plat::Ui().MessageBox("There is nothing to download: no item or table record is selected.", title,
                              plat::MB_OK | plat::MB_ICONINFORMATION);
        return 0;
    }
    m_strPutFilePath = path;

    m_logs.CloseLogs(CTransferLogs::kAll);
    m_logs.OpenLogs("", CTransferLogs::kAll);
    m_logs.WriteLog(CTransferLogs::kTransmit, 0, 0, 241105, 202103, 211012, "", 0, -1, 0, 0, path);

    // The run: its put file, its scales, which of them have a final report.
    const unsigned generation = ++m_putGeneration;
    auto created = std::make_unique<PutRun>();
    PutRun& run = *created;
    m_putRuns[generation] = std::move(created);
    run.generation = generation;
    run.active = true;
    run.path = path;
    run.lines = m_scheduler.GetData(0).m_lines;
    // Each scale by its name, address:port, as the uploader's reports name it (SetScaleList kept each
    // once); the hand-over carries no ID: the network control's is taken.
    for (const DownloadScaleEntry& e : m_scales)
        run.scales.push_back(ScaleName(e));
    for (const std::string& name : run.scales)
        run.ids.emplace(name, ScaleIdOf(name));
    run.items = m_putItems;
    m_putExePid = -1;

    CCommStatusModel dialog;
    m_pProgressDialog = &dialog;
    for (const std::string& name : run.scales)
        dialog.AddScale(name, run.ids[name]);
    if (count > items) {
        char note[160];
        std::snprintf(note, sizeof note,
                      "%d code-table record%s of the download file left out: the scales are sent items only.",
                      count - items, count - items == 1 ? "" : "s");
        dialog.SetEndNote(note);
    }
    // The dialog's messages to its owner, the view; its own window takes the progress messages.
    const plat::Handle window =
        plat::MessageRouter::Register([&dialog](unsigned msg, std::uintptr_t w, std::intptr_t l) {
            if (msg == WM_COMM_PROGRESS && l)
                dialog.OnProgress(static_cast<int>(w), *reinterpret_cast<const CommStatusRecord*>(l));
            return std::intptr_t(1);
        });
    const plat::Handle view = m_hView;
    dialog.SetOwner([view, window](int notify, ICommProgressSink*) {
        plat::MessageRouter::Send(view, WM_COMM_NOTIFY, static_cast<std::uintptr_t>(notify),
                                  notify == COMM_NOTIFY_WINDOW ? static_cast<std::intptr_t>(window) : 0);
    });
    PutDialogSetup setup{COMM_MODE_DOWNLOAD, items, 1};
    if (m_putDialog)
        m_putDialog(dialog, setup);
    else
        dialog.Start(setup.mode, setup.recordsPerScale, setup.linkType);

    // The dialog is gone: later reports are logged, not shown.
    m_hProgress = 0;
    m_pProgressDialog = nullptr;
    plat::MessageRouter::Unregister(window);
    // Closed while the run is going (Cancel): its uploader is ended, and the run with it.
    if (PutRun* still = FindPutRun(generation); still && still->active)
        CancelPutRun(*still);
    return 1;
}

void CMenuData::CancelPutRun(PutRun& run)
{
    const unsigned generation = run.generation;
    run.cancelled = true;
    if (run.pid <= 0 || !run.watch) {
        OnPutExeEnded(generation); // no uploader: nothing more will report
        return;
    }
    // The uploader is asked to end, and the run waits for it here (its last reports are logged
    // under this run's put file before another run can start): first politely, then for sure.
    const int pid = run.pid;
    const std::shared_ptr<PutExeWatch> watch = run.watch;
    auto going = [this, generation] {
        const PutRun* r = FindPutRun(generation);
        return r && r->active;
    };
    for (const bool force : {false, true}) {
        {
            std::lock_guard<std::mutex> lock(watch->lock);
            if (!watch->exited) // not reaped yet: the id is still the uploader's
                plat::Process::Terminate(pid, force);
        }
        plat::EventLoop* loop = plat::EventLoop::Main();
        if (!loop || !loop->IsLoopThread())
            return; // the run ends when the waiter's call arrives
        if (loop->RunUntil([&] { return !going(); }, force ? 30000 : 10000))
            return;
    }
}

int CMenuData::StartPutExe(int)
{
    if (!m_strPutFilePath.empty())
        RunPutExe(m_strPutFilePath, "Shop name", "UserID", m_hView, WM_COMM_PROGRESS, 0, "");
    return 1;
}

int CMenuData::RunPutExe(const std::string& path, const std::string& shop, const std::string& user,
                         plat::Handle window, unsigned, int mode, const std::string& log)
{
    if (path.empty() || window == 0 || !plat::FileExists(path))
        return 0;
    PutRun* current = FindPutRun(m_putGeneration);
    if (!current || !current->active || current->pid > 0)
        return 0; // no run to start it for, or its uploader runs already
    PutRun& run = *current;
    const unsigned generation = run.generation;
    // The channel the run's uploader reports on; its records arrive here as WM_COPYDATA.
    run.target =
        plat::MessageRouter::Register([this, generation](unsigned msg, std::uintptr_t, std::intptr_t l) {
            if (msg == plat::WM_COPYDATA && l) {
                const auto* record = reinterpret_cast<const plat::CopyDataStruct*>(l);
                OnRunReport(generation, record->lpData, record->cbData);
            }
            return std::intptr_t(0);
        });
    run.channel = std::make_unique<plat::CopyDataReceiver>(run.target, sizeof(PutProgressRecord));
    const bool channelOpen = run.channel->Open();
    const std::string program = plat::ResolveCase(m_settings.programFolder + "/" + kUploader);
    const std::vector<std::string> argv = {
        program,
        "/F:" + path,
        "/S:" + shop,
        "/U:" + user,
        "/D:" + std::to_string(mode),
        "/H:" + std::to_string(channelOpen ? run.channel->ChannelId() : 0),
        "/L:" + log,
        "/C:" + m_captions.Country(), // the scales get the items' texts in its code page
    };
    m_putExeArgv = argv;
    plat::SpawnOptions options;
    options.workingFolder = m_settings.programFolder; // the uploader's own, not the process's
    plat::Process process;
    m_putExePid = -1;
    if (!process.Start(argv, options)) {
        // As the system's program start reports it: out of resources, file not found, path not
        // found, not a valid program.
        const int e = process.ErrorNumber();
        const char* text = e == ENOENT ? "2" : e == ENOTDIR ? "3" : e == ENOMEM || e == EAGAIN ? "4" : "1";
        plat::Ui().MessageBox(text, Title(m_scheduler), plat::MB_OK);
        // Nothing will report: the run ends here, its scales failed, its logs closed.
        OnPutExeEnded(generation);
        return 1;
    }
    m_putExePid = process.Pid();
    run.pid = process.Pid();
    // The uploader's end, after its last reports, ends the run.
    auto watch = std::make_shared<PutExeWatch>();
    watch->receiver = channelOpen ? run.channel.get() : nullptr;
    run.watch = watch;
    const plat::Handle view = window;
    std::thread([process = std::move(process), watch, generation, view, this]() mutable {
        process.WaitEnded();
        {
            std::lock_guard<std::mutex> lock(watch->lock);
            watch->exited = true; // from here on nobody signals its id
        }
        process.Wait();
        std::lock_guard<std::mutex> lock(watch->lock);
        auto ended = [this, generation, watch] {
            if (watch->alive) // on the user-interface thread, as the data manager's end
                OnPutExeEnded(generation);
        };
        if (!watch->receiver || !watch->receiver->PostWhenDrained(ended))
            plat::MessageRouter::PostCall(view, ended);
    }).detach();
    return 1;
}

void CMenuData::OnPutCopyData(const void* data, std::size_t size)
{
    OnRunReport(m_putGeneration, data, size);
}

void CMenuData::OnRunReport(unsigned generation, const void* data, std::size_t size)
{
    PutProgress r;
    if (!ReadPutProgress(data, size, r)) {
        ++m_nRefusedReports; // not a report: nothing of it is used
        return;
    }
    Trace("\npState->nLineNo:%d", r.nLineNo);
    PutRun* run = FindPutRun(generation);
    // The record text of the log line comes from the run's own put file.
    m_logs.SetPutLines(run ? &run->lines : nullptr);
    m_logs.WriteLog(CTransferLogs::kTransmit, 0, 0, 599104, r.nAction, r.nStatus, r.address, r.nValue,
                    r.nLineNo, 0, 0, r.message);
    m_logs.SetPutLines(nullptr);
    if (!run || !run->active || !run->IsScale(r.address))
        return; // a scale this run does not have, or a run that has ended: logged, nothing else

    CommStatusRecord progress{};
    progress.lpszAddress = r.address.c_str();
    progress.nScaleNo = run->ids[r.address];
    bool send = false;
    if (r.nAction == PUT_ACTION_STEP && r.nStatus == PUT_STATUS_SUCCESS) {
        progress.nCode = COMM_CODE_STEP;
        progress.nValue = r.nValue;
        send = true;
    } else if (r.nAction == PUT_ACTION_STEP && r.nStatus == PUT_STATUS_FAILURE) {
        progress.nCode = COMM_CODE_FAILED;
        progress.nValue = r.nValue;
        NameFailedItem(*run, r.nLineNo, progress);
        send = true;
    } else if (r.nAction == PUT_ACTION_FINAL && PutStatusTookAll(r.nStatus)) {
        progress.nCode = COMM_CODE_DONE;
        send = true;
    } else if (r.nAction == PUT_ACTION_FINAL && r.nStatus == PUT_STATUS_FAILURE) {
        progress.nCode = COMM_CODE_FAILED;
        progress.nValue = r.nValue;
        NameFailedItem(*run, r.nLineNo, progress);
        send = true;
    }
    // A scale that failed on a step is marked failed once: its final report ends it silently.
    const bool alreadyFailed = run->failed.count(r.address) != 0;
    if (progress.nCode == COMM_CODE_FAILED)
        run->failed.insert(r.address);
    // Only the current run has a dialog.
    if (send && !(alreadyFailed && r.nAction == PUT_ACTION_FINAL) && m_hProgress != 0 &&
        generation == m_putGeneration)
        plat::MessageRouter::Send(m_hProgress, WM_COMM_PROGRESS, COMM_MODE_DOWNLOAD,
                                  reinterpret_cast<std::intptr_t>(&progress));
    if (generation == m_putGeneration && progress.nCode == COMM_CODE_FAILED && !alreadyFailed)
        ShowScaleEnd(r.address, true);
    else if (generation == m_putGeneration && progress.nCode == COMM_CODE_DONE && !alreadyFailed)
        ShowScaleEnd(r.address, false);
    if (r.nAction == PUT_ACTION_FINAL) {
        run->finished.insert(r.address);
        if (run->finished.size() >= run->scales.size())
            EndPutRun(*run);
    }
}

namespace {

// A network control entry's name, as a put run names its scales.
std::string EntryName(const ScaleNetInfo& e)
{
    return PutScaleName(std::string_view(e.ipText, strnlen(e.ipText, sizeof e.ipText)), e.port);
}

} // namespace

int CMenuData::ScaleIdOf(const std::string& name) const
{
    if (!m_pNetCtrl)
        return 0;
    for (const ScaleNetInfo& e : m_pNetCtrl->ScaleList())
        if (name == EntryName(e))
            return e.scaleId;
    return 0;
}

void CMenuData::ShowScaleEnd(const std::string& name, bool failed) const
{
    if (!m_pNetCtrl || m_pNetCtrl->CommandHandle() == 0)
        return;
    const std::vector<ScaleNetInfo>& list = m_pNetCtrl->ScaleList();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (name != EntryName(list[i]))
            continue;
        const std::intptr_t index = static_cast<std::intptr_t>(i);
        if (failed)
            plat::MessageRouter::Send(m_pNetCtrl->CommandHandle(), WM_NET_LOCAL_EVENT, NET_LOCAL_SCALE_FAILED,
                                      index | SCALE_STATUS_CONNECT_FAILED << 16);
        else
            plat::MessageRouter::Send(m_pNetCtrl->CommandHandle(), WM_NET_LOCAL_EVENT, 9, index);
    }
}

void CMenuData::NameFailedItem(const PutRun& run, int lineNo, CommStatusRecord& progress)
{
    // The item whose record ends on the reported line; a line that holds no item names none.
    const auto it = run.items.find(lineNo);
    progress.nDept = it == run.items.end() ? 0 : it->second.dept;
    progress.nValue = it == run.items.end() ? 0 : it->second.plu;
}

void CMenuData::OnPutExeEnded(unsigned generation)
{
    PutRun* found = FindPutRun(generation);
    if (!found || !found->active)
        return;
    PutRun& run = *found;
    // The uploader is gone and everything it sent has been handled: a scale without its final
    // report will not get one.
    const char* why = run.cancelled ? "The run was cancelled: its uploader was ended"
                      : run.pid > 0 ? "The uploader ended without a final report"
                                    : "The uploader did not start";
    const bool current = generation == m_putGeneration;
    for (const std::string& name : run.scales) {
        if (run.finished.count(name))
            continue;
        m_logs.WriteLog(CTransferLogs::kTransmit, 0, 0, 599104, PUT_ACTION_FINAL, PUT_STATUS_FAILURE, name, 0,
                        0, 0, 0, why);
        if (current && !run.failed.count(name))
            ShowScaleEnd(name, true);
        if (current && m_hProgress != 0 && !run.failed.count(name)) {
            CommStatusRecord progress{};
            progress.nCode = COMM_CODE_FAILED;
            progress.lpszAddress = name.c_str();
            progress.nScaleNo = run.ids[name];
            plat::MessageRouter::Send(m_hProgress, WM_COMM_PROGRESS, COMM_MODE_DOWNLOAD,
                                      reinterpret_cast<std::intptr_t>(&progress));
        }
        run.failed.insert(name);
        run.finished.insert(name);
    }
    EndPutRun(run);
}

void CMenuData::EndPutRun(PutRun& run)
{
    run.active = false;
    // The logs stay open while another run is still going.
    if (!IsAnyPutRunActive())
        m_logs.CloseLogs(CTransferLogs::kAll);
}

// CMenuData: the put run of Multi Download. The run writes the put file from the handed-over data
// (named once from the current second, under <documents>/ZEV/Norvale/data/PutData), counts its data
// records, opens the transfer logs, and runs the progress dialog modally with one row per scale.
// When the dialog starts, the view calls StartPutExe, which starts the uploader (roz.ero of the
// program folder) with an argument vector and a working folder of its own; the uploader reports on
// the copy-data channel (/H: its number), and each report becomes a transmit-log line and a progress
// message to the dialog.
//
// The run ends when every scale has a final report, or when the uploader has ended (its last
// reports taken first): scales without a final report are then marked failed. Only then are the
// logs closed, so that no scale's lines are lost. Reports that arrive after the dialog has closed
// are still logged but go to no window.
#include "common/include/PutProgress.h"
#include "main/data/MenuData.h"
#include "platform/CopyData.h"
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

// The uploader's waiter: shared between the run and the thread that waits for the uploader to end.
struct CMenuData::PutExeWatch {
    std::mutex lock;
    plat::CopyDataReceiver* receiver = nullptr; // the channel while it is open
    bool alive = true;                          // false once the data manager is going
};

std::shared_ptr<CMenuData::PutExeWatch> CMenuData::MakePutExeWatch()
{
    return std::make_shared<PutExeWatch>();
}

void CMenuData::ClosePutChannel() noexcept
{
    {
        std::lock_guard<std::mutex> lock(m_putWatch->lock);
        m_putWatch->receiver = nullptr;
        m_putWatch->alive = false;
    }
    m_putChannel.reset();
}

std::string CMenuData::PutFileFolder() const
{
    // "data" of the Part is the "Data" folder of the documents when one exists.
    return plat::ResolveCase(m_settings.documentsRoot + "/ZEV/Norvale/data/PutData");
}

int CMenuData::StartPutDownload(int)
{
    m_strPutFilePath.clear();
    const plat::DateTime now = plat::Clock::Now();
    char name[64];
    std::snprintf(name, sizeof name, "Down_%04d%02d%02d%02d%02d%02d.dat", now.Year(), now.Month(), now.Day(),
                  now.Hour(), now.Minute(), now.Second());
    const std::string path = PutFileFolder() + "/" + name;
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
    if (count == 0) {
        plat::Ui().MessageBox("There is nothing to download: no item or table record is selected.", title,
                              plat::MB_OK | plat::MB_ICONINFORMATION);
        return 0;
    }
    m_strPutFilePath = path;

    m_logs.CloseLogs(CTransferLogs::kAll);
    m_logs.OpenLogs("", CTransferLogs::kAll);
    m_logs.WriteLog(CTransferLogs::kTransmit, 0, 0, 241105, 202103, 211012, "", 0, -1, 0, 0, path);

    // The run: its scales, which of them have a final report.
    ++m_putRun.generation;
    m_putRun.scales.clear();
    m_putRun.finished.clear();
    m_putRun.active = true;
    for (const DownloadScaleEntry& e : m_scales)
        m_putRun.scales.emplace_back(e.szAddress, strnlen(e.szAddress, sizeof e.szAddress));

    CCommStatusModel dialog;
    m_pProgressDialog = &dialog;
    for (const std::string& address : m_putRun.scales)
        dialog.AddScale(address, 0);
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
    PutDialogSetup setup{COMM_MODE_DOWNLOAD, count, 1};
    if (m_putDialog)
        m_putDialog(dialog, setup);
    else
        dialog.Start(setup.mode, setup.recordsPerScale, setup.linkType);

    // The dialog is gone: later reports are logged, not shown.
    m_hProgress = 0;
    m_pProgressDialog = nullptr;
    plat::MessageRouter::Unregister(window);
    return 1;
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
    // The channel the uploader reports on; the records arrive at the view as WM_COPYDATA.
    if (!m_putChannel || !m_putChannelOpen) {
        m_putChannel = std::make_unique<plat::CopyDataReceiver>(window, sizeof(PutProgressRecord));
        m_putChannelOpen = m_putChannel->Open();
    }
    const std::string program = plat::ResolveCase(m_settings.programFolder + "/" + kUploader);
    const std::vector<std::string> argv = {
        program,
        "/F:" + path,
        "/S:" + shop,
        "/U:" + user,
        "/D:" + std::to_string(mode),
        "/H:" + std::to_string(m_putChannelOpen ? m_putChannel->ChannelId() : 0),
        "/L:" + log,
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
        OnPutExeEnded(m_putRun.generation);
        return 1;
    }
    m_putExePid = process.Pid();
    // The uploader's end, after its last reports, ends the run.
    const unsigned run = m_putRun.generation;
    auto watch = m_putWatch;
    {
        std::lock_guard<std::mutex> lock(watch->lock);
        watch->receiver = m_putChannelOpen ? m_putChannel.get() : nullptr;
    }
    const plat::Handle view = window;
    std::thread([process = std::move(process), watch, run, view, this]() mutable {
        process.Wait();
        std::lock_guard<std::mutex> lock(watch->lock);
        auto ended = [this, run, watch] {
            if (watch->alive) // on the user-interface thread, as the data manager's end
                OnPutExeEnded(run);
        };
        if (!watch->receiver || !watch->receiver->PostWhenDrained(ended))
            plat::MessageRouter::PostCall(view, ended);
    }).detach();
    return 1;
}

bool CMenuData::IsRunScale(const std::string& address) const
{
    for (const std::string& s : m_putRun.scales)
        if (s == address)
            return true;
    return false;
}

void CMenuData::OnPutCopyData(const void* data, std::size_t size)
{
    PutProgress r;
    if (!ReadPutProgress(data, size, r)) {
        ++m_nRefusedReports; // not a report: nothing of it is used
        return;
    }
    Trace("\npState->nLineNo:%d", r.nLineNo);
    m_logs.WriteLog(CTransferLogs::kTransmit, 0, 0, 599104, r.nAction, r.nStatus, r.address, r.nValue,
                    r.nLineNo, 0, 0, r.message);
    if (!m_putRun.active || !IsRunScale(r.address))
        return; // a scale this run does not have: logged, nothing else

    CommStatusRecord progress{};
    progress.lpszAddress = r.address.c_str();
    bool send = false;
    if (r.nAction == PUT_ACTION_STEP && r.nStatus == PUT_STATUS_SUCCESS) {
        progress.nCode = COMM_CODE_STEP;
        progress.nValue = r.nValue;
        send = true;
    } else if (r.nAction == PUT_ACTION_STEP && r.nStatus == PUT_STATUS_FAILURE) {
        progress.nCode = COMM_CODE_FAILED;
        progress.nValue = r.nValue;
        send = true;
    } else if (r.nAction == PUT_ACTION_FINAL && r.nStatus == PUT_STATUS_COMPLETE) {
        progress.nCode = COMM_CODE_DONE;
        send = true;
    } else if (r.nAction == PUT_ACTION_FINAL && r.nStatus == PUT_STATUS_FAILURE) {
        progress.nCode = COMM_CODE_FAILED;
        progress.nValue = r.nValue;
        send = true;
    }
    // A scale that failed on a step is marked failed once: its final report ends it silently.
    const bool alreadyFailed = m_putRun.failed.count(r.address) != 0;
    if (progress.nCode == COMM_CODE_FAILED)
        m_putRun.failed.insert(r.address);
    if (send && !(alreadyFailed && r.nAction == PUT_ACTION_FINAL) && m_hProgress != 0)
        plat::MessageRouter::Send(m_hProgress, WM_COMM_PROGRESS, COMM_MODE_DOWNLOAD,
                                  reinterpret_cast<std::intptr_t>(&progress));
    if (r.nAction == PUT_ACTION_FINAL) {
        m_putRun.finished.insert(r.address);
        if (m_putRun.finished.size() >= m_putRun.scales.size())
            EndPutRun();
    }
}

void CMenuData::OnPutExeEnded(unsigned run)
{
    if (run != m_putRun.generation || !m_putRun.active)
        return;
    // The uploader is gone and everything it sent has been handled: a scale without its final
    // report will not get one.
    for (const std::string& address : m_putRun.scales) {
        if (m_putRun.finished.count(address))
            continue;
        m_logs.WriteLog(
            CTransferLogs::kTransmit, 0, 0, 599104, PUT_ACTION_FINAL, PUT_STATUS_FAILURE, address, 0, 0, 0, 0,
            m_putExePid > 0 ? "The uploader ended without a final report" : "The uploader did not start");
        if (m_hProgress != 0 && !m_putRun.failed.count(address)) {
            CommStatusRecord progress{};
            progress.nCode = COMM_CODE_FAILED;
            progress.lpszAddress = address.c_str();
            plat::MessageRouter::Send(m_hProgress, WM_COMM_PROGRESS, COMM_MODE_DOWNLOAD,
                                      reinterpret_cast<std::intptr_t>(&progress));
        }
        m_putRun.failed.insert(address);
        m_putRun.finished.insert(address);
    }
    EndPutRun();
}

void CMenuData::EndPutRun()
{
    m_putRun.active = false;
    m_logs.CloseLogs(CTransferLogs::kAll);
}

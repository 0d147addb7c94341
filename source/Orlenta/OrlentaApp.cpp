/*
 * Owns the single editor sheet and its window, and stands between the host's C calls and the
 * sheet. The host's paths, windows and message numbers are stored here and pushed to the sheet
 * whenever one changes, so setters work before and after CodeInit. Calls pass through up to three
 * layers: Guard checks the thread and stops exceptions, SheetCall adds the need for a sheet, and
 * SheetCommand also refuses while the sheet is busy. CodeInit creates the sheet, and CodeExit or
 * the destructor takes it down.
 */
#include "Orlenta/OrlentaApp.h"

#include "Orlenta/sheet/Orlentasheet.h"
#include "Orlenta/sheet/SheetView.h"
#include "common/ado/ADOException.h"
#include "platform/CodePage.h"
#include "platform/EventLoop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// Copies a NUL-terminated text into a fixed buffer, cut on a character boundary; the length copied + 1.
int CopyBounded(char* buffer, std::size_t size, const char* text)
{
    // A null text empties the buffer and gives 0, which differs from an empty text, where the
    // result is 1.
    if (!text) {
        buffer[0] = 0;
        return 0;
    }
    // One byte is kept for the closing NUL, and a character that would cross the limit is dropped
    // whole. With size 8, six ASCII letters and a two-byte character make 8 bytes against a limit
    // of 7, so six bytes are stored and 7 is returned. The bound on strnlen keeps a very long text
    // from being scanned to its end.
    const std::string cut = plat::CutUtf8(std::string(text, strnlen(text, size * 4)), size - 1);
    std::memcpy(buffer, cut.c_str(), cut.size() + 1);
    return static_cast<int>(cut.size()) + 1;
}

void Report(const char* name, const char* what)
{
    std::fprintf(stderr, "code02: %s: %s\n", name, what);
}

} // namespace

COrlentaApp::COrlentaApp() = default;

COrlentaApp::~COrlentaApp()
{
    DestroySheet();
}

COrlentaApp& COrlentaApp::Instance()
{
    static COrlentaApp app;
    return app;
}

bool COrlentaApp::OnUiThread()
{
    // Without a main loop there is no thread to compare with, and the call is let through.
    plat::EventLoop* loop = plat::EventLoop::Main();
    return !loop || loop->IsLoopThread();
}

// Runs fn and returns its result. A call from another thread, or any exception, is reported on
// stderr and gives the fallback instead. Nothing may be thrown past this point, because the
// callers are C exports.
template <class R, class Fn> R COrlentaApp::Guard(const char* name, R fallback, Fn fn) noexcept
{
    if (!OnUiThread()) {
        Report(name, "called off the user-interface thread; refused");
        return fallback;
    }
    try {
        return fn();
    } catch (const CADOException& e) {
        Report(name, e.GetErrorMessage().c_str());
    } catch (const std::exception& e) {
        Report(name, e.what());
    } catch (...) {
        Report(name, "unknown error");
    }
    return fallback;
}

// Guard for calls that need a sheet. Before CodeInit and after CodeExit the fallback is returned
// without a report.
template <class R, class Fn> R COrlentaApp::SheetCall(const char* name, R fallback, Fn fn) noexcept
{
    return Guard(name, fallback, [&]() -> R {
        if (!g_pSheet)
            return fallback;
        return fn(*g_pSheet);
    });
}

template <class R, class Fn>
R COrlentaApp::SheetCommand(const char* name, R fallback, Fn fn, bool deletes) noexcept
{
    return SheetCall(name, fallback, [&](COrlentasheet& sheet) -> R {
        if (sheet.IsBusy())
            return fallback; // a long operation is running: nothing else starts meanwhile
        // Must come before fn, since it tells the sheet which items the command works on. Only
        // Delete passes true for deletes.
        sheet.BeginCommand(deletes ? CommandItems::CheckedBefore : CommandItems::AsEdited);
        return fn(sheet);
    });
}

// ---------------------------------------------------------------------------------------------
// Set-up

void* COrlentaApp::SetWindow(void* record, void* hostWindow, std::intptr_t hostTarget)
{
    // The fallback is the record itself, so the host gets its pointer back even from a refused
    // call. The window has to be given before CodeInit, where the view is made from it.
    return Guard("SetWindow", record, [&] {
        g_pHostWnd = record;
        m_hostWindow = hostWindow;
        m_hostTarget = hostTarget;
        PushHostInfo();
        return record;
    });
}

int COrlentaApp::SetRoot(const char* path)
{
    return Guard("SetRoot", 0, [&] {
        const int n = CopyBounded(g_szRootPath, sizeof g_szRootPath, path);
        PushHostInfo();
        return n;
    });
}

int COrlentaApp::SetMyDocumentPath(const char* path)
{
    return Guard("SetMyDocumentPath", 0, [&] {
        const int n = CopyBounded(g_szMyDocumentPath, sizeof g_szMyDocumentPath, path);
        PushHostInfo();
        return n;
    });
}

unsigned COrlentaApp::SetCommandEvent(std::intptr_t target, unsigned msg)
{
    return Guard("SetCommandEvent", msg, [&] {
        g_hCommandWnd = target;
        g_uCommandMsg = msg;
        PushHostInfo();
        return msg;
    });
}

int COrlentaApp::SetLocalEvent(unsigned msg)
{
    return Guard("SetLocalEvent", 0, [&] {
        g_uLocalMsg = msg;
        PushHostInfo();
        return 0;
    });
}

std::intptr_t COrlentaApp::SetToolBarEvent(std::intptr_t target, unsigned msg)
{
    return Guard("SetToolBarEvent", target, [&] {
        g_hToolBarWnd = target;
        g_uToolBarMsg = msg;
        PushHostInfo();
        return target;
    });
}

int COrlentaApp::CodeInit()
{
    return Guard("CodeInit", 0, [&] {
        DestroySheet(); // a second CodeInit starts again from a new sheet
        g_pSheet = new COrlentasheet();
        // Everything the host has given so far reaches the sheet before it builds its scale list
        // and its transfer links; a setter called later reaches it too (PushHostInfo).
        PushHostInfo();
        // Without a factory or a host window the sheet works with no view. When there is one, it
        // is attached before OnInitDialog so that the set-up already finds it.
        if (m_viewFactory && m_hostWindow) {
            m_pView = m_viewFactory(*g_pSheet, m_hostWindow);
            g_pSheet->SetView(m_pView.get());
        }
        g_pSheet->OnInitDialog();
        return 1;
    });
}

int COrlentaApp::CodeSize()
{
    return SheetCall("CodeSize", 0, [](COrlentasheet& s) {
        s.CodeSize();
        return 1;
    });
}

void COrlentaApp::CodeShow()
{
    // Showing only lays the sheet out again, the same work as CodeSize.
    SheetCall("CodeShow", 0, [](COrlentasheet& s) {
        s.CodeSize();
        return 0;
    });
}

void COrlentaApp::CodeHide()
{
    // Leaves the sheet as it is, but still goes through the guard, so a call from the wrong thread
    // is reported.
    SheetCall("CodeHide", 0, [](COrlentasheet&) { return 0; });
}

int COrlentaApp::CodeExit()
{
    return Guard("CodeExit", 0, [&] {
        DestroySheet();
        return 1;
    });
}

SheetHostInfo COrlentaApp::HostInfo() const
{
    SheetHostInfo info;
    info.rootPath = g_szRootPath;
    info.documentPath = g_szMyDocumentPath;
    info.hostTarget = m_hostTarget;
    info.commandTarget = g_hCommandWnd;
    info.commandMsg = g_uCommandMsg;
    info.localMsg = g_uLocalMsg;
    info.toolBarTarget = g_hToolBarWnd;
    info.toolBarMsg = g_uToolBarMsg;
    return info;
}

void COrlentaApp::PushHostInfo()
{
    // With no sheet yet the values simply stay stored, and CodeInit hands them over.
    if (g_pSheet)
        g_pSheet->SetHostInfo(HostInfo());
}

// The order matters. The sheet lets go of its view before the cleanup, so the cleanup cannot reach
// the window, and the view is freed before the sheet it was created with. Calling this again with
// no sheet does nothing, which CodeInit, CodeExit and the destructor rely on.
void COrlentaApp::DestroySheet()
{
    if (g_pSheet) {
        g_pSheet->SetView(nullptr);
        g_pSheet->ExitCleanup();
    }
    m_pView.reset(); // the sheet's window goes at once
    delete g_pSheet;
    g_pSheet = nullptr;
}

int COrlentaApp::CodeReLoad()
{
    return SheetCommand("CodeReLoad", 0, [](COrlentasheet& s) {
        s.CodeReLoad();
        return 1;
    });
}

int COrlentaApp::CodeSetStart()
{
    return SheetCall("CodeSetStart", 0, [](COrlentasheet& s) {
        s.CodeSetStart();
        return 1;
    });
}

void COrlentaApp::CodeGetCommand(char* destination)
{
    Guard("CodeGetCommand", 0, [&] {
        if (destination)
            destination[0] = 0; // the editor never holds a pending command
        return 0;
    });
}

// ---------------------------------------------------------------------------------------------
// Scale list

int COrlentaApp::GetLocalIP(std::uint32_t* addresses)
{
    return SheetCall("GetLocalIP", 0,
                     [&](COrlentasheet& s) { return addresses ? s.GetLocalIP(addresses) : 0; });
}

// Stores one row per call and tells the sheet only when the last one arrives. With count 3,
// indexes 0 and 1 are just stored, and index 2 equals count - 1 and announces all three. The index
// is checked before the table is written.
void COrlentaApp::SetNetList(int networkType, int count, int index, const ScaleNetInfo& entry)
{
    Guard("SetNetList", 0, [&] {
        if (index < 0 || index >= kScaleMax) {
            Report("SetNetList", "index out of range; ignored");
            return 0;
        }
        g_ScaleTable[index] = entry;
        g_nScaleCount = count;
        g_nCommType = networkType;
        if (index == count - 1 && g_pSheet)
            g_pSheet->OnNetListComplete(networkType, g_ScaleTable,
                                        std::min(count, static_cast<int>(kScaleMax)));
        return 0;
    });
}

int COrlentaApp::SetNetStatus(int index, const ScaleNetInfo& entry, int status)
{
    return SheetCall("SetNetStatus", 0,
                     [&](COrlentasheet& s) { return s.SetNetStatus(index, entry, status); });
}

// ---------------------------------------------------------------------------------------------
// Commands and replies

int COrlentaApp::Upload()
{
    return SheetCommand("Upload", 0, [](COrlentasheet& s) { return s.Upload(); });
}

int COrlentaApp::Download()
{
    return SheetCommand("Download", 0, [](COrlentasheet& s) { return s.Download(); });
}

int COrlentaApp::MultiDownload()
{
    return SheetCommand("MultiDownload", 0, [](COrlentasheet& s) { return s.MultiDownload(); });
}

int COrlentaApp::Delete()
{
    return SheetCommand(
        "Delete", 0, [](COrlentasheet& s) { return s.Delete(); }, true);
}

// Replies use SheetCall and not SheetCommand, because they must get through while the sheet is
// busy with the operation they belong to.
int COrlentaApp::CodeUploadRecv(const INTERPRETER_PACKET& packet)
{
    return SheetCall("CodeUploadRecv", 0, [&](COrlentasheet& s) { return s.OnUploadReply(packet); });
}

int COrlentaApp::CodeDownloadRecv(const INTERPRETER_PACKET& packet)
{
    return SheetCall("CodeDownloadRecv", 0, [&](COrlentasheet& s) { return s.OnDownloadReply(packet); });
}

int COrlentaApp::CodeDeleteRecv(const INTERPRETER_PACKET& packet)
{
    return SheetCall("CodeDeleteRecv", 0, [&](COrlentasheet& s) { return s.OnDeleteReply(packet); });
}

int COrlentaApp::CodeCommandRecv(const INTERPRETER_PACKET& packet)
{
    return SheetCall("CodeCommandRecv", 0, [&](COrlentasheet& s) { return s.OnCommandReply(packet); });
}

void COrlentaApp::Import()
{
    SheetCommand("Import", 0, [](COrlentasheet& s) {
        s.Import();
        return 0;
    });
}

void COrlentaApp::ImportTB8()
{
    SheetCommand("ImportTB8", 0, [](COrlentasheet& s) {
        s.ImportTB8();
        return 0;
    });
}

void COrlentaApp::Export()
{
    SheetCommand("Export", 0, [](COrlentasheet& s) {
        s.Export();
        return 0;
    });
}

int COrlentaApp::GetTextFile()
{
    return SheetCommand("GetTextFile", 0, [](COrlentasheet& s) { return s.GetTextFile(); });
}

void COrlentaApp::ImportTextSetting()
{
    SheetCommand("ImportTextSetting", 0, [](COrlentasheet& s) {
        s.ImportTextSetting();
        return 0;
    });
}

// ---------------------------------------------------------------------------------------------
// The item database

int COrlentaApp::DataSave()
{
    // The fallback equals the normal result, so the host also sees 1 when there is no sheet or it
    // is busy. The save order is prepared before the data is written.
    return SheetCommand("DataSave", 1, [](COrlentasheet& s) {
        s.PrepareSaveOrder();
        s.DataSave(false);
        return 1;
    });
}

int COrlentaApp::DataSaveAs()
{
    return SheetCommand("DataSaveAs", 1, [](COrlentasheet& s) {
        s.PrepareSaveOrder();
        s.DataSaveAs();
        return 1;
    });
}

// A busy sheet counts as having unsaved changes, and no sheet counts as having none.
int COrlentaApp::DataCheckSave()
{
    return SheetCall("DataCheckSave", 0,
                     [](COrlentasheet& s) { return s.IsBusy() || s.HasUnsavedChanges() ? 1 : 0; });
}

// Uses SheetCall because the two refusals need different answers: no sheet gives 1, as there is
// nothing to save, while a busy sheet gives 0. SheetCommand would return the same fallback for
// both.
int COrlentaApp::DataConfirmSave()
{
    // While a long operation runs, the switch or close waits: "cancel".
    return SheetCall("DataConfirmSave", 1,
                     [](COrlentasheet& s) { return s.IsBusy() ? 0 : (s.DataSave(true) ? 1 : 0); });
}

// 0 covers no sheet, a busy sheet and an open that did not succeed; the host cannot tell them
// apart. DataNew follows the same rule.
int COrlentaApp::DataOpen()
{
    return SheetCommand("DataOpen", 0, [](COrlentasheet& s) { return s.DataOpen() ? 1 : 0; });
}

int COrlentaApp::DataNew()
{
    return SheetCommand("DataNew", 0, [](COrlentasheet& s) { return s.DataNew() ? 1 : 0; });
}

#pragma once
// COrlentaApp: the item editor plug-in's module — the state the host's set-up exports store, the
// one editor sheet between CodeInit and CodeExit, and what each export does. Exports.cpp is the
// thin C layer over it; tests drive it directly.
//
// Every entry point goes through one guard: it runs only on the user-interface thread (the
// host calls every export there; a call from another thread is refused and reported, not locked
// out), catches everything, checks that the sheet exists where one is needed, and returns the
// export's integer. While the sheet runs a long loop that dispatches pending events (IsBusy),
// commands that would start another long operation are refused, and the close and switch
// questions answer "do not close".
#include "common/include/InterpreterPacket.h"
#include "common/include/ScaleNetInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class COrlentasheet;
class ISheetView;
struct SheetHostInfo;

class COrlentaApp {
public:
    static constexpr int kPathSize = 512;
    static constexpr int kScaleMax = 100;

    // Makes the window of a sheet inside the host's window (null when the host gave none).
    using ViewFactory = std::function<std::unique_ptr<ISheetView>(COrlentasheet& sheet, void* hostWindow)>;

    COrlentaApp();
    ~COrlentaApp();

    static COrlentaApp& Instance(); // the module's one application object

    void SetViewFactory(ViewFactory factory) { m_viewFactory = std::move(factory); }

    // ---- the exports
    void* SetWindow(void* hostWindowRecord, void* hostWindow, std::intptr_t hostTarget);
    int SetRoot(const char* path);
    int SetMyDocumentPath(const char* path);
    unsigned SetCommandEvent(std::intptr_t target, unsigned msg);
    int SetLocalEvent(unsigned msg);
    std::intptr_t SetToolBarEvent(std::intptr_t target, unsigned msg);
    int CodeInit();
    int CodeSize();
    void CodeShow();
    void CodeHide();
    int CodeExit();
    int CodeReLoad();
    int CodeSetStart();
    void CodeGetCommand(char* destination);
    int GetLocalIP(std::uint32_t* addresses);
    void SetNetList(int networkType, int count, int index, const ScaleNetInfo& entry);
    int SetNetStatus(int index, const ScaleNetInfo& entry, int status);
    int Upload();
    int Download();
    int MultiDownload();
    int Delete();
    int CodeUploadRecv(const INTERPRETER_PACKET& packet);
    int CodeDownloadRecv(const INTERPRETER_PACKET& packet);
    int CodeDeleteRecv(const INTERPRETER_PACKET& packet);
    int CodeCommandRecv(const INTERPRETER_PACKET& packet);
    void Import();
    void ImportTB8();
    void Export();
    int GetTextFile();
    void ImportTextSetting();
    int DataSave();
    int DataSaveAs();
    int DataCheckSave();
    int DataConfirmSave();
    int DataOpen();
    int DataNew();

    // ---- module state (read by the sheet's groups and by tests)
    const char* RootPath() const { return g_szRootPath; }
    const char* MyDocumentPath() const { return g_szMyDocumentPath; }
    int CommType() const { return g_nCommType; }
    int ScaleCount() const { return g_nScaleCount; }
    const ScaleNetInfo& Scale(int index) const { return g_ScaleTable[index]; }
    COrlentasheet* Sheet() const { return g_pSheet; }
    ISheetView* View() const { return m_pView.get(); }

    // True on the user-interface thread (the main event loop's), or when there is no loop.
    static bool OnUiThread();
    // What the host has given so far, as the sheet keeps it.
    SheetHostInfo HostInfo() const;

private:
    template <class R, class Fn> R Guard(const char* name, R fallback, Fn fn) noexcept;
    template <class R, class Fn> R SheetCall(const char* name, R fallback, Fn fn) noexcept;
    // An editor command: refused while a long loop runs, else started by the sheet's BeginCommand
    // (the value being typed ends into its item; a delete sees the check marks as before).
    template <class R, class Fn>
    R SheetCommand(const char* name, R fallback, Fn fn, bool deletes = false) noexcept;
    void DestroySheet();
    void PushHostInfo(); // the host's values to the sheet, when there is one

    char g_szRootPath[kPathSize] = {};
    char g_szMyDocumentPath[kPathSize] = {};
    void* g_pHostWnd = nullptr;     // the host's CODE_HOST_WINDOW record
    void* m_hostWindow = nullptr;   // the host view's window (parent of the sheet's window)
    std::intptr_t m_hostTarget = 0; // the host view's message target
    std::intptr_t g_hCommandWnd = 0;
    unsigned g_uCommandMsg = 0;
    unsigned g_uLocalMsg = 0;
    std::intptr_t g_hToolBarWnd = 0;
    unsigned g_uToolBarMsg = 0;
    int g_nCommType = 0;
    int g_nScaleCount = 0;
    ScaleNetInfo g_ScaleTable[kScaleMax] = {};
    COrlentasheet* g_pSheet = nullptr;
    std::unique_ptr<ISheetView> m_pView;
    ViewFactory m_viewFactory;
};

// A test editor plug-in. Built in variants (see CMakeLists.txt):
//   default            every export of the interface
//   NV_TP_MINIMAL      only the required set-up exports
//   NV_TP_NO_CODESIZE  every export but the required CodeSize
//   NV_TP_VETO         unsaved data, and the save question is cancelled
//   NV_TP_WX           every export; CodeInit creates a coloured editor window in the host's
//                      window, CodeSize makes it fill the host's client area, CodeExit destroys it
// Every call is recorded in the shared call log (PluginLog.h) under the variant's tag.
#define NV_CODE_PLUGIN
#include "common/include/PluginApi.h"

#include "platform/MessageRouter.h"
#include "tests/main/plugin/PluginLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#ifdef NV_TP_WX
#include <wx/panel.h>
#endif

namespace {
// Set by the build for each variant, so tests can pick one module's calls out of the shared log.
const char* const kTag = NV_TP_TAG;
// Borrowed from the host: set by SetWindow, read by CodeInit and MultiDownload, and cleared by
// CodeExit.
CODE_HOST_WINDOW* g_host = nullptr;
#ifdef NV_TP_WX
// Non-null only while the editor window exists, so every use checks it first.
wxPanel* g_editor = nullptr;
#endif

// The attribute lets the compiler check the arguments against the format. It stands on a separate
// declaration because GCC does not accept it in this place on a definition.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...)
{
    // Longer text is cut to 511 characters and stays terminated.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

void Log(const char* name, const std::string& args = {})
{
    testplugin::Record(kTag, name, args);
}

// The minimal variant has no export that calls this, hence the attribute, here and on Entry.
[[maybe_unused]] std::string Packet(const INTERPRETER_PACKET& p)
{
    const unsigned first = p.lpData && p.wDataLength ? static_cast<const unsigned char*>(p.lpData)[0] : 0;
    return Fmt("%d,%s,%u,%u", p.wCommand, p.lpszAddress ? p.lpszAddress : "(null)", p.wDataLength, first);
}

[[maybe_unused]] std::string Entry(const ScaleNetInfo& e)
{
    return Fmt("%.32s,ip=%08x,port=%u,status=%u", e.ipText, e.ip, e.port, e.status);
}
} // namespace

extern "C" {

// ---- required set-up exports
CODE_HOST_WINDOW* SetWindow(CODE_HOST_WINDOW* host)
{
    g_host = host;
    // Logs whether the window and the message target were given, not their values, which would
    // differ from run to run. Both present gives "window,target".
    Log("SetWindow", Fmt("%s,%s", host && host->pWindow ? "window" : "nowindow",
                         host && host->hWnd ? "target" : "notarget"));
    return host;
}
int SetRoot(const char* path)
{
    Log("SetRoot", path);
    // The result counts the terminator too: "/opt" gives 5. The path must not be null.
    return static_cast<int>(std::string(path).size()) + 1;
}
int SetMyDocumentPath(const char* path)
{
    Log("SetMyDocumentPath", path);
    return static_cast<int>(std::string(path).size()) + 1;
}
unsigned SetCommandEvent(intptr_t target, unsigned msg)
{
    Log("SetCommandEvent", Fmt("%ld,%u", static_cast<long>(target), msg));
    return msg;
}
int CodeInit(void)
{
    Log("CodeInit");
#ifdef NV_TP_WX
    // SetWindow has to come first. Without a host window no editor is made, and CodeInit still
    // reports 1.
    if (g_host && g_host->pWindow) {
        // As a child of the host's window, the panel would be deleted by wx along with that
        // window.
        g_editor = new wxPanel(static_cast<wxWindow*>(g_host->pWindow), wxID_ANY);
        g_editor->SetBackgroundColour(wxColour(40, 110, 170));
        // The editor window belongs to the plug-in until CodeExit: a host that destroys it
        // first leaves the plug-in a dangling window.
        g_editor->Bind(wxEVT_DESTROY, [](wxWindowDestroyEvent& event) {
            // Destroy events of child windows climb up to here, so the source is compared. In an
            // orderly CodeExit the pointer is already null, nothing matches and no early
            // destruction is logged.
            if (event.GetEventObject() == g_editor) {
                Log("EditorDestroyedBeforeCodeExit");
                g_editor = nullptr;
            }
            // Lets other handlers of the event run as well.
            event.Skip();
        });
    }
#endif
    return 1;
}
#ifndef NV_TP_NO_CODESIZE
int CodeSize(void)
{
    Log("CodeSize");
#ifdef NV_TP_WX
    // Before CodeInit or after CodeExit there is no editor, and the call is only logged.
    if (g_editor)
        g_editor->SetSize(g_editor->GetParent()->GetClientSize());
#endif
    return 1;
}
#endif

#ifndef NV_TP_MINIMAL
// From here on the exports are left out of the minimal variant, so looking one of them up there
// gives null.
int SetLocalEvent(unsigned msg)
{
    Log("SetLocalEvent", Fmt("%u", msg));
    return 0;
}
intptr_t SetToolBarEvent(intptr_t target, unsigned msg)
{
    Log("SetToolBarEvent");
    return target;
}
int CodeExit(void)
{
    Log("CodeExit");
#ifdef NV_TP_WX
    if (wxPanel* editor = g_editor) {
        // Cleared before Destroy, so the destroy handler does not take this for a window the host
        // removed too early.
        g_editor = nullptr;
        editor->Destroy();
    }
#endif
    // After this MultiDownload no longer sends anything to the host.
    g_host = nullptr;
    return 1;
}
int CodeReLoad(void)
{
    Log("CodeReLoad");
    return 1;
}
// Only the kind is logged; the block is not read.
void LocalParameter(int kind, void* block)
{
    Log("LocalParameter", Fmt("%d", kind));
}
// The data pointer is not followed here or in the write calls below, so tests can check lengths
// but not contents.
void CodeSetData(int scaleNo, int zero, const void* data, int length)
{
    Log("CodeSetData", Fmt("%d,%d,%d", scaleNo, zero, length));
}
void CodeInfData(int scaleNo, int zero, const void* data, int length)
{
    Log("CodeInfData", Fmt("%d,%d,%d", scaleNo, zero, length));
}
int CodeWrite(int scaleNo, int address, int value, const void* data, int length)
{
    Log("CodeWrite", Fmt("%d,%d,%d,%d", scaleNo, address, value, length));
    return 0;
}
int CodeWrite2(int scaleNo, int number, int address, int value, const void* data, int length)
{
    Log("CodeWrite2", Fmt("%d,%d,%d,%d,%d", scaleNo, number, address, value, length));
    return 0;
}
int CodeSetResult(int scaleNo, int sequence, int requestLetter, int resultLetter, int value)
{
    // The two letters arrive as integers and are logged as characters: 1, 2, 'A', 'B', 3 becomes
    // "1,2,A,B,3".
    Log("CodeSetResult", Fmt("%d,%d,%c,%c,%d", scaleNo, sequence, requestLetter, resultLetter, value));
    return 0;
}
int CodeGetData(void)
{
    Log("CodeGetData");
    return 0;
}
// The four reply exports share one signature, so a mix-up would compile. Their different results,
// 102, 103, 121 and 104, let a caller tell which one ran.
int CodeUploadRecv(INTERPRETER_PACKET p)
{
    Log("CodeUploadRecv", Packet(p));
    return 102;
}
int CodeDownloadRecv(INTERPRETER_PACKET p)
{
    Log("CodeDownloadRecv", Packet(p));
    return 103;
}
int CodeCommandRecv(INTERPRETER_PACKET p)
{
    Log("CodeCommandRecv", Packet(p));
    return 121;
}
int CodeDeleteRecv(INTERPRETER_PACKET p)
{
    Log("CodeDeleteRecv", Packet(p));
    return 104;
}
void SetNetList(int networkType, int count, int index, ScaleNetInfo entry)
{
    // The format ends in a comma so that the entry's text follows as further fields.
    Log("SetNetList", Fmt("%d,%d,%d,", networkType, count, index) + Entry(entry));
}
int SetNetStatus(int index, ScaleNetInfo entry, int status)
{
    // The status logged is the separate argument, not the one inside the entry.
    Log("SetNetStatus", Fmt("%d,%.32s,%d", index, entry.ipText, status));
    return 0;
}
int GetLocalIP(uint32_t* addresses)
{
    const std::vector<uint32_t> ips = testplugin::LocalIps();
    // Copies no more than CODE_LOCAL_IP_MAX addresses, so the caller's array needs room for that
    // many. The returned count is set separately: one address with a reported count of 5 copies
    // one and returns 5.
    std::copy_n(ips.begin(), std::min<std::size_t>(ips.size(), CODE_LOCAL_IP_MAX), addresses);
    Log("GetLocalIP");
    return testplugin::LocalIpCount();
}
// The commands without arguments log an empty argument text, so this one reads "Upload()" in
// CallTexts.
int Upload(void)
{
    Log("Upload");
    return 1;
}
int Download(void)
{
    Log("Download");
    return 1;
}
int MultiDownload(void)
{
    // Logged before the message goes out, so this call stands ahead of whatever the host does in
    // response.
    Log("MultiDownload");
    // The hand-over goes to the host view's message target, as the item editor sends it.
    if (g_host && g_host->hWnd)
        plat::MessageRouter::Send(g_host->hWnd, WM_CODEDLL_DATA, 1, 0);
    return 1;
}
int Delete(void)
{
    Log("Delete");
    return 1;
}
int DownloadImage(void)
{
    Log("DownloadImage");
    return 1;
}
void MakeDownFile(void)
{
    Log("MakeDownFile");
}
void MakeMultiFile(void)
{
    Log("MakeMultiFile");
}
int Reset(void)
{
    Log("Reset");
    return 1;
}
int UploadNext(void)
{
    Log("UploadNext");
    return 1;
}
void Import(void)
{
    Log("Import");
}
void Export(void)
{
    Log("Export");
}
int GetTextFile(void)
{
    Log("GetTextFile");
    return 1;
}
void ImportTextSetting(void)
{
    Log("ImportTextSetting");
}
int DataSave(void)
{
    Log("DataSave");
    return 1;
}
int DataSaveAs(void)
{
    Log("DataSaveAs");
    return 1;
}
int DataNew(void)
{
    Log("DataNew");
    return 1;
}
int DataOpen(void)
{
    Log("DataOpen");
    return 1;
}
int DataPrint(void)
{
    Log("DataPrint");
    return 1;
}
int DataPrintSetup(void)
{
    Log("DataPrintSetup");
    return 1;
}
int DataPrintPreView(void)
{
    Log("DataPrintPreView");
    return 1;
}
#ifdef NV_TP_VETO
// This variant answers with fixed values, 1 here and 0 below, whatever the tests set in the shared
// log.
int DataCheckSave(void)
{
    Log("DataCheckSave");
    return 1;
}
int DataConfirmSave(void)
{
    Log("DataConfirmSave");
    return 0;
}
#else
// The answer is fetched from the shared log at each call, so a test can change it while the
// plug-in stays loaded.
int DataCheckSave(void)
{
    Log("DataCheckSave");
    return testplugin::CheckSave();
}
int DataConfirmSave(void)
{
    Log("DataConfirmSave");
    return testplugin::ConfirmSave();
}
#endif
int CodeMove(int dx, int dy)
{
    Log("CodeMove", Fmt("%d,%d", dx, dy));
    return 0;
}
int KeyControl(int virtualKey)
{
    Log("KeyControl", Fmt("%d", virtualKey));
    return 0;
}
void* GetSheetHandle(void)
{
    Log("GetSheetHandle");
    return nullptr;
}
intptr_t SendVRKMessage(unsigned msg, uintptr_t wParam, intptr_t lParam)
{
    Log("SendVRKMessage");
    return 0;
}
// CodeShow, CodeHide, CodeSetStart, CodeGetCommand and ImportTB8 are not in the host's entry-point
// table, but the export test asks for them by name.
void CodeShow(void)
{
    Log("CodeShow");
}
void CodeHide(void)
{
    Log("CodeHide");
}
int CodeSetStart(void)
{
    Log("CodeSetStart");
    return 0;
}
void CodeGetCommand(char* destination)
{
    // Hands back an empty text and leaves no entry in the log. The destination needs room for at
    // least one character.
    destination[0] = 0;
}
void ImportTB8(void)
{
    Log("ImportTB8");
}
#endif
}

#pragma once
// CVRKmgrView: the main view's core (no wx). It hosts one editor plug-in at a time — a shared
// library chosen by an editor code, loaded from the program folder, its 50 exports bound by name —
// forwards the File and Transfer commands to the plug-in's exports, routes the scale replies to its
// reply exports and marks the scales' statuses, decides the enabling and check marks of the menu
// items, and handles the view's window messages through the message router.
//
// Everything runs on the user-interface thread (the main event loop, which must exist before the
// view is constructed). OnRecvData and CallSetNetStatus may be called from other threads (the
// communication library's callbacks): the packet, its address text and its data are copied and the
// call is posted to the user-interface thread, in order.
//
// The thin wx side (CVRKmgrViewWnd) hands the view its window (SetHostWindow) and forwards size
// events (OnSize). The frame, the network and RS-232 link controls and the data manager are reached
// through small interfaces (IFrameHost, INetControl, IRs232Link, IDataManager); each may be absent.
#include "common/include/PluginApi.h"
#include "platform/IniFile.h"
#include "platform/MessageRouter.h"
#include "platform/ModuleLoader.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class IFrameHost;
class INetControl;
class IRs232Link;
class IDataManager;
struct CSettings;

// The view's own window message that opens the database and loads the tables.
inline constexpr unsigned WM_MAKE_DOWNFILE = 0x400 + 40;

// Menu item state decided by the view. Unset members are left as they are.
struct ViewCommandState {
    bool handled = false; // the view has an update rule for this id
    std::optional<bool> enabled;
    std::optional<bool> checked;
};

// The FTP dialogs the view starts (the dialogs themselves are built later).
enum class FtpDialogKind { Movie, Picture, ProgramUpdate };

class CVRKmgrView {
public:
    // The program folder, the documents root, VrkPC.ini and VrkMenu.ini come from `settings`, which
    // must outlive the view.
    explicit CVRKmgrView(const CSettings& settings);
    ~CVRKmgrView(); // releases the plug-in (CodeExit first when it was not called yet)
    CVRKmgrView(const CVRKmgrView&) = delete;
    CVRKmgrView& operator=(const CVRKmgrView&) = delete;

    // ---- collaborators (each may be null; set them before OnInitialUpdate)
    void SetFrame(IFrameHost* frame) { m_pFrame = frame; }
    void SetNetControl(INetControl* net) { m_pNetCtrl = net; }
    void SetRs232Link(IRs232Link* link) { m_pRs232 = link; }
    void SetDataManager(IDataManager* data) { m_pData = data; }
    // The window the plug-in draws its editor in (wxWindow* in the program; null in tests).
    void SetHostWindow(void* window) { m_hostWindow.pWindow = window; }
    // A folder searched for plug-ins after the program folder (tests).
    void SetPluginFolder(const std::string& folder) { m_strPluginFolder = folder; }
    // VrkMenu.ini (default: the settings' one, <program folder>/Config/VrkMenu.ini).
    void SetMenuIniPath(const std::string& path) { m_menuIni = plat::IniFile(path); }

    // The view's message target: WM_SIZE, WM_COMM_NOTIFY, WM_CODEDLL_DATA, WM_MAKE_DOWNFILE, WM_COPYDATA.
    plat::Handle Handle() const { return m_target.handle(); }

    // ---- plug-in host
    void OnInitialUpdate();
    void LoadCodeDll(int code);
    int QueryCloseCodeDll(); // 1 = veto
    void CallCodeExit();     // CodeExit when bound; afterwards no plug-in is active
    void CallCodeMove(int dx, int dy);
    void CallLocalParameter(int kind, void* block);
    void CallKeyControl(int virtualKey); // key-down in the frame while the "Label" editor is loaded
    void SendNetList();
    // Reports an entry's status to the plug-in (any thread).
    void CallSetNetStatus(int index, const ScaleNetInfo& entry);
    // A library reply (any thread). On the user-interface thread: the reply export's result (0 when
    // none was called); from another thread the reply is posted and 0 is returned.
    int OnRecvData(const INTERPRETER_PACKET& packet);
    void OnSerialDataRecv(int scaleNo, char letter, const void* data, int length);
    void CallCodeWrite(int scaleNo, int number, int address, int value, const void* data, int length);
    void OnSerialResult(int scaleNo, int sequence, char request, char result, int value);
    void InitGradeTable();
    void OnSize(int width, int height);

    // ---- commands
    // Runs a command of the view's own table (File commands, FTP dialogs). False for other ids.
    bool OnCommand(int id);
    // The update rule of a menu or toolbar item (File, Transfer and Tool items).
    ViewCommandState GetCommandState(int id) const;

    void OnFileNew();
    void OnFileOpen();
    void OnFileSave();
    void OnFileSaveAs();
    void OnFileImport();
    void OnFileExport();
    void OnFilePrint();
    void OnFilePrintPreview();
    void OnFilePrintSetup();
    void OnTextImportSetting();
    void OnGetTextFile();
    void OnMovieDownload();
    void OnPictureDownload();
    void OnProgramUpdate();

    void OnTransferUpload();
    void OnTransferDownload();
    void OnMultiDownload();
    void OnTransferDelete();
    void OnMakeDownloadFile();
    void OnMakeMultiFile();
    void OnReset();
    void OnUploadNext();
    void OnDownloadImage();

    // The FTP dialogs are not built yet: this hook receives the dialog to run, the scale list and
    // the FTP login (empty for the program update). Without a hook the commands do nothing more.
    using FtpDialogHook = std::function<void(FtpDialogKind, const std::vector<ScaleNetInfo>& scales,
                                             const std::string& user, const std::string& password)>;
    void SetFtpDialogHook(FtpDialogHook hook) { m_ftpDialogHook = std::move(hook); }

    // ---- state
    int CurrentCode() const { return m_nCurrentCode; }
    int RequestedCode() const { return m_nRequestedCode; }
    const std::string& EditorName() const { return m_strEditorName; }
    bool IsBound(CodeExport e) const { return m_api[e] != nullptr; }
    int NetworkType() const;

    // The message handler of the view (also reachable through Handle()).
    std::intptr_t OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);

private:
    // The plug-in file of an editor code (code%02x.so; the image editor's own name).
    static std::string PluginFile(int code);
    template <class Fn> Fn Api(CodeExport e) const { return reinterpret_cast<Fn>(m_api[e]); }
    void ClearEntryPoints();
    void ReleasePlugin();
    int RecvDataOnUiThread(const INTERPRETER_PACKET& packet, std::uint64_t generation);
    void SetNetStatusOnUiThread(int index, const ScaleNetInfo& entry);
    bool OnUiThread() const;
    void RunTransfer(int op);
    void RunFtpDialog(FtpDialogKind kind);
    int ScaleCount() const;
    void Refuse(const std::string& text);
    void OnMakeDownFileMessage();

    const CSettings& m_settings;
    plat::MessageTarget m_target;
    plat::Module m_module;
    std::array<void*, CE_Count> m_api{};
    CODE_HOST_WINDOW m_hostWindow{nullptr, 0};
    int m_nCurrentCode = 0;
    int m_nRequestedCode = 0;
    int m_bFirstLoad = 1;
    bool m_bExited = true;                      // CodeExit has run for the loaded plug-in (or none is loaded)
    std::atomic<std::uint64_t> m_generation{0}; // changes whenever the bound plug-in changes or exits
    std::string m_strEditorName;
    std::string m_strPluginFolder;
    plat::IniFile m_menuIni;

    IFrameHost* m_pFrame = nullptr;
    INetControl* m_pNetCtrl = nullptr;
    IRs232Link* m_pRs232 = nullptr;
    IDataManager* m_pData = nullptr;
    FtpDialogHook m_ftpDialogHook;
};

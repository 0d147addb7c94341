// CVRKmgrView, the core of the main view (declared in VRKmgrView.h; the file name keeps it out of
// the wx views so that it builds into the core library).
#include "main/view/VRKmgrView.h"

#include "main/frame/MenuCaptions.h"
#include "main/frame/MenuRules.h"
#include "main/shared/Settings.h"
#include "main/view/IDataManager.h"
#include "main/view/IFrameHost.h"
#include "main/view/INetControl.h"
#include "main/view/IRs232Link.h"
#include "platform/EventLoop.h"
#include "platform/Messages.h"
#include "platform/Ui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr const char* kProgramName = "Norvale";
constexpr int kEditorLabel = 0x42;
constexpr int kEditorDiscount = 0x40;
// Also the highest code LoadCodeDll() takes as it is; anything above it, or below 0, becomes 1.
constexpr int kEditorImage = 153;
// Nothing in the program switches the discount editor on.
constexpr bool kDiscountEditorOn = false;

// Text beyond 63 characters is cut by snprintf. The pattern "code%02x.so" with code 9 gives
// "code09.so".
std::string FormatCode(const char* pattern, int code)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, code);
    return text;
}

// The address of a reply as the scale list holds it: the dotted text up to the first ':' read as
// four '.'-separated decimal parts (atoi; missing parts 0), first number in the lowest byte. The
// text the list would be matched through ("<address>:20304,S") must fit 29 characters; a longer,
// empty or absent address matches no entry.
bool ReplyAddressToIp(const char* address, uint32_t& ip)
{
    if (!address)
        return false;
    // The scan stops at 64 characters, already over the limit tested next. The suffix takes 8
    // characters, so an address of up to 21 characters passes (21 + 8 = 29).
    const std::size_t length = strnlen(address, 64);
    if (length == 0 || length + std::strlen(":20304,S") > 29)
        return false;
    std::string text(address, length);
    text = text.substr(0, text.find(':'));
    uint32_t value = 0;
    std::size_t start = 0;
    for (int part = 0; part < 4 && start <= text.size(); ++part) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string::npos)
            dot = text.size();
        // The mask keeps the low byte, so a part cannot spill into its neighbour: 300 counts as
        // 44.
        const int number = std::atoi(text.substr(start, dot - start).c_str());
        value |= (static_cast<uint32_t>(number) & 0xFF) << (8 * part);
        start = dot + 1;
    }
    ip = value;
    return true;
}

// A reply posted from another thread: the packet with its own copies of the address text and the
// data (zero-filled, at least the interpreter's buffer size).
struct PostedReply {
    INTERPRETER_PACKET packet{};
    std::string address;
    std::vector<uint8_t> data;

    // The packet is first copied with the caller's pointers; the body then points each non-null
    // one at this object's own storage. A plain copy of a PostedReply would still point into the
    // first object, which is why OnRecvData() shares one through a shared_ptr.
    explicit PostedReply(const INTERPRETER_PACKET& source) : packet(source)
    {
        if (source.lpszAddress) {
            address.assign(source.lpszAddress, strnlen(source.lpszAddress, 256));
            packet.lpszAddress = address.c_str();
        }
        if (source.lpData) {
            data.assign(std::max<std::size_t>(IP_INTERPRET_BUFFER_SIZE, source.wDataLength), 0);
            std::memcpy(data.data(), source.lpData, source.wDataLength);
            packet.lpData = data.data();
        }
    }
};

// OnCommand() and GetCommandState() walk the same table, so a new row is run and enabled alike. A
// row whose export returns nothing also needs a case in OnCommand()'s switch.
struct FileCommand {
    int id;
    CodeExport api;
};
// The view's File commands and the export each runs.
constexpr FileCommand kFileCommands[] = {
    {ID_FILE_NEW, CE_DataNew},
    {ID_FILE_OPEN, CE_DataOpen},
    {ID_FILE_SAVE, CE_DataSave},
    {ID_FILE_SAVE_AS, CE_DataSaveAs},
    {ID_FILE_IMPORT, CE_Import},
    {ID_FILE_EXPORT, CE_Export},
    {ID_FILE_PRINT, CE_DataPrint},
    {ID_FILE_PRINT_PREVIEW, CE_DataPrintPreView},
    {ID_FILE_PRINT_SETUP, CE_DataPrintSetup},
    {ID_TEXT_IMPORT_SETTING, CE_ImportTextSetting},
    {ID_GET_TEXT_FILE, CE_GetTextFile},
};

// GetCommandState() derives an item's check mark and enabled state from its row. The report item,
// for example, is checked for editor 0x09, or for 0x19 when TALLIER is the only model.
struct ToolItem {
    int id;
    int editorCode;      // check mark while this editor is loaded
    int tallierOnlyCode; // the code instead when TALLIER is the only model (0: same)
    int menuNumber;      // [MENUUSE] rule (0: never disabled here)
};
constexpr ToolItem kToolItems[] = {
    {ID_EDIT_PLU, 0x02, 0, 111},        {ID_EDIT_DISCOUNT, 0x40, 0, 121}, {ID_EDIT_TABLE1, 0x20, 0, 130},
    {ID_EDIT_TABLE2, 0x30, 0, 140},     {ID_EDIT_TABLE3, 0x32, 0, 150},   {ID_EDIT_REPORT, 0x09, 0x19, 161},
    {ID_EDIT_LABEL, 0x42, 0, 171},      {ID_EDIT_KEYPAD, 0x41, 0, 181},   {ID_EDIT_RECEIPT, 0x47, 0x57, 215},
    {ID_EDIT_CHECKSCALE, 0x45, 0, 216}, {ID_EDIT_CONFIG, 0x43, 0, 0},
};

} // namespace

CVRKmgrView::CVRKmgrView(const CSettings& settings)
    : m_settings(settings),
      m_target([this](unsigned msg, std::uintptr_t w, std::intptr_t l) { return OnMessage(msg, w, l); }),
      m_menuIni(settings.vrkMenu)
{
    // The plug-in receives this handle through SetWindow, so what it sends to its host window
    // arrives in OnMessage().
    m_hostWindow.hWnd = m_target.handle();
}

CVRKmgrView::~CVRKmgrView()
{
    // The frame's close has normally called CodeExit; a plug-in whose editor still lives must not
    // be unloaded under it.
    if (!m_bExited && m_api[CE_CodeExit])
        Api<PFN_CodeExit>(CE_CodeExit)();
    m_bExited = true;
    ReleasePlugin();
    // Reset last, so that the handle given to the plug-in is still valid while CodeExit runs.
    m_target.Reset();
}

int CVRKmgrView::NetworkType() const
{
    return m_pFrame ? m_pFrame->NetworkType() : 0;
}

// Never more than the list's size, because RunFtpDialog() uses the result as an offset from the
// list's begin().
int CVRKmgrView::ScaleCount() const
{
    return m_pNetCtrl
               ? static_cast<int>(std::min<std::size_t>(m_pNetCtrl->ScaleList().size(), SCALE_LIST_MAX))
               : 0;
}

// Asks the loop that owns the message target. When the handle has no loop the answer is false, and
// callers take the posting path.
bool CVRKmgrView::OnUiThread() const
{
    plat::EventLoop* loop = plat::MessageRouter::LoopOf(m_target.handle());
    return loop && loop->IsLoopThread();
}

// Raising m_generation makes replies already posted stale: RecvDataOnUiThread() compares the
// number they carry and then calls no export.
void CVRKmgrView::ClearEntryPoints()
{
    m_api.fill(nullptr);
    ++m_generation;
}

// The entry points are cleared first, since they would point into unmapped code once the library
// is gone.
void CVRKmgrView::ReleasePlugin()
{
    ClearEntryPoints();
    m_module.Unload();
}

// ---------------------------------------------------------------------------------------------
// Loading and unloading

void CVRKmgrView::OnInitialUpdate()
{
    if (m_pData) {
        m_pData->Attach(m_target.handle(), m_pNetCtrl);
        m_pData->Init();
    }
    // Runs the WM_MAKE_DOWNFILE handler directly, so the database has been tried and the down file
    // requested before this method returns.
    OnMakeDownFileMessage();
}

// 0x42 gives "code42.so". The image editor, 153, would be "code99.so" by the same pattern but has
// a name of its own.
std::string CVRKmgrView::PluginFile(int code)
{
    return code == kEditorImage ? std::string("code_image.so") : FormatCode("code%02x.so", code);
}

// Goes through refusals first, then the release of the old plug-in, the load and binding of the
// new one, and the set-up calls. A return before the release leaves the current editor loaded with
// its entry points; a failed load after it leaves no editor at all.
void CVRKmgrView::LoadCodeDll(int code)
{
    // Recorded before any check, so it holds the code asked for even when the load is refused.
    // RunTransfer() and WM_COMM_NOTIFY work with this value, not with m_nCurrentCode.
    m_nRequestedCode = code;
    if (m_pData)
        m_pData->SetRequestedCode(code);

    // The first request for code 0 bypasses the same-code test, which would end it at once while
    // m_nCurrentCode is 0, and with it the save question.
    if (code == 0 && m_bFirstLoad) {
        m_bFirstLoad = 0;
    } else {
        if (code == m_nCurrentCode)
            return;
        // An editor that is not installed is reported before anything else: the editor in use stays,
        // with its unsaved changes, instead of being released for nothing.
        if (m_module.IsLoaded() && code != kEditorDiscount) {
            // The same replacement as before the load below, so the file looked for is the one
            // that would be loaded.
            const int wanted = code < 0 || code > kEditorImage ? 1 : code;
            if (wanted != m_nCurrentCode &&
                plat::Module::Locate(PluginFile(wanted), m_strPluginFolder).empty()) {
                plat::Ui().MessageBox(FormatCode("DLL Code%02x.dll not found", wanted), kProgramName,
                                      plat::MB_OK | plat::MB_ICONEXCLAMATION);
                return;
            }
        }
        // A 1 from QueryCloseCodeDll() calls the switch off here, while the old plug-in is still
        // whole.
        if (m_api[CE_DataCheckSave] && QueryCloseCodeDll())
            return;
        if (m_pFrame)
            m_pFrame->UpdateToolMenu();
    }

    if (code < 0 || code > kEditorImage)
        code = 1;
    // Placed before the release, so a request for the discount editor leaves the current one
    // loaded.
    if (code == kEditorDiscount && !kDiscountEditorOn)
        return;

    m_strEditorName.clear();
    const std::string file = PluginFile(code);
    if (code == kEditorLabel)
        m_strEditorName = "Label";

    // The plug-in loaded before gets CodeExit, loses its entry points, then is released.
    if (m_module.IsLoaded()) {
        // CallCodeExit() may have run already without unloading the library; m_bExited keeps
        // CodeExit from being called a second time.
        if (!m_bExited && m_api[CE_CodeExit])
            Api<PFN_CodeExit>(CE_CodeExit)();
        m_bExited = true;
        ReleasePlugin();
    }

    m_nCurrentCode = code;
    bool loaded = m_module.Load(file, m_strPluginFolder);
    if (loaded) {
        // Names and slots share the index e, so kCodeExportNames must keep the order of the
        // CodeExport enum. An optional export that is absent stays null and is tested before each
        // use.
        for (int e = 0; e < CE_Count; ++e)
            m_api[e] = m_module.Symbol(kCodeExportNames[e]);
        // A plug-in without one of the set-up exports cannot be set up: refused like a missing one.
        for (CodeExport e : kCodeRequiredExports)
            loaded = loaded && m_api[e] != nullptr;
        if (!loaded)
            ReleasePlugin();
    }
    if (!loaded) {
        m_strEditorName.clear();
        plat::Ui().MessageBox(FormatCode("DLL Code%02x.dll not found", code), kProgramName,
                              plat::MB_OK | plat::MB_ICONEXCLAMATION);
        // 0 stands for no editor, so a repeated request for the same code gets past the same-code
        // test and tries the load again.
        m_nCurrentCode = 0;
        ClearEntryPoints();
        return;
    }
    // Gives the new plug-in a number of its own even when none was released before it, so replies
    // posted earlier do not reach it.
    ++m_generation;

    // Stored only after a successful load, so an editor that could not be loaded does not become
    // LASTID. The comparison spares a write when the value is already there.
    if (m_settings.vrkPc.GetInt("STARTUP", "LASTID", 0) != code)
        m_settings.vrkPc.WriteInt("STARTUP", "LASTID", code);

    // Only type 1 uses the RS-232 link; type 0 takes the network control's handle just like type
    // 2. Without the control in question the target is 0.
    const int t = NetworkType();
    plat::Handle commandTarget = 0;
    if (t == 1)
        commandTarget = m_pRs232 ? m_pRs232->CommandHandle() : 0;
    else
        commandTarget = m_pNetCtrl ? m_pNetCtrl->CommandHandle() : 0;

    const std::string& root = m_settings.programFolder;
    const std::string& documents = m_settings.documentsRoot;
    // Window, folders and command target are set before CodeInit, so the plug-in has them when it
    // initialises. The calls made without a test of m_api rely on the check of
    // kCodeRequiredExports above; the others are optional.
    Api<PFN_SetWindow>(CE_SetWindow)(&m_hostWindow);
    Api<PFN_SetRoot>(CE_SetRoot)(root.c_str());
    Api<PFN_SetMyDocumentPath>(CE_SetMyDocumentPath)(documents.c_str());
    Api<PFN_SetCommandEvent>(CE_SetCommandEvent)(commandTarget, WM_NET_COMMAND);
    if (m_api[CE_SetLocalEvent])
        Api<PFN_SetLocalEvent>(CE_SetLocalEvent)(WM_NET_LOCAL_EVENT);
    Api<PFN_CodeInit>(CE_CodeInit)();
    // From here on the plug-in is owed one CodeExit, paid by CallCodeExit(), the next load or the
    // destructor.
    m_bExited = false;

    if (m_api[CE_SetNetList]) {
        if (t == 1) {
            // RS-232 has no scale list, so a single record (count 1, index 0) carries the COM port
            // number in both fields: COM3 gives ip 3 and port 3.
            ScaleNetInfo record{};
            const int port = m_pRs232 ? m_pRs232->ComPort() : 0;
            record.ip = static_cast<uint32_t>(port);
            record.port = static_cast<uint16_t>(port);
            record.status = 0;
            Api<PFN_SetNetList>(CE_SetNetList)(1, 1, 0, record);
        } else {
            SendNetList();
        }
    }

    Api<PFN_CodeSize>(CE_CodeSize)();
    if (m_api[CE_LocalParameter])
        Api<PFN_LocalParameter>(CE_LocalParameter)(2, m_pFrame ? m_pFrame->LocalParameterBlock() : nullptr);
    if (m_pFrame)
        m_pFrame->UpdateFrameWindow();
}

// Returns 1, meaning stay, only when DataCheckSave reports something and DataConfirmSave then
// returns 0. If either export is absent the result is 0 and the editor closes without a question.
int CVRKmgrView::QueryCloseCodeDll()
{
    if (m_api[CE_DataCheckSave] && Api<PFN_DataCheckSave>(CE_DataCheckSave)() != 0 &&
        m_api[CE_DataConfirmSave] && Api<PFN_DataConfirmSave>(CE_DataConfirmSave)() == 0)
        return 1;
    return 0;
}

// The library itself stays loaded; the next LoadCodeDll() or the destructor unloads it.
void CVRKmgrView::CallCodeExit()
{
    if (!m_bExited && m_api[CE_CodeExit])
        Api<PFN_CodeExit>(CE_CodeExit)();
    // After CodeExit no export may be called: no plug-in counts as loaded any more.
    m_bExited = true;
    m_nCurrentCode = 0;
    ClearEntryPoints();
}

void CVRKmgrView::CallCodeMove(int dx, int dy)
{
    if (m_api[CE_CodeMove])
        Api<PFN_CodeMove>(CE_CodeMove)(dx, dy);
}

void CVRKmgrView::CallLocalParameter(int kind, void* block)
{
    if (m_api[CE_LocalParameter])
        Api<PFN_LocalParameter>(CE_LocalParameter)(kind, block);
}

void CVRKmgrView::CallKeyControl(int virtualKey)
{
    if (m_api[CE_KeyControl])
        Api<PFN_KeyControl>(CE_KeyControl)(virtualKey);
}

void CVRKmgrView::SendNetList()
{
    if (!m_api[CE_SetNetList] || !m_pNetCtrl)
        return;
    const int t = NetworkType();
    // A copy: the plug-in's calls must not see the list change under the loop.
    const std::vector<ScaleNetInfo> list = m_pNetCtrl->ScaleList();
    const int count = static_cast<int>(std::min<std::size_t>(list.size(), SCALE_LIST_MAX));
    // Each call carries the total and its own index, so an empty list makes no call at all.
    for (int i = 0; i < count; ++i)
        Api<PFN_SetNetList>(CE_SetNetList)(t, count, i, list[i]);
}

// ---------------------------------------------------------------------------------------------
// Replies and statuses

void CVRKmgrView::CallSetNetStatus(int index, const ScaleNetInfo& entry)
{
    if (OnUiThread()) {
        SetNetStatusOnUiThread(index, entry);
        return;
    }
    // The entry is captured by value because the caller's may be gone when the call runs. The
    // handle is tested before the view is used, since the view may have been destroyed in between.
    const plat::Handle handle = m_target.handle();
    plat::MessageRouter::PostCall(handle, [this, handle, index, entry] {
        if (plat::MessageRouter::IsHandle(handle))
            SetNetStatusOnUiThread(index, entry);
    });
}

void CVRKmgrView::SetNetStatusOnUiThread(int index, const ScaleNetInfo& entry)
{
    if (m_api[CE_SetNetStatus])
        Api<PFN_SetNetStatus>(CE_SetNetStatus)(index, entry, entry.status);
}

int CVRKmgrView::OnRecvData(const INTERPRETER_PACKET& packet)
{
    if (OnUiThread())
        return RecvDataOnUiThread(packet, m_generation);
    // From a library thread: copy everything the packet points at and run it on the UI thread.
    // A reply that arrives for a plug-in that was switched or exited meanwhile reaches no export.
    const plat::Handle handle = m_target.handle();
    auto reply = std::make_shared<PostedReply>(packet);
    // Taken on arrival and compared when the posted call runs. If the plug-in changed in between,
    // its exports are skipped, but the scale's status is still updated.
    std::uint64_t generation = m_generation;
    plat::MessageRouter::PostCall(handle, [this, handle, reply, generation] {
        if (plat::MessageRouter::IsHandle(handle))
            RecvDataOnUiThread(reply->packet, generation);
    });
    // The reply has only been queued, so the caller gets 0 whatever the export returns later.
    return 0;
}

// Two independent steps: the export chosen by the command, then the status of the scale that
// answered. A stale generation, an unknown command or an absent export skips the first step only,
// and the result stays 0.
int CVRKmgrView::RecvDataOnUiThread(const INTERPRETER_PACKET& packet, std::uint64_t generation)
{
    int result = 0;
    if (generation == m_generation) {
        CodeExport e = CE_Count;
        switch (packet.wCommand) {
        case IP_CMD_READ:
            e = CE_CodeUploadRecv;
            break;
        case IP_CMD_WRITE:
            e = CE_CodeDownloadRecv;
            break;
        case IP_CMD_DELETE:
        case IP_CMD_DELETE_ALL:
            e = CE_CodeDeleteRecv;
            break;
        case IP_CMD_FILE:
            e = CE_CodeCommandRecv;
            break;
        default:
            break;
        }
        // The four reply exports share one signature.
        if (e != CE_Count && m_api[e])
            result = Api<PFN_CodeUploadRecv>(e)(packet);
    }

    uint32_t ip = 0;
    if (NetworkType() == 2 && m_pNetCtrl && ReplyAddressToIp(packet.lpszAddress, ip)) {
        std::vector<ScaleNetInfo>& list = m_pNetCtrl->ScaleList();
        for (std::size_t i = 0; i < list.size() && i < SCALE_LIST_MAX; ++i) {
            // There is no break, so entries sharing an address are all marked. Entries whose
            // traffic has ended keep their final status.
            if (list[i].ip == ip && !m_pNetCtrl->IsTrafficEnded(static_cast<int>(i))) {
                list[i].status = SCALE_STATUS_REPLY;
                // A copy, because the plug-in's code runs during the call and the list may change
                // under a reference. The loop reads the list's size again each round.
                const ScaleNetInfo entry = list[i];
                SetNetStatusOnUiThread(static_cast<int>(i), entry);
            }
        }
    }
    return result;
}

// Letter 'i' goes to CodeInfData, all others to CodeSetData. When the chosen export is absent the
// data is dropped, not sent to the other one.
void CVRKmgrView::OnSerialDataRecv(int scaleNo, char letter, const void* data, int length)
{
    if (letter == 'i') {
        if (m_api[CE_CodeInfData])
            Api<PFN_CodeInfData>(CE_CodeInfData)(scaleNo, 0, data, length);
    } else if (m_api[CE_CodeSetData]) {
        Api<PFN_CodeSetData>(CE_CodeSetData)(scaleNo, 0, data, length);
    }
}

void CVRKmgrView::CallCodeWrite(int scaleNo, int number, int address, int value, const void* data, int length)
{
    // CodeWrite is preferred when both exports exist; it has no parameter for the number, which
    // only CodeWrite2 receives.
    if (m_api[CE_CodeWrite])
        Api<PFN_CodeWrite>(CE_CodeWrite)(scaleNo, address, value, data, length);
    else if (m_api[CE_CodeWrite2])
        Api<PFN_CodeWrite2>(CE_CodeWrite2)(scaleNo, number, address, value, data, length);
}

void CVRKmgrView::OnSerialResult(int scaleNo, int sequence, char request, char result, int value)
{
    // This pair asks for a repeat: scaleNo is used as the slot to resend, and the plug-in does not
    // hear of it, even when there is no network control.
    if (result == 'E' && value == 254) {
        if (m_pNetCtrl)
            m_pNetCtrl->Resend(scaleNo);
        return;
    }
    if (m_api[CE_CodeSetResult])
        Api<PFN_CodeSetResult>(CE_CodeSetResult)(scaleNo, sequence, static_cast<unsigned char>(request),
                                                 static_cast<unsigned char>(result), value);
}

void CVRKmgrView::InitGradeTable()
{
    if (m_pData)
        m_pData->InitGradeTable();
}

void CVRKmgrView::OnSize(int width, int height)
{
    // CodeSize takes no arguments, so the new size is not passed on; the call only tells the
    // plug-in that it changed.
    if (m_nCurrentCode != 0 && m_api[CE_CodeSize])
        Api<PFN_CodeSize>(CE_CodeSize)();
}

// ---------------------------------------------------------------------------------------------
// Window messages

std::intptr_t CVRKmgrView::OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    switch (msg) {
    case plat::WM_SIZE:
        // Width is in the low 16 bits and height in the next 16: 0x02580320 means 800 by 600.
        OnSize(static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF));
        return 0;
    case WM_COMM_NOTIFY:
        if (wParam == 1) {
            // Requested codes 0x41 and 0x42 start no uploader; the message is still answered with
            // 1.
            if (m_nRequestedCode != 0x41 && m_nRequestedCode != 0x42 && m_pData)
                m_pData->StartPutExe(m_nRequestedCode);
        } else if (wParam == 10) {
            if (m_pData)
                m_pData->SetProgressWindow(static_cast<plat::Handle>(lParam));
        }
        return 1;
    case WM_CODEDLL_DATA:
        // The sender hears whether its list was taken (CODEDLL_REFUSED when not).
        return m_pData ? m_pData->OnCodeDllData(wParam, lParam) : 0;
    case WM_MAKE_DOWNFILE:
        OnMakeDownFileMessage();
        return 0;
    case plat::WM_COPYDATA: {
        const auto* record = reinterpret_cast<const plat::CopyDataStruct*>(lParam);
        if (record && m_pData)
            m_pData->OnPutCopyData(record->lpData, record->cbData);
        return 0;
    }
    default:
        return 0;
    }
}

void CVRKmgrView::OnMakeDownFileMessage()
{
    // The database is asked for on each request; when it does not open, nothing is made and no
    // message is shown from here.
    if (m_pData && m_pData->OpenDatabase())
        m_pData->MakeDownFile();
}

// ---------------------------------------------------------------------------------------------
// Commands

bool CVRKmgrView::OnCommand(int id)
{
    for (const FileCommand& c : kFileCommands) {
        if (c.id != id)
            continue;
        // A File command counts as handled even when the plug-in lacks its export, so false is
        // left for ids this view does not know.
        if (!m_api[c.api])
            return true;
        // The File exports take no arguments; their results are not used. Those without a
        // result are called through their own type.
        switch (c.api) {
        case CE_Import:
        case CE_Export:
        case CE_ImportTextSetting:
            Api<PFN_Import>(c.api)();
            break;
        default:
            // Every other export in the table must have DataNew's signature, since calling a
            // function through a different type is undefined.
            Api<PFN_DataNew>(c.api)();
            break;
        }
        return true;
    }
    switch (id) {
    case ID_MOVIE_DOWNLOAD:
        OnMovieDownload();
        return true;
    case ID_PICTURE_DOWNLOAD:
        OnPictureDownload();
        return true;
    case ID_PROGRAM_UPDATE:
        OnProgramUpdate();
        return true;
    default:
        return false;
    }
}

// This and the File handlers after it go through OnCommand(), which leaves the table as the one
// place that ties a command to its export.
void CVRKmgrView::OnFileNew()
{
    OnCommand(ID_FILE_NEW);
}
void CVRKmgrView::OnFileOpen()
{
    OnCommand(ID_FILE_OPEN);
}
void CVRKmgrView::OnFileSave()
{
    OnCommand(ID_FILE_SAVE);
}
void CVRKmgrView::OnFileSaveAs()
{
    OnCommand(ID_FILE_SAVE_AS);
}
void CVRKmgrView::OnFileImport()
{
    OnCommand(ID_FILE_IMPORT);
}
void CVRKmgrView::OnFileExport()
{
    OnCommand(ID_FILE_EXPORT);
}
void CVRKmgrView::OnFilePrint()
{
    OnCommand(ID_FILE_PRINT);
}
void CVRKmgrView::OnFilePrintPreview()
{
    OnCommand(ID_FILE_PRINT_PREVIEW);
}
void CVRKmgrView::OnFilePrintSetup()
{
    OnCommand(ID_FILE_PRINT_SETUP);
}
void CVRKmgrView::OnTextImportSetting()
{
    OnCommand(ID_TEXT_IMPORT_SETTING);
}
void CVRKmgrView::OnGetTextFile()
{
    OnCommand(ID_GET_TEXT_FILE);
}

void CVRKmgrView::OnMovieDownload()
{
    RunFtpDialog(FtpDialogKind::Movie);
}
void CVRKmgrView::OnPictureDownload()
{
    RunFtpDialog(FtpDialogKind::Picture);
}
void CVRKmgrView::OnProgramUpdate()
{
    RunFtpDialog(FtpDialogKind::ProgramUpdate);
}

// A program update skips the country test and hands empty login strings to the hook. For the other
// kinds the settings are read at each call, so a changed VrkPC.ini counts without a restart.
void CVRKmgrView::RunFtpDialog(FtpDialogKind kind)
{
    std::string user, password;
    if (kind != FtpDialogKind::ProgramUpdate) {
        const plat::IniFile& pc = m_settings.vrkPc;
        // Movie and picture downloads go on only for country "CN"; elsewhere the command ends
        // without a message.
        if (pc.GetString("STARTUP", "COUNTRY", "UN", 512) != "CN")
            return;
        user = pc.GetString("FTPINFO", "ID", "zev", 512);
        password = pc.GetString("FTPINFO", "Password", "wirmo735hpd", 512);
    }
    if (!m_ftpDialogHook)
        return;
    std::vector<ScaleNetInfo> scales;
    // The hook gets copies of the first ScaleCount() entries, so changes made to them do not reach
    // the control's list.
    if (m_pNetCtrl)
        scales.assign(m_pNetCtrl->ScaleList().begin(), m_pNetCtrl->ScaleList().begin() + ScaleCount());
    m_ftpDialogHook(kind, scales, user, password);
}

void CVRKmgrView::Refuse(const std::string& text)
{
    plat::Ui().MessageBox(text, kProgramName, plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

// The common path of the transfer commands: decide, set the mode, mark the scales, call the export
// and, for Multi Download, start the put run. The refusal comes first, so a refused command
// changes neither the control nor the plug-in.
void CVRKmgrView::RunTransfer(int opValue)
{
    const auto op = static_cast<TransferOp>(opValue);
    const int t = NetworkType();
    const TransferDecision decision = DecideTransfer(op, m_nRequestedCode, t, ScaleCount());
    if (!decision.refusal.empty()) {
        Refuse(decision.refusal);
        return;
    }
    // Mode 0 means the operation has none of its own; the control then keeps the one set before.
    if (decision.transferMode != 0 && m_pNetCtrl)
        m_pNetCtrl->SetTransferMode(decision.transferMode);

    // The scales the plug-in has selected for the transfer.
    if (m_api[CE_GetLocalIP]) {
        uint32_t addresses[CODE_LOCAL_IP_MAX] = {};
        int count = Api<PFN_GetLocalIP>(CE_GetLocalIP)(addresses);
        // The count comes from the plug-in and is limited to the array: -1 becomes 0, and anything
        // larger becomes CODE_LOCAL_IP_MAX. The export is called for every network type, but its
        // addresses are used for TCP/IP only.
        count = std::clamp(count, 0, CODE_LOCAL_IP_MAX);
        if (t == 2 && m_pNetCtrl)
            m_pNetCtrl->MarkSelectedScales(addresses, count);
    }

    // A new TransferOp needs a case here, because CE_Count is not an export and e serves as an
    // index below.
    CodeExport e = CE_Count;
    switch (op) {
    case TransferOp::Upload:
        e = CE_Upload;
        break;
    case TransferOp::Download:
        e = CE_Download;
        break;
    case TransferOp::MultiDownload:
        e = CE_MultiDownload;
        break;
    case TransferOp::Delete:
        e = CE_Delete;
        break;
    case TransferOp::MakeDownloadFile:
        e = CE_MakeDownFile;
        break;
    case TransferOp::MakeMultiFile:
        e = CE_MakeMultiFile;
        break;
    case TransferOp::Reset:
        e = CE_Reset;
        break;
    case TransferOp::UploadNext:
        e = CE_UploadNext;
        break;
    }
    int handedOver = 1; // without the export the put run starts on what the data manager holds
    if (m_api[e]) {
        // These two exports are called through their own type and leave handedOver at 1; the
        // others report through it.
        if (e == CE_MakeDownFile || e == CE_MakeMultiFile)
            Api<PFN_MakeDownFile>(e)();
        else
            handedOver = Api<PFN_Upload>(e)();
    }
    // The editor refused Multi Download (and said why): nothing was handed over, so no run starts on
    // what an earlier hand-over left.
    if (op == TransferOp::MultiDownload && m_pData && handedOver != 0)
        m_pData->StartPutDownload(m_nRequestedCode);
}

void CVRKmgrView::OnTransferUpload()
{
    RunTransfer(static_cast<int>(TransferOp::Upload));
}
void CVRKmgrView::OnTransferDownload()
{
    RunTransfer(static_cast<int>(TransferOp::Download));
}
void CVRKmgrView::OnMultiDownload()
{
    RunTransfer(static_cast<int>(TransferOp::MultiDownload));
}
void CVRKmgrView::OnTransferDelete()
{
    RunTransfer(static_cast<int>(TransferOp::Delete));
}
void CVRKmgrView::OnMakeDownloadFile()
{
    RunTransfer(static_cast<int>(TransferOp::MakeDownloadFile));
}
void CVRKmgrView::OnMakeMultiFile()
{
    RunTransfer(static_cast<int>(TransferOp::MakeMultiFile));
}
void CVRKmgrView::OnReset()
{
    RunTransfer(static_cast<int>(TransferOp::Reset));
}
void CVRKmgrView::OnUploadNext()
{
    RunTransfer(static_cast<int>(TransferOp::UploadNext));
}

// Does not go through RunTransfer(), so there is no refusal check, no transfer mode and no marking
// of scales.
void CVRKmgrView::OnDownloadImage()
{
    if (m_api[CE_DownloadImage])
        Api<PFN_DownloadImage>(CE_DownloadImage)();
}

// Looks in the File table, then at the fixed ids, then in the Tool table. An id found in none of
// them returns the state as it was constructed.
ViewCommandState CVRKmgrView::GetCommandState(int id) const
{
    ViewCommandState state;
    for (const FileCommand& c : kFileCommands) {
        if (c.id == id) {
            state.handled = true;
            state.enabled = m_api[c.api] != nullptr;
            return state;
        }
    }
    switch (id) {
    case ID_TRANSFER_DOWNLOAD:
        state.handled = true;
        state.enabled = IsBound(CE_Download);
        return state;
    case ID_TRANSFER_UPLOAD:
        state.handled = true;
        state.enabled = IsBound(CE_Upload);
        return state;
    case ID_DOWNLOAD_IMAGE:
        state.handled = true;
        state.enabled = IsBound(CE_DownloadImage);
        return state;
    case ID_MULTI_DOWNLOAD:
        state.handled = true;
        // All three conditions must hold: the export, network type 2 and a nonzero Scheduler
        // setting. The setting stands last, so the ini file is read only when the other two are
        // met.
        state.enabled = IsBound(CE_MultiDownload) && NetworkType() == 2 &&
                        m_settings.vrkPc.GetInt("SCALE", "Scheduler", 0) != 0;
        return state;
    case ID_MOVIE_DOWNLOAD:
    case ID_PICTURE_DOWNLOAD:
        state.handled = true;
        // Enabled for every country; RunFtpDialog() tests the country when the command runs.
        state.enabled = true;
        return state;
    default:
        break;
    }
    for (const ToolItem& item : kToolItems) {
        if (item.id != id)
            continue;
        state.handled = true;
        int code = item.editorCode;
        // The settings are consulted only for rows with a second code, here report and receipt
        // (0x57 instead of 0x47).
        if (item.tallierOnlyCode && CMenuRules::IsTallierOnly(m_settings.vrkPc))
            code = item.tallierOnlyCode;
        state.checked = m_nCurrentCode == code;
        // A rule can only switch an item off. Menu number 0, as on ID_EDIT_CONFIG, skips the rule,
        // so that item keeps its default state.
        if (item.menuNumber && CMenuRules::IsMenuUsable(item.menuNumber, m_settings.vrkPc, m_menuIni) == 0)
            state.enabled = false;
        return state;
    }
    return state;
}

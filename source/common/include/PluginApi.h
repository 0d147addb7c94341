#pragma once
// The interface of the editor plug-ins (the item editor "code02.so" and the further editors that
// follow it): the exports the main program binds by name, their signatures, and the window messages
// between plug-in and host.
//
// A plug-in is a shared library named "code%02x.so" after its editor code (153: "code_image.so")
// in the program folder. All exports are extern "C" and looked up by the exact names of
// kCodeExportNames. The host binds all 50 names; a plug-in exports those it has (the item editor
// exports 42 names, some of which the host does not bind). The set-up exports marked "required"
// must exist: the host refuses a plug-in that lacks one.
//
// Host calls on loading, in this order: SetWindow, SetRoot, SetMyDocumentPath, SetCommandEvent,
// SetLocalEvent (when exported), CodeInit, SetNetList (when exported: once per scale-list entry, or
// once with the RS-232 record), CodeSize, LocalParameter (when exported). Afterwards: CodeSize at
// every size change of the host view; command and reply exports; DataCheckSave/DataConfirmSave
// before a switch or close; CodeExit just before the module is unloaded. No export is called after
// CodeExit, and the module may be unloaded right after it returns: CodeExit destroys the plug-in's
// windows at once (not deferred) and leaves nothing queued that would run the plug-in's code. Every export is
// called on the host's user-interface thread (replies that the communication library delivers on its own
// threads are posted to that thread first).
//
// Windows: the plug-in receives the host view as a CODE_HOST_WINDOW (the parent window for its
// editor, and the message target of the view) and the command target as a message-router handle
// (plat::Handle, an intptr_t) plus a message number. Messages to the host go through the platform's
// message router (plat::MessageRouter::Send).
//
// A plug-in checks its definitions against these signatures by defining NV_CODE_PLUGIN before
// including this header: the exports are then declared here with C linkage and default visibility,
// so a definition with another signature does not compile.
#include "common/include/InterpreterPacket.h"
#include "common/include/ScaleNetInfo.h"

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Messages (WM_USER = 0x400)

inline constexpr unsigned WM_COMM_NOTIFY = 0x400 + 3;       // progress dialog -> its owner (the view)
inline constexpr unsigned WM_NET_COMMAND = 0x400 + 32;      // plug-in -> link or network control
inline constexpr unsigned WM_NET_LOCAL_EVENT = 0x400 + 33;  // plug-in -> link or network control
inline constexpr unsigned WM_CODEDLL_DATA = 0x400 + 35;     // plug-in -> view: multi-download hand-over
inline constexpr unsigned WM_TOOLBAR_DOWNLOAD = 0x400 + 38; // to the frame: Download button (215 enables)

// The host view as the plug-in sees it. It lives as long as the host view.
struct CODE_HOST_WINDOW {
    void* pWindow; // the view's window (a wxWindow* in the program) to parent the editor in;
                   // null when the host runs without windows (tests)
    intptr_t hWnd; // the view's message target (plat::Handle): WM_CODEDLL_DATA goes here
};

// Size of the address buffer the host hands to GetLocalIP.
inline constexpr int CODE_LOCAL_IP_MAX = 200;

// ---------------------------------------------------------------------------------------------
// Export signatures

extern "C" {
// Set-up
typedef CODE_HOST_WINDOW* (*PFN_SetWindow)(CODE_HOST_WINDOW* host);     // required; returns host
typedef int (*PFN_SetRoot)(const char* programFolder);                  // required; length + 1
typedef int (*PFN_SetMyDocumentPath)(const char* documentsRoot);        // required; length + 1
typedef unsigned (*PFN_SetCommandEvent)(intptr_t target, unsigned msg); // required; returns msg
typedef int (*PFN_SetLocalEvent)(unsigned msg);                         // returns 0
typedef intptr_t (*PFN_SetToolBarEvent)(intptr_t target, unsigned msg); // never called by the host
typedef int (*PFN_CodeInit)(void);                                      // required
typedef int (*PFN_CodeSize)(void);                                      // required
typedef int (*PFN_CodeExit)(void);
typedef int (*PFN_CodeReLoad)(void); // never called by the host
typedef void (*PFN_LocalParameter)(int kind, void* block);

// Serial-link data and results (the RS-232 link control and the raw TCP path)
typedef void (*PFN_CodeSetData)(int scaleNo, int zero, const void* data, int length);
typedef void (*PFN_CodeInfData)(int scaleNo, int zero, const void* data, int length);
typedef int (*PFN_CodeWrite)(int scaleNo, int address, int value, const void* data, int length);
typedef int (*PFN_CodeWrite2)(int scaleNo, int number, int address, int value, const void* data, int length);
typedef int (*PFN_CodeSetResult)(int scaleNo, int sequence, int requestLetter, int resultLetter, int value);
typedef int (*PFN_CodeGetData)(void); // never called by the host

// Replies of the communication library (by value)
typedef int (*PFN_CodeUploadRecv)(INTERPRETER_PACKET packet);
typedef int (*PFN_CodeDownloadRecv)(INTERPRETER_PACKET packet);
typedef int (*PFN_CodeCommandRecv)(INTERPRETER_PACKET packet);
typedef int (*PFN_CodeDeleteRecv)(INTERPRETER_PACKET packet);

// Scale list
typedef void (*PFN_SetNetList)(int networkType, int count, int index, ScaleNetInfo entry);
typedef int (*PFN_SetNetStatus)(int index, ScaleNetInfo entry, int status);
typedef int (*PFN_GetLocalIP)(uint32_t* addresses); // buffer of CODE_LOCAL_IP_MAX; returns the count

// Commands (no arguments; results not used by the host)
typedef int (*PFN_Upload)(void);
typedef int (*PFN_Download)(void);
typedef int (*PFN_MultiDownload)(void);
typedef int (*PFN_Delete)(void);
typedef int (*PFN_DownloadImage)(void);
typedef void (*PFN_MakeDownFile)(void);
typedef void (*PFN_MakeMultiFile)(void);
typedef int (*PFN_Reset)(void);
typedef int (*PFN_UploadNext)(void);
typedef void (*PFN_Import)(void);
typedef void (*PFN_Export)(void);
typedef int (*PFN_GetTextFile)(void);
typedef void (*PFN_ImportTextSetting)(void);
typedef int (*PFN_DataSave)(void);
typedef int (*PFN_DataSaveAs)(void);
typedef int (*PFN_DataNew)(void);
typedef int (*PFN_DataOpen)(void);
typedef int (*PFN_DataPrint)(void);
typedef int (*PFN_DataPrintSetup)(void);
typedef int (*PFN_DataPrintPreView)(void);
typedef int (*PFN_DataCheckSave)(void);   // nonzero: unsaved data
typedef int (*PFN_DataConfirmSave)(void); // 0: the user cancelled (veto)

// Frame events
typedef int (*PFN_CodeMove)(int dx, int dy);
typedef int (*PFN_KeyControl)(int virtualKey);

// Bound by the host, never called; the signatures are the plug-in's choice
typedef void* (*PFN_GetSheetHandle)(void);
typedef intptr_t (*PFN_SendVRKMessage)(unsigned msg, uintptr_t wParam, intptr_t lParam);

// Exports of the item editor that the host does not bind
typedef void (*PFN_CodeShow)(void);
typedef void (*PFN_CodeHide)(void);
typedef int (*PFN_CodeSetStart)(void);
typedef void (*PFN_CodeGetCommand)(char* destination);
typedef void (*PFN_ImportTB8)(void);
}

// ---------------------------------------------------------------------------------------------
// The 50 names the host binds, in the order of its entry-point table.

enum CodeExport : int {
    CE_SetWindow,
    CE_SetRoot,
    CE_SetMyDocumentPath,
    CE_CodeInit,
    CE_CodeExit,
    CE_CodeSize,
    CE_SetCommandEvent,
    CE_SetLocalEvent,
    CE_CodeSetData,
    CE_LocalParameter,
    CE_CodeWrite,
    CE_CodeWrite2,
    CE_CodeGetData,
    CE_CodeSetResult,
    CE_CodeUploadRecv,
    CE_CodeDownloadRecv,
    CE_CodeCommandRecv,
    CE_CodeDeleteRecv,
    CE_CodeInfData,
    CE_Upload,
    CE_Delete,
    CE_Download,
    CE_MultiDownload,
    CE_DownloadImage,
    CE_MakeDownFile,
    CE_MakeMultiFile,
    CE_Reset,
    CE_UploadNext,
    CE_GetSheetHandle,
    CE_SendVRKMessage,
    CE_SetNetList,
    CE_SetNetStatus,
    CE_CodeReLoad,
    CE_Import,
    CE_Export,
    CE_DataConfirmSave,
    CE_DataSave,
    CE_DataSaveAs,
    CE_DataNew,
    CE_DataOpen,
    CE_DataPrint,
    CE_DataPrintSetup,
    CE_DataCheckSave,
    CE_GetLocalIP,
    CE_CodeMove,
    CE_DataPrintPreView,
    CE_KeyControl,
    CE_SetToolBarEvent,
    CE_GetTextFile,
    CE_ImportTextSetting,
    CE_Count
};

inline constexpr const char* kCodeExportNames[CE_Count] = {
    "SetWindow",        "SetRoot",         "SetMyDocumentPath", "CodeInit",       "CodeExit",
    "CodeSize",         "SetCommandEvent", "SetLocalEvent",     "CodeSetData",    "LocalParameter",
    "CodeWrite",        "CodeWrite2",      "CodeGetData",       "CodeSetResult",  "CodeUploadRecv",
    "CodeDownloadRecv", "CodeCommandRecv", "CodeDeleteRecv",    "CodeInfData",    "Upload",
    "Delete",           "Download",        "MultiDownload",     "DownloadImage",  "MakeDownFile",
    "MakeMultiFile",    "Reset",           "UploadNext",        "GetSheetHandle", "SendVRKMessage",
    "SetNetList",       "SetNetStatus",    "CodeReLoad",        "Import",         "Export",
    "DataConfirmSave",  "DataSave",        "DataSaveAs",        "DataNew",        "DataOpen",
    "DataPrint",        "DataPrintSetup",  "DataCheckSave",     "GetLocalIP",     "CodeMove",
    "DataPrintPreView", "KeyControl",      "SetToolBarEvent",   "GetTextFile",    "ImportTextSetting",
};

// The exports every plug-in must have; a plug-in without one of them is not loaded.
inline constexpr CodeExport kCodeRequiredExports[] = {
    CE_SetWindow, CE_SetRoot, CE_SetMyDocumentPath, CE_SetCommandEvent, CE_CodeInit, CE_CodeSize,
};

// ---------------------------------------------------------------------------------------------
// Declarations for the plug-in side (define NV_CODE_PLUGIN before including).

#ifdef NV_CODE_PLUGIN
#define NV_CODE_EXPORT __attribute__((visibility("default")))
extern "C" {
NV_CODE_EXPORT CODE_HOST_WINDOW* SetWindow(CODE_HOST_WINDOW* host);
NV_CODE_EXPORT int SetRoot(const char* programFolder);
NV_CODE_EXPORT int SetMyDocumentPath(const char* documentsRoot);
NV_CODE_EXPORT unsigned SetCommandEvent(intptr_t target, unsigned msg);
NV_CODE_EXPORT int SetLocalEvent(unsigned msg);
NV_CODE_EXPORT intptr_t SetToolBarEvent(intptr_t target, unsigned msg);
NV_CODE_EXPORT int CodeInit(void);
NV_CODE_EXPORT int CodeSize(void);
NV_CODE_EXPORT int CodeExit(void);
NV_CODE_EXPORT int CodeReLoad(void);
NV_CODE_EXPORT void LocalParameter(int kind, void* block);
NV_CODE_EXPORT void CodeSetData(int scaleNo, int zero, const void* data, int length);
NV_CODE_EXPORT void CodeInfData(int scaleNo, int zero, const void* data, int length);
NV_CODE_EXPORT int CodeWrite(int scaleNo, int address, int value, const void* data, int length);
NV_CODE_EXPORT int CodeWrite2(int scaleNo, int number, int address, int value, const void* data, int length);
NV_CODE_EXPORT int CodeSetResult(int scaleNo, int sequence, int requestLetter, int resultLetter, int value);
NV_CODE_EXPORT int CodeGetData(void);
NV_CODE_EXPORT int CodeUploadRecv(INTERPRETER_PACKET packet);
NV_CODE_EXPORT int CodeDownloadRecv(INTERPRETER_PACKET packet);
NV_CODE_EXPORT int CodeCommandRecv(INTERPRETER_PACKET packet);
NV_CODE_EXPORT int CodeDeleteRecv(INTERPRETER_PACKET packet);
NV_CODE_EXPORT void SetNetList(int networkType, int count, int index, ScaleNetInfo entry);
NV_CODE_EXPORT int SetNetStatus(int index, ScaleNetInfo entry, int status);
NV_CODE_EXPORT int GetLocalIP(uint32_t* addresses);
NV_CODE_EXPORT int Upload(void);
NV_CODE_EXPORT int Download(void);
NV_CODE_EXPORT int MultiDownload(void);
NV_CODE_EXPORT int Delete(void);
NV_CODE_EXPORT int DownloadImage(void);
NV_CODE_EXPORT void MakeDownFile(void);
NV_CODE_EXPORT void MakeMultiFile(void);
NV_CODE_EXPORT int Reset(void);
NV_CODE_EXPORT int UploadNext(void);
NV_CODE_EXPORT void Import(void);
NV_CODE_EXPORT void Export(void);
NV_CODE_EXPORT int GetTextFile(void);
NV_CODE_EXPORT void ImportTextSetting(void);
NV_CODE_EXPORT int DataSave(void);
NV_CODE_EXPORT int DataSaveAs(void);
NV_CODE_EXPORT int DataNew(void);
NV_CODE_EXPORT int DataOpen(void);
NV_CODE_EXPORT int DataPrint(void);
NV_CODE_EXPORT int DataPrintSetup(void);
NV_CODE_EXPORT int DataPrintPreView(void);
NV_CODE_EXPORT int DataCheckSave(void);
NV_CODE_EXPORT int DataConfirmSave(void);
NV_CODE_EXPORT int CodeMove(int dx, int dy);
NV_CODE_EXPORT int KeyControl(int virtualKey);
NV_CODE_EXPORT void* GetSheetHandle(void);
NV_CODE_EXPORT intptr_t SendVRKMessage(unsigned msg, uintptr_t wParam, intptr_t lParam);
NV_CODE_EXPORT void CodeShow(void);
NV_CODE_EXPORT void CodeHide(void);
NV_CODE_EXPORT int CodeSetStart(void);
NV_CODE_EXPORT void CodeGetCommand(char* destination);
NV_CODE_EXPORT void ImportTB8(void);
}
#endif

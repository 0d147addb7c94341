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

// WM_NET_LOCAL_EVENT wParam: the editor ended the transfer to the scale at list index lParam & 0xFFFF
// as failed; lParam >> 16 is the status it shows until the next run (SCALE_STATUS_CONNECT_FAILED or
// SCALE_STATUS_NO_ANSWER). A failure the communication library reported first keeps its own status.
inline constexpr unsigned NET_LOCAL_SCALE_FAILED = 11;

// The host view as the plug-in sees it. It lives as long as the host view.
struct CODE_HOST_WINDOW {
    void* pWindow; // the view's window (a wxWindow* in the program) to parent the editor in;
                   // null when the host runs without windows (tests)
    intptr_t hWnd; // the view's message target (plat::Handle): WM_CODEDLL_DATA goes here
};

// Size of the address buffer the host hands to GetLocalIP.
inline constexpr int CODE_LOCAL_IP_MAX = 200;

// ---------------------------------------------------------------------------------------------
// The exports: one list, from which the signatures (PFN_<name>), the host's entry-point table
// (CodeExport, kCodeExportNames) and the plug-in side's declarations are made.
//
// NV_CODE_EXPORTS(X) calls X(name, result, (parameters)) for the 50 exports the host binds, in the
// order of its entry-point table. NV_CODE_UNBOUND_EXPORTS(X) lists the exports of the item editor
// that the host does not bind (declared for the plug-in side only).

// clang-format off
#define NV_CODE_EXPORTS(X)                                                                                   \
    X(SetWindow,         CODE_HOST_WINDOW*, (CODE_HOST_WINDOW* host))         /* required; returns host */   \
    X(SetRoot,           int,       (const char* programFolder))              /* required; length + 1 */     \
    X(SetMyDocumentPath, int,       (const char* documentsRoot))              /* required; length + 1 */     \
    X(CodeInit,          int,       (void))                                   /* required */                 \
    X(CodeExit,          int,       (void))                                                                  \
    X(CodeSize,          int,       (void))                                   /* required */                 \
    X(SetCommandEvent,   unsigned,  (intptr_t target, unsigned msg))          /* required; returns msg */    \
    X(SetLocalEvent,     int,       (unsigned msg))                           /* returns 0 */                \
    /* serial-link data and results (the RS-232 link control and the raw TCP path) */                        \
    X(CodeSetData,       void,      (int scaleNo, int zero, const void* data, int length))                   \
    X(LocalParameter,    void,      (int kind, void* block))                                                 \
    X(CodeWrite,         int,       (int scaleNo, int address, int value, const void* data, int length))     \
    X(CodeWrite2,        int,       (int scaleNo, int number, int address, int value, const void* data,      \
                                     int length))                                                            \
    X(CodeGetData,       int,       (void))                                   /* never called by the host */ \
    X(CodeSetResult,     int,       (int scaleNo, int sequence, int requestLetter, int resultLetter,         \
                                     int value))                                                             \
    /* replies of the communication library (by value) */                                                    \
    X(CodeUploadRecv,    int,       (INTERPRETER_PACKET packet))                                             \
    X(CodeDownloadRecv,  int,       (INTERPRETER_PACKET packet))                                             \
    X(CodeCommandRecv,   int,       (INTERPRETER_PACKET packet))                                             \
    X(CodeDeleteRecv,    int,       (INTERPRETER_PACKET packet))                                             \
    X(CodeInfData,       void,      (int scaleNo, int zero, const void* data, int length))                   \
    /* commands (no arguments; results not used by the host) */                                              \
    X(Upload,            int,       (void))                                                                  \
    X(Delete,            int,       (void))                                                                  \
    X(Download,          int,       (void))                                                                  \
    X(MultiDownload,     int,       (void))                                                                  \
    X(DownloadImage,     int,       (void))                                                                  \
    X(MakeDownFile,      void,      (void))                                                                  \
    X(MakeMultiFile,     void,      (void))                                                                  \
    X(Reset,             int,       (void))                                                                  \
    X(UploadNext,        int,       (void))                                                                  \
    /* bound by the host, never called; the signatures are the plug-in's choice */                           \
    X(GetSheetHandle,    void*,     (void))                                                                  \
    X(SendVRKMessage,    intptr_t,  (unsigned msg, uintptr_t wParam, intptr_t lParam))                       \
    /* scale list */                                                                                         \
    X(SetNetList,        void,      (int networkType, int count, int index, ScaleNetInfo entry))             \
    X(SetNetStatus,      int,       (int index, ScaleNetInfo entry, int status))                             \
    X(CodeReLoad,        int,       (void))                                   /* never called by the host */ \
    X(Import,            void,      (void))                                                                  \
    X(Export,            void,      (void))                                                                  \
    X(DataConfirmSave,   int,       (void))                                   /* 0: cancelled (veto) */      \
    X(DataSave,          int,       (void))                                                                  \
    X(DataSaveAs,        int,       (void))                                                                  \
    X(DataNew,           int,       (void))                                                                  \
    X(DataOpen,          int,       (void))                                                                  \
    X(DataPrint,         int,       (void))                                                                  \
    X(DataPrintSetup,    int,       (void))                                                                  \
    X(DataCheckSave,     int,       (void))                                   /* nonzero: unsaved data */    \
    X(GetLocalIP,        int,       (uint32_t* addresses))  /* CODE_LOCAL_IP_MAX entries; returns count */   \
    /* frame events */                                                                                       \
    X(CodeMove,          int,       (int dx, int dy))                                                        \
    X(DataPrintPreView,  int,       (void))                                                                  \
    X(KeyControl,        int,       (int virtualKey))                                                        \
    X(SetToolBarEvent,   intptr_t,  (intptr_t target, unsigned msg))          /* never called by the host */ \
    X(GetTextFile,       int,       (void))                                                                  \
    X(ImportTextSetting, void,      (void))

#define NV_CODE_UNBOUND_EXPORTS(X)                                                                           \
    X(CodeShow,          void,      (void))                                                                  \
    X(CodeHide,          void,      (void))                                                                  \
    X(CodeSetStart,      int,       (void))                                                                  \
    X(CodeGetCommand,    void,      (char* destination))                                                     \
    X(ImportTB8,         void,      (void))
// clang-format on

// Export signatures: PFN_<name>.
extern "C" {
#define NV_CODE_TYPEDEF(name, result, params) typedef result(*PFN_##name) params;
NV_CODE_EXPORTS(NV_CODE_TYPEDEF)
NV_CODE_UNBOUND_EXPORTS(NV_CODE_TYPEDEF)
#undef NV_CODE_TYPEDEF
}

// The host's entry-point table: CE_<name> indexes kCodeExportNames.
enum CodeExport : int {
#define NV_CODE_ENUM(name, result, params) CE_##name,
    NV_CODE_EXPORTS(NV_CODE_ENUM)
#undef NV_CODE_ENUM
        CE_Count
};
static_assert(CE_Count == 50, "the host binds 50 exports");

inline constexpr const char* kCodeExportNames[CE_Count] = {
#define NV_CODE_NAME(name, result, params) #name,
    NV_CODE_EXPORTS(NV_CODE_NAME)
#undef NV_CODE_NAME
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
#define NV_CODE_DECLARE(name, result, params) NV_CODE_EXPORT result name params;
NV_CODE_EXPORTS(NV_CODE_DECLARE)
NV_CODE_UNBOUND_EXPORTS(NV_CODE_DECLARE)
#undef NV_CODE_DECLARE
}
#endif

#pragma once
// The view's rules for Tool items (which scale models the shop uses) and for the transfer commands
// (which editor and link allow them).
#include "platform/IniFile.h"

#include <string>

class CMenuRules {
public:
    // Model name of a code listed in VrkMenu.ini ("" for codes it does not know).
    static std::string GetModelName(int code);
    // 1 when at least one model listed for the menu number in [MENUUSE] of VrkMenu.ini is switched on
    // (exactly 1) in [USE_SCALE] of VrkPC.ini; 0 otherwise (also for a missing file, key or value).
    static int IsMenuUsable(int menuNumber, const plat::IniFile& vrkPc, const plat::IniFile& vrkMenu);
    // True when TALLIER is switched on and no other model is.
    static bool IsTallierOnly(const plat::IniFile& vrkPc);
    // The [MENUUSE] key of a Tool menu number ("" for numbers without one).
    static const char* MenuUseKey(int menuNumber);
};

// The transfer operations of the view, with their refusal rules.
enum class TransferOp {
    Upload,
    Download,
    MultiDownload,
    Delete,
    MakeDownloadFile,
    MakeMultiFile,
    Reset,
    UploadNext
};

struct TransferDecision {
    std::string refusal;  // the message shown instead of running the command; "" when allowed
    int transferMode = 0; // the network control's transfer mode to set first (0: leave it)
};

// t: the frame's network type (0 none, 1 RS-232, 2 TCP/IP); n: entries in the scale list;
// requested: the requested editor code.
TransferDecision DecideTransfer(TransferOp op, int requested, int t, int n);

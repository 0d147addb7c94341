#pragma once
// The progress record of the transfer dialogs and the two messages between a transfer's owner and its
// progress dialog:
//  - WM_COMM_PROGRESS (WM_USER+2): the owner reports a step; wParam the dialog mode, lParam a
//    CommStatusRecord* valid during the call;
//  - WM_COMM_NOTIFY (WM_USER+3): the dialog tells its owner what to do; wParam 10 announces the
//    dialog (lParam its message target), then the start mode (0 upload, 1 download, 3 delete,
//    4 delete all) starts the operation, and 9 says that the user ended the dialog.
// CommStatusRecord keeps its field order and fixed-width integers with a native pointer, so it is not
// 28 bytes on a 64-bit build; it never leaves the process.
#include "common/include/PluginApi.h" // WM_COMM_NOTIFY

#include <cstdint>

inline constexpr unsigned WM_COMM_PROGRESS = 0x0400 + 2;

struct CommStatusRecord {
    int32_t nCode = 0;                 // COMM_CODE_...
    int32_t nValue = 0;                // PLU number of a failed item, or a total, a counter or a percentage
    int32_t nDept = 0;                 // department of a failed item
    int32_t nKind = 0;                 // the request model (41 leaves the counter of deletes empty)
    const char* lpszAddress = nullptr; // scale IP text (null or "" for the one-scale dialogs)
    int32_t nReserved = 0;
    int32_t nScaleNo = 0;
};

// Progress codes (nCode).
enum : int32_t {
    COMM_CODE_DATA_FULL = 4, // the percent window only
    COMM_CODE_START = 100,   // start; nValue the total
    COMM_CODE_DONE = 101,    // the scale (or the job) is done
    COMM_CODE_STEP = 102,    // one item done
    COMM_CODE_FAILED = 103,  // failed with the item in nValue / nDept
    COMM_CODE_BLOCK = 104,   // one block of 15 items done (file scales)
    COMM_CODE_FTP_CONNECTED = 150,
    COMM_CODE_FTP_CONNECT_FAILED = 151,
    COMM_CODE_FILE_DONE = 152,
    COMM_CODE_FTP_FAILED = 153,
    COMM_CODE_BUSY = 154,                 // failed: the scale is busy
    COMM_CODE_NOT_SENT = 155,             // failed: no link to the scale took the request
    COMM_CODE_FTP_FAILED_PART_LEFT = 156, // FTP failed, and a part of the file may remain on the scale
    COMM_CODE_SCALE_FULL = 201,           // failed: E88
    COMM_CODE_PLU_FULL = 203,             // failed: E99
};

// Dialog modes (wParam of WM_COMM_PROGRESS, start value of the status dialog).
enum : int {
    COMM_MODE_UPLOAD = 0,
    COMM_MODE_DOWNLOAD = 1,
    COMM_MODE_DELETE = 3,
    COMM_MODE_DELETE_ALL = 4,
    COMM_MODE_FTP_DOWNLOAD = 5,
    COMM_MODE_FTP_UPLOAD = 6,
    COMM_MODE_FTP_DELETE = 7,
    COMM_MODE_FTP_DELETE_ALL = 8,
};
// Modes of the one-bar percent window.
enum : int {
    COMM_PROGRESS_UPLOAD = 0,
    COMM_PROGRESS_DOWNLOAD = 1,
    COMM_PROGRESS_PERCENT = 2,
    COMM_PROGRESS_DELETE = 3
};

// WM_COMM_NOTIFY values.
enum : int { COMM_NOTIFY_END = 9, COMM_NOTIFY_WINDOW = 10 };

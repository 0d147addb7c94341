#pragma once
// ITransferEnd: how the editor's scale list ends the running transfer on a scale that the
// communication library reports unreachable (statuses 8, 20, 21 and 22). The scale list builds a
// reply record with the scale's key (number and address text) and the sheet's current operation
// in wCommand, and hands it over with result class 2; the transfer engine implements the ends.
#include "common/include/InterpreterPacket.h"

// The sheet's current operation (the code the scale list puts into a reply's command field).
enum TransferOperation : int {
    kTransferNone = 0,
    kTransferUpload = 2,
    kTransferDownload = 3,
    kTransferDelete = 4,
};

// Result classes of a reply (the transfer engine's ClassifyTransferResult; the file exchange's
// file command replies use the same numbers).
enum TransferResultClass : int {
    kClassDone = 1,       // the last item confirmed / the end
    kClassResend = 2,     // refused: send again (or fail)
    kClassNext = 7,       // confirmed, more to do
    kClassIdentified = 9, // identification reply
    kClassNotIdentified = 10,
    kClassRepeated = 11, // the scale repeated the last record (upload)
    kClassFileWorking = 12,
    kClassSkip = 13,  // E98 on upload: skip this number
    kClassEnded = 19, // the dialog ended
    kClassFileDone = 30,
    kClassFileFailed = 32,
    kClassBusy = 102,
    kClassScaleFull = 135, // E88
    kClassPluFull = 136,   // E99
    kClassNotSent = 140,   // the host did not take the request: no link to the scale
};

class ITransferEnd {
public:
    virtual ~ITransferEnd() = default;
    // The operation running now (kTransferNone when none).
    virtual int CurrentOperation() const = 0;
    // End of one scale's upload, download or delete with the reply's result class.
    virtual void EndSingleTransfer(const INTERPRETER_PACKET& reply, int resultClass) = 0;
    virtual void EndScaleTransfer(const INTERPRETER_PACKET& reply, int resultClass) = 0;
    virtual void EndScaleDelete(const INTERPRETER_PACKET& reply, int resultClass) = 0;
};

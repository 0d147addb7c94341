#pragma once
// ITransferFileExchange: the hooks of the transfer engine for scales that take their items by file
// (the FTP model of the settings). The file exchange implements it; the engine calls it where a
// download, delete, delete all or upload meets such a scale, and hands it the replies of file commands
// (command 21). The exchange reports and ends through the engine: CTransferEngine::Report,
// AddFileEntry, ClassifyTransferResult, SendRequest and the ends of ITransferEnd.
#include "common/include/InterpreterPacket.h"

#include <string>

// The running file operation as the exchange numbers it.
enum FileOperation : int { kFileUpload = 1, kFileDownload = 2, kFileDelete = 3, kFileDeleteAll = 4 };

class ITransferFileExchange {
public:
    virtual ~ITransferFileExchange() = default;
    // Writes the item file of an operation (2 download, 3 delete, 4 delete all); false on failure.
    virtual bool WritePluTextFile(int kind) = 0;
    // Connect, put the item file and ask the scale to load it (the engine's entry is added through
    // CTransferEngine::AddFileEntry). dialogMode is the status dialog's mode for progress reports.
    virtual void StartFileTransfer(int operation, const std::string& ipText, int scaleNo, int dialogMode) = 0;
    // Asks the scale to write its items into a file (the upload).
    virtual void StartFileUpload(const std::string& ipText, int scaleNo) = 0;
    // A reply of a file command (CodeCommandRecv).
    virtual int OnCommandReply(const INTERPRETER_PACKET& reply) = 0;
    // Every file scale of a download or delete has been started.
    virtual void EndOfStart() {}
    // The status dialog ended: later replies are ignored.
    virtual void EndExchange() {}
};

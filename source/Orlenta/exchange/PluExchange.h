#pragma once
// CPluExchange: the item exchange with the scales that take and give their items by file (the FTP
// scales, model 2600 when that is the FTP model of the settings).
//
// Download, delete and delete all: the editor writes one item text file (CPluTextFile) before the
// connects; for each FTP scale it connects by FTP, puts the file into the scale's "PLU\PUT" folder
// and asks the scale, with file command 10201 sent through the host like any request, to load it.
// Upload: file command 10011 asks the scale to write its items into a named file; when the scale
// reports it done, the file is fetched from "PLU\Get\", deleted there and read into the editor.
// The same FTP connection carries the items' picture files to the scales (button 6150). Files go
// to their own names; after a failed transfer what the scale kept of the file is removed (on a new
// connection when the old one is gone), and when it cannot be, the scale's row or the pictures'
// message says that a part may remain.
//
// The exchange runs on the user-interface thread; the FTP calls block it for their duration. The
// ends of a scale (done, failed, busy) go to the transfer engine (ITransferEnd), which reports them
// to the status dialog and releases the scale; the steps in between are reported here.
#include "Orlenta/exchange/PluTextFile.h"
#include "Orlenta/transfer/TransferEnd.h"
#include "common/include/InterpreterPacket.h"
#include "common/plu/PluRow.h"
#include "platform/FtpClient.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The running file exchange.
enum FtpOperation : int {
    kFtpNone = 0,
    kFtpUpload = 1,
    kFtpDownload = 2,
    kFtpDelete = 3,
    kFtpDeleteAll = 4,
};

// Progress codes of the status dialog that the exchange reports.
enum ExchangeCode : int {
    kCodeOneItem = 102,
    kCodeBlockDone = 104,
    kCodeFtpConnected = 150,
    kCodeFtpConnectFailed = 151,
    kCodeFileDone = 152,
    kCodeFtpFailed = 153,
    kCodeBusy = 154,
    kCodeFtpFailedPartLeft = 156, // failed, and a part of the item file may remain on the scale
};

// The file commands: load the item file; write your items into a file.
enum FileCommand : int {
    kFileCommandWriteItems = 10011,
    kFileCommandLoadItems = 10201,
};

// The data of a file command request: 107 bytes.
#pragma pack(push, 1)
struct FileCommandData {
    uint16_t wKind;    // 0  1
    int32_t nReserved; // 2  0
    char szName[101];  // 6  the file name, NUL-terminated
};
#pragma pack(pop)
static_assert(sizeof(FileCommandData) == 107);
static_assert(offsetof(FileCommandData, szName) == 6);

// What the exchange needs of the host.
class IExchangeHost {
public:
    virtual ~IExchangeHost() = default;
    // A request to the host's command window (WM_NET_COMMAND, wParam 0). The packet and what it
    // points to are valid only during the call.
    virtual void SendRequest(const INTERPRETER_PACKET& packet) = 0;
    // A progress report to the status dialog (WM_COMM_PROGRESS with a CommStatusRecord).
    virtual void ReportProgress(int wParam, int code, int value, const std::string& ipText, int scaleNo) = 0;
};

struct ExchangeSettings {
    std::string ftpFolder;    // the local FTP folder ("FTP" under the root folder the host gave)
    std::string user = "zev"; // [FTPINFO] ID
    std::string password = "wirmo735hpd";
    int ftpModel = 2600;       // [PROTOCOL_TYPE] MV2600
    std::string pictureFolder; // [PATH] PLU_PICTURE
    int codePage = 1252;       // the editor's list code page: the texts of received files
    int port = plat::FtpClient::kDefaultPort;
    long connectTimeoutMs = plat::FtpClient::kDefaultConnectTimeoutMs;
    long responseTimeoutMs = plat::FtpClient::kDefaultResponseTimeoutMs;
    // The PC's address in the item file's name; empty: the first IPv4 address that is not a
    // loopback address (the host name maps to 127.0.1.1 here, which names no PC).
    std::string localAddress;
};

class CPluExchange {
public:
    CPluExchange(IExchangeHost& host, ITransferEnd& ends);
    CPluExchange(const CPluExchange&) = delete;
    CPluExchange& operator=(const CPluExchange&) = delete;

    void SetSettings(const ExchangeSettings& settings) { m_settings = settings; }
    const ExchangeSettings& Settings() const { return m_settings; }

    // A checked TCP/IP scale of `modelCode` takes the file way.
    static bool IsFtpScale(int modelCode, int ftpModel) { return modelCode == 2600 && modelCode == ftpModel; }
    // The status dialog's mode of an operation (0 upload, 1 download, 3 delete, 4 delete all) and
    // the mode its FTP steps are reported in (6, 5, 7, 8).
    static int DialogMode(int operation);
    static int FtpDialogMode(int operation);

    // ---- the item file
    // Writes the item file of `kind` (PluTextKind) into the FTP folder under a new name, kept for
    // the puts and the file commands. False when it could not be written (nothing is kept).
    bool WritePluTextFile(int kind, const CPluTextFile::RecordSource& next);
    const std::string& ItemFileName() const { return m_itemFile; }
    const std::string& ReceivedFileName() const { return m_receivedFile; }

    // ---- the steps
    // Download, delete or delete all on one FTP scale: connect, put the item file, ask the scale
    // to load it. False when the scale gets nothing more (151 or 153 reported).
    bool StartScale(int operation, const std::string& ipText, int scaleNo);
    // After the steps of every FTP scale of a transfer: when no scale took the item file (every
    // connect or put failed), the local file goes now, since no end will come to remove it.
    void EndOfStart();
    // Upload from one FTP scale: 150, then the file command that names the file to write.
    bool StartUpload(const std::string& ipText, int scaleNo);
    // The status dialog ended: the running exchange is over; later replies are ignored.
    void EndExchange();
    int Operation() const { return m_operation; }
    bool IsPending(const std::string& ipText, int scaleNo) const;

    // Replies of the file command (export CodeCommandRecv): 0 when the reply is not for a scale
    // of the running exchange, else 1.
    int CodeCommandRecv(const INTERPRETER_PACKET& reply);
    static int ClassifyFileCommandResult(const INTERPRETER_PACKET& reply);

    // ---- FTP
    bool FtpConnect(const std::string& address, const std::string& user, const std::string& password);
    // Puts the item file or the pictures; the names of failed files the scale may keep a part of
    // go to m_partLeft.
    bool FtpPutFiles();
    bool FtpGetPluFile();
    int FtpClose();
    int RequestFtpFileTransfer(int command, const std::string& ipText, int scaleNo);
    // Reads the received file and hands each item to the row store. False when the file cannot be
    // read (nothing is stored).
    bool ReadPluTextFile();
    const std::string& FtpError() const { return m_ftp.Error(); }

    // ---- pictures (button 6150)
    // `rows`: the item rows of the checked grid rows; `hasPictureField`: the PLU structure has field
    // 101; `scales`: the IP texts of the checked scales. True when every scale took every picture.
    bool OnPluImageDownload(const std::vector<const PluRow*>& rows, bool hasPictureField,
                            const std::vector<std::string>& scales);

    // ---- hooks
    // Stores one received item (the upload's row store).
    std::function<void(const ReceivedPluItem&)> storeItem;
    // The transfer engine's entry of a scale that went the file way (address, data code 241) under
    // "%s_%d" in the operation's map, so that its end handlers find it.
    std::function<void(int operation, const std::string& ipText, int scaleNo)> addTransferEntry;
    // Caption texts of the editor (section, key, default); the default when not set.
    std::function<std::string(const std::string&, const std::string&, const std::string&)> caption;

    // The PC's first IPv4 address that is not a loopback address ("" when none).
    static std::string FirstLocalAddress();

private:
    static std::string Key(const std::string& ipText, int scaleNo);
    std::string LocalPath(const std::string& name) const;
    std::string FolderOnScale(const std::string& folder) const;
    std::string Caption(const std::string& section, const std::string& key, const std::string& def) const;
    void EndScale(const INTERPRETER_PACKET& reply, int operation, int resultClass);
    void RemoveLocalFile(std::string& name);

    IExchangeHost& m_host;
    ITransferEnd& m_ends;
    ExchangeSettings m_settings;
    plat::FtpClient m_ftp;
    std::string m_loginFolder;
    bool m_pictureMode = false;
    std::vector<std::string> m_pictureNames;
    std::vector<std::string> m_partLeft; // of the last FtpPutFiles

    int m_operation = kFtpNone;
    std::map<std::string, int> m_pending; // "%s_%d" -> operation of the scales waiting for a reply
    std::string m_itemFile;               // the written file's name
    std::string m_receivedFile;           // the received file's name (upload)
    std::string m_uploadKey;
};

// The FTP scales' item exchange.
//
// Known: the FTP folders on the scale relative to the login folder ("PLU\PUT", "PLU\Get\",
// "picture"), the account, the file command request (command 21, data codes 201 and 11, the 107-byte
// data) and the classes of its replies: first uint16 of the data not 0: done (30); else the int32
// after it: 101 working (12), 102 busy (102), anything else failed (32).
// Doubtful: how the scale's FTP service takes a backslash in a path; the folder texts are sent as
// they are, joined to the login folder with a separator when it has none at its end.
#include "Orlenta/exchange/PluExchange.h"

#include "platform/Path.h"
#include "platform/Ui.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace {

void Trace(const std::string& text)
{
    if (std::getenv("NORVALE_TRACE"))
        std::fputs(text.c_str(), stderr);
}

// Both separators are refused because the name serves as a local file name and as the name on the
// scale: "a.bmp" passes, "..\a.bmp" and the empty name do not.
bool IsPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

} // namespace

CPluExchange::CPluExchange(IExchangeHost& host, ITransferEnd& ends) : m_host(host), m_ends(ends)
{
}

// Used for the connect and failure reports; working replies use FtpDialogMode instead, so a
// download reports with 1 at its start and with 5 while the scale works. An unknown operation
// falls to 0, the upload's value.
int CPluExchange::DialogMode(int operation)
{
    switch (operation) {
    case kFtpUpload:
        return 0;
    case kFtpDownload:
        return 1;
    case kFtpDelete:
        return 3;
    case kFtpDeleteAll:
        return 4;
    }
    return 0;
}

int CPluExchange::FtpDialogMode(int operation)
{
    switch (operation) {
    case kFtpUpload:
        return 6;
    case kFtpDownload:
        return 5;
    case kFtpDelete:
        return 7;
    case kFtpDeleteAll:
        return 8;
    }
    return 0;
}

// The key ties a reply to its scale, so the starting calls and the reply code must build it from
// the same text: a trailing blank in ipText would make a different key.
std::string CPluExchange::Key(const std::string& ipText, int scaleNo)
{
    return ipText + "_" + std::to_string(scaleNo);
}

std::string CPluExchange::LocalPath(const std::string& name) const
{
    return m_settings.ftpFolder + "/" + name;
}

// Starting from the login folder keeps the target the same whatever folder the connection is in at
// the moment. A login folder "/" gives "/picture" and "/home" gives "/home/picture"; with none
// known, the bare folder is returned.
std::string CPluExchange::FolderOnScale(const std::string& folder) const
{
    if (m_loginFolder.empty())
        return folder;
    const char last = m_loginFolder.back();
    if (last == '/' || last == '\\')
        return m_loginFolder + folder;
    return m_loginFolder + "/" + folder;
}

std::string CPluExchange::Caption(const std::string& section, const std::string& key,
                                  const std::string& def) const
{
    return caption ? caption(section, key, def) : def;
}

// Takes the first IPv4 address whose top byte is not 127, in the order the system lists the
// interfaces, and returns an empty text when there is none or the list cannot be read. An entry
// may come without an address, hence the null test.
std::string CPluExchange::FirstLocalAddress()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    std::string found;
    for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        const in_addr addr = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
        if ((ntohl(addr.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &addr, text, sizeof text))
            found = text;
    }
    ::freeifaddrs(list);
    return found;
}

// ---------------------------------------------------------------------------------------------
// The item file

bool CPluExchange::WritePluTextFile(int kind, const CPluTextFile::RecordSource& next)
{
    std::string address = m_settings.localAddress.empty() ? FirstLocalAddress() : m_settings.localAddress;
    if (address.empty())
        address = "127.0.0.1";
    const std::string name = CPluTextFile::ItemFileName(address, plat::Clock::Now());
    // A new file exchange: scales of an earlier one wait for nothing any more.
    m_pending.clear();
    // Set again only after the whole file is written, so a failed write leaves it empty and
    // FtpPutFiles then has no item file to send.
    m_itemFile.clear();
    if (!plat::CreateDirectories(m_settings.ftpFolder))
        return false;
    const std::string path = LocalPath(name);
    std::remove(path.c_str());
    std::string error;
    if (!CPluTextFile::WriteFile(path, kind, next, &error)) {
        Trace("[FTP] " + error + "\n");
        return false;
    }
    m_itemFile = name;
    return true;
}

// Takes the member itself so that the name goes with the file and a second call does nothing. The
// empty test matters: LocalPath of an empty name is the folder, and remove can delete an empty
// folder.
void CPluExchange::RemoveLocalFile(std::string& name)
{
    if (!name.empty())
        std::remove(LocalPath(name).c_str());
    name.clear();
}

// ---------------------------------------------------------------------------------------------
// FTP

bool CPluExchange::FtpConnect(const std::string& address, const std::string& user,
                              const std::string& password)
{
    FtpClose();
    m_ftp.SetPort(m_settings.port);
    m_ftp.SetConnectTimeoutMs(m_settings.connectTimeoutMs);
    m_ftp.SetResponseTimeoutMs(m_settings.responseTimeoutMs);
    if (!m_ftp.Connect(address, user, password)) {
        Trace("[FTP] " + m_ftp.Error() + "\n");
        return false;
    }
    m_loginFolder = m_ftp.LoginFolder();
    // FolderOnScale builds its paths from this folder, so when the login gave none the server is
    // asked for its current one, before any change of folder moves the connection elsewhere.
    if (m_loginFolder.empty() && !m_ftp.GetCurrentDirectory(m_loginFolder)) {
        Trace("[FTP] " + m_ftp.Error() + "\n");
        m_ftp.Close();
        return false;
    }
    return true;
}

int CPluExchange::FtpClose()
{
    m_ftp.Close();
    m_loginFolder.clear();
    return 1;
}

// Sends either the pictures or the written item file over the open connection, as m_pictureMode
// says. Names of files that may remain in part on the scale are left in m_partLeft, which is
// cleared here at the start and so must be read before the next call.
bool CPluExchange::FtpPutFiles()
{
    m_partLeft.clear();
    if (!m_ftp.IsConnected())
        return false;
    if (m_pictureMode) {
        if (!m_ftp.SetCurrentDirectory(FolderOnScale("picture"))) {
            Trace("[FTP] " + m_ftp.Error() + "\n");
            return false;
        }
        bool ok = true;
        for (const std::string& name : m_pictureNames) {
            // A name is a file of the picture folder, never a path that leads out of it.
            if (!IsPlainFileName(name))
                continue;
            const std::string local = plat::Resolve(m_settings.pictureFolder, name);
            if (!plat::FileExists(local))
                continue; // a missing picture is skipped
            if (!m_ftp.PutFile(local, name)) {
                Trace("[FTP / Failed PutFile] " + name + "\n");
                // One failed picture makes the result false, yet the loop goes on with the next
                // one; only a lost connection ends it.
                ok = false;
                if (!m_ftp.RemovePartialFile(name)) {
                    Trace("[FTP] " + m_ftp.Error() + "\n");
                    m_partLeft.push_back(name);
                }
                if (!m_ftp.IsConnected())
                    break;
            }
        }
        return ok;
    }
    if (m_itemFile.empty())
        return false;
    if (!m_ftp.SetCurrentDirectory(FolderOnScale("PLU\\PUT"))) {
        Trace("[FTP] " + m_ftp.Error() + "\n");
        return false;
    }
    if (!m_ftp.PutFile(LocalPath(m_itemFile), m_itemFile)) {
        Trace("[FTP] " + m_ftp.Error() + "\n");
        // A part of the file under its name: removed, or the scale's row says it may remain.
        if (!m_ftp.RemovePartialFile(m_itemFile)) {
            Trace("[FTP] " + m_ftp.Error() + "\n");
            m_partLeft.push_back(m_itemFile);
        }
        return false;
    }
    return true;
}

bool CPluExchange::FtpGetPluFile()
{
    if (m_receivedFile.empty() || !m_ftp.IsConnected())
        return false;
    const std::string local = LocalPath(m_receivedFile);
    // An old local file of this name is removed first, since CodeCommandRecv takes the existence
    // of the file as the sign that it came.
    std::remove(local.c_str());
    if (!plat::CreateDirectories(m_settings.ftpFolder))
        return false;
    if (!m_ftp.SetCurrentDirectory(FolderOnScale("PLU\\Get\\")) || !m_ftp.GetFile(m_receivedFile, local)) {
        Trace("[FTP] " + m_ftp.Error() + "\n");
        return false;
    }
    // Deleted on the scale only once it is here whole.
    if (!m_ftp.RemoveFile(m_receivedFile)) {
        Trace("[FTP] " + m_ftp.Error() + "\n");
        return false;
    }
    return true;
}

int CPluExchange::RequestFtpFileTransfer(int command, const std::string& ipText, int scaleNo)
{
    FileCommandData data;
    std::memset(&data, 0, sizeof data);
    data.wKind = 1;
    data.nReserved = 0;
    if (command == kFileCommandWriteItems) {
        // The name is chosen here and kept, because the scale is told to write its file under it
        // and FtpGetPluFile later asks for the same name.
        m_receivedFile = CPluTextFile::ReceivedFileName(ipText, scaleNo, plat::Clock::Now());
        std::strncpy(data.szName, m_receivedFile.c_str(), sizeof data.szName - 1);
    } else if (command == kFileCommandLoadItems) {
        std::strncpy(data.szName, m_itemFile.c_str(), sizeof data.szName - 1);
    }
    INTERPRETER_PACKET p{};
    p.nScaleNo = static_cast<int16_t>(scaleNo);
    p.lpszAddress = ipText.c_str();
    p.byLinkType = LINK_TCPIP;
    p.byOption = 1;
    // A command above 10000 is brought down to one byte: 10201 would give 10185 % 256 = 201. A
    // smaller one is cast as it is.
    p.byDataCode = static_cast<uint8_t>(command > 10000 ? (command - 16) % 256 : command);
    p.wModel = 100;
    p.wDeviceModel = 2600;
    p.wCommand = IP_CMD_FILE;
    if (command == kFileCommandWriteItems || command == kFileCommandLoadItems) {
        p.wDataLength = sizeof data;
        p.lpData = &data;
    }
    m_host.SendRequest(p);
    return 1;
}

bool CPluExchange::ReadPluTextFile()
{
    if (m_receivedFile.empty())
        return false;
    // The file is parsed whole before the first item is stored, so a read that fails stores
    // nothing. A file that yields no items still counts as read.
    std::vector<ReceivedPluItem> items;
    if (!CPluTextFile::ReadFile(LocalPath(m_receivedFile), m_settings.codePage, items))
        return false;
    for (const ReceivedPluItem& item : items)
        if (storeItem)
            storeItem(item);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Steps

bool CPluExchange::StartScale(int operation, const std::string& ipText, int scaleNo)
{
    m_operation = operation;
    const int mode = DialogMode(operation);
    if (!FtpConnect(ipText, m_settings.user, m_settings.password)) {
        m_host.ReportProgress(mode, kCodeFtpConnectFailed, 0, ipText, scaleNo);
        return false;
    }
    m_host.ReportProgress(mode, kCodeFtpConnected, 0, ipText, scaleNo);
    m_pictureMode = false;
    if (!FtpPutFiles()) {
        // Closing clears the login folder but not m_partLeft, which picks the failure code below.
        FtpClose();
        m_host.ReportProgress(mode, m_partLeft.empty() ? kCodeFtpFailed : kCodeFtpFailedPartLeft, 0, ipText,
                              scaleNo);
        return false;
    }
    FtpClose();
    // Entered before the request goes out, so a reply that comes while it is being sent already
    // finds its scale.
    m_pending[Key(ipText, scaleNo)] = operation;
    if (addTransferEntry)
        addTransferEntry(operation, ipText, scaleNo);
    RequestFtpFileTransfer(kFileCommandLoadItems, ipText, scaleNo);
    return true;
}

// EndScale removes the item file when the last waiting scale ends, but it does not run for a scale
// that failed to start; this call covers a start that left no scale waiting. With scales still
// waiting the file stays.
void CPluExchange::EndOfStart()
{
    if (m_pending.empty())
        RemoveLocalFile(m_itemFile);
}

bool CPluExchange::StartUpload(const std::string& ipText, int scaleNo)
{
    // An upload runs the other way round: the scale is asked to write its file first, and the FTP
    // connection is made in CodeCommandRecv when the done reply comes. Clearing m_pending makes
    // this the one scale waited for.
    m_operation = kFtpUpload;
    m_pending.clear();
    m_uploadKey = Key(ipText, scaleNo);
    m_pending[m_uploadKey] = kFtpUpload;
    m_host.ReportProgress(DialogMode(kFtpUpload), kCodeFtpConnected, 0, ipText, scaleNo);
    RequestFtpFileTransfer(kFileCommandWriteItems, ipText, scaleNo);
    return true;
}

void CPluExchange::EndExchange()
{
    // With no operation set, CodeCommandRecv answers 0 to a reply that comes late.
    m_operation = kFtpNone;
    m_pending.clear();
    m_uploadKey.clear();
    FtpClose();
}

bool CPluExchange::IsPending(const std::string& ipText, int scaleNo) const
{
    return m_pending.count(Key(ipText, scaleNo)) != 0;
}

// The first word needs 2 bytes and the state 4 more, hence the two length tests. On a
// little-endian machine the bytes 00 00 65 00 00 00 give first 0 and state 101, so the scale is
// still working; a first word of 1 is done whatever follows.
int CPluExchange::ClassifyFileCommandResult(const INTERPRETER_PACKET& reply)
{
    const auto* data = static_cast<const unsigned char*>(reply.lpData);
    if (!data || reply.wDataLength < 2)
        return kClassFileFailed; // a reply that says nothing is no success
    uint16_t first;
    std::memcpy(&first, data, sizeof first);
    if (first != 0)
        return kClassFileDone;
    if (reply.wDataLength < 6)
        return kClassFileFailed;
    int32_t state;
    std::memcpy(&state, data + 2, sizeof state);
    if (state == 101)
        return kClassFileWorking;
    if (state == 102)
        return kClassBusy;
    return kClassFileFailed;
}

void CPluExchange::EndScale(const INTERPRETER_PACKET& reply, int operation, int resultClass)
{
    const std::string address = reply.lpszAddress ? reply.lpszAddress : "";
    // Erased before the engine is told, so a second final reply of this scale finds no entry and
    // is ignored.
    m_pending.erase(Key(address, reply.nScaleNo));
    switch (operation) {
    case kFtpUpload:
        m_uploadKey.clear();
        m_ends.EndSingleTransfer(reply, resultClass);
        RemoveLocalFile(m_receivedFile);
        break;
    case kFtpDownload:
        m_ends.EndScaleTransfer(reply, resultClass);
        break;
    case kFtpDelete:
    case kFtpDeleteAll:
        m_ends.EndScaleDelete(reply, resultClass);
        break;
    }
    // The written file goes when no scale waits for it any more.
    if (operation != kFtpUpload && m_pending.empty())
        RemoveLocalFile(m_itemFile);
}

int CPluExchange::CodeCommandRecv(const INTERPRETER_PACKET& reply)
{
    // A return of 0 says the reply was not taken here, 1 that it was handled.
    if (reply.wCommand != IP_CMD_FILE || m_operation == kFtpNone)
        return 0;
    const std::string address = reply.lpszAddress ? reply.lpszAddress : "";
    const auto it = m_pending.find(Key(address, reply.nScaleNo));
    if (it == m_pending.end() || it->second != m_operation)
        return 0; // not a scale of the running exchange (or one that has ended)
    // The local copy keeps the operation for the whole handling, even if an end were to reset
    // m_operation through EndExchange.
    const int operation = m_operation;
    const int resultClass = ClassifyFileCommandResult(reply);
    switch (resultClass) {
    case kClassFileWorking:
        // The scale stays in m_pending, so any number of working replies may come before the final
        // one.
        m_host.ReportProgress(FtpDialogMode(operation),
                              m_settings.ftpModel == 2600 ? kCodeBlockDone : kCodeOneItem, reply.wDeviceModel,
                              address, reply.nScaleNo);
        return 1;
    case kClassFileDone:
        if (operation == kFtpUpload) {
            // Done only when the file is here and was read; a scale whose file did not come
            // ends as failed, and nothing of the editor's items changes.
            bool read = false;
            if (!FtpConnect(address, m_settings.user, m_settings.password)) {
                m_host.ReportProgress(DialogMode(kFtpUpload), kCodeFtpConnectFailed, 0, address,
                                      reply.nScaleNo);
            } else {
                // The result is not used, because it is also false when the file was fetched but
                // could not be deleted on the scale; the file is then here and can be read.
                FtpGetPluFile();
                FtpClose();
                if (plat::FileExists(LocalPath(m_receivedFile)))
                    read = ReadPluTextFile();
            }
            EndScale(reply, operation, read ? kClassFileDone : kClassFileFailed);
            return 1;
        }
        EndScale(reply, operation, kClassFileDone);
        return 1;
    default:
        // Busy ends the scale just as a failure does; its class is passed on unchanged and the
        // request is not repeated here.
        EndScale(reply, operation, resultClass);
        return 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Pictures

bool CPluExchange::OnPluImageDownload(const std::vector<const PluRow*>& rows, bool hasPictureField,
                                      const std::vector<std::string>& scales)
{
    const char* const kTitle = "Norvale";
    if (rows.empty()) {
        plat::Ui().MessageBox(Caption("PLU_MSG", "MSG_DOWN02", "You must select a PLU!"), kTitle,
                              plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return false;
    }
    if (scales.empty()) {
        plat::Ui().MessageBox(Caption("PLU_MSG", "MSG_DOWN01", "You must select a Scale!"), kTitle,
                              plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return false;
    }
    m_pictureNames.clear();
    if (hasPictureField)
        for (const PluRow* row : rows)
            if (row)
                m_pictureNames.push_back(row->GetString(101));
    m_pictureMode = true;
    // Complete only when every scale was reached and took every picture.
    bool all = true;
    std::string partLeft; // the scales that may keep a part of a picture, and the pictures
    for (const std::string& scale : scales) {
        std::string ip = scale;
        while (!ip.empty() && (ip.back() == ' ' || ip.back() == '\t'))
            ip.pop_back();
        if (!FtpConnect(ip, m_settings.user, m_settings.password)) {
            // The other scales are still tried. This one skips the reading of m_partLeft below,
            // which may still hold the names of the scale before.
            all = false;
            continue;
        }
        if (!FtpPutFiles())
            all = false;
        // A scale X that keeps parts of a.bmp and b.bmp adds a new line "X: a.bmp, b.bmp", so each
        // such scale has one line in the message.
        for (std::size_t i = 0; i < m_partLeft.size(); ++i)
            partLeft += (i ? ", " : "\n" + ip + ": ") + m_partLeft[i];
        FtpClose();
    }
    m_pictureMode = false;
    m_pictureNames.clear();
    if (all)
        plat::Ui().MessageBox("PLU Picture Download Complete!", kTitle,
                              plat::MB_OK | plat::MB_ICONINFORMATION);
    else
        plat::Ui().MessageBox(
            "Some PLU Picture Failed!\n Please Check PLU Picture." +
                (partLeft.empty() ? std::string() : "\nA partial file may remain on the scales:" + partLeft),
            kTitle, plat::MB_OK | plat::MB_ICONERROR);
    return all;
}

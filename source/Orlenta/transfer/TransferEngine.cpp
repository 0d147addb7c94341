/*
 * Runs one download, upload, delete or delete-all at a time as a state machine driven by replies.
 * A command method checks its preconditions, resets the state in StartOperation, asks for the
 * links and runs the dialog, whose start notice leads to the first step. From then on replies are
 * classified, and the class decides whether the next record goes out, the last one is repeated or
 * the scale ends. Progress is kept in entries keyed by address and scale number, or in three fixed
 * slots on a serial link. Failures that come before the start notice are held until the step runs.
 * The end notice clears the entries, so later replies move nothing on.
 */
#include "Orlenta/transfer/TransferEngine.h"

#include "common/include/PluginApi.h"
#include "common/models/Caption.h"
#include "common/models/ModelUtil.h"
#include "common/plu/PluTextCheck.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Ui.h"

#include <cstdio>
#include <cstring>

namespace {

// Models without a retry limit: the reply handlers put their counter back to zero before raising
// it, so it stays at 1 and the limit of three is not reached.
bool IsUnlimitedModel(int model)
{
    return model == 1200 || model == 1400 || model == 800 || model == 1300;
}

// Models whose last sent department and PLU number are remembered by SendRecord, so that the
// classifier can tell the confirmation of the current record from that of an earlier one. In an
// upload, only these and model 90 can deliver items.
bool IsKeyCheckedModel(int model)
{
    return model == 1210 || model == 300;
}

// Department 1 with PLU 25 gives "1_25". The separator keeps it apart from department 12 with PLU
// 5.
std::string KeyText(int dept, int plu)
{
    return std::to_string(dept) + "_" + std::to_string(plu);
}

// Low byte first, put together byte by byte: 0x34 0x12 gives 0x1234 at any alignment. The caller
// must have checked that two bytes are there.
uint32_t GetU16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

// Copied rather than cast, because the classifier reads it at offset 2, where a 32-bit value need
// not be aligned. The bytes are taken in the host's own order.
int32_t GetI32(const uint8_t* p)
{
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(v);
}

// Looks at the character before each line feed in the input, so pairs that are already complete
// stay as they are: "a\nb\r\nc" becomes "a\r\nb\r\nc".
std::string LfToCrLf(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out.push_back('\r');
        out.push_back(text[i]);
    }
    return out;
}

} // namespace

CTransferEngine::CTransferEngine(ITransferHost& host) : m_host(host)
{
}

// ---------------------------------------------------------------------------------------------
// Helpers

std::string CTransferEngine::ScaleKey(const char* ipText, int scaleNo)
{
    // A null address counts as an empty text, so null with scale 3 gives "_3" instead of building
    // a string from a null pointer.
    return std::string(ipText ? ipText : "") + "_" + std::to_string(scaleNo);
}

// The scale list's model is turned into the code that request packets carry, cut to the 16 bits of
// their field.
uint16_t CTransferEngine::RequestModel(int scaleModel)
{
    return static_cast<uint16_t>(CModelUtil::GetCodeBySubType(scaleModel));
}

std::string CTransferEngine::Caption(const std::string& section, const std::string& key,
                                     const std::string& def) const
{
    return m_settings.caption ? m_settings.caption(section, key, def) : def;
}

std::string CTransferEngine::MainCaption(const std::string& section, const std::string& key,
                                         const std::string& def) const
{
    // Country "XX" reads config\XX\main_XX.cap below the root path. The country therefore has to
    // be set before a caption of this kind is asked for.
    const std::string& c = m_settings.country;
    const std::string path = plat::Resolve(m_settings.rootPath, "config\\" + c + "\\main_" + c + ".cap");
    return ReadCaption(path, section, key, def);
}

void CTransferEngine::Warn(const std::string& text) const
{
    plat::Ui().MessageBox(text, "Norvale", plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

// The version is that of the last identification stored in m_identity. Callers that know more
// about the scale, such as its target model or firmware, add it to their own copy.
PluRecordOptions CTransferEngine::RecordOptions() const
{
    PluRecordOptions o;
    o.country = m_settings.country;
    o.versionMajor = m_identity.major;
    o.versionMinor = m_identity.minor;
    o.codePage = m_settings.codePage;
    o.departments = m_items && m_items->DepartmentsOn();
    return o;
}

// Both comparisons must hold: a 2600 goes by file only over TCP and only when the settings name
// the same code. Otherwise it is sent records like the other models.
bool CTransferEngine::IsFileScale(int modelCode) const
{
    return IsTcp() && modelCode == 2600 && modelCode == m_settings.mv2600Code;
}

int CTransferEngine::CountCheckedRows() const
{
    int n = 0;
    const int rows = m_items ? m_items->RowCount() : 0;
    for (int r = 0; r < rows; ++r)
        n += m_items->IsRowChecked(r) ? 1 : 0;
    return n;
}

// A negative row starts at the top. With rows 2 and 5 checked, -1 gives 2, 2 gives 5 and 5 gives
// -1. The row passed in is not tested itself.
int CTransferEngine::FindNextCheckedPlu(int row) const
{
    const int rows = m_items ? m_items->RowCount() : 0;
    for (int r = row < 0 ? 0 : row + 1; r < rows; ++r)
        if (m_items->IsRowChecked(r))
            return r;
    return -1;
}

// Walks upwards, and here -1 means starting behind the last row. With rows 2 and 5 checked, -1
// gives 5, 5 gives 2 and 2 gives -1. So -1 is both the start value and the answer for nothing
// left, and a caller must test the answer before passing it in again.
int CTransferEngine::FindPrevCheckedPlu(int row) const
{
    const int rows = m_items ? m_items->RowCount() : 0;
    if (row == -1)
        row = rows;
    if (row > rows)
        return -1;
    for (int r = row - 1; r >= 0; --r)
        if (m_items->IsRowChecked(r))
            return r;
    return -1;
}

// The bounds are tested on each call, against the row count of that moment. Callers take null as a
// row that cannot be sent.
const PluRow* CTransferEngine::ItemOfRow(int row) const
{
    if (!m_items || row < 0 || row >= m_items->RowCount())
        return nullptr;
    return m_items->ItemOfRow(row);
}

// The outputs are set to department 1 and PLU 0 before the row is looked up. The failure reports
// rely on this: they call it without testing the result.
bool CTransferEngine::RowItem(int row, int& dept, int& plu) const
{
    dept = 1;
    plu = 0;
    const PluRow* item = ItemOfRow(row);
    if (!item)
        return false;
    plu = static_cast<int>(ReadDecimal(item->Get(2)));
    dept = RecordDepartment(*item, RecordOptions());
    return true;
}

// Finds the checked row after the entry's current one, or the first one when there is no entry or
// it is marked for a restart. The entry itself is not moved on; the caller gets the row through
// rowOut and decides.
bool CTransferEngine::BuildPluRecord(int dataCode, ScaleTransferEntry* entry, PLU_TRANSFER_RECORD& rec,
                                     int* rowOut)
{
    const int start = (!entry || entry->bRestart) ? -1 : entry->nRow;
    const int row = FindNextCheckedPlu(start);
    if (row < 0)
        return false;
    if (rowOut)
        *rowOut = row;
    // For other data codes only the row is wanted: the answer is true and rec stays untouched.
    if (dataCode != 241)
        return true;
    const PluRow* item = ItemOfRow(row);
    if (!item)
        return false;
    FillPluRecord(*item, RecordOptions(), rec);
    return true;
}

// Same contract as BuildPluRecord, but the search runs from the last row to the first, as the
// deletes do, and the record carries just the item's key.
bool CTransferEngine::BuildPluDeleteRecord(int dataCode, ScaleTransferEntry* entry, PLU_TRANSFER_RECORD& rec,
                                           int* rowOut)
{
    const int start = (!entry || entry->bRestart) ? -1 : entry->nRow;
    const int row = FindPrevCheckedPlu(start);
    if (row < 0)
        return false;
    if (rowOut)
        *rowOut = row;
    if (dataCode != 241)
        return true;
    const PluRow* item = ItemOfRow(row);
    if (!item)
        return false;
    FillPluDeleteRecord(static_cast<int32_t>(ReadDecimal(item->Get(2))), rec,
                        RecordDepartment(*item, RecordOptions()));
    return true;
}

// A serial scale's model is not known before it has identified itself, and the download asks
// earlier than that, so the setting answers for it. Over TCP the checked scales' models are known
// from the list.
bool CTransferEngine::IsTallierInvolved() const
{
    if (IsSerial())
        return m_settings.useTallierScale > 0;
    for (const ScaleNetInfo& s : m_scales.checked)
        if (s.model == 90)
            return true;
    return false;
}

// The numbers of all the editor's items count, not just the checked ones: a single unchecked item
// with number 101 is enough for false. Without items there is nothing to exceed.
bool CTransferEngine::AllPluNumbersAtMost100() const
{
    if (!m_items)
        return true;
    for (int plu : m_items->AllPluNumbers())
        if (plu > 100)
            return false;
    return true;
}

// The list is split at commas and blank pieces are skipped, so "1210, ,300" holds two models and
// the gap matches none. The loop condition includes the list's size, so that the piece after the
// last comma is looked at too.
bool CTransferEngine::IsModelAllowed(int modelCode, const std::string& list) const
{
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string item = list.substr(start, end - start);
        if (item.find_first_not_of(" \t") != std::string::npos && ReadDecimal(item) == modelCode)
            return true;
        start = end + 1;
    }
    return false;
}

// An empty or absent list refuses the operation, and over TCP one scale that is not in the list
// refuses it for all of them. On a serial link the identified model is tested, so
// StoreDeviceIdentity has to have run before.
bool CTransferEngine::CheckScaleModel()
{
    const std::string path = plat::Resolve(m_settings.rootPath, "config\\VRKMENU.ini");
    const std::string list = plat::Ini::GetString(path, "MENUUSE", "PLU", "");
    bool ok = !list.empty();
    if (ok && IsSerial())
        ok = IsModelAllowed(m_identity.model, list);
    else if (ok)
        for (const ScaleNetInfo& s : m_scales.checked)
            ok = ok && IsModelAllowed(CModelUtil::GetCodeBySubType(s.model), list);
    if (ok)
        return true;
    const std::string text = MainCaption("COMMON_MSG", "MSG01", "Fail!   Check the model of scale");
    if (m_progress && !m_bEnded)
        m_progress->ShowMessageOnly(text);
    // The links were asked for before the dialog ran, and no record has gone out whose reply could
    // end them, so they are given up here.
    Disconnect(nullptr, true);
    return false;
}

void CTransferEngine::Progress(int mode, int code, int value, int dept, const char* ip, int scaleNo, int kind)
{
    CommStatusRecord r;
    r.nCode = code;
    r.nValue = value;
    r.nDept = dept;
    r.nKind = kind;
    r.lpszAddress = ip;
    r.nScaleNo = scaleNo;
    Report(mode, r);
}

// Dropped once the operation has ended, and as long as no dialog has handed itself over through
// COMM_NOTIFY_WINDOW. Callers therefore report without testing either.
void CTransferEngine::Report(int mode, const CommStatusRecord& record)
{
    if (m_progress && !m_bEnded)
        m_progress->OnProgress(mode, record);
}

void CTransferEngine::FillSerialIdentity(INTERPRETER_PACKET& p) const
{
    p.nVersionMajor = m_identity.major;
    p.nVersionMinor = m_identity.minor;
    p.nParam1 = m_identity.valueA;
    p.nParam2 = m_identity.valueB;
}

// Data code 6 marks a link request. RequestNotTaken goes by it, so a refused connection does not
// end the scale here.
void CTransferEngine::ConnectRequest(const char* ip, int scaleNo, uint16_t deviceModel, uint8_t linkType)
{
    INTERPRETER_PACKET p{};
    p.nScaleNo = static_cast<int16_t>(scaleNo);
    p.lpszAddress = ip;
    p.byLinkType = linkType;
    p.byDataCode = 6;
    p.wDeviceModel = deviceModel;
    p.wCommand = 18;
    Request(p);
}

// The reply serves as template because its address and number name the link. Its data is taken
// off, since the pointer belongs to the reply. Data code 6 also keeps a refused disconnect from
// calling the end methods again, which would lead straight back here.
void CTransferEngine::Disconnect(const INTERPRETER_PACKET* reply, bool all)
{
    INTERPRETER_PACKET p{};
    if (reply)
        p = *reply;
    p.byDataCode = 6;
    p.wCommand = all ? 9 : 15;
    p.wDataLength = 0;
    p.lpData = nullptr;
    Request(p);
}

// A request the host refuses ends its scale inside this call, before the sender has control again.
// Whatever the end methods need, such as the entry with its key, must be in place by then.
void CTransferEngine::Request(const INTERPRETER_PACKET& packet)
{
    if (!m_host.SendCommand(packet))
        RequestNotTaken(packet);
}

void CTransferEngine::RequestNotTaken(const INTERPRETER_PACKET& packet)
{
    // Nothing will ever answer a request the host did not take: its scale ends at once as failed.
    // Connection requests end nothing by themselves; the scale's first data request that follows
    // goes nowhere either and ends it.
    if (m_bEnded || m_mode < 0 || packet.byDataCode == 6)
        return;
    switch (m_mode) {
    case COMM_MODE_UPLOAD:
        EndSingleTransfer(packet, kClassNotSent);
        break;
    case COMM_MODE_DOWNLOAD:
        EndScaleTransfer(packet, kClassNotSent);
        break;
    case COMM_MODE_DELETE:
    case COMM_MODE_DELETE_ALL:
        EndScaleDelete(packet, kClassNotSent);
        break;
    default:
        break;
    }
}

// Takes over failures that come between StartOperation and the dialog's start notice, when the
// step has not built its entries yet. True tells the end method to return without doing anything.
// Results other than the listed failures are not held.
bool CTransferEngine::HoldEarlyEnd(const INTERPRETER_PACKET& reply, int resultClass)
{
    if (m_bEnded || m_bStarted || m_mode < 0)
        return false;
    switch (resultClass) {
    case kClassResend:
    case kClassNotSent:
    case kClassFileFailed:
    case kClassBusy:
        break;
    default:
        return false;
    }
    const std::string key =
        IsSerial() ? std::string(kSerialKey) : ScaleKey(reply.lpszAddress, reply.nScaleNo);
    // emplace keeps the first failure of a scale; a later one under the same key is dropped.
    m_earlyEnds.emplace(key, resultClass);
    return true;
}

// Tells whether the serial slot of the running operation is through: slot 1 for a download, slot 2
// for both deletes. An upload goes by its running flag instead, and no operation counts as ended.
bool CTransferEngine::SerialEnded() const
{
    switch (m_mode) {
    case COMM_MODE_UPLOAD:
        return !m_bUploadRunning;
    case COMM_MODE_DOWNLOAD:
        return m_serial[1].wState != 0;
    case COMM_MODE_DELETE:
    case COMM_MODE_DELETE_ALL:
        return m_serial[2].wState != 0;
    default:
        return true;
    }
}

// Replays a held failure through the end method of the mode, with a packet that carries just the
// scale's key. The start notice has been taken by now, so HoldEarlyEnd lets it pass instead of
// holding it again.
void CTransferEngine::EndAtStart(const char* ipText, int scaleNo, int resultClass)
{
    INTERPRETER_PACKET p{};
    p.lpszAddress = ipText;
    p.nScaleNo = static_cast<int16_t>(scaleNo);
    switch (m_mode) {
    case COMM_MODE_UPLOAD:
        EndSingleTransfer(p, resultClass);
        break;
    case COMM_MODE_DOWNLOAD:
        EndScaleTransfer(p, resultClass);
        break;
    case COMM_MODE_DELETE:
    case COMM_MODE_DELETE_ALL:
        EndScaleDelete(p, resultClass);
        break;
    default:
        break;
    }
}

// A serial link has one fixed key, so address and number are ignored there. A held failure is only
// read, not removed: the next StartOperation clears them.
bool CTransferEngine::EarlyEnd(const std::string& ipText, int scaleNo, int& resultClass) const
{
    const auto it =
        m_earlyEnds.find(IsSerial() ? std::string(kSerialKey) : ScaleKey(ipText.c_str(), scaleNo));
    if (it == m_earlyEnds.end())
        return false;
    resultClass = it->second;
    return true;
}

// Has to run before the first connection request, because failures are sorted by m_mode and the
// two flags set here. m_bStarted stays false until the dialog's start notice, which is what makes
// HoldEarlyEnd collect.
void CTransferEngine::StartOperation(int mode)
{
    m_mode = mode;
    m_bEnded = false;
    m_bStarted = false;
    m_earlyEnds.clear();
    m_nDeletesDone = 0;
    m_textsNotKept = CNamedItems{};
    m_textsNamed.clear();
    m_progress = nullptr;
    m_nIdentifyRetries = 0;
    m_download.clear();
    m_delete.clear();
    m_qtDownload.clear();
    m_qtDelete.clear();
    for (ScaleTransferEntry& e : m_serial)
        e = ScaleTransferEntry{};
    // With several scales each one walks the same checked rows, so a confirmed row must keep its
    // mark for the others. The download clears marks only when this is false.
    m_bMultiScale = IsTcp() && m_scales.checked.size() > 1;
}

// With a modal dialog this returns when the transfer is over and the window is closed; a dialog
// shown without waiting returns at once. Serial links pass no scales, as they have no address to
// list.
void CTransferEngine::RunDialog(int mode, int total)
{
    StatusDialogSetup setup;
    setup.mode = mode;
    setup.total = total;
    setup.forcedOneBar = IsSerial() ? 3 : 1;
    setup.rootPath = m_settings.rootPath;
    setup.country = m_settings.country;
    if (IsTcp())
        for (const ScaleNetInfo& s : m_scales.checked)
            setup.scales.emplace_back(std::string(s.ipText, strnlen(s.ipText, 29)), s.scaleId);
    if (m_dialogs)
        m_dialogs->RunStatusDialog(setup, *this);
    else
        OnTransferNotify(mode); // no window: the operation starts at once
}

CTransferEngine::EntryMap* CTransferEngine::MapOf(int command)
{
    if (command == IP_CMD_WRITE)
        return &m_download;
    if (command == IP_CMD_DELETE || command == IP_CMD_DELETE_ALL)
        return &m_delete;
    // A file command does not say what it is for, so the running mode picks the map. Uploads get
    // null, because their one scale lives in m_upload.
    if (command == IP_CMD_FILE) {
        if (m_mode == COMM_MODE_DOWNLOAD)
            return &m_download;
        if (m_mode == COMM_MODE_DELETE || m_mode == COMM_MODE_DELETE_ALL)
            return &m_delete;
    }
    return nullptr;
}

// On a serial link the command alone picks the slot. Over TCP the scale's key is looked up, and
// null means that the reply comes from a scale outside this operation. The command is a parameter
// of its own, so a caller can name the operation it handles whatever the reply says.
ScaleTransferEntry* CTransferEngine::EntryOfReply(const INTERPRETER_PACKET& reply, int command)
{
    if (IsSerial()) {
        if (command == IP_CMD_READ)
            return &m_serial[0];
        if (command == IP_CMD_WRITE)
            return &m_serial[1];
        if (command == IP_CMD_DELETE || command == IP_CMD_DELETE_ALL)
            return &m_serial[2];
    }
    if (command == IP_CMD_READ)
        return &m_upload;
    EntryMap* map = MapOf(command);
    if (!map)
        return nullptr;
    const auto it = map->find(ScaleKey(reply.lpszAddress, reply.nScaleNo));
    return it == map->end() ? nullptr : &it->second;
}

const ScaleTransferEntry* CTransferEngine::FindEntry(int operation, const std::string& ipText,
                                                     int scaleNo) const
{
    const EntryMap& map = operation == kTransferDownload ? m_download : m_delete;
    const auto it = map.find(ScaleKey(ipText.c_str(), scaleNo));
    return it == map.end() ? nullptr : &it->second;
}

// Gives a file scale the same kind of entry as a record scale, so that the end methods find it by
// its key. An entry already there starts again from its defaults. Uploads are turned away, since
// m_upload serves them.
void CTransferEngine::AddFileEntry(int operation, const std::string& ipText, int scaleNo)
{
    if (operation != kFileDownload && operation != kFileDelete && operation != kFileDeleteAll)
        return;
    EntryMap& map = operation == kFileDownload ? m_download : m_delete;
    ScaleTransferEntry& e = map[ScaleKey(ipText.c_str(), scaleNo)];
    e = ScaleTransferEntry{};
    std::snprintf(e.szAddress, sizeof e.szAddress, "%s", ipText.c_str());
    e.nScaleNo = scaleNo;
    e.wModel = 2600;
}

bool CTransferEngine::HasEntry(int operation, const std::string& ipText, int scaleNo) const
{
    const EntryMap& map = operation == kFileDownload ? m_download : m_delete;
    return map.count(ScaleKey(ipText.c_str(), scaleNo)) != 0;
}

// The ended flag is tested before the mode. Both kinds of delete give the same answer, so a caller
// cannot tell them apart here.
int CTransferEngine::CurrentOperation() const
{
    if (m_bEnded)
        return kTransferNone;
    switch (m_mode) {
    case COMM_MODE_UPLOAD:
        return kTransferUpload;
    case COMM_MODE_DOWNLOAD:
        return kTransferDownload;
    case COMM_MODE_DELETE:
    case COMM_MODE_DELETE_ALL:
        return kTransferDelete;
    default:
        return kTransferNone;
    }
}

// ---------------------------------------------------------------------------------------------
// The classifier

int CTransferEngine::ClassifyTransferResult(const INTERPRETER_PACKET& reply)
{
    // Sorts a reply into a class and leaves it to the handlers to act on it. Identification is
    // recognised by data code, file replies by their two result fields, item replies by key and
    // text. What cannot be read or does not fit becomes kClassResend, and the handlers decide how
    // often to repeat.
    const auto* data = static_cast<const uint8_t*>(reply.lpData);
    const std::size_t length = data ? reply.wDataLength : 0;
    switch (reply.byDataCode) {
    case 61:
    case 62:
    case 65:
    case 106: {
        // Missing data counts as 0, and both 0 and 0xFFFF mean that the scale gave no identity.
        const uint32_t first = length >= 2 ? GetU16(data) : 0;
        return first != 0 && first != 0xFFFF ? kClassIdentified : kClassNotIdentified;
    }
    default:
        break;
    }
    const int command = reply.wCommand;
    if (command == IP_CMD_READ) {
        if (IsSerial()) {
            ScaleTransferEntry& e = m_serial[0];
            e.byDataCode = reply.byDataCode;
            e.wModel = reply.wDeviceModel;
            e.nScaleNo = reply.nScaleNo;
        }
    } else if (command == IP_CMD_WRITE || command == IP_CMD_DELETE || command == IP_CMD_DELETE_ALL) {
        // A reply without an entry stops here, because the row search further down reads the entry
        // without testing it again.
        if (!EntryOfReply(reply, command))
            return kClassResend;
    } else if (command == IP_CMD_FILE) {
        if (m_mode != COMM_MODE_UPLOAD && !EntryOfReply(reply, command))
            return kClassResend;
        // A first word other than zero means done. Otherwise the number behind it decides: 101 is
        // still working, 102 is busy and the rest has failed. A reply shorter than six bytes gives
        // 0 and so counts as failed.
        const uint32_t first = length >= 2 ? GetU16(data) : 0;
        if (first != 0)
            return kClassFileDone;
        const int32_t result = length >= 6 ? GetI32(data + 2) : 0;
        return result == 101 ? kClassFileWorking : result == 102 ? kClassBusy : kClassFileFailed;
    } else {
        return kClassResend;
    }
    if (reply.byDataCode != 241)
        return kClassResend;
    int dept = 0;
    int32_t plu = 0;
    if (!ReadRecordKey(data, length, dept, plu))
        return kClassResend;
    const std::string text = ReadRecordText(data, length);
    const int model = reply.wDeviceModel;
    switch (command) {
    case IP_CMD_WRITE:
    case IP_CMD_DELETE: {
        // A confirmation names its item. Number 0 brings an error text instead, and only the two
        // texts for a full scale have a class of their own.
        if (plu == 0) {
            if (text.find("E88") != std::string::npos)
                return kClassScaleFull;
            if (text.find("E99") != std::string::npos)
                return kClassPluFull;
            return kClassResend;
        }
        // The key must be that of the record sent last to this scale. If "1_7" is on its way and
        // "1_6" is confirmed, the answer is an old one, and the current record is sent again
        // instead of being taken as stored.
        if (IsKeyCheckedModel(model)) {
            auto& map = command == IP_CMD_WRITE ? m_qtDownload : m_qtDelete;
            const auto it = map.find(IsSerial() ? kSerialKey : ScaleKey(reply.lpszAddress, reply.nScaleNo));
            if (it == map.end() || it->second != KeyText(dept, plu))
                return kClassResend;
        }
        const ScaleTransferEntry* e = EntryOfReply(reply, command);
        // nRow still points at the row just confirmed, so this tells whether more will follow. The
        // direction must be the one the sender uses: downwards for a download, upwards for a
        // delete.
        const int next = command == IP_CMD_WRITE ? FindNextCheckedPlu(e->nRow) : FindPrevCheckedPlu(e->nRow);
        return next != -1 ? kClassNext : kClassDone;
    }
    case IP_CMD_DELETE_ALL:
        return plu != 0 && plu != 0xFFFF && IsKeyCheckedModel(model) ? kClassDone : kClassResend;
    case IP_CMD_READ:
        // In an upload the same texts mean something else than in a download: E99, like number
        // 0xFFFF, is the regular end, and E98 says that this one number holds nothing to take
        // over. Other replies with number 0 are asked for again.
        if (plu == 0xFFFF)
            return kClassDone;
        if (plu == 0) {
            if (text.find("E99") != std::string::npos)
                return kClassDone;
            if (text.find("E98") != std::string::npos)
                return kClassSkip;
            return kClassResend;
        }
        // An item cut short cannot be stored: that item failed, and is asked for again.
        if (length < PLU_TRANSFER_RECORD_SIZE)
            return kClassResend;
        // The key of this model is not compared, since OnUploadReply numbers its items itself.
        if (model == 90)
            return kClassNext;
        // The key stored last coming again means that nothing follows it. Both values start at 0
        // and number 0 has been dealt with above, so the first item cannot be mistaken for a
        // repetition.
        if (IsKeyCheckedModel(model))
            return plu == m_nLastPlu && dept == m_nLastDept ? kClassRepeated : kClassNext;
        return kClassResend;
    default:
        return kClassResend;
    }
}

// ---------------------------------------------------------------------------------------------
// The dialog's notices

int CTransferEngine::OnTransferNotify(int notify, ITransferProgress* dialog)
{
    // The dialog drives the engine through these notices: it hands itself over for the reports,
    // names the mode to start and announces its end.
    switch (notify) {
    case COMM_NOTIFY_WINDOW:
        if (!m_bEnded)
            m_progress = dialog;
        return 1;
    case COMM_MODE_UPLOAD:
    case COMM_MODE_DOWNLOAD:
    case COMM_MODE_DELETE:
    case COMM_MODE_DELETE_ALL:
        // A start notice for another mode, or one that comes after the end, starts nothing.
        if (m_bEnded || notify != m_mode)
            return 1;
        // From here on failures take effect at once instead of being held.
        m_bStarted = true;
        if (IsSerial()) {
            // Until the identification is through, a failure names the first item to go.
            m_serial[1].nRow = FindNextCheckedPlu(-1);
            m_serial[2].nRow = FindPrevCheckedPlu(-1);
            int early = 0;
            if (EarlyEnd("", -1, early)) {
                // The link could not be opened: nothing is asked of the scale.
                EndAtStart(nullptr, -1, early);
                return 1;
            }
            m_nIdentifyRetries = 0;
            // A serial transfer has to wait: model and firmware shape its records, so the step
            // runs only when OnUploadReply has stored the identity. Over TCP the models come from
            // the list and the step can run now.
            RequestDeviceIdentity();
        } else if (IsTcp()) {
            RunStep();
        }
        return 1;
    case COMM_NOTIFY_END: {
        if (m_bEnded)
            return 1;
        if (m_mode == COMM_MODE_UPLOAD && m_bUploadRunning && m_nRequestModel == 200)
            SendUploadEndRequest();
        // An upload that has not reached its end by now (Cancel, or a start that failed) keeps the
        // editor's items.
        EndItemsPutAside(false);
        if (m_mode == COMM_MODE_DOWNLOAD && !m_textsNotKept.Empty())
            SayAtEnd(m_textsNotKept.Message("These items were sent, but the scales do not keep these texts "
                                            "as written:"));
        // Used for every mode: kClassEnded looks at no entry and only gives up the links, so an
        // empty packet will do.
        INTERPRETER_PACKET none{};
        EndScaleTransfer(none, kClassEnded);
        if (m_exchange)
            m_exchange->EndExchange();
        // Every entry ends with the dialog: replies that come later find nothing to move on.
        m_bEnded = true;
        m_progress = nullptr;
        m_mode = -1;
        m_bUploadRunning = false;
        m_download.clear();
        m_delete.clear();
        for (ScaleTransferEntry& e : m_serial)
            e.wState = 2;
        return 1;
    }
    default:
        return 1;
    }
}

void CTransferEngine::RunStep()
{
    // Reached from the start notice over TCP, and from the identification reply on a serial link.
    switch (m_mode) {
    case COMM_MODE_UPLOAD:
        UploadStep();
        break;
    case COMM_MODE_DOWNLOAD:
        DownloadStep();
        break;
    case COMM_MODE_DELETE:
        DeleteStep();
        break;
    case COMM_MODE_DELETE_ALL:
        DeleteAllStep();
        break;
    default:
        break;
    }
    // Every file scale has been started (or has failed to start).
    if (m_exchange && m_mode != COMM_MODE_UPLOAD)
        m_exchange->EndOfStart();
}

// ---------------------------------------------------------------------------------------------
// Download

int CTransferEngine::Download()
{
    // Returns 0 when the download was refused and 1 once the dialog has run, however the transfer
    // went. All the checks come before StartOperation, so a refusal leaves the state of the last
    // operation as it was. m_bEnded must be set, which keeps two operations from overlapping.
    if (!m_bEnded || !m_items)
        return 0;
    if (CountCheckedRows() == 0) {
        Warn(Caption("PLU_MSG", "MSG_DOWN02", "You must select a PLU!"));
        return 0;
    }
    if (!IsSerial() && m_scales.checked.empty()) {
        Warn(Caption("PLU_MSG", "MSG_DOWN01", "You must select a Scale!"));
        return 0;
    }
    if (m_settings.writeStructureUse)
        m_settings.writeStructureUse();
    if (m_settings.checkKeyFields && !m_settings.checkKeyFields())
        return 0;
    if (IsTallierInvolved() && !AllPluNumbersAtMost100()) {
        Warn("Plu number available will be exceeded. (Tallier PLU No: 100 or less)");
        return 0;
    }
    StartOperation(COMM_MODE_DOWNLOAD);
    if (IsSerial()) {
        ConnectRequest(nullptr, 0, 0, 0);
    } else if (IsTcp()) {
        // One item file serves all the file scales, so it is written once, at the first of them,
        // and before the connections are asked for.
        bool written = false;
        for (const ScaleNetInfo& s : m_scales.checked)
            if (!written && IsFileScale(s.model) && m_exchange) {
                m_exchange->WritePluTextFile(2);
                written = true;
            }
        // The item file carries the texts as the code page holds them too.
        for (int r = written ? FindNextCheckedPlu(-1) : -1; r >= 0; r = FindNextCheckedPlu(r))
            if (const PluRow* item = ItemOfRow(r))
                NameTextsNotKept(*item, 0, false);
        for (const ScaleNetInfo& s : m_scales.checked)
            ConnectRequest(s.ipText, s.scaleId, 0, 0);
    }
    // While this is set, SayAtEnd only stores its message. It is shown after the dialog has
    // returned, not on top of it.
    m_bInDialog = true;
    RunDialog(COMM_MODE_DOWNLOAD, CountCheckedRows());
    m_bInDialog = false;
    ShowItemsKeptMessage();
    return 1;
}

// Sends the item of one row as a write or a delete. A reply serves as template, so packet fields
// not set here go back as they were received; without one the packet is built from the entry.
// False means only that the row has no item. A refused request still gives true, because Request
// has then ended the scale already.
bool CTransferEngine::SendRecord(ScaleTransferEntry& e, const INTERPRETER_PACKET* reply, int row, int command)
{
    // The item the grid row shows, whatever other item has its PLU number.
    const PluRow* item = ItemOfRow(row);
    if (!item)
        return false;
    PLU_TRANSFER_RECORD rec;
    if (command == IP_CMD_WRITE) {
        // The texts are cut to what the scale's model keeps, at whole characters.
        const int model = reply ? reply->wDeviceModel : e.wModel;
        PluRecordOptions options = RecordOptions();
        options.targetModel = model;
        FillPluRecord(*item, options, rec);
        NameTextsNotKept(*item, model);
    } else
        FillPluDeleteRecord(static_cast<int32_t>(ReadDecimal(item->Get(2))), rec,
                            RecordDepartment(*item, RecordOptions()));
    INTERPRETER_PACKET p{};
    if (reply) {
        p = *reply;
    } else {
        p.nScaleNo = static_cast<int16_t>(e.nScaleNo);
        p.byLinkType = IsSerial() ? uint8_t(LINK_RS232) : e.byLinkType;
        p.byOption = 1;
        p.wModel = 100;
        p.wDeviceModel = e.wModel;
        if (IsSerial())
            FillSerialIdentity(p);
    }
    // Over TCP the address is taken from the entry, not from the reply, so the request goes to the
    // scale whose row is being sent.
    if (!IsSerial())
        p.lpszAddress = e.szAddress;
    else if (!reply)
        p.lpszAddress = nullptr;
    p.byDataCode = 241;
    p.wCommand = static_cast<uint16_t>(command);
    p.wDataLength = static_cast<uint16_t>(PLU_TRANSFER_RECORD_SIZE);
    // The record lives on this stack frame, so the pointer is good only until Request returns.
    p.lpData = &rec;
    // Stored before the request goes out, so that the classifier has the key to compare when the
    // confirmation comes. A repeated send writes the same key again.
    if (IsKeyCheckedModel(p.wDeviceModel)) {
        auto& map = command == IP_CMD_WRITE ? m_qtDownload : m_qtDelete;
        map[IsSerial() ? std::string(kSerialKey) : ScaleKey(e.szAddress, e.nScaleNo)] =
            KeyText(rec.wDeptNo, rec.nPluNo);
    }
    Request(p);
    return true;
}

// The set lets a text through once, although the same item goes to several scales or is sent
// again. With record false, as for the item file, only the characters the code page cannot hold
// are named, not the texts cut to a model's length.
void CTransferEngine::NameTextsNotKept(const PluRow& item, int requestModel, bool record)
{
    const int codePage = m_settings.codePage;
    for (const std::string& line :
         {TextsNotHeld(item, codePage), record ? TextsCut(item, codePage, requestModel) : std::string()})
        if (!line.empty() && m_textsNamed.insert(line).second)
            m_textsNotKept.Add(line);
}

// nRow moves on only after the record could be built. On false it still names the confirmed row,
// from which the caller looks for the row that stopped it.
bool CTransferEngine::SendNextPluRecord(const INTERPRETER_PACKET& reply, ScaleTransferEntry& e)
{
    const int row = FindNextCheckedPlu(e.nRow);
    if (row < 0 || !SendRecord(e, &reply, row, IP_CMD_WRITE))
        return false;
    e.nRow = row;
    return true;
}

void CTransferEngine::DownloadStep()
{
    if (!CheckScaleModel())
        return;
    // All scales start at the same first checked row. After that each one goes through the list at
    // its own pace, by the nRow of its entry.
    const int first = FindNextCheckedPlu(-1);
    if (first < 0)
        return;
    int dept = 1, plu = 0;
    if (!RowItem(first, dept, plu))
        return;
    if (IsSerial()) {
        ScaleTransferEntry& e = m_serial[1];
        e = ScaleTransferEntry{};
        e.nScaleNo = -1;
        e.wModel = m_identity.model;
        e.wDeptNo = static_cast<uint16_t>(dept);
        e.nPluNo = plu;
        e.nRow = first;
        e.nSent = 1;
        SendRecord(e, nullptr, first, IP_CMD_WRITE);
        return;
    }
    // Cleared before the loop, because a file scale's entry comes into this same map through
    // AddFileEntry when the exchange starts it.
    m_download.clear();
    for (const ScaleNetInfo& s : m_scales.checked) {
        const std::string ip(s.ipText, strnlen(s.ipText, sizeof s.ipText));
        if (IsFileScale(s.model)) {
            if (m_exchange)
                m_exchange->StartFileTransfer(kFileDownload, ip, s.scaleId, COMM_MODE_DOWNLOAD);
            continue;
        }
        ScaleTransferEntry& e = m_download[ScaleKey(ip.c_str(), s.scaleId)];
        e = ScaleTransferEntry{};
        std::snprintf(e.szAddress, sizeof e.szAddress, "%s", ip.c_str());
        e.nScaleNo = s.scaleId;
        e.wModel = RequestModel(s.model);
        e.byLinkType = RequestLinkType(s.model);
        e.wDeptNo = static_cast<uint16_t>(dept);
        e.nPluNo = plu;
        e.nRow = first;
        e.nSent = 1;
        // The entry is filled in first, so that the end method finds the scale and can name the
        // item at its first row. The other scales go on.
        if (int early = 0; EarlyEnd(ip, s.scaleId, early)) {
            EndAtStart(e.szAddress, e.nScaleNo, early);
            continue;
        }
        SendRecord(e, nullptr, first, IP_CMD_WRITE);
    }
}

int CTransferEngine::OnDownloadReply(const INTERPRETER_PACKET& reply)
{
    // Returns 1 when another record went out, and 0 when the reply was ignored or ended the scale.
    // An entry whose wState is no longer 0 has ended, so its late replies change nothing.
    if (m_bEnded || m_mode != COMM_MODE_DOWNLOAD)
        return 0;
    ScaleTransferEntry* e = EntryOfReply(reply, IP_CMD_WRITE);
    if (!e || e->wState != 0)
        return 0;
    const int cls = ClassifyTransferResult(reply);
    switch (cls) {
    case kClassNext: {
        Progress(COMM_MODE_DOWNLOAD, COMM_CODE_STEP, 0, 0, e->szAddress, e->nScaleNo);
        // Kept because nRow is about to move. The search for the next row starts behind this one,
        // so clearing its mark does not disturb it: with rows 2 and 5 checked, the confirmation of
        // 2 unchecks 2 and sends 5.
        const int inFlight = e->nRow;
        if (!m_bMultiScale && m_items)
            m_items->SetRowChecked(inFlight, false);
        if (SendNextPluRecord(reply, *e)) {
            // The retries count per item, so the next one has its full number again.
            e->wRetries = 0;
            ++e->nSent;
            return 1;
        }
        // A checked row whose item cannot be built is not done: the scale fails on it.
        const int next = FindNextCheckedPlu(inFlight);
        if (next >= 0)
            e->nRow = next;
        EndScaleTransfer(reply, next >= 0 ? kClassResend : kClassDone);
        return 0;
    }
    case kClassDone:
        if (!m_bMultiScale && m_items)
            m_items->SetRowChecked(e->nRow, false);
        EndScaleTransfer(reply, kClassDone);
        return 0;
    case kClassScaleFull:
    case kClassPluFull:
        EndScaleTransfer(reply, cls);
        return 0;
    case kClassResend:
        // The same row goes out again, at most three times: the counter runs 0, 1, 2, 3, and the
        // fourth refusal in a row ends the scale. A row that has lost its item ends it at once.
        if (e->wRetries >= 3 || !SendRecord(*e, &reply, e->nRow, IP_CMD_WRITE)) {
            EndScaleTransfer(reply, kClassResend);
            return 0;
        }
        if (IsUnlimitedModel(e->wModel))
            e->wRetries = 0;
        ++e->wRetries;
        return 1;
    default:
        return 0;
    }
}

// Ends one scale of a download: its entry gets a final state, the dialog is told and its link is
// given up. The state is tested first, so a second end for the same scale does nothing. The end
// notice uses it for every mode with kClassEnded, which only disconnects.
void CTransferEngine::EndScaleTransfer(const INTERPRETER_PACKET& reply, int resultClass)
{
    const int mode = m_mode < 0 ? COMM_MODE_DOWNLOAD : m_mode;
    auto failCode = [](int cls) {
        switch (cls) {
        case kClassFileFailed:
            return int(COMM_CODE_FTP_FAILED);
        case kClassBusy:
            return int(COMM_CODE_BUSY);
        case kClassScaleFull:
            return int(COMM_CODE_SCALE_FULL);
        case kClassPluFull:
            return int(COMM_CODE_PLU_FULL);
        case kClassNotSent:
            return int(COMM_CODE_NOT_SENT);
        default:
            return int(COMM_CODE_FAILED);
        }
    };
    if (resultClass == kClassEnded) {
        Disconnect(&reply, true);
        m_bUploadRunning = false;
        return;
    }
    if (HoldEarlyEnd(reply, resultClass))
        return;
    if (IsSerial()) {
        ScaleTransferEntry& e = m_serial[1];
        if (e.wState != 0 || m_bEnded)
            return;
        if (resultClass == kClassDone || resultClass == kClassFileDone) {
            e.wState = 1;
            Progress(mode, COMM_CODE_DONE, 0, 0, nullptr, 0);
        } else if (resultClass == kClassResend || resultClass == kClassFileFailed ||
                   resultClass == kClassScaleFull || resultClass == kClassPluFull ||
                   resultClass == kClassNotSent) {
            e.wState = 2;
            int dept = 1, plu = 0;
            RowItem(e.nRow, dept, plu);
            Progress(mode, failCode(resultClass), plu, dept, nullptr, 0);
        } else {
            return;
        }
        Disconnect(&reply, true);
        return;
    }
    if (!IsTcp())
        return;
    switch (resultClass) {
    case kClassDone:
    case kClassResend:
    case kClassFileDone:
    case kClassFileFailed:
    case kClassBusy:
    case kClassScaleFull:
    case kClassPluFull:
    case kClassNotSent:
        break;
    default:
        return;
    }
    const auto it = m_download.find(ScaleKey(reply.lpszAddress, reply.nScaleNo));
    if (it == m_download.end() || it->second.wState != 0)
        return;
    ScaleTransferEntry& e = it->second;
    const int index = m_scales.indexOf ? m_scales.indexOf(e.szAddress, e.nScaleNo) : -1;
    if (resultClass == kClassDone || resultClass == kClassFileDone) {
        // Any state other than 0 counts as ended; 30 merely keeps a finished file transfer apart
        // from confirmed records.
        e.wState = resultClass == kClassDone ? 1 : 30;
        m_host.LocalEvent(9, index);
        Progress(mode, resultClass == kClassDone ? COMM_CODE_DONE : COMM_CODE_FILE_DONE, 0, 0, e.szAddress,
                 e.nScaleNo);
    } else {
        e.wState = 2;
        int dept = 1, plu = 0;
        RowItem(e.nRow, dept, plu);
        Progress(mode, failCode(resultClass), plu, dept, e.szAddress, e.nScaleNo);
        ReportScaleFailed(index, resultClass);
    }
    // When one scale ends, those still running begin counting their retries anew.
    for (auto& [key, other] : m_download)
        other.wRetries = 0;
    // The entry's own address and number name the link, and only that link is given up, so the
    // other scales keep theirs.
    INTERPRETER_PACKET p = reply;
    p.lpszAddress = e.szAddress;
    p.nScaleNo = static_cast<int16_t>(e.nScaleNo);
    Disconnect(&p, false);
}

// ---------------------------------------------------------------------------------------------
// Upload

int CTransferEngine::Upload()
{
    if (!m_bEnded || !m_items)
        return 0;
    if ((!IsSerial() && !IsTcp()) || m_scales.listSize == 0) {
        Warn("Please, regist the scale first.");
        return 0;
    }
    // An upload reads from exactly one scale, since m_upload, the counter and the last key exist
    // once.
    if (IsTcp() && m_scales.checked.size() != 1) {
        Warn(Caption("PLU_TRANS", "PLUTR01", "Confirm IP list.\r\nIt must be selected only one!"));
        return 0;
    }
    // An empty editor has nothing to update, so the question is left out and the upload runs as an
    // overwrite.
    bool overwrite = true;
    if (m_items->RowCount() > 0) {
        const int answer = plat::Ui().MessageBox(
            Caption("PLU_MSG", "MSG_UPLOAD",
                    "Do you want to Update or Overwrite the PLU's?\r\n\r\n(Yes:Overwrite, No:Update)"),
            "Norvale", plat::MB_YESNO | plat::MB_ICONQUESTION);
        overwrite = answer == plat::IDYES;
    }
    m_bUpdate = !overwrite;
    m_nReceived = 0;
    m_nReplaced = 0;
    m_nAdded = 0;
    m_bUploadStore = true;
    m_itemsKeptMessage.clear();
    m_bItemsAside = overwrite;
    if (overwrite) {
        // Counted before the items are put aside, because afterwards the sheet holds none. The
        // count decides in EndItemsPutAside whether an empty scale may replace them.
        m_nItemsAside = static_cast<int>(m_items->AllPluNumbers().size());
        m_items->PutItemsAside();
    }
    StartOperation(COMM_MODE_UPLOAD);
    m_nCounter = 1;
    m_nUploadRetries = 0;
    m_nLastPlu = 0;
    m_nLastDept = 0;
    // Must be set before the connection request: EndSingleTransfer ignores an upload that is not
    // running, so an early link failure would be lost.
    m_bUploadRunning = true;
    m_upload = ScaleTransferEntry{};
    m_upload.wDeptNo = 1;
    m_upload.nPluNo = 1;
    if (IsSerial()) {
        // Holds until the scale has identified itself; StoreDeviceIdentity then puts its own model
        // here.
        m_nRequestModel = 1200;
        ConnectRequest(nullptr, 0, 1200, 0);
    } else {
        const ScaleNetInfo& s = m_scales.checked.front();
        m_nRequestModel = RequestModel(s.model);
        std::snprintf(m_upload.szAddress, sizeof m_upload.szAddress, "%.*s", int(strnlen(s.ipText, 32)),
                      s.ipText);
        m_upload.nScaleNo = s.scaleId;
        m_upload.wModel = m_nRequestModel;
        m_upload.byLinkType = RequestLinkType(s.model);
        ConnectRequest(m_upload.szAddress, s.scaleId, m_nRequestModel, m_upload.byLinkType);
    }
    m_bInDialog = true;
    RunDialog(COMM_MODE_UPLOAD, 0);
    m_bInDialog = false;
    m_items->AfterUpload();
    ShowItemsKeptMessage();
    return 1;
}

// Settles what becomes of the items, once per upload. EndSingleTransfer calls it with the real
// outcome and the end notice calls it again with false; m_bUploadStore makes the second call do
// nothing.
void CTransferEngine::EndItemsPutAside(bool normalEnd)
{
    if (!m_bUploadStore || !m_items)
        return;
    m_bUploadStore = false;
    if (!m_bItemsAside) {
        // An update: what it replaced and added before a failure, silence or Cancel stays, and the
        // user is told how much that is.
        if (!normalEnd && m_nReplaced + m_nAdded > 0)
            SayAtEnd(std::to_string(m_nReplaced) + " items replaced, " + std::to_string(m_nAdded) +
                     " added before the upload ended");
        return;
    }
    m_bItemsAside = false;
    // The received items stay after a regular end, unless none came while the editor had some. A
    // regular end with 0 received and 12 put aside brings the 12 back, and so does a broken
    // upload, which also drops what it had received.
    if (normalEnd && (m_nReceived > 0 || m_nItemsAside == 0)) {
        m_items->ForgetItemsPutAside();
        return;
    }
    m_items->RestoreItemsPutAside();
    if (normalEnd) // the scale holds no item: an empty scale replaces nothing
        SayAtEnd("The scale sent no items: the " + std::to_string(m_nItemsAside) +
                 " items of the editor are kept.");
    else
        SayAtEnd("The upload did not end: " + std::to_string(m_nReceived) +
                 " items were received and dropped.\r\nThe " + std::to_string(m_nItemsAside) +
                 " items of the editor are kept.");
}

// One message is kept, and a later one takes its place. While the dialog runs it waits; otherwise
// it is shown at once.
void CTransferEngine::SayAtEnd(std::string text)
{
    m_itemsKeptMessage = std::move(text);
    if (!m_bInDialog)
        ShowItemsKeptMessage();
}

void CTransferEngine::ShowItemsKeptMessage()
{
    if (m_itemsKeptMessage.empty())
        return;
    // Taken out before the box opens, so a call made while it is up finds nothing left to show.
    const std::string text = std::move(m_itemsKeptMessage);
    m_itemsKeptMessage.clear();
    plat::Ui().MessageBox(text, "Norvale", plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

void CTransferEngine::UploadStep()
{
    if (!CheckScaleModel()) {
        // Only the running flag goes down here. Items put aside come back when the dialog's end
        // notice calls EndItemsPutAside.
        m_bUploadRunning = false;
        return;
    }
    if (int early = 0; IsTcp() && EarlyEnd(m_upload.szAddress, m_upload.nScaleNo, early)) {
        EndAtStart(m_upload.szAddress, m_upload.nScaleNo, early);
        return;
    }
    // A file scale is not asked item by item. The exchange takes over, and it stores its items
    // through StoreReceivedItem.
    if (IsTcp() && IsFileScale(m_scales.checked.front().model)) {
        Progress(COMM_MODE_UPLOAD, COMM_CODE_FTP_CONNECTED, 0, 0, m_upload.szAddress, m_upload.nScaleNo);
        if (m_exchange)
            m_exchange->StartFileUpload(m_upload.szAddress, m_upload.nScaleNo);
        return;
    }
    RequestNextUploadPlu(nullptr);
}

// Asks for the item numbered m_nCounter. The counter is not changed here, so a call without
// raising it first repeats the last question. The first request is built from m_upload; later ones
// reuse the reply, including its command.
void CTransferEngine::RequestNextUploadPlu(const INTERPRETER_PACKET* reply)
{
    // A zeroed record of full length: only the key of the item asked for is set.
    PLU_TRANSFER_RECORD rec;
    FillPluDeleteRecord(m_nCounter, rec);
    INTERPRETER_PACKET p{};
    if (reply) {
        p = *reply;
    } else {
        p.nScaleNo = static_cast<int16_t>(IsSerial() ? -1 : m_upload.nScaleNo);
        p.lpszAddress = IsSerial() ? nullptr : m_upload.szAddress;
        p.byLinkType = IsSerial() ? 0 : m_upload.byLinkType;
        p.byOption = 1;
        p.wModel = 100;
        p.wDeviceModel = IsSerial() ? m_identity.model : m_nRequestModel;
        p.wCommand = IP_CMD_READ;
        if (IsSerial())
            FillSerialIdentity(p);
    }
    if (!IsSerial())
        p.lpszAddress = m_upload.szAddress;
    p.byDataCode = 241;
    p.wDataLength = static_cast<uint16_t>(PLU_TRANSFER_RECORD_SIZE);
    p.lpData = &rec;
    m_upload.wDeptNo = 1;
    m_upload.nPluNo = m_nCounter;
    Request(p);
}

// Turns the received fields into a row and notes in sent which of them were there. An update
// depends on that note: fields not marked keep the editor's value, while a marked empty one
// replaces it.
void CTransferEngine::StoreUploadedRow(const ReceivedFieldSlots& slots, int model)
{
    PluRow row;
    ITransferItems::ReceivedFields sent;
    sent.model = model;
    for (int f = 1; f < static_cast<int>(kPluRowFields); ++f) {
        const ReceivedFieldSlot& s = slots[f];
        if (!s.present)
            continue;
        sent.present.set(static_cast<std::size_t>(f));
        // The texts are stored as the next load reads them back: without leading and trailing blanks.
        if (f == 3 || f == 10 || f == 49 || (f >= 92 && f <= 96)) {
            row.Set(f, plat::TrimBlanks(s.text));
        } else if (f == 30 || f == 31 || f == 99 || f == 101) {
            row.Set(f, plat::TrimBlanks(LfToCrLf(s.text)));
        } else {
            // The code of a lookup field is stored as the text the editor shows for it. For other
            // fields the lookup answers false, and the text is stored as it came.
            std::string shown;
            if (m_items->LookupShownText(f, s.text, shown))
                row.Set(f, shown);
            else
                row.Set(f, s.text);
        }
    }
    // True means that an existing item was replaced. The two counts go into the message of an
    // update that breaks off.
    if (m_items->StoreItem(row, sent, m_bUpdate))
        ++m_nReplaced;
    else
        ++m_nAdded;
    ++m_nReceived;
}

// Way in for items that come as pairs of field number and text instead of a transfer record.
// Numbers outside 1 to kPluRowFields - 1 are dropped before they are used as an index, and model 0
// says that no record model applies.
void CTransferEngine::StoreReceivedItem(const std::map<int, std::string>& fields)
{
    if (!m_items)
        return;
    ReceivedFieldSlots slots;
    for (const auto& [field, text] : fields)
        if (field > 0 && field < static_cast<int>(kPluRowFields)) {
            slots[static_cast<std::size_t>(field)].text = text;
            slots[static_cast<std::size_t>(field)].present = true;
        }
    StoreUploadedRow(slots, 0);
}

void CTransferEngine::SendUploadEndRequest()
{
    // The record has full length but stays all zero: unlike RequestNextUploadPlu, this request
    // names no item.
    PLU_TRANSFER_RECORD rec;
    std::memset(&rec, 0, sizeof rec);
    INTERPRETER_PACKET p{};
    p.nScaleNo = static_cast<int16_t>(IsSerial() ? -1 : m_upload.nScaleNo);
    p.lpszAddress = IsSerial() ? nullptr : m_upload.szAddress;
    p.byLinkType = IsSerial() ? 0 : RequestLinkType(m_nRequestModel);
    p.byOption = 1;
    p.byDataCode = 95;
    p.wModel = 100;
    p.wDeviceModel = IsSerial() ? m_identity.model : m_nRequestModel;
    p.wCommand = IP_CMD_READ;
    p.wDataLength = static_cast<uint16_t>(PLU_TRANSFER_RECORD_SIZE);
    p.lpData = &rec;
    if (IsSerial())
        FillSerialIdentity(p);
    Request(p);
}

int CTransferEngine::OnUploadReply(const INTERPRETER_PACKET& reply)
{
    if (m_bEnded || m_mode < 0)
        return 0;
    // Identification replies are taken in every mode, because serial downloads and deletes wait
    // for them here too. The tests for a running upload and for its scale therefore apply to the
    // other replies only.
    const bool identification =
        reply.byDataCode == 61 || reply.byDataCode == 62 || reply.byDataCode == 65 || reply.byDataCode == 106;
    if (!identification && (m_mode != COMM_MODE_UPLOAD || !m_bUploadRunning))
        return 0;
    if (!identification && IsTcp() &&
        ScaleKey(reply.lpszAddress, reply.nScaleNo) != ScaleKey(m_upload.szAddress, m_upload.nScaleNo))
        return 0;
    const int cls = ClassifyTransferResult(reply);
    switch (cls) {
    case kClassIdentified:
        // A link that ended meanwhile (it went away) is not taken up again by a late answer.
        if (IsSerial() && SerialEnded())
            return 0;
        // The identity is stored before the step runs, since the model check and the records of
        // the first request read it.
        if (!StoreDeviceIdentity(reply)) {
            EndSingleTransfer(reply, kClassNotIdentified);
            return 0;
        }
        if (IsSerial())
            SendConnectionInfo();
        RunStep();
        return 1;
    case kClassNotIdentified:
        // After the first question the identity is asked for up to three more times.
        if (m_nIdentifyRetries >= 3) {
            EndSingleTransfer(reply, kClassNotIdentified);
            return 0;
        }
        ++m_nIdentifyRetries;
        RequestDeviceIdentity();
        return 1;
    case kClassRepeated:
        // The scale sent the last record again: it has nothing after it.
        EndSingleTransfer(reply, kClassDone);
        return 0;
    case kClassNext:
    case kClassSkip: {
        int dept = 0;
        int32_t plu = 0;
        ReadRecordKey(reply.lpData, reply.lpData ? reply.wDataLength : 0, dept, plu);
        if (cls == kClassNext) {
            ReceivedFieldSlots slots;
            // The scale's model and firmware decide which fields its records carry.
            PluRecordOptions options = RecordOptions();
            options.deviceModel = reply.wDeviceModel;
            options.deviceMajor = reply.nVersionMajor;
            options.deviceMinor = reply.nVersionMinor;
            if (ReadReceivedPluRecord(reply.lpData, reply.wDataLength, options, slots)) {
                // These items get their numbers by order of arrival: the first becomes 1, the next
                // 2, whatever number the record carries.
                if (reply.wDeviceModel == 90) {
                    slots[2].text = std::to_string(m_nLastPlu + 1);
                    plu = m_nLastPlu + 1;
                }
                StoreUploadedRow(slots, reply.wDeviceModel);
                // Remembered for the classifier, which takes the same key coming again as the end.
                m_nLastPlu = plu;
                m_nLastDept = dept;
            }
        }
        // Model 300 may jump ahead to its next item: asked for 5 and answering with 9, it is asked
        // for 10 next. If it answers 3, the next question is for 6. Other models, and skipped
        // numbers, go on by one.
        const bool byReceived = reply.wDeviceModel == 300 && cls == kClassNext;
        // Never ask for a number already asked for: a scale answering a lower number would loop.
        m_nCounter = byReceived && plu >= m_nCounter ? plu + 1 : m_nCounter + 1;
        Progress(COMM_MODE_UPLOAD, COMM_CODE_STEP, m_nCounter, 0, m_upload.szAddress, m_upload.nScaleNo);
        RequestNextUploadPlu(&reply);
        // The three repeats are counted per number, so an answered one starts the count again.
        m_nUploadRetries = 0;
        return 1;
    }
    case kClassResend:
        // The counter has not moved, so the same number is asked for again.
        if (m_nUploadRetries < 3) {
            ++m_nUploadRetries;
            RequestNextUploadPlu(&reply);
            return 1;
        }
        EndSingleTransfer(reply, kClassResend);
        return 0;
    case kClassDone:
        EndSingleTransfer(reply, kClassDone);
        return 0;
    default:
        return 0;
    }
}

// Ends the upload, and also an identification that failed in another mode. Only the first end of
// an upload has an effect: the running flag, tested at the top, goes down before anything is
// settled.
void CTransferEngine::EndSingleTransfer(const INTERPRETER_PACKET& reply, int resultClass)
{
    if (m_bEnded)
        return;
    if (m_mode == COMM_MODE_UPLOAD && !m_bUploadRunning)
        return; // ended already
    // Only the scale being uploaded from ends the upload: a status for another scale ends nothing.
    if (IsTcp() && m_mode == COMM_MODE_UPLOAD &&
        ScaleKey(reply.lpszAddress, reply.nScaleNo) != ScaleKey(m_upload.szAddress, m_upload.nScaleNo))
        return;
    if (HoldEarlyEnd(reply, resultClass))
        return;
    int index = -1;
    if (reply.lpszAddress && m_scales.indexOf) {
        index = m_scales.indexOf(reply.lpszAddress, reply.nScaleNo);
        if (index >= 0)
            m_host.LocalEvent(9, index);
    }
    m_bUploadRunning = false;
    // The items are settled before the dialog hears of the end. Its end notice calls this with
    // false, and if that came first, a good upload would be thrown away and the old items brought
    // back.
    EndItemsPutAside(resultClass == kClassDone || resultClass == kClassFileDone);
    int code = 0;
    switch (resultClass) {
    case kClassDone:
    case kClassFileDone:
        code = COMM_CODE_DONE;
        break;
    case kClassResend:
    case kClassNotIdentified:
    case kClassFileFailed:
        code = COMM_CODE_FAILED;
        break;
    case kClassBusy:
        code = COMM_CODE_BUSY;
        break;
    case kClassNotSent:
        code = COMM_CODE_NOT_SENT;
        break;
    default:
        return;
    }
    Progress(COMM_MODE_UPLOAD, code, m_nCounter, 0, m_upload.szAddress, m_upload.nScaleNo);
    if (code != COMM_CODE_DONE && IsTcp())
        ReportScaleFailed(index, resultClass);
}

void CTransferEngine::ReportScaleFailed(int index, int resultClass)
{
    // A negative index means that the list does not know the scale. One above 0xFFFF would run
    // into the bits of the status.
    if (index < 0 || index > 0xFFFF)
        return;
    // A scale that was busy answered that it could not take the items now; any other failure (a
    // refusal, a full scale, a link that could not be made) shows as a failed connection.
    const int status = resultClass == kClassBusy ? SCALE_STATUS_NO_ANSWER : SCALE_STATUS_CONNECT_FAILED;
    // The index takes the low 16 bits and the status the bits above them.
    m_host.LocalEvent(static_cast<int>(NET_LOCAL_SCALE_FAILED), index | status << 16);
}

// ---------------------------------------------------------------------------------------------
// Identification (RS-232)

void CTransferEngine::RequestDeviceIdentity()
{
    // Sent with no data and model 1200, since the real model is what it asks for. OnUploadReply
    // takes the answer, for downloads and deletes as well.
    m_upload.wRetries = 0;
    INTERPRETER_PACKET p{};
    p.nScaleNo = -1;
    p.byLinkType = LINK_RS232;
    p.byOption = 1;
    p.byDataCode = 61;
    p.wModel = 100;
    p.wDeviceModel = 1200;
    p.wCommand = IP_CMD_READ;
    Request(p);
}

bool CTransferEngine::StoreDeviceIdentity(const INTERPRETER_PACKET& reply)
{
    const auto* d = static_cast<const uint8_t*>(reply.lpData);
    // The reply must reach to the end of value A. If it is shorter, nothing is stored and the
    // identity of the last scale stays.
    if (!d || reply.wDataLength < IDENTIFY_OFFSET_VALUE_A + 2)
        return false;
    m_identity.model = static_cast<uint16_t>(GetU16(d + IDENTIFY_OFFSET_MODEL));
    m_identity.major = GetI32(d + IDENTIFY_OFFSET_VERSION_MAJOR);
    m_identity.minor = GetI32(d + IDENTIFY_OFFSET_VERSION_MINOR);
    m_identity.valueB = static_cast<uint16_t>(GetU16(d + IDENTIFY_OFFSET_VALUE_B));
    m_identity.valueA = static_cast<uint16_t>(GetU16(d + IDENTIFY_OFFSET_VALUE_A));
    // Replaces the model the upload was started with, so that later requests name the real one.
    if (m_mode == COMM_MODE_UPLOAD)
        m_nRequestModel = m_identity.model;
    return true;
}

void CTransferEngine::SendConnectionInfo()
{
    INTERPRETER_PACKET p{};
    p.byDataCode = 6;
    p.wDeviceModel = m_identity.model;
    p.wCommand = 20;
    FillSerialIdentity(p);
    Request(p);
}

// ---------------------------------------------------------------------------------------------
// Delete

int CTransferEngine::DeleteChecked()
{
    // Goes the way of Download, but the check marks stay: no delete reply clears them, so the same
    // rows can be deleted on another scale afterwards.
    if (!m_bEnded || !m_items)
        return 0;
    if (CountCheckedRows() == 0) {
        Warn(Caption("PLU_MSG", "MSG_DOWN02", "You must select a PLU!"));
        return 0;
    }
    if (!IsSerial() && m_scales.checked.empty())
        return 0;
    StartOperation(COMM_MODE_DELETE);
    if (IsSerial()) {
        ConnectRequest(nullptr, 0, 0, 0);
    } else if (IsTcp()) {
        bool written = false;
        for (const ScaleNetInfo& s : m_scales.checked)
            if (!written && IsFileScale(s.model) && m_exchange) {
                m_exchange->WritePluTextFile(3);
                written = true;
            }
        for (const ScaleNetInfo& s : m_scales.checked)
            ConnectRequest(s.ipText, s.scaleId, 0, 0);
    }
    RunDialog(COMM_MODE_DELETE, CountCheckedRows());
    return 1;
}

void CTransferEngine::DeleteStep()
{
    if (IsTcp() && m_scales.checked.empty())
        return;
    if (!CheckScaleModel())
        return;
    // Deletes go from the last checked row to the first. The classifier and OnDeleteReply search
    // the same way; if one of them turned round, rows would be left out or the end missed.
    const int first = FindPrevCheckedPlu(-1);
    int dept = 1, plu = 0;
    if (first < 0 || !RowItem(first, dept, plu))
        return;
    if (IsSerial()) {
        ScaleTransferEntry& e = m_serial[2];
        e = ScaleTransferEntry{};
        e.nScaleNo = -1;
        e.wModel = m_identity.model;
        e.wDeptNo = static_cast<uint16_t>(dept);
        e.nPluNo = plu;
        e.nRow = first;
        SendRecord(e, nullptr, first, IP_CMD_DELETE);
        return;
    }
    m_delete.clear();
    for (const ScaleNetInfo& s : m_scales.checked) {
        const std::string ip(s.ipText, strnlen(s.ipText, sizeof s.ipText));
        if (IsFileScale(s.model)) {
            if (m_exchange)
                m_exchange->StartFileTransfer(kFileDelete, ip, s.scaleId, COMM_MODE_DELETE);
            continue;
        }
        ScaleTransferEntry& e = m_delete[ScaleKey(ip.c_str(), s.scaleId)];
        e = ScaleTransferEntry{};
        std::snprintf(e.szAddress, sizeof e.szAddress, "%s", ip.c_str());
        e.nScaleNo = s.scaleId;
        e.wModel = RequestModel(s.model);
        e.byLinkType = RequestLinkType(s.model);
        e.wDeptNo = static_cast<uint16_t>(dept);
        e.nPluNo = plu;
        e.nRow = first;
        if (int early = 0; EarlyEnd(ip, s.scaleId, early)) {
            EndAtStart(e.szAddress, e.nScaleNo, early);
            continue;
        }
        SendRecord(e, nullptr, first, IP_CMD_DELETE);
    }
}

// Without inScale only the editor's items are removed, and no scale needs to be chosen. For the
// scales the question comes before StartOperation, so an answer other than Yes leaves no operation
// behind.
int CTransferEngine::DeleteAll(bool inScale)
{
    if (!m_bEnded || !m_items)
        return 0;
    if (!inScale) {
        EditorDeleteAll();
        return 1;
    }
    if (!IsSerial() && !(IsTcp() && !m_scales.checked.empty()))
        return 0;
    const std::string question = Caption("PLU_MSG", "MSG_DELETE_ALL",
                                         "ALL PLU's in the database are about to be deleted. Are you sure?");
    if (plat::Ui().MessageBox(question, "Norvale", plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES)
        return 0;
    StartOperation(COMM_MODE_DELETE_ALL);
    if (IsSerial()) {
        ConnectRequest(nullptr, 0, 0, 0);
    } else {
        bool written = false;
        for (const ScaleNetInfo& s : m_scales.checked)
            if (!written && IsFileScale(s.model) && m_exchange) {
                m_exchange->WritePluTextFile(4);
                written = true;
            }
        for (const ScaleNetInfo& s : m_scales.checked)
            ConnectRequest(s.ipText, s.scaleId, 0, 0);
    }
    RunDialog(COMM_MODE_DELETE_ALL, 0);
    return 1;
}

void CTransferEngine::DeleteAllStep()
{
    if (!CheckScaleModel())
        return;
    auto send = [&](ScaleTransferEntry& e, const INTERPRETER_PACKET* reply) {
        PLU_TRANSFER_RECORD rec;
        // One record per scale is enough: the command asks for all the items, and the key is a
        // fixed 1 that belongs to no row.
        FillPluDeleteRecord(1, rec);
        INTERPRETER_PACKET p{};
        if (reply) {
            p = *reply;
        } else {
            p.nScaleNo = static_cast<int16_t>(e.nScaleNo);
            p.byLinkType = IsSerial() ? uint8_t(LINK_RS232) : e.byLinkType;
            p.byOption = 1;
            p.wModel = 100;
            p.wDeviceModel = e.wModel;
            if (IsSerial())
                FillSerialIdentity(p);
        }
        p.lpszAddress = IsSerial() ? p.lpszAddress : e.szAddress;
        p.byDataCode = 241;
        p.wCommand = IP_CMD_DELETE_ALL;
        p.wDataLength = static_cast<uint16_t>(PLU_TRANSFER_RECORD_SIZE);
        p.lpData = &rec;
        Request(p);
    };
    if (IsSerial()) {
        ScaleTransferEntry& e = m_serial[2];
        e = ScaleTransferEntry{};
        e.nScaleNo = -1;
        e.wModel = m_identity.model;
        e.wDeptNo = 1;
        e.nPluNo = 1;
        send(e, nullptr);
        return;
    }
    m_delete.clear();
    for (const ScaleNetInfo& s : m_scales.checked) {
        const std::string ip(s.ipText, strnlen(s.ipText, sizeof s.ipText));
        if (IsFileScale(s.model)) {
            if (m_exchange)
                m_exchange->StartFileTransfer(kFileDeleteAll, ip, s.scaleId, COMM_MODE_DELETE_ALL);
            continue;
        }
        ScaleTransferEntry& e = m_delete[ScaleKey(ip.c_str(), s.scaleId)];
        e = ScaleTransferEntry{};
        std::snprintf(e.szAddress, sizeof e.szAddress, "%s", ip.c_str());
        e.nScaleNo = s.scaleId;
        e.wModel = RequestModel(s.model);
        e.byLinkType = RequestLinkType(s.model);
        e.wDeptNo = 1;
        e.nPluNo = 1;
        if (int early = 0; EarlyEnd(ip, s.scaleId, early)) {
            EndAtStart(e.szAddress, e.nScaleNo, early);
            continue;
        }
        send(e, nullptr);
    }
}

int CTransferEngine::OnDeleteReply(const INTERPRETER_PACKET& reply)
{
    if (m_bEnded || (m_mode != COMM_MODE_DELETE && m_mode != COMM_MODE_DELETE_ALL))
        return 0;
    const int command = reply.wCommand;
    // Tested before the entry is looked up, because a read or write command would pick the slot or
    // map of another operation.
    if (command != IP_CMD_DELETE && command != IP_CMD_DELETE_ALL)
        return 0;
    ScaleTransferEntry* e = EntryOfReply(reply, command);
    if (!e || e->wState != 0)
        return 0;
    const int cls = ClassifyTransferResult(reply);
    switch (cls) {
    case kClassNext: {
        Progress(m_mode, COMM_CODE_STEP, 0, 0, IsSerial() ? nullptr : e->szAddress, e->nScaleNo, e->wModel);
        // Rows 2 and 5 checked: the confirmation of 5 sends 2, and that of 2 finds nothing more
        // and ends the scale.
        const int row = FindPrevCheckedPlu(e->nRow);
        if (command == IP_CMD_DELETE && row >= 0 && SendRecord(*e, &reply, row, IP_CMD_DELETE)) {
            e->wRetries = 0;
            e->nRow = row;
            return 1;
        }
        // A checked row whose item cannot be named is not deleted: the scale fails on it.
        if (row >= 0)
            e->nRow = row;
        EndScaleDelete(reply, row >= 0 ? kClassResend : kClassDone);
        return 0;
    }
    case kClassResend:
        // Up to three repeats, as in a download, but model 90 is not asked again and fails at the
        // first refusal.
        if (e->wRetries < 3 && e->wModel != 90) {
            if (command == IP_CMD_DELETE) {
                if (!SendRecord(*e, &reply, e->nRow, IP_CMD_DELETE))
                    break;
                if (IsUnlimitedModel(e->wModel))
                    e->wRetries = 0;
                ++e->wRetries;
            } else {
                ++e->wRetries;
                // The record is built anew with the same fixed key as the first one. The command
                // comes back with the reply and is not set again.
                PLU_TRANSFER_RECORD rec;
                FillPluDeleteRecord(1, rec);
                INTERPRETER_PACKET p = reply;
                if (!IsSerial())
                    p.lpszAddress = e->szAddress;
                p.byDataCode = 241;
                p.wDataLength = static_cast<uint16_t>(PLU_TRANSFER_RECORD_SIZE);
                p.lpData = &rec;
                Request(p);
            }
            return 1;
        }
        break;
    case kClassDone:
    case kClassScaleFull:
    case kClassPluFull:
        EndScaleDelete(reply, cls);
        return 0;
    default:
        return 0;
    }
    // Reached when a refusal is not answered with a repeat: the retries are used up, the model is
    // not retried or the row has no item to name.
    EndScaleDelete(reply, kClassResend);
    return 0;
}

// Counterpart of EndScaleTransfer for both kinds of delete. Classes that are neither a success nor
// a failure, such as a file still being worked on, leave the entry running.
void CTransferEngine::EndScaleDelete(const INTERPRETER_PACKET& reply, int resultClass)
{
    const int mode = m_mode == COMM_MODE_DELETE_ALL ? COMM_MODE_DELETE_ALL : COMM_MODE_DELETE;
    const bool all = mode == COMM_MODE_DELETE_ALL;
    if (resultClass == kClassEnded) {
        m_delete.clear();
        Disconnect(&reply, true);
        m_bUploadRunning = false;
        return;
    }
    if (HoldEarlyEnd(reply, resultClass))
        return;
    const bool done = resultClass == kClassDone || resultClass == kClassFileDone;
    const bool failed = resultClass == kClassResend || resultClass == kClassFileFailed ||
                        resultClass == kClassBusy || resultClass == kClassScaleFull ||
                        resultClass == kClassPluFull || resultClass == kClassNotSent;
    if ((!done && !failed) || m_bEnded)
        return;
    int code = COMM_CODE_FAILED;
    if (resultClass == kClassBusy)
        code = COMM_CODE_BUSY;
    else if (resultClass == kClassScaleFull)
        code = COMM_CODE_SCALE_FULL;
    else if (resultClass == kClassNotSent)
        code = COMM_CODE_NOT_SENT;
    else if (resultClass == kClassPluFull)
        code = COMM_CODE_PLU_FULL;
    ScaleTransferEntry* e = nullptr;
    if (IsSerial()) {
        e = &m_serial[2];
    } else if (IsTcp()) {
        const auto it = m_delete.find(ScaleKey(reply.lpszAddress, reply.nScaleNo));
        if (it != m_delete.end())
            e = &it->second;
    }
    if (!e || e->wState != 0)
        return;
    const char* ip = IsSerial() ? nullptr : e->szAddress;
    if (done) {
        e->wState = 1;
        if (IsTcp()) {
            const int index = m_scales.indexOf ? m_scales.indexOf(e->szAddress, e->nScaleNo) : -1;
            m_host.LocalEvent(9, index);
        }
        Progress(mode, COMM_CODE_DONE, 0, 0, ip, e->nScaleNo, e->wModel);
        // The box goes only when every scale deleted: after a failure or a Cancel the retry must
        // delete on the scales again, not in the editor.
        ++m_nDeletesDone;
        // With three scales the count has to reach 3. A failed one does not raise it, so it cannot
        // be reached in that run.
        const std::size_t scales = IsSerial() ? 1 : m_scales.checked.size();
        if (m_items && static_cast<std::size_t>(m_nDeletesDone) == scales)
            m_items->ClearDeleteInScale();
    } else {
        e->wState = 2;
        // A delete-all works through no rows, so its failure is reported with department 1 and PLU
        // 1 instead of an item.
        int dept = 1, plu = 1;
        if (!all)
            RowItem(e->nRow, dept, plu);
        Progress(mode, code, plu, dept, ip, e->nScaleNo, e->wModel);
        if (IsTcp())
            ReportScaleFailed(m_scales.indexOf ? m_scales.indexOf(e->szAddress, e->nScaleNo) : -1,
                              resultClass);
    }
    if (IsSerial()) {
        Disconnect(&reply, true);
        return;
    }
    for (auto& [key, other] : m_delete)
        other.wRetries = 0;
    INTERPRETER_PACKET p = reply;
    p.lpszAddress = e->szAddress;
    p.nScaleNo = static_cast<int16_t>(e->nScaleNo);
    Disconnect(&p, false);
}

// Works on the editor alone: no operation is started and nothing goes to a scale. Without dialogs
// there is no percent window, and the reports are swallowed.
void CTransferEngine::EditorDeleteAll()
{
    const std::string question = Caption("PLU_MSG", "MSG_DELETE_ALL",
                                         "ALL PLU's in the database are about to be deleted. Are you sure?");
    if (plat::Ui().MessageBox(question, "Norvale", plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES)
        return;
    ITransferProgress* window = m_dialogs ? m_dialogs->PercentWindow("Delete all PLU") : nullptr;
    auto report = [&](int code, int value) {
        if (!window)
            return;
        CommStatusRecord r;
        r.nCode = code;
        r.nValue = value;
        window->OnProgress(COMM_PROGRESS_PERCENT, r);
    };
    // Every target is resolved before anything is removed: removing changes the grid's rows.
    const int rows = m_items->RowCount();
    std::vector<int> all;
    all.reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r)
        all.push_back(r);
    report(COMM_CODE_START, rows);
    m_items->RemoveItems(all);
    report(COMM_CODE_STEP, 100);
    report(COMM_CODE_DONE, 100);
}

// Sends the delete of one row as a text frame, outside the running operation and its entries. It
// returns 1 once the frame was handed over; no reply is waited for here.
int CTransferEngine::RawDelete(int gridRow, int slot)
{
    if (!m_items || gridRow < 0 || gridRow >= m_items->RowCount())
        return 0;
    const PluRow* item = ItemOfRow(gridRow);
    if (!item)
        return 0;
    const long long dept = m_items->DepartmentsOn() ? ReadDecimal(item->Get(1)) : 1;
    const long long plu = ReadDecimal(item->Get(2));
    // The text has room for two and six hex digits: anything larger would shift the frame.
    if (dept < 0 || dept > 0xFF || plu < 0 || plu > 0xFFFFFF)
        return 0;
    // A slot that does not fit into the 16 bits it gets below is replaced by 255.
    if (slot < 0 || slot > 0xFFFF)
        slot = 255;
    // Department 1 and PLU 25 give "C43F13,01000019" and a line feed, 16 characters. With the four
    // bytes of the row index that makes 20, which fits the buffer.
    char frame[32] = {};
    const int length = std::snprintf(frame, sizeof frame, "C43F13,%02X%06X%c", static_cast<unsigned>(dept),
                                     static_cast<unsigned>(plu), 10);
    const int32_t index = gridRow;
    std::memcpy(frame + length, &index, sizeof index);
    // The length in the low half counts the text with its line feed but not the row index behind
    // it. In the example with slot 255 the value is 0x00FF0010.
    m_host.SendRawFrame(static_cast<uint32_t>(length) | static_cast<uint32_t>(slot) << 16, frame);
    return 1;
}

// Replies to file commands go to the exchange, which classifies and ends through this engine.
// After the end, or without an exchange, they are dropped.
int CTransferEngine::OnCommandReply(const INTERPRETER_PACKET& reply)
{
    if (m_bEnded || !m_exchange)
        return 0;
    return m_exchange->OnCommandReply(reply);
}

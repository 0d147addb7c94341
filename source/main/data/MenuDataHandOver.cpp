// CMenuData: the editor plug-in's hand-over (WM_CODEDLL_DATA) and the put file it names.
#include "main/data/MenuData.h"

#include "common/models/ModelUtil.h"

#include "platform/Ini.h"

#include <cstring>

namespace {

// A version text loses its dots so that its parts run together as one number: "1.2.3" becomes
// "123", which SetScaleList stores in nVersion2. The parts cannot be told apart afterwards; "12.3"
// gives the same text.
std::string WithoutDots(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != '.')
            out += c;
    return out;
}

// A list handed over: its elements, or none when the array is unusable.
struct HandedList {
    // Stays false until ListOf has passed each check, so an early return is a refusal. An empty
    // list is ok with count 0, which is different from a refused one.
    bool ok = false;
    const void* const* elements = nullptr;
    std::size_t count = 0;
    std::size_t elementSize = 0;
};

// The result only borrows the sender's pointers and is of use during the message alone. The
// element size is carried along unchecked, because only the caller knows which record its command
// stands for.
HandedList ListOf(std::intptr_t data)
{
    HandedList l;
    const auto* array = reinterpret_cast<const CODEDLL_DATA_ARRAY*>(data);
    // A negative count has to go before the cast to size_t below, which would make it huge. A null
    // element table is accepted when the count is 0.
    if (!array || array->nCount < 0 || (array->nCount > 0 && !array->ppElements))
        return l;
    // One null element refuses the whole list, since the copying code reads through each pointer
    // without testing it.
    for (int32_t i = 0; i < array->nCount; ++i)
        if (!array->ppElements[i])
            return l;
    l.ok = true;
    l.elements = array->ppElements;
    l.count = static_cast<std::size_t>(array->nCount);
    l.elementSize = array->nElementSize;
    return l;
}

constexpr int kStatusSuccess = 211001;
constexpr int kStatusFailed = 211002;

} // namespace

std::intptr_t CMenuData::OnCodeDllData(std::uintptr_t command, std::intptr_t data)
{
    switch (static_cast<int>(command)) {
    case CODEDLL_CMD_SELECT_ALL:
        SetDownloadSelection(1);
        break;
    case CODEDLL_CMD_SELECT_KIND:
        SetDownloadSelection(static_cast<int32_t>(data));
        break;
    case CODEDLL_CMD_SCALES: {
        const HandedList l = ListOf(data);
        // The size is compared only when there are elements, so an empty list clears the scales
        // whatever size it states.
        if (!l.ok || (l.count > 0 && l.elementSize != sizeof(DownloadScaleEntry))) {
            // A later put run must not go to the scales of the run before.
            m_scales.clear();
            return CODEDLL_REFUSED;
        }
        std::vector<DownloadScaleEntry> entries(l.count);
        for (std::size_t i = 0; i < l.count; ++i)
            std::memcpy(&entries[i], l.elements[i], sizeof(DownloadScaleEntry));
        SetScaleList(entries);
        break;
    }
    case CODEDLL_CMD_LOG_ENTRY:
        if (data)
            WriteLogEntry(*reinterpret_cast<const CODEDLL_LOG_ENTRY*>(data));
        break;
    case CODEDLL_CMD_PUT_FILE:
        if (data)
            PreparePutFile(reinterpret_cast<const char*>(data), m_nRequestedCode);
        break;
    case CODEDLL_CMD_TEXT_9:
    case CODEDLL_CMD_TEXT_10:
        break;
    case CODEDLL_CMD_CLOSE_LOGS:
        CloseLogs(CTransferLogs::kAll);
        break;
    case CODEDLL_CMD_PLU_ROWS: {
        const HandedList l = ListOf(data);
        if (!l.ok || (l.count > 0 && l.elementSize != sizeof(PLU_ROW_IMAGE))) {
            m_plu.Rows().clear();
            return CODEDLL_REFUSED;
        }
        SetPluRows({reinterpret_cast<const PLU_ROW_IMAGE* const*>(l.elements), l.count});
        break;
    }
    default: {
        // Looked up before the list is read: an unknown command then returns 0 instead of a
        // refusal, and the refusal branch below may use the lookup's result without a test.
        if (!TableKindForCommand(static_cast<int>(command)))
            break; // not a command of the hand-over (112 among them)
        const HandedList l = ListOf(data);
        // SetTableList leaves the list as it was when it fails, so the emptying that a refusal
        // calls for is done here.
        if (!l.ok || !SetTableList(static_cast<int>(command), l.elements, l.count, l.elementSize)) {
            m_tables.Clear(TableKindForCommand(static_cast<int>(command))->kind);
            return CODEDLL_REFUSED;
        }
        break;
    }
    }
    return 0;
}

// The address is bounded by its field width because it may fill the field without a zero byte. The
// port comes from ScalePort, so the names of RS-232 entries depend on the communication settings
// being loaded first.
std::string CMenuData::ScaleName(const DownloadScaleEntry& e) const
{
    return PutScaleName(std::string_view(e.szAddress, strnlen(e.szAddress, sizeof e.szAddress)),
                        ScalePort(e));
}

void CMenuData::SetScaleList(std::span<const DownloadScaleEntry> entries)
{
    m_scales.clear();
    // insert reports false for a name already present: entries named a:1, b:1, a:1 leave the first
    // a:1 and b:1, in that order.
    std::set<std::string> names;
    for (const DownloadScaleEntry& e : entries)
        if (names.insert(ScaleName(e)).second)
            m_scales.push_back(e);
    // Without a source the version fields stay as they were handed over; so do those of a scale
    // whose address is not in the IP list.
    if (!m_versionSource || m_scales.empty())
        return;
    const std::vector<ScaleVersionRecord> list = m_versionSource();
    for (DownloadScaleEntry& e : m_scales) {
        const std::string address(e.szAddress, strnlen(e.szAddress, sizeof e.szAddress));
        // Every matching entry sets the fields: with several, the last one wins.
        for (const ScaleVersionRecord& v : list) {
            // Only the address is compared, so two scales on one address with different ports get
            // the same version fields.
            if (v.ipText != address)
                continue;
            int major = 0, minor = 0;
            CModelUtil::SplitDottedPair(v.versionText1, major, minor);
            e.nVersionMajor = major;
            e.nVersionMinor = minor;
            e.nVersionEntry = v.versionNumber;
            e.nVersion2 = plat::AtoI(WithoutDots(v.versionText2));
            e.nValue156 = 0;
        }
    }
}

void CMenuData::SetPluRows(std::span<const PLU_ROW_IMAGE* const> images)
{
    std::vector<PluRow>& rows = m_plu.Rows();
    rows.clear();
    rows.reserve(images.size());
    std::array<std::string_view, kPluRowFields> fields{};
    for (const PLU_ROW_IMAGE* image : images) {
        for (std::size_t f = 0; f < kPluRowFields; ++f) {
            // Fields past the copied range are not read from the image at all. A null pointer
            // becomes an empty view, as a string_view must not be built from null. Each slot is
            // set anew for each row, so nothing carries over from the row before.
            const char* text = f < PLU_ROW_IMAGE_COPIED ? image->pszField[f] : nullptr;
            fields[f] = text ? std::string_view(text) : std::string_view();
        }
        rows.emplace_back().Assign(fields);
    }
}

bool CMenuData::SetTableList(int command, const void* const* records, std::size_t count,
                             std::size_t elementSize)
{
    const TableKindInfo* k = TableKindForCommand(command);
    // The size must match the kind's record exactly, because the store receives untyped pointers.
    // For an empty list neither the pointers nor the size matter.
    if (!k || (count > 0 && (!records || elementSize != k->recordSize)))
        return false;
    m_tables.Replace(k->kind, records, count);
    return true;
}

void CMenuData::WriteLogEntry(const CODEDLL_LOG_ENTRY& entry)
{
    int status = 0;
    if (entry.nResult == 0)
        status = kStatusSuccess;
    else if (entry.nResult == 1)
        status = kStatusFailed;
    else
        return; // neither success nor failure: nothing to log it as
    if (entry.nKind != 3)
        return;
    const std::string text(entry.szText, strnlen(entry.szText, sizeof entry.szText));
    // LineOf turns the entry's ordinal into a put-file line through the index that PreparePutFile
    // builds, so the put file has to be adopted before its replies are logged.
    m_logs.WriteLog(CTransferLogs::kTransmit, 0, 0, 599104, 238007, status, text, entry.nOrdinal,
                    m_putIndex.LineOf(entry.nOrdinal), 0, 0, "");
}

// The unnamed code parameter has no effect. The lines are loaded and indexed first; the logs are
// then closed before they are opened, and the start line with the path can only be written once
// they are open.
int CMenuData::PreparePutFile(const std::string& path, int)
{
    m_strPutFilePath = path;
    m_scheduler.GetData(0).LoadLines(path);
    m_putIndex.IndexPutRecords(path, m_scheduler);
    m_logs.CloseLogs(CTransferLogs::kAll);
    m_logs.OpenLogs("", CTransferLogs::kAll);
    m_logs.WriteLog(CTransferLogs::kTransmit, 0, 0, 241105, 202103, 211012, "", 0, -1, 0, 0, path);
    return 1;
}

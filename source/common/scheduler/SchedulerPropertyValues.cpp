// Property values: items addressed by id or by a key of two numbers, the two settings pages kept in
// "Scheduler.cfg", and the settings and registry side effects of certain items.
#include "common/scheduler/SchedulerInfo.h"

#include "platform/Path.h"
#include "platform/RegistryStore.h"

#include <cstdio>

namespace {

// Builds the position map key, so registering and looking up must both go through it: 12 and 345
// give "0001200345". The width is a minimum, so larger numbers are not cut; two 11-character
// negatives still fit the 32 bytes.
std::string PositionKey(int32_t a, int32_t b)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%05d%05d", a, b);
    return buf;
}

bool IsSettingsPage(int32_t page)
{
    return page == 351011 || page == 351012;
}

const char* const kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const kPathKey = "SOFTWARE\\ZEV\\SCHEDULER\\PATH";

} // namespace

// Finds an item by id or by the key of a and b, where zero means "not given". (301038, 0, 0)
// resolves by id and (0, 3, 4) through key "0000300004"; all zero or all three set is refused. The
// id parameter is a local copy that receives the mapped id, so callers must use item->id
// afterwards.
bool CSchedulerInfo::ResolveItem(int32_t id, int32_t a, int32_t b, _propertyitem*& item, bool& byId) const
{
    const int given = (id != 0) + (a != 0) + (b != 0);
    if (given == 0 || given == 3)
        return false;
    byId = id != 0;
    if (!byId && !m_property.FindPosition(PositionKey(a, b), id))
        return false;
    item = m_property.Get(id);
    return item != nullptr;
}

// For a list the result is the index of the selected entry, not a number taken from its caption. 0
// is also the answer for an unresolved item, so it does not prove that the item exists.
int CSchedulerInfo::GetPropertyInt(int32_t id, int32_t a, int32_t b) const
{
    _propertyitem* item = nullptr;
    bool byId = false;
    if (!ResolveItem(id, a, b, item, byId))
        return 0;
    if (item->editType == "LIST")
        return item->selectedIndex;
    if (item->editType == "EDIT")
        return SchedAtoi(item->textValue);
    return 0;
}

std::string CSchedulerInfo::GetPropertyString(int32_t id, int32_t a, int32_t b) const
{
    _propertyitem* item = nullptr;
    bool byId = false;
    if (!ResolveItem(id, a, b, item, byId))
        return {};
    if (item->editType == "EDIT")
        return item->textValue;
    if (item->editType != "LIST")
        return {};
    const int entries = static_cast<int>(item->ids.size());
    // With an id given, a is free to name an entry, and a non-zero b only signals that it does.
    // (id, 2, 0) asks for entry 2, (id, 0, 1) for entry 0, and (id, 0, 0) for the selected entry.
    // An a outside the list falls back to the selection.
    const bool entryGiven = byId && (a != 0 || b != 0);
    int index = item->selectedIndex;
    if (entryGiven && a >= 0 && a < entries)
        index = a;
    // A selected index outside the entry list (from the settings file or SetPropertyInt) names no caption.
    if (index < 0 || index >= entries)
        return {};
    std::string text;
    if (!GetCaption(item->ids[static_cast<std::size_t>(index)], std::string(), text))
        return {};
    return text;
}

// Takes the key numbers before the id, the reverse of the getters' order. It stores the value
// without the side effects that SetPropertyString applies, so m_program and m_network stay as they
// were. The item is marked as changed even when the value is the same.
bool CSchedulerInfo::SetPropertyInt(int32_t a, int32_t b, int32_t id, int32_t value)
{
    _propertyitem* item = nullptr;
    bool byId = false;
    if (!ResolveItem(id, a, b, item, byId))
        return false;
    if (item->editType == "LIST")
        item->selectedIndex = value;
    else if (item->editType == "EDIT")
        item->textValue = std::to_string(value);
    m_property.SetItemModified(item->id, true);
    return true;
}

// Sets an item from its displayed text. A list accepts only a caption of one of its entries, and
// the first match wins; any other text returns false and leaves the item unmarked.
bool CSchedulerInfo::SetPropertyString(int32_t a, int32_t b, int32_t id, const std::string& value)
{
    _propertyitem* item = nullptr;
    bool byId = false;
    if (!ResolveItem(id, a, b, item, byId))
        return false;
    bool taken = false;
    if (item->editType == "LIST") {
        for (std::size_t i = 0; i < item->ids.size(); ++i) {
            std::string caption;
            GetCaption(item->ids[i], std::string(), caption);
            if (caption != value)
                continue;
            if (item->valueKind == "N") {
                // The side effect gets the entry's position in the list, the same number that
                // becomes selectedIndex.
                ApplyListSideEffect(item->id, static_cast<int>(i));
                item->selectedIndex = static_cast<int32_t>(i);
            } else {
                item->textValue = value; // kept where nothing reads it for such items
            }
            taken = true;
            break;
        }
    } else if (item->editType == "EDIT") {
        if (item->valueKind == "S") {
            ApplyEditSetting(item->id, value);
            item->textValue = value;
        } else {
            item->selectedIndex = SchedAtoi(value); // kept where nothing reads it for such items
        }
        taken = true;
    }
    // Uses item->id because the id argument is 0 when the item was found by its key.
    if (taken)
        m_property.SetItemModified(item->id, true);
    return taken;
}

// Carries a list choice into the running settings or the registry, with i as the zero-based entry
// index. Ids without a case need no action beyond the stored index.
void CSchedulerInfo::ApplyListSideEffect(int32_t id, int i)
{
    switch (id) {
    case 301003: {
        plat::IRegistry& reg = plat::Registry();
        // Entry 0 switches autostart off and any other entry switches it on. Both registry values
        // are written or deleted together, so the work directory is present exactly when the run
        // entry is meant to be.
        if (i != 0) {
            reg.SetString(kRunKey, "Scheduler Run", m_workDirectory + "/Scheduler.exe");
            reg.SetString(kPathKey, "Work Directory", m_workDirectory);
        } else {
            reg.DeleteValue(kRunKey, "Scheduler Run");
            reg.DeleteValue(kPathKey, "Work Directory");
        }
        break;
    }
    case 301004:
        // Kept as decimal text, so entry 1 becomes "1"; LoadPropertyValues turns it back into an
        // index for this item.
        m_program.lang = std::to_string(i);
        break;
    case 301067:
        m_program.fileLocation = std::to_string(i);
        break;
    case 301074:
        m_program.dataOfFile = i;
        break;
    case 301093:
        m_program.serverDbCodeSet = i;
        break;
    case 301094:
        m_program.backupDbCodeSet = i;
        break;
    case 301095:
        m_program.localDbCodeSet = i;
        break;
    case 301099:
        SetDownloadOption(i);
        break;
    case 301104:
        m_program.createAfterDbCodeSet = i;
        break;
    case 301111:
        m_program.scaleInfoLocation = i;
        break;
    default:
        break;
    }
}

// Copies an edited text into the live settings, which change at once; the settings file changes
// only through SavePropertyValues. A new item that feeds a setting needs a case here, otherwise
// only its textValue changes.
void CSchedulerInfo::ApplyEditSetting(int32_t id, const std::string& v)
{
    // Converted once for all numeric cases; text without leading digits gives 0, and text settings
    // ignore the number.
    const int n = SchedAtoi(v);
    _programsetting& p = m_program;
    _networksetting& net = m_network;
    switch (id) {
    case 301001:
        p.shopName = v;
        break;
    case 301007:
        m_file.captionFile = v;
        break;
    case 301008:
        m_file.controlFile = v;
        break;
    case 301009:
        m_file.defineFile = v;
        break;
    case 301010:
        net.uplink.address = v;
        break;
    case 301011:
        net.uplink.port = n;
        break;
    case 301012:
        net.local.address = v;
        break;
    case 301013:
        net.local.port = n;
        break;
    case 301014:
        net.fileServer.address = v;
        break;
    case 301015:
        net.fileServer.port = n;
        break;
    case 301016:
        net.fileServer.userId = v;
        break;
    case 301017:
        net.fileServer.password = v;
        break;
    case 301019:
        net.fileServer.path = v;
        break;
    case 301024:
        p.serverDbIp = v;
        break;
    case 301028:
        p.serverDbConnect = v;
        break;
    case 301034:
        p.localDbIp = v;
        break;
    case 301038:
        p.localDbConnect = v;
        break;
    case 301072:
        m_folder.localFilePath = v;
        break;
    case 301073:
        p.scaleGroupName = v;
        break;
    case 301075:
        p.serverDbQuery = n;
        break;
    case 301076:
        p.dataFileFormatCode = n;
        break;
    case 301081:
        p.backupDbIp = v;
        break;
    case 301085:
        p.backupDbConnect = v;
        break;
    case 301087:
        p.localDbQuery = n;
        break;
    case 301088:
        p.backupDbQuery = n;
        break;
    case 301089:
        p.backupAfterQuery = n;
        break;
    case 301090:
        p.serverDbIp2 = v;
        break;
    case 301091:
        p.serverDbConnect2 = v;
        break;
    case 301096:
        p.backupAfterDbIp = v;
        break;
    case 301100:
        p.backupReadyQuery = n;
        break;
    case 301101:
        p.createAfterDbIp = v;
        break;
    case 301102:
        p.createAfterDbConnect = v;
        break;
    case 301103:
        p.createAfterDbCodeSet = n;
        break;
    case 301107:
        p.getScaleListQuery = n;
        break;
    case 301108:
        p.setScaleListQuery = n;
        break;
    case 301109:
        p.getGroupListQuery = n;
        break;
    case 301110:
        p.setGroupListQuery = n;
        break;
    default:
        break;
    }
}

// Fills the items of one settings page by walking page, groups and items, with the group's name as
// section and the item's name as key. Ids without a record are skipped. Returns 0 when the file,
// the page or its record is absent. Loading applies no side effects and leaves the change marks
// alone.
int CSchedulerInfo::LoadPropertyValues(const std::string& path, int32_t page)
{
    const std::string file = path.empty() ? DefaultConfigPath() : path;
    if (!FileExists(file, 0) || !IsSettingsPage(page))
        return 0;
    const _propertyitem* pageRec = m_property.Get(page);
    if (!pageRec)
        return 0;
    const std::string resolved = plat::ResolveCase(file); // found once for every item of the page
    for (int32_t groupId : pageRec->ids) {
        const _propertyitem* group = m_property.Get(groupId);
        if (!group)
            continue;
        for (int32_t itemId : group->ids) {
            _propertyitem* item = m_property.Get(itemId);
            if (!item)
                continue;
            if (item->editType == "LIST") {
                const std::string value =
                    ReadProfileValue(resolved, group->name, item->name, std::to_string(item->selectedIndex));
                // The language item follows m_program.lang instead of the value just read,
                // matching SavePropertyValues, which writes it under "ENVIRONMENT", "LANG" and not
                // under its group.
                item->selectedIndex = item->id == 301004 ? SchedAtoi(m_program.lang) : SchedAtoi(value);
            } else if (item->editType == "EDIT") {
                item->textValue = ReadProfileValue(resolved, group->name, item->name, std::string());
            }
        }
    }
    return 1;
}

// Writes a whole settings page once any of its items is marked. 1 also covers having nothing to
// save: another page, an unknown page or no marks. 0 means that changes are still unsaved.
int CSchedulerInfo::SavePropertyValues(const std::string& path, int32_t page)
{
    const std::string file = path.empty() ? DefaultConfigPath() : path;
    if (!IsSettingsPage(page))
        return 1;
    const _propertyitem* pageRec = m_property.Get(page);
    if (!pageRec)
        return 1;
    // The page's items, in file order, with their groups; the page is saved when one of them changed.
    std::vector<std::pair<const _propertyitem*, const _propertyitem*>> items;
    bool modified = false;
    for (int32_t groupId : pageRec->ids) {
        const _propertyitem* group = m_property.Get(groupId);
        if (!group)
            continue;
        for (int32_t itemId : group->ids) {
            if (const _propertyitem* item = m_property.Get(itemId)) {
                items.emplace_back(group, item);
                modified = modified || m_property.IsItemModified(item->id);
            }
        }
    }
    // Tested before the file check, so an unchanged page succeeds even when the file does not
    // exist.
    if (!modified)
        return 1;
    // Modified values that cannot reach the settings file are a failure, not a success.
    if (!FileExists(file, 0))
        return 0;
    bool allWritten = true;
    for (const auto& [group, item] : items) {
        // Stays true for an item that is neither a list nor an edit field, so such an item cannot
        // block the page from being saved.
        bool ok = true;
        if (item->editType == "LIST") {
            const std::string value = std::to_string(item->selectedIndex);
            ok = item->id == 301004 ? WriteProfileString(file, "ENVIRONMENT", "LANG", value)
                                    : WriteProfileString(file, group->name, item->name, value);
        } else if (item->editType == "EDIT") {
            ok = WriteProfileString(file, group->name, item->name, item->textValue);
        }
        // One failed write does not stop the others. All marks then stay, and the next save writes
        // the complete page again.
        allWritten = allWritten && ok;
    }
    // The page's changes count as saved only when every value reached the file.
    if (allWritten)
        for (const auto& entry : items)
            m_property.SetItemModified(entry.second->id, false);
    return allWritten ? 1 : 0;
}

// Ties a key to an item, and the first registration of a key wins. If (3, 4) already belongs to
// another id, that id is returned and nothing changes, so compare the result with the id passed
// in. 0 means that the id has no record.
int32_t CSchedulerInfo::RegisterPropertyKey(int32_t id, int32_t a, int32_t b)
{
    const std::string key = PositionKey(a, b);
    int32_t mapped = 0;
    if (m_property.FindPosition(key, mapped))
        return mapped;
    m_property.SetPosition(key, id);
    _propertyitem* item = m_property.Get(id);
    if (!item)
        return 0;
    item->keyNumber1 = a;
    item->keyNumber2 = b;
    return id;
}

// Reads the numbers stored in the item, not the position map. An item that was never registered
// gives 0 and 0 with true; on false both outputs are untouched.
bool CSchedulerInfo::GetPropertyKey(int32_t id, int32_t& first, int32_t& second) const
{
    const _propertyitem* item = m_property.Get(id);
    if (!item)
        return false;
    first = item->keyNumber1;
    second = item->keyNumber2;
    return true;
}

// Lookups on the caption, control and property tables: names and ids, captions in the current
// language, system captions, menu/toolbar/tree/view groups, menus and command ids.
#include "common/scheduler/SchedulerInfo.h"

#include <cstdio>

namespace {

// The pattern must consume exactly one int. 32 bytes hold any int printed with the patterns used
// below, and snprintf would cut a longer result rather than overrun the buffer.
std::string Fmt(const char* pattern, int value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, pattern, value);
    return buf;
}

// Number 1 (caption id) and number 2 (image) of the control kinds that have them.
bool ControlNumbers(const _recordhead* r, int& caption, int& image)
{
    // The kind text decides which struct the record really is, so each cast is valid only behind
    // its own comparison. For any other kind both outputs keep their values, which is why callers
    // start them at 0.
    if (r->kind == "MN") {
        const auto* m = static_cast<const _control_mn*>(r);
        caption = m->number[0];
        image = m->number[1];
    } else if (r->kind == "TB") {
        const auto* m = static_cast<const _control_tb*>(r);
        caption = m->number[0];
        image = m->number[1];
    } else if (r->kind == "TR") {
        const auto* m = static_cast<const _control_tr*>(r);
        caption = m->number[0];
        image = m->number[1];
    } else if (r->kind == "DT") {
        const auto* m = static_cast<const _control_dt*>(r);
        caption = m->number[0];
        image = m->number[1];
    } else {
        return false;
    }
    return true;
}

} // namespace

// Completes an id/name pair in place through LookupIn. A positive id together with a name is
// refused as ambiguous, so callers give one of the two and leave the other at 0 or empty.
bool CSchedulerInfo::ResolveIn(const CSchedulerTable& table, int32_t& id, std::string& name) const
{
    if (id > 0 && !name.empty())
        return false;
    // A name whose record has id 0 does not count (a given id is never 0 on that path).
    return LookupIn(table, id, name) && id != 0;
}

// Settles which id to search for without proving that it exists: a non-zero id passes as it is,
// and only id 0 with a name is looked up in the table. The Find or Get that follows in the callers
// has to detect an unknown id.
bool CSchedulerInfo::IdIn(const CSchedulerTable& table, int32_t& id, const std::string& name)
{
    if (id > 0 && !name.empty())
        return false;
    return id != 0 || (!name.empty() && table.FindName(name, id));
}

bool CSchedulerInfo::ResolveControlName(int32_t& id, std::string& name) const
{
    return ResolveIn(m_control, id, name);
}

bool CSchedulerInfo::ResolveCaptionName(int32_t& id, std::string& name) const
{
    return ResolveIn(m_caption, id, name);
}

bool CSchedulerInfo::ResolvePropertyName(int32_t& id, std::string& name) const
{
    return ResolveIn(m_property, id, name);
}

bool CSchedulerInfo::GetControlRecord(int32_t id, const std::string& name, _recordhead*& record) const
{
    // IdIn has to run first because it may replace id, and the && keeps that order. The id is a
    // by-value parameter, so the caller's own variable does not change.
    return IdIn(m_control, id, name) && HandOut(m_control.Find(id), record);
}

bool CSchedulerInfo::GetEventRecord(int32_t id, const std::string& name, _recordhead*& record) const
{
    if (id != 0 && !name.empty())
        return false;
    return GetControlRecord(id, name, record);
}

bool CSchedulerInfo::GetPropertyRecord(int32_t id, const std::string& name, _propertyitem*& record) const
{
    return IdIn(m_property, id, name) && HandOut(m_property.Get(id), record);
}

// Uses a different convention from the other record getters: here 0 is a real id, so "no id" is a
// negative number. A name must come with a negative id, and an id of 0 or more must come without a
// name.
bool CSchedulerInfo::GetTreeRecord(int32_t id, const std::string& name, _recordhead*& record) const
{
    if (id < 0 && name.empty())
        return false;
    if (id >= 0 && !name.empty())
        return false;
    if (!name.empty())
        m_control.FindName(name, id); // a known name overrides the id
    return HandOut(m_control.Find(id), record);
}

// Groups in a control list are closed by entries with id 0, so counting those entries counts the
// groups. The list 467001, 467002, 0, 467010, 0 has two groups. Without a record for id 0 in the
// table the count is 0, whatever the list holds.
int CSchedulerInfo::GroupCount(int list) const
{
    const _recordhead* separator = m_control.Find(0);
    if (!separator || separator->id != 0)
        return 0;
    int count = 0;
    for (int32_t id : m_control.GetList(static_cast<std::size_t>(list)))
        if (id == 0)
            ++count;
    return count;
}

// Walks the list with j as the current group and a as the position inside it. In 467001, 467002,
// 0, 467010, 0, group 1 position 0 is 467010. The closing 0 still belongs to its group, so group 0
// position 2 yields the separator record, and BuildMenu relies on that to stop. On failure the
// caller's record pointer is left alone.
bool CSchedulerInfo::GroupWalk(int list, int count, int group, int position, _recordhead*& record) const
{
    if (group < 0 || group >= count)
        return false;
    int j = 0, a = 0;
    for (int32_t id : m_control.GetList(static_cast<std::size_t>(list))) {
        if (j == group && a == position) {
            if (_recordhead* r = m_control.Find(id)) {
                record = r;
                return true;
            }
        }
        ++a;
        if (id == 0) {
            ++j;
            a = 0;
        }
    }
    return false;
}

int CSchedulerInfo::GetMenuCount() const
{
    return GroupCount(CSchedulerControl::MN);
}

int CSchedulerInfo::GetToolbarCount() const
{
    return GroupCount(CSchedulerControl::TB);
}

bool CSchedulerInfo::GetMenuItem(int group, int position, _recordhead*& record) const
{
    return GroupWalk(CSchedulerControl::MN, GetMenuCount(), group, position, record);
}

bool CSchedulerInfo::GetToolbarButton(int group, int position, _recordhead*& record) const
{
    return GroupWalk(CSchedulerControl::TB, GetToolbarCount(), group, position, record);
}

// Counts list entries, separators included, unlike the menu and toolbar counts. GetTreeItem uses
// it merely as an upper bound for the group number; a group that does not exist makes GroupWalk
// run to the end and return false. A tree list without any separator can therefore still be read
// as group 0.
int CSchedulerInfo::GetTreeCount() const
{
    return static_cast<int>(m_control.GetList(CSchedulerControl::TR).size());
}

bool CSchedulerInfo::GetTreeItem(int group, int position, _recordhead*& record) const
{
    return GroupWalk(CSchedulerControl::TR, GetTreeCount(), group, position, record);
}

int CSchedulerInfo::GetViewCount() const
{
    return static_cast<int>(m_control.GetList(CSchedulerControl::DT).size());
}

bool CSchedulerInfo::GetViewRecord(int index, _recordhead*& record) const
{
    if (index < 0 || index >= GetViewCount())
        return false;
    // The bounds were checked above, so the index is valid here. An entry of 0 is a separator and
    // not a view, although it does take up an index.
    const int32_t id = m_control.GetList(CSchedulerControl::DT)[static_cast<std::size_t>(index)];
    if (id == 0)
        return false;
    return HandOut(m_control.Find(id), record);
}

// A name takes precedence over an index of 0 or more. A negative index without a name asks for the
// configured first view, and a negative index with a name gives 0.
int CSchedulerInfo::GetViewControlId(int index, const std::string& name) const
{
    if (index < 0)
        return name.empty() ? m_program.mainframeFirstView : 0;
    if (name.empty()) {
        if (index >= GetViewCount())
            return 0;
        return m_control.GetList(CSchedulerControl::DT)[static_cast<std::size_t>(index)];
    }
    int32_t id = 0;
    return m_control.FindName(name, id) ? id : 0;
}

// Fills the sink either from a whole menu group or from one named record; exactly one of the two
// must be chosen, so a group of 0 or more with a name is refused, as is a negative group without
// one. The sink is borrowed: nothing here deletes it or the popups it returns.
bool CSchedulerInfo::BuildMenu(int group, const std::string& name, IMenuSink* menu)
{
    if (!menu || (group >= 0) == !name.empty())
        return false;
    if (GetMenuCount() == 0)
        return false;
    _recordhead* record = nullptr;
    bool have = name.empty() ? GetMenuItem(group, 0, record) : GetMenuRecord(0, name, record);

    // The popup created last at each level 1..9: deeper records attach to it.
    IMenuSink* slots[10] = {};
    int position = 0;
    // Position by position the group is read until its separator, whose id is 0, or until no
    // record is found.
    while (have && record && record->id != 0) {
        // The command number is derived from the id and also stored in the shared table record: id
        // 501001 becomes command 34001. CommandToControlId adds the same 467000 back, so both
        // offsets must change together.
        const int command = record->id - 467000;
        record->third = command;
        int captionId = 0, level = 0, popup = 0;
        if (record->kind == "MN") {
            const auto* mn = static_cast<const _control_mn*>(record);
            captionId = mn->number[0];
            level = mn->number[2];
            popup = mn->number[3];
        }
        std::string text; // a caption that cannot be fetched gives an empty text
        if (captionId != 0)
            GetCaption(captionId, std::string(), text);
        if (level >= 2 && level <= 9) {
            // Level 2 attaches directly to the sink, and a deeper level attaches to the popup one
            // level up. A level 3 record after a level 2 popup lands inside it; if the last level
            // 2 record was a command or separator, slots[2] is null and the level 3 record is left
            // out.
            IMenuSink* parent = level == 2 ? menu : slots[level - 1];
            IMenuSink* created = nullptr;
            if (parent) {
                if (captionId != 0 && popup != 0)
                    created = parent->AppendPopup(text);
                else if (captionId != 0)
                    parent->AppendCommand(command, text);
                else
                    parent->AppendSeparator();
            }
            // Storing null for a non-popup and clearing the deeper levels keeps later records from
            // attaching to a popup of an earlier branch.
            slots[level] = created;
            for (int deeper = level + 1; deeper <= 9; ++deeper)
                slots[deeper] = nullptr;
        }
        // A named record is added alone. As no popup exists yet at that point, it only shows up
        // when its level is 2.
        if (!name.empty())
            break;
        ++position;
        record = nullptr;
        have = GetMenuItem(group, position, record);
    }
    return menu->GetItemCount() > 0;
}

// Compares against the command kept in each record's third field, so that field must be filled
// before this search can succeed. The first match wins. Separators are skipped, but a listed id
// that GetTreeRecord cannot deliver ends the whole search with false.
bool CSchedulerInfo::FindTreeRecordByCommand(int command, _recordhead*& record) const
{
    for (int32_t id : m_control.GetList(CSchedulerControl::TR)) {
        if (id == 0)
            continue;
        _recordhead* r = nullptr;
        if (!GetTreeRecord(id, std::string(), r))
            return false;
        if (r->third == command) {
            record = r;
            return true;
        }
    }
    return false;
}

int CSchedulerInfo::GetTreeControlId(int command) const
{
    _recordhead* r = nullptr;
    return FindTreeRecordByCommand(command, r) ? r->id : 0;
}

// Turns one of three possible sources into a control id, in the order command, tree command,
// explicit id. One or two of them may be non-zero; none or all three gives 0. A non-zero command
// outside both ranges also gives 0, without falling back to the other sources.
int CSchedulerInfo::CommandToControlId(int, int command, int treeCommand, int explicitId) const
{
    const int given = (command != 0) + (treeCommand != 0) + (explicitId != 0);
    if (given == 3 || given == 0)
        return 0;
    // The two ranges map to neighbouring id blocks: 33001 becomes 502001 and 33999 becomes 502999,
    // while 34001 becomes 501001 and 34999 becomes 501999. 34000 and 35000 themselves belong to
    // neither.
    if (command >= 33001 && command <= 33999)
        return command + 469000;
    if (command > 34000 && command < 35000)
        return command + 467000;
    if (command != 0)
        return 0;
    if (treeCommand != 0)
        return GetTreeControlId(treeCommand);
    return explicitId;
}

int CSchedulerInfo::GetControlImage(int& controlId, int command, int treeCommand, int explicitId) const
{
    const int id = CommandToControlId(controlId, command, treeCommand, explicitId);
    if (id == 0)
        return 0;
    // An id the caller already supplied is kept, but the lookup below still uses the computed id.
    // The output is set before the lookup, so it is filled even when no record exists and the
    // result is 0.
    if (controlId == 0)
        controlId = id;
    const _recordhead* r = m_control.Find(id);
    int caption = 0, image = 0;
    if (!r || !ControlNumbers(r, caption, image))
        return 0;
    return image;
}

int CSchedulerInfo::GetControlAttribute(int& controlId, int command, int treeCommand, int explicitId) const
{
    const int id = CommandToControlId(controlId, command, treeCommand, explicitId);
    if (id == 0)
        return 0;
    if (controlId == 0)
        controlId = id;
    const _recordhead* r = m_control.Find(id);
    return r ? r->second : 0;
}

bool CSchedulerInfo::GetTreeItemText(int32_t id, const std::string& name, std::string& text) const
{
    if (id > 0 && !name.empty())
        return false;
    std::string n = name;
    if (id == 0 && !ResolveControlName(id, n))
        return false;
    // The range is tested after the name has been resolved, so a name that belongs to another kind
    // of control is refused too. Only 503001 to 503999 pass.
    if (id <= 503000 || id >= 504000)
        return false;
    const _recordhead* r = m_control.Find(id);
    if (!r || r->kind != "TR")
        return false;
    text = static_cast<const _control_tr*>(r)->text[4];
    return true;
}

bool CSchedulerInfo::GetControlCaption(int32_t id, std::string& text) const
{
    if (id == 0)
        return false;
    _recordhead* r = nullptr;
    if (!GetEventRecord(id, std::string(), r))
        return false;
    int caption = 0, image = 0;
    if (!ControlNumbers(r, caption, image)) // EV records carry no caption
        return false;
    // Going through GetCaption rather than GetCaptionText lets a control refer to a system caption
    // such as the current time.
    return GetCaption(caption, std::string(), text);
}

bool CSchedulerInfo::GetCaption(int32_t id, const std::string& name, std::string& text) const
{
    if (id > 0 && !name.empty())
        return false;
    // The choice is made on the id as given. A caption asked for by name arrives with id 0 and is
    // therefore read from the caption table.
    if (id >= 121001 && id <= 121999)
        return GetSystemCaption(id, name, text, 0);
    return GetCaptionText(id, name, text);
}

bool CSchedulerInfo::GetCaptionText(int32_t id, const std::string& name, std::string& text) const
{
    if (id > 0 && !name.empty())
        return false;
    int32_t i = id;
    std::string n = name;
    if (i == 0 && !ResolveCaptionName(i, n))
        return false;
    const _captionstring* c = m_caption.Get(i);
    if (!c)
        return false;
    // A language setting that converts to a non-zero number selects text2, and zero selects text.
    if (!c->text2.empty())
        text = SchedAtoi(m_program.lang) != 0 ? c->text2 : c->text;
    return !text.empty();
}

// Produces captions whose text is computed at call time from the clock, the program settings or
// one scale item. An unknown id, or a scale caption without a scale item at index, leaves text as
// it came in, and the result only tests for emptiness, so pass an empty string.
bool CSchedulerInfo::GetSystemCaption(int32_t id, const std::string&, std::string& text, int index) const
{
    const plat::DateTime now = plat::Clock::Now();
    const _scaleitem* scale = index >= 0 && index < static_cast<int>(m_scaleList.size())
                                  ? m_scaleList[static_cast<std::size_t>(index)].get()
                                  : nullptr;
    // Field numbers are 1-based here and 0-based in the item: num(3) reads number[2]. The same
    // shift applies to txt.
    auto num = [&](int k) {
        if (scale)
            text = Fmt("%d", scale->number[static_cast<std::size_t>(k - 1)]);
    };
    auto txt = [&](int k) {
        if (scale)
            text = scale->text[static_cast<std::size_t>(k - 1)];
    };
    switch (id) {
    case 121001:
        text = Fmt("%04d", now.Year());
        break;
    case 121002:
        text = Fmt("%02d", now.Month());
        break;
    case 121003:
        text = Fmt("%02d", now.Day());
        break;
    case 121004:
        text = Fmt("%02d", now.Hour());
        break;
    case 121005:
        text = Fmt("%02d", now.Minute());
        break;
    case 121006:
        text = Fmt("%02d", now.Second());
        break;
    case 121007:
        text = m_program.shopName;
        break;
    case 121008:
        text = m_program.currentItem;
        break;
    case 121009:
        text = m_program.systemText1;
        break;
    case 121010:
        text = m_program.systemText2;
        break;
    case 121011:
        txt(1);
        break;
    case 121012:
        num(3);
        break;
    case 121013:
        txt(3);
        break;
    case 121014:
        num(4);
        break;
    case 121015:
        num(8);
        break;
    case 121016:
        num(9);
        break;
    case 121017:
        num(5);
        break;
    case 121018:
        num(6);
        break;
    case 121019:
        num(7);
        break;
    case 121020:
        text = Fmt("%d", m_program.systemNumber1);
        break;
    case 121021:
        text = Fmt("%d", m_program.systemNumber2);
        break;
    case 121022:
        txt(2);
        break;
    case 121023:
        num(2);
        break;
    case 121024:
        txt(3);
        break;
    default:
        break;
    }
    return !text.empty();
}

// Packs a version as ten times the major part plus the minor part, so "2.5" gives 25. A settings
// version without a dot counts as minor alone, so "7" gives 7. Kinds 2 to 5 read both parts from
// their table header, and other kinds give 0.
int CSchedulerInfo::GetFileVersion(int kind) const
{
    int major = 0, minor = 0;
    const _tableheader* h = nullptr;
    switch (kind) {
    case 1: {
        const std::string& v = m_program.ver;
        const std::size_t dot = v.find('.');
        if (dot == std::string::npos) {
            minor = SchedAtoi(v);
        } else {
            major = SchedAtoi(v.substr(0, dot));
            minor = SchedAtoi(v.substr(dot + 1));
        }
        break;
    }
    case 2:
        h = &m_caption.GetHeader();
        break;
    case 3:
        h = &m_control.GetHeader();
        break;
    case 4:
        h = &m_define.GetHeader();
        break;
    case 5:
        h = &m_property.GetHeader();
        break;
    default:
        return 0;
    }
    if (h) {
        major = h->fifth;
        minor = h->sixth;
    }
    return 10 * major + minor;
}

/*
 * Turns "PP" lines into property records and tracks which items have changed. ParseRecord sends
 * each line on by its tag, and ParseProperty stores one record per id. Parsing fills neither the
 * position map nor the change marks; they are set through SetPosition, SetModified and
 * SetItemModified.
 */
#include "common/scheduler/SchedulerTable.h"

CSchedulerProperty::~CSchedulerProperty()
{
    // Must run here: once the base destructor starts, ClearExtraMaps no longer reaches this
    // class's override.
    Clear();
}

int CSchedulerProperty::ParseRecord(const Tokens& tokens, int)
{
    if (tokens.empty())
        return 0;
    if (tokens[0] == "CM")
        return ParseHeader(tokens);
    if (tokens[0] == "PP")
        return ParseProperty(tokens);
    return 0;
}

int CSchedulerProperty::ParseProperty(const Tokens& tokens, int)
{
    if (tokens.empty())
        return 0;
    CTokenReader t(tokens);
    const int32_t id = t.Num(2);
    const std::string kind = t.Text(1);
    if (kind != "PI" && kind != "PA")
        return 0;
    const bool item = kind == "PI";
    if (!Contains(id)) {
        auto rec = std::make_unique<_propertyitem>();
        t.FillHead(*rec);
        rec->number1 = t.Num(4);
        if (item) {
            rec->editType = t.Text(5);
            rec->number7 = t.Num(6);
            rec->valueKind = t.Text(7);
            rec->number8 = t.Num(8);
            rec->number4 = t.Num(9);
            rec->number5 = t.Num(10);
            rec->selectedIndex = t.Num(11);
            rec->number10 = t.Num(12);
            rec->number6 = t.Num(13);
            rec->name = t.Text(14);
            // Member ids fill the rest of the line: from token 15 for an item, from token 7 for a
            // page.
            for (std::size_t i = 15; i < t.Size(); ++i)
                rec->ids.push_back(t.Num(i));
        } else {
            rec->number7 = t.Num(5);
            rec->name = t.Text(6);
            for (std::size_t i = 7; i < t.Size(); ++i)
                rec->ids.push_back(t.Num(i));
        }
        Insert(std::move(rec));
    }
    // Runs for a repeated id too, so the list can name an id twice while the first record stays
    // unchanged.
    Append(item ? PI : PA, id);
    return 1;
}

bool CSchedulerProperty::FindPosition(const std::string& key, int32_t& id) const
{
    auto it = m_positions.find(key);
    if (it == m_positions.end())
        return false;
    id = it->second;
    return true;
}

void CSchedulerProperty::SetModified(int flag)
{
    m_modified.clear();
    if (flag)
        for (int32_t id : GetList(PI))
            m_modified.insert(id);
}

void CSchedulerProperty::SetItemModified(int32_t id, bool modified)
{
    if (modified)
        m_modified.insert(id);
    else
        m_modified.erase(id);
}

/*
 * Holds the behaviour shared by the definition tables: reading the version header, looking up
 * records by id or name, and emptying everything. Derived tables add their own maps through two
 * virtual hooks, which RemoveAllLists calls.
 */
#include "common/scheduler/SchedulerTable.h"

#include "platform/Ini.h"

int32_t SchedAtoi(const std::string& text)
{
    return plat::AtoI(text);
}

CSchedulerTable::CSchedulerTable(std::size_t listCount) : m_lists(listCount)
{
}

CSchedulerTable::~CSchedulerTable() = default;

int CSchedulerTable::ParseHeader(const Tokens& tokens)
{
    if (tokens.empty() || tokens.size() < 2 || tokens[1] != "VR")
        return 0;
    CTokenReader t(tokens);
    m_header.tag = t.Text(0);
    m_header.kind = t.Text(1);
    m_header.id = t.Num(2);
    m_header.first = t.Num(3);
    m_header.fourth = t.Num(4);
    m_header.fifth = t.Num(5);
    m_header.sixth = t.Num(6);
    m_header.text = t.Text(7);
    m_header.name = t.Text(8);
    return 1;
}

bool CSchedulerTable::RemoveAllLists()
{
    m_names.Clear();
    // Empties each list but keeps their number, so the indexes used by Append stay valid for the
    // next load.
    for (auto& list : m_lists)
        list.clear();
    ClearExtraMaps();
    bool empty = m_names.Empty() && ExtraMapsEmpty();
    for (const auto& list : m_lists)
        empty = empty && list.empty();
    return empty;
}

bool CSchedulerTable::DeleteAllRecords()
{
    m_records.Clear();
    return m_records.Empty();
}

int CSchedulerTable::Clear()
{
    m_header = _tableheader();
    // Lists and names go before the records, so no id outlives its record. 0 means that this step
    // failed and the records remain; -1 means that deleting records failed.
    if (!RemoveAllLists())
        return 0;
    if (!DeleteAllRecords())
        return -1;
    return 1;
}

_recordhead* CSchedulerTable::Find(int32_t id) const
{
    return m_records.Find(id);
}

bool CSchedulerTable::FindName(const std::string& name, int32_t& id) const
{
    return m_names.Find(name, id);
}

#pragma once
// What the five definition tables share: per-kind id lists, the version header, the name map and
// the owning id map. In every table the first record of an id wins; the name map points to the
// latest record of a name; every record appends its id to its kind's list, repeats included.
#include "common/scheduler/SchedulerIndex.h"
#include "common/scheduler/SchedulerRecords.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>

class CSchedulerTable {
public:
    explicit CSchedulerTable(std::size_t listCount);
    virtual ~CSchedulerTable();
    CSchedulerTable(const CSchedulerTable&) = delete;
    CSchedulerTable& operator=(const CSchedulerTable&) = delete;

    // 1 when the "CM","VR" header was taken; 0 for an empty array or token 1 other than "VR".
    int ParseHeader(const Tokens& tokens);
    // Resets the header, empties the lists, the maps and the records. 1 when all are empty.
    int Clear();
    bool RemoveAllLists();
    bool DeleteAllRecords();

    const _tableheader& GetHeader() const { return m_header; }
    _recordhead* Find(int32_t id) const;
    // The id the name maps to; false when the name is unknown.
    bool FindName(const std::string& name, int32_t& id) const;
    std::size_t GetRecordCount() const { return m_records.Size(); }
    const std::vector<int32_t>& GetList(std::size_t index) const { return m_lists.at(index); }

protected:
    using Deleter = void (*)(_recordhead*);
    template <class T> static void DeleteAs(_recordhead* p) { delete static_cast<T*>(p); }

    bool Contains(int32_t id) const { return m_records.Find(id) != nullptr; }
    // Takes ownership of a new record and enters its id and name.
    template <class T> void Insert(std::unique_ptr<T> record)
    {
        const int32_t id = record->id;
        m_names.Set(record->name, id);
        m_records.Insert(id, record.release(), &DeleteAs<T>);
    }
    // Appends the id to a kind's list and returns the list's size.
    int Append(std::size_t list, int32_t id)
    {
        m_lists[list].push_back(id);
        return static_cast<int>(m_lists[list].size());
    }
    // Tables with extra lookup maps empty them here.
    virtual void ClearExtraMaps() {}
    virtual bool ExtraMapsEmpty() const { return true; }

    std::vector<std::vector<int32_t>> m_lists;
    _tableheader m_header;
    CNameIndex m_names;

private:
    CRecordIndex m_records;
};

// Captions ("DC"), ids 100000-199999.
class CSchedulerString : public CSchedulerTable {
public:
    CSchedulerString() : CSchedulerTable(0) {}
    ~CSchedulerString() override;
    int ParseRecord(const Tokens& tokens, int unused = 0);
    int ParseCaption(const Tokens& tokens, int unused = 0);
    bool RemoveAllNames() { return RemoveAllLists(); }
    const _captionstring* Get(int32_t id) const { return static_cast<const _captionstring*>(Find(id)); }
};

// Codes ("CD"): ids below 100000 and 200000-299999.
class CSchedulerCode : public CSchedulerTable {
public:
    enum List { CC, AC, WM, PK, MC, SC, ST, FK, VC, ListCount };
    CSchedulerCode() : CSchedulerTable(ListCount) {}
    ~CSchedulerCode() override;
    int ParseRecord(const Tokens& tokens, int unused = 0);
    int ParseCode(const Tokens& tokens, int unused = 0);
};

// Controls ("CT"): ids 500000-599999.
class CSchedulerControl : public CSchedulerTable {
public:
    enum List { EV, MN, TB, TR, DT, ListCount };
    CSchedulerControl() : CSchedulerTable(ListCount) {}
    ~CSchedulerControl() override;
    int ParseRecord(const Tokens& tokens, int unused = 0);
    int ParseControl(const Tokens& tokens, int unused = 0);
};

// Defines ("DT"): ids 400000-499999.
class CSchedulerDefine : public CSchedulerTable {
public:
    enum List { FF, LQ, FS, LX, LA, UF, MT, UD, ListCount }; // LX: L1-L5 and CL
    CSchedulerDefine() : CSchedulerTable(ListCount) {}
    ~CSchedulerDefine() override;
    int ParseRecord(const Tokens& tokens, int unused = 0);
    int ParseDefine(const Tokens& tokens, int unused = 0);
    // The UF record id whose number 2 is `key`; 0 when none.
    int32_t FindUf(int32_t key) const;

protected:
    void ClearExtraMaps() override { m_ufMap.clear(); }
    bool ExtraMapsEmpty() const override { return m_ufMap.empty(); }

private:
    std::unordered_map<int32_t, int32_t> m_ufMap;
};

// Properties ("PP"): pages (PA) and items (PI), ids 300000-399999.
class CSchedulerProperty : public CSchedulerTable {
public:
    enum List { PI, PA, ListCount };
    CSchedulerProperty() : CSchedulerTable(ListCount) {}
    ~CSchedulerProperty() override;
    int ParseRecord(const Tokens& tokens, int unused = 0);
    int ParseProperty(const Tokens& tokens, int unused = 0);
    // Changed values are marked per item, so that saving one settings page leaves the changes of
    // the other page to be saved. SetModified(1) marks every item, SetModified(0) none; GetModified
    // is 1 while any item is marked. Clear leaves the marks.
    void SetModified(int flag);
    int GetModified() const { return m_modified.empty() ? 0 : 1; }
    void SetItemModified(int32_t id, bool modified);
    bool IsItemModified(int32_t id) const { return m_modified.count(id) != 0; }
    _propertyitem* Get(int32_t id) const { return static_cast<_propertyitem*>(Find(id)); }
    // Position map: "%05d%05d" key of two numbers to id.
    bool FindPosition(const std::string& key, int32_t& id) const;
    void SetPosition(const std::string& key, int32_t id) { m_positions[key] = id; }

protected:
    void ClearExtraMaps() override { m_positions.clear(); }
    bool ExtraMapsEmpty() const override { return m_positions.empty(); }

private:
    std::unordered_map<std::string, int32_t> m_positions;
    std::unordered_set<int32_t> m_modified;
};

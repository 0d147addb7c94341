#include "main/data/PluTable.h"

#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "main/data/DisplayMaps.h"
#include "main/data/PluOptions.h"
#include "main/data/RecordsetColumns.h"
#include "platform/Ini.h"
#include "platform/Text.h"

#include <array>
#include <cstdio>

bool CPluTable::LoadPluStructure(const std::string& programFolder, const std::string& country)
{
    const std::string path = CPluStructFile::Find(programFolder, country);
    return !path.empty() && CPluStructFile::Read(path, kHostPluStructMax, m_structure);
}

void CPluTable::SetStructure(std::vector<PluStructEntry> entries)
{
    if (entries.size() > kHostPluStructMax)
        entries.resize(kHostPluStructMax);
    m_structure = std::move(entries);
}

int CPluTable::FindPluField(int listColumn, int fieldNo) const
{
    for (std::size_t i = 0; i < m_structure.size(); ++i) {
        if (listColumn >= 0 ? m_structure[i].listColumn == listColumn
                            : fieldNo > 0 && m_structure[i].fieldNo == fieldNo)
            return static_cast<int>(i);
    }
    return -1;
}

void CPluTable::Clear()
{
    m_rows.clear();
    m_index.Clear();
}

int CPluTable::LoadPluTable(CADODatabase& db, const CDisplayMaps& maps, const CPluOptions& options)
{
    if (!db.IsOpen())
        return 0;
    Clear();
    CADORecordset rs(&db);
    if (!rs.Open("SELECT * FROM PLU_DATA ORDER BY ID001,ID002", CADORecordset::openQuery))
        return 0;

    // What each structure entry reads, decided once.
    struct Read {
        std::size_t field;
        bool number;
        bool linked;
    };
    std::vector<Read> reads;
    std::vector<std::string> names;
    for (const PluStructEntry& e : m_structure) {
        if (!e.IsNumber() && !e.IsText())
            continue; // not loaded: the field stays empty
        char name[8];
        std::snprintf(name, sizeof name, "ID%03d", e.fieldNo);
        names.emplace_back(name);
        reads.push_back(
            {e.fieldNo, e.IsNumber(), options.GetPluFieldKind(e.fieldNo) == CPluOptions::kLinked});
    }

    // Texts of the current row (a later entry of the same field number wins, as it is written last).
    std::array<std::string, kPluRowFields> texts;
    std::array<std::string_view, kPluRowFields> views{};
    try {
        CRecordsetColumns cols;
        cols.Resolve(rs, names);
        if (!rs.IsEof())
            rs.MoveFirst();
        while (!rs.IsEof()) {
            for (std::string& t : texts)
                t.clear();
            for (std::size_t i = 0; i < reads.size(); ++i) {
                const Read& r = reads[i];
                if (r.number) {
                    texts[r.field] = std::to_string(static_cast<int32_t>(cols.Int(rs, i)));
                    if (r.linked)
                        texts[r.field] =
                            maps.FormatLinkedValue(texts[r.field], static_cast<int>(r.field), options);
                } else {
                    texts[r.field] = plat::TrimBlanks(cols.Text(rs, i));
                }
            }
            for (std::size_t f = 0; f < kPluRowFields; ++f)
                views[f] = texts[f];
            m_rows.emplace_back().Assign(views);
            // A display text such as "05. Meat" indexes as 5.
            m_index.Set(plat::AtoI(texts[1]), plat::AtoI(texts[2]), static_cast<int>(m_rows.size() - 1));
            rs.MoveNext();
        }
    } catch (const CADOException&) {
        // A failing move ends the load with the rows read so far.
    }
    return static_cast<int>(m_rows.size());
}

#include "main/data/PluTable.h"

#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "main/data/DisplayMaps.h"
#include "main/data/PluOptions.h"
#include "main/data/RecordsetColumns.h"
#include "platform/Ini.h"
#include "platform/Text.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace {

// White space (blanks, tabs, line breaks) off both ends, in place.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
void TrimInPlace(std::string& s)
{
    std::size_t end = s.size();
    while (end > 0 && IsBlank(s[end - 1]))
        --end;
    std::size_t begin = 0;
    while (begin < end && IsBlank(s[begin]))
        ++begin;
    s.erase(end);
    s.erase(0, begin);
}

} // namespace

bool CPluTable::LoadPluStructure(const std::string& programFolder, const std::string& country)
{
    const std::string path = CPluStructFile::Find(programFolder, country);
    return !path.empty() && CPluStructFile::Read(path, kHostPluStructMax, m_structure);
}

void CPluTable::SetStructure(std::vector<PluStructEntry> entries)
{
    // Bounded as the file reader bounds it: an entry without a place in a row would be loaded past
    // the row's fields.
    std::erase_if(entries, [](const PluStructEntry& e) { return !CPluStructFile::HasRowPlace(e); });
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

    // The row list takes every item without moving the rows already read.
    {
        CADORecordset count(&db);
        long items = 0;
        if (count.Open("SELECT count(*) FROM PLU_DATA", CADORecordset::openQuery) && !count.IsEof() &&
            count.GetFieldValue(0, items) && items > 0) {
            m_rows.reserve(static_cast<std::size_t>(items));
            m_index.Reserve(static_cast<std::size_t>(items));
        }
    }

    // Texts of the current row (a later entry of the same field number wins, as it is written last);
    // their storage is reused from row to row.
    std::array<std::string, kPluRowFields> texts;
    std::array<std::string_view, kPluRowFields> views{};
    std::string number;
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
                std::string& text = texts[r.field];
                if (r.number) {
                    char digits[16];
                    const char* end =
                        std::to_chars(digits, digits + sizeof digits, static_cast<int32_t>(cols.Int(rs, i)))
                            .ptr;
                    if (r.linked) {
                        number.assign(digits, static_cast<std::size_t>(end - digits));
                        maps.FormatLinkedValue(number, static_cast<int>(r.field), options, text);
                    } else {
                        text.assign(digits, static_cast<std::size_t>(end - digits));
                    }
                } else {
                    cols.Text(rs, i, text);
                    TrimInPlace(text);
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

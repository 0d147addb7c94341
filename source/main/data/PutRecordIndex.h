#pragma once
// CPutRecordIndex: the data records of a put (download) file and the line each of them ends on.
// The file is read line by line (line ends removed) through the definition engine's record
// tokenizer; a record may span lines and is complete at a ';' outside quotes. A completed record
// whose first two tokens are both exactly "DT" is a data record; data records are numbered from 1 in
// file order, and a record's line is the number (from 1) of the line that completed it. A record
// left open at the end of the file does not count.
#include <string>
#include <vector>

class CSchedulerInfo;

class CPutRecordIndex {
public:
    // The number of data records of the file; 0 when it cannot be opened.
    static int CountPutRecords(const std::string& path, CSchedulerInfo& engine);
    // Rebuilds the index from the file (empty when it cannot be opened); the number of data records.
    int IndexPutRecords(const std::string& path, CSchedulerInfo& engine);

    int Count() const { return static_cast<int>(m_lines.size()); }
    // The line of data record `ordinal`; 0 when there is no such record.
    int LineOf(int ordinal) const
    {
        return ordinal >= 1 && ordinal <= Count() ? m_lines[static_cast<std::size_t>(ordinal - 1)] : 0;
    }
    void Clear() { m_lines.clear(); }

private:
    static int Walk(const std::string& path, CSchedulerInfo& engine, std::vector<int>* lines);
    std::vector<int> m_lines; // line of each data record, by ordinal - 1
};

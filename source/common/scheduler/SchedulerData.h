#pragma once
// CSchedulerData: the engine's general-purpose in-memory holder. A line buffer for text files, and
// numbered tables of rows whose columns (numbered too) hold text values.
#include "platform/DateTime.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CSchedulerData {
public:
    CSchedulerData();
    virtual ~CSchedulerData();
    CSchedulerData(const CSchedulerData&) = delete;
    CSchedulerData& operator=(const CSchedulerData&) = delete;

    // The lines of the last LoadLines, without their line ends.
    std::vector<std::string> m_lines;

    int SetName(const std::string& name);
    std::string GetName() const { return m_name; }
    // Reads a text file (a POSIX path); the number of lines, 0 when nothing could be read (the
    // buffer is then empty: nothing of an earlier file is kept).
    int LoadLines(const std::string& path);

    int SetValue(int table, int row, int column, const std::string& text, bool create);
    int SetValueInt(int table, int row, int column, int value);
    int SetValueDouble(int table, int row, int column, double value);
    int SetValueDate(int table, int row, int column, const plat::DateTime& value);
    bool GetValue(int table, int row, int column, std::string& out) const;
    bool GetValueInt(int table, int row, int column, int& out) const;
    bool GetValueDouble(int table, int row, int column, double& out) const;
    bool GetValueDate(int table, int row, int column, plat::DateTime& out) const;
    bool ModifyValue(int table, int row, int column, const std::string& text);

    int GetTableCount() const { return static_cast<int>(m_tables.size()); }
    int GetRowCount(int table) const;
    int GetColumnCount(int table) const;
    int CreateTable(int table);
    int GetTableIds(std::vector<int>& ids) const;
    int RemoveData(int table, int row);

    int FindRow(int table, int column, const std::string& text) const;
    int FindRowInt(int table, int column, int value) const;
    int FindRowDate(int table, int column, const plat::DateTime& value) const;
    int FindRow2(int table, int column1, int column2, const std::string& text1,
                 const std::string& text2) const;

private:
    using Row = std::unordered_map<std::string, std::string>;
    using Table = std::vector<Row>;
    Table* FindTable(int table);
    const Table* FindTable(int table) const;

    std::string m_name;
    std::map<std::string, std::unique_ptr<Table>> m_tables;
};

// In-memory data tables: the line buffer and the numbered tables of text values.
#include "common/scheduler/SchedulerData.h"

#include "tests/scheduler/SchedulerCorpus.h"

#include <algorithm>

namespace {

// SetValue returns the number of columns the row holds after the call, or 0 when nothing was
// stored. Replacing a value therefore returns the same number as before, and a newly appended row
// starts again at 1.
TEST(DataTables, SetValueCreatesAppendsAndReplaces)
{
    CSchedulerData d;
    EXPECT_EQ(d.SetValue(410001, 5, 401001, "A", false), 0);
    EXPECT_EQ(d.GetTableCount(), 0);
    EXPECT_EQ(d.SetValue(410001, 5, 401001, "A", true), 1); // row 5 does not exist: appended as row 0
    EXPECT_EQ(d.GetRowCount(410001), 1);
    EXPECT_EQ(d.SetValue(410001, 0, 401002, "B", false), 2);
    EXPECT_EQ(d.SetValue(410001, 0, 401002, "C", false), 2); // replaced, column count stays
    // Row -1 appends on purpose. The new row 1 has one column, while GetColumnCount still reports
    // the 2 columns of row 0.
    EXPECT_EQ(d.SetValue(410001, -1, 401001, "D", false), 1);
    EXPECT_EQ(d.GetRowCount(410001), 2);
    EXPECT_EQ(d.GetColumnCount(410001), 2);
    // 0 is no valid table or column number, and the create flag does not change that.
    EXPECT_EQ(d.SetValue(0, 0, 401001, "x", true), 0);
    EXPECT_EQ(d.SetValue(410001, 0, 0, "x", true), 0);
    std::string v;
    EXPECT_TRUE(d.GetValue(410001, 0, 401002, v));
    EXPECT_EQ(v, "C");
    EXPECT_FALSE(d.GetValue(410001, 1, 401002, v)); // column missing in that row
    EXPECT_EQ(v, "");
    // A missing column empties the output, as seen above, but a missing row or table leaves it
    // untouched. Callers must go by the result, not by the text.
    v = "keep";
    EXPECT_FALSE(d.GetValue(410001, 2, 401001, v));
    EXPECT_FALSE(d.GetValue(410002, 0, 401001, v));
    EXPECT_EQ(v, "keep");
    EXPECT_EQ(d.SetValueInt(410002, 0, 1, 5), 0); // typed setters never create a table
}

TEST(DataTables, TypedValues)
{
    CSchedulerData d;
    // The table must exist first, because the calls below pass false and would otherwise store
    // nothing.
    ASSERT_EQ(d.CreateTable(1), 1);
    d.SetValue(1, 0, 1, "12.9", false);
    d.SetValue(1, 0, 2, "-3.7", false);
    d.SetValue(1, 0, 3, "99999999999", false);
    d.SetValue(1, 0, 4, "2024-01-31 13:45:07", false);
    d.SetValue(1, 0, 5, "2024-01-31", false);
    d.SetValue(1, 0, 6, "2024-01-31  13:45:07", false);
    d.SetValue(1, 0, 7, "2024-02-31 13:45:07", false);
    int n = 0;
    // Conversion to int cuts towards zero, so 12.9 gives 12 and -3.7 gives -3. A number too large
    // for an int is held at 2147483647 and still counts as a success.
    EXPECT_TRUE(d.GetValueInt(1, 0, 1, n));
    EXPECT_EQ(n, 12);
    EXPECT_TRUE(d.GetValueInt(1, 0, 2, n));
    EXPECT_EQ(n, -3);
    EXPECT_TRUE(d.GetValueInt(1, 0, 3, n));
    EXPECT_EQ(n, 2147483647);
    double x = 0;
    EXPECT_TRUE(d.GetValueDouble(1, 0, 2, x));
    EXPECT_DOUBLE_EQ(x, -3.7);
    plat::DateTime t;
    EXPECT_TRUE(d.GetValueDate(1, 0, 4, t));
    EXPECT_EQ(t.Format(), "2024-01-31 13:45:07");
    // Kept to show that a refused date leaves the output alone. Refused are a date without a time,
    // two blanks between date and time, and a day that does not exist, such as 31 February.
    const plat::DateTime before = t;
    EXPECT_FALSE(d.GetValueDate(1, 0, 5, t));
    EXPECT_FALSE(d.GetValueDate(1, 0, 6, t));
    EXPECT_FALSE(d.GetValueDate(1, 0, 7, t));
    EXPECT_EQ(t, before);
    EXPECT_EQ(d.SetValueDate(1, 0, 8, plat::DateTime(2020, 2, 29, 1, 2, 3)), 8);
    EXPECT_TRUE(d.GetValueDate(1, 0, 8, t));
    EXPECT_EQ(t, plat::DateTime(2020, 2, 29, 1, 2, 3));
    EXPECT_EQ(d.SetValueDouble(1, 0, 9, 1.5), 9);
    std::string v;
    d.GetValue(1, 0, 9, v);
    // Doubles are stored as text with six decimals.
    EXPECT_EQ(v, "1.500000");
    // ModifyValue only changes a value that is already there. A missing column, row or table gives
    // false and nothing is added.
    EXPECT_TRUE(d.ModifyValue(1, 0, 9, "2"));
    EXPECT_FALSE(d.ModifyValue(1, 0, 10, "2"));
    EXPECT_FALSE(d.ModifyValue(1, 1, 9, "2"));
    EXPECT_FALSE(d.ModifyValue(2, 0, 9, "2"));
}

TEST(DataTables, TablesRowsAndRemoval)
{
    CSchedulerData d;
    // CreateTable returns the new number of tables, 0 for the invalid number 0, and -1 for a
    // number already in use.
    EXPECT_EQ(d.CreateTable(0), 0);
    EXPECT_EQ(d.CreateTable(7), 1);
    EXPECT_EQ(d.CreateTable(7), -1);
    EXPECT_EQ(d.CreateTable(8), 2);
    // -1 means no such table, which keeps it apart from an existing table with 0 rows.
    EXPECT_EQ(d.GetRowCount(0), -1);
    EXPECT_EQ(d.GetRowCount(9), -1);
    EXPECT_EQ(d.GetColumnCount(7), 0);
    // The leading 1 shows that GetTableIds appends to the list and returns its whole size, 3. Only
    // the appended part is sorted, so the test does not depend on the order of the tables.
    std::vector<int> ids{1};
    EXPECT_EQ(d.GetTableIds(ids), 3);
    std::sort(ids.begin() + 1, ids.end());
    EXPECT_EQ(ids, (std::vector<int>{1, 7, 8}));
    for (int i = 0; i < 3; ++i)
        d.SetValueInt(7, -1, 1, i);
    EXPECT_EQ(d.RemoveData(7, 1), 1);
    EXPECT_EQ(d.FindRowInt(7, 1, 2), 1); // rows after it moved up
    EXPECT_EQ(d.RemoveData(7, 5), 0);
    // Row 0 stands for all rows: two were left and none remain. The table itself stays, since its
    // row count is 0 and not -1.
    EXPECT_EQ(d.RemoveData(7, 0), 1);
    EXPECT_EQ(d.GetRowCount(7), 0);
    EXPECT_EQ(d.RemoveData(9, 0), 0);
    EXPECT_EQ(d.RemoveData(0, 1), 0);
    // Table 0 with row 0 removes all tables, whereas table 0 with another row does nothing.
    EXPECT_EQ(d.RemoveData(0, 0), 1);
    EXPECT_EQ(d.GetTableCount(), 0);
}

TEST(DataTables, FindRows)
{
    CSchedulerData d;
    d.CreateTable(1);
    d.SetValue(1, -1, 1, "a", false);
    d.SetValue(1, 0, 2, "x", false);
    d.SetValue(1, -1, 1, "a", false);
    d.SetValue(1, 1, 2, "y", false);
    d.SetValueDate(1, 1, 3, plat::DateTime(2024, 1, 2, 3, 4, 5));
    struct Case {
        int c1, c2;
        const char *t1, *t2;
        int row;
    };
    // Column 0 leaves that condition out, so {1, 0, "a"} finds the first of two equal rows. An
    // empty text under a real column is still compared and matches nothing here, and a negative
    // column is an error, not a condition left out.
    const Case cases[] = {{1, 0, "a", "", 0}, {1, 2, "a", "y", 1},  {2, 0, "y", "", 1},   {0, 2, "", "y", 1},
                          {1, 2, "", "", -1}, {1, 2, "b", "y", -1}, {-1, 2, "a", "y", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(d.FindRow2(1, c.c1, c.c2, c.t1, c.t2), c.row) << c.c1 << c.t1 << c.c2 << c.t2;
    EXPECT_EQ(d.FindRow(1, 2, "y"), 1);
    EXPECT_EQ(d.FindRowDate(1, 3, plat::DateTime(2024, 1, 2, 3, 4, 5)), 1);
    EXPECT_EQ(d.FindRow(0, 1, "a"), -1);
    EXPECT_EQ(d.FindRow(5, 1, "a"), -1);
}

TEST(DataTables, LoadLinesAndName)
{
    corpus::Folder folder;
    // Mixed line ends: the CR is dropped, the blank line is kept so that line numbers stay right,
    // and the last line counts without a line end.
    folder.Write("put.txt", "first\r\n\r\nthird\nlast");
    CSchedulerData d;
    EXPECT_EQ(d.LoadLines(folder.Path("put.txt")), 4);
    EXPECT_EQ(d.m_lines, (std::vector<std::string>{"first", "", "third", "last"}));
    EXPECT_EQ(d.LoadLines(folder.Path("none.txt")), 0);
    EXPECT_EQ(d.LoadLines(""), 0);
    EXPECT_TRUE(d.m_lines.empty());
    EXPECT_EQ(d.SetName(""), 0);
    // SetName returns the length of the name. An empty name returns 0 and leaves the earlier one
    // in place.
    EXPECT_EQ(d.SetName("jobs"), 4);
    EXPECT_EQ(d.GetName(), "jobs");
    EXPECT_EQ(d.SetName(""), 0);
    EXPECT_EQ(d.GetName(), "jobs");
}

// Nothing of an earlier file is left in the buffer when the next one cannot be read: a report
// about line 2 of a missing file must not show line 2 of the file before it.
TEST(DataTables, LoadLinesLeavesNothingOfTheFileBefore)
{
    corpus::Folder folder;
    folder.Write("put.txt", "DT,DT,1;\nDT,DT,2;\n");
    // Written only so that the folder "sub" exists. On some platforms a folder can be opened as a
    // stream and fails only on reading, which is a different path from a missing file.
    folder.Write("sub/x.txt", "x");
    const std::pair<const char*, std::string> cases[] = {
        {"a missing file", folder.Path("none.txt")},
        {"an empty path", ""},
        {"a folder", folder.Path("sub")},
    };
    for (const auto& [name, path] : cases) {
        CSchedulerData d;
        // Makes sure there are two lines to clear; without them the empty buffer below would prove
        // nothing.
        ASSERT_EQ(d.LoadLines(folder.Path("put.txt")), 2) << name;
        EXPECT_EQ(d.LoadLines(path), 0) << name;
        EXPECT_TRUE(d.m_lines.empty()) << name;
    }
}

} // namespace

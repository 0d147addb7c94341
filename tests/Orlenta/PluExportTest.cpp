// The item export: the list's items to a text file and to a workbook, read back by the workbook
// layer and by openpyxl; failures leave an older file whole and are reported.
#include "Orlenta/exchange/PluExport.h"
#include "platform/FaultPoint.h"
#include "platform/workbook/Workbook.h"
#include "tests/Orlenta/GridTestSupport.h"

#include <gtest/gtest.h>

using namespace orltest;

namespace {

class PluExportTest : public GridFixture {
protected:
    void SetUp() override
    {
        plat::SetUi(&m_ui);
        Start({{1, 5, "Beef, \"best\"", "", 241231, 1, 900},
               {1, 1, "Apple", "Apple Pie", 240101, 2, 10},
               {3, 9, "Cod", "", 0, 1, 1000},
               {1, 10, "Pork", "", 0, 7, 9}});
    }
    void TearDown() override { plat::SetUi(nullptr); }

    std::vector<std::string> Lines(const std::string& text) const
    {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
            out.push_back(text.substr(start, at - start));
        EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
        return out;
    }

    plat::FakeUi m_ui;
    CPluExport m_export{m_sheet};
};

TEST_F(PluExportTest, TextFileHeadersValuesAndQuoting)
{
    const std::vector<std::string> lines = Lines(m_export.TextContent());
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("1.Dept,2.PLU No,4.Type,5.Unit,6.Price,9.Group,10.Name,25.Ingredient,30.Name 2,16.Sell-by date,"
              "13.Weight,103.Quantity",
              lines[0]);
    // In list order (department, then PLU number): the lookup fields as their codes, the price as
    // stored, a group without a table entry as its code, a name with a comma and quotes quoted, the date
    // as its shown digits, the weight-or-count field as shown (the text file formats it plainly).
    EXPECT_EQ("1,1,1,0,10,2,Apple,0,Apple Pie,10124,0,0.000", lines[1]);
    EXPECT_EQ("1,5,1,0,900,1,\"Beef, \"\"best\"\"\",0,,311224,0,0.000", lines[2]);
    EXPECT_EQ("1,10,1,0,9,7,Pork,0,,0,0,0.000", lines[3]);
    EXPECT_EQ("3,9,1,0,1000,1,Cod,0,,0,0,0.000", lines[4]);
}

// Lookup codes no entry names (an import, an upload or a stored database gives them) are written
// as their codes, as Save stores them, in both formats: read back, the item keeps its department,
// type and group. The undefined entry alone is 0.
TEST_F(PluExportTest, LookupCodesWithoutAnEntryAreWrittenAsTheirCodes)
{
    std::size_t at = 0;
    while (at < m_sheet.RowCount() && plat::AtoI(m_sheet.Row(at).GetString(2)) != 10)
        ++at;
    ASSERT_LT(at, m_sheet.RowCount());
    PluRow& pork = m_sheet.Rows().Edit(at);
    pork.Set(1, m_sheet.FormatLookupText("", "100", 0, 1));
    pork.Set(4, m_sheet.FormatLookupText("", "3", 0, 4));
    pork.Set(9, m_sheet.FormatLookupText("", "255", 0, 9));
    m_grid.ShowPluRows(false);
    const std::vector<std::string> lines = Lines(m_export.TextContent());
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("100,10,3,0,9,255,Pork,0,,0,0,0", lines[3]); // the list keeps its order
    const std::string path = m_f.Path() + "/codes.xlsx";
    std::string error;
    ASSERT_TRUE(m_export.WriteWorkbook(path, &error, {})) << error;
    const plat::CellRange used = plat::Workbook::Open(path)->UsedRange(1);
    EXPECT_EQ("100", used.At(4, 1).text);
    EXPECT_EQ("3", used.At(4, 3).text);
    EXPECT_EQ("255", used.At(4, 6).text);
}

TEST_F(PluExportTest, CsvFieldQuotesOnlyWhatNeedsIt)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"plain", "plain"},
                 {"", ""},
                 {"a,b", "\"a,b\""},
                 {"say \"hi\"", "\"say \"\"hi\"\"\""},
                 {"two\r\nlines", "\"two\r\nlines\""}};
    for (const auto& c : cases)
        EXPECT_EQ(c.out, CPluExport::CsvField(c.in)) << c.in;
}

TEST_F(PluExportTest, HiddenFieldKeepsItsHeaderAndAnEmptyColumn)
{
    for (int j = 0; j < m_sheet.FieldDefCount(); ++j)
        if (m_sheet.FieldDef(j).fieldNo == 6)
            m_sheet.MutableFieldDef(j).hidden = 1;
    m_sheet.AssignListColumns();
    m_grid.BuildPluColumns();
    m_grid.ShowPluRows(false);
    const std::vector<std::string> lines = Lines(m_export.TextContent());
    EXPECT_NE(std::string::npos, lines[0].find(",6.Price,"));
    EXPECT_EQ("1,1,1,0,,2,Apple,0,Apple Pie,10124,0,0.000", lines[1]);
}

TEST_F(PluExportTest, OnlyTheFoundItemsInListOrder)
{
    PluFindCriteria criteria;
    criteria.from = "1";
    criteria.to = "9";
    m_grid.SetFindCriteria(criteria);
    m_grid.OnFindPlu();
    ASSERT_EQ(3u, m_grid.ItemCount());
    const std::vector<std::string> lines = Lines(m_export.TextContent());
    ASSERT_EQ(4u, lines.size());
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(m_grid.CellText(i, Column(2)), lines[i + 1].substr(2, lines[i + 1].find(',', 2) - 2));
}

TEST_F(PluExportTest, WorkbookReadBackByTheLayerAndByOpenpyxl)
{
    const std::string path = m_f.Path() + "/export.xls"; // an .xlsx workbook under the .xls name
    std::string error;
    std::vector<int> steps;
    ASSERT_TRUE(m_export.WriteWorkbook(path, &error, [&](int p) { steps.push_back(p); })) << error;
    EXPECT_EQ((std::vector<int>{0, 25, 50, 75}), steps);
    auto book = plat::Workbook::Open(path);
    ASSERT_EQ(1, book->SheetCount());
    EXPECT_EQ("PLU", book->SheetName(1));
    const plat::CellRange used = book->UsedRange(1);
    EXPECT_EQ(5, used.RowCount());
    EXPECT_EQ(12, used.ColumnCount());
    for (const auto& e : used.Entries())
        EXPECT_EQ(plat::CellType::Text, e.cell.type) << e.row << "," << e.column;
    EXPECT_EQ("103.Quantity", used.At(1, 12).text);
    EXPECT_EQ("Beef, \"best\"", used.At(3, 7).text);
    EXPECT_EQ("900", used.At(3, 5).text);
    EXPECT_EQ("Apple Pie", used.At(2, 9).text);
    EXPECT_TRUE(used.At(3, 9).IsEmpty());
    EXPECT_EQ("0", used.At(2, 12).text); // the weight-or-count field by the item's PLU type (1: weight)
    // openpyxl refuses a file named .xls, whatever its content.
    const std::string copy = m_f.Path() + "/export-copy.xlsx";
    const std::string dump = m_f.Path() + "/export.jsonl";
    ASSERT_EQ(
        0, std::system(("cp " + path + " " + copy +
                        " && /usr/bin/python3 " NV_SOURCE_DIR "/tests/platform/workbook/openpyxl_dump.py " +
                        copy + " > " + dump)
                           .c_str()));
    const std::string seen = nvtest::ReadFile(dump);
    EXPECT_NE(std::string::npos,
              seen.find("{\"sheet\": \"PLU\", \"row\": 3, \"col\": 7, \"type\": \"text\", \"value\": \"Beef, "
                        "\\\"best\\\"\"}"))
        << seen;
}

// The command: the dialog offers "PLUData.xls"; the extension decides; .csv (or any other) writes
// nothing, leaves an existing file alone and says which kinds can be written.
TEST_F(PluExportTest, CommandByExtension)
{
    const std::string csv = m_f.Write("out.csv", "keep me");
    m_ui.QueuePath(csv);
    m_export.Run();
    EXPECT_EQ("keep me", nvtest::ReadFile(csv));
    ASSERT_EQ(2u, m_ui.Prompts().size());
    EXPECT_EQ(plat::FakeUi::Kind::SaveFile, m_ui.Prompts()[0].kind);
    EXPECT_EQ("PLUData.xls", m_ui.Prompts()[0].initialPath); // no folder set: the name alone
    ASSERT_EQ(1u, m_ui.MessageTexts().size());
    const std::string refusal = m_ui.MessageTexts()[0];
    for (const char* kind : {".xls", ".xlsx", ".txt", "out.csv"})
        EXPECT_NE(std::string::npos, refusal.find(kind)) << refusal;
    EXPECT_EQ(plat::MB_OK | plat::MB_ICONEXCLAMATION, m_ui.Prompts()[1].type);
    m_ui.Clear();

    const std::string txt = m_f.Path() + "/out.txt";
    m_ui.QueuePath(txt);
    m_export.Run();
    EXPECT_EQ(m_export.TextContent(), nvtest::ReadFile(txt));
    ASSERT_EQ(1u, m_ui.MessageTexts().size());
    EXPECT_EQ("Text Export Complete!", m_ui.MessageTexts()[0]);

    const std::string noExtension = m_f.Path() + "/PLUData";
    m_ui.QueuePath(noExtension);
    m_export.Run(); // the default extension makes it PLUData.xls
    EXPECT_EQ("Excel Export Complete!", m_ui.MessageTexts().back());
    EXPECT_EQ("PLU", plat::Workbook::Open(noExtension + ".xls")->SheetName(1));

    m_ui.QueuePath(m_f.Path() + "/no/such/folder/out.txt");
    m_export.Run();
    EXPECT_NE(std::string::npos, m_ui.MessageTexts().back().find("Cannot")) << m_ui.MessageTexts().back();
}

// Every write and rename failing in turn: the older file is whole after each run, the message says
// what failed, and the run that completes writes the new file.
TEST_F(PluExportTest, FaultsLeaveThePreviousFileWhole)
{
    for (const char* name : {"faults.txt", "faults.xlsx"}) {
        SCOPED_TRACE(name);
        const std::string path = m_f.Write(name, "previous export");
        long n = 1;
        for (;; ++n) {
            m_ui.Clear();
            m_ui.QueuePath(path);
            plat::ArmFaultPoint(plat::kFaultFiles, n);
            m_export.Run();
            const long failures = plat::FaultPointFailures();
            plat::DisarmFaultPoint();
            ASSERT_EQ(1u, m_ui.MessageTexts().size());
            if (failures == 0) {
                EXPECT_NE(std::string::npos, m_ui.MessageTexts()[0].find("Complete"));
                break;
            }
            EXPECT_EQ(std::string::npos, m_ui.MessageTexts()[0].find("Complete")) << "fault " << n;
            EXPECT_EQ("previous export", nvtest::ReadFile(path)) << "fault " << n;
        }
        EXPECT_GE(n, 3);
        EXPECT_NE("previous export", nvtest::ReadFile(path));
    }
}

} // namespace

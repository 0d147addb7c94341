// The transfers as the editor runs them: the sheet's own grid, scale list and rows behind the
// transfer engine, its requests going to the host's command target through the message router and
// the replies coming back through the sheet's reply exports.
#include "tests/Orlenta/GridTestSupport.h"
#include "tests/Orlenta/TransferFakes.h"

#include "common/include/PluginApi.h"
#include "common/include/TableRecords.h"
#include "platform/EventLoop.h"
#include "platform/Ini.h"
#include "platform/MessageRouter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace orltest;
using nvtest::SentRequest;

namespace {

constexpr unsigned kCommandMsg = 0x0400 + 30;
constexpr unsigned kLocalMsg = 0x0400 + 31;

ScaleNetInfo Scale(const char* ip, int id, uint16_t model = 300, uint8_t kind = SCALE_KIND_S)
{
    ScaleNetInfo s{};
    std::snprintf(s.ipText, sizeof s.ipText, "%s", ip);
    s.port = 20304;
    s.kind = kind;
    s.model = model;
    s.scaleId = id;
    return s;
}

class TransferSheetTest : public GridFixture {
protected:
    static std::vector<TestItem> FiveItems()
    {
        return {{1, 5, "Beef", "", 0, 1, 900},
                {1, 1, "Apple", "", 0, 2, 10},
                {3, 9, "Cod", "", 0, 1, 1000},
                {1, 10, "Pork", "", 0, 2, 9},
                {1, 2, "Lamb", "", 0, 1, 500}};
    }
    void StartSheet(const std::vector<ScaleNetInfo>& scales, const std::vector<TestItem>& items = FiveItems())
    {
        Start(items);
        m_f.Write("prog/config/VRKMENU.ini", "[MENUUSE]\nPLU=300\n"); // the models items go to
        SheetHostInfo info = m_sheet.HostInfo();
        info.commandTarget = m_command.handle();
        info.commandMsg = kCommandMsg;
        info.localMsg = kLocalMsg;
        m_sheet.SetHostInfo(info);
        m_sheet.InitScalesAndTransfers();
        m_sheet.SetTransferDialogs(&m_dialogs);
        m_sheet.OnNetListComplete(2, scales.data(), static_cast<int>(scales.size()));
    }

    // Answers every request the host got until none is left, as the host routes replies.
    void RunScales()
    {
        for (int guard = 0; guard < 1000 && !m_host.pending.empty(); ++guard) {
            SentRequest r = m_host.pending.front();
            m_host.pending.pop_front();
            if (!r.IsData() || r.packet.wCommand == 18 || r.packet.wCommand == 9)
                continue; // connects and disconnects
            auto reply = m_scales[r.address].Reply(r);
            if (!reply)
                continue;
            INTERPRETER_PACKET p = r.packet;
            p.lpszAddress = r.address.c_str();
            p.lpData = reply->data();
            p.wDataLength = static_cast<uint16_t>(reply->size());
            if (p.wCommand == IP_CMD_WRITE)
                m_sheet.OnDownloadReply(p);
            else if (p.wCommand == IP_CMD_READ)
                m_sheet.OnUploadReply(p);
            else
                m_sheet.OnDeleteReply(p);
        }
    }

    plat::PlainEventLoop m_loop; // the message router's, before the targets
    std::map<std::string, nvtest::ScriptedScale> m_scales;
    nvtest::FakeDialogs m_dialogs;
    nvtest::FakeHost m_host; // what the host's command window got
    plat::MessageTarget m_command{
        [this](unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) -> std::intptr_t {
            if (msg != kCommandMsg || wParam != 0)
                return 0;
            m_host.SendCommand(*reinterpret_cast<const INTERPRETER_PACKET*>(lParam));
            return 1;
        }};
};

TEST_F(TransferSheetTest, DownloadSendsTheGridsCheckedItemsToTheCheckedScales)
{
    StartSheet({Scale("127.0.0.2", 1), Scale("127.0.0.3", 2), Scale("127.0.0.4", 3, 300, SCALE_KIND_C)});
    ASSERT_EQ(m_sheet.ScaleList().CountCheckedScales(), 2); // a scale of kind C is never checked
    m_grid.SetChecked(static_cast<std::size_t>(ItemOf(10)), true);
    m_grid.SetChecked(static_cast<std::size_t>(ItemOf(2)), true);

    EXPECT_EQ(m_sheet.Download(), 1);
    RunScales();

    for (const char* ip : {"127.0.0.2", "127.0.0.3"}) {
        EXPECT_EQ(m_scales[ip].items, (std::map<int, std::string>{{2, "Lamb"}, {10, "Pork"}})) << ip;
        EXPECT_NE(m_dialogs.progress.Last(COMM_CODE_DONE, ip), nullptr) << ip;
    }
    EXPECT_TRUE(m_scales["127.0.0.4"].items.empty());
    EXPECT_EQ(m_dialogs.setup.scales.size(), 2u);
    EXPECT_EQ(m_dialogs.setup.total, 2);
}

// Items of different departments may share a PLU number: Add numbers within department 1, so next to
// Cod (department 3, PLU 3) it gives 3. A download sends each checked grid row's own item with its
// department, and the scale ends holding all four.
TEST_F(TransferSheetTest, ItemsOfDifferentDepartmentsWithOneNumberEachReachTheScale)
{
    StartSheet({Scale("127.0.0.2", 1)}, {{1, 1, "Apple"}, {1, 2, "Lamb"}, {3, 3, "Cod"}});
    m_grid.OnAddPlu();
    std::vector<int> rows = RowPlus();
    std::sort(rows.begin(), rows.end());
    ASSERT_EQ(rows, (std::vector<int>{1, 2, 3, 3}));
    const PluRow* added = m_grid.Item(m_grid.ItemCount() - 1).row;
    EXPECT_EQ(m_sheet.LookupPluIndex(1, 3), m_sheet.Rows().PositionOf(added));
    EXPECT_EQ(m_sheet.LookupPluIndex(3, 3), m_sheet.Rows().PositionOf(m_grid.Item(ItemOf(3)).row));

    m_grid.SetAllPluChecks(true);
    ASSERT_EQ(m_sheet.Download(), 1);
    RunScales();
    using Key = std::pair<int, int>;
    EXPECT_EQ(
        m_scales["127.0.0.2"].keyed,
        (std::map<Key, std::string>{{{1, 1}, "Apple"}, {{1, 2}, "Lamb"}, {{1, 3}, ""}, {{3, 3}, "Cod"}}));
    EXPECT_NE(m_dialogs.progress.Last(COMM_CODE_DONE, "127.0.0.2"), nullptr);
    EXPECT_EQ(m_dialogs.progress.Last(COMM_CODE_FAILED), nullptr);
}

// An update upload finds the editor's item by the department the scale sent and the PLU number.
TEST_F(TransferSheetTest, AnUpdateUploadUpdatesTheItemOfTheReceivedDepartment)
{
    StartSheet({Scale("127.0.0.2", 1)});
    m_scales["127.0.0.2"].items = {{9, "Cod (scale)"}, {5, "Beef (scale)"}};
    m_scales["127.0.0.2"].departments = {{9, 3}, {5, 3}};
    m_ui.QueueAnswer(plat::IDNO); // update
    ASSERT_EQ(m_sheet.Upload(), 1);
    RunScales();
    ASSERT_NE(m_dialogs.progress.Last(COMM_CODE_DONE), nullptr);
    // Cod (3, 9) is updated in place; (3, 5) is another item than Beef (1, 5) and is added.
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < m_sheet.RowCount(); ++i)
        shown.push_back(m_sheet.Row(i).GetString(1).substr(0, 2) + "|" + m_sheet.Row(i).GetString(2) + "|" +
                        m_sheet.Row(i).GetString(10));
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"01|10|Pork", "01|1|Apple", "01|2|Lamb", "01|5|Beef",
                                               "03|5|Beef (scale)", "03|9|Cod (scale)"}));
    EXPECT_EQ(m_grid.ItemCount(), 6u);
}

// The download's start writes whether the editor's structure is in use into the model list's section
// of DATAOPTION.INI, before anything goes to a scale.
TEST_F(TransferSheetTest, DownloadWritesThePluStructureUse)
{
    StartSheet({Scale("127.0.0.2", 1)});
    const std::string dataOption = m_f.Docs() + "/ZEV/Norvale/DATAOPTION.INI";
    ASSERT_EQ(plat::Ini::GetString(dataOption, "PLU_STRUCTURE_1200", "PLU_STRUCTURE_USE", "none"), "none");
    m_grid.SetChecked(static_cast<std::size_t>(ItemOf(2)), true);
    ASSERT_EQ(m_sheet.Download(), 1);
    EXPECT_EQ(plat::Ini::GetString(dataOption, "PLU_STRUCTURE_1200", "PLU_STRUCTURE_USE", "none"), "2");
    EXPECT_EQ(plat::Ini::GetString(dataOption, "PLU_STRUCTURE_1200", "PLU_FIELD1_CODE", ""), "1")
        << "the rest of the section stays";
}

TEST_F(TransferSheetTest, AScaleTheListHearsIsUnreachableEndsItsDownloadAsFailed)
{
    StartSheet({Scale("127.0.0.2", 1), Scale("127.0.0.3", 2)});
    m_grid.SetAllPluChecks(true);
    m_scales["127.0.0.3"].always = nvtest::Answer::Silent;
    ASSERT_EQ(m_sheet.Download(), 1);
    RunScales();
    ASSERT_EQ(m_dialogs.progress.Last(COMM_CODE_DONE, "127.0.0.3"), nullptr);

    // The communication library says the scale cannot be reached (status 21).
    m_sheet.SetNetStatus(1, Scale("127.0.0.3", 2), 21);
    EXPECT_NE(m_dialogs.progress.Last(COMM_CODE_FAILED, "127.0.0.3"), nullptr);
    EXPECT_NE(m_dialogs.progress.Last(COMM_CODE_DONE, "127.0.0.2"), nullptr);
    EXPECT_EQ(m_scales["127.0.0.2"].items.size(), 5u); // every checked item
}

// A status the communication library reports for another scale does not touch a running upload.
TEST_F(TransferSheetTest, AStatusForAnotherScaleLeavesTheUploadRunning)
{
    StartSheet({Scale("127.0.0.2", 1), Scale("127.0.0.3", 2)});
    m_sheet.ScaleList().SetChecked(1, false);
    m_scales["127.0.0.2"].items = {{7, "Veal"}};
    m_ui.QueueAnswer(plat::IDNO); // update
    ASSERT_EQ(m_sheet.Upload(), 1);
    ASSERT_FALSE(m_host.pending.empty()) << "the first request waits for its reply";

    m_sheet.SetNetStatus(1, Scale("127.0.0.3", 2), 22); // 127.0.0.3 lost its connection
    EXPECT_EQ(m_dialogs.progress.Last(COMM_CODE_FAILED), nullptr);
    EXPECT_TRUE(m_sheet.Transfer().IsUploadRunning());

    RunScales(); // 127.0.0.2 answers on
    EXPECT_NE(m_dialogs.progress.Last(COMM_CODE_DONE, "127.0.0.2"), nullptr);
    EXPECT_EQ(m_dialogs.progress.Last(COMM_CODE_FAILED), nullptr);
    EXPECT_EQ(Cell(ItemOf(7), 10), "Veal");

    // Its own scale's status still ends it.
    m_dialogs.EndDialog();
    m_ui.QueueAnswer(plat::IDNO);
    ASSERT_EQ(m_sheet.Upload(), 1);
    m_sheet.SetNetStatus(0, Scale("127.0.0.2", 1), 22);
    EXPECT_NE(m_dialogs.progress.Last(COMM_CODE_FAILED, "127.0.0.2"), nullptr);
    EXPECT_FALSE(m_sheet.Transfer().IsUploadRunning());
}

// "Delete in Scale" is cleared once a scale has confirmed the delete, so that the next Delete PLU
// deletes in the editor unless the user checks it again; a delete that fails on every scale leaves it.
TEST_F(TransferSheetTest, DeleteInScaleIsClearedWhenAScaleConfirmsTheDelete)
{
    StartSheet({Scale("127.0.0.2", 1)});
    m_scales["127.0.0.2"].items = {{5, "Beef"}};
    m_scales["127.0.0.2"].always = nvtest::Answer::Refuse;
    m_grid.SetChecked(static_cast<std::size_t>(ItemOf(5)), true);
    m_sheet.SetDeleteInScale(true);
    for (bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "the scale refuses" : "the scale deletes");
        if (!refused)
            m_scales["127.0.0.2"].always = nvtest::Answer::Ack;
        m_ui.QueueAnswer(plat::IDYES);
        m_sheet.OnDeletePlu(m_sheet.DeleteInScale());
        RunScales();
        EXPECT_NE(m_dialogs.progress.Last(refused ? COMM_CODE_FAILED : COMM_CODE_DONE, "127.0.0.2"), nullptr);
        EXPECT_EQ(m_sheet.DeleteInScale(), refused);
        m_dialogs.EndDialog();
    }
    EXPECT_TRUE(m_scales["127.0.0.2"].items.empty());
}

TEST_F(TransferSheetTest, DeleteAllInTheEditorRemovesEveryItemFromTheGridAndTheRows)
{
    StartSheet({Scale("127.0.0.2", 1)});
    m_ui.QueueAnswer(plat::IDYES);
    m_sheet.OnDeleteAll(false);
    EXPECT_EQ(m_sheet.RowCount(), 0u);
    EXPECT_EQ(m_grid.ItemCount(), 0u);
    EXPECT_EQ(m_sheet.IsModified(), 1);
    EXPECT_TRUE(m_host.sent.empty()) << "nothing goes to a scale";
}

// The editors lie over the cursor's cell: a Delete All in the editor takes them with the cells, and
// one answered No leaves them where they are.
TEST_F(TransferSheetTest, TheCellEditorGoesWithTheCellsOfADeleteAll)
{
    StartSheet({Scale("127.0.0.2", 1)});
    const struct {
        const char* name;
        std::function<void()> place;
        int answer;
        bool shown;
    } cases[] = {
        {"the idle edit after a click, No", [this] { Click(ItemOf(5), Column(10)); }, plat::IDNO, true},
        {"the idle edit after a click", [this] { Click(ItemOf(5), Column(10)); }, plat::IDYES, false},
        {"the idle edit after Add PLU", [this] { m_sheet.OnAddPlu(); }, plat::IDYES, false},
        {"the drop-down", [this] { EditCell(ItemOf(1), 4); }, plat::IDYES, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (m_grid.ItemCount() == 0)
            StartSheet({Scale("127.0.0.2", 1)});
        c.place();
        ASSERT_TRUE(m_editing.Edit().IsShown() || m_editing.DropDownShown());
        m_ui.QueueAnswer(c.answer);
        m_sheet.OnDeleteAll(false);
        EXPECT_EQ(m_editing.Edit().IsShown() || m_editing.DropDownShown(), c.shown);
    }
}

// Upload from one scale holding Veal (7) and a renamed Pork (10), answering the question with
// Yes (overwrite) or No (update); the rows and the grid hold `plus` afterwards.
class UploadTest : public TransferSheetTest {
protected:
    void Run(int answer, const std::vector<int>& plus)
    {
        StartSheet({Scale("127.0.0.2", 1)});
        m_scales["127.0.0.2"].items = {{7, "Veal"}, {10, "Pork belly"}};
        m_ui.QueueAnswer(answer);
        ASSERT_EQ(m_sheet.Upload(), 1);
        RunScales();
        EXPECT_NE(m_dialogs.progress.Last(COMM_CODE_DONE), nullptr);
        std::vector<int> rows = RowPlus();
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, plus);
        EXPECT_EQ(m_grid.ItemCount(), plus.size()) << "the grid shows the stored rows";
        EXPECT_EQ(Cell(ItemOf(10), 10), "Pork belly");
        EXPECT_EQ(Cell(ItemOf(7), 10), "Veal");
        EXPECT_EQ(m_sheet.IsModified(), 1);
    }
};

TEST_F(UploadTest, OverwriteReplacesTheEditorsItemsByTheScales)
{
    Run(plat::IDYES, {7, 10});
}

TEST_F(UploadTest, UpdateKeepsTheEditorsItemsAndChangesTheOnesTheScaleHas)
{
    Run(plat::IDNO, {1, 2, 5, 7, 9, 10});
    EXPECT_EQ(Cell(ItemOf(5), 10), "Beef");
}

// An overwrite upload that does not reach its normal end (here the scale stops answering after one
// item) leaves the editor as it was: the rows and their index, the grid's order and check marks, and
// the unsaved-changes state, whatever it was.
TEST_F(UploadTest, AnOverwriteThatDoesNotEndLeavesTheRowsTheGridAndTheModifiedFlag)
{
    StartSheet({Scale("127.0.0.2", 1)});
    m_grid.OnPluColumnClick(m_grid.GetFieldColumn(10)); // sorted by name
    m_grid.SetChecked(static_cast<std::size_t>(ItemOf(9)), true);
    for (const int modified : {0, 1}) {
        SCOPED_TRACE(modified ? "with unsaved changes" : "without unsaved changes");
        m_sheet.SetModified(modified);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < m_grid.ItemCount(); ++i)
            names.push_back(Cell(static_cast<long>(i), 10));
        m_scales["127.0.0.2"].items = {{7, "Veal"}, {10, "Pork belly"}};
        m_scales["127.0.0.2"].script = {nvtest::Answer::Ack};
        m_scales["127.0.0.2"].always = nvtest::Answer::Silent;
        m_ui.QueueAnswer(plat::IDYES); // overwrite
        ASSERT_EQ(m_sheet.Upload(), 1);
        RunScales();
        // The scale list's end of a scale that stopped answering.
        static char address[] = "127.0.0.2";
        INTERPRETER_PACKET gone{};
        gone.lpszAddress = address;
        gone.nScaleNo = 1;
        m_sheet.Transfer().EndSingleTransfer(gone, 2);
        m_dialogs.EndDialog();
        std::vector<std::string> after;
        for (std::size_t i = 0; i < m_grid.ItemCount(); ++i)
            after.push_back(Cell(static_cast<long>(i), 10));
        EXPECT_EQ(after, names);
        EXPECT_TRUE(m_grid.IsRowChecked(static_cast<std::size_t>(ItemOf(9))));
        EXPECT_EQ(m_grid.CountCheckedPluRows(), 1);
        std::vector<int> rows = RowPlus();
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, (std::vector<int>{1, 2, 5, 9, 10}));
        const int pork = m_sheet.LookupPluIndex(1, 10);
        ASSERT_GE(pork, 0);
        EXPECT_EQ(m_sheet.Row(static_cast<std::size_t>(pork)).GetString(10), "Pork");
        EXPECT_EQ(m_sheet.IsModified(), modified);
        const std::vector<std::string> said = m_ui.MessageTexts();
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.back(), "The upload did not end: 1 items were received and dropped.\r\nThe 5 items of "
                               "the editor are kept.");
    }
}

// A PX300 keeps only the fields of its item frame; the others come back as zeros. An update from it
// changes the fields it keeps and leaves the editor's others as they were (Traceability, field 35,
// among them).
TEST_F(UploadTest, AnUpdateFromAPx300ChangesOnlyTheFieldsThePx300Keeps)
{
    StartSheet({Scale("127.0.0.2", 1)});
    const int pork = m_sheet.LookupPluIndex(1, 10);
    ASSERT_GE(pork, 0);
    m_sheet.Rows().Edit(static_cast<std::size_t>(pork)).Set(35, "1");
    m_sheet.Rows().Edit(static_cast<std::size_t>(pork)).Set(6, "9");
    m_scales["127.0.0.2"].items = {{10, "Pork belly"}};
    m_ui.QueueAnswer(plat::IDNO); // update
    ASSERT_EQ(m_sheet.Upload(), 1);
    RunScales();
    ASSERT_NE(m_dialogs.progress.Last(COMM_CODE_DONE), nullptr);
    const PluRow& row = m_sheet.Row(static_cast<std::size_t>(m_sheet.LookupPluIndex(1, 10)));
    EXPECT_EQ(row.GetString(10), "Pork belly") << "a field the PX300 keeps";
    EXPECT_EQ(row.GetString(6), "100") << "a field the PX300 keeps"; // the scripted scale's price
    EXPECT_EQ(row.GetString(35), "1") << "Traceability: the PX300 keeps no such field";
}

// A value typed and not yet ended is what a Download or Multi Download sends: each ends the edit
// before it counts the checked items, and the edit checks its item, so an item edited and not
// checked is sent as well.
TEST_F(TransferSheetTest, ADownloadSendsTheValueTypedAndNotEnded)
{
    StartSheet({Scale("127.0.0.2", 1)});
    const struct {
        const char* name;
        int plu;
        bool ticked;
        std::string typed;
    } cases[] = {{"a checked item", 10, true, "Typed not ended"},
                 {"an item not checked", 2, false, "Typed too"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_grid.SetAllPluChecks(false);
        const long item = ItemOf(c.plu);
        ASSERT_GE(item, 0);
        if (c.ticked)
            m_grid.SetChecked(static_cast<std::size_t>(item), true);
        EditCell(item, 10);
        m_editing.Edit().SetText("");
        Type(c.typed);
        ASSERT_TRUE(m_editing.HasPendingEdit());
        EXPECT_EQ(m_sheet.Download(), 1);
        RunScales();
        EXPECT_EQ(m_scales["127.0.0.2"].items[c.plu], c.typed);
        EXPECT_EQ(m_dialogs.setup.total, 1);
        EXPECT_FALSE(m_editing.HasPendingEdit());
        m_dialogs.EndDialog();
    }

    // The Multi Download hands the host the typed value, in the item the edit checked.
    m_grid.SetAllPluChecks(false);
    std::vector<std::pair<std::string, std::string>> handedOver; // PLU number, name
    plat::MessageTarget view{[&](unsigned msg, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
        if (msg == WM_CODEDLL_DATA && w == CODEDLL_CMD_PLU_ROWS) {
            const auto* array = reinterpret_cast<const CODEDLL_DATA_ARRAY*>(l);
            for (int i = 0; i < array->nCount; ++i) {
                const auto* image = static_cast<const PLU_ROW_IMAGE*>(array->ppElements[i]);
                handedOver.emplace_back(image->pszField[2], image->pszField[10]);
            }
        }
        return 0;
    }};
    SheetHostInfo info = m_sheet.HostInfo();
    info.hostTarget = view.handle();
    m_sheet.SetHostInfo(info);
    EditCell(ItemOf(1), 10);
    m_editing.Edit().SetText("");
    Type("Typed for many");
    EXPECT_EQ(m_sheet.MultiDownload(), 1);
    EXPECT_EQ(handedOver, (std::vector<std::pair<std::string, std::string>>{{"1", "Typed for many"}}));
}

// Delete PLU with "Delete in Scale" sends only the checked items' keys: a value being typed in
// another item does not add that item to the delete.
TEST_F(TransferSheetTest, ADeleteOnTheScalesTakesNoItemFromAValueBeingTyped)
{
    StartSheet({Scale("127.0.0.2", 1)});
    m_scales["127.0.0.2"].items = {{5, "Beef"}, {10, "Pork"}};
    m_grid.SetChecked(static_cast<std::size_t>(ItemOf(5)), true);
    EditCell(ItemOf(10), 10);
    m_editing.Edit().SetText("");
    Type("Typed while deleting");
    ASSERT_TRUE(m_editing.HasPendingEdit());
    m_sheet.SetDeleteInScale(true);
    m_ui.QueueAnswer(plat::IDYES);
    m_sheet.OnDeletePlu(m_sheet.DeleteInScale());
    RunScales();
    EXPECT_EQ(m_dialogs.setup.total, 1);
    EXPECT_EQ(m_scales["127.0.0.2"].items, (std::map<int, std::string>{{10, "Pork"}}));
    EXPECT_FALSE(m_grid.IsRowChecked(static_cast<std::size_t>(ItemOf(10))));
    m_dialogs.EndDialog();
}

// An overwrite Upload puts the value typed and not ended into its item first: when the upload ends,
// no received item ever gets it (later clicks where the edit was end nothing); when it does not end,
// the editor's items come back with it, checked.
class UploadWithATypedValue : public UploadTest {
protected:
    void Run(bool ends)
    {
        StartSheet({Scale("127.0.0.2", 1)});
        m_scales["127.0.0.2"].items = {{3, "Veal"}, {4, "Ham"}, {7, "Duck"}, {8, "Goose"}};
        if (!ends) {
            m_scales["127.0.0.2"].script = {nvtest::Answer::Ack};
            m_scales["127.0.0.2"].always = nvtest::Answer::Silent;
        }
        const long beef = ItemOf(5);
        ASSERT_GE(beef, 0);
        EditCell(beef, 10);
        m_editing.Edit().SetText("");
        Type("Name for PLU 5");
        ASSERT_TRUE(m_editing.HasPendingEdit());
        m_ui.QueueAnswer(plat::IDYES); // overwrite
        ASSERT_EQ(m_sheet.Upload(), 1);
        RunScales();
        if (!ends) {
            static char address[] = "127.0.0.2";
            INTERPRETER_PACKET gone{};
            gone.lpszAddress = address;
            gone.nScaleNo = 1;
            m_sheet.Transfer().EndSingleTransfer(gone, 2);
            m_dialogs.EndDialog();
        }
        EXPECT_FALSE(m_editing.HasPendingEdit());
        for (long item = 0; item < 3; ++item) // clicks on the cells where the edit was
            Click(item, Column(10));
        for (std::size_t i = 0; i < m_sheet.RowCount(); ++i) {
            const PluRow& row = m_sheet.Row(i);
            if (row.GetString(2) != "5") {
                EXPECT_NE(row.GetString(10), "Name for PLU 5") << "PLU " << row.GetString(2);
            }
        }
        const long kept = ItemOf(5);
        if (ends) {
            EXPECT_EQ(kept, -1);
            EXPECT_EQ(m_grid.ItemCount(), 4u);
        } else {
            ASSERT_GE(kept, 0);
            EXPECT_EQ(Cell(kept, 10), "Name for PLU 5");
            EXPECT_TRUE(m_grid.IsRowChecked(static_cast<std::size_t>(kept)));
        }
    }
};

TEST_F(UploadWithATypedValue, AnOverwriteThatEndsGivesItToNoReceivedItem)
{
    Run(true);
}

TEST_F(UploadWithATypedValue, AnOverwriteThatDoesNotEndKeepsItInItsItem)
{
    Run(false);
}

// A PX300 keeps 40 bytes of a name: an update that brings back the scale's cut of the editor's name
// keeps the editor's whole name, while a name changed on the scale replaces the editor's.
TEST_F(UploadTest, AnUpdateKeepsTheEditorsTextWhenTheScaleSentItsCutOfIt)
{
    StartSheet({Scale("127.0.0.2", 1)});
    const std::string name56 = "Pork " + std::string(51, 'x');
    const int pork = m_sheet.LookupPluIndex(1, 10);
    ASSERT_GE(pork, 0);
    m_sheet.Rows().Edit(static_cast<std::size_t>(pork)).Set(10, name56);
    m_scales["127.0.0.2"].items = {{10, name56.substr(0, 40)}, {5, "Beef fillet"}};
    m_ui.QueueAnswer(plat::IDNO); // update
    ASSERT_EQ(m_sheet.Upload(), 1);
    RunScales();
    ASSERT_NE(m_dialogs.progress.Last(COMM_CODE_DONE), nullptr);
    EXPECT_EQ(m_sheet.Row(static_cast<std::size_t>(m_sheet.LookupPluIndex(1, 10))).GetString(10), name56);
    EXPECT_EQ(m_sheet.Row(static_cast<std::size_t>(m_sheet.LookupPluIndex(1, 5))).GetString(10),
              "Beef fillet");
}

// An update takes what the scale sent in place of the editor's: a name shortened on the scale (it is
// not the scale's 40-byte cut of the editor's) and a text cleared on the scale come back so; the
// fields the scale does not keep stay.
TEST_F(UploadTest, AnUpdateTakesTheTextsTheScaleChangedOrCleared)
{
    StartSheet({Scale("127.0.0.2", 1)});
    PluRow& beef = m_sheet.Rows().Edit(static_cast<std::size_t>(m_sheet.LookupPluIndex(1, 5)));
    beef.Set(10, "Beef steak special");
    beef.Set(30, "Second line");
    beef.Set(35, "1");
    m_scales["127.0.0.2"].items = {{5, "Beef steak"}};
    m_ui.QueueAnswer(plat::IDNO); // update
    ASSERT_EQ(m_sheet.Upload(), 1);
    RunScales();
    ASSERT_NE(m_dialogs.progress.Last(COMM_CODE_DONE), nullptr);
    const PluRow& row = m_sheet.Row(static_cast<std::size_t>(m_sheet.LookupPluIndex(1, 5)));
    EXPECT_EQ(row.GetString(10), "Beef steak");
    EXPECT_EQ(row.GetString(30), "") << "the scale sent field 30 empty";
    EXPECT_EQ(row.GetString(35), "1") << "the PX300 keeps no field 35";
}

// A name of characters the country's code page cannot hold reaches the scale as '?' in their place:
// an update that brings back those '?' keeps the editor's name, while '?' in place of a name the
// code page holds is the scale's own name and replaces the editor's.
TEST_F(UploadTest, AnUpdateKeepsTheEditorsTextWhenTheScaleSentItsCodePageCopyOfIt)
{
    StartSheet({Scale("127.0.0.2", 1)});
    const std::string beijing = "\xE5\x8C\x97\xE4\xBA\xAC\xE7\x83\xA4\xE9\xB8\xAD";
    const std::string tea = "Tea \xE5\x8C\x97\xE4\xBA\xAC mix";
    m_sheet.Rows().Edit(static_cast<std::size_t>(m_sheet.LookupPluIndex(1, 10))).Set(10, beijing);
    m_sheet.Rows().Edit(static_cast<std::size_t>(m_sheet.LookupPluIndex(1, 2))).Set(10, tea);
    m_scales["127.0.0.2"].items = {{10, "????"}, {2, "Tea ?? mix"}, {5, "????"}};
    m_ui.QueueAnswer(plat::IDNO); // update
    ASSERT_EQ(m_sheet.Upload(), 1);
    RunScales();
    ASSERT_NE(m_dialogs.progress.Last(COMM_CODE_DONE), nullptr);
    auto name = [this](int plu) {
        return m_sheet.Row(static_cast<std::size_t>(m_sheet.LookupPluIndex(1, plu))).GetString(10);
    };
    EXPECT_EQ(name(10), beijing);
    EXPECT_EQ(name(2), tea);
    EXPECT_EQ(name(5), "????");
}

} // namespace

namespace {

// Every road by which the editor's items change (an upload that replaces them, one that updates
// them, Delete All and Delete PLU in the editor), then another program writes the table, then Save:
// the table holds the editor's changes and the other program's, never the editor's stale copy.
class SaveAfterEveryRoadTest : public UploadTest {
protected:
    std::vector<std::string> SavedItems()
    {
        std::vector<std::string> out;
        for (const auto& r : ReadItems(m_f.DataFolder() + "/MAINDATA.MDB", "ID001, ID002, ID006, ID010"))
            out.push_back(r[0] + "/" + r[1] + " " + r[2] + " " + r[3]);
        std::sort(out.begin(), out.end());
        return out;
    }
    void OtherProgramWrites()
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((m_f.DataFolder() + "/MAINDATA.MDB").c_str(), &db), SQLITE_OK);
        Exec(db, "INSERT INTO PLU_DATA (ID001, ID002, ID006, ID010) VALUES (1, 950, 2650, 'Lamb chops')");
        Exec(db, "UPDATE PLU_DATA SET ID006=1111 WHERE ID002=9");
        sqlite3_close(db);
    }
    void Save()
    {
        ASSERT_TRUE(m_sheet.DataSave(false));
        ASSERT_FALSE(m_ui.MessageTexts().empty());
        EXPECT_EQ(m_ui.MessageTexts().back(), "Save is completed!");
    }
};

TEST_F(SaveAfterEveryRoadTest, AnOverwriteUpload)
{
    Run(plat::IDYES, {7, 10});
    OtherProgramWrites();
    Save();
    const std::vector<std::string> saved = SavedItems();
    ASSERT_EQ(saved.size(), 3u) << ::testing::PrintToString(saved);
    EXPECT_NE(saved[0].find("1/10 "), std::string::npos);
    EXPECT_NE(saved[0].find("Pork belly"), std::string::npos);
    EXPECT_EQ(saved[1], "1/7 70 Veal");
    EXPECT_EQ(saved[2], "1/950 2650 Lamb chops");
}

TEST_F(SaveAfterEveryRoadTest, AnUpdateUpload)
{
    Run(plat::IDNO, {1, 2, 5, 7, 9, 10});
    OtherProgramWrites();
    Save();
    const std::vector<std::string> saved = SavedItems();
    ASSERT_EQ(saved.size(), 7u) << ::testing::PrintToString(saved);
    EXPECT_EQ(saved[0], "1/1 10 Apple");
    EXPECT_EQ(saved[5], "1/950 2650 Lamb chops");
    EXPECT_EQ(saved[6], "3/9 1111 Cod") << "the price another program wrote stays";
}

TEST_F(SaveAfterEveryRoadTest, DeleteAllAndDeletePluInTheEditor)
{
    StartSheet({Scale("127.0.0.2", 1)});
    m_grid.SetChecked(static_cast<std::size_t>(ItemOf(5)), true);
    m_ui.QueueAnswer(plat::IDYES);
    m_sheet.OnDeletePlu(false);
    ASSERT_EQ(ItemOf(5), -1);
    OtherProgramWrites();
    Save();
    EXPECT_EQ(SavedItems(), (std::vector<std::string>{"1/1 10 Apple", "1/10 9 Pork", "1/2 500 Lamb",
                                                      "1/950 2650 Lamb chops", "3/9 1111 Cod"}));
    m_ui.QueueAnswer(plat::IDYES);
    m_sheet.OnDeleteAll(false);
    ASSERT_EQ(m_sheet.RowCount(), 0u);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((m_f.DataFolder() + "/MAINDATA.MDB").c_str(), &db), SQLITE_OK);
        Exec(db, "INSERT INTO PLU_DATA (ID001, ID002, ID010) VALUES (2, 951, 'Veal shank')");
        sqlite3_close(db);
    }
    Save();
    // The editor never read Lamb chops: Delete All in the editor does not remove it.
    EXPECT_EQ(SavedItems(), (std::vector<std::string>{"1/950 2650 Lamb chops", "2/951 <null> Veal shank"}));
}

} // namespace

// The multi-download hand-over on both sides: the editor fills and sends the scale entries and the row
// images through the message router, the main program's data manager (its receiving side) takes them;
// and the PLU structure options in DATAOPTION.INI as the editor reads and writes them and the host
// reads them, with every write failing in turn.
#include "Orlenta/exchange/DataOption.h"
#include "Orlenta/exchange/MultiDownload.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "common/include/PluginApi.h"
#include "main/data/MenuData.h"
#include "platform/DateTime.h"
#include "platform/EventLoop.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"
#include "tests/main/data/DataTestSupport.h"
#include "tests/support/FaultLoop.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace datatest;

namespace {

// The record starts zeroed and the copy stops one byte short of the field, so the text ends in a
// NUL even when it is cut.
ScaleNetInfo Scale(const char* ip, uint16_t model, int id = 1)
{
    ScaleNetInfo s{};
    std::strncpy(s.ipText, ip, sizeof s.ipText - 1);
    s.model = model;
    s.scaleId = id;
    s.port = 20304;
    return s;
}

// Field 100 is the last one the host copies and field 101 the first it leaves behind, so a row
// from here shows both sides of that limit.
PluRow Row(int plu, const std::string& name)
{
    PluRow r;
    r.Set(1, "1");
    r.Set(2, std::to_string(plu));
    r.Set(10, name);
    r.Set(100, "f100");
    r.Set(101, "beyond the copied fields");
    return r;
}

// What the editor sent, as the host's view would see it (every message is recorded and then passed
// to the data manager as the view does).
class HandOver : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string cfg = (m_folders.Program() / "config" / "Scheduler.cfg").string();
        // The log folder is set inside the test's own folders before the scheduler is initialised
        // below, so that the entry is there when it runs.
        ASSERT_TRUE(
            plat::Ini::WriteString(cfg, "ENVIRONMENT", "FOLDER_LOG", (m_folders.Root() / "Log").string()));
        m_data.InitScheduler();
    }

    plat::PlainEventLoop m_loop;
    Folders m_folders;
    plat::FakeClock m_clock{plat::DateTime(2024, 5, 6, 7, 8, 9)};
    plat::ScopedFakeUi m_ui;
    CMenuData m_data{CSettings::For(m_folders.Program().string(), m_folders.Documents().string())};
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> m_messages;
    // Messages of another kind are answered with 0 and not recorded. The data manager's answer is
    // returned as it is, because the editor decides by it whether to go on. The handler uses
    // m_data and m_messages, so both must stay declared above it.
    plat::MessageTarget m_view{[this](unsigned msg, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
        if (msg != WM_CODEDLL_DATA)
            return 0;
        m_messages.emplace_back(w, l);
        return m_data.OnCodeDllData(w, l);
    }};
    CMultiDownload m_editor;
};

// Follows one complete hand-over: scale entries first, row images second, and the start last, so
// that the host holds both lists when it is told to begin.
TEST_F(HandOver, TcpIpScalesAndRowsReachTheDataManager)
{
    const PluRow a = Row(7, "Apple"), b = Row(9, "Pear");
    ASSERT_EQ(m_editor.MultiDownload(m_view.handle(), CMultiDownload::kNetworkTcpIp,
                                     {Scale("10.0.0.5  ", 1), Scale("10.0.0.6", 300, 2)}, {&a, &b}),
              1);
    ASSERT_EQ(m_messages.size(), 3u);
    // The order is the rule here: 4 carries the scales, 111 the rows and 1 the start, whose second
    // value of 1 is what DownloadSelection returns at the end.
    EXPECT_EQ(m_messages[0].first, 4u);
    EXPECT_EQ(m_messages[1].first, 111u);
    EXPECT_EQ(m_messages[2].first, 1u);
    EXPECT_EQ(m_messages[2].second, 1);

    const auto& list = m_data.ScaleList();
    ASSERT_EQ(list.size(), 2u);
    // Reading raw bytes pins the layout of the entry. A member that is moved, resized or padded
    // differently would still compile by name on both sides but fails here.
    const unsigned char* e = reinterpret_cast<const unsigned char*>(&list[0]);
    // Read by offset, as the host reads the entry.
    EXPECT_EQ(e[50], 1) << "link type TCP/IP";
    // The address begins at the odd offset 51; its 29 characters and the NUL fill 51 to 80, and
    // the port follows at 82.
    EXPECT_STREQ(reinterpret_cast<const char*>(e + 51), "10.0.0.5");
    uint16_t port;
    // Copied out byte by byte, since a pointer to another type into the entry would break the
    // aliasing rules.
    std::memcpy(&port, e + 82, 2);
    EXPECT_EQ(port, 20304);
    int32_t speed, model;
    std::memcpy(&speed, e + 116, 4);
    std::memcpy(&model, e + 128, 4);
    // A TCP/IP entry has no line speed; the RS-232 entry in the next test carries 9600 here.
    EXPECT_EQ(speed, 0);
    // Small codes from the scale list are translated, 1 to 1200 and 2 to 1210, while a number such
    // as 300 passes through unchanged.
    EXPECT_EQ(model, 1200) << "list code 1";
    uint16_t timeout;
    std::memcpy(&timeout, e + 120, 2);
    EXPECT_EQ(timeout, 3000);
    EXPECT_EQ(e[122], 3);
    uint16_t v124;
    std::memcpy(&v124, e + 124, 2);
    EXPECT_EQ(v124, 100);
    EXPECT_EQ(list[1].nModel, 300);
    // These bytes must stay zero, which also shows that the entry is cleared before it is filled
    // and carries no leftovers of memory.
    for (std::size_t i : {std::size_t(0), std::size_t(84), std::size_t(132), std::size_t(138)})
        EXPECT_EQ(e[i], 0) << "offset " << i;

    const auto& rows = m_data.Plu().Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Get(2), "7");
    EXPECT_EQ(rows[0].Get(10), "Apple");
    EXPECT_EQ(rows[0].Get(100), "f100");
    EXPECT_EQ(rows[0].Get(101), "") << "the host copies fields up to 100";
    EXPECT_EQ(rows[1].Get(10), "Pear");
    EXPECT_EQ(m_data.DownloadSelection(), 1);
}

// Calls MakeScaleEntry directly, without a host. On RS-232 the address is dropped although the
// list entry has one, and the speed is set.
TEST_F(HandOver, Rs232EntryAndAddressLimit)
{
    const DownloadScaleEntry serial =
        CMultiDownload::MakeScaleEntry(CMultiDownload::kNetworkRs232, Scale("10.0.0.5", 2));
    EXPECT_EQ(serial.byLinkKind, 3);
    EXPECT_STREQ(serial.szAddress, "");
    EXPECT_EQ(serial.nSpeed, 9600);
    EXPECT_EQ(serial.nModel, 1210);

    ScaleNetInfo longText = Scale("", 300);
    // With every byte of the field filled, a copy that looks for the NUL would run on into the
    // members behind it; the result must be cut to 29 characters.
    std::memset(longText.ipText, '9', sizeof longText.ipText); // no NUL in the record's text
    const DownloadScaleEntry tcp = CMultiDownload::MakeScaleEntry(CMultiDownload::kNetworkTcpIp, longText);
    EXPECT_EQ(std::string(tcp.szAddress), std::string(29, '9'));
}

// Each TCP/IP scale is handed over with the port of its list entry (two on one address are two
// scales), and the put file's scale lines name that port; on RS-232 the entry keeps 20304, as the put
// file names the RS-232 port of the settings there.
TEST_F(HandOver, EachScaleIsHandedOverWithThePortOfItsListEntry)
{
    struct Case {
        const char* name;
        int network;
        uint16_t listPort;
        uint16_t handedPort;
    };
    // 65535 is the largest port a uint16_t holds and would turn negative on a detour through a
    // signed 16-bit value. The RS-232 row lists port 3 to show that the list's port is not used
    // there.
    const Case cases[] = {
        {"TCP/IP, the scales' usual port", CMultiDownload::kNetworkTcpIp, 20304, 20304},
        {"TCP/IP, another port", CMultiDownload::kNetworkTcpIp, 20305, 20305},
        {"TCP/IP, a high port", CMultiDownload::kNetworkTcpIp, 65535, 65535},
        {"RS-232", CMultiDownload::kNetworkRs232, 3, 20304},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScaleNetInfo s = Scale("127.0.68.2", 300);
        s.port = c.listPort;
        EXPECT_EQ(CMultiDownload::MakeScaleEntry(c.network, s).wPort, c.handedPort);
    }

    const PluRow a = Row(7, "Apple");
    // Same address, different ids: only the port tells the two apart in the put file, so neither
    // may be merged into the other. The second keeps the 20304 that Scale() sets.
    ScaleNetInfo first = Scale("127.0.68.2", 300), second = Scale("127.0.68.2", 300, 2);
    first.port = 20305;
    ASSERT_EQ(m_editor.MultiDownload(m_view.handle(), CMultiDownload::kNetworkTcpIp, {first, second}, {&a}),
              1);
    ASSERT_EQ(m_data.ScaleList().size(), 2u);
    EXPECT_EQ(m_data.ScaleList()[0].wPort, 20305);
    EXPECT_EQ(m_data.ScaleList()[1].wPort, 20304);
    const std::string put = m_data.PutFileFolder() + "/hand-over.dat";
    fs::create_directories(m_data.PutFileFolder());
    // The put file is made from the scale list and rows taken by the hand-over above, so this
    // checks the port all the way from the editor's list to the file.
    ASSERT_EQ(m_data.MakePutFile(put, 1), 1);
    const std::string text = ReadFile(put);
    // The comma after the port belongs to the search text, so that 20305 cannot match the
    // beginning of a longer number.
    EXPECT_NE(text.find("SC,\"127.0.68.2\",20305,"), std::string::npos) << text;
    EXPECT_NE(text.find("SC,\"127.0.68.2\",20304,"), std::string::npos) << text;
}

// An empty scale list is noticed before the first message, so the host keeps whatever it had and
// gets no start.
TEST_F(HandOver, NoCheckedScaleSendsNothing)
{
    const PluRow a = Row(7, "Apple");
    EXPECT_EQ(m_editor.MultiDownload(m_view.handle(), CMultiDownload::kNetworkTcpIp, {}, {&a}), 0);
    EXPECT_TRUE(m_messages.empty());
}

// Two rows and then one are handed over. Both the editor's own buffers and the host's lists must
// shrink to the second set; if they were appended to, a scale or an item of the first run would be
// downloaded again.
TEST_F(HandOver, ASecondHandOverReplacesTheFirst)
{
    PluRow a = Row(7, "Apple");
    const PluRow b = Row(9, "Pear");
    m_editor.MultiDownload(m_view.handle(), CMultiDownload::kNetworkTcpIp, {Scale("10.0.0.5", 1)}, {&a, &b});
    m_editor.MultiDownload(m_view.handle(), CMultiDownload::kNetworkTcpIp, {Scale("10.0.0.7", 300)}, {&b});
    EXPECT_EQ(m_editor.Scales().size(), 1u);
    EXPECT_EQ(m_editor.RowImageCount(), 1u);
    ASSERT_EQ(m_data.ScaleList().size(), 1u);
    EXPECT_STREQ(m_data.ScaleList()[0].szAddress, "10.0.0.7");
    ASSERT_EQ(m_data.Plu().Rows().size(), 1u);
    // The editor's rows change afterwards: the host kept copies.
    a.Set(10, "changed");
    EXPECT_EQ(m_data.Plu().Rows()[0].Get(10), "Pear");
}

// The host refuses a list (it could not take it): the editor stops there and says so by its result,
// and the host is never told to start on what it has.
TEST_F(HandOver, AListTheHostRefusesEndsTheHandOver)
{
    const PluRow a = Row(7, "Apple");
    // Refuses the first list in one round and the second in the other, to cover each point at
    // which the editor can be stopped.
    for (const uintptr_t refused :
         {std::uintptr_t(CODEDLL_CMD_SCALES), std::uintptr_t(CODEDLL_CMD_PLU_ROWS)}) {
        SCOPED_TRACE(refused);
        std::vector<std::uintptr_t> sent;
        plat::MessageTarget host{[&](unsigned msg, std::uintptr_t w, std::intptr_t) -> std::intptr_t {
            if (msg != WM_CODEDLL_DATA)
                return 0;
            sent.push_back(w);
            // Just the one chosen command is refused; the other gets 0, which the editor takes as
            // accepted and goes on.
            return w == refused ? CODEDLL_REFUSED : 0;
        }};
        EXPECT_EQ(m_editor.MultiDownload(host.handle(), CMultiDownload::kNetworkTcpIp, {Scale("10.0.0.5", 1)},
                                         {&a}),
                  0);
        // Refusing the scales leaves one message sent, refusing the rows leaves two. The start
        // would be a third in either round and must be absent.
        std::vector<std::uintptr_t> want{CODEDLL_CMD_SCALES};
        if (refused == CODEDLL_CMD_PLU_ROWS)
            want.push_back(CODEDLL_CMD_PLU_ROWS);
        EXPECT_EQ(sent, want) << "no start after a refusal";
    }
}

TEST_F(HandOver, TheSheetHandsOverWhatTheScaleListAndTheGridHaveChecked)
{
    COrlentasheet sheet;
    SheetHostInfo info;
    info.hostTarget = m_view.handle();
    sheet.SetHostInfo(info);
    // Without sources the sheet returns 0 and shows no message: the two prompts counted further
    // down both come from the later calls.
    EXPECT_EQ(sheet.MultiDownload(), 0) << "nothing checked";
    EXPECT_TRUE(m_messages.empty());

    const PluRow a = Row(7, "Apple");
    SheetCheckedSources sources;
    // RS-232 is chosen so that the choice can be recognised in the entry the host receives, by
    // link kind 3 and speed 9600.
    sources.networkType = [] { return CMultiDownload::kNetworkRs232; };
    sources.checkedScales = [] { return std::vector<ScaleNetInfo>{Scale("", 1)}; };
    // A scale and no item, or an item and no scale: refused as the editor's Download refuses, with
    // its message, and nothing handed over.
    sources.checkedRows = [] { return std::vector<const PluRow*>{}; };
    // The sources are handed to the sheet again after each change made to them here, as the sheet
    // is not meant to follow later changes to this local object.
    sheet.SetCheckedSources(sources);
    EXPECT_EQ(sheet.MultiDownload(), 0);
    sources.checkedRows = [&] { return std::vector<const PluRow*>{&a}; };
    sources.checkedScales = [] { return std::vector<ScaleNetInfo>{}; };
    sheet.SetCheckedSources(sources);
    EXPECT_EQ(sheet.MultiDownload(), 0);
    // One prompt for each refused call, in order: first no item, then no scale.
    ASSERT_EQ(m_ui.Prompts().size(), 2u);
    EXPECT_EQ(m_ui.Prompts()[0].text, "You must select a PLU!");
    EXPECT_EQ(m_ui.Prompts()[1].text, "You must select a Scale!");
    EXPECT_TRUE(m_messages.empty());

    sources.checkedScales = [] { return std::vector<ScaleNetInfo>{Scale("", 1)}; };
    sheet.SetCheckedSources(sources);
    // The first call with both a scale and an item. It goes through the same messages as a direct
    // hand-over, so the host's lists are the proof that the right sources were asked.
    EXPECT_EQ(sheet.MultiDownload(), 1);
    ASSERT_EQ(m_data.ScaleList().size(), 1u);
    EXPECT_EQ(m_data.ScaleList()[0].byLinkKind, 3);
    EXPECT_EQ(m_data.ScaleList()[0].nSpeed, 9600);
    ASSERT_EQ(m_data.Plu().Rows().size(), 1u);
    EXPECT_EQ(m_data.Plu().Rows()[0].Get(10), "Apple");
}

// ---------------------------------------------------------------------------------------------
// DATAOPTION.INI

class DataOption : public ::testing::Test {
protected:
    std::string Write(const std::string& text)
    {
        const std::string path = m_dir.Write("ZEV/Norvale/DATAOPTION.INI", text);
        // The file was changed behind the reader's back. Without this a later read could still
        // answer from the text of an earlier Write.
        plat::Ini::ClearCache();
        return path;
    }
    nvtest::TempFolder m_dir{"dataOption"};
};

// A missing file is no error: the version is then 1, the section that of model 1200, and the
// structure is empty. With a list, the section name is the models joined without their commas, so
// 1200,1210 becomes PLU_STRUCTURE_12001210.
TEST_F(DataOption, DefaultsAndTheSectionOfTheModelList)
{
    const CDataOption none(CDataOption::PathUnder(m_dir.Path()));
    EXPECT_EQ(none.LoadDataOptionVersion(), "1");
    EXPECT_EQ(none.StructureSection(), "PLU_STRUCTURE_1200");
    EXPECT_TRUE(none.LoadModelPluStructure().empty());

    Write("[FILE_INFO]\nFILE_VER=3\nMODEL_LIST=1200,1210\n");
    const CDataOption two(CDataOption::PathUnder(m_dir.Path()));
    EXPECT_EQ(two.LoadDataOptionVersion(), "3");
    EXPECT_EQ(two.StructureSection(), "PLU_STRUCTURE_12001210");
}

// The second section has the name that results if the last model of the list is lost, and a code
// of its own, 55. A list that is cut short would therefore show up in the result and not pass
// unnoticed.
TEST_F(DataOption, ValuesAreReadWhole)
{
    Write("[FILE_INFO]\nMODEL_LIST=1200,1210,1400\n"
          "[PLU_STRUCTURE_120012101400]\nPLU_STRUCTURE_ITEM_COUNT=3\n"
          "PLU_FIELD1_CODE=10\nPLU_FIELD1_LEVEL=1\n"
          "PLU_FIELD2_CODE=30\nPLU_FIELD2_LEVEL=0\n"
          "PLU_FIELD3_CODE=99\nPLU_FIELD3_LEVEL=00000000002\n"
          "[PLU_STRUCTURE_12001210]\nPLU_STRUCTURE_ITEM_COUNT=1\nPLU_FIELD1_CODE=55\nPLU_FIELD1_LEVEL=1\n");
    const CDataOption d(CDataOption::PathUnder(m_dir.Path()));
    EXPECT_EQ(d.StructureSection(), "PLU_STRUCTURE_120012101400");
    // Code 30 is left out because its level is 0. The level of code 99 is 2 behind ten zeros,
    // which has to be read to its end: cut short it would look like 0 and drop the field.
    EXPECT_EQ(d.LoadModelPluStructure(), (std::vector<int>{10, 99}));
    ASSERT_TRUE(d.WritePluStructureUse(true));
    // Using the structure is stored as 2, and only in the section of the full model list; the
    // similar one below gets no such key.
    EXPECT_EQ(plat::Ini::GetString(d.Path(), "PLU_STRUCTURE_120012101400", "PLU_STRUCTURE_USE"), "2");
    EXPECT_EQ(plat::Ini::GetString(d.Path(), "PLU_STRUCTURE_12001210", "PLU_STRUCTURE_USE"), "");
}

// The count claims two thousand million fields while the file has one. The reader must not trust
// it as a loop limit, and still returns the one field that is there.
TEST_F(DataOption, AnAbsurdItemCountIsBounded)
{
    Write("[FILE_INFO]\nMODEL_LIST=1200\n[PLU_STRUCTURE_1200]\nPLU_STRUCTURE_ITEM_COUNT=2000000000\n"
          "PLU_FIELD1_CODE=10\nPLU_FIELD1_LEVEL=1\n");
    EXPECT_EQ(CDataOption(CDataOption::PathUnder(m_dir.Path())).LoadModelPluStructure(),
              std::vector<int>{10});
}

// The write is repeated with a file operation failing at another point each time. After a failure
// the file must be byte for byte the old one, and after success the new value must be seen by the
// host, which reads through its own settings object.
TEST_F(DataOption, TheEditorWritesTheHostReadsAndAFailedWriteLosesNothing)
{
    const std::string original =
        "; shared by the editor, the host and the interpreters\r\n"
        "[FILE_INFO]\r\nFILE_VER=1\r\nFILE_USE=1\r\nMODEL_LIST=1200QT\r\n"
        "[PLU_STRUCTURE_1200QT]\r\nPLU_STRUCTURE_USE=1\r\nPLU_STRUCTURE_ITEM_COUNT=1\r\n"
        "PLU_FIELD1_CODE=10\r\nPLU_FIELD1_LEVEL=1\r\n";
    // The documents folder given here is the folder the editor's path is built from, so both
    // objects look at one file.
    CSettings host = CSettings::For(m_dir.Path("program"), m_dir.Path());
    const CDataOption editor(CDataOption::PathUnder(m_dir.Path()));
    // The first function restores the original text before a run, so that a value written by an
    // earlier run cannot be mistaken for this one's.
    nvtest::RunFaultLoop(
        plat::kFaultFiles, [&] { Write(original); }, [&] { editor.WritePluStructureUse(true); },
        [&](const nvtest::FaultRun& run) {
            // Makes both sides read the disk. A cached value could hide that the file itself was
            // damaged or never written.
            plat::Ini::ClearCache();
            const std::string use =
                host.dataOption.GetString("PLU_STRUCTURE_1200QT", "PLU_STRUCTURE_USE", "");
            EXPECT_EQ(use, run.faulted ? std::string("1") : std::string("2")) << "run " << run.n;
            if (run.faulted) {
                // Compares the whole text, including the comment line and the CR LF line ends,
                // which reading single keys would not cover.
                EXPECT_EQ(m_dir.Read("ZEV/Norvale/DATAOPTION.INI"), original) << "run " << run.n;
            }
            // Every other key as it was, whatever happened.
            EXPECT_EQ(host.dataOption.GetString("FILE_INFO", "FILE_USE", ""), "1");
            EXPECT_EQ(editor.LoadModelPluStructure(), std::vector<int>{10});
        });
}

} // namespace

// The plug-in hand-over (WM_CODEDLL_DATA) as the view passes it on: one table over the commands,
// the version fields of the scale list, the row copy, the per-kind size check, the log entry and
// the put file it names; and the put file's data-record count and index.
#include "main/comm/Netctrl.h"
#include "main/data/MenuData.h"
#include "platform/EventLoop.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"
#include "tests/main/comm/NetFakes.h"
#include "tests/main/data/DataTestSupport.h"

#include <gtest/gtest.h>

using namespace datatest;

namespace {

// A pointer array as a plug-in builds one.
template <class T> struct Handed {
    // items owns the records, pointers holds one address into items for each, and array points at
    // pointers. The three depend on each other's storage, so items must not grow or shrink after
    // construction, and a copied Handed would still refer to the records of its source.
    std::vector<T> items;
    std::vector<const void*> pointers;
    CODEDLL_DATA_ARRAY array{};
    // elementSize is only the size the array claims; the records keep their real size. A test
    // passes a different number to have a list refused, for example 116 for scales or 480 for item
    // rows.
    explicit Handed(std::vector<T> v, uint32_t elementSize = sizeof(T)) : items(std::move(v))
    {
        for (const T& t : items)
            pointers.push_back(&t);
        // With no items the count is 0, which is how a test hands over an empty list.
        array = {static_cast<int32_t>(items.size()), elementSize, pointers.data()};
    }
    // The value is the address of the member array, as the message parameter carries it, so the
    // Handed object has to live until the call has returned.
    std::intptr_t Param() const { return reinterpret_cast<std::intptr_t>(&array); }
};

DownloadScaleEntry Scale(const char* address, int32_t model)
{
    DownloadScaleEntry e;
    // Clearing the whole object also clears the version fields and any padding, so the tests can
    // compare whole records with memcmp.
    std::memset(&e, 0, sizeof e);
    e.byLinkKind = 1;
    // Copying at most size - 1 characters leaves the last zero byte in place, so even an address
    // that is too long stays terminated.
    std::strncpy(e.szAddress, address, sizeof e.szAddress - 1);
    e.wPort = 20304;
    e.wTiming = 3000;
    e.byRepeat = 3;
    e.wValue124 = 100;
    e.nModel = model;
    return e;
}

class HandOver : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log folder is written to the configuration before InitScheduler runs, so that the
        // transmit log lands below the test's own root, where TransmitLog looks for it.
        const std::string cfg = (m_folders.Program() / "config" / "Scheduler.cfg").string();
        ASSERT_TRUE(
            plat::Ini::WriteString(cfg, "ENVIRONMENT", "FOLDER_LOG", (m_folders.Root() / "Log").string()));
        m_data.InitScheduler();
    }
    std::intptr_t Send(int command, std::intptr_t param) { return m_data.OnCodeDllData(command, param); }
    // The digits in the file name are the fake clock's date, 2024-05-06; another date in m_clock
    // needs another name here.
    std::string TransmitLog() const { return ReadFile(m_folders.Root() / "Log" / "Trans-240506.log"); }

    // The order of these members matters: m_data is built from the paths of m_folders and goes
    // first on destruction, while the clock, the fake prompts and the folders still exist.
    Folders m_folders;
    plat::FakeClock m_clock{plat::DateTime(2024, 5, 6, 7, 8, 9)};
    plat::ScopedFakeUi m_ui;
    CMenuData m_data{CSettings::For(m_folders.Program().string(), m_folders.Documents().string())};
};

TEST_F(HandOver, SelectionCommands)
{
    // Each step is a command with its parameter, and want holds the selection after that step.
    // Command 2 stores its parameter (111, then 131), command 1 gives 1 whatever the parameter is
    // (77 here), and 9, 10 and 112 leave 131 standing.
    const std::pair<int, std::intptr_t> steps[] = {{2, 111}, {1, 77}, {2, 131}, {9, 0}, {10, 0}, {112, 5}};
    const int want[] = {111, 1, 131, 131, 131, 131};
    EXPECT_EQ(m_data.DownloadSelection(), 0);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(Send(steps[i].first, steps[i].second), 0);
        EXPECT_EQ(m_data.DownloadSelection(), want[i]) << "step " << i;
    }
    // Commands 9 and 10 once more, now with a text pointer instead of 0: the selection must not
    // take the pointer's value.
    const char text[] = "ignored";
    Send(9, reinterpret_cast<std::intptr_t>(text));
    Send(10, reinterpret_cast<std::intptr_t>(text));
    EXPECT_EQ(m_data.DownloadSelection(), 131);
}

TEST_F(HandOver, ScaleListWithVersionsFromTheIpList)
{
    m_data.SetScaleVersionSource([] {
        return std::vector<ScaleVersionRecord>{{"10.0.0.5", "0.9", "1.00", 1},
                                               {"10.0.0.7", "9.9", "9", 9},
                                               {"10.0.0.5", "1.7", "2.05", 3}, // the last match wins
                                               {"10.0.0.50", "10.3.25", "", 4}};
    });
    // The second address has no version record. The third begins with the text of the first, so a
    // comparison by prefix would give it the wrong versions.
    Handed<DownloadScaleEntry> scales(
        {Scale("10.0.0.5", 1200), Scale("10.0.0.6", 300), Scale("10.0.0.50", 1210)});
    Send(CODEDLL_CMD_SCALES, scales.Param());
    const auto& list = m_data.ScaleList();
    ASSERT_EQ(list.size(), 3u);
    // Bytes 0-139 as sent; the version fields filled.
    EXPECT_EQ(std::memcmp(&list[0], &scales.items[0], 140), 0);
    // The first version text is split at its last dot: "1.7" gives major 1 and minor 7.
    EXPECT_EQ(list[0].nVersionMajor, 1);
    EXPECT_EQ(list[0].nVersionMinor, 7);
    // The second version text becomes one number with its dots dropped: "2.05" gives 205.
    EXPECT_EQ(list[0].nVersion2, 205);
    EXPECT_EQ(list[0].nVersionEntry, 3);
    EXPECT_EQ(list[0].nValue156, 0);
    EXPECT_EQ(std::memcmp(&list[1], &scales.items[1], sizeof(DownloadScaleEntry)), 0)
        << "no match keeps zeros";
    // With two dots the digits before the last one are joined: "10.3.25" gives major 103 and minor
    // 25. The empty second version of the same record gives 0.
    EXPECT_EQ(list[2].nVersionMajor, 103);
    EXPECT_EQ(list[2].nVersionMinor, 25);
    EXPECT_EQ(list[2].nVersion2, 0);
    EXPECT_EQ(list[2].nVersionEntry, 4);

    // The sender's records may go right after the call.
    scales.items[0].nModel = 99;
    EXPECT_EQ(m_data.ScaleList()[0].nModel, 1200);

    // The records are complete and only the stated size differs, so the refusal comes from
    // nElementSize alone.
    Handed<DownloadScaleEntry> wrongSize({Scale("10.0.0.9", 300)}, 116);
    EXPECT_EQ(Send(CODEDLL_CMD_SCALES, wrongSize.Param()), CODEDLL_REFUSED);
    EXPECT_TRUE(m_data.ScaleList().empty())
        << "a list of another record size is refused and empties the list";
    // The list is filled again first; otherwise the empty array below would have nothing to empty
    // and the check would prove nothing.
    Send(CODEDLL_CMD_SCALES, scales.Param());
    ASSERT_EQ(m_data.ScaleList().size(), 3u);
    Handed<DownloadScaleEntry> none({});
    EXPECT_EQ(Send(CODEDLL_CMD_SCALES, none.Param()), 0);
    EXPECT_TRUE(m_data.ScaleList().empty()) << "an empty array empties the list";
}

TEST_F(HandOver, VersionsFromTheScaleNetworkControl)
{
    plat::PlainEventLoop loop;
    FakeLibrary library;
    const fs::path vozOrov = m_folders.Norvale() / "Config" / "VozOROV.ini";
    WriteFile(vozOrov, "[IPLIST]\nIP000=192.168.0.10:20304\nIP001=\nIP002=10.0.0.7:20304,C\n"
                       "[SCALEVERSION]\nIP000=1.62,1.7,3\nIP002=10.32,2.0.1,9\n");
    // The file was written directly and not through plat::Ini, so cached content is dropped before
    // the control reads it.
    plat::Ini::ClearCache();
    const CSettings settings = CSettings::For(m_folders.Program().string(), m_folders.Documents().string());
    Cnetctrl net(settings.vrkPc, plat::IniFile(vozOrov.string()), m_folders.Documents().string(), library,
                 &loop);
    net.OnInitDialog();
    // Three keys but two scales: the empty IP001 makes no entry, and IP002 still keeps its own
    // version line.
    ASSERT_EQ(net.ScaleList().size(), 2u);
    // No version source is set in this test; the attached control is where the versions come from.
    m_data.Attach(77, &net);
    EXPECT_EQ(m_data.ViewHandle(), 77);
    // The scales are sent in the opposite order to the ini file, so versions assigned by position
    // instead of by address would be wrong for both.
    Handed<DownloadScaleEntry> scales({Scale("10.0.0.7", 1210), Scale("192.168.0.10", 300)});
    Send(CODEDLL_CMD_SCALES, scales.Param());
    const auto& list = m_data.ScaleList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].nVersionMajor, 10);
    EXPECT_EQ(list[0].nVersionMinor, 32);
    // "2.0.1" with its dots dropped is 201; for the other scale "1.7" gives 17.
    EXPECT_EQ(list[0].nVersion2, 201);
    EXPECT_EQ(list[0].nVersionEntry, 9);
    EXPECT_EQ(list[1].nVersionMajor, 1);
    EXPECT_EQ(list[1].nVersionMinor, 62);
    EXPECT_EQ(list[1].nVersion2, 17);
    EXPECT_EQ(list[1].nVersionEntry, 3);
}

TEST_F(HandOver, ItemRowsCopyFieldsUpTo100)
{
    // The vector gets its full size at once because the image keeps c_str() pointers into its
    // strings; growing it later could leave those pointers dangling.
    std::vector<std::string> texts(120);
    PLU_ROW_IMAGE image{};
    for (int f = 1; f < 120; ++f) {
        texts[static_cast<std::size_t>(f)] = "f" + std::to_string(f);
        image.pszField[f] = texts[static_cast<std::size_t>(f)].c_str();
    }
    image.pszField[7] = nullptr; // an empty text
    // In this row every field but 2 is a null pointer, so the copy has to cope with nulls
    // throughout.
    PLU_ROW_IMAGE second{};
    second.pszField[2] = "42";
    Handed<PLU_ROW_IMAGE> rows({image, second});
    Send(CODEDLL_CMD_PLU_ROWS, rows.Param());
    ASSERT_EQ(m_data.Plu().Rows().size(), 2u);
    const PluRow& r = m_data.Plu().Rows()[0];
    EXPECT_EQ(r.Get(1), "f1");
    EXPECT_EQ(r.Get(7), "");
    // 100 is the last field copied. The image carries texts up to field 119, so the empty results
    // for 101 and 110 come from the limit and not from missing input.
    EXPECT_EQ(r.Get(100), "f100");
    EXPECT_EQ(r.Get(101), "") << "fields from 101 on are not copied";
    EXPECT_EQ(r.Get(110), "");
    EXPECT_EQ(m_data.Plu().Rows()[1].Get(2), "42");
    // This changes the string that field 1 of the sent image was taken from; a row that had kept
    // the pointer would not read "f1" any more.
    texts[1] = "changed";
    EXPECT_EQ(m_data.Plu().Rows()[0].Get(1), "f1") << "copies, not the sender's texts";

    Handed<PLU_ROW_IMAGE> one({second});
    Send(CODEDLL_CMD_PLU_ROWS, one.Param());
    EXPECT_EQ(m_data.Plu().Rows().size(), 1u) << "the list is replaced";
    // 480 bytes is what 120 pointers of four bytes take.
    Handed<PLU_ROW_IMAGE> wrong({second}, 480);
    EXPECT_EQ(Send(CODEDLL_CMD_PLU_ROWS, wrong.Param()), CODEDLL_REFUSED);
    EXPECT_TRUE(m_data.Plu().Rows().empty()) << "a 32-bit row image is refused and empties the rows";
}

TEST_F(HandOver, EveryTableCommandReplacesItsKindOnly)
{
    for (const TableKindInfo& k : kTableKinds) {
        // A kind without a command cannot be handed over by message, so there is nothing to send
        // for it.
        if (!k.command)
            continue;
        SCOPED_TRACE(k.table);
        // Three records of the kind, each byte set.
        std::vector<std::vector<uint8_t>> three;
        // The fill byte depends on both the command and the record: command 121 gives records of
        // 122, 123 and 124. A record that is out of order or in the wrong kind therefore shows in
        // the comparison.
        for (uint8_t i = 1; i <= 3; ++i)
            three.emplace_back(k.recordSize, static_cast<uint8_t>(k.command + i));
        std::vector<const void*> p3 = {three[0].data(), three[1].data(), three[2].data()};
        CODEDLL_DATA_ARRAY a3{3, k.recordSize, p3.data()};
        Send(k.command, reinterpret_cast<std::intptr_t>(&a3));
        ASSERT_EQ(m_data.Tables().Count(k.kind), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(ImageOf(m_data.Tables().Record(k.kind, i), k.recordSize), three[i]);

        // One byte more than the record size is enough for a refusal: the size has to match
        // exactly, not merely be large enough.
        std::vector<uint8_t> bigger(k.recordSize + 1u, 0xEE);
        std::vector<const void*> pw = {bigger.data()};
        CODEDLL_DATA_ARRAY wrong{1, k.recordSize + 1u, pw.data()};
        EXPECT_EQ(Send(k.command, reinterpret_cast<std::intptr_t>(&wrong)), CODEDLL_REFUSED);
        EXPECT_EQ(m_data.Tables().Count(k.kind), 0u) << "another record size is refused and empties the kind";

        // The third record goes alone, so the value now at index 0 differs from the one the first
        // send put there.
        std::vector<const void*> p1 = {three[2].data()};
        CODEDLL_DATA_ARRAY a1{1, k.recordSize, p1.data()};
        Send(k.command, reinterpret_cast<std::intptr_t>(&a1));
        ASSERT_EQ(m_data.Tables().Count(k.kind), 1u);
        EXPECT_EQ(ImageOf(m_data.Tables().Record(k.kind, 0), k.recordSize), three[2]);
    }
    // 121 and 122 fill two lists of one record kind.
    EXPECT_EQ(m_data.Tables().Record(TableKind::Discount, 0)[0], 121 + 3);
    // After the loop each kind with a command still holds its third record, so the first bytes are
    // 124 and 125. If both commands filled the same list, the later one would have replaced the
    // earlier one's record.
    EXPECT_EQ(m_data.Tables().Record(TableKind::GlobalDiscount, 0)[0], 122 + 3);
    // With a count of 0 the pointer array may be null, unlike the refused case in the next test
    // where a count of 1 comes with no pointers.
    CODEDLL_DATA_ARRAY empty{0, 138, nullptr};
    Send(121, reinterpret_cast<std::intptr_t>(&empty));
    EXPECT_EQ(m_data.Tables().Count(TableKind::Discount), 0u);
    EXPECT_EQ(m_data.Tables().Count(TableKind::GlobalDiscount), 1u);
    EXPECT_EQ(m_data.Tables().Count(TableKind::ShopCaption), 0u) << "no command hands shop captions over";
}

// A list the data manager cannot take leaves no earlier list behind (a later put run would send to
// the scales or the items of the run before) and the sender hears of it: the message returns
// CODEDLL_REFUSED, where a list that was taken returns 0.
TEST_F(HandOver, ARefusedListEmptiesItsListAndTellsTheSender)
{
    Handed<DownloadScaleEntry> scales({Scale("10.0.0.5", 300), Scale("10.0.0.6", 300)});
    PLU_ROW_IMAGE row{};
    row.pszField[2] = "7";
    Handed<PLU_ROW_IMAGE> rows({row, row});
    std::vector<uint8_t> dept(sizeof(DeptRecord), 1);
    const void* deptPointer = dept.data();
    // The address of the single pointer serves as an array of one element, so deptPointer and dept
    // have to outlive the sends.
    const CODEDLL_DATA_ARRAY depts{1, sizeof(DeptRecord), &deptPointer};
    // Gives the number of entries in the list a command fills, so that one loop can check scales,
    // item rows and a table alike. The result of TableKindForCommand is dereferenced unchecked, so
    // any other command passed here must belong to a table kind.
    auto held = [&](int command) -> std::size_t {
        if (command == CODEDLL_CMD_SCALES)
            return m_data.ScaleList().size();
        if (command == CODEDLL_CMD_PLU_ROWS)
            return m_data.Plu().Rows().size();
        return m_data.Tables().Count(TableKindForCommand(command)->kind);
    };
    const std::pair<int, std::intptr_t> lists[] = {{CODEDLL_CMD_SCALES, scales.Param()},
                                                   {CODEDLL_CMD_PLU_ROWS, rows.Param()},
                                                   {131, reinterpret_cast<std::intptr_t>(&depts)}};
    const void* nullElement[] = {nullptr};
    for (const auto& [command, good] : lists) {
        // The good array is read back from its parameter so that each refused variant can be
        // derived from it; the size and the negative count are wrong on their own, with everything
        // else left valid.
        const auto* array = reinterpret_cast<const CODEDLL_DATA_ARRAY*>(good);
        const CODEDLL_DATA_ARRAY refused[] = {
            {array->nCount, array->nElementSize + 4, array->ppElements}, // another record size
            {-1, array->nElementSize, array->ppElements},                // a negative count
            {1, array->nElementSize, nullptr},                           // no element pointers
            {1, array->nElementSize, nullElement},                       // a null element
        };
        // The loop runs one round past the table on purpose: rounds 0 to 3 send the four refused
        // arrays, and round 4 sends a parameter of 0, which is no array at all.
        for (std::size_t i = 0; i <= std::size(refused); ++i) {
            SCOPED_TRACE("command " + std::to_string(command) + ", refusal " + std::to_string(i));
            // Each round starts from a list that was taken, so an empty list afterwards is the
            // work of this refusal and not of the one before.
            ASSERT_EQ(Send(command, good), 0);
            ASSERT_GT(held(command), 0u);
            const std::intptr_t param =
                i < std::size(refused) ? reinterpret_cast<std::intptr_t>(&refused[i]) : 0;
            EXPECT_EQ(Send(command, param), CODEDLL_REFUSED);
            EXPECT_EQ(held(command), 0u);
        }
    }
}

TEST_F(HandOver, PutFileAndLogEntries)
{
    // A put file whose first data record ends on line 17 (after 15 other lines and one over two lines).
    std::string put = "HD,2024-05-06,\"FileVersion Sample\";\r\n";
    for (int i = 2; i <= 15; ++i)
        put += "SC,\"10.0.0." + std::to_string(i) + "\";\r\n";
    put += "DT,DT,414005,1,\"Beef \\\"A\\\"\",\r\n2;\r\nDT,DT,414007,5,\"Meat\";\r\n";
    const fs::path file = m_folders.Norvale() / "data" / "PutData" / "Down_20240506070809.dat";
    WriteFile(file, put);

    const std::string path = file.string();
    Send(CODEDLL_CMD_PUT_FILE, reinterpret_cast<std::intptr_t>(path.c_str()));
    EXPECT_EQ(m_data.PutFilePath(), path);
    EXPECT_EQ(m_data.PutIndex().Count(), 2);
    // The index stores the line on which a record ends, not the one on which it begins: 17 and not
    // 16.
    EXPECT_EQ(m_data.PutIndex().LineOf(1), 17);
    EXPECT_EQ(m_data.PutIndex().LineOf(2), 18);
    EXPECT_EQ(m_data.Scheduler().GetData(0).m_lines.size(), 18u);
    // The put file message itself opens log 13 and writes its first line, the one with the path;
    // no log command has been sent yet.
    EXPECT_TRUE(m_data.Logs().IsOpen(13));

    CODEDLL_LOG_ENTRY entry{};
    entry.nKind = 2;
    entry.nResult = 1;
    entry.nOrdinal = 1;
    std::strcpy(entry.szText, "10.0.0.5");
    Send(CODEDLL_CMD_LOG_ENTRY, reinterpret_cast<std::intptr_t>(&entry)); // kind 2: nothing
    entry.nKind = 3;
    Send(CODEDLL_CMD_LOG_ENTRY, reinterpret_cast<std::intptr_t>(&entry));
    entry.nResult = 0;
    entry.nOrdinal = 2;
    Send(CODEDLL_CMD_LOG_ENTRY, reinterpret_cast<std::intptr_t>(&entry));
    entry.nResult = 5; // neither success nor failure: nothing
    Send(CODEDLL_CMD_LOG_ENTRY, reinterpret_cast<std::intptr_t>(&entry));
    entry.nResult = 0;
    entry.nOrdinal = 9; // not in the index: line 0, and a 238007 line 0 is not written
    Send(CODEDLL_CMD_LOG_ENTRY, reinterpret_cast<std::intptr_t>(&entry));
    std::memset(entry.szText, 'x', sizeof entry.szText); // no terminator: read to the field's end
    entry.nOrdinal = 2;
    Send(CODEDLL_CMD_LOG_ENTRY, reinterpret_cast<std::intptr_t>(&entry));

    // The log is closed before the file is read, so that everything written is in it.
    Send(CODEDLL_CMD_CLOSE_LOGS, 0);
    EXPECT_FALSE(m_data.Logs().IsOpen(13));
    // The time in each line is the fixed value of the fake clock, which is why the whole log can
    // be compared as one text.
    const std::string head = "2024-05-06 07:08:09,\"Norvale\",0,0,";
    // Six entries were sent after the put file and three are expected: kind 2, result 5 and
    // ordinal 9 leave no line. Quotes inside a quoted field appear with a backslash, and the
    // unterminated text ends after CODEDLL_LOG_TEXT_SIZE characters.
    EXPECT_EQ(TransmitLog(),
              "# Transmit log 2024-05-06\r\n"
              "# date time,program,number1,number2,step,action,status,scale,value,line,message\r\n" +
                  head + "241105,202103,211012,\"\",0,-1,\"" + path + "\",\"\"\r\n" + head +
                  "599104,238007,211002,\"10.0.0.5\",1,17,\"\",\"2;\"\r\n" + head +
                  "599104,238007,211001,\"10.0.0.5\",2,18,\"\",\"DT,DT,414007,5,\\\"Meat\\\";\"\r\n" + head +
                  "599104,238007,211001,\"" + std::string(CODEDLL_LOG_TEXT_SIZE, 'x') +
                  "\",2,18,\"\",\"DT,DT,414007,5,\\\"Meat\\\";\"\r\n");
    EXPECT_TRUE(m_ui.Prompts().empty());
}

// A put file that is gone leaves no line of the one before: the index, the line buffer and the log
// lines that quote a record are all empty of it.
TEST_F(HandOver, AMissingPutFileKeepsNoLineOfTheFileBefore)
{
    const fs::path file = m_folders.Norvale() / "data" / "PutData" / "Down_20240506070809.dat";
    WriteFile(file, "HD,1;\r\nDT,DT,414005,1,\"Beef\";\r\n");
    const std::string path = file.string();
    Send(CODEDLL_CMD_PUT_FILE, reinterpret_cast<std::intptr_t>(path.c_str()));
    // The first file has to be in the buffer, or its absence later would mean nothing.
    ASSERT_EQ(m_data.Scheduler().GetData(0).m_lines.size(), 2u);

    const std::string gone = (m_folders.Norvale() / "data" / "PutData" / "Down_20240506070810.dat").string();
    Send(CODEDLL_CMD_PUT_FILE, reinterpret_cast<std::intptr_t>(gone.c_str()));
    // The path follows the message even though the file cannot be read; only the index and the
    // lines are emptied.
    EXPECT_EQ(m_data.PutFilePath(), gone);
    EXPECT_EQ(m_data.PutIndex().Count(), 0);
    EXPECT_TRUE(m_data.Scheduler().GetData(0).m_lines.empty());
    m_data.Logs().WriteLog(13, 0, 0, 599104, 238007, 211001, "10.0.0.5", 1, 2, 0, 0, "");
    Send(CODEDLL_CMD_CLOSE_LOGS, 0);
    EXPECT_EQ(TransmitLog().find("Beef"), std::string::npos) << TransmitLog();
}

struct CountCase {
    const char* name;
    std::string content;
    // The number of entries is also the expected record count, so the table has no separate field
    // for it.
    std::vector<int> lines; // line of each data record
};

TEST(PutRecordIndex, CountAndIndexAsATable)
{
    const CountCase cases[] = {
        {"one record per line", "HD,1;\nDT,DT,1;\nDT,DT,2;\n", {2, 3}},
        {"a record over two lines counts once, on its second line", "DT,DT,\n1;\r\nDT,DT,2;\r\n", {2, 3}},
        {"DT,dt and DT,XX are no data records", "DT,dt,1;\nDT,XX,1;\nDT,DT;\n", {3}},
        {"a record without its ';' at the end is not counted", "DT,DT,1;\nDT,DT,2", {1}},
        {"a ';' inside quotes does not end the record", "DT,DT,\"a;b\"\n;\n", {2}},
        {"an empty file", "", {}},
    };
    Folders f;
    // One engine serves all cases, so content left from one file would show in the count of the
    // next.
    CSchedulerInfo engine;
    for (const CountCase& c : cases) {
        const fs::path file = f.Root() / "put.dat";
        WriteFile(file, c.content);
        // Counting and indexing are separate calls that have to agree on what a record is, so both
        // are held against the same list.
        EXPECT_EQ(CPutRecordIndex::CountPutRecords(file.string(), engine), static_cast<int>(c.lines.size()))
            << c.name;
        CPutRecordIndex index;
        EXPECT_EQ(index.IndexPutRecords(file.string(), engine), static_cast<int>(c.lines.size())) << c.name;
        std::vector<int> got;
        for (int i = 1; i <= index.Count(); ++i)
            got.push_back(index.LineOf(i));
        EXPECT_EQ(got, c.lines) << c.name;
        EXPECT_EQ(index.LineOf(0), 0);
        EXPECT_EQ(index.LineOf(index.Count() + 1), 0);
    }
    // This index first takes a real record, so the count of 0 at the end shows that a failed open
    // clears it.
    CPutRecordIndex index;
    WriteFile(f.Root() / "put.dat", "DT,DT,1;\n");
    index.IndexPutRecords((f.Root() / "put.dat").string(), engine);
    EXPECT_EQ(CPutRecordIndex::CountPutRecords((f.Root() / "none.dat").string(), engine), 0);
    EXPECT_EQ(index.IndexPutRecords((f.Root() / "none.dat").string(), engine), 0);
    EXPECT_EQ(index.Count(), 0) << "a file that cannot be opened empties the index";
}

} // namespace

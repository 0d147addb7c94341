// The editor's scale list: building it from the host's records, names and ID column, check rules,
// the addresses of the checked scales, the own IP table, statuses and the end of a transfer on a
// scale that cannot be reached.
#include "Orlenta/grid/ScaleList.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "platform/Ini.h"
#include "tests/Orlenta/OrlentaTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace orltest;

namespace {

// Feeds host records made by Scale() into a CScaleList and checks the rows, addresses and transfer
// calls that come out. The fixture points the list at settings files in its own folder tree. Tests
// that need settings write them and clear the Ini cache before SetNetList or LoadIpList, because
// those calls pick the values up. A status enters through SetNetStatus and may come out as a call
// on the FakeTransferEnd, which reports the running operation and must live as long as the list
// can call it. The last test takes the same path through a COrlentasheet.
ScaleNetInfo Scale(const char* ip, std::uint8_t kind = SCALE_KIND_S, int id = 1, int model = 1200,
                   std::uint8_t status = 0)
{
    // The braces zero the whole record and only the text form of the address is filled in, so the
    // numbers that GetLocalIP returns have to be derived from ipText.
    ScaleNetInfo s{};
    std::snprintf(s.ipText, sizeof s.ipText, "%s", ip);
    s.kind = kind;
    s.scaleId = id;
    s.model = static_cast<std::uint16_t>(model);
    s.status = status;
    s.port = 20304;
    return s;
}

// Records what the scale list asks of the transfer engine.
class FakeTransferEnd : public ITransferEnd {
public:
    struct Call {
        std::string which;
        int scale;
        std::string address;
        int command;
        int resultClass;
    };
    int CurrentOperation() const override { return operation; }
    void EndSingleTransfer(const INTERPRETER_PACKET& p, int c) override { Record("upload", p, c); }
    void EndScaleTransfer(const INTERPRETER_PACKET& p, int c) override { Record("download", p, c); }
    void EndScaleDelete(const INTERPRETER_PACKET& p, int c) override { Record("delete", p, c); }
    // Set by the test before a status arrives; the list asks for it through CurrentOperation, and
    // with kTransferNone it ends nothing.
    int operation = kTransferNone;
    std::vector<Call> calls;

private:
    void Record(const char* which, const INTERPRETER_PACKET& p, int c)
    {
        // The address is copied because the packet may be gone when the test looks at it, and null
        // becomes empty text because a std::string must not be built from null.
        calls.push_back({which, p.nScaleNo, p.lpszAddress ? p.lpszAddress : "", p.wCommand, c});
    }
};

class ScaleListTest : public ::testing::Test {
protected:
    void SetUp() override { m_list.SetSettingsFiles(m_f.SettingsFile(), VozOrov()); }
    std::string VozOrov() const { return m_f.Docs() + "/ZEV/Norvale/Config/VOZOROV.ini"; }
    void WriteVozOrov(const std::string& text)
    {
        m_f.Write("docs/ZEV/Norvale/Config/VOZOROV.ini", text);
        // Without this a read after a second write could still return the earlier text.
        plat::Ini::ClearCache();
    }

    // Declared before the list, so the folders exist before it is built and outlive it.
    Folders m_f;
    CScaleList m_list;
};

TEST_F(ScaleListTest, LocalAddressesOfTheCheckedScalesFirstByteLowest)
{
    const ScaleNetInfo table[] = {Scale("192.168.0.10"), Scale("10.0.0.9", SCALE_KIND_C), Scale("10.0.0.7")};
    m_list.SetNetList(CScaleList::kLinkTcpIp, table, 3);
    std::uint32_t addresses[200] = {};
    ASSERT_EQ(m_list.GetLocalIP(addresses, 200), 2);
    // 192, 168, 0 and 10 are C0, A8, 00 and 0A; with the first byte lowest this reads 0x0A00A8C0.
    EXPECT_EQ(addresses[0], 0x0A00A8C0u);
    EXPECT_EQ(addresses[1], 0x0700000Au);
    EXPECT_EQ(m_list.CountCheckedScales(), 2);
    // The caller's capacity is kept.
    EXPECT_EQ(m_list.GetLocalIP(addresses, 1), 1);
}

TEST_F(ScaleListTest, OnlyScalesOfKindSCanBeChecked)
{
    const ScaleNetInfo table[] = {Scale("127.0.0.1"), Scale("127.0.0.2", SCALE_KIND_C),
                                  Scale("127.0.0.3", SCALE_KIND_OTHER)};
    m_list.SetNetList(CScaleList::kLinkTcpIp, table, 3);
    EXPECT_TRUE(m_list.Rows()[0].checked);
    EXPECT_FALSE(m_list.Rows()[1].checked);
    EXPECT_FALSE(m_list.Rows()[2].checked);
    EXPECT_FALSE(m_list.OnRowClick(1)); // consumed
    EXPECT_TRUE(m_list.OnRowClick(0));
    // The rule also holds for a direct call: the request is ignored without an error.
    m_list.SetChecked(1, true);
    EXPECT_FALSE(m_list.Rows()[1].checked);
    // With the only kind S row unchecked, the first header click checks it and the second one
    // unchecks it again.
    m_list.SetChecked(0, false);
    m_list.OnHeaderClick(0); // check all: kind S only
    EXPECT_TRUE(m_list.Rows()[0].checked);
    EXPECT_FALSE(m_list.Rows()[1].checked);
    EXPECT_FALSE(m_list.Rows()[2].checked);
    m_list.OnHeaderClick(0);
    EXPECT_EQ(m_list.CountCheckedScales(), 0);
}

TEST_F(ScaleListTest, TheSerialLinkHasOneHiddenCheckedRow)
{
    // A serial record carries no address text; the shown name is made from the port, so port 1
    // gives "COM:1".
    ScaleNetInfo com{};
    com.port = 1;
    com.status = 1;
    m_list.SetNetList(CScaleList::kLinkRs232, &com, 1);
    ASSERT_EQ(m_list.Rows().size(), 1u);
    EXPECT_EQ(m_list.Rows()[0].shown, "COM:1");
    EXPECT_TRUE(m_list.Rows()[0].checked);
    EXPECT_FALSE(m_list.IsListShown());
    // The hidden row still counts as checked, so code that walks the checked scales also finds the
    // serial link.
    EXPECT_EQ(m_list.CountCheckedScales(), 1);
}

TEST_F(ScaleListTest, NamesIdsAndTheIdColumn)
{
    WriteVozOrov("[ID]\nIP000=7\n[IPNAME]\n192.168.000.010_3=Counter 1\n");
    const ScaleNetInfo table[] = {Scale("192.168.0.10", SCALE_KIND_S, 3),
                                  Scale("192.168.0.11", SCALE_KIND_S, 4, 2600)};
    m_f.WriteSettings("[COMMUNICATION]\nID of Scale=2\n");
    plat::Ini::ClearCache();
    m_list.SetNetList(CScaleList::kLinkTcpIp, table, 2);
    EXPECT_EQ(m_list.Rows()[0].shown, "Counter 1");
    EXPECT_EQ(m_list.Rows()[0].id, "7");
    EXPECT_EQ(m_list.Rows()[0].address, "192.168.0.10");
    EXPECT_EQ(m_list.Rows()[1].shown, "192.168.0.11");
    EXPECT_EQ(m_list.IdColumnWidth(), 28);
    EXPECT_TRUE(m_list.ShowsImageDownload());
    // The name stays in VOZOROV.ini, but with these settings the row shows its address and the ID
    // column has no width.
    m_f.WriteSettings("[COMMUNICATION]\nID of Scale=3\nExternal=0\n");
    plat::Ini::ClearCache();
    m_list.SetNetList(CScaleList::kLinkTcpIp, table, 1);
    EXPECT_EQ(m_list.Rows()[0].shown, "192.168.0.10");
    EXPECT_EQ(m_list.IdColumnWidth(), 0);
    EXPECT_FALSE(m_list.ShowsImageDownload());
}

TEST_F(ScaleListTest, OwnIpTableKindsAndEntriesWithoutAPort)
{
    // Five entries give four rows, because IP001 has no port and is dropped. No letter means kind
    // S, and an unknown letter such as X means SCALE_KIND_OTHER. The gap up to IP199 does not stop
    // the reading.
    WriteVozOrov("[IPLIST]\nIP000=127.0.0.1:20304\nIP001=127.0.0.2\nIP002=127.0.0.3:20304,C\n"
                 "IP003=127.0.0.4:20304,X\nIP199=127.0.0.5:21,S\n");
    m_list.LoadIpList();
    ASSERT_EQ(m_list.IpList().size(), 4u);
    EXPECT_EQ(m_list.IpList()[0].kind, SCALE_KIND_S);
    EXPECT_EQ(m_list.IpList()[1].kind, SCALE_KIND_C);
    EXPECT_EQ(m_list.IpList()[2].kind, SCALE_KIND_OTHER);
    EXPECT_EQ(m_list.IpList()[3].port, 21);
    EXPECT_EQ(m_list.IpList()[0].ip, 0x0100007Fu);
    int index = -1;
    ScaleNetInfo record{};
    ASSERT_TRUE(m_list.FindIpListEntry("127.0.0.3", index, record));
    // The index is the position in the loaded table, not the number in the key: IP002 sits at 1
    // after IP001 was dropped.
    EXPECT_EQ(index, 1);
    EXPECT_STREQ(record.ipText, "127.0.0.3");
    EXPECT_FALSE(m_list.FindIpListEntry("127.0.0.2", index, record));
}

struct EndCase {
    const char* name;
    int operation;
    int status;
    const char* expected; // "" when nothing ends
};

TEST_F(ScaleListTest, AnUnreachableScaleEndsItsTransfer)
{
    // clang-format off
    const EndCase cases[] = {
        {"status 21 during a download", kTransferDownload, 21, "download"},
        {"status 8 during an upload",   kTransferUpload,   8,  "upload"},
        {"status 22 during a delete",   kTransferDelete,   22, "delete"},
        {"status 20 during a download", kTransferDownload, 20, "download"},
        {"status 1 ends nothing",       kTransferDownload, 1,  ""},
        {"no transfer running",         kTransferNone,     21, ""},
    };
    // clang-format on
    const ScaleNetInfo table[] = {Scale("127.0.0.1", SCALE_KIND_S, 1), Scale("127.0.0.2", SCALE_KIND_S, 2)};
    for (const EndCase& c : cases) {
        FakeTransferEnd end;
        end.operation = c.operation;
        m_list.SetTransferEnd(&end);
        // Building the rows again from the table sets both statuses back to 0, so no case sees the
        // status left by the one before.
        m_list.SetNetList(CScaleList::kLinkTcpIp, table, 2);
        m_list.SetNetStatus(1, table[1], c.status);
        EXPECT_EQ(m_list.Rows()[1].status, c.status) << c.name;
        EXPECT_EQ(m_list.Rows()[0].status, 0) << c.name;
        // This has to leave the pass here, since the checks below demand exactly one call.
        if (!*c.expected) {
            EXPECT_TRUE(end.calls.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(end.calls.size(), 1u) << c.name;
        EXPECT_EQ(end.calls[0].which, c.expected) << c.name;
        // SetNetStatus was given row index 1, but the packet carries the scale ID of that record,
        // which is 2.
        EXPECT_EQ(end.calls[0].scale, 2) << c.name;
        EXPECT_EQ(end.calls[0].address, "127.0.0.2") << c.name;
        EXPECT_EQ(end.calls[0].command, c.operation) << c.name;
        EXPECT_EQ(end.calls[0].resultClass, 2) << c.name;
    }
    // The last FakeTransferEnd died with its loop pass while the list lives on in the fixture, so
    // its pointer must not stay behind.
    m_list.SetTransferEnd(nullptr);
}

TEST_F(ScaleListTest, IndexesAndStatusesAreBounded)
{
    std::vector<ScaleNetInfo> table(150, Scale("127.0.0.9"));
    m_list.SetNetList(CScaleList::kLinkTcpIp, table.data(), 150);
    // Only the first 100 of the 150 records become rows; the rest are dropped.
    EXPECT_EQ(m_list.Rows().size(), 100u);
    m_list.SetNetStatus(150, table[0], 1); // nothing written
    m_list.SetNetStatus(-1, table[0], 1);
    // A record of another kind does not change the image.
    m_list.SetNetStatus(0, Scale("127.0.0.9", SCALE_KIND_C), 3);
    EXPECT_EQ(m_list.Rows()[0].status, 0);
    // Every status has a picture among the twelve.
    for (int status : {0, 1, 5, 9, 11, 12, 20, 21, 22, 99, 255, -1}) {
        // Statuses beyond the picture count and below zero are tried as well, since the result
        // serves as an index.
        const int image = CScaleList::StatusImage(status);
        EXPECT_GE(image, 0) << status;
        EXPECT_LT(image, CScaleList::kImageCount) << status;
    }
    EXPECT_EQ(CScaleList::StatusImage(3), 3);
}

TEST_F(ScaleListTest, TheSheetForwardsToItsScaleList)
{
    COrlentasheet sheet;
    const ScaleNetInfo table[] = {Scale("192.168.0.10"), Scale("10.0.0.7")};
    sheet.OnNetListComplete(CScaleList::kLinkTcpIp, table, 2);
    std::uint32_t addresses[200] = {};
    EXPECT_EQ(sheet.GetLocalIP(addresses), 2);
    EXPECT_EQ(addresses[0], 0x0A00A8C0u);
    FakeTransferEnd end;
    end.operation = kTransferDownload;
    sheet.ScaleList().SetTransferEnd(&end);
    sheet.SetNetStatus(0, table[0], 21);
    ASSERT_EQ(end.calls.size(), 1u);
    EXPECT_EQ(end.calls[0].address, "192.168.0.10");
    EXPECT_EQ(sheet.ScaleList().Rows()[0].status, 21);
}

} // namespace

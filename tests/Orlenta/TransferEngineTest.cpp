// The transfer engine against scripted packet-level scales: download to two scales interleaved,
// resends and their limit, the models resent without limit, E88/E99, a key mismatch, the upload in
// update and overwrite mode with the model-300 next-number rule, delete order, delete all, RS-232
// identification, the end of the dialog followed by late replies, and the raw serial delete.
#include "common/progress/CommStatusModel.h"
#include "platform/CodePage.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"
#include "tests/Orlenta/TransferFakes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace nvtest;

ScaleNetInfo MakeScale(const char* ip, int scaleNo, int model)
{
    ScaleNetInfo s{};
    std::snprintf(s.ipText, sizeof s.ipText, "%s", ip);
    s.scaleId = scaleNo;
    s.model = static_cast<uint16_t>(model);
    return s;
}

class TransferEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir.Write("config/VRKMENU.ini", "[MENUUSE]\nPLU=300,1200,41,1210,90,200\n");
        plat::Ini::ClearCache();
        TransferSettings s;
        s.networkType = 2;
        s.rootPath = m_dir.Path();
        engine.SetSettings(s);
        engine.SetItems(&items);
        engine.SetDialogs(&dialogs);
    }
    void UseScales(std::vector<ScaleNetInfo> checked)
    {
        TransferScales t;
        t.listSize = static_cast<int>(checked.size()) + 1;
        t.checked = checked;
        t.indexOf = [checked](const std::string& ip, int) {
            for (std::size_t i = 0; i < checked.size(); ++i)
                if (ip == checked[i].ipText)
                    return static_cast<int>(i);
            return -1;
        };
        engine.SetScales(t);
    }
    void UseSerial()
    {
        TransferSettings s = engine.Settings();
        s.networkType = 1;
        engine.SetSettings(s);
        TransferScales t;
        t.listSize = 1;
        engine.SetScales(t);
    }
    // Answers pending requests in the order they were sent until none is left (or `limit` answers).
    int Pump(int limit = 100000)
    {
        int n = 0;
        while (!host.pending.empty() && n < limit) {
            SentRequest r = host.pending.front();
            host.pending.pop_front();
            if (!r.IsData())
                continue;
            auto reply = scales[r.address].Reply(r);
            ++n;
            if (reply)
                Deliver(engine, r, *reply);
        }
        return n;
    }
    std::vector<int> Codes(const std::string& address = {}) const { return dialogs.progress.Codes(address); }
    int Disconnects(int command) const { return host.Count(6, command); }

    TempFolder m_dir{"transfer"};
    plat::ScopedFakeUi ui;
    FakeHost host;
    FakeItems items;
    FakeDialogs dialogs;
    CTransferEngine engine{host};
    std::map<std::string, ScriptedScale> scales;
};

TEST_F(TransferEngineTest, TwoScalesEachWalkTheCheckedItemsOnTheirOwn)
{
    items.Add(11, "Apples");
    items.Add(12, "Pears", false);
    items.Add(13, "Plums");
    items.Add(14, "Figs");
    UseScales({MakeScale("10.0.0.1", 1, 300), MakeScale("10.0.0.2", 2, 41)});
    scales["10.0.0.2"].script = {Answer::Ack, Answer::Refuse}; // the second item is refused once
    ASSERT_EQ(engine.Download(), 1);
    EXPECT_EQ(dialogs.setup.mode, COMM_MODE_DOWNLOAD);
    EXPECT_EQ(dialogs.setup.total, 3);
    ASSERT_EQ(dialogs.setup.scales.size(), 2u);
    EXPECT_EQ(host.Count(6, 18), 2) << "a connect request per scale";
    // The first records go out one per scale before any reply: the scales run side by side.
    ASSERT_EQ(host.DataRequests().size(), 2u);
    EXPECT_NE(host.DataRequests()[0].address, host.DataRequests()[1].address);
    Pump();
    EXPECT_EQ(host.PlusSent("10.0.0.1", 3), (std::vector<int>{11, 13, 14}));
    EXPECT_EQ(host.PlusSent("10.0.0.2", 3), (std::vector<int>{11, 13, 13, 14}));
    EXPECT_EQ(scales["10.0.0.1"].items.size(), 3u);
    EXPECT_EQ(scales["10.0.0.2"].items.size(), 3u);
    EXPECT_EQ(Codes("10.0.0.1"), (std::vector<int>{102, 102, 101}));
    EXPECT_EQ(Codes("10.0.0.2"), (std::vector<int>{102, 102, 101}));
    EXPECT_EQ(items.Checks(), (std::vector<bool>{true, false, true, true}))
        << "two scales leave checks alone";
    EXPECT_EQ(host.localEvents, (std::vector<std::pair<int, int>>{{9, 0}, {9, 1}}));
    EXPECT_EQ(Disconnects(15), 2);
    // The record carries the row's fields in the scale's form.
    PLU_TRANSFER_RECORD rec;
    std::memcpy(&rec, host.DataRequests("10.0.0.1")[0].data.data(), sizeof rec);
    EXPECT_STREQ(rec.szField010, "Apples");
    EXPECT_EQ(int32_t(rec.nField006), 110);
    EXPECT_EQ(host.DataRequests("10.0.0.1")[0].packet.wModel, 100);
    EXPECT_EQ(host.DataRequests("10.0.0.1")[0].packet.wDeviceModel, 300);
}

TEST_F(TransferEngineTest, OneScaleUnchecksEveryConfirmedItem)
{
    items.Add(1, "a");
    items.Add(2, "b");
    items.Add(3, "c");
    UseScales({MakeScale("10.0.0.1", 1, 300)});
    engine.Download();
    Pump();
    EXPECT_EQ(items.Checks(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(Codes(), (std::vector<int>{102, 102, 101}));
}

TEST_F(TransferEngineTest, ARefusedItemIsTriedFourTimesThenTheScaleFailsWithThatItem)
{
    items.Add(5, "a");
    items.Add(6, "b");
    items.Add(7, "c");
    UseScales({MakeScale("10.0.0.1", 3, 41)});
    scales["10.0.0.1"].script = {Answer::Ack, Answer::Refuse, Answer::Refuse, Answer::Refuse, Answer::Refuse};
    engine.Download();
    Pump();
    EXPECT_EQ(host.PlusSent("10.0.0.1", 3), (std::vector<int>{5, 6, 6, 6, 6}));
    EXPECT_EQ(Codes(), (std::vector<int>{102, 103}));
    const ProgressStep* fail = dialogs.progress.Last(103);
    ASSERT_NE(fail, nullptr);
    EXPECT_EQ(fail->record.nValue, 6);
    EXPECT_EQ(fail->record.nDept, 1);
    EXPECT_EQ(fail->record.nScaleNo, 3);
    EXPECT_EQ(Disconnects(15), 1);
    // A failed scale is not reported finished: the network control shows its failure instead.
    EXPECT_EQ(host.localEvents,
              (std::vector<std::pair<int, int>>{{11, 0 | SCALE_STATUS_CONNECT_FAILED << 16}}));
    EXPECT_EQ(engine.FindEntry(kTransferDownload, "10.0.0.1", 3)->wState, 2);
}

TEST_F(TransferEngineTest, ScalesOfTheFourRequestModelsAreResentUntilTheDialogEnds)
{
    for (int model : {1200, 1400, 800, 1300}) {
        host = FakeHost();
        dialogs.progress = FakeProgress();
        items.rows.clear();
        items.Add(1, "a");
        TransferSettings s = engine.Settings();
        engine.SetSettings(s);
        m_dir.Write("config/VRKMENU.ini", "[MENUUSE]\nPLU=" + std::to_string(model) + "\n");
        plat::Ini::ClearCache();
        UseScales({MakeScale("10.0.0.1", 1, model)});
        scales["10.0.0.1"] = ScriptedScale();
        scales["10.0.0.1"].always = Answer::Refuse;
        ASSERT_EQ(engine.Download(), 1) << model;
        Pump(50);
        EXPECT_EQ(host.PlusSent("10.0.0.1", 3).size(), 51u) << model;
        EXPECT_TRUE(Codes().empty()) << model;
        dialogs.EndDialog();
        EXPECT_EQ(Disconnects(9), 1) << model;
        const std::size_t before = host.sent.size();
        Pump(); // the reply to the last resend arrives after the end
        EXPECT_EQ(host.sent.size(), before) << model;
        EXPECT_EQ(engine.CurrentOperation(), kTransferNone);
    }
}

TEST_F(TransferEngineTest, E88AndE99EndTheScaleAtOnce)
{
    struct Case {
        Answer answer;
        int code;
    } cases[] = {{Answer::E88, 201}, {Answer::E99, 203}};
    for (const Case& c : cases) {
        host = FakeHost();
        dialogs.progress = FakeProgress();
        items.rows.clear();
        items.Add(8, "a");
        items.Add(9, "b");
        UseScales({MakeScale("10.0.0.1", 1, 300)});
        scales["10.0.0.1"] = ScriptedScale();
        scales["10.0.0.1"].script = {Answer::Ack, c.answer};
        engine.Download();
        Pump();
        EXPECT_EQ(Codes(), (std::vector<int>{102, c.code}));
        EXPECT_EQ(dialogs.progress.Last(c.code)->record.nValue, 9);
        EXPECT_EQ(host.PlusSent("10.0.0.1", 3), (std::vector<int>{8, 9}));
        dialogs.EndDialog();
    }
}

TEST_F(TransferEngineTest, AKeyMismatchOnModel300IsAResendOfTheSameItem)
{
    items.Add(1, "a");
    items.Add(2, "b");
    items.Add(3, "c");
    UseScales({MakeScale("10.0.0.1", 1, 300)});
    scales["10.0.0.1"].script = {Answer::Ack, Answer::WrongKey};
    engine.Download();
    Pump();
    EXPECT_EQ(host.PlusSent("10.0.0.1", 3), (std::vector<int>{1, 2, 2, 3}));
    EXPECT_EQ(Codes(), (std::vector<int>{102, 102, 101}));
}

TEST_F(TransferEngineTest, AfterAResendTheNextItemIsTheOneAfterTheResentRow)
{
    for (int model : {300, 41, 1200}) {
        host = FakeHost();
        dialogs.progress = FakeProgress();
        items.rows.clear();
        for (int p = 1; p <= 4; ++p)
            items.Add(p, "x");
        m_dir.Write("config/VRKMENU.ini", "[MENUUSE]\nPLU=300,41,1200\n");
        plat::Ini::ClearCache();
        UseScales({MakeScale("10.0.0.1", 1, model), MakeScale("10.0.0.2", 2, model)});
        scales["10.0.0.1"] = ScriptedScale();
        scales["10.0.0.1"].script = {Answer::Refuse, Answer::Ack, Answer::Refuse, Answer::Ack, Answer::Ack};
        engine.Download();
        Pump();
        // The first row resent (no restart from the top twice), then row 1 resent.
        EXPECT_EQ(host.PlusSent("10.0.0.1", 3), (std::vector<int>{1, 1, 2, 2, 3, 4})) << model;
        EXPECT_EQ(Codes("10.0.0.1").back(), 101) << model;
        dialogs.EndDialog();
    }
}

TEST_F(TransferEngineTest, AScaleIsDoneOnlyWhenEveryCheckedItemWasAcknowledged)
{
    items.Add(1, "a");
    items.Add(2, "b");
    items.Add(3, "c");
    UseScales({MakeScale("10.0.0.1", 1, 300)});
    engine.Download();
    ASSERT_EQ(host.PlusSent("10.0.0.1", 3), (std::vector<int>{1}));
    // The second row's item goes away while the first is in flight (the grid row shows no item).
    items.rows[1].gone = true;
    Pump();
    items.rows[1].gone = false;
    EXPECT_EQ(host.PlusSent("10.0.0.1", 3), (std::vector<int>{1}));
    EXPECT_EQ(Codes(), (std::vector<int>{102, 103}));
    EXPECT_EQ(host.localEvents,
              (std::vector<std::pair<int, int>>{{11, 0 | SCALE_STATUS_CONNECT_FAILED << 16}}));
}

TEST_F(TransferEngineTest, ARefusedModelSendsNothingAndShowsTheMessage)
{
    items.Add(1, "a");
    UseScales({MakeScale("10.0.0.1", 1, 555)});
    engine.Download();
    EXPECT_TRUE(host.DataRequests().empty());
    EXPECT_EQ(dialogs.progress.messages, (std::vector<std::string>{"Fail!   Check the model of scale"}));
    EXPECT_EQ(Disconnects(9), 1);
}

TEST_F(TransferEngineTest, TheStartWritesTheStructureUseThenChecksTheKeyFields)
{
    std::vector<std::string> calls;
    TransferSettings s = engine.Settings();
    s.writeStructureUse = [&] { calls.push_back("structure"); };
    s.checkKeyFields = [&] {
        calls.push_back("keys");
        return false;
    };
    engine.SetSettings(s);
    items.Add(1, "a");
    UseScales({MakeScale("10.0.0.1", 1, 300)});
    EXPECT_EQ(engine.Download(), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"structure", "keys"}));
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(dialogs.opened, 0);
}

TEST_F(TransferEngineTest, StartChecksRefuseBeforeAnythingIsSent)
{
    UseScales({MakeScale("10.0.0.1", 1, 90)});
    engine.Download();
    items.Add(1, "a");
    items.Add(101, "b", false); // unchecked rows count for the 100-number rule too
    engine.Download();
    UseScales({});
    engine.Download();
    EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{
                                     "You must select a PLU!",
                                     "Plu number available will be exceeded. (Tallier PLU No: 100 or less)",
                                     "You must select a Scale!"}));
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(dialogs.opened, 0);
}

TEST_F(TransferEngineTest, UploadOverwriteEmptiesTheGridAndAsksFromTheReceivedNumberOnModel300)
{
    items.Add(1, "old");
    UseScales({MakeScale("10.0.0.1", 1, 300)});
    scales["10.0.0.1"].items = {{57, "A"}, {90, "B"}, {91, "C"}};
    ui.QueueAnswer(plat::IDYES); // overwrite
    ASSERT_EQ(engine.Upload(), 1);
    EXPECT_EQ(items.putAside, 1);
    Pump();
    EXPECT_EQ(host.PlusSent("10.0.0.1", 2), (std::vector<int>{1, 58, 91, 92}));
    ASSERT_EQ(items.rows.size(), 3u);
    EXPECT_EQ(items.rows[0].item.GetString(2), "57");
    EXPECT_EQ(items.rows[0].item.GetString(10), "A");
    EXPECT_EQ(items.rows[2].item.GetString(6), "910");
    EXPECT_EQ(Codes().back(), 101);
    EXPECT_FALSE(engine.IsUploadRunning());
    EXPECT_EQ(host.localEvents, (std::vector<std::pair<int, int>>{{9, 0}}));
    // Every request is a zeroed record of full length with only the key set.
    for (const SentRequest& r : host.DataRequests()) {
        ASSERT_EQ(r.data.size(), PLU_TRANSFER_RECORD_SIZE);
        for (std::size_t i = 6; i < r.data.size(); ++i)
            ASSERT_EQ(r.data[i], 0);
    }
}

TEST_F(TransferEngineTest, UploadUpdateOverwritesExistingItemsAndAppendsNewOnes)
{
    items.Add(2, "old");
    UseScales({MakeScale("10.0.0.1", 1, 1210)});
    scales["10.0.0.1"].items = {{1, "one"}, {2, "two"}};
    ui.QueueAnswer(plat::IDNO); // update
    engine.Upload();
    Pump();
    EXPECT_EQ(items.putAside, 0);
    EXPECT_EQ(items.updated, 1);
    ASSERT_EQ(items.rows.size(), 2u);
    EXPECT_EQ(items.rows[0].item.GetString(10), "two");
    EXPECT_EQ(items.rows[1].item.GetString(10), "one");
    // Other models ask 1, 2, 3 ... whatever number came back.
    EXPECT_EQ(host.PlusSent("10.0.0.1", 2), (std::vector<int>{1, 2, 3}));
}

// An uploaded text is stored as the next load reads it back: without leading and trailing blanks.
TEST_F(TransferEngineTest, UploadedTextsAreStoredAsALoadReadsThem)
{
    UseScales({MakeScale("10.0.0.1", 1, 1210)});
    scales["10.0.0.1"].items = {{1, "  Padded name  "}};
    engine.Upload();
    Pump();
    ASSERT_EQ(items.rows.size(), 1u);
    EXPECT_EQ(items.rows[0].item.GetString(10), "Padded name");
}

TEST_F(TransferEngineTest, UploadSkipsOnE98ResendsThreeTimesAndEndsOnARepeatedRecord)
{
    UseScales({MakeScale("10.0.0.1", 1, 300)});
    scales["10.0.0.1"].items = {{1, "a"}, {5, "b"}, {9, "c"}};
    scales["10.0.0.1"].script = {Answer::E98, Answer::Ack, Answer::Refuse, Answer::Ack, Answer::Repeat};
    engine.Upload();
    Pump();
    // 1 skipped, 2 gives item 5, 6 refused once and asked again (item 9), then the scale repeats item 9.
    EXPECT_EQ(host.PlusSent("10.0.0.1", 2), (std::vector<int>{1, 2, 6, 6, 10}));
    EXPECT_EQ(items.rows.size(), 2u);
    EXPECT_EQ(Codes(), (std::vector<int>{102, 102, 102, 101}));
    const std::size_t before = host.sent.size();
    Pump();
    EXPECT_EQ(host.sent.size(), before);

    dialogs.EndDialog();
    scales["10.0.0.1"].script.clear();
    scales["10.0.0.1"].always = Answer::Refuse;
    dialogs.progress = FakeProgress();
    engine.Upload();
    Pump();
    EXPECT_EQ(host.PlusSent("10.0.0.1", 2).size(), 5u + 4u);
    EXPECT_EQ(Codes(), (std::vector<int>{103}));
}

// An upload reply that names an item but is shorter than a whole record is that item failing: it
// is asked for again, and when it never comes whole the upload ends failed, not done.
TEST_F(TransferEngineTest, AShortUploadReplyIsThatItemFailing)
{
    UseScales({MakeScale("10.0.0.1", 1, 300)});
    scales["10.0.0.1"].items = {{1, "a"}, {2, "b"}};
    scales["10.0.0.1"].script = {Answer::Short, Answer::Ack};
    engine.Upload();
    Pump();
    EXPECT_EQ(host.PlusSent("10.0.0.1", 2), (std::vector<int>{1, 1, 2, 3}));
    ASSERT_EQ(items.rows.size(), 2u);
    EXPECT_EQ(items.rows[0].item.GetString(10), "a");
    EXPECT_EQ(Codes().back(), 101);

    dialogs.EndDialog();
    dialogs.progress = FakeProgress();
    scales["10.0.0.1"].script = {Answer::Ack};
    scales["10.0.0.1"].always = Answer::Short;
    ui.QueueAnswer(plat::IDYES); // overwrite
    engine.Upload();
    Pump();
    // The upload failed: the editor keeps the items put aside, and the one whole record it had
    // received (the cut one was never stored) is dropped.
    ASSERT_EQ(items.rows.size(), 2u);
    ASSERT_FALSE(ui.MessageTexts().empty());
    EXPECT_EQ(ui.MessageTexts().back().rfind("The upload did not end: 1 items were received", 0), 0u)
        << "only the whole record is stored";
    EXPECT_EQ(Codes(), (std::vector<int>{102, 103}));
    EXPECT_FALSE(engine.IsUploadRunning());
}

// An upload in overwrite mode puts the editor's items aside while it runs. When it does not reach its
// normal end (the scale cannot be reached, stops answering or refuses midway, the user cancels, the
// host has no link, the scale's item file does not come) the items put aside come back as they were
// and the user is told how many received items were dropped; at the normal end the editor holds
// exactly the received items.
TEST_F(TransferEngineTest, AnOverwriteUploadThatDoesNotEndKeepsTheItemsPutAside)
{
    m_dir.Write("config/VRKMENU.ini", "[MENUUSE]\nPLU=300,2600\n");
    plat::Ini::ClearCache();
    struct Case {
        const char* name;
        int model;                                                // 2600: the item file road
        std::function<void(ScriptedScale&, FakeHost&)> before;    // the scale and the link
        std::function<void(CTransferEngine&, FakeDialogs&)> then; // after the answers
        int received;                                             // -1: the normal end
    };
    auto statusEnd = [](int resultClass) {
        return [resultClass](CTransferEngine& e, FakeDialogs&) {
            // The scale list's end of an unreachable scale (statuses 8, 20, 22), or the file
            // exchange's end.
            static char address[] = "10.0.0.1";
            INTERPRETER_PACKET p{};
            p.lpszAddress = address;
            p.nScaleNo = 1;
            e.EndSingleTransfer(p, resultClass);
        };
    };
    auto twoThen = [](Answer after) {
        return [after](ScriptedScale& s, FakeHost&) {
            s.script = {Answer::Ack, Answer::Ack};
            s.always = after;
        };
    };
    auto fileItems = [](int n, int resultClass) {
        return [n, resultClass](CTransferEngine& e, FakeDialogs&) {
            for (int i = 1; i <= n; ++i)
                e.StoreReceivedItem({{1, "1"}, {2, std::to_string(i)}, {10, "file" + std::to_string(i)}});
            static char address[] = "10.0.0.1";
            INTERPRETER_PACKET p{};
            p.lpszAddress = address;
            p.nScaleNo = 1;
            e.EndSingleTransfer(p, resultClass);
        };
    };
    auto nothing = [](ScriptedScale&, FakeHost&) {};
    const Case cases[] = {
        {"not reached (off or silent)", 300, [](ScriptedScale& s, FakeHost&) { s.always = Answer::Silent; },
         nullptr, 0},
        {"stops answering midway", 300, twoThen(Answer::Silent), statusEnd(kClassResend), 2},
        {"refuses midway", 300, twoThen(Answer::Refuse), nullptr, 2},
        {"cancelled midway", 300, twoThen(Answer::Silent),
         [](CTransferEngine&, FakeDialogs& d) { d.EndDialog(); }, 2},
        {"no link", 300, [](ScriptedScale&, FakeHost& h) { h.takesRequests = false; }, nullptr, 0},
        {"item file does not come", 2600, nothing, fileItems(2, kClassFileFailed), 2},
        {"normal end", 300, nothing, nullptr, -1},
        {"item file read", 2600, nothing, fileItems(2, kClassFileDone), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost link;
        FakeItems rows;
        for (int plu = 1; plu <= 3; ++plu)
            rows.Add(plu, "old" + std::to_string(plu), plu == 2);
        FakeDialogs shown;
        struct NoExchange : ITransferFileExchange {
            bool WritePluTextFile(int) override { return true; }
            void StartFileTransfer(int, const std::string&, int, int) override {}
            void StartFileUpload(const std::string&, int) override {}
            int OnCommandReply(const INTERPRETER_PACKET&) override { return 0; }
        } exchange;
        CTransferEngine e{link};
        e.SetSettings(engine.Settings());
        e.SetItems(&rows);
        e.SetDialogs(&shown);
        e.SetFileExchange(&exchange);
        const ScaleNetInfo scale = MakeScale("10.0.0.1", 1, c.model);
        TransferScales t;
        t.listSize = 2;
        t.checked = {scale};
        t.indexOf = [](const std::string&, int) { return 0; };
        e.SetScales(t);
        ScriptedScale peer;
        peer.items = {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}};
        c.before(peer, link);
        plat::ScopedFakeUi prompts;
        prompts.QueueAnswer(plat::IDYES); // overwrite
        ASSERT_EQ(e.Upload(), 1);
        if (c.received == 0 && link.takesRequests)
            statusEnd(kClassResend)(e, shown); // nothing was answered
        int guard = 0;
        while (!link.pending.empty() && ++guard < 1000) {
            SentRequest r = link.pending.front();
            link.pending.pop_front();
            if (!r.IsData())
                continue;
            if (auto reply = peer.Reply(r))
                Deliver(e, r, *reply);
        }
        if (c.then)
            c.then(e, shown);
        shown.EndDialog(); // Exit (again, for the cancelled one: nothing more happens)
        std::vector<std::string> names;
        for (const GridRow& r : rows.rows)
            names.push_back(r.item.GetString(10));
        std::vector<std::string> said;
        for (const std::string& text : prompts.MessageTexts())
            if (text.find("did not end") != std::string::npos)
                said.push_back(text);
        if (c.received < 0) {
            const std::vector<std::string> received = c.model == 2600
                                                          ? std::vector<std::string>{"file1", "file2"}
                                                          : std::vector<std::string>{"a", "b", "c", "d"};
            EXPECT_EQ(names, received) << "the normal end leaves exactly the received items";
            EXPECT_TRUE(said.empty());
            continue;
        }
        EXPECT_EQ(names, (std::vector<std::string>{"old1", "old2", "old3"}));
        EXPECT_EQ(rows.Checks(), (std::vector<bool>{false, true, false})) << "the check marks come back";
        EXPECT_EQ(said, (std::vector<std::string>{"The upload did not end: " + std::to_string(c.received) +
                                                  " items were received and dropped.\r\nThe 3 items of "
                                                  "the editor are kept."}));
    }
}

TEST_F(TransferEngineTest, ATallierUploadNumbersTheItemsItself)
{
    UseScales({MakeScale("10.0.0.1", 1, 90)});
    scales["10.0.0.1"].items = {{1, "a"}, {2, "b"}, {3, "c"}};
    scales["10.0.0.1"].script = {Answer::Ack};
    // The scale answers every number with its first item still at or after it.
    engine.Upload();
    Pump(4);
    ASSERT_EQ(items.rows.size(), 3u);
    EXPECT_EQ(items.rows[0].item.GetString(2), "1");
    EXPECT_EQ(items.rows[1].item.GetString(2), "2");
    EXPECT_EQ(items.rows[2].item.GetString(2), "3");
}

TEST_F(TransferEngineTest, DeleteWalksTheCheckedRowsUpwardsAndResendsTheSameRow)
{
    for (int p = 1; p <= 8; ++p)
        items.Add(p * 10, "x", p == 2 || p == 5 || p == 8);
    UseScales({MakeScale("10.0.0.1", 1, 300)});
    scales["10.0.0.1"].items = {{20, "x"}, {50, "x"}, {80, "x"}, {70, "y"}};
    scales["10.0.0.1"].script = {Answer::Ack, Answer::Refuse};
    ASSERT_EQ(engine.DeleteChecked(), 1);
    EXPECT_EQ(dialogs.setup.mode, COMM_MODE_DELETE);
    Pump();
    EXPECT_EQ(host.PlusSent("10.0.0.1", 4), (std::vector<int>{80, 50, 50, 20}));
    EXPECT_EQ(scales["10.0.0.1"].items.size(), 1u);
    EXPECT_EQ(Codes(), (std::vector<int>{102, 102, 101}));
    EXPECT_EQ(items.deleteBoxCleared, 1);
    EXPECT_EQ(host.localEvents.size(), 1u);
}

TEST_F(TransferEngineTest, ADeleteRefusedWithE88OrE99EndsThatScaleAsFailed)
{
    items.Add(1, "a");
    items.Add(2, "b");
    UseScales({MakeScale("10.0.0.1", 1, 300), MakeScale("10.0.0.2", 2, 300)});
    scales["10.0.0.1"].script = {Answer::E88};
    scales["10.0.0.2"].script = {Answer::Ack, Answer::E99};
    engine.DeleteChecked();
    Pump();
    EXPECT_EQ(Codes("10.0.0.1"), (std::vector<int>{201}));
    EXPECT_EQ(Codes("10.0.0.2"), (std::vector<int>{102, 203}));
    EXPECT_EQ(dialogs.progress.Last(201)->record.nValue, 2);
    EXPECT_EQ(dialogs.progress.Last(203)->record.nValue, 1);
    EXPECT_EQ(Disconnects(15), 2);
}

TEST_F(TransferEngineTest, DeleteAllOnTheScales)
{
    items.Add(1, "a", false);
    UseScales({MakeScale("10.0.0.1", 1, 300), MakeScale("10.0.0.2", 2, 41)});
    scales["10.0.0.1"].items = {{1, "a"}, {2, "b"}};
    scales["10.0.0.2"].items = {{1, "a"}};
    ui.QueueAnswer(plat::IDYES);
    ASSERT_EQ(engine.DeleteAll(true), 1);
    EXPECT_EQ(dialogs.setup.mode, COMM_MODE_DELETE_ALL);
    Pump();
    EXPECT_TRUE(scales["10.0.0.1"].items.empty());
    EXPECT_EQ(Codes("10.0.0.1"), (std::vector<int>{101}));
    // A model-41 scale never confirms a delete all: four tries, then 103 with 1 and 1.
    EXPECT_EQ(host.PlusSent("10.0.0.2", 5).size(), 4u);
    EXPECT_EQ(Codes("10.0.0.2"), (std::vector<int>{103}));
    EXPECT_EQ(dialogs.progress.Last(103)->record.nValue, 1);
    EXPECT_EQ(dialogs.progress.Last(103)->record.nDept, 1);
    EXPECT_EQ(dialogs.progress.Last(103)->mode, COMM_MODE_DELETE_ALL);
}

// The "Delete in Scale" box is cleared only when every scale's delete went through: a scale that
// failed, or a Cancel, keeps it, so that the retry deletes on the scales again and not in the editor.
// The download's end names each item whose texts the scale does not get as written: characters the
// country's code page cannot hold, and texts longer than the scale keeps (a PX300 keeps 40 bytes of
// the name; another model the record's 100). An item sent to two scales is named once per text.
TEST_F(TransferEngineTest, TheDownloadsEndNamesTheTextsTheScalesDoNotKeep)
{
    const std::string name56(56, 'n');
    items.Add(1, "\xE5\x8C\x97\xE4\xBA\xAC\xE7\x83\xA4\xE9\xB8\xAD"); // four CJK characters
    items.Add(2, name56);
    items.Add(3, "Beef mince");
    items.Add(4, "Caf\xC3\xA9"); // held by code page 1252
    UseScales({MakeScale("10.0.0.1", 1, 300), MakeScale("10.0.0.2", 2, 300)});
    ASSERT_EQ(engine.Download(), 1);
    Pump();
    EXPECT_EQ(Codes("10.0.0.1"), (std::vector<int>{102, 102, 102, 101}));
    EXPECT_TRUE(ui.MessageTexts().empty()) << "nothing is said while the dialog is open";
    dialogs.EndDialog();
    EXPECT_EQ(ui.MessageTexts(),
              (std::vector<std::string>{
                  "These items were sent, but the scales do not keep these texts as written:\r\n"
                  "item 1/1: the name \"\xE5\x8C\x97\xE4\xBA\xAC\xE7\x83\xA4\xE9\xB8\xAD\" is sent as "
                  "\"????\" (code page 1252)\r\n"
                  "item 1/2: the name (56 bytes) is kept as its first 40 bytes \"" +
                  name56.substr(0, 40) + "\""}));
}

// A PX300 gets each text cut to what it keeps at a whole character: in a Korean shop "A" and 20
// syllables (41 bytes in code page 949) reach it as the 39 bytes of "A" and 19 syllables, never a
// lone lead byte, and the end says so; a model that keeps the record's 100 bytes gets all 41.
TEST_F(TransferEngineTest, APx300GetsWholeCharactersOfATextItCuts)
{
    TransferSettings s = engine.Settings();
    s.country = "KR";
    s.codePage = 949;
    engine.SetSettings(s);
    std::string name = "A", kept = "A";
    for (int i = 0; i < 20; ++i) {
        name += "\xED\x95\x9C";
        if (i < 19)
            kept += "\xED\x95\x9C";
    }
    items.Add(1, name);
    UseScales({MakeScale("10.0.0.1", 1, 300), MakeScale("10.0.0.2", 2, 1200)});
    ASSERT_EQ(engine.Download(), 1);
    Pump();
    dialogs.EndDialog();
    EXPECT_EQ(scales["10.0.0.1"].items[1], plat::Utf8ToCodePage(kept, 949));
    EXPECT_EQ(scales["10.0.0.2"].items[1], plat::Utf8ToCodePage(name, 949));
    EXPECT_EQ(ui.MessageTexts(),
              (std::vector<std::string>{
                  "These items were sent, but the scales do not keep these texts as written:\r\n"
                  "item 1/1: the name (41 bytes) is kept as its first 39 bytes \"" +
                  kept + "\""}));
}

// Every scale that ends failed is reported to the network control (local event 11 with its list
// index and the status it shows until the next run), whatever the transfer; a scale that ends done is
// reported finished (local event 9).
TEST_F(TransferEngineTest, EachScaleThatEndsFailedIsReportedToTheNetworkControl)
{
    constexpr int kFailed = SCALE_STATUS_CONNECT_FAILED << 16;
    items.Add(1, "a");
    items.Add(2, "b");
    UseScales({MakeScale("10.0.0.1", 1, 300), MakeScale("10.0.0.2", 2, 300)});
    struct Case {
        const char* name;
        std::function<int()> start;
        Answer second;
        std::vector<std::pair<int, int>> events;
    };
    const Case cases[] = {
        {"download, the second refuses every item",
         [this] { return engine.Download(); },
         Answer::Refuse,
         {{9, 0}, {11, 1 | kFailed}}},
        {"download, the second is full",
         [this] { return engine.Download(); },
         Answer::E88,
         {{9, 0}, {11, 1 | kFailed}}},
        {"delete, the second refuses",
         [this] { return engine.DeleteChecked(); },
         Answer::Refuse,
         {{9, 0}, {11, 1 | kFailed}}},
        {"delete all, the second refuses",
         [this] {
             ui.QueueAnswer(plat::IDYES);
             return engine.DeleteAll(true);
         },
         Answer::Refuse,
         {{9, 0}, {11, 1 | kFailed}}},
        {"download, both take the items",
         [this] { return engine.Download(); },
         Answer::Ack,
         {{9, 0}, {9, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.localEvents.clear();
        scales.clear();
        scales["10.0.0.2"].always = c.second;
        for (GridRow& r : items.rows)
            r.checked = true;
        ASSERT_EQ(c.start(), 1);
        Pump();
        dialogs.EndDialog();
        std::sort(host.localEvents.begin(), host.localEvents.end()); // the scales end in any order
        EXPECT_EQ(host.localEvents, c.events);
    }
    // The upload from the second scale, which refuses: it is finished and failed.
    host.localEvents.clear();
    UseScales({MakeScale("10.0.0.2", 2, 300)});
    scales.clear();
    scales["10.0.0.2"].always = Answer::Refuse;
    ui.QueueAnswer(plat::IDNO); // update
    ASSERT_EQ(engine.Upload(), 1);
    Pump();
    dialogs.EndDialog();
    EXPECT_EQ(host.localEvents, (std::vector<std::pair<int, int>>{{9, 0}, {11, 0 | kFailed}}));
}

TEST_F(TransferEngineTest, TheDeleteInScaleBoxIsClearedOnlyWhenEveryScaleDeleted)
{
    struct Case {
        const char* name;
        bool all;      // Delete All, else Delete PLU
        Answer second; // what the second scale does
        int cleared;
    };
    const Case cases[] = {
        {"delete, both deleted", false, Answer::Ack, 1},
        {"delete, the second refuses", false, Answer::Refuse, 0},
        {"delete, the second is silent, Cancel", false, Answer::Silent, 0},
        {"delete all, both deleted", true, Answer::Ack, 1},
        {"delete all, the second refuses", true, Answer::Refuse, 0},
        {"delete all, the second is silent, Cancel", true, Answer::Silent, 0},
    };
    items.Add(1, "a");
    items.Add(2, "b");
    UseScales({MakeScale("10.0.0.1", 1, 300), MakeScale("10.0.0.2", 2, 300)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        items.deleteBoxCleared = 0;
        scales.clear();
        scales["10.0.0.2"].always = c.second;
        if (c.all)
            ui.QueueAnswer(plat::IDYES);
        ASSERT_EQ(c.all ? engine.DeleteAll(true) : engine.DeleteChecked(), 1);
        Pump();
        dialogs.EndDialog(); // Exit, or Cancel while the second scale is silent
        EXPECT_EQ(items.deleteBoxCleared, c.cleared);
        EXPECT_EQ(items.rows.size(), 2u) << "the editor keeps its items";
    }
}

// An overwrite upload from a scale that holds no items leaves the editor's items as they were and
// says so: the normal end that received nothing replaces nothing.
TEST_F(TransferEngineTest, AnOverwriteUploadThatReceivesNoItemKeepsTheEditorsItems)
{
    for (int plu = 1; plu <= 3; ++plu)
        items.Add(plu, "old" + std::to_string(plu), plu == 2);
    UseScales({MakeScale("10.0.0.1", 1, 300)});
    scales["10.0.0.1"].items.clear();
    ui.QueueAnswer(plat::IDYES); // overwrite
    ASSERT_EQ(engine.Upload(), 1);
    Pump();
    dialogs.EndDialog();
    std::vector<std::string> names;
    for (const GridRow& r : items.rows)
        names.push_back(r.item.GetString(10));
    EXPECT_EQ(names, (std::vector<std::string>{"old1", "old2", "old3"}));
    EXPECT_EQ(items.Checks(), (std::vector<bool>{false, true, false}));
    const std::vector<std::string> texts = ui.MessageTexts(); // the question, then what was said
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 1, texts.end()),
              (std::vector<std::string>{"The scale sent no items: the 3 items of the editor are kept."}));
}

// An update upload that ends before its end (a refusal, silence, Cancel) has replaced and added some
// items: its end says how many.
TEST_F(TransferEngineTest, AnUpdateUploadThatDoesNotEndSaysWhatItChanged)
{
    struct Case {
        const char* name;
        Answer after; // after three items
        bool cancel;  // else the scale list ends the silent scale
    };
    const Case cases[] = {
        {"refuses midway", Answer::Refuse, false},
        {"stops answering midway", Answer::Silent, false},
        {"cancelled midway", Answer::Silent, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost link;
        FakeItems rows;
        rows.Add(11, "mine11");
        rows.Add(26, "mine26");
        FakeDialogs shown;
        CTransferEngine e{link};
        e.SetSettings(engine.Settings());
        e.SetItems(&rows);
        e.SetDialogs(&shown);
        TransferScales t;
        t.listSize = 2;
        t.checked = {MakeScale("10.0.0.1", 1, 300)};
        t.indexOf = [](const std::string&, int) { return 0; };
        e.SetScales(t);
        ScriptedScale peer;
        peer.items = {{5, "s5"}, {11, "s11"}, {20, "s20"}, {26, "s26"}};
        peer.script = {Answer::Ack, Answer::Ack, Answer::Ack};
        peer.always = c.after;
        plat::ScopedFakeUi prompts;
        prompts.QueueAnswer(plat::IDNO); // update
        ASSERT_EQ(e.Upload(), 1);
        int guard = 0;
        while (!link.pending.empty() && ++guard < 1000) {
            SentRequest r = link.pending.front();
            link.pending.pop_front();
            if (!r.IsData())
                continue;
            if (auto reply = peer.Reply(r))
                Deliver(e, r, *reply);
        }
        if (c.cancel) {
            shown.EndDialog();
        } else if (c.after == Answer::Silent) {
            static char address[] = "10.0.0.1";
            INTERPRETER_PACKET p{};
            p.lpszAddress = address;
            p.nScaleNo = 1;
            e.EndSingleTransfer(p, kClassResend);
        }
        shown.EndDialog();
        std::vector<std::string> names;
        for (const GridRow& r : rows.rows)
            names.push_back(r.item.GetString(10));
        EXPECT_EQ(names, (std::vector<std::string>{"s11", "mine26", "s5", "s20"}));
        const std::vector<std::string> texts = prompts.MessageTexts(); // the question, then what was said
        EXPECT_EQ(std::vector<std::string>(texts.begin() + 1, texts.end()),
                  (std::vector<std::string>{"1 items replaced, 2 added before the upload ended"}));
    }
}

TEST_F(TransferEngineTest, DeleteAllInTheEditorResolvesEveryItemBeforeRemovingAny)
{
    items.Add(3, "a");
    items.Add(1, "b");
    items.Add(2, "c");
    ui.QueueAnswer(plat::IDYES);
    engine.DeleteAll(false);
    EXPECT_EQ(items.removed, (std::vector<int>{3, 1, 2}));
    EXPECT_TRUE(items.rows.empty());
    EXPECT_EQ(dialogs.percent.Codes(), (std::vector<int>{100, 102, 101}));
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(TransferEngineTest, CancelThenALateReplySendsNothingAndReportsNothing)
{
    items.Add(1, "a");
    items.Add(2, "b");
    UseScales({MakeScale("10.0.0.1", 1, 300)});
    engine.Download();
    ASSERT_EQ(host.pending.size(), 2u); // connect + first record
    dialogs.EndDialog();
    EXPECT_EQ(Disconnects(9), 1);
    const std::size_t sent = host.sent.size();
    Pump();
    EXPECT_EQ(host.sent.size(), sent);
    EXPECT_TRUE(Codes().empty());
    EXPECT_TRUE(host.localEvents.empty());
    // A new transfer starts cleanly afterwards.
    engine.Download();
    Pump();
    EXPECT_EQ(Codes(), (std::vector<int>{102, 101}));
}

TEST_F(TransferEngineTest, TheScaleListEndsAnUnreachableScaleAsFailed)
{
    items.Add(1, "a");
    items.Add(2, "b");
    UseScales({MakeScale("10.0.0.1", 4, 300), MakeScale("10.0.0.2", 5, 300)});
    scales["10.0.0.1"].always = Answer::Silent;
    engine.Download();
    Pump();
    EXPECT_EQ(engine.CurrentOperation(), kTransferDownload);
    INTERPRETER_PACKET p{};
    p.lpszAddress = "10.0.0.1";
    p.nScaleNo = 4;
    p.wCommand = static_cast<uint16_t>(engine.CurrentOperation());
    engine.EndScaleTransfer(p, 2);
    engine.EndScaleTransfer(p, 2); // a second status change reports nothing more
    EXPECT_EQ(Codes("10.0.0.1"), (std::vector<int>{103}));
    EXPECT_EQ(Codes("10.0.0.2"), (std::vector<int>{102, 101}));
}

// A request that the host does not take (no link control to hand it to) is never answered: every
// operation ends each scale at once as failed, saying why, instead of waiting for ever.
TEST_F(TransferEngineTest, ARequestTheHostDoesNotTakeEndsItsScaleAsFailedAtOnce)
{
    struct Case {
        const char* name;
        int network; // 2 TCP/IP, 1 RS-232
        std::function<int(CTransferEngine&)> start;
        int mode;
    };
    const Case cases[] = {
        {"download", 2, [](CTransferEngine& e) { return e.Download(); }, COMM_MODE_DOWNLOAD},
        {"delete", 2, [](CTransferEngine& e) { return e.DeleteChecked(); }, COMM_MODE_DELETE},
        {"delete all", 2, [](CTransferEngine& e) { return e.DeleteAll(true); }, COMM_MODE_DELETE_ALL},
        {"upload", 2, [](CTransferEngine& e) { return e.Upload(); }, COMM_MODE_UPLOAD},
        {"download on RS-232", 1, [](CTransferEngine& e) { return e.Download(); }, COMM_MODE_DOWNLOAD},
        {"upload on RS-232", 1, [](CTransferEngine& e) { return e.Upload(); }, COMM_MODE_UPLOAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost refusing;
        refusing.takesRequests = false;
        FakeItems rows;
        rows.Add(1, "a");
        rows.Add(2, "b");
        FakeDialogs shown;
        CTransferEngine e{refusing};
        TransferSettings s = engine.Settings();
        s.networkType = c.network;
        e.SetSettings(s);
        e.SetItems(&rows);
        e.SetDialogs(&shown);
        TransferScales t;
        if (c.network == 2) {
            t.checked = c.mode == COMM_MODE_UPLOAD ? std::vector<ScaleNetInfo>{MakeScale("10.0.0.1", 1, 300)}
                                                   : std::vector<ScaleNetInfo>{MakeScale("10.0.0.1", 1, 300),
                                                                               MakeScale("10.0.0.2", 2, 300)};
            t.indexOf = [](const std::string&, int) { return -1; };
        }
        t.listSize = static_cast<int>(t.checked.size()) + 1;
        e.SetScales(t);
        ASSERT_EQ(c.start(e), 1);
        std::vector<int> codes = shown.progress.Codes();
        const std::size_t scaleCount = c.network == 2 ? t.checked.size() : 1;
        ASSERT_EQ(codes.size(), scaleCount) << "one final report per scale, at once";
        for (int code : codes)
            EXPECT_EQ(code, COMM_CODE_NOT_SENT);
        // The status dialog says so in the scale's row and in its status line.
        CCommStatusModel model;
        for (const ScaleNetInfo& scale : t.checked)
            model.AddScale(scale.ipText, scale.scaleId);
        model.Start(c.mode, 2, c.network == 1 || c.mode == COMM_MODE_UPLOAD ? 3 : 1);
        for (const ProgressStep& step : shown.progress.steps) {
            CommStatusRecord r = step.record;
            r.lpszAddress = step.address.c_str();
            model.OnProgress(step.mode, r);
        }
        const std::string said =
            model.GetLayout() == CCommStatusModel::kList ? model.Rows().at(0).count : model.Status();
        EXPECT_NE(said.find("No link to the scale"), std::string::npos) << said;
    }
}

// A scale whose connection fails reports so (state 8, through the scale list) whenever the host
// learns of it: often before the status dialog has started the operation, when the scale has no
// entry yet and the dialog shows nothing; or later, once its first request was sent. Either way that
// scale ends failed, once, nothing more is sent to it, and the other scale goes on to its own end.
TEST_F(TransferEngineTest, AScaleThatCannotBeReachedEndsFailedWhenItsStatusComesBeforeOrAfterTheStart)
{
    struct Case {
        const char* name;
        int network; // 2 TCP/IP, 1 RS-232
        std::function<int(CTransferEngine&)> start;
        bool early; // the status comes before the dialog starts the operation
    };
    std::vector<Case> cases;
    for (bool early : {true, false}) {
        cases.push_back({"download", 2, [](CTransferEngine& e) { return e.Download(); }, early});
        cases.push_back({"delete", 2, [](CTransferEngine& e) { return e.DeleteChecked(); }, early});
        cases.push_back({"delete all", 2, [](CTransferEngine& e) { return e.DeleteAll(true); }, early});
        cases.push_back({"upload", 2, [](CTransferEngine& e) { return e.Upload(); }, early});
        cases.push_back({"download on RS-232", 1, [](CTransferEngine& e) { return e.Download(); }, early});
        cases.push_back({"delete on RS-232", 1, [](CTransferEngine& e) { return e.DeleteChecked(); }, early});
        cases.push_back(
            {"delete all on RS-232", 1, [](CTransferEngine& e) { return e.DeleteAll(true); }, early});
        cases.push_back({"upload on RS-232", 1, [](CTransferEngine& e) { return e.Upload(); }, early});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) +
                     (c.early ? ", status before the start" : ", status after the start"));
        FakeHost link;
        FakeItems rows;
        rows.Add(1, "a");
        rows.Add(2, "b");
        FakeDialogs shown;
        CTransferEngine e{link};
        TransferSettings s = engine.Settings();
        s.networkType = c.network;
        e.SetSettings(s);
        e.SetItems(&rows);
        e.SetDialogs(&shown);
        const bool upload = std::string(c.name).rfind("upload", 0) == 0;
        TransferScales t;
        if (c.network == 2) {
            t.checked = upload ? std::vector<ScaleNetInfo>{MakeScale("10.0.0.1", 1, 300)}
                               : std::vector<ScaleNetInfo>{MakeScale("10.0.0.1", 1, 300),
                                                           MakeScale("10.0.0.2", 2, 300)};
            t.indexOf = [](const std::string&, int) { return -1; };
        }
        t.listSize = static_cast<int>(t.checked.size()) + 1;
        e.SetScales(t);
        std::map<std::string, ScriptedScale> peers;
        peers["10.0.0.2"].items = {{1, "a"}, {2, "b"}};
        // The status of the unreachable scale, as the scale list passes it on.
        auto unreachable = [&e] {
            static char address[] = "10.0.0.1";
            INTERPRETER_PACKET p{};
            p.lpszAddress = address;
            p.nScaleNo = 1;
            switch (e.CurrentOperation()) {
            case kTransferUpload:
                e.EndSingleTransfer(p, 2);
                break;
            case kTransferDownload:
                e.EndScaleTransfer(p, 2);
                break;
            case kTransferDelete:
                e.EndScaleDelete(p, 2);
                break;
            default:
                break;
            }
        };
        if (c.early)
            shown.beforeStart = unreachable;
        ASSERT_EQ(c.start(e), 1);
        if (!c.early)
            unreachable();
        // The reachable scale (RS-232: none) answers; the unreachable one never does.
        int guard = 0;
        while (!link.pending.empty() && ++guard < 1000) {
            SentRequest r = link.pending.front();
            link.pending.pop_front();
            if (!r.IsData() || r.address == "10.0.0.1" || c.network == 1)
                continue;
            if (auto reply = peers[r.address].Reply(r))
                Deliver(e, r, *reply);
        }
        const std::string gone = c.network == 2 ? "10.0.0.1" : "";
        const std::vector<int> codes = shown.progress.Codes(gone);
        if (codes.empty()) {
            ADD_FAILURE() << "the unreachable scale's end never reached the dialog";
            continue;
        }
        EXPECT_EQ(codes.back(), COMM_CODE_FAILED);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), COMM_CODE_FAILED), 1);
        const ProgressStep* failed = shown.progress.Last(COMM_CODE_FAILED, gone);
        ASSERT_NE(failed, nullptr);
        EXPECT_GT(failed->record.nValue, 0) << "the report names the item (or the number) it failed on";
        if (c.network == 2) {
            if (c.early) {
                EXPECT_TRUE(link.DataRequests("10.0.0.1").empty())
                    << "nothing is sent to a scale known unreachable";
            }
            if (!upload) {
                const std::vector<int> other = shown.progress.Codes("10.0.0.2");
                ASSERT_FALSE(other.empty());
                EXPECT_EQ(other.back(), COMM_CODE_DONE);
            }
        }
        // The dialog says the run has ended.
        CCommStatusModel model;
        for (const ScaleNetInfo& scale : t.checked)
            model.AddScale(scale.ipText, scale.scaleId);
        const int mode = shown.setup.mode;
        model.Start(mode, 2, c.network == 1 || upload ? 3 : 1);
        for (const ProgressStep& step : shown.progress.steps) {
            CommStatusRecord r = step.record;
            r.lpszAddress = step.address.c_str();
            model.OnProgress(step.mode, r);
        }
        EXPECT_EQ(model.Button(), "Exit");
        if (model.GetLayout() == CCommStatusModel::kList) {
            EXPECT_EQ(model.DoneScales() + model.FailedScales(), static_cast<int>(model.Rows().size()));
            EXPECT_TRUE(model.Rows().at(0).failed);
        }
    }
}

// On RS-232 a link that went away while the identification was asked for ends the transfer; the
// identification's answer coming after that starts nothing.
TEST_F(TransferEngineTest, OnRs232ALateIdentificationAfterTheLinkEndedSendsNothing)
{
    UseSerial();
    items.Add(1, "a");
    engine.Download();
    ASSERT_EQ(host.DataRequests().size(), 1u);
    const SentRequest identify = host.DataRequests()[0];
    ASSERT_EQ(identify.packet.byDataCode, 61);
    INTERPRETER_PACKET gone{};
    engine.EndScaleTransfer(gone, 2); // the device went: state 22 through the scale list
    EXPECT_EQ(Codes(), (std::vector<int>{103}));
    EXPECT_EQ(dialogs.progress.Last(103)->record.nValue, 1) << "the item it failed on";
    std::vector<uint8_t> answer = scales[""].Identification();
    Deliver(engine, identify, answer);
    EXPECT_EQ(host.Count(241, IP_CMD_WRITE), 0) << "no item goes after the end";
    EXPECT_EQ(Codes(), (std::vector<int>{103}));
}

TEST_F(TransferEngineTest, OnRs232TheIdentificationComesFirstAndEveryItemGoesOnce)
{
    UseSerial();
    items.Add(1, "a");
    items.Add(2, "b");
    ScriptedScale& scale = scales[""];
    engine.Download();
    EXPECT_EQ(dialogs.setup.forcedOneBar, 3);
    Pump();
    ASSERT_GE(host.DataRequests().size(), 1u);
    EXPECT_EQ(host.DataRequests()[0].packet.byDataCode, 61);
    EXPECT_EQ(host.Count(6, 20), 1) << "the connection information follows the identification";
    EXPECT_EQ(engine.IdentifiedModel(), 300);
    // The first record is recorded too: a model-300 scale confirms it without a resend.
    EXPECT_EQ(host.PlusSent("", 3), (std::vector<int>{1, 2}));
    EXPECT_EQ(scale.items.size(), 2u);
    EXPECT_EQ(Codes(), (std::vector<int>{102, 101}));
    const SentRequest first = host.DataRequests("")[1];
    EXPECT_EQ(first.packet.nVersionMajor, 10);
    EXPECT_EQ(first.packet.nVersionMinor, 43);
    EXPECT_EQ(first.packet.byLinkType, LINK_RS232);
}

TEST_F(TransferEngineTest, TheIdentificationRetryCountStartsAgainWithEveryTransfer)
{
    UseSerial();
    items.Add(1, "a");
    ScriptedScale& scale = scales[""];
    scale.identifies = false;
    engine.Download();
    Pump();
    EXPECT_EQ(host.Count(61, 2), 4) << "three retries, then the end";
    EXPECT_EQ(Codes(), (std::vector<int>{103}));
    dialogs.EndDialog();
    engine.Download();
    Pump();
    EXPECT_EQ(host.Count(61, 2), 8) << "the next transfer gets its own retries";
    dialogs.EndDialog();
    scale.identifies = true;
    engine.Download();
    Pump();
    EXPECT_EQ(scale.items.size(), 1u);
}

TEST_F(TransferEngineTest, OnRs232TheFirstDeleteIsRecordedUnderTheLinksKey)
{
    UseSerial();
    items.Add(1, "a");
    items.Add(2, "b");
    scales[""].items = {{1, "a"}, {2, "b"}};
    engine.DeleteChecked();
    Pump();
    EXPECT_EQ(host.PlusSent("", 4), (std::vector<int>{2, 1}));
    EXPECT_TRUE(scales[""].items.empty());
    EXPECT_EQ(Codes().back(), 101);
}

TEST_F(TransferEngineTest, ClassifierTable)
{
    items.Add(1, "a");
    items.Add(2, "b");
    UseScales({MakeScale("10.0.0.1", 1, 300)});
    engine.Download(); // entries for the scale exist; nothing answered yet
    struct Case {
        const char* name;
        uint8_t code;
        uint16_t command;
        uint16_t model;
        int dept;
        int32_t plu;
        const char* text;
        int expected;
    } cases[] = {
        {"identified", 61, 2, 300, 1, 0, "", 9},
        {"identification refused", 62, 2, 300, 0, 0, "", 10},
        {"identification 0xFFFF", 65, 2, 300, 0xFFFF, 0, "", 10},
        {"download confirmed, more rows", 241, 3, 41, 1, 1, "GL", 7},
        {"download key mismatch on 300", 241, 3, 300, 1, 99, "GL", 2},
        {"download key match on 300", 241, 3, 300, 1, 1, "GL", 7},
        {"download E88", 241, 3, 300, 0, 0, "W02:E88", 135},
        {"download E99", 241, 3, 300, 0, 0, "W02:E99", 136},
        {"download other refusal", 241, 3, 300, 0, 0, "W02:E33", 2},
        {"download of another data code", 9, 3, 300, 1, 1, "GL", 2},
        {"delete all on 300", 241, 5, 300, 1, 1, "GL", 2}, // no delete entry for the scale
        {"upload end mark", 241, 2, 300, 0, 0xFFFF, "", 1},
        {"upload E99", 241, 2, 300, 0, 0, "R02:E99", 1},
        {"upload E98", 241, 2, 300, 0, 0, "R02:E98", 13},
        {"upload refusal", 241, 2, 300, 0, 0, "R02:E33", 2},
        {"upload record on 300", 241, 2, 300, 1, 5, "", 7},
        {"upload record on 41", 241, 2, 41, 1, 5, "", 2},
        {"upload record on 90", 241, 2, 90, 1, 5, "", 7},
        {"command outside", 241, 30, 300, 1, 1, "", 2},
        {"file command done", 201, 21, 2600, 1, 0, "", 30},
        {"file command working", 201, 21, 2600, 0, 101, "", 12},
        {"file command busy", 201, 21, 2600, 0, 102, "", 102},
        {"file command failed", 201, 21, 2600, 0, 7, "", 32},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data(PLU_TRANSFER_RECORD_SIZE, 0);
        data[0] = static_cast<uint8_t>(c.dept);
        data[1] = static_cast<uint8_t>(c.dept >> 8);
        std::memcpy(data.data() + 2, &c.plu, 4);
        std::memcpy(data.data() + 7, c.text, std::strlen(c.text));
        INTERPRETER_PACKET p{};
        p.lpszAddress = "10.0.0.1";
        p.nScaleNo = 1;
        p.byDataCode = c.code;
        p.wCommand = c.command;
        p.wDeviceModel = c.model;
        p.lpData = data.data();
        p.wDataLength = static_cast<uint16_t>(data.size());
        EXPECT_EQ(engine.ClassifyTransferResult(p), c.expected) << c.name;
    }
    // A reply too short to carry its key is a refusal, never a read past its end.
    INTERPRETER_PACKET shortReply{};
    uint8_t two[2] = {1, 0};
    shortReply.lpszAddress = "10.0.0.1";
    shortReply.nScaleNo = 1;
    shortReply.byDataCode = 241;
    shortReply.wCommand = 3;
    shortReply.lpData = two;
    shortReply.wDataLength = 2;
    EXPECT_EQ(engine.ClassifyTransferResult(shortReply), 2);
}

TEST_F(TransferEngineTest, TheRawSerialDeleteFrame)
{
    items.Add(300, "a");
    items.Add(0x1000000, "too big");
    ASSERT_EQ(engine.RawDelete(0, 255), 1);
    ASSERT_EQ(host.raw.size(), 1u);
    EXPECT_EQ(host.raw[0].first, 16u | 255u << 16);
    EXPECT_EQ(host.raw[0].second, std::string("C43F13,0100012C\n") + std::string("\0\0\0\0", 4));
    ASSERT_EQ(engine.RawDelete(0, 3), 1);
    EXPECT_EQ(host.raw[1].first, 16u | 3u << 16);
    EXPECT_EQ(engine.RawDelete(1, 255), 0) << "a PLU number wider than six hex digits";
    EXPECT_EQ(engine.RawDelete(2, 255), 0) << "a row past the grid";
    EXPECT_EQ(engine.RawDelete(-1, 255), 0);
    items.Add(7, "b");
    ASSERT_EQ(engine.RawDelete(2, 255), 1);
    EXPECT_EQ(host.raw.back().second, std::string("C43F13,01000007\n") + std::string("\x02\0\0\0", 4));
}

} // namespace

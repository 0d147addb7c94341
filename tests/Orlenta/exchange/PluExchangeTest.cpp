// The FTP item exchange against FTP scales on loopback, with the file command replies fed as the
// library hands them on: the put and the request of each scale, the reply classes and their codes
// and ends, the get of the scale's file on upload, and the failures (a refused login, a missing
// folder, a silent server, a fetch dropped midway, a busy or failing scale, a late reply), after
// each of which nothing of the editor's items changed and no file is left behind.
#include "Orlenta/sheet/Orlentasheet.h"
#include "tests/Orlenta/exchange/ExchangeFixture.h"

using namespace exchangetest;

namespace {

// The local address and the fixed clock of the fixture make up this name; changing either there
// means changing it here.
const std::string kItemFile = "PLU_10.0.0.9_240506070809.txt";
const std::string kReceived = "PLU_127.0.0.2_1_240506070809.txt";

// The first two bytes decide: not zero is done. Otherwise the four bytes behind them are the
// state, with 101 for working, 102 for busy and anything else a failure. Data too short to hold
// what is needed counts as failed.
TEST(FileCommandClass, RepliesClassify)
{
    struct Case {
        const char* name;
        std::string data;
        int want;
    };
    // The last case has 0x65, which is 101, where the state begins, but just one of its four
    // bytes. Taking it for "working" would leave the transfer waiting on a broken reply. The
    // second case has its only set bit in the high byte of the first word.
    const Case cases[] = {
        {"done", Done(), kClassFileDone},
        {"done, any nonzero first word", std::string("\x00\x01", 2), kClassFileDone},
        {"working", State(101), kClassFileWorking},
        {"busy", State(102), kClassBusy},
        {"failed", State(7), kClassFileFailed},
        {"failed, zero", State(0), kClassFileFailed},
        {"no data", "", kClassFileFailed},
        {"one byte", std::string("\x01", 1), kClassFileFailed},
        {"first word 0 and no state", std::string("\x00\x00\x65", 3), kClassFileFailed},
    };
    for (const Case& c : cases) {
        Reply r("127.0.0.2", 1, c.data);
        EXPECT_EQ(CPluExchange::ClassifyFileCommandResult(r()), c.want) << c.name;
    }
}

TEST_F(ExchangeTest, DownloadPutsTheFileAndAsksTheScaleToLoadIt)
{
    StartScales({{"127.0.0.2"}});
    ASSERT_TRUE(
        m_exchange.WritePluTextFile(kPluTextDownload, From({Record(1, "Apple", "x"), Record(2, "Pear")})));
    EXPECT_EQ(m_exchange.ItemFileName(), kItemFile);
    const std::string written = nvtest::ReadFile(Local(kItemFile));
    // The third number counts the lines that follow: two items and one line for the long text of
    // the first make 3. The header is 11 characters and its CR LF makes 13.
    EXPECT_EQ(written.substr(0, 13), "1.0|3|3|949\r\n");

    std::vector<std::string> entries;
    m_exchange.addTransferEntry = [&](int op, const std::string& ip, int no) {
        entries.push_back(std::to_string(op) + ":" + ip + "_" + std::to_string(no));
    };
    ASSERT_TRUE(m_exchange.StartScale(kFtpDownload, "127.0.0.2", 1)) << m_exchange.FtpError();
    EXPECT_EQ(nvtest::ReadFile(OnScale("127.0.0.2", "PLU/PUT/" + kItemFile)), written) << "binary, whole";
    // A successful put adds no report of its own; the connection is the one thing reported until
    // the scale answers.
    EXPECT_EQ(m_host.reports, (std::vector<Report>{{1, kCodeFtpConnected, 0, "127.0.0.2", 1}}));
    EXPECT_EQ(entries, std::vector<std::string>{"2:127.0.0.2_1"});
    ASSERT_EQ(m_host.requests.size(), 1u);
    const SentRequest& q = m_host.requests[0];
    EXPECT_EQ(q.address, "127.0.0.2");
    EXPECT_EQ(q.packet.nScaleNo, 1);
    EXPECT_EQ(q.packet.byLinkType, 1);
    EXPECT_EQ(q.packet.byOption, 1);
    EXPECT_EQ(q.packet.byDataCode, 201);
    EXPECT_EQ(q.packet.wModel, 100);
    EXPECT_EQ(q.packet.wDeviceModel, 2600);
    EXPECT_EQ(q.packet.wCommand, 21);
    // Six bytes in front, then 101 for the file name, which is also the size Name() insists on.
    ASSERT_EQ(q.data.size(), 107u);
    EXPECT_EQ(q.data.substr(0, 6), std::string("\x01\x00\x00\x00\x00\x00", 6));
    EXPECT_EQ(q.Name(), kItemFile);
    // The scale stays pending from its request until a final reply, and this is what lets
    // CodeCommandRecv accept that reply.
    EXPECT_TRUE(m_exchange.IsPending("127.0.0.2", 1));
}

TEST_F(ExchangeTest, OneOfTwoLoginsFailsAndTheOtherScaleGoesOn)
{
    StartScales({{"127.0.0.2"}, {"127.0.0.3", 0}});
    ASSERT_TRUE(m_exchange.WritePluTextFile(kPluTextDownload, From({Record(1, "Apple")})));
    EXPECT_TRUE(m_exchange.StartScale(kFtpDownload, "127.0.0.2", 1));
    EXPECT_FALSE(m_exchange.StartScale(kFtpDownload, "127.0.0.3", 2));
    EXPECT_EQ(m_host.reports, (std::vector<Report>{{1, kCodeFtpConnected, 0, "127.0.0.2", 1},
                                                   {1, kCodeFtpConnectFailed, 0, "127.0.0.3", 2}}));
    ASSERT_EQ(m_host.requests.size(), 1u) << "the failed scale gets nothing more";
    EXPECT_FALSE(m_exchange.IsPending("127.0.0.3", 2));
    EXPECT_FALSE(Exists(OnScale("127.0.0.3", "PLU/PUT/" + kItemFile)));

    // The login of this scale failed, so it never became pending, and a reply in its name must
    // change nothing, not even when it says done.
    Reply stray("127.0.0.3", 2, Done());
    EXPECT_EQ(m_exchange.CodeCommandRecv(stray()), 0) << "no entry: not handled";
    // "Working" is a progress report and not an end: the scale stays pending and the item file
    // stays on disk. The report carries 5, where the connection of the same download carried 1.
    Reply working("127.0.0.2", 1, State(101));
    EXPECT_EQ(m_exchange.CodeCommandRecv(working()), 1);
    EXPECT_EQ(m_host.reports.back(), (Report{5, kCodeBlockDone, 2600, "127.0.0.2", 1}));
    EXPECT_TRUE(m_ends.ends.empty());
    EXPECT_TRUE(Exists(Local(kItemFile)));
    Reply done("127.0.0.2", 1, Done());
    EXPECT_EQ(m_exchange.CodeCommandRecv(done()), 1);
    EXPECT_EQ(m_ends.ends, (std::vector<End>{{"EndScaleTransfer", "127.0.0.2", 1, kClassFileDone}}));
    EXPECT_FALSE(Exists(Local(kItemFile))) << "the written file goes with the last scale's end";
    // The first "done" removed the entry, so the same reply again finds nothing to end and the
    // transfer is not counted twice.
    EXPECT_EQ(m_exchange.CodeCommandRecv(done()), 0) << "a scale that ended takes no further reply";
    EXPECT_EQ(m_ends.ends.size(), 1u);
}

TEST_F(ExchangeTest, AnItemFileThatNoScaleTookIsRemovedAfterTheStart)
{
    StartScales({{"127.0.0.2", 0}, {"127.0.0.3", 0}});
    ASSERT_TRUE(m_exchange.WritePluTextFile(kPluTextDownload, From({Record(1, "Apple")})));
    EXPECT_FALSE(m_exchange.StartScale(kFtpDownload, "127.0.0.2", 1));
    EXPECT_FALSE(m_exchange.StartScale(kFtpDownload, "127.0.0.3", 2));
    // A failed scale does not remove the file, since the next scale in the same start may still
    // need it.
    EXPECT_TRUE(Exists(Local(kItemFile)));
    // Once the start is over and no scale is pending, no reply will come that could remove the
    // file, so it has to be done here.
    m_exchange.EndOfStart();
    EXPECT_FALSE(Exists(Local(kItemFile)));

    // With a scale waiting, the file stays until that scale's end.
    StartScales({{"127.0.0.2"}});
    ASSERT_TRUE(m_exchange.WritePluTextFile(kPluTextDownload, From({Record(1, "Apple")})));
    ASSERT_TRUE(m_exchange.StartScale(kFtpDownload, "127.0.0.2", 1));
    // This time a scale is pending, and it may still be loading the items, so the same call must
    // leave the file alone.
    m_exchange.EndOfStart();
    EXPECT_TRUE(Exists(Local(kItemFile)));
}

// Runs each operation against replies of several classes. Downloads end in one handler and both
// kinds of delete in another; a "working" reply ends nothing and is reported with a number of its
// own for each operation.
TEST_F(ExchangeTest, ReplyClassesEndEachOperationWithItsHandler)
{
    struct Case {
        int operation;
        int kind;
        std::string reply;
        std::vector<Report> reports; // after the connect's 150
        std::vector<End> ends;
    };
    const std::string ip = "127.0.0.2";
    // The ends are written as plain numbers, 30 for done, 32 for failed and 102 for busy, so a
    // constant that is renumbered by mistake is noticed. An empty reply ends as a failure and does
    // not leave the scale waiting.
    const Case cases[] = {
        {kFtpDownload, kPluTextDownload, Done(), {}, {{"EndScaleTransfer", ip, 4, 30}}},
        {kFtpDownload, kPluTextDownload, State(7), {}, {{"EndScaleTransfer", ip, 4, 32}}},
        {kFtpDownload, kPluTextDownload, State(102), {}, {{"EndScaleTransfer", ip, 4, 102}}},
        {kFtpDownload, kPluTextDownload, "", {}, {{"EndScaleTransfer", ip, 4, 32}}},
        {kFtpDelete, kPluTextDelete, Done(), {}, {{"EndScaleDelete", ip, 4, 30}}},
        {kFtpDelete, kPluTextDelete, State(101), {{7, 104, 2600, ip, 4}}, {}},
        {kFtpDelete, kPluTextDelete, State(7), {}, {{"EndScaleDelete", ip, 4, 32}}},
        {kFtpDeleteAll, kPluTextDeleteAll, State(101), {{8, 104, 2600, ip, 4}}, {}},
        {kFtpDeleteAll, kPluTextDeleteAll, State(102), {}, {{"EndScaleDelete", ip, 4, 102}}},
    };
    StartScales({{ip}});
    for (const Case& c : cases) {
        m_host.reports.clear();
        m_ends.ends.clear();
        ASSERT_TRUE(m_exchange.WritePluTextFile(c.kind, From({Record(3, "x")})));
        ASSERT_TRUE(m_exchange.StartScale(c.operation, ip, 4));
        EXPECT_EQ(m_host.reports.front().wParam, CPluExchange::DialogMode(c.operation));
        // The connection's report was checked just above; without it the rest can be compared with
        // the table directly.
        m_host.reports.erase(m_host.reports.begin());
        // Taken before the reply, so that the file can be looked for afterwards whatever the end
        // does to the exchange's own name.
        const std::string name = m_exchange.ItemFileName();
        Reply r(ip, 4, c.reply);
        EXPECT_EQ(m_exchange.CodeCommandRecv(r()), 1);
        EXPECT_EQ(m_host.reports, c.reports) << "operation " << c.operation;
        EXPECT_EQ(m_ends.ends, c.ends) << "operation " << c.operation;
        // The file must be there exactly when nothing ended, which in this table means the
        // "working" replies.
        EXPECT_EQ(Exists(Local(name)), c.ends.empty()) << "operation " << c.operation;
        // Those "working" cases leave their scale pending; this drops the entry so that the next
        // case starts fresh.
        m_exchange.EndExchange();
    }
}

// The reply comes from a 2600 while the settings name 2700, so progress is reported per item and
// not per block. StartScale itself does not look at the model, which is why the transfer can be
// started here at all.
TEST_F(ExchangeTest, TheWorkingCodeFollowsTheFtpModelSetting)
{
    StartScales({{"127.0.0.2"}});
    m_settings.ftpModel = 2700; // no scale takes the file way then; a reply still reports per item
    m_exchange.SetSettings(m_settings);
    ASSERT_TRUE(m_exchange.WritePluTextFile(kPluTextDownload, From({Record(3, "x")})));
    ASSERT_TRUE(m_exchange.StartScale(kFtpDownload, "127.0.0.2", 1));
    Reply r("127.0.0.2", 1, State(101));
    m_exchange.CodeCommandRecv(r());
    EXPECT_EQ(m_host.reports.back().code, kCodeOneItem);
    EXPECT_TRUE(CPluExchange::IsFtpScale(2600, 2600));
    EXPECT_FALSE(CPluExchange::IsFtpScale(2600, 2700));
    // Equal numbers are not enough: 300 is never a scale for the file exchange, even if the
    // settings name it.
    EXPECT_FALSE(CPluExchange::IsFtpScale(300, 300));
}

// With no folders on the scale the login works and the put fails, so two reports follow each
// other, and no command may ask the scale to load a file it does not have.
TEST_F(ExchangeTest, AMissingFolderOnTheScaleIsAFailedPut)
{
    StartScales({{"127.0.0.2", -1, false, {}}});
    ASSERT_TRUE(m_exchange.WritePluTextFile(kPluTextDelete, From({Record(3, "x")})));
    EXPECT_FALSE(m_exchange.StartScale(kFtpDelete, "127.0.0.2", 1));
    EXPECT_EQ(m_host.reports, (std::vector<Report>{{3, kCodeFtpConnected, 0, "127.0.0.2", 1},
                                                   {3, kCodeFtpFailed, 0, "127.0.0.2", 1}}));
    EXPECT_TRUE(m_host.requests.empty());
}

// A scale that breaks off while it takes the item file: what it kept under the file's name is
// removed on a new connection and the row says FTP Fail; a scale switched off midway keeps it, and
// its row says that a part of the file may remain. The scale is never asked to load it.
TEST_F(ExchangeTest, WhatAScaleKeptOfAFailedItemFileIsRemovedOrTheRowSaysItMayRemain)
{
    StartBreakingScales();
    std::vector<PLU_TRANSFER_RECORD> records;
    // The long texts alone come to 50,000 bytes, so plenty of the file is still unsent when the
    // scale breaks off after its first piece.
    for (int plu = 1; plu <= 500; ++plu)
        records.push_back(Record(plu, "Item " + std::to_string(plu), std::string(100, 'x')));
    ASSERT_TRUE(m_exchange.WritePluTextFile(kPluTextDownload, From(records)));
    struct Case {
        const char* host;
        int code;
        bool left;
    };
    for (const Case& c :
         {Case{"127.0.0.5", kCodeFtpFailed, false}, Case{"127.0.0.6", kCodeFtpFailedPartLeft, true}}) {
        SCOPED_TRACE(c.host);
        m_host.reports.clear();
        EXPECT_FALSE(m_exchange.StartScale(kFtpDownload, c.host, 1));
        // Both scales connect, and the difference lies in the second report. On the first the
        // clean-up finds a server to log in to again; on the other there is none, and the person
        // at the editor has to be told.
        EXPECT_EQ(m_host.reports,
                  (std::vector<Report>{{1, kCodeFtpConnected, 0, c.host, 1}, {1, c.code, 0, c.host, 1}}));
        EXPECT_EQ(Exists(OnScale(c.host, "PLU/PUT/" + kItemFile)), c.left) << m_exchange.FtpError();
        EXPECT_TRUE(m_host.requests.empty());
    }
}

// A server that never answers must not hold up the run: it is reported like a refused login, with
// no "connected" before it.
TEST_F(ExchangeTest, ASilentServerIsAConnectFailureAfterItsTimeOut)
{
    StartScales({{"127.0.0.3", -1, true}});
    m_settings.connectTimeoutMs = 300; // the 20 s of the scales, shortened for the test
    // Needed after the change, since StartScales has already passed the settings on with the long
    // time-out.
    m_exchange.SetSettings(m_settings);
    // Deleting all items takes no records, so an empty source is enough to write the file.
    ASSERT_TRUE(m_exchange.WritePluTextFile(kPluTextDeleteAll, {}));
    EXPECT_FALSE(m_exchange.StartScale(kFtpDeleteAll, "127.0.0.3", 1));
    EXPECT_EQ(m_host.reports, (std::vector<Report>{{4, kCodeFtpConnectFailed, 0, "127.0.0.3", 1}}));
    EXPECT_TRUE(m_host.requests.empty());
}

// Nothing was written, so there is no file to send. The start must fail as a put and must not ask
// the scale to load an empty name.
TEST_F(ExchangeTest, NoItemFileNoPut)
{
    StartScales({{"127.0.0.2"}});
    EXPECT_FALSE(m_exchange.StartScale(kFtpDownload, "127.0.0.2", 1));
    EXPECT_EQ(m_host.reports.back().code, kCodeFtpFailed);
    EXPECT_TRUE(m_host.requests.empty());
}

// ---------------------------------------------------------------------------------------------
// Upload

const std::string kScaleItems = "1.0|3|3|949\r\n"
                                "11|1.0.1.0|1|41|1|0|Plum||||||||||||||||||||0|\r\n"
                                "23|1.0.1.0|1|41|first&CR&second\r\n"
                                "11|1.0.1.0|1|42|2|0|Fig\r\n";

// An upload goes the other way round: the scale is first asked to write a file under a name the
// exchange chose, and the file is fetched when the scale reports that it is done.
TEST_F(ExchangeTest, UploadFetchesTheScalesFileReadsItAndCleansUp)
{
    StartScales({{"127.0.0.2"}});
    ASSERT_TRUE(m_exchange.StartUpload("127.0.0.2", 1));
    EXPECT_EQ(m_host.reports, (std::vector<Report>{{0, kCodeFtpConnected, 0, "127.0.0.2", 1}}));
    ASSERT_EQ(m_host.requests.size(), 1u);
    EXPECT_EQ(m_host.requests[0].packet.byDataCode, 11);
    EXPECT_EQ(m_host.requests[0].Name(), kReceived);

    // The scale writes its items, then reports working and done.
    const std::string onScale = OnScale("127.0.0.2", "PLU/Get/" + kReceived);
    // Written after the request and before the replies, as a scale would do it.
    m_dir.Write("scales/127.0.0.2/PLU/Get/" + kReceived, kScaleItems);
    Reply working("127.0.0.2", 1, State(101), 11);
    EXPECT_EQ(m_exchange.CodeCommandRecv(working()), 1);
    EXPECT_EQ(m_host.reports.back(), (Report{6, kCodeBlockDone, 2600, "127.0.0.2", 1}));
    Reply done("127.0.0.2", 1, Done(), 11);
    // The whole second half happens inside this call: fetching the file, storing its items,
    // deleting it on the scale and here, and reporting the end.
    EXPECT_EQ(m_exchange.CodeCommandRecv(done()), 1);

    // Three lines give two items: the line starting with 23 carries the long text of PLU 41 and is
    // joined to that item as field 99, with &CR& turned back into a line break.
    ASSERT_EQ(m_stored.size(), 2u);
    EXPECT_EQ(m_stored[0].PluNumber(), 41);
    EXPECT_EQ(m_stored[0].fields.at(10), "Plum");
    EXPECT_EQ(m_stored[0].fields.at(99), "first\r\nsecond");
    EXPECT_EQ(m_stored[1].fields.at(10), "Fig");
    EXPECT_EQ(m_ends.ends, (std::vector<End>{{"EndSingleTransfer", "127.0.0.2", 1, kClassFileDone}}));
    EXPECT_FALSE(Exists(onScale)) << "deleted on the scale";
    EXPECT_FALSE(Exists(Local(kReceived))) << "the received file goes with the end";
    // No name is left over, so a later look at it cannot lead to a file that is gone.
    EXPECT_TRUE(m_exchange.ReceivedFileName().empty());
}

// In each case nothing may be stored, not even items that had arrived before the fault, and the
// transfer must end exactly once with the right class.
TEST_F(ExchangeTest, AnUploadWhoseFileDoesNotComeChangesNothingAndFails)
{
    struct Case {
        const char* name;
        Scale scale;
        bool scaleWrites;
        std::string reply;
        int wantClass;
        bool fileStaysOnScale;
        std::vector<int> codes; // after the 150 of the start
    };
    // The dropped fetch stops after 40 bytes, which is the header of 13 and the start of the first
    // item. That piece already contains the name "Plum", so reading it would store a wrong item.
    const Case cases[] = {
        {"the scale wrote no file", {"127.0.0.2"}, false, Done(), kClassFileFailed, false, {}},
        {"the fetch is dropped midway",
         {"127.0.0.2", -1, false, {"PLU/Get"}, 40},
         true,
         Done(),
         kClassFileFailed,
         true,
         {}},
        {"the login for the fetch is refused", {"127.0.0.2", 0}, true, Done(), kClassFileFailed, true, {151}},
        {"the scale is busy", {"127.0.0.2"}, true, State(102), kClassBusy, true, {}},
        {"the scale failed", {"127.0.0.2"}, true, State(9), kClassFileFailed, true, {}},
    };
    for (const Case& c : cases) {
        // The servers are stopped before their folders are removed, and the folders go so that a
        // file left by the previous case cannot satisfy this one.
        m_peers.Stop();
        m_dir.Remove("scales");
        m_host = FakeHost{};
        m_ends.ends.clear();
        m_stored.clear();
        StartScales({c.scale});
        // This succeeds even for the scale that refuses each login: the exchange logs in when it
        // fetches the file, and the refusal shows up as code 151 after the reply.
        ASSERT_TRUE(m_exchange.StartUpload("127.0.0.2", 1));
        if (c.scaleWrites)
            m_dir.Write("scales/127.0.0.2/PLU/Get/" + kReceived, kScaleItems);
        Reply r("127.0.0.2", 1, c.reply, 11);
        EXPECT_EQ(m_exchange.CodeCommandRecv(r()), 1) << c.name;
        EXPECT_TRUE(m_stored.empty()) << c.name;
        EXPECT_EQ(m_ends.ends, (std::vector<End>{{"EndSingleTransfer", "127.0.0.2", 1, c.wantClass}}))
            << c.name;
        std::vector<int> codes;
        // Starts at 1 to skip the report made by StartUpload.
        for (std::size_t i = 1; i < m_host.reports.size(); ++i)
            codes.push_back(m_host.reports[i].code);
        EXPECT_EQ(codes, c.codes) << c.name;
        // A file is deleted on the scale after it was fetched completely, so after any failure the
        // scale's copy is still there for another try.
        EXPECT_EQ(Exists(OnScale("127.0.0.2", "PLU/Get/" + kReceived)), c.fileStaysOnScale) << c.name;
        EXPECT_FALSE(Exists(Local(kReceived))) << c.name;
        // The unfinished copy must not stay behind under a name with ".part" either.
        EXPECT_FALSE(Exists(Local(kReceived) + ".part")) << c.name;
    }
}

TEST_F(ExchangeTest, RepliesAfterTheDialogEndedAreIgnored)
{
    StartScales({{"127.0.0.2"}});
    ASSERT_TRUE(m_exchange.StartUpload("127.0.0.2", 1));
    // The file is ready to be fetched, so nothing but the ended exchange can be the reason that no
    // item is stored.
    m_dir.Write("scales/127.0.0.2/PLU/Get/" + kReceived, kScaleItems);
    m_exchange.EndExchange();
    Reply done("127.0.0.2", 1, Done(), 11);
    EXPECT_EQ(m_exchange.CodeCommandRecv(done()), 0);
    EXPECT_TRUE(m_stored.empty());
    EXPECT_TRUE(m_ends.ends.empty());
    Reply other("127.0.0.2", 1, Done(), 11);
    // The call on the next line refreshes address and data and leaves this command as set.
    other.packet.wCommand = IP_CMD_WRITE;
    EXPECT_EQ(m_exchange.CodeCommandRecv(other()), 0) << "not a file command";
}

// ---------------------------------------------------------------------------------------------
// Pictures

PluRow PictureRow(const std::string& name)
{
    PluRow r;
    r.Set(2, "1");
    r.Set(101, name);
    return r;
}

TEST_F(ExchangeTest, PicturesGoToEveryScale)
{
    StartScales({{"127.0.0.2"}, {"127.0.0.3"}});
    // CR LF and a NUL inside the picture would be changed or cut by a text transfer. The length of
    // 6 is needed because of that NUL.
    m_dir.Write("pictures/a.jpg", std::string("\xFF\xD8\r\n\0a", 6));
    // Lies next to the pictures folder, just where "../secret" leads from it.
    m_dir.Write("secret", "not a picture");
    const PluRow a = PictureRow("a.jpg"), missing = PictureRow("missing.jpg"), up = PictureRow("../secret"),
                 none = PictureRow("");
    // Rows with a missing file, a path out of the folder or no name are passed over and do not
    // make the run fail. The blank behind the second address must be trimmed before connecting.
    EXPECT_TRUE(m_exchange.OnPluImageDownload({&a, &missing, &up, &none}, true, {"127.0.0.2", "127.0.0.3 "}));
    for (const char* host : {"127.0.0.2", "127.0.0.3"}) {
        EXPECT_EQ(nvtest::ReadFile(OnScale(host, "picture/a.jpg")), std::string("\xFF\xD8\r\n\0a", 6));
        EXPECT_FALSE(Exists(OnScale(host, "picture/missing.jpg")));
        // Where the file would land if the "../" were kept in the name on the scale's side.
        EXPECT_FALSE(Exists(OnScale(host, "secret")));
    }
    EXPECT_EQ(m_ui.MessageTexts(), std::vector<std::string>{"PLU Picture Download Complete!"});
    // The mask picks the icon out of the message box type; the buttons are in the lower four bits.
    EXPECT_EQ(m_ui.Prompts().back().type & 0xF0u, plat::MB_ICONINFORMATION);
}

TEST_F(ExchangeTest, APictureRunIsCompleteOnlyWhenEveryScaleTookItsPictures)
{
    // The scale that fails is the first: the last scale's success does not hide it.
    StartScales({{"127.0.0.3", 0}, {"127.0.0.2"}});
    m_dir.Write("pictures/a.jpg", "jpeg");
    const PluRow a = PictureRow("a.jpg");
    // The run goes on to the second scale after the first failed, and the result still remembers
    // the failure.
    EXPECT_FALSE(m_exchange.OnPluImageDownload({&a}, true, {"127.0.0.3", "127.0.0.2"}));
    EXPECT_TRUE(Exists(OnScale("127.0.0.2", "picture/a.jpg")));
    EXPECT_EQ(m_ui.MessageTexts(),
              std::vector<std::string>{"Some PLU Picture Failed!\n Please Check PLU Picture."});
    EXPECT_EQ(m_ui.Prompts().back().type & 0xF0u, plat::MB_ICONERROR);
}

// Pictures the scales break off: the part a scale kept is removed on a new connection; a scale
// switched off midway keeps it, and the message names the scale and the picture.
TEST_F(ExchangeTest, WhatAScaleKeptOfAFailedPictureIsRemovedOrTheMessageSaysItMayRemain)
{
    StartBreakingScales();
    // Large enough to be cut off midway. The blank and the umlaut show that the name is the same
    // on the scale's disk, in the clean-up and in the message.
    m_dir.Write("pictures/rot äpfel.jpg", std::string(300000, 'j'));
    const PluRow a = PictureRow("rot äpfel.jpg");
    EXPECT_FALSE(m_exchange.OnPluImageDownload({&a}, true, {"127.0.0.5", "127.0.0.6"}));
    EXPECT_FALSE(Exists(OnScale("127.0.0.5", "picture/rot äpfel.jpg")));
    EXPECT_TRUE(Exists(OnScale("127.0.0.6", "picture/rot äpfel.jpg")));
    // Both scales failed, but the message names just the one whose partial file could not be
    // removed; on the other nothing is left to look for.
    EXPECT_EQ(m_ui.MessageTexts(),
              std::vector<std::string>{
                  "Some PLU Picture Failed!\n Please Check PLU "
                  "Picture.\nA partial file may remain on the scales:\n127.0.0.6: rot äpfel.jpg"});
}

TEST_F(ExchangeTest, PicturesNeedARowAndAScale)
{
    const PluRow a = PictureRow("a.jpg");
    // Replaces one text and hands back the default for the rest, which shows that the message for
    // a missing scale is looked up by its key.
    m_exchange.caption = [](const std::string&, const std::string& key, const std::string& def) {
        return key == "MSG_DOWN01" ? "Pick a scale" : def;
    };
    // No scales are started in this test: both calls are refused before a connection is tried.
    EXPECT_FALSE(m_exchange.OnPluImageDownload({}, true, {"127.0.0.2"}));
    EXPECT_FALSE(m_exchange.OnPluImageDownload({&a}, true, {}));
    EXPECT_EQ(m_ui.MessageTexts(), (std::vector<std::string>{"You must select a PLU!", "Pick a scale"}));
    for (const auto& p : m_ui.Prompts())
        EXPECT_EQ(p.caption, "Norvale");
}

TEST_F(ExchangeTest, TheSheetPassesRepliesAndTheImageButtonOn)
{
    StartScales({{"127.0.0.2"}});
    m_dir.Write("pictures/a.jpg", "jpeg");
    const PluRow a = PictureRow("a.jpg");
    COrlentasheet sheet;
    // The temporary Reply lives until the end of the whole expression, so its packet is valid
    // during the call.
    EXPECT_EQ(sheet.OnCommandReply(Reply("127.0.0.2", 1, Done())()), 0) << "no exchange yet";
    PluFieldDef picture;
    // Field 101 is the one PictureRow fills; the definition tells the sheet about it before the
    // image button is used.
    picture.fieldNo = 101;
    picture.identifier = 101;
    sheet.SetFieldDefs({picture});
    SheetCheckedSources sources;
    sources.checkedScales = [] {
        ScaleNetInfo s{};
        std::strcpy(s.ipText, "127.0.0.2");
        return std::vector<ScaleNetInfo>{s};
    };
    sources.checkedRows = [&] { return std::vector<const PluRow*>{&a}; };
    sheet.SetCheckedSources(sources);
    // The sheet is given a pointer to the fixture's exchange, which outlives this local sheet.
    sheet.SetFileExchange(&m_exchange);
    sheet.OnPluImageDownload();
    EXPECT_EQ(nvtest::ReadFile(OnScale("127.0.0.2", "picture/a.jpg")), "jpeg");
    EXPECT_EQ(m_ui.MessageTexts(), std::vector<std::string>{"PLU Picture Download Complete!"});

    ASSERT_TRUE(m_exchange.WritePluTextFile(kPluTextDownload, From({Record(1, "x")})));
    ASSERT_TRUE(m_exchange.StartScale(kFtpDownload, "127.0.0.2", 1));
    Reply done("127.0.0.2", 1, Done());
    // The sheet returns what the exchange answered, so 1 shows that the reply reached it and was
    // handled; the end recorded below confirms it.
    EXPECT_EQ(sheet.OnCommandReply(done()), 1);
    EXPECT_EQ(m_ends.ends.size(), 1u);
}

} // namespace

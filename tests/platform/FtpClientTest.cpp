// The FTP client against the FTP peer (pyftpdlib) on loopback addresses.
#include "platform/FtpClient.h"

#include "tests/peers/FtpPeer.h"
#include "tests/platform/PlatformTestSupport.h"
#include "tests/support/FaultLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using nvtest::ReadFile;

namespace {

// Builds n pseudo-random bytes. The same seed gives the same string on every run, because the
// output of mt19937 is fixed by the standard, so a mismatch can be reproduced. With n above 8 the
// first six bytes are overwritten. The explicit length 6 there is needed because the literal holds
// a zero byte: built without it, the string would stop after four characters. Strings of 8 bytes
// or fewer stay purely random.
std::string Bytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xFF);
    // Line ends and zero bytes that a text-mode transfer would change.
    if (n > 8)
        s.replace(0, 6, std::string("\r\n\n\r\0\x1a", 6));
    return s;
}

// Binary mode stops a platform from translating line ends, so the disk holds exactly data. An
// existing file is replaced, the folder must already exist, and the stream closes on return, so a
// client or server can read the file at once.
void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary);
    out << data;
}

// Matches a whole transcript line, not a part of one. Commands the client sent are recorded with
// "> " in front, so a caller must pass that prefix and the complete arguments.
bool TranscriptHas(const plat::FtpClient& c, const std::string& line)
{
    const auto& t = c.Transcript();
    return std::find(t.begin(), t.end(), line) != t.end();
}

// Gives each test its own server, root folder and client that is not yet connected, so a test can
// prepare files on the server's disk before it logs in.
class FtpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FtpPeerOptions o;
        o.host = "127.0.0.2";
        o.root = m_temp.Path("server");
        o.folders = {"movie"};
        // The second user has a home below the root, which lets a test tell a login folder that
        // was really asked for from an assumed "/".
        o.users = {FtpPeer::DefaultUser(), {"other", "secret", "other", "/home/other"}};
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // peer that did not start. The port is read from the peer after this, once it is running.
        ASSERT_TRUE(m_peer.Start(o)) << m_peer.Error();
        m_client.SetPort(m_peer.Port());
        m_client.SetConnectTimeoutMs(10000);
        m_client.SetResponseTimeoutMs(10000);
    }

    bool Login() { return m_client.Connect("127.0.0.2", "zev", "wirmo735hpd"); }
    // Turns a path relative to the server's root into one on the local disk, so tests can check
    // what the server holds without asking the client under test.
    std::string Server(const std::string& rel) const { return m_peer.Root() + "/" + rel; }

    // Members are destroyed in reverse order: the client goes first, then the peer, and the folder
    // that the peer serves last. Keep this order when adding members.
    nvtest::TempFolder m_temp{"ftp"};
    FtpPeer m_peer;
    plat::FtpClient m_client;
};

TEST_F(FtpClientTest, LogsInAndKnowsTheLoginFolder)
{
    ASSERT_TRUE(Login()) << m_client.Error();
    EXPECT_TRUE(m_client.IsConnected());
    EXPECT_EQ(m_client.LoginFolder(), "/");
    std::string pwd;
    ASSERT_TRUE(m_client.GetCurrentDirectory(pwd)) << m_client.Error();
    EXPECT_EQ(pwd, "/");
    // The password never shows in the transcript.
    EXPECT_TRUE(TranscriptHas(m_client, "> PASS ****"));
}

TEST_F(FtpClientTest, LoginFolderOtherThanTheRoot)
{
    ASSERT_TRUE(m_client.Connect("127.0.0.2", "other", "secret")) << m_client.Error();
    EXPECT_EQ(m_client.LoginFolder(), "/home/other");
}

TEST_F(FtpClientTest, RefusedLoginIsAFailureWithTheServersReply)
{
    // The TCP connection works here and the refusal comes from the login, so this covers a
    // different path from an address without a server. The reply code stays readable although the
    // client ends up disconnected.
    EXPECT_FALSE(m_client.Connect("127.0.0.2", "zev", "wrong"));
    EXPECT_FALSE(m_client.IsConnected());
    EXPECT_NE(m_client.Error().find("refused"), std::string::npos) << m_client.Error();
    EXPECT_EQ(m_client.LastReplyCode(), 530);
}

TEST_F(FtpClientTest, NoServerAtTheAddressIsAConnectFailure)
{
    EXPECT_FALSE(m_client.Connect("127.0.0.9", "zev", "wirmo735hpd"));
    EXPECT_NE(m_client.Error().find("Cannot connect to 127.0.0.9"), std::string::npos) << m_client.Error();
}

TEST_F(FtpClientTest, ChangingToAMissingFolderFailsAndKeepsTheConnection)
{
    ASSERT_TRUE(Login());
    // A refused command is an answer, not a lost connection: the call returns false, the reply
    // code and the quoted folder name explain it, and the session goes on.
    EXPECT_FALSE(m_client.SetCurrentDirectory("picture"));
    EXPECT_EQ(m_client.LastReplyCode(), 550);
    EXPECT_NE(m_client.Error().find("\"picture\""), std::string::npos) << m_client.Error();
    EXPECT_TRUE(m_client.IsConnected());
    // The relative name also proves that the refused change moved nothing: from "/" it leads to
    // "/movie", which is checked below.
    ASSERT_TRUE(m_client.SetCurrentDirectory("movie")) << m_client.Error();
    std::string pwd;
    ASSERT_TRUE(m_client.GetCurrentDirectory(pwd));
    EXPECT_EQ(pwd, "/movie");
}

TEST_F(FtpClientTest, CreatesFoldersAndReportsAnExistingOne)
{
    ASSERT_TRUE(Login());
    ASSERT_TRUE(m_client.CreateDirectory("picture")) << m_client.Error();
    EXPECT_TRUE(fs::is_directory(Server("picture")));
    // An existing folder counts as a failure. A caller that just wants the folder to be there has
    // to accept this false and go by whether the change into it succeeds, as the last check does.
    EXPECT_FALSE(m_client.CreateDirectory("picture"));
    EXPECT_TRUE(m_client.IsConnected());
    EXPECT_TRUE(m_client.SetCurrentDirectory("picture")) << m_client.Error();
}

TEST_F(FtpClientTest, StoresIntoTheCurrentFolderByteForByte)
{
    const std::string data = Bytes(300000, 1);
    WriteFile(m_temp.Path("promo.avi"), data);
    ASSERT_TRUE(Login());
    ASSERT_TRUE(m_client.SetCurrentDirectory("movie"));
    // The remote name is relative to the folder set before, so the data must turn up under movie
    // and not in the root.
    ASSERT_TRUE(m_client.PutFile(m_temp.Path("promo.avi"), "promo.avi")) << m_client.Error();
    EXPECT_EQ(ReadFile(Server("movie/promo.avi")), data);
    // Later calls stay in the folder: the connection and its current folder are kept.
    WriteFile(m_temp.Path("second.avi"), "two");
    ASSERT_TRUE(m_client.PutFile(m_temp.Path("second.avi"), "second.avi")) << m_client.Error();
    EXPECT_EQ(ReadFile(Server("movie/second.avi")), "two");
    // If the client had logged in again between the two stores, it would be back in "/" and the
    // second file would lie here.
    EXPECT_FALSE(fs::exists(Server("second.avi")));
    // An empty file is a file too.
    WriteFile(m_temp.Path("empty.avi"), "");
    ASSERT_TRUE(m_client.PutFile(m_temp.Path("empty.avi"), "empty.avi")) << m_client.Error();
    EXPECT_TRUE(fs::is_regular_file(Server("movie/empty.avi")));
    EXPECT_EQ(fs::file_size(Server("movie/empty.avi")), 0u);
    // One login and one folder change: nothing was sent behind the caller's back.
    const auto& t = m_client.Transcript();
    // rfind with position 0 tests the start of the line, so a CWD with any argument is counted.
    // One is expected, from the explicit change to movie. USER is compared as a whole line below,
    // since its argument is known.
    EXPECT_EQ(
        std::count_if(t.begin(), t.end(), [](const std::string& l) { return l.rfind("> CWD", 0) == 0; }), 1);
    EXPECT_EQ(std::count(t.begin(), t.end(), "> USER zev"), 1);
    EXPECT_EQ(std::count(t.begin(), t.end(), "> PORT"), 0);
}

TEST_F(FtpClientTest, AMissingLocalFileFailsWithoutSendingAndKeepsTheConnection)
{
    ASSERT_TRUE(Login());
    // The local file is looked for before the server is involved. Were STOR sent first, the server
    // could be left with an empty absent.jpg, which the check on the server's disk would find.
    EXPECT_FALSE(m_client.PutFile(m_temp.Path("absent.jpg"), "absent.jpg"));
    EXPECT_NE(m_client.Error().find("absent.jpg"), std::string::npos);
    EXPECT_FALSE(fs::exists(Server("absent.jpg")));
    EXPECT_TRUE(m_client.IsConnected());
    std::string pwd;
    EXPECT_TRUE(m_client.GetCurrentDirectory(pwd));
}

TEST_F(FtpClientTest, ARefusedStoreIsAFailureAndTheNextOneWorks)
{
    WriteFile(m_temp.Path("a.jpg"), "picture");
    ASSERT_TRUE(Login());
    // A folder of that name is in the way.
    EXPECT_FALSE(m_client.PutFile(m_temp.Path("a.jpg"), "movie"));
    // Dividing by 100 keeps the class of the reply: 550 and 553 both give 5, a permanent refusal.
    // The exact code is left open.
    EXPECT_EQ(m_client.LastReplyCode() / 100, 5) << m_client.Error();
    ASSERT_TRUE(m_client.IsConnected());
    ASSERT_TRUE(m_client.SetCurrentDirectory("movie")) << m_client.Error();
    // The same local file goes through now, which shows that the refused store left no half-open
    // transfer or unread reply on the control connection.
    ASSERT_TRUE(m_client.PutFile(m_temp.Path("a.jpg"), "a.jpg")) << m_client.Error();
    EXPECT_EQ(ReadFile(Server("movie/a.jpg")), "picture");
}

TEST_F(FtpClientTest, FetchesAFileAndLeavesNothingForAMissingOne)
{
    const std::string data = Bytes(70000, 2);
    // Written straight to the server's disk, so the fetch is tested without relying on PutFile.
    WriteFile(Server("movie/clip.avi"), data);
    ASSERT_TRUE(Login());
    ASSERT_TRUE(m_client.SetCurrentDirectory("movie"));
    ASSERT_TRUE(m_client.GetFile("clip.avi", m_temp.Path("clip.avi"))) << m_client.Error();
    EXPECT_EQ(ReadFile(m_temp.Path("clip.avi")), data);
    EXPECT_FALSE(m_client.GetFile("none.avi", m_temp.Path("none.avi")));
    EXPECT_EQ(m_client.LastReplyCode(), 550);
    EXPECT_FALSE(fs::exists(m_temp.Path("none.avi")));
    // A fetch collects its data in a file with ".part" added to the local name and renames it once
    // complete. Both names are checked, because a failed fetch must leave neither.
    EXPECT_FALSE(fs::exists(m_temp.Path("none.avi.part")));
}

TEST_F(FtpClientTest, DeletesAFileAndReportsAMissingOne)
{
    WriteFile(Server("movie/old.txt"), "old");
    ASSERT_TRUE(Login());
    ASSERT_TRUE(m_client.SetCurrentDirectory("movie"));
    ASSERT_TRUE(m_client.RemoveFile("old.txt")) << m_client.Error();
    EXPECT_FALSE(fs::exists(Server("movie/old.txt")));
    EXPECT_FALSE(m_client.RemoveFile("old.txt"));
    EXPECT_EQ(m_client.LastReplyCode(), 550);
    EXPECT_TRUE(m_client.IsConnected()) << "a refused delete keeps the connection";
    // With the line break sent as it is, the server would read a second command. The name has to
    // be refused as a whole, not cut at the break.
    EXPECT_FALSE(m_client.RemoveFile("a\r\nDELE b"));
}

TEST_F(FtpClientTest, RenamesOverAnExistingFileAndReportsAMissingOne)
{
    // Different contents in the two files show which one survives: after the rename status.ini
    // must read "new".
    WriteFile(Server("movie/new.ini"), "new");
    WriteFile(Server("movie/status.ini"), "old");
    ASSERT_TRUE(Login());
    ASSERT_TRUE(m_client.SetCurrentDirectory("movie"));
    ASSERT_TRUE(m_client.RenameFile("new.ini", "status.ini")) << m_client.Error();
    EXPECT_EQ(ReadFile(Server("movie/status.ini")), "new");
    EXPECT_FALSE(fs::exists(Server("movie/new.ini")));
    // The source is gone after the first rename, so RNFR is refused. RNTO still follows, and its
    // 503 is the code that remains, not the answer to RNFR. Code that looks for a missing source
    // must expect this.
    EXPECT_FALSE(m_client.RenameFile("new.ini", "status.ini"));
    EXPECT_EQ(m_client.LastReplyCode(), 503) << m_client.Error(); // RNTO without an accepted RNFR
    EXPECT_TRUE(m_client.IsConnected()) << "a refused rename keeps the connection";
    EXPECT_EQ(ReadFile(Server("movie/status.ini")), "new");
    // The target name is checked as well as the source. Here the source exists, so the line break
    // is what makes the call fail.
    EXPECT_FALSE(m_client.RenameFile("status.ini", "x\r\nDELE status.ini"));
}

TEST_F(FtpClientTest, ListsTheCurrentFolderAfresh)
{
    WriteFile(Server("movie/b.txt"), "b");
    WriteFile(Server("movie/a name.txt"), "a");
    fs::create_directories(Server("movie/sub"));
    ASSERT_TRUE(Login());
    ASSERT_TRUE(m_client.SetCurrentDirectory("movie"));
    std::vector<plat::FtpClient::Entry> entries;
    ASSERT_TRUE(m_client.ListFolder(entries)) << m_client.Error();
    std::vector<std::string> seen;
    // A slash is added to folders so that one comparison checks both names and kinds. Sorting
    // follows because the order of a listing is up to the server.
    for (const plat::FtpClient::Entry& e : entries)
        seen.push_back(e.name + (e.folder ? "/" : ""));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"a name.txt", "b.txt", "sub/"}));
    // A file that appears later is in the next listing; the connection serves on.
    WriteFile(Server("movie/c.txt"), "c");
    ASSERT_TRUE(m_client.ListFolder(entries)) << m_client.Error();
    // The listing replaces what the vector held: three old entries and c.txt make 4, while
    // appending would give 3 + 4 = 7.
    EXPECT_EQ(entries.size(), 4u);
    ASSERT_TRUE(m_client.GetFile("c.txt", m_temp.Path("c.txt"))) << m_client.Error();
    EXPECT_EQ(ReadFile(m_temp.Path("c.txt")), "c");
}

// A server that does not know MLSD answers 500: the listing falls back on the names alone (NLST),
// and the connection serves on.
TEST(FtpClientOlderServer, ListsByNamesWhenMlsdIsUnknown)
{
    // This test starts its own peer because noMlsd has to be set before the start, and the
    // fixture's peer is already running with MLSD when a test body begins.
    nvtest::TempFolder temp{"ftp-nlst"};
    FtpPeerOptions o;
    o.host = "127.0.0.2";
    o.root = temp.Path("server");
    o.folders = {"movie"};
    o.noMlsd = true;
    FtpPeer peer;
    ASSERT_TRUE(peer.Start(o)) << peer.Error();
    WriteFile(peer.Root() + "/movie/b.txt", "b");
    WriteFile(peer.Root() + "/movie/a name.txt", "a");
    plat::FtpClient client;
    client.SetPort(peer.Port());
    client.SetConnectTimeoutMs(10000);
    client.SetResponseTimeoutMs(10000);
    ASSERT_TRUE(client.Connect("127.0.0.2", "zev", "wirmo735hpd")) << client.Error();
    ASSERT_TRUE(client.SetCurrentDirectory("movie"));
    std::vector<plat::FtpClient::Entry> entries;
    ASSERT_TRUE(client.ListFolder(entries)) << client.Error();
    EXPECT_TRUE(TranscriptHas(client, "> MLSD")) << "MLSD is tried first";
    EXPECT_TRUE(TranscriptHas(client, "> NLST")) << "then the names alone";
    std::vector<std::string> seen;
    for (const plat::FtpClient::Entry& e : entries) {
        seen.push_back(e.name);
        // NLST returns bare names, so the folder flag stays false for whatever it lists. A caller
        // cannot take false as proof of a file on such a server.
        EXPECT_FALSE(e.folder) << "names alone say nothing of folders";
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"a name.txt", "b.txt"}));
    ASSERT_TRUE(client.GetFile("b.txt", temp.Path("b.txt"))) << client.Error();
    EXPECT_EQ(ReadFile(temp.Path("b.txt")), "b");
}

// Active mode: anyone may connect to the port the client listens on. Another host that connects
// first (here another loopback address, as a local user or a host on the LAN) is refused, and the
// transfer fails naming it; the server's own data connection, which comes from its control
// address, is taken as before.
TEST(FtpClientActiveMode, ADataConnectionFromAnotherAddressIsRefused)
{
    nvtest::TempFolder temp{"ftp-thief"};
    // Each case is one kind of transfer that needs a data connection. The outcome is returned
    // instead of checked inside, because the same case must fail in one round and succeed in the
    // other.
    struct Case {
        const char* name;
        std::function<bool(plat::FtpClient&)> transfer;
    };
    // Shared by both rounds. The round with the foreign connection runs first, so the file cannot
    // yet hold the "b" that the honest round fetches.
    const std::string local = temp.Path("fetched.txt");
    const std::vector<Case> cases = {
        {"a listing",
         [](plat::FtpClient& c) {
             std::vector<plat::FtpClient::Entry> entries;
             const bool ok = c.ListFolder(entries);
             for (const auto& e : entries)
                 EXPECT_NE(e.name, "STOLEN.TXT");
             return ok;
         }},
        {"a fetch", [&](plat::FtpClient& c) { return c.GetFile("b.txt", local); }},
        {"a store",
         [&](plat::FtpClient& c) {
             WriteFile(temp.Path("upload.txt"), "for the server only");
             return c.PutFile(temp.Path("upload.txt"), "up.txt");
         }},
    };
    // The second round is the control: the same three transfers without the foreign connection
    // must succeed, otherwise a client that refuses all data connections would pass.
    for (const bool withThief : {true, false}) {
        FtpPeerOptions o;
        o.host = "127.0.0.2";
        // Separate roots keep the rounds apart, so the up.txt checked at the end cannot be a
        // leftover of the first round.
        o.root = temp.Path(withThief ? "server-thief" : "server");
        o.folders = {"movie"};
        if (withThief)
            o.thief = "127.0.0.3";
        FtpPeer peer;
        ASSERT_TRUE(peer.Start(o)) << peer.Error();
        WriteFile(peer.Root() + "/movie/b.txt", "b");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withThief ? " with a thief" : ""));
            // A new client for each case, so the failure of one transfer cannot influence the
            // next. The peer is shared within a round.
            plat::FtpClient client;
            client.SetPort(peer.Port());
            client.SetConnectTimeoutMs(10000);
            client.SetResponseTimeoutMs(10000);
            ASSERT_TRUE(client.Connect("127.0.0.2", "zev", "wirmo735hpd")) << client.Error();
            ASSERT_TRUE(client.SetCurrentDirectory("movie"));
            const bool ok = c.transfer(client);
            EXPECT_EQ(ok, !withThief) << client.Error();
            if (withThief) {
                EXPECT_NE(client.Error().find("came from 127.0.0.3"), std::string::npos) << client.Error();
                EXPECT_NE(client.Error().find("not from the server 127.0.0.2"), std::string::npos)
                    << client.Error();
                // The refusal must not be reported as a stop asked for by the user, since callers
                // may tell the two apart by this text.
                EXPECT_EQ(client.Error().find("stopped"), std::string::npos) << client.Error();
                EXPECT_NE(ReadFile(local), "type=file;size=6; STOLEN.TXT\r\n");
            }
        }
        // Checked after all cases of the honest round, since the fetch and the store have both run
        // by then.
        if (!withThief) {
            EXPECT_EQ(ReadFile(local), "b");
            EXPECT_EQ(ReadFile(peer.Root() + "/movie/up.txt"), "for the server only");
        }
    }
}

// A fetch whose local writes fail (creating the part file, any block of it, or the rename into
// place) fails and keeps the local file the fetch would have replaced; no part file is left.
TEST_F(FtpClientTest, AFetchWhoseLocalWriteFailsKeepsTheOldFile)
{
    const std::string data = Bytes(70000, 5);
    WriteFile(Server("movie/clip.avi"), data);
    const std::string local = m_temp.Path("clip.avi");
    bool ok = false;
    // The loop takes the kind of fault, a preparation, the call under test and a check, which
    // receives whether a fault struck in that run. The result travels from the call to the check
    // through ok.
    nvtest::RunFaultLoop(
        plat::kFaultFiles,
        [&] {
            WriteFile(local, "old clip");
            // Every run starts with a new login and the old local file, so that what one failed
            // fetch did to the connection or the disk does not carry over.
            m_client.Close();
            ASSERT_TRUE(Login());
            ASSERT_TRUE(m_client.SetCurrentDirectory("movie"));
        },
        [&] { ok = m_client.GetFile("clip.avi", local); },
        [&](const nvtest::FaultRun& run) {
            EXPECT_EQ(ok, !run.faulted) << m_client.Error();
            // Here success and content go together: the new data on success, the old clip on any
            // failure, never a mixture or a shortened file.
            EXPECT_EQ(ReadFile(local), ok ? data : std::string("old clip"));
            EXPECT_FALSE(fs::exists(local + ".part"));
        });
}

// A fetch with each sync failing in turn (the fetched file before its rename, its folder after):
// a file that cannot be synced keeps the old one; a folder that cannot be synced fails the fetch
// with the new file in place.
TEST_F(FtpClientTest, AFetchWhoseSyncFailsIsAFailedFetch)
{
    const std::string data = Bytes(7000, 3);
    WriteFile(Server("movie/clip.avi"), data);
    const std::string local = m_temp.Path("clip.avi");
    bool ok = false;
    const long runs = nvtest::RunFaultLoop(
        plat::kFaultFileSync,
        [&] {
            // Has to be written again for each run, because a run whose folder sync fails leaves
            // the new clip in place.
            WriteFile(local, "old clip");
            m_client.Close();
            ASSERT_TRUE(Login());
            ASSERT_TRUE(m_client.SetCurrentDirectory("movie"));
        },
        [&] { ok = m_client.GetFile("clip.avi", local); },
        [&](const nvtest::FaultRun& run) {
            EXPECT_EQ(ok, !run.faulted);
            // The content cannot be derived from ok here. In run 1 the file's sync fails before
            // the rename, so the old clip stays. In run 2 the folder's sync fails after it, so the
            // fetch reports failure although the new data is there.
            EXPECT_EQ(ReadFile(local), run.n == 1 ? std::string("old clip") : data) << run.n;
            EXPECT_FALSE(fs::exists(local + ".part"));
        });
    // One run for each of the two syncs and a last one without a fault: 2 + 1 = 3. Another sync in
    // the fetch would change this number and the run tested above.
    EXPECT_EQ(runs, 3);
}

TEST_F(FtpClientTest, BackslashNamesAreSentLiterally)
{
    WriteFile(m_temp.Path("c.bin"), "font");
    ASSERT_TRUE(Login());
    ASSERT_TRUE(m_client.CreateDirectory("sysupdate")) << m_client.Error();
    // Creates a single folder in the root whose name contains a backslash, not a folder fonts
    // inside sysupdate.
    ASSERT_TRUE(m_client.CreateDirectory("sysupdate\\fonts")) << m_client.Error();
    ASSERT_TRUE(m_client.SetCurrentDirectory("sysupdate\\fonts")) << m_client.Error();
    ASSERT_TRUE(m_client.PutFile(m_temp.Path("c.bin"), "sysupdate\\fonts\\c")) << m_client.Error();
    EXPECT_TRUE(TranscriptHas(m_client, "> MKD sysupdate\\fonts"));
    EXPECT_TRUE(TranscriptHas(m_client, "> STOR sysupdate\\fonts\\c"));
    // On this server a backslash is part of the name.
    EXPECT_TRUE(fs::is_directory(Server("sysupdate\\fonts")));
    // The forward slash is the one separator in this path: before it stands the current folder,
    // after it the file, whose own name repeats "sysupdate\fonts\". This needs a file system that
    // allows backslashes in names.
    EXPECT_EQ(ReadFile(Server("sysupdate\\fonts/sysupdate\\fonts\\c")), "font");
    ASSERT_TRUE(m_client.GetFile("sysupdate\\fonts\\c", m_temp.Path("back.bin"))) << m_client.Error();
    EXPECT_EQ(ReadFile(m_temp.Path("back.bin")), "font");
}

TEST_F(FtpClientTest, NamesWithOddCharactersArriveUnchanged)
{
    WriteFile(m_temp.Path("x.jpg"), "x");
    ASSERT_TRUE(Login());
    // A space could end an argument early, a percent sign could be taken for an escape, and ?, #
    // and & have a meaning in URLs. The last name begins with a three-byte UTF-8 character. The
    // bytes must reach the server unaltered.
    for (const std::string name : {"a b.jpg", "100%.jpg", "q?#&.jpg", "\xed\x95\x9c.jpg"}) {
        ASSERT_TRUE(m_client.PutFile(m_temp.Path("x.jpg"), name)) << name << ": " << m_client.Error();
        EXPECT_TRUE(fs::exists(Server(name))) << name;
    }
}

TEST_F(FtpClientTest, LineBreaksInNamesAreRefusedBeforeAnythingIsSent)
{
    ASSERT_TRUE(Login());
    // The transcript grows with the dialogue, so an unchanged size after the three calls shows
    // that not even a shortened command went out.
    const std::size_t before = m_client.Transcript().size();
    EXPECT_FALSE(m_client.SetCurrentDirectory("movie\r\nDELE x"));
    EXPECT_FALSE(m_client.CreateDirectory("a\nb"));
    EXPECT_FALSE(m_client.PutFile(m_temp.Path("x"), "a\rb"));
    EXPECT_EQ(m_client.Transcript().size(), before);
    EXPECT_TRUE(m_client.IsConnected());
    // The user name goes into a command line too, so Connect has to apply the same rule as the
    // calls with file names.
    EXPECT_FALSE(m_client.Connect("127.0.0.2", "zev\r\nPASS x", "p"));
}

TEST_F(FtpClientTest, ALostConnectionFailsTheNextCallInsteadOfLoggingInAgain)
{
    ASSERT_TRUE(Login());
    ASSERT_TRUE(m_client.SetCurrentDirectory("movie"));
    // Read before the peer stops, because the new server has to take the same port.
    const uint16_t port = m_peer.Port();
    m_peer.Stop();
    // A fresh server on the same address and port must not be reached behind the caller's back.
    FtpPeerOptions o;
    o.host = "127.0.0.2";
    o.port = port;
    o.root = m_temp.Path("server");
    FtpPeer again;
    // The system may not give the port free at once, so a failed restart is recorded and does not
    // fail the test. The client must report the loss in either case.
    const bool restarted = again.Start(o);
    RecordProperty("restarted", restarted ? "yes" : "no");
    WriteFile(m_temp.Path("a.avi"), "a");
    EXPECT_FALSE(m_client.PutFile(m_temp.Path("a.avi"), "a.avi"));
    EXPECT_FALSE(m_client.IsConnected());
    EXPECT_FALSE(m_client.Error().empty());
    if (restarted) {
        // A client that had silently logged in again would be in "/" and no longer in movie, so
        // the root is where its file would appear.
        EXPECT_FALSE(fs::exists(Server("a.avi")));
    }
    std::string pwd;
    EXPECT_FALSE(m_client.GetCurrentDirectory(pwd));
    // After the loss the client knows it is disconnected and answers by itself. The caller has to
    // call Connect again and then set its folder again.
    EXPECT_EQ(m_client.Error(), "Not connected");
}

TEST(FtpClientSilent, ASilentServerTimesOut)
{
    FtpPeer silent;
    FtpPeerOptions o;
    o.host = "127.0.0.3";
    o.silent = true;
    ASSERT_TRUE(silent.Start(o)) << silent.Error();
    plat::FtpClient client;
    client.SetPort(silent.Port());
    // The server is there but says nothing, so the connect time-out has to cover the wait for its
    // greeting too. The error tells the cases apart: "No answer" here, "Cannot connect" where
    // nothing listens.
    client.SetConnectTimeoutMs(200);
    EXPECT_FALSE(client.Connect("127.0.0.3", "zev", "wirmo735hpd"));
    EXPECT_NE(client.Error().find("No answer from 127.0.0.3"), std::string::npos) << client.Error();
    EXPECT_FALSE(client.IsConnected());
}

TEST(FtpClientSilent, TheStopFlagEndsAWaitingConnect)
{
    FtpPeer silent;
    FtpPeerOptions o;
    o.host = "127.0.0.3";
    o.silent = true;
    ASSERT_TRUE(silent.Start(o)) << silent.Error();
    plat::FtpClient client;
    client.SetPort(silent.Port());
    client.SetConnectTimeoutMs(600000); // never reached: the flag ends it
    // Set before Connect begins, so no second thread is needed: the wait must look at the flag and
    // end, long before the ten minutes of the time-out.
    std::atomic<bool> stop{true};
    client.SetStopFlag(&stop);
    EXPECT_FALSE(client.Connect("127.0.0.3", "zev", "wirmo735hpd"));
    EXPECT_NE(client.Error().find("Stopped"), std::string::npos) << client.Error();
}

TEST(FtpClientSilent, NotAHostText)
{
    plat::FtpClient client;
    // Neither text is a plain host: one carries a path and an @, the other is empty. Connect must
    // return false for both, and no peer is started here.
    EXPECT_FALSE(client.Connect("127.0.0.1/x@y", "zev", "p"));
    EXPECT_FALSE(client.Connect("", "zev", "p"));
}

// A scale that takes STOR, opens the data connection and never reads it.
class FtpClientStall : public ::testing::Test {
protected:
    void SetUp() override
    {
        FtpPeerOptions o;
        o.host = "127.0.0.4";
        o.root = m_temp.Path("server");
        o.folders = {"movie"};
        o.stallStor = true;
        ASSERT_TRUE(m_peer.Start(o)) << m_peer.Error();
        m_client.SetPort(m_peer.Port());
        m_client.SetConnectTimeoutMs(10000);
        // No response time-out is set here, because each test picks its own: a short one to see it
        // expire, or a very long one to leave the flag as the sole way out.
        m_client.SetStopFlag(&m_stop);
        // More than the loopback socket buffers take, so the sender really stalls.
        WriteFile(m_temp.Path("big.avi"), Bytes(16u << 20, 9));
    }
    // Runs PutFile on a thread of its own; false when it has not returned within a generous bound
    // (then the peer is ended, so the test itself always ends).
    bool PutReturns(bool& result)
    {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        // The result and done are written under one lock, so the waiting thread sees both
        // together. The lambda refers to locals of this function, which is why the thread is
        // joined before any return.
        std::thread t([&] {
            const bool r = m_client.PutFile(m_temp.Path("big.avi"), "big.avi");
            std::lock_guard<std::mutex> lock(m);
            result = r;
            done = true;
            cv.notify_all();
        });
        bool returned = false;
        {
            std::unique_lock<std::mutex> lock(m);
            // The condition also covers a call that finished before the wait began, and spurious
            // wake-ups. The inner block releases the lock before join. If it were still held, the
            // worker could not store its result and both threads would wait for ever.
            returned = cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
        }
        if (!returned) {
            m_stop = true;
            m_peer.Stop(); // ends the call even where the flag is not heeded
        }
        t.join();
        // Stays false when the call had to be forced to end, even though PutFile has returned by
        // now, so a hang is reported as one.
        return returned;
    }
    // The peer creates the file when it accepts the store, so its existence tells a test that the
    // transfer has begun.
    bool ServerHasTheFile() const { return fs::exists(m_temp.Path("server") + "/movie/big.avi"); }

    nvtest::TempFolder m_temp{"ftpstall"};
    FtpPeer m_peer;
    plat::FtpClient m_client;
    // Atomic because one thread sets it while the client reads it on the thread that runs PutFile.
    std::atomic<bool> m_stop{false};
};

TEST_F(FtpClientStall, AStoreThatMakesNoProgressFailsAfterTheResponseTimeOut)
{
    // One second lies far below the 60 seconds PutReturns waits, so a working time-out cannot be
    // mistaken for a hang.
    m_client.SetResponseTimeoutMs(1000);
    ASSERT_TRUE(m_client.Connect("127.0.0.4", "zev", "wirmo735hpd")) << m_client.Error();
    ASSERT_TRUE(m_client.SetCurrentDirectory("movie")) << m_client.Error();
    // Starts as true so that the check below passes only if PutFile really delivered false.
    bool put = true;
    ASSERT_TRUE(PutReturns(put)) << "a stalled data connection held the call";
    EXPECT_FALSE(put);
    EXPECT_NE(m_client.Error().find("no progress"), std::string::npos) << m_client.Error();
}

TEST_F(FtpClientStall, AStopFlagGivenAfterTheLoginEndsAStalledStore)
{
    // Takes away the flag set in SetUp, so that login and folder change run without one. Setting
    // it again afterwards shows that a transfer uses the current flag and not one remembered from
    // Connect.
    m_client.SetStopFlag(nullptr);
    m_client.SetResponseTimeoutMs(600000); // only the flag ends it
    ASSERT_TRUE(m_client.Connect("127.0.0.4", "zev", "wirmo735hpd")) << m_client.Error();
    ASSERT_TRUE(m_client.SetCurrentDirectory("movie")) << m_client.Error();
    m_client.SetStopFlag(&m_stop);
    std::thread stopper([&] {
        // Once the scale has taken the STOR, stop.
        for (int i = 0; i < 6000 && !ServerHasTheFile(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_stop = true;
    });
    bool put = true;
    const bool returned = PutReturns(put);
    // Joined before the assertion, since a failed ASSERT leaves the function, and destroying a
    // thread that is still joinable ends the whole program.
    stopper.join();
    ASSERT_TRUE(returned) << "the stop flag did not end the transfer";
    EXPECT_FALSE(put);
    // The search is case-sensitive: a stopped transfer says "stopped" in lower case, while a
    // stopped Connect says "Stopped".
    EXPECT_NE(m_client.Error().find("stopped"), std::string::npos) << m_client.Error();
}

} // namespace

namespace {

// A store that fails leaves nothing under its name, or says that a part may remain: the server
// refuses the file (nothing was made, nothing to remove), drops the connection midway (the part is
// removed on a new connection in the same folder), or ends midway (the part stays, and the client
// says so). A stalled store is removed the same way (the movie and picture dialogs' tests).
TEST(FtpClientPartialFile, AFailedStoreRemovesWhatTheServerKeptOrSaysItMayRemain)
{
    struct Case {
        const char* name;
        // Number of bytes after which the peer breaks the store, or -1 for no break. 1 << 20 is 1
        // MiB of the 4 MiB sent, so a real part is left behind.
        long breakAfter;
        bool ends;
        const char* remote; // a folder of that name is in the way for the refusal
        bool removed;       // RemovePartialFile's answer
        bool deleteSent;
    };
    const Case cases[] = {
        {"refused", -1, false, "taken", true, false},
        {"dropped midway", 1 << 20, false, "rot äpfel.jpg", true, true},
        {"server ends midway", 1 << 20, true, "rot äpfel.jpg", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nvtest::TempFolder temp{"ftppart"};
        const std::string data = Bytes(4u << 20, 11);
        WriteFile(temp.Path("local.jpg"), data);
        FtpPeerOptions o;
        o.host = "127.0.0.5";
        o.root = temp.Path("server");
        // picture/taken is a folder, so a store under the name "taken" is refused without any
        // break. The other cases use a name with a space and a non-ASCII letter, which the later
        // delete must repeat exactly.
        o.folders = {"picture", "picture/taken"};
        o.breakStorAfter = c.breakAfter;
        o.breakStorEndsServer = c.ends;
        FtpPeer peer;
        ASSERT_TRUE(peer.Start(o)) << peer.Error();
        plat::FtpClient client;
        client.SetPort(peer.Port());
        client.SetConnectTimeoutMs(10000);
        client.SetResponseTimeoutMs(10000);
        ASSERT_TRUE(client.Connect("127.0.0.5", "zev", "wirmo735hpd")) << client.Error();
        ASSERT_TRUE(client.SetCurrentDirectory("picture")) << client.Error();
        EXPECT_FALSE(client.PutFile(temp.Path("local.jpg"), c.remote));
        const std::string onServer = temp.Path("server") + "/picture/" + c.remote;
        if (c.breakAfter >= 0) {
            ASSERT_TRUE(fs::exists(onServer));
            // Makes sure the case is what it claims to be: had all 4 MiB arrived, removing the
            // file would say nothing about parts.
            EXPECT_LT(fs::file_size(onServer), data.size()) << "only a part came";
        }
        // True means that no part is left, not that something was deleted: the refused store gives
        // true without a DELE. False is the answer when the server is gone and the part cannot be
        // removed.
        EXPECT_EQ(client.RemovePartialFile(c.remote), c.removed) << client.Error();
        // Looked up after RemovePartialFile, so the DELE sent on the new connection is found too.
        // In the refused case a DELE would be aimed at something this store did not make.
        EXPECT_EQ(TranscriptHas(client, std::string("> DELE ") + c.remote), c.deleteSent);
        if (c.removed) {
            // In the refused case this path is the folder "taken", which must survive, so a folder
            // is accepted here and a regular file is not.
            EXPECT_TRUE(!fs::exists(onServer) || fs::is_directory(onServer)) << "a part remains";
        } else {
            EXPECT_NE(client.Error().find("may remain"), std::string::npos) << client.Error();
            EXPECT_TRUE(fs::exists(onServer));
        }
    }
}

} // namespace

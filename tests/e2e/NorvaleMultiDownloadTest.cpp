// Multi Download in the real program, as a user takes it: in the item editor the user checks three
// items and both scales and chooses Multi Download; the editor hands them to Norvale, whose put run
// writes the put file and starts the uploader roz.ero, which sends the items through the
// communication library and the PX300 interpreter to two simulated PX300s and reports every record
// back to the put run's status dialog. Checked on the dialog's rows and status, on the transfer log
// (written, then closed), and on what the scales hold; then with one scale refusing every request,
// and with the uploader killed while one scale waits for an answer that does not come: the run ends,
// the scale without a final report is failed, the log is closed, and the program goes on. And a run
// cancelled while a scale waits, started again at once: Cancel ends the first run's uploader, the
// second run follows its own uploader to the end, and the log holds both runs, each under its own
// put file.
#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "main/frame/MenuCaptions.h"
#include "platform/CodePage.h"
#include "tests/e2e/RoadHarness.h"

#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <set>

namespace {

using namespace road;

std::set<int> Plus(const std::vector<Px300PeerItem>& items)
{
    std::set<int> out;
    for (const Px300PeerItem& i : items)
        out.insert(i.plu);
    return out;
}

// The uploaders this process started that still exist (zombies included), by their process ids.
std::vector<pid_t> Uploaders()
{
    std::vector<pid_t> out;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(e.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // pid (comm) state ppid ...
        const std::size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && stat.substr(open + 1, close - open - 1) == "roz.ero")
            out.push_back(static_cast<pid_t>(std::atoi(name.c_str())));
    }
    return out;
}

// The files this process has open under `folder`.
std::vector<std::string> OpenFilesUnder(const std::string& folder)
{
    std::vector<std::string> out;
    const std::string canonical = fs::weakly_canonical(folder).string();
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd", ec)) {
        const std::string target = fs::read_symlink(e.path(), ec).string();
        if (!ec && target.rfind(canonical + "/", 0) == 0)
            out.push_back(target);
    }
    return out;
}

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The status dialog shows the first scale done and the second waiting after its first item (not
// failed), while its one uploader runs.
bool FirstScaleDoneSecondWaiting()
{
    const CCommStatusWnd* d = StatusDialog();
    if (!d || d->Model().Rows().size() != 2)
        return false;
    const std::vector<CommStatusRow>& rows = d->Model().Rows();
    return rows[0].count == "Complete" && rows[1].done >= 1 && !rows[1].failed && Uploaders().size() == 1;
}

class NorvaleMultiDownloadTest : public ::testing::Test {
protected:
    explicit NorvaleMultiDownloadTest(const std::string& country = "UN") : road(Road::Link::Tcp, country) {}
    void SetUp() override
    {
        // The item editor hands every scale over with the scales' port, 20304: the simulated scales
        // listen there, on addresses of this test's own.
        road.RunFromOwnProgramFolder();
        road.ScalesAt({"127.0.25.2", "127.0.25.3"}, 20304);
        ASSERT_NO_FATAL_FAILURE(road.Prepare());
        for (const std::string& e : road.Endpoints())
            ASSERT_EQ(e.substr(e.find(':') + 1), "20304")
                << "Multi Download reaches the scales on port 20304 only: NORVALE_E2E_SCALES names " << e;
    }

    std::string LogFolder() const { return road.ProgramFolder() + "/Log"; }
    // The transfer logs' text so far (every day's transmit log, should the run cross midnight).
    std::string TransmitLog() const
    {
        std::string text;
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(LogFolder(), ec))
            if (e.path().filename().string().rfind("Trans-", 0) == 0) {
                std::ifstream in(e.path(), std::ios::binary);
                text.append(std::istreambuf_iterator<char>(in), {});
            }
        return text;
    }
    // What every run ends with: the logs closed.
    void CheckRunEnded(const std::string& name)
    {
        EXPECT_TRUE(OpenFilesUnder(LogFolder()).empty()) << name << ": a transfer log is still open";
    }
    // Steps of one Multi Download: chosen from the Transfer menu as the user does (the item must be
    // enabled there), the put run's dialog to its end (checked there, `during` played while it runs), its
    // picture, then closed by the user.
    void PutRunSteps(std::vector<Step>& steps, const std::string& name,
                     std::function<void(const StatusTexts&)> check, Step during = {},
                     std::chrono::seconds limit = std::chrono::seconds(90))
    {
        steps.push_back({name + ": Multi Download", nullptr, [this] {
                             logBefore = TransmitLog().size();
                             ChooseMenu(ID_MULTI_DOWNLOAD);
                         }});
        steps.push_back({name + ": the put run's dialog shows both scales",
                         [] { return StatusDialog() && StatusDialog()->Model().Rows().size() == 2; },
                         nullptr});
        if (during.act)
            steps.push_back(std::move(during));
        // The uploader ends by itself (or was killed): the step waits for it, so a run that never
        // lets go of it fails here.
        steps.push_back({name + ": the dialog ends every scale and the uploader has gone",
                         [] { return StatusFinished() && Uploaders().empty(); },
                         [this, name, check] {
                             const StatusTexts t = ReadStatus();
                             check(t);
                             CheckRunEnded(name);
                             StatusDialog()->UpdateFromModel();
                         },
                         limit});
        steps.push_back({name + ": the dialog shows its end", nullptr, [name] {
                             SaveStatusPicture("multi-download-" + name + ".png");
                             CloseStatusDialog();
                         }});
        steps.push_back({name + ": the dialog closes", [] { return DialogsGone(); }, nullptr});
    }
    // This run's part of the transmit log.
    std::string RunLog() const { return TransmitLog().substr(std::min(logBefore, TransmitLog().size())); }

    Road road;
    std::size_t logBefore = 0;
};

TEST_F(NorvaleMultiDownloadTest, ToTwoScalesOneRefusingAndTheUploaderKilledMidway)
{
    const std::string a = road.Address(0), b = road.Address(1);
    std::set<int> chosen;     // the PLU numbers of the three checked rows
    std::vector<int> checked; // the same, as the first steps note them
    std::vector<Step> steps;

    CheckThreeItemsAndBothScales(steps, checked);
    steps.push_back(
        {"the three items noted", nullptr, [&] { chosen.insert(checked.begin(), checked.end()); }});

    // 1. Both scales take the three items.
    PutRunSteps(steps, "two-scales", [&](const StatusTexts& t) {
        EXPECT_EQ(t.row(a), "Complete");
        EXPECT_EQ(t.row(b), "Complete");
        EXPECT_EQ(t.status, "[ Download Complete! ]");
        const std::string log = RunLog();
        EXPECT_EQ(Count(log, "238006"), 2) << log; // one final report per scale
        EXPECT_EQ(Count(log, "211001"), 6) << log; // every item to every scale
        EXPECT_NE(log.find("Down_"), std::string::npos) << log;
        if (!road.External()) {
            EXPECT_EQ(Plus(road.Items(0)), chosen);
            EXPECT_EQ(Plus(road.Items(1)), chosen);
        }
    });

    if (!road.External()) {
        // 2. The second scale refuses every request: it ends failed, the first takes the items.
        steps.push_back({"both scales emptied, the second refusing", nullptr, [&] {
                             ASSERT_TRUE(road.ClearItems(0));
                             ASSERT_TRUE(road.ClearItems(1));
                             ASSERT_TRUE(road.Refuse(1));
                         }});
        PutRunSteps(steps, "one-refusing", [&](const StatusTexts& t) {
            EXPECT_EQ(t.row(a), "Complete");
            EXPECT_TRUE(t.failedRow(b)) << t.row(b);
            EXPECT_EQ(t.status, "[ FAIL! ]");
            const std::string log = RunLog();
            EXPECT_EQ(Count(log, "238006"), 2) << log;
            EXPECT_NE(log.find("The scale did not take the record"), std::string::npos) << log;
            EXPECT_EQ(Plus(road.Items(0)), chosen);
            EXPECT_TRUE(road.Items(1).empty());
        });

        // 3. The second scale takes one item and then answers nothing; while the library waits on it,
        // with the first scale's final report in, the uploader is killed.
        steps.push_back({"the second scale answers again, then goes silent after one item", nullptr, [&] {
                             ASSERT_TRUE(road.ClearItems(0));
                             ASSERT_TRUE(road.Heal(1));
                             ASSERT_TRUE(road.SilentAfter(1, 1));
                         }});
        PutRunSteps(steps, "uploader-killed",
                    [&](const StatusTexts& t) {
                        EXPECT_EQ(t.row(a), "Complete");
                        EXPECT_TRUE(t.failedRow(b)) << t.row(b);
                        EXPECT_EQ(t.status, "[ FAIL! ]");
                        const std::string log = RunLog();
                        EXPECT_EQ(Count(log, "238006"), 2)
                            << log; // the first scale's, and the one the run wrote
                        EXPECT_NE(log.find("The uploader ended without a final report"), std::string::npos)
                            << log;
                        EXPECT_EQ(Plus(road.Items(0)), chosen);
                        EXPECT_EQ(road.Items(1).size(), 1u) << "only the item before the silence arrived";
                    },
                    {"uploader-killed: the first scale done, the second waiting after its first item",
                     FirstScaleDoneSecondWaiting, [] {
                         SaveStatusPicture("multi-download-uploader-running.png");
                         const std::vector<pid_t> uploaders = Uploaders();
                         ASSERT_EQ(uploaders.size(), 1u);
                         ASSERT_EQ(::kill(uploaders[0], SIGKILL), 0);
                     }});
    }

    steps.push_back({"close the program", nullptr, [] { wxTheApp->GetTopWindow()->Close(); }});
    // "Save changes?" on closing: no.
    EXPECT_EQ(road.Run(std::move(steps), "box NO\n"), 0) << road.PromptLog();
    SCOPED_TRACE(road.PromptLog());
}

TEST_F(NorvaleMultiDownloadTest, CancelledAndStartedAgainEachRunFollowsItsOwnUploader)
{
    if (road.External())
        GTEST_SKIP() << "needs scales that go silent on request";
    const std::string a = road.Address(0), b = road.Address(1);
    std::set<int> chosen;
    std::vector<int> checked;
    std::vector<Step> steps;
    std::size_t start = 0;   // the log before the first run
    pid_t firstUploader = 0; // the first run's uploader
    std::string firstRunLog; // the log of the first run, once it has ended

    CheckThreeItemsAndBothScales(steps, checked);
    steps.push_back({"the three items noted; the second scale goes silent after one item", nullptr, [&] {
                         chosen.insert(checked.begin(), checked.end());
                         ASSERT_TRUE(road.SilentAfter(1, 1));
                         start = TransmitLog().size();
                     }});
    steps.push_back({"first run: Multi Download", nullptr, [] { ChooseMenu(ID_MULTI_DOWNLOAD); }});
    steps.push_back({"first run: the first scale done, the second waiting after its first item",
                     FirstScaleDoneSecondWaiting, [&] {
                         firstUploader = Uploaders().at(0);
                         SaveStatusPicture("multi-download-before-cancel.png");
                         CloseStatusDialog(); // Cancel
                     }});
    // Cancel ends the run's uploader, and the run ends once it has gone: its log closed.
    steps.push_back({"first run: the dialog closed and its uploader gone",
                     [] { return DialogsGone() && Uploaders().empty(); },
                     [&] {
                         CheckRunEnded("first run");
                         firstRunLog = TransmitLog().substr(start);
                         EXPECT_EQ(Count(firstRunLog, "The run was cancelled: its uploader was ended"), 1)
                             << firstRunLog;
                         EXPECT_EQ(Count(firstRunLog, "238006"), 2) << firstRunLog;
                         ASSERT_TRUE(road.ClearItems(0));
                         ASSERT_TRUE(road.ClearItems(1));
                         ASSERT_TRUE(road.Heal(1));
                     }});
    // Started again at once: it ends on its own uploader's reports, every item on both scales.
    PutRunSteps(steps, "started-again", [&](const StatusTexts& t) {
        EXPECT_EQ(t.row(a), "Complete");
        EXPECT_EQ(t.row(b), "Complete");
        EXPECT_EQ(t.status, "[ Download Complete! ]");
        const std::string log = RunLog();
        EXPECT_EQ(Count(log, "238006"), 2) << log;
        EXPECT_EQ(Count(log, "211001"), 6) << log;
        EXPECT_EQ(Count(log, "cancelled"), 0) << log;
        EXPECT_EQ(Plus(road.Items(0)), chosen);
        EXPECT_EQ(Plus(road.Items(1)), chosen);
        // Both runs in the log, each run's lines after its own put file's start line.
        const std::string all = TransmitLog().substr(start);
        EXPECT_EQ(all.substr(0, firstRunLog.size()), firstRunLog) << all;
        const std::size_t one = all.find("Down_"), two = all.find("Down_", firstRunLog.size());
        ASSERT_NE(one, std::string::npos) << all;
        ASSERT_NE(two, std::string::npos) << all;
        const auto name = [&](std::size_t at) { return all.substr(at, all.find(".dat", at) - at); };
        EXPECT_NE(name(one), name(two)) << all;
        EXPECT_EQ(Count(all, "238006"), 4) << all;
    });
    steps.push_back({"close the program", nullptr, [] { wxTheApp->GetTopWindow()->Close(); }});
    // The Cancel's message, naming the scale cut short (by its address and port) with its count (OK);
    // "save changes?" (No).
    EXPECT_EQ(road.Run(std::move(steps), "box OK\nbox NO\n"), 0) << road.PromptLog();
    EXPECT_NE(road.PromptLog().find("The transfer was cancelled before these scales had ended:\\n" +
                                    road.Endpoints().at(1) + " (ID 2): 1/3"),
              std::string::npos)
        << road.PromptLog();
    SCOPED_TRACE(road.PromptLog());
    if (firstUploader > 0 && ::kill(firstUploader, 0) == 0) { // a leftover of a fault
        std::ifstream comm("/proc/" + std::to_string(firstUploader) + "/comm");
        std::string programName;
        std::getline(comm, programName);
        if (programName == "roz.ero")
            ::kill(firstUploader, SIGKILL);
    }
}

// A Korean shop: Multi Download of items of departments 1 to 6, one item of each, all of one PLU
// number (9001) and named in Hangul. Each scale holds every item in its own department, its name in the
// country's code page (949), as the editor's own Download sends it.
class KoreanMultiDownloadTest : public NorvaleMultiDownloadTest {
protected:
    KoreanMultiDownloadTest() : NorvaleMultiDownloadTest("KR") {}
};

TEST_F(KoreanMultiDownloadTest, ItemsKeepTheirDepartmentsAndHangulNames)
{
    if (road.External())
        GTEST_SKIP() << "reads the scales' memory";
    // The first item of each department named in Hangul (2 bytes a syllable in code page 949).
    const std::string hanwoo = "\ud55c\uc6b0 "; // "Hanwoo "
    struct Item {
        int dept = 0, plu = 0;
        std::string name;
    };
    std::vector<Item> items;
    {
        CADODatabase db;
        ASSERT_TRUE(db.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + road.Documents() +
                            "/ZEV/Norvale/Data/MAINDATA.MDB;Jet OLEDB:Database Password=dbk947;"))
            << db.GetLastErrorString();
        // Each department's first item becomes item 9001 of its department.
        for (int dept = 1; dept <= 6; ++dept) {
            const Item item{dept, 9001, hanwoo + std::to_string(dept)};
            const std::string d = std::to_string(dept);
            ASSERT_TRUE(db.Execute("UPDATE PLU_DATA SET ID010 = '" + item.name +
                                   "', ID002 = 9001 WHERE ID001 = " + d +
                                   " AND ID002 = (SELECT MIN(ID002) FROM PLU_DATA WHERE ID001 = " + d + ")"))
                << db.GetLastErrorString();
            items.push_back(item);
        }
        CADORecordset rs(&db, false);
        ASSERT_TRUE(rs.Open("SELECT ID001 FROM PLU_DATA WHERE ID002 = 9001 AND ID010 LIKE '" + hanwoo +
                            "%' ORDER BY ID001"));
        std::vector<int> departments;
        for (; !rs.IsEof(); rs.MoveNext()) {
            std::string dept;
            rs.GetFieldValue(0, dept);
            departments.push_back(std::atoi(dept.c_str()));
        }
        rs.Close();
        db.Close();
        EXPECT_EQ(departments, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    }

    std::vector<Step> steps;
    std::vector<long> rows(items.size(), -1);
    steps.push_back({"the editor shows the items and both scales",
                     [] {
                         return ItemGrid() && ItemGrid()->GetItemCount() >= 300 && ScaleList() &&
                                ScaleList()->GetItemCount() == 2 && ScaleList()->IsShownOnScreen();
                     },
                     [&] {
                         const int name = ColumnOf(ItemGrid(), "Name");
                         ASSERT_GT(name, 0);
                         for (long r = 0; r < ItemGrid()->GetItemCount(); ++r)
                             for (std::size_t i = 0; i < items.size(); ++i)
                                 if (ItemGrid()->GetItemText(r, name).utf8_string() == items[i].name)
                                     rows[i] = r;
                         for (std::size_t i = 0; i < items.size(); ++i)
                             ASSERT_GE(rows[i], 0) << items[i].name;
                     }});
    // One row at a time, each click seen before the next, and each at another place on the screen
    // (two clicks at one place within the double-click time would open the cell editor): the row
    // is scrolled to 1, 4, 7 or 10 rows below the top.
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::function<bool()> ready;
        if (i > 0)
            ready = [&rows, i] { return ItemGrid()->IsItemChecked(rows[i - 1]); };
        steps.push_back({"check the item of department " + std::to_string(items[i].dept), ready, [&rows, i] {
                             wxListCtrl* l = ItemGrid();
                             const long want = std::max(0L, rows[i] - static_cast<long>(i % 4) * 3 - 1);
                             wxRect first, target;
                             l->GetItemRect(l->GetTopItem(), first);
                             l->GetItemRect(want, target);
                             l->ScrollList(0, target.y - first.y);
                             CheckRow(l, rows[i]);
                         }});
    }
    steps.push_back({"the six items checked; check both scales",
                     [&rows] { return ItemGrid()->IsItemChecked(rows.back()); },
                     [] {
                         CheckRow(ScaleList(), 0);
                         CheckRow(ScaleList(), 1);
                     }});
    steps.push_back({"both scales checked", [] { return Checked(ScaleList(), {0, 1}); }, nullptr});
    PutRunSteps(steps, "korean-departments", [&](const StatusTexts& t) {
        EXPECT_EQ(t.status, "[ Download Complete! ]");
        std::vector<std::string> expected;
        for (const Item& item : items)
            expected.push_back(std::to_string(item.dept) + "/" + std::to_string(item.plu) + " " +
                               plat::Utf8ToCodePage(item.name, 949));
        for (std::size_t scale = 0; scale < 2; ++scale) {
            std::vector<std::string> held;
            for (const Px300PeerItem& item : road.Items(scale))
                held.push_back(std::to_string(item.dept) + "/" + std::to_string(item.plu) + " " + item.name);
            std::sort(held.begin(), held.end());
            EXPECT_EQ(held, expected) << "scale " << scale;
        }
    });
    steps.push_back({"close the program", nullptr, [] { wxTheApp->GetTopWindow()->Close(); }});
    EXPECT_EQ(road.Run(std::move(steps), "box NO\n"), 0) << road.PromptLog();
    SCOPED_TRACE(road.PromptLog());
}

} // namespace

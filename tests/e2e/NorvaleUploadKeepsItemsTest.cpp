// An Upload in overwrite mode that does not reach its normal end, in the real program: the scale is
// switched off, or silent, or goes away after some items. The status dialog ends failed, and the
// editor keeps its items as they were (the grid, its check marks, the unsaved-changes state); the
// user is told how many received items were dropped.
#include "main/frame/MenuCaptions.h"
#include "tests/e2e/RoadHarness.h"

#include <cstdlib>
#include <regex>

namespace {

using namespace road;

// How many items the last "did not end" message said were dropped (-1: no such message).
int DroppedInLastMessage(const std::string& log)
{
    static const std::regex said("The upload did not end: ([0-9]+) items were received and dropped\\.");
    int dropped = -1;
    for (std::sregex_iterator it(log.begin(), log.end(), said), end; it != end; ++it)
        dropped = std::stoi((*it)[1].str());
    return dropped;
}

std::size_t CountOf(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

TEST(NorvaleUploadKeepsItemsTest, AnOverwriteUploadThatDoesNotEndKeepsTheEditorsItems)
{
    Road road{Road::Link::Tcp};
    ASSERT_NO_FATAL_FAILURE(road.Prepare());
    if (road.External())
        GTEST_SKIP() << "the scales are not ours to switch off";
    std::vector<int> chosen;
    std::vector<int> items; // the grid's PLU numbers before the uploads
    std::vector<Step> steps;
    CheckThreeItemsAndBothScales(steps, chosen);
    // The scales get the three items, so that there is something to upload.
    steps.push_back({"download: start", nullptr, [] { ChooseMenu(ID_TRANSFER_DOWNLOAD); }});
    steps.push_back({"download: the status dialog ends", [] { return StatusFinished(); },
                     [] {
                         EXPECT_EQ(ReadStatus().status, "[ Download Complete! ]");
                         CloseStatusDialog();
                     }});
    steps.push_back({"download: the dialog closes", [] { return DialogsGone(); },
                     [&] {
                         items = GridPluNumbers();
                         CheckRow(ScaleList(), 0, false);
                     }});
    steps.push_back({"only the second scale is checked",
                     [] { return Checked(ScaleList(), {0}, false) && Checked(ScaleList(), {1}); }, nullptr});

    struct Case {
        std::string how;
        std::function<void()> before; // the scale's fault before the upload
        bool diesMidway;              // switched off once the first item has come
    };
    const std::vector<Case> cases = {
        {"off", [&road] { ASSERT_TRUE(road.SwitchOff(1)); }, false},
        {"silent",
         [&road] {
             ASSERT_TRUE(road.SwitchOn(1));
             ASSERT_TRUE(road.Silent(1, 0));
         },
         false},
        {"dies-midway",
         [&road] {
             ASSERT_TRUE(road.Heal(1));
             ASSERT_TRUE(road.Silent(1, 2));
         },
         true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string name = "upload-" + c.how;
        steps.push_back({name + ": start", nullptr, [&road, c] {
                             c.before();
                             ChooseMenu(ID_TRANSFER_UPLOAD);
                         }});
        if (c.diesMidway)
            steps.push_back(
                {name + ": an item has come",
                 // The counter says how many items came (empty before the run's start).
                 [] { return StatusDialog() && std::atoi(StatusDialog()->Model().Counter().c_str()) >= 1; },
                 [&road] { ASSERT_TRUE(road.SwitchOff(1)); }});
        steps.push_back({name + ": the status dialog ends by itself", [] { return StatusFinished(); },
                         [&, name] {
                             EXPECT_EQ(ReadStatus().status, "[ FAIL! ]") << name;
                             EXPECT_EQ(GridPluNumbers(), items) << name << ": the editor's items changed";
                             SaveStatusPicture("upload-keeps-items-" + c.how + ".png");
                             CloseStatusDialog();
                         },
                         std::chrono::seconds(120)});
        steps.push_back(
            {name + ": the dialog closes and the message is shown",
             [&road, i] { return DialogsGone() && CountOf(road.PromptLog(), "The upload did not end") > i; },
             [&, name, c] {
                 EXPECT_EQ(GridPluNumbers(), items) << name << ": the editor's items changed";
                 EXPECT_TRUE(Checked(ItemGrid(), {0, 1, 2})) << name << ": the check marks went";
                 const int dropped = DroppedInLastMessage(road.PromptLog());
                 if (c.diesMidway) {
                     EXPECT_GE(dropped, 1) << name;
                     EXPECT_LE(dropped, 3) << name;
                 } else {
                     EXPECT_EQ(dropped, 0) << name;
                 }
                 EXPECT_NE(road.PromptLog().find("The " + std::to_string(items.size()) +
                                                 " items of the editor are kept."),
                           std::string::npos)
                     << road.PromptLog();
                 wxtest::SavePicture(wxTheApp->GetTopWindow(), "upload-keeps-items-" + c.how + "-editor.png");
             },
             std::chrono::seconds(20)});
    }
    steps.push_back({"close the program", nullptr, [] { wxTheApp->GetTopWindow()->Close(); }});
    // Per upload: overwrite (Yes), then the message (OK); "save changes?" (No) should it come.
    EXPECT_EQ(road.Run(std::move(steps), "box YES\nbox OK\nbox YES\nbox OK\nbox YES\nbox OK\nbox NO\n"), 0)
        << road.PromptLog();
    const std::string log = road.PromptLog();
    EXPECT_EQ(CountOf(log, "The upload did not end"), cases.size()) << log;
    EXPECT_EQ(log.find("Save changes?"), std::string::npos) << "the items kept were marked changed\n" << log;
}

} // namespace

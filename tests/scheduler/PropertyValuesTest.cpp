// Property values: addressing by id or key, LIST captions, setters and their side effects on the
// settings and the registry, and the two settings pages kept in "Scheduler.cfg".
#include "tests/scheduler/SchedulerCorpus.h"

#include "platform/Ini.h"
#include "platform/RegistryStore.h"
#include "tests/support/FaultLoop.h"

namespace {

// Runs each test on an initialised engine whose registry calls are recorded by a member of the
// fixture, so tests can inspect them in order.
class Properties : public corpus::Loaded {
protected:
    void SetUp() override
    {
        // Installed before the engine initialises, so that a registry call made during Initialize
        // also reaches the recorder.
        plat::SetRegistry(&registry);
        corpus::Loaded::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests below can rely
        // on loaded definitions.
        ASSERT_EQ(result, 1);
    }
    // The recorder is a member and dies with the fixture, so its pointer has to be withdrawn
    // first.
    void TearDown() override { plat::SetRegistry(nullptr); }
    plat::RecordingRegistry registry;
};

TEST_F(Properties, AddressingNeedsExactlyIdOrKey)
{
    EXPECT_EQ(info.GetPropertyInt(0, 0, 0), 0);
    // An item number together with a key gives 0, although the item exists and holds 2.
    EXPECT_EQ(info.GetPropertyInt(301067, 5, 7), 0);
    EXPECT_EQ(info.GetPropertyInt(301067, 0, 0), 2); // loaded from the settings file
    EXPECT_EQ(info.GetPropertyString(0, 3, 4), "");  // key not registered
    // The argument order differs from the getters: setters take the two key parts first and the
    // item number third.
    EXPECT_FALSE(info.SetPropertyInt(0, 0, 0, 1));
    EXPECT_FALSE(info.SetPropertyInt(1, 2, 301067, 1));
    EXPECT_FALSE(info.SetPropertyString(0, 0, 399999, "x"));
    EXPECT_EQ(info.GetPropertyTable().GetModified(), 0);
}

TEST_F(Properties, ListCaptionByEntryIndex)
{
    struct Case {
        int32_t a, b;
        const char* caption;
    };
    // The item starts at 1, so "On" is its selected entry. A pair of 0,0 asks for that entry, and
    // indexes 5 and -1 fall back to it. Index 2 picks "Maybe". Entry 0 is reached by making the
    // second number nonzero: 0,9 gives "Off".
    const Case cases[] = {{0, 0, "On"}, {2, 0, "Maybe"}, {5, 0, "On"}, {0, 9, "Off"}, {-1, 0, "On"}};
    for (const Case& c : cases)
        EXPECT_EQ(info.GetPropertyString(301050, c.a, c.b), c.caption) << c.a << "," << c.b;
    // Once the key 3,4 is registered, item number 0 with that key finds the same item and its
    // selected entry, index 1.
    EXPECT_EQ(info.RegisterPropertyKey(301050, 3, 4), 301050);
    EXPECT_EQ(info.GetPropertyString(0, 3, 4), "On");
    EXPECT_EQ(info.GetPropertyInt(0, 3, 4), 1);
    int32_t first = 0, second = 0;
    EXPECT_TRUE(info.GetPropertyKey(301050, first, second));
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 4);
    EXPECT_FALSE(info.GetPropertyKey(399999, first, second));
}

TEST_F(Properties, SelectedIndexOutsideTheEntriesGivesAnEmptyCaption)
{
    // The number is stored without being held to the entries' range of 0 to 2; only the caption
    // lookup notices and gives an empty text.
    ASSERT_TRUE(info.SetPropertyInt(0, 0, 301050, 7));
    EXPECT_EQ(info.GetPropertyInt(301050, 0, 0), 7);
    EXPECT_EQ(info.GetPropertyString(301050, 0, 0), "");
    ASSERT_TRUE(info.SetPropertyInt(0, 0, 301050, -1));
    EXPECT_EQ(info.GetPropertyString(301050, 0, 0), "");
}

TEST_F(Properties, RegisterPropertyKeyKeepsTheEarlierMapping)
{
    EXPECT_EQ(info.RegisterPropertyKey(399999, 1, 1), 0); // no such item, but the key is taken
    // The return value is the item that owns the key, not the one just passed in. Key 1,1 went to
    // 399999 in the call before, so 301001 does not get it.
    EXPECT_EQ(info.RegisterPropertyKey(301001, 1, 1), 399999);
    EXPECT_EQ(info.RegisterPropertyKey(301001, 2, 2), 301001);
    EXPECT_EQ(info.RegisterPropertyKey(301067, 2, 2), 301001);
}

TEST_F(Properties, ListSettersApplyTheirSideEffects)
{
    // The text is matched against the entries' captions and stored as an index: "Off" is 0 and
    // "On" is 1. The same call updates the download mode in the settings.
    EXPECT_TRUE(info.SetPropertyString(0, 0, 301099, "Off"));
    EXPECT_EQ(info.GetProgramSetting().downloadMode, CSchedulerInfo::kDownloadOldest);
    EXPECT_TRUE(info.SetPropertyString(0, 0, 301099, "On"));
    EXPECT_EQ(info.GetPropertyInt(301099, 0, 0), 1);
    EXPECT_EQ(info.GetProgramSetting().dataDownloadOption, 1);
    EXPECT_EQ(info.GetProgramSetting().downloadMode, CSchedulerInfo::kDownloadNewest);
    // The item is back at the 1 it was loaded with, but it still counts as modified.
    EXPECT_EQ(info.GetPropertyTable().GetModified(), 1);

    EXPECT_TRUE(info.SetPropertyString(0, 0, 301067, "Maybe"));
    EXPECT_EQ(info.GetProgramSetting().fileLocation, "2");
    // This item selects the language, and the change works at once: caption 110001 switches from
    // "Off" to "Aus" without a reload.
    EXPECT_TRUE(info.SetPropertyString(0, 0, 301004, "On"));
    EXPECT_EQ(info.GetProgramSetting().lang, "1");
    std::string text;
    EXPECT_TRUE(info.GetCaption(110001, "", text));
    EXPECT_EQ(text, "Aus");
    // Captions now come in the second language, so the entries match their second texts.
    EXPECT_FALSE(info.SetPropertyString(0, 0, 301004, "Off"));
    // The refused text leaves the index at 1. "Aus" is entry 0 in the second language, so the next
    // call finds it and switches back.
    EXPECT_EQ(info.GetPropertyInt(301004, 0, 0), 1);
    EXPECT_TRUE(info.SetPropertyString(0, 0, 301004, "Aus"));
    EXPECT_EQ(info.GetProgramSetting().lang, "0");
}

TEST_F(Properties, AutostartWritesOrDeletesTheRegistryValues)
{
    ASSERT_TRUE(info.SetPropertyString(0, 0, 301003, "Off"));
    ASSERT_EQ(registry.calls.size(), 2u);
    EXPECT_EQ(registry.calls[0].op, "delete");
    EXPECT_EQ(registry.calls[0].name, "Scheduler Run");
    EXPECT_EQ(registry.calls[1].name, "Work Directory");
    // Cleared so that calls 0 and 1 below are the two writes and not the earlier deletes.
    registry.calls.clear();
    ASSERT_TRUE(info.SetPropertyString(0, 0, 301003, "On"));
    ASSERT_EQ(registry.calls.size(), 2u);
    EXPECT_EQ(registry.calls[0].key, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
    EXPECT_EQ(registry.calls[0].value, folder.Program() + "/Scheduler.exe");
    EXPECT_EQ(registry.calls[1].key, "SOFTWARE\\ZEV\\SCHEDULER\\PATH");
    EXPECT_EQ(registry.calls[1].value, folder.Program());
    registry.failWrites = true; // failures are not reported
    EXPECT_TRUE(info.SetPropertyString(0, 0, 301003, "On"));
}

TEST_F(Properties, EditSettersUpdateTheSettings)
{
    EXPECT_EQ(info.GetPropertyString(301001, 0, 0), ""); // not in the settings file
    ASSERT_TRUE(info.SetPropertyString(0, 0, 301001, "Corner Shop"));
    EXPECT_EQ(info.GetPropertyString(301001, 0, 0), "Corner Shop");
    EXPECT_EQ(info.GetProgramSetting().shopName, "Corner Shop");
    // A number given to an EDIT item is kept as decimal text, so it can be read back both as "42"
    // and as 42.
    ASSERT_TRUE(info.SetPropertyInt(0, 0, 301001, 42));
    EXPECT_EQ(info.GetPropertyString(301001, 0, 0), "42");
    EXPECT_EQ(info.GetPropertyInt(301001, 0, 0), 42);
    // A text that matches no entry is refused and the selected index stays as it was.
    EXPECT_FALSE(info.SetPropertyString(0, 0, 301099, "Nope"));
    EXPECT_EQ(info.GetPropertyInt(301099, 0, 0), 1);
    // A LIST item of kind "S" takes a matching value without a side effect.
    EXPECT_TRUE(info.SetPropertyString(0, 0, 301051, "On"));
    // "On" is entry 1, yet the number stays 0: the setter accepts the text without storing its
    // index.
    EXPECT_EQ(info.GetPropertyInt(301051, 0, 0), 0);
}

TEST_F(Properties, SaveWritesOnlyModifiedValues)
{
    const std::string before = folder.Read("Config/Scheduler.cfg");
    // With nothing modified the save succeeds and the file keeps its exact bytes.
    EXPECT_EQ(info.SavePropertyValues("", 351011), 1);
    EXPECT_EQ(folder.Read("Config/Scheduler.cfg"), before);

    ASSERT_TRUE(info.SetPropertyString(0, 0, 301001, "Corner Shop"));
    ASSERT_TRUE(info.SetPropertyString(0, 0, 301004, "On"));
    ASSERT_TRUE(info.SetPropertyInt(0, 0, 301067, 1));
    // Saving an unknown page reports success but writes nothing and clears nothing; the three
    // changes are still there for the next call.
    EXPECT_EQ(info.SavePropertyValues("", 351012), 1); // no such page in the property file
    EXPECT_EQ(info.SavePropertyValues("", 351011), 1);
    EXPECT_EQ(info.GetPropertyTable().GetModified(), 0);
    const std::string cfg = folder.Path("Config/Scheduler.cfg");
    EXPECT_EQ(CSchedulerInfo::GetProfileString(cfg, "PP_ASS_PROGRAMSET", "PP_ITEM_SHOPNAME", ""),
              "Corner Shop");
    // The language item belongs to the same group as the others but is stored under ENVIRONMENT.
    // The rest use the group's name as section and the item's name as key.
    EXPECT_EQ(CSchedulerInfo::GetProfileString(cfg, "ENVIRONMENT", "LANG", ""), "1");
    EXPECT_EQ(CSchedulerInfo::GetProfileString(cfg, "PP_ASS_PROGRAMSET", "LANG", "none"), "none");
    EXPECT_EQ(CSchedulerInfo::GetProfileString(cfg, "PP_ASS_PROGRAMSET", "PP_ITEM_FILELOCATION", ""), "1");

    // A second engine reads the folder from scratch, so the values it shows must have come from
    // the file and not from memory.
    CSchedulerInfo again;
    again.SetWorkDirectory(folder.Program());
    ASSERT_EQ(again.Initialize(), 1);
    EXPECT_EQ(again.GetPropertyString(301001, 0, 0), "Corner Shop");
    EXPECT_EQ(again.GetPropertyInt(301004, 0, 0), 1);
    EXPECT_EQ(again.GetPropertyInt(301067, 0, 0), 1);
    EXPECT_EQ(again.GetProgramSetting().shopName, "Corner Shop");
}

TEST_F(Properties, SaveReportsFailureAndKeepsTheModifiedFlag)
{
    // A value of 1100 characters makes the save fail, and the item has to stay marked so that the
    // change is not lost.
    ASSERT_TRUE(info.SetPropertyString(0, 0, 301001, std::string(1100, 'x')));
    EXPECT_EQ(info.SavePropertyValues("", 351011), 0);
    EXPECT_EQ(info.GetPropertyTable().GetModified(), 1);
    ASSERT_TRUE(info.SetPropertyString(0, 0, 301001, "short"));
    folder.Remove("Config/Scheduler.cfg");
    EXPECT_EQ(info.SavePropertyValues("", 351011), 0); // modified values and no file to take them
    EXPECT_EQ(info.GetPropertyTable().GetModified(), 1);
    // Loading without the file fails too, and the value held in memory survives it.
    EXPECT_EQ(info.LoadPropertyValues("", 351011), 0);
    EXPECT_EQ(info.GetPropertyString(301001, 0, 0), "short");
}

TEST_F(Properties, LoadReadsListValuesAndTheLanguage)
{
    // The added lines land in PP_ASS_PROGRAMSET because that is the last section of kConfig. The
    // text "abc" is no number and loads as 0.
    folder.Write("Config/Scheduler.cfg",
                 std::string(corpus::kConfig) + "PP_ITEM_SHOPNAME=Market\nLANG=1\nPP_ITEM_AUTOSTART=abc\n");
    // The file was rewritten without going through Ini, so cached contents have to be dropped
    // before the load.
    plat::Ini::ClearCache();
    EXPECT_EQ(info.LoadPropertyValues("", 351011), 1);
    EXPECT_EQ(info.GetPropertyString(301001, 0, 0), "Market");
    EXPECT_EQ(info.GetPropertyInt(301004, 0, 0), 0); // from the LANG setting, not the file's key
    EXPECT_EQ(info.GetPropertyInt(301003, 0, 0), 0);
    EXPECT_EQ(info.GetProgramSetting().shopName, "ZEV"); // settings are not touched
    // An unknown page fails to load, whereas saving an unknown page returns 1.
    EXPECT_EQ(info.LoadPropertyValues("", 351013), 0);
}

// A save whose file writes fail (any one of them, or all from one on) reports the failure and keeps
// the page's changes marked, each value in the file is the old or the new one, and the next save
// writes them all.
TEST_F(Properties, ASaveThatFailsKeepsItsChangesForTheNextSave)
{
    const std::string cfg = folder.Path("Config/Scheduler.cfg");
    const std::string original = folder.Read("Config/Scheduler.cfg");
    // Read before any change: the shop name has no key yet and gives an empty text, the location
    // is "2".
    const std::string oldShop =
        CSchedulerInfo::GetProfileString(cfg, "PP_ASS_PROGRAMSET", "PP_ITEM_SHOPNAME", "");
    const std::string oldLocation =
        CSchedulerInfo::GetProfileString(cfg, "PP_ASS_PROGRAMSET", "PP_ITEM_FILELOCATION", "");
    // After a successful save both values must be new. After a failed one each may be old or new
    // on its own, so a half-finished save passes but a damaged value does not.
    auto check = [&](bool saved) {
        plat::Ini::ClearCache();
        const std::string shop =
            CSchedulerInfo::GetProfileString(cfg, "PP_ASS_PROGRAMSET", "PP_ITEM_SHOPNAME", "");
        const std::string location =
            CSchedulerInfo::GetProfileString(cfg, "PP_ASS_PROGRAMSET", "PP_ITEM_FILELOCATION", "");
        EXPECT_TRUE(shop == "Corner Shop" || (!saved && shop == oldShop)) << shop;
        EXPECT_TRUE(location == "1" || (!saved && location == oldLocation)) << location;
    };
    for (auto mode : {nvtest::FaultMode::Transient, nvtest::FaultMode::Persistent}) {
        // Neither of the expected results, so a save that never ran cannot pass for one.
        int saved = -1;
        nvtest::RunFaultLoop(
            plat::kFaultFiles,
            [&] {
                // Each run starts from the original file and sets both items again, because the
                // run before it ended with a successful save that cleared their marks.
                folder.Write("Config/Scheduler.cfg", original);
                plat::Ini::ClearCache();
                ASSERT_TRUE(info.SetPropertyString(0, 0, 301001, "Corner Shop"));
                ASSERT_TRUE(info.SetPropertyInt(0, 0, 301067, 1));
            },
            [&] { saved = info.SavePropertyValues("", 351011); },
            [&](const nvtest::FaultRun& run) {
                EXPECT_EQ(saved, run.faulted ? 0 : 1);
                check(saved == 1);
                EXPECT_EQ(info.GetPropertyTable().GetModified(), run.faulted ? 1 : 0);
                if (run.faulted) {
                    // The repeated save can only put both new values in the file if the failed one
                    // kept its changes marked.
                    EXPECT_EQ(info.SavePropertyValues("", 351011), 1);
                    check(true);
                }
            },
            mode);
    }
}

} // namespace

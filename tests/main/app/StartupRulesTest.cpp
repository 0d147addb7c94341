/*
 * Checks the decisions taken at program start from ini files: whether to ask for scale models,
 * whether shop addresses have changed, which editor to load and what the window title says. Each
 * test writes small ini files into its own temporary folder and calls the static CStartupRules
 * methods on them. The model dialog and the name lookup are passed in as lambdas, which also count
 * their calls, so no window or network is needed. Where a test rewrites a file under the same
 * name, it clears the Ini cache before the rules read it again.
 */
#include "main/app/StartupRules.h"

#include "platform/Ini.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

TEST(StartupRules, FirstStartModelChoice)
{
    nvtest::TempFolder dir{"main"};
    const auto pc = dir.Write("VrkPC.ini", "[STARTUP]\r\nCOUNTRY=UN\r\n");
    const std::string before = nvtest::ReadFile(pc);
    int asked = 0;
    // Closed without a model: nothing is written, so the dialog comes back at every start.
    for (int start = 1; start <= 2; ++start) {
        // True says that the dialog was shown, not that a model was chosen.
        EXPECT_TRUE(CStartupRules::SelectModelsAtFirstStart(pc, [&] {
            ++asked;
            return std::array<int, 9>{};
        }));
        EXPECT_EQ(asked, start);
        EXPECT_EQ(nvtest::ReadFile(pc), before);
    }
    // A choice: the nine flags and SELMODEL 1, and the dialog is not shown again.
    EXPECT_TRUE(CStartupRules::SelectModelsAtFirstStart(pc, [&] {
        ++asked;
        // Positions 5 and 6 are PX300 and TALLIER, as the reads below show.
        return std::array<int, 9>{0, 0, 0, 0, 0, 1, 1, 0, 0};
    }));
    EXPECT_EQ(plat::Ini::GetInt(pc, "STARTUP", "SELMODEL", 0), 1);
    EXPECT_EQ(plat::Ini::GetInt(pc, "USE_SCALE", "PX300", -1), 1);
    EXPECT_EQ(plat::Ini::GetInt(pc, "USE_SCALE", "TALLIER", -1), 1);
    // The fallback "x" tells a written "0" from a missing key: models not chosen are written too.
    for (const char* model : {"MV1200", "MV1200QT", "MV1400", "MV2600", "TB41", "MV0800", "MV1300"})
        EXPECT_EQ(plat::Ini::GetString(pc, "USE_SCALE", model, "x"), "0") << model;
    // SELMODEL is now 1, so the lambda must not run: asked stays at 3, two closings and one
    // choice.
    EXPECT_FALSE(CStartupRules::SelectModelsAtFirstStart(pc, [&] {
        ++asked;
        return std::array<int, 9>{};
    }));
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(plat::Ini::GetString(pc, "STARTUP", "COUNTRY", ""), "UN");
}

TEST(StartupRules, ShopHostCheck)
{
    nvtest::TempFolder dir{"main"};
    std::map<std::string, std::string> dns = {{"shop-a.example", "10.0.0.1"}, {"shop-b.example", "10.0.0.2"}};
    int lookups = 0;
    HostResolver resolve = [&](const std::string& host) -> std::optional<std::string> {
        // Counted before the search, so that failed lookups count as well.
        ++lookups;
        auto it = dns.find(host);
        if (it == dns.end())
            return std::nullopt;
        return it->second;
    };
    struct Case {
        const char* name;
        const char* external;
        const char* voz;
        bool checked, changed;
        int unresolved, lookups;
    };
    // In "one changed of two", STORE000 still matches its stored address, but STORE099 has none
    // under [STOREIP], which counts as changed. In the last case the failed STORE001 is only
    // counted and STORE002 is still compared.
    const Case cases[] = {
        {"off", "", "[URL]\r\nSTORE000=shop-a.example\r\n", false, false, 0, 0},
        {"on, no URLs", "1", "[URL]\r\n", true, false, 0, 0},
        {"same address", "1", "[URL]\r\nSTORE000=shop-a.example\r\n[STOREIP]\r\nSTORE000=10.0.0.1\r\n", true,
         false, 0, 1},
        {"one changed of two", "1",
         "[URL]\r\nSTORE000=shop-a.example\r\nSTORE099=shop-b.example\r\n[STOREIP]\r\nSTORE000=10.0.0.1\r\n",
         true, true, 0, 2},
        {"unresolvable keeps going", "1",
         "[URL]\r\nSTORE001=nowhere.invalid\r\nSTORE002=shop-b.example\r\n[STOREIP]\r\nSTORE002=1.1.1.1\r\n",
         true, true, 1, 2},
    };
    for (const auto& c : cases) {
        lookups = 0;
        const auto pc =
            dir.Write("VrkPC.ini", std::string("[COMMUNICATION]\r\nExternal=") + c.external + "\r\n");
        const auto voz = dir.Write("VozOROV.ini", c.voz);
        plat::Ini::ClearCache();
        const auto r = CStartupRules::CheckShopHosts(pc, voz, resolve);
        EXPECT_EQ(r.checked, c.checked) << c.name;
        EXPECT_EQ(r.addressChanged, c.changed) << c.name;
        EXPECT_EQ(r.unresolved, c.unresolved) << c.name;
        EXPECT_EQ(lookups, c.lookups) << c.name;
    }
}

TEST(StartupRules, EditorToLoad)
{
    nvtest::TempFolder dir{"main"};
    // LASTID is used if it is 0 or more and the flag is false; a missing or negative value, or a
    // true flag, gives 0x43. Zero is a valid code, not a missing one.
    const std::tuple<const char*, bool, int> cases[] = {
        {"", false, 0x43},
        {"[STARTUP]\r\nLASTID=2\r\n", false, 2},
        {"[STARTUP]\r\nLASTID=2\r\n", true, 0x43},
        {"[STARTUP]\r\nLASTID=-5\r\n", false, 0x43},
        {"[STARTUP]\r\nLASTID=0\r\n", false, 0},
    };
    int i = 0;
    for (const auto& [body, changed, code] : cases) {
        // A new file name for each case, so nothing read for an earlier case can be returned.
        const auto pc = dir.Write("pc" + std::to_string(i++) + ".ini", body);
        EXPECT_EQ(CStartupRules::EditorToLoad(pc, changed), code) << body;
    }
}

TEST(StartupRules, WindowTitle)
{
    nvtest::TempFolder dir{"main"};
    dir.Write("docs/ZEV/Norvale/Data/MainData.mdb", "x");
    const std::string docs = dir.Path() + "/docs";
    auto title = [&](const std::string& plu) {
        const auto pc = dir.Write("pc.ini", "[PATH]\r\nPLU=" + plu + "\r\n");
        plat::Ini::ClearCache();
        return CStartupRules::WindowTitle(pc, docs);
    };
    // The path as it is on disk (whatever letter case the setting uses), so that the title names a
    // file that exists.
    const std::string onDisk = docs + "/ZEV/Norvale/Data/MainData.mdb";
    // A setting that starts with \Data is looked up below ZEV/Norvale in the documents folder,
    // with backslashes taken as separators.
    EXPECT_EQ(title("\\Data\\MAINDATA.MDB"), "Norvale - [" + onDisk + "]");
    EXPECT_EQ(title("\\Data\\missing.mdb"), "Norvale (No Main DB Information)");
    EXPECT_EQ(title(""), "Norvale (No Main DB Information)");
    EXPECT_EQ(title(docs + "/ZEV/Norvale/Data/MainData.mdb"), "Norvale - [" + onDisk + "]");
    // Letter case is ignored in the folders of a full path too, not only in the file name.
    EXPECT_EQ(title(docs + "/zev/norvale/data/MAINDATA.MDB"), "Norvale - [" + onDisk + "]");
    const std::string shown = title("\\Data\\maindata.mdb");
    // Cuts the path out of the title: "Norvale - [" is 11 characters and the closing bracket one
    // more, hence size() - 12.
    EXPECT_TRUE(std::filesystem::exists(shown.substr(11, shown.size() - 12))) << shown;
}

/*
 * Checks which menu items are usable, when only the tallier is in use, when a transfer is refused
 * and how model codes map to names. The menu tests write small INI files to a temporary folder and
 * pass them to CMenuRules as parsed files. One file switches scale models on or off, the other
 * lists the model codes that each menu item serves, and an item is usable when a listed model is
 * on. Transfer decisions and model names need no files, only the values passed in.
 */
#include "main/frame/MenuRules.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {
// An empty body leaves a section without keys, which the rules read as every model being on.
std::string UseScale(const std::string& body)
{
    return "[USE_SCALE]\r\n" + body;
}
// With a single model on, the result depends only on whether the menu's list contains 300.
const char* kAllOffButPx300 = "MV1200=0\r\nMV1200QT=0\r\nMV1400=0\r\nMV2600=0\r\nTB41=0\r\nPX300="
                              "1\r\nTALLIER=0\r\nMV0800=0\r\nMV1300=0\r\n";
} // namespace

TEST(MenuRules, IsMenuUsable)
{
    nvtest::TempFolder dir{"main"};
    struct Case {
        const char* name;
        std::string useScale;
        const char* menu;
        int number;
        int expected;
    };
    // In the first case MV1200 is off but PX300 is on, so one match in "1200,300" is enough. Only
    // the value 1 switches a model on, so PX300=2 gives 0, yet a key that is missing counts as on.
    // Codes 200 and 210 give 0 even then.
    const Case cases[] = {
        {"listed model on", UseScale(kAllOffButPx300), "[MENUUSE]\r\nPLU=1200,300\r\n", 111, 1},
        {"value 2 is not on",
         UseScale("MV1200=0\r\nPX300=2\r\nMV1200QT=0\r\nMV1400=0\r\nMV2600=0\r\nTB41=0\r\n"
                  "TALLIER=0\r\nMV0800=0\r\nMV1300=0\r\n"),
         "[MENUUSE]\r\nPLU=1200,300\r\n", 111, 0},
        {"missing key counts as on", UseScale(""), "[MENUUSE]\r\nTABLE1=41\r\n", 130, 1},
        {"key absent", UseScale(""), "[MENUUSE]\r\nPLU=300\r\n", 130, 0},
        {"empty value", UseScale(""), "[MENUUSE]\r\nPLU=\r\n", 111, 0},
        {"TB8 never usable", UseScale(""), "[MENUUSE]\r\nLABEL=200,210\r\n", 171, 0},
        {"unknown menu number", UseScale(""), "[MENUUSE]\r\nPLU=300\r\n", 999, 0},
        {"codes with blanks", UseScale(kAllOffButPx300), "[MENUUSE]\r\nKEYPAD= 1200 , 300\r\n", 181, 1},
    };
    for (const auto& c : cases) {
        const auto pc = dir.Write("VrkPC.ini", c.useScale);
        const auto menu = dir.Write("VrkMenu.ini", c.menu);
        EXPECT_EQ(CMenuRules::IsMenuUsable(c.number, plat::IniFile(pc), plat::IniFile(menu)), c.expected)
            << c.name;
    }
    const auto pc = dir.Write("VrkPC2.ini", UseScale(""));
    // Without the menu file there is no list to match, so the item is unusable although every
    // model counts as on.
    EXPECT_EQ(CMenuRules::IsMenuUsable(111, plat::IniFile(pc), plat::IniFile(dir.Path() + "/absent.ini")), 0);
}

TEST(MenuRules, IsTallierOnly)
{
    nvtest::TempFolder dir{"main"};
    // TALLIER is left out so that each case can append its own value.
    const std::string allOff =
        "MV1200=0\r\nMV1200QT=0\r\nMV1400=0\r\nMV2600=0\r\nTB41=0\r\nPX300=0\r\nMV0800=0\r\n"
        "MV1300=0\r\n";
    // True needs TALLIER on and all eight others off explicitly. The last case omits MV0800 and
    // MV1300, which then count as on, so it gives false.
    const std::pair<std::string, bool> cases[] = {
        {UseScale(allOff + "TALLIER=1\r\n"), true},
        {UseScale(allOff + "TALLIER=0\r\n"), false},
        {UseScale(""), false}, // everything counts as on
        {UseScale(allOff + "TALLIER=1\r\n").replace(0, 0, ""), true},
        {UseScale("MV1200=0\r\nMV1200QT=0\r\nMV1400=0\r\nMV2600=0\r\nTB41=0\r\nPX300=0\r\nTALLIER=1\r\n"),
         false},
    };
    int i = 0;
    for (const auto& [body, expected] : cases) {
        // The counter gives each case a file of its own.
        const auto pc = dir.Write("VrkPC" + std::to_string(i++) + ".ini", body);
        EXPECT_EQ(CMenuRules::IsTallierOnly(plat::IniFile(pc)), expected) << body;
    }
}

TEST(MenuRules, TransferRefusals)
{
    struct Case {
        TransferOp op;
        int r, t, n;
        const char* refusal;
        int mode;
    };
    // Each refusal comes with mode 0. The limits differ by operation: 0x43 passes for Download but
    // is refused for MultiDownload and MakeDownloadFile, and 0x50 is refused for Download but not
    // for Delete. The texts are compared exactly, and MakeDownloadFile's "Not allow" has no
    // exclamation mark.
    const Case cases[] = {
        {TransferOp::Upload, 0x02, 2, 0, "", 1},
        {TransferOp::Upload, 0x02, 1, 0, "", 0},
        {TransferOp::Download, 0x50, 2, 3, "Not allow!", 0},
        {TransferOp::Download, 0x60, 0, 0, "Not allow!", 0},
        {TransferOp::Download, 0x02, 2, 0, "Not exist IP list.", 0},
        {TransferOp::Download, 0x02, 1, 0, "", 0}, // RS-232: no list check, no mode
        {TransferOp::Download, 0x43, 2, 1, "", 2},
        {TransferOp::MultiDownload, 0x43, 2, 1, "Not allow!", 0},
        {TransferOp::MultiDownload, 0x02, 1, 5, "Not allow!", 0},
        {TransferOp::MultiDownload, 0x02, 0, 0, "Not exist IP list.", 0},
        {TransferOp::MultiDownload, 0x02, 0, 1, "", 2}, // mode set whatever t is
        {TransferOp::MakeDownloadFile, 0x43, 2, 1, "Not allow", 0},
        {TransferOp::MakeDownloadFile, 0x02, 2, 0, "Not exist IP list.", 0},
        {TransferOp::MakeDownloadFile, 0x02, 1, 0, "", 0},
        {TransferOp::MakeMultiFile, 0x09, 2, 1, "Not allow!", 0},
        {TransferOp::MakeMultiFile, 0x02, 2, 1, "", 2},
        {TransferOp::Delete, 0x50, 2, 0, "", 3},
        {TransferOp::Delete, 0x02, 0, 0, "", 0},
        {TransferOp::Reset, 0x50, 2, 0, "", 0},
        {TransferOp::UploadNext, 0x50, 2, 0, "", 0},
    };
    for (const auto& c : cases) {
        const auto d = DecideTransfer(c.op, c.r, c.t, c.n);
        EXPECT_EQ(d.refusal, c.refusal) << int(c.op) << " r=" << c.r << " t=" << c.t << " n=" << c.n;
        EXPECT_EQ(d.transferMode, c.mode) << int(c.op) << " r=" << c.r << " t=" << c.t << " n=" << c.n;
    }
}

TEST(MenuRules, ModelNames)
{
    // The name cannot be built from the number: 800 is padded to MV0800 and 1210 is MV1200QT. An
    // unknown code such as 39 gives an empty name.
    const std::pair<int, const char*> names[] = {{800, "MV0800"},  {1200, "MV1200"}, {1210, "MV1200QT"},
                                                 {1300, "MV1300"}, {1400, "MV1400"}, {2600, "MV2600"},
                                                 {41, "TB41"},     {90, "TALLIER"},  {300, "PX300"},
                                                 {200, "TB8"},     {210, "TB8N"},    {39, ""}};
    for (const auto& [code, name] : names)
        EXPECT_EQ(CMenuRules::GetModelName(code), name) << code;
}

#include "common/models/Caption.h"
#include "main/frame/MainFrame.h"
#include "main/frame/MenuCaptions.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <sstream>

TEST(Caption, Unescape)
{
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},        {"a\\qb", "ab"},  {"a\\\\b", "a\\b"}, {"a\\nb", "a\nb"}, {"a\\rb", "a\rb"},
        {"Datei\\tX", "Datei\tX"}, {"end\\", "end"}, {"\\", ""},         {"\\\\\\", "\\"},  {"", ""},
        {"x\\ty\\z", "x\ty"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(UnescapeCaption(in), out) << in;
}

TEST(MenuCaptions, DefaultsWithoutFile)
{
    CMenuCaptions captions;
    captions.LoadMenuCaptions("/nonexistent/main_UN.cap");
    const auto menus = captions.ApplyMenuCaptions("UN");
    ASSERT_EQ(menus.size(), 6u);
    EXPECT_EQ(menus[0].title, "&File");
    EXPECT_EQ(menus[5].title, "&Help");
    // Outside Turkey the text-file commands and their separator are gone.
    ASSERT_EQ(menus[0].items.size(), 13u);
    for (const auto& item : menus[0].items) {
        EXPECT_NE(item.id, ID_GET_TEXT_FILE);
        EXPECT_NE(item.id, ID_TEXT_IMPORT_SETTING);
    }
    EXPECT_EQ(menus[0].items[0].text, "&New\tCtrl+N");
    EXPECT_EQ(menus[0].items.back().id, ID_APP_EXIT);
    // Tool order after the captions.
    const int toolOrder[] = {ID_EDIT_PLU,     ID_EDIT_TABLE1, ID_EDIT_TABLE3, ID_EDIT_REPORT,
                             ID_EDIT_RECEIPT, ID_EDIT_KEYPAD, ID_EDIT_CONFIG, ID_EDIT_INVENTORY};
    ASSERT_EQ(menus[3].items.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(menus[3].items[i].id, toolOrder[i]) << i;
    EXPECT_EQ(menus[3].items[4].text, "Receipt Editor\t(&E)");
    EXPECT_EQ(menus[3].items[7].text, "Edit Inventory\t(&I)");
    EXPECT_EQ(captions.ToolItemsToGrey(), (std::set<int>{ID_EDIT_DISCOUNT, ID_EDIT_TABLE2, ID_EDIT_LABEL}));
    // Transfer: the captioned Upload and Download, then Multi Download, so that the user can start the
    // put run (its update rule greys it unless the network is TCP/IP and [SCALE] Scheduler is on).
    const int tranOrder[] = {ID_TRANSFER_UPLOAD, ID_TRANSFER_DOWNLOAD, ID_MULTI_DOWNLOAD, 0,
                             ID_MOVIE_DOWNLOAD,  ID_PICTURE_DOWNLOAD};
    ASSERT_EQ(menus[4].items.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(menus[4].items[i].id, tranOrder[i]) << i;
    EXPECT_EQ(menus[4].items[1].text, "Download\t(&D)");
    EXPECT_EQ(menus[4].items[2].text, "Multi Download");
}

TEST(MenuCaptions, FileValuesAndTurkey)
{
    nvtest::TempFolder dir{"main"};
    const auto cap =
        dir.Write("main_TR.cap", "[TITLE]\r\nTITLE_FILE=Datei\\tX\r\n[FILE_TITLE]\r\nFILE_NEW=a\\qb\r\n"
                                 "[TOOL_USE]\r\nTOOL_STORE=0\r\nTOOL_REPORT=0x\r\n");
    CMenuCaptions captions;
    captions.LoadMenuCaptions(cap);
    const auto menus = captions.ApplyMenuCaptions("TR");
    EXPECT_EQ(menus[0].title, "Datei\tX");
    EXPECT_EQ(menus[0].items[0].text, "ab");
    EXPECT_EQ(menus[1].title, "&Edit");
    ASSERT_EQ(menus[0].items.size(), 16u);
    EXPECT_EQ(menus[0].items[8].id, ID_TEXT_IMPORT_SETTING);
    EXPECT_EQ(menus[0].items[9].id, ID_GET_TEXT_FILE);
    const auto grey = captions.ToolItemsToGrey();
    EXPECT_TRUE(grey.count(ID_EDIT_TABLE3));
    EXPECT_TRUE(grey.count(ID_EDIT_REPORT)); // "0x" reads as 0
    EXPECT_FALSE(grey.count(ID_EDIT_PLU));
}

TEST(MenuCaptions, CommandTable)
{
    struct Case {
        int id;
        bool tallier;
        int code;
    };
    const Case cases[] = {
        {ID_EDIT_PLU, false, 0x02},      {ID_EDIT_TABLE1, false, 0x20},     {ID_EDIT_TABLE3, false, 0x32},
        {ID_EDIT_DISCOUNT, false, 0x40}, {ID_EDIT_KEYPAD, false, 0x41},     {ID_EDIT_LABEL, false, 0x42},
        {ID_EDIT_CONFIG, false, 0x43},   {ID_EDIT_CHECKSCALE, false, 0x45}, {ID_EDIT_INVENTORY, false, 0x48},
        {ID_EDIT_RECEIPT, false, 0x47},  {ID_EDIT_RECEIPT, true, 0x57},     {ID_EDIT_REPORT, false, 0x09},
        {ID_EDIT_REPORT, true, 0x19},    {ID_EDIT_IMAGE, false, 153},       {ID_EDITOR_01, false, 0x01},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EditorCodeForCommand(c.id, c.tallier), c.code) << c.id;
    EXPECT_FALSE(EditorCodeForCommand(ID_TRANSFER_DOWNLOAD, false).has_value());
    EXPECT_FALSE(EditorCodeForCommand(ID_EDIT_TABLE2, false).has_value()); // unreachable in the menu
}

namespace {

// The key a caption's hint names (the text after its tab: "Ctrl+X", "Shift+Ins", "Alt+Backspace",
// "F6"), as the accelerator table writes it. nullopt when the caption has no key hint: no tab, or a
// mnemonic such as "(&P)". A hint that names no key the table can hold gives key 0.
std::optional<MenuAccelerator> KeyHint(const std::string& caption)
{
    const std::size_t tab = caption.find('\t');
    if (tab == std::string::npos || caption.find('&', tab) != std::string::npos)
        return std::nullopt;
    MenuAccelerator hint;
    std::stringstream parts(caption.substr(tab + 1));
    std::vector<std::string> words;
    for (std::string w; std::getline(parts, w, '+');)
        words.push_back(w);
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == "Ctrl")
            hint.ctrl = true;
        else if (words[i] == "Shift")
            hint.shift = true;
        else if (words[i] == "Alt")
            hint.alt = true;
        else
            return hint; // key 0
    }
    const std::string key = words.empty() ? "" : words.back();
    if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0])))
        hint.key = std::toupper(static_cast<unsigned char>(key[0]));
    else if (key == "Ins" || key == "Insert")
        hint.key = MenuAccelerator::Insert;
    else if (key == "Del" || key == "Delete")
        hint.key = MenuAccelerator::Delete;
    else if (key == "Backspace")
        hint.key = MenuAccelerator::Back;
    else if (key == "F6")
        hint.key = MenuAccelerator::F6;
    return hint;
}

bool IsAccelerator(const MenuAccelerator& hint, int command)
{
    const auto table = CMainFrame::StoredAccelerators();
    return std::any_of(table.begin(), table.end(), [&](const MenuAccelerator& a) {
        return a.command == command && a.ctrl == hint.ctrl && a.shift == hint.shift && a.alt == hint.alt &&
               a.key == hint.key;
    });
}

} // namespace

// Every key hint of the menu, in the built-in texts and in each caption file the program ships,
// names a key that the program's accelerator table gives to that item's command.
TEST(MenuCaptions, KeyHintsAreTheProgramsAccelerators)
{
    std::vector<std::string> files = {""}; // "": the built-in texts
    for (const auto& f :
         std::filesystem::recursive_directory_iterator(std::string(NV_SOURCE_DIR) + "/resources/config"))
        if (f.path().filename().string().rfind("main_", 0) == 0 && f.path().extension() == ".cap")
            files.push_back(f.path().string());
    ASSERT_GT(files.size(), 1u) << "no shipped caption file found";
    for (const std::string& file : files) {
        SCOPED_TRACE(file.empty() ? "built-in texts" : file);
        CMenuCaptions captions;
        captions.LoadMenuCaptions(file.empty() ? "/nonexistent/main_UN.cap" : file);
        int hints = 0;
        for (const MenuModel& menu : captions.ApplyMenuCaptions("TR")) // every item stays in Turkey's menu
            for (const MenuItemModel& item : menu.items)
                if (const auto hint = KeyHint(item.text)) {
                    ++hints;
                    EXPECT_TRUE(IsAccelerator(*hint, item.id)) << item.text;
                }
        EXPECT_GE(hints, 7) << "New, Open, Save, Print, Undo, Cut, Copy, Paste";
    }
    // The rest of each corrected text is kept.
    CMenuCaptions defaults;
    defaults.LoadMenuCaptions("/nonexistent/main_UN.cap");
    const std::pair<const char*, const char*> texts[] = {
        {"EDIT_CUT", "Cu&t\tCtrl+X"},        {"EDIT_COPY", "&Copy\tCtrl+Ins"},
        {"EDIT_PASTE", "&Paste\tShift+Ins"}, {"FILE_PRINTPREVIEW", "&Print Pre&view"},
        {"FILE_SAVEAS", "Save &As"},         {"FILE_IMPORT", "&Import"},
        {"FILE_EXPORT", "&Export"},          {"FILE_PRINT", "&Print\tCtrl+P"},
    };
    for (const auto& [key, text] : texts)
        EXPECT_EQ(defaults.Caption(key), text) << key;
}

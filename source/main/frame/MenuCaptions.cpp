/*
 * Builds the main menu as plain data. LoadMenuCaptions reads the texts and Tool switches into the
 * object, ApplyMenuCaptions lays those texts over a fresh StoredMainMenu by fixed position, and
 * ToolItemsToGrey turns the switches into command ids. The caption table is shared: it drives the
 * load and is also the fallback when a text is looked up. Load before applying, otherwise the
 * built-in texts and the initial switches are used. EditorCodeForCommand stands apart and depends
 * only on its arguments.
 */
#include "main/frame/MenuCaptions.h"

#include "common/models/Caption.h"
#include "platform/Ini.h"

namespace {

// The section matters only while a caption file is read. Later lookups go by key alone, so a key
// has to be unique over all sections.
struct CaptionDef {
    const char* section;
    const char* key;
    const char* def;
};

// Every caption of the main menu with its built-in default. A key shown after the tab is a key of
// the accelerator table (CMainFrame::StoredAccelerators) for that item's command; items without
// an accelerator show none.
const CaptionDef kCaptions[] = {
    {"TITLE", "TITLE_FILE", "&File"},
    {"TITLE", "TITLE_EDIT", "&Edit"},
    {"TITLE", "TITLE_VIEW", "&View"},
    {"TITLE", "TITLE_TOOL", "&Tool"},
    {"TITLE", "TITLE_TRAN", "&Transfer"},
    {"TITLE", "TITLE_HELP", "&Help"},
    {"FILE_TITLE", "FILE_NEW", "&New\tCtrl+N"},
    {"FILE_TITLE", "FILE_OPEN", "&Open\tCtrl+O"},
    {"FILE_TITLE", "FILE_SAVE", "&Save\tCtrl+S"},
    {"FILE_TITLE", "FILE_SAVEAS", "Save &As"},
    {"FILE_TITLE", "FILE_IMPORT", "&Import"},
    {"FILE_TITLE", "FILE_EXPORT", "&Export"},
    {"FILE_TITLE", "FILE_PRINT", "&Print\tCtrl+P"},
    {"FILE_TITLE", "FILE_PRINTPREVIEW", "&Print Pre&view"},
    {"FILE_TITLE", "FILE_PRINTSETUP", "Print Setup"},
    {"FILE_TITLE", "FILE_EXIT", "E&xit"},
    {"EDIT_TITLE", "EDIT_UNDO", "Undo(&Z)\tCtrl+Z"},
    {"EDIT_TITLE", "EDIT_CUT", "Cu&t\tCtrl+X"},
    {"EDIT_TITLE", "EDIT_COPY", "&Copy\tCtrl+Ins"},
    {"EDIT_TITLE", "EDIT_PASTE", "&Paste\tShift+Ins"},
    {"VIEW_TITLE", "VIEW_TOOL", "&Toolbar"},
    {"VIEW_TITLE", "VIEW_STATUS", "&Status Bar"},
    {"TOOL_TITLE", "TOOL_MODE02", "Edit PLU\t(&P)"},
    {"TOOL_TITLE", "TOOL_MODE03", "Edit Table1\t(&1)"},
    {"TOOL_TITLE", "TOOL_MODE05", "Edit Table3\t(&3)"},
    {"TOOL_TITLE", "TOOL_MODE10", "Report\t(&R)"},
    {"TOOL_TITLE", "TOOL_MODE14", "Receipt Editor\t(&E)"},
    {"TOOL_TITLE", "TOOL_MODE07", "Edit Keypad\t(&K)"},
    {"TOOL_TITLE", "TOOL_MODE09", "Configuration\t(&G)"},
    {"TOOL_TITLE", "TOOL_CONNECT", "Connect"},
    {"TOOL_TITLE", "TOOL_DISCONNECT", "Disconnect"},
    {"TRAN_TITLE", "TRAN_UPLOAD", "Upload\t(&U)"},
    {"TRAN_TITLE", "TRAN_DNLOAD", "Download\t(&D)"},
    {"HELP_TITLE", "HELP_ABOUT", "&About Norvale(&A)..."},
};

// A default item has id 0, which is what IsSeparator tests.
MenuItemModel Sep()
{
    return {};
}

// Replaces the item at a position (text and id), as the captions are applied.
void Put(MenuModel& menu, std::size_t pos, int id, const std::string& text)
{
    // A position past the end is ignored without notice. Positions count separators too, so the
    // item after a separator is one higher than it looks.
    if (pos < menu.items.size())
        menu.items[pos] = {id, text};
}

} // namespace

// ApplyMenuCaptions addresses this layout by number: six menus in this order, and fixed item
// positions in each. Inserting, removing or moving an entry here means changing the positions
// there as well, or captions and ids land on the wrong items.
std::vector<MenuModel> StoredMainMenu()
{
    return {
        {"&File",
         {{ID_FILE_NEW, "&New"},
          {ID_FILE_OPEN, "&Open"},
          {ID_FILE_SAVE, "&Save"},
          {ID_FILE_SAVE_AS, "Save &As"},
          Sep(),
          {ID_FILE_IMPORT, "&Import"},
          {ID_FILE_EXPORT, "&Export"},
          Sep(),
          {ID_TEXT_IMPORT_SETTING, "Text Import Configuration"},
          {ID_GET_TEXT_FILE, "Get Text File"},
          Sep(),
          {ID_FILE_PRINT, "&Print"},
          {ID_FILE_PRINT_PREVIEW, "Print Pre&view"},
          {ID_FILE_PRINT_SETUP, "Print Setup"},
          Sep(),
          {ID_APP_EXIT, "E&xit"}}},
        {"&Edit",
         {{ID_EDIT_UNDO, "&Undo"},
          Sep(),
          {ID_EDIT_CUT, "Cu&t"},
          {ID_EDIT_COPY, "&Copy"},
          {ID_EDIT_PASTE, "&Paste"}}},
        {"&View", {{ID_VIEW_TOOLBAR, "&Toolbar"}, {ID_VIEW_STATUS_BAR, "&Status Bar"}}},
        {"&Tool",
         {{ID_EDIT_PLU, "Edit PLU"},
          {ID_EDIT_TABLE1, "Edit Table1"},
          {ID_EDIT_TABLE3, "Edit Table3"},
          {ID_EDIT_KEYPAD, "Edit Keypad"},
          {ID_EDIT_CONFIG, "Configuration"},
          {ID_EDIT_REPORT, "Report"},
          {ID_EDIT_RECEIPT, "Receipt"},
          {ID_EDIT_INVENTORY, "Edit Inventory\t(&I)"}}},
        {"&Transfer",
         {{ID_TRANSFER_UPLOAD, "Upload"},
          {ID_TRANSFER_DOWNLOAD, "Download"},
          {ID_MULTI_DOWNLOAD, "Multi Download"},
          Sep(),
          {ID_MOVIE_DOWNLOAD, "Movie Download"},
          {ID_PICTURE_DOWNLOAD, "Picture Download"}}},
        {"&Help", {{ID_APP_ABOUT, "&About"}}},
    };
}

void CMenuCaptions::LoadMenuCaptions(const std::string& capFile)
{
    // Caption returns the first match, so entries left from an earlier load would hide the new
    // texts.
    m_captions.clear();
    for (const auto& c : kCaptions)
        m_captions.emplace_back(c.key, ReadCaption(capFile, c.section, c.key, c.def));
    // A missing switch reads as "1", which leaves the item enabled. Table3 takes its switch from
    // the key TOOL_STORE.
    auto sw = [&](const char* key) { return plat::AtoI(ReadCaption(capFile, "TOOL_USE", key, "1")); };
    m_nToolPlu = sw("TOOL_TABLEPLU");
    m_nToolTable1 = sw("TOOL_TABLE1");
    m_nToolTable3 = sw("TOOL_STORE");
    m_nToolKeypad = sw("TOOL_KEYPAD");
    m_nToolReport = sw("TOOL_REPORT");
    // These three have no key in the file. Every load sets them to 0, so ToolItemsToGrey then
    // includes their ids.
    m_nToolDiscount = m_nToolTable2 = m_nToolLabel = 0;
}

// Loaded texts come first, then the built-in table, so a lookup also works before any load. A key
// found in neither gives an empty string.
std::string CMenuCaptions::Caption(const std::string& key) const
{
    for (const auto& [k, v] : m_captions)
        if (k == key)
            return v;
    for (const auto& c : kCaptions)
        if (key == c.key)
            return c.def;
    return {};
}

std::vector<MenuModel> CMenuCaptions::ApplyMenuCaptions(const std::string& country) const
{
    // Each call starts from a new copy, so the removal for one country does not carry over to the
    // next call.
    auto menus = StoredMainMenu();
    const char* titles[] = {"TITLE_FILE", "TITLE_EDIT", "TITLE_VIEW",
                            "TITLE_TOOL", "TITLE_TRAN", "TITLE_HELP"};
    // The titles are in the order of the stored menus, and the index is not checked against their
    // number.
    for (std::size_t i = 0; i < 6; ++i)
        menus[i].title = Caption(titles[i]);

    // Positions 4, 7, 10 and 14 are separators, and 8 and 9 are the text-file commands, which keep
    // their stored texts. The numbers hold only while nothing has been removed, so the removal
    // comes last.
    MenuModel& file = menus[0];
    Put(file, 0, ID_FILE_NEW, Caption("FILE_NEW"));
    Put(file, 1, ID_FILE_OPEN, Caption("FILE_OPEN"));
    Put(file, 2, ID_FILE_SAVE, Caption("FILE_SAVE"));
    Put(file, 3, ID_FILE_SAVE_AS, Caption("FILE_SAVEAS"));
    Put(file, 5, ID_FILE_IMPORT, Caption("FILE_IMPORT"));
    Put(file, 6, ID_FILE_EXPORT, Caption("FILE_EXPORT"));
    Put(file, 11, ID_FILE_PRINT, Caption("FILE_PRINT"));
    Put(file, 12, ID_FILE_PRINT_PREVIEW, Caption("FILE_PRINTPREVIEW"));
    Put(file, 13, ID_FILE_PRINT_SETUP, Caption("FILE_PRINTSETUP"));
    Put(file, 15, ID_APP_EXIT, Caption("FILE_EXIT"));

    MenuModel& edit = menus[1];
    Put(edit, 0, ID_EDIT_UNDO, Caption("EDIT_UNDO"));
    Put(edit, 2, ID_EDIT_CUT, Caption("EDIT_CUT"));
    Put(edit, 3, ID_EDIT_COPY, Caption("EDIT_COPY"));
    Put(edit, 4, ID_EDIT_PASTE, Caption("EDIT_PASTE"));

    MenuModel& view = menus[2];
    Put(view, 0, ID_VIEW_TOOLBAR, Caption("VIEW_TOOL"));
    Put(view, 1, ID_VIEW_STATUS_BAR, Caption("VIEW_STATUS"));

    // The Tool menu is reordered: positions 0..6 take these items; position 7 keeps its stored text.
    MenuModel& tool = menus[3];
    // Put writes the id along with the text, which is what moves the commands. Position 3, for
    // example, holds Edit Keypad in the stored menu and becomes Report, while Edit Keypad goes to
    // position 5. The seven ids are the same before and after, so no command is lost or doubled.
    Put(tool, 0, ID_EDIT_PLU, Caption("TOOL_MODE02"));
    Put(tool, 1, ID_EDIT_TABLE1, Caption("TOOL_MODE03"));
    Put(tool, 2, ID_EDIT_TABLE3, Caption("TOOL_MODE05"));
    Put(tool, 3, ID_EDIT_REPORT, Caption("TOOL_MODE10"));
    Put(tool, 4, ID_EDIT_RECEIPT, Caption("TOOL_MODE14"));
    Put(tool, 5, ID_EDIT_KEYPAD, Caption("TOOL_MODE07"));
    Put(tool, 6, ID_EDIT_CONFIG, Caption("TOOL_MODE09"));

    // Only the first two items have captions. Multi Download, Movie Download and Picture Download
    // keep their stored texts.
    MenuModel& tran = menus[4];
    Put(tran, 0, ID_TRANSFER_UPLOAD, Caption("TRAN_UPLOAD"));
    Put(tran, 1, ID_TRANSFER_DOWNLOAD, Caption("TRAN_DNLOAD"));

    Put(menus[5], 0, ID_APP_ABOUT, Caption("HELP_ABOUT"));

    // Erasing from the highest position down keeps the lower positions valid. Export stays at 6,
    // the separator from 10 moves to 7, and Print moves from 11 to 8.
    if (country != "TR") {
        // Get Text File, Text Import Configuration and the separator before them.
        for (std::size_t pos : {9u, 8u, 7u})
            if (pos < file.items.size())
                file.items.erase(file.items.begin() + static_cast<std::ptrdiff_t>(pos));
    }
    return menus;
}

// Only the value 0 greys an item; any other number leaves it enabled. The result may hold ids that
// the stored menu does not contain, such as ID_EDIT_DISCOUNT.
std::set<int> CMenuCaptions::ToolItemsToGrey() const
{
    std::set<int> ids;
    if (m_nToolPlu == 0)
        ids.insert(ID_EDIT_PLU);
    if (m_nToolDiscount == 0)
        ids.insert(ID_EDIT_DISCOUNT);
    if (m_nToolTable1 == 0)
        ids.insert(ID_EDIT_TABLE1);
    if (m_nToolTable2 == 0)
        ids.insert(ID_EDIT_TABLE2);
    if (m_nToolTable3 == 0)
        ids.insert(ID_EDIT_TABLE3);
    if (m_nToolKeypad == 0)
        ids.insert(ID_EDIT_KEYPAD);
    if (m_nToolLabel == 0)
        ids.insert(ID_EDIT_LABEL);
    if (m_nToolReport == 0)
        ids.insert(ID_EDIT_REPORT);
    return ids;
}

// Only the receipt and report commands depend on the flag, which raises their code by 0x10: 0x47
// becomes 0x57 and 0x09 becomes 0x19.
std::optional<int> EditorCodeForCommand(int commandId, bool tallierOnly)
{
    switch (commandId) {
    case ID_EDITOR_01:
        return 0x01;
    case ID_EDIT_PLU:
        return 0x02;
    case ID_EDIT_TABLE1:
        return 0x20;
    case ID_EDIT_TABLE3:
        return 0x32;
    case ID_EDIT_DISCOUNT:
        return 0x40;
    case ID_EDIT_KEYPAD:
        return 0x41;
    case ID_EDIT_LABEL:
        return 0x42;
    case ID_EDIT_CONFIG:
        return 0x43;
    case ID_EDIT_CHECKSCALE:
        return 0x45;
    case ID_EDIT_INVENTORY:
        return 0x48;
    case ID_EDIT_RECEIPT:
        return tallierOnly ? 0x57 : 0x47;
    case ID_EDIT_REPORT:
        return tallierOnly ? 0x19 : 0x09;
    case ID_EDIT_IMAGE:
        return 153;
    default:
        return std::nullopt;
    }
}

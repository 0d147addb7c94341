#pragma once
// The main menu as the frame shows it: the stored menu, the captions of the country's caption file
// applied by position, the Tool items greyed by the caption file's switches, and the frame's command
// table (command id -> editor code).
#include <optional>
#include <set>
#include <string>
#include <vector>

// Command ids of the main menu.
enum MenuCommand : int {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_PREVIEW = 57609,
    ID_APP_EXIT = 57665,
    ID_APP_ABOUT = 57664,
    ID_EDIT_UNDO = 57643,
    ID_EDIT_CUT = 57635,
    ID_EDIT_COPY = 57634,
    ID_EDIT_PASTE = 57637,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
    ID_FILE_IMPORT = 32787,
    ID_FILE_EXPORT = 32788,
    ID_TEXT_IMPORT_SETTING = 32823,
    ID_GET_TEXT_FILE = 32821,
    ID_EDIT_PLU = 32786,
    ID_EDIT_TABLE1 = 32785,
    ID_EDIT_TABLE2 = 32784,
    ID_EDIT_TABLE3 = 32789,
    ID_EDIT_DISCOUNT = 32783,
    ID_EDIT_KEYPAD = 32782,
    ID_EDIT_LABEL = 2,
    ID_EDIT_CONFIG = 32781,
    ID_EDIT_REPORT = 32780,
    ID_EDIT_RECEIPT = 32830,
    ID_EDIT_INVENTORY = 32836,
    ID_EDIT_CHECKSCALE = 32827,
    ID_EDIT_IMAGE = 32792,
    ID_EDITOR_01 = 1,
    ID_TRANSFER_UPLOAD = 32773,
    ID_TRANSFER_DOWNLOAD = 32776,
    ID_MULTI_DOWNLOAD = 32797,
    ID_MAKE_DOWNLOAD_FILE = 32798,
    ID_MAKE_MULTI_FILE = 32799,
    ID_DOWNLOAD_IMAGE = 32800,
    ID_TRACEABILITY = 32816,
    ID_MOVIE_DOWNLOAD = 32833,
    ID_PICTURE_DOWNLOAD = 32837,
    ID_PROGRAM_UPDATE = 32835,
};

struct MenuItemModel {
    int id = 0;       // 0 for a separator
    std::string text; // as the caption gives it (a tab separates the shown accelerator text)
    bool IsSeparator() const { return id == 0; }
};

struct MenuModel {
    std::string title;
    std::vector<MenuItemModel> items;
};

class CMenuCaptions {
public:
    // Fills the captions and the five Tool switches from a caption file (a missing file or key gives
    // the built-in English defaults).
    void LoadMenuCaptions(const std::string& capFile);
    // The menu bar after the captions are applied by position; outside "TR" the text-file commands and
    // the separator before them are removed.
    std::vector<MenuModel> ApplyMenuCaptions(const std::string& country) const;
    // The Tool command ids to grey, from the switches.
    std::set<int> ToolItemsToGrey() const;

    std::string Caption(const std::string& key) const; // by key, e.g. "TITLE_FILE"
    int m_nToolPlu = 1, m_nToolTable1 = 1, m_nToolTable3 = 1, m_nToolKeypad = 1, m_nToolReport = 1;
    int m_nToolDiscount = 0, m_nToolTable2 = 0, m_nToolLabel = 0;

private:
    std::vector<std::pair<std::string, std::string>> m_captions; // key -> text
};

// The stored menu (before the captions): used for the item positions and the Edit Inventory text.
std::vector<MenuModel> StoredMainMenu();

// The frame's command table: the editor code that a Tool command loads (nullopt: not a load command).
std::optional<int> EditorCodeForCommand(int commandId, bool tallierOnly);

#pragma once
// Small text helpers of the editor, the data-exchange checks of its forms, the import-line reader,
// the status lines and the file dialog with a view command (CExFileDialog). PrintPageNumber, which
// draws, is on the wx side (SmallHelpersWnd.h).
#include <cstdio>
#include <string>
#include <vector>

struct CellRect;

// True when the text is empty after trimming blanks on both sides.
bool IsBlankText(const std::string& text);
// Class 1: every character printable; 2: every character a letter or digit; 3: every character a
// letter; any other class, and the empty text: true. Bytes of multi-byte characters count as
// printable letters.
bool IsCharClass(int charClass, const std::string& text);
// The text followed by blanks, or preceded by '0', up to `width` characters; longer texts unchanged.
std::string PadRight(const std::string& text, int width);
std::string PadLeftZero(const std::string& text, int width);

// The data exchange of a form as its checks use it: when saving (m_bSaveAndValidate) a check that
// fails says why and marks the exchange failed (the form stays open).
struct CDataExchange {
    bool m_bSaveAndValidate = true;
    bool m_bFailed = false;
    void Fail() { m_bFailed = true; }
};
// Each check: true when it passes (or the exchange is not saving); otherwise a message box with its
// text, the exchange failed and false.
bool DDV_NotEmpty(CDataExchange& dx, const std::string& text);     // "Please complete inserting data!"
bool DDV_AlphaNumeric(CDataExchange& dx, const std::string& text); // letters and digits only
bool DDV_ComboSelected(CDataExchange& dx, int comboSelection);     // the combo's selection, -1 none
inline constexpr const char* kTextNotEmpty = "Please complete inserting data!";
inline constexpr const char* kTextAlphaNumeric =
    "No Special Characters\nOnly alphabetic and numeric characters are allowed to be inputed in this field.";
inline constexpr const char* kTextComboSelected = "No selection !";

// What a printed page knows of itself.
struct CPrintInfo {
    unsigned m_nCurPage = 1;
};

// The next line of the open import file `file`, read a byte at a time up to a carriage return (at
// most 256 bytes), without it; a line feed right after the carriage return is skipped, any other
// byte is read again next time. At the end of the file the file is closed (`file` null) and a
// single blank returned; a last line without a carriage return is returned first (never lost).
std::string ReadImportLine(std::FILE*& file);

// The status lines of a form: a static text and a list box, each shown or not.
struct StatusLines {
    bool staticShown = false;
    std::string staticText;
    bool listShown = false;
    std::vector<std::string> list;
    int listSelection = -1;
};
// Shows `text` in the static when it is shown, and appends it to the list, selecting the new last
// line, when that is shown.
void ShowStatusLine(StatusLines& lines, const std::string& text);

// The rectangle moved up by 2 pixels at top and bottom.
CellRect ShrinkRectVertically(int left, int top, int right, int bottom);

// A file dialog of the prompts interface that also carries a view command for its file list
// (28717 shows thumbnails). GTK's file chooser has no thumbnail view and no shell file list to send
// a command to: SetViewMode keeps the command and returns false, as for a dialog without that list,
// and the dialog opens in its one view.
class CExFileDialog {
public:
    CExFileDialog(bool open, const std::string& defaultExtension, const std::string& fileName, unsigned flags,
                  const std::string& filter, int viewCommand = 0);
    void SetTitle(const std::string& title) { m_title = title; }
    void SetInitialFolder(const std::string& folder) { m_folder = folder; }
    // Shows the dialog; true on OK. The chosen path carries the default extension when it has none.
    bool DoModal();
    const std::string& GetPathName() const { return m_path; }
    int ViewCommand() const { return m_viewCommand; }
    bool SetViewMode(int viewCommand);

private:
    bool m_open;
    std::string m_extension;
    std::string m_fileName;
    unsigned m_flags;
    std::string m_filter;
    int m_viewCommand;
    std::string m_title;
    std::string m_folder;
    std::string m_path;
};

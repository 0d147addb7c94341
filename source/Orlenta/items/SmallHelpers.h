#pragma once
// Small text helpers of the editor and the file dialog with a view command (CExFileDialog).
#include <string>

// True when the text is empty after trimming blanks on both sides.
bool IsBlankText(const std::string& text);
// Class 1: every character printable; 2: every character a letter or digit; 3: every character a
// letter; any other class, and the empty text: true. Bytes of multi-byte characters count as
// printable letters.
bool IsCharClass(int charClass, const std::string& text);
// The text followed by blanks, or preceded by '0', up to `width` characters; longer texts unchanged.
std::string PadRight(const std::string& text, int width);
std::string PadLeftZero(const std::string& text, int width);

// A file dialog of the prompts interface that also carries a view command for its file list
// (28717 shows thumbnails). The dialogs here have one view; the command is kept and not applied.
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

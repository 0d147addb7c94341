#pragma once
// The prompts of the running program: wx message boxes and file/folder dialogs (on the UI thread).
// The program's own dialogs are not answered here (AnswersDialogs is false): their windows are shown.
#include "platform/Ui.h"

class wxWindow;

namespace plat {

class WxUi : public IUi {
public:
    // `parent` (may be null) is the window the prompts are modal to; it can be changed later.
    explicit WxUi(wxWindow* parent = nullptr) : m_parent(parent) {}
    void SetParent(wxWindow* parent) { m_parent = parent; }

    int MessageBox(const std::string& text, const std::string& caption, unsigned type = MB_OK) override;
    std::string OpenFileDialog(const std::string& title, const std::string& filter,
                               const std::string& initialPath) override;
    std::string SaveFileDialog(const std::string& title, const std::string& filter,
                               const std::string& initialPath) override;
    std::string FolderDialog(const std::string& title, const std::string& initialPath) override;
    std::vector<std::string> OpenFilesDialog(const std::string& title, const std::string& filter,
                                             const std::string& initialPath) override;

    // "A|*.a|B|*.b||" -> "A|*.a|B|*.b" (the wx form).
    static std::string WxFilter(const std::string& filter);

private:
    std::string FileDialog(bool save, const std::string& title, const std::string& filter,
                           const std::string& initialPath);
    wxWindow* m_parent;
};

} // namespace plat

/*
 * Shows the platform's prompts as modal wx dialogs and turns their outcome into message box answer
 * codes or UTF-8 paths. Text goes into wx through W and comes back through U. The single-file
 * prompts share FileDialog, while the multiple choice builds its own dialog from the same path and
 * filter helpers. A cancelled file or folder prompt gives an empty result.
 */
#include "platform/wx/WxUi.h"

#include <sys/stat.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/string.h>

namespace plat {

namespace {
// The length is passed along, so a NUL inside the text does not cut it short. Bytes that are not
// valid UTF-8 give an empty wxString.
wxString W(const std::string& s)
{
    return wxString::FromUTF8(s.c_str(), s.size());
}

std::string U(const wxString& s)
{
    // The buffer is kept in a named variable because data() points into it until the copy is made.
    wxScopedCharBuffer b = s.utf8_str();
    return std::string(b.data(), b.length());
}

bool IsFolder(const std::string& path)
{
    // stat follows symbolic links, so a link to a folder counts as one; a path that cannot be
    // examined does not.
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

std::string WxUi::WxFilter(const std::string& filter)
{
    std::string f = filter;
    // wx reads the filter as pairs of description and pattern, and a trailing bar would add an
    // unpaired empty entry. A filter of bars only becomes empty.
    while (!f.empty() && f.back() == '|')
        f.pop_back();
    return f;
}

int WxUi::MessageBox(const std::string& text, const std::string& caption, unsigned type)
{
    long style = 0;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        style = wxOK | wxCANCEL;
        break;
    case MB_YESNOCANCEL:
        style = wxYES_NO | wxCANCEL;
        break;
    case MB_YESNO:
        style = wxYES_NO;
        break;
    // wx has no such button set, so OK and Cancel are borrowed here, relabelled below and
    // translated back after ShowModal.
    case MB_RETRYCANCEL:
        style = wxOK | wxCANCEL;
        break;
    case MB_ABORTRETRYIGNORE:
        style = wxYES_NO | wxCANCEL;
        break;
    default:
        style = wxOK;
        break;
    }
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        style |= wxICON_ERROR;
        break;
    case MB_ICONQUESTION:
        style |= wxICON_QUESTION;
        break;
    case MB_ICONEXCLAMATION:
        style |= wxICON_WARNING;
        break;
    case MB_ICONINFORMATION:
        style |= wxICON_INFORMATION;
        break;
    default:
        break;
    }
    wxMessageDialog dlg(m_parent, W(text), W(caption), style);
    // Kept apart from the wx style, which no longer tells a borrowed button set from a real one.
    const unsigned buttons = type & MB_TYPEMASK;
    if (buttons == MB_RETRYCANCEL)
        dlg.SetOKCancelLabels(_("&Retry"), _("Cancel"));
    else if (buttons == MB_ABORTRETRYIGNORE)
        dlg.SetYesNoCancelLabels(_("&Abort"), _("&Retry"), _("&Ignore"));
    const int r = dlg.ShowModal();
    switch (buttons) {
    case MB_RETRYCANCEL:
        return r == wxID_OK ? IDRETRY : IDCANCEL;
    case MB_ABORTRETRYIGNORE:
        // Undoes the relabelling: Yes carried Abort, No carried Retry and Cancel carried Ignore.
        return r == wxID_YES ? IDABORT : r == wxID_NO ? IDRETRY : IDIGNORE;
    default:
        break;
    }
    switch (r) {
    case wxID_OK:
        return IDOK;
    case wxID_YES:
        return IDYES;
    case wxID_NO:
        return IDNO;
    case wxID_CANCEL:
        return IDCANCEL;
    default:
        return DefaultAnswer(type);
    }
}

namespace {
// "/data/in/plu.csv" gives "/data/in" and "plu.csv"; a bare "plu.csv" leaves the folder empty. For
// an existing folder, `file` is not touched, so callers pass it in empty.
void SplitInitialPath(const std::string& initialPath, std::string& folder, std::string& file)
{
    if (IsFolder(initialPath)) {
        folder = initialPath;
        return;
    }
    auto slash = initialPath.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : initialPath.substr(0, slash);
    file = slash == std::string::npos ? initialPath : initialPath.substr(slash + 1);
}
} // namespace

std::string WxUi::FileDialog(bool save, const std::string& title, const std::string& filter,
                             const std::string& initialPath)
{
    std::string folder, file;
    SplitInitialPath(initialPath, folder, file);
    long style = save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    // May come out empty; the dialog then gets "*" and lists all files.
    std::string wildcard = WxFilter(filter);
    wxFileDialog dlg(m_parent, W(title), W(folder), W(file), wildcard.empty() ? wxString("*") : W(wildcard),
                     style);
    if (dlg.ShowModal() != wxID_OK)
        return {};
    return U(dlg.GetPath());
}

std::vector<std::string> WxUi::OpenFilesDialog(const std::string& title, const std::string& filter,
                                               const std::string& initialPath)
{
    std::string folder, file;
    SplitInitialPath(initialPath, folder, file);
    std::string wildcard = WxFilter(filter);
    wxFileDialog dlg(m_parent, W(title), W(folder), W(file), wildcard.empty() ? wxString("*") : W(wildcard),
                     wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
    if (dlg.ShowModal() != wxID_OK)
        return {};
    // With wxFD_MULTIPLE the choice has to be read through GetPaths, as GetPath serves single
    // selection only.
    wxArrayString chosen;
    dlg.GetPaths(chosen);
    std::vector<std::string> paths;
    for (const wxString& p : chosen)
        paths.push_back(U(p));
    return paths;
}

std::string WxUi::OpenFileDialog(const std::string& title, const std::string& filter,
                                 const std::string& initialPath)
{
    return FileDialog(false, title, filter, initialPath);
}

std::string WxUi::SaveFileDialog(const std::string& title, const std::string& filter,
                                 const std::string& initialPath)
{
    return FileDialog(true, title, filter, initialPath);
}

std::string WxUi::FolderDialog(const std::string& title, const std::string& initialPath)
{
    // The initial path goes in whole, since here it names a folder and has no file part to split
    // off.
    wxDirDialog dlg(m_parent, W(title), W(initialPath), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dlg.ShowModal() != wxID_OK)
        return {};
    return U(dlg.GetPath());
}

} // namespace plat

/*
 * Lays out the controls from the core's captions and connects them so that clicks go down to the
 * core and its state comes back through ShowState. The core is initialised first, the controls are
 * built next, and the hooks are bound last. ShowState can be called at any time after that, since
 * it compares the controls with the core and adds or changes what differs.
 */
#include "main/ftp/DlgPictureWnd.h"

#include "main/ftp/FtpScaleListWnd.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {
wxString W(const std::string& s)
{
    return wxString::FromUTF8(s);
}
} // namespace

CDlgPictureWnd::CDlgPictureWnd(wxWindow* parent, std::unique_ptr<CDlgPicture> core)
    : CFtpDialogWnd(parent, "Picture"), m_core(std::move(core))
{
    CDlgPicture& c = *m_core;
    // Runs before the controls exist because they take their captions from it. The change hook is
    // still unbound, so the core's change notice cannot reach ShowState with null control
    // pointers.
    c.OnInitDialog();

    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
    fileRow->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_NORMAL_FILE, wxART_OTHER)),
                 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    fileRow->Add(new wxStaticText(this, 1039, W(c.Caption(0))), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    m_path = new wxTextCtrl(this, 1028, wxEmptyString, wxDefaultPosition, wxSize(300, -1), wxTE_READONLY);
    fileRow->Add(m_path, 1, wxALIGN_CENTER_VERTICAL);
    m_browse = new wxButton(this, 1011, W(c.Caption(3)));
    fileRow->Add(m_browse, 0, wxLEFT, 6);
    top->Add(fileRow, 0, wxEXPAND | wxALL, 8);

    auto* lists = new wxBoxSizer(wxHORIZONTAL);
    auto* scaleSide = new wxBoxSizer(wxVERTICAL);
    scaleSide->Add(new wxStaticText(this, 1041, W(c.Caption(1))), 0, wxBOTTOM, 4);
    m_list = new CFtpScaleListWnd(this, 1019, c.Scales(), 100, wxSize(270, 260));
    // The core flips the checks without calling its change hook, so the new state has to be shown
    // from here.
    m_list->SetOnColumnClick([this](int column) {
        m_core->OnColumnClickList(column);
        ShowState();
    });
    scaleSide->Add(m_list, 1, wxEXPAND);
    lists->Add(scaleSide, 1, wxEXPAND | wxRIGHT, 8);
    auto* pictureSide = new wxBoxSizer(wxVERTICAL);
    pictureSide->Add(new wxStaticText(this, 1040, W(c.Caption(2))), 0, wxBOTTOM, 4);
    m_pictures = new wxListCtrl(this, 1020, wxDefaultPosition, wxSize(220, 260),
                                wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
    m_pictures->AppendColumn("Picture Name", wxLIST_FORMAT_CENTRE, 200);
    pictureSide->Add(m_pictures, 1, wxEXPAND);
    lists->Add(pictureSide, 1, wxEXPAND);
    top->Add(lists, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);

    m_download = new wxButton(this, 1029, W(c.Caption(4)));
    top->Add(m_download, 0, wxALIGN_RIGHT | wxALL, 8);
    SetSizerAndFit(top);
    CentreOnParent();

    OnClick(m_browse, [this] { m_core->OnBrowse(); });
    OnClick(m_download, [this] { m_core->OnDownload(); });

    // Bound only now that every control exists, because a change notice leads straight to
    // ShowState, which uses them all.
    BindCore([this] { return m_core->OnClose(); }, m_core->GetHooks().changed, m_core->GetHooks().close);
    ShowState();
}

CDlgPictureWnd::~CDlgPictureWnd()
{
    // The hooks capture this window; they are emptied before its members go, so the core cannot
    // call into a half-destroyed window.
    m_core->GetHooks() = {};
}

void CDlgPictureWnd::ShowState()
{
    const CDlgPicture& c = *m_core;
    m_list->ShowRows();
    const auto& pictures = c.Pictures();
    // The core's list only grows, so just the new tail is inserted: with 5 items shown and 7 in
    // the core, items 5 and 6 are added.
    for (long i = m_pictures->GetItemCount(); i < static_cast<long>(pictures.size()); ++i)
        m_pictures->InsertItem(i, W(pictures[static_cast<std::size_t>(i)].name));
    // ChangeValue sets the text without sending a text event.
    if (m_path->GetValue() != W(c.PickedPath()))
        m_path->ChangeValue(W(c.PickedPath()));
    m_browse->Enable(c.BrowseEnabled());
    m_download->Enable(c.DownloadEnabled());
}

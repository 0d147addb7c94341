/*
 * Builds the movie dialog around its core and redraws it from the core's state. Clicks are passed
 * to the core, and ShowState brings the list, path, buttons, progress text and animation up to
 * date. The window keeps no state of its own beyond the controls, so a refresh may be repeated
 * freely once they exist.
 */
#include "main/ftp/DlgMovieWnd.h"

#include "main/ftp/FtpScaleListWnd.h"

#include <wx/activityindicator.h>
#include <wx/artprov.h>
#include <wx/button.h>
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

CDlgMovieWnd::CDlgMovieWnd(wxWindow* parent, std::unique_ptr<CDlgMovie> core)
    : CFtpDialogWnd(parent, "Movie Download"), m_core(std::move(core))
{
    CDlgMovie& c = *m_core;
    // Comes before the controls are built, because the labels and buttons are created with the
    // captions it loads. This window has not bound its hooks yet, so the change reported inside
    // does not reach ShowState.
    c.OnInitDialog();

    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
    fileRow->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_NORMAL_FILE, wxART_OTHER)),
                 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    fileRow->Add(new wxStaticText(this, 1037, W(c.Caption(0))), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    m_path = new wxTextCtrl(this, 1028, wxEmptyString, wxDefaultPosition, wxSize(380, -1), wxTE_READONLY);
    fileRow->Add(m_path, 1, wxALIGN_CENTER_VERTICAL);
    m_browse = new wxButton(this, 1011, W(c.Caption(2)));
    fileRow->Add(m_browse, 0, wxLEFT, 6);
    top->Add(fileRow, 0, wxEXPAND | wxALL, 8);

    auto* listHead = new wxBoxSizer(wxHORIZONTAL);
    listHead->Add(new wxStaticText(this, 1038, W(c.Caption(1))), 0, wxALIGN_CENTER_VERTICAL);
    listHead->AddStretchSpacer();
    m_animation = new wxActivityIndicator(this, 1031);
    listHead->Add(m_animation, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    m_progress = new wxStaticText(this, 1032, W(c.ProgressText()), wxDefaultPosition, wxSize(70, -1));
    listHead->Add(m_progress, 0, wxALIGN_CENTER_VERTICAL);
    top->Add(listHead, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

    m_list = new CFtpScaleListWnd(this, 1019, c.Scales(), 300, wxSize(480, 280));
    // OnColumnClickList does not call the changed hook itself, so the window refreshes here.
    m_list->SetOnColumnClick([this](int column) {
        m_core->OnColumnClickList(column);
        ShowState();
    });
    top->Add(m_list, 1, wxEXPAND | wxALL, 8);

    m_download = new wxButton(this, 1029, W(c.Caption(3)));
    top->Add(m_download, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 8);
    SetSizerAndFit(top);
    CentreOnParent();

    OnClick(m_browse, [this] { m_core->OnBrowse(); });
    OnClick(m_download, [this] { m_core->OnDownload(); });

    BindCore([this] { return m_core->OnClose(); }, m_core->GetHooks().changed, m_core->GetHooks().close);
    ShowState();
}

CDlgMovieWnd::~CDlgMovieWnd()
{
    // The hooks lead back to this window, while the core outlives this body.
    m_core->GetHooks() = {};
}

void CDlgMovieWnd::ShowState()
{
    const CDlgMovie& c = *m_core;
    m_list->ShowRows();
    if (m_path->GetValue() != W(c.MoviePath()))
        m_path->ChangeValue(W(c.MoviePath()));
    m_browse->Enable(c.BrowseEnabled());
    m_download->Enable(c.DownloadEnabled());
    m_progress->SetLabel(W(c.ProgressText()));
    // Start and Stop are called only when the state differs, so the refresh after each worker
    // report does not restart a running animation.
    if (c.AnimationRunning() && !m_animation->IsRunning())
        m_animation->Start();
    else if (!c.AnimationRunning() && m_animation->IsRunning())
        m_animation->Stop();
    m_animation->Show(c.AnimationRunning());
    // Showing or hiding the indicator changes the space its row needs.
    Layout();
}

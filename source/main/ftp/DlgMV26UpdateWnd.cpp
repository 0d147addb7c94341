/*
 * Builds the controls of the update dialog and keeps them in step with the core, which holds all
 * the state. Button clicks go to the core, the Download click after handing over the typed texts.
 * The way back is ShowState, which reads everything it shows from the core and can therefore be
 * called at any time once the controls exist. The core belongs to the window, and its hooks are
 * emptied before the window goes away.
 */
#include "main/ftp/DlgMV26UpdateWnd.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <algorithm>

namespace {
wxString W(const std::string& s)
{
    return wxString::FromUTF8(s);
}
} // namespace

CDlgMV26UpdateWnd::CDlgMV26UpdateWnd(wxWindow* parent, std::unique_ptr<CDlgMV26Update> core)
    : CFtpDialogWnd(parent, "MV2600 Program Update"), m_core(std::move(core))
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
    folderRow->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_FOLDER, wxART_OTHER)), 0,
                   wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    folderRow->Add(new wxStaticText(this, wxID_ANY, "Update Folder:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
                   6);
    m_folder = new wxTextCtrl(this, 1028, wxEmptyString, wxDefaultPosition, wxSize(360, -1), wxTE_READONLY);
    folderRow->Add(m_folder, 1, wxALIGN_CENTER_VERTICAL);
    m_browse = new wxButton(this, 1011, "Browse...");
    folderRow->Add(m_browse, 0, wxLEFT, 6);
    top->Add(folderRow, 0, wxEXPAND | wxALL, 8);

    auto* frame = new wxStaticBoxSizer(wxVERTICAL, this);
    auto* grid = new wxFlexGridSizer(2, 6, 8);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(frame->GetStaticBox(), wxID_ANY, "Scale IP:"), 0, wxALIGN_CENTER_VERTICAL);
    wxTextValidator digitsAndDots(wxFILTER_INCLUDE_CHAR_LIST);
    digitsAndDots.SetCharIncludes("0123456789.");
    m_address = new wxTextCtrl(frame->GetStaticBox(), 1034, wxEmptyString, wxDefaultPosition, wxSize(160, -1),
                               0, digitsAndDots);
    m_address->SetMaxLength(15);
    grid->Add(m_address, 0);
    grid->Add(new wxStaticText(frame->GetStaticBox(), wxID_ANY, "ID:"), 0, wxALIGN_CENTER_VERTICAL);
    m_user = new wxTextCtrl(frame->GetStaticBox(), 1036, wxEmptyString, wxDefaultPosition, wxSize(160, -1));
    grid->Add(m_user, 0);
    grid->Add(new wxStaticText(frame->GetStaticBox(), wxID_ANY, "Password:"), 0, wxALIGN_CENTER_VERTICAL);
    m_password = new wxTextCtrl(frame->GetStaticBox(), 1037, wxEmptyString, wxDefaultPosition,
                                wxSize(160, -1), wxTE_PASSWORD);
    grid->Add(m_password, 0);
    frame->Add(grid, 0, wxEXPAND | wxALL, 6);
    m_count = new wxStaticText(frame->GetStaticBox(), 1032, W(m_core->CountText()));
    frame->Add(m_count, 0, wxLEFT | wxRIGHT | wxTOP, 6);
    m_progress = new wxGauge(frame->GetStaticBox(), 1035, 1, wxDefaultPosition, wxSize(-1, 18));
    frame->Add(m_progress, 0, wxEXPAND | wxALL, 6);
    top->Add(frame, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

    m_download = new wxButton(this, 1029, "Download");
    top->Add(m_download, 0, wxALIGN_RIGHT | wxALL, 8);
    SetSizerAndFit(top);
    CentreOnParent();

    OnClick(m_browse, [this] { m_core->OnBrowse(); });
    // The core does not see the controls, so their texts are handed over just before OnDownload,
    // which checks the address and copies all three for the worker.
    OnClick(m_download, [this] {
        m_core->SetAddress(m_address->GetValue().utf8_string());
        m_core->SetUser(m_user->GetValue().utf8_string());
        m_core->SetPassword(m_password->GetValue().utf8_string());
        m_core->OnDownload();
    });

    BindCore([this] { return m_core->OnClose(); }, m_core->GetHooks().changed, m_core->GetHooks().close);
    m_core->GetHooks().focusAddress = [this] { m_address->SetFocus(); };
    // Has to come after the controls are created, since ShowState uses them all.
    ShowState();
}

CDlgMV26UpdateWnd::~CDlgMV26UpdateWnd()
{
    // The hooks lead back to this window, and the core, being a member, is destroyed only after
    // this body. Emptied hooks keep it from calling into a window that is being torn down.
    m_core->GetHooks() = {};
}

void CDlgMV26UpdateWnd::ShowState()
{
    const CDlgMV26Update& c = *m_core;
    // Written only on a change, so that the field is not reset by each refresh; ChangeValue sends
    // no text event.
    if (m_folder->GetValue() != W(c.UpdateFolder()))
        m_folder->ChangeValue(W(c.UpdateFolder()));
    m_count->SetLabel(W(c.CountText()));
    // An empty tree has a range of 0; the gauge then gets 1, and the position is held within the
    // same limit. The range is set first so that the position fits it.
    m_progress->SetRange(std::max(1, c.ProgressRange()));
    m_progress->SetValue(std::min(c.ProgressPos(), std::max(1, c.ProgressRange())));
    m_browse->Enable(c.BrowseEnabled());
    m_download->Enable(c.DownloadEnabled());
    m_address->Enable(!c.Running());
    m_user->Enable(!c.Running());
    m_password->Enable(!c.Running());
}

/*
 * Lays the box out in three columns (picture, texts, buttons) and hands double-clicks to
 * DoubleClick, which passes the Shift state to the CAboutDlg core and then asks it whether to
 * reveal the hidden button. Once revealed, the button stays for the life of the box; pressing it
 * makes the core write the setting.
 */
#include "main/app/AboutDlgWnd.h"

#include "main/shared/Settings.h"
#include "platform/Path.h"

#include <wx/button.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>

CAboutDlgWnd::CAboutDlgWnd(wxWindow* parent, const CSettings& settings)
    : wxDialog(parent, wxID_ANY, CAboutDlg::kTitle), m_core(settings)
{
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    wxImage logo;
    const std::string file = plat::Resolve(settings.programFolder, "images\\about.png");
    // A missing or unreadable picture is left out and the box opens with the texts alone.
    if (plat::FileExists(file) && logo.LoadFile(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG))
        top->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(logo)), 0, wxALL, 10);

    auto* texts = new wxBoxSizer(wxVERTICAL);
    const wxColour ink(10, 10, 10);
    for (const char* t : {"Norvale", CAboutDlg::kVersion, CAboutDlg::kModified, CAboutDlg::kNotice}) {
        auto* label = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(t));
        label->SetForegroundColour(ink);
        // Mouse events do not travel from a child window to its parent, so each label needs its
        // own binding beside the dialog's.
        label->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) { DoubleClick(e.ShiftDown()); });
        texts->Add(label, 0, wxBOTTOM, 4);
    }
    top->Add(texts, 1, wxALL, 10);

    auto* buttons = new wxBoxSizer(wxVERTICAL);
    buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALL, 6);
    m_multi = new wxButton(this, 1012, wxString::FromUTF8(CAboutDlg::kMultiButton));
    m_multi->Hide();
    m_multi->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_core.OnEnableMultiInstance(); });
    buttons->Add(m_multi, 0, wxALL, 6);
    top->Add(buttons, 0, wxALL, 4);

    Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) { DoubleClick(e.ShiftDown()); });
    SetSizerAndFit(top);
    CentreOnParent();
}

void CAboutDlgWnd::DoubleClick(bool shiftDown)
{
    if (shiftDown)
        m_core.OnShiftDown();
    else
        m_core.OnShiftUp();
    if (m_core.OnLButtonDblClk()) {
        // The sizer gave the hidden button no room, so the box must be laid out and fitted again.
        m_multi->Show();
        Layout();
        Fit();
    }
}

/*
 * Puts the edit box, the browse button and the OK and Cancel buttons around m_core, which does the
 * choosing and saving. The edit box and m_core.m_strPath are separate copies of the path, so each
 * handler copies the text into the core before calling it.
 */
#include "main/app/DlgSelectDBWnd.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

CDlgSelectDBWnd::CDlgSelectDBWnd(wxWindow* parent, const std::string& vrkPcIni)
    : wxDialog(parent, wxID_ANY, "Select Database File"), m_core(vrkPcIni)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(vrkPcIni)), 0, wxALL, 8);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, 1021, "Database File Path:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    m_edit = new wxTextCtrl(this, 1022, wxEmptyString, wxDefaultPosition, wxSize(360, -1));
    row->Add(m_edit, 1, wxEXPAND);
    // As wide as its text and the button's frame need (a fixed width leaves no room for the text
    // under GTK's padding).
    auto* browse = new wxButton(this, 1011, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    row->Add(browse, 0, wxLEFT, 4);
    top->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(top);
    CentreOnParent();

    browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // Typed text goes to the core first, so the file dialog receives it as its initial path.
        // The edit box is rewritten only after a choice, so a cancelled dialog leaves the typed
        // text alone.
        m_core.m_strPath = m_edit->GetValue().utf8_string();
        if (m_core.OnBrowse())
            m_edit->SetValue(wxString::FromUTF8(m_core.m_strPath));
    });
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // A refused OK returns without closing, and the text stays in the edit box for
            // correction.
            m_core.m_strPath = m_edit->GetValue().utf8_string();
            if (m_core.OnOK())
                EndWithOk();
        },
        wxID_OK);
}

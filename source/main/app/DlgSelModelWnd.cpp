/*
 * Shows the model check boxes in a wx dialog and passes their ticks to m_core, which decides
 * whether OK is accepted. The constructor builds the controls and binds the handlers, Run shows
 * the window modally, and Ask chooses between that window and a run of the core alone. The result
 * travels as the core's nine flags, not as the modal return code.
 */
#include "main/app/DlgSelModelWnd.h"

#include "platform/Ui.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

CDlgSelModelWnd::CDlgSelModelWnd(wxWindow* parent) : wxDialog(parent, wxID_ANY, CDlgSelModel::kTitle)
{
    // Has to come before the controls are built, because the prompt text below is read from
    // m_core.
    m_core.OnInitDialog();
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, 1026, wxString::FromUTF8(m_core.m_strPrompt)), 0, wxALL, 10);
    auto* grid = new wxGridSizer(3, 6, 16);
    for (std::size_t i = 0; i < m_checks.size(); ++i) {
        m_checks[i] = new wxCheckBox(this, CDlgSelModel::kCheckIds[i], CDlgSelModel::CheckTexts()[i]);
        grid->Add(m_checks[i]);
    }
    top->Add(grid, 0, wxLEFT | wxRIGHT, 16);
    top->Add(new wxStaticText(this, 1027, wxEmptyString), 0, wxALL, 4);
    top->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALIGN_RIGHT | wxALL, 10);
    SetSizerAndFit(top);
    CentreOnParent();

    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            std::array<bool, 9> ticked{};
            for (std::size_t i = 0; i < m_checks.size(); ++i)
                ticked[i] = m_checks[i]->GetValue();
            // The event is not skipped, so wxDialog's own OK handling does not run and a refused
            // OK leaves the window open.
            if (m_core.OnOK(ticked))
                EndWithOk();
        },
        wxID_OK);
    // Escape is swallowed.
    Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& e) {
        // Skip passes the other keys on; without it the check boxes could not be worked from the
        // keyboard.
        if (e.GetKeyCode() != WXK_ESCAPE)
            e.Skip();
    });
    // The window's close box leaves without OK (the flags stay 0). wx's own close would press the
    // dialog's Cancel button, or the OK button when there is none, and so would run OK.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
        if (IsModal())
            EndModal(wxID_CANCEL);
        else
            Hide();
    });
}

std::array<int, 9> CDlgSelModelWnd::Run()
{
    ShowModal();
    return m_core.m_flags;
}

std::array<int, 9> CDlgSelModelWnd::Ask(wxWindow* parent)
{
    if (plat::Ui().AnswersDialogs()) {
        CDlgSelModel core;
        return core.RunWithoutWindow();
    }
    CDlgSelModelWnd dlg(parent);
    return dlg.Run();
}

#pragma once
// The first-start model dialog (wx) over CDlgSelModel (DlgSelModel.h). Escape does not close it;
// the window's close box closes it without OK.
#include "main/app/DlgSelModel.h"

#include <wx/dialog.h>

#include <array>

class wxCheckBox;

class CDlgSelModelWnd : public wxDialog {
public:
    explicit CDlgSelModelWnd(wxWindow* parent);
    CDlgSelModel& Core() { return m_core; }
    // Runs the dialog; the nine flags (all 0 when it was closed without OK).
    std::array<int, 9> Run();
    // The model dialog of the program: answered by the prompts when they answer dialogs (scripted
    // runs), else shown modal to `parent`. The nine flags.
    static std::array<int, 9> Ask(wxWindow* parent);

private:
    void EndWithOk()
    {
        if (IsModal())
            EndModal(wxID_OK);
        else
            Hide();
    }

    CDlgSelModel m_core;
    std::array<wxCheckBox*, 9> m_checks{};
};

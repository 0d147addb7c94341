#pragma once
// The database chooser (wx) over CDlgSelectDB (DlgSelectDB.h): "Select Database File".
#include "main/app/DlgSelectDB.h"

#include <wx/dialog.h>

class wxTextCtrl;

class CDlgSelectDBWnd : public wxDialog {
public:
    CDlgSelectDBWnd(wxWindow* parent, const std::string& vrkPcIni);
    CDlgSelectDB& Core() { return m_core; }

private:
    void EndWithOk()
    {
        if (IsModal())
            EndModal(wxID_OK);
        else
            Hide();
    }

    CDlgSelectDB m_core;
    wxTextCtrl* m_edit = nullptr;
};

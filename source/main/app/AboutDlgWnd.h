#pragma once
// The About box (wx) over CAboutDlg (AboutDlg.h): Shift held while double-clicking shows the hidden
// button that allows several instances.
#include "main/app/AboutDlg.h"

#include <wx/dialog.h>

class wxButton;

class CAboutDlgWnd : public wxDialog {
public:
    // `settings` (the program folder's picture, VrkPC.ini) must outlive the box.
    CAboutDlgWnd(wxWindow* parent, const CSettings& settings);
    wxButton* MultiInstanceButton() { return m_multi; }
    CAboutDlg& Core() { return m_core; }
    // A left double-click with the Shift state at that moment.
    void DoubleClick(bool shiftDown);

private:
    CAboutDlg m_core;
    wxButton* m_multi = nullptr;
};

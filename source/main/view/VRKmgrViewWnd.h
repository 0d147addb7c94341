#pragma once
// The main view's window: a wxPanel that fills the frame's client area, hands itself to the view
// core as the plug-in's parent window and forwards its size changes (the plug-in's CodeSize).
// The frame creates it with the core it shows. The panel does not touch the core in its destructor,
// so the core may go first (the frame's destructor runs before its child windows are destroyed).
#include <wx/panel.h>

class CVRKmgrView;

class CVRKmgrViewWnd : public wxPanel {
public:
    CVRKmgrViewWnd(wxWindow* parent, CVRKmgrView& core);
    ~CVRKmgrViewWnd() override;

    CVRKmgrView& Core() { return m_core; }

private:
    void OnSizeEvent(wxSizeEvent& event);

    CVRKmgrView& m_core;
};

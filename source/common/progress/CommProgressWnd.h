#pragma once
// CCommProgressWnd: the thin wx view of CCommProgressModel, the modeless one-bar window of work
// inside the editor (dialog 4001): a status line, one bar, a counter and the Cancel/End button. It
// stays over its parent without blocking it, shows what the model holds when the model changed
// (looked at on a short timer, so a long loop does not repaint per row), and hides itself 300 ms
// after the model's percent work says it is done. The button goes to the model, then the window hides.
#include "common/progress/CommStatusModel.h"

#include <wx/dialog.h>
#include <wx/timer.h>

class wxButton;
class wxGauge;
class wxStaticText;
class wxTextCtrl;

class CCommProgressWnd : public wxDialog {
public:
    CCommProgressWnd(wxWindow* parent, CCommProgressModel& model);
    ~CCommProgressWnd() override;
    // Shows the window without waiting (centred over its parent) and follows the model.
    void StartShown();
    // Shows what the model holds now.
    void UpdateFromModel();

private:
    void OnButton(wxCommandEvent&);
    void OnTimer(wxTimerEvent&);
    void OnCloseTimer(wxTimerEvent&);

    CCommProgressModel& m_model;
    unsigned m_shown = ~0u;
    wxStaticText* m_status = nullptr;
    wxGauge* m_bar = nullptr;
    wxTextCtrl* m_counter = nullptr;
    wxButton* m_button = nullptr;
    wxTimer m_timer;
    wxTimer m_closeTimer;
};

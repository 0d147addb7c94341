#pragma once
// CCommStatusWnd: the thin wx view of CCommStatusModel (the transfer status dialog): a title, a
// status line, one bar and a counter, or a list with one row, bar and count per scale (failed rows
// in red), and the Cancel/Exit button. It starts the model when it opens, repaints when the model
// changed (looked at on a short timer, so a fast transfer does not repaint per item) and hands the
// button to the model, then closes.
#include "common/progress/CommStatusModel.h"

#include <wx/dialog.h>
#include <wx/timer.h>

class wxDataViewListCtrl;
class wxGauge;
class wxStaticText;
class wxTextCtrl;
class wxButton;

class CCommStatusWnd : public wxDialog {
public:
    // mode, total and forcedOneBar are handed to the model's Start when the dialog opens.
    CCommStatusWnd(wxWindow* parent, CCommStatusModel& model, int mode, int total, int forcedOneBar);
    ~CCommStatusWnd() override;
    // Starts the model and shows the dialog without waiting (tests and non-modal use).
    void StartShown();
    // Shows what the model holds now.
    void UpdateFromModel();
    int ShowModal() override;
    // The model it shows (what the dialog says, for whoever looks at the running program).
    const CCommStatusModel& Model() const { return m_model; }

private:
    void Begin();
    void OnButton(wxCommandEvent&);
    void OnTimer(wxTimerEvent&);

    CCommStatusModel& m_model;
    int m_mode, m_total, m_forcedOneBar;
    bool m_begun = false;
    unsigned m_shown = ~0u;
    wxStaticText* m_status = nullptr;
    wxGauge* m_bar = nullptr;
    wxTextCtrl* m_counter = nullptr;
    wxDataViewListCtrl* m_list = nullptr;
    wxButton* m_button = nullptr;
    wxTimer m_timer;
};

/*
 * Shows a progress model in a small modeless dialog by polling it. StartShown paints the current
 * state and starts a 50 ms timer; each tick calls UpdateFromModel, which repaints only when the
 * model's revision has moved. When the model closes itself or is closed, a second, one-shot timer
 * hides the window; the button and the close box cancel the model and hide it at once. The window
 * is hidden, not destroyed, so StartShown can be called again. The model is held by reference and
 * must outlive it.
 */
#include "common/progress/CommProgressWnd.h"

#include <algorithm>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

constexpr int kCloseTimerId = 2;

} // namespace

CCommProgressWnd::CCommProgressWnd(wxWindow* parent, CCommProgressModel& model)
    : wxDialog(parent, 4001, "Norvale", wxDefaultPosition, wxSize(360, 160), wxCAPTION | wxSTAY_ON_TOP),
      m_model(model), m_timer(this), m_closeTimer(this, kCloseTimerId)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_status = new wxStaticText(this, 1028, "", wxDefaultPosition, wxDefaultSize,
                                wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    m_bar = new wxGauge(this, 1027, 100, wxDefaultPosition, wxSize(320, -1));
    m_counter = new wxTextCtrl(this, 6039, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY | wxTE_CENTRE);
    m_button = new wxButton(this, wxID_CANCEL, "Cancel");
    sizer->Add(m_status, 0, wxEXPAND | wxALL, 8);
    sizer->Add(m_bar, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    sizer->Add(m_counter, 0, wxEXPAND | wxALL, 8);
    sizer->Add(m_button, 0, wxALIGN_CENTER | wxBOTTOM, 8);
    SetSizerAndFit(sizer);
    Bind(wxEVT_BUTTON, &CCommProgressWnd::OnButton, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
        wxCommandEvent e;
        OnButton(e);
    });
    Bind(wxEVT_TIMER, &CCommProgressWnd::OnTimer, this, m_timer.GetId());
    Bind(wxEVT_TIMER, &CCommProgressWnd::OnCloseTimer, this, kCloseTimerId);
}

CCommProgressWnd::~CCommProgressWnd()
{
    m_timer.Stop();
    m_closeTimer.Stop();
}

void CCommProgressWnd::StartShown()
{
    // A close timer left from an earlier run would hide the window again soon after it is shown.
    m_closeTimer.Stop();
    // Marks no revision as shown, which forces a repaint even when the model has not changed since
    // the last run.
    m_shown = ~0u;
    UpdateFromModel();
    CentreOnParent();
    Show();
    Raise();
    m_button->SetFocus();
    m_timer.Start(50);
}

void CCommProgressWnd::UpdateFromModel()
{
    if (m_shown == m_model.Revision())
        return;
    m_shown = m_model.Revision();
    SetTitle(wxString::FromUTF8(m_model.Title().empty() ? "Norvale" : m_model.Title()));
    m_status->SetLabel(wxString::FromUTF8(m_model.Status()));
    m_counter->ChangeValue(wxString::FromUTF8(m_model.Counter()));
    m_button->SetLabel(wxString::FromUTF8(m_model.Button()));
    m_bar->SetValue(std::clamp(m_model.Bar(), 0, 100));
    Layout();
    // The running test keeps a later change from restarting the wait.
    if ((m_model.ClosesItself() || m_model.IsClosed()) && IsShown() && !m_closeTimer.IsRunning())
        m_closeTimer.StartOnce(m_model.IsClosed() ? 1 : 300);
}

void CCommProgressWnd::OnTimer(wxTimerEvent&)
{
    UpdateFromModel();
}

void CCommProgressWnd::OnCloseTimer(wxTimerEvent&)
{
    m_timer.Stop();
    Hide();
}

void CCommProgressWnd::OnButton(wxCommandEvent&)
{
    m_timer.Stop();
    m_closeTimer.Stop();
    if (!m_model.IsClosed())
        m_model.Cancel();
    Hide();
}

#include "main/ftp/FtpDialogWnd.h"

#include <wx/button.h>

CFtpDialogWnd::CFtpDialogWnd(wxWindow* parent, const wxString& title) : wxDialog(parent, wxID_ANY, title)
{
}

void CFtpDialogWnd::BindCore(std::function<bool()> mayClose, std::function<void()>& changedHook,
                             std::function<void()>& closeHook)
{
    m_mayClose = std::move(mayClose);
    Bind(wxEVT_CLOSE_WINDOW, &CFtpDialogWnd::OnCloseWindow, this);
    // Escape and the window's close button both come here.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); }, wxID_CANCEL);
    changedHook = [this] { ShowState(); };
    closeHook = [this] { EndDialog(); };
}

void CFtpDialogWnd::OnClick(wxButton* button, std::function<void()> command)
{
    button->Bind(wxEVT_BUTTON, [this, command = std::move(command)](wxCommandEvent&) {
        command();
        ShowState();
    });
}

void CFtpDialogWnd::OnCloseWindow(wxCloseEvent& event)
{
    if (!m_mayClose || m_mayClose()) {
        EndDialog();
        return;
    }
    // A run is being stopped; the core closes the dialog when its workers have ended.
    if (event.CanVeto())
        event.Veto();
}

void CFtpDialogWnd::EndDialog()
{
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Hide();
}

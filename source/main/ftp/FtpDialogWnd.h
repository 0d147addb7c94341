#pragma once
// CFtpDialogWnd: what the FTP dialogs' windows (movie, picture, program update) share over their
// cores: a button runs a core command and then shows the core's state; the close box, Escape and
// the core's own close request all end the dialog through the core's OnClose, which may put the
// close off until its workers have ended (the core then asks again through its close hook).
#include <wx/dialog.h>

#include <functional>

class wxButton;
class wxCloseEvent;

class CFtpDialogWnd : public wxDialog {
public:
    CFtpDialogWnd(wxWindow* parent, const wxString& title);
    // Shows the core's state.
    virtual void ShowState() = 0;

protected:
    // Binds the close paths to `mayClose` (the core's OnClose) and the core's change and close
    // hooks to this window.
    void BindCore(std::function<bool()> mayClose, std::function<void()>& changedHook,
                  std::function<void()>& closeHook);
    // A click on `button` runs `command`, then shows the state.
    void OnClick(wxButton* button, std::function<void()> command);
    void EndDialog();

private:
    void OnCloseWindow(wxCloseEvent& event);

    std::function<bool()> m_mayClose;
};

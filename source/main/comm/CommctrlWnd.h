#pragma once
// The RS-232 link control's window in the toolbar: the port's status picture (closed, open, open with
// capture) on the background colour of the settings, with the COM port beside it; the tooltip says
// the same in words. It shows Ccommctrl and repaints when the core says the port's state changed.
// The toolbar takes controls only, and a bare control is not drawn by the toolkit, so the picture is
// painted by a panel that fills it.
#include <wx/control.h>
#include <wx/panel.h>

#include <string>

class Ccommctrl;

class CCommctrlWnd : public wxControl {
public:
    // `id` is the toolbar slot's identifier (130).
    CCommctrlWnd(wxWindow* parent, int id, Ccommctrl& core, const wxSize& size);
    ~CCommctrlWnd() override;

    // The tooltip text: the port, its speed and its state.
    std::string StateText() const;

protected:
    wxSize DoGetBestSize() const override { return GetMinSize(); }

private:
    void OnPaint(wxPaintEvent& event);
    void Changed();

    Ccommctrl& m_core;
    wxPanel* m_surface = nullptr;
};

#pragma once
// The network control's window in the toolbar: the "Net" button, the scale list as one small cell per
// scale coloured by its status (the tooltip names every scale), and the control's text. It shows
// Cnetctrl and repaints when the core says that something changed. The toolbar takes controls only, and
// a bare control is not drawn by the toolkit, so the picture is painted by a panel that fills it.
#include <wx/control.h>
#include <wx/panel.h>

#include <string>

class Cnetctrl;

class CNetctrlWnd : public wxControl {
public:
    // `id` is the toolbar slot's identifier (134).
    CNetctrlWnd(wxWindow* parent, int id, Cnetctrl& core, const wxSize& size);
    ~CNetctrlWnd() override;

    // The colour of a status cell and its word (also for the tooltip).
    static wxColour StatusColour(int status);
    static std::string StatusWord(int status);
    // The tooltip text: one line per scale.
    std::string ListText() const;

protected:
    wxSize DoGetBestSize() const override { return GetMinSize(); }

private:
    void OnPaint(wxPaintEvent& event);
    void Changed();

    Cnetctrl& m_core;
    wxPanel* m_surface = nullptr;
};

/*
 * Paints the state of the serial link core as a small plug picture with its COM port, and puts the
 * same state into words for the tooltip. The core drives it: the constructor installs a hook for
 * changes, the hook renews the tooltip and invalidates the panel, and the later paint event reads
 * the core afresh. Nothing of the core's state is cached here, so the core must outlive the
 * control, and the destructor takes the hooks back.
 */
#include "main/comm/CommctrlWnd.h"

#include "main/comm/Commctrl.h"

#include <wx/dcbuffer.h>
#include <wx/utils.h>

#include <algorithm>

namespace {

// A wxColour part is one byte: 300 becomes 255 here instead of wrapping to 44, and -5 becomes 0.
int Channel(int value)
{
    return std::clamp(value, 0, 255);
}

} // namespace

CCommctrlWnd::CCommctrlWnd(wxWindow* parent, int id, Ccommctrl& core, const wxSize& size)
    : wxControl(parent, id, wxDefaultPosition, size, wxBORDER_NONE), m_core(core)
{
    SetFont(wxFont(wxFontInfo(8)));
    SetInitialSize(size); // the toolbar gives its item the control's best size
    m_surface = new wxPanel(this, wxID_ANY, wxPoint(0, 0), size, wxBORDER_NONE);
    // wxAutoBufferedPaintDC needs this style on the window it paints; the background is then left
    // to OnPaint, which clears the whole panel itself.
    m_surface->SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_surface->SetFont(GetFont());
    m_surface->Bind(wxEVT_PAINT, &CCommctrlWnd::OnPaint, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        m_surface->SetSize(e.GetSize());
        e.Skip();
    });
    auto& hooks = m_core.GetHooks();
    hooks.changed = [this] { Changed(); };
    // The system's speaker tones are not there: the bell stands in for them.
    hooks.beep = [](int, int) { wxBell(); };
    // Comes last because it uses m_surface; it gives the tooltip its first text before the core
    // reports any change.
    Changed();
}

CCommctrlWnd::~CCommctrlWnd()
{
    // The changed hook holds this control's pointer, so it must be gone before the control is.
    auto& hooks = m_core.GetHooks();
    hooks.changed = nullptr;
    hooks.beep = nullptr;
}

std::string CCommctrlWnd::StateText() const
{
    std::string text = "RS-232 COM" + std::to_string(m_core.ComPort());
    switch (m_core.StatusPicture()) {
    case COMMCTRL_PICTURE_OPEN:
        text += ", " + std::to_string(m_core.LineBaud()) + " baud: open";
        break;
    case COMMCTRL_PICTURE_CAPTURE:
        text += ", " + std::to_string(m_core.LineBaud()) + " baud: open, capturing";
        break;
    default:
        text += ": closed";
        if (!m_core.PortStatusText().empty())
            text += " (" + m_core.PortStatusText() + ")";
        break;
    }
    return text;
}

void CCommctrlWnd::Changed()
{
    const wxString tip = wxString::FromUTF8(StateText());
    SetToolTip(tip);
    m_surface->SetToolTip(tip);
    m_surface->Refresh();
}

void CCommctrlWnd::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(m_surface);
    const wxSize size = m_surface->GetClientSize();
    const Ccommctrl::Colour c = m_core.BackgroundColour();
    const wxColour background(Channel(c.red), Channel(c.green), Channel(c.blue));
    dc.SetBackground(wxBrush(background));
    dc.Clear();
    dc.SetFont(GetFont());

    // The status picture: a nine-pin plug whose face shows the state (grey closed, green open, amber
    // open with capture, with a red recording dot).
    const int picture = m_core.StatusPicture();
    const wxColour face = picture == COMMCTRL_PICTURE_CLOSED ? wxColour(150, 150, 150)
                          : picture == COMMCTRL_PICTURE_OPEN ? wxColour(70, 180, 80)
                                                             : wxColour(235, 170, 40);
    const int h = std::max(10, size.y - 10);
    // With a client height of 28, h is 18 and the plug's top is at 5; its right edge is 33, since
    // wxRect counts the last pixel as inside.
    const wxRect plug(4, (size.y - h) / 2, 30, h);
    wxPoint shell[4] = {wxPoint(plug.x, plug.y), wxPoint(plug.GetRight(), plug.y),
                        wxPoint(plug.GetRight() - 4, plug.GetBottom()),
                        wxPoint(plug.x + 4, plug.GetBottom())};
    dc.SetPen(wxPen(wxColour(60, 60, 60)));
    dc.SetBrush(wxBrush(face));
    dc.DrawPolygon(4, shell);
    dc.SetBrush(wxBrush(wxColour(40, 40, 40)));
    for (int i = 0; i < 5; ++i)
        dc.DrawCircle(plug.x + 6 + i * 4, plug.y + h / 3, 1);
    for (int i = 0; i < 4; ++i)
        dc.DrawCircle(plug.x + 8 + i * 4, plug.y + 2 * h / 3, 1);
    if (picture == COMMCTRL_PICTURE_CAPTURE) {
        dc.SetBrush(wxBrush(wxColour(220, 40, 40)));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawCircle(plug.GetRight() + 2, plug.y + 2, 3);
    }

    // The port beside it, in a colour that stands out from the background.
    const bool dark = c.red * 299 + c.green * 587 + c.blue * 114 < 128000;
    dc.SetTextForeground(dark ? *wxWHITE : *wxBLACK);
    const wxString port = wxString::Format("COM%d", m_core.ComPort());
    const wxSize extent = dc.GetTextExtent(port);
    dc.DrawText(port, plug.GetRight() + 8, (size.y - extent.y) / 2);
}

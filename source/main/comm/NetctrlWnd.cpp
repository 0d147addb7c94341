/*
 * Draws a list of scales and keeps that picture in step with the core that owns the list. The
 * constructor puts one callback into the core's hooks; each call of it rebuilds the tooltip text
 * and marks the inner panel for repainting. The paint handler then reads the list and the status
 * text from the core afresh, so the window keeps no copy of them that could go stale. The core is
 * held by reference and is used again in the destructor, so it must outlive the window.
 */
#include "main/comm/NetctrlWnd.h"

#include "main/comm/Netctrl.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <algorithm>

namespace {
// Both are in pixels. kCell is the distance from one cell to the next; the cell itself is drawn 2
// narrower, which leaves the gap.
constexpr int kButtonWidth = 40;
constexpr int kCell = 20;
} // namespace

CNetctrlWnd::CNetctrlWnd(wxWindow* parent, int id, Cnetctrl& core, const wxSize& size)
    : wxControl(parent, id, wxDefaultPosition, size, wxBORDER_NONE), m_core(core)
{
    SetFont(wxFont(wxFontInfo(8).FaceName("Arial")));
    // This also stores the size as the minimum size, which DoGetBestSize returns.
    SetInitialSize(size); // the toolbar gives its item the control's best size
    m_surface = new wxPanel(this, wxID_ANY, wxPoint(0, 0), size, wxBORDER_NONE);
    // wxAutoBufferedPaintDC requires this style; it also stops a separate background erase, which
    // would flicker.
    m_surface->SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_surface->SetFont(GetFont());
    m_surface->Bind(wxEVT_PAINT, &CNetctrlWnd::OnPaint, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        m_surface->SetSize(e.GetSize());
        e.Skip();
    });
    // The hook holds a bare pointer to this window and replaces whatever callback was there
    // before, so one core can serve one such window at a time.
    m_core.GetHooks().changed = [this] { Changed(); };
    Changed();
}

CNetctrlWnd::~CNetctrlWnd()
{
    // Without this the core's next change would call into a destroyed window.
    m_core.GetHooks().changed = nullptr;
}

// Codes without a case, such as 4 or 7, get the middle grey of the default.
wxColour CNetctrlWnd::StatusColour(int status)
{
    switch (status) {
    case 0:
        return wxColour(200, 200, 200); // ready
    case 1:
        return wxColour(90, 140, 230); // connected
    case 2:
        return wxColour(240, 200, 60); // sending
    case 3:
        return wxColour(80, 180, 90); // reply received
    case 6:
        return wxColour(240, 150, 40); // no answer
    case 5:
    case 8:
    case 20:
    case 21:
    case 22:
        return wxColour(220, 70, 60); // connection failed, library failures
    case 9:
        return wxColour(70, 110, 70); // finished
    case 10:
        return wxColour(245, 245, 245); // not selected
    default:
        return wxColour(160, 160, 160);
    }
}

// Fewer codes have a word than have a colour: 8 is red in the cell but reads "status 8" in the
// tooltip.
std::string CNetctrlWnd::StatusWord(int status)
{
    switch (status) {
    case 0:
        return "ready";
    case 1:
        return "connected";
    case 2:
        return "sending";
    case 3:
        return "reply received";
    case 5:
        return "connection failed";
    case 6:
        return "no answer";
    case 9:
        return "finished";
    case 10:
        return "not selected";
    default:
        return "status " + std::to_string(status);
    }
}

std::string CNetctrlWnd::ListText() const
{
    std::string text;
    for (const ScaleNetInfo& e : m_core.ScaleList()) {
        if (!text.empty())
            text += "\n";
        text += std::string(e.ipText) + ":" + std::to_string(e.port) + "  ID " + std::to_string(e.scaleId) +
                "  " + StatusWord(e.status);
    }
    if (text.empty())
        text = "No scales";
    // The entries of the scale list file that are not used, each once, until the file is mended.
    if (!m_core.SkippedEntries().empty())
        text += "\nLeft out of the scale list:";
    for (const std::string& skipped : m_core.SkippedEntries())
        text += "\n" + skipped;
    return text;
}

void CNetctrlWnd::Changed()
{
    const wxString tip = wxString::FromUTF8(ListText());
    SetToolTip(tip);
    // The panel covers the whole control, so the mouse is over the panel and the tip has to be set
    // there too.
    m_surface->SetToolTip(tip);
    m_surface->Refresh();
}

void CNetctrlWnd::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(m_surface);
    const wxSize size = m_surface->GetClientSize();
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.Clear();
    dc.SetFont(GetFont());

    // The "Net" button.
    const wxRect button(1, 3, kButtonWidth - 4, size.y - 6);
    dc.SetPen(wxPen(wxColour(120, 120, 120)));
    dc.SetBrush(wxBrush(wxColour(235, 235, 235)));
    dc.DrawRoundedRectangle(button, 3);
    dc.SetTextForeground(*wxBLACK);
    dc.DrawLabel("Net", button, wxALIGN_CENTER);

    // One cell per scale: the last number of its address on the status colour. When not all fit, the
    // last cell counts the scales left out (the tooltip lists them all).
    const auto& list = m_core.ScaleList();
    // Whole cells that fit right of the button: a width of 200 gives (200 - 40 - 2) / 20 = 7. A
    // control narrower than the button would give a negative count, hence the lower bound of 0.
    const int room = std::max(0, (size.x - kButtonWidth - 2) / kCell);
    // One place is given up for the counter when the list is too long: with room for 7 and 10
    // scales, 6 cells are drawn and the seventh place reads "+4".
    const int shown =
        static_cast<int>(list.size()) <= room ? static_cast<int>(list.size()) : std::max(0, room - 1);
    int x = kButtonWidth;
    const int y = (size.y - kCell) / 2;
    dc.SetPen(wxPen(wxColour(90, 90, 90)));
    for (int i = 0; i < shown; ++i) {
        const ScaleNetInfo& e = list[static_cast<size_t>(i)];
        const wxRect cell(x, y, kCell - 2, kCell);
        dc.SetBrush(wxBrush(StatusColour(e.status)));
        dc.DrawRectangle(cell);
        const std::string text(e.ipText);
        // An address text without a dot is shown whole.
        const auto dot = text.rfind('.');
        dc.DrawLabel(wxString::FromUTF8(dot == std::string::npos ? text : text.substr(dot + 1)), cell,
                     wxALIGN_CENTER);
        x += kCell;
    }
    // With room for no cell at all, even the counter is left out.
    if (shown < static_cast<int>(list.size()) && room > 0) {
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawLabel("+" + std::to_string(list.size() - static_cast<size_t>(shown)),
                     wxRect(x, y, kCell, kCell), wxALIGN_CENTER);
        x += kCell;
    }
    // The control's text (1015), after the cells when it fits.
    const std::string text = !m_core.StatusText().empty() ? m_core.StatusText()
                             : list.empty()               ? "No scales"
                                                          : "";
    const wxString shownText = wxString::FromUTF8(text);
    // The text is drawn whole or not at all; 4 is the gap after the last cell.
    if (!text.empty() && x + 4 + dc.GetTextExtent(shownText).x <= size.x)
        dc.DrawText(shownText, x + 4, y + 3);
}

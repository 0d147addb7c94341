/*
 * Pairs a wx combo that holds empty entries with a core that holds their texts, matched by index.
 * A selection runs through OnSelected, which puts the stored text into the edit field and posts
 * the notification to the parent. Painting asks the core for the look of each entry.
 */
#include "Orlenta/items/JComboBoxWnd.h"

#include <wx/dc.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

CJComboBoxWnd::CJComboBoxWnd(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size)
    : wxOwnerDrawnComboBox(parent, id, wxEmptyString, pos, size, 0, nullptr)
{
    // The wheel is swallowed, over the combo and over its edit field alike.
    Bind(wxEVT_MOUSEWHEEL, [](wxMouseEvent&) {});
    if (wxTextCtrl* edit = GetTextCtrl())
        edit->Bind(wxEVT_MOUSEWHEEL, [](wxMouseEvent&) {});
    Bind(wxEVT_COMBOBOX, &CJComboBoxWnd::OnSelected, this);
}

int CJComboBoxWnd::AddItem(const char* text, std::size_t length)
{
    const int index = m_core.AddItem(text, length);
    // One wx entry per stored text keeps both indexes equal, which OnSelected and OnDrawItem rely
    // on.
    Append(wxEmptyString);
    return index;
}

int CJComboBoxWnd::SetCurSelText(int index)
{
    if (m_core.SetCurSelText(index) < 0)
        return -1;
    // ChangeValue, unlike SetValue, sends no text event, so choosing an entry does not look like
    // typing.
    ChangeValue(wxString::FromUTF8(m_core.EditText()));
    return index;
}

void CJComboBoxWnd::SetItemFont(const wxFont& font)
{
    m_font = font;
    if (wxTextCtrl* edit = GetTextCtrl())
        edit->SetFont(font);
}

void CJComboBoxWnd::OnSelected(wxCommandEvent& event)
{
    const int selection = GetSelection();
    if (selection != wxNOT_FOUND) { // a selection change: notification code 1, an odd one
        SetCurSelText(selection);
        if (m_parent)
            plat::MessageRouter::Post(m_parent, CJComboBox::kSelectedNotify, 0, 0);
    }
    event.Skip(); // passed on
}

void CJComboBoxWnd::OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const
{
    // The method is const, and the core's edit text changes only in SetCurSelText, so typed text
    // has to be put into a copy.
    CJComboBox core = m_core; // the combo's own text is what its edit field shows now
    core.SetEditText(GetValue().utf8_string());
    const CJComboBox::DrawSpec look = core.DrawItem(item, (flags & wxODCB_PAINTING_SELECTED) != 0);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(
        wxBrush(wxSystemSettings::GetColour(look.highlight ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_WINDOW)));
    dc.DrawRectangle(rect);
    if (m_font.IsOk())
        dc.SetFont(m_font);
    dc.SetTextForeground(look.whiteText ? *wxWHITE : *wxBLACK);
    const wxString text = wxString::FromUTF8(look.text);
    // Centres the text vertically: a 20 pixel row with 14 pixel text starts 3 down. An empty text
    // is measured as "Ag" to get a line height.
    dc.DrawText(text, rect.x + 2,
                rect.y + (rect.height - dc.GetTextExtent(text.empty() ? "Ag" : text).y) / 2);
}

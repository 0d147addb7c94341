#pragma once
// CJComboBoxWnd: the wx combo of CJComboBox (owner-drawn). Its entries are empty: each is drawn from
// the core's stored text, in the kept font; choosing one shows its stored text in the edit field and
// tells the parent (WM_USER+1 through the message router); the mouse wheel never changes the choice.
#include "Orlenta/items/JComboBox.h"
#include "platform/MessageRouter.h"

#include <wx/font.h>
#include <wx/odcombo.h>

class CJComboBoxWnd : public wxOwnerDrawnComboBox {
public:
    CJComboBoxWnd(wxWindow* parent, int id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize);

    int AddItem(const char* text, std::size_t length);
    int FindItem(int start, const std::string& text) const { return m_core.FindItem(start, text); }
    int SetCurSelText(int index);
    // Keeps the font for drawing the entries and gives it to the edit field.
    void SetItemFont(const wxFont& font);
    void FreeItems() { m_core.FreeItems(); }
    // Where the selection notification goes (0: nowhere).
    void SetParentNotify(plat::Handle parent) { m_parent = parent; }
    const CJComboBox& Core() const { return m_core; }
    const wxFont& ItemFont() const { return m_font; }

    void OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const override;

private:
    void OnSelected(wxCommandEvent& event);

    CJComboBox m_core;
    wxFont m_font;
    plat::Handle m_parent = 0;
};

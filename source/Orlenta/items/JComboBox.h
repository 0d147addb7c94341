#pragma once
// CJComboBox: the owner-drawn combo box of the editor's forms. It keeps its own copy of each entry's
// text (the combo's entries themselves are empty), shows the stored text of the chosen entry in its
// edit field, draws each entry itself and ignores the mouse wheel. This is its core: the stored
// texts, the lookups and what each entry is drawn with; the wx combo is CJComboBoxWnd. Nothing in
// the system creates one.
#include <cstddef>
#include <string>
#include <vector>

class CJComboBox {
public:
    virtual ~CJComboBox() { FreeItems(); }

    // Stores a copy of `length` bytes of `text` (up to a zero byte within them) and adds an empty
    // entry; the new entry's index.
    int AddItem(const char* text, std::size_t length);
    // The first entry at or after `start` whose stored text equals `text`; -1 when none or `start`
    // is out of range.
    int FindItem(int start, const std::string& text) const;
    // The stored text of entry `index` becomes the edit field's text; `index`, or -1 (nothing
    // changed) for an index out of range.
    int SetCurSelText(int index);
    // Frees every stored text and empties the list (also on destruction).
    void FreeItems();

    int GetCount() const { return static_cast<int>(m_items.size()); }
    const std::string& ItemText(int index) const { return m_items.at(static_cast<std::size_t>(index)); }
    const std::string& EditText() const { return m_editText; }
    void SetEditText(const std::string& text) { m_editText = text; }

    // How an entry is drawn: the highlight colour with white text when selected, else the window
    // colour with black text; the stored text, or the combo's own text when nothing is stored.
    struct DrawSpec {
        bool highlight = false; // fill: highlight colour (else the window colour)
        bool whiteText = false; // text: white (else black)
        std::string text;
    };
    DrawSpec DrawItem(int index, bool selected) const;

    // The notification the combo passes on to its parent after a selection (WM_USER+1).
    static constexpr unsigned kSelectedNotify = 0x400 + 1;
    // The notification codes the combo acts on: every odd one (a selection change is 1).
    static bool ActsOn(int notificationCode) { return notificationCode % 2 != 0; }

private:
    std::vector<std::string> m_items;
    std::string m_editText;
};

/*
 * Stores the entry texts in a vector whose positions are the entry indexes, so lookups, selection
 * and drawing all work on the same index.
 */
#include "Orlenta/items/JComboBox.h"

#include <cstring>

int CJComboBox::AddItem(const char* text, std::size_t length)
{
    // Stops at the first zero byte or at the length: "ab", a zero byte and "cd" with length 5
    // store "ab". A null text stores an empty entry.
    const std::size_t n = text ? ::strnlen(text, length) : 0;
    m_items.emplace_back(text ? text : "", n);
    return static_cast<int>(m_items.size()) - 1;
}

int CJComboBox::FindItem(int start, const std::string& text) const
{
    if (start < 0 || start >= GetCount())
        return -1;
    for (int i = start; i < GetCount(); ++i)
        if (m_items[static_cast<std::size_t>(i)] == text)
            return i;
    return -1;
}

int CJComboBox::SetCurSelText(int index)
{
    if (index < 0 || index >= GetCount())
        return -1;
    m_editText = m_items[static_cast<std::size_t>(index)];
    return index;
}

void CJComboBox::FreeItems()
{
    m_items.clear();
    m_items.shrink_to_fit();
}

CJComboBox::DrawSpec CJComboBox::DrawItem(int index, bool selected) const
{
    DrawSpec d;
    d.highlight = selected;
    d.whiteText = selected;
    // With stored entries, an index out of range leaves the text empty.
    if (m_items.empty())
        d.text = m_editText;
    else if (index >= 0 && index < GetCount())
        d.text = m_items[static_cast<std::size_t>(index)];
    return d;
}

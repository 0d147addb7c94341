/*
 * Works out, without a window, what input does to the text of a grid cell's edit. The control's
 * text, caret and selection come in through SetText and SetSelection. OnChar and Paste then apply
 * the rules of the input type, and the caller reads text and caret back. FitChangedText does the
 * same for a text that has already changed, by working out which part came in. Limits are counted
 * in code page bytes, while offsets are UTF-8 bytes, so offsets are moved to character starts
 * before the text is cut. GetValue and ShowValue convert between text and value.
 */
#include "Orlenta/grid/JEdit.h"

#include "Orlenta/items/EditFormat.h"
#include "common/plu/PluTextCheck.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <cstdio>

namespace {

// Moves a byte offset back to the start of its character.
std::size_t CharStart(const std::string& text, std::size_t at)
{
    at = std::min(at, text.size());
    // UTF-8 continuation bytes have the form 10xxxxxx. In a text of one 3-byte Hangul syllable,
    // offset 2 steps back to 0, while offset 3 (the end) is kept.
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

std::size_t PrevChar(const std::string& text, std::size_t at)
{
    if (at == 0)
        return 0;
    // Steps back one byte first and then over continuation bytes, so Backspace removes a whole
    // character. Erasing a single byte would leave broken UTF-8.
    --at;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

// Decodes one character of UTF-8 at `i` (advancing it); an invalid byte reads as itself.
unsigned NextCodePoint(const std::string& text, std::size_t& i)
{
    const unsigned char c = static_cast<unsigned char>(text[i++]);
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    unsigned cp = more == 3 ? (c & 0x07) : more == 2 ? (c & 0x0F) : more == 1 ? (c & 0x1F) : c;
    // Stops at the first byte that does not continue the character, so a truncated sequence does
    // not swallow the character after it. The lead byte has already advanced i, so loops over a
    // text always end.
    while (more-- > 0 && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
        cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    return cp;
}

} // namespace

void CJEdit::SetFormat(int type, int maxLength, float minimum, float maximum, int decimals, int notify)
{
    m_nInputType = type;
    m_nMaxLength = maxLength;
    m_fMin = minimum;
    m_fMax = maximum;
    m_nDecimals = decimals;
    m_nNotify = notify;
}

void CJEdit::SetRange(float minimum, float maximum, int decimals)
{
    m_fMin = minimum;
    m_fMax = maximum;
    m_nDecimals = decimals;
}

void CJEdit::SetText(const std::string& text)
{
    m_text = text;
    m_caret = m_selStart = m_selEnd = m_text.size();
}

void CJEdit::SetSelection(std::size_t start, std::size_t end, std::size_t caret)
{
    // Each offset is moved to a character start after the swap, so m_selStart <= m_selEnd holds,
    // as ReplaceSelection and KeptText need.
    if (start > end)
        std::swap(start, end);
    m_selStart = CharStart(m_text, start);
    m_selEnd = CharStart(m_text, end);
    m_caret = CharStart(m_text, caret);
}

void CJEdit::ReplaceSelection(const std::string& with)
{
    // The text goes in at m_selStart even when nothing is selected; the caret is not consulted.
    // Afterwards caret and selection ends coincide again.
    m_text.replace(m_selStart, m_selEnd - m_selStart, with);
    m_caret = m_selStart + with.size();
    m_selStart = m_selEnd = m_caret;
}

CJEdit::CharResult CJEdit::OnChar(unsigned ch)
{
    if (m_nInputType < 1 || m_nInputType > 8)
        return kPassedOn;

    if (IsTextType()) {
        if (ch == kEnter || (ch < 0x20 && ch != kBackspace) || ch == 0x7F)
            return kPassedOn;
        if (ch == kBackspace) {
            // With nothing selected, the character before the caret is made the selection, so one
            // replacement serves both cases.
            if (m_selStart == m_selEnd) {
                if (m_caret == 0)
                    return kRefused;
                m_selStart = PrevChar(m_text, m_caret);
                m_selEnd = m_caret;
            }
            ReplaceSelection({});
            return kChanged;
        }
        // At the length limit only Backspace and Enter; a selection being replaced frees its room.
        std::string typed;
        plat::AppendUtf8(typed, ch);
        if (!CodePageHolds(typed, m_nCodePage)) // the scale would get '?'
            return kRefused;
        // Counts what would remain plus the new character: with a limit of 10 and 3 of 10 bytes
        // selected, 7 + 1 fits. A length limit of 0 or less makes Limit() 0 and refuses every
        // character rather than lifting the limit.
        if (TextLength(KeptText() + typed) > Limit())
            return kRefused;
        ReplaceSelection(typed);
        return kChanged;
    }

    // Number, date and time types.
    if (ch >= '0' && ch <= '9') {
        // The digit is tried on a copy, so a refusal leaves text, caret and selection alone. If
        // the whole text is selected the digit starts a new value; a partial selection only says
        // where to overwrite. For example, "120" with the caret at 1 and a typed 5 gives "150" and
        // the caret at 2.
        std::string text = m_text;
        std::size_t at = m_selStart != m_selEnd ? m_selStart : m_caret;
        if (m_selStart == 0 && m_selEnd == m_text.size() && !m_text.empty()) {
            text.clear();
            at = 0;
        }
        at = std::min(at, text.size());
        if (at < text.size())
            text[at] = static_cast<char>(ch); // typing overwrites
        else
            text += static_cast<char>(ch);
        const double value = orlenta::EditAtoF(text);
        if (value < static_cast<double>(m_fMin) || value > static_cast<double>(m_fMax))
            return kRefused;
        m_text = text;
        m_caret = m_selStart = m_selEnd = at + 1;
        return kChanged;
    }
    if (ch == kBackspace) {
        if (m_selStart == m_selEnd) {
            if (m_caret == 0)
                return kRefused;
            m_selStart = PrevChar(m_text, m_caret);
            m_selEnd = m_caret;
        }
        // A removal is not checked against the range, unlike a digit.
        ReplaceSelection({});
        return kChanged;
    }
    if (ch == kEnter || (ch < 0x20) || ch == 0x7F)
        return kPassedOn;
    // Letters end here, and so do '.', '-' and ':'. Typing cannot add the separators of a shown
    // number, date or time.
    return kRefused;
}

bool CJEdit::Paste(const std::string& text)
{
    if (IsTextType()) {
        // Line breaks, tabs and other control characters are not taken; the rest as far as it fits.
        std::string printable;
        printable.reserve(text.size());
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t from = i;
            const unsigned cp = NextCodePoint(text, i);
            if (cp >= 0x20 && cp != 0x7F)
                printable.append(text, from, i - from);
        }
        printable = HeldChars(printable);
        const std::size_t kept = TextLength(KeptText());
        // CutUtf8ForCodePage gets the room left beside the kept text. If that text already fills
        // the limit the room is 0, because subtracting unsigned sizes would wrap round to a huge
        // number.
        const std::string fitted =
            plat::CutUtf8ForCodePage(printable, m_nCodePage, kept < Limit() ? Limit() - kept : 0);
        if (fitted.empty())
            return false;
        ReplaceSelection(fitted);
        return true;
    }
    bool any = false;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned cp = NextCodePoint(text, i);
        // Without this test a pasted character 8 would act as Backspace in OnChar.
        if (cp < 0x20 || cp == 0x7F)
            continue; // line breaks, tabs and other control characters are not typed
        // A refused character is skipped and the rest still tried. With the whole text selected
        // and a range of 0 to 999, pasting "1,250" gives 1, 12 and 125; the comma and the final 0
        // are refused.
        if (OnChar(cp) == kChanged)
            any = true;
    }
    return any;
}

bool CJEdit::FitChangedText(const std::string& changed)
{
    // What stayed the same at the start and at the end, in whole characters.
    std::size_t head = 0;
    // From "ABCD" to "ABXYCD" the head is 2, the tail is 2 and "XY" came in. Two different
    // characters can share their first bytes, so the head is then moved back to a character start.
    while (head < m_text.size() && head < changed.size() && m_text[head] == changed[head])
        ++head;
    head = CharStart(changed, head);
    std::size_t tail = 0;
    // The tail may not reach into the head. From "AA" to "AAA" the head takes both letters, the
    // tail stays 0 and one "A" came in.
    while (tail < m_text.size() - head && tail < changed.size() - head &&
           m_text[m_text.size() - 1 - tail] == changed[changed.size() - 1 - tail])
        ++tail;
    while (tail > 0 && (static_cast<unsigned char>(changed[changed.size() - tail]) & 0xC0) == 0x80)
        --tail;
    const std::string before = changed.substr(0, head);
    const std::string after = changed.substr(changed.size() - tail);
    const std::string came = changed.substr(head, changed.size() - head - tail);
    // An empty came means that something was only removed, which is accepted whatever value
    // remains.
    if (IsNumberType() && !came.empty()) {
        // Into a number, date or time only what typing takes comes in: digits, leaving the value
        // within the range. Anything else (letters pasted or dropped, a key the toolkit put in past
        // the typing rules) leaves the text as it was. A removal is what Backspace and Delete do.
        const bool digits =
            std::all_of(came.begin(), came.end(), [](char c) { return c >= '0' && c <= '9'; });
        const double value = orlenta::EditAtoF(changed);
        if (!digits || value < static_cast<double>(m_fMin) || value > static_cast<double>(m_fMax)) {
            m_caret = m_selStart = m_selEnd = CharStart(m_text, head);
            return true;
        }
    }
    std::string fitted = came;
    if (IsTextType()) {
        const std::size_t kept = TextLength(before + after);
        fitted = plat::CutUtf8ForCodePage(HeldChars(came), m_nCodePage, kept < Limit() ? Limit() - kept : 0);
    }
    m_text = before + fitted + after;
    m_caret = m_selStart = m_selEnd = head + fitted.size();
    // A shorter fitted text tells the caller that the control shows more than the edit kept and
    // must be updated.
    return fitted.size() != came.size();
}

std::string CJEdit::HeldChars(const std::string& text) const
{
    std::string held;
    held.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t from = i;
        NextCodePoint(text, i);
        const std::string one = text.substr(from, i - from);
        // Tests one character at a time, so a single one the code page lacks does not cost the
        // rest of the text.
        if (CodePageHolds(one, m_nCodePage))
            held += one;
    }
    return held;
}

std::size_t CJEdit::TextLength(const std::string& text) const
{
    return IsTextType() ? plat::CodePageLength(text, m_nCodePage) : text.size();
}

std::string CJEdit::FormatValue(const std::string& text, int direction) const
{
    return orlenta::FormatEditValue(text, m_strMask, m_nInputType, m_nMaxLength, m_fMin, m_fMax, m_nDecimals,
                                    direction);
}

long CJEdit::GetValue()
{
    m_strCurrent = m_text;
    // A decimal point, '-' or ':' marks the text as being in shown form: 1.50, 24-05-01 or 12:30
    // go with direction 1, bare digits with direction 0.
    const bool shown = m_strCurrent.find(m_cDecimal) != std::string::npos ||
                       m_strCurrent.find('-') != std::string::npos ||
                       m_strCurrent.find(':') != std::string::npos;
    const std::string stored = FormatValue(m_strCurrent, shown ? 1 : 0);
    return stored.empty() ? 0 : orlenta::EditAtoL(stored);
}

std::string CJEdit::GetValueText()
{
    if (IsTextType())
        return m_text;
    char buffer[32];
    // The integer has lost its leading zeros, and types 6 and 7 get them back up to six digits:
    // 93000 becomes "093000".
    if (m_nInputType == 6 || m_nInputType == 7)
        std::snprintf(buffer, sizeof buffer, "%06ld", GetValue());
    else
        std::snprintf(buffer, sizeof buffer, "%ld", GetValue());
    return buffer;
}

void CJEdit::ShowValue(const std::string& text, int direction)
{
    std::string value = text;
    if (value.empty())
        value = IsTextType() ? "" : (m_nInputType == 6 || m_nInputType == 7) ? "000000" : "0";
    (void)direction;
    // The enabled state picks the direction, so Enable has to be called before ShowValue, SetInt
    // or SetString.
    SetText(FormatValue(value, m_bEnabled ? 0 : 1));
}

void CJEdit::SetInt(long value)
{
    m_strCurrent = std::to_string(value);
    ShowValue(m_strCurrent, 0);
}

void CJEdit::SetString(const std::string& text)
{
    m_strCurrent = text;
    ShowValue(m_strCurrent, 0);
}

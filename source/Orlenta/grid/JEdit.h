#pragma once
// CJEdit: the typed edit of the item grid's in-place editor, without its window. It holds the
// edit's format (input type, length limit, range, decimals, date mask), its text, caret and
// selection, and decides what a typed character does: text types take characters up to their
// length; number, date and time types take digits that overwrite the character at the caret and
// refuse any digit that would leave the value outside the range. Pasted text goes through the same
// rules (into a text type as far as it fits), so it can never exceed the field or put a letter into
// a number. The wx side copies the control's text, caret and selection in, asks, and shows the
// result.
//
// Texts are UTF-8; the caret and the selection are byte offsets on character boundaries. The length
// limit of the text types counts the bytes the text takes in the edit's code page (the country's), as
// the scale receives it: a Hangul syllable counts 2 in code page 949. Whatever reaches the text by
// another way (an input method, a drop) is cut to the limit by FitChangedText. A character the code
// page cannot hold is refused however it comes (typed, pasted, dropped, from an input method).
#include <cstddef>
#include <string>

class CJEdit {
public:
    // What a typed character did.
    enum CharResult {
        kRefused = 0,  // the text stays as it was
        kChanged = 1,  // text, caret and selection are new
        kPassedOn = 2, // not the edit's business (a control key other than Backspace)
    };
    static constexpr unsigned kBackspace = 8;
    static constexpr unsigned kEnter = 13;

    // ---- format
    void SetFormat(int type, int maxLength, float minimum, float maximum, int decimals, int notify);
    void SetRange(float minimum, float maximum, int decimals);
    void SetMaxLength(int length) { m_nMaxLength = length; }
    void SetInputType(int type) { m_nInputType = type; }
    void SetDecimals(int decimals) { m_nDecimals = decimals; }
    void SetMaskText(const std::string& mask) { m_strMask = mask; }
    void SetShiftMode(bool held) { m_bShiftHeld = held; }
    // The code page whose bytes the length limit counts (1252 until set).
    void SetCodePage(int codePage) { m_nCodePage = codePage; }
    int GetCodePage() const { return m_nCodePage; }
    float GetMin() const { return m_fMin; }
    float GetMax() const { return m_fMax; }
    int GetInputType() const { return m_nInputType; }
    int GetMaxLength() const { return m_nMaxLength; }
    int GetDecimals() const { return m_nDecimals; }
    bool IsShiftMode() const { return m_bShiftHeld; }
    bool IsNotify() const { return m_nNotify != 0; }

    // ---- the window's state
    const std::string& GetText() const { return m_text; }
    // Sets the text; the caret goes to its end, nothing selected.
    void SetText(const std::string& text);
    std::size_t Caret() const { return m_caret; }
    std::size_t SelStart() const { return m_selStart; }
    std::size_t SelEnd() const { return m_selEnd; }
    // Caret and selection as the control has them (clamped to the text, moved to character starts).
    void SetSelection(std::size_t start, std::size_t end, std::size_t caret);
    void SelectAll() { SetSelection(0, m_text.size(), m_text.size()); }
    bool IsEnabled() const { return m_bEnabled; }
    void Enable(bool enable) { m_bEnabled = enable; }
    bool IsShown() const { return m_bShown; }
    void Show(bool show) { m_bShown = show; }

    // ---- typing
    // A typed character (a Unicode code point).
    CharResult OnChar(unsigned ch);
    // Pasted text; true when anything was taken. Line breaks and other control characters are
    // dropped (a cell holds one line). Into a text type the pasted text goes in as far as it fits,
    // cut after its last whole character that fits; into the other types it is typed character by
    // character.
    bool Paste(const std::string& text);
    // The control's text after it changed by itself: the part that came in (between what stayed the
    // same at the start and at the end) is cut so that a text type keeps to its length limit, and the
    // caret goes after it. A number, date or time takes the change only as typing would (digits,
    // the value within the range; a removal); otherwise its text stays as it was. True when the
    // control's text is not what the edit kept (cut or refused).
    bool FitChangedText(const std::string& changed);
    // What the text takes against the length limit (bytes of the code page for the text types).
    std::size_t TextLength(const std::string& text) const;

    // ---- values
    // FormatValue with the edit's own format.
    std::string FormatValue(const std::string& text, int direction) const;
    // The text in stored form as an integer (0 when empty).
    long GetValue();
    std::string GetValueText();
    // Shows a value: an empty value takes the type's default; the in-place editor shows the
    // stored-to-shown form while enabled and the reverse while disabled.
    void ShowValue(const std::string& text, int direction);
    void SetInt(long value);
    void SetString(const std::string& text);
    const std::string& CurrentText() const { return m_strCurrent; }

private:
    bool IsTextType() const { return m_nInputType == 1 || m_nInputType == 8; }
    bool IsNumberType() const { return m_nInputType >= 2 && m_nInputType <= 7; }
    void ReplaceSelection(const std::string& with);
    // The characters of the text that the edit's code page holds (the others would reach the scale
    // as '?').
    std::string HeldChars(const std::string& text) const;
    // The text without the selection (what stays when something is typed over it).
    std::string KeptText() const { return m_text.substr(0, m_selStart) + m_text.substr(m_selEnd); }
    std::size_t Limit() const { return m_nMaxLength > 0 ? static_cast<std::size_t>(m_nMaxLength) : 0; }

    int m_nInputType = 1;
    int m_nNotify = 0;
    char m_cDecimal = '.';
    std::string m_strCurrent;
    std::string m_strMask = "YY-MM-DD";
    int m_nDecimals = 0;
    int m_nMaxLength = 0;
    int m_nCodePage = 1252;
    float m_fMax = 0;
    float m_fMin = 0;
    bool m_bShiftHeld = false;

    std::string m_text;
    std::size_t m_caret = 0, m_selStart = 0, m_selEnd = 0;
    bool m_bEnabled = false;
    bool m_bShown = false;
};

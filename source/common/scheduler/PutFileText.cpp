/*
 * Turns text values into the form a put file can hold and back again. A writer asks PutFormQuoted
 * whether the value lands inside quotes and passes the answer to EscapePutText, or checks
 * PutTextFitsUnquoted when it does not. After tokenizing, UnescapePutText undoes the line break
 * and '&' forms, while the backslashes have already gone with the tokenizer. The functions keep no
 * state, so writer and reader agree only through the two constants below.
 */
#include "common/scheduler/PutFileText.h"

namespace {

constexpr std::string_view kLineBreak = "&CR&";
constexpr std::string_view kAmpersand = "&#";

bool IsLineBreakAt(std::string_view text, std::size_t i)
{
    return text[i] == '\n' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
}

// The quote state of the tokenizer after `text` (inside quotes a backslash takes the next character).
bool EndsInsideQuotes(std::string_view text, bool quoted)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash counts only inside quotes. Skipping its partner keeps an escaped quote from
        // closing the field, so a\"b leaves the state open.
        if (quoted && text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            quoted = !quoted;
    }
    return quoted;
}

// The part of a form before its conversion ("%%" is a literal percent sign).
std::string_view FormPrefix(std::string_view form)
{
    for (std::size_t i = 0; i < form.size(); ++i) {
        if (form[i] != '%')
            continue;
        // Both signs of "%%" stay in the prefix, which does no harm because only quotes and
        // backslashes affect the state.
        if (i + 1 < form.size() && form[i + 1] == '%') {
            ++i;
            continue;
        }
        return form.substr(0, i);
    }
    return form;
}

} // namespace

bool PutFormQuoted(std::string_view line, std::string_view form)
{
    // The line's end state is the start state for the form: a line ending in an open quote with
    // the form %s" gives true.
    return EndsInsideQuotes(FormPrefix(form), EndsInsideQuotes(line, false));
}

bool PutTextFitsUnquoted(std::string_view text)
{
    return text.find_first_of(",;\"/ \t") == std::string_view::npos;
}

std::string EscapeLineBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += kLineBreak;
            ++i;
        } else if (text[i] == '\n') {
            out += kLineBreak;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string EscapePutText(std::string_view text, bool quoted)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsLineBreakAt(text, i)) {
            out += kLineBreak;
            if (c == '\r')
                ++i;
            continue;
        }
        // "&CR&" is written "&#CR&": the first '&' has "CR&" after it, the last has nothing. "A &
        // B" stays unchanged.
        if (c == '&') {
            // What follows this '&' once written: "#..." or "CR" and then an '&' (a written '&' or
            // line break both begin with one) would make a reader see an escape here.
            const std::size_t n = i + 1;
            const bool hash = n < text.size() && text[n] == '#';
            const bool cr = n + 2 < text.size() && text[n] == 'C' && text[n + 1] == 'R' &&
                            (text[n + 2] == '&' || IsLineBreakAt(text, n + 2));
            out += (hash || cr) ? kAmpersand : std::string_view("&");
            continue;
        }
        if (quoted && (c == '"' || c == '\\'))
            out += '\\';
        out += c;
    }
    return out;
}

std::string UnescapePutText(std::string_view token)
{
    std::string out;
    out.reserve(token.size());
    for (std::size_t i = 0; i < token.size();) {
        // Each match is skipped whole, so the '&' made from "&#" cannot join the following "CR&"
        // into a line break.
        if (token.substr(i, kLineBreak.size()) == kLineBreak) {
            out += '\n';
            i += kLineBreak.size();
        } else if (token.substr(i, kAmpersand.size()) == kAmpersand) {
            out += '&';
            i += kAmpersand.size();
        } else {
            out += token[i++];
        }
    }
    return out;
}

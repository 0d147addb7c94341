#pragma once
// How a text value travels in a put (download) file, agreed between the writers of the main
// program and every reader (the uploader, the job engine). A put file is read with the definition
// files' record tokenizer: a record ends at a ';' outside quotes and may go on over several lines,
// and inside quotes a backslash takes the next character as it is. So a text must not bring its
// own line breaks, and a quote or a backslash inside a quoted field must not end or bend the field.
//
// Writing (EscapePutText):
//  1. a CR LF pair, then every remaining LF, becomes "&CR&" (EscapeLineBreaks); a lone CR stays;
//  2. an '&' of the text is written "&#" where it would otherwise be read as the start of "&CR&" or
//     of "&#" (so a literal "&CR&" in a text survives); every other '&' stays as it is;
//  3. inside a quoted field, '\' and '"' get a backslash in front (the tokenizer removes it).
// Reading (UnescapePutText, on the token the tokenizer gave): "&CR&" is a line break (LF) and "&#"
// an '&', scanned from the left. A text without line breaks, quotes, backslashes and "&CR&" / "&#"
// is written unchanged, and every text reads back as it was written - a CR LF pair as LF.
//
// Whether a value stands inside quotes is the layout's business: its form (and the literals before
// it) open or close them (PutFormQuoted). Outside quotes the tokenizer ends a token at ',' and ';',
// opens quotes at '"', drops '/' (and takes "//" for a comment) and drops blanks and tabs, so a text
// holding any of these cannot stand there at all (PutTextFitsUnquoted): a writer refuses it rather
// than write a record that reads back as something else.
#include <string>
#include <string_view>

// Step 1 alone: every CR LF pair, then every remaining LF, becomes "&CR&"; a lone CR stays.
std::string EscapeLineBreaks(std::string_view text);
// Steps 1 to 3; `quoted` when the value stands inside double quotes.
std::string EscapePutText(std::string_view text, bool quoted);
// Whether a conversion of `form`, appended to `line`, stands inside double quotes: the tokenizer's
// quote state after the line and the part of the form before its conversion.
bool PutFormQuoted(std::string_view line, std::string_view form);
// Whether `text` reads back as it is when it stands outside quotes (line breaks and '&' aside,
// which EscapePutText writes in a form that does).
bool PutTextFitsUnquoted(std::string_view text);
// The text a token of a put file carries.
std::string UnescapePutText(std::string_view token);

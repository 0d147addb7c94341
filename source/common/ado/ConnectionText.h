#pragma once
// The grammars of a connection text. Three forms are read, each by its own rules:
//  - the ADO form "Provider=...;Data Source=...;Password=...": pairs separated by ';', a value may
//    be quoted with " or ' (the quote doubled inside it stands for itself), so it may hold ';';
//  - libpq's keyword form "host=... dbname=... password='a;b'": pairs separated by blanks, a value
//    may be quoted with ' and a backslash takes the next character as it is;
//  - libpq's URI form "postgresql://user:password@host/db?key=value".
// Which form a text is comes from its shape: the URI scheme; else the keyword form when the text
// reads by that grammar, names a libpq keyword and has no bare ';' in a value; else the ADO form.
#include <cstddef>
#include <string>
#include <vector>

enum class ConnectionForm { Ado, Keywords, Uri };

struct ConnectionPair {
    std::string key;   // as written, without the blanks around it
    std::string value; // quotes and escapes taken away
    // Where the value is written in the text (its quotes included), e.g. to mask it.
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
};

ConnectionForm ConnectionFormOf(const std::string& text);

// The ADO form. Never fails: a segment without '=' is passed over, an unclosed quote runs to the end.
std::vector<ConnectionPair> ParseAdoConnectionText(const std::string& text);

// libpq's keyword form. False with `error` when the text does not read by that grammar (a key
// without '=', an unclosed quote).
bool ParseKeywordConnectionText(const std::string& text, std::vector<ConnectionPair>& out,
                                std::string& error);

// True for a keyword libpq takes in its keyword and URI forms.
bool IsLibpqKeyword(const std::string& key);

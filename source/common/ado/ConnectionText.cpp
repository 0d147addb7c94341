#include "common/ado/ConnectionText.h"

#include <libpq-fe.h>

#include <set>

#include "platform/Text.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool StartsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

} // namespace

std::vector<ConnectionPair> ParseAdoConnectionText(const std::string& t)
{
    std::vector<ConnectionPair> out;
    std::size_t i = 0;
    while (i < t.size()) {
        const std::size_t eq = t.find('=', i);
        const std::size_t semi = t.find(';', i);
        if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
            i = semi == std::string::npos ? t.size() : semi + 1; // no pair here
            continue;
        }
        ConnectionPair p;
        p.key = plat::TrimBlanks(t.substr(i, eq - i), " \t\r\n");
        std::size_t v = eq + 1;
        while (v < t.size() && IsBlank(t[v])) {
            ++v;
        }
        p.valueBegin = v;
        if (v < t.size() && (t[v] == '"' || t[v] == '\'')) {
            const char quote = t[v];
            std::size_t k = v + 1;
            for (; k < t.size(); ++k) {
                if (t[k] != quote) {
                    p.value += t[k];
                } else if (k + 1 < t.size() && t[k + 1] == quote) {
                    p.value += quote; // doubled: the quote itself
                    ++k;
                } else {
                    break;
                }
            }
            p.valueEnd = k < t.size() ? k + 1 : t.size();
            const std::size_t next = t.find(';', p.valueEnd);
            i = next == std::string::npos ? t.size() : next + 1;
        } else {
            const std::size_t end = semi == std::string::npos ? t.size() : semi;
            std::size_t e = end;
            while (e > v && IsBlank(t[e - 1])) {
                --e;
            }
            p.value = t.substr(v, e - v);
            p.valueEnd = e;
            i = end == t.size() ? end : end + 1;
        }
        if (!p.key.empty()) {
            out.push_back(std::move(p));
        }
    }
    return out;
}

bool ParseKeywordConnectionText(const std::string& t, std::vector<ConnectionPair>& out, std::string& error)
{
    out.clear();
    std::size_t i = 0;
    for (;;) {
        while (i < t.size() && IsBlank(t[i])) {
            ++i;
        }
        if (i >= t.size()) {
            return true;
        }
        ConnectionPair p;
        const std::size_t keyBegin = i;
        while (i < t.size() && !IsBlank(t[i]) && t[i] != '=') {
            ++i;
        }
        p.key = t.substr(keyBegin, i - keyBegin);
        while (i < t.size() && IsBlank(t[i])) {
            ++i;
        }
        if (p.key.empty() || i >= t.size() || t[i] != '=') {
            error = "a key without \"=\"";
            return false;
        }
        ++i;
        while (i < t.size() && IsBlank(t[i])) {
            ++i;
        }
        p.valueBegin = i;
        if (i < t.size() && t[i] == '\'') {
            ++i;
            bool closed = false;
            while (i < t.size()) {
                if (t[i] == '\\' && i + 1 < t.size()) {
                    p.value += t[i + 1];
                    i += 2;
                } else if (t[i] == '\'') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    p.value += t[i++];
                }
            }
            if (!closed) {
                error = "a quoted value without its closing quote";
                return false;
            }
        } else {
            while (i < t.size() && !IsBlank(t[i])) {
                if (t[i] == '\\' && i + 1 < t.size()) {
                    ++i;
                }
                p.value += t[i++];
            }
        }
        p.valueEnd = i;
        out.push_back(std::move(p));
    }
}

bool IsLibpqKeyword(const std::string& key)
{
    static const std::set<std::string> keywords = [] {
        std::set<std::string> k;
        if (PQconninfoOption* options = PQconndefaults()) {
            for (PQconninfoOption* o = options; o->keyword; ++o) {
                k.insert(o->keyword);
            }
            PQconninfoFree(options);
        }
        return k;
    }();
    return keywords.count(key) != 0;
}

ConnectionForm ConnectionFormOf(const std::string& text)
{
    const std::string t = plat::TrimBlanks(text, " \t\r\n");
    const std::string lt = plat::ToLowerAscii(t);
    if (StartsWith(lt, "postgresql://") || StartsWith(lt, "postgres://")) {
        return ConnectionForm::Uri;
    }
    std::vector<ConnectionPair> pairs;
    std::string error;
    if (!ParseKeywordConnectionText(t, pairs, error)) {
        return ConnectionForm::Ado;
    }
    bool named = false;
    for (const ConnectionPair& p : pairs) {
        const bool quoted = p.valueBegin < t.size() && t[p.valueBegin] == '\'';
        if (!quoted && p.value.find(';') != std::string::npos) {
            return ConnectionForm::Ado; // "host=h;dbname=d": pairs of the ADO form
        }
        named = named || IsLibpqKeyword(p.key);
    }
    return named ? ConnectionForm::Keywords : ConnectionForm::Ado;
}

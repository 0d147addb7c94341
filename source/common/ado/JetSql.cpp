#include "common/ado/JetSql.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/ado/AdoDataType.h"
#include "common/ado/Variant.h"
#include "platform/Text.h"

namespace {

bool IsIdentStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (static_cast<unsigned char>(c) & 0x80);
}

bool IsIdentChar(char c)
{
    return IsIdentStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$';
}

// Splits "a-b-c" / "a/b/c" / "a:b:c" into numbers; false on anything else.
bool SplitNumbers(const std::string& s, const char* seps, std::vector<int>& out,
                  std::vector<std::size_t>& widths)
{
    out.clear();
    widths.clear();
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            ++i;
        }
        if (i == start || i - start > 4) {
            return false;
        }
        out.push_back(std::atoi(s.substr(start, i - start).c_str()));
        widths.push_back(i - start);
        if (i == s.size()) {
            return true;
        }
        if (!std::strchr(seps, s[i])) {
            return false;
        }
        ++i;
    }
}

int DaysIn(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) {
        return 29;
    }
    return days[m - 1];
}

bool JetDateToTextImpl(const std::string& literal, std::string& out)
{
    std::string t = plat::ToUpperAscii(plat::TrimBlanks(literal));
    int y = 1899, mo = 12, d = 30, h = 0, mi = 0, s = 0;
    std::string datePart, timePart;
    bool pm = false, am = false;
    if (t.size() >= 2 && (t.compare(t.size() - 2, 2, "AM") == 0 || t.compare(t.size() - 2, 2, "PM") == 0)) {
        pm = t[t.size() - 2] == 'P';
        am = !pm;
        t = plat::TrimBlanks(t.substr(0, t.size() - 2));
    }
    std::size_t sp = t.find_first_of(" T");
    if (sp != std::string::npos) {
        datePart = t.substr(0, sp);
        timePart = plat::TrimBlanks(t.substr(sp + 1));
    } else if (t.find(':') != std::string::npos) {
        timePart = t;
    } else {
        datePart = t;
    }
    std::vector<int> n;
    std::vector<std::size_t> w;
    if (!datePart.empty()) {
        if (!SplitNumbers(datePart, "-/", n, w) || n.size() != 3) {
            return false;
        }
        if (w[0] == 4) {
            y = n[0], mo = n[1], d = n[2];
        } else {
            mo = n[0], d = n[1], y = n[2]; // US order
            if (w[2] <= 2) {
                y += y < 30 ? 2000 : 1900;
            }
        }
    }
    if (!timePart.empty()) {
        if (!SplitNumbers(timePart, ":", n, w) || n.size() < 2 || n.size() > 3) {
            return false;
        }
        h = n[0], mi = n[1], s = n.size() == 3 ? n[2] : 0;
    }
    if (am || pm) {
        if (h < 1 || h > 12) {
            return false;
        }
        h = (h % 12) + (pm ? 12 : 0);
    }
    if (y < 100 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > DaysIn(y, mo) || h > 23 || mi > 59 ||
        s > 59) {
        return false;
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    out = buf;
    return true;
}

} // namespace

std::string QuoteSqlName(const std::string& name)
{
    std::string n = plat::TrimBlanks(name);
    if (n.size() >= 2 && n.front() == '[' && n.back() == ']') {
        n = n.substr(1, n.size() - 2);
    }
    std::string out = "\"";
    for (char c : n) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

bool RewriteJetSql(const std::string& sql, std::string& out, std::string& error)
{
    out.clear();
    out.reserve(sql.size() + 16);
    const std::size_t n = sql.size();
    std::size_t i = 0;
    while (i < n) {
        char c = sql[i];
        if (c == '\'' || c == '"') {
            std::size_t j = i + 1;
            while (true) {
                if (j >= n) {
                    error = "Unterminated quoted text in the statement.";
                    return false;
                }
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out.append(sql, i, j + 1 - i);
            i = j + 1;
        } else if (c == '[') {
            std::size_t j = sql.find(']', i + 1);
            if (j == std::string::npos) {
                error = "Unterminated bracketed name in the statement.";
                return false;
            }
            out.append(sql, i, j + 1 - i);
            i = j + 1;
        } else if (c == '#') {
            std::size_t j = sql.find('#', i + 1);
            std::string text;
            if (j == std::string::npos || !ParseJetDate(sql.substr(i + 1, j - i - 1), text)) {
                error = "Syntax error in date in query expression '" +
                        sql.substr(i, j == std::string::npos ? std::string::npos : j + 1 - i) + "'.";
                return false;
            }
            out += '\'';
            out += text;
            out += '\'';
            i = j + 1;
        } else if (IsIdentStart(c)) {
            std::size_t j = i;
            while (j < n && IsIdentChar(sql[j])) {
                ++j;
            }
            std::size_t k = j;
            while (k < n && (sql[k] == ' ' || sql[k] == '\t' || sql[k] == '\r' || sql[k] == '\n')) {
                ++k;
            }
            bool call = k < n && sql[k] == '(';
            bool qualified = i > 0 && sql[i - 1] == '.';
            if (call && !qualified && j - i <= 5) {
                std::string word = plat::ToUpperAscii(sql.substr(i, j - i));
                if (word == "LEFT" || word == "RIGHT") {
                    out += "nv_";
                }
            }
            out.append(sql, i, j - i);
            i = j;
        } else if (c == ';') {
            if (!plat::TrimBlanks(sql.substr(i + 1)).empty()) {
                error = "Characters found after end of SQL statement.";
                return false;
            }
            break;
        } else {
            out += c;
            ++i;
        }
    }
    return true;
}

bool ParseJetDate(const std::string& literal, std::string& isoText)
{
    return JetDateToTextImpl(literal, isoText);
}

namespace {

struct DeclInfo {
    std::uint16_t vt = VT_EMPTY;
    bool longText = false;   // memo
    bool longBinary = false; // long binary
    long size = -1;          // from "(n)"
};

DeclInfo ParseDecl(const std::string& decl)
{
    DeclInfo info;
    std::string u = plat::ToUpperAscii(plat::TrimBlanks(decl));
    if (u.empty()) {
        return info;
    }
    std::string base = u;
    std::size_t paren = u.find('(');
    if (paren != std::string::npos) {
        base = plat::TrimBlanks(u.substr(0, paren));
        info.size = std::atol(u.c_str() + paren + 1);
    }
    struct Map {
        const char* name;
        std::uint16_t vt;
    };
    static const Map exact[] = {
        {"BYTE", VT_UI1},         {"TINYINT", VT_UI1},
        {"SHORT", VT_I2},         {"SMALLINT", VT_I2},
        {"INTEGER2", VT_I2},      {"LONG", VT_I4},
        {"INT", VT_I4},           {"INTEGER", VT_I4},
        {"INTEGER4", VT_I4},      {"COUNTER", VT_I4},
        {"AUTOINCREMENT", VT_I4}, {"BIGINT", VT_I8},
        {"INT8", VT_I8},          {"SINGLE", VT_R4},
        {"REAL", VT_R4},          {"FLOAT4", VT_R4},
        {"DOUBLE", VT_R8},        {"FLOAT", VT_R8},
        {"FLOAT8", VT_R8},        {"DOUBLE PRECISION", VT_R8},
        {"NUMBER", VT_R8},        {"CURRENCY", VT_CY},
        {"MONEY", VT_CY},         {"DECIMAL", VT_DECIMAL},
        {"NUMERIC", VT_DECIMAL},  {"DATETIME", VT_DATE},
        {"DATE", VT_DATE},        {"TIME", VT_DATE},
        {"TIMESTAMP", VT_DATE},   {"BIT", VT_BOOL},
        {"YESNO", VT_BOOL},       {"LOGICAL", VT_BOOL},
        {"BOOLEAN", VT_BOOL},     {"BOOL", VT_BOOL},
        {"TEXT", VT_BSTR},        {"VARCHAR", VT_BSTR},
        {"CHAR", VT_BSTR},        {"NVARCHAR", VT_BSTR},
        {"NCHAR", VT_BSTR},       {"STRING", VT_BSTR},
        {"CHARACTER", VT_BSTR},   {"ALPHANUMERIC", VT_BSTR},
    };
    for (const Map& m : exact) {
        if (base == m.name) {
            info.vt = m.vt;
            return info;
        }
    }
    if (base == "MEMO" || base == "LONGTEXT" || base == "LONGCHAR" || base == "NOTE" || base == "CLOB") {
        info.vt = VT_BSTR;
        info.longText = true;
        return info;
    }
    if (base == "BINARY" || base == "VARBINARY") {
        info.vt = VT_ARRAY | VT_UI1;
        return info;
    }
    if (base == "LONGBINARY" || base == "OLEOBJECT" || base == "BLOB" || base == "IMAGE" ||
        base == "GENERAL") {
        info.vt = VT_ARRAY | VT_UI1;
        info.longBinary = true;
        return info;
    }
    // Anything else by SQLite's affinity rules.
    if (base.find("INT") != std::string::npos) {
        info.vt = VT_I4;
    } else if (base.find("CHAR") != std::string::npos || base.find("CLOB") != std::string::npos ||
               base.find("TEXT") != std::string::npos) {
        info.vt = VT_BSTR;
    } else if (base.find("BLOB") != std::string::npos) {
        info.vt = VT_ARRAY | VT_UI1;
    } else if (base.find("REAL") != std::string::npos || base.find("FLOA") != std::string::npos ||
               base.find("DOUB") != std::string::npos) {
        info.vt = VT_R8;
    }
    return info;
}

} // namespace

std::uint16_t VarTypeFromDeclType(const std::string& declType)
{
    return ParseDecl(declType).vt;
}

int AdoTypeFromDeclType(const std::string& declType, long* definedSize)
{
    DeclInfo d = ParseDecl(declType);
    long size = 0;
    int type = adVariant;
    switch (d.vt) {
    case VT_UI1:
        type = adUnsignedTinyInt, size = 1;
        break;
    case VT_I2:
        type = adSmallInt, size = 2;
        break;
    case VT_I4:
        type = adInteger, size = 4;
        break;
    case VT_I8:
        type = adBigInt, size = 8;
        break;
    case VT_R4:
        type = adSingle, size = 4;
        break;
    case VT_R8:
        type = adDouble, size = 8;
        break;
    case VT_CY:
        type = adCurrency, size = 8;
        break;
    case VT_DECIMAL:
        type = adNumeric, size = 19;
        break;
    case VT_DATE:
        type = adDate, size = 8;
        break;
    case VT_BOOL:
        type = adBoolean, size = 2;
        break;
    case VT_BSTR:
        if (d.longText) {
            type = adLongVarWChar, size = 536870910;
        } else {
            type = adVarWChar, size = d.size > 0 ? d.size : 255;
        }
        break;
    case VT_ARRAY | VT_UI1:
        if (d.longBinary) {
            type = adLongVarBinary, size = 1073741823;
        } else {
            type = adVarBinary, size = d.size > 0 ? d.size : 510;
        }
        break;
    default:
        break;
    }
    if (definedSize) {
        *definedSize = size;
    }
    return type;
}

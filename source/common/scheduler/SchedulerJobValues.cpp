// Job services of the engine: define lookups, value formatting by field and user-data formats,
// value tables, statement building from query defines, and column values for statements.
#include "common/scheduler/SchedulerInfo.h"

#include "common/scheduler/PutFileText.h"
#include "platform/SafeFormat.h"

#include <cstdlib>
#include <cstring>

namespace {

// Turns definition records and raw values into output text, from single fields up to whole
// statements. A lookup first checks the id range or record kind, then the format's type letter
// decides how the value is converted and put into its pattern. Put-file and SQL pieces share that
// path but add their own escaping for text types. For a query, GetQueryParams lays out the
// parameter list, the caller completes it, and MakeQueryText consumes it in item order. Failed
// lookups give false, zero or empty text.
bool IsColumnKind(const std::string& kind)
{
    // Accepts CL and L1 to L5. GetColumnDefine casts to _fielditem on this test alone, so a kind
    // added here must be stored as that record type.
    return kind == "CL" || (kind.size() == 2 && kind[0] == 'L' && kind[1] >= '1' && kind[1] <= '5');
}

// A definition pattern with one argument. A pattern without a conversion stands for itself (the
// argument is surplus, as with printf); a pattern whose conversions do not fit gives "".
// `filter` treats the argument's text after the pattern has cut and padded it.
std::string FormatOne(const std::string& pattern, const plat::FormatArg& arg,
                      plat::TextFilter filter = nullptr)
{
    plat::FormatResult r = plat::SafeFormat(pattern, {arg}, filter);
    if (r.ok)
        return r.text;
    // Second try for a pattern that takes no argument. The filter is left out because there is no
    // argument text to treat.
    r = plat::SafeFormat(pattern, {});
    return r.ok ? r.text : std::string();
}

// `start` counts from 1: "ABCDEF" with start 3 and length 2 gives "CD". A length of zero or less
// gives empty text, and one that runs past the end is cut there.
std::string Substring(const std::string& v, int start, int length)
{
    if (start < 1)
        return {};
    const std::size_t from = static_cast<std::size_t>(start - 1);
    // substr throws when the position lies beyond the end, so short values are caught here.
    if (from >= v.size())
        return {};
    return v.substr(from, length > 0 ? static_cast<std::size_t>(length) : 0);
}

} // namespace

// Doubles single quotes so that a text value cannot end its SQL literal early. Applied to the
// value as the pattern gives it: doubling first and cutting afterwards could keep one quote of a
// pair and leave the literal open ("'%.4s'" with ABC'D).
std::string CSchedulerInfo::SqlText(const std::string& text)
{
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out;
}

bool CSchedulerInfo::GetColumnDefine(int32_t id, const std::string& name, _fielditem*& out) const
{
    // Both bounds are exclusive, so ids 401001 to 402999 qualify.
    _recordhead* r = DefineBetween(id, name, 401000, 403000);
    if (!r || !IsColumnKind(r->kind))
        return false;
    out = static_cast<_fielditem*>(r);
    return true;
}

bool CSchedulerInfo::GetQueryDefine(int32_t id, const std::string& name, _define_lq*& out) const
{
    _recordhead* r = DefineBetween(id, name, 413000, 414000);
    // The kind must be checked before the static_cast below, which does no check of its own.
    if (!r || r->kind != "LQ")
        return false;
    out = static_cast<_define_lq*>(r);
    return true;
}

bool CSchedulerInfo::GetDefineItem(int32_t id, const std::string& name, _recordhead*& out) const
{
    if (id > 0 && !name.empty())
        return false;
    if (id == 0) {
        // The resolver writes to its name argument, so it works on a copy.
        std::string n = name;
        if (!ResolveIdName(id, n))
            return false;
    }
    return HandOut(m_define.Find(id), out);
}

// Translates a value through the rows of an MT record. With a 231022 row "1" to "kg" and a 231023
// row "other", "1" gives "kg" and "9" gives "other"; without the 231023 row "9" comes back
// unchanged. A missing table or an empty value gives empty text instead.
std::string CSchedulerInfo::MapValueByTable(int32_t defineId, const std::string& name,
                                            const std::string& value) const
{
    if (!IdFromName(defineId, name))
        return {};
    if (value.empty())
        return {};
    _recordhead* r = nullptr;
    if (defineId == 0 || !GetFieldDefine(defineId, std::string(), r) || r->kind != "MT")
        return {};
    const auto* table = static_cast<const _define_mt*>(r);
    std::string matched, fallback;
    for (std::size_t i = 0; i < table->array1.size(); ++i) {
        if (table->array1[i] == 231022 && table->texts1[i] == value) {
            // A match with an empty result does not end the search: a later row may still supply a
            // text, and otherwise the fallback applies.
            matched = table->texts2[i];
            if (!matched.empty())
                break;
        } else if (table->array1[i] == 231023) {
            // The last 231023 row wins, wherever it stands among the rows.
            fallback = table->texts2[i];
        }
    }
    if (!matched.empty())
        return matched;
    if (!fallback.empty())
        return fallback;
    return value;
}

std::string CSchedulerInfo::FormatFieldValue(int32_t id, const std::string& value) const
{
    if (id < 1 && value.empty())
        return {};
    if (id == 204001)
        return value.size() < 19 ? std::string("0000") : value.substr(0, 4);
    // The offsets fit a text laid out as "YYYY-MM-DD hh:mm:ss", which is 19 characters long. Id
    // 204004 gives index 2 and offset 11, the "hh" part; a shorter value yields zeros rather than
    // a partial cut.
    if (id >= 204002 && id <= 204006) {
        static const std::size_t positions[] = {5, 8, 11, 14, 17};
        return value.size() < 19 ? std::string("00") : value.substr(positions[id - 204002], 2);
    }
    _userdataformat f;
    if (!GetUserDataFormat(id, std::string(), f))
        return {};
    const int kind = f.number[9];
    const int valueTable = f.number[10];
    const int start = f.number[7];
    const int length = f.number[2];
    const char type = f.text[0].empty() ? '\0' : f.text[0][0];
    // 231009 cuts a piece out of the value, 231010 ignores the value and returns the format's own
    // constant, and 231021 looks the value up in a table.
    switch (kind) {
    case 231009:
        return Substring(value, start, length);
    case 231010:
        if (type == 'B' || type == 'L' || type == 'W')
            return std::to_string(f.number[11]);
        if (type == 'S')
            return f.text[1];
        return {};
    case 231021: {
        if (start < 0)
            return {};
        // Start 0 uses the whole value as the key; a positive start uses only the cut piece.
        const std::string key = start > 0 ? Substring(value, start, length) : value;
        return MapValueByTable(valueTable, std::string(), key);
    }
    default:
        return {};
    }
}

std::string CSchedulerInfo::GetDefaultFieldValue(int32_t id, const std::string& name) const
{
    if (id < 1 && name.empty())
        return {};
    if (id == 204001)
        return "0000";
    if (id >= 204002 && id <= 204006)
        return "00";
    _fieldformat f;
    // The id takes precedence and the name is then dropped. A negative id is passed as 0 so that
    // the name decides.
    if (!GetFieldFormat(id > 0 ? id : 0, id > 0 ? std::string() : name, f) || f.typeLetter.empty())
        return {};
    const char type = f.typeLetter[0];
    if (type == 'B' || type == 'L' || type == 'W')
        return std::to_string(f.defaultNumber);
    if (type == 'S')
        return f.defaultText;
    return {};
}

// Returns '\0' when no type is known, which makes FormatColumnValue give empty text whatever the
// pattern holds.
char CSchedulerInfo::GetColumnType(int32_t id) const
{
    if (id < 1)
        return '\0';
    _fieldformat f;
    if (!GetFieldFormat(id, std::string(), f) || f.typeLetter.empty())
        return '\0';
    return f.typeLetter[0];
}

std::string CSchedulerInfo::FormatColumnValue(int32_t column, const std::string& value,
                                              const std::string& pattern) const
{
    // The type letter fixes the argument type, and the pattern's conversion has to agree with it:
    // an F column with "1.5" and "%.2f" gives "1.50".
    switch (GetColumnType(column)) {
    case 'B':
    case 'L':
    case 'W':
        return FormatOne(pattern, static_cast<std::int64_t>(SchedAtoi(value)));
    case 'F':
        return FormatOne(pattern, std::atof(value.c_str()));
    case 'S':
    case 'T':
        return FormatOne(pattern, value);
    default:
        return {};
    }
}

namespace {

// A filter receives only the text, so the quoting flag is fixed in this function and its unquoted
// twin.
std::string QuotedPutText(const std::string& text)
{
    return EscapePutText(text, true);
}

std::string PlainPutText(const std::string& text)
{
    return EscapePutText(text, false);
}

} // namespace

bool CSchedulerInfo::FormatColumnPut(int32_t column, const std::string& value, const std::string& pattern,
                                     const std::string& line, std::string& piece) const
{
    const char type = GetColumnType(column);
    if (type != 'S' && type != 'T') {
        piece = FormatColumnValue(column, value, pattern);
        return true;
    }
    // The answer depends on what `line` already holds, so pieces must be formatted and appended in
    // order.
    if (PutFormQuoted(line, pattern)) {
        piece = FormatOne(pattern, value, &QuotedPutText);
        return true;
    }
    // Tests the full value, before the pattern can shorten it.
    if (!PutTextFitsUnquoted(value)) {
        piece.clear();
        return false;
    }
    piece = FormatOne(pattern, value, &PlainPutText);
    return true;
}

std::string CSchedulerInfo::FormatColumnSql(int32_t column, const std::string& value,
                                            const std::string& pattern) const
{
    const char type = GetColumnType(column);
    // The quotes are doubled after the pattern has cut the value: "A'BC" through "%.3s" becomes
    // "A'B" and then "A''B".
    if (type == 'S' || type == 'T')
        return FormatOne(pattern, value, &CSchedulerInfo::SqlText);
    return FormatColumnValue(column, value, pattern);
}

std::string CSchedulerInfo::FormatPattern(const std::string& pattern, const std::string& text)
{
    return FormatOne(pattern, text);
}

// Joins the pieces of the query's items in their stored order. An IN item with field "code",
// pattern "'%s'" and suffix " AND " turns the parameter "A1" into "code = 'A1' AND ".
std::string CSchedulerInfo::MakeQueryText(const std::vector<std::string>& params, int32_t defineId,
                                          const std::string& name, int) const
{
    _define_lq* define = nullptr;
    if (!GetQueryDefine(defineId, name, define))
        return {};
    std::string statement;
    std::size_t next = 0;
    for (const _define_listitem& item : define->items) {
        const std::string& pattern = item.text2;
        const int column = item.number[2];
        const std::string& segment = item.text1;
        const std::string& field = item.text3;
        const std::string& suffix = item.text4;
        if (column == 0) {
            if (segment == "FIX")
                statement += FormatOne(pattern, suffix);
        } else if (segment == "IN") {
            // Once the parameters run out, an IN item adds nothing, neither its field name nor its
            // suffix. Surplus parameters are ignored.
            if (next < params.size()) {
                const std::string& param = params[next++];
                const std::string value = FormatColumnSql(column, param, pattern);
                statement += field.empty() ? value : field + " = " + value;
                statement += suffix;
            }
        } else if (segment == "O/F" || segment == "FIX") {
            // Here text4 is the argument of the pattern, not a suffix behind it.
            statement += FormatOne(pattern, suffix);
        } else if (segment == "OUT") {
            statement += field + suffix;
        }
        // The hook runs in the middle of the loop, so it must leave this query's record and the
        // parameter list in place.
        PumpMessages();
    }
    return statement;
}

int CSchedulerInfo::GetQueryParams(int32_t defineId, std::vector<std::string>& params) const
{
    if (defineId < 1)
        return 0;
    // An id below 1 has already returned with the caller's list untouched; an unknown query leaves
    // it empty.
    params.clear();
    _define_lq* define = nullptr;
    if (!GetQueryDefine(defineId, std::string(), define))
        return 0;
    // The code may fill all 12 bytes without a terminator, so the length is bounded by the field
    // size.
    const std::string storeCode(m_storeInfo.storeCode,
                                strnlen(m_storeInfo.storeCode, sizeof m_storeInfo.storeCode));
    for (const _define_listitem& item : define->items) {
        if (item.text1 != "IN")
            continue;
        // Each IN item gets one slot, which keeps positions aligned. Only the 410001/401110 pair
        // is prefilled, with the store code.
        params.push_back(item.number[1] == 410001 && item.number[2] == 401110 ? storeCode : std::string());
    }
    return static_cast<int>(params.size());
}

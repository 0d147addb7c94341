// Line parsers for user data files: delimited lines with configurable marks, fixed-width lines
// described by an FS define, and key=value; lists.
#include "common/scheduler/SchedulerInfo.h"

#include "platform/Text.h"

#include <cctype>
#include <cstdlib>

namespace {

bool MatchAt(const std::string& line, std::size_t pos, const std::string& mark)
{
    // An empty mark never matches, which lets callers switch a mark off by leaving it empty. pos
    // must not exceed the line length, or the unsigned subtraction would wrap.
    return !mark.empty() && line.size() - pos >= mark.size() && line.compare(pos, mark.size(), mark) == 0;
}

std::string StripLeading(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    return text.substr(i);
}

struct FsItem {
    int32_t fieldId;
    int32_t kind;
    int32_t argument;
};

std::vector<FsItem> FsItems(const _recordhead* define)
{
    // Anything but an FS define yields no items, and that check is what makes the cast below
    // valid. Missing entries of an item read as 0.
    std::vector<FsItem> items;
    if (!define || define->kind != "FS")
        return items;
    for (const _define_listitem& item : static_cast<const _define_fs*>(define)->items) {
        auto entry = [&](std::size_t k) {
            return k < item.textList.size() ? SchedAtoi(item.textList[k]) : 0;
        };
        items.push_back({entry(0), entry(1), entry(2)});
    }
    return items;
}

// Fills `values` (field id to text) by the items of layout `define`: a 231005 item formats the whole
// line, a 231009 item takes its text from `column` (false skips the item) and a 231010 item the
// field's default value. Returns the size of `values`.
template <class ColumnFn>
int FillLayout(const CSchedulerInfo& info, const _recordhead* define, const std::string& line,
               std::map<std::string, std::string>& values, ColumnFn column)
{
    for (const FsItem& item : FsItems(define)) {
        std::string value;
        if (item.kind == 231005) {
            value = info.FormatFieldValue(item.argument, line);
        } else if (item.kind == 231009) {
            if (!column(item, value))
                continue;
        } else if (item.kind == 231010) {
            value = info.GetDefaultFieldValue(item.fieldId, std::string());
        } else {
            continue;
        }
        // The key is the field id in decimal. A field listed twice keeps its last value, and
        // entries already in the map stay and count in the result.
        values[std::to_string(item.fieldId)] = value;
    }
    return static_cast<int>(values.size());
}

} // namespace

// Appends the fields of one line to `fields` without clearing it, so earlier entries count towards
// maxFields. Marks are tested in a fixed order at each position: comment, quote, separator, end
// mark. With "," and a double quote as marks, the line "a,b",c gives a,b and c.
void CSchedulerInfo::SplitInto(const std::string& separator, bool coded, const std::string& quote,
                               const std::string& endMark, const std::string& comment,
                               const std::string& line, std::vector<std::string>& fields,
                               std::size_t maxFields) const
{
    char codedSeparator = 0;
    if (coded) {
        // A coded separator names one character by its hex value: "0x09" becomes a tab. The caller
        // must have found "0x" in the text before setting coded.
        const std::size_t x = separator.find("0x");
        codedSeparator = static_cast<char>(std::strtol(separator.c_str() + x + 2, nullptr, 16));
    }
    bool quoted = false;
    std::string field;
    std::size_t pos = 0;
    while (pos < line.size()) {
        bool consumed = false;
        // A comment also discards the field being collected: with "#" as the mark, a,b#c leaves
        // only a.
        if (!quoted && MatchAt(line, pos, comment)) {
            field.clear();
            break;
        }
        if (MatchAt(line, pos, quote)) {
            quoted = !quoted;
            pos += quote.size();
            consumed = true;
        }
        // Runs in the same pass as a closing quote, so a separator right behind it is seen at
        // once. pos may have reached the end by then, hence the new length test.
        if (!quoted && pos < line.size()) {
            // The coded separator is one character and is tested while any character remains.
            if (coded ? line[pos] == codedSeparator : MatchAt(line, pos, separator)) {
                if (fields.size() >= maxFields) {
                    fields.push_back(std::string()); // one more than allowed: the caller sees it
                    return;
                }
                fields.push_back(field);
                field.clear();
                pos += coded ? 1 : separator.size();
                consumed = true;
            }
        }
        // The end mark stores the current field even when it is empty, whereas the plain end of
        // the line drops an empty one. With ";" as the mark, "a,;" gives two fields and "a," gives
        // one.
        if (!quoted && pos < line.size() && MatchAt(line, pos, endMark)) {
            fields.push_back(StripLeading(field));
            field.clear();
            return;
        }
        // After a mark was consumed, the next character goes through the mark tests first, as it
        // may start another mark.
        if (!consumed && pos < line.size())
            field += line[pos++];
    }
    if (!field.empty())
        fields.push_back(StripLeading(field));
}

int CSchedulerInfo::SplitDelimited(int, const std::string& separator, const std::string& quote,
                                   const std::string& endMark, const std::string& comment,
                                   const std::string& line, std::vector<std::string>& fields)
{
    const bool coded = separator.find("0x") != std::string::npos;
    SplitInto(separator, coded, quote, endMark, comment, line, fields);
    return static_cast<int>(fields.size());
}

int CSchedulerInfo::SplitDelimited(int, const std::string& separator, const std::string& quote,
                                   const std::string& endMark, const std::string& comment,
                                   const std::string& line, std::vector<std::string>& fields,
                                   std::size_t maxFields)
{
    const bool coded = separator.find("0x") != std::string::npos;
    SplitInto(separator, coded, quote, endMark, comment, line, fields, maxFields);
    // One field too many is enough to show the overflow. With a limit of 2, a,b,c leaves a and b
    // in `fields` and returns -1.
    if (fields.size() > maxFields) {
        fields.resize(maxFields);
        return -1;
    }
    return static_cast<int>(fields.size());
}

int CSchedulerInfo::ParseDelimitedLine(int32_t defineId, const std::string& separator,
                                       const std::string& quote, const std::string& endMark,
                                       const std::string& comment, const std::string& line,
                                       std::map<std::string, std::string>& values)
{
    std::vector<std::string> fields;
    // The separator is passed as uncoded, so it is compared literally.
    SplitInto(separator, false, quote, endMark, comment, line, fields);
    _recordhead* define = nullptr;
    if (!GetLayoutDefine(defineId, define))
        return 0;
    // Advances only for 231009 items. A layout of 231009, 231010, 231009 gives the line's first
    // two fields to the first and third items.
    std::size_t next = 0;
    return FillLayout(*this, define, line, values, [&](const FsItem&, std::string& value) {
        // A line with fewer fields than the layout gives the missing fields as empty texts.
        value = next < fields.size() ? fields[next] : std::string();
        ++next;
        return true;
    });
}

// Cuts the line into consecutive columns whose widths come from the column defines, counted in
// bytes. Widths 3 and 4 split ABCDE into ABC and DE, and any later column is empty.
int CSchedulerInfo::ParseFixedLine(int32_t defineId, const std::string& line,
                                   std::map<std::string, std::string>& values)
{
    _recordhead* define = nullptr;
    if (!GetLayoutDefine(defineId, define))
        return 0;
    std::size_t pos = 0;
    return FillLayout(*this, define, line, values, [&](const FsItem& item, std::string& value) {
        _fielditem* column = nullptr;
        // An item without a column define is skipped and takes up no width, so the next column
        // starts at the same position.
        if (!GetColumnDefine(item.fieldId, std::string(), column))
            return false;
        const std::size_t width =
            column->format.width > 0 ? static_cast<std::size_t>(column->format.width) : 0;
        value = pos < line.size() ? line.substr(pos, width) : std::string();
        // Moves on even past the end of the line; the length test above then keeps substr from
        // throwing.
        pos += width;
        return true;
    });
}

int CSchedulerInfo::ParseKeyValueList(const std::string& input, std::vector<std::string>& keys,
                                      std::vector<std::string>& values)
{
    if (input.empty())
        return 0;
    std::string text = input;
    // Enclosing quotes become blanks first so that the trim can remove them together with the
    // surrounding space.
    if (text.front() == '"')
        text.front() = ' ';
    if (text.back() == '"')
        text.back() = ' ';
    text = plat::TrimBlanks(text, " \t\n\v\f\r");
    std::string collected;
    for (char c : text) {
        if (c == '=') {
            keys.push_back(collected);
            collected.clear();
        } else if (c == ';') {
            values.push_back(collected);
            collected.clear();
        } else {
            collected += c;
        }
    }
    // Each value has to be closed by ";": a=1;b=2; returns 2, while a=1;b=2 yields two keys but
    // one value and returns 0. Both lists are filled even then. Sizes include earlier contents, so
    // pass empty lists.
    return keys.size() == values.size() ? static_cast<int>(keys.size()) : 0;
}

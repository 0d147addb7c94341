// The .xlsx reader: a zip (libzip) of XML parts, each parsed as a stream (expat), so that a sheet
// is never held whole in memory.
//
// Known: the parts read are _rels/.rels (where the workbook part is), the workbook part (sheet
// names, their relationship ids, the 1904 date system), its relationships (sheet part names),
// sharedStrings.xml (plain and rich-text items; phonetic runs left out), styles.xml (number formats
// of the cell formats, for dates and currencies) and each worksheet part (cells with t = s, str,
// inlineStr, b, e, d, n).
// Doubtful: a cell with neither a value nor a type is empty, even when it has a formula (no cached
// value was saved).
// Open: chart sheets and dialog sheets are not offered as sheets.
#include "platform/workbook/WorkbookReaders.h"

#include "platform/CodePage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <expat.h>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <zip.h>

namespace plat::detail {
namespace {

// A text as the workbook stores it, with the escapes of characters that XML cannot carry
// ("_x0001_", a UTF-16 unit in four hexadecimal digits; "_x005F_" is a literal '_') turned back into
// the characters. A surrogate pair is two escapes; a lone surrogate stays as it was written.
std::string DecodeTextEscapes(std::string text)
{
    if (text.find("_x") == std::string::npos)
        return text;
    auto unit = [&](std::size_t at, unsigned& value) {
        if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_')
            return false;
        value = 0;
        for (std::size_t i = at + 2; i < at + 6; ++i) {
            const char c = text[i];
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0)
                return false;
            value = value * 16 + unsigned(d);
        }
        return true;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        unsigned u = 0;
        if (!unit(i, u)) {
            out += text[i++];
            continue;
        }
        unsigned cp = u;
        std::size_t used = 7;
        if (u >= 0xD800 && u <= 0xDBFF) {
            unsigned low = 0;
            if (!unit(i + 7, low) || low < 0xDC00 || low > 0xDFFF) {
                out += text[i++];
                continue;
            }
            cp = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            used = 14;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            out += text[i++];
            continue;
        }
        plat::AppendUtf8(out, cp);
        i += used;
    }
    return out;
}

// Local part of an expat name produced with the namespace separator '|'.
const char* LocalName(const XML_Char* name)
{
    const char* bar = std::strrchr(name, '|');
    return bar ? bar + 1 : name;
}

const char* Attribute(const XML_Char** atts, const char* local)
{
    for (int i = 0; atts[i]; i += 2)
        if (std::strcmp(LocalName(atts[i]), local) == 0)
            return atts[i + 1];
    return nullptr;
}

// Receives the events of one XML part.
class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void Start(const char* name, const XML_Char** atts) = 0;
    virtual void End(const char* name) = 0;
    virtual void Text(const char* s, int len) {}
    // True when the handler has what it needs and the rest of the part may be skipped.
    virtual bool Done() const { return false; }
};

// Sheets of real workbooks inflate some ten to a hundred times; a sheet of one text repeated
// inflates a thousand times, so the ratio tells a zip bomb only past a size no such sheet of a
// shop's items reaches. Below it the byte limits of WorkbookLimits bound what is inflated.
constexpr std::uint64_t kMaxInflateRatio = 250;
constexpr std::uint64_t kRatioFromBytes = 32ull << 20;
// Parts nest elements a few levels deep (worksheet, sheetData, row, c, is, r, t); far deeper
// nesting only makes the parser keep more.
constexpr int kMaxElementDepth = 64;
// A token the parser cannot finish within what it was given is scanned again from its start with
// every chunk fed after it; the chunk doubles while the token stays unfinished, so that a long one
// (a comment of the whole part) costs its length a few times rather than its length squared.
constexpr std::size_t kChunkBytes = 64 * 1024;

class Zip {
public:
    Zip(const std::string& path, const WorkbookLimits& limits) : m_path(path), m_limits(limits)
    {
        std::error_code ec;
        m_archiveBytes = std::filesystem::file_size(path, ec);
        if (ec)
            m_archiveBytes = 0;
        int err = 0;
        m_zip = zip_open(path.c_str(), ZIP_RDONLY, &err);
        if (!m_zip) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, err);
            Damaged(ze);
        }
    }
    // A zip held in memory; `name` names it in messages.
    Zip(std::string bytes, const std::string& name, const WorkbookLimits& limits)
        : m_path(name), m_limits(limits), m_bytes(std::move(bytes))
    {
        m_archiveBytes = m_bytes.size();
        zip_error_t ze;
        zip_error_init(&ze);
        zip_source_t* source = zip_source_buffer_create(m_bytes.data(), m_bytes.size(), 0, &ze);
        if (source)
            m_zip = zip_open_from_source(source, ZIP_RDONLY, &ze);
        if (!m_zip) {
            if (source)
                zip_source_free(source);
            Damaged(ze);
        }
        zip_error_fini(&ze);
    }
    ~Zip() { zip_discard(m_zip); }
    Zip(const Zip&) = delete;
    Zip& operator=(const Zip&) = delete;

    bool Has(const std::string& name) const
    {
        return zip_name_locate(m_zip, name.c_str(), ZIP_FL_NOCASE) >= 0;
    }

    // Streams a part through expat into `handler`. A missing part is an error when `required`.
    void Parse(const std::string& name, XmlHandler& handler, bool required)
    {
        const zip_int64_t index = zip_name_locate(m_zip, name.c_str(), ZIP_FL_NOCASE);
        if (index < 0) {
            if (required)
                throw WorkbookError("The workbook \"" + m_path + "\" has no part \"" + name + "\"");
            return;
        }
        const std::string where = "The part \"" + name + "\" of \"" + m_path + "\"";
        zip_file_t* file = zip_fopen_index(m_zip, static_cast<zip_uint64_t>(index), 0);
        if (!file)
            throw WorkbookError("Cannot read the part \"" + name + "\" of \"" + m_path + "\" (" +
                                zip_strerror(m_zip) + ")");
        struct Closer {
            zip_file_t* f;
            XML_Parser p;
            ~Closer()
            {
                zip_fclose(f);
                if (p)
                    XML_ParserFree(p);
            }
        } closer{file, XML_ParserCreateNS(nullptr, '|')};
        XML_Parser parser = closer.p;
        if (!parser)
            throw WorkbookError("Out of memory reading \"" + m_path + "\"");
        // Handlers may throw; expat is C, so an exception is kept and raised again after XML_Parse.
        struct Context {
            XmlHandler* handler;
            XML_Parser parser;
            const std::string* where;
            int depth = 0;
            bool doctype = false;
            std::exception_ptr error;
            void Fail()
            {
                error = std::current_exception();
                XML_StopParser(parser, XML_FALSE);
            }
        } ctx{&handler, parser, &where, 0, false, nullptr};
        XML_SetUserData(parser, &ctx);
        XML_SetElementHandler(
            parser,
            [](void* u, const XML_Char* n, const XML_Char** a) {
                auto* c = static_cast<Context*>(u);
                ++Work();
                try {
                    if (++c->depth > kMaxElementDepth)
                        throw WorkbookError(*c->where + " nests elements deeper than " +
                                            std::to_string(kMaxElementDepth) + " (refused)");
                    c->handler->Start(LocalName(n), a);
                    if (c->handler->Done())
                        XML_StopParser(c->parser, XML_FALSE);
                } catch (...) {
                    c->Fail();
                }
            },
            [](void* u, const XML_Char* n) {
                auto* c = static_cast<Context*>(u);
                --c->depth;
                try {
                    c->handler->End(LocalName(n));
                } catch (...) {
                    c->Fail();
                }
            });
        XML_SetCharacterDataHandler(parser, [](void* u, const XML_Char* s, int len) {
            auto* c = static_cast<Context*>(u);
            try {
                c->handler->Text(s, len);
            } catch (...) {
                c->Fail();
            }
        });
        // Workbook parts never declare a document type; one that does is refused (entity expansion).
        XML_SetStartDoctypeDeclHandler(parser,
                                       [](void* u, const XML_Char*, const XML_Char*, const XML_Char*, int) {
                                           auto* c = static_cast<Context*>(u);
                                           c->doctype = true;
                                           XML_StopParser(c->parser, XML_FALSE);
                                       });

        // Beyond the byte limits, a large part that inflates far more than any real sheet does is a
        // zip bomb: refused as soon as it passes that ratio.
        zip_stat_t st;
        zip_stat_init(&st);
        // The size the central directory claims, no larger than the archive itself.
        const std::uint64_t compressed =
            (zip_stat_index(m_zip, static_cast<zip_uint64_t>(index), 0, &st) == 0 &&
             (st.valid & ZIP_STAT_COMP_SIZE))
                ? std::min<std::uint64_t>(st.comp_size, m_archiveBytes)
                : 0;
        const std::uint64_t ratioBound = std::max(compressed * kMaxInflateRatio, kRatioFromBytes);
        std::uint64_t partBytes = 0, fed = 0;
        std::vector<char> buffer(kChunkBytes);
        XML_Index finished = 0; // where the parser's last complete token ended
        for (;;) {
            const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
            if (n < 0)
                throw WorkbookError("The part \"" + name + "\" of \"" + m_path + "\" is damaged (" +
                                    zip_file_strerror(file) + ")");
            partBytes += static_cast<std::uint64_t>(n);
            m_totalBytes += static_cast<std::uint64_t>(n);
            if (partBytes > ratioBound)
                throw WorkbookError("The part \"" + name + "\" of \"" + m_path + "\" inflates more than " +
                                    std::to_string(kMaxInflateRatio) +
                                    " times its packed size (a zip bomb; refused)");
            if (partBytes > m_limits.maxPartBytes || m_totalBytes > m_limits.maxTotalBytes)
                throw WorkbookError("The workbook \"" + m_path + "\" decompresses to more than the " +
                                    std::to_string(std::min(m_limits.maxPartBytes, m_limits.maxTotalBytes)) +
                                    " bytes allowed (refused)");
            const XML_Status status = XML_Parse(parser, buffer.data(), static_cast<int>(n), n == 0);
            // What the parser scanned: the bytes fed and, again, those of a token left unfinished.
            fed += static_cast<std::uint64_t>(n);
            const XML_Index at = std::max<XML_Index>(XML_GetCurrentByteIndex(parser), 0);
            Work() += static_cast<std::uint64_t>(n) + (fed - static_cast<std::uint64_t>(at));
            if (status != XML_STATUS_ERROR && n > 0) {
                if (at <= finished && buffer.size() < m_limits.maxPartBytes)
                    buffer.resize(std::min<std::uint64_t>(buffer.size() * 2, m_limits.maxPartBytes));
                else if (at > finished)
                    buffer.resize(kChunkBytes);
                finished = at;
            }
            if (status == XML_STATUS_ERROR) {
                if (ctx.error)
                    std::rethrow_exception(ctx.error);
                if (ctx.doctype)
                    throw WorkbookError("The part \"" + name + "\" of \"" + m_path +
                                        "\" declares a document type (refused)");
                if (XML_GetErrorCode(parser) == XML_ERROR_ABORTED)
                    return; // the handler stopped: it has what it needs
                throw WorkbookError("The part \"" + name + "\" of \"" + m_path +
                                    "\" is not well-formed XML (line " +
                                    std::to_string(XML_GetCurrentLineNumber(parser)) + ": " +
                                    XML_ErrorString(XML_GetErrorCode(parser)) + ")");
            }
            if (n == 0)
                return;
        }
    }

private:
    [[noreturn]] void Damaged(zip_error_t& ze)
    {
        std::string why = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw WorkbookError("The workbook \"" + m_path + "\" is damaged or not an .xlsx file (" + why + ")");
    }

    std::string m_path;
    WorkbookLimits m_limits;
    std::string m_bytes; // the zip itself when it is read from memory
    zip_t* m_zip = nullptr;
    std::uint64_t m_totalBytes = 0;
    std::uint64_t m_archiveBytes = 0; // the size of the zip file
};

// _rels/.rels or a part's relationships: id → (target, type).
class RelsHandler : public XmlHandler {
public:
    struct Rel {
        std::string target, type;
    };
    std::map<std::string, Rel> rels;
    void Start(const char* name, const XML_Char** atts) override
    {
        if (std::strcmp(name, "Relationship") != 0)
            return;
        const char* id = Attribute(atts, "Id");
        const char* target = Attribute(atts, "Target");
        const char* type = Attribute(atts, "Type");
        if (id && target)
            rels[id] = {target, type ? type : ""};
    }
    void End(const char*) override {}
};

class WorkbookPartHandler : public XmlHandler {
public:
    struct Sheet {
        std::string name, relId;
    };
    std::vector<Sheet> sheets;
    bool date1904 = false;
    void Start(const char* name, const XML_Char** atts) override
    {
        if (std::strcmp(name, "sheet") == 0) {
            const char* n = Attribute(atts, "name");
            const char* id = Attribute(atts, "id");
            sheets.push_back({n ? n : "", id ? id : ""});
        } else if (std::strcmp(name, "workbookPr") == 0) {
            const char* d = Attribute(atts, "date1904");
            date1904 = d && (std::strcmp(d, "1") == 0 || std::strcmp(d, "true") == 0);
        }
    }
    void End(const char*) override {}
};

// The shared strings, bounded as the cells kept are: in count, and in what they cost (each string's
// own size and its text) by the text limit.
class SharedStringsHandler : public XmlHandler {
public:
    SharedStringsHandler(const WorkbookLimits& limits, const std::string& where)
        : m_limits(limits), m_where(where)
    {
    }
    std::vector<std::string> strings;
    void Start(const char* name, const XML_Char**) override
    {
        if (std::strcmp(name, "si") == 0) {
            m_inItem = true;
            m_text.clear();
        } else if (std::strcmp(name, "rPh") == 0) {
            ++m_phonetic;
        } else if (std::strcmp(name, "t") == 0 && m_inItem && m_phonetic == 0) {
            m_inText = true;
        }
    }
    void End(const char* name) override
    {
        if (std::strcmp(name, "si") == 0) {
            if (strings.size() >= m_limits.maxSharedStrings)
                throw WorkbookError("The workbook \"" + m_where + "\" holds more than " +
                                    std::to_string(m_limits.maxSharedStrings) + " shared strings (refused)");
            strings.push_back(DecodeTextEscapes(std::move(m_text)));
            m_bytes += sizeof(std::string) + strings.back().size();
            if (m_bytes > m_limits.maxTextBytes)
                throw WorkbookError("The workbook \"" + m_where + "\" holds more than " +
                                    std::to_string(m_limits.maxTextBytes) +
                                    " bytes of shared strings (refused)");
            m_text.clear();
            m_inItem = false;
        } else if (std::strcmp(name, "rPh") == 0) {
            --m_phonetic;
        } else if (std::strcmp(name, "t") == 0) {
            m_inText = false;
        }
    }
    void Text(const char* s, int len) override
    {
        if (m_inText)
            m_text.append(s, static_cast<std::size_t>(len));
    }

private:
    const WorkbookLimits& m_limits;
    const std::string& m_where;
    std::uint64_t m_bytes = 0;
    bool m_inItem = false, m_inText = false;
    int m_phonetic = 0;
    std::string m_text;
};

class StylesHandler : public XmlHandler {
public:
    std::vector<FormatKind> cellFormats; // by cell format index (the cell's s attribute)
    void Start(const char* name, const XML_Char** atts) override
    {
        if (std::strcmp(name, "numFmt") == 0) {
            const char* id = Attribute(atts, "numFmtId");
            const char* code = Attribute(atts, "formatCode");
            if (id && code)
                m_custom[std::atoi(id)] = ClassifyFormatCode(code);
        } else if (std::strcmp(name, "cellXfs") == 0) {
            m_inCellXfs = true;
        } else if (std::strcmp(name, "xf") == 0 && m_inCellXfs) {
            const char* id = Attribute(atts, "numFmtId");
            const int n = id ? std::atoi(id) : 0;
            auto it = m_custom.find(n);
            cellFormats.push_back(it != m_custom.end() ? it->second : ClassifyBuiltIn(n));
        }
    }
    void End(const char* name) override
    {
        if (std::strcmp(name, "cellXfs") == 0)
            m_inCellXfs = false;
    }

private:
    std::unordered_map<int, FormatKind> m_custom;
    bool m_inCellXfs = false;
};

// A number as the file writes it; false when it is not one. `finite` is false for "nan" and "inf",
// which are numbers to the parser but damage in a workbook, and for a number too large for a
// double; one too small for a normal double reads as the subnormal number (or 0) it comes to.
bool ParseNumber(const std::string& s, double& value, bool& finite)
{
    finite = true;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    while (first < last && *first == ' ')
        ++first;
    if (first < last && *first == '+') {
        ++first;
        if (first < last && (*first == '-' || *first == '+'))
            return false; // one sign only
    }
    value = 0;
    auto [p, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range && p == last) {
        // From_chars leaves the value as it was: strtod tells an overflow (infinite) from an
        // underflow (a subnormal number or 0).
        value = std::strtod(std::string(first, last).c_str(), nullptr);
        ec = std::errc();
    }
    finite = std::isfinite(value);
    return ec == std::errc() && p == last && first != last;
}

// "2024-03-05", "2024-03-05T10:30:00" or "10:30:00" into a serial number.
bool ParseIsoDate(const std::string& s, double& serial)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double sec = 0;
    if (std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &sec) >= 3) {
        if (mo < 1 || mo > 12 || d < 1 || d > 31)
            return false;
        serial = DateSerial(y, mo, d, h, mi, sec);
        return std::isfinite(serial);
    }
    if (std::sscanf(s.c_str(), "%d:%d:%lf", &h, &mi, &sec) >= 2) {
        serial = DateSerial(0, 0, 0, h, mi, sec);
        return std::isfinite(serial);
    }
    return false;
}

class SheetHandler : public XmlHandler {
public:
    SheetHandler(RangeCollector& out, const std::vector<std::string>& strings,
                 const std::vector<FormatKind>& formats, bool date1904, const std::string& where)
        : m_out(out), m_strings(strings), m_formats(formats), m_date1904(date1904), m_where(where)
    {
    }

    void Start(const char* name, const XML_Char** atts) override
    {
        if (std::strcmp(name, "row") == 0) {
            const char* r = Attribute(atts, "r");
            if (r) {
                char* end = nullptr;
                const long n = std::strtol(r, &end, 10);
                if (n < 1 || n > kMaxSheetRows || *end)
                    throw WorkbookError(m_where + ": row number \"" + r + "\" is out of range");
                m_row = static_cast<int>(n);
            } else if (++m_row > kMaxSheetRows) {
                throw WorkbookError(m_where + ": the sheet has more than " + std::to_string(kMaxSheetRows) +
                                    " rows");
            }
            m_column = 0;
            if (m_out.PastEnd(m_row))
                m_done = true;
        } else if (std::strcmp(name, "c") == 0) {
            const char* r = Attribute(atts, "r");
            if (r) {
                int row = 0, column = 0;
                if (!ParseCellReference(r, row, column))
                    throw WorkbookError(m_where + ": the cell reference \"" + std::string(r) +
                                        "\" is out of range");
                m_cellRow = row;
                m_column = column;
            } else {
                m_cellRow = std::max(m_row, 1);
                if (++m_column > kMaxSheetColumns)
                    throw WorkbookError(m_where + ": a row has more than " +
                                        std::to_string(kMaxSheetColumns) + " columns");
            }
            const char* t = Attribute(atts, "t");
            m_type = t ? t : "n";
            const char* s = Attribute(atts, "s");
            m_style = s ? std::atoi(s) : 0;
            m_value.clear();
            m_inline.clear();
            m_inCell = true;
        } else if (m_inCell && std::strcmp(name, "v") == 0) {
            m_inValue = true;
        } else if (m_inCell && std::strcmp(name, "is") == 0) {
            m_inInline = true;
        } else if (m_inInline && std::strcmp(name, "rPh") == 0) {
            ++m_phonetic;
        } else if (m_inInline && m_phonetic == 0 && std::strcmp(name, "t") == 0) {
            m_inText = true;
        }
    }

    void End(const char* name) override
    {
        if (std::strcmp(name, "v") == 0) {
            m_inValue = false;
        } else if (std::strcmp(name, "t") == 0) {
            m_inText = false;
        } else if (std::strcmp(name, "rPh") == 0) {
            --m_phonetic;
        } else if (std::strcmp(name, "is") == 0) {
            m_inInline = false;
        } else if (std::strcmp(name, "c") == 0 && m_inCell) {
            m_inCell = false;
            m_out.Take(m_cellRow, m_column, MakeCell());
        }
    }

    void Text(const char* s, int len) override
    {
        if (m_inValue)
            m_value.append(s, static_cast<std::size_t>(len));
        else if (m_inText)
            m_inline.append(s, static_cast<std::size_t>(len));
    }

    bool Done() const override { return m_done; }

private:
    Cell MakeCell()
    {
        Cell cell;
        if (m_type == "inlineStr") {
            cell.type = CellType::Text;
            cell.text = DecodeTextEscapes(std::move(m_inline));
            return cell;
        }
        if (m_value.empty())
            return cell; // no value saved (a formatted empty cell, or a formula without its result)
        if (m_type == "s") {
            double index = -1;
            bool finite = false;
            if (!ParseNumber(m_value, index, finite) || !finite || index < 0 ||
                index >= static_cast<double>(m_strings.size()) || index != std::floor(index) ||
                m_value.find_first_not_of("0123456789") != std::string::npos)
                throw WorkbookError(m_where + ": the cell " + ColumnLetters(m_column) +
                                    std::to_string(m_cellRow) + " refers to shared string " + m_value +
                                    ", which the workbook does not have");
            cell.type = CellType::Text;
            cell.text = m_strings[static_cast<std::size_t>(index)];
        } else if (m_type == "str") {
            cell.type = CellType::Text;
            cell.text = DecodeTextEscapes(std::move(m_value));
        } else if (m_type == "b") {
            cell.type = CellType::Boolean;
            cell.number = (m_value == "1" || m_value == "true") ? 1 : 0;
        } else if (m_type == "e") {
            cell.type = CellType::Error;
            cell.text = std::move(m_value);
            cell.number = ErrorCodeOfText(cell.text);
        } else if (m_type == "d") {
            double serial = 0;
            if (ParseIsoDate(m_value, serial)) {
                cell.type = CellType::Date;
                cell.number = serial;
            } else {
                cell.type = CellType::Text;
                cell.text = std::move(m_value);
            }
        } else {
            double v = 0;
            bool finite = false;
            if (!ParseNumber(m_value, v, finite) || !finite)
                throw WorkbookError(
                    m_where + ": the cell " + ColumnLetters(m_column) + std::to_string(m_cellRow) +
                    " holds \"" + m_value.substr(0, 40) +
                    (finite ? "\", which is not a number" : "\", which is not a finite number"));
            const FormatKind kind = (m_style >= 0 && static_cast<std::size_t>(m_style) < m_formats.size())
                                        ? m_formats[static_cast<std::size_t>(m_style)]
                                        : FormatKind::Number;
            cell = NumberCell(v, kind, m_date1904);
        }
        return cell;
    }

    RangeCollector& m_out;
    const std::vector<std::string>& m_strings;
    const std::vector<FormatKind>& m_formats;
    bool m_date1904;
    std::string m_where;
    int m_row = 0, m_column = 0, m_cellRow = 0, m_style = 0, m_phonetic = 0;
    bool m_inCell = false, m_inValue = false, m_inInline = false, m_inText = false, m_done = false;
    std::string m_type, m_value, m_inline;
};

// The part name a relationship target of `base` (a part name) points at: relative to base's folder
// unless it begins with '/', its "." and ".." segments resolved wherever they stand. A target that
// climbs above the package root is damage; `where` names the workbook in that message.
std::string ResolveTarget(const std::string& base, const std::string& target, const std::string& where)
{
    std::string path =
        (!target.empty() && target[0] == '/') ? target : base.substr(0, base.rfind('/') + 1) + target;
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string segment = path.substr(start, slash - start);
        if (segment == "..") {
            if (segments.empty())
                throw WorkbookError("The workbook \"" + where + "\" is damaged (the relationship target \"" +
                                    target + "\" lies above the package root)");
            segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = slash + 1;
    }
    std::string part;
    for (const std::string& segment : segments)
        part += (part.empty() ? "" : "/") + segment;
    return part;
}

std::string RelsPartOf(const std::string& part)
{
    const std::size_t slash = part.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    return folder + "_rels/" + file + ".rels";
}

bool EndsWith(const std::string& s, const char* tail)
{
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

class XlsxWorkbook : public CollectingWorkbook {
public:
    XlsxWorkbook(const std::string& path, const WorkbookLimits& limits)
        : CollectingWorkbook(path, limits), m_zip(path, limits)
    {
        Load();
    }
    XlsxWorkbook(std::string bytes, const std::string& name, const WorkbookLimits& limits)
        : CollectingWorkbook(name, limits), m_zip(std::move(bytes), name, limits)
    {
        Load();
    }

    int SheetCount() const override { return static_cast<int>(m_sheets.size()); }

    const std::string& SheetName(int sheet) const override { return Sheet(sheet).name; }

private:
    struct SheetInfo {
        std::string name, part;
    };

    void Load()
    {
        const std::string& path = m_name;
        std::string workbookPart = "xl/workbook.xml";
        RelsHandler root;
        m_zip.Parse("_rels/.rels", root, false);
        for (const auto& [id, rel] : root.rels)
            if (EndsWith(rel.type, "/officeDocument"))
                workbookPart = ResolveTarget("", rel.target, path);

        WorkbookPartHandler wb;
        m_zip.Parse(workbookPart, wb, true);
        m_date1904 = wb.date1904;
        RelsHandler rels;
        m_zip.Parse(RelsPartOf(workbookPart), rels, true);
        for (const auto& [id, rel] : rels.rels) {
            if (EndsWith(rel.type, "/sharedStrings") && m_sharedStringsPart.empty())
                m_sharedStringsPart = ResolveTarget(workbookPart, rel.target, path);
            else if (EndsWith(rel.type, "/styles") && m_stylesPart.empty())
                m_stylesPart = ResolveTarget(workbookPart, rel.target, path);
        }
        for (const auto& s : wb.sheets) {
            auto it = rels.rels.find(s.relId);
            if (it == rels.rels.end())
                throw WorkbookError("The workbook \"" + path + "\" names the sheet \"" + s.name +
                                    "\" but not where it is");
            if (!EndsWith(it->second.type, "/worksheet"))
                continue; // chart and dialog sheets hold no cells
            m_sheets.push_back({s.name, ResolveTarget(workbookPart, it->second.target, path)});
        }
        if (m_sheets.empty())
            throw WorkbookError("The workbook \"" + path + "\" is damaged (it has no worksheet)");
        if (!m_stylesPart.empty()) {
            StylesHandler styles;
            m_zip.Parse(m_stylesPart, styles, false);
            m_formats = std::move(styles.cellFormats);
        }
    }

    const SheetInfo& Sheet(int sheet) const
    {
        if (sheet < 1 || sheet > SheetCount())
            throw WorkbookError("The workbook \"" + m_name + "\" has no sheet " + std::to_string(sheet));
        return m_sheets[static_cast<std::size_t>(sheet - 1)];
    }

    void LoadSharedStrings()
    {
        if (m_stringsLoaded)
            return;
        if (!m_sharedStringsPart.empty()) {
            SharedStringsHandler h(m_limits, m_name);
            m_zip.Parse(m_sharedStringsPart, h, false);
            m_strings = std::move(h.strings);
        }
        m_stringsLoaded = true;
    }

    void ReadSheet(int sheet, RangeCollector& out) override
    {
        const SheetInfo& info = Sheet(sheet);
        LoadSharedStrings();
        SheetHandler h(out, m_strings, m_formats, m_date1904,
                       "Sheet \"" + info.name + "\" of \"" + m_name + "\"");
        m_zip.Parse(info.part, h, true);
    }

    Zip m_zip;
    bool m_date1904 = false;
    std::string m_sharedStringsPart, m_stylesPart;
    std::vector<SheetInfo> m_sheets;
    std::vector<FormatKind> m_formats;
    std::vector<std::string> m_strings;
    bool m_stringsLoaded = false;
};

} // namespace

std::unique_ptr<Workbook> OpenXlsx(const std::string& path, const WorkbookLimits& limits)
{
    return std::make_unique<XlsxWorkbook>(path, limits);
}

std::unique_ptr<Workbook> OpenXlsxBytes(std::string bytes, const std::string& name,
                                        const WorkbookLimits& limits)
{
    return std::make_unique<XlsxWorkbook>(std::move(bytes), name, limits);
}

} // namespace plat::detail

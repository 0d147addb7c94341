// wbdump FILE: prints every cell with a value of every sheet of a workbook, read through the
// workbook layer, as JSON lines:
//   {"sheet":"PLU","row":1,"col":2,"type":"number","value":12.99}
// Dates and times give their text and their serial number ("serial"); booleans are true/false;
// errors give their Excel text. Exit status 1, with the reason on stderr, when the file cannot be read.
#include "platform/workbook/Workbook.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <new>

namespace {

std::string JsonText(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string JsonNumber(double v)
{
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, p) : "null";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: wbdump FILE\n";
        return 2;
    }
    try {
        auto book = plat::Workbook::Open(argv[1]);
        for (int s = 1; s <= book->SheetCount(); ++s) {
            const plat::CellRange used = book->UsedRange(s);
            for (const auto& e : used.Entries()) {
                const plat::Cell& c = e.cell;
                std::string value;
                switch (c.type) {
                case plat::CellType::Number:
                case plat::CellType::Currency:
                    value = JsonNumber(c.number);
                    break;
                case plat::CellType::Boolean:
                    value = c.number != 0 ? "true" : "false";
                    break;
                case plat::CellType::Date:
                    value = JsonText(plat::DateSerialText(c.number)) + ",\"serial\":" + JsonNumber(c.number);
                    break;
                default:
                    value = JsonText(c.text);
                }
                std::cout << "{\"sheet\":" << JsonText(book->SheetName(s))
                          << ",\"row\":" << (e.row + used.FirstRow() - 1)
                          << ",\"col\":" << (e.column + used.FirstColumn() - 1) << ",\"type\":\""
                          << plat::CellTypeName(c.type) << "\",\"value\":" << value << "}\n";
            }
        }
    } catch (const plat::WorkbookError& e) {
        std::cerr << "wbdump: " << e.what() << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        std::cerr << "wbdump: not enough memory to read \"" << argv[1] << "\"\n";
        return 1;
    }
    return 0;
}

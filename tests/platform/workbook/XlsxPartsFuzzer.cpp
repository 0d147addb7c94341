// libFuzzer entry for the .xlsx reader's XML: the input is up to four parts separated by the line
// "<!--nv-part-->": the workbook part, the first sheet, the shared strings and the styles. They are
// packed into a valid zip (with fixed package and workbook relationships), so that every mutation
// reaches the XML parsers instead of being refused by the zip layer. A missing part is left out of
// the package. Every sheet's header range and used range are read under small limits; a
// WorkbookError is the expected answer to bad input.
#include "tests/platform/workbook/WorkbookFuzzing.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>
#include <zip.h>

namespace {

constexpr std::string_view kSeparator = "<!--nv-part-->";

constexpr const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
constexpr const char* kRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
constexpr const char* kWorkbookRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/>"
    "<Relationship Id=\"rId4\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/></Relationships>";

std::vector<std::string_view> SplitParts(std::string_view input)
{
    std::vector<std::string_view> parts;
    while (parts.size() < 3) {
        const std::size_t at = input.find(kSeparator);
        if (at == std::string_view::npos)
            break;
        parts.push_back(input.substr(0, at));
        input.remove_prefix(at + kSeparator.size());
    }
    parts.push_back(input);
    return parts;
}

bool AddPart(zip_t* zip, const char* name, std::string_view text)
{
    zip_source_t* src = zip_source_buffer(zip, text.data(), text.size(), 0);
    if (!src)
        return false;
    if (zip_file_add(zip, name, src, ZIP_FL_OVERWRITE) < 0) {
        zip_source_free(src);
        return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = nvfuzz::ScratchFile("xlsx-parts");
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string_view> parts = SplitParts(input);
    static const char* const kNames[] = {"xl/workbook.xml", "xl/worksheets/sheet1.xml",
                                         "xl/sharedStrings.xml", "xl/styles.xml"};
    int err = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!zip)
        return 0;
    bool ok = AddPart(zip, "[Content_Types].xml", kContentTypes) && AddPart(zip, "_rels/.rels", kRootRels) &&
              AddPart(zip, "xl/_rels/workbook.xml.rels", kWorkbookRels);
    for (std::size_t i = 0; ok && i < parts.size(); ++i)
        ok = AddPart(zip, kNames[i], parts[i]);
    if (!ok || zip_close(zip) != 0) {
        zip_discard(zip);
        return 0;
    }

    nvfuzz::ReadWorkbook(path, 4);
    return 0;
}

// libFuzzer target: range files (.prs), the saved layouts of the position-layout text import, read
// by CRangeFile::Parse, written back by CRangeFile::Format, and opened by the field picker in its
// automatic mode (a file of its own under $TMPDIR).
//
// Checked: one range per whole 116-byte record; what is read, written and read again keeps every
// field number, start and length, the name up to 99 bytes (never half a UTF-8 character) and a
// used flag that says whether the range is one (start >= 0, length >= 1), and writing that again
// gives the same bytes; the picker shows each range on its row by position (the end in 64 bits),
// its layout after OK holds the same starts and lengths, and OK refuses exactly when a required
// field has no range.
#include "Orlenta/import/TxtParse.h"
#include "platform/FakeUi.h"
#include "tests/fuzz/FuzzWork.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Work {
    fuzzwork::Folder folder{"rangefile"};
    std::string path = folder.Path("PLUPrs.prs");
    plat::FakeUi ui;
    Work() { plat::SetUi(&ui); }
};

// The picker's field list (the three required fields among others).
const std::vector<TextFieldRange>& PickerFields()
{
    static const std::vector<TextFieldRange> fields = {
        {1, "Dept", 0, 0, 0},   {2, "PLU No", 0, 0, 0}, {10, "Comm. Name(1)", 0, 0, 0},
        {6, "Price", 0, 0, 0},  {4, "Type", 0, 0, 0},   {16, "Sell-by date", 0, 0, 0},
        {30, "Name 2", 0, 0, 0}};
    return fields;
}

int UsedFlag(const TextFieldRange& r)
{
    return r.start >= 0 && r.length >= 1 ? 1 : 0;
}

// The name as a 100-byte field keeps it: at most 99 bytes, cut before a UTF-8 continuation byte.
std::string KeptName(const std::string& name)
{
    std::size_t n = std::min<std::size_t>(name.size(), CRangeFile::kNameSize - 1);
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    return name.substr(0, n);
}

[[noreturn]] void Fail(const std::string& what, std::size_t k)
{
    std::fprintf(stderr, "range file, record %zu: %s\n", k, what.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Work w;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<TextFieldRange> read = CRangeFile::Parse(bytes);
    if (read.size() != size / CRangeFile::kRecordSize)
        Fail("count " + std::to_string(read.size()), 0);
    for (std::size_t k = 0; k < read.size(); ++k)
        if (read[k].name.size() > CRangeFile::kNameSize || read[k].name.find('\0') != std::string::npos)
            Fail("name", k);

    const std::string written = CRangeFile::Format(read);
    if (written.size() != read.size() * CRangeFile::kRecordSize)
        Fail("written size " + std::to_string(written.size()), 0);
    const std::vector<TextFieldRange> back = CRangeFile::Parse(written);
    if (back.size() != read.size())
        Fail("count read back " + std::to_string(back.size()), 0);
    for (std::size_t k = 0; k < read.size(); ++k) {
        const TextFieldRange &a = read[k], &b = back[k];
        if (a.field != b.field || a.start != b.start || a.length != b.length)
            Fail("numbers read back", k);
        if (b.name != KeptName(a.name))
            Fail("name read back \"" + b.name + "\"", k);
        if (b.used != UsedFlag(a))
            Fail("used flag " + std::to_string(b.used), k);
    }
    if (CRangeFile::Format(back) != written)
        Fail("written again differs", 0);

    // The picker in automatic mode opens the file and confirms itself.
    fuzzwork::Write(w.path, bytes);
    w.ui.Clear();
    CTxtParse picker;
    picker.m_fields = PickerFields();
    picker.m_strRangePath = w.path;
    picker.m_nAuto = 1;
    const bool ok = picker.OnInitDialog();
    const std::vector<CTxtParse::Row>& rows = picker.Rows();
    if (rows.size() != PickerFields().size() || picker.m_fields.size() != rows.size())
        Fail("picker rows", 0);
    bool required = true;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const TextFieldRange& f = picker.m_fields[k];
        if (f.field != PickerFields()[k].field || f.name != PickerFields()[k].name)
            Fail("picker field", k);
        if (k < read.size()) {
            const TextFieldRange& r = read[k];
            if (rows[k].start != std::to_string(r.start) || rows[k].length != std::to_string(r.length) ||
                rows[k].end != std::to_string(static_cast<long long>(r.start) + r.length))
                Fail("picker row " + rows[k].start + " " + rows[k].end + " " + rows[k].length, k);
            if (f.start != r.start || f.length != r.length || f.used != UsedFlag(r))
                Fail("picker layout", k);
        } else if (!rows[k].start.empty() || f.used) {
            Fail("picker row without a record", k);
        }
        if (k < 3 && !f.used)
            required = false;
        picker.IsInAssignedRange(f.start);
    }
    if (ok != required)
        Fail(std::string("OK ") + (ok ? "accepted" : "refused"), 0);
    return 0;
}

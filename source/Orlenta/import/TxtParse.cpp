/*
 * Lets a user mark which characters of a sample line belong to which field, and keeps those marks
 * in fixed-size binary records. OnInitDialog comes first, since it reads the sample lines and
 * builds one row per entry of m_fields. A selection or a loaded range file then writes texts into
 * the rows, and ListAsRanges turns them back into numbers for both saving and OK. OnOK stores the
 * new layout before it tests the required fields, so a refusal still leaves m_fields changed.
 */
#include "Orlenta/import/TxtParse.h"

#include "Orlenta/import/ImportValues.h"
#include "Orlenta/items/SmallHelpers.h"
#include "platform/CodePage.h"
#include "platform/FileReplace.h"
#include "platform/Ini.h"
#include "platform/Ui.h"

#include <sys/stat.h>

namespace {

const char* const kCaption = "Norvale";
const char* const kRangeFilter = "data file(*.prs)|*.prs|All File(*.*)|*.*|";
// The field number takes bytes 0 to 3 and the name bytes 4 to 103, so the other numbers follow at
// 104, 108 and 112 and the record ends at 116, which is kRecordSize. Parse and Format must use the
// same offsets.
constexpr std::size_t kStartAt = 104, kLengthAt = 108, kUsedAt = 112;

int UsedFlag(int start, int length)
{
    return start >= 0 && length >= 1 ? 1 : 0;
}

} // namespace

std::vector<TextFieldRange> CRangeFile::Parse(const std::string& bytes)
{
    std::vector<TextFieldRange> out;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // The whole record must fit: 250 bytes give records at 0 and 116, and the 18 bytes left from
    // 232 on are not read.
    for (std::size_t at = 0; at + kRecordSize <= bytes.size(); at += kRecordSize) {
        TextFieldRange r;
        r.field = orlenta::GetLe32(data + at);
        r.name = orlenta::FixedText(bytes.data() + at + 4, kNameSize);
        r.start = orlenta::GetLe32(data + at + kStartAt);
        r.length = orlenta::GetLe32(data + at + kLengthAt);
        r.used = orlenta::GetLe32(data + at + kUsedAt);
        out.push_back(std::move(r));
    }
    return out;
}

std::string CRangeFile::Format(const std::vector<TextFieldRange>& ranges)
{
    std::string bytes(ranges.size() * kRecordSize, '\0');
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        auto* record = reinterpret_cast<unsigned char*>(bytes.data() + i * kRecordSize);
        orlenta::PutLe32(record, ranges[i].field);
        orlenta::PutFixedText(reinterpret_cast<char*>(record + 4), kNameSize, ranges[i].name);
        orlenta::PutLe32(record + kStartAt, ranges[i].start);
        orlenta::PutLe32(record + kLengthAt, ranges[i].length);
        // The caller's `used` is not written; the flag is worked out again, so start 0 with length
        // 0 is saved as 0.
        orlenta::PutLe32(record + kUsedAt, UsedFlag(ranges[i].start, ranges[i].length));
    }
    return bytes;
}

bool CRangeFile::Load(const std::string& path, std::vector<TextFieldRange>& ranges)
{
    std::string bytes;
    if (!orlenta::ReadFileBounded(path, kMaxFileBytes, bytes))
        return false;
    // Assigned only after a successful read, so the caller's ranges survive a failure.
    ranges = Parse(bytes);
    return true;
}

bool CRangeFile::Save(const std::string& path, const std::vector<TextFieldRange>& ranges, std::string* error)
{
    return plat::WriteFileReplacing(path, Format(ranges), error);
}

const std::vector<std::string>& CTxtParse::StartRowEntries()
{
    static const std::vector<std::string> entries = {"1", "2",  "3",  "4",  "5",  "6",  "7",   "8",
                                                     "9", "10", "20", "30", "40", "50", "100", "500"};
    return entries;
}

bool CTxtParse::OnInitDialog()
{
    m_samples.clear();
    std::string bytes;
    if (orlenta::ReadFileBounded(m_strTextPath, std::size_t(1) << 30, bytes))
        m_samples = orlenta::SplitTextLines(bytes, kMaxSampleLines);
    // The index is 0 even when there are no samples, so code that indexes m_samples tests for
    // empty first.
    m_nSample = 0;
    m_rows.clear();
    // Ranges already in m_fields are not copied; each row starts blank.
    for (const TextFieldRange& f : m_fields)
        m_rows.push_back({f.field, f.name, "", "", ""});
    m_nSelectedRow = m_rows.empty() ? -1 : 0;
    // The load must come before OK, because OK builds the layout from the rows. If the load fails
    // the rows stay blank, and OK refuses when a required field is among them.
    if (m_nAuto) {
        OnOpen();
        return OnOK();
    }
    return false;
}

void CTxtParse::OnDeltaPosSpin(int delta)
{
    // A delta of -1 moves to the next sample line; other values move back. Both stop at the ends
    // of the list.
    if (delta == -1) {
        if (m_nSample + 1 < static_cast<int>(m_samples.size()))
            ++m_nSample;
    } else if (m_nSample > 0) {
        --m_nSample;
    }
}

void CTxtParse::OnSelChangeStartRow(const std::string& text)
{
    const int n = plat::AtoI(text);
    m_strStartRow = text;
    // The start row counts from 1 and the index from 0. With 8 samples, "20" gives min(19, 7), so
    // the last sample is shown while m_strStartRow keeps "20".
    if (n < 1 || m_samples.empty())
        m_nSample = 0;
    else
        m_nSample = std::min(n - 1, static_cast<int>(m_samples.size()) - 1);
}

void CTxtParse::OnClickFieldList(int row)
{
    if (row >= 0 && static_cast<std::size_t>(row) < m_rows.size())
        m_nSelectedRow = row;
}

void CTxtParse::TakeSelection(int start, long long end)
{
    // Empty, reversed or negative selections change nothing, which also keeps the unsigned casts
    // below in range.
    if (end <= start || start < 0)
        return;
    const std::string selected = orlenta::CharsAt(SampleText(), static_cast<std::size_t>(start),
                                                  static_cast<std::size_t>(end - start));
    m_strSelectText = "Select String : " + selected;
    m_strStartText = "Start Point : " + std::to_string(start);
    m_strEndText = "End Point  : " + std::to_string(end);
    // The three texts above are set even without a selected row. The end is exclusive: start 5 and
    // end 12 give length 7.
    if (m_nSelectedRow >= 0 && static_cast<std::size_t>(m_nSelectedRow) < m_rows.size()) {
        Row& r = m_rows[static_cast<std::size_t>(m_nSelectedRow)];
        r.start = std::to_string(start);
        r.end = std::to_string(end);
        r.length = std::to_string(end - start);
    }
}

std::string CTxtParse::SampleText() const
{
    if (m_samples.empty())
        return "";
    const std::string& line = m_samples[static_cast<std::size_t>(m_nSample)];
    // Samples are kept as the file's bytes and decoded on each call; 65001 is UTF-8 and needs no
    // conversion.
    return m_nCodePage == 65001 ? line : plat::CodePageToUtf8(line, m_nCodePage);
}

void CTxtParse::OnClear()
{
    if (m_nSelectedRow >= 0 && static_cast<std::size_t>(m_nSelectedRow) < m_rows.size()) {
        Row& r = m_rows[static_cast<std::size_t>(m_nSelectedRow)];
        r.start.clear();
        r.end.clear();
        r.length.clear();
    }
}

void CTxtParse::OnClearAll()
{
    for (Row& r : m_rows)
        r.start.clear(), r.end.clear(), r.length.clear();
}

void CTxtParse::LoadRanges(const std::vector<TextFieldRange>& ranges)
{
    // Records go to rows by position; their field number and name are not compared. Rows past the
    // last record keep their texts.
    for (std::size_t k = 0; k < ranges.size() && k < m_rows.size(); ++k) {
        m_rows[k].start = std::to_string(ranges[k].start);
        // In 64 bits: a start near INT_MAX plus its length does not fit an int.
        m_rows[k].end = std::to_string(static_cast<long long>(ranges[k].start) + ranges[k].length);
        m_rows[k].length = std::to_string(ranges[k].length);
    }
}

void CTxtParse::OnOpen()
{
    std::string path = m_strRangePath;
    if (path.empty()) {
        CExFileDialog dialog(true, "data file", "PLUPrs.prs", 0, kRangeFilter);
        if (!dialog.DoModal())
            return;
        path = dialog.GetPathName();
    }
    struct stat st {};
    std::vector<TextFieldRange> ranges;
    // Tested ahead of Load, which reports a file that is too large and one that is absent by the
    // same false; this way the size gets its own message.
    if (::stat(path.c_str(), &st) == 0 &&
        static_cast<unsigned long long>(st.st_size) > CRangeFile::kMaxFileBytes) {
        plat::Ui().MessageBox("The layout file " + path + " is larger than " +
                                  std::to_string(CRangeFile::kMaxFileBytes >> 20) +
                                  " MiB, the most a layout file may have: not read",
                              kCaption, plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return;
    }
    if (::stat(path.c_str(), &st) != 0 || !CRangeFile::Load(path, ranges)) {
        plat::Ui().MessageBox("File not found", kCaption, plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return;
    }
    LoadRanges(ranges);
}

std::vector<TextFieldRange> CTxtParse::ListAsRanges() const
{
    // The End text is not read here: Start and Length alone make the range.
    std::vector<TextFieldRange> out;
    for (const Row& r : m_rows) {
        TextFieldRange f;
        f.field = r.field;
        f.name = r.name;
        f.start = plat::AtoI(r.start);
        f.length = plat::AtoI(r.length);
        // An empty Start is no range at all (not position 0).
        f.used = !r.start.empty() && !r.length.empty() ? UsedFlag(f.start, f.length) : 0;
        out.push_back(std::move(f));
    }
    return out;
}

bool CTxtParse::OnSave()
{
    CExFileDialog dialog(false, "data file", "PLUPrs.prs", 0, kRangeFilter);
    if (!dialog.DoModal())
        return false;
    std::string error;
    if (!CRangeFile::Save(dialog.GetPathName(), ListAsRanges(), &error)) {
        plat::Ui().MessageBox(error, kCaption, plat::MB_OK | plat::MB_ICONERROR);
        return false;
    }
    return true;
}

bool CTxtParse::IsInAssignedRange(int position) const
{
    for (const Row& r : m_rows) {
        const int end = plat::AtoI(r.end);
        // Rows without a positive end are skipped; start 5 and end 12 cover positions 5 to 11.
        if (end > 0 && position >= plat::AtoI(r.start) && position < end)
            return true;
    }
    return false;
}

bool CTxtParse::CheckRequiredFields() const
{
    // Reads m_fields, not the rows, so OnOK must store the list first. Names must match exactly,
    // and a layout that lacks one of them is not refused for it.
    for (const TextFieldRange& f : m_fields)
        if ((f.name == "Dept" || f.name == "PLU No" || f.name == "Comm. Name(1)") && !f.used)
            return false;
    return true;
}

bool CTxtParse::OnOK()
{
    m_fields = ListAsRanges();
    m_nCount = static_cast<int>(m_rows.size());
    m_nStartRow = plat::AtoI(m_strStartRow);
    if (!CheckRequiredFields()) {
        plat::Ui().MessageBox("Confirm Dept, PLU No, Comm.Name[1]", kCaption,
                              plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

/*
 * Fills the code-table lists, each a flat byte vector of fixed-size records laid end to end. The
 * database loader turns rows into records by following the kind's column table, while the global
 * discounts are built from caption-file entries. Both assemble a zeroed record through the same
 * small field writers and append it to the kind's list, which they empty first. Editor data comes
 * in through Replace instead, already in record form.
 */
#include "main/data/TableStore.h"

#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "main/data/CaptionReader.h"
#include "main/data/RecordsetColumns.h"
#include "platform/CodePage.h"
#include "platform/Ini.h"
#include "platform/Ui.h"

#include <cstring>

namespace {

// Wider values lose their high bytes without notice: 70000 in a 2-byte field is stored as 4464,
// and -1 in a 1-byte field as 255. A field wider than 4 bytes gets only its first 4 written, so
// the caller must have zeroed the rest.
void PutNumber(uint8_t* field, std::size_t width, long value)
{
    const auto v = static_cast<uint32_t>(value); // the low bytes, little-endian
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::memcpy(field, bytes, width < 4 ? width : 4);
}

// A date is kept as year - 2000, month and day, one byte each, 255 meaning none: these years fit.
constexpr int kFirstDateYear = 2000;
// The last year stops at an offset of 254 because 255 is taken as the mark for no date.
constexpr int kLastDateYear = 2000 + 254;

// Tells the user which scroll messages (the only records with dates) were left out because a date
// of theirs does not fit the record.
void ReportDatesLeftOut(const std::vector<long>& numbers)
{
    if (numbers.empty())
        return;
    std::string list;
    for (long n : numbers)
        list += (list.empty() ? "" : ", ") + std::to_string(n);
    const bool one = numbers.size() == 1;
    plat::Ui().MessageBox(std::string(one ? "The scroll message " : "The scroll messages ") + list +
                              (one ? " has" : " have") + " a date before " + std::to_string(kFirstDateYear) +
                              " or after " + std::to_string(kLastDateYear) +
                              ", which the scales cannot hold. " + (one ? "It is" : "They are") +
                              " left out of the download.",
                          "Norvale", plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

void PutTriple(uint8_t* field, int a, int b, int c)
{
    field[0] = static_cast<uint8_t>(a);
    field[1] = static_cast<uint8_t>(b);
    field[2] = static_cast<uint8_t>(c);
}

// The columns a kind's loader reads, in column-table order.
std::vector<std::string> ColumnNames(const TableKindInfo& k)
{
    std::vector<std::string> names;
    // The names keep the order of the field table, so index i means the same column in the field
    // table and in the resolved columns.
    for (uint8_t i = 0; i < k.fieldCount; ++i)
        names.emplace_back(k.fields[i].column);
    return names;
}

} // namespace

void CTableStore::Clear(TableKind kind)
{
    List(kind).clear();
}

void CTableStore::ClearAll()
{
    for (auto& l : m_lists)
        l.clear();
}

void CTableStore::Replace(TableKind kind, const void* const* records, std::size_t count)
{
    std::vector<uint8_t>& l = List(kind);
    const std::size_t size = TableKindOf(kind).recordSize;
    // The list is emptied before the copying starts, so the source pointers must not lead into
    // this same list.
    l.clear();
    l.reserve(count * size);
    for (std::size_t i = 0; i < count; ++i) {
        const auto* p = static_cast<const uint8_t*>(records[i]);
        l.insert(l.end(), p, p + size);
    }
}

void CTableStore::Append(TableKind kind, const void* record)
{
    const auto* p = static_cast<const uint8_t*>(record);
    // The insertion may move the list's storage, so pointers obtained earlier from Record for this
    // kind may no longer hold.
    List(kind).insert(List(kind).end(), p, p + TableKindOf(kind).recordSize);
}

void CTableStore::PutText(uint8_t* field, std::size_t width, const std::string& text)
{
    std::size_t n = text.size();
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n'))
        --n;
    // Trimming comes before cutting, so a cut can still end in a blank: "ab cd" in 3 bytes becomes
    // "ab ". A text that fills the field leaves no zero byte behind it, so readers must go by the
    // width.
    const std::string cut = plat::CutUtf8(text.substr(0, n), width);
    std::memset(field, 0, width);
    std::memcpy(field, cut.data(), cut.size());
}

std::string CTableStore::QueryOf(TableKind kind)
{
    const TableKindInfo& k = TableKindOf(kind);
    switch (kind) {
    // Global discounts have no statement, as they come from the caption file; LoadTable turns this
    // kind away before it asks for one.
    case TableKind::GlobalDiscount:
        return {};
    case TableKind::Discount:
    case TableKind::Ingredient:
    case TableKind::Nutrition:
    case TableKind::Country:
    case TableKind::Slaughterhouse:
    case TableKind::CuttingHall:
    case TableKind::ShopCaption:
        return std::string("SELECT * FROM ") + k.table; // in the order the database returns the rows
    default:
        // Ordered by the kind's code: the first column of its column table.
        return std::string("SELECT * FROM ") + k.table + " ORDER BY " + k.fields[0].column;
    }
}

int CTableStore::LoadTable(CADODatabase& db, TableKind kind)
{
    const TableKindInfo& k = TableKindOf(kind);
    // Emptying comes before the checks, so a closed database or a failing statement leaves an
    // empty list and not the old records.
    Clear(kind);
    if (kind == TableKind::GlobalDiscount || !db.IsOpen())
        return 1;
    CADORecordset rs(&db);
    if (!rs.Open(QueryOf(kind), CADORecordset::openQuery))
        return 1;
    std::vector<uint8_t> record(k.recordSize);
    std::vector<long> leftOut; // the numbers of records whose date does not fit
    try {
        CRecordsetColumns cols;
        cols.Resolve(rs, ColumnNames(k));
        // An empty result skips the move to the first row and goes straight past the loop.
        if (!rs.IsEof())
            rs.MoveFirst();
        uint16_t sequence = 0;
        while (!rs.IsEof()) {
            // One buffer serves all rows; zeroing it keeps bytes of the previous row out of gaps
            // and fields that this row does not fill.
            std::fill(record.begin(), record.end(), 0);
            bool fits = true;
            for (uint8_t i = 0; i < k.fieldCount; ++i) {
                const TableField& f = k.fields[i];
                uint8_t* at = record.data() + f.offset;
                switch (f.type) {
                case TableFieldType::U8:
                case TableFieldType::U16:
                case TableFieldType::I32:
                    PutNumber(at, f.width, cols.Int(rs, i));
                    break;
                case TableFieldType::Text:
                    PutText(at, f.width, cols.Text(rs, i));
                    break;
                case TableFieldType::FirstChar: {
                    const std::string t = cols.Text(rs, i);
                    *at = t.empty() ? 0 : static_cast<uint8_t>(t[0]);
                    break;
                }
                // The year is stored as an offset: 17 May 2023 becomes 23, 5, 17. Without the
                // range test 2255 would turn into 255 and read as no date, and 1999 would wrap to
                // the same byte.
                case TableFieldType::Date3: {
                    const plat::DateTime d = cols.Date(rs, i);
                    if (d.IsValid() && (d.Year() < kFirstDateYear || d.Year() > kLastDateYear))
                        fits = false; // it would read back as another date, or as none
                    else if (d.IsValid())
                        PutTriple(at, d.Year() - kFirstDateYear, d.Month(), d.Day());
                    else
                        PutTriple(at, 255, 255, 255);
                    break;
                }
                case TableFieldType::Time3: {
                    const plat::DateTime d = cols.Date(rs, i);
                    // Hour, minute and second fit a byte as they are, so unlike a date, a time
                    // cannot cause the record to be left out.
                    if (d.IsValid())
                        PutTriple(at, d.Hour(), d.Minute(), d.Second());
                    else
                        PutTriple(at, 255, 255, 255);
                    break;
                }
                }
            }
            if (!fits) {
                // The first column of the kind's table supplies the number shown to the user. The
                // move to the next row has to happen here as well, since the continue skips the
                // one at the end of the loop.
                leftOut.push_back(cols.Int(rs, 0));
                rs.MoveNext();
                continue;
            }
            // The count goes up only for rows that are kept, so a left-out discount makes no gap:
            // if the second of three rows is dropped, the others get 1 and 2.
            if (kind == TableKind::Discount)
                PutNumber(record.data() + offsetof(DiscountRecord, wSequence), 2, ++sequence);
            Append(kind, record.data());
            rs.MoveNext();
        }
    } catch (const CADOException&) {
        // A failing read or move ends the load; the records read so far stay.
    }
    // Reporting after the loop gives one message for the whole load, and it is also reached when a
    // read failed halfway.
    ReportDatesLeftOut(leftOut);
    return 1;
}

int CTableStore::LoadGlobalDiscount(const CCaptionReader& captions)
{
    Clear(TableKind::GlobalDiscount);
    struct Section {
        const char* name;
        const char* defaultName;
    };
    // The order matters: the position in this table, counted from 1, becomes the record's
    // sequence, its PLU and its type.
    const Section sections[] = {{"DISCOUNT_WEIGHT", "GLOBAL WEIGHT"},
                                {"DISCOUNT_COUNT", "GLOBAL COUNT"},
                                {"DISCOUNT_PCS", "GLOBAL PCS"}};
    for (int i = 0; i < 3; ++i) {
        const char* s = sections[i].name;
        auto text = [&](const char* key, const char* def) {
            return captions.GetCaptionString(CCaptionReader::kGlobal, s, key, def);
        };
        auto num = [&](const char* key) { return plat::AtoI(text(key, "0")); };
        // Accepts both ways of writing a year: 2024 and 24 each give 24.
        auto year = [&](const char* key) {
            const int v = num(key);
            return v > 2000 ? v - 2000 : v;
        };
        // HHMMSS: characters 1-2 the hour, 3-4 the minute, 5-6 the second (a missing pair gives 0).
        auto time = [&](const char* key, uint8_t* at) {
            const std::string t = text(key, "000000");
            // For example, "093015" gives 9, 30, 15, and the shorter "0930" gives 9, 30, 0 because
            // the third pair starts past the end.
            auto pair = [&](std::size_t p) { return p < t.size() ? plat::AtoI(t.substr(p, 2)) : 0; };
            PutTriple(at, pair(0), pair(2), pair(4));
        };
        DiscountRecord r;
        // The record is later copied as raw bytes, padding included, so anything not set below
        // must already be zero.
        std::memset(&r, 0, sizeof r);
        auto* b = reinterpret_cast<uint8_t*>(&r);
        PutNumber(b + offsetof(DiscountRecord, wSequence), 2, i + 1);
        PutNumber(b + offsetof(DiscountRecord, DEPT_CODE), 2, 1);
        PutNumber(b + offsetof(DiscountRecord, DATA_PLU), 4, i + 1);
        PutNumber(b + offsetof(DiscountRecord, DATA_TYPE), 1, i + 1);
        PutText(b + offsetof(DiscountRecord, DATA_NAME), sizeof r.DATA_NAME,
                text("DATA_NAME", sections[i].defaultName));
        PutNumber(b + offsetof(DiscountRecord, DATA_DCTYPE), 2, num("DATA_DCTYPE"));
        PutNumber(b + offsetof(DiscountRecord, DATA_TARGET1), 2, num("DATA_TARGET1"));
        PutNumber(b + offsetof(DiscountRecord, DATA_VALUE1), 4, num("DATA_VALUE1"));
        PutNumber(b + offsetof(DiscountRecord, DATA_TARGET2), 2, num("DATA_TARGET2"));
        PutNumber(b + offsetof(DiscountRecord, DATA_VALUE2), 4, num("DATA_VALUE2"));
        PutNumber(b + offsetof(DiscountRecord, DATA_STARTYEAR), 1, year("DATA_STARTYEAR"));
        PutNumber(b + offsetof(DiscountRecord, DATA_STARTMONTH), 1, num("DATA_STARTMONTH"));
        PutNumber(b + offsetof(DiscountRecord, DATA_STARTDAY), 1, num("DATA_STARTDAY"));
        PutNumber(b + offsetof(DiscountRecord, DATA_ENDYEAR), 1, year("DATA_ENDYEAR"));
        PutNumber(b + offsetof(DiscountRecord, DATA_ENDMONTH), 1, num("DATA_ENDMONTH"));
        PutNumber(b + offsetof(DiscountRecord, DATA_ENDDAY), 1, num("DATA_ENDDAY"));
        time("DATA_STARTTIME", b + offsetof(DiscountRecord, DATA_STARTTIME));
        time("DATA_ENDTIME", b + offsetof(DiscountRecord, DATA_ENDTIME));
        PutNumber(b + offsetof(DiscountRecord, DATA_WEEK), 1, num("DATA_WEEK"));
        PutNumber(b + offsetof(DiscountRecord, DATA_FSP), 1, num("DATA_FSP"));
        Append(TableKind::GlobalDiscount, &r);
    }
    return 1;
}

// Received sale and report records: the record blocks a scale sends up to the PC, stored in the
// local database through query defines (one transaction per record), the first sale record of a
// block inserted or updated, one trace file per stored report record, the item's two values looked
// up in PLU_DATA, and the remaining weight of the livestock individuals a report block sold.
//
// Known: the block's record count at 178 and the records at a fixed stride (sale 872 bytes, report
// 374); the fields read and their offsets; texts are NUL-ended within their field, in the scale's
// code page (the country's); the trace file's 21 fields.
// Doubtful: nothing the scale sends says how many bytes follow, so the records are bounded by the
// bytes the block really holds: a count larger than the data stores the whole records there are.
// Left open by the scale: the head's first 178 bytes and a sale record's bytes after 186.
//
// Texts from the scale reach the database as UTF-8 (decoded from the country's code page when the
// record is read) and the trace file as the bytes the scale sent. Every text goes into SQL with its
// quotes doubled; a record whose number columns would not get a number is refused, and the block
// ends there as it does at a failed statement. Results count the records really stored, so that a
// caller can tell where a block stopped.
#include "common/scheduler/job/JobEngine.h"

#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"
#include "common/ado/AdoConnection.h"
#include "common/include/LittleEndian.h"
#include "platform/CodePage.h"
#include "platform/FaultPoint.h"
#include "platform/LocalFile.h"
#include "platform/Path.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace {

constexpr int32_t kSaleTable = 410030;
constexpr int32_t kSaleTable2 = 410037;
constexpr int32_t kReportTable = 410029;

const char* const kTimeFormat = "%Y-%m-%d %H:%M:%S";

// What every record of one block shares.
struct BlockContext {
    std::string address;     // the scale's address text before its first ','; empty without one
    std::string fullAddress; // the whole address text
    std::string deviceModel; // "%d" of wDeviceModel
    std::string version;     // "%d" of nVersionMajor
    std::string modelName;
    std::string currentItem;
    std::string storeCode;
    std::string now; // the block's processing time
    int codePage = 1252;
};

// The records of a block that are really there.
struct BlockRecords {
    const uint8_t* first = nullptr;
    std::size_t announced = 0; // the head's count
    std::size_t count = 0;     // whole records within the data
};

BlockRecords RecordsOf(const INTERPRETER_PACKET& packet, std::size_t stride)
{
    BlockRecords out;
    if (!packet.lpData || packet.wDataLength < sizeof(ReceivedRecordBlock))
        return out;
    ReceivedRecordBlock block;
    std::memcpy(&block, packet.lpData, sizeof block);
    out.announced = block.wRecordCount;
    if (!block.lpRecords)
        return out;
    out.first = block.lpRecords;
    out.count = std::min<std::size_t>(out.announced, block.nRecordBytes / stride);
    return out;
}

std::string Int(long long value)
{
    return std::to_string(value);
}

// A text field: the bytes up to its first NUL, never beyond its width.
std::string RawText(const uint8_t* record, std::size_t offset, std::size_t width)
{
    const char* p = reinterpret_cast<const char*>(record + offset);
    return std::string(p, strnlen(p, width));
}

std::string DateTimeText(const uint8_t* p)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p[0] + 2000, p[1], p[2], p[3], p[4],
                  p[5]);
    return text;
}

std::string DateDigits(int year, int month, int day)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
    return text;
}

std::size_t CountCharacters(const std::string& utf8)
{
    std::size_t n = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

// A whole or decimal number as the number columns take it.
bool IsNumberText(const std::string& text)
{
    std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

enum class SaleUse { Save, Query };

// What a column of a received record takes.
enum class Source {
    Zero,        // "0"
    U8,          // the byte at the offset
    U16,         // the unsigned 16-bit value at the offset
    I32,         // the signed 32-bit value at the offset
    Text,        // the text at the offset, to the field's width, decoded for the database
    PrintText,   // the same, cut before its first byte that is not printable ASCII
    ShortText,   // the same, "0" when it is longer than 2 characters
    SaleTime,    // the sale record's date and time ("%d-%02d-%02d %02d:%02d:%02d")
    DateTime,    // a report record's date and time at the offset ("%04d-...")
    ReportDateA, // a report record's date and time A, with its rules
    Address,     // the scale's address value (sale queries: the whole address text)
    ModelName,   // the scale's model name
    CurrentItem, // the engine's current item text
    DeviceModel, // "%d" of wDeviceModel
    Version,     // "%d" of nVersionMajor
    StoreCode,   // the store code
    One,         // "1"
    Now,         // the block's processing time
    Id111,       // the item's ID111
    Id006,       // the item's ID006
};

// Who knows a sale column: both writers, the stored rows only, or the sale queries only.
enum class Known { Both, Save, Query };

struct SaleColumn {
    int column;
    Known known;
    Source source;
    std::size_t offset;
    std::size_t width;
};

// The sale-record value table. The sale queries give 402725 and 402726 empty, as for a column only the
// stored rows know.
// One column a line, as the table reads.
// clang-format off
constexpr SaleColumn kSaleColumns[] = {
    {402701, Known::Both, Source::Zero, 0, 0},
    {402702, Known::Both, Source::Zero, 0, 0},
    {402706, Known::Both, Source::Zero, 0, 0},
    {402707, Known::Both, Source::Zero, 0, 0},
    {402708, Known::Both, Source::Zero, 0, 0},
    {402709, Known::Both, Source::Zero, 0, 0},
    {402720, Known::Both, Source::Zero, 0, 0},
    {402703, Known::Both, Source::U8, 3, 0},
    {403153, Known::Save, Source::U8, 3, 0},
    {401001, Known::Query, Source::U8, 3, 0},
    {402721, Known::Both, Source::I32, 4, 0},
    {403154, Known::Save, Source::I32, 4, 0},
    {401002, Known::Query, Source::I32, 4, 0},
    {402704, Known::Both, Source::I32, 8, 0},
    {403159, Known::Save, Source::I32, 8, 0},
    {402705, Known::Both, Source::I32, 12, 0},
    {403160, Known::Save, Source::I32, 12, 0},
    {401006, Known::Query, Source::I32, 12, 0},
    {402722, Known::Both, Source::I32, 16, 0},
    {403155, Known::Save, Source::I32, 16, 0},
    {401011, Known::Query, Source::I32, 16, 0},
    {402723, Known::Both, Source::I32, 20, 0},
    {403157, Known::Save, Source::I32, 20, 0},
    {401014, Known::Query, Source::I32, 20, 0},
    {402730, Known::Both, Source::Text, 24, 101},
    {403156, Known::Save, Source::Text, 24, 101},
    {401010, Known::Query, Source::Text, 24, 101},
    {402725, Known::Save, Source::I32, 125, 0},
    {403161, Known::Save, Source::I32, 125, 0},
    {402726, Known::Save, Source::I32, 129, 0},
    {403162, Known::Save, Source::I32, 129, 0},
    {402714, Known::Both, Source::SaleTime, 133, 0},
    {403163, Known::Save, Source::SaleTime, 133, 0},
    {402727, Known::Both, Source::Text, 139, 32},
    {403164, Known::Save, Source::Text, 139, 32},
    {401049, Known::Query, Source::Text, 139, 32},
    {402728, Known::Both, Source::Text, 171, 11},
    {403166, Known::Save, Source::Text, 171, 11},
    {401003, Known::Query, Source::Text, 171, 11},
    {402724, Known::Both, Source::I32, 182, 0},
    {403158, Known::Save, Source::I32, 182, 0},
    {402710, Known::Both, Source::U8, 186, 0},
    {402716, Known::Both, Source::U8, 1, 0},
    {402713, Known::Both, Source::U8, 2, 0},
    {403165, Known::Save, Source::U8, 2, 0},
    {402715, Known::Both, Source::Address, 0, 0},
    {403152, Known::Save, Source::Address, 0, 0},
    {402711, Known::Both, Source::ModelName, 0, 0},
    {402712, Known::Both, Source::CurrentItem, 0, 0},
    {402717, Known::Both, Source::DeviceModel, 0, 0},
    {402718, Known::Both, Source::Version, 0, 0},
    {402729, Known::Both, Source::StoreCode, 0, 0},
    {403151, Known::Save, Source::StoreCode, 0, 0},
    {401110, Known::Query, Source::StoreCode, 0, 0},
    {401114, Known::Query, Source::One, 0, 0},
    {401116, Known::Query, Source::Now, 0, 0},
};
// clang-format on

struct ReportColumn {
    int column;
    Source source;
    std::size_t offset;
    std::size_t width;
};

// The report value table (columns of table 410029).
// One column a line, as the table reads.
// clang-format off
constexpr ReportColumn kReportColumns[] = {
    {402631, Source::Zero, 0, 0},
    {402673, Source::Zero, 0, 0},
    {402679, Source::Zero, 0, 0},
    {402632, Source::DateTime, report_record::kDateB, 0},
    {402633, Source::DateTime, report_record::kDateB, 0},
    {402634, Source::U8, 0, 0},
    {402635, Source::U8, 1, 0},
    {402636, Source::U8, 2, 0},
    {402637, Source::I32, 3, 0},
    {402638, Source::I32, 7, 0},
    {402639, Source::I32, 11, 0},
    {402640, Source::I32, 15, 0},
    {402641, Source::I32, 19, 0},
    {402642, Source::I32, 23, 0},
    {402643, Source::I32, 27, 0},
    {402644, Source::I32, 31, 0},
    {402645, Source::U8, 35, 0},
    {402646, Source::U8, 36, 0},
    {402647, Source::I32, report_record::kItem, 0},
    {402648, Source::U8, 41, 0},
    {402649, Source::U8, 42, 0},
    {402650, Source::I32, 43, 0},
    {402651, Source::I32, report_record::kWeight, 0},
    {402652, Source::U16, 51, 0},
    {402653, Source::U16, 53, 0},
    {402654, Source::I32, 55, 0},
    {402655, Source::I32, 59, 0},
    {402656, Source::I32, 63, 0},
    {402657, Source::U16, 67, 0},
    {402658, Source::I32, 69, 0},
    {402659, Source::U8, 73, 0},
    {402660, Source::U8, 74, 0},
    {402661, Source::I32, 75, 0},
    {402662, Source::I32, 79, 0},
    {402663, Source::U16, 83, 0},
    {402664, Source::U16, 86, 0},
    {402665, Source::Address, 0, 0},
    {402666, Source::DeviceModel, 0, 0},
    {402667, Source::Version, 0, 0},
    {402668, Source::Text, report_record::kText88, report_record::kText55Width},
    {402669, Source::Text, report_record::kText143, report_record::kText55Width},
    {402670, Source::Text, report_record::kText198, report_record::kText55Width},
    {402671, Source::PrintText, report_record::kText253, report_record::kText253Width},
    {402672, Source::Text, report_record::kIndividual, report_record::kIndividualWidth},
    {402683, Source::Text, report_record::kText305, report_record::kText305Width},
    {402676, Source::Text, report_record::kText319, report_record::kText319Width},
    {402677, Source::Text, report_record::kText329, report_record::kText329Width},
    {402681, Source::ShortText, report_record::kText349, report_record::kText349Width},
    {402674, Source::Now, 0, 0},
    {402691, Source::Now, 0, 0},
    {402682, Source::StoreCode, 0, 0},
    {402684, Source::Id111, 0, 0},
    {402685, Source::Id006, 0, 0},
    {402686, Source::ReportDateA, report_record::kDateA, 0},
    {402687, Source::U8, report_record::kByte366, 0},
};
// clang-format on

// Column 402686 of a report record: date and time A. A month above 12 or a day above 31 is set to 1
// in the record first, so that the trace file shows the date that was stored.
std::string ReportDateA(uint8_t* d)
{
    if (d[1] > 12)
        d[1] = 1;
    if (d[2] > 31)
        d[2] = 1;
    if (d[0] == 0)
        return "1955-01-01 00:00:00";
    return DateTimeText(d);
}

// The value of a source for one record (ReportDateA without its rule: see ReportValue).
std::string ValueOf(Source source, const uint8_t* record, std::size_t offset, std::size_t width,
                    const BlockContext& c, SaleUse use, int id111, int id006)
{
    const uint8_t* r = record + offset;
    switch (source) {
    case Source::Zero:
        return "0";
    case Source::U8:
        return Int(*r);
    case Source::U16:
        return Int(GetU16(r));
    case Source::I32:
        return Int(GetI32(r));
    case Source::Text:
        return plat::CodePageToUtf8(RawText(record, offset, width), c.codePage);
    case Source::PrintText: {
        const std::string text = RawText(record, offset, width);
        std::size_t n = 0;
        while (n < text.size() && static_cast<unsigned char>(text[n]) >= 32 &&
               static_cast<unsigned char>(text[n]) <= 126)
            ++n;
        return text.substr(0, n);
    }
    case Source::ShortText: {
        std::string text = plat::CodePageToUtf8(RawText(record, offset, width), c.codePage);
        return CountCharacters(text) > 2 ? std::string("0") : text;
    }
    case Source::SaleTime: {
        char text[64];
        std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", r[0] + 2000, r[1], r[2], r[3], r[4],
                      r[5]);
        return text;
    }
    case Source::DateTime:
    case Source::ReportDateA:
        return DateTimeText(r);
    case Source::Address:
        return use == SaleUse::Query ? c.fullAddress : c.address;
    case Source::ModelName:
        return c.modelName;
    case Source::CurrentItem:
        return c.currentItem;
    case Source::DeviceModel:
        return c.deviceModel;
    case Source::Version:
        return c.version;
    case Source::StoreCode:
        return c.storeCode;
    case Source::One:
        return "1";
    case Source::Now:
        return c.now;
    case Source::Id111:
        return Int(id111);
    case Source::Id006:
        return Int(id006);
    }
    return {};
}

// The value of a column of the sale-record value table; empty for a column it does not list.
std::string SaleValue(int column, const uint8_t* record, const BlockContext& c, SaleUse use)
{
    for (const SaleColumn& entry : kSaleColumns) {
        if (entry.column != column)
            continue;
        if ((entry.known == Known::Save && use != SaleUse::Save) ||
            (entry.known == Known::Query && use != SaleUse::Query))
            return {};
        return ValueOf(entry.source, record, entry.offset, entry.width, c, use, 0, 0);
    }
    return {};
}

// The value of a column of the report value table; empty for a column it does not list. Date and
// time A may correct the record (see ReportDateA).
std::string ReportValue(int column, ReportRecordBytes& record, const BlockContext& c, int id111, int id006)
{
    for (const ReportColumn& entry : kReportColumns) {
        if (entry.column != column)
            continue;
        if (entry.source == Source::ReportDateA)
            return ReportDateA(record.data() + entry.offset);
        return ValueOf(entry.source, record.data(), entry.offset, entry.width, c, SaleUse::Save, id111,
                       id006);
    }
    return {};
}

} // namespace

namespace {

BlockContext MakeContext(const INTERPRETER_PACKET& packet, const CSchedulerInfo& info,
                         const plat::DateTime& now)
{
    BlockContext c;
    c.fullAddress = packet.lpszAddress ? packet.lpszAddress : "";
    const std::size_t comma = c.fullAddress.find(',');
    if (comma != std::string::npos)
        c.address = c.fullAddress.substr(0, comma);
    c.deviceModel = Int(packet.wDeviceModel);
    c.version = Int(packet.nVersionMajor);
    if (packet.wModel == 100) {
        if (packet.wDeviceModel == 41)
            c.modelName = "TB37v1.7";
        else if (packet.wDeviceModel == 1200)
            c.modelName = "MV1200";
    }
    c.currentItem = info.GetCurrentItem();
    const StoreInfo& store = info.GetStoreInfo();
    c.storeCode.assign(store.storeCode, strnlen(store.storeCode, sizeof store.storeCode));
    c.now = now.Format(kTimeFormat);
    c.codePage = plat::CodePageForCountry(info.GetProgramSetting().country).codePage;
    return c;
}

// The keys of one received record of a block: the one it is noted under (its scale in one
// spelling) and the one it was noted under before (the address as it came; reports only). Records
// alike in one block are told apart by which of them each is.
class ReceivedKeys {
public:
    ReceivedKeys(const char* kind, const std::string& address, bool earlier)
        : m_kind(kind), m_scale(CJobEngine::ScaleAddressKey(address)), m_address(address), m_earlier(earlier)
    {
    }
    // The keys of the next record, `bytes` its bytes.
    std::pair<std::string, std::string> Next(std::string_view bytes)
    {
        const std::string bytesKey = CJobEngine::ContentKey(m_scale + '\0' + std::string(bytes));
        const std::string nth = " " + std::to_string(++m_alike[bytesKey]);
        std::pair<std::string, std::string> keys{m_kind + " " + bytesKey + nth, std::string()};
        if (m_earlier)
            keys.second = m_kind + " " + CJobEngine::ContentKey(m_address + '\0' + std::string(bytes)) + nth;
        return keys;
    }
    // The statement that notes a record stored under `key`.
    std::string Done(const std::string& key, const std::string& now) const
    {
        return std::string("INSERT INTO ") + CJobEngine::kReceivedDoneTable +
               " (DONE_KEY, DONE_WHAT, DONE_DATE) VALUES (" + CSchedulerInfo::SqlLiteral(key) + ", " +
               CSchedulerInfo::SqlLiteral(m_kind + " record of " + m_address) + ", " +
               CSchedulerInfo::SqlLiteral(now) + ")";
    }

private:
    std::string m_kind, m_scale, m_address;
    bool m_earlier;
    std::map<std::string, int> m_alike;
};

// Whether a column of this type takes a number.
bool IsNumberColumn(char type)
{
    return type == 'B' || type == 'W' || type == 'L' || type == 'F';
}

} // namespace

std::string CJobEngine::ScaleAddressKey(const std::string& address)
{
    std::string host = address.substr(0, address.find(','));
    if (std::count(host.begin(), host.end(), ':') == 1)
        host.resize(host.find(':'));
    const std::size_t first = host.find_first_not_of(" \t");
    host = first == std::string::npos ? std::string()
                                      : host.substr(first, host.find_last_not_of(" \t") + 1 - first);
    // Four dotted numbers of 0 to 255: each as a plain decimal.
    std::string dotted;
    int parts = 0;
    for (std::size_t at = 0; parts >= 0 && at <= host.size(); ++parts) {
        const std::size_t dot = std::min(host.find('.', at), host.size());
        const std::string part = host.substr(at, dot - at);
        if (part.empty() || part.size() > 8 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(part) > 255) {
            parts = -1;
            break;
        }
        dotted += (dotted.empty() ? "" : ".") + std::to_string(std::stoi(part));
        at = dot + 1;
    }
    if (parts == 4)
        return dotted;
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return host;
}

int CJobEngine::FindReceivedRecord(CADODatabase& db, const std::string& key,
                                   const std::string& earlierKey) const
{
    const int found = FindReceivedDone(db, key);
    if (found != 0 || earlierKey.empty() || earlierKey == key)
        return found;
    return FindReceivedDone(db, earlierKey);
}

int CJobEngine::IsJobEnabled(int, int) const
{
    return 1;
}

int CJobEngine::OnReceiveData(INTERPRETER_PACKET packet)
{
    m_storedReportRecords.clear();
    m_skippedReceivedRecords = 0;
    switch (packet.byDataCode) {
    case RECEIVE_REPORT:
    case RECEIVE_REPORT2:
        return SaveReportRecords(packet);
    case RECEIVE_SALE: {
        const int stored = SaveSaleRecords(packet);
        if (m_info.GetPropertyInt(301172, 0, 0) > 0)
            UpsertSaleRecord(packet);
        return stored;
    }
    default:
        return 0;
    }
}

// One received record's statement, in a transaction of its own. A record that would put a text
// into a number column is refused and said; false when the record was not stored.
bool CJobEngine::StoreReceivedRecord(CADODatabase& db, int32_t queryId,
                                     const std::vector<std::string>& values, bool numbers,
                                     const std::string& what, const std::string& recordDone)
{
    if (!numbers) {
        ReportError(what + " refused: a number column would not get a number");
        return false;
    }
    const std::string sql = m_info.MakeQueryText(values, queryId, std::string(), 0);
    try {
        if (recordDone.empty())
            return RunInTransaction(db, nullptr, sql) == 1;
        // The record and the note that it is stored go in together or not at all.
        db.BeginTrans();
        if (db.Execute(sql) && db.Execute(recordDone)) {
            db.CommitTrans();
            return true;
        }
        ReportError(db.GetLastErrorString());
        db.RollbackTrans();
        return false;
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
        try {
            if (db.GetTransLevel() > 0)
                db.RollbackTrans();
        } catch (const CADOException&) {
        }
    }
    return false;
}

// What a received block is stored with: the statement's query define (named by a property), the
// database, and the whole records the block's data holds (a block announcing more is said).
struct CJobEngine::ReceiveTarget {
    int32_t queryId = 0;
    std::unique_ptr<CADODatabase> db;
    _define_lq* define = nullptr;
    BlockRecords records;
};

bool CJobEngine::OpenReceiveTarget(const INTERPRETER_PACKET& packet, int32_t queryProperty,
                                   std::size_t stride, const std::string& what, ReceiveTarget& target)
{
    const std::string address = m_info.GetPropertyString(301034, 0, 0);
    target.queryId = m_info.GetPropertyInt(queryProperty, 0, 0);
    const std::string connection = m_info.GetPropertyString(301038, 0, 0);
    if (address.empty() || connection.empty() || target.queryId < 1)
        return false;
    target.db = OpenDatabase(connection);
    if (!target.db)
        return false;
    if (!m_info.GetQueryDefine(target.queryId, std::string(), target.define)) {
        ReportError(what + ": no query define " + Int(target.queryId));
        return false;
    }
    target.records = RecordsOf(packet, stride);
    if (target.records.count < target.records.announced)
        ReportError(what + ": the block announces " + Int(static_cast<long long>(target.records.announced)) +
                    " records, its data holds " + Int(static_cast<long long>(target.records.count)));
    return true;
}

int CJobEngine::SaveSaleRecords(INTERPRETER_PACKET packet)
{
    ReceiveTarget target;
    if (!OpenReceiveTarget(packet, 301128, kSaleRecordStride, "sale records", target))
        return 0;
    // Each record stored is noted with it, as the report records are, so that a block sent again
    // stores only what it did not store before.
    if (!MakeReceivedDone(*target.db))
        return 0;
    const int32_t queryId = target.queryId;
    std::unique_ptr<CADODatabase>& db = target.db;
    const _define_lq* define = target.define;
    const BlockRecords& records = target.records;
    const BlockContext context = MakeContext(packet, m_info, Now());
    ReceivedKeys keys("sale", context.fullAddress, false);
    int stored = 0;
    for (std::size_t i = 0; i < records.count; ++i) {
        const uint8_t* record = records.first + i * kSaleRecordStride;
        const auto [key, earlierKey] =
            keys.Next(std::string_view(reinterpret_cast<const char*>(record), kSaleRecordStride));
        const int known = FindReceivedRecord(*db, key, earlierKey);
        if (known < 0)
            break;
        if (known == 1) {
            ++m_skippedReceivedRecords;
            continue;
        }
        std::vector<std::string> values;
        bool numbers = true;
        for (const _define_listitem& item : define->items) {
            if (item.text1 != "IN")
                continue;
            const int32_t table = item.number[1];
            const int32_t column = item.number[2];
            std::string value;
            if (table == kSaleTable || table == kSaleTable2)
                value = SaleValue(column, record, context, SaleUse::Save);
            if (!value.empty() && IsNumberColumn(m_info.GetColumnType(column)) && !IsNumberText(value))
                numbers = false;
            values.push_back(std::move(value));
        }
        if (!StoreReceivedRecord(*db, queryId, values, numbers,
                                 "sale record " + Int(static_cast<long long>(i + 1)),
                                 keys.Done(key, context.now)))
            break;
        ++stored;
    }
    try {
        db->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
    }
    return stored;
}

std::string CJobEngine::MakeSaleRecordQuery(INTERPRETER_PACKET packet, int32_t queryId, const std::string&)
{
    _define_lq* define = nullptr;
    if (queryId < 1 || !m_info.GetQueryDefine(queryId, std::string(), define))
        return {};
    const BlockRecords records = RecordsOf(packet, kSaleRecordStride);
    const bool sale = packet.byDataCode == RECEIVE_SALE && records.count > 0;
    const BlockContext context = MakeContext(packet, m_info, Now());
    std::string statement;
    for (const _define_listitem& item : define->items) {
        const std::string& segment = item.text1;
        const std::string& pattern = item.text2;
        const std::string& field = item.text3;
        const std::string& suffix = item.text4;
        const int32_t column = item.number[2];
        if (column == 0) {
            if (segment == "FIX")
                statement += CSchedulerInfo::FormatPattern(pattern, suffix);
        } else if (segment == "IN") {
            const std::string value =
                sale ? SaleValue(column, records.first, context, SaleUse::Query) : std::string();
            if (!value.empty() && IsNumberColumn(m_info.GetColumnType(column)) && !IsNumberText(value)) {
                ReportError("sale record refused: a number column would not get a number");
                return {};
            }
            const std::string text = m_info.FormatColumnSql(column, value, pattern);
            statement += field.empty() ? text : field + " = " + text;
            statement += suffix;
        } else if (segment == "O/F" || segment == "FIX") {
            statement += CSchedulerInfo::FormatPattern(pattern, suffix);
        } else if (segment == "OUT") {
            statement += field + suffix;
        }
    }
    return statement;
}

int CJobEngine::UpsertSaleRecord(INTERPRETER_PACKET packet)
{
    const std::string address = m_info.GetPropertyString(301034, 0, 0);
    const std::string connection = m_info.GetPropertyString(301038, 0, 0);
    const int32_t findId = m_info.GetPropertyInt(301173, 0, 0);
    const int32_t insertId = m_info.GetPropertyInt(301174, 0, 0);
    const int32_t updateId = m_info.GetPropertyInt(301175, 0, 0);
    if (address.empty() || connection.empty() || findId < 1 || insertId < 1 || updateId < 1)
        return 0;
    const std::string find = MakeSaleRecordQuery(packet, findId, std::string());
    if (find.empty() || IsJobEnabled(kStepReceive, 0) == 0)
        return 0;
    std::unique_ptr<CADODatabase> db = OpenDatabase(connection);
    if (!db)
        return 0;
    try {
        long count = 0;
        {
            CADORecordset rs(db.get(), false);
            if (rs.Open(find)) {
                if (!rs.IsEof())
                    count = rs.GetRecordCount();
                rs.Close();
            } else {
                ReportError(db->GetLastErrorString());
            }
        }
        const std::string sql = MakeSaleRecordQuery(packet, count >= 1 ? updateId : insertId, std::string());
        if (!sql.empty()) {
            try {
                RunInTransaction(*db, nullptr, sql);
            } catch (const CADOException& e) {
                ReportError(AdoErrorReport("CJobEngine", e));
                if (db->GetTransLevel() > 0)
                    db->RollbackTrans();
            }
        }
        db->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
    }
    return 0;
}

int CJobEngine::SaveReportRecords(INTERPRETER_PACKET packet)
{
    m_storedReportRecords.clear();
    m_skippedReceivedRecords = 0;
    const int trace = m_info.GetPropertyInt(301182, 0, 0);
    if (IsJobEnabled(kStepReceive, 0) == 0)
        return 0;
    ReceiveTarget target;
    if (!OpenReceiveTarget(packet, 301129, kReportRecordSize, "report records", target))
        return 0;
    // Each record stored is noted with it, so that a block sent again stores only what it did not
    // store before. A record is known by its scale, its bytes and, for records alike in one block,
    // by which of them it is.
    if (!MakeReceivedDone(*target.db))
        return 0;
    const int32_t queryId = target.queryId;
    std::unique_ptr<CADODatabase>& db = target.db;
    const _define_lq* define = target.define;
    const BlockRecords& records = target.records;
    const BlockContext context = MakeContext(packet, m_info, Now());
    ReceivedKeys keys("report", context.fullAddress, true);
    int stored = 0;
    for (std::size_t i = 0; i < records.count; ++i) {
        ReportRecordBytes record;
        std::memcpy(record.data(), records.first + i * kReportRecordSize, kReportRecordSize);
        const auto [key, earlierKey] =
            keys.Next(std::string_view(reinterpret_cast<const char*>(record.data()), record.size()));
        const int known = FindReceivedRecord(*db, key, earlierKey);
        if (known < 0)
            break;
        if (known == 1) {
            ++m_skippedReceivedRecords;
            continue;
        }
        // Each record's own item values: an item PLU_DATA does not hold gets 0, not the values of
        // the record before.
        int id111 = 0;
        int id006 = 0;
        if (PluPriceInfo(*db, GetI32(record.data() + report_record::kItem), id111, id006) == 0)
            break; // the records stored so far stay, and the result says how many
        std::vector<std::string> values;
        bool numbers = true;
        for (const _define_listitem& item : define->items) {
            if (item.text1 != "IN")
                continue;
            const int32_t column = item.number[2];
            std::string value;
            if (item.number[1] == kReportTable)
                value = ReportValue(column, record, context, id111, id006);
            if (!value.empty() && IsNumberColumn(m_info.GetColumnType(column)) && !IsNumberText(value))
                numbers = false;
            values.push_back(std::move(value));
        }
        const std::string done = keys.Done(key, context.now);
        if (!StoreReceivedRecord(*db, queryId, values, numbers,
                                 "report record " + Int(static_cast<long long>(i + 1)), done))
            break;
        ++stored;
        m_storedReportRecords.push_back(i);
        if (trace != 0)
            WriteTraceFile(record, id111, id006, context.address);
    }
    try {
        db->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
    }
    return stored;
}

int CJobEngine::WriteTraceFile(const ReportRecordBytes& record, int id111, int id006,
                               const std::string& address)
{
    const uint8_t* r = record.data();
    const uint8_t* a = r + report_record::kDateA;
    const uint8_t* b = r + report_record::kDateB;
    const int format = m_info.GetPropertyInt(301202, 0, 0);
    const int32_t weight = GetI32(r + report_record::kWeight);
    std::string weightText;
    if (format == 0) {
        const uint32_t grams = static_cast<uint32_t>(weight);
        char text[32];
        std::snprintf(text, sizeof text, "%u.%03u", grams / 1000, grams % 1000);
        weightText = text;
    } else {
        weightText = Int(weight);
    }
    char id111Text[16];
    std::snprintf(id111Text, sizeof id111Text, "%02d", id111);
    const std::vector<std::string> fields = {
        a[0] == 0 ? DateDigits(1955, 1, 1) : DateDigits(a[0] + 2000, a[1], a[2]),
        id111Text,
        address,
        Int(r[1]),
        Int(GetI32(r + 69)),
        Int(GetI32(r + report_record::kItem)),
        Int(GetI32(r + 43)),
        RawText(r, report_record::kText88, report_record::kText55Width),
        Int(GetU16(r + 51)),
        weightText,
        Int(id006),
        Int(GetI32(r + 55)),
        Int(GetI32(r + 59)),
        Int(GetI32(r + 63)),
        RawText(r, report_record::kIndividual, report_record::kIndividualWidth),
        GetI32(r + 7) != 0 ? "3" : "1",
        Int(r[0]),
        Int(format),
        RawText(r, report_record::kText253, report_record::kText253Width),
        Int(r[35]),
        DateDigits(b[0] + 2000, b[1], b[2]),
    };
    // The file's form is fixed for its reader: fields joined by '|' on one line, then END. A text
    // holding '|', CR, LF or NUL would add fields or end the line early, so each of them is written
    // as a blank and said.
    std::string content;
    std::string changed;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            content += '|';
        std::string text = fields[i];
        bool blanked = false;
        for (char& c : text)
            if (c == '|' || c == '\r' || c == '\n' || c == '\0') {
                c = ' ';
                blanked = true;
            }
        if (blanked)
            changed += (changed.empty() ? "" : ", ") + Int(static_cast<long long>(i + 1));
        content += text;
    }
    content += "\r\nEND";

    const plat::DateTime now = Now();
    char stem[64];
    std::snprintf(stem, sizeof stem, "mt06nh%04d%02d%02d%02d%02d%02d", now.Year(), now.Month(), now.Day(),
                  now.Hour(), now.Minute(), now.Second());
    std::string folder;
    m_info.MakeFilePath(folder, m_info.GetPropertyString(301198, 0, 0), std::string(), 1, 0);
    if (!plat::DirectoryExists(folder))
        CSchedulerInfo::CreateFolderPath(folder, 0);
    // The file is written beside under a name no reader takes, then linked to the first free name
    // of the second ("mt06nh<time>.zev", then "mt06nh<time>_1.zev", ...): a reader never sees half
    // a file, and a second record of the same second never replaces the first one's file. The names
    // are the engine's own, so they are used as made (no search of the folder for other spellings).
    const std::string part = folder + "/" + stem + ".zev.part";
    CJobFile file;
    file.fd = plat::FaultPoint(plat::kFaultFileWrite) ? -1 : plat::CreateFreshFile(part);
    if (!file.IsOpen()) {
        ReportError("trace file " + part + " not written: " + std::strerror(errno));
        return 0;
    }
    if (!changed.empty())
        ReportError("trace file " + std::string(stem) + ": '|', CR, LF or NUL in field " + changed +
                    " written as a blank");
    const int written = WriteFile(file, content.data(), static_cast<long>(content.size()));
    CloseFile(file);
    int result = 0;
    if (written) {
        // Within a run the names of one second are taken in turn, so the search starts after the last.
        const std::string key = folder + "/" + stem;
        if (key != m_traceStem) {
            m_traceStem = key;
            m_traceNext = 0;
        }
        for (int n = m_traceNext; n < m_traceNext + 100000; ++n) {
            const std::string name = folder + "/" + stem + (n == 0 ? std::string() : "_" + Int(n)) + ".zev";
            if (plat::FaultPoint(plat::kFaultFileRename)) {
                errno = EIO;
                break;
            }
            if (::link(part.c_str(), name.c_str()) == 0) {
                result = 1;
                m_traceNext = n + 1;
                break;
            }
            if (errno != EEXIST)
                break;
        }
        if (!result)
            ReportError(std::string("trace file ") + stem + ".zev not written: " + std::strerror(errno));
    }
    ::unlink(part.c_str());
    return result;
}

int CJobEngine::PluPriceInfo(CADODatabase& db, int item, int& id111, int& id006)
{
    try {
        CADORecordset rs(&db, false);
        if (!rs.Open("Select ID006, ID111 from PLU_DATA where ID002=" + Int(item))) {
            ReportError(db.GetLastErrorString());
            return 0;
        }
        for (; !rs.IsEof(); rs.MoveNext()) {
            // Both are read whole: prices reach seven digits.
            std::string price, other;
            rs.GetFieldValue(0, price);
            rs.GetFieldValue(1, other);
            id006 = static_cast<int32_t>(std::strtoll(price.c_str(), nullptr, 10));
            id111 = static_cast<int32_t>(std::strtoll(other.c_str(), nullptr, 10));
        }
        rs.Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
        return 0;
    }
    return 1;
}

int CJobEngine::GetPluPriceInfo(int item, int& id111, int& id006)
{
    const std::string& connection = m_info.GetProgramSetting().localDbConnect;
    if (connection.empty())
        return 0;
    std::unique_ptr<CADODatabase> db = OpenDatabase(connection);
    if (!db)
        return 0;
    const int result = PluPriceInfo(*db, item, id111, id006);
    try {
        db->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
    }
    return result;
}

int CJobEngine::UpdateLivestockRemainWeight(const INTERPRETER_PACKET& packet,
                                            std::vector<std::vector<std::string>>* soldOut)
{
    const int port = m_info.GetPropertyInt(301035, 0, 0);
    const std::string address = m_info.GetPropertyString(301034, 0, 0);
    const std::string connection = m_info.GetPropertyString(301038, 0, 0);
    if (connection.empty() || !soldOut)
        return 0;
    // The reachability check is for a database server; a database file has none to ask.
    if (ParseConnectionText(connection).kind != AdoConnectionText::Jet &&
        (!m_platform.checkIp ||
         m_platform.checkIp(1, address, static_cast<std::uint16_t>(port & 0xFFFF)) < 1)) {
        ReportError("livestock remaining weights not lowered: the local database " + address + " port " +
                    Int(port & 0xFFFF) + " does not answer");
        return 0;
    }
    std::unique_ptr<CADODatabase> db = OpenDatabase(connection);
    if (!db)
        return 0;
    const int codePage = plat::CodePageForCountry(m_info.GetProgramSetting().country).codePage;
    const BlockRecords records = RecordsOf(packet, kReportRecordSize);
    if (records.count < records.announced)
        ReportError("livestock: the block announces " + Int(static_cast<long long>(records.announced)) +
                    " records, its data holds " + Int(static_cast<long long>(records.count)));
    static const char* const kColumns[] = {"LS_INDEX",          "LS_INDIVIDUALNO", "LS_TYPE",
                                           "LS_BREED",          "LS_SLAUGHTHOUSE", "LS_SLAUGHTDATE",
                                           "LS_GRADETEXT",      nullptr,           "LS_RESERVED",
                                           "LS_MOVEINFO_FARM1", "LS_CATEGORY1",    "LS_WORKSTATE"};
    for (std::size_t i = 0; i < records.count; ++i) {
        const uint8_t* r = records.first + i * kReportRecordSize;
        const std::string individual = plat::CodePageToUtf8(
            RawText(r, report_record::kIndividual, report_record::kIndividualWidth), codePage);
        if (individual.empty())
            continue;
        try {
            // An individual has its information row (no slot index) and its weight rows (slots 1 to
            // 99, with the remaining weight): the weight row is the one read and lowered, so that the
            // information row's empty weight never counts as 0.
            CADORecordset rs(db.get(), false);
            if (!rs.Open("select * from livestock where LS_INDIVIDUALNO = " +
                         CSchedulerInfo::SqlLiteral(individual) +
                         " order by case when LS_INDEX > 0 and LS_INDEX < 100 then 0 else 1 end, LS_INDEX")) {
                ReportError(db->GetLastErrorString());
                continue;
            }
            if (rs.IsEof()) {
                rs.Close();
                continue;
            }
            rs.MoveFirst();
            std::string remainText, indexText;
            rs.GetFieldValue("LS_REMAIN_WEIGHT", remainText);
            rs.GetFieldValue("LS_INDEX", indexText);
            const long long slot = std::strtoll(indexText.c_str(), nullptr, 10);
            const std::string whichRow =
                slot > 0 && slot < 100 ? " and LS_INDEX = " + Int(slot) : std::string();
            const long long remain = std::strtoll(remainText.c_str(), nullptr, 10) -
                                     static_cast<long long>(GetI32(r + report_record::kWeight));
            try {
                RunInTransaction(*db, nullptr,
                                 "Update livestock set LS_REMAIN_WEIGHT = " + Int(remain) +
                                     " where LS_INDIVIDUALNO = " + CSchedulerInfo::SqlLiteral(individual) +
                                     whichRow);
            } catch (const CADOException& e) {
                ReportError(AdoErrorReport("CJobEngine", e));
                if (db->GetTransLevel() > 0)
                    db->RollbackTrans();
            }
            if (remain < 1) {
                std::vector<std::string> row;
                for (const char* column : kColumns) {
                    if (!column) {
                        row.push_back("0");
                        continue;
                    }
                    Variant value;
                    if (rs.GetFieldValue(column, value))
                        row.push_back(CSchedulerInfo::VariantToString(value));
                    else if (std::strcmp(column, "LS_CATEGORY1") == 0)
                        row.push_back("0");
                    else if (std::strcmp(column, "LS_WORKSTATE") == 0)
                        row.push_back("1");
                    else
                        row.emplace_back();
                }
                soldOut->push_back(std::move(row));
            }
            rs.Close();
        } catch (const CADOException& e) {
            ReportError(AdoErrorReport("CJobEngine", e));
        }
    }
    try {
        db->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
    }
    return static_cast<int>(soldOut->size());
}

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
#include "common/include/LittleEndian.h"
#include "platform/CodePage.h"
#include "platform/FaultPoint.h"
#include "platform/Path.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int32_t kSaleTable = 410030;
constexpr int32_t kSaleTable2 = 410037;
constexpr int32_t kReportTable = 410029;
constexpr int32_t kReportDateA = 402686;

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

std::string SqlQuoted(const std::string& text)
{
    std::string out("'");
    for (const char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

enum class SaleUse { Save, Query };

// The value of a column of the sale-record value table; empty for a column it does not list.
std::string SaleValue(int column, const uint8_t* r, const BlockContext& c, SaleUse use)
{
    namespace f = sale_record;
    const bool save = use == SaleUse::Save;
    const bool query = !save;
    auto db = [&](std::size_t offset, std::size_t width) {
        return plat::CodePageToUtf8(RawText(r, offset, width), c.codePage);
    };
    switch (column) {
    case 402701:
    case 402702:
    case 402706:
    case 402707:
    case 402708:
    case 402709:
    case 402720:
        return "0";
    case 403153:
    case 401001:
        if ((column == 403153 && query) || (column == 401001 && save))
            return {};
        [[fallthrough]];
    case 402703:
        return Int(r[f::kDept]);
    case 403154:
    case 401002:
        if ((column == 403154 && query) || (column == 401002 && save))
            return {};
        [[fallthrough]];
    case 402721:
        return Int(GetI32(r + f::kLong4));
    case 403159:
        if (query)
            return {};
        [[fallthrough]];
    case 402704:
        return Int(GetI32(r + f::kLong8));
    case 403160:
    case 401006:
        if ((column == 403160 && query) || (column == 401006 && save))
            return {};
        [[fallthrough]];
    case 402705:
        return Int(GetI32(r + f::kLong12));
    case 403155:
    case 401011:
        if ((column == 403155 && query) || (column == 401011 && save))
            return {};
        [[fallthrough]];
    case 402722:
        return Int(GetI32(r + f::kLong16));
    case 403157:
    case 401014:
        if ((column == 403157 && query) || (column == 401014 && save))
            return {};
        [[fallthrough]];
    case 402723:
        return Int(GetI32(r + f::kLong20));
    case 403156:
    case 401010:
        if ((column == 403156 && query) || (column == 401010 && save))
            return {};
        [[fallthrough]];
    case 402730:
        return db(f::kText24, f::kText24Width);
    case 402725:
    case 403161:
        return save ? Int(GetI32(r + f::kLong125)) : std::string();
    case 402726:
    case 403162:
        return save ? Int(GetI32(r + f::kLong129)) : std::string();
    case 403163:
        if (query)
            return {};
        [[fallthrough]];
    case 402714: {
        const uint8_t* d = r + f::kDateTime;
        char text[64];
        std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", d[0] + 2000, d[1], d[2], d[3], d[4],
                      d[5]);
        return text;
    }
    case 403164:
    case 401049:
        if ((column == 403164 && query) || (column == 401049 && save))
            return {};
        [[fallthrough]];
    case 402727:
        return db(f::kText139, f::kText139Width);
    case 403166:
    case 401003:
        if ((column == 403166 && query) || (column == 401003 && save))
            return {};
        [[fallthrough]];
    case 402728:
        return db(f::kText171, f::kText171Width);
    case 403158:
        if (query)
            return {};
        [[fallthrough]];
    case 402724:
        return Int(GetI32(r + f::kLong182));
    case 402710:
        return Int(r[f::kByte186]);
    case 402716:
        return Int(r[f::kByte1]);
    case 403165:
        if (query)
            return {};
        [[fallthrough]];
    case 402713:
        return Int(r[f::kByte2]);
    case 403152:
        if (query)
            return {};
        [[fallthrough]];
    case 402715:
        return save ? c.address : c.fullAddress;
    case 402711:
        return c.modelName;
    case 402712:
        return c.currentItem;
    case 402717:
        return c.deviceModel;
    case 402718:
        return c.version;
    case 403151:
    case 401110:
        if ((column == 403151 && query) || (column == 401110 && save))
            return {};
        [[fallthrough]];
    case 402729:
        return c.storeCode;
    case 401114:
        return query ? "1" : std::string();
    case 401116:
        return query ? c.now : std::string();
    default:
        return {};
    }
}

// Column 402686 of a report record: date and time A. A month above 12 or a day above 31 is set to 1
// in the record first, so that the trace file shows the date that was stored.
std::string ReportDateA(ReportRecordBytes& r)
{
    uint8_t* d = r.data() + report_record::kDateA;
    if (d[1] > 12)
        d[1] = 1;
    if (d[2] > 31)
        d[2] = 1;
    if (d[0] == 0)
        return "1955-01-01 00:00:00";
    return DateTimeText(d);
}

// The value of a column of the report value table; empty for a column it does not list.
std::string ReportValue(int column, ReportRecordBytes& record, const BlockContext& c, int id111, int id006)
{
    namespace f = report_record;
    const uint8_t* r = record.data();
    auto db = [&](std::size_t offset, std::size_t width) {
        return plat::CodePageToUtf8(RawText(r, offset, width), c.codePage);
    };
    switch (column) {
    case 402631:
    case 402673:
    case 402679:
        return "0";
    case 402632:
    case 402633:
        return DateTimeText(r + f::kDateB);
    case 402634:
    case 402635:
    case 402636:
        return Int(r[column - 402634]);
    case 402637:
    case 402638:
    case 402639:
    case 402640:
    case 402641:
    case 402642:
    case 402643:
    case 402644:
        return Int(GetI32(r + 3 + 4 * static_cast<std::size_t>(column - 402637)));
    case 402645:
        return Int(r[35]);
    case 402646:
        return Int(r[36]);
    case 402647:
        return Int(GetI32(r + f::kItem));
    case 402648:
        return Int(r[41]);
    case 402649:
        return Int(r[42]);
    case 402650:
        return Int(GetI32(r + 43));
    case 402651:
        return Int(GetI32(r + f::kWeight));
    case 402652:
        return Int(GetU16(r + 51));
    case 402653:
        return Int(GetU16(r + 53));
    case 402654:
        return Int(GetI32(r + 55));
    case 402655:
        return Int(GetI32(r + 59));
    case 402656:
        return Int(GetI32(r + 63));
    case 402657:
        return Int(GetU16(r + 67));
    case 402658:
        return Int(GetI32(r + 69));
    case 402659:
        return Int(r[73]);
    case 402660:
        return Int(r[74]);
    case 402661:
        return Int(GetI32(r + 75));
    case 402662:
        return Int(GetI32(r + 79));
    case 402663:
        return Int(GetU16(r + 83));
    case 402664:
        return Int(GetU16(r + 86));
    case 402665:
        return c.address;
    case 402666:
        return c.deviceModel;
    case 402667:
        return c.version;
    case 402668:
        return db(f::kText88, f::kText55Width);
    case 402669:
        return db(f::kText143, f::kText55Width);
    case 402670:
        return db(f::kText198, f::kText55Width);
    case 402671: {
        // Cut before the first byte that is not printable ASCII.
        std::string text = RawText(r, f::kText253, f::kText253Width);
        std::size_t n = 0;
        while (n < text.size() && static_cast<unsigned char>(text[n]) >= 32 &&
               static_cast<unsigned char>(text[n]) <= 126)
            ++n;
        return text.substr(0, n);
    }
    case 402672:
        return db(f::kIndividual, f::kIndividualWidth);
    case 402683:
        return db(f::kText305, f::kText305Width);
    case 402676:
        return db(f::kText319, f::kText319Width);
    case 402677:
        return db(f::kText329, f::kText329Width);
    case 402681: {
        std::string text = db(f::kText349, f::kText349Width);
        return CountCharacters(text) > 2 ? std::string("0") : text;
    }
    case 402674:
    case 402691:
        return c.now;
    case 402682:
        return c.storeCode;
    case 402684:
        return Int(id111);
    case 402685:
        return Int(id006);
    case kReportDateA:
        return ReportDateA(record);
    case 402687:
        return Int(r[f::kByte366]);
    default:
        return {};
    }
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

// Whether a column of this type takes a number.
bool IsNumberColumn(char type)
{
    return type == 'B' || type == 'W' || type == 'L' || type == 'F';
}

} // namespace

int CJobEngine::IsJobEnabled(int, int) const
{
    return 1;
}

int CJobEngine::OnReceiveData(INTERPRETER_PACKET packet)
{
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

int CJobEngine::SaveSaleRecords(INTERPRETER_PACKET packet)
{
    const std::string address = m_info.GetPropertyString(301034, 0, 0);
    const int32_t queryId = m_info.GetPropertyInt(301128, 0, 0);
    const std::string connection = m_info.GetPropertyString(301038, 0, 0);
    if (address.empty() || connection.empty() || queryId < 1)
        return 0;
    std::unique_ptr<CADODatabase> db = OpenDatabase(connection);
    if (!db)
        return 0;
    _define_lq* define = nullptr;
    if (!m_info.GetQueryDefine(queryId, std::string(), define)) {
        ReportError("sale records: no query define " + Int(queryId));
        return 0;
    }
    const BlockRecords records = RecordsOf(packet, kSaleRecordStride);
    if (records.count < records.announced)
        ReportError("sale records: the block announces " + Int(static_cast<long long>(records.announced)) +
                    " records, its data holds " + Int(static_cast<long long>(records.count)));
    const BlockContext context = MakeContext(packet, m_info, Now());
    int stored = 0;
    for (std::size_t i = 0; i < records.count; ++i) {
        const uint8_t* record = records.first + i * kSaleRecordStride;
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
        if (!numbers) {
            ReportError("sale record " + Int(static_cast<long long>(i + 1)) +
                        " refused: a number column would not get a number");
            break;
        }
        const std::string sql = m_info.MakeQueryText(values, queryId, std::string(), 0);
        bool committed = false;
        try {
            committed = RunInTransaction(*db, nullptr, sql) == 1;
        } catch (const CADOException& e) {
            ReportError(AdoErrorReport("CJobEngine", e));
            try {
                if (db->GetTransLevel() > 0)
                    db->RollbackTrans();
            } catch (const CADOException&) {
            }
        }
        if (!committed)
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
    const std::string address = m_info.GetPropertyString(301034, 0, 0);
    const int32_t queryId = m_info.GetPropertyInt(301129, 0, 0);
    const std::string connection = m_info.GetPropertyString(301038, 0, 0);
    const int trace = m_info.GetPropertyInt(301182, 0, 0);
    if (address.empty() || connection.empty() || queryId < 1 || IsJobEnabled(kStepReceive, 0) == 0)
        return 0;
    std::unique_ptr<CADODatabase> db = OpenDatabase(connection);
    if (!db)
        return 0;
    _define_lq* define = nullptr;
    if (!m_info.GetQueryDefine(queryId, std::string(), define)) {
        ReportError("report records: no query define " + Int(queryId));
        return 0;
    }
    const BlockRecords records = RecordsOf(packet, kReportRecordSize);
    if (records.count < records.announced)
        ReportError("report records: the block announces " + Int(static_cast<long long>(records.announced)) +
                    " records, its data holds " + Int(static_cast<long long>(records.count)));
    const BlockContext context = MakeContext(packet, m_info, Now());
    int stored = 0;
    for (std::size_t i = 0; i < records.count; ++i) {
        ReportRecordBytes record;
        std::memcpy(record.data(), records.first + i * kReportRecordSize, kReportRecordSize);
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
        if (!numbers) {
            ReportError("report record " + Int(static_cast<long long>(i + 1)) +
                        " refused: a number column would not get a number");
            break;
        }
        const std::string sql = m_info.MakeQueryText(values, queryId, std::string(), 0);
        bool committed = false;
        try {
            committed = RunInTransaction(*db, nullptr, sql) == 1;
        } catch (const CADOException& e) {
            ReportError(AdoErrorReport("CJobEngine", e));
            try {
                if (db->GetTransLevel() > 0)
                    db->RollbackTrans();
            } catch (const CADOException&) {
            }
        }
        if (!committed)
            break;
        ++stored;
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
    std::string content;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            content += '|';
        content += fields[i];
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
    file.fd = plat::FaultPoint(plat::kFaultFileWrite)
                  ? -1
                  : ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (!file.IsOpen()) {
        ReportError("trace file " + part + " not written: " + std::strerror(errno));
        return 0;
    }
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
    if (!m_platform.checkIp || m_platform.checkIp(1, address, static_cast<std::uint16_t>(port & 0xFFFF)) < 1)
        return 0;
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
            CADORecordset rs(db.get(), false);
            if (!rs.Open("select * from livestock where LS_INDIVIDUALNO = " + SqlQuoted(individual))) {
                ReportError(db->GetLastErrorString());
                continue;
            }
            if (rs.IsEof()) {
                rs.Close();
                continue;
            }
            rs.MoveFirst();
            std::string remainText;
            rs.GetFieldValue("LS_REMAIN_WEIGHT", remainText);
            const long long remain = std::strtoll(remainText.c_str(), nullptr, 10) -
                                     static_cast<long long>(GetI32(r + report_record::kWeight));
            try {
                RunInTransaction(*db, nullptr,
                                 "Update livestock set LS_REMAIN_WEIGHT = " + Int(remain) +
                                     " where LS_INDIVIDUALNO = " + SqlQuoted(individual));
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

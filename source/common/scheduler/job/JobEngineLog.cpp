// Transmission log and server status rows: one log row per scale on the engine's log connection,
// the status row of a key with the time of the last network use, how long ago that was in the
// driver's unit, and the parameter lists of the status queries. Which tables and columns is
// configuration (query defines over the columns 402601-402611 and 402731-402743).
//
// A scale counts as logged only once its insert succeeded, so that a failed first insert is tried
// again instead of being followed by updates of a row that is not there.
#include "common/scheduler/job/JobEngine.h"

#include "common/ado/ADODatabase.h"
#include "common/ado/ADORecordset.h"

#include <cctype>

namespace {

// These are column numbers, compared with number[2] of a query define's items. They are not
// positions in a statement.
constexpr int kAddress = 402601;
constexpr int kLogTime = 402607;
constexpr int kMessage = 402608;
constexpr int kNetworkTime = 402611;

const char* const kTimeFormat = "%Y-%m-%d %H:%M:%S";

// An all-blank text comes back empty, which LoadLogDbSettings then skips as no address.
std::string TrimRight(std::string text)
{
    // The cast matters because isspace is undefined for a negative char, which bytes above 127 can
    // be where char is signed.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

// The value a status row takes in a column (UpdateServerStatus).
std::string StatusRowValue(int column, const std::string& key, const std::string& now)
{
    // The insert and the update of a status row both take their values here, so an update whose
    // define lists one of the "0" columns sets it back to 0. A column without a case gives an
    // empty text.
    switch (column) {
    case 402601:
        return key;
    case 402602:
    case 402603:
    case 402604:
    case 402605:
    case 402606:
    case 402609:
        return "0";
    case 402611:
        return now;
    default:
        return {};
    }
}

} // namespace

// Gives 1 when the log is already open. On a fresh open the result is the number of scales found
// in the log, so an open but empty log also gives 0.
int CJobEngine::OpenLogDb(const std::string&)
{
    if (m_logDb)
        return 1;
    const std::string& connection = m_info.GetProgramSetting().localDbConnect;
    if (connection.empty())
        return 0;
    m_logDb = OpenDatabase(connection);
    if (!m_logDb)
        return 0;
    return LoadLogDbSettings(0);
}

// May be called when nothing is open. The set of logged scales is kept here; LoadLogDbSettings
// replaces it once its query opens.
void CJobEngine::CloseLogDb()
{
    if (m_logDb)
        m_logDb->Close();
    m_logDb.reset();
}

// Fills m_loggedScales from the log table, which WriteTransmitLog then uses to choose between
// insert and update. A queryId below 1, as OpenLogDb passes, selects the query named by property
// 301117.
int CJobEngine::LoadLogDbSettings(int32_t queryId)
{
    if (queryId < 1)
        queryId = m_info.GetPropertyInt(301117, 0, 0);
    _define_lq* define = nullptr;
    if (queryId < 1 || !m_logDb || !m_info.GetQueryDefine(queryId, std::string(), define))
        return 0;
    // The recordset field holding the address comes from the define's OUT items. If several match,
    // the last one wins; if none does, no address is read and the set ends empty.
    std::string field;
    for (const _define_listitem& item : define->items)
        if (item.text1 == "OUT" && (item.number[2] == 402543 || item.number[2] == kAddress))
            field = item.text3;
    const std::string sql = m_info.MakeQueryText({}, queryId, std::string(), 0);
    if (sql.empty())
        return 0;
    try {
        CADORecordset rs(m_logDb.get(), false);
        if (!rs.Open(sql))
            return 0;
        // Cleared only after the query has opened, so a query that cannot run leaves the earlier
        // set in place.
        m_loggedScales.clear();
        for (; !rs.IsEof(); rs.MoveNext()) {
            Variant value;
            std::string address;
            // Padding has to go because WriteTransmitLog looks addresses up by exact text: "A1  "
            // from the table would not match "A1", and that scale would be inserted a second time.
            if (!field.empty() && rs.GetFieldValue(field, value))
                address = TrimRight(CSchedulerInfo::VariantToString(value));
            if (!address.empty())
                m_loggedScales.insert(address);
            PumpMessages();
        }
        rs.Close();
    } catch (const CADOException& e) {
        // Addresses read before the exception stay in the set and are counted in the result.
        ReportError(AdoErrorReport("CJobEngine", e));
    }
    return static_cast<int>(m_loggedScales.size());
}

// Builds the values for the define's IN items, in item order, because MakeQueryText receives them
// as a plain list without column numbers.
std::vector<std::string> CJobEngine::LogParams(const _define_lq& define, const TransmitLogEntry& entry) const
{
    std::vector<std::string> params;
    std::string message;
    int captions = 0;
    // Adds the caption of a result code to the message. A code without a caption still counts, so
    // the separator shows its place: a first caption "Sent" followed by a code without one gives
    // "Sent, ".
    auto addCaption = [&](int code) {
        std::string caption;
        const int32_t captionId = m_info.GetDefineRecord(code, std::string());
        if (captionId > 0)
            m_info.GetCaption(captionId, std::string(), caption);
        if (captions++ > 0)
            message += ", ";
        message += caption;
    };
    // Taken once, so that several time items in one row carry the same time.
    const std::string now = Now().Format(kTimeFormat);
    for (const _define_listitem& item : define.items) {
        if (item.text1 != "IN")
            continue;
        std::string value;
        switch (item.number[2]) {
        case kAddress:
            value = entry.address;
            break;
        case 402602:
            value = std::to_string(entry.firstCount);
            break;
        case 402603:
            value = std::to_string(entry.firstResult);
            addCaption(entry.firstResult);
            break;
        case 402604:
            value = std::to_string(entry.secondResult);
            addCaption(entry.secondResult);
            break;
        case 402605:
            value = "0";
            break;
        case 402606:
            value = std::to_string(entry.secondCount);
            break;
        case kLogTime:
            value = now;
            break;
        case kMessage:
            // The message holds only the captions of result items already passed, so a define must
            // list 402603 and 402604 before 402608 for both to appear. It is copied, not moved, so
            // a later message item gets it too.
            value = message;
            break;
        default:
            // A column not known here repeats the value before it, or is empty when it comes
            // first. It still takes a place in the list, which keeps the later values in line with
            // their items.
            value = params.empty() ? std::string() : params.back();
            break;
        }
        params.push_back(std::move(value));
    }
    return params;
}

// With an address, writes that scale's row: an update (property 301119) if it is in
// m_loggedScales, else an insert (property 301118). Without one, updates the rows of the logged
// scales whose GetScaleResult is not 0. The entry is taken by value because that walk fills in its
// address.
int CJobEngine::WriteTransmitLog(TransmitLogEntry entry)
{
    const int32_t updateId = m_info.GetPropertyInt(301119, 0, 0);
    if (entry.address.empty()) {
        if (m_loggedScales.empty())
            return 0;
        // Walks a copy, so a change to the member during the calls in the loop cannot invalidate
        // the iteration.
        const std::set<std::string> scales = m_loggedScales;
        for (const std::string& address : scales) {
            if (GetScaleResult(address) == 0)
                continue;
            entry.address = address;
            _define_lq* define = nullptr;
            if (!m_info.GetQueryDefine(updateId, std::string(), define))
                return 0;
            const std::string sql =
                m_info.MakeQueryText(LogParams(*define, entry), updateId, std::string(), 0);
            // A failed update is reported and the walk goes on, so the 1 returned below means the
            // walk was finished, not that its statements all succeeded.
            if (!sql.empty() && m_logDb && !m_logDb->Execute(sql))
                ReportError(m_logDb->GetLastErrorString());
        }
        return 1;
    }
    const bool logged = m_loggedScales.count(entry.address) != 0;
    const int32_t queryId = logged ? updateId : m_info.GetPropertyInt(301118, 0, 0);
    _define_lq* define = nullptr;
    if (!m_info.GetQueryDefine(queryId, std::string(), define))
        return 0;
    const std::string sql = m_info.MakeQueryText(LogParams(*define, entry), queryId, std::string(), 0);
    if (sql.empty() || !m_logDb)
        return 0;
    if (!m_logDb->Execute(sql)) {
        ReportError(m_logDb->GetLastErrorString());
        return 0;
    }
    // Reached after a successful update as well, where the address is already in the set and
    // nothing changes.
    m_loggedScales.insert(entry.address);
    return 1;
}

// Looks for the key's row with the check query, then updates it (property 301134) or inserts it
// (property 301140) on the same connection. Missing settings, a missing define or a database
// exception give 0; otherwise the result is that of RunInTransaction.
int CJobEngine::UpdateServerStatus(const std::string& key, int, int, int)
{
    const int32_t checkId = m_info.GetPropertyInt(301135, 0, 0);
    const std::string connection = m_info.GetPropertyString(301038, 0, 0);
    _define_lq* check = nullptr;
    if (checkId < 1 || connection.empty() || !m_info.GetQueryDefine(checkId, std::string(), check))
        return 0;
    std::vector<std::string> params;
    for (const _define_listitem& item : check->items)
        if ((item.text1 == "I/F" || item.text1 == "IN") && item.number[2] == kAddress)
            params.push_back(key);
    std::unique_ptr<CADODatabase> db = OpenDatabase(connection);
    if (!db)
        return 0;
    int result = 0;
    try {
        bool exists = false;
        {
            // The inner block ends the recordset's life before the write starts, so no cursor from
            // the check is still held during the transaction.
            CADORecordset rs(db.get(), false);
            const std::string sql = m_info.MakeQueryText(params, checkId, std::string(), 0);
            if (!sql.empty() && rs.Open(sql)) {
                // The count is compared with 0 rather than tested for being positive, so a
                // negative count, as ADO gives when it does not know the number, still means the
                // row exists.
                exists = !rs.IsEof() && rs.GetRecordCount() != 0;
                rs.Close();
            }
        }
        const int32_t writeId = m_info.GetPropertyInt(exists ? 301134 : 301140, 0, 0);
        _define_lq* write = nullptr;
        if (!m_info.GetQueryDefine(writeId, std::string(), write))
            return 0;
        const std::string now = Now().Format(kTimeFormat);
        std::vector<std::string> values;
        for (const _define_listitem& item : write->items)
            if (item.text1 == "I/F" || item.text1 == "IN")
                values.push_back(StatusRowValue(item.number[2], key, now));
        const std::string statement = m_info.MakeQueryText(values, writeId, std::string(), 0);
        if (statement.empty())
            return 0;
        result = RunInTransaction(*db, nullptr, statement);
        db->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
        return 0;
    }
    return result;
}

// Gives the time since the key's last network use in whole units of m_networkCheckUnit, or 0 when
// it is not above the threshold or could not be determined. A stored year of 2000 or earlier is
// returned as the year itself, so a key without a usable time gives 1899.
int CJobEngine::GetElapsedSinceNetworkUpdate(const std::string& key, int, int)
{
    const int32_t checkId = m_info.GetPropertyInt(301135, 0, 0);
    const std::string connection = m_info.GetPropertyString(301038, 0, 0);
    _define_lq* check = nullptr;
    if (checkId < 1 || connection.empty() || !m_info.GetQueryDefine(checkId, std::string(), check))
        return 0;
    std::vector<std::string> params;
    for (const _define_listitem& item : check->items)
        if ((item.text1 == "I/F" || item.text1 == "IN") && item.number[2] == kAddress)
            params.push_back(key);
    // Taken before the database is opened, so the time spent connecting is not counted as elapsed.
    const plat::DateTime now = Now();
    plat::DateTime network = plat::DateTime::FromOleDate(0.0); // the zero date, 1899-12-30
    std::unique_ptr<CADODatabase> db = OpenDatabase(connection);
    if (!db)
        return 0;
    try {
        CADORecordset rs(db.get(), false);
        const std::string sql = m_info.MakeQueryText(params, checkId, std::string(), 0);
        if (!sql.empty() && rs.Open(sql)) {
            for (bool found = false; !found && !rs.IsEof(); rs.MoveNext()) {
                for (const _define_listitem& item : check->items) {
                    if (item.text1 != "O/F" && item.text1 != "OUT")
                        continue;
                    if (item.number[2] == kNetworkTime) {
                        // A date column, or a text column holding "%Y-%m-%d %H:%M:%S".
                        Variant value;
                        if (rs.GetFieldValue(item.text3, value)) {
                            const plat::DateTime time =
                                plat::DateTime::Parse(CSchedulerInfo::VariantToString(value));
                            // A text that does not parse leaves the earlier value standing, at
                            // first the zero date.
                            if (time.IsValid())
                                network = time;
                        }
                    } else if (item.number[2] == kAddress) {
                        Variant value;
                        std::string text;
                        if (rs.GetFieldValue(item.text3, value))
                            text = TrimRight(CSchedulerInfo::VariantToString(value));
                        // The formatting comes before the comparison, so the key must be given in
                        // the formatted spelling when the item names a format.
                        if (item.number[3] > 0)
                            text = m_info.FormatFieldValue(item.number[3], text);
                        found = text == key;
                    }
                }
                if (found)
                    break;
            }
            rs.Close();
        }
        db->Close();
    } catch (const CADOException& e) {
        ReportError(AdoErrorReport("CJobEngine", e));
        return 0;
    }
    if (network.Year() <= 2000)
        return network.Year();
    // OLE dates count in days, so the span is in days with a fraction: 1.5 is 36 hours.
    const double span = now.ToOleDate() - network.ToOleDate();
    // A small allowance against rounding in the floating-point difference: five minutes computed
    // as 4.999999 becomes 5.0000048 and is cut to 5, not 4.
    constexpr double kHalfSecond = 1.0 / 172800.0;
    int amount = 0;
    switch (m_networkCheckUnit) {
    case kUnitMinutes:
        amount = static_cast<int>(span * 24 * 60 + kHalfSecond);
        // The amount is cut to whole units before the comparison and must exceed the threshold.
        // With a threshold of 10, 10 minutes 59 seconds gives 0 and 11 minutes gives 11.
        return amount > m_networkCheckThreshold ? amount : 0;
    case kUnitHours:
        amount = static_cast<int>(span * 24 + kHalfSecond);
        return amount > m_networkCheckThreshold ? amount : 0;
    case kUnitDays:
        // Here the uncut span is compared: with a threshold of 1, a day and a half gives 1,
        // whereas one and a half weeks under the weeks unit gives 0.
        return span > m_networkCheckThreshold ? static_cast<int>(span) : 0;
    case kUnitWeeks:
        amount = static_cast<int>(span / 7.0);
        return amount > m_networkCheckThreshold ? amount : 0;
    default:
        return 0;
    }
}

// Appends one value for each IN item and returns the size of the list, so callers pass it in
// empty. A value is chosen by column, then formatted if the item names a format, then replaced by
// the column's default if still empty. Layout and values may be null.
int CJobEngine::StatusParams(const _define_lq& define, const _recordhead* layout,
                             const std::vector<std::string>* values, std::vector<std::string>* out) const
{
    const int server = m_info.GetPropertyInt(301130, 0, 0);
    const std::string now = Now().Format(kTimeFormat);
    for (const _define_listitem& item : define.items) {
        if (item.text1 != "IN")
            continue;
        const int column = item.number[2];
        std::string value;
        switch (column) {
        // Left empty on purpose of the steps after the switch, which supply the column's default.
        case 402731:
            break;
        case 402732:
            value = std::to_string(server);
            break;
        case 402733:
            value = m_info.GetPropertyString(301012, 0, 0);
            break;
        case 402734:
            value = std::to_string(m_info.GetPropertyInt(301013, 0, 0));
            break;
        case 402735:
        case 402736:
            value = "1";
            break;
        case 402737:
        case 402738:
        case 402740:
        case 402742:
            value = "0";
            break;
        case 402739:
            value = now;
            break;
        case 402741:
            value = std::to_string(m_info.GetPropertyInt(301004, 0, 0));
            break;
        case 402743:
            value = server >= 1 ? "Secondary Server" : "Primary Server";
            break;
        default:
            // The kind must be checked before the cast, since only an "FS" record is read as a
            // _define_fs.
            if (layout && layout->kind == "FS") {
                const auto& entries = static_cast<const _define_fs*>(layout)->items;
                // Layout entries and values are matched by position: the entry whose first text is
                // the column number, say the third, takes the third value. The first matching
                // entry wins.
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    const std::vector<std::string>& texts = entries[i].textList;
                    if (texts.empty() || SchedAtoi(texts[0]) != column)
                        continue;
                    // A value list shorter than the layout gives an empty value.
                    value = values && i < values->size() ? (*values)[i] : std::string();
                    // The layout's own format is applied first; the query item's format, if it has
                    // one, then works on that result.
                    const int format = texts.size() > 2 ? SchedAtoi(texts[2]) : 0;
                    if (format > 0)
                        value = m_info.FormatFieldValue(format, value);
                    break;
                }
            }
            break;
        }
        if (item.number[3] > 0)
            value = m_info.FormatFieldValue(item.number[3], value);
        // The default is filled in after formatting, so it goes out exactly as
        // GetDefaultFieldValue gives it.
        if (value.empty())
            value = m_info.GetDefaultFieldValue(column, std::string());
        out->push_back(std::move(value));
    }
    return static_cast<int>(out->size());
}

// Works without a layout, so a column that StatusParams has no case for gets its default value.
int CJobEngine::GetServerStatusParams(int32_t queryId, std::vector<std::string>* out) const
{
    if (!out)
        return 0;
    out->clear();
    _define_lq* define = nullptr;
    if (!m_info.GetQueryDefine(queryId, std::string(), define))
        return 0;
    return StatusParams(*define, nullptr, nullptr, out);
}

int CJobEngine::GetServerStatusParams2(int32_t layoutId, const std::vector<std::string>* values,
                                       int32_t queryId, std::vector<std::string>* out) const
{
    if (!out)
        return 0;
    // Emptied before the lookups, so a failed call leaves no values from an earlier one.
    out->clear();
    _define_lq* define = nullptr;
    _recordhead* layout = nullptr;
    // Both the query define and the layout must exist. A layout of a kind other than "FS" is
    // accepted, but its entries are not used and those columns fall back to their defaults.
    if (!m_info.GetQueryDefine(queryId, std::string(), define) ||
        !m_info.GetDefine414(layoutId, std::string(), layout))
        return 0;
    return StatusParams(*define, layout, values, out);
}

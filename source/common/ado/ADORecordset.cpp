/*
 * Holds the rows of one query and lets callers move through, search, edit and write them. Opening
 * a query normally streams: a single buffer row is refilled on each forward step, and an operation
 * that needs more than the current row first settles the stream into a full set of kept rows.
 * Settled rows are reached through m_order, the list of row numbers left after filter and sort,
 * with m_nPos as the index into it. Edits collect in m_pending after Edit or AddNew, and Update
 * turns them into one statement whose RETURNING values refresh the kept row. Copies and clones
 * share the kept row set, so rows are marked deleted and not removed.
 */
#include "common/ado/ADORecordset.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/ado/ADOCommand.h"
#include "common/ado/ADODatabase.h"
#include "common/ado/AdoConnection.h"
#include "common/ado/AdoCriteria.h"
#include "common/ado/AdoRowSet.h"
#include "common/ado/JetSql.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

namespace {

const char* const kSource = "ADODB.Recordset";

[[noreturn]] void ThrowNoCurrent()
{
    throw CADOException(
        AdoCode::NoCurrentRecord, kSource,
        "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
        "requires a current record.");
}

// Gives an empty string when the text is nothing but blanks, which lets Open treat such a query as
// missing.
std::string TrimLeft(const std::string& s)
{
    std::size_t b = s.find_first_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b);
}

// A table name quoted the way the connection's engine reads names written without quotes.
std::string QuoteTableName(const std::shared_ptr<AdoConnection>& conn, const std::string& name)
{
    return conn && conn->IsOpen() ? conn->Backend().QuoteTableName(name) : QuoteSqlName(name);
}

// A bare table name ("PLU_DATA" or "[PLU DATA]") rather than a statement.
bool IsBareName(const std::string& q)
{
    // Accepts PLU_DATA and [PLU DATA]. Refuses "[A].[B]", because its first closing bracket is not
    // its last character, and refuses "SELECT * FROM A", because of the blanks and the star.
    std::string t = plat::TrimBlanks(q);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']' && t.find(']') == t.size() - 1) {
        return true;
    }
    if (t.empty() || !(std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_')) {
        return false;
    }
    for (char c : t) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) {
            return false;
        }
    }
    return true;
}

// A kept value as a variant of the kind it was stored as (for binding it again).
Variant CellValue(const AdoRowSet& rs, const AdoCell& c)
{
    // Only texts and blobs have bytes to look up in the row set; for the other kinds an empty
    // string is passed along.
    return CellToVariant(c, VT_EMPTY,
                         (c.type == AdoCell::Text || c.type == AdoCell::Blob) ? rs.Bytes(c) : "");
}

// Resets a connection's kept statement and clears its bindings when the scope ends.
struct ResetOnExit {
    AdoStatement& stmt;
    // Runs on a throw as well, so a statement the connection keeps for reuse is not left half
    // stepped or holding the values of an earlier call.
    ~ResetOnExit()
    {
        stmt.Reset();
        stmt.ClearBindings();
    }
};

// Converts a value with `convert` and stores the result in a binding target of type `Target`.
template <class Target, class Read>
bool StoreAs(const CADORecordBinding::Entry& e, const Variant& v, bool (*convert)(const Variant&, Read&))
{
    // Starts from zero, and the outcome of the conversion is not checked: the target is
    // overwritten in every case. Callers tell a Null from a real zero by the status field of the
    // entry.
    Read x{};
    convert(v, x);
    *static_cast<Target*>(e.target) = static_cast<Target>(x);
    return true;
}

// Fills one record-binding target from a value; false for an unsupported type.
bool StoreBound(const CADORecordBinding::Entry& e, const Variant& v)
{
    // Null and empty count alike here. The status is written before the value, so it is set even
    // for an entry whose type turns out to be unsupported.
    const bool isNull = v.IsNull() || v.IsEmpty();
    if (e.status) {
        *e.status = isNull ? CADORecordBinding::adFldNull : CADORecordBinding::adFldOK;
    }
    switch (e.type) {
    case VT_I2:
        return StoreAs<std::int16_t>(e, v, AdoConvert::ToLong);
    case VT_I4:
        return StoreAs<std::int32_t>(e, v, AdoConvert::ToInt);
    case VT_I8:
        return StoreAs<std::int64_t>(e, v, AdoConvert::ToLong);
    case VT_R4:
        return StoreAs<float>(e, v, AdoConvert::ToDouble);
    case VT_R8:
        return StoreAs<double>(e, v, AdoConvert::ToDouble);
    case VT_BOOL: {
        bool x = false;
        // Values that do not convert to a bool directly are tried as a number, where anything but
        // zero is true; if that fails as well the target becomes false.
        if (!AdoConvert::ToBool(v, x)) {
            double d = 0;
            x = AdoConvert::ToDouble(v, d) && d != 0;
        }
        *static_cast<bool*>(e.target) = x;
        return true;
    }
    case VT_BSTR: {
        std::string x;
        AdoConvert::ToText(v, x);
        *static_cast<std::string*>(e.target) = x;
        return true;
    }
    case VT_DATE:
        return StoreAs<plat::DateTime>(e, v, AdoConvert::ToDate);
    default:
        return false;
    }
}

// The reverse of StoreBound: builds a variant from the caller's structure. A status of adFldNull
// wins over whatever the target holds, and a date that is not valid also becomes Null.
Variant ReadBound(const CADORecordBinding::Entry& e)
{
    if (e.status && *e.status == CADORecordBinding::adFldNull) {
        return Variant::Null();
    }
    switch (e.type) {
    case VT_I2:
        return Variant::I2(*static_cast<const std::int16_t*>(e.target));
    case VT_I4:
        return Variant::I4(*static_cast<const std::int32_t*>(e.target));
    case VT_I8:
        return Variant::I8(*static_cast<const std::int64_t*>(e.target));
    case VT_R4:
        return Variant::R4(*static_cast<const float*>(e.target));
    case VT_R8:
        return Variant::R8(*static_cast<const double*>(e.target));
    case VT_BOOL:
        return Variant::Bool(*static_cast<const bool*>(e.target));
    case VT_BSTR:
        return Variant::Text(*static_cast<const std::string*>(e.target));
    case VT_DATE: {
        const auto& dt = *static_cast<const plat::DateTime*>(e.target);
        return dt.IsValid() ? Variant::Date(dt.ToOleDate()) : Variant::Null();
    }
    default:
        return Variant();
    }
}

} // namespace

// ------------------------------------------------------------------------------------------------
// construction

CADORecordset::CADORecordset(bool reportErrors) : m_bReport(reportErrors)
{
}

// A null database pointer is accepted and leaves the recordset without a connection, to be
// supplied later through Open or Execute.
CADORecordset::CADORecordset(CADODatabase* pAdoDatabase, bool reportErrors)
    : m_pConnection(pAdoDatabase ? pAdoDatabase->GetActiveConnection() : nullptr), m_bReport(reportErrors)
{
}

CADORecordset::CADORecordset(const CADORecordset& other) : m_bReport(other.m_bReport)
{
    *this = other;
}

// Makes this object a second view on the same kept rows. The view, position and query are taken
// over, but edits in progress and the record binding are not: those belong to one object and its
// caller. The source may change too, since its stream is settled first.
CADORecordset& CADORecordset::operator=(const CADORecordset& other)
{
    if (this == &other) {
        return *this;
    }
    // Ends this object's own stream before the members are replaced; a failure here must not stop
    // the assignment.
    try {
        Close();
    } catch (...) {
    }
    try {
        // A copy shares kept rows, never a running statement.
        const_cast<CADORecordset&>(other).Materialise();
    } catch (const CADOException&) {
    }
    m_pConnection = other.m_pConnection;
    m_pRows = other.m_pRows;
    m_bDetached = other.m_bDetached;
    m_order = other.m_order;
    m_strFilter = other.m_strFilter;
    m_strSort = other.m_strSort;
    m_nPos = other.m_nPos;
    // The source's deleted-row state is not taken over. If the source has just deleted a row,
    // m_nPos already points at the row after it, so the copy starts there.
    m_bCurDeleted = false;
    m_nEditStatus = dbEditNone;
    m_pending.clear();
    m_pendingSet.clear();
    m_pBinding = nullptr;
    m_strQuery = other.m_strQuery;
    m_strRunSql = other.m_strRunSql;
    m_runParams = other.m_runParams;
    m_bReport = other.m_bReport;
    m_strLastError.clear();
    m_dwLastError = 0;
    return *this;
}

CADORecordset::~CADORecordset()
{
    try {
        Close();
    } catch (...) {
        // A destructor never throws.
    }
    m_pRows.reset();
    m_strQuery.clear();
    m_strLastError.clear();
    m_dwLastError = 0;
    m_nEditStatus = dbEditNone;
    m_pBinding = nullptr;
}

// ------------------------------------------------------------------------------------------------
// errors and checks

void CADORecordset::dump_com_error(const CADOException& e)
{
    const std::string report = AdoErrorReport("CADORecordset", e);
    // The query goes in front of the report so that the stored message shows which statement
    // failed. The text and the code are kept even when reporting is switched off.
    m_strLastError = "Query = " + GetQuery() + "\n" + report;
    m_dwLastError = e.GetCode();
    if (m_bReport) {
        ReportAdoError(report);
    }
}

bool CADORecordset::IsConnectionOpen() const
{
    return m_pConnection && m_pConnection->IsOpen();
}

bool CADORecordset::IsOpen() const
{
    // Rows loaded from XML stay usable without a connection; all others count as closed as soon as
    // the connection closes, although the rows are still in memory.
    return m_pRows && (m_bDetached || IsConnectionOpen());
}

void CADORecordset::RequireOpen() const
{
    if (!IsOpen()) {
        throw CADOException(AdoCode::ObjectClosed, kSource,
                            "Operation is not allowed when the object is closed.");
    }
}

// Turns the current position into a row number of the row set, or throws when there is no current
// row. While streaming the answer is row 0, the one buffer row.
std::size_t CADORecordset::CurrentRow() const
{
    RequireOpen();
    if (m_bStreaming) {
        if (m_streamEof) {
            ThrowNoCurrent();
        }
        return 0;
    }
    // After a delete m_nPos already names the following row, so the flag has to be tested too;
    // without it a read would quietly return the neighbour.
    if (m_bCurDeleted || m_nPos < 0 || m_nPos >= static_cast<long>(m_order.size())) {
        ThrowNoCurrent();
    }
    std::size_t row = m_order[static_cast<std::size_t>(m_nPos)];
    // Another recordset sharing these rows may have deleted this one. Its own m_order lost the
    // entry, but ours did not.
    if (m_pRows->deleted[row]) {
        ThrowNoCurrent();
    }
    return row;
}

// Throws for an unknown name and does not return -1, so callers can use the result as an index
// straight away.
int CADORecordset::ColumnIndex(const std::string& name) const
{
    RequireOpen();
    int col = m_pRows->Find(name, m_nNameHint);
    if (col < 0) {
        throw CADOException(
            AdoCode::ItemNotFound, kSource,
            "Item cannot be found in the collection corresponding to the requested name or ordinal: '" +
                name + "'.");
    }
    return col;
}

// Checks a zero-based column number against the row set: with 3 columns, 0 to 2 pass and 3 throws.
int CADORecordset::ColumnIndex(int index) const
{
    RequireOpen();
    if (index < 0 || index >= static_cast<int>(m_pRows->ColumnCount())) {
        throw CADOException(
            AdoCode::ItemNotFound, kSource,
            "Item cannot be found in the collection corresponding to the requested name or ordinal: " +
                std::to_string(index) + ".");
    }
    return index;
}

// ------------------------------------------------------------------------------------------------
// opening and closing

void CADORecordset::OpenRows(const std::shared_ptr<AdoConnection>& conn, const std::string& sql,
                             const std::vector<Variant>& params, bool stream)
{
    // Ends any earlier stream first, which also takes this object off its connection's list before
    // it may be added again below.
    StopStream();
    if (!conn) {
        throw CADOException(AdoCode::ObjectClosed, kSource, "The recordset has no connection.");
    }
    conn->RequireOpen();
    // Streaming is only a wish of the caller; a backend that cannot stream gets its rows loaded in
    // full.
    stream = stream && conn->Backend().StreamsRows();
    // Each row's identity is read beside the shown columns, so that a write reaches that very row.
    AdoRowIdentity identity;
    std::string reason;
    const std::string text = WithIdentity(*conn, sql, identity, reason);
    std::unique_ptr<AdoStatement> own;
    AdoStatement* stmt = nullptr;
    // A stream needs a statement of its own, since it stays half read between calls. A full load
    // finishes at once and can use the one the connection keeps.
    auto prepare = [&](const std::string& t) {
        if (stream) {
            own = conn->PrepareOwn(t);
            stmt = own.get();
        } else {
            stmt = &conn->Prepare(t);
        }
    };
    try {
        prepare(text);
    } catch (const CADOException&) {
        // If no identity was added, the caller's own text is at fault and the error stands.
        // Otherwise the plain text gets a second try.
        if (text == sql) {
            throw;
        }
        // The statement does not take the identity beside its columns: its rows stay read-only.
        identity = AdoRowIdentity();
        reason = "its rows cannot be told apart";
        prepare(sql);
    }
    const std::size_t hidden = identity.columns.size();
    if (!stmt->IsReadOnly()) {
        conn->SettleBeforeWrite(); // a statement that writes: open readers take their rows first
    }
    // From here on a streaming statement belongs to this object (StopStream finalizes it).
    if (stream) {
        // Registering with the connection is what lets a later write find this stream and settle
        // it first.
        m_stream = std::move(own);
        m_pStreamConn = conn;
        m_bStreaming = true;
        m_streamIndex = 0;
        m_streamEof = false;
        conn->AddStream(this);
    }
    try {
        // Binding comes after registration, so a failure has to undo it through StopStream.
        AdoConnection::BindAll(*stmt, params);
    } catch (const CADOException&) {
        StopStream();
        throw;
    }
    auto rows = std::make_shared<AdoRowSet>();
    // The caller's text is kept, not the one with identity columns, because running it again goes
    // through WithIdentity once more.
    m_strRunSql = sql;
    m_runParams = params;
    // A new result starts without filter and sort. Callers that want to keep them, such as
    // Requery, must copy them before this call.
    m_strFilter.clear();
    m_strSort.clear();
    m_bDetached = false;
    if (stream) {
        // The trailing hidden columns are the identity ones; they are held apart from the columns
        // the caller sees.
        rows->LoadColumns(*stmt, hidden);
        SetWriteTarget(*rows, identity, reason);
        // One row is enough for the whole stream: each step loads into row 0, and m_order with its
        // single entry 0 keeps the ordinary lookups working.
        rows->AddRow();
        m_pRows = std::move(rows);
        m_order.assign(1, 0);
        m_nPos = 0;
        m_bCurDeleted = false;
        bool row = false;
        try {
            // The first row is fetched at once, so that IsEof can answer right after opening.
            row = stmt->Step();
        } catch (const CADOException&) {
            StopStream();
            m_pRows.reset();
            throw;
        }
        if (row) {
            m_pRows->LoadRow(*stmt, 0);
            try {
                m_dataVersion = conn->DataVersion(); // read in the stream's own read of the file
            } catch (const CADOException&) {
                m_dataVersion = -1; // unknown: after EOF the passed rows are not read again
            }
        } else {
            // An empty result has nothing to read again later, so the stream leaves the
            // connection's list at once. m_bStreaming stays set, and index 0 together with EOF
            // stands for "no rows".
            m_streamEof = true;
            FinishStream();
        }
        FillBinding();
        return;
    }
    {
        // The inner scope resets the shared statement as soon as the rows are loaded, before the
        // view is built.
        ResetOnExit reset{*stmt};
        rows->Load(*stmt, hidden);
    }
    SetWriteTarget(*rows, identity, reason);
    m_pRows = std::move(rows);
    ApplyView();
}

// Adds the identity columns of the table to the select list and returns the text to run. When that
// is not possible it returns the text unchanged and fills in the reason, which later becomes the
// message of a refused write.
std::string CADORecordset::WithIdentity(AdoConnection& conn, const std::string& sql, AdoRowIdentity& identity,
                                        std::string& reason)
{
    const SqlSingleTable shape = AnalyseSelect(sql);
    if (!shape.single) {
        reason = "its rows are not each one row of one table (a join, DISTINCT, GROUP BY, an aggregate, "
                 "a union or a subquery as its source)";
        return sql;
    }
    identity = conn.Backend().RowIdentity(shape.table);
    if (identity.columns.empty()) {
        reason = identity.reason;
        return sql;
    }
    std::string ids;
    for (const std::string& c : identity.columns) {
        ids += ", " + shape.qualifier + "." + c;
    }
    // The columns go in just before the offset. With qualifier T, identity column ID and the
    // offset at FROM, "SELECT NAME FROM T" becomes "SELECT NAME , T.ID FROM T". Being last in the
    // list, they leave the positions of the shown columns unchanged.
    return sql.substr(0, shape.fromOffset) + ids + " " + sql.substr(shape.fromOffset);
}

// Decides whether the rows can be written back. The table and its identity columns are set
// together or not at all, so a non-empty writeTable also means that there is something to build a
// WHERE from.
void CADORecordset::SetWriteTarget(AdoRowSet& rows, const AdoRowIdentity& identity, const std::string& reason)
{
    rows.writeTable.clear();
    rows.idColumns.clear();
    rows.readOnlyReason = reason;
    if (identity.columns.empty()) {
        return;
    }
    // One computed or foreign column makes the whole set read-only, because inserts, updates and
    // their RETURNING lists name each column by its origin in this table.
    for (const AdoColumn& c : rows.columns) {
        if (c.origin.empty() || !plat::EqualsNoCase(c.table, identity.table)) {
            rows.readOnlyReason = "the column '" + c.name + "' is not a column of '" + identity.table + "'";
            return;
        }
    }
    rows.writeTable = identity.table;
    rows.idColumns = identity.columns;
    rows.readOnlyReason.clear();
}

// Moves the stream one row on by overwriting the buffer row. The index also counts the step that
// finds the end: after 5 rows it is 5, which SettleRest later uses as the EOF position.
void CADORecordset::StepStream()
{
    bool row = false;
    try {
        row = m_stream->Step();
    } catch (const CADOException& e) {
        // A failed read ends the stream as EOF, so a caller that catches the error and loops on
        // IsEof still stops.
        ++m_streamIndex;
        m_streamEof = true;
        FinishStream();
        throw CADOException(AdoCode::Fail, e.GetSource(),
                            "Reading the next row failed: " + e.GetDescription());
    }
    ++m_streamIndex;
    if (row) {
        // The buffer row is reused, so the bytes of the row just passed are dropped before the
        // next one is loaded.
        m_pRows->arena.clear();
        m_pRows->LoadRow(*m_stream, 0);
        return;
    }
    m_streamEof = true;
    // The file is let go, but the passed rows are not kept: the connection keeps knowing this
    // stream so that a write settles it (reads the rows again) before it changes them.
    m_stream.reset();
}

// Lets go of the statement before the connection, since the statement was prepared on it. The
// shared pointer is reset last, so the connection stays alive through RemoveStream. Calling this
// twice does no harm.
void CADORecordset::FinishStream() noexcept
{
    m_stream.reset();
    if (m_pStreamConn) {
        m_pStreamConn->RemoveStream(this);
        m_pStreamConn.reset();
    }
}

// Ends streaming altogether. FinishStream alone leaves the mode, index and EOF flag in place, so
// that position queries keep their answers after the last row.
void CADORecordset::StopStream() noexcept
{
    FinishStream();
    m_bStreaming = false;
    m_streamIndex = 0;
    m_streamEof = false;
}

// Settles the stream without letting an exception out. On failure the rows are dropped, so IsOpen
// turns false and later calls report a closed object.
void CADORecordset::KeepRows() noexcept
{
    try {
        SettleRest();
    } catch (...) {
        StopStream(); // a recordset whose rows cannot be read ends closed
        m_pRows.reset();
        m_order.clear();
    }
}

// Ends the stream without reading the remaining rows, in contrast to KeepRows.
void CADORecordset::StopReading() noexcept
{
    StopStream();
}

// Called before operations that need random access or kept rows. It costs nothing once the rows
// are settled, so callers need not test first.
void CADORecordset::Materialise()
{
    if (!m_bStreaming) {
        return;
    }
    SettleRest();
    FillBinding();
}

// Turns a stream into kept rows with the same current row. If the first row is still current, the
// rest is read on behind it; if rows were already passed, they are gone from the buffer and the
// statement has to run again.
void CADORecordset::SettleRest()
{
    if (!m_bStreaming) {
        return;
    }
    AdoRowSet& rs = *m_pRows;
    const long pos = m_streamIndex;
    if (pos > 0) {
        // Rows were passed unkept: run the statement again while the stream still holds its read
        // (or, at EOF, before any write of this program), so the rows come out as they were.
        const std::shared_ptr<AdoConnection> conn = m_pStreamConn ? m_pStreamConn : m_pConnection;
        // While the statement is alive it holds its read and no check is needed. After EOF it has
        // been released, so the version noted at the first row must still match.
        if (!m_stream && conn && conn->IsOpen() && conn->DataVersion() != m_dataVersion) {
            // Another program wrote to the file after the last row was read.
            throw CADOException(AdoCode::Fail, conn->Backend().Name(),
                                "The rows already read have been changed by another program since; "
                                "open the recordset again.");
        }
        // The stream's statement keeps its read of the file until the rows are read again.
        const std::unique_ptr<AdoStatement> held = std::move(m_stream);
        CADORecordBinding* binding = std::exchange(m_pBinding, nullptr); // keeps the current row
        try {
            OpenRows(conn, m_strRunSql, m_runParams, false);
        } catch (...) {
            m_pBinding = binding;
            throw;
        }
        m_pBinding = binding;
        // OpenRows left the position at 0. With 5 rows, index 2 returns to the third row, and
        // index 5, the end of the stream, gives m_nPos 5, which is EOF again. The minimum guards
        // against a shorter second result.
        m_nPos = std::min<long>(pos, static_cast<long>(m_order.size()));
        m_bCurDeleted = false;
        FillBinding();
        return;
    }
    // Index 0 together with EOF means an empty result, yet row 0 exists as the buffer; without the
    // clearing it would show up as a record.
    if (m_streamEof) {
        // Only the stale buffer of the last row is left.
        rs.cells.clear();
        rs.idCells.clear();
        rs.deleted.clear();
        rs.arena.clear();
        rs.rowCount = 0;
    } else if (m_stream) {
        try {
            // Row 0 already holds the first row, so the rest is added after it: two more steps
            // with a row give rowCount 3 and m_order 0, 1, 2.
            while (m_stream->Step()) {
                rs.AddRow();
                rs.LoadRow(*m_stream, rs.rowCount - 1);
            }
        } catch (const CADOException& e) {
            FinishStream();
            throw CADOException(AdoCode::Fail, e.GetSource(),
                                "Reading the rows failed: " + e.GetDescription());
        }
    }
    StopStream();
    m_order.resize(rs.rowCount);
    for (std::size_t i = 0; i < rs.rowCount; ++i) {
        m_order[i] = static_cast<std::uint32_t>(i);
    }
    m_nPos = 0;
    m_bCurDeleted = false;
}

bool CADORecordset::Open(const std::string& lpstrExec, int nOption)
{
    // Uses the connection the object already has; without one, OpenRows throws and the other Open
    // turns that into false.
    return Open(m_pConnection, lpstrExec, nOption);
}

// Opens a query, table or view and reports failure by returning false, with the error stored. The
// rows are read through the connection passed in, which becomes the object's own only if it had
// none.
bool CADORecordset::Open(std::shared_ptr<AdoConnection> mpdb, const std::string& lpstrExec, int nOption)
{
    try {
        Close();
        // An empty text keeps the previous query, so an earlier Open can be repeated without
        // naming it again. Close leaves m_strQuery alone for this reason.
        if (!lpstrExec.empty()) {
            m_strQuery = lpstrExec;
        }
        if (!m_pConnection) {
            m_pConnection = mpdb;
        }
        m_strQuery = TrimLeft(m_strQuery);
        std::string sql;
        switch (nOption) {
        case openUnknown:
        case openQuery:
            // A bare name is turned into a full select: PLU_DATA runs as SELECT * FROM the quoted
            // name. Anything else is run as written.
            sql = IsBareName(m_strQuery) ? "SELECT * FROM " + QuoteTableName(mpdb, m_strQuery) : m_strQuery;
            break;
        case openTable:
        case openStoredProc: // a stored query is a view here
            sql = m_strQuery.empty() ? std::string() : "SELECT * FROM " + QuoteTableName(mpdb, m_strQuery);
            break;
        default:
#ifndef NDEBUG
            std::fprintf(stderr, "Unknown parameter. %d\n", nOption);
#endif
            return false;
        }
        if (m_strQuery.empty()) {
            throw CADOException(AdoCode::Syntax, kSource, "Command text was not set for the command object.");
        }
        OpenRows(mpdb, sql, {}, true);
        return true;
    } catch (const CADOException& e) {
        // A failed open must leave the object closed, and IsOpen looks at m_pRows.
        m_pRows.reset();
        m_order.clear();
        dump_com_error(e);
        return false;
    }
}

// Drops rows, view and pending edits but keeps the connection and the query text. Other recordsets
// sharing the rows are not affected, since only this object's reference goes. Closing an object
// that is not open is allowed.
void CADORecordset::Close()
{
    if (IsOpen()) {
        if (m_nEditStatus != dbEditNone) {
            CancelUpdate();
        }
        m_strSort.clear();
    }
    StopStream();
    m_pRows.reset();
    m_order.clear();
    m_strFilter.clear();
    m_strSort.clear();
    m_nPos = 0;
    m_bCurDeleted = false;
    m_bDetached = false;
    m_nEditStatus = dbEditNone;
    m_pending.clear();
    m_pendingSet.clear();
}

// Fetches the rows again and goes to the first one. A recordset that is not open is left alone and
// counts as success.
bool CADORecordset::Requery()
{
    if (!IsOpen()) {
        return true;
    }
    try {
        // XML and schema rows have no statement to run again, so only the view over the rows in
        // memory is rebuilt.
        if (m_bDetached || m_strRunSql.empty()) {
            ApplyView();
            return true;
        }
        // Copied because OpenRows clears both members.
        const std::string filter = m_strFilter, sort = m_strSort;
        // A view needs all rows at once, so streaming is used only when there is neither filter
        // nor sort.
        if (m_bStreaming || (filter.empty() && sort.empty())) {
            OpenRows(m_pConnection, m_strRunSql, m_runParams, true);
            return true;
        }
        OpenRows(m_pConnection, m_strRunSql, m_runParams, false);
        m_strFilter = filter;
        m_strSort = sort;
        ApplyView();
        return true;
    } catch (const CADOException& e) {
        dump_com_error(e);
        return false;
    }
}

// Builds m_order from scratch: rows that are not deleted and pass the filter, then sorted. The
// position returns to the first entry. A bad filter or sort text throws.
void CADORecordset::ApplyView()
{
    const AdoRowSet& rs = *m_pRows;
    // Collected in a local list, so a throw from the criteria or the sort text leaves the old view
    // as it was.
    std::vector<std::uint32_t> order;
    order.reserve(rs.rowCount);
    std::unique_ptr<AdoCriteria> filter;
    if (!plat::TrimBlanks(m_strFilter).empty()) {
        filter = std::make_unique<AdoCriteria>(m_strFilter, rs, false);
    }
    for (std::size_t r = 0; r < rs.rowCount; ++r) {
        if (!rs.deleted[r] && (!filter || filter->Match(r))) {
            order.push_back(static_cast<std::uint32_t>(r));
        }
    }
    if (!plat::TrimBlanks(m_strSort).empty()) {
        const auto keys = ParseAdoSort(m_strSort, rs);
        // The sort is stable, so rows with equal keys keep their stored order. Prices 5, 3, 5 in
        // rows 0 to 2 give 1, 0, 2 ascending and 0, 2, 1 descending.
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            for (const auto& k : keys) {
                int c = CompareVariants(rs.Value(a, static_cast<std::size_t>(k.first)),
                                        rs.Value(b, static_cast<std::size_t>(k.first)));
                if (c != 0) {
                    // The second part of a key is true for descending order, which only flips the
                    // comparison. Later keys are reached only when the earlier ones are equal.
                    return k.second ? c > 0 : c < 0;
                }
            }
            return false;
        });
    }
    m_order = std::move(order);
    m_nPos = 0;
    m_bCurDeleted = false;
    FillBinding();
}

// Builds a list of tables or columns in memory from what the backend reports. The rows have no
// write target, so edits on them are refused, and as they are not detached they need the
// connection to stay open.
bool CADORecordset::OpenSchema(int nSchema, const std::string& SchemaID)
{
    try {
        Close();
        if (!IsConnectionOpen()) {
            throw CADOException(AdoCode::ObjectClosed, kSource,
                                "Operation is not allowed when the object is closed.");
        }
        (void)SchemaID; // schema rowsets are chosen by their code; the identifier adds nothing here
        auto rows = std::make_shared<AdoRowSet>();
        // Columns must be added in the order in which AppendRow later receives the values, since
        // those are matched by position.
        auto col = [&](const char* name, const char* type) {
            AdoColumn c;
            c.name = name;
            c.declType = type;
            c.vt = VarTypeFromDeclType(type);
            rows->AddColumn(c);
        };
        AdoBackend& backend = m_pConnection->Backend();
        const std::vector<AdoTableInfo> tables = backend.Tables();
        if (nSchema == adSchemaTables) {
            col("TABLE_CATALOG", "TEXT");
            col("TABLE_SCHEMA", "TEXT");
            col("TABLE_NAME", "TEXT");
            col("TABLE_TYPE", "TEXT");
            for (const AdoTableInfo& t : tables) {
                rows->AppendRow(
                    {Variant::Null(), Variant::Null(), Variant::Text(t.name), Variant::Text(t.type)});
            }
        } else if (nSchema == adSchemaColumns) {
            col("TABLE_CATALOG", "TEXT");
            col("TABLE_SCHEMA", "TEXT");
            col("TABLE_NAME", "TEXT");
            col("COLUMN_NAME", "TEXT");
            col("ORDINAL_POSITION", "LONG");
            col("COLUMN_HASDEFAULT", "BIT");
            col("COLUMN_DEFAULT", "TEXT");
            col("IS_NULLABLE", "BIT");
            col("DATA_TYPE", "SHORT");
            col("CHARACTER_MAXIMUM_LENGTH", "LONG");
            for (const AdoTableInfo& t : tables) {
                for (const AdoColumnInfo& c : backend.Columns(t.name)) {
                    // Filled in from the declared type, but passed on only for text columns; the
                    // others get Null as their maximum length.
                    long size = 0;
                    const int adoType = AdoTypeFromDeclType(c.declType, &size);
                    const bool text = adoType == adVarWChar || adoType == adLongVarWChar;
                    rows->AppendRow(
                        {Variant::Null(), Variant::Null(), Variant::Text(t.name), Variant::Text(c.name),
                         Variant::I4(c.ordinal), Variant::Bool(c.hasDefault),
                         c.hasDefault ? Variant::Text(c.defaultText) : Variant::Null(),
                         Variant::Bool(c.nullable), Variant::I2(static_cast<std::int16_t>(adoType)),
                         text ? Variant::I4(static_cast<std::int32_t>(size)) : Variant::Null()});
                }
            }
        } else {
            throw CADOException(AdoCode::NotSupported, kSource,
                                "Schema rowset " + std::to_string(nSchema) + " is not supported.");
        }
        m_pRows = std::move(rows);
        m_strQuery = "";
        // With no statement kept, Requery does not try to run the query of an earlier Open.
        m_strRunSql.clear();
        ApplyView();
        return true;
    } catch (const CADOException& e) {
        m_pRows.reset();
        dump_com_error(e);
        return false;
    }
}

// Loads rows from an XML file without needing a connection. Edits on them change the rows in
// memory and send no SQL.
bool CADORecordset::OpenXML(const std::string& lpstrXMLPath)
{
    try {
        Close();
        auto rows = std::make_shared<AdoRowSet>();
        std::string error;
        if (!AdoRowSet::LoadXml(lpstrXMLPath, *rows, error)) {
            throw CADOException(AdoCode::Fail, kSource, error);
        }
        m_pRows = std::move(rows);
        // Keeps the object open without a connection and steers inserts, updates and deletes past
        // the SQL path.
        m_bDetached = true;
        m_strRunSql.clear();
        ApplyView();
        return true;
    } catch (const CADOException& e) {
        m_pRows.reset();
        dump_com_error(e);
        return false;
    }
}

// Writes out the kept row set. Neither m_order nor the position is passed on, so filter and sort
// play no part in the call.
bool CADORecordset::SaveAsXML(const std::string& lpstrXMLPath)
{
    try {
        RequireOpen();
        Materialise();
        std::string error;
        if (!m_pRows->SaveXml(lpstrXMLPath, error)) {
            throw CADOException(AdoCode::Fail, kSource, error);
        }
        return true;
    } catch (const CADOException& e) {
        dump_com_error(e);
        return false;
    }
}

// Gives the other recordset the same row set, not a copy of it: a value updated through one is
// seen through the other. Each has its own order and position, and the clone starts at the first
// entry. Cloning onto itself changes nothing.
bool CADORecordset::Clone(CADORecordset& pRs)
{
    try {
        RequireOpen();
        if (&pRs == this) {
            return true;
        }
        // A running statement cannot be read by two objects, so the rows are settled before they
        // are shared.
        Materialise();
        pRs.Close();
        pRs.m_pConnection = m_pConnection;
        pRs.m_pRows = m_pRows;
        pRs.m_bDetached = m_bDetached;
        pRs.m_order = m_order;
        pRs.m_nPos = 0;
        pRs.m_strQuery = m_strQuery;
        pRs.m_strRunSql = m_strRunSql;
        pRs.m_runParams = m_runParams;
        return true;
    } catch (const CADOException& e) {
        dump_com_error(e);
        return false;
    }
}

// Runs a command's statement with its parameters and makes its rows the content of this recordset.
// The command's connection is used for the run even if the object already has one.
bool CADORecordset::Execute(CADOCommand* pCommand)
{
    try {
        Close();
        if (!pCommand || pCommand->GetText().empty()) {
            throw CADOException(AdoCode::Syntax, kSource, "Command text was not set for the command object.");
        }
        if (!m_pConnection) {
            m_pConnection = pCommand->GetConnection();
        }
        // The command's text is kept for error messages, while the statement run, and repeated by
        // Requery, is the one from GetSql.
        m_strQuery = pCommand->GetText();
        OpenRows(pCommand->GetConnection(), pCommand->GetSql(), pCommand->GetParameterValues(), true);
        return true;
    } catch (const CADOException& e) {
        m_pRows.reset();
        dump_com_error(e);
        return false;
    }
}

// Connects a caller's structure to the columns, so that it is refilled as the position moves. Only
// the address is kept, so the binding object must live as long as it is set. Errors are thrown
// here, not turned into false.
bool CADORecordset::RecordBinding(CADORecordBinding& pAdoRecordBinding)
{
    RequireOpen();
    for (const auto& e : pAdoRecordBinding.Entries()) {
        // Called for its check alone: an unknown column throws. All entries are tested before
        // m_pBinding changes, so a refused binding leaves the former one in force.
        ColumnIndex(e.column);
        switch (e.type) {
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_R4:
        case VT_R8:
        case VT_BOOL:
        case VT_BSTR:
        case VT_DATE:
            break;
        default:
            throw CADOException(AdoCode::TypeMismatch, kSource,
                                "The binding of column '" + e.column + "' has an unsupported type.");
        }
    }
    m_pBinding = &pAdoRecordBinding;
    FillBinding();
    return true;
}

// Copies the current row into the bound structure. When m_nPos is not on an entry of m_order, or
// the row was deleted, the structure keeps its former values.
void CADORecordset::FillBinding()
{
    if (!m_pBinding || !m_pRows || m_bCurDeleted || m_nPos < 0 ||
        m_nPos >= static_cast<long>(m_order.size())) {
        return;
    }
    const std::size_t row = m_order[static_cast<std::size_t>(m_nPos)];
    for (const auto& e : m_pBinding->Entries()) {
        // A later query may lack a bound column; such an entry is skipped without an error.
        int col = m_pRows->Find(e.column);
        if (col >= 0) {
            StoreBound(e, m_pRows->Value(row, static_cast<std::size_t>(col)));
        }
    }
}

// ------------------------------------------------------------------------------------------------
// navigation

bool CADORecordset::IsEof() const
{
    RequireOpen();
    if (m_bStreaming) {
        return m_streamEof;
    }
    // Right after a delete the answer is false even if the last row went, because the deleted
    // record counts as current until the next move.
    return !m_bCurDeleted && m_nPos >= static_cast<long>(m_order.size());
}

bool CADORecordset::IsBof() const
{
    RequireOpen();
    if (m_bStreaming) {
        // A stream counts as before the first row only if it turned out empty; then IsEof is true
        // as well.
        return m_streamEof && m_streamIndex == 0;
    }
    return m_order.empty() || m_nPos < 0;
}

// Goes back to the first row and throws if there are no rows. A stream that has not moved yet
// stays a stream, so calling this right after Open does not load all rows.
long CADORecordset::MoveFirst()
{
    RequireOpen();
    if (m_bStreaming && m_streamIndex == 0) {
        if (m_streamEof) {
            ThrowNoCurrent();
        }
        FillBinding();
        return 0; // already on the first row
    }
    Materialise();
    if (m_order.empty()) {
        ThrowNoCurrent();
    }
    m_nPos = 0;
    m_bCurDeleted = false;
    FillBinding();
    return 0;
}

// Has to read every remaining row to find the last one, so it ends streaming.
long CADORecordset::MoveLast()
{
    RequireOpen();
    // SettleRest is enough here, as the bound structure is filled once the final position is
    // known.
    SettleRest();
    if (m_order.empty()) {
        ThrowNoCurrent();
    }
    m_nPos = static_cast<long>(m_order.size()) - 1;
    m_bCurDeleted = false;
    FillBinding();
    return 0;
}

// Steps to the next row; moving from the last row reaches EOF without an error, and only a further
// call throws.
long CADORecordset::MoveNext()
{
    RequireOpen();
    if (m_bStreaming) {
        if (m_streamEof) {
            ThrowNoCurrent();
        }
        StepStream();
        FillBinding();
        return 0;
    }
    if (m_bCurDeleted) {
        // Example: with m_order 0, 1, 2 and m_nPos 1, a delete leaves 0, 2 and m_nPos 1, which
        // already is row 2. Adding one here would skip it.
        m_bCurDeleted = false; // the following record already took the deleted one's place
    } else {
        if (m_nPos >= static_cast<long>(m_order.size())) {
            ThrowNoCurrent();
        }
        ++m_nPos;
    }
    FillBinding();
    return 0;
}

// Steps back one row; from the first row it reaches BOF at -1, and a further call throws. From
// EOF, where m_nPos equals the size, it lands on the last row. A stream cannot go back, so it is
// settled first.
long CADORecordset::MovePrevious()
{
    RequireOpen();
    if (m_bStreaming) {
        Materialise();
    }
    if (m_nPos < 0 || m_order.empty()) {
        ThrowNoCurrent();
    }
    m_bCurDeleted = false;
    --m_nPos;
    FillBinding();
    return 0;
}

// Counts the entries of the current view, so rows hidden by a filter are left out. A stream has to
// be read to its end for this, after which all rows stay in memory.
long CADORecordset::GetRecordCount()
{
    RequireOpen();
    // Unlike Materialise, this does not refill the bound structure when the first row of a stream
    // is still current.
    SettleRest();
    return static_cast<long>(m_order.size());
}

// Counts from 1 and gives -1 when there is no current row. It works on a stream without settling
// it, as m_streamIndex already counts the rows passed.
long CADORecordset::GetAbsolutePosition() const
{
    RequireOpen();
    if (m_bStreaming) {
        return m_streamEof ? -1 : m_streamIndex + 1;
    }
    if (m_bCurDeleted || m_nPos < 0 || m_nPos >= static_cast<long>(m_order.size())) {
        return -1;
    }
    return m_nPos + 1;
}

// Finds where a row number stands in the current view, by a linear search. The result is -1 if the
// filter hides the row or it was deleted through this object.
long CADORecordset::IndexOfRow(long row) const
{
    for (std::size_t i = 0; i < m_order.size(); ++i) {
        if (static_cast<long>(m_order[i]) == row) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// Tests rows from start onwards, start included, with the direction value as the step. The rows
// must be settled, because the search goes through m_order.
long CADORecordset::FindFrom(long start, int direction)
{
    AdoCriteria criteria(m_strFind, *m_pRows, true);
    const long n = static_cast<long>(m_order.size());
    for (long i = start; i >= 0 && i < n; i += direction) {
        if (!m_pRows->deleted[m_order[static_cast<std::size_t>(i)]] &&
            criteria.Match(m_order[static_cast<std::size_t>(i)])) {
            return i;
        }
    }
    // A miss returns the position just past the end searched towards: n is EOF and -1 is BOF, so
    // callers can store the result in m_nPos directly.
    return direction > 0 ? n : -1;
}

// Searches from the current row, which may itself match, and moves to the hit. A miss leaves the
// position at EOF or BOF and returns false. Empty criteria throw, while an unknown direction only
// returns false.
bool CADORecordset::Find(const std::string& lpFind, int nSearchDirection)
{
    // The text and direction are remembered for FindNext before they are checked.
    m_strFind = lpFind;
    m_nSearchDirection = nSearchDirection;
    if (nSearchDirection != searchForward && nSearchDirection != searchBackward) {
#ifndef NDEBUG
        std::fprintf(stderr, "Unknown parameter. %d\n", nSearchDirection);
#endif
        m_nSearchDirection = searchForward;
        return false;
    }
    RequireOpen();
    Materialise();
    if (plat::TrimBlanks(lpFind).empty()) {
        throw CADOException(AdoCode::ArgumentsWrong, kSource, "The search criteria are empty.");
    }
    const long n = static_cast<long>(m_order.size());
    long start = m_nPos;
    // At EOF there is no row to test, so a backward search starts at the last one; the forward
    // case below treats BOF the same way.
    if (nSearchDirection == searchBackward && start >= n) {
        start = n - 1;
    }
    if (nSearchDirection == searchForward && start < 0) {
        start = 0;
    }
    m_nPos = FindFrom(start, nSearchDirection);
    m_bCurDeleted = false;
    FillBinding();
    if (m_nPos >= 0 && m_nPos < n) {
        // The row number is stored, not the place in the view, so FindNext can pick up at the same
        // row after a new sort.
        m_foundPosition = static_cast<long>(m_order[static_cast<std::size_t>(m_nPos)]);
        return true;
    }
    return false;
}

// MoveFirst throws on an empty recordset, so in that case there is an exception and not a false
// result.
bool CADORecordset::FindFirst(const std::string& lpFind)
{
    MoveFirst();
    return Find(lpFind, searchForward);
}

// Repeats the last search beyond the row found before. That row is the starting point even if the
// position has moved since.
bool CADORecordset::FindNext()
{
    RequireOpen();
    Materialise();
    if (plat::TrimBlanks(m_strFind).empty()) {
        throw CADOException(AdoCode::ArgumentsWrong, kSource, "There are no search criteria.");
    }
    const long n = static_cast<long>(m_order.size());
    const int dir = m_nSearchDirection == searchForward ? searchForward : searchBackward;
    // With m_order 4, 1, 7 and row 1 found last, the index is 1 and a forward search goes on at
    // index 2. If the row has left the view, the current position serves instead.
    long from = IndexOfRow(m_foundPosition);
    if (from < 0) {
        from = m_nPos;
    }
    m_nPos = FindFrom(from + dir, dir);
    m_bCurDeleted = false;
    FillBinding();
    if (m_nPos >= 0 && m_nPos < n) {
        m_foundPosition = static_cast<long>(m_order[static_cast<std::size_t>(m_nPos)]);
        return true;
    }
    return false;
}

// Returns to the row whose number was saved earlier. A negative number means that none was saved,
// which gives false; a saved row no longer in the view throws.
bool CADORecordset::SetBookmark()
{
    if (m_savedBookmark < 0) {
        return false;
    }
    RequireOpen();
    Materialise();
    long i = IndexOfRow(m_savedBookmark);
    if (i < 0) {
        ThrowNoCurrent();
    }
    m_nPos = i;
    m_bCurDeleted = false;
    FillBinding();
    return true;
}

bool CADORecordset::SetFilter(const std::string& strFilter)
{
    return ChangeView(m_strFilter, strFilter);
}

bool CADORecordset::SetSort(const std::string& strCriteria)
{
    return ChangeView(m_strSort, strCriteria);
}

// Changes the filter or the sort, whichever string is passed by reference, and rebuilds the view.
// If that fails, the former text is put back, and since ApplyView replaces m_order only at its
// end, the former view stays too.
bool CADORecordset::ChangeView(std::string& setting, const std::string& value)
{
    const std::string old = setting;
    try {
        RequireOpen();
        // Must come before the assignment: settling a stream may run the statement again, and
        // OpenRows clears both settings, which would wipe the new value.
        Materialise();
        setting = value;
        ApplyView();
        return true;
    } catch (const CADOException& e) {
        setting = old;
        dump_com_error(e);
        return false;
    }
}

// ------------------------------------------------------------------------------------------------
// columns

template <class K, class Read> bool CADORecordset::GetField(const K& key, Read read)
{
    // Common path of the field getters: finds row and column, then lets the given function
    // convert. A missing row or column is stored as an error and gives false. A conversion that
    // merely returns false stores no error.
    try {
        const std::size_t row = CurrentRow();
        const int col = ColumnIndex(key);
        return read(row, static_cast<std::size_t>(col));
    } catch (const CADOException& e) {
        dump_com_error(e);
        return false;
    }
}

// Produces the getter by name and the getter by index for one output type; both go through
// GetField and differ only in the key.
#define NV_ADO_GET(TYPE, CONVERT)                                                                            \
    bool CADORecordset::GetFieldValue(const std::string& key, TYPE& out)                                     \
    {                                                                                                        \
        return GetField(                                                                                     \
            key, [&](std::size_t row, std::size_t col) { return CONVERT(m_pRows->Value(row, col), out); });  \
    }                                                                                                        \
    bool CADORecordset::GetFieldValue(int key, TYPE& out)                                                    \
    {                                                                                                        \
        return GetField(                                                                                     \
            key, [&](std::size_t row, std::size_t col) { return CONVERT(m_pRows->Value(row, col), out); });  \
    }

namespace {
// Succeeds for Null as well, which is what lets IsFieldNull and IsFieldEmpty see such a value at
// all.
bool CopyVariant(const Variant& v, Variant& out)
{
    out = v;
    return true;
}
} // namespace

NV_ADO_GET(int, AdoConvert::ToInt)
NV_ADO_GET(long, AdoConvert::ToLong)
NV_ADO_GET(unsigned long, AdoConvert::ToULong)
NV_ADO_GET(double, AdoConvert::ToDouble)
NV_ADO_GET(bool, AdoConvert::ToBool)
NV_ADO_GET(plat::DateTime, AdoConvert::ToDate)
NV_ADO_GET(COleCurrency, AdoConvert::ToCurrency)
NV_ADO_GET(Variant, CopyVariant)
#undef NV_ADO_GET

bool CADORecordset::GetFieldValue(const std::string& lpFieldName, std::string& strValue,
                                  const std::string& strDateFormat)
{
    return GetField(lpFieldName, [&](std::size_t row, std::size_t col) {
        return m_pRows->Text(row, col, strValue, strDateFormat);
    });
}

bool CADORecordset::GetFieldValue(int nIndex, std::string& strValue, const std::string& strDateFormat)
{
    return GetField(nIndex, [&](std::size_t row, std::size_t col) {
        return m_pRows->Text(row, col, strValue, strDateFormat);
    });
}

bool CADORecordset::IsFieldNull(const std::string& lpFieldName)
{
    Variant v;
    // False can also mean that the field could not be read, since GetFieldValue reports a missing
    // row or column that way.
    return GetFieldValue(lpFieldName, v) && v.IsNull();
}

bool CADORecordset::IsFieldNull(int nIndex)
{
    Variant v;
    return GetFieldValue(nIndex, v) && v.IsNull();
}

bool CADORecordset::IsFieldEmpty(const std::string& lpFieldName)
{
    Variant v;
    // Accepts both kinds of missing value, Null and an empty variant, while IsFieldNull accepts
    // Null alone.
    return GetFieldValue(lpFieldName, v) && (v.IsNull() || v.IsEmpty());
}

bool CADORecordset::IsFieldEmpty(int nIndex)
{
    Variant v;
    return GetFieldValue(nIndex, v) && (v.IsNull() || v.IsEmpty());
}

long CADORecordset::GetFieldCount() const
{
    RequireOpen();
    return static_cast<long>(m_pRows->ColumnCount());
}

// Stages a value for Update without touching the kept row, so reads still give the old value until
// then. The column number must already be checked.
bool CADORecordset::PutValue(int col, const Variant& v)
{
    if (m_nEditStatus == dbEditNone) {
        return false;
    }
    // An edit needs a current row and throws without one; a new row has none yet, so it is not
    // tested.
    if (m_nEditStatus == dbEdit) {
        CurrentRow();
    }
    const std::size_t n = m_pRows->ColumnCount();
    // The lists are sized at the first value after Edit. Until then their size differs from the
    // column count, which UpdatePending reads as "nothing staged".
    if (m_pending.size() != n) {
        m_pending.assign(n, Variant());
        m_pendingSet.assign(n, false);
    }
    m_pending[static_cast<std::size_t>(col)] = v;
    // The flag, not the value, decides whether a column is written, so setting a field to Null
    // differs from leaving it alone.
    m_pendingSet[static_cast<std::size_t>(col)] = true;
    return true;
}

template <class K> bool CADORecordset::Put(const K& key, const Variant& v)
{
    if (m_nEditStatus == dbEditNone) {
        return false; // nothing written without Edit or AddNew
    }
    try {
        return PutValue(ColumnIndex(key), v);
    } catch (const CADOException& e) {
        dump_com_error(e);
        return false;
    }
}

bool CADORecordset::PutFieldValue(const std::string& lpFieldName, const Variant& vtFld)
{
    return Put(lpFieldName, vtFld);
}

bool CADORecordset::PutFieldValue(int nIndex, const Variant& vtFld)
{
    return Put(nIndex, vtFld);
}

namespace {
// An empty text is written as Null, not as a text of length zero; the text setters all go through
// here.
Variant TextValue(const std::string& s)
{
    return s.empty() ? Variant::Null() : Variant::Text(s);
}
// Uses the narrower kind when the value fits: 5 becomes an I4, while 3000000000, where long has 64
// bits, becomes an I8.
Variant LongValue(long v)
{
    if (v >= INT32_MIN && v <= INT32_MAX) {
        return Variant::I4(static_cast<std::int32_t>(v));
    }
    return Variant::I8(v);
}
// Values up to 4294967295 stay unsigned 32-bit; larger ones are handed over as I8.
Variant ULongValue(unsigned long v)
{
    if (v <= UINT32_MAX) {
        return Variant::UI4(static_cast<std::uint32_t>(v));
    }
    return Variant::I8(static_cast<std::int64_t>(v));
}
// A date that is not valid is stored as Null.
Variant DateValue(const plat::DateTime& t)
{
    return t.IsValid() ? Variant::Date(t.ToOleDate()) : Variant::Null();
}
} // namespace

bool CADORecordset::SetFieldValue(const std::string& k, const std::string& v)
{
    return Put(k, TextValue(v));
}
bool CADORecordset::SetFieldValue(int k, const std::string& v)
{
    return Put(k, TextValue(v));
}
bool CADORecordset::SetFieldValue(const std::string& k, const char* v)
{
    // A null pointer is taken as an empty text and so ends up as Null.
    return Put(k, TextValue(v ? v : ""));
}
bool CADORecordset::SetFieldValue(int k, const char* v)
{
    return Put(k, TextValue(v ? v : ""));
}
bool CADORecordset::SetFieldValue(const std::string& k, int v)
{
    return Put(k, Variant::I4(v));
}
bool CADORecordset::SetFieldValue(int k, int v)
{
    return Put(k, Variant::I4(v));
}
bool CADORecordset::SetFieldValue(const std::string& k, long v)
{
    return Put(k, LongValue(v));
}
bool CADORecordset::SetFieldValue(int k, long v)
{
    return Put(k, LongValue(v));
}
bool CADORecordset::SetFieldValue(const std::string& k, unsigned int v)
{
    return Put(k, Variant::UI4(v));
}
bool CADORecordset::SetFieldValue(int k, unsigned int v)
{
    return Put(k, Variant::UI4(v));
}
bool CADORecordset::SetFieldValue(const std::string& k, unsigned long v)
{
    return Put(k, ULongValue(v));
}
bool CADORecordset::SetFieldValue(int k, unsigned long v)
{
    return Put(k, ULongValue(v));
}
bool CADORecordset::SetFieldValue(const std::string& k, double v)
{
    return Put(k, Variant::R8(v));
}
bool CADORecordset::SetFieldValue(int k, double v)
{
    return Put(k, Variant::R8(v));
}
bool CADORecordset::SetFieldValue(const std::string& k, const plat::DateTime& v)
{
    return Put(k, DateValue(v));
}
bool CADORecordset::SetFieldValue(int k, const plat::DateTime& v)
{
    return Put(k, DateValue(v));
}
bool CADORecordset::SetFieldValue(const std::string& k, bool v)
{
    return Put(k, Variant::Bool(v));
}
bool CADORecordset::SetFieldValue(int k, bool v)
{
    return Put(k, Variant::Bool(v));
}
bool CADORecordset::SetFieldValue(const std::string& k, const COleCurrency& v)
{
    // An invalid amount is refused before anything is staged, so the column keeps its former
    // value; an amount with null status is a proper value and clears the field.
    if (v.GetStatus() == COleCurrency::invalid) {
        return false;
    }
    return Put(k, v.GetStatus() == COleCurrency::null ? Variant::Null() : Variant::Cy(v.m_cur));
}
bool CADORecordset::SetFieldValue(int k, const COleCurrency& v)
{
    if (v.GetStatus() == COleCurrency::invalid) {
        return false;
    }
    return Put(k, v.GetStatus() == COleCurrency::null ? Variant::Null() : Variant::Cy(v.m_cur));
}
bool CADORecordset::SetFieldValue(const std::string& k, const Variant& v)
{
    return Put(k, v);
}
bool CADORecordset::SetFieldValue(int k, const Variant& v)
{
    return Put(k, v);
}
bool CADORecordset::SetFieldEmpty(const std::string& k)
{
    // Stages an empty variant and marks the column as set, so it takes part in the write.
    return Put(k, Variant());
}
bool CADORecordset::SetFieldEmpty(int k)
{
    return Put(k, Variant());
}

namespace {
// Describes one column for callers that expect the ADO field properties. Type and size come from
// the declared type if there is one; the actual size is filled in only when there is a current
// row.
void FillInfo(const AdoRowSet& rs, int col, CADOFieldInfo* info, bool current, std::size_t row)
{
    // Also supplies the zero byte that ends the name, as at most size minus one bytes are copied
    // below.
    std::memset(info, 0, sizeof *info);
    const AdoColumn& c = rs.columns[static_cast<std::size_t>(col)];
    // The name, cut to 29 bytes without splitting a character.
    std::size_t n = std::min<std::size_t>(c.name.size(), sizeof info->m_strName - 1);
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character takes bytes
    // 28 and 29, the cut at 29 would split it, so n drops to 28.
    while (n > 0 && n < c.name.size() && (static_cast<unsigned char>(c.name[n]) & 0xC0) == 0x80) {
        --n;
    }
    std::memcpy(info->m_strName, c.name.data(), n);
    long size = 0;
    int type = AdoTypeFromDeclType(c.declType, &size);
    // A column without a declared type, such as an expression, is judged by the value in row 0. If
    // that is Null, the type found before stays.
    if (c.declType.empty() && rs.rowCount > 0) {
        switch (rs.Cell(0, static_cast<std::size_t>(col)).type) {
        case AdoCell::Integer:
            type = adInteger, size = 4;
            break;
        case AdoCell::Real:
            type = adDouble, size = 8;
            break;
        case AdoCell::Text:
            type = adVarWChar, size = 255;
            break;
        case AdoCell::Blob:
            type = adLongVarBinary, size = 1073741823;
            break;
        default:
            break;
        }
    }
    info->m_nType = static_cast<std::int16_t>(type);
    info->m_lDefinedSize = static_cast<std::int32_t>(size);
    long attrs = adFldIsNullable | adFldMayBeNull;
    // Only a column that comes from a table is marked updatable; whether a write is accepted is
    // decided separately by RequireWritable.
    if (!c.table.empty()) {
        attrs |= adFldUpdatable;
    }
    // Long texts and blobs are flagged as long, and types with a set width as fixed; short texts,
    // short binaries and variants get neither flag.
    if (type == adLongVarWChar || type == adLongVarBinary) {
        attrs |= adFldLong;
    } else if (type != adVarWChar && type != adVarBinary && type != adVariant) {
        attrs |= adFldFixed;
    }
    info->m_lAttributes = static_cast<std::int32_t>(attrs);
    if (current) {
        info->m_lSize = static_cast<std::int32_t>(rs.ActualSize(row, static_cast<std::size_t>(col)));
    }
}
} // namespace

bool CADORecordset::GetFieldInfo(const std::string& lpFieldName, CADOFieldInfo* fldInfo)
{
    const int col = ColumnIndex(lpFieldName);
    // Column details can be asked for at EOF or on an empty result too, so CurrentRow, which would
    // throw there, is called only when there is a row.
    const bool current = !IsEof() && !IsBof();
    FillInfo(*m_pRows, col, fldInfo, current, current ? CurrentRow() : 0);
    return true;
}

bool CADORecordset::GetFieldInfo(int nIndex, CADOFieldInfo* fldInfo)
{
    const int col = ColumnIndex(nIndex);
    const bool current = !IsEof() && !IsBof();
    FillInfo(*m_pRows, col, fldInfo, current, current ? CurrentRow() : 0);
    return true;
}

namespace {
// The bytes of a value for the chunk operations: texts and blobs as they are, other values as text.
bool ChunkBytes(const AdoRowSet& rs, std::size_t row, int col, std::string& out)
{
    const AdoCell& c = rs.Cell(row, static_cast<std::size_t>(col));
    if (c.type == AdoCell::Text || c.type == AdoCell::Blob) {
        out.assign(rs.Bytes(c));
        return true;
    }
    return rs.Text(row, static_cast<std::size_t>(col), out, "");
}
} // namespace

bool CADORecordset::GetChunk(const std::string& lpFieldName, std::string& strValue)
{
    return GetChunk(ColumnIndex(lpFieldName), strValue);
}

bool CADORecordset::GetChunk(int nIndex, std::string& strValue)
{
    // Looked up outside the try block, so an unknown column throws, whereas a missing row or an
    // unreadable value gives false.
    const int col = ColumnIndex(nIndex);
    try {
        // Read into a local text first, so the caller's string is unchanged when the call fails.
        std::string text;
        if (!ChunkBytes(*m_pRows, CurrentRow(), col, text)) {
            throw CADOException(AdoCode::TypeMismatch, kSource, "The value cannot be read as text.");
        }
        strValue = std::move(text);
        return true;
    } catch (const CADOException& e) {
        dump_com_error(e);
        return false;
    }
}

bool CADORecordset::GetChunk(const std::string& lpFieldName, unsigned char* pData, std::size_t nCapacity,
                             std::size_t* pnCopied)
{
    return GetChunk(ColumnIndex(lpFieldName), pData, nCapacity, pnCopied);
}

// Copies the whole value into the caller's buffer or nothing at all; a repeated call starts at the
// beginning again. With a capacity of 10 and a value of 25 bytes it returns false and sets the
// count to 25, so the caller can come back with enough room.
bool CADORecordset::GetChunk(int nIndex, unsigned char* pData, std::size_t nCapacity, std::size_t* pnCopied)
{
    const int col = ColumnIndex(nIndex);
    if (pnCopied) {
        *pnCopied = 0;
    }
    try {
        std::string bytes;
        if (!ChunkBytes(*m_pRows, CurrentRow(), col, bytes)) {
            throw CADOException(AdoCode::TypeMismatch, kSource, "The value cannot be read as bytes.");
        }
        if (bytes.size() > nCapacity || (!pData && !bytes.empty())) {
            if (pnCopied) {
                *pnCopied = bytes.size();
            }
            throw CADOException(AdoCode::ArgumentsWrong, kSource,
                                "The buffer holds " + std::to_string(nCapacity) + " bytes; the value has " +
                                    std::to_string(bytes.size()) + ".");
        }
        // An empty value succeeds even with a null buffer, and memcpy must not be given a null
        // pointer.
        if (!bytes.empty()) {
            std::memcpy(pData, bytes.data(), bytes.size());
        }
        if (pnCopied) {
            *pnCopied = bytes.size();
        }
        return true;
    } catch (const CADOException& e) {
        dump_com_error(e);
        return false;
    }
}

bool CADORecordset::AppendChunk(const std::string& lpFieldName, const void* lpData, std::size_t nBytes)
{
    return AppendChunk(ColumnIndex(lpFieldName), lpData, nBytes);
}

// Adds bytes to the staged value of a column; Update writes the total. The stored value is not the
// starting point: with "abc" in the table, appending "de" and then "f" stages "def".
bool CADORecordset::AppendChunk(int nIndex, const void* lpData, std::size_t nBytes)
{
    const int col = ColumnIndex(nIndex);
    try {
        if (nBytes > 0 && !lpData) {
            throw CADOException(AdoCode::InvalidArg, kSource, "No bytes were given.");
        }
        // Starts an edit by itself when none is running. The current row is checked before Edit,
        // so a failure does not leave the object in edit mode.
        if (m_nEditStatus == dbEditNone) {
            Materialise();
            CurrentRow();
            Edit();
        }
        const std::size_t c = static_cast<std::size_t>(col);
        // The column type decides whether the bytes are staged as text or as binary data.
        const bool text = m_pRows->columns[c].vt == VT_BSTR;
        std::string data;
        // Only a value staged in this edit is continued; the size test covers the first call, when
        // the lists are still empty.
        if (m_pending.size() == m_pRows->ColumnCount() && m_pendingSet[c]) {
            const Variant& old = m_pending[c];
            if (old.vt() == VT_BSTR) {
                data = old.bstrVal();
            } else {
                data.assign(old.bytes().begin(), old.bytes().end());
            }
        }
        data.append(static_cast<const char*>(lpData), nBytes);
        return PutValue(col, text ? Variant::Text(data)
                                  : Variant::Bytes(std::vector<std::uint8_t>(data.begin(), data.end())));
    } catch (const CADOException& e) {
        dump_com_error(e);
        return false;
    }
}

// Joins rows into one text, starting at the current row and moving past each row it takes. A
// separator also follows the last row. Empty separators stand for tab and carriage return.
std::string CADORecordset::GetString(const std::string& lpCols, const std::string& lpRows, long numRows)
{
    RequireOpen();
    Materialise();
    const std::string colSep = lpCols.empty() ? "\t" : lpCols;
    const std::string rowSep = lpRows.empty() ? "\r" : lpRows;
    // Zero asks for all rows. The count may exceed what is left after the current position, and
    // the loop then stops at the end; a negative count yields an empty text.
    long count = numRows == 0 ? GetRecordCount() : numRows;
    if (m_nPos < 0) {
        m_nPos = 0;
    }
    if (IsEof()) {
        ThrowNoCurrent();
    }
    m_bCurDeleted = false;
    std::string out, cell;
    const std::size_t cols = m_pRows->ColumnCount();
    // The position itself is the loop variable: from m_nPos 1 with a count of 2 it ends at 3, so a
    // further call goes on from there.
    for (; count > 0 && m_nPos < static_cast<long>(m_order.size()); --count, ++m_nPos) {
        const std::size_t row = m_order[static_cast<std::size_t>(m_nPos)];
        for (std::size_t c = 0; c < cols; ++c) {
            if (c > 0) {
                out += colSep;
            }
            // Values without a text form are handled here: a currency goes through its number,
            // anything else gives its raw bytes.
            if (!m_pRows->Text(row, c, cell, "")) {
                Variant v = m_pRows->Value(row, c);
                double d = 0;
                if (v.vt() == VT_CY && AdoConvert::ToDouble(v, d)) {
                    cell = DblToStr(d, 20);
                } else {
                    cell.assign(v.bytes().begin(), v.bytes().end());
                }
            }
            out += cell;
        }
        out += rowSep;
    }
    FillBinding();
    return out;
}

// ------------------------------------------------------------------------------------------------
// editing

void CADORecordset::Edit()
{
    // A later Update reloads the written row into the kept rows, so the stream is settled now,
    // with the current row unchanged. A closed recordset is not refused here; Update does that.
    if (IsOpen()) {
        Materialise();
    }
    m_nEditStatus = dbEdit;
    m_pending.clear();
    m_pendingSet.clear();
}

// Begins a new row in m_pending only. The row set and the position stay as they are until Update,
// which is why CancelUpdate has no row to remove.
bool CADORecordset::AddNew()
{
    // Cleared first, so a throw from the next two calls leaves no edit in progress.
    m_nEditStatus = dbEditNone;
    RequireOpen();
    Materialise();
    m_pending.assign(m_pRows->ColumnCount(), Variant());
    m_pendingSet.assign(m_pRows->ColumnCount(), false);
    m_nEditStatus = dbEditNew;
    return true;
}

// Adds a row straight from a bound structure and writes it at once. A binding must have been set
// through RecordBinding before, or the call fails.
bool CADORecordset::AddNew(CADORecordBinding& pAdoRecordBinding)
{
    try {
        if (!m_pBinding) {
            throw CADOException(AdoCode::NotAllowed, kSource, "No record binding is set.");
        }
        std::vector<Variant> values; // taken before AddNew, which may refill the bound structure
        for (const auto& e : pAdoRecordBinding.Entries()) {
            values.push_back(ReadBound(e));
        }
        AddNew();
        for (std::size_t i = 0; i < values.size(); ++i) {
            PutValue(ColumnIndex(pAdoRecordBinding.Entries()[i].column), values[i]);
        }
    } catch (const CADOException& e) {
        m_nEditStatus = dbEditNone;
        dump_com_error(e);
        return false;
    }
    return Update();
}

// Forgets the staged values; the kept row never changed, so there is nothing to restore.
void CADORecordset::CancelUpdate()
{
    m_nEditStatus = dbEditNone;
    m_pending.clear();
    m_pendingSet.clear();
}

// Writes the staged values as an insert or an update and returns false on failure. With no edit in
// progress it does nothing and reports success.
bool CADORecordset::Update()
{
    if (m_nEditStatus == dbEditNone) {
        return true;
    }
    bool ok = false;
    try {
        RequireOpen();
        if (m_nEditStatus == dbEditNew) {
            InsertPending();
        } else {
            UpdatePending();
        }
        ok = true;
    } catch (const CADOException& e) {
        dump_com_error(e);
    }
    // The edit ends in either case, so after a failure the values have to be set again. The bound
    // structure is refilled only on success and otherwise keeps what the caller put there.
    CancelUpdate();
    if (ok) {
        FillBinding();
    }
    return ok;
}

// Must pass before any SQL is built from writeTable or idColumns, which are empty for read-only
// rows. The message carries the reason found at opening.
void CADORecordset::RequireWritable() const
{
    const AdoRowSet& rs = *m_pRows;
    if (rs.writeTable.empty()) {
        throw CADOException(AdoCode::NotAllowed, kSource,
                            "The recordset is read-only: " +
                                (rs.readOnlyReason.empty() ? std::string("its rows cannot be written back")
                                                           : rs.readOnlyReason) +
                                ".");
    }
}

// Builds the WHERE text that matches one row and appends its values to params. Markers are filled
// by position, so for an update the SET values must be in the list before this call. Two identity
// columns A and B give "A = ? AND B = ?".
std::string CADORecordset::IdentityCondition(std::size_t row, std::vector<Variant>& params) const
{
    const AdoRowSet& rs = *m_pRows;
    std::string where;
    for (std::size_t k = 0; k < rs.idCount; ++k) {
        const AdoCell& c = rs.IdCell(row, k);
        // In SQL a comparison with NULL by "=" matches no row, so such a row is refused with a
        // clear message.
        if (c.type == AdoCell::Null) {
            throw CADOException(AdoCode::NotAllowed, kSource,
                                "The current row has no identity in '" + rs.writeTable +
                                    "'; it cannot be written.");
        }
        where += (k > 0 ? " AND " : "") + rs.idColumns[k] + " = ?";
        params.push_back(CellValue(rs, c));
    }
    return where;
}

// Lists the shown columns first and the identity columns last, the order in which the opening
// select delivers them, because LoadRow reads both results alike. The origin is used since an
// alias is unknown to the table.
std::string CADORecordset::ReturningList() const
{
    const AdoRowSet& rs = *m_pRows;
    std::string list;
    for (const AdoColumn& c : rs.columns) {
        list += (list.empty() ? "" : ", ") + QuoteExactName(c.origin);
    }
    for (const std::string& id : rs.idColumns) {
        list += (list.empty() ? "" : ", ") + id;
    }
    return list;
}

// Runs an insert or update and loads the row it returns into the given slot, which picks up
// defaults and changed keys. False means that the statement touched no row.
bool CADORecordset::WriteAndReload(const std::string& sql, const std::vector<Variant>& params,
                                   std::size_t row)
{
    // Other recordsets still streaming on this connection take their rows now, before the table
    // changes under them.
    m_pConnection->SettleBeforeWrite();
    AdoStatement& stmt = m_pConnection->Prepare(sql);
    ResetOnExit reset{stmt};
    AdoConnection::BindAll(stmt, params);
    if (!stmt.Step()) {
        return false;
    }
    m_pRows->LoadRow(stmt, row); // the row as the table has it now, with its identity
    // Stepped to the end so that the statement completes before it is reset.
    while (stmt.Step()) {
    }
    return true;
}

void CADORecordset::InsertPending()
{
    AdoRowSet& rs = *m_pRows;
    const std::size_t n = rs.ColumnCount();
    if (m_pending.size() != n) {
        m_pending.assign(n, Variant());
        m_pendingSet.assign(n, false);
    }
    // Detached rows have no table behind them, so the values go straight into the row set and
    // columns not set become Null.
    if (m_bDetached) {
        std::vector<Variant> values(n, Variant::Null());
        for (std::size_t c = 0; c < n; ++c) {
            if (m_pendingSet[c]) {
                values[c] = m_pending[c];
            }
        }
        rs.AppendRow(values);
    } else {
        RequireWritable();
        const std::string table = QuoteExactName(rs.writeTable);
        std::string cols, marks;
        std::vector<Variant> params;
        for (std::size_t c = 0; c < n; ++c) {
            // Columns not set are left out of the statement, which lets the table apply its own
            // defaults to them.
            if (m_pendingSet[c]) {
                cols += (cols.empty() ? "" : ", ") + QuoteExactName(rs.columns[c].origin);
                marks += marks.empty() ? "?" : ", ?";
                params.push_back(m_pending[c]);
            }
        }
        // With NAME set out of NAME and PRICE, and identity ID, this gives, quoting aside, INSERT
        // INTO T (NAME) VALUES (?) RETURNING NAME, PRICE, ID.
        const std::string sql =
            (cols.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                          : "INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")") +
            " RETURNING " + ReturningList();
        // The slot must exist before the statement runs, as WriteAndReload loads into it.
        rs.AddRow();
        bool added = false;
        try {
            added = WriteAndReload(sql, params, rs.rowCount - 1);
        } catch (...) {
            // A failed insert leaves its slot behind, marked deleted, so ApplyView passes over it
            // and the other row numbers hold.
            rs.deleted[rs.rowCount - 1] = 1;
            throw;
        }
        if (!added) {
            rs.deleted[rs.rowCount - 1] = 1;
            throw CADOException(AdoCode::Fail, kSource, "The new row was not added.");
        }
    }
    // The new row goes to the end of the view and becomes current, whatever the filter and sort
    // say; the next ApplyView puts it in its proper place or hides it.
    m_order.push_back(static_cast<std::uint32_t>(rs.rowCount - 1));
    m_nPos = static_cast<long>(m_order.size()) - 1;
    m_bCurDeleted = false;
}

// Writes the staged columns of the current row. The WHERE uses the identity read with the row, so
// a key column can itself be changed: the old key finds the row, and RETURNING brings in the new
// one.
void CADORecordset::UpdatePending()
{
    const std::size_t row = CurrentRow();
    AdoRowSet& rs = *m_pRows;
    const std::size_t n = rs.ColumnCount();
    if (m_pending.size() != n) {
        return; // nothing was written
    }
    if (m_bDetached) {
        for (std::size_t c = 0; c < n; ++c) {
            if (m_pendingSet[c]) {
                rs.SetCell(row, c, m_pending[c]);
            }
        }
        return;
    }
    RequireWritable();
    std::string sets;
    std::vector<Variant> params;
    for (std::size_t c = 0; c < n; ++c) {
        if (m_pendingSet[c]) {
            sets += (sets.empty() ? "" : ", ") + QuoteExactName(rs.columns[c].origin) + " = ?";
            params.push_back(m_pending[c]);
        }
    }
    // An UPDATE without a SET list is not valid SQL, and there is nothing to change.
    if (sets.empty()) {
        return;
    }
    // No returned row means that nothing matched the identity any more, which is reported as an
    // error and leaves the kept row unchanged.
    const std::string where = IdentityCondition(row, params);
    if (!WriteAndReload("UPDATE " + QuoteExactName(rs.writeTable) + " SET " + sets + " WHERE " + where +
                            " RETURNING " + ReturningList(),
                        params, row)) {
        throw CADOException(
            AdoCode::Fail, kSource,
            "Row cannot be located for updating. It may have been deleted since it was read.");
    }
}

// Deletes the current row from the table and from the view. Failures are thrown, not returned as
// false, and leave the kept row in place. Any edit in progress is dropped.
bool CADORecordset::Delete()
{
    RequireOpen();
    Materialise();
    const std::size_t row = CurrentRow();
    if (!m_bDetached) {
        RequireWritable();
        std::vector<Variant> params;
        const std::string where = IdentityCondition(row, params);
        // Plain Execute is used because there is no row to load back; its count of affected rows
        // shows whether the row was still there.
        if (m_pConnection->Execute("DELETE FROM " + QuoteExactName(m_pRows->writeTable) + " WHERE " + where,
                                   params) == 0) {
            throw CADOException(
                AdoCode::Fail, kSource,
                "Row cannot be located for deleting. It may have been deleted since it was read.");
        }
    }
    // Marked, not erased, because m_order here and in recordsets sharing the rows refers to rows
    // by number.
    m_pRows->deleted[row] = 1;
    // Removing the entry leaves m_nPos on the following row, and the flag tells MoveNext that this
    // step is already made. After deleting the last row m_nPos equals the size, so the next move
    // gives EOF.
    m_order.erase(m_order.begin() + m_nPos);
    m_bCurDeleted = true;
    m_nEditStatus = dbEditNone;
    m_pending.clear();
    m_pendingSet.clear();
    return true;
}

#include "common/ado/AdoConnection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

#include "common/ado/JetSql.h"
#include "common/ado/ValueText.h"
#include "platform/DateTime.h"
#include "platform/Path.h"
#include "platform/Text.h"

namespace {

constexpr std::size_t kCacheSize = 48;

// The open connections of the process, so that a writer held up by a reading recordset of this
// same thread can have that recordset take its rows and let go of the file.
std::mutex g_openLock;
std::vector<AdoConnection*> g_open;
const char* const kSource = "SQLite";

// One spelling per file (links and "." / ".." resolved), so that connections to the same file
// under different spellings know each other.
std::string CanonicalPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) {
        return path;
    }
    std::string out(real);
    std::free(real);
    return out;
}

bool StartsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

} // namespace

AdoConnectionText ParseConnectionText(const std::string& text)
{
    AdoConnectionText out;
    const std::string t = plat::TrimBlanks(text);
    if (t.empty()) {
        return out;
    }
    const std::string lt = plat::ToLowerAscii(t);
    if (StartsWith(lt, "postgresql://") || StartsWith(lt, "postgres://")) {
        out.kind = AdoConnectionText::PostgreSql;
        return out;
    }
    bool pgKeys = false;
    std::size_t i = 0;
    while (i < t.size()) {
        // key
        std::size_t eq = t.find('=', i);
        std::size_t semi = t.find(';', i);
        if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
            i = semi == std::string::npos ? t.size() : semi + 1;
            continue;
        }
        std::string key = plat::ToLowerAscii(plat::TrimBlanks(t.substr(i, eq - i)));
        std::size_t v = eq + 1;
        while (v < t.size() && (t[v] == ' ' || t[v] == '\t')) {
            ++v;
        }
        std::string value;
        if (v < t.size() && (t[v] == '"' || t[v] == '\'')) {
            char q = t[v];
            std::size_t end = t.find(q, v + 1);
            if (end == std::string::npos) {
                end = t.size();
            }
            value = t.substr(v + 1, end - v - 1);
            std::size_t next = t.find(';', end);
            i = next == std::string::npos ? t.size() : next + 1;
        } else {
            std::size_t end = t.find(';', v);
            value = plat::TrimBlanks(t.substr(v, end == std::string::npos ? std::string::npos : end - v));
            i = end == std::string::npos ? t.size() : end + 1;
        }
        if (key == "provider") {
            out.provider = value;
        } else if (key == "data source" || key == "datasource" || key == "dbq") {
            out.dataSource = value;
        } else if (key == "driver") {
            if (plat::ToLowerAscii(value).find("postgres") != std::string::npos) {
                pgKeys = true;
            }
        } else if (key == "host" || key == "hostaddr" || key == "dbname" || key == "server") {
            pgKeys = true;
        }
    }
    const std::string p = plat::ToLowerAscii(out.provider);
    if (p.find("postgres") != std::string::npos || p.find("pgnp") != std::string::npos ||
        (out.provider.empty() && pgKeys && out.dataSource.empty())) {
        out.kind = AdoConnectionText::PostgreSql;
    } else if (StartsWith(p, "microsoft.jet.oledb") || StartsWith(p, "microsoft.ace.oledb") ||
               (p.empty() && !out.dataSource.empty())) {
        out.kind = AdoConnectionText::Jet;
    } else {
        out.kind = AdoConnectionText::Unknown;
    }
    return out;
}

std::string ResolveDataSource(const std::string& dataSource)
{
    if (plat::IsAbsoluteWinPath(dataSource)) {
        return plat::ResolveCase(plat::ToPosix(dataSource));
    }
    char cwd[4096];
    std::string base = getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
    return plat::Resolve(base, dataSource);
}

AdoConnection::~AdoConnection()
{
    try {
        Close();
    } catch (...) {
    }
}

void AdoConnection::Open(const std::string& connectionText, long timeoutSeconds)
{
    Close();
    const AdoConnectionText ct = ParseConnectionText(connectionText);
    switch (ct.kind) {
    case AdoConnectionText::Empty:
        throw CADOException(AdoCode::Fail, "ADODB.Connection", "The connection text is empty.");
    case AdoConnectionText::PostgreSql:
        throw CADOException(AdoCode::NotSupported, "ADODB.Connection",
                            "PostgreSQL connections are not supported by this program.");
    case AdoConnectionText::Unknown:
        throw CADOException(AdoCode::ProviderNotFound, "ADODB.Connection",
                            "Provider cannot be found: '" + ct.provider + "'.");
    case AdoConnectionText::Jet:
        break;
    }
    if (plat::TrimBlanks(ct.dataSource).empty()) {
        throw CADOException(AdoCode::Fail, kSource, "The connection text names no Data Source.");
    }
    const std::string path = ResolveDataSource(ct.dataSource);
    if (!plat::FileExists(path)) {
        throw CADOException(AdoCode::Fail, kSource, "Could not find file '" + ct.dataSource + "'.");
    }
    sqlite3* db = nullptr;
    // Never SQLITE_OPEN_CREATE: a missing file is an error. A connection is used on one thread.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : "cannot open";
        sqlite3_close_v2(db);
        throw CADOException(AdoCode::Fail, kSource, "Cannot open '" + ct.dataSource + "': " + msg);
    }
    sqlite3_extended_result_codes(db, 0);
    m_timeoutMs = timeoutSeconds > 0 ? timeoutSeconds * 1000 : 5000;
    sqlite3_busy_handler(db, &AdoConnection::BusyHandler, this);
    // A file that is not a database fails here rather than at the first statement.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        throw CADOException(AdoCode::Fail, kSource,
                            "Unrecognized database format '" + ct.dataSource + "': " + msg);
    }
    RegisterJetFunctions(db);
    m_db = db;
    m_path = CanonicalPath(path);
    m_transLevel = 0;
    m_owner = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(g_openLock);
    g_open.push_back(this);
}

bool AdoConnection::IsFileOpen(const std::string& path)
{
    const std::string canonical = CanonicalPath(path);
    std::lock_guard<std::mutex> lock(g_openLock);
    for (AdoConnection* c : g_open) {
        if (c->m_path == canonical) {
            return true;
        }
    }
    return false;
}

void AdoConnection::SettleThreadStreams()
{
    std::vector<AdoConnection*> mine;
    {
        std::lock_guard<std::mutex> lock(g_openLock);
        for (AdoConnection* c : g_open) {
            if (c->m_owner == std::this_thread::get_id() && !c->m_streams.empty()) {
                mine.push_back(c);
            }
        }
    }
    for (AdoConnection* c : mine) {
        c->SettleStreams();
    }
}

int AdoConnection::BusyHandler(void* selfPtr, int count)
{
    auto* self = static_cast<AdoConnection*>(selfPtr);
    if (count == 0) {
        // Readers of this thread on the same file first take their rows, then the write goes on.
        std::vector<AdoConnection*> others;
        {
            std::lock_guard<std::mutex> lock(g_openLock);
            for (AdoConnection* c : g_open) {
                if (c != self && c->m_owner == self->m_owner && c->m_path == self->m_path &&
                    !c->m_streams.empty()) {
                    others.push_back(c);
                }
            }
        }
        for (AdoConnection* c : others) {
            c->SettleStreams();
        }
        if (!others.empty()) {
            return 1;
        }
    }
    // Otherwise wait, as the engine's own busy timeout does.
    static const int delays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int n = static_cast<int>(sizeof delays / sizeof delays[0]);
    long waited = 0;
    for (int i = 0; i < std::min(count, n); ++i) {
        waited += delays[i];
    }
    if (count >= n) {
        waited += static_cast<long>(count - n + 1) * 100;
    }
    if (waited >= self->m_timeoutMs) {
        return 0;
    }
    const int delay = count < n ? delays[count] : 100;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(delay, self->m_timeoutMs - waited)));
    return 1;
}

void AdoConnection::ClearCache()
{
    for (auto& e : m_cache) {
        sqlite3_finalize(e.second.stmt);
    }
    m_cache.clear();
    m_lru.clear();
}

void AdoConnection::AddStream(IAdoReader* rs)
{
    m_streams.push_back(rs);
}

void AdoConnection::RemoveStream(IAdoReader* rs)
{
    for (std::size_t i = 0; i < m_streams.size(); ++i) {
        if (m_streams[i] == rs) {
            m_streams.erase(m_streams.begin() + static_cast<long>(i));
            return;
        }
    }
}

void AdoConnection::SettleStreams()
{
    const std::vector<IAdoReader*> streams = m_streams;
    for (IAdoReader* rs : streams) {
        rs->KeepRows();
    }
}

void AdoConnection::SettleBeforeWrite()
{
    // Readers of this thread on the same file, on this and on other connections, take their rows
    // first: a reader at its end holds no lock, so the engine would not stop this write for it.
    std::vector<AdoConnection*> same;
    {
        std::lock_guard<std::mutex> lock(g_openLock);
        for (AdoConnection* c : g_open) {
            if (c != this && c->m_owner == std::this_thread::get_id() && c->m_path == m_path &&
                !c->m_streams.empty()) {
                same.push_back(c);
            }
        }
    }
    for (AdoConnection* c : same) {
        c->SettleStreams();
    }
    SettleStreams();
}

void AdoConnection::Close()
{
    if (!m_db) {
        return;
    }
    const std::vector<IAdoReader*> streams = m_streams;
    for (IAdoReader* rs : streams) {
        rs->StopReading();
    }
    m_streams.clear();
    {
        std::lock_guard<std::mutex> lock(g_openLock);
        g_open.erase(std::remove(g_open.begin(), g_open.end(), this), g_open.end());
    }
    ClearCache();
    if (m_transLevel > 0 && !sqlite3_get_autocommit(m_db)) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3* db = m_db;
    m_db = nullptr;
    m_transLevel = 0;
    m_path.clear();
    if (sqlite3_close_v2(db) != SQLITE_OK) {
        throw CADOException(AdoCode::Fail, kSource, "The database could not be closed.");
    }
}

void AdoConnection::RequireOpen() const
{
    if (!m_db) {
        throw CADOException(AdoCode::ObjectClosed, "ADODB.Connection",
                            "Operation is not allowed when the object is closed.");
    }
}

void AdoConnection::ThrowEngineError(const std::string& context) const
{
    if (!m_db) {
        RequireOpen();
    }
    const int rc = sqlite3_errcode(m_db);
    const std::string msg = sqlite3_errmsg(m_db);
    std::uint32_t code = AdoCode::Fail;
    switch (rc & 0xFF) {
    case SQLITE_ERROR:
        code = msg.find("no such table") != std::string::npos ? AdoCode::NoSuchTable : AdoCode::Syntax;
        break;
    case SQLITE_CONSTRAINT:
        code = AdoCode::Integrity;
        break;
    case SQLITE_NOMEM:
        code = AdoCode::OutOfMemory;
        break;
    case SQLITE_MISMATCH:
        code = AdoCode::TypeMismatch;
        break;
    default:
        code = AdoCode::Fail;
        break;
    }
    throw CADOException(code, kSource, context.empty() ? msg : context + ": " + msg);
}

sqlite3_stmt* AdoConnection::Prepare(const std::string& sql)
{
    RequireOpen();
    auto it = m_cache.find(sql);
    if (it != m_cache.end()) {
        m_lru.splice(m_lru.begin(), m_lru, it->second.lru);
        sqlite3_stmt* s = it->second.stmt;
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return s;
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                &stmt, &tail);
    if (rc != SQLITE_OK) {
        ThrowEngineError();
    }
    if (!stmt) {
        throw CADOException(AdoCode::Syntax, kSource, "The statement is empty.");
    }
    if (tail && !plat::TrimBlanks(tail).empty()) {
        sqlite3_finalize(stmt);
        throw CADOException(AdoCode::Syntax, kSource, "Characters found after end of SQL statement.");
    }
    if (m_cache.size() >= kCacheSize) {
        auto old = m_cache.find(m_lru.back());
        sqlite3_finalize(old->second.stmt);
        m_cache.erase(old);
        m_lru.pop_back();
    }
    m_lru.push_front(sql);
    m_cache.emplace(sql, CacheEntry{stmt, m_lru.begin()});
    return stmt;
}

long AdoConnection::Execute(const std::string& sql, const std::vector<Variant>& params)
{
    RequireOpen();
    SettleBeforeWrite();
    std::string rewritten, error;
    if (!RewriteJetSql(sql, rewritten, error)) {
        throw CADOException(AdoCode::Syntax, kSource, error);
    }
    if (plat::TrimBlanks(rewritten).empty()) {
        throw CADOException(AdoCode::Syntax, kSource, "The statement is empty.");
    }
    sqlite3_stmt* stmt = Prepare(rewritten);
    if (static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt)) != params.size()) {
        throw CADOException(AdoCode::ArgumentsWrong, kSource,
                            "The statement takes " + std::to_string(sqlite3_bind_parameter_count(stmt)) +
                                " parameters, " + std::to_string(params.size()) + " were given.");
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        BindVariant(stmt, static_cast<int>(i + 1), params[i]);
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        sqlite3_reset(stmt);
        ThrowEngineError();
    }
    long changes = sqlite3_changes(m_db);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return changes;
}

long long AdoConnection::DataVersion()
{
    sqlite3_stmt* stmt = Prepare("PRAGMA data_version");
    const int rc = sqlite3_step(stmt);
    const long long version = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_reset(stmt);
    if (rc != SQLITE_ROW) {
        ThrowEngineError();
    }
    return version;
}

long AdoConnection::BeginTrans()
{
    RequireOpen();
    SettleBeforeWrite();
    if (m_transLevel > 0 && sqlite3_get_autocommit(m_db)) {
        m_transLevel = 0; // the engine ended the transaction on its own (e.g. a full disk)
    }
    std::string sql =
        m_transLevel == 0 ? std::string("BEGIN") : "SAVEPOINT nv_sp" + std::to_string(m_transLevel + 1);
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        ThrowEngineError("BeginTrans");
    }
    return ++m_transLevel;
}

long AdoConnection::CommitTrans()
{
    RequireOpen();
    SettleBeforeWrite();
    if (m_transLevel == 0) {
        throw CADOException(AdoCode::NotAllowed, "ADODB.Connection", "No transaction is active.");
    }
    if (sqlite3_get_autocommit(m_db)) {
        m_transLevel = 0;
        throw CADOException(AdoCode::Fail, kSource,
                            "The transaction was rolled back by the database engine.");
    }
    std::string sql =
        m_transLevel == 1 ? std::string("COMMIT") : "RELEASE nv_sp" + std::to_string(m_transLevel);
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        ThrowEngineError("CommitTrans");
    }
    --m_transLevel;
    return 0;
}

long AdoConnection::RollbackTrans()
{
    RequireOpen();
    SettleBeforeWrite();
    if (m_transLevel == 0) {
        throw CADOException(AdoCode::NotAllowed, "ADODB.Connection", "No transaction is active.");
    }
    if (sqlite3_get_autocommit(m_db)) {
        m_transLevel = 0; // already rolled back by the engine
        return 0;
    }
    std::string sql = m_transLevel == 1 ? std::string("ROLLBACK")
                                        : "ROLLBACK TO nv_sp" + std::to_string(m_transLevel) +
                                              "; RELEASE nv_sp" + std::to_string(m_transLevel);
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        ThrowEngineError("RollbackTrans");
    }
    --m_transLevel;
    return 0;
}

void BindVariant(sqlite3_stmt* stmt, int index, const Variant& v)
{
    switch (v.vt()) {
    case VT_EMPTY:
    case VT_NULL:
        sqlite3_bind_null(stmt, index);
        break;
    case VT_BOOL:
        sqlite3_bind_int(stmt, index, v.boolVal() ? 1 : 0);
        break;
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
    case VT_UI8:
        sqlite3_bind_int64(stmt, index, v.llVal());
        break;
    case VT_R4:
    case VT_R8:
        sqlite3_bind_double(stmt, index, v.dblVal());
        break;
    case VT_CY:
        if (v.cyVal() % 10000 == 0) {
            sqlite3_bind_int64(stmt, index, v.cyVal() / 10000);
        } else {
            sqlite3_bind_double(stmt, index, static_cast<double>(v.cyVal()) / 10000.0);
        }
        break;
    case VT_DECIMAL: {
        std::string t = v.decVal().ToText();
        sqlite3_bind_text(stmt, index, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        break;
    }
    case VT_DATE: {
        plat::DateTime dt = plat::DateTime::FromOleDate(v.date());
        if (!dt.IsValid()) {
            sqlite3_bind_null(stmt, index);
        } else {
            std::string t = dt.Format("%Y-%m-%d %H:%M:%S");
            sqlite3_bind_text(stmt, index, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        }
        break;
    }
    case VT_BSTR:
        sqlite3_bind_text(stmt, index, v.bstrVal().c_str(), static_cast<int>(v.bstrVal().size()),
                          SQLITE_TRANSIENT);
        break;
    default:
        sqlite3_bind_blob(stmt, index, v.bytes().data(), static_cast<int>(v.bytes().size()),
                          SQLITE_TRANSIENT);
        break;
    }
}

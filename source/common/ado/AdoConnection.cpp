#include "common/ado/AdoConnection.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

#include "common/ado/AdoPgBackend.h"
#include "common/ado/AdoSqliteBackend.h"
#include "common/ado/ConnectionText.h"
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
    if (ConnectionFormOf(t) != ConnectionForm::Ado) {
        out.kind = AdoConnectionText::PostgreSql; // libpq's own forms
        return out;
    }
    bool pgKeys = false;
    for (const ConnectionPair& pair : ParseAdoConnectionText(t)) {
        const std::string key = plat::ToLowerAscii(pair.key);
        const std::string& value = pair.value;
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

namespace {

bool IsPasswordKey(std::string_view key)
{
    const std::string k = plat::ToLowerAscii(plat::TrimBlanks(key));
    return k == "pwd" || (k.size() >= 8 && k.compare(k.size() - 8, 8, "password") == 0);
}

// Every password value of the pairs replaced by "***".
std::string MaskPairs(const std::string& t, const std::vector<ConnectionPair>& pairs)
{
    std::string out;
    std::size_t at = 0;
    for (const ConnectionPair& p : pairs) {
        if (IsPasswordKey(p.key) && p.valueBegin >= at && p.valueEnd <= t.size()) {
            out.append(t, at, p.valueBegin - at);
            out += "***";
            at = p.valueEnd;
        }
    }
    out.append(t, at, std::string::npos);
    return out;
}

// postgresql://user:password@host/db?password=...
std::string MaskUri(const std::string& t)
{
    std::string out = t;
    const std::size_t scheme = out.find("://");
    const std::size_t authEnd = out.find_first_of("/?", scheme + 3);
    const std::size_t at = out.rfind('@', authEnd == std::string::npos ? std::string::npos : authEnd);
    if (at != std::string::npos && at > scheme) {
        const std::size_t colon = out.find(':', scheme + 3);
        if (colon != std::string::npos && colon < at) {
            out.replace(colon + 1, at - colon - 1, "***");
        }
    }
    const std::size_t query = out.find('?');
    if (query == std::string::npos) {
        return out;
    }
    std::size_t p = query + 1;
    while (p < out.size()) {
        std::size_t amp = out.find('&', p);
        if (amp == std::string::npos) {
            amp = out.size();
        }
        const std::size_t eq = out.find('=', p);
        if (eq != std::string::npos && eq < amp && IsPasswordKey(std::string_view(out).substr(p, eq - p))) {
            out.replace(eq + 1, amp - eq - 1, "***");
            amp = eq + 4;
        }
        p = amp + 1;
    }
    return out;
}

} // namespace

std::string MaskConnectionPasswords(const std::string& text)
{
    const std::string lt = plat::ToLowerAscii(plat::TrimBlanks(text));
    if (StartsWith(lt, "postgresql://") || StartsWith(lt, "postgres://")) {
        return MaskUri(text);
    }
    if (ConnectionFormOf(text) == ConnectionForm::Keywords) {
        std::vector<ConnectionPair> pairs;
        std::string error;
        ParseKeywordConnectionText(text, pairs, error);
        return MaskPairs(text, pairs);
    }
    return MaskPairs(text, ParseAdoConnectionText(text));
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
        m_backend = std::make_unique<AdoPgBackend>(connectionText, timeoutSeconds);
        m_path.clear();
        m_transLevel = 0;
        m_owner = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> lock(g_openLock);
            g_open.push_back(this);
        }
        return;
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
    const long timeoutMs = timeoutSeconds > 0 ? timeoutSeconds * 1000 : 5000;
    m_backend = std::make_unique<AdoSqliteBackend>(path, ct.dataSource, timeoutMs,
                                                   [this] { return SettleOthersOnBusy(); });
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
        if (!c->m_path.empty() && c->m_path == canonical) {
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

bool AdoConnection::SettleOthersOnBusy()
{
    // Readers of this thread on the same file first take their rows, then the write goes on.
    std::vector<AdoConnection*> others;
    {
        std::lock_guard<std::mutex> lock(g_openLock);
        for (AdoConnection* c : g_open) {
            if (c != this && c->m_owner == m_owner && !m_path.empty() && c->m_path == m_path &&
                !c->m_streams.empty()) {
                others.push_back(c);
            }
        }
    }
    for (AdoConnection* c : others) {
        c->SettleStreams();
    }
    return !others.empty();
}

void AdoConnection::ClearCache()
{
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
    if (!m_path.empty()) {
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
    if (!m_backend) {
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
    std::unique_ptr<AdoBackend> backend = std::move(m_backend);
    m_transLevel = 0;
    m_path.clear();
    backend->Close(); // may throw: closing failed
}

void AdoConnection::RequireOpen() const
{
    if (!m_backend) {
        throw CADOException(AdoCode::ObjectClosed, "ADODB.Connection",
                            "Operation is not allowed when the object is closed.");
    }
}

AdoBackend& AdoConnection::Backend() const
{
    RequireOpen();
    return *m_backend;
}

std::string AdoConnection::Native(const std::string& sql) const
{
    std::string out, error;
    if (!m_backend->Rewrite(sql, out, error)) {
        throw CADOException(AdoCode::Syntax, m_backend->Name(), error);
    }
    return out;
}

AdoStatement& AdoConnection::Prepare(const std::string& sql)
{
    RequireOpen();
    auto it = m_cache.find(sql);
    if (it != m_cache.end()) {
        m_lru.splice(m_lru.begin(), m_lru, it->second.lru);
        AdoStatement& s = *it->second.stmt;
        s.Reset();
        s.ClearBindings();
        return s;
    }
    std::unique_ptr<AdoStatement> stmt = m_backend->Prepare(Native(sql), true);
    if (m_cache.size() >= kCacheSize) {
        m_cache.erase(m_lru.back());
        m_lru.pop_back();
    }
    m_lru.push_front(sql);
    auto& entry = m_cache[sql];
    entry.stmt = std::move(stmt);
    entry.lru = m_lru.begin();
    return *entry.stmt;
}

std::unique_ptr<AdoStatement> AdoConnection::PrepareOwn(const std::string& sql)
{
    RequireOpen();
    return m_backend->Prepare(Native(sql), false);
}

void AdoConnection::BindAll(AdoStatement& stmt, const std::vector<Variant>& params)
{
    const int want = stmt.ParameterCount();
    if (static_cast<std::size_t>(want) != params.size()) {
        throw CADOException(AdoCode::ArgumentsWrong, "ADODB.Command",
                            "The statement takes " + std::to_string(want) + " parameters, " +
                                std::to_string(params.size()) + " were given.");
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        stmt.Bind(static_cast<int>(i + 1), params[i]);
    }
}

long AdoConnection::Execute(const std::string& sql, const std::vector<Variant>& params)
{
    RequireOpen();
    SettleBeforeWrite();
    AdoStatement& stmt = Prepare(sql);
    BindAll(stmt, params);
    try {
        while (stmt.Step()) {
        }
    } catch (...) {
        stmt.Reset();
        stmt.ClearBindings();
        throw;
    }
    const long changes = static_cast<long>(m_backend->Changes());
    stmt.Reset();
    stmt.ClearBindings();
    return changes;
}

long long AdoConnection::DataVersion()
{
    return Backend().DataVersion();
}

namespace {
// The same error with the name of the transaction call in front of its text.
[[noreturn]] void Rethrow(const char* call, const CADOException& e)
{
    throw CADOException(e.GetCode(), e.GetSource(), std::string(call) + ": " + e.GetDescription());
}
} // namespace

long AdoConnection::BeginTrans()
{
    RequireOpen();
    SettleBeforeWrite();
    if (m_transLevel > 0 && !m_backend->InTransaction()) {
        m_transLevel = 0; // the engine ended the transaction on its own (e.g. a full disk)
    }
    const std::string sql =
        m_transLevel == 0 ? std::string("BEGIN") : "SAVEPOINT nv_sp" + std::to_string(m_transLevel + 1);
    try {
        m_backend->Run(sql);
    } catch (const CADOException& e) {
        Rethrow("BeginTrans", e);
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
    if (!m_backend->InTransaction()) {
        m_transLevel = 0;
        throw CADOException(AdoCode::Fail, m_backend->Name(),
                            "The transaction was rolled back by the database engine.");
    }
    const std::string sql =
        m_transLevel == 1 ? std::string("COMMIT") : "RELEASE nv_sp" + std::to_string(m_transLevel);
    try {
        m_backend->Run(sql);
    } catch (const CADOException& e) {
        Rethrow("CommitTrans", e);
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
    if (!m_backend->InTransaction()) {
        m_transLevel = 0; // already rolled back by the engine
        return 0;
    }
    const std::string sql = m_transLevel == 1 ? std::string("ROLLBACK")
                                              : "ROLLBACK TO nv_sp" + std::to_string(m_transLevel) +
                                                    "; RELEASE nv_sp" + std::to_string(m_transLevel);
    try {
        m_backend->Run(sql);
    } catch (const CADOException& e) {
        Rethrow("RollbackTrans", e);
    }
    --m_transLevel;
    return 0;
}

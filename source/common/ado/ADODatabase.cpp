/*
 * Wraps one AdoConnection, made in the constructor and reused by each Open, and adds the stored
 * connection text and the last error. Open and Execute turn a CADOException into a stored report
 * and false, whereas Close and the transaction calls let it through. The static functions work on
 * a database file by path, apart from any CADODatabase object, and hand failures back through
 * their result or an error text.
 */
#include "common/ado/ADODatabase.h"

#include "common/ado/ADORecordset.h"
#include "common/ado/AdoConnection.h"
#include "common/ado/AdoSqliteBackend.h"

CADODatabase::CADODatabase(bool reportErrors)
    : m_pConnection(std::make_shared<AdoConnection>()), m_bReport(reportErrors)
{
}

CADODatabase::~CADODatabase()
{
    // Close may throw, and an exception that leaves a destructor ends the program through
    // std::terminate.
    try {
        Close();
    } catch (...) {
        // A destructor reports nothing and never throws.
    }
    m_pConnection.reset();
    m_strConnection.clear();
    m_strLastError.clear();
    m_dwLastError = 0;
}

bool CADODatabase::Open(const std::string& lpstrConnection, const std::string&, const std::string&)
{
    try {
        // The old connection is closed before the new text is tried, so a failure does not bring
        // it back. If A is open and Open(B) fails to connect, A is closed, B is the stored text,
        // and a following Open("") tries B again.
        if (IsOpen()) {
            Close();
        }
        if (!lpstrConnection.empty()) {
            m_strConnection = lpstrConnection;
        }
        m_pConnection->Open(m_strConnection, m_nConnectionTimeout);
        return true;
    } catch (const CADOException& e) {
        dump_com_error(e);
        return false;
    }
}

void CADODatabase::SetRowBounds(const AdoRowBounds& bounds)
{
    // Bounds given while closed are dropped, not kept for later, so call this after Open.
    if (IsOpen()) {
        m_pConnection->Backend().SetRowBounds(bounds);
    }
}

void CADODatabase::Close()
{
    if (IsOpen()) {
        m_pConnection->Close();
    }
}

bool CADODatabase::IsOpen() const
{
    return m_pConnection && m_pConnection->IsOpen();
}

bool CADODatabase::Execute(const std::string& lpstrExec)
{
    try {
        m_nRecordsAffected = m_pConnection->Execute(lpstrExec);
        return true;
    } catch (const CADOException& e) {
        dump_com_error(e);
        return false;
    }
}

// The transaction calls skip dump_com_error: when one throws, GetLastError still shows the older
// failure and the reporter is not called.
long CADODatabase::BeginTrans()
{
    return m_pConnection->BeginTrans();
}

long CADODatabase::CommitTrans()
{
    return m_pConnection->CommitTrans();
}

long CADODatabase::RollbackTrans()
{
    return m_pConnection->RollbackTrans();
}

long CADODatabase::GetTransLevel() const
{
    return m_pConnection->TransLevel();
}

long CADODatabase::GetRecordCount(CADORecordset& rs)
{
    return rs.GetRecordCount();
}

void CADODatabase::dump_com_error(const CADOException& e)
{
    // The reporter gets this report alone; the connection text is added only to the stored error
    // text.
    const std::string report = AdoErrorReport("CADODataBase", e);
    m_strErrorDescription = e.GetDescription();
    // The connection text as given, but never its password.
    m_strLastError = "Connection String = " + MaskConnectionPasswords(GetConnectionString()) + "\n" + report;
    m_dwLastError = e.GetCode();
    if (m_bReport) {
        ReportAdoError(report);
    }
}

void SettleAdoReaders()
{
    AdoConnection::SettleThreadStreams();
}

namespace {

// How long file-level work waits for other connections to let go of a database file.
constexpr long kFileWorkWaitMs = 5000;

} // namespace

bool CADODatabase::BackupDatabase(const std::string& source, const std::string& destination,
                                  std::string& error)
{
    // Catching std::exception covers CADOException, which derives from it, as well as standard
    // library errors. There is no object here to hold a last error, so the text goes out through
    // the error argument.
    try {
        AdoConnection::SettleThreadStreams(); // this thread's readers let go of the file first
        return SqliteBackupTo(ResolveDataSource(source), ResolveDataSource(destination), kFileWorkWaitMs,
                              error);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

std::string CADODatabase::CheckDatabaseIntegrity(const std::string& path)
{
    try {
        return SqliteIntegrityProblem(ResolveDataSource(path), kFileWorkWaitMs);
    } catch (const std::exception& e) {
        return e.what();
    }
}

long CADODatabase::CountTables(const std::string& path)
{
    try {
        return SqliteTableCount(ResolveDataSource(path), kFileWorkWaitMs);
    } catch (const std::exception&) {
        // -1 keeps an unreadable file apart from a readable database with 0 tables.
        return -1;
    }
}

std::string CADODatabase::DatabaseFileProblem(const std::string& path)
{
    try {
        // Unlike the integrity check and the table count, this call is given no waiting time.
        return SqliteFileProblem(ResolveDataSource(path));
    } catch (const std::exception& e) {
        return e.what();
    }
}

bool CADODatabase::CreateDatabaseFile(const std::string& path, std::string& error)
{
    try {
        return SqliteCreateEmpty(ResolveDataSource(path), error);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

// Server synchronisation and the scheduled copy jobs: rows from the server (primary or
// secondary) into the backup databases, and the copy jobs between the local database and the
// server through the data grids. Every job runs alone: none starts while another holds the busy
// flag (the copy jobs share grid 5), and the synchronisation waits for the uploader too.
#include "common/scheduler/job/JobEngine.h"

namespace {

// Sets the busy flag for a job's run and clears it on every way out.
class BusyScope {
public:
    // Sets the flag without looking at its earlier state, so a job tests IsBusy() before it makes
    // a scope. A scope made while another job runs would clear that job's flag on leaving.
    explicit BusyScope(CSchedulerInfo& info) : m_info(info) { m_info.SetBusy(); }
    ~BusyScope() { m_info.ClearBusy(); }
    // Not copyable: a copy would clear the flag at its own end while the job still runs.
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    // Held by reference, so the scheduler info must outlive the scope.
    CSchedulerInfo& m_info;
};

} // namespace

// The lookup's result is ignored. The text starts empty, so a lookup that writes nothing gives an
// empty caption.
std::string CJobEngine::Caption(int32_t id) const
{
    std::string text;
    m_info.GetCaption(id, std::string(), text);
    return text;
}

// Picks the database server to read from, the primary before the secondary. The four outputs are
// written only when 1 is returned; on 0 they keep the caller's values.
int CJobEngine::SelectServerAddress(std::string& address, std::string& connection, int32_t& queryId,
                                    int& codeSet) const
{
    const _programsetting& p = m_info.GetProgramSetting();
    // A secondary server alone is enough only with a query of at least 1: no primary, a secondary
    // and query 0 gives 0. When a primary is set, the query number is not tested here.
    if (p.serverDbIp.empty() && (p.serverDbQuery < 1 || p.serverDbIp2.empty()))
        return 0;
    // The rows read from the server go into the backup database, so without its address there is
    // no use in choosing a server.
    if (p.backupDbIp.empty())
        return 0;
    // Without a checkIp hook each address counts as unreachable, and the selection ends with 0.
    auto check = [this](const std::string& ip) {
        return m_platform.checkIp ? m_platform.checkIp(1, ip, 0) : 0;
    };
    if (check(p.serverDbIp) >= 1) {
        address = p.serverDbIp;
        connection = p.serverDbConnect;
        queryId = p.serverDbQuery;
        codeSet = p.serverDbCodeSet;
        return 1;
    }
    if (p.serverDbIp2.empty() || check(p.serverDbIp2) == 0)
        return 0;
    address = p.serverDbIp2;
    connection = p.serverDbConnect2;
    // Both servers run the same query; only address, connection and code set differ.
    queryId = p.serverDbQuery;
    codeSet = p.serverDbCodeSet2;
    return 1;
}

int CJobEngine::LoadServerRows(const std::string& address, const std::string& connection, int32_t queryId,
                               int codeSet)
{
    return LoadGridFromDb(address, connection, queryId, codeSet, Grid(1));
}

int CJobEngine::LoadLocalRows(const std::string& address, const std::string& connection, int32_t queryId,
                              int codeSet)
{
    return LoadGridFromDb(address, connection, queryId, codeSet, Grid(2));
}

// No grid is passed here: RunServerDbSync loads grid 1 from the server and grid 2 from the local
// database before it calls this.
int CJobEngine::SaveGridToBackupDb(const std::string& address, const std::string& connection, int32_t queryId,
                                   int codeSet, int32_t readyQueryId)
{
    return UpdateDbFromGrid(address, connection, queryId, codeSet, readyQueryId, 0);
}

// The same update as for the backup database, but with 0 as the ready query.
int CJobEngine::SaveGridToAfterDb(const std::string& address, const std::string& connection, int32_t queryId,
                                  int codeSet)
{
    return UpdateDbFromGrid(address, connection, queryId, codeSet, 0, 0);
}

// Returns -2 when no server can be selected, 0 when the run is refused, the server gives no rows
// or the backup write returns 0, and otherwise 1, whether or not the follow-up database was
// written.
int CJobEngine::RunServerDbSync(int)
{
    // Tested before the scope below is made, since leaving that scope would clear a flag this run
    // did not set.
    if (m_info.IsBusy() || m_info.IsUploaderRunning())
        return 0;
    BusyScope busy(m_info);
    std::string address, connection;
    int32_t query = 0;
    int codeSet = 0;
    if (!SelectServerAddress(address, connection, query, codeSet))
        return -2;
    const _programsetting& p = m_info.GetProgramSetting();
    SetStatusText(0, Caption(116090));
    if (LoadServerRows(address, connection, query, codeSet) < 1)
        return 0;
    // The result is not tested: a local database that gives no rows does not stop the
    // synchronisation.
    LoadLocalRows(p.localDbIp, p.localDbConnect, p.localDbPluAllQuery, p.localDbCodeSet);
    if (SaveGridToBackupDb(p.backupDbIp, p.backupDbConnect, p.backupDbQuery, p.backupDbCodeSet,
                           p.backupReadyQuery) == 0)
        return 0;
    if (!p.backupAfterDbIp.empty()) {
        std::string afterAddress, afterConnection;
        const std::string& ip = p.backupAfterDbIp;
        // The follow-up database is configured by address and query only, so its connection is
        // borrowed from the known database with the same address. The order decides ties: if
        // server and backup share one address, the server's connection is used.
        if (ip == address) {
            afterAddress = address;
            afterConnection = connection;
        } else if (ip == p.backupDbIp) {
            afterAddress = p.backupDbIp;
            afterConnection = p.backupDbConnect;
        } else if (ip == p.localDbIp) {
            afterAddress = p.localDbIp;
            afterConnection = p.localDbConnect;
        }
        if (m_platform.checkIp && m_platform.checkIp(1, afterAddress, 0) != 0) {
            SetStatusText(0, Caption(116089));
            SaveGridToAfterDb(afterAddress, afterConnection, p.backupAfterQuery, 0);
        }
        Grid(2)->RemoveData(0, 0);
        Grid(1)->RemoveData(0, 0);
    }
    return 1;
}

// Shared gate of the copy jobs: the server must answer on its configured port and no job may be
// running. The network check comes first, so it is made even while another job is busy.
bool CJobEngine::CopyJobMayRun() const
{
    const std::string server = m_info.GetPropertyString(301024, 0, 0);
    const auto port = static_cast<std::uint16_t>(m_info.GetPropertyInt(301025, 0, 0));
    if (!m_platform.checkIp || m_platform.checkIp(1, server, port) < 1)
        return false;
    return !m_info.IsBusy();
}

int CJobEngine::SyncJobA(int type, int)
{
    // Cleared before the first early return, so a refused run does not show the stop reason of the
    // run before.
    m_copyStop = CopyStop::None;
    m_copyStopText.clear();
    if (!CopyJobMayRun())
        return -1;
    if (type != 1 && type != 2)
        return -1;
    BusyScope busy(m_info);
    const std::string local = m_info.GetPropertyString(301034, 0, 0);
    const std::string localDb = m_info.GetPropertyString(301038, 0, 0);
    const std::string server = m_info.GetPropertyString(301024, 0, 0);
    const std::string serverDb = m_info.GetPropertyString(301028, 0, 0);
    // Each type has its own three queries in the order load, insert, mark: type 1 reads properties
    // 301163 to 301165, type 2 reads 301166 to 301168.
    const int32_t load = m_info.GetPropertyInt(type == 1 ? 301163 : 301166, 0, 0);
    const int32_t insert = m_info.GetPropertyInt(type == 1 ? 301164 : 301167, 0, 0);
    const int32_t mark = m_info.GetPropertyInt(type == 1 ? 301165 : 301168, 0, 0);
    const std::string job = type == 1 ? "A1" : "A2";
    // First what a stopped run left; type 2 closes the rows its recovered marks marked.
    const int settled = SettleCopyBatches(serverDb, localDb, job, mark);
    // A failed settling ends the job before the load, so no new rows are copied on top of
    // unsettled batches.
    if (settled < 0)
        return -1;
    if (settled > 0 && type == 2)
        ExecuteQueryDefine(local, localDb, std::string(), m_info.GetPropertyInt(301206, 0, 0));
    CSchedulerData* grid = Grid(3);
    if (LoadGridFromDb(local, localDb, load, 0, grid) < 1)
        return -1;
    if (CopyRowsMarkingEach(server, serverDb, grid, insert, local, localDb, mark, job) != 0 && type == 2)
        ExecuteQueryDefine(local, localDb, std::string(), m_info.GetPropertyInt(301206, 0, 0));
    grid->RemoveData(0, 0);
    return -1;
}

// Returns 0 when the job may not run or nothing was loaded, -1 when settling fails, and otherwise
// the copy's own result.
int CJobEngine::SyncJobB(int, int)
{
    m_copyStop = CopyStop::None;
    m_copyStopText.clear();
    if (!CopyJobMayRun())
        return 0;
    BusyScope busy(m_info);
    const std::string local = m_info.GetPropertyString(301034, 0, 0);
    const std::string localDb = m_info.GetPropertyString(301038, 0, 0);
    const std::string serverDb = m_info.GetPropertyString(301028, 0, 0);
    // First what a stopped run left.
    const int settled = SettleCopyBatches(serverDb, localDb, "B", m_info.GetPropertyInt(301171, 0, 0));
    if (settled < 0)
        return -1;
    CSchedulerData* grid = Grid(4);
    if (LoadGridFromDb(local, localDb, m_info.GetPropertyInt(301169, 0, 0), 0, grid) < 1)
        return 0;
    // The rows the server holds (each marked), -1 when the copy could not start.
    const int held = CopyRowsMarkingEach(m_info.GetPropertyString(301024, 0, 0), serverDb, grid,
                                         m_info.GetPropertyInt(301170, 0, 0), local, localDb,
                                         m_info.GetPropertyInt(301171, 0, 0), "B");
    grid->RemoveData(0, 0);
    return held;
}

int CJobEngine::SyncJobC(int)
{
    if (!CopyJobMayRun())
        return 0;
    BusyScope busy(m_info);
    const std::string local = m_info.GetPropertyString(301034, 0, 0);
    const std::string localDb = m_info.GetPropertyString(301038, 0, 0);
    CSchedulerData* grid = Grid(5);
    if (LoadGridFromDb(local, localDb, m_info.GetPropertyInt(301177, 0, 0), 0, grid) < 1)
        return 0;
    // A row the send would change is not sent (and so not marked): it stays waiting.
    const int32_t insert = m_info.GetPropertyInt(301179, 0, 0);
    const int32_t update = m_info.GetPropertyInt(301180, 0, 0);
    _define_lq* head = nullptr;
    // The table comes from the insert query, or from the update query when no insert query is set.
    // Head is read only after the lookup has succeeded; otherwise the table is 0.
    const int table = m_info.GetQueryDefine(insert > 0 ? insert : update, std::string(), head)
                          ? GetDefineTableId(head->fourth)
                          : 0;
    const std::vector<bool> changed =
        RowsSentChanged(*grid, table, {insert, update, m_info.GetPropertyInt(301181, 0, 0)});
    const int written =
        WriteGridToDb(m_info.GetPropertyString(301024, 0, 0), m_info.GetPropertyString(301028, 0, 0), grid,
                      insert, update, m_info.GetPropertyInt(301178, 0, 0), 0, 0, &changed);
    if (written != 0) {
        SetStatusText(0, Caption(116089));
        // Writes the same grid back to the local database with insert query 0, so only the update
        // query of property 301181 is given. The grid must therefore stay filled until this is
        // done.
        WriteGridToDb(local, localDb, grid, 0, m_info.GetPropertyInt(301181, 0, 0), 0, 0, 241076);
    }
    grid->RemoveData(0, 0);
    // Nothing written (0, or -1: the write could not start) is no success.
    return written > 0 ? 1 : 0;
}

// The parameters are property ids, not query ids. The check property stands before insert and
// update here, but WriteGridToDb takes its query after them, so keep the two orders apart.
int CJobEngine::CopyServerToLocal(int32_t loadProperty, int32_t checkProperty, int32_t insertProperty,
                                  int32_t updateProperty)
{
    if (!CopyJobMayRun())
        return 0;
    BusyScope busy(m_info);
    CSchedulerData* grid = Grid(5);
    if (LoadGridFromDb(m_info.GetPropertyString(301024, 0, 0), m_info.GetPropertyString(301028, 0, 0),
                       m_info.GetPropertyInt(loadProperty, 0, 0), 0, grid) < 1)
        return 0;
    SetStatusText(0, Caption(116106));
    const int written = WriteGridToDb(
        m_info.GetPropertyString(301034, 0, 0), m_info.GetPropertyString(301038, 0, 0), grid,
        m_info.GetPropertyInt(insertProperty, 0, 0), m_info.GetPropertyInt(updateProperty, 0, 0),
        m_info.GetPropertyInt(checkProperty, 0, 0), 0, 0);
    grid->RemoveData(0, 0);
    // Both 0 and a negative result become 0, which lets RunExtraSyncJobs add the results up.
    return written > 0 ? 1 : 0;
}

int CJobEngine::SyncJobD(int)
{
    return CopyServerToLocal(kSyncJobDLoadQuery, 301185, 301186, 301187);
}

int CJobEngine::SyncJobE(int)
{
    // In parameter order: 301188 load, 301189 check, 301190 insert, 301191 update.
    return CopyServerToLocal(301188, 301189, 301190, 301191);
}

int CJobEngine::RunExtraSyncJobs(int)
{
    // No BusyScope is taken here: each job takes its own, and a flag already set would make
    // CopyJobMayRun refuse both. The second job runs even if the first returns 0, so the sum is 0,
    // 1 or 2, the number of jobs that wrote rows.
    const int d = SyncJobD(0);
    const int e = SyncJobE(0);
    return d + e;
}

int CJobEngine::IgnoreVariant(Variant, int, int)
{
    return 0;
}

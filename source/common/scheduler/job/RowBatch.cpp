/*
 * Writes rows through nested transactions on one connection: the outer level holds the batch, the
 * inner one the row being written. Row opens the levels as needed, runs the work and keeps it in
 * the pending list, and Commit ends the outer level and then runs the callbacks. If that commit
 * fails, WriteAlone runs each pending work a second time. The caller must call Commit after the
 * last row, because the destructor rolls back what is still open.
 */
#include "common/scheduler/job/RowBatch.h"

#include "common/ado/ADODatabase.h"
#include "common/ado/ADOException.h"

CRowBatch::CRowBatch(CADODatabase& db, int rowsPerBatch)
    : m_db(db), m_size(rowsPerBatch > 0 ? rowsPerBatch : 1)
{
}

CRowBatch::~CRowBatch()
{
    if (m_open)
        RollbackAll();
}

void CRowBatch::RollbackAll() noexcept
{
    // Errors are swallowed because the destructor calls this, and a throw from a noexcept function
    // would end the program.
    try {
        while (m_db.GetTransLevel() > 0)
            m_db.RollbackTrans();
    } catch (const CADOException&) {
    }
    m_open = false;
}

bool CRowBatch::Row(const Work& work, std::function<void()> onCommitted)
{
    if (!m_open) {
        m_db.BeginTrans();
        m_open = true;
    }
    if (m_db.BeginTrans() < 2) {
        // The engine ended the batch's transaction on its own: what it held is written again alone,
        // and the transaction just begun holds the batch from here on.
        std::vector<Pending> rows;
        rows.swap(m_pending);
        // Back to no open transaction, so that WriteAlone commits each row for real and not inside
        // an outer level.
        m_db.RollbackTrans();
        WriteAlone(rows);
        m_db.BeginTrans();
        m_db.BeginTrans();
    }
    bool kept = false;
    try {
        kept = work();
    } catch (const CADOException&) {
        try {
            m_db.RollbackTrans();
        } catch (const CADOException&) {
        }
        if (m_db.GetTransLevel() < 1)
            m_open = false;
        throw;
    }
    if (kept) {
        m_db.CommitTrans(); // releases the row's savepoint
        // The work is copied because it may run again later; anything it captures by reference
        // must live until the batch is committed.
        m_pending.push_back({work, std::move(onCommitted)});
    } else {
        m_db.RollbackTrans();
    }
    if (m_db.GetTransLevel() < 1) {
        // The row's failure took the batch's transaction with it.
        m_open = false;
        std::vector<Pending> rows;
        rows.swap(m_pending);
        WriteAlone(rows);
        return kept;
    }
    if (static_cast<int>(m_pending.size()) >= m_size)
        Commit();
    return kept;
}

void CRowBatch::Commit()
{
    if (!m_open)
        return;
    std::vector<Pending> rows;
    rows.swap(m_pending);
    try {
        m_db.CommitTrans();
        m_open = false;
    } catch (const CADOException& e) {
        m_error = e.GetDescription();
        // Must come before WriteAlone, whose commits would otherwise only close an inner level.
        RollbackAll();
        WriteAlone(rows);
        return;
    }
    for (Pending& row : rows)
        if (row.onCommitted)
            row.onCommitted();
}

void CRowBatch::WriteAlone(std::vector<Pending>& rows)
{
    for (Pending& row : rows) {
        bool stored = false;
        try {
            m_db.BeginTrans();
            if (row.work()) {
                m_db.CommitTrans();
                stored = true;
            } else {
                m_db.RollbackTrans();
            }
        } catch (const CADOException& e) {
            m_error = e.GetDescription();
            RollbackAll();
        }
        // The callback runs outside the try block, after the commit. A row whose work returns
        // false this time counts as lost too.
        if (stored) {
            if (row.onCommitted)
                row.onCommitted();
        } else {
            ++m_lost;
        }
    }
}

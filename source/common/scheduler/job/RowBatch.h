// Rows written in batches: one transaction holds a batch of rows and each row runs inside a
// savepoint of its own, so a row that fails rolls back only itself while the commit (and its wait
// for the disk) is paid once per batch. What the caller keeps about a stored row (counts, marks,
// records of done rows) is a step that runs once the row's batch is committed. When a batch's
// commit fails, each of its rows is written again in a transaction of its own, so a failure costs
// only the rows that fail by themselves, as it would with a transaction per row.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CADODatabase;

class CRowBatch {
public:
    // Rows committed together. Large enough that a commit's cost is spread thin; small enough that
    // a job stopped midway loses little work and other readers wait little.
    static constexpr int kRowsPerBatch = 2000;

    // A row's statements: true when they all went through (the row is kept), false to drop it.
    // Runs again, alone, when its batch fails to commit; may throw CADOException.
    using Work = std::function<bool()>;

    explicit CRowBatch(CADODatabase& db, int rowsPerBatch = kRowsPerBatch);
    // An open batch that was not committed is rolled back: its rows were never stored.
    ~CRowBatch();
    CRowBatch(const CRowBatch&) = delete;
    CRowBatch& operator=(const CRowBatch&) = delete;

    // Runs one row inside the batch; `onCommitted` runs once the row is committed. A full batch is
    // committed here. The row's own outcome; a CADOException from `work` is passed on after the
    // row's savepoint is rolled back.
    bool Row(const Work& work, std::function<void()> onCommitted = {});
    // Commits the open batch (rows that then fail alone are counted in LostRows).
    void Commit();

    // Rows that were kept by their work but could not be committed.
    int LostRows() const { return m_lost; }
    // The database's text of the last failed commit.
    const std::string& LastError() const { return m_error; }

private:
    struct Pending {
        Work work;
        std::function<void()> onCommitted;
    };
    void RollbackAll() noexcept;
    // Each pending row again in a transaction of its own.
    void WriteAlone(std::vector<Pending>& rows);

    CADODatabase& m_db;
    int m_size;
    bool m_open = false;
    int m_lost = 0;
    std::string m_error;
    std::vector<Pending> m_pending;
};

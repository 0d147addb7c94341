#pragma once
// The throwaway PostgreSQL cluster of the test run (started by the CTest fixture through
// tests/ado/pg-cluster, which writes the state file NV_PG_STATE names) and a database of its own
// for one test, made and dropped with raw libpq.
#include <string>

struct PgCluster {
    std::string dir; // the socket folder
    std::string port;
    std::string user;
    std::string password;
    std::string bin; // the server's programs
};
// False with `error` when no cluster runs for this test run.
bool ReadPgCluster(PgCluster& out, std::string& error);

class PgScratchDatabase {
public:
    explicit PgScratchDatabase(const PgCluster& cluster); // creates it; throws std::runtime_error
    ~PgScratchDatabase();                                 // drops it
    PgScratchDatabase(const PgScratchDatabase&) = delete;
    PgScratchDatabase& operator=(const PgScratchDatabase&) = delete;

    const std::string& Name() const { return m_name; }
    // The ADO form for the classes under test.
    std::string ConnectionText() const;
    // Raw libpq on a connection of its own: the first value of the first row ("<null>", "<none>",
    // "<error: ...>").
    std::string Scalar(const std::string& sql) const;
    // Raw libpq: runs statements; false with the server's text in `error`.
    bool Exec(const std::string& sql, std::string* error = nullptr) const;

private:
    std::string KeywordText(const std::string& database) const;

    PgCluster m_cluster;
    std::string m_name;
};

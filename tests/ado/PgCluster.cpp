/*
 * Reads the address of the running test cluster from a file of key=value lines and gives a test
 * its own database there. ReadPgCluster fills a PgCluster, the PgScratchDatabase constructor keeps
 * a copy and creates the database, and the destructor drops it. Their statements go through Run,
 * which opens a libpq connection for the call and closes it before returning, so temporary tables,
 * settings and open transactions do not last from one call to the next. Creating and dropping
 * happen while connected to the postgres database.
 */
#include "tests/ado/PgCluster.h"

#include <libpq-fe.h>

#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace {

std::string Run(const std::string& conninfo, const std::string& sql, bool scalar, bool* ok)
{
    PGconn* c = PQconnectdb(conninfo.c_str());
    std::string out;
    *ok = false;
    if (PQstatus(c) != CONNECTION_OK) {
        // The message belongs to the connection object, so it is copied before PQfinish frees it.
        out = std::string("<error: ") + PQerrorMessage(c) + ">";
        PQfinish(c);
        return out;
    }
    PGresult* r = PQexec(c, sql.c_str());
    const ExecStatusType s = PQresultStatus(r);
    if (s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK) {
        *ok = true;
        if (scalar) {
            out = PQntuples(r) == 0 ? "<none>" : (PQgetisnull(r, 0, 0) ? "<null>" : PQgetvalue(r, 0, 0));
        }
    } else {
        out = std::string("<error: ") + PQresultErrorMessage(r) + ">";
    }
    PQclear(r);
    PQfinish(c);
    return out;
}

// Writes a value in libpq's keyword syntax, which escapes with a backslash and not by doubling:
// a'b becomes 'a\'b'. The surrounding quotes let blanks and empty values through.
std::string Quoted(const std::string& v)
{
    std::string out = "'";
    for (char c : v) {
        if (c == '\'' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "'";
}

} // namespace

bool ReadPgCluster(PgCluster& out, std::string& error)
{
    std::ifstream f(NV_PG_STATE);
    if (!f) {
        error = std::string("no PostgreSQL cluster runs for this test run (") + NV_PG_STATE +
                " is missing; the CTest fixture ado_pg starts one)";
        return false;
    }
    std::string line;
    while (std::getline(f, line)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "NV_PG_SOCKET") {
            out.dir = value;
        } else if (key == "NV_PG_PORT") {
            out.port = value;
        } else if (key == "NV_PG_USER") {
            out.user = value;
        } else if (key == "NV_PG_PASSWORD") {
            out.password = value;
        } else if (key == "NV_PG_BIN") {
            out.bin = value;
        }
    }
    if (out.dir.empty() || out.password.empty()) {
        error = std::string("the PostgreSQL cluster's state file is incomplete: ") + NV_PG_STATE;
        return false;
    }
    return true;
}

PgScratchDatabase::PgScratchDatabase(const PgCluster& cluster) : m_cluster(cluster)
{
    static std::atomic<int> counter{0};
    std::random_device random;
    // The process id separates test programs running side by side, the counter separates databases
    // of one process. The name is all lower case, so using it unquoted in SQL does not change it.
    m_name = "nv_t" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" +
             std::to_string(random() % 100000);
    std::string error;
    if (!Exec("CREATE DATABASE " + m_name, &error)) {
        throw std::runtime_error("cannot create the test database: " + error);
    }
}

PgScratchDatabase::~PgScratchDatabase()
{
    bool ok = false;
    // FORCE ends sessions still connected, which would otherwise make the drop fail.
    Run(KeywordText("postgres"), "DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)", false, &ok);
}

std::string PgScratchDatabase::KeywordText(const std::string& database) const
{
    return "host=" + Quoted(m_cluster.dir) + " port=" + m_cluster.port + " user=" + Quoted(m_cluster.user) +
           " password=" + Quoted(m_cluster.password) + " dbname=" + Quoted(database) + " connect_timeout=10";
}

std::string PgScratchDatabase::ConnectionText() const
{
    return "Provider=PostgreSQL;Data Source=" + m_cluster.dir + ";Port=" + m_cluster.port +
           ";Initial Catalog=" + m_name + ";User ID=" + m_cluster.user + ";Password=" + m_cluster.password +
           ";";
}

std::string PgScratchDatabase::Scalar(const std::string& sql) const
{
    bool ok = false;
    return Run(KeywordText(m_name), sql, true, &ok);
}

bool PgScratchDatabase::Exec(const std::string& sql, std::string* error) const
{
    bool ok = false;
    // The constructor sets m_name before it creates the database, so the statement's prefix, not
    // an empty name, is what sends CREATE DATABASE to postgres.
    const std::string database = m_name.empty() || sql.rfind("CREATE DATABASE", 0) == 0 ? "postgres" : m_name;
    const std::string out = Run(KeywordText(database), sql, false, &ok);
    if (!ok && error) {
        *error = out;
    }
    return ok;
}

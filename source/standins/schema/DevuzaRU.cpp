// Exported functions of the database-schema library. One session at a time: the open database, its
// schema as read, the schema file as read and the last message, behind one lock.
#include "standins/schema/DevuzaRU.h"

#include "platform/CodePage.h"
#include "platform/Path.h"
#include "standins/schema/SchemaDatabase.h"
#include "standins/schema/SchemaFile.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace {

// The two loaded flags, not the contents, tell whether a schema may be used: a database without
// tables also reads as an empty CSchema. lastError carries failure messages as well as the list of
// differences, so it may hold text after a comparison that ran without trouble. The exported
// functions that use these members hold lock while they do.
struct SchemaSession {
    std::mutex lock;
    CSchemaDatabase db;
    CSchema dbSchema;
    bool dbSchemaLoaded = false;
    CSchema fileSchema;
    bool fileSchemaLoaded = false;
    std::string lastError;

    // Closes the database and forgets the tables read from it.
    void DropDatabase()
    {
        db.Close();
        dbSchema = {};
        dbSchemaLoaded = false;
    }
};

// The session is built on the first call, and the language makes that initialisation safe between
// threads. The exported functions call this inside Guarded, so an exception from the construction
// does not leave the library either.
SchemaSession& Session()
{
    static SchemaSession session;
    return session;
}

int CopyOut(const std::string& text, char* buffer, int capacity)
{
    if (!buffer || capacity < 1)
        return 0;
    // One byte is kept back for the terminating NUL: "abcdef" with capacity 4 is cut to "abc" and
    // 3 is returned. The length is that of the cut text, so a caller cannot learn from it how much
    // was lost.
    const std::string cut = plat::CutUtf8(text, static_cast<std::size_t>(capacity) - 1);
    std::memcpy(buffer, cut.data(), cut.size());
    buffer[cut.size()] = '\0';
    return static_cast<int>(cut.size());
}

// A path as the callers hand it over (Windows-shaped or POSIX) to the file on this system.
std::string ToLocalPath(const char* path)
{
    return plat::Resolve(plat::ProgramFolder(), path ? path : "");
}

std::string Join(const std::vector<CSchemaDifference>& diffs)
{
    std::string out;
    for (const CSchemaDifference& d : diffs) {
        if (!out.empty())
            out += "\n";
        out += d.Describe();
    }
    return out;
}

// Runs the body of an exported function and turns an exception into onException, the failure value
// of that function. The body's lock_guard is released while the stack unwinds, before the handler
// runs, so the handler can take the same non-recursive mutex again to store the message.
template <typename F> int Guarded(int onException, F&& body)
{
    try {
        return body();
    } catch (const std::exception& e) {
        // Locking or copying the message can throw too; the inner try keeps that inside, and the
        // caller then gets the failure code without a new message.
        try {
            SchemaSession& s = Session();
            std::lock_guard<std::mutex> guard(s.lock);
            s.lastError = e.what();
        } catch (...) {
        }
    } catch (...) {
    }
    return onException;
}

} // namespace

extern "C" {

int GetPathDocuments(char* buffer, int capacity)
{
    return Guarded(0, [&] { return CopyOut(plat::DocumentsRoot(), buffer, capacity); });
}

int OpenDatabase(const char* path, const char* connectSuffix)
{
    (void)connectSuffix; // the databases carry no password
    return Guarded(0, [&] {
        SchemaSession& s = Session();
        std::lock_guard<std::mutex> guard(s.lock);
        // Dropped before the path is looked at, so a refused or failed open leaves no database
        // open, not the previous one.
        s.DropDatabase();
        s.lastError.clear();
        if (!path || !*path) {
            s.lastError = "no database path";
            return 0;
        }
        return s.db.Open(ToLocalPath(path), s.lastError) ? 1 : 0;
    });
}

int LoadDbSchema(void)
{
    return Guarded(0, [&] {
        SchemaSession& s = Session();
        std::lock_guard<std::mutex> guard(s.lock);
        s.lastError.clear();
        // ReadSchema leaves dbSchema as it was when it fails; the cleared flag is what keeps those
        // older tables from being compared.
        s.dbSchemaLoaded = s.db.ReadSchema(s.dbSchema, s.lastError);
        return s.dbSchemaLoaded ? 1 : 0;
    });
}

int LoadSchemaFile(const char* schemaPath)
{
    return Guarded(0, [&] {
        SchemaSession& s = Session();
        std::lock_guard<std::mutex> guard(s.lock);
        s.lastError.clear();
        // Cleared first, so that after a failed load the earlier schema file no longer counts as
        // loaded.
        s.fileSchemaLoaded = false;
        if (!schemaPath || !*schemaPath) {
            s.lastError = "no schema file path";
            return 0;
        }
        s.fileSchemaLoaded = CSchemaFile::Load(ToLocalPath(schemaPath), s.fileSchema, s.lastError);
        return s.fileSchemaLoaded ? 1 : 0;
    });
}

int CompareDbAndSchema(void)
{
    // An exception gives -2, never 0, so it cannot pass for agreement.
    return Guarded(-2, [&] {
        SchemaSession& s = Session();
        std::lock_guard<std::mutex> guard(s.lock);
        s.lastError.clear();
        if (!s.dbSchemaLoaded || !s.fileSchemaLoaded) {
            s.lastError =
                !s.dbSchemaLoaded ? "the database schema is not loaded" : "no schema file is loaded";
            return -2;
        }
        // The direction matters: the file's schema is the one asked, so extra tables in the
        // database are not reported.
        const std::vector<CSchemaDifference> diffs = s.fileSchema.CompareWith(s.dbSchema);
        s.lastError = Join(diffs);
        return diffs.empty() ? 0 : -1;
    });
}

int UpdateDatabase(const char* schemaPath, int mode)
{
    (void)mode; // 1: add what is missing, the only mode
    return Guarded(-1, [&] {
        SchemaSession& s = Session();
        std::lock_guard<std::mutex> guard(s.lock);
        s.lastError.clear();
        if (!s.db.IsOpen()) {
            s.lastError = "no database is open";
            return -1;
        }
        if (schemaPath && *schemaPath) {
            // Read into a local schema, so an unreadable file leaves the one loaded earlier in
            // place and usable, unlike in LoadSchemaFile.
            CSchema schema;
            if (!CSchemaFile::Load(ToLocalPath(schemaPath), schema, s.lastError))
                return -1;
            s.fileSchema = std::move(schema);
            s.fileSchemaLoaded = true;
        }
        if (!s.fileSchemaLoaded) {
            s.lastError = "no schema file is loaded";
            return -1;
        }
        if (!s.db.AddMissing(s.fileSchema, s.lastError))
            return -1;
        // Read back from the database instead of assumed; this also refreshes what a later
        // CompareDbAndSchema works on.
        s.dbSchemaLoaded = s.db.ReadSchema(s.dbSchema, s.lastError);
        if (!s.dbSchemaLoaded)
            return -2; // added, but the result cannot be confirmed
        const std::vector<CSchemaDifference> remaining = s.fileSchema.CompareWith(s.dbSchema);
        s.lastError = Join(remaining);
        return remaining.empty() ? 1 : -2;
    });
}

int CloseDatabase(void)
{
    return Guarded(1, [&] {
        SchemaSession& s = Session();
        std::lock_guard<std::mutex> guard(s.lock);
        s.DropDatabase();
        s.fileSchema = {};
        s.fileSchemaLoaded = false;
        return 1;
    });
}

// Does not clear the message, so it can be fetched again, for instance with a larger buffer.
int GetLastSchemaError(char* buffer, int capacity)
{
    return Guarded(0, [&] {
        SchemaSession& s = Session();
        std::lock_guard<std::mutex> guard(s.lock);
        return CopyOut(s.lastError, buffer, capacity);
    });
}

} // extern "C"

#pragma once
// Helpers of the data manager's tests: a program folder with the shipped configuration, a
// documents root with the settings template, main databases generated from the shipped schema
// (VrkSchema.txt) with a script of rows, raw SQLite access, and record byte images.
#include "common/ado/ADODatabase.h"
#include "standins/schema/SchemaDatabase.h"
#include "standins/schema/SchemaFile.h"
#include "tests/support/TempFolder.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace datatest {

namespace fs = std::filesystem;

inline fs::path SourceDir()
{
    return fs::path(NV_SOURCE_DIR);
}

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A temporary program folder (the shipped config/ copied in) and documents root (the shipped
// all-users template copied to ZEV/), selected through the environment for the test's lifetime.
class Folders {
public:
    Folders()
    {
        fs::create_directories(Program());
        fs::copy(SourceDir() / "resources" / "config", Program() / "config", fs::copy_options::recursive);
        fs::create_directories(Documents() / "ZEV");
        fs::copy(SourceDir() / "resources" / "AllUserDocumentFiles" / "ZEV", Documents() / "ZEV",
                 fs::copy_options::recursive);
    }
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    fs::path Root() const { return m_root; }
    fs::path Program() const { return m_root / "program"; }
    fs::path Documents() const { return m_root / "documents"; }
    fs::path Norvale() const { return Documents() / "ZEV" / "Norvale"; }
    fs::path MainDatabase() const { return Norvale() / "Data" / "MAINDATA.MDB"; }

private:
    nvtest::TempFolder m_temp{"data"};
    fs::path m_root = m_temp.Path();
    nvtest::ScopedEnv m_documents{"NORVALE_DOCUMENTS", Documents().string()};
    nvtest::ScopedEnv m_common{"NORVALE_COMMON_DOCUMENTS", (m_root / "common").string()};
};

// Runs SQL on a database file; fails the test on an error.
inline void RawExec(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* msg = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
    const std::string text = msg ? msg : "";
    sqlite3_free(msg);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text << " in " << sql;
}

// A main database made from the shipped schema file, then `script` run on it.
inline void MakeMainDatabase(const fs::path& path, const std::string& script = {})
{
    fs::create_directories(path.parent_path());
    fs::remove(path);
    CSchema schema;
    std::string error;
    ASSERT_TRUE(
        CSchemaFile::Load((SourceDir() / "resources" / "config" / "VrkSchema.txt").string(), schema, error))
        << error;
    CSchemaDatabase db;
    ASSERT_TRUE(db.Create(path.string(), error)) << error;
    ASSERT_TRUE(db.AddMissing(schema, error)) << error;
    if (!script.empty()) {
        ASSERT_TRUE(db.ExecuteScript(script, "test script", error)) << error;
    }
}

inline std::string JetConnection(const fs::path& path)
{
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path.string() +
           ";Jet OLEDB:Database Password=dbk947;";
}

// A record image built field by field, for byte-exact comparisons.
class Bytes {
public:
    explicit Bytes(std::size_t size) : m_bytes(size, 0) {}
    Bytes& U8(std::size_t at, unsigned v)
    {
        m_bytes.at(at) = static_cast<uint8_t>(v);
        return *this;
    }
    Bytes& U16(std::size_t at, unsigned v)
    {
        U8(at, v & 0xFF);
        return U8(at + 1, (v >> 8) & 0xFF);
    }
    Bytes& I32(std::size_t at, int32_t v)
    {
        const auto u = static_cast<uint32_t>(v);
        U16(at, u & 0xFFFF);
        return U16(at + 2, u >> 16);
    }
    Bytes& Text(std::size_t at, const std::string& text)
    {
        std::memcpy(m_bytes.data() + at, text.data(), text.size());
        return *this;
    }
    const std::vector<uint8_t>& Get() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

inline std::vector<uint8_t> ImageOf(const uint8_t* p, std::size_t size)
{
    return std::vector<uint8_t>(p, p + size);
}

} // namespace datatest

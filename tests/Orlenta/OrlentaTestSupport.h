#pragma once
// The item editor's tests: a program folder and a documents folder of their own (NORVALE_DOCUMENTS),
// item databases generated with SQLite, and a sheet set up on them without a window.
#include "Orlenta/sheet/Orlentasheet.h"
#include "platform/Text.h"
#include "tests/Orlenta/SmallStructure.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace orltest {

inline void Exec(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    ASSERT_EQ(rc, SQLITE_OK) << (error ? error : "") << "\n" << sql;
    sqlite3_free(error);
}

// Creates an item database: PLU_DATA with a column per definition (integer or text) and the lookup
// tables the editor reads, with a few rows.
inline void MakeItemDatabase(const std::string& path, const std::vector<PluFieldDef>& defs)
{
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string create = "CREATE TABLE PLU_DATA (";
    for (std::size_t i = 0; i < defs.size(); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "ID%03d", defs[i].fieldNo);
        create += (i ? ", " : "") + std::string(name) +
                  (defs[i].storageType == 'S' ? " TEXT COLLATE NOCASE" : " INTEGER");
    }
    create += ")";
    Exec(db, create);
    Exec(db, "CREATE TABLE TABLE1_DEPT (DEPT_CODE INTEGER, DEPT_SPEEDKEY INTEGER, DEPT_NAME TEXT)");
    Exec(db, "INSERT INTO TABLE1_DEPT VALUES (1, 1, 'Meat  '), (3, 3, 'Fish'), (4, 4, 'Cheese')");
    Exec(db, "CREATE TABLE TABLE1_GROUP (GROUP_CODE INTEGER, GROUP_DESCRIPTION TEXT)");
    Exec(db, "INSERT INTO TABLE1_GROUP VALUES (1, 'Beef'), (2, 'Pork')");
    Exec(db, "CREATE TABLE TABLE1_GRADE (GRADE_CODE INTEGER, GRADE_DESCRIPTION TEXT)");
    Exec(db, "INSERT INTO TABLE1_GRADE VALUES (1, 'A grade')");
    Exec(db,
         "CREATE TABLE TABLE1_TAXRATE (TAXRATE_CODE INTEGER, TAXRATE_TYPE INTEGER, TAXRATE_RATIO INTEGER)");
    Exec(db, "INSERT INTO TABLE1_TAXRATE VALUES (2, 0, 700)");
    Exec(db, "CREATE TABLE TABLE1_TARE (TARE_CODE INTEGER, TARE_NAME TEXT)");
    Exec(db, "INSERT INTO TABLE1_TARE VALUES (1, 'Paper')");
    Exec(db, "CREATE TABLE INGREDIENT (INGREDIENT_CODE INTEGER, INGREDIENT_TEXT TEXT)");
    Exec(db, "INSERT INTO INGREDIENT VALUES (3, 'Flour, water' || char(13) || char(10) || 'salt')");
    Exec(db, "CREATE TABLE TABLE1_ORIGIN (ORIGIN_CODE INTEGER, ORIGIN_TEXT TEXT)");
    Exec(db, "INSERT INTO TABLE1_ORIGIN VALUES (5, 'Norway')");
    sqlite3_close(db);
}

// Appends items: each a list of (field number, SQL literal).
inline void InsertItems(const std::string& path,
                        const std::vector<std::vector<std::pair<int, std::string>>>& items)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    for (const auto& item : items) {
        std::string cols, vals;
        for (const auto& [field, literal] : item) {
            char name[16];
            std::snprintf(name, sizeof name, "ID%03d", field);
            cols += (cols.empty() ? "" : ", ") + std::string(name);
            vals += (vals.empty() ? "" : ", ") + literal;
        }
        Exec(db, "INSERT INTO PLU_DATA (" + cols + ") VALUES (" + vals + ")");
    }
    sqlite3_close(db);
}

// Rows of PLU_DATA as text ("%d" for numbers, NULL as "<null>"), in rowid order.
inline std::vector<std::vector<std::string>> ReadItems(const std::string& path, const std::string& columns)
{
    std::vector<std::vector<std::string>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) // rolls a hot journal back
        return rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, ("SELECT " + columns + " FROM PLU_DATA ORDER BY rowid").c_str(), -1, &stmt,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const unsigned char* t = sqlite3_column_text(stmt, c);
                row.push_back(t ? reinterpret_cast<const char*>(t) : "<null>");
            }
            rows.push_back(row);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        m_had = std::getenv(name) != nullptr;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// A program folder and a documents folder; the settings file and the caption file are written on
// request. Docs(): the documents root; Prog(): the program folder.
class Folders {
public:
    Folders() : m_env("NORVALE_DOCUMENTS", m_dir.Path() + "/docs")
    {
        m_dir.Write("prog/config/.keep", "");
        m_dir.Write("docs/ZEV/Norvale/Data/.keep", "");
    }
    std::string Prog() const { return m_dir.Path() + "/prog"; }
    std::string Docs() const { return m_dir.Path() + "/docs"; }
    std::string DataFolder() const { return Docs() + "/ZEV/Norvale/Data"; }
    std::string SettingsFile() const { return Docs() + "/ZEV/Norvale/Config/VrkPC.ini"; }
    std::string WriteSettings(const std::string& text) const
    {
        return m_dir.Write("docs/ZEV/Norvale/Config/VrkPC.ini", text);
    }
    std::string WriteCaptions(const std::string& text, const std::string& country = "UN") const
    {
        return m_dir.Write("prog/config/" + country + "/orlenta_" + country + ".cap", text);
    }
    std::string Write(const std::string& relative, const std::string& text) const
    {
        return m_dir.Write(relative, text);
    }
    std::string Path() const { return m_dir.Path(); }

private:
    nvtest::TempFolder m_dir{"orlenta"};
    ScopedEnv m_env;
};

} // namespace orltest

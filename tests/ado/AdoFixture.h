#pragma once
// Shared fixture of the database tests: a temporary folder per test (also the documents roots),
// small SQLite files made with raw SQLite, and a reporter hook that records every error report.
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class AdoTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates a database file at <temp>/<name> and runs `script` on it with raw SQLite.
    std::string MakeDb(const std::string& name, const std::string& script);
    // Runs a query with raw SQLite and returns the first column of the first row as text ("<null>" /
    // "<none>").
    static std::string RawScalar(const std::string& path, const std::string& sql);
    static std::string Jet(const std::string& path)
    {
        return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path +
               ";Jet OLEDB:Database Password=dbk947;";
    }
    static bool Exists(const std::string& path);

    nvtest::TempFolder m_temp{"ado"};
    std::string m_dir = m_temp.Path();
    nvtest::ScopedEnv m_documents{"NORVALE_DOCUMENTS", m_dir};
    nvtest::ScopedEnv m_common{"NORVALE_COMMON_DOCUMENTS", m_dir};
    std::vector<std::string> m_reports;
};

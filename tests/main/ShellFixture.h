#pragma once
// A program folder and a documents root of their own for the shell's tests: NORVALE_DOCUMENTS,
// NORVALE_COMMON_DOCUMENTS and NORVALE_RUNTIME_DIR point into a temp folder, the program folder is
// overridden, and a scripted FakeUi answers the prompts. m_settings are the settings of these folders,
// made as the program makes them (CSettings::FromEnvironment).
#include "main/shared/Settings.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "tests/main/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_prog = m_dir.Path() + "/prog";
        m_docs = m_dir.Path() + "/docs";
        plat::CreateDirectories(m_prog + "/config");
        plat::CreateDirectories(m_docs + "/ZEV/Norvale/Config");
        plat::CreateDirectories(m_docs + "/ZEV/Norvale/Data");
        setenv("NORVALE_DOCUMENTS", m_docs.c_str(), 1);
        setenv("NORVALE_COMMON_DOCUMENTS", (m_dir.Path() + "/common").c_str(), 1);
        setenv("NORVALE_RUNTIME_DIR", (m_dir.Path() + "/run").c_str(), 1);
        plat::SetProgramFolder(m_prog);
        plat::Ini::ClearCache();
        m_settings = CSettings::FromEnvironment();
    }
    void TearDown() override { plat::SetProgramFolder(""); }

    std::string Pc() const { return m_docs + "/ZEV/Norvale/Config/VrkPC.ini"; }
    std::string WriteDoc(const std::string& rel, const std::string& text)
    {
        return m_dir.Write("docs/" + rel, text);
    }
    std::string WriteProg(const std::string& rel, const std::string& text)
    {
        return m_dir.Write("prog/" + rel, text);
    }

    TempFolder m_dir;
    std::string m_prog, m_docs;
    CSettings m_settings;
    plat::ScopedFakeUi m_ui;
};

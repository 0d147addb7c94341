#pragma once
// A program folder and a documents root of their own for the shell's tests: NORVALE_DOCUMENTS,
// NORVALE_COMMON_DOCUMENTS and NORVALE_RUNTIME_DIR point into a temp folder, the program folder is
// overridden, and a scripted FakeUi answers the prompts. m_settings are the settings of these folders,
// made as the program makes them (CSettings::FromEnvironment).
#include "main/shared/Settings.h"
#include "platform/FakeUi.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::CreateDirectories(m_prog + "/config");
        plat::CreateDirectories(m_docs + "/ZEV/Norvale/Config");
        plat::CreateDirectories(m_docs + "/ZEV/Norvale/Data");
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

    nvtest::TempFolder m_dir{"main"};
    std::string m_prog = m_dir.Path("prog"), m_docs = m_dir.Path("docs");
    nvtest::ScopedEnv m_documentsEnv{"NORVALE_DOCUMENTS", m_docs};
    nvtest::ScopedEnv m_commonEnv{"NORVALE_COMMON_DOCUMENTS", m_dir.Path("common")};
    nvtest::ScopedEnv m_runtimeEnv{"NORVALE_RUNTIME_DIR", m_dir.Path("run")};
    CSettings m_settings;
    plat::ScopedFakeUi m_ui;
};

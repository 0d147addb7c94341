// The registry store: the file-backed store round trip and the recording fake.
#include "platform/RegistryStore.h"
#include "tests/support/FaultLoop.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Keys are plain strings of parts joined by backslashes. The file store writes such a string
// whole, as the section header between square brackets.
const char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kPathKey[] = "SOFTWARE\\ZEV\\SCHEDULER\\PATH";

// The order of the members matters. m_dir is read from m_temp, and the environment overrides are
// built from m_dir, so a member moved above one it uses would read it before it exists.
class RegistryStoreTest : public ::testing::Test {
protected:
    // Takes back a fake that a test installed. The fake is a local of the test body, so after an
    // ASSERT that returns early the installed pointer would outlive it and reach the next test.
    void TearDown() override { plat::SetRegistry(nullptr); }
    nvtest::TempFolder m_temp{"reg"};
    const std::string m_dir = m_temp.Path();
    nvtest::ScopedEnv m_documents{"NORVALE_DOCUMENTS", m_dir};
    nvtest::ScopedEnv m_common{"NORVALE_COMMON_DOCUMENTS", m_dir};
    nvtest::ScopedEnv m_registryFile{"NORVALE_REGISTRY_FILE", m_dir + "/cfg/norvale/registry.ini"};
};

TEST_F(RegistryStoreTest, FileStoreRoundTrip)
{
    // Neither sub nor dir exists yet, so the first SetString also has to create the folders on the
    // way to the file.
    auto reg = plat::MakeFileRegistry(m_dir + "/sub/dir/registry.ini");
    struct Case {
        const char* key;
        const char* name;
        std::string value;
    } cases[] = {
        {kRunKey, "Scheduler Run", "\"/opt/norvale/bin/Scheduler\" /auto"}, // quotes survive
        {kPathKey, "PATH", "/home/u/Documents/ZEV"},
        {kPathKey, "Blanks", "  padded  "},
        {kPathKey, "Empty", ""},
        {kPathKey, "Korean", "\xED\x95\x9C\xEA\xB8\x80"},
    };
    // All the values are written before the first is read back, so a write that damaged an earlier
    // entry shows up in the second loop.
    for (const auto& c : cases)
        ASSERT_TRUE(reg->SetString(c.key, c.name, c.value)) << c.name;
    for (const auto& c : cases)
        EXPECT_EQ(reg->GetString(c.key, c.name), std::optional<std::string>(c.value)) << c.name;
    // Key and name are matched without regard to letter case: the value stored as PATH under the
    // upper-case key is found by the lower-case spelling of both.
    EXPECT_EQ(reg->GetString("software\\zev\\scheduler\\path", "path"), cases[1].value);
    // An empty optional means there is no such value, or no such key. It differs from the stored
    // empty text, which came back above as an optional holding "".
    EXPECT_FALSE(reg->GetString(kPathKey, "Missing"));
    EXPECT_FALSE(reg->GetString("Other", "PATH"));

    ASSERT_TRUE(reg->SetString(kPathKey, "PATH", "/elsewhere"));
    EXPECT_EQ(reg->GetString(kPathKey, "PATH"), std::optional<std::string>("/elsewhere"));
    ASSERT_TRUE(reg->DeleteValue(kRunKey, "Scheduler Run"));
    EXPECT_FALSE(reg->GetString(kRunKey, "Scheduler Run"));
    EXPECT_TRUE(reg->DeleteValue(kRunKey, "Scheduler Run")); // already gone

    // A second store on the same file sees the values (nothing is held only in memory).
    auto again = plat::MakeFileRegistry(m_dir + "/sub/dir/registry.ini");
    // Blanks at both ends are what an ini reader would commonly trim. They survive because the
    // value stands in quotes in the file.
    EXPECT_EQ(again->GetString(kPathKey, "Blanks"), std::optional<std::string>("  padded  "));
    // A line break would corrupt the file: refused.
    EXPECT_FALSE(reg->SetString(kPathKey, "PATH", "a\nb"));
    EXPECT_EQ(reg->GetString(kPathKey, "PATH"), std::optional<std::string>("/elsewhere"));
}

TEST_F(RegistryStoreTest, DefaultStoreUsesTheConfiguredFile)
{
    ASSERT_TRUE(plat::Registry().SetString(kPathKey, "PATH", "/work"));
    std::ifstream in(m_dir + "/cfg/norvale/registry.ini");
    std::stringstream ss;
    ss << in.rdbuf();
    // Compares exact bytes: the key as section header, the value in quotes, and CR LF after each
    // line, also here on a POSIX system.
    EXPECT_EQ(ss.str(), "[SOFTWARE\\ZEV\\SCHEDULER\\PATH]\r\nPATH=\"/work\"\r\n");
    EXPECT_EQ(plat::Registry().GetString(kPathKey, "PATH"), std::optional<std::string>("/work"));

    // Without the override the file lives in the XDG configuration folder.
    unsetenv("NORVALE_REGISTRY_FILE");
    // The store was already used with the other path, so this passes only if the path is worked
    // out anew after the environment changes.
    setenv("XDG_CONFIG_HOME", (m_dir + "/xdg").c_str(), 1);
    ASSERT_TRUE(plat::Registry().SetString(kRunKey, "Scheduler Run", "x"));
    EXPECT_TRUE(fs::exists(m_dir + "/xdg/norvale/registry.ini"));
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(RegistryStoreTest, RecordingFakeIsInstalledAndRecords)
{
    plat::RecordingRegistry fake;
    plat::SetRegistry(&fake);
    // The same address comes back, so the fake is used in place and not copied. It must live as
    // long as it is installed.
    EXPECT_EQ(&plat::Registry(), &fake);
    EXPECT_TRUE(plat::Registry().SetString(kRunKey, "Scheduler Run", "cmd"));
    EXPECT_EQ(plat::Registry().GetString(kRunKey, "scheduler run"), std::optional<std::string>("cmd"));
    EXPECT_TRUE(plat::Registry().DeleteValue(kRunKey, "Scheduler Run"));
    EXPECT_FALSE(plat::Registry().GetString(kRunKey, "Scheduler Run"));
    // With this flag a set returns false and stores nothing, but the call is still recorded, as
    // entry 4 shows below.
    fake.failWrites = true;
    EXPECT_FALSE(plat::Registry().SetString(kPathKey, "PATH", "/x"));
    EXPECT_FALSE(plat::Registry().GetString(kPathKey, "PATH"));

    // Three sets or deletes and three gets, the refused set included. This is an ASSERT because
    // the lines below index into calls and would run past the end of a shorter list.
    ASSERT_EQ(fake.calls.size(), 6u);
    EXPECT_EQ(fake.calls[0].op, "set");
    EXPECT_EQ(fake.calls[0].key, kRunKey);
    EXPECT_EQ(fake.calls[0].name, "Scheduler Run");
    EXPECT_EQ(fake.calls[0].value, "cmd");
    EXPECT_EQ(fake.calls[1].op, "get");
    EXPECT_EQ(fake.calls[2].op, "delete");
    EXPECT_EQ(fake.calls[4].op, "set");
    EXPECT_EQ(fake.calls[4].value, "/x");

    plat::SetRegistry(nullptr);
    EXPECT_NE(&plat::Registry(), &fake);
    EXPECT_FALSE(fs::exists(m_dir + "/cfg/norvale/registry.ini")); // the fake wrote nothing
}

// A registry value whose write fails (at any of its file writes or its rename) keeps the values the
// store had; the other values are never touched.
TEST_F(RegistryStoreTest, AFailingWriteKeepsTheStoredValues)
{
    const std::string file = m_dir + "/loop/registry.ini";
    auto reg = plat::MakeFileRegistry(file);
    // Carries the result from the step that writes to the step that checks.
    bool ok = false;
    nvtest::RunFaultLoop(
        plat::kFaultFiles,
        [&] {
            // Starts from no folder at all, so a "/new" left by an earlier run cannot pass for the
            // result of this one.
            m_temp.Remove("loop");
            ASSERT_TRUE(reg->SetString(kPathKey, "Work Directory", "/old"));
            ASSERT_TRUE(reg->SetString(kRunKey, "Scheduler Run", "/old/Scheduler"));
        },
        [&] { ok = reg->SetString(kPathKey, "Work Directory", "/new"); },
        [&](const nvtest::FaultRun& run) {
            // Success must be reported exactly when no fault struck. A swallowed error and a false
            // alarm both fail here.
            EXPECT_EQ(ok, !run.faulted);
            EXPECT_EQ(reg->GetString(kPathKey, "Work Directory"),
                      std::optional<std::string>(ok ? "/new" : "/old"));
            EXPECT_EQ(reg->GetString(kRunKey, "Scheduler Run"), std::optional<std::string>("/old/Scheduler"));
        });
}

} // namespace

// The single-instance lock with real processes. This test program doubles as the instance: started
// with NV_INSTANCE_DRIVER=<marker>, it runs Norvale's start-up without windows (lock, settings,
// DISABLEMUTEX), writes "running" or "refused" into the marker file, and when running waits for
// "<marker>.stop" before it ends like the program does.
#include "main/app/VRKmgrApp.h"

#include "platform/Process.h"
#include "tests/main/ShellFixture.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

void WriteFile(const std::string& path, const std::string& text)
{
    {
        std::ofstream(path + ".tmp") << text;
    }
    std::filesystem::rename(path + ".tmp", path);
}

int RunInstance(const std::string& marker)
{
    CVRKmgrApp app(CSettings::FromEnvironment());
    auto& h = app.GetHooks();
    h.createFrame = [] { return true; };
    h.askModels = [] { return std::array<int, 9>{}; };
    h.checkDatabases = [] { return 1; };
    h.resolve = [](const std::string&) { return std::optional<std::string>(); };
    if (!app.InitInstance()) {
        WriteFile(marker, "refused\n");
        return 3;
    }
    WriteFile(marker, "running\n");
    for (int i = 0; i < 6000 && !std::filesystem::exists(marker + ".stop"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return app.ExitInstance();
}

const int g_driver = [] {
    if (const char* marker = std::getenv("NV_INSTANCE_DRIVER"); marker && *marker)
        std::_Exit(RunInstance(marker));
    return 0;
}();

class MultiInstanceTest : public ShellTest {
protected:
    struct Instance {
        plat::Process process;
        std::string marker;
    };

    // Starts an instance and waits until it says whether it runs.
    std::string Start(Instance& in, const std::string& name)
    {
        in.marker = m_dir.Path() + "/" + name;
        EXPECT_TRUE(in.process.Start({"/proc/self/exe"}, {{}, {{"NV_INSTANCE_DRIVER", in.marker}}}))
            << in.process.Error();
        for (int i = 0; i < 3000 && !std::filesystem::exists(in.marker); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return nvtest::ReadFile(in.marker);
    }
    int Stop(Instance& in)
    {
        std::ofstream(in.marker + ".stop") << "";
        return in.process.Wait().code;
    }
};

TEST_F(MultiInstanceTest, SecondStartIsRefusedWhileTheFirstRuns)
{
    WriteDoc("ZEV/Norvale/Config/VrkPC.ini", "[STARTUP]\nSELMODEL=1\nLASTID=2\nDISABLEMUTEX=0\n");
    Instance a, b, c;
    ASSERT_EQ(Start(a, "a"), "running\n");
    EXPECT_EQ(Start(b, "b"), "refused\n");
    EXPECT_EQ(b.process.Wait().code, 3);

    // Allowing several instances now (the About box) takes effect at the first one's next start.
    plat::Ini::WriteInt(Pc(), "STARTUP", "DISABLEMUTEX", 1);
    EXPECT_EQ(Start(c, "c"), "refused\n");
    EXPECT_EQ(c.process.Wait().code, 3);

    EXPECT_EQ(Stop(a), 0);
    Instance d;
    EXPECT_EQ(Start(d, "d"), "running\n");
    EXPECT_EQ(Stop(d), 0);
}

TEST_F(MultiInstanceTest, DisableMutexLetsSecondAndThirdRun)
{
    WriteDoc("ZEV/Norvale/Config/VrkPC.ini", "[STARTUP]\nSELMODEL=1\nLASTID=2\nDISABLEMUTEX=1\n");
    Instance a, b, c;
    ASSERT_EQ(Start(a, "a"), "running\n");
    EXPECT_EQ(Start(b, "b"), "running\n");
    EXPECT_EQ(Start(c, "c"), "running\n");
    EXPECT_EQ(Stop(c), 0);
    EXPECT_EQ(Stop(b), 0);
    EXPECT_EQ(Stop(a), 0);
}

} // namespace

// Loading modules by the system's file names and binding exports by name, with a small test module
// (NvTestModule.so, built beside the tests).
#include "platform/ModuleLoader.h"
#include "platform/Path.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdlib.h>

using namespace plat;
namespace fs = std::filesystem;

namespace {

// Checks how a module name becomes a file name, where the loader looks for it and how exports are
// bound. The fixture points the process-wide program folder at an empty temp folder; the real test
// module stays in kModules, which tests pass as the caller's folder or copy from. The search takes
// the program folder first and the given folder second, without regard to case, and leaves the
// working folder out. Failures leave their text in Error(), which the tests search for the names
// and folders involved.
const std::string kModules = std::string(NV_TEST_DIR) + "/modules";

class ModuleLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = m_temp.Path();
        programFolder = root + "/program";
        fs::create_directories(programFolder);
        SetProgramFolder(programFolder);
    }
    // The program folder is a setting of the whole process, so it is cleared here; otherwise later
    // tests would search this test's folder.
    void TearDown() override { SetProgramFolder(""); }
    nvtest::TempFolder m_temp{"module"};
    std::string root, programFolder;
};

using AddFn = int (*)(int, int);
using CountFn = int (*)();

TEST_F(ModuleLoaderTest, FileNamesOfTheSystemBecomeSharedObjects)
{
    // Only a .dll ending is replaced, whatever its case. A bare "dll" has no dot and stays, while
    // ".dll" becomes ".so".
    const std::pair<std::string, std::string> cases[] = {
        {"code02.dll", "code02.so"},
        {"PX300Interpreter.DLL", "PX300Interpreter.so"},
        {"code_image.dll", "code_image.so"},
        {"already.so", "already.so"},
        {"noext", "noext"},
        {".dll", ".so"},
        {"dll", "dll"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ModuleFileName(in), out) << in;
}

TEST_F(ModuleLoaderTest, LoadsFromTheGivenFolderAndBindsExportsByName)
{
    Module m;
    ASSERT_TRUE(m.Load("NvTestModule.dll", kModules)) << m.Error();
    EXPECT_TRUE(m.IsLoaded());
    EXPECT_EQ(fs::path(m.Path()), fs::path(kModules) / "NvTestModule.so");
    auto add = m.Bind<AddFn>("NvTestAdd");
    ASSERT_NE(add, nullptr) << m.Error();
    EXPECT_EQ(add(20, 22), 42);
    EXPECT_TRUE(m.HasExports({"NvTestAdd", "NvTestCount"}));
    m.Unload();
    EXPECT_FALSE(m.IsLoaded());
    // After Unload a lookup gives null instead of an address in a module that is gone.
    EXPECT_EQ(m.Symbol("NvTestAdd"), nullptr);
}

TEST_F(ModuleLoaderTest, ProgramFolderComesFirstAndNamesMatchWithoutCase)
{
    // The module now stands in both folders, so the loaded path tells which one was searched
    // first.
    fs::copy_file(fs::path(kModules) / "NvTestModule.so", fs::path(programFolder) / "NvTestModule.so");
    Module m;
    ASSERT_TRUE(m.Load("nvtestmodule.DLL", kModules)) << m.Error();
    EXPECT_EQ(fs::path(m.Path()), fs::path(programFolder) / "NvTestModule.so");
    auto count = m.Bind<CountFn>("NvTestCount");
    ASSERT_NE(count, nullptr);
    // The module counts the calls itself, and this fresh copy starts at 1.
    EXPECT_EQ(count(), 1);

    // Moving a module keeps one load; the moved-from one is empty.
    Module other = std::move(m);
    EXPECT_FALSE(m.IsLoaded());
    ASSERT_TRUE(other.IsLoaded());
    // The count goes on to 2, so the moved module is still the same load; a new one would start
    // again at 1.
    EXPECT_EQ(other.Bind<CountFn>("NvTestCount")(), 2);
}

TEST_F(ModuleLoaderTest, MissingFileAndMissingExportGiveClearTexts)
{
    Module m;
    EXPECT_FALSE(m.Load("code43.dll", kModules));
    EXPECT_FALSE(m.IsLoaded());
    EXPECT_NE(m.Error().find("code43.so not found"), std::string::npos) << m.Error();
    EXPECT_NE(m.Error().find(programFolder), std::string::npos) << m.Error();
    EXPECT_NE(m.Error().find(kModules), std::string::npos) << m.Error();

    // The same object is used again: a failed Load leaves it ready for another try.
    ASSERT_TRUE(m.Load("NvTestModule.so", kModules)) << m.Error();
    EXPECT_EQ(m.Symbol("CodeInit"), nullptr);
    EXPECT_NE(m.Error().find("CodeInit"), std::string::npos) << m.Error();
    EXPECT_NE(m.Error().find("NvTestModule.so"), std::string::npos) << m.Error();
    // The check does not stop at the first gap. The error lists the missing names in the order
    // asked and leaves out the one that was found.
    EXPECT_FALSE(m.HasExports({"NvTestAdd", "SetWindow", "CodeSize"}));
    EXPECT_NE(m.Error().find("SetWindow, CodeSize"), std::string::npos) << m.Error();
    EXPECT_EQ(m.Error().find("NvTestAdd"), std::string::npos) << m.Error();
}

TEST_F(ModuleLoaderTest, AFileThatIsNotAModuleIsRefusedWithTheLoaderText)
{
    {
        std::ofstream(programFolder + "/broken.so") << "not a module";
    }
    Module m;
    // The file is found in the program folder but cannot be loaded, so the text differs from the
    // "not found" one.
    EXPECT_FALSE(m.Load("broken.dll"));
    EXPECT_NE(m.Error().find("Cannot load module"), std::string::npos) << m.Error();
    EXPECT_NE(m.Error().find("broken.so"), std::string::npos) << m.Error();
}

TEST_F(ModuleLoaderTest, AnAbsoluteNameIsLoadedAsGiven)
{
    Module m;
    // A full path skips the folder search, so no second folder is given.
    ASSERT_TRUE(m.Load(kModules + "/NvTestModule.so")) << m.Error();
    EXPECT_NE(m.Bind<AddFn>("NvTestAdd"), nullptr);
}

TEST_F(ModuleLoaderTest, AModuleInTheWorkingFolderIsNeverLoaded)
{
    // A module missing from the program folder and the caller's folder is "not found", though a
    // file of its name was planted in the folder the program was started from.
    fs::copy_file(fs::path(kModules) / "NvTestModule.so", fs::path(root) / "NvTestModule.so");
    fs::create_directories(fs::path(root) / "plugins");
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process. Results are therefore only collected here
    // and judged after it has been put back.
    fs::current_path(root);
    struct Case {
        const char* name;
        std::string folder;
    } cases[] = {{"NvTestModule.dll", ""}, {"NvTestModule.so", ""}, {"NvTestModule.dll", root + "/plugins"}};
    std::vector<std::string> found;
    for (const Case& c : cases) {
        Module m;
        // If a load did succeed, its path is stored in place of the error, and the failed check
        // below prints it.
        found.push_back(m.Load(c.name, c.folder) ? m.Path() : m.Error());
        found.push_back(Module::Locate(c.name, c.folder));
    }
    fs::current_path(before);
    // The entries come in pairs: the load result at i, what Locate returned at i + 1.
    for (std::size_t i = 0; i < found.size(); i += 2) {
        EXPECT_NE(found[i].find("NvTestModule.so not found"), std::string::npos) << found[i];
        EXPECT_EQ(found[i + 1], "");
    }
}

} // namespace

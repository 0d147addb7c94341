// The program folder installed under a prefix of its own (`cmake --install`): every file of the
// build's program folder is there, every RUNPATH is relative to its file ($ORIGIN) and names no
// folder of the build or the sources, the libraries are found in the installed folder, the desktop
// entry and its icon are in place, and Norvale, started through the installed link under a virtual
// display of its own with scripted prompts, comes up, saves a picture of its window and ends.
#include "platform/Ini.h"
#include "platform/Process.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The standard output of a shell command line (the paths here are temp folders without quotes).
std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

bool IsElf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && std::string(magic, 4) == "\x7f"
                                                         "ELF";
}

// The RUNPATH and RPATH entries of an ELF file.
std::vector<std::string> RunPaths(const fs::path& file)
{
    std::vector<std::string> paths;
    std::istringstream lines(Output("readelf -d '" + file.string() + "' 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(RUNPATH)") == std::string::npos && line.find("(RPATH)") == std::string::npos)
            continue;
        const std::size_t open = line.find('['), close = line.rfind(']');
        std::istringstream entries(line.substr(open + 1, close - open - 1));
        for (std::string entry; std::getline(entries, entry, ':');)
            paths.push_back(entry);
    }
    return paths;
}

std::string OutputFolder()
{
    const char* out = std::getenv("NORVALE_TEST_OUTPUT");
    const std::string folder = out ? out : (std::string(NV_TEST_DIR) + "/output");
    fs::create_directories(folder);
    return folder;
}

TEST(Install, TheInstalledProgramFolderRunsWithoutTheBuildTree)
{
    nvtest::TempFolder dir("install");
    const fs::path bin = fs::path(NV_BIN_DIR);
    const std::string build = bin.parent_path().string();
    const fs::path prefix = fs::path(dir.Path()) / "prefix";
    ASSERT_TRUE(plat::Process::Run({"cmake", "--install", build, "--prefix", prefix.string()}).Success());
    const fs::path prog = prefix / "lib" / "norvale";

    // The same program folder: every target the build puts there, and what it ships.
    std::istringstream programFiles(NV_PROGRAM_FILES);
    int targets = 0;
    for (std::string name; std::getline(programFiles, name, ':'); ++targets) {
        EXPECT_TRUE(fs::exists(bin / name)) << name;
        EXPECT_TRUE(fs::exists(prog / name)) << name;
    }
    EXPECT_GE(targets, 5);
    for (const char* shipped : {"config/VrkSchema.txt", "config/UN/main_UN.cap", "config/VrkMenu.ini",
                                "images/about.png", "AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB",
                                "AllUserDocumentFiles/ZEV/Norvale/Config/VrkPC.ini"})
        EXPECT_TRUE(fs::exists(prog / shipped)) << shipped;

    // Libraries relative to their files, nothing in the build tree or the sources.
    int elves = 0;
    for (const auto& entry : fs::recursive_directory_iterator(prog)) {
        if (!entry.is_regular_file() || !IsElf(entry.path()))
            continue;
        ++elves;
        for (const std::string& path : RunPaths(entry.path())) {
            EXPECT_EQ(path.rfind("$ORIGIN", 0), 0u) << entry.path() << ": " << path;
            EXPECT_EQ(path.find(build), std::string::npos) << entry.path() << ": " << path;
            EXPECT_EQ(path.find(NV_SOURCE_DIR), std::string::npos) << entry.path() << ": " << path;
        }
    }
    EXPECT_GE(elves, 2);
    const std::string loaded = Output("LD_TRACE_LOADED_OBJECTS=1 '" + (prog / "Norvale").string() + "'");
    std::istringstream lines(loaded);
    int ours = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("libnv_") == std::string::npos)
            continue;
        ++ours;
        EXPECT_NE(line.find(prog.string() + "/libnv_"), std::string::npos) << line;
    }
    EXPECT_GE(ours, 1) << loaded;

    // The desktop's application menu: the entry names the installed program and its icon.
    const std::string desktop = nvtest::ReadFile((prefix / "share/applications/norvale.desktop").string());
    EXPECT_NE(desktop.find("[Desktop Entry]"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("\nExec=" + (prog / "Norvale").string() + "\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("\nIcon=norvale\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("\nType=Application\n"), std::string::npos) << desktop;
    EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/64x64/apps/norvale.png"));
    if (!Output("command -v desktop-file-validate").empty()) {
        EXPECT_EQ(Output("desktop-file-validate '" +
                         (prefix / "share/applications/norvale.desktop").string() + "' 2>&1"),
                  "");
    }
    ASSERT_TRUE(fs::exists(prefix / "bin/norvale"));
    EXPECT_TRUE(fs::equivalent(prefix / "bin/norvale", prog / "Norvale"));

    // Norvale started through the link, on a display of its own; it ends itself after the picture.
    const std::string docs = dir.Path() + "/docs";
    const std::string log = dir.Path() + "/ui.log";
    const std::string png = OutputFolder() + "/installed_norvale.png";
    fs::remove(png);
    plat::SpawnOptions options;
    options.workingFolder = dir.Path();
    options.env = {{"NORVALE_DOCUMENTS", docs},
                   {"NORVALE_COMMON_DOCUMENTS", dir.Path() + "/common"},
                   {"NORVALE_RUNTIME_DIR", dir.Path() + "/run"},
                   {"NORVALE_UI_SCRIPT", dir.Write("ui.txt", "models 000001000\n")},
                   {"NORVALE_UI_LOG", log},
                   {"NORVALE_SCREENSHOT", png}};
    const auto status = plat::Process::Run({"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "timeout",
                                            "120", (prefix / "bin/norvale").string()},
                                           options);
    EXPECT_TRUE(status.Success()) << "exit " << status.code << " signal " << status.signal << "\n"
                                  << nvtest::ReadFile(log);
    EXPECT_TRUE(fs::exists(png));
    EXPECT_NE(nvtest::ReadFile(log).find("dialog\tWelcome to Norvale!"), std::string::npos)
        << nvtest::ReadFile(log);
    // Its settings came from the installed template.
    EXPECT_EQ(plat::Ini::GetInt(docs + "/ZEV/Norvale/Config/VrkPC.ini", "USE_SCALE", "PX300", 0), 1);
    EXPECT_TRUE(fs::exists(docs + "/ZEV/Norvale/Data/MAINDATA.MDB"));
}

} // namespace

// libFuzzer target: arbitrary text as the scheduler's settings file (Scheduler.cfg) of a work
// folder with the shipped definition set: the environment keys, the property values of both
// settings pages (the job settings) and the user-file entries ([USERFILE], LoadUserFileDefines).
// Every entry yields its eleven texts; a count the section cannot name does not make the engine
// build texts for entries that are not there.
//
// The inputs are kept inside the fuzzer's own folder: a text naming a database connection (its
// keys end in CONNECT: a server could be asked) or a path out of the folder (one from the root, or
// with "..") is passed over.
#include "common/scheduler/job/JobEngine.h"
#include "platform/Ini.h"
#include "tests/fuzz/FuzzWork.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Work {
    fuzzwork::Folder folder{"cfg"};
    std::string work = folder.Path("work");

    Work()
    {
        ::setenv("NORVALE_DOCUMENTS", folder.Path("documents").c_str(), 1);
        fs::create_directories(work + "/Config");
        fs::copy(std::string(NV_BIN_DIR) + "/config/UN", work + "/Config/UN", fs::copy_options::recursive);
        fs::current_path(work);
    }
};

bool StaysInside(const std::string& text)
{
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("connect") != std::string::npos || lower.find("..") != std::string::npos)
        return false;
    // A path may go down into the folder (Config\UN), never start at the root.
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((text[i] == '/' || text[i] == '\\') &&
            (i == 0 || std::string("=\" \t\r\n'/\\").find(text[i - 1]) != std::string::npos))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Work w;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!StaysInside(text))
        return 0;
    fuzzwork::Write(w.work + "/Config/Scheduler.cfg", text);
    plat::Ini::ClearCache();

    CSchedulerInfo info;
    info.SetWorkDirectory(w.work);
    const int loaded = info.Initialize();
    if (std::getenv("NV_FUZZ_DEBUG"))
        std::fprintf(stderr, "Initialize: %d\n", loaded);
    if (loaded != 1)
        return 0;
    CJobEngine engine(info, MakeSystemJobPlatform());
    std::vector<std::string> defines;
    const int count = engine.LoadUserFileDefines(defines);
    if (std::getenv("NV_FUZZ_DEBUG"))
        std::fprintf(stderr, "user files: %d\n", count);
    if (count < 0 || defines.size() != static_cast<std::size_t>(count) * 11)
        std::abort();
    for (int i = 0; i < count; ++i) {
        // A name is found as its first entry's kind.
        const std::string& name = defines[static_cast<std::size_t>(i) * 11];
        int first = 0;
        while (defines[static_cast<std::size_t>(first) * 11] != name)
            ++first;
        if (CJobEngine::FindUserFileKind(name, count, defines) !=
            SchedAtoi(defines[static_cast<std::size_t>(first) * 11 + 2]))
            std::abort();
    }
    // The settings the jobs read, as numbers and texts.
    for (int32_t id : {301034, 301038, 301067, 301128, 301129, 301150, 301172, 301195})
        (void)info.GetPropertyString(id, 0, 0), (void)info.GetPropertyInt(id, 0, 0);
    return 0;
}

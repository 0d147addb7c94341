#pragma once
// A copy of the demo work folder (resources/jobs-demo) for the driver's tests: what the demo
// folder's job tests set up alike.
#include "platform/Ini.h"
#include "tests/scheduler/job/JobFixture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace nvtest {

// The text with every `what` replaced by `with`.
inline std::string ReplaceAll(std::string text, const std::string& what, const std::string& with)
{
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + with.size()))
        text.replace(p, what.size(), with);
    return text;
}

class DemoWorkFixture : public ::testing::Test {
protected:
    // `prefix` names the temporary folder.
    explicit DemoWorkFixture(std::string_view prefix) : temp(prefix) {}

    // Lays out the copy in `work`: its Data and Config folders, the build's country configuration
    // and empty main database, the demo's scale list and its Scheduler.cfg with the work folder for
    // @WORK@ (and `server` for @SERVER@ when given); with `queue`, the demo's Queue folder too.
    void CopyDemo(bool queue, const std::optional<std::string>& server)
    {
        namespace fs = std::filesystem;
        fs::create_directories(work + "/Data");
        fs::create_directories(work + "/Config");
        fs::copy(bin + "/config/UN", work + "/Config/UN", fs::copy_options::recursive);
        if (queue)
            fs::copy(demo + "/Queue", work + "/Queue", fs::copy_options::recursive);
        fs::copy_file(demo + "/Config/VOZOROV.ini", work + "/Config/VOZOROV.ini");
        std::string cfg = ReplaceAll(ReadFile(demo + "/Config/Scheduler.cfg"), "@WORK@", work);
        if (server)
            cfg = ReplaceAll(cfg, "@SERVER@", *server);
        temp.Write("work/Config/Scheduler.cfg", cfg);
        fs::copy_file(bin + "/AllUserDocumentFiles/ZEV/Norvale/Data/MAINDATA.MDB",
                      work + "/Data/MAINDATA.MDB");
        plat::Ini::ClearCache();
    }

    TempFolder temp;
    // No Norvale scale list of its own: the engine reads the demo's VOZOROV.ini.
    ScopedEnv documents{"NORVALE_DOCUMENTS", temp.Path("documents")};
    const std::string work = temp.Path("work");
    const std::string bin = NV_BIN_DIR;
    const std::string demo = std::string(NV_SOURCE_DIR) + "/resources/jobs-demo";
};

} // namespace nvtest

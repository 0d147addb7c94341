#pragma once
// The test workbooks of make_workbooks.py, generated once per build (the script takes seconds) into
// a folder of the test output named after the script's modification time, and shared read-only by
// the test programs (copy them before changing them).
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace nvtest {

inline std::string WorkbookFixtures()
{
    const std::string script = NV_WORKBOOK_TESTS "/make_workbooks.py";
    struct stat st {};
    ::stat(script.c_str(), &st);
    const std::string folder = std::string(NV_TEST_DIR) + "/workbook-fixtures-" + std::to_string(st.st_mtime);
    if (::access((folder + "/done").c_str(), F_OK) == 0)
        return folder;
    // Generated beside, then renamed into place: test programs running at once never see half a set.
    std::string temp = folder + ".part-XXXXXX";
    if (!::mkdtemp(temp.data()))
        return folder;
    const std::string command =
        std::string(NV_WORKBOOK_PYTHON) + " " + script + " " + temp + " && touch " + temp + "/done";
    if (std::system(command.c_str()) == 0 && ::rename(temp.c_str(), folder.c_str()) == 0)
        return folder;
    std::system(("rm -rf '" + temp + "'").c_str());
    return folder; // another program renamed its set into place first
}

} // namespace nvtest

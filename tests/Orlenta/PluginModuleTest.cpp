// code02.so as the host loads it: exactly the item editor's 42 export names, and the set-up and
// no-operation exports callable without a window.
#include "common/include/PluginApi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <string>

namespace {

const std::set<std::string> kExports = {
    "SetRoot",          "SetMyDocumentPath",
    "SetWindow",        "SetCommandEvent",
    "SetLocalEvent",    "SetToolBarEvent",
    "CodeInit",         "CodeSize",
    "CodeShow",         "CodeHide",
    "CodeExit",         "CodeReLoad",
    "CodeSetStart",     "CodeSetData",
    "CodeGetData",      "CodeSetResult",
    "CodeWrite",        "CodeGetCommand",
    "MakeDownFile",     "MakeMultiFile",
    "GetLocalIP",       "SetNetList",
    "SetNetStatus",     "Upload",
    "Download",         "MultiDownload",
    "Delete",           "CodeUploadRecv",
    "CodeDownloadRecv", "CodeDeleteRecv",
    "CodeCommandRecv",  "Import",
    "ImportTB8",        "Export",
    "GetTextFile",      "ImportTextSetting",
    "DataSave",         "DataSaveAs",
    "DataCheckSave",    "DataConfirmSave",
    "DataOpen",         "DataNew",
};

TEST(PluginModuleTest, ExportsExactlyTheEditorsNames)
{
    ASSERT_EQ(kExports.size(), 42u);
    // The dynamic symbol table: every defined function symbol the module exports.
    const std::string command = std::string("nm -D --defined-only '") + NV_CODE02 + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> found;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char address[64], type[8], name[400];
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3 &&
            (type[0] == 'T' || type[0] == 'W'))
            found.insert(name);
    }
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(found, kExports);
}

TEST(PluginModuleTest, TheHostBindsWhatItFinds)
{
    void* module = dlopen(NV_CODE02, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    int bound = 0;
    for (const char* name : kCodeExportNames)
        if (dlsym(module, name)) {
            ++bound;
            EXPECT_TRUE(kExports.count(name)) << name;
        }
    EXPECT_EQ(bound, 37); // the host's 50 names less the 13 the editor does not have
    for (CodeExport e : kCodeRequiredExports)
        EXPECT_NE(dlsym(module, kCodeExportNames[e]), nullptr) << kCodeExportNames[e];

    auto setRoot = reinterpret_cast<PFN_SetRoot>(dlsym(module, "SetRoot"));
    EXPECT_EQ(setRoot("/x"), 3);
    auto checkSave = reinterpret_cast<PFN_DataCheckSave>(dlsym(module, "DataCheckSave"));
    EXPECT_EQ(checkSave(), 0); // no sheet yet
    auto getCommand = reinterpret_cast<PFN_CodeGetCommand>(dlsym(module, "CodeGetCommand"));
    char text[2] = {'x', 'x'};
    getCommand(text);
    EXPECT_EQ(text[0], 0);
    auto getData = reinterpret_cast<PFN_CodeGetData>(dlsym(module, "CodeGetData"));
    EXPECT_EQ(getData(), 0);
    // The module stays loaded: the libraries it brings (wx, GTK) keep their own allocations.
}

} // namespace

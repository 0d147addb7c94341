// The plug-in interface made from its one list of exports: the host's entry-point table keeps its
// order and names, the signatures are the ones the host calls through, and a plug-in built against
// the declarations exports every name the host binds.
#include "common/include/PluginApi.h"

#include "platform/ModuleLoader.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>

namespace {

// Signatures the host relies on, checked against the list.
static_assert(std::is_same_v<PFN_SetWindow, CODE_HOST_WINDOW* (*)(CODE_HOST_WINDOW*)>);
static_assert(std::is_same_v<PFN_SetCommandEvent, unsigned (*)(intptr_t, unsigned)>);
static_assert(std::is_same_v<PFN_CodeWrite2, int (*)(int, int, int, int, const void*, int)>);
static_assert(std::is_same_v<PFN_CodeUploadRecv, int (*)(INTERPRETER_PACKET)>);
static_assert(std::is_same_v<PFN_CodeDeleteRecv, PFN_CodeUploadRecv>,
              "the reply exports share one signature");
static_assert(std::is_same_v<PFN_SetNetList, void (*)(int, int, int, ScaleNetInfo)>);
static_assert(std::is_same_v<PFN_SetNetStatus, int (*)(int, ScaleNetInfo, int)>);
static_assert(std::is_same_v<PFN_GetLocalIP, int (*)(uint32_t*)>);
static_assert(std::is_same_v<PFN_MakeDownFile, void (*)()>);
static_assert(std::is_same_v<PFN_SendVRKMessage, intptr_t (*)(unsigned, uintptr_t, intptr_t)>);
static_assert(std::is_same_v<PFN_CodeGetCommand, void (*)(char*)>);
static_assert(CE_SetWindow == 0 && CE_ImportTextSetting == 49 && CE_Count == 50);

TEST(PluginApi, EntryPointTableKeepsItsOrderAndNames)
{
    // The host's table, as plug-ins were built against it.
    const char* const table[] = {
        "SetWindow",        "SetRoot",         "SetMyDocumentPath", "CodeInit",       "CodeExit",
        "CodeSize",         "SetCommandEvent", "SetLocalEvent",     "CodeSetData",    "LocalParameter",
        "CodeWrite",        "CodeWrite2",      "CodeGetData",       "CodeSetResult",  "CodeUploadRecv",
        "CodeDownloadRecv", "CodeCommandRecv", "CodeDeleteRecv",    "CodeInfData",    "Upload",
        "Delete",           "Download",        "MultiDownload",     "DownloadImage",  "MakeDownFile",
        "MakeMultiFile",    "Reset",           "UploadNext",        "GetSheetHandle", "SendVRKMessage",
        "SetNetList",       "SetNetStatus",    "CodeReLoad",        "Import",         "Export",
        "DataConfirmSave",  "DataSave",        "DataSaveAs",        "DataNew",        "DataOpen",
        "DataPrint",        "DataPrintSetup",  "DataCheckSave",     "GetLocalIP",     "CodeMove",
        "DataPrintPreView", "KeyControl",      "SetToolBarEvent",   "GetTextFile",    "ImportTextSetting",
    };
    static_assert(std::size(table) == CE_Count);
    std::set<std::string> names;
    for (int e = 0; e < CE_Count; ++e) {
        EXPECT_STREQ(kCodeExportNames[e], table[e]) << e;
        names.insert(kCodeExportNames[e]);
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(CE_Count)) << "names are unique";
    // Spot checks of the enum against the names.
    EXPECT_STREQ(kCodeExportNames[CE_CodeExit], "CodeExit");
    EXPECT_STREQ(kCodeExportNames[CE_DataConfirmSave], "DataConfirmSave");
    EXPECT_STREQ(kCodeExportNames[CE_SetToolBarEvent], "SetToolBarEvent");
}

TEST(PluginApi, APluginBuiltOnTheDeclarationsExportsEveryName)
{
    plat::Module full;
    ASSERT_TRUE(full.Load("code11.so", NV_TEST_PLUGIN_DIR)) << full.Error();
    std::vector<std::string> names(kCodeExportNames, kCodeExportNames + CE_Count);
    for (const char* unbound : {"CodeShow", "CodeHide", "CodeSetStart", "CodeGetCommand", "ImportTB8"})
        names.push_back(unbound);
    EXPECT_TRUE(full.HasExports(names)) << full.Error();

    // The minimal plug-in has the required set-up exports and nothing the host would call besides.
    plat::Module minimal;
    ASSERT_TRUE(minimal.Load("code14.so", NV_TEST_PLUGIN_DIR)) << minimal.Error();
    for (CodeExport e : kCodeRequiredExports)
        EXPECT_NE(minimal.Symbol(kCodeExportNames[e]), nullptr) << kCodeExportNames[e];
    EXPECT_EQ(minimal.Symbol(kCodeExportNames[CE_Upload]), nullptr);
}

} // namespace

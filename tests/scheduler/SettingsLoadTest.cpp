// The engine object, its settings file and the loading of the definition files.
#include "tests/scheduler/SchedulerCorpus.h"

#include "platform/Ini.h"

namespace fs = std::filesystem;

namespace {

using corpus::Folder;

// Drives CSchedulerInfo through its public calls against the files of a corpus Folder. The usual
// path is SetWorkDirectory, then ReadEnvironment for the settings alone or Initialize for settings
// and definition files, then the getters. Initialize answers 1 for a full load, 0 without a
// settings file and a negative step code when a definition file fails. The Loading tests share one
// folder and one engine within a test, so files are edited before Load. A test that rewrites the
// settings file after an engine has read it calls plat::Ini::ClearCache before the next read.
TEST(SettingsFile, MissingSettingsFileLoadsNothingAndKeepsConstructionValues)
{
    Folder folder;
    folder.Remove("Config/Scheduler.cfg");
    CSchedulerInfo info;
    info.SetWorkDirectory(folder.Program());
    EXPECT_EQ(info.Initialize(), 0);
    // The default "0.0" is not returned here: a settings file that does not exist gives the empty
    // text, whatever default is passed.
    EXPECT_EQ(info.GetProfileString(folder.Path("Config/Scheduler.cfg"), "ENVIRONMENT", "VER", "0.0"), "");
    EXPECT_EQ(info.GetProgramSetting().mainframeFirstView, 0);
    EXPECT_EQ(info.GetProgramSetting().country, "");
    // This name is set at construction and survives because no settings were read. A successful
    // read replaces it, even with an empty text when FOLDER_CONFIG is absent.
    EXPECT_EQ(info.GetFolderSetting().config, "Scheduler.cfg");
    EXPECT_EQ(info.GetCaptionTable().GetRecordCount(), 0u);
    EXPECT_EQ(info.GetConfigFilePath(0), "");
}

TEST(SettingsFile, KeysTakeTheirDefaultsWhenOnlyCountryIsSet)
{
    Folder folder;
    // One key is enough for ReadEnvironment to return 1. The values below are therefore defaults
    // of the read and not of construction: mainframeFirstView is 0 on an engine without a settings
    // file and 504001 here.
    folder.Write("Config/Scheduler.cfg", "[ENVIRONMENT]\r\nCOUNTRY=DE\r\n");
    CSchedulerInfo info;
    info.SetWorkDirectory(folder.Program());
    ASSERT_EQ(info.ReadEnvironment(""), 1);
    const _programsetting& p = info.GetProgramSetting();
    EXPECT_EQ(p.country, "DE");
    EXPECT_EQ(p.lang, "0");
    EXPECT_EQ(p.mainframeFirstView, 504001);
    EXPECT_EQ(p.mainframeLeftTree, 503001);
    EXPECT_EQ(p.shopName, "ZEV");
    EXPECT_EQ(p.ver, "0.0");
    EXPECT_EQ(p.title, "Scheduler");
    EXPECT_EQ(p.symbolPrice, "원");
    EXPECT_EQ(p.scheduleTimeSec, 10000);
    EXPECT_EQ(p.dataFileFormatCode, 415002);
    EXPECT_EQ(p.commandFileFormatCode, 415003);
    EXPECT_EQ(p.transFileFormatCode, 415004);
    EXPECT_EQ(p.networkFileFormatCode, 415003);
    EXPECT_EQ(p.scaleListQuery, 413006);
    EXPECT_EQ(p.localDbPluAllQuery, 413007);
    EXPECT_EQ(p.countOfPriceAfterDecimal, 2);
    EXPECT_EQ(p.downloadMode, CSchedulerInfo::kDownloadOldest);
    EXPECT_EQ(info.GetMainFrameType(), 3);
    EXPECT_EQ(info.GetToolbarType(), 1);
    EXPECT_EQ(info.GetFolderSetting().config, ""); // overwritten by the (empty) FOLDER_CONFIG
    EXPECT_EQ(info.GetNetworkSetting().retryCount, 0);
    EXPECT_EQ(info.GetLibraryVersion(), 1000);
}

TEST(SettingsFile, ValuesAreReadLikeAtoiAndTexts)
{
    Folder folder;
    // Numbers take their leading digits and sign: 12abc gives 12, -5 stays -5, and x, which has no
    // digits, gives 0 instead of failing the read. Texts are kept as written, backslash included.
    folder.Write("Config/Scheduler.cfg", "[ENVIRONMENT]\nMAINFRAME_TYPE=12abc\nFOLDER_LOG=Logs\\Daily\n"
                                         "[PP_ASS_NETWORKSET]\nPP_ITEM_RETRYCOUNT=x\nPP_ITEM_LOCALPORT=-5\n"
                                         "PP_ITEM_FILESERVERIP=10.0.0.1\n"
                                         "[PP_ASS_DBSETTING]\nPP_ITEM_REFERDBDSN=dsn\n");
    CSchedulerInfo info;
    info.SetWorkDirectory(folder.Program());
    ASSERT_EQ(info.ReadEnvironment(""), 1);
    EXPECT_EQ(info.GetMainFrameType(), 12);
    EXPECT_EQ(info.GetFolderSetting().log, "Logs\\Daily");
    EXPECT_EQ(info.GetNetworkSetting().retryCount, 0);
    EXPECT_EQ(info.GetNetworkSetting().local.port, -5);
    EXPECT_EQ(info.GetNetworkSetting().fileServer.address, "10.0.0.1");
    EXPECT_EQ(info.GetReferDbSetting().dsn, "dsn");
}

TEST(SettingsFile, DownloadOptionSetsTheDownloadMode)
{
    struct Case {
        const char* option;
        int mode;
    };
    const Case cases[] = {{"1", CSchedulerInfo::kDownloadNewest},
                          {"0", CSchedulerInfo::kDownloadOldest},
                          {nullptr, CSchedulerInfo::kDownloadOldest},
                          {"5", CSchedulerInfo::kDownloadNewest}}; // 5 keeps the mode of the read before
    Folder folder;
    CSchedulerInfo info;
    info.SetWorkDirectory(folder.Program());
    // One engine serves all cases, so the mode left by one case is the starting state of the next.
    // The order matters: "0" has to undo the mode set by "1".
    for (const Case& c : cases) {
        std::string cfg = "[PP_ASS_PROGRAMSET]\n";
        if (c.option)
            cfg += std::string("PP_ITEM_DATADOWNLOADOPTION=") + c.option + "\n";
        // The missing-option case has just left kDownloadOldest. Reading option 1 first puts the
        // mode at kDownloadNewest, so finding that value after option 5 shows that 5 changed
        // nothing.
        if (c.option && std::string(c.option) == "5") {
            folder.Write("Config/Scheduler.cfg", "[PP_ASS_PROGRAMSET]\nPP_ITEM_DATADOWNLOADOPTION=1\n");
            // The file is rewritten without going through the Ini code, so its cache has to be
            // dropped for ReadEnvironment to see the new text.
            plat::Ini::ClearCache();
            ASSERT_EQ(info.ReadEnvironment(""), 1);
        }
        folder.Write("Config/Scheduler.cfg", cfg);
        plat::Ini::ClearCache();
        ASSERT_EQ(info.ReadEnvironment(""), 1);
        EXPECT_EQ(info.GetProgramSetting().downloadMode, c.mode) << (c.option ? c.option : "(missing)");
        EXPECT_EQ(info.GetProgramSetting().downloadRunning, 0);
    }
}

TEST(SettingsFile, ProfileStringsNeedAnExistingFileAndRefuseOverlongValues)
{
    Folder folder;
    const std::string cfg = folder.Path("Config/Scheduler.cfg");
    const std::string missing = folder.Path("Config/none.cfg");
    EXPECT_EQ(CSchedulerInfo::GetProfileString(missing, "ENVIRONMENT", "VER", "dflt"), "");
    // The default applies only when the file exists and the key does not; compare the call before,
    // where the file is missing.
    EXPECT_EQ(CSchedulerInfo::GetProfileString(cfg, "ENVIRONMENT", "NOKEY", "dflt"), "dflt");
    // Writing never creates the settings file: the call is refused and the path stays absent.
    EXPECT_FALSE(CSchedulerInfo::WriteProfileString(missing, "S", "K", "v"));
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(CSchedulerInfo::WriteProfileString(cfg, "", "K", "v"));
    EXPECT_FALSE(CSchedulerInfo::WriteProfileString(cfg, "S", "", "v"));
    EXPECT_FALSE(CSchedulerInfo::WriteProfileString("", "S", "K", "v"));
    // This call and the next pin the limit: 1024 characters are refused, 1023 are written and read
    // back whole.
    EXPECT_FALSE(CSchedulerInfo::WriteProfileString(cfg, "S", "K", std::string(1024, 'x')));
    ASSERT_TRUE(CSchedulerInfo::WriteProfileString(cfg, "S", "K", std::string(1023, 'x')));
    EXPECT_EQ(CSchedulerInfo::GetProfileString(cfg, "S", "K", ""), std::string(1023, 'x'));
}

TEST(SettingsFile, FileExistsCreatesTheFoldersOfAMissingPath)
{
    Folder folder;
    const std::string file = folder.Path("a/b/c.txt");
    EXPECT_FALSE(CSchedulerInfo::FileExists(file, 0));
    EXPECT_FALSE(fs::exists(folder.Path("a")));
    // With flag 1 the parents a and b are created and the result is true, although c.txt itself
    // still does not exist. A caller cannot take true as proof of a file in this mode; flag 0 only
    // asks and creates nothing.
    EXPECT_TRUE(CSchedulerInfo::FileExists(file, 1));
    EXPECT_TRUE(fs::is_directory(folder.Path("a/b")));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(CSchedulerInfo::FileExists(folder.Path("a"), 0)); // a folder is a file-system entry
    EXPECT_FALSE(CSchedulerInfo::FileExists("", 1));
    EXPECT_FALSE(CSchedulerInfo::CreateFolderPath("", 0));
    // Unlike FileExists, this creates the last part of the path as a folder too.
    EXPECT_TRUE(CSchedulerInfo::CreateFolderPath(folder.Path("x/y/z"), 0));
    EXPECT_TRUE(fs::is_directory(folder.Path("x/y/z")));
}

TEST(SettingsFile, ParseDateTimeAcceptsOnlyRealDates)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // Rejected input gives 1900-01-01 00:00:00 and no error. A date without a time means midnight,
    // the day before 1970-01-01 is refused, and February 29 passes in the leap year 2004. A bad
    // time costs the date as well: 25:61:00 does not leave 2004-08-15 behind.
    const Case cases[] = {
        {"2004/08/15 13:05:09", "2004-08-15 13:05:09"},
        {"2004-08-15", "2004-08-15 00:00:00"},
        {"1970-01-01 00:00:00", "1970-01-01 00:00:00"},
        {"1969-12-31 00:00:00", "1900-01-01 00:00:00"},
        {"2004-13-01", "1900-01-01 00:00:00"},
        {"2004-02-30 10:00:00", "1900-01-01 00:00:00"},
        {"2004-02-29 23:59:59", "2004-02-29 23:59:59"},
        {"2004-08-15 25:61:00", "1900-01-01 00:00:00"},
        {"", "1900-01-01 00:00:00"},
        {"abc", "1900-01-01 00:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSchedulerInfo::ParseDateTime(c.text).Format(), c.expected) << c.text;
}

TEST(SettingsFile, WorkDirectoryAndConfigNameAccessors)
{
    // The accessors work on a bare engine, before any load. Argument 0 gives the stored text and 1
    // gives the empty text.
    CSchedulerInfo info;
    EXPECT_EQ(info.GetConfigFileName(0), "Scheduler.cfg");
    EXPECT_EQ(info.GetConfigFileName(1), "");
    EXPECT_TRUE(info.SetWorkDirectory("/x/y"));
    EXPECT_EQ(info.GetWorkDirectory(0), "/x/y");
    EXPECT_EQ(info.GetWorkDirectory(1), "");
    EXPECT_TRUE(info.SetConfigFileName("Other.cfg"));
    EXPECT_EQ(info.GetConfigFileName(0), "Other.cfg");
    EXPECT_EQ(info.GetConfigFilePath(1), "");
}

// ---- Loading of the definition files and result codes

class Loading : public ::testing::Test {
protected:
    // The directory must be set first because Initialize finds the settings file from it. The
    // result is returned unchecked, so that tests can expect failure codes as well as 1.
    int Load()
    {
        info.SetWorkDirectory(folder.Program());
        return info.Initialize();
    }
    Folder folder;
    CSchedulerInfo info;
};

TEST_F(Loading, TheCorpusLoadsEveryTable)
{
    EXPECT_EQ(Load(), 1);
    EXPECT_GT(info.GetCaptionTable().GetRecordCount(), 0u);
    EXPECT_GT(info.GetControlTable().GetRecordCount(), 0u);
    EXPECT_GT(info.GetDefineTable().GetRecordCount(), 0u);
    EXPECT_GT(info.GetPropertyTable().GetRecordCount(), 0u);
    EXPECT_GT(info.GetCodeTable().GetRecordCount(), 0u);
    EXPECT_EQ(info.GetConfigFilePath(0), folder.Path("Config/Scheduler.cfg"));
}

TEST_F(Loading, FirstMissingFileGivesItsStepCode)
{
    struct Case {
        const char* missing;
        int code;
    };
    // The cases follow the load order, and the code is the negated number of the step that failed.
    // With only code.def gone, steps 1 to 4 succeed and Initialize returns -5. Each case uses its
    // own folder and engine, or a file removed earlier would hide the later ones.
    const Case cases[] = {{"Config/UN/caption.def", -1}, {"Config/UN/control.def", -2},
                          {"Config/UN/define.def", -3},  {"Config/UN/prop.def", -4},
                          {"Config/UN/code.def", -5},    {"Config/scale.def", -6}};
    for (const Case& c : cases) {
        Folder f;
        f.Remove(c.missing);
        CSchedulerInfo engine;
        engine.SetWorkDirectory(f.Program());
        EXPECT_EQ(engine.Initialize(), c.code) << c.missing;
    }
}

// A failed load is not rolled back: step 1 has filled the captions, step 2 fails, and the later
// steps do not run.
TEST_F(Loading, MissingControlFileKeepsOnlyTheCaptions)
{
    folder.Remove("Config/UN/control.def");
    EXPECT_EQ(Load(), -2);
    EXPECT_GT(info.GetCaptionTable().GetRecordCount(), 0u);
    EXPECT_EQ(info.GetControlTable().GetRecordCount(), 0u);
    EXPECT_EQ(info.GetDefineTable().GetRecordCount(), 0u);
}

TEST_F(Loading, EmptyFileNameSettingDoesNotLoadTheFolder)
{
    std::string cfg = corpus::kConfig;
    // The 18 is the length of "FILE_CODE=code.def", so the whole setting is replaced. An empty
    // name fails at step 5, just as a missing file does.
    cfg.replace(cfg.find("FILE_CODE=code.def"), 18, "FILE_CODE=");
    folder.Write("Config/Scheduler.cfg", cfg);
    EXPECT_EQ(Load(), -5);
}

TEST_F(Loading, EmptyCountryLooksInTheFolderUn)
{
    std::string cfg = corpus::kConfig;
    cfg.replace(cfg.find("COUNTRY=UN"), 10, "COUNTRY=");
    folder.Write("Config/Scheduler.cfg", cfg);
    EXPECT_EQ(Load(), 1);
    std::string other = corpus::kConfig;
    // The fallback to UN is for an empty country only. DE is taken as given, and the first step
    // fails in that folder even though the same engine has just loaded UN.
    other.replace(other.find("COUNTRY=UN"), 10, "COUNTRY=DE");
    folder.Write("Config/Scheduler.cfg", other);
    plat::Ini::ClearCache();
    EXPECT_EQ(info.Initialize(), -1);
}

TEST_F(Loading, AbsoluteFoldersAndCaseInsensitiveNames)
{
    std::string cfg = corpus::kConfig;
    // The folder is named "config" and the file CODE.DEF, while the files on disk are Config and
    // code.def. On a case-sensitive file system the load succeeds only if names are matched
    // without regard to case.
    cfg.replace(cfg.find("FOLDER_CODE=Config"), 18, "FOLDER_CODE=" + folder.Path("config"));
    cfg.replace(cfg.find("FILE_CODE=code.def"), 18, "FILE_CODE=CODE.DEF");
    folder.Write("Config/Scheduler.cfg", cfg);
    EXPECT_EQ(Load(), 1);
    EXPECT_NE(info.GetCodeTable().Find(204009), nullptr);
}

TEST_F(Loading, LoadingTwiceDoesNotDuplicateRecords)
{
    ASSERT_EQ(Load(), 1);
    // This is a copy, so the second Initialize cannot alter the list it is compared with. Equality
    // covers the order of the ids as well as their number.
    const auto mn = info.GetControlTable().GetList(CSchedulerControl::MN);
    const std::size_t captions = info.GetCaptionTable().GetRecordCount();
    ASSERT_EQ(info.Initialize(), 1);
    EXPECT_EQ(info.GetControlTable().GetList(CSchedulerControl::MN), mn);
    EXPECT_EQ(info.GetCaptionTable().GetRecordCount(), captions);
}

TEST_F(Loading, ResetEmptiesTablesUnlessFlagged)
{
    ASSERT_EQ(Load(), 1);
    // Flag 1 leaves the tables alone and says so with 0; flag 0 empties them and returns 1.
    EXPECT_EQ(info.Reset(1), 0);
    EXPECT_GT(info.GetDefineTable().GetRecordCount(), 0u);
    EXPECT_EQ(info.Reset(0), 1);
    EXPECT_EQ(info.GetDefineTable().GetRecordCount(), 0u);
    EXPECT_EQ(info.GetProgramSetting().country, "UN"); // settings stay
}

TEST_F(Loading, LoadFileResults)
{
    info.SetWorkDirectory(folder.Program());
    EXPECT_EQ(info.LoadFile(folder.Path("Config/none.def"), 2), 0);
    // The file exists in this call and the next, so the 0 comes from the kind argument: 0 and 8
    // are outside the accepted kinds.
    EXPECT_EQ(info.LoadFile(folder.Path("Config/UN/caption.def"), 0), 0);
    EXPECT_EQ(info.LoadFile(folder.Path("Config/UN/caption.def"), 8), 0);
    EXPECT_EQ(info.LoadFile(folder.Path("Config/UN"), 2), 0); // a folder does not open as a file
    EXPECT_EQ(info.LoadFile(folder.Path("Config/scale.def"), 7), 1);
    EXPECT_EQ(info.LoadFile(folder.Path("Config/UN/caption.def"), 2), 1);
    EXPECT_NE(info.GetCaptionTable().Get(110002), nullptr);
    EXPECT_EQ(info.LoadScaleFile("", 7), 1);
}

TEST_F(Loading, LoadDefinitionsNeedsAWorkDirectoryOrName)
{
    CSchedulerInfo engine;
    engine.SetConfigFileName("");
    EXPECT_EQ(engine.LoadDefinitions(""), 0);
    // An existing settings path as the argument does not make up for the unset work directory and
    // the emptied file name.
    EXPECT_EQ(engine.LoadDefinitions(folder.Path("Config/Scheduler.cfg")), 0);
}

TEST_F(Loading, FileVersions)
{
    ASSERT_EQ(Load(), 1);
    EXPECT_EQ(info.GetFileVersion(1), 21);
    // Kinds 2 to 5 are the caption, control, define and property files. Kind 6 gives 0 although
    // the code file has loaded.
    EXPECT_EQ(info.GetFileVersion(2), 12);
    EXPECT_EQ(info.GetFileVersion(3), 34);
    EXPECT_EQ(info.GetFileVersion(4), 56);
    EXPECT_EQ(info.GetFileVersion(5), 78);
    EXPECT_EQ(info.GetFileVersion(6), 0);
    // Kind 1 follows VER in the settings file, so it changes with ReadEnvironment alone, without
    // reloading the definition files.
    folder.Write("Config/Scheduler.cfg", "[ENVIRONMENT]\nVER=7\n");
    plat::Ini::ClearCache();
    ASSERT_EQ(info.ReadEnvironment(""), 1);
    EXPECT_EQ(info.GetFileVersion(1), 7);
    folder.Write("Config/Scheduler.cfg", "[ENVIRONMENT]\n");
    plat::Ini::ClearCache();
    ASSERT_EQ(info.ReadEnvironment(""), 1);
    EXPECT_EQ(info.GetFileVersion(1), 0); // "0.0"
}

// A definition file saved by an editor that puts a UTF-8 byte order mark in front loads as the same
// file without it: the mark is not part of the first record (the header, which carries the version).
TEST_F(Loading, AByteOrderMarkDoesNotCostTheFirstRecord)
{
    struct Case {
        const char* file;
        const char* text;
        int kind;
        int version;
    };
    const Case cases[] = {{"Config/UN/caption.def", corpus::kCaptions, 2, 12},
                          {"Config/UN/control.def", corpus::kControls, 3, 34},
                          {"Config/UN/define.def", corpus::kDefines, 4, 56},
                          {"Config/UN/prop.def", corpus::kProperties, 5, 78}};
    for (const Case& c : cases) {
        Folder f;
        f.Write(c.file, std::string("\xEF\xBB\xBF") + c.text);
        CSchedulerInfo engine;
        engine.SetWorkDirectory(f.Program());
        ASSERT_EQ(engine.Initialize(), 1) << c.file;
        EXPECT_EQ(engine.GetFileVersion(c.kind), c.version) << c.file;
    }
    // A record that begins the file right after the mark is read whole.
    folder.Write("Config/UN/code.def",
                 std::string("\xEF\xBB\xBF") +
                     "\"CD\",\"VC\",204009,0,0,\"CD_VC_TEXT\",\"S\",20,0,0,0,0,\"\",\"\",\"abc\";\r\n");
    ASSERT_EQ(Load(), 1);
    EXPECT_NE(info.GetCodeTable().Find(204009), nullptr);
    // Only a mark at the very start is skipped; the same bytes inside a quoted text stay.
    folder.Write("Config/UN/code.def", "\"CD\",\"VC\",204009,0,0,\"\xEF\xBB\xBF"
                                       "CD_VC_TEXT\",\"S\",20;\n");
    // Only code.def changed, so the Ini cache can stay. The record ends after its eighth value and
    // still loads, replacing the longer one with the same id.
    ASSERT_EQ(info.Initialize(), 1);
    ASSERT_NE(info.GetCodeTable().Find(204009), nullptr);
    EXPECT_EQ(info.GetCodeTable().Find(204009)->name, "\xEF\xBB\xBF"
                                                      "CD_VC_TEXT");
}

} // namespace

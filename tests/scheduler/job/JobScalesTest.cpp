// Scale lists and scale records: group members from the shared scale address file (both [IPNAME]
// key forms, the 200-key list, exact group names, entries without a port), the file the engine
// falls back on, the database readers with their query defines, the record map, the scale
// records' column rules, command codes of a list setting and the character set of a country.
#include "tests/scheduler/job/JobFixture.h"

#include "platform/CodePage.h"

namespace {

using jobtest::JobTest;

const char* kScaleFile = "[GROUP]\r\n"
                         "GROUP_COUNT=6\r\n"
                         "GROUP000_NAME=Group1\r\n"
                         "GROUP000_LIST=192.168.0.5,192.168.0.6\r\n"
                         "GROUP001_NAME=Trailing\r\n"
                         "GROUP001_LIST=192.168.0.5,192.168.0.6,\r\n"
                         "GROUP002_NAME=Loose\r\n"
                         "GROUP002_LIST=10.0.0.9\r\n"
                         "GROUP003_NAME=Far\r\n"
                         "GROUP003_LIST=10.0.0.150\r\n"
                         "GROUP004_NAME=Empty\r\n"
                         "GROUP004_LIST=\r\n"
                         "GROUP005_NAME=Group1\r\n"
                         "GROUP005_LIST=10.0.0.150\r\n"
                         "GROUP006_NAME=Beyond\r\n"
                         "GROUP006_LIST=10.0.0.150\r\n"
                         "[IPLIST]\r\n"
                         "IP000=10.0.0.9\r\n"
                         "IP003=192.168.0.5:20304,S\r\n"
                         "IP007=192.168.0.6:20304\r\n"
                         "IP150=10.0.0.150:21,F\r\n"
                         "[IPNAME]\r\n"
                         "192.168.000.005=Front\r\n"
                         "192.168.000.006_2=Deli\r\n"
                         "[SCALEVERSION]\r\n"
                         "IP003=1,2,3\r\n"
                         "[MODEL]\r\n"
                         "IP003=2\r\n"
                         "IP007=5\r\n";

// The CC text of a scale is looked up with the prefix CD_CC_, so "A" finds CD_CC_A and gives 12,
// and "B" gives 34. "ZZ" has no record here and is the unknown code of the tests.
const char* kCodes = "\"CD\",\"CC\",201001,0,12,\"CD_CC_A\";\r\n"
                     "\"CD\",\"CC\",201002,0,34,\"CD_CC_B\";\r\n";

// Column formats, the grid table, the scale-list queries (413006 by the setting, 413157 by property
// 301157, 413020 a group's scales) and the detail query 413030 of one scale.
const char* kDefines = R"DEF("DT","L1",402543,0,0,"S",20,0,0,0,0,"","","DT_COL_IP";
"DT","L1",402545,0,0,"S",20,0,0,0,0,"","","DT_COL_GROUP";
"DT","CL",410001,0,410001,"DT_TB_SCALES";
"DT","LQ",413006,0,410001,"LQ_SCALES","SELECT ",0,0,0,0,"FIX","","",
  "",0,410001,402542,0,"OUT","NAME",", ",
  "",0,410001,402543,0,"OUT","IP",", ",
  "",0,410001,402544,0,"OUT","N44",", ",
  "",0,410001,402555,0,"OUT","CC",", ",
  "",0,410001,402561,0,"OUT","N61",", ",
  "",0,410001,402560,0,"OUT","N60",", ",
  "",0,410001,402549,0,"OUT","N49",", ",
  "",0,410001,402548,0,"OUT","N48",", ",
  "",0,410001,402551,0,"OUT","VER",", ",
  "",0,410001,402552,0,"OUT","N52",", ",
  "",0,410001,402550,0,"OUT","N50",", ",
  "GRP FROM SCALES ORDER BY IP",0,410001,402546,0,"O/F","GRP","";
"DT","LQ",413157,0,410001,"LQ_SCALES2","SELECT ",0,0,0,0,"FIX","","",
  "",0,410001,402952,0,"OUT","NAME",", ",
  "",0,410001,402953,0,"OUT","IP",", ",
  "",0,410001,402965,0,"OUT","CC",", ",
  "",0,410001,402961,0,"OUT","VER",", ",
  "",0,410001,402962,0,"OUT","N52"," FROM SCALES ORDER BY IP";
"DT","LQ",413020,0,410001,"LQ_GROUP","SELECT ",0,0,0,0,"FIX","","",
  "IP, ",0,410001,402543,0,"O/F","IP","",
  "",0,410001,402542,0,"OUT","NAME"," FROM SCALES WHERE ",
  "'%s'",0,410001,402545,0,"IN","GRP"," ORDER BY IP";
"DT","LQ",413030,0,410001,"LQ_DETAIL","SELECT ",0,0,0,0,"FIX","","",
  "",0,410001,402001,0,"OUT","PLU",", ",
  "",0,410001,402002,0,"OUT","NAME"," FROM ITEMS WHERE ",
  "'%s'",0,410001,402543,0,"IN","IP"," ORDER BY PLU",
  "",0,410001,0,0,"OUT","IP","";
)DEF";

const char* kLocalDb = "CREATE TABLE SCALES (NAME TEXT, IP TEXT, N44 TEXT, CC TEXT, N61 TEXT, N60 TEXT, "
                       "N49 TEXT, N48 TEXT, VER TEXT, N52 TEXT, N50 TEXT, GRP TEXT);"
                       "INSERT INTO SCALES VALUES ('Front', '192.168.0.5', '7', 'A', '61', '60', '49', "
                       "'48', '2.15', '1.2.3', '50', 'G1');"
                       "INSERT INTO SCALES VALUES ('Deli  ', '192.168.0.6', '3x', 'ZZ', '0', '0', '0', '0', "
                       "'7', '4', '0', 'G1');"
                       "INSERT INTO SCALES VALUES ('Back', '10.0.0.1', '1', 'B', '0', '0', '0', '0', "
                       "'1.2.3', '4', '0', 'G''2');"
                       "CREATE TABLE ITEMS (IP TEXT, PLU INTEGER, NAME TEXT);"
                       "INSERT INTO ITEMS VALUES ('192.168.0.5', 2, 'Pear');"
                       "INSERT INTO ITEMS VALUES ('192.168.0.5', 1, 'Apple  ');"
                       "INSERT INTO ITEMS VALUES ('10.0.0.1', 5, 'Fig');";

// Tests change the settings by editing config and calling Reload. The documents variable is a
// member, so it is already set when SetUp loads the definitions.
class JobScales : public JobTest {
protected:
    void SetUp() override
    {
        local = jobtest::MakeSqliteDb(temp.Path("local.db"), kLocalDb);
        config = jobtest::WithKey(jobtest::BaseConfig(), "PP_ASS_DBSETTING", "PP_ITEM_LOCALDBIP", "local");
        config = jobtest::WithKey(config, "PP_ASS_DBSETTING", "PP_ITEM_LOCALDBCONNECT", local);
        // ReadScaleListFromDb needs this query number as well as the two local database settings;
        // GroupScalesFromTheDatabase blanks each of the three in turn.
        config = jobtest::WithKey(config, "PP_ASS_DBSETTING", "PP_ITEM_GETSCALELISTQUERY", "413020");
        Reload();
    }
    void Reload()
    {
        jobtest::DefinitionSet set;
        set.config = config;
        set.defines = kDefines;
        set.codes = kCodes;
        // Each id becomes a text property that Property can fill. CommandCodesOfAListSetting
        // relies on 301200 being empty until then.
        for (int id : {301038, 301127, 301157, 301200})
            set.properties += "\"PP\",\"PI\"," + std::to_string(id) +
                              ",0,0,\"EDIT\",0,\"S\",0,0,0,0,0,0,\"PP_ITEM_P" + std::to_string(id) +
                              "\";\r\n";
        Load(set);
    }
    // A failed ASSERT returns from this helper only, so the calling test still runs on.
    void Property(int id, const std::string& value) { ASSERT_TRUE(info->SetPropertyString(0, 0, id, value)); }
    std::string SharedFile() const { return "documents/ZEV/Norvale/Config/VozOROV.ini"; }

    nvtest::ScopedEnv documents{"NORVALE_DOCUMENTS", temp.Path("documents")};
    std::string local;
    std::string config;
};

using Texts = std::vector<std::string>;

TEST_F(JobScales, GroupMembersFromTheSharedScaleFile)
{
    temp.Write(SharedFile(), kScaleFile);
    // The ini reader keeps what it has read, so the cache is emptied after each change to a file;
    // otherwise an earlier state could be served.
    plat::Ini::ClearCache();
    // The number of texts per scale varies. Front gives 8, because the three parts of its version
    // arrive one by one. Deli gives 5: its IPLIST entry has no letter after the port and adds
    // nothing for it, while the missing version adds one empty text before the model "5".
    const Texts both = {"Front", "192.168.0.5", "20304",       "S",     "1", "2", "3",
                        "2",     "Deli",        "192.168.0.6", "20304", "",  "5"};
    struct Case {
        const char* group;
        int result;
        Texts texts;
    };
    const Case cases[] = {
        {"Group1", 2, both},   // the first group of the name; IPNAME under both key forms
        {"Trailing", 2, both}, // a trailing comma adds no member
        {"GROUP1", 0, {}},     // names compare with case
        {"Loose", 0, {}},      // an entry without a port never belongs to a group
        {"Far", 1, {"", "10.0.0.150", "21", "F", "", ""}}, // IP150: the list has 200 keys
        {"Empty", 0, {}},
        {"Beyond", 0, {}}, // past GROUP_COUNT
        {"Nobody", 0, {}},
    };
    for (const Case& c : cases) {
        // The "kept" entry shows that members are appended and that a group giving 0 leaves the
        // list as it was. The result counts scales, not texts: 2 for the 13 texts of Group1.
        Texts out = {"kept"};
        EXPECT_EQ(engine->ReadScaleListFromIni(c.group, &out), c.result) << c.group;
        Texts expected = {"kept"};
        expected.insert(expected.end(), c.texts.begin(), c.texts.end());
        EXPECT_EQ(out, expected) << c.group;
    }
}

TEST_F(JobScales, ScaleFileRefusals)
{
    Texts out;
    EXPECT_EQ(engine->ReadScaleListFromIni("Group1", &out), 0); // no file anywhere
    // "[GROUP]" and its line end take 9 characters and "GROUP_COUNT=6" takes 13, so this swaps the
    // count alone and leaves the groups in place.
    temp.Write(SharedFile(), std::string(kScaleFile).replace(9, 13, "GROUP_COUNT=0"));
    plat::Ini::ClearCache();
    EXPECT_EQ(engine->ReadScaleListFromIni("Group1", &out), 0);
    EXPECT_TRUE(out.empty());
    // The full list is back, so the 0 below can come only from the missing settings file.
    temp.Write(SharedFile(), kScaleFile);
    temp.Remove("program/Config/Scheduler.cfg"); // the settings file must exist as well
    plat::Ini::ClearCache();
    EXPECT_EQ(engine->ReadScaleListFromIni("Group1", &out), 0);
    EXPECT_TRUE(out.empty());
}

TEST_F(JobScales, WithoutTheMainProgramsFileTheConfigurationFolderServes)
{
    temp.Write("program/Config/vozorov.INI", kScaleFile); // found without regard to case
    plat::Ini::ClearCache();
    EXPECT_EQ(engine->GetScaleAddressFile(), temp.Path("program/Config/vozorov.INI"));
    Texts out;
    EXPECT_EQ(engine->ReadScaleListFromIni("Far", &out), 1);
    // The main program's file, once there, is the one list.
    temp.Write("documents/zev/norvale/config/VOZOROV.ini", "[GROUP]\r\nGROUP_COUNT=0\r\n");
    plat::Ini::ClearCache();
    EXPECT_EQ(engine->GetScaleAddressFile(), temp.Path("documents/zev/norvale/config/VOZOROV.ini"));
    // Far is still listed in the configuration folder's file, so a 0 shows that the two files are
    // not merged.
    EXPECT_EQ(engine->ReadScaleListFromIni("Far", &out), 0);
}

TEST_F(JobScales, GroupScalesFromTheDatabase)
{
    Texts out = {"kept"};
    // Each scale adds two texts in the column order of query 413020, address before name.
    // ReadScaleListFromIni puts the name first, so the two lists cannot be read the same way.
    EXPECT_EQ(engine->ReadScaleListFromDb("G1", &out), 2);
    EXPECT_EQ(out, (Texts{"kept", "192.168.0.5", "Front", "192.168.0.6", "Deli"})); // trailing blanks go
    out.clear();
    // The query places the name inside '%s', so the apostrophe has to be doubled to G''2, or the
    // literal would end after the G.
    EXPECT_EQ(engine->ReadScaleListFromDb("G'2", &out), 1); // the group name is quoted into the statement
    EXPECT_EQ(out, (Texts{"10.0.0.1", "Back"}));
    EXPECT_EQ(engine->ReadScaleListFromDb("none", &out), 0);

    // One setting is blanked at a time and config is restored afterwards, so each 0 is due to that
    // one key.
    for (const char* key : {"PP_ITEM_LOCALDBIP", "PP_ITEM_LOCALDBCONNECT", "PP_ITEM_GETSCALELISTQUERY"}) {
        const std::string saved = config;
        config = jobtest::WithKey(config, "PP_ASS_DBSETTING", key, "");
        Reload();
        out.clear();
        EXPECT_EQ(engine->ReadScaleListFromDb("G1", &out), 0) << key;
        EXPECT_TRUE(out.empty()) << key;
        config = saved;
    }
}

TEST_F(JobScales, RecordMapHoldsEachScalesDetailRows)
{
    std::vector<std::string> values = {"old"};
    CJobEngine::RecordMap map;
    map["stale"] = {{{"1", "x"}}};
    // Query 413030 takes a scale's address in its IN item, which is how each scale gets its own
    // rows. The old value and the "stale" entry must be gone after the load.
    ASSERT_EQ(engine->LoadScaleRecordMap(1, 413030, &values, &map), 3);
    ASSERT_EQ(values.size(), 33u); // 11 OUT items per scale; the O/F item is not read
    EXPECT_EQ(values[0], "Back");
    EXPECT_EQ(values[1], "10.0.0.1");
    EXPECT_EQ(values[8], "1.2.3");
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.count("stale"), 0u);
    const std::vector<CJobEngine::RowMap>& front = map.at("192.168.0.5");
    ASSERT_EQ(front.size(), 2u);
    // PLU 1 comes first through the query's ORDER BY although it was inserted second, and the
    // blanks after Apple are gone. The last item of 413030 has column 0 and therefore leaves no
    // key in the row.
    EXPECT_EQ(front[0],
              (CJobEngine::RowMap{{"402001", "1"}, {"402002", "Apple"}})); // no item without a column
    EXPECT_EQ(front[1].at("402002"), "Pear");
    // A scale without detail rows still has its entry, with an empty list.
    EXPECT_TRUE(map.at("192.168.0.6").empty());
    EXPECT_EQ(map.at("10.0.0.1").size(), 1u);

    EXPECT_EQ(engine->LoadScaleRecordMap(2, 413030, &values, &map), 0); // only mode 1
    EXPECT_EQ(engine->LoadScaleRecordMap(1, 413999, &values, &map), 0); // no detail define
    // The three scales of the earlier load must not survive a refused call.
    EXPECT_TRUE(map.empty());
    CJobEngine::FreeRecordMap(&map);
}

TEST_F(JobScales, ScaleRecordsByColumn)
{
    // LoadScaleInfoMap2 takes its query number from property 301157, so both properties must be
    // set before the loads.
    Property(301038, local);
    Property(301157, "413157");
    CJobEngine::ScaleInfoMap first;
    CJobEngine::ScaleInfoMap second;
    first["old"] = std::make_unique<_scaleinfo>();
    ASSERT_EQ(engine->LoadScaleInfoMap(&first), 3);
    ASSERT_EQ(engine->LoadScaleInfoMap2(&second), 3);
    EXPECT_EQ(first.count("old"), 0u);
    struct Case {
        const char* address;
        bool second;
        const char* name;
        int commandCode, dottedFirst, dottedSecond, value52, value44;
    };
    // LoadScaleInfoMap splits VER at its last dot: "2.15" gives 2 and 15, "1.2.3" gives 12 and 3,
    // and "7" without a dot gives 7 and 0. N52 only loses its dots, so "1.2.3" becomes 123. The
    // second reader uses other columns and rules and gets 2, 2 and 1 from the same row; its query
    // does not select N44, so value44 stays 0.
    const Case cases[] = {
        {"192.168.0.5", false, "Front", 12, 2, 15, 123, 7},
        {"192.168.0.5", true, "Front", 12, 2, 2, 1, 0},
        {"192.168.0.6", false, "Deli", 0, 7, 0, 4, 3}, // an unknown code gives 0; "3x" reads 3
        {"10.0.0.1", false, "Back", 34, 12, 3, 4, 1},  // up to the last dot, dots removed
    };
    for (const Case& c : cases) {
        const _scaleinfo& s = *(c.second ? second : first).at(c.address);
        EXPECT_EQ(s.address, c.address);
        EXPECT_EQ(s.name, c.name) << c.address;
        EXPECT_EQ(s.commandCode, c.commandCode) << c.address;
        EXPECT_EQ(s.dottedFirst, c.dottedFirst) << c.address;
        EXPECT_EQ(s.dottedSecond, c.dottedSecond) << c.address;
        EXPECT_EQ(s.value52, c.value52) << c.address;
        EXPECT_EQ(s.value44, c.value44) << c.address;
        EXPECT_EQ(s.percent, 100);
        EXPECT_EQ(s.counters, (std::array<int, 4>{}));
    }
    // Each of these columns holds its own number, so two columns mixed up in the reader would show
    // at once.
    const _scaleinfo& front = *first.at("192.168.0.5");
    EXPECT_EQ(front.value61, 61);
    EXPECT_EQ(front.value60, 60);
    EXPECT_EQ(front.value49, 49);
    EXPECT_EQ(front.value48, 48);
    EXPECT_EQ(front.value50, 50);

    // With 0 as the query number the load gives 0 and also drops the records of the load before.
    Property(301157, "0");
    EXPECT_EQ(engine->LoadScaleInfoMap2(&second), 0);
    EXPECT_TRUE(second.empty());
}

TEST_F(JobScales, CommandCodesOfAListSetting)
{
    std::vector<uint32_t> codes = {7};
    EXPECT_EQ(engine->GetCommandCodeList(&codes, 301200), 0); // empty: the array is left as it was
    EXPECT_EQ(codes, (std::vector<uint32_t>{7}));
    // Blanks around a name are ignored. ZZ gives 0 because it has no record, and the empty piece
    // after the last comma gives another 0, so four codes result. A trailing comma in a scale
    // group, by contrast, adds no member.
    Property(301127, " A , B,ZZ,");
    EXPECT_EQ(engine->GetCommandCodeList(&codes, 5), 4); // below 300000: property 301127
    EXPECT_EQ(codes, (std::vector<uint32_t>{12, 34, 0, 0}));
    Property(301200, "B");
    EXPECT_EQ(engine->GetCommandCodeList(&codes, 301200), 1);
    EXPECT_EQ(codes, (std::vector<uint32_t>{34}));
}

TEST_F(JobScales, CharsetOfCountryAgreesWithThePlatformTable)
{
    const std::pair<const char*, int> cases[] = {{"VN", 163}, {"CN", 134}, {"TW", 136}, {"KR", 129},
                                                 {"JP", 128}, {"IR", 178}, {"RU", 204}, {"kr", 0},
                                                 {"TR", 0},   {"UN", 0},   {"K", 0}};
    for (const auto& [code, charset] : cases) {
        EXPECT_EQ(engine->GetCharsetOfCountry(code), charset) << code;
        // The two tables have to agree only where the engine knows a character set; a 0 says
        // nothing about the platform's table.
        if (charset != 0) {
            EXPECT_EQ(plat::CodePageForCountry(code).charset, charset) << code;
        }
    }
    // An empty country code falls back on the COUNTRY setting, so the same call gives 0 under UN
    // and 129 once the setting is KR.
    EXPECT_EQ(engine->GetCharsetOfCountry(""), 0); // COUNTRY is UN
    config = jobtest::WithKey(config, "ENVIRONMENT", "COUNTRY", "KR");
    // The definitions are read from the folder named after the country, so the copies must be in
    // place before Reload.
    for (const char* file :
         {"caption.def", "control.def", "define.def", "prop.def", "code.def"}) // KR's own set
        temp.Write(std::string("program/Config/KR/") + file,
                   temp.Read(std::string("program/Config/UN/") + file));
    Reload();
    EXPECT_EQ(engine->GetCharsetOfCountry(""), 129);
}

} // namespace

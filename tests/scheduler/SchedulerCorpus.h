/*
 * Gives the scheduler tests a small program folder on disk and an engine initialised on it. The
 * raw strings hold the settings and the definition records; Folder writes them below a temporary
 * root, and Loaded points its engine there and calls Initialize before each test. The strings
 * depend on one another: the settings name the definition files, and the records refer to each
 * other by number, so an id or file name has to change everywhere it is used. The engine reads the
 * files during SetUp, so a test that rewrites one afterwards has to load again to see it.
 */
#pragma once
// A small definition set that the scheduler tests write into a temporary program folder:
// <root>/program/Config/Scheduler.cfg, the five definition files in Config/UN and the scale file
// in Config. Tests change or delete single files to reach the other branches.
#include "common/scheduler/SchedulerInfo.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace corpus {

namespace fs = std::filesystem;

// COUNTRY and the file names here must match the paths that Folder writes, such as
// Config/UN/caption.def. PP_ASS_PROGRAMSET has to stay the last section, because a test appends
// keys to the end of this text and expects them there.
inline const char* kConfig = R"([ENVIRONMENT]
VER=2.1
COUNTRY=UN
LANG=0
FOLDER_CAPTION=Config
FOLDER_CONTROL=Config
FOLDER_STRUCTURE=Config
FOLDER_CODE=Config
FOLDER_SCALE=Config
FOLDER_LOG=Log
FILE_PROPERTY=prop.def
FILE_CODE=code.def
FILE_SCALE=scale.def
FILE_LOG_TRANSMIT=trans.log
FILE_LOG_COMMAND=comm
[PP_ASS_OPTIONFILENAME]
PP_ITEM_CAPTIONFILE=caption.def
PP_ITEM_CONTROLFILE=control.def
PP_ITEM_DEFINEFILE=define.def
[PP_ASS_PROGRAMSET]
PP_ITEM_FILELOCATION=2
PP_ITEM_DATADOWNLOADOPTION=1
)";

// Several rows are edge cases. 110001 occurs twice and lookups give the first row's texts, 110020
// has an empty second text, and DC_SAME names two different ids. The last record runs over two
// lines and holds a comma, a semicolon and escaped quotes inside its text.
inline const char* kCaptions = R"("CM","VR",0,0,0,1,2,"caption","CM_VR_CAPTION";
// captions in two languages
"DC","VC",110001,0,0,"DC_OFF","Off","Aus";
"DC","VC",110002,0,0,"DC_ON","On","An";
"DC","VC",110003,0,0,"DC_MAYBE","Maybe","Vielleicht";
"DC","VC",110010,0,0,"DC_MENU_FILE","File","Datei";
"DC","VC",110011,0,0,"DC_MENU_OPEN","Open","Oeffnen";
"DC","VC",110012,0,0,"DC_MENU_SAVE","Save","Speichern";
"DC","VC",110013,0,0,"DC_MENU_RECENT","Recent","Zuletzt";
"DC","VC",110014,0,0,"DC_MENU_ONE","One","Eins";
"DC","VC",110020,0,0,"DC_ONE_LANG","Only","";
"DC","VC",110001,0,0,"DC_DUP","Dup","Dup";
"DC","VC",110030,0,0,"DC_SAME","First","First";
"DC","VC",110031,0,0,"DC_SAME","Second","Second";
"DC","VC",110040,0,0,"DC_QUOTED",
    "a,b;c \"q\"","x y";
)";

// The third number of a menu row is its caption's id: 110010 gives "File", and the separator has 0
// and so no caption. Rows with id 0 close a group. 501004 stands after 501006, so the order of the
// rows is not the order of their ids.
inline const char* kControls = R"("CM","VR",0,0,0,3,4,"control","CM_VR_CONTROL";
"CT","MN",501001,0,110010,2,11,1,5,"CT_MN_FILE";
"CT","MN",501002,0,110011,3,12,0,0,"CT_MN_OPEN";
"CT","MN",501003,0,0,3,0,0,0,"CT_MN_SEP";
"CT","MN",501005,0,110013,3,0,1,0,"CT_MN_RECENT";
"CT","MN",501006,0,110014,4,0,0,0,"CT_MN_ONE";
"CT","MN",501004,0,110012,3,13,0,0,"CT_MN_SAVE";
"CT","MN",0,0,0,0,0,0,0,"CT_MN_END";
"CT","MN",501010,0,110001,2,0,0,0,"CT_MN_OFF";
"CT","MN",0,0,0,0,0,0,0,"CT_MN_END2";
"CT","TB",502001,0,110002,0,21,7,"CT_TB_ON",6,4,5,"t1","t3","t2","t4";
"CT","TB",0,0,0,0,0,0,"CT_TB_END",0,0,0,"","","","";
"CT","TR",503001,0,110003,0,31,8,"CT_TR_ROOT",6,7,8,4,5,"a","c","b","d","Root item";
"CT","DT",504001,0,110001,41,0,0,0,0,"CT_DT_MAIN";
"CT","DT",504002,0,110002,42,0,0,0,0,"CT_DT_SECOND";
"CT","EV",505001,0,7,"CT_EV_START";
)";

// Records point at others by id. The last part of 414011 names column 401110 and record 420001,
// and 420002 names the table 421001. In the query 413022 each "%s" piece names its column, such as
// 402431 for STORE_NO, and carries the text that follows it.
inline const char* kDefines = R"("CM","VR",0,0,0,5,6,"define","CM_VR_DEFINE";
"DT","L1",401001,0,0,"L",4,0,0,0,0,"","","DT_COL_YEAR";
"DT","L1",401002,0,0,"S",2,0,0,0,0,"","","DT_COL_MONTH";
"DT","L2",401003,0,0,"W",2,0,0,7,0,"","","DT_COL_DAY";
"DT","CL",401004,0,0,"DT_COL_PLAIN";
"DT","L1",401110,0,0,"S",12,0,0,0,0,"","","DT_COL_STORECODE";
"DT","L1",402431,0,0,"L",4,0,0,0,0,"","","DT_COL_STORENO";
"DT","L1",402432,0,0,"S",50,0,0,0,0,"","","DT_COL_STORENAME";
"DT","L1",402435,0,0,"S",12,0,0,0,0,"","","DT_COL_STORE";
"DT","FS",414010,0,0,"DT_FS_DATE",
  "",401001,231009,0,
  "",401002,231009,0,
  "",401003,231009,0;
"DT","FS",414011,0,0,"DT_FS_DELIM","",401001,231009,0,"",401003,231010,0,"",401002,231009,0,"",401110,231005,420001;
"DT","FF",415002,0,0,"DT_FF_DOWN",414001,241051,0,0,414002,241053,0,0;
"DT","UF",416001,0,0,1,77,"DT_UF_A",1,2,3,4;
"DT","LQ",413022,0,0,"DT_LQ_STORE",
  "SELECT ",0,0,0,0,"FIX","","",
  "%s",0,410017,402431,0,"OUT","STORE_NO",", ",
  "%s",0,410017,402432,0,"OUT","STORE_NAME",", ",
  "%s",0,410017,402435,0,"OUT","STORE_CODE"," FROM STORE WHERE ",
  "'%s'",0,410001,401110,0,"IN","STORE_CODE","",
  "%s",0,410001,401002,0,"IN","","";
"DT","UD",420001,0,0,231009,0,0,3,4,0,0,0,0,"S","","","","DT_UD_SUB";
"DT","UD",420002,0,0,231021,421001,0,0,0,0,0,0,0,"S","","","","DT_UD_MAP";
"DT","UD",420003,0,0,231010,0,0,0,0,0,0,9,0,"W","","dflt","","DT_UD_DEFAULT";
"DT","MT",421001,0,0,0,0,"DT_MT_FRUIT",231022,0,0,0,"A","Apple",231023,0,0,0,"","Other";
)";

// Page 351011 leads to group 351101, which lists five items. The group's name is the section and
// an item's name the key in the settings file. A LIST row ends with its caption ids, counted from
// 0, so 301067 with value 2 shows 110003, "Maybe". Items 301038, 301050 and 301051 are on no page,
// so page loads and saves pass them by; 301050 starts with the 1 in its row.
inline const char* kProperties = R"("CM","VR",0,0,0,7,8,"property","CM_VR_PROPERTY";
"PP","PA",351011,0,0,0,"PAGE_ONE",351101;
"PP","PA",351101,0,0,0,"PP_ASS_PROGRAMSET",301067,301001,301099,301004,301003;
"PP","PI",301067,0,0,"LIST",0,"N",0,0,0,0,0,0,"PP_ITEM_FILELOCATION",110001,110002,110003;
"PP","PI",301001,0,0,"EDIT",0,"S",0,0,0,0,0,0,"PP_ITEM_SHOPNAME";
"PP","PI",301099,0,0,"LIST",0,"N",0,0,0,0,0,0,"PP_ITEM_DATADOWNLOADOPTION",110001,110002;
"PP","PI",301004,0,0,"LIST",0,"N",0,0,0,0,0,0,"LANG",110001,110002;
"PP","PI",301003,0,0,"LIST",0,"N",0,0,0,0,0,0,"PP_ITEM_AUTOSTART",110001,110002;
"PP","PI",301038,0,0,"EDIT",0,"S",0,0,0,0,0,0,"PP_ITEM_LOCALDBCONNECT";
"PP","PI",301050,0,0,"LIST",0,"N",0,0,0,1,0,0,"PP_ITEM_THREE",110001,110002,110003;
"PP","PI",301051,0,0,"LIST",0,"S",0,0,0,0,0,0,"PP_ITEM_TEXTLIST",110001,110002;
)";

// Two rows share the id 230001 under different names, and the last row has a kind that no other
// row uses.
inline const char* kCodes = R"("CM","VR",0,0,0,9,9,"code","CM_VR_CODE";
"CD","VC",204009,0,0,"CD_VC_TEXT","S",20,0,0,0,0,"","","abc";
"CD","VC",204043,0,0,"CD_VC_NUM","B",5,0,0,3,0,"","","";
"CD","VC",204044,0,0,"CD_VC_REAL","F",5,0,0,0,0,"","","";
"CD","FT",204100,0,0,"CD_FT_X";
"CD","CC",230001,7,241125,"CD_CC_RUN";
"CD","CC",230001,0,0,"CD_CC_AGAIN";
"CD","XX",230002,0,0,"CD_XX";
)";

// A temporary program folder with the corpus; the documents folders point below it too.
class Folder {
public:
    // The environment variables already point at the two documents folders when this body runs;
    // here the folders themselves are made. Write creates Config and Config/UN along the way.
    Folder()
    {
        fs::create_directories(m_root / "documents");
        fs::create_directories(m_root / "common");
        Write("Config/Scheduler.cfg", kConfig);
        Write("Config/UN/caption.def", kCaptions);
        Write("Config/UN/control.def", kControls);
        Write("Config/UN/define.def", kDefines);
        Write("Config/UN/prop.def", kProperties);
        Write("Config/UN/code.def", kCodes);
        // Empty but present, and directly in Config, as FOLDER_SCALE in the settings says.
        Write("Config/scale.def", "");
    }
    // A copy would refer to the same directory and set the same environment variables, so two
    // objects would clean up the same things.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The program folder (the engine's work directory).
    std::string Program() const { return (m_root / "program").string(); }
    std::string Path(const std::string& rel) const { return (m_root / "program" / rel).string(); }
    // Creates parent folders as needed and replaces the whole file. Binary mode keeps line ends as
    // given, and the temporary stream closes at the end of its statement, so the text can be read
    // right after.
    void Write(const std::string& rel, const std::string& text) const
    {
        const fs::path p = m_root / "program" / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // Takes a file or a whole folder. With the error code a path that does not exist is no failure
    // and nothing is thrown.
    void Remove(const std::string& rel) const
    {
        std::error_code ec;
        fs::remove_all(m_root / "program" / rel, ec);
    }
    // A file that cannot be opened reads as an empty text, the same as an empty file.
    std::string Read(const std::string& rel) const
    {
        std::ifstream in(m_root / "program" / rel, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    // The order of these members matters: the root comes from the temporary folder and both
    // variables from the root. Destruction runs the other way, so the variables are released
    // before the folder.
    nvtest::TempFolder m_temp{"sched"};
    fs::path m_root = m_temp.Path();
    nvtest::ScopedEnv m_documents{"NORVALE_DOCUMENTS", (m_root / "documents").string()};
    nvtest::ScopedEnv m_common{"NORVALE_COMMON_DOCUMENTS", (m_root / "common").string()};
};

// A folder with the corpus and an engine initialised on it.
class Loaded : public ::testing::Test {
protected:
    // The work directory must be set first, since Initialize finds its files through it. The
    // result is only stored, which lets a derived fixture decide what to expect.
    void SetUp() override
    {
        info.SetWorkDirectory(folder.Program());
        result = info.Initialize();
    }
    // Declared before the engine, so the folder is there before the engine is built and outlives
    // it.
    Folder folder;
    CSchedulerInfo info;
    int result = 0;
};

} // namespace corpus

#pragma once
// The import of received files on a generated definition set: five user-file definitions (one
// per KIND, names with a wildcard), their import definitions, the properties the import reads, and
// a SQLite database with the tables the import writes (the columns of config/VrkSchema.txt).
#include "tests/scheduler/job/JobFixture.h"

#include <string>

namespace jobtest {

// The columns of LIVESTOCK and DATE_INFO as SQL, with `dateType` for the date columns.
inline std::string ImportTablesSql(const std::string& dateType)
{
    std::string sql =
        "CREATE TABLE LIVESTOCK (LS_INDEX INTEGER, LS_INDIVIDUALNO VARCHAR(20), LS_TYPE INTEGER, "
        "LS_CATEGORY1 INTEGER, LS_BIRTHDAY " +
        dateType + ", LS_BREED VARCHAR(50), LS_SEX INTEGER, LS_SLAUGHTHOUSE VARCHAR(50), LS_SLAUGHTDATE " +
        dateType +
        ", LS_SLAUGHTRESULT VARCHAR(50), LS_GRADETEXT VARCHAR(20), LS_BRANDNAME VARCHAR(50), "
        "LS_FEED VARCHAR(50), LS_DRUGS VARCHAR(50), LS_CUTTINGHALL VARCHAR(50), LS_MOVECOUNT INTEGER";
    for (int i = 1; i <= 10; ++i) {
        const std::string n = std::to_string(i);
        sql += ", LS_MOVEINFO_NO" + n + " INTEGER, LS_MOVEINFO_OWNER" + n +
               " VARCHAR(50), LS_MOVEINFO_GUIDE" + n + " VARCHAR(50), LS_MOVEINFO_DATE" + n + " " + dateType +
               ", LS_MOVEINFO_FARM" + n + " VARCHAR(50)";
    }
    sql += ", LS_LOT_PART VARCHAR(50), LS_LOT_INDIVIDUALCOUNT INTEGER";
    for (int i = 1; i <= 20; ++i)
        sql += ", LS_LOT_INDIVIDUALNO" + std::to_string(i) + " VARCHAR(20)";
    sql += ", LS_WEIGHT INTEGER, LS_REMAIN_WEIGHT INTEGER, LS_RESERVED VARCHAR(50), LS_WORKSTATE INTEGER, "
           "LS_TRANSMITSTATE INTEGER, LS_REGISTDATE " +
           dateType + ");";
    sql += "CREATE TABLE DATE_INFO (DATE_INDEX INTEGER, SALE_DATE " + dateType + ", SYSTEM_DATE " + dateType +
           ", SEND_FLAG INTEGER);";
    sql +=
        "CREATE TABLE PLU_DATA (ID001 INTEGER, ID002 INTEGER, ID004 INTEGER, ID006 INTEGER, ID010 "
        "VARCHAR(100), "
        "ID011 INTEGER, ID015 INTEGER, ID016 INTEGER, ID019 INTEGER, ID030 VARCHAR(100), ID031 VARCHAR(100), "
        "ID051 INTEGER, ID092 VARCHAR(100), ID111 INTEGER, ID114 INTEGER, ID115 INTEGER);";
    sql += "CREATE TABLE IMPORT_ROW (IMPORT_FILE TEXT, IMPORT_ROWNO INTEGER, IMPORT_TEXT TEXT);";
    return sql;
}

// One [USERFILE] entry: name, KIND, TARGET, separator.
inline std::string UserFileEntry(int n, const std::string& name, int kind, int target,
                                 const std::string& sep = ",")
{
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "USERFILE%03d_", n);
    const std::string p = prefix;
    return p + "NAME=" + name + "\r\n" + p + "TYPE=241124\r\n" + p + "KIND=" + std::to_string(kind) + "\r\n" +
           p + "SOURCE=0\r\n" + p + "TARGET=" + std::to_string(target) + "\r\n" + p + "BEGINROW=1\r\n" + p +
           "ENDROW=0\r\n" + p + "SEPSYMB=" + sep + "\r\n" + p + "STRSYMB=\r\n" + p + "ENDSYMB=\r\n" + p +
           "CMMSYMB=\r\n";
}

// The set: the user files in the received folder "Queue" with the extension DAT, imported files
// moved to "Backup", the local database `local` (a connection text).
inline DefinitionSet ImportDefinitions(const std::string& local)
{
    DefinitionSet set;
    set.config = WithKey(BaseConfig(), "PP_ASS_PROGRAMSET", "PP_ITEM_FILELOCATION", "0");
    set.config = WithKey(set.config, "PP_ASS_JOBSET", "PP_ITEM_USERFILEEXTENSION", "DAT");
    set.config = WithKey(set.config, "PP_ASS_JOBSET", "PP_ITEM_BACKUPFOLDER", "Backup");
    set.config = WithKey(set.config, "PP_ASS_JOBSET", "PP_ITEM_IMPORTDATABASE", "0");
    set.config = WithKey(set.config, "PP_ASS_DBSETTING", "PP_ITEM_LOCALDBCONNECT", local);
    set.config += "[USERFILE]\r\nUSERFILE_COUNT=5\r\n" + UserFileEntry(0, "ITEM*", 410001, 415201) +
                  UserFileEntry(1, "IND*", 410033, 415202) + UserFileEntry(2, "LOT*", 410034, 415203) +
                  UserFileEntry(3, "WGT*", 410035, 415204) + UserFileEntry(4, "SDT*", 410108, 415205);
    // Import definitions: step code, query define, table, 0.
    for (int i = 0; i < 5; ++i)
        set.defines += "\"DT\",\"FF\"," + std::to_string(415201 + i) + ",0,241125,\"DT_FF_IMPORT" +
                       std::to_string(i) + "\",241071,0,0,0;\r\n";
    // A file-format define of another type: the rows are counted, nothing is imported.
    set.defines += "\"DT\",\"FF\",415299,0,0,\"DT_FF_OTHER\",414001,241051,0,0;\r\n";
    set.properties = "\"PP\",\"PA\",351012,0,117002,0,\"PP_PAGE_CONNECTIONS\",351101,351104,351105;\r\n"
                     "\"PP\",\"PA\",351101,0,117011,0,\"PP_ASS_PROGRAMSET\",301072;\r\n"
                     "\"PP\",\"PA\",351104,0,117014,0,\"PP_ASS_DBSETTING\",301028,301038;\r\n"
                     "\"PP\",\"PA\",351105,0,117015,0,\"PP_ASS_JOBSET\",301068,301152,301154;\r\n";
    for (const auto& [id, key] : {std::pair<int, const char*>{301068, "PP_ITEM_USERFILEEXTENSION"},
                                  {301072, "PP_ITEM_LOCALFILEPATH"},
                                  {301152, "PP_ITEM_BACKUPFOLDER"},
                                  {301154, "PP_ITEM_IMPORTDATABASE"},
                                  {301038, "PP_ITEM_LOCALDBCONNECT"},
                                  {301028, "PP_ITEM_SERVERDBCONNECT"}})
        set.properties +=
            "\"PP\",\"PI\"," + std::to_string(id) + ",0,0,\"EDIT\",0,\"S\",0,0,0,0,0,0,\"" + key + "\";\r\n";
    return set;
}

class ImportTest : public JobTest {
protected:
    // Loads the set and makes the local database.
    void LoadImport() { LoadImport(Definitions()); }
    void LoadImport(const DefinitionSet& set)
    {
        Load(set);
        MakeLocalDb();
    }
    DefinitionSet Definitions() const { return ImportDefinitions(local); }
    void MakeLocalDb()
    {
        temp.Remove("local.db");
        MakeSqliteDb(temp.Path("local.db"), ImportTablesSql("DATETIME"));
    }
    void SetProperty(int32_t id, const std::string& value)
    {
        ASSERT_TRUE(info->SetPropertyString(0, 0, id, value));
    }
    std::vector<std::string> Rows(const std::string& sql) { return SqliteRows(temp.Path("local.db"), sql); }
    std::string QueueFile(const std::string& name, const std::string& bytes)
    {
        return temp.Write("program/Queue/" + name, bytes);
    }
    const std::string local = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + temp.Path("local.db") + ";";
};

} // namespace jobtest

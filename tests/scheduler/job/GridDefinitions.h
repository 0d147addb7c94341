#pragma once
// A definition set for the grid writers and the synchronisation jobs: column formats, the key
// table 410001, and query defines that read SRC rows into a grid and write, update, check and mark
// DST and SRC rows. Shared by the grid, synchronisation and PostgreSQL tests.
#include <string>

namespace jobtest {

// Column formats (type letters) and the table record of the grid table.
inline const char* kGridColumns = R"DEF("DT","L1",401001,0,0,"L",4,0,0,0,0,"","","DT_COL_DEPT";
"DT","L1",401002,0,0,"L",6,0,0,0,0,"","","DT_COL_PLU";
"DT","L1",401004,0,0,"L",2,0,0,0,0,"","","DT_COL_KIND";
"DT","L1",401006,0,0,"S",20,0,0,0,0,"","","DT_COL_TARGET1";
"DT","L1",401109,0,0,"S",20,0,0,0,0,"","","DT_COL_TARGET2";
"DT","L1",401110,0,0,"S",12,0,0,0,0,"","","DT_COL_STORECODE";
"DT","L1",401111,0,0,"S",20,0,0,0,0,"","","DT_COL_FROMKEY";
"DT","L1",401114,0,0,"L",2,0,0,0,0,"","","DT_COL_ONE";
"DT","L1",401115,0,0,"L",2,0,0,0,0,"","","DT_COL_STATE";
"DT","L1",401501,0,0,"S",20,0,0,0,0,"","","DT_COL_D1";
"DT","L1",401502,0,0,"S",20,0,0,0,0,"","","DT_COL_D2";
"DT","L1",401503,0,0,"L",2,0,0,0,0,"","","DT_COL_D3";
"DT","L1",401504,0,0,"L",2,0,0,0,0,"","","DT_COL_D4";
"DT","L1",401505,0,0,"S",20,0,0,0,0,"","","DT_COL_D5";
"DT","L1",402001,0,0,"S",40,0,0,0,0,"","dflt","DT_COL_NAME";
"DT","L1",402002,0,0,"F",8,0,0,0,0,"","","DT_COL_PRICE";
"DT","L1",402671,0,0,"S",20,0,0,0,0,"","","DT_COL_ASCII";
"DT","L1",403165,0,0,"S",20,0,0,0,0,"","","DT_COL_SHORT";
"DT","CL",410001,0,410001,"DT_TB_ITEMS";
)DEF";

// 413101 loads SRC (P1 before KIND, so it sees kind 0); 413102 inserts into DST, 413103 updates it,
// 413104 checks for the row; 413105 marks SRC rows sent; 413106 a ready statement that fails;
// 413107 a load of DST; 413108 inserts DST rows with the key-taken column 401111.
inline const char* kGridQueries = R"DEF("DT","LQ",413101,0,410001,"LQ_LOAD",
  "SELECT * FROM SRC ORDER BY PLU",0,0,0,0,"FIX","","",
  "",0,410001,401001,0,"O/F","DEPT","",
  "",0,410001,401002,0,"O/F","PLU","",
  "",0,410001,402001,0,"O/F","NAME","",
  "",0,410001,402002,0,"O/F","PRICE","",
  "",0,410001,401501,0,"O/F","P1","",
  "",0,410001,401004,0,"O/F","KIND","",
  "",0,410001,401502,0,"O/F","P2","",
  "",0,410001,401503,0,"O/F","ST1","",
  "",0,410001,401504,0,"O/F","ST2","",
  "",0,410001,401505,0,"O/F","CODE","",
  "",0,410001,402671,0,"O/F","NOTE","",
  "",0,410001,403165,0,"O/F","SHORTV","";
"DT","LQ",413102,0,410001,"LQ_INSERT",
  "INSERT INTO DST (DEPT, PLU, NAME, PRICE, ONE, SHORTV) VALUES (",0,0,0,0,"FIX","","",
  "%d",0,410001,401001,0,"IN","",", ",
  "%d",0,410001,401002,0,"IN","",", ",
  "'%s'",0,410001,402001,0,"IN","",", ",
  "%.2f",0,410001,402002,0,"IN","",", ",
  "%d",0,410001,401114,0,"IN","",", ",
  "'%s'",0,410001,403165,0,"IN","",")";
"DT", "LQ", 413103, 0, 410001, "LQ_UPDATE", "UPDATE DST SET ", 0, 0, 0, 0, "FIX", "", "", "'%s'", 0, 410001,
    402001, 0, "IN", "NAME", ", ", "%.2f", 0, 410001, 402002, 0, "IN", "PRICE", " WHERE ", "%d", 0, 410001,
    401001, 0, "IN", "DEPT", " AND ", "%d", 0, 410001, 401002, 0, "IN", "PLU", "";
"DT", "LQ", 413104, 0, 410001, "DT_LQ_CHECK", "SELECT * FROM DST WHERE ", 0, 0, 0, 0, "FIX", "", "", "%d", 0,
    410001, 401001, 0, "IN", "DEPT", " AND ", "%d", 0, 410001, 401002, 0, "IN", "PLU", "";
"DT", "LQ", 413105, 0, 410001, "LQ_MARK", "UPDATE SRC SET SENT = 1 WHERE ", 0, 0, 0, 0, "FIX", "", "", "%d",
    0, 410001, 401001, 0, "IN", "DEPT", " AND ", "%d", 0, 410001, 401002, 0, "IN", "PLU", "";
"DT", "LQ", 413106, 0, 410001, "LQ_READY", "DELETE FROM NO_SUCH_TABLE WHERE X = ", 0, 0, 0, 0, "FIX", "", "",
    "%d", 0, 410001, 401001, 0, "IN", "", "", "%d", 0, 410001, 401002, 0, "IN", "", "";
"DT", "LQ", 413107, 0, 410001, "LQ_LOAD_DST", "SELECT * FROM DST ORDER BY PLU", 0, 0, 0, 0, "FIX", "", "", "",
    0, 410001, 401001, 0, "O/F", "DEPT", "", "", 0, 410001, 401002, 0, "O/F", "PLU", "", "", 0, 410001,
    401111, 0, "O/F", "NAME", "";
"DT", "LQ", 413108, 0, 410001, "LQ_INSERT_FROMKEY", "INSERT INTO DST (DEPT, PLU, NAME) VALUES (", 0, 0, 0, 0,
    "FIX", "", "", "%d", 0, 410001, 401001, 0, "IN", "", ", ", "%d", 0, 410001, 401002, 0, "IN", "", ", ",
    "'%s'", 0, 410001, 401111, 0, "IN", "", ")";
"DT", "LQ", 413109, 0, 410001, "LQ_CLOSE", "UPDATE SRC SET SENT = 2 WHERE SENT = 1", 0, 0, 0, 0, "FIX", "",
    "";
)DEF";

// 413111 loads the SRC rows not yet marked sent, as 413101 does all of them.
inline const char* kUnsentRowsQuery = R"DEF("DT","LQ",413111,0,410001,"LQ_LOAD_UNSENT",
  "SELECT * FROM SRC WHERE SENT = 0 ORDER BY PLU",0,0,0,0,"FIX","","",
  "",0,410001,401001,0,"O/F","DEPT","",
  "",0,410001,401002,0,"O/F","PLU","",
  "",0,410001,402001,0,"O/F","NAME","",
  "",0,410001,402002,0,"O/F","PRICE","",
  "",0,410001,403165,0,"O/F","SHORTV","";
)DEF";

// 1,100 SRC rows 1..1100, not sent; rows 7 and 8 hold equal values (PLU 7 twice).
inline const char* kManySrcRows =
    "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < 1100) "
    "INSERT INTO SRC SELECT 1, CASE WHEN n = 8 THEN 7 ELSE n END, 'Item ' || CASE WHEN n = 8 THEN 7 ELSE n "
    "END, "
    "2.5, 0, '', '', 0, 0, '', '', 'ab', 0 FROM g;";

inline const char* kSrcSchema =
    "CREATE TABLE SRC (DEPT INTEGER, PLU INTEGER, NAME TEXT, PRICE REAL, KIND INTEGER, "
    "P1 TEXT, P2 TEXT, ST1 INTEGER, ST2 INTEGER, CODE TEXT, NOTE TEXT, SHORTV TEXT, "
    "SENT INTEGER DEFAULT 0);";
inline const char* kDstSchema =
    "CREATE TABLE DST (DEPT INTEGER, PLU INTEGER, NAME TEXT NOT NULL CHECK (NAME <> 'bad'), "
    "PRICE REAL, ONE INTEGER, SHORTV TEXT, PRIMARY KEY (DEPT, PLU));";

} // namespace jobtest

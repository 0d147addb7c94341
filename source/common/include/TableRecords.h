#pragma once
// Records of the download data that cross between the main program's data manager and the editor
// plug-ins (WM_CODEDLL_DATA, WM_USER+35):
//  - the 21 code-table record kinds (DiscountRecord ... ShopCaptionRecord), byte-packed and
//    little-endian, one per table of the main database, with a column table per kind that says
//    which database column fills which bytes;
//  - DownloadScaleEntry, one selected scale of a download (160 bytes);
//  - the pointer array that carries a list with a hand-over command, the row image of command 111
//    and the log entry of command 6.
//
// Texts in the records are UTF-8 (as everywhere in memory). A text field of width N holds the text
// without trailing white space from its first byte on, cut to at most N bytes without splitting a
// character; the rest of the field is zero. A text of exactly N bytes has no terminating zero, so
// a reader takes at most N bytes. Members are unaligned: read and assign them by value, never bind
// a reference or pointer to one. The records hold no pointers and keep their layout exactly; every
// size and offset is checked below.
#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are little-endian");

// ---------------------------------------------------------------------------------------------
// Code-table records. Members bear the names of the columns that fill them.

#pragma pack(push, 1)

struct DiscountRecord {        // 138 bytes: DISCOUNT_DATA (command 121) and the global discounts (122)
    uint16_t wSequence;        // 0    1 for the first record of the list, counting up
    uint16_t DEPT_CODE;        // 2
    int32_t DATA_PLU;          // 4
    char DATA_NAME[101];       // 8
    uint8_t DATA_TYPE;         // 109  1 weight, 2 count, 3 pieces (global discounts)
    uint16_t DATA_DCTYPE;      // 110
    uint16_t DATA_TARGET1;     // 112
    int32_t DATA_VALUE1;       // 114
    uint16_t DATA_TARGET2;     // 118
    int32_t DATA_VALUE2;       // 120
    uint8_t DATA_STARTYEAR;    // 124  two digits (years since 2000)
    uint8_t DATA_STARTMONTH;   // 125
    uint8_t DATA_STARTDAY;     // 126
    uint8_t DATA_ENDYEAR;      // 127
    uint8_t DATA_ENDMONTH;     // 128
    uint8_t DATA_ENDDAY;       // 129
    uint8_t DATA_STARTTIME[3]; // 130  hour, minute, second; 255 each when the time is null
    uint8_t DATA_ENDTIME[3];   // 133
    uint8_t DATA_WEEK;         // 136
    uint8_t DATA_FSP;          // 137
};

struct DeptRecord {         // 32 bytes: TABLE1_DEPT (131)
    uint16_t DEPT_CODE;     // 0
    uint16_t DEPT_SPEEDKEY; // 2
    char DEPT_NAME[28];     // 4
};

struct GroupRecord {            // 32 bytes: TABLE1_GROUP (132)
    uint16_t GROUP_CODE;        // 0
    char GROUP_DESCRIPTION[30]; // 2
};

struct TaxRateRecord {     // 8 bytes: TABLE1_TAXRATE (133)
    uint16_t TAXRATE_CODE; // 0
    uint16_t TAXRATE_TYPE; // 2
    int32_t TAXRATE_RATIO; // 4
};

struct LabelRecord {        // 32 bytes: TABLE1_LABEL (134)
    uint16_t LABEL_CODE;    // 0
    char LABEL_MESSAGE[30]; // 2    may hold line breaks
};

struct OriginRecord {     // 34 bytes: TABLE1_ORIGIN (135)
    uint16_t ORIGIN_CODE; // 0
    char ORIGIN_TEXT[32]; // 2
};

struct BarcodeRecord {            // 74 bytes: TABLE1_BARCODE (136)
    uint16_t BARCODE_NUM;         // 0
    char BARCODE_DESCRIPTION[20]; // 2
    uint8_t BARCODE_TYPE;         // 22
    uint8_t BARCODE_FORMATNUM;    // 23
    char BARCODE_FORMAT[50];      // 24
};

struct TareRecord {     // 24 bytes: TABLE1_TARE (137)
    uint16_t TARE_CODE; // 0
    char TARE_NAME[17]; // 2
    uint8_t TARE_TYPE;  // 19
    int32_t TARE_VALUE; // 20
};

struct PcsUnitRecord {     // 8 bytes: TABLE1_PCSUNIT (138)
    uint16_t PCSUNIT_CODE; // 0
    char PCSUNIT_UNIT[6];  // 2
};

struct IngredientRecord {       // 1304 bytes: INGREDIENT (141)
    uint16_t INGREDIENT_CODE;   // 0
    char INGREDIENT_TEXT[1302]; // 2    may hold line breaks
};

struct NutritionRecord {                      // 148 bytes: NUTRITION_FACT (142)
    uint16_t NUTRITION_FACT_CODE;             // 0
    uint16_t NUTRITION_FACT_TYPE;             // 2
    char NUTRITION_FACT_DESCRIPTION[20];      // 4
    char NUTRITION_FACT_SERVING_SIZE_TXT[20]; // 24
    char NUTRITION_FACT_SERVING_PER[12];      // 44
    int32_t NUTRITION_FACT_CALORIES;          // 56
    int32_t NUTRITION_FACT_CALORIESFAT;       // 60
    int32_t NUTRITION_FACT_TOTAL_FAT;         // 64
    int32_t NUTRITION_FACT_SATURATED_FAT;     // 68
    int32_t NUTRITION_FACT_CHOLESTEROLE;      // 72
    int32_t NUTRITION_FACT_SODIUM;            // 76
    int32_t NUTRITION_FACT_CARBOHYDRATE;      // 80
    int32_t NUTRITION_FACT_DIETARY_FIBERS;    // 84
    int32_t NUTRITION_FACT_SUGARS;            // 88
    int32_t NUTRITION_FACT_PROTEIN;           // 92
    int32_t NUTRITION_FACT_VITAMINA;          // 96
    int32_t NUTRITION_FACT_CALCLUM;           // 100
    int32_t NUTRITION_FACT_VITAMINC;          // 104
    int32_t NUTRITION_FACT_IRON;              // 108
    int32_t NUTRITION_FACT_ETC;               // 112
    uint8_t byReserved116[20];                // 116  zero
    int32_t NUTRITION_FACT_BASE_SIZE;         // 136
    int32_t NUTRITION_FACT_SERVING_SIZE;      // 140
    int32_t NUTRITION_FACT_UNIT;              // 144
};

struct TraceabilityRecord {       // 111 bytes: TRACEABILITY (143); the four codes lie at odd offsets
    uint16_t TRACEABILITY_CODE;   // 0
    char TRACEABILITY_TEXT[101];  // 2
    uint16_t COUNTRY_CODE_BORN;   // 103
    uint16_t COUNTRY_CODE_BRED;   // 105
    uint16_t SLAUGHTERHOUSE_CODE; // 107
    uint16_t CUTTING_HALL_CODE;   // 109
};

struct CountryRecord {     // 64 bytes: COUNTRY (144)
    uint16_t COUNTRY_CODE; // 0
    char COUNTRY_TEXT[62]; // 2
};

struct SlaughterhouseRecord {     // 32 bytes: SLAUGHTERHOUSE (145)
    uint16_t SLAUGHTERHOUSE_CODE; // 0
    uint16_t COUNTRY_CODE;        // 2
    char SLAUGHTERHOUSE_TEXT[28]; // 4
};

struct CuttingHallRecord {      // 32 bytes: CUTTING_HALL (146)
    uint16_t CUTTING_HALL_CODE; // 0
    uint16_t COUNTRY_CODE;      // 2
    char CUTTING_HALL_TEXT[28]; // 4
};

struct StoreRecord {     // 134 bytes: SHOP_STORE (151)
    uint16_t STORE_NO;   // 0
    char STORE_NAME[28]; // 2
    char STORE_TEL[22];  // 30
    char STORE_TEXT[82]; // 52
};

struct CustomerRecord {         // 224 bytes: SHOP_CUSTOMER (152)
    uint16_t CUSTOMER_NO;       // 0
    char CUSTOMER_NAME[34];     // 2
    char CUSTOMER_ADDRESS1[52]; // 36
    char CUSTOMER_ADDRESS2[52]; // 88
    char CUSTOMER_ADDRESS3[52]; // 140
    char CUSTOMER_TEL[28];      // 192
    int32_t CUSTOMER_CREDIT;    // 220  the whole 32-bit value
};

struct ScrollRecord {            // 120 bytes: SHOP_SCROLL (153)
    uint16_t SCROLL_NO;          // 0
    uint8_t SCROLL_EFFECT;       // 2
    char SCROLL_WEEK[10];        // 3
    uint8_t SCROLL_DAILY;        // 13
    uint8_t byReserved14;        // 14   zero
    char SCROLL_MESSAGE[88];     // 15
    uint8_t SCROLL_STARTDATE[3]; // 103  year - 2000, month, day; 255 each when the date is null
    uint8_t SCROLL_ENDDATE[3];   // 106
    uint8_t SCROLL_STARTTIME[3]; // 109  hour, minute, second; 255 each when the time is null
    uint8_t SCROLL_ENDTIME[3];   // 112
    uint8_t SCROLL_USE;          // 115
    uint8_t SCROLL_BLINKCOUNT;   // 116
    uint8_t SCROLL_FONTSIZE;     // 117
    uint8_t SCROLL_IMAGEID;      // 118
    uint8_t SCROLL_SPEED;        // 119
};

struct UserRecord {         // 50 bytes: SHOP_USER (154)
    uint16_t USER_NO;       // 0
    char USER_NAME[26];     // 2
    char USER_NICKNAME[10]; // 28
    char USER_PASSWORD[10]; // 38
    uint8_t USER_LEVEL;     // 48
    uint8_t byReserved49;   // 49   zero
};

struct ScannerRecord {         // 88 bytes: SHOP_SCANNER (155)
    uint16_t SCANNER_NO;       // 0
    char SCANNER_CODE[14];     // 2
    uint16_t SCANNER_DEPARTNO; // 16
    uint8_t byReserved18[2];   // 18   zero
    int32_t SCANNER_PLUNO;     // 20   the whole 32-bit value
    char SCANNER_PLUNAME[64];  // 24
};

struct ShopCaptionRecord { // 22 bytes: SHOP_CAPTION (no hand-over command)
    uint16_t CAPTION_NO;   // 0
    char CAPTION_TEXT[20]; // 2
};

// ---------------------------------------------------------------------------------------------
// DownloadScaleEntry: one selected scale of a download (hand-over command 4). The sender zero-fills
// it and sets bytes 0 to 139; the data manager sets the version fields from 140 on.

struct DownloadScaleEntry {
    char szName[50];          // 0    name of the scale (put-file field 204019)
    uint8_t byLinkKind;       // 50   1 TCP/IP, 3 RS-232 (204020)
    char szAddress[31];       // 51   IP text, NUL-terminated; empty on RS-232 (204015)
    uint16_t wPort;           // 82   20304 (204017)
    char szText2[32];         // 84   (204021)
    int32_t nSpeed;           // 116  9600 on RS-232, 0 on TCP/IP
    uint16_t wTiming;         // 120  3000
    uint8_t byRepeat;         // 122  3
    uint8_t byReserved123;    // 123
    uint16_t wValue124;       // 124  100 (204010)
    uint8_t byReserved126[2]; // 126
    int32_t nModel;           // 128  model code (204011)
    uint16_t wValue132;       // 132  (204027)
    uint16_t wValue134;       // 134  (204013)
    uint16_t wValue136;       // 136  (204014)
    uint8_t byReserved138[2]; // 138
    int32_t nVersionMajor;    // 140  first number of the scale's first version text (204043)
    int32_t nVersionMinor;    // 144  second number of that text (204044)
    int32_t nVersion2;        // 148  the second version text as a number, dots removed (204045)
    int32_t nVersionEntry;    // 152  the number of the scale's version entry (204047)
    int32_t nValue156;        // 156  always 0 (204046)
};

#pragma pack(pop)

// ---------------------------------------------------------------------------------------------
// Hand-over (WM_CODEDLL_DATA, sent synchronously to the view, which passes it to the data
// manager). wParam is the command; for the list commands lParam points to a CODEDLL_DATA_ARRAY.
// The sender owns everything it points to; the data manager copies what it is given during the
// call and keeps no pointer.

enum CodeDllCommand : int {
    CODEDLL_CMD_SELECT_ALL = 1,  // download selection := 1 (every kind)
    CODEDLL_CMD_SELECT_KIND = 2, // download selection := lParam
    CODEDLL_CMD_SCALES = 4,      // DownloadScaleEntry list
    CODEDLL_CMD_LOG_ENTRY = 6,   // lParam: const CODEDLL_LOG_ENTRY*
    CODEDLL_CMD_PUT_FILE = 7,    // lParam: const char*, the put file path
    CODEDLL_CMD_TEXT_9 = 9,      // lParam: const char*; no effect
    CODEDLL_CMD_TEXT_10 = 10,    // lParam: const char*; no effect
    CODEDLL_CMD_CLOSE_LOGS = 12, // every transfer log closed
    CODEDLL_CMD_PLU_ROWS = 111,  // PLU_ROW_IMAGE list
    CODEDLL_CMD_DISCOUNTS = 121, // DiscountRecord list (database discounts)
    CODEDLL_CMD_GLOBAL_DISCOUNTS = 122,
    // 131-138, 141-146, 151-155: the code tables (TableKindInfo::command)
};

// What the message returns to the sender: 0 when the command was taken (or is not one of the
// hand-over); CODEDLL_REFUSED when a list could not be taken (no array, a negative count, a null
// element, or an element size that is not that of the command's kind). A refused list is not kept
// as it was: the data manager's list of that kind is emptied, so that nothing sent earlier is
// taken for what the sender meant now.
inline constexpr intptr_t CODEDLL_REFUSED = -1;

// A list: its element count, the size of each element as the sender built it, and one pointer per
// element. The data manager refuses a list whose element size is not that of the command's kind.
struct CODEDLL_DATA_ARRAY {
    int32_t nCount;
    uint32_t nElementSize;
    const void* const* ppElements;
};
static_assert(sizeof(CODEDLL_DATA_ARRAY) == 16);
static_assert(offsetof(CODEDLL_DATA_ARRAY, nCount) == 0);
static_assert(offsetof(CODEDLL_DATA_ARRAY, nElementSize) == 4);
static_assert(offsetof(CODEDLL_DATA_ARRAY, ppElements) == 8);

// Row image of command 111: one text per PLU field number (index 0 is not used), each NUL-terminated
// UTF-8 or null for an empty text. The data manager copies fields 0 to 100.
inline constexpr int PLU_ROW_IMAGE_FIELDS = 120;
inline constexpr int PLU_ROW_IMAGE_COPIED = 101;
struct PLU_ROW_IMAGE {
    const char* pszField[PLU_ROW_IMAGE_FIELDS];
};
static_assert(sizeof(PLU_ROW_IMAGE) == PLU_ROW_IMAGE_FIELDS * sizeof(const char*));
static_assert(offsetof(PLU_ROW_IMAGE, pszField) == 0);

// Log entry of command 6 (a reply of one scale to one put-file record). Only kind 3 is logged.
inline constexpr std::size_t CODEDLL_LOG_TEXT_SIZE = 256;
struct CODEDLL_LOG_ENTRY {
    int32_t nReserved0;                 // 0
    int32_t nKind;                      // 4    3: a put-file record
    int32_t nResult;                    // 8    0 success, 1 failure
    int32_t nOrdinal;                   // 12   ordinal of the put-file data record
    char szText[CODEDLL_LOG_TEXT_SIZE]; // 16   NUL-terminated (read at most to the field's end)
};
static_assert(sizeof(CODEDLL_LOG_ENTRY) == 16 + CODEDLL_LOG_TEXT_SIZE);
static_assert(offsetof(CODEDLL_LOG_ENTRY, nKind) == 4);
static_assert(offsetof(CODEDLL_LOG_ENTRY, nResult) == 8);
static_assert(offsetof(CODEDLL_LOG_ENTRY, nOrdinal) == 12);
static_assert(offsetof(CODEDLL_LOG_ENTRY, szText) == 16);

// ---------------------------------------------------------------------------------------------
// Column tables: how the loaders fill each kind from its database table.

enum class TableFieldType : uint8_t {
    U8,       // low 8 bits of the integer (NULL 0)
    U16,      // low 16 bits
    I32,      // the whole 32-bit value
    Text,     // text, trailing white space removed, cut to the width on a character boundary
    Date3,    // a date: year - 2000, month, day (255 each when NULL)
    Time3,    // a time: hour, minute, second (255 each when NULL)
    FirstChar // the first byte of the text, not trimmed (0 when empty)
};

struct TableField {
    const char* column;
    uint16_t offset;
    uint16_t width;
    TableFieldType type;
};

// The kinds, in the order of the data manager's record lists.
enum class TableKind : uint8_t {
    Discount,
    GlobalDiscount,
    Dept,
    Group,
    TaxRate,
    Label,
    Origin,
    Barcode,
    Tare,
    PcsUnit,
    Ingredient,
    Nutrition,
    Traceability,
    Country,
    Slaughterhouse,
    CuttingHall,
    Store,
    Customer,
    Scroll,
    User,
    Scanner,
    ShopCaption,
};
inline constexpr int TABLE_KIND_COUNT = 22;

// clang-format off
#define NV_F(rec, col, type) TableField{#col, uint16_t(offsetof(rec, col)), uint16_t(sizeof(rec::col)), TableFieldType::type}

inline constexpr TableField kDiscountFields[] = {
    NV_F(DiscountRecord, DEPT_CODE, U16),       NV_F(DiscountRecord, DATA_PLU, I32),
    NV_F(DiscountRecord, DATA_NAME, Text),      NV_F(DiscountRecord, DATA_TYPE, U8),
    NV_F(DiscountRecord, DATA_DCTYPE, U16),     NV_F(DiscountRecord, DATA_TARGET1, U16),
    NV_F(DiscountRecord, DATA_VALUE1, I32),     NV_F(DiscountRecord, DATA_TARGET2, U16),
    NV_F(DiscountRecord, DATA_VALUE2, I32),     NV_F(DiscountRecord, DATA_STARTYEAR, U8),
    NV_F(DiscountRecord, DATA_STARTMONTH, U8),  NV_F(DiscountRecord, DATA_STARTDAY, U8),
    NV_F(DiscountRecord, DATA_ENDYEAR, U8),     NV_F(DiscountRecord, DATA_ENDMONTH, U8),
    NV_F(DiscountRecord, DATA_ENDDAY, U8),      NV_F(DiscountRecord, DATA_STARTTIME, Time3),
    NV_F(DiscountRecord, DATA_ENDTIME, Time3),  NV_F(DiscountRecord, DATA_WEEK, FirstChar),
    NV_F(DiscountRecord, DATA_FSP, U8),
};
inline constexpr TableField kDeptFields[] = {
    NV_F(DeptRecord, DEPT_CODE, U16), NV_F(DeptRecord, DEPT_SPEEDKEY, U16), NV_F(DeptRecord, DEPT_NAME, Text),
};
inline constexpr TableField kGroupFields[] = {
    NV_F(GroupRecord, GROUP_CODE, U16), NV_F(GroupRecord, GROUP_DESCRIPTION, Text),
};
inline constexpr TableField kTaxRateFields[] = {
    NV_F(TaxRateRecord, TAXRATE_CODE, U16), NV_F(TaxRateRecord, TAXRATE_TYPE, U16),
    NV_F(TaxRateRecord, TAXRATE_RATIO, I32),
};
inline constexpr TableField kLabelFields[] = {
    NV_F(LabelRecord, LABEL_CODE, U16), NV_F(LabelRecord, LABEL_MESSAGE, Text),
};
inline constexpr TableField kOriginFields[] = {
    NV_F(OriginRecord, ORIGIN_CODE, U16), NV_F(OriginRecord, ORIGIN_TEXT, Text),
};
inline constexpr TableField kBarcodeFields[] = {
    NV_F(BarcodeRecord, BARCODE_NUM, U16),       NV_F(BarcodeRecord, BARCODE_DESCRIPTION, Text),
    NV_F(BarcodeRecord, BARCODE_TYPE, U8),       NV_F(BarcodeRecord, BARCODE_FORMATNUM, U8),
    NV_F(BarcodeRecord, BARCODE_FORMAT, Text),
};
inline constexpr TableField kTareFields[] = {
    NV_F(TareRecord, TARE_CODE, U16), NV_F(TareRecord, TARE_NAME, Text),
    NV_F(TareRecord, TARE_TYPE, U8),  NV_F(TareRecord, TARE_VALUE, I32),
};
inline constexpr TableField kPcsUnitFields[] = {
    NV_F(PcsUnitRecord, PCSUNIT_CODE, U16), NV_F(PcsUnitRecord, PCSUNIT_UNIT, Text),
};
inline constexpr TableField kIngredientFields[] = {
    NV_F(IngredientRecord, INGREDIENT_CODE, U16), NV_F(IngredientRecord, INGREDIENT_TEXT, Text),
};
inline constexpr TableField kNutritionFields[] = {
    NV_F(NutritionRecord, NUTRITION_FACT_CODE, U16),
    NV_F(NutritionRecord, NUTRITION_FACT_TYPE, U16),
    NV_F(NutritionRecord, NUTRITION_FACT_DESCRIPTION, Text),
    NV_F(NutritionRecord, NUTRITION_FACT_SERVING_SIZE_TXT, Text),
    NV_F(NutritionRecord, NUTRITION_FACT_SERVING_PER, Text),
    NV_F(NutritionRecord, NUTRITION_FACT_CALORIES, I32),
    NV_F(NutritionRecord, NUTRITION_FACT_CALORIESFAT, I32),
    NV_F(NutritionRecord, NUTRITION_FACT_TOTAL_FAT, I32),
    NV_F(NutritionRecord, NUTRITION_FACT_SATURATED_FAT, I32),
    NV_F(NutritionRecord, NUTRITION_FACT_CHOLESTEROLE, I32),
    NV_F(NutritionRecord, NUTRITION_FACT_SODIUM, I32),
    NV_F(NutritionRecord, NUTRITION_FACT_CARBOHYDRATE, I32),
    NV_F(NutritionRecord, NUTRITION_FACT_DIETARY_FIBERS, I32),
    NV_F(NutritionRecord, NUTRITION_FACT_SUGARS, I32),
    NV_F(NutritionRecord, NUTRITION_FACT_PROTEIN, I32),
    NV_F(NutritionRecord, NUTRITION_FACT_VITAMINA, I32),
    NV_F(NutritionRecord, NUTRITION_FACT_CALCLUM, I32),
    NV_F(NutritionRecord, NUTRITION_FACT_VITAMINC, I32),
    NV_F(NutritionRecord, NUTRITION_FACT_IRON, I32),
    NV_F(NutritionRecord, NUTRITION_FACT_ETC, I32),
    // Read in this order, stored in the reverse one (base size first in the record).
    NV_F(NutritionRecord, NUTRITION_FACT_UNIT, I32),
    NV_F(NutritionRecord, NUTRITION_FACT_SERVING_SIZE, I32),
    NV_F(NutritionRecord, NUTRITION_FACT_BASE_SIZE, I32),
};
inline constexpr TableField kTraceabilityFields[] = {
    NV_F(TraceabilityRecord, TRACEABILITY_CODE, U16),   NV_F(TraceabilityRecord, TRACEABILITY_TEXT, Text),
    NV_F(TraceabilityRecord, COUNTRY_CODE_BORN, U16),   NV_F(TraceabilityRecord, COUNTRY_CODE_BRED, U16),
    NV_F(TraceabilityRecord, SLAUGHTERHOUSE_CODE, U16), NV_F(TraceabilityRecord, CUTTING_HALL_CODE, U16),
};
inline constexpr TableField kCountryFields[] = {
    NV_F(CountryRecord, COUNTRY_CODE, U16), NV_F(CountryRecord, COUNTRY_TEXT, Text),
};
inline constexpr TableField kSlaughterhouseFields[] = {
    NV_F(SlaughterhouseRecord, SLAUGHTERHOUSE_CODE, U16), NV_F(SlaughterhouseRecord, COUNTRY_CODE, U16),
    NV_F(SlaughterhouseRecord, SLAUGHTERHOUSE_TEXT, Text),
};
inline constexpr TableField kCuttingHallFields[] = {
    NV_F(CuttingHallRecord, CUTTING_HALL_CODE, U16), NV_F(CuttingHallRecord, COUNTRY_CODE, U16),
    NV_F(CuttingHallRecord, CUTTING_HALL_TEXT, Text),
};
inline constexpr TableField kStoreFields[] = {
    NV_F(StoreRecord, STORE_NO, U16),  NV_F(StoreRecord, STORE_NAME, Text),
    NV_F(StoreRecord, STORE_TEL, Text), NV_F(StoreRecord, STORE_TEXT, Text),
};
inline constexpr TableField kCustomerFields[] = {
    NV_F(CustomerRecord, CUSTOMER_NO, U16),         NV_F(CustomerRecord, CUSTOMER_NAME, Text),
    NV_F(CustomerRecord, CUSTOMER_ADDRESS1, Text),  NV_F(CustomerRecord, CUSTOMER_ADDRESS2, Text),
    NV_F(CustomerRecord, CUSTOMER_ADDRESS3, Text),  NV_F(CustomerRecord, CUSTOMER_TEL, Text),
    NV_F(CustomerRecord, CUSTOMER_CREDIT, I32),
};
inline constexpr TableField kScrollFields[] = {
    NV_F(ScrollRecord, SCROLL_NO, U16),          NV_F(ScrollRecord, SCROLL_EFFECT, U8),
    NV_F(ScrollRecord, SCROLL_WEEK, Text),       NV_F(ScrollRecord, SCROLL_DAILY, U8),
    NV_F(ScrollRecord, SCROLL_MESSAGE, Text),    NV_F(ScrollRecord, SCROLL_STARTDATE, Date3),
    NV_F(ScrollRecord, SCROLL_ENDDATE, Date3),   NV_F(ScrollRecord, SCROLL_STARTTIME, Time3),
    NV_F(ScrollRecord, SCROLL_ENDTIME, Time3),   NV_F(ScrollRecord, SCROLL_USE, U8),
    NV_F(ScrollRecord, SCROLL_BLINKCOUNT, U8),   NV_F(ScrollRecord, SCROLL_FONTSIZE, U8),
    NV_F(ScrollRecord, SCROLL_IMAGEID, U8),      NV_F(ScrollRecord, SCROLL_SPEED, U8),
};
inline constexpr TableField kUserFields[] = {
    NV_F(UserRecord, USER_NO, U16),        NV_F(UserRecord, USER_NAME, Text),
    NV_F(UserRecord, USER_NICKNAME, Text), NV_F(UserRecord, USER_PASSWORD, Text),
    NV_F(UserRecord, USER_LEVEL, U8),
};
inline constexpr TableField kScannerFields[] = {
    NV_F(ScannerRecord, SCANNER_NO, U16),       NV_F(ScannerRecord, SCANNER_CODE, Text),
    NV_F(ScannerRecord, SCANNER_DEPARTNO, U16), NV_F(ScannerRecord, SCANNER_PLUNO, I32),
    NV_F(ScannerRecord, SCANNER_PLUNAME, Text),
};
inline constexpr TableField kShopCaptionFields[] = {
    NV_F(ShopCaptionRecord, CAPTION_NO, U16), NV_F(ShopCaptionRecord, CAPTION_TEXT, Text),
};
#undef NV_F

// One kind: its hand-over command (0: none), its define code in the download-file definition, its
// database table, its record size and its column table.
struct TableKindInfo {
    TableKind kind;
    int command;
    int32_t defineCode;
    const char* table;
    uint16_t recordSize;
    const TableField* fields;
    uint8_t fieldCount;
};

#define NV_K(kind, command, code, table, rec, fields)                                                   \
    TableKindInfo{TableKind::kind, command, code, table, uint16_t(sizeof(rec)), fields,               \
                  uint8_t(sizeof(fields) / sizeof(fields[0]))}
inline constexpr TableKindInfo kTableKinds[TABLE_KIND_COUNT] = {
    NV_K(Discount, 121, 414006, "DISCOUNT_DATA", DiscountRecord, kDiscountFields),
    NV_K(GlobalDiscount, 122, 414026, "", DiscountRecord, kDiscountFields),
    NV_K(Dept, 131, 414007, "TABLE1_DEPT", DeptRecord, kDeptFields),
    NV_K(Group, 132, 414008, "TABLE1_GROUP", GroupRecord, kGroupFields),
    NV_K(TaxRate, 133, 414009, "TABLE1_TAXRATE", TaxRateRecord, kTaxRateFields),
    NV_K(Label, 134, 414010, "TABLE1_LABEL", LabelRecord, kLabelFields),
    NV_K(Origin, 135, 414011, "TABLE1_ORIGIN", OriginRecord, kOriginFields),
    NV_K(Barcode, 136, 414012, "TABLE1_BARCODE", BarcodeRecord, kBarcodeFields),
    NV_K(Tare, 137, 414013, "TABLE1_TARE", TareRecord, kTareFields),
    NV_K(PcsUnit, 138, 414014, "TABLE1_PCSUNIT", PcsUnitRecord, kPcsUnitFields),
    NV_K(Ingredient, 141, 414015, "INGREDIENT", IngredientRecord, kIngredientFields),
    NV_K(Nutrition, 142, 414016, "NUTRITION_FACT", NutritionRecord, kNutritionFields),
    NV_K(Traceability, 143, 414017, "TRACEABILITY", TraceabilityRecord, kTraceabilityFields),
    NV_K(Country, 144, 414018, "COUNTRY", CountryRecord, kCountryFields),
    NV_K(Slaughterhouse, 145, 414019, "SLAUGHTERHOUSE", SlaughterhouseRecord, kSlaughterhouseFields),
    NV_K(CuttingHall, 146, 414020, "CUTTING_HALL", CuttingHallRecord, kCuttingHallFields),
    NV_K(Store, 151, 414021, "SHOP_STORE", StoreRecord, kStoreFields),
    NV_K(Customer, 152, 414022, "SHOP_CUSTOMER", CustomerRecord, kCustomerFields),
    NV_K(Scroll, 153, 414023, "SHOP_SCROLL", ScrollRecord, kScrollFields),
    NV_K(User, 154, 414024, "SHOP_USER", UserRecord, kUserFields),
    NV_K(Scanner, 155, 414025, "SHOP_SCANNER", ScannerRecord, kScannerFields),
    NV_K(ShopCaption, 0, 414027, "SHOP_CAPTION", ShopCaptionRecord, kShopCaptionFields),
};
#undef NV_K
// clang-format on

inline constexpr const TableKindInfo& TableKindOf(TableKind kind)
{
    return kTableKinds[static_cast<int>(kind)];
}

// The kind a hand-over command replaces; null for other commands.
inline constexpr const TableKindInfo* TableKindForCommand(int command)
{
    for (const TableKindInfo& k : kTableKinds)
        if (k.command != 0 && k.command == command)
            return &k;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Sizes and offsets.

#define NV_REC_SIZE(rec, size) static_assert(sizeof(rec) == (size), #rec " is " #size " bytes")
#define NV_REC_AT(rec, member, off) static_assert(offsetof(rec, member) == (off), #rec "::" #member)

NV_REC_SIZE(DiscountRecord, 138);
NV_REC_AT(DiscountRecord, wSequence, 0);
NV_REC_AT(DiscountRecord, DEPT_CODE, 2);
NV_REC_AT(DiscountRecord, DATA_PLU, 4);
NV_REC_AT(DiscountRecord, DATA_NAME, 8);
NV_REC_AT(DiscountRecord, DATA_TYPE, 109);
NV_REC_AT(DiscountRecord, DATA_DCTYPE, 110);
NV_REC_AT(DiscountRecord, DATA_TARGET1, 112);
NV_REC_AT(DiscountRecord, DATA_VALUE1, 114);
NV_REC_AT(DiscountRecord, DATA_TARGET2, 118);
NV_REC_AT(DiscountRecord, DATA_VALUE2, 120);
NV_REC_AT(DiscountRecord, DATA_STARTYEAR, 124);
NV_REC_AT(DiscountRecord, DATA_STARTMONTH, 125);
NV_REC_AT(DiscountRecord, DATA_STARTDAY, 126);
NV_REC_AT(DiscountRecord, DATA_ENDYEAR, 127);
NV_REC_AT(DiscountRecord, DATA_ENDMONTH, 128);
NV_REC_AT(DiscountRecord, DATA_ENDDAY, 129);
NV_REC_AT(DiscountRecord, DATA_STARTTIME, 130);
NV_REC_AT(DiscountRecord, DATA_ENDTIME, 133);
NV_REC_AT(DiscountRecord, DATA_WEEK, 136);
NV_REC_AT(DiscountRecord, DATA_FSP, 137);

NV_REC_SIZE(DeptRecord, 32);
NV_REC_AT(DeptRecord, DEPT_CODE, 0);
NV_REC_AT(DeptRecord, DEPT_SPEEDKEY, 2);
NV_REC_AT(DeptRecord, DEPT_NAME, 4);

NV_REC_SIZE(GroupRecord, 32);
NV_REC_AT(GroupRecord, GROUP_CODE, 0);
NV_REC_AT(GroupRecord, GROUP_DESCRIPTION, 2);

NV_REC_SIZE(TaxRateRecord, 8);
NV_REC_AT(TaxRateRecord, TAXRATE_CODE, 0);
NV_REC_AT(TaxRateRecord, TAXRATE_TYPE, 2);
NV_REC_AT(TaxRateRecord, TAXRATE_RATIO, 4);

NV_REC_SIZE(LabelRecord, 32);
NV_REC_AT(LabelRecord, LABEL_CODE, 0);
NV_REC_AT(LabelRecord, LABEL_MESSAGE, 2);

NV_REC_SIZE(OriginRecord, 34);
NV_REC_AT(OriginRecord, ORIGIN_CODE, 0);
NV_REC_AT(OriginRecord, ORIGIN_TEXT, 2);

NV_REC_SIZE(BarcodeRecord, 74);
NV_REC_AT(BarcodeRecord, BARCODE_NUM, 0);
NV_REC_AT(BarcodeRecord, BARCODE_DESCRIPTION, 2);
NV_REC_AT(BarcodeRecord, BARCODE_TYPE, 22);
NV_REC_AT(BarcodeRecord, BARCODE_FORMATNUM, 23);
NV_REC_AT(BarcodeRecord, BARCODE_FORMAT, 24);

NV_REC_SIZE(TareRecord, 24);
NV_REC_AT(TareRecord, TARE_CODE, 0);
NV_REC_AT(TareRecord, TARE_NAME, 2);
NV_REC_AT(TareRecord, TARE_TYPE, 19);
NV_REC_AT(TareRecord, TARE_VALUE, 20);

NV_REC_SIZE(PcsUnitRecord, 8);
NV_REC_AT(PcsUnitRecord, PCSUNIT_CODE, 0);
NV_REC_AT(PcsUnitRecord, PCSUNIT_UNIT, 2);

NV_REC_SIZE(IngredientRecord, 1304);
NV_REC_AT(IngredientRecord, INGREDIENT_CODE, 0);
NV_REC_AT(IngredientRecord, INGREDIENT_TEXT, 2);

NV_REC_SIZE(NutritionRecord, 148);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_CODE, 0);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_TYPE, 2);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_DESCRIPTION, 4);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_SERVING_SIZE_TXT, 24);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_SERVING_PER, 44);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_CALORIES, 56);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_CALORIESFAT, 60);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_TOTAL_FAT, 64);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_SATURATED_FAT, 68);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_CHOLESTEROLE, 72);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_SODIUM, 76);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_CARBOHYDRATE, 80);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_DIETARY_FIBERS, 84);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_SUGARS, 88);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_PROTEIN, 92);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_VITAMINA, 96);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_CALCLUM, 100);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_VITAMINC, 104);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_IRON, 108);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_ETC, 112);
NV_REC_AT(NutritionRecord, byReserved116, 116);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_BASE_SIZE, 136);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_SERVING_SIZE, 140);
NV_REC_AT(NutritionRecord, NUTRITION_FACT_UNIT, 144);

NV_REC_SIZE(TraceabilityRecord, 111);
NV_REC_AT(TraceabilityRecord, TRACEABILITY_CODE, 0);
NV_REC_AT(TraceabilityRecord, TRACEABILITY_TEXT, 2);
NV_REC_AT(TraceabilityRecord, COUNTRY_CODE_BORN, 103);
NV_REC_AT(TraceabilityRecord, COUNTRY_CODE_BRED, 105);
NV_REC_AT(TraceabilityRecord, SLAUGHTERHOUSE_CODE, 107);
NV_REC_AT(TraceabilityRecord, CUTTING_HALL_CODE, 109);

NV_REC_SIZE(CountryRecord, 64);
NV_REC_AT(CountryRecord, COUNTRY_CODE, 0);
NV_REC_AT(CountryRecord, COUNTRY_TEXT, 2);

NV_REC_SIZE(SlaughterhouseRecord, 32);
NV_REC_AT(SlaughterhouseRecord, SLAUGHTERHOUSE_CODE, 0);
NV_REC_AT(SlaughterhouseRecord, COUNTRY_CODE, 2);
NV_REC_AT(SlaughterhouseRecord, SLAUGHTERHOUSE_TEXT, 4);

NV_REC_SIZE(CuttingHallRecord, 32);
NV_REC_AT(CuttingHallRecord, CUTTING_HALL_CODE, 0);
NV_REC_AT(CuttingHallRecord, COUNTRY_CODE, 2);
NV_REC_AT(CuttingHallRecord, CUTTING_HALL_TEXT, 4);

NV_REC_SIZE(StoreRecord, 134);
NV_REC_AT(StoreRecord, STORE_NO, 0);
NV_REC_AT(StoreRecord, STORE_NAME, 2);
NV_REC_AT(StoreRecord, STORE_TEL, 30);
NV_REC_AT(StoreRecord, STORE_TEXT, 52);

NV_REC_SIZE(CustomerRecord, 224);
NV_REC_AT(CustomerRecord, CUSTOMER_NO, 0);
NV_REC_AT(CustomerRecord, CUSTOMER_NAME, 2);
NV_REC_AT(CustomerRecord, CUSTOMER_ADDRESS1, 36);
NV_REC_AT(CustomerRecord, CUSTOMER_ADDRESS2, 88);
NV_REC_AT(CustomerRecord, CUSTOMER_ADDRESS3, 140);
NV_REC_AT(CustomerRecord, CUSTOMER_TEL, 192);
NV_REC_AT(CustomerRecord, CUSTOMER_CREDIT, 220);

NV_REC_SIZE(ScrollRecord, 120);
NV_REC_AT(ScrollRecord, SCROLL_NO, 0);
NV_REC_AT(ScrollRecord, SCROLL_EFFECT, 2);
NV_REC_AT(ScrollRecord, SCROLL_WEEK, 3);
NV_REC_AT(ScrollRecord, SCROLL_DAILY, 13);
NV_REC_AT(ScrollRecord, byReserved14, 14);
NV_REC_AT(ScrollRecord, SCROLL_MESSAGE, 15);
NV_REC_AT(ScrollRecord, SCROLL_STARTDATE, 103);
NV_REC_AT(ScrollRecord, SCROLL_ENDDATE, 106);
NV_REC_AT(ScrollRecord, SCROLL_STARTTIME, 109);
NV_REC_AT(ScrollRecord, SCROLL_ENDTIME, 112);
NV_REC_AT(ScrollRecord, SCROLL_USE, 115);
NV_REC_AT(ScrollRecord, SCROLL_BLINKCOUNT, 116);
NV_REC_AT(ScrollRecord, SCROLL_FONTSIZE, 117);
NV_REC_AT(ScrollRecord, SCROLL_IMAGEID, 118);
NV_REC_AT(ScrollRecord, SCROLL_SPEED, 119);

NV_REC_SIZE(UserRecord, 50);
NV_REC_AT(UserRecord, USER_NO, 0);
NV_REC_AT(UserRecord, USER_NAME, 2);
NV_REC_AT(UserRecord, USER_NICKNAME, 28);
NV_REC_AT(UserRecord, USER_PASSWORD, 38);
NV_REC_AT(UserRecord, USER_LEVEL, 48);
NV_REC_AT(UserRecord, byReserved49, 49);

NV_REC_SIZE(ScannerRecord, 88);
NV_REC_AT(ScannerRecord, SCANNER_NO, 0);
NV_REC_AT(ScannerRecord, SCANNER_CODE, 2);
NV_REC_AT(ScannerRecord, SCANNER_DEPARTNO, 16);
NV_REC_AT(ScannerRecord, byReserved18, 18);
NV_REC_AT(ScannerRecord, SCANNER_PLUNO, 20);
NV_REC_AT(ScannerRecord, SCANNER_PLUNAME, 24);

NV_REC_SIZE(ShopCaptionRecord, 22);
NV_REC_AT(ShopCaptionRecord, CAPTION_NO, 0);
NV_REC_AT(ShopCaptionRecord, CAPTION_TEXT, 2);

NV_REC_SIZE(DownloadScaleEntry, 160);
NV_REC_AT(DownloadScaleEntry, szName, 0);
NV_REC_AT(DownloadScaleEntry, byLinkKind, 50);
NV_REC_AT(DownloadScaleEntry, szAddress, 51);
NV_REC_AT(DownloadScaleEntry, wPort, 82);
NV_REC_AT(DownloadScaleEntry, szText2, 84);
NV_REC_AT(DownloadScaleEntry, nSpeed, 116);
NV_REC_AT(DownloadScaleEntry, wTiming, 120);
NV_REC_AT(DownloadScaleEntry, byRepeat, 122);
NV_REC_AT(DownloadScaleEntry, byReserved123, 123);
NV_REC_AT(DownloadScaleEntry, wValue124, 124);
NV_REC_AT(DownloadScaleEntry, byReserved126, 126);
NV_REC_AT(DownloadScaleEntry, nModel, 128);
NV_REC_AT(DownloadScaleEntry, wValue132, 132);
NV_REC_AT(DownloadScaleEntry, wValue134, 134);
NV_REC_AT(DownloadScaleEntry, wValue136, 136);
NV_REC_AT(DownloadScaleEntry, byReserved138, 138);
NV_REC_AT(DownloadScaleEntry, nVersionMajor, 140);
NV_REC_AT(DownloadScaleEntry, nVersionMinor, 144);
NV_REC_AT(DownloadScaleEntry, nVersion2, 148);
NV_REC_AT(DownloadScaleEntry, nVersionEntry, 152);
NV_REC_AT(DownloadScaleEntry, nValue156, 156);

#undef NV_REC_SIZE
#undef NV_REC_AT

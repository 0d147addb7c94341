// The table loaders on a main database generated from the shipped schema: every record kind is
// loaded with golden values and compared byte for byte; texts cut at the field width without
// splitting a character; 32-bit values kept whole; NULL dates and times; a missing column reads as
// NULL; a second load replaces. The global discounts from VrkGlobal.ini. The column tables.
#include "main/data/CaptionReader.h"
#include "main/data/TableStore.h"
#include "platform/FakeUi.h"
#include "tests/main/data/DataTestSupport.h"

#include "common/ado/ADOException.h"
#include "platform/Ini.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace datatest;

namespace {

// Fills a database with known rows, loads it through CTableStore and compares the raw record bytes
// with images written out by hand. The rows here and the images in Golden belong together: a
// changed row needs its image changed too. Several tables are filled out of key order, so the
// images also show which queries sort. The fixture gives each test its own folders, connection and
// store and collects database errors in m_reports. The remaining tests cover the statements,
// missing columns, dates that do not fit, reloading, the discounts from the INI file and the
// column tables themselves.
const char* kRows = R"sql(
INSERT INTO DISCOUNT_DATA (DEPT_CODE, DATA_PLU, DATA_TYPE, DATA_DCTYPE, DATA_NAME, DATA_TARGET1, DATA_VALUE1,
    DATA_TARGET2, DATA_VALUE2, DATA_STARTYEAR, DATA_STARTMONTH, DATA_STARTDAY, DATA_ENDYEAR, DATA_ENDMONTH,
    DATA_ENDDAY, DATA_STARTTIME, DATA_ENDTIME, DATA_WEEK, DATA_FSP) VALUES
    (3, 70123, 1, 2, 'Summer sale  ', 10, 150000, 20, -5, 24, 6, 1, 24, 8, 31, '1899-12-30 09:30:15', NULL, '135', 7),
    (1, 5, 2, 1, NULL, 0, 0, 0, 0, 2024, 1, 1, 0, 0, 0, NULL, '2024-05-06 23:59:58', '', 0);
INSERT INTO TABLE1_DEPT (DEPT_CODE, DEPT_SPEEDKEY, DEPT_NAME) VALUES
    (2, 12, 'Poultry'), (1, 11, 'Meat   '), (3, 0, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ12'),
    (4, 0, 'Käse und Quark aus der Region'), (5, 0, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ1é'), (6, 70000, NULL);
INSERT INTO TABLE1_GROUP (GROUP_CODE, GROUP_DESCRIPTION) VALUES (9, 'Lamb'), (1, 'Beef');
INSERT INTO TABLE1_TAXRATE (TAXRATE_CODE, TAXRATE_TYPE, TAXRATE_RATIO) VALUES (2, 1, 10), (1, 0, 1900);
INSERT INTO TABLE1_LABEL (LABEL_CODE, LABEL_MESSAGE) VALUES (1, 'Keep' || char(13) || char(10) || 'cold' || char(13) || char(10));
INSERT INTO TABLE1_ORIGIN (ORIGIN_CODE, ORIGIN_TEXT) VALUES (7, 'Norway');
INSERT INTO TABLE1_BARCODE (BARCODE_NUM, BARCODE_TYPE, BARCODE_FORMATNUM, BARCODE_DESCRIPTION, BARCODE_FORMAT) VALUES
    (1, 0, 1, 'Weight EAN-13 with extra', 'FFPPPPPWWWWWC');
INSERT INTO TABLE1_TARE (TARE_CODE, TARE_TYPE, TARE_VALUE, TARE_NAME) VALUES (3, 1, 70000, 'Tray');
INSERT INTO TABLE1_PCSUNIT (PCSUNIT_CODE, PCSUNIT_UNIT) VALUES (1, 'pieces');
INSERT INTO INGREDIENT (INGREDIENT_CODE, INGREDIENT_TEXT) VALUES (2, 'Pork' || char(10) || 'salt'), (1, printf('%.1400c', 'x'));
INSERT INTO NUTRITION_FACT (NUTRITION_FACT_CODE, NUTRITION_FACT_TYPE, NUTRITION_FACT_DESCRIPTION,
    NUTRITION_FACT_CALORIES, NUTRITION_FACT_CALORIESFAT, NUTRITION_FACT_TOTAL_FAT, NUTRITION_FACT_SATURATED_FAT,
    NUTRITION_FACT_CHOLESTEROLE, NUTRITION_FACT_SODIUM, NUTRITION_FACT_CARBOHYDRATE, NUTRITION_FACT_DIETARY_FIBERS,
    NUTRITION_FACT_SUGARS, NUTRITION_FACT_PROTEIN, NUTRITION_FACT_VITAMINA, NUTRITION_FACT_CALCLUM,
    NUTRITION_FACT_VITAMINC, NUTRITION_FACT_IRON, NUTRITION_FACT_ETC, NUTRITION_FACT_BASE_SIZE,
    NUTRITION_FACT_SERVING_SIZE, NUTRITION_FACT_UNIT, NUTRITION_FACT_SERVING_SIZE_TXT, NUTRITION_FACT_SERVING_PER) VALUES
    (1, 2, 'Beef', 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 100, 150, 3, '150 g', '4');
INSERT INTO TRACEABILITY (TRACEABILITY_CODE, COUNTRY_CODE_BORN, COUNTRY_CODE_BRED, SLAUGHTERHOUSE_CODE,
    CUTTING_HALL_CODE, TRACEABILITY_TEXT) VALUES (1, 372, 250, 2, 1, 'Born in Ireland');
INSERT INTO COUNTRY (COUNTRY_CODE, COUNTRY_TEXT) VALUES (276, 'Germany'), (250, 'France');
INSERT INTO SLAUGHTERHOUSE (SLAUGHTERHOUSE_CODE, COUNTRY_CODE, SLAUGHTERHOUSE_TEXT) VALUES (1, 276, 'DE 1234 EG');
INSERT INTO CUTTING_HALL (CUTTING_HALL_CODE, COUNTRY_CODE, CUTTING_HALL_TEXT) VALUES (2, 250, 'FR 12.345.678 CE');
INSERT INTO SHOP_STORE (STORE_NO, STORE_NAME, STORE_TEL, STORE_TEXT) VALUES (1, 'Demo Market', '+49 30 1234567', 'Main Street 1');
INSERT INTO SHOP_CUSTOMER (CUSTOMER_NO, CUSTOMER_NAME, CUSTOMER_ADDRESS1, CUSTOMER_ADDRESS2, CUSTOMER_ADDRESS3,
    CUSTOMER_TEL, CUSTOMER_CREDIT) VALUES (5, 'Anna', 'Street 1', 'Town', 'Land', '555', 70000);
INSERT INTO SHOP_SCROLL (SCROLL_NO, SCROLL_EFFECT, SCROLL_DAILY, SCROLL_USE, SCROLL_BLINKCOUNT, SCROLL_FONTSIZE,
    SCROLL_IMAGEID, SCROLL_SPEED, SCROLL_WEEK, SCROLL_MESSAGE, SCROLL_STARTDATE, SCROLL_ENDDATE, SCROLL_STARTTIME,
    SCROLL_ENDTIME) VALUES (1, 2, 1, 1, 3, 4, 5, 6, '1234567', 'Welcome', '2024-05-06 00:00:00', NULL,
    '1899-12-30 08:00:00', '1899-12-30 20:30:00');
INSERT INTO SHOP_USER (USER_NO, USER_LEVEL, USER_NAME, USER_NICKNAME, USER_PASSWORD) VALUES (1, 9, 'Manager', 'MGR', '1234');
INSERT INTO SHOP_SCANNER (SCANNER_NO, SCANNER_DEPARTNO, SCANNER_PLUNO, SCANNER_CODE, SCANNER_PLUNAME) VALUES
    (1, 2, 70000, '4001234567890', 'Beef steak');
INSERT INTO SHOP_CAPTION (CAPTION_NO, CAPTION_TEXT) VALUES (2, 'Weight'), (1, 'Price/kg');
)sql";

// Each image is given its record size and then one call per value, with the byte offset first. A
// field without a call is expected to be zero, which is how NULL texts and zero numbers appear.
std::map<TableKind, std::vector<std::vector<uint8_t>>> Golden()
{
    std::map<TableKind, std::vector<std::vector<uint8_t>>> g;
    // The first two bytes are a running number from 1 and not a column. Trailing blanks of the
    // name are dropped. Of a time value only the clock part is used, so 2024-05-06 23:59:58 gives
    // 23, 59, 58, and NULL gives 255 three times. The week field keeps just the first character of
    // '135'. The year column is cut to its low byte: 24 stays 24, but 2024 becomes 232.
    g[TableKind::Discount] = {
        Bytes(138)
            .U16(0, 1)
            .U16(2, 3)
            .I32(4, 70123)
            .Text(8, "Summer sale")
            .U8(109, 1)
            .U16(110, 2)
            .U16(112, 10)
            .I32(114, 150000)
            .U16(118, 20)
            .I32(120, -5)
            .U8(124, 24)
            .U8(125, 6)
            .U8(126, 1)
            .U8(127, 24)
            .U8(128, 8)
            .U8(129, 31)
            .U8(130, 9)
            .U8(131, 30)
            .U8(132, 15)
            .U8(133, 255)
            .U8(134, 255)
            .U8(135, 255)
            .U8(136, '1')
            .U8(137, 7)
            .Get(),
        Bytes(138)
            .U16(0, 2)
            .U16(2, 1)
            .I32(4, 5)
            .U8(109, 2)
            .U16(110, 1)
            .U8(124, 2024 & 0xFF)
            .U8(125, 1)
            .U8(126, 1)
            .U8(130, 255)
            .U8(131, 255)
            .U8(132, 255)
            .U8(133, 23)
            .U8(134, 59)
            .U8(135, 58)
            .Get(),
    };
    // The name field has 28 bytes, counted in UTF-8. 'Käse und Quark aus der Region' takes 30
    // because ä needs two, so it ends after 'Regi'. In row 5 the é would occupy bytes 28 and 29,
    // so the text stops at 27. The speed key is a 16-bit field: 70000 leaves 4464.
    g[TableKind::Dept] = {
        Bytes(32).U16(0, 1).U16(2, 11).Text(4, "Meat").Get(),
        Bytes(32).U16(0, 2).U16(2, 12).Text(4, "Poultry").Get(),
        Bytes(32).U16(0, 3).Text(4, "ABCDEFGHIJKLMNOPQRSTUVWXYZ12").Get(), // exactly 28: no terminator
        Bytes(32).U16(0, 4).Text(4, "K\xC3\xA4se und Quark aus der Regi").Get(),
        Bytes(32).U16(0, 5).Text(4, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1").Get(), // the 'é' would be split: left out
        Bytes(32).U16(0, 6).U16(2, 70000 & 0xFFFF).Get(),
    };
    // Inserted as 9, 1 and expected as 1, 9: this table is read in key order.
    g[TableKind::Group] = {Bytes(32).U16(0, 1).Text(2, "Beef").Get(),
                           Bytes(32).U16(0, 9).Text(2, "Lamb").Get()};
    g[TableKind::TaxRate] = {Bytes(8).U16(0, 1).U16(2, 0).I32(4, 1900).Get(),
                             Bytes(8).U16(0, 2).U16(2, 1).I32(4, 10).Get()};
    // The line break inside the text stays, the one at its end is dropped.
    g[TableKind::Label] = {Bytes(32).U16(0, 1).Text(2, "Keep\r\ncold").Get()};
    g[TableKind::Origin] = {Bytes(34).U16(0, 7).Text(2, "Norway").Get()};
    // The description has 20 bytes, from 2 to 21, so 'Weight EAN-13 with extra' is cut after the
    // first letter of its last word. The type and the format number follow as single bytes at 22
    // and 23.
    g[TableKind::Barcode] = {Bytes(74)
                                 .U16(0, 1)
                                 .Text(2, "Weight EAN-13 with e")
                                 .U8(22, 0)
                                 .U8(23, 1)
                                 .Text(24, "FFPPPPPWWWWWC")
                                 .Get()};
    // The value has four bytes at 20, so 70000 arrives whole.
    g[TableKind::Tare] = {Bytes(24).U16(0, 3).Text(2, "Tray").U8(19, 1).I32(20, 70000).Get()};
    g[TableKind::PcsUnit] = {Bytes(8).U16(0, 1).Text(2, "pieces").Get()};
    // Not sorted: code 2 was inserted first and stays first. The second text is 1400 characters
    // long and is cut to 1302, the record size of 1304 less the two bytes of the code.
    g[TableKind::Ingredient] = {Bytes(1304).U16(0, 2).Text(2, "Pork\nsalt").Get(),
                                Bytes(1304).U16(0, 1).Text(2, std::string(1302, 'x')).Get()};
    {
        Bytes n(148);
        n.U16(0, 1).U16(2, 2).Text(4, "Beef").Text(24, "150 g").Text(44, "4");
        // Fifteen 32-bit values in a row, from offset 56 to 112. The row holds 101 to 115, all
        // different, so two swapped columns would show. The next value starts at 136, which leaves
        // bytes 116 to 135 unused.
        for (int i = 0; i < 15; ++i)
            n.I32(56 + 4 * i, 101 + i);
        n.I32(136, 100).I32(140, 150).I32(144, 3);
        g[TableKind::Nutrition] = {n.Get()};
    }
    // The text takes 101 bytes, so the four 16-bit codes start at the odd offset 103. The record
    // is packed, without padding to even addresses.
    g[TableKind::Traceability] = {Bytes(111)
                                      .U16(0, 1)
                                      .Text(2, "Born in Ireland")
                                      .U16(103, 372)
                                      .U16(105, 250)
                                      .U16(107, 2)
                                      .U16(109, 1)
                                      .Get()};
    // Read in insertion order, 276 before 250, since this query does not sort.
    g[TableKind::Country] = {Bytes(64).U16(0, 276).Text(2, "Germany").Get(),
                             Bytes(64).U16(0, 250).Text(2, "France").Get()};
    g[TableKind::Slaughterhouse] = {Bytes(32).U16(0, 1).U16(2, 276).Text(4, "DE 1234 EG").Get()};
    g[TableKind::CuttingHall] = {Bytes(32).U16(0, 2).U16(2, 250).Text(4, "FR 12.345.678 CE").Get()};
    g[TableKind::Store] = {Bytes(134)
                               .U16(0, 1)
                               .Text(2, "Demo Market")
                               .Text(30, "+49 30 1234567")
                               .Text(52, "Main Street 1")
                               .Get()};
    g[TableKind::Customer] = {Bytes(224)
                                  .U16(0, 5)
                                  .Text(2, "Anna")
                                  .Text(36, "Street 1")
                                  .Text(88, "Town")
                                  .Text(140, "Land")
                                  .Text(192, "555")
                                  .I32(220, 70000) // the whole value, not its low 16 bits
                                  .Get()};
    // The year is stored less 2000, so 2024 gives 24, unlike the discount table, which keeps the
    // low byte. Start date, end date, start time and end time take three bytes each from 103 on,
    // and the NULL end date shows as 255 in all three of its bytes. The numbers from 116 on are
    // blink count 3, font size 4, image 5 and speed 6. Byte 14 belongs to no column.
    g[TableKind::Scroll] = {Bytes(120)
                                .U16(0, 1)
                                .U8(2, 2)
                                .Text(3, "1234567")
                                .U8(13, 1)
                                .Text(15, "Welcome")
                                .U8(103, 24)
                                .U8(104, 5)
                                .U8(105, 6)
                                .U8(106, 255)
                                .U8(107, 255)
                                .U8(108, 255)
                                .U8(109, 8)
                                .U8(110, 0)
                                .U8(111, 0)
                                .U8(112, 20)
                                .U8(113, 30)
                                .U8(114, 0)
                                .U8(115, 1)
                                .U8(116, 3)
                                .U8(117, 4)
                                .U8(118, 5)
                                .U8(119, 6)
                                .Get()};
    // The level lies behind the texts at 48, although the table lists it second. Byte 49 belongs
    // to no column.
    g[TableKind::User] = {
        Bytes(50).U16(0, 1).Text(2, "Manager").Text(28, "MGR").Text(38, "1234").U8(48, 9).Get()};
    // Bytes 18 and 19 are unused, which puts the 32-bit PLU number at 20. It has to be that wide
    // to hold 70000.
    g[TableKind::Scanner] = {
        Bytes(88).U16(0, 1).Text(2, "4001234567890").U16(16, 2).I32(20, 70000).Text(24, "Beef steak").Get()};
    g[TableKind::ShopCaption] = {Bytes(22).U16(0, 2).Text(2, "Weight").Get(),
                                 Bytes(22).U16(0, 1).Text(2, "Price/kg").Get()};
    return g;
}

// Shared set-up for the loader tests. The database is not opened in SetUp, because some tests
// change tables or add rows of their own first; they call MakeMainDatabase and open m_db
// themselves instead of using Open.
class TableLoaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetAdoErrorReporter([this](const std::string& r) { m_reports.push_back(r); });
    }
    // The reporter set in SetUp holds this, so it must be removed before the fixture is destroyed.
    // Otherwise a later database error would write into a dead m_reports.
    void TearDown() override { SetAdoErrorReporter(nullptr); }
    // A failed ASSERT in here leaves only this helper; the test is marked as failed, but its body
    // goes on.
    void Open(const std::string& script)
    {
        MakeMainDatabase(m_folders.MainDatabase(), script);
        ASSERT_TRUE(m_db.Open(JetConnection(m_folders.MainDatabase())));
    }

    // Declared before m_db and therefore destroyed after it, so the connection object is gone
    // before the folders that hold its file.
    Folders m_folders;
    CADODatabase m_db;
    CTableStore m_store;
    std::vector<std::string> m_reports;
};

TEST_F(TableLoaders, EveryKindLoadsByteForByte)
{
    Open(kRows);
    const auto golden = Golden();
    for (const TableKindInfo& k : kTableKinds) {
        // Has no table and no statement; LoadGlobalDiscount fills it from the INI file and has its
        // own test.
        if (k.kind == TableKind::GlobalDiscount)
            continue;
        SCOPED_TRACE(k.table);
        EXPECT_EQ(m_store.LoadTable(m_db, k.kind), 1);
        // at() throws for a kind without an entry in Golden, so a newly added kind cannot go
        // untested unnoticed.
        const auto& want = golden.at(k.kind);
        // Has to stop the test on a mismatch, because the loop below reads one stored record for
        // each expected one.
        ASSERT_EQ(m_store.Count(k.kind), want.size());
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(ImageOf(m_store.Record(k.kind, i), k.recordSize), want[i]) << "record " << i;
    }
    // The message is only built when the check fails, so front() is not called on an empty list.
    // The same holds for the other tests that print it.
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
    // Typed access reads the same bytes.
    EXPECT_EQ(m_store.At<CustomerRecord>(TableKind::Customer, 0).CUSTOMER_CREDIT, 70000);
    EXPECT_EQ(m_store.At<ScannerRecord>(TableKind::Scanner, 0).SCANNER_PLUNO, 70000);
}

TEST_F(TableLoaders, StatementsAsSent)
{
    // A selection with both forms: some queries sort by their key column, others leave the order
    // to the database. The global discounts have an empty statement because no table stands behind
    // them.
    const std::map<TableKind, std::string> want = {
        {TableKind::Discount, "SELECT * FROM DISCOUNT_DATA"},
        {TableKind::Dept, "SELECT * FROM TABLE1_DEPT ORDER BY DEPT_CODE"},
        {TableKind::Barcode, "SELECT * FROM TABLE1_BARCODE ORDER BY BARCODE_NUM"},
        {TableKind::Ingredient, "SELECT * FROM INGREDIENT"},
        {TableKind::Nutrition, "SELECT * FROM NUTRITION_FACT"},
        {TableKind::Traceability, "SELECT * FROM TRACEABILITY ORDER BY TRACEABILITY_CODE"},
        {TableKind::Country, "SELECT * FROM COUNTRY"},
        {TableKind::Store, "SELECT * FROM SHOP_STORE ORDER BY STORE_NO"},
        {TableKind::Scanner, "SELECT * FROM SHOP_SCANNER ORDER BY SCANNER_NO"},
        {TableKind::ShopCaption, "SELECT * FROM SHOP_CAPTION"},
        {TableKind::GlobalDiscount, ""},
    };
    for (const auto& [kind, sql] : want)
        EXPECT_EQ(CTableStore::QueryOf(kind), sql);
}

TEST_F(TableLoaders, AMissingColumnReadsAsNullOnEveryRow)
{
    MakeMainDatabase(m_folders.MainDatabase());
    // Replaces two tables by narrower ones: the tare table loses its value column, and the scroll
    // table keeps nothing but its number.
    RawExec(m_folders.MainDatabase().string(),
            "DROP TABLE TABLE1_TARE; CREATE TABLE TABLE1_TARE (TARE_CODE INTEGER, TARE_TYPE INTEGER, "
            "TARE_NAME TEXT);"
            "INSERT INTO TABLE1_TARE VALUES (1, 5, 'A'), (2, 6, NULL);"
            "DROP TABLE SHOP_SCROLL; CREATE TABLE SHOP_SCROLL (SCROLL_NO INTEGER);"
            "INSERT INTO SHOP_SCROLL VALUES (4);");
    ASSERT_TRUE(m_db.Open(JetConnection(m_folders.MainDatabase())));
    m_store.LoadTable(m_db, TableKind::Tare);
    ASSERT_EQ(m_store.Count(TableKind::Tare), 2u);
    EXPECT_EQ(ImageOf(m_store.Record(TableKind::Tare, 0), 24),
              Bytes(24).U16(0, 1).Text(2, "A").U8(19, 5).Get());
    // The first row has the name 'A' and this one NULL. Were the record buffer not reset between
    // rows, the 'A' would show up here.
    EXPECT_EQ(ImageOf(m_store.Record(TableKind::Tare, 1), 24), Bytes(24).U16(0, 2).U8(19, 6).Get())
        << "no value of the row before";
    m_store.LoadTable(m_db, TableKind::Scroll);
    ASSERT_EQ(m_store.Count(TableKind::Scroll), 1u);
    Bytes scroll(120);
    scroll.U16(0, 4);
    // Bytes 103 to 114 are the two dates and two times of three bytes each. The other missing
    // columns are expected as zero.
    for (int at = 103; at < 115; ++at)
        scroll.U8(at, 255); // missing dates and times read as NULL
    EXPECT_EQ(ImageOf(m_store.Record(TableKind::Scroll, 0), 120), scroll.Get());
    EXPECT_TRUE(m_reports.empty()) << "a missing column is no error: " << m_reports.front();
}

// A scroll message date is kept as year - 2000 in one byte, 255 meaning none: only 2000 to 2254 fit.
// Any other year would come back as another date (1999 as none, 1998 as 2254), so such a message is
// left out of the download and the user is told which ones.
TEST_F(TableLoaders, ScrollDatesTheRecordCannotHoldAreRefusedWithAMessage)
{
    // Catches the message to the user so that its text can be checked below. It has to exist
    // before the load, which is where the message appears.
    plat::ScopedFakeUi ui;
    MakeMainDatabase(m_folders.MainDatabase());
    // Row 1 uses both ends of the range. Rows 2 and 3 have a year too early, in the start and in
    // the end date, and row 4 has an end one year too late, so a single bad date is enough to drop
    // a row. Row 5 has no start date, which is allowed.
    RawExec(m_folders.MainDatabase().string(),
            "INSERT INTO SHOP_SCROLL (SCROLL_NO, SCROLL_STARTDATE, SCROLL_ENDDATE) VALUES "
            "(1, '2000-01-01 00:00:00', '2254-12-31 00:00:00'),"
            "(2, '1999-12-31 00:00:00', '2030-01-01 00:00:00'),"
            "(3, '2024-01-01 00:00:00', '1998-06-01 00:00:00'),"
            "(4, '2024-01-01 00:00:00', '2255-01-01 00:00:00'),"
            "(5, NULL, '2099-02-03 00:00:00');");
    ASSERT_TRUE(m_db.Open(JetConnection(m_folders.MainDatabase())));
    // The load still returns 1 although three of the five rows are left out.
    EXPECT_EQ(m_store.LoadTable(m_db, TableKind::Scroll), 1);
    ASSERT_EQ(m_store.Count(TableKind::Scroll), 2u);
    const auto& first = m_store.At<ScrollRecord>(TableKind::Scroll, 0);
    EXPECT_EQ(first.SCROLL_NO, 1);
    // The three bytes are year less 2000, month and day: 2000-01-01 becomes 0, 1, 1, and the year
    // 2254 below becomes 254, the highest value below the 255 that means none.
    EXPECT_EQ(std::vector<int>(first.SCROLL_STARTDATE, first.SCROLL_STARTDATE + 3),
              (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(std::vector<int>(first.SCROLL_ENDDATE, first.SCROLL_ENDDATE + 3),
              (std::vector<int>{254, 12, 31}));
    const auto& last = m_store.At<ScrollRecord>(TableKind::Scroll, 1);
    EXPECT_EQ(last.SCROLL_NO, 5);
    EXPECT_EQ(std::vector<int>(last.SCROLL_STARTDATE, last.SCROLL_STARTDATE + 3),
              (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(std::vector<int>(last.SCROLL_ENDDATE, last.SCROLL_ENDDATE + 3), (std::vector<int>{99, 2, 3}));
    // One message names the three rows together, not one message per row.
    ASSERT_EQ(ui.Prompts().size(), 1u);
    EXPECT_EQ(ui.Prompts()[0].text,
              "The scroll messages 2, 3, 4 have a date before 2000 or after 2254, which the scales cannot "
              "hold. They are left out of the download.");
    EXPECT_TRUE(m_reports.empty()) << m_reports.front();
}

TEST_F(TableLoaders, ALoadReplacesTheKindAndAFailedOneEmptiesIt)
{
    Open(kRows);
    m_store.LoadTable(m_db, TableKind::Dept);
    m_store.LoadTable(m_db, TableKind::Dept);
    EXPECT_EQ(m_store.Count(TableKind::Dept), 6u) << "a second load does not add the rows again";
    m_store.LoadTable(m_db, TableKind::Discount);
    // Record 1 is the second row. Had the number run on from an earlier load, it would be higher
    // than 2.
    EXPECT_EQ(m_store.At<DiscountRecord>(TableKind::Discount, 1).wSequence, 2) << "the sequence starts again";

    // Works on the file by its path while m_db stays open, so the next loads must see the changed
    // tables through the existing connection.
    RawExec(m_folders.MainDatabase().string(), "DELETE FROM TABLE1_GROUP; DROP TABLE SHOP_USER;");
    m_store.LoadTable(m_db, TableKind::Group);
    EXPECT_EQ(m_store.Count(TableKind::Group), 0u) << "an empty table leaves no records";
    // Users have not been loaded in this test yet, so the count is zero beforehand. The point is
    // that the failed query adds nothing and still returns 1.
    ASSERT_EQ(m_store.Count(TableKind::User), 0u);
    m_store.LoadTable(m_db, TableKind::User);
    EXPECT_EQ(m_store.Count(TableKind::User), 0u);
    EXPECT_EQ(m_store.LoadTable(m_db, TableKind::User), 1) << "a failed query still reports success";

    m_db.Close();
    // The six departments loaded above are still in the store here. The load must drop them before
    // it finds the connection closed.
    EXPECT_EQ(m_store.LoadTable(m_db, TableKind::Dept), 1);
    EXPECT_EQ(m_store.Count(TableKind::Dept), 0u) << "the kind is emptied even when nothing can be read";
}

TEST_F(TableLoaders, GlobalDiscountsFromVrkGlobalIni)
{
    const CCaptionReader captions(m_folders.Program().string(), "UN");
    // The shipped VrkGlobal.ini has the three sections without keys: every default.
    WriteFile(m_folders.Norvale() / "Config" / "VrkGlobal.ini",
              "[DISCOUNT_WEIGHT]\n[DISCOUNT_COUNT]\n[DISCOUNT_PCS]\n");
    EXPECT_EQ(m_store.LoadGlobalDiscount(captions), 1);
    ASSERT_EQ(m_store.Count(TableKind::GlobalDiscount), 3u);
    const char* names[] = {"GLOBAL WEIGHT", "GLOBAL COUNT", "GLOBAL PCS"};
    // Without keys the number, the PLU and the type are all i + 1, the department is 1 and the
    // name is a fixed one. Dates and times stay zero here, while a NULL time from the database
    // becomes 255.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ImageOf(m_store.Record(TableKind::GlobalDiscount, static_cast<std::size_t>(i)), 138),
                  Bytes(138).U16(0, i + 1).U16(2, 1).I32(4, i + 1).Text(8, names[i]).U8(109, i + 1).Get());
    }

    // Only the middle section has keys, and it is checked below as record 1. The other two
    // sections are absent altogether, yet their records must still be made.
    WriteFile(m_folders.Norvale() / "Config" / "VrkGlobal.ini",
              "[DISCOUNT_COUNT]\nDATA_NAME=Two for one  \nDATA_DCTYPE=3\nDATA_TARGET1=2\nDATA_VALUE1=70000\n"
              "DATA_STARTYEAR=2024\nDATA_STARTMONTH=5\nDATA_STARTDAY=6\nDATA_ENDYEAR=24\nDATA_ENDMONTH=12\n"
              "DATA_ENDDAY=31\nDATA_STARTTIME=0930\nDATA_ENDTIME=235958\nDATA_WEEK=135\nDATA_FSP=2\n");
    // The file was rewritten under the same path. Without this the second load could still be
    // served the values kept from the first version.
    plat::Ini::ClearCache();
    m_store.LoadGlobalDiscount(captions);
    ASSERT_EQ(m_store.Count(TableKind::GlobalDiscount), 3u) << "always three, replacing the list";
    // The INI values are converted differently from the discount table. A year of 2024 and one of
    // 24 both give 24, where the table would give 232 for the first. The time 0930 has no seconds
    // and gives 9, 30, 0. The week 135 is stored as the number 135, not as its first character.
    // Trailing blanks of the name are dropped here too.
    EXPECT_EQ(ImageOf(m_store.Record(TableKind::GlobalDiscount, 1), 138), Bytes(138)
                                                                              .U16(0, 2)
                                                                              .U16(2, 1)
                                                                              .I32(4, 2)
                                                                              .Text(8, "Two for one")
                                                                              .U8(109, 2)
                                                                              .U16(110, 3)
                                                                              .U16(112, 2)
                                                                              .I32(114, 70000)
                                                                              .U8(124, 24)
                                                                              .U8(125, 5)
                                                                              .U8(126, 6)
                                                                              .U8(127, 24)
                                                                              .U8(128, 12)
                                                                              .U8(129, 31)
                                                                              .U8(130, 9)
                                                                              .U8(131, 30)
                                                                              .U8(132, 0)
                                                                              .U8(133, 23)
                                                                              .U8(134, 59)
                                                                              .U8(135, 58)
                                                                              .U8(136, 135)
                                                                              .U8(137, 2)
                                                                              .Get());
}

TEST(TableRecords, ColumnTablesLieInsideTheirRecordsWithoutOverlap)
{
    std::set<int> commands;
    for (const TableKindInfo& k : kTableKinds) {
        SCOPED_TRACE(k.table);
        // One slot per byte of the record, holding the index of the column that covers it, or -1
        // while it is free.
        std::vector<int> owner(k.recordSize, -1);
        for (uint8_t i = 0; i < k.fieldCount; ++i) {
            const TableField& f = k.fields[i];
            // Must stop the test on failure: the loop below uses these offsets as indexes into
            // owner, which is exactly one record long.
            ASSERT_LE(f.offset + f.width, k.recordSize) << f.column;
            for (int b = f.offset; b < f.offset + f.width; ++b) {
                EXPECT_EQ(owner[b], -1) << f.column << " overlaps";
                owner[b] = i;
            }
            // Types of a fixed size must have that width in the column table. The remaining types
            // give -1 and are not checked, since a text may have any width.
            const int expectedWidth = f.type == TableFieldType::U8 || f.type == TableFieldType::FirstChar ? 1
                                      : f.type == TableFieldType::U16                                     ? 2
                                      : f.type == TableFieldType::I32                                     ? 4
                                      : f.type == TableFieldType::Date3 || f.type == TableFieldType::Time3
                                          ? 3
                                          : -1;
            if (expectedWidth > 0) {
                EXPECT_EQ(f.width, expectedWidth) << f.column;
            }
        }
        // Only the sequence number and the reserved bytes belong to no column.
        int uncovered = 0;
        for (int o : owner)
            uncovered += o == -1;
        // The bytes expected to stay free: for the two discount kinds the running number at 0 and
        // 1, for nutrition 116 to 135, for scroll byte 14, for user byte 49 and for scanner 18 and
        // 19. A column added in such a gap changes the number here.
        const int reserved = k.kind == TableKind::Discount || k.kind == TableKind::GlobalDiscount ? 2
                             : k.kind == TableKind::Nutrition                                     ? 20
                             : k.kind == TableKind::Scroll || k.kind == TableKind::User           ? 1
                             : k.kind == TableKind::Scanner                                       ? 2
                                                                                                  : 0;
        EXPECT_EQ(uncovered, reserved);
        // Command 0 marks a kind that has none. Such kinds are left out of the set, so several of
        // them do not count as duplicates.
        if (k.command) {
            EXPECT_TRUE(commands.insert(k.command).second);
        }
        // Compares addresses: the lookup must return the entry of kTableKinds itself, not a copy.
        // That is why k is a reference in this loop.
        EXPECT_EQ(k.command ? TableKindForCommand(k.command) : nullptr, k.command ? &k : nullptr);
    }
    // The full list of commands in use. Giving a kind a new command or taking one away has to be
    // repeated here.
    EXPECT_EQ(commands, (std::set<int>{121, 122, 131, 132, 133, 134, 135, 136, 137, 138, 141,
                                       142, 143, 144, 145, 146, 151, 152, 153, 154, 155}));
    // A command that belongs to no kind gives a null pointer, also right behind the highest one in
    // use, 155.
    EXPECT_EQ(TableKindForCommand(111), nullptr);
    EXPECT_EQ(TableKindForCommand(156), nullptr);
}

} // namespace

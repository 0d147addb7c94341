// The shipped item data agree with each other: the PLU structure files, the PLU_DATA columns of
// VrkSchema.txt, DATAOPTION.INI of the settings template and the field layout of the PLU transfer
// record; the template's version is raised so that existing user folders receive DATAOPTION.INI;
// and the demo database loads through the data manager with every code of its items resolved.
#include "common/include/InterpreterPacket.h"
#include "main/data/MenuData.h"
#include "platform/Ini.h"
#include "tests/main/data/DataTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

using namespace datatest;

namespace {

// Cross-checks the item data in the source tree with the PLU structure file as the reference list.
// The first test looks up each of its fields in the schema, the transfer record layout and two
// sections of DATAOPTION.INI, and compares sizes so that extra fields on the record's side show up
// too. The second test orders version numbers part by part. The last one copies the built demo
// database into folders of its own, loads settings and structure, opens the database and then runs
// the download.
const fs::path kConfig = SourceDir() / "resources" / "config";
const fs::path kTemplate = SourceDir() / "resources" / "AllUserDocumentFiles" / "ZEV" / "Norvale";

// Returns a value, so it can only use EXPECT: a failed read is reported and the entries read so
// far come back. The callers therefore check the size before they index.
std::vector<PluStructEntry> Structure(const fs::path& file, std::size_t max)
{
    std::vector<PluStructEntry> entries;
    EXPECT_TRUE(CPluStructFile::Read(file.string(), max, entries)) << file;
    return entries;
}

char StorageOf(PluFieldType t)
{
    // There is no default case. A type that is not listed falls through to 0, which equals none of
    // the four letters and so fails the comparison.
    switch (t) {
    case PluFieldType::U8:
        return 'B';
    case PluFieldType::U16:
        return 'W';
    case PluFieldType::I32:
        return 'L';
    case PluFieldType::Text:
        return 'S';
    }
    return 0;
}

TEST(ShippedData, StructureFilesSchemaDataOptionAndRecordLayoutAgree)
{
    const auto un = Structure(kConfig / "UN" / "plustruct_UN.str", kHostPluStructMax);
    const auto common = Structure(kConfig / "plustruct.str", kHostPluStructMax);
    // The same file as un, read under the other limit. If one limit cut off lines that the other
    // keeps, the sizes would differ.
    const auto editor = Structure(kConfig / "UN" / "plustruct_UN.str", kEditorPluStructMax);
    ASSERT_FALSE(un.empty());
    ASSERT_EQ(un.size(), common.size());
    ASSERT_EQ(un.size(), editor.size()) << "the data manager's table takes every line the editor's does";

    // The record layout: the same fields with the same kind of storage.
    std::map<int, const PluFieldLayout*> layout;
    // Keyed by field number, so the record may hold its fields in another order than the
    // structure. A number listed twice would overwrite its entry and make the map smaller.
    for (const PluFieldLayout& f : kPluFieldLayout)
        layout[f.nFieldNo] = &f;
    CSchema schema;
    std::string error;
    ASSERT_TRUE(CSchemaFile::Load((kConfig / "VrkSchema.txt").string(), schema, error)) << error;
    const CSchemaTable* plu = schema.FindTable("PLU_DATA");
    ASSERT_NE(plu, nullptr);

    // Checked from both sides: a structure field is text exactly when it is listed here, and each
    // text column of the schema must be listed too. A new text field has to be added here.
    const std::set<int> textFields = {3, 10, 30, 31, 49, 92, 93, 94, 95, 96, 99, 101};
    std::set<int> seen;
    // The size checks above are ASSERTs, so common[i] and editor[i] exist for each i.
    for (std::size_t i = 0; i < un.size(); ++i) {
        const PluStructEntry& e = un[i];
        SCOPED_TRACE("field " + std::to_string(e.fieldNo) + " " + e.caption);
        EXPECT_TRUE(seen.insert(e.fieldNo).second) << "listed twice";
        EXPECT_EQ(e.fieldNo, common[i].fieldNo);
        EXPECT_EQ(e.storageType, common[i].storageType);
        EXPECT_EQ(e.caption, common[i].caption);
        EXPECT_EQ(e.caption, editor[i].caption);
        EXPECT_FALSE(e.caption.empty());
        EXPECT_EQ(e.modelUse.size(), kPluModelCount);
        EXPECT_TRUE(CPluStructFile::IsUsedByModel(e, 5)) << "the PX300 uses every shipped field";
        EXPECT_TRUE(e.IsText() || e.IsNumber());
        EXPECT_EQ(e.IsText(), textFields.count(e.fieldNo) == 1) << "text exactly where the schema has text";

        char column[8];
        // Column names carry three digits: field 3 is looked up as ID003, field 101 as ID101.
        std::snprintf(column, sizeof column, "ID%03d", e.fieldNo);
        const CSchemaColumn* c = plu->FindColumn(column);
        ASSERT_NE(c, nullptr) << column;
        EXPECT_EQ(c->m_eClass == SchemaTypeClass::Text, e.IsText()) << column << " " << c->m_strType;
        // The comparison above only separates text from the rest. This one also rejects a number
        // field whose column is neither text nor integer.
        if (!e.IsText()) {
            EXPECT_EQ(c->m_eClass, SchemaTypeClass::Integer) << column;
        }

        const auto it = layout.find(e.fieldNo);
        ASSERT_NE(it, layout.end()) << "the transfer record does not carry it";
        EXPECT_EQ(e.storageType, StorageOf(it->second->type));
        if (e.IsText()) {
            EXPECT_GT(e.length, 0);
            EXPECT_LT(e.length, it->second->nSize) << "the text and its NUL fit the record field";
        }
    }
    // Each number in seen was found in layout, so equal sizes mean that the two hold the same
    // fields and the record has none of its own.
    EXPECT_EQ(seen.size(), layout.size()) << "every carried field is in the structure";

    // Every text column of PLU_DATA is a text field of the structure.
    for (const CSchemaColumn& c : plu->m_columns) {
        // Skipping two characters drops the ID prefix, and atoi reads decimal despite leading
        // zeros: ID092 gives 92.
        if (c.m_eClass == SchemaTypeClass::Text) {
            EXPECT_EQ(textFields.count(std::atoi(c.m_strName.c_str() + 2)), 1u) << c.m_strName;
        }
    }

    // DATAOPTION.INI lists every field, in the structure's order, in the section the editor reads
    // (by MODEL_LIST) and the one the interpreter reads.
    const std::string ini = (kTemplate / "DATAOPTION.INI").string();
    ASSERT_TRUE(fs::exists(ini));
    std::string models = plat::Ini::GetString(ini, "FILE_INFO", "MODEL_LIST", "1200", 10);
    // The section name is the model list without its commas, so a list of 1200,1300 would lead to
    // PLU_STRUCTURE_12001300.
    models.erase(std::remove(models.begin(), models.end(), ','), models.end());
    for (const std::string& section : {"PLU_STRUCTURE_" + models, std::string("PLU_STRUCTURE_1200QT")}) {
        SCOPED_TRACE(section);
        // Only the low byte counts: a value of 256 is not zero, yet it fails here.
        EXPECT_NE(plat::AtoI(plat::Ini::GetString(ini, section, "PLU_STRUCTURE_USE", "0", 10)) & 0xFF, 0);
        const int count = plat::AtoI(plat::Ini::GetString(ini, section, "PLU_STRUCTURE_ITEM_COUNT", "0", 10));
        // Has to stop the section on a mismatch, because count bounds the index into un below. The
        // keys count from 1, the vector from 0.
        ASSERT_EQ(count, static_cast<int>(un.size()));
        ASSERT_NE(count & 0xFF, 0) << "the interpreter reads the count's low byte";
        for (int i = 1; i <= count; ++i) {
            const std::string n = std::to_string(i);
            EXPECT_EQ(plat::AtoI(plat::Ini::GetString(ini, section, "PLU_FIELD" + n + "_CODE", "0", 10)),
                      un[static_cast<std::size_t>(i - 1)].fieldNo);
            // The default of 0 makes a missing key fail as well.
            EXPECT_NE(plat::AtoI(plat::Ini::GetString(ini, section, "PLU_FIELD" + n + "_LEVEL", "0", 10)), 0);
        }
    }
}

// "1.0.10" against "1.0.9": the dotted numbers one by one.
int CompareVersions(const std::string& a, const std::string& b)
{
    std::istringstream sa(a), sb(b);
    std::string pa, pb;
    while (true) {
        const bool ha = static_cast<bool>(std::getline(sa, pa, '.'));
        const bool hb = static_cast<bool>(std::getline(sb, pb, '.'));
        if (!ha && !hb)
            return 0;
        // A version that has run out of parts counts as 0 there, so 1.0 equals 1.0.0. For 1.0.10
        // against 1.0.9 the first two parts tie and 10 beats 9, where comparing the strings would
        // put 1.0.10 first.
        const int x = ha ? std::atoi(pa.c_str()) : 0, y = hb ? std::atoi(pb.c_str()) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
}

TEST(ShippedData, TheTemplateVersionBringsDataOptionToExistingUserFolders)
{
    const std::string version =
        plat::Ini::GetString((kTemplate / "Config" / "MVVER.ini").string(), "LASTUPDATE", "VER", "");
    // 1.0.0 is the template every user folder had before DATAOPTION.INI shipped.
    EXPECT_GT(CompareVersions(version, "1.0.0"), 0) << version;
    EXPECT_EQ(plat::Ini::GetString((kTemplate / "Config" / "VrkPC.ini").string(), "LASTUPDATE", "VER", ""),
              version)
        << "the user's copy takes the template's version";
}

TEST(ShippedData, TheDemoDatabaseLoadsThroughTheDataManager)
{
    Folders f;
    const fs::path built =
        fs::path(NV_BIN_DIR) / "AllUserDocumentFiles" / "ZEV" / "Norvale" / "Data" / "MAINDATA.MDB";
    ASSERT_TRUE(fs::exists(built)) << "the build makes the template database";
    // copy_file does not create folders, so the parent must exist first. Working on a copy keeps
    // the built template as it is.
    fs::create_directories(f.MainDatabase().parent_path());
    fs::copy_file(built, f.MainDatabase());

    CMenuData data(CSettings::For(f.Program().string(), f.Documents().string()));
    data.InitScheduler();
    data.LoadCommSettings();
    data.LoadPluOptions();
    data.LoadPluStructure();
    EXPECT_EQ(data.ConnectionState(), 1);
    ASSERT_TRUE(data.Database().Open(JetConnection(f.MainDatabase())));
    ASSERT_EQ(data.LoadDownData(), 1);

    const auto& rows = data.Plu().Rows();
    ASSERT_GE(rows.size(), 300u);
    // A set, so its size is the number of different departments and not the number of rows.
    std::set<std::string> departments;
    for (const PluRow& row : rows) {
        departments.insert(row.GetString(1));
        EXPECT_FALSE(row.Get(10).empty());
        for (int field : {1, 8, 9, 12, 15, 25, 35, 55, 70, 85, 90}) {
            const std::string shown(row.Get(static_cast<std::size_t>(field)));
            // A code without a name shows as "<code>. <UNDEFINE>"; only code 0 may.
            if (shown.find("<UNDEFINE>") != std::string::npos) {
                EXPECT_EQ(shown, "00. <UNDEFINE>") << "field " << field << " of PLU " << row.Get(2);
            }
        }
    }
    EXPECT_GE(departments.size(), 5u);
    EXPECT_TRUE(departments.count("01. Meat"));
    for (TableKind k :
         {TableKind::Dept, TableKind::Group, TableKind::TaxRate, TableKind::Label, TableKind::Origin,
          TableKind::Barcode, TableKind::Tare, TableKind::PcsUnit, TableKind::Ingredient,
          TableKind::Nutrition, TableKind::Traceability, TableKind::Country})
        EXPECT_GT(data.Tables().Count(k), 0u) << TableKindOf(k).table;
    // These do not come from the database: the loader makes one each for weight, count and pieces.
    EXPECT_EQ(data.Tables().Count(TableKind::GlobalDiscount), 3u);
}

} // namespace

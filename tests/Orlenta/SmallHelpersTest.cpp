// The editor's small helpers and the classes that stand ready beside them (nothing in the system
// uses them): the data-exchange checks with their texts, the import-line reader, the status lines,
// the rectangle helper, the owner-drawn combo's stored texts, the "PLU EDIT" form, and the file
// dialog's view command, which the picture chooser gives and GTK has no use for.
#include "Orlenta/items/SmallHelpers.h"
#include "Orlenta/grid/CellEditing.h"
#include "Orlenta/items/Itemedit.h"
#include "Orlenta/items/JComboBox.h"
#include "platform/FakeUi.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Each row runs twice against one fake UI: first saving, where a failed check must set m_bFailed
// and show exactly one message, then loading, where the same check must pass silently even on bad
// input.
TEST(SmallHelpers, DataExchangeChecksSayWhyAndFailTheExchange)
{
    // The text column is compared only for rows that must fail, so passing rows leave it empty.
    struct Case {
        const char* name;
        std::function<bool(CDataExchange&)> check;
        bool passes;
        const char* text; // the message when it fails
    };
    const Case cases[] = {
        {"not empty: a text", [](CDataExchange& dx) { return DDV_NotEmpty(dx, " a "); }, true, ""},
        {"not empty: blanks", [](CDataExchange& dx) { return DDV_NotEmpty(dx, " \t "); }, false,
         "Please complete inserting data!"},
        {"not empty: nothing", [](CDataExchange& dx) { return DDV_NotEmpty(dx, ""); }, false,
         "Please complete inserting data!"},
        {"alphanumeric: AB12", [](CDataExchange& dx) { return DDV_AlphaNumeric(dx, "AB12"); }, true, ""},
        {"alphanumeric: AB-12", [](CDataExchange& dx) { return DDV_AlphaNumeric(dx, "AB-12"); }, false,
         "No Special Characters\nOnly alphabetic and numeric characters are allowed to be inputed in this "
         "field."},
        {"alphanumeric: a blank", [](CDataExchange& dx) { return DDV_AlphaNumeric(dx, "A B"); }, false,
         "No Special Characters\nOnly alphabetic and numeric characters are allowed to be inputed in this "
         "field."},
        {"combo: entry 0", [](CDataExchange& dx) { return DDV_ComboSelected(dx, 0); }, true, ""},
        {"combo: none", [](CDataExchange& dx) { return DDV_ComboSelected(dx, -1); }, false, "No selection !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake UI for each row keeps messages of earlier rows out of the counts below.
        plat::ScopedFakeUi ui;
        CDataExchange saving;
        EXPECT_EQ(c.check(saving), c.passes);
        EXPECT_EQ(saving.m_bFailed, !c.passes);
        if (c.passes) {
            EXPECT_TRUE(ui.MessageTexts().empty());
        } else {
            // ASSERT rather than EXPECT, because the next line indexes the first message.
            ASSERT_EQ(ui.MessageTexts().size(), 1u);
            EXPECT_EQ(ui.MessageTexts()[0], c.text);
        }
        // Loading the form checks nothing.
        CDataExchange loading;
        loading.m_bSaveAndValidate = false;
        EXPECT_TRUE(c.check(loading));
        EXPECT_FALSE(loading.m_bFailed);
        // The count covers both passes: a failing row still has only its message from saving, so
        // loading added none.
        EXPECT_EQ(ui.MessageTexts().size(), c.passes ? 0u : 1u);
    }
}

// The reads share one stream and depend on their order. The reader changes the caller's pointer:
// it becomes null once the file is used up, so the test never closes the file itself.
TEST(SmallHelpers, ImportLinesEndAtCarriageReturnsAndTheEndIsOneBlank)
{
    nvtest::TempFolder dir("small");
    std::string longLine(300, 'x');
    // Each piece exercises one rule: CR LF, a lone CR, two CRs before an LF, a line of 300 bytes
    // that exceeds the limit of 256, and a tail with no line end.
    const std::string path = dir.Write("import.txt", "first\r\nsecond\rthird\r\r\n" + longLine + "\rlast");
    // Binary mode keeps the carriage returns and line feeds as written, which the expected lines
    // depend on.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(file);
    EXPECT_EQ(ReadImportLine(file), "first");
    EXPECT_EQ(ReadImportLine(file), "second") << "a line feed after the carriage return is skipped";
    EXPECT_EQ(ReadImportLine(file), "third") << "the byte after a lone carriage return is read again";
    // The second CR after "third" ends a line of no bytes. An empty line is thus "", distinct from
    // the single blank returned at the end.
    EXPECT_EQ(ReadImportLine(file), "");
    EXPECT_EQ(ReadImportLine(file), std::string(256, 'x')) << "at most 256 bytes";
    // The rest of the long line comes as a line of its own: 300 - 256 = 44 bytes up to the CR.
    EXPECT_EQ(ReadImportLine(file), std::string(44, 'x'));
    EXPECT_EQ(ReadImportLine(file), "last") << "a last line without its carriage return is not lost";
    EXPECT_EQ(file, nullptr) << "closed at the end";
    // Reading on with the null pointer is allowed and gives the end mark again.
    EXPECT_EQ(ReadImportLine(file), " ");

    const std::string empty = dir.Write("empty.txt", "");
    file = std::fopen(empty.c_str(), "rb");
    // With no bytes at all, the very first read gives the end mark and closes the file.
    EXPECT_EQ(ReadImportLine(file), " ");
    EXPECT_EQ(file, nullptr);
}

TEST(SmallHelpers, StatusLinesGoWhereTheyAreShown)
{
    StatusLines hidden; // as the sheet has them: never shown
    ShowStatusLine(hidden, "one");
    EXPECT_EQ(hidden.staticText, "");
    EXPECT_TRUE(hidden.list.empty());

    // With both targets shown, the static text holds just the latest line while the list keeps
    // them all.
    StatusLines shown;
    shown.staticShown = shown.listShown = true;
    ShowStatusLine(shown, "one");
    ShowStatusLine(shown, "two");
    EXPECT_EQ(shown.staticText, "two");
    EXPECT_EQ(shown.list, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(shown.listSelection, 1) << "the new last line is selected";

    // The two flags work independently: the list grows although the static text stays empty.
    StatusLines listOnly;
    listOnly.listShown = true;
    ShowStatusLine(listOnly, "one");
    EXPECT_EQ(listOnly.staticText, "");
    EXPECT_EQ(listOnly.listSelection, 0);
}

TEST(SmallHelpers, ShrinkRectVerticallyMovesTopAndBottomUpByTwo)
{
    // Both edges lose 2 (20 to 18, 40 to 38), so the height stays 20 and left and right are
    // untouched.
    EXPECT_EQ(ShrinkRectVertically(10, 20, 110, 40), (CellRect{10, 18, 110, 38}));
    // The result is not held at zero: a top of 0 becomes -2.
    EXPECT_EQ(ShrinkRectVertically(0, 0, 5, 1), (CellRect{0, -2, 5, -1}));
}

TEST(SmallHelpers, CharClassesAndPadding)
{
    EXPECT_TRUE(IsCharClass(2, "AB12"));
    EXPECT_FALSE(IsCharClass(2, "AB-12"));
    EXPECT_TRUE(IsCharClass(7, "AB-12 !"));
    EXPECT_TRUE(IsCharClass(3, ""));
    EXPECT_EQ(PadLeftZero("42", 5), "00042");
    // A text already longer than the width comes back whole, not cut to 5.
    EXPECT_EQ(PadLeftZero("123456", 5), "123456");
    EXPECT_EQ(PadRight("ab", 4), "ab  ");
    EXPECT_TRUE(IsBlankText("  "));
}

TEST(JComboBox, StoredTextsFindAndShow)
{
    CJComboBox combo;
    EXPECT_EQ(combo.AddItem("Beef\0ignored", 12), 0) << "a copy up to the zero byte";
    EXPECT_EQ(combo.AddItem("Porkchop", 4), 1) << "a copy of length bytes";
    // A repeated text gets an entry of its own, which the search from index 1 below relies on.
    EXPECT_EQ(combo.AddItem("Beef", 4), 2);
    EXPECT_EQ(combo.ItemText(0), "Beef");
    EXPECT_EQ(combo.ItemText(1), "Pork");

    EXPECT_EQ(combo.FindItem(0, "Beef"), 0);
    EXPECT_EQ(combo.FindItem(1, "Beef"), 2) << "at or after the start";
    EXPECT_EQ(combo.FindItem(0, "Lamb"), -1);
    // The start equals the count of 3, one past the last index.
    EXPECT_EQ(combo.FindItem(3, "Beef"), -1) << "start out of range";
    EXPECT_EQ(combo.FindItem(-1, "Beef"), -1);

    EXPECT_EQ(combo.SetCurSelText(1), 1);
    EXPECT_EQ(combo.EditText(), "Pork");
    EXPECT_EQ(combo.SetCurSelText(3), -1);
    EXPECT_EQ(combo.EditText(), "Pork") << "unchanged";

    const CJComboBox::DrawSpec selected = combo.DrawItem(2, true);
    EXPECT_TRUE(selected.highlight);
    EXPECT_TRUE(selected.whiteText);
    EXPECT_EQ(selected.text, "Beef");
    const CJComboBox::DrawSpec plain = combo.DrawItem(1, false);
    EXPECT_FALSE(plain.highlight);
    EXPECT_FALSE(plain.whiteText);
    EXPECT_EQ(plain.text, "Pork");

    EXPECT_TRUE(CJComboBox::ActsOn(1));  // selection change
    EXPECT_FALSE(CJComboBox::ActsOn(2)); // double click
    EXPECT_TRUE(CJComboBox::ActsOn(5));

    combo.FreeItems();
    EXPECT_EQ(combo.GetCount(), 0);
    EXPECT_EQ(combo.FindItem(0, "Beef"), -1);
    // The text is "Pork" because SetCurSelText(1) above put it in the edit field, and FreeItems
    // leaves that field alone.
    EXPECT_EQ(combo.DrawItem(0, false).text, "Pork") << "without stored texts: the combo's own text";
}

TEST(Itemedit, FifteenFieldsWithDepartmentAndPluNumberDisabled)
{
    EXPECT_EQ(Citemedit::IDD, 6005);
    EXPECT_STREQ(Citemedit::kTitle, "PLU EDIT");
    const auto& fields = Citemedit::Fields();
    std::vector<int> labels, edits;
    for (const Citemedit::Field& f : fields) {
        labels.push_back(f.labelId);
        edits.push_back(f.editId);
    }
    // Comparing whole vectors fixes the order as well as the ids: 6026 and 6027 come first, then
    // the 13 ids from 6099 to 6111, making 15 edits for the 15 labels.
    std::vector<int> wantLabels, wantEdits{6026, 6027};
    for (int id = 6114; id <= 6128; ++id)
        wantLabels.push_back(id);
    for (int id = 6099; id <= 6111; ++id)
        wantEdits.push_back(id);
    EXPECT_EQ(labels, wantLabels);
    EXPECT_EQ(edits, wantEdits);

    Citemedit form;
    EXPECT_FALSE(form.IsInitialised());
    form.OnInitDialog();
    EXPECT_FALSE(form.IsEditEnabled(6026));
    EXPECT_FALSE(form.IsEditEnabled(6027));
    for (int id = 6099; id <= 6111; ++id)
        EXPECT_TRUE(form.IsEditEnabled(id)) << id;
    // 6112 is one past the last edit id; an unknown id is answered with false.
    EXPECT_FALSE(form.IsEditEnabled(6112)) << "no such edit";
}

// GTK's chooser has no thumbnail view: the view command is kept and not applied, as for a dialog
// without the shell's file list.
TEST(ExFileDialog, TheViewCommandIsKeptAndNotApplied)
{
    CExFileDialog dialog(true, "txt", "", 0, "Text (*.txt)|*.txt|", 28717);
    EXPECT_EQ(dialog.ViewCommand(), 28717);
    // False means the view was not applied, yet the new command replaces the stored one.
    EXPECT_FALSE(dialog.SetViewMode(28716));
    EXPECT_EQ(dialog.ViewCommand(), 28716);
}

TEST(ExFileDialog, ThePictureChooserIsAnImageDialogWithTheThumbnailView)
{
    plat::ScopedFakeUi ui;
    CExFileDialog dialog = CCellEditing::PictureDialog("/pics");
    EXPECT_EQ(dialog.ViewCommand(), 28717);
    // The answer must be queued before DoModal, which takes its path from the fake UI instead of a
    // user.
    ui.QueuePath("/pics/apple.jpg");
    ASSERT_TRUE(dialog.DoModal());
    EXPECT_EQ(dialog.GetPathName(), "/pics/apple.jpg");
    ASSERT_EQ(ui.Prompts().size(), 1u);
    const plat::FakeUi::Prompt p = ui.Prompts()[0];
    EXPECT_EQ(p.kind, plat::FakeUi::Kind::OpenFile);
    EXPECT_EQ(p.filter, "JPG files (*.jpg)|*.jpg|GIF files (*.gif)|*.gif|PNG files (*.png)|*.png|BMP files "
                        "(*.bmp)|*.bmp|All files (*.*)|*.*|");
    // rfind limited to position 0 is a starts-with test: a match further along does not count.
    EXPECT_EQ(p.initialPath.rfind("/pics/", 0), 0u) << "starts in the remembered folder: " << p.initialPath;
}

} // namespace

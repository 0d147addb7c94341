// Every command of the item editor with a value typed and not yet ended, on the sheet's window over
// the shipped documents: the menu's and the toolbar's (the plug-in's exports), the sheet's buttons,
// the list commands the host forwards and the grid's header. Each command is run twice, on a fresh
// editor each time: once with nothing pending and once with a name typed in another item and not
// ended. The typed name must be in its item afterwards (or gone with it, when the command removed
// the item because it was checked before), and the command must have acted on the same items.
#include "Orlenta/OrlentaApp.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "Orlenta/sheet/SheetView.h"
#include "common/include/PluginApi.h"
#include "platform/FakeUi.h"
#include "platform/wx/CommandId.h"
#include "tests/Orlenta/OrlentaTestSupport.h"
#include "tests/WxTestSupport.h"

#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

using namespace orltest;
namespace fs = std::filesystem;

namespace {

const auto* g_env =
    ::testing::AddGlobalTestEnvironment(new wxtest::Environment("orlenta_EditorCommandsGuiTest"));

constexpr const char* kTyped = "Typed not ended";

// What a command left: the items (PLU number to name), the grid's order and its check marks.
struct Outcome {
    std::map<int, std::string> names;
    std::vector<int> shown;
    std::set<int> checked;
    std::string exported; // the text export's file, when the command wrote one
    std::string saved;    // the edited item's name in the database after the command
};

// One editor on a copy of the shipped documents, in a window of its own.
class Editor {
public:
    Editor()
    {
        const std::string templ = std::string(NV_BIN_DIR) + "/AllUserDocumentFiles/ZEV/Norvale";
        fs::copy(templ, m_f.Docs() + "/ZEV/Norvale",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        m_frame = new wxFrame(nullptr, wxID_ANY, "Norvale", wxDefaultPosition, wxSize(1000, 700));
        m_host = new wxPanel(m_frame, wxID_ANY);
        m_frame->Show();
        wxtest::RunWxUntil([&] { return m_host->GetClientSize().GetWidth() > 100; });
        m_app.SetViewFactory(&CreateOrlentasheetWnd);
        m_record = CODE_HOST_WINDOW{m_host, 0};
        m_app.SetWindow(&m_record, m_host, 0);
        m_app.SetRoot(NV_BIN_DIR);
        m_app.SetMyDocumentPath(m_f.Docs().c_str());
        m_app.CodeInit();
        m_app.CodeSize();
        m_ui.SetDefaultAnswer(plat::IDOK);
    }
    ~Editor()
    {
        m_app.CodeExit();
        m_frame->Destroy();
        wxtest::RunWxUntil([] { return true; });
    }
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    COrlentaApp& App() { return m_app; }
    COrlentasheet& Sheet() { return *m_app.Sheet(); }
    CPluGrid& Grid() { return Sheet().PluGrid(); }
    wxWindow* SheetWindow() { return m_host->FindWindow(4000); }
    plat::FakeUi& Ui() { return m_ui; }
    std::string Docs() const { return m_f.Docs(); }
    std::string Database() const { return m_f.DataFolder() + "/MAINDATA.MDB"; }

    int PluOf(std::size_t item) { return std::atoi(Grid().Item(item).row->GetString(2).c_str()); }
    long ItemOf(int plu)
    {
        for (std::size_t i = 0; i < Grid().ItemCount(); ++i)
            if (PluOf(i) == plu)
                return static_cast<long>(i);
        return -1;
    }
    void Button(int id)
    {
        wxWindow* button = SheetWindow()->FindWindow(id);
        ASSERT_NE(button, nullptr) << id;
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }
    void Menu(int command)
    {
        wxCommandEvent menu(wxEVT_MENU, plat::wx::WxId(command));
        SheetWindow()->GetEventHandler()->ProcessEvent(menu);
    }
    void HeaderClick(int column)
    {
        auto* list = dynamic_cast<wxListCtrl*>(SheetWindow()->FindWindow(6005));
        ASSERT_NE(list, nullptr);
        wxListEvent click(wxEVT_LIST_COL_CLICK, list->GetId());
        click.SetEventObject(list);
        click.m_col = column;
        list->GetEventHandler()->ProcessEvent(click);
    }
    void SetText(int id, const std::string& text)
    {
        auto* edit = dynamic_cast<wxTextCtrl*>(SheetWindow()->FindWindow(id));
        ASSERT_NE(edit, nullptr) << id;
        edit->ChangeValue(wxString::FromUTF8(text));
    }
    // A name typed into the item's name cell, not ended (no Enter, no Tab, no click elsewhere).
    void TypeName(long item)
    {
        CCellEditing& editing = Sheet().CellEditing();
        editing.OnPluDblClk(item, Grid().GetFieldColumn(10));
        ASSERT_TRUE(editing.HasPendingEdit());
        editing.Edit().SetText("");
        for (const char* c = kTyped; *c; ++c)
            editing.Edit().OnChar(static_cast<unsigned char>(*c));
        ASSERT_EQ(editing.Edit().GetText(), kTyped);
        ASSERT_TRUE(editing.HasPendingEdit());
    }
    Outcome Result(int editedPlu)
    {
        Outcome out;
        for (std::size_t i = 0; i < Sheet().RowCount(); ++i)
            out.names[std::atoi(Sheet().Row(i).GetString(2).c_str())] = Sheet().Row(i).GetString(10);
        for (std::size_t i = 0; i < Grid().ItemCount(); ++i) {
            out.shown.push_back(PluOf(i));
            if (Grid().IsRowChecked(i))
                out.checked.insert(PluOf(i));
        }
        std::ifstream file(m_f.Docs() + "/export.txt", std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        out.exported = text.str();
        for (const auto& row : ReadItems(Database(), "ID002, ID010"))
            if (row.size() == 2 && std::atoi(row[0].c_str()) == editedPlu)
                out.saved = row[1];
        return out;
    }

private:
    Folders m_f;
    plat::ScopedFakeUi m_ui;
    wxFrame* m_frame = nullptr;
    wxPanel* m_host = nullptr;
    CODE_HOST_WINDOW m_record{};
    COrlentaApp m_app;
};

struct Case {
    std::string name;
    bool editedChecked; // the item whose name is typed was checked before
    std::vector<int> answers;
    std::function<void(Editor&, int other)> run; // `other`: a checked item's PLU number
    bool savesOrExports = false;
};

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"Find PLU", false, {}, [](Editor& e, int) { e.Button(IDC_FIND_BUTTON); }},
        {"Add PLU", false, {}, [](Editor& e, int) { e.Button(IDC_ADD_BUTTON); }},
        {"Add PLU of the host's menu", false, {}, [](Editor& e, int) { e.Menu(32790); }},
        {"Select of the range",
         false,
         {},
         [](Editor& e, int other) {
             e.SetText(IDC_RANGE_FROM, std::to_string(other));
             e.SetText(IDC_RANGE_TO, std::to_string(other + 1));
             e.Button(IDC_RANGE_BUTTON);
         }},
        {"Delete PLU, the edited item not checked",
         false,
         {plat::IDYES},
         [](Editor& e, int) { e.Button(IDC_DELETE_BUTTON); }},
        {"Delete PLU, the edited item checked",
         true,
         {plat::IDYES},
         [](Editor& e, int) { e.Button(IDC_DELETE_BUTTON); }},
        {"Delete PLU answered No", true, {plat::IDNO}, [](Editor& e, int) { e.Button(IDC_DELETE_BUTTON); }},
        {"Delete PLU of the host's menu", false, {plat::IDYES}, [](Editor& e, int) { e.Menu(32777); }},
        {"Delete PLU in Scale",
         false,
         {plat::IDYES},
         [](Editor& e, int) {
             e.Sheet().SetDeleteInScale(true);
             e.Button(IDC_DELETE_BUTTON);
         }},
        {"Delete All in the editor", false, {plat::IDYES}, [](Editor& e, int) { e.Button(IDC_DELETE_ALL); }},
        {"a sort by the number",
         false,
         {},
         [](Editor& e, int) { e.HeaderClick(e.Grid().GetFieldColumn(2)); }},
        {"the check column's header", false, {}, [](Editor& e, int) { e.HeaderClick(0); }},
        {"the check column's header, the edited item checked",
         true,
         {},
         [](Editor& e, int) { e.HeaderClick(0); }},
        {"Save", false, {}, [](Editor& e, int) { e.App().DataSave(); }, true},
        {"Export",
         false,
         {},
         [](Editor& e, int) {
             e.Ui().QueuePath(e.Docs() + "/export.txt");
             e.App().Export();
         },
         true},
        {"Download", false, {}, [](Editor& e, int) { e.App().Download(); }},
        {"Multi Download", false, {}, [](Editor& e, int) { e.App().MultiDownload(); }},
        {"Upload", false, {plat::IDCANCEL}, [](Editor& e, int) { e.App().Upload(); }},
    };
    return cases;
}

Outcome RunCase(const Case& c, bool typed, int& editedPlu)
{
    Editor e;
    EXPECT_GT(e.Grid().ItemCount(), 3u);
    e.Grid().SetAllPluChecks(false);
    const long edited = 1, other = 2;
    editedPlu = e.PluOf(edited);
    const int otherPlu = e.PluOf(other);
    e.Grid().SetChecked(other, true);
    if (c.editedChecked)
        e.Grid().SetChecked(edited, true);
    if (typed)
        e.TypeName(edited);
    for (int answer : c.answers)
        e.Ui().QueueAnswer(answer);
    c.run(e, otherPlu);
    wxtest::RunWxUntil([] { return true; });
    EXPECT_FALSE(e.Sheet().CellEditing().HasPendingEdit()) << "the value is still being typed";
    return e.Result(editedPlu);
}

TEST(EditorCommandsGuiTest, EveryCommandKeepsTheValueBeingTypedAndActsOnTheSameItems)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        int editedPlu = 0;
        const Outcome plain = RunCase(c, false, editedPlu);
        Outcome typed = RunCase(c, true, editedPlu);
        if (plain.names.count(editedPlu)) {
            ASSERT_TRUE(typed.names.count(editedPlu)) << "the edited item is gone";
            EXPECT_EQ(typed.names[editedPlu], kTyped) << "the typed value is not in its item";
            typed.names[editedPlu] = plain.names.at(editedPlu);
        } else {
            EXPECT_EQ(typed.names.count(editedPlu), 0u) << "the edited item was not removed with the others";
        }
        EXPECT_EQ(typed.names, plain.names);
        EXPECT_EQ(typed.shown, plain.shown);
        // The edit checks its item, except for the commands that see the check marks as before.
        typed.checked.erase(editedPlu);
        Outcome plainChecks = plain;
        plainChecks.checked.erase(editedPlu);
        EXPECT_EQ(typed.checked, plainChecks.checked);
        if (c.savesOrExports) {
            const bool saved = !plain.saved.empty() && plain.saved != typed.saved;
            const bool exported = typed.exported.find(kTyped) != std::string::npos;
            EXPECT_TRUE(saved ? typed.saved == kTyped : exported)
                << "saved: " << typed.saved << "\nexported: " << typed.exported.substr(0, 200);
        }
    }
}

} // namespace

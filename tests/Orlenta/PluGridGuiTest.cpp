// The item grid's windows under Xvfb on the shipped defaults and demo items: the virtual list shows
// every item, a double-click opens the in-place edit over the cell, the scale list shows its
// scales' states, and the host's list commands reach the sheet while the frame's own Download
// still reaches the frame. Pictures are saved in $NORVALE_TEST_OUTPUT.
#include "Orlenta/OrlentaApp.h"
#include "Orlenta/grid/CellEditing.h"
#include "Orlenta/grid/PluGrid.h"
#include "Orlenta/grid/PluGridWnd.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "Orlenta/sheet/SheetView.h"
#include "common/include/PluginApi.h"
#include "platform/FakeUi.h"
#include "platform/wx/CommandId.h"
#include "tests/Orlenta/OrlentaTestSupport.h"
#include "tests/WxTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

using namespace orltest;
namespace fs = std::filesystem;

namespace {

const auto* g_env = ::testing::AddGlobalTestEnvironment(new wxtest::Environment("orlenta_PluGridGuiTest"));

ScaleNetInfo Scale(const char* ip, std::uint8_t kind, int id)
{
    ScaleNetInfo s{};
    std::snprintf(s.ipText, sizeof s.ipText, "%s", ip);
    s.kind = kind;
    s.scaleId = id;
    s.model = 1200;
    s.port = 20304;
    return s;
}

// A frame with the host view and the editor in it, on the shipped defaults.
class EditorFrame {
public:
    explicit EditorFrame(Folders& f)
    {
        const std::string templ = std::string(NV_BIN_DIR) + "/AllUserDocumentFiles/ZEV/Norvale";
        fs::copy(templ, f.Docs() + "/ZEV/Norvale",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        frame = new wxFrame(nullptr, wxID_ANY, "Norvale", wxDefaultPosition, wxSize(1100, 720));
        auto* bar = new wxMenuBar;
        auto* menu = new wxMenu;
        menu->Append(plat::wx::WxId(32776), "Download");
        menu->Append(plat::wx::WxId(32773), "Upload");
        bar->Append(menu, "Transfer");
        frame->SetMenuBar(bar);
        frame->Bind(
            wxEVT_MENU, [this](wxCommandEvent&) { ++downloads; }, plat::wx::WxId(32776));
        frame->Bind(
            wxEVT_MENU, [this](wxCommandEvent&) { ++uploads; }, plat::wx::WxId(32773));
        host = new wxPanel(frame, wxID_ANY);
        frame->Show();
        frame->Raise();
        wxtest::RunWxUntil([&] { return host->GetClientSize().GetWidth() > 100; });
        app.SetViewFactory(&CreateOrlentasheetWnd);
        record = CODE_HOST_WINDOW{host, 0};
        app.SetWindow(&record, host, 0);
        app.SetRoot(NV_BIN_DIR);
        app.SetMyDocumentPath(f.Docs().c_str());
        app.CodeInit();
        app.CodeSize();
        sheetWnd = host->FindWindow(4000);
        grid = dynamic_cast<wxListCtrl*>(sheetWnd ? sheetWnd->FindWindow(6005) : nullptr);
        wxtest::RunWxUntil([&] { return sheetWnd && sheetWnd->IsShownOnScreen(); });
    }
    ~EditorFrame()
    {
        app.CodeExit();
        frame->Destroy();
        wxtest::RunWxUntil([] { return true; });
    }
    // Runs a step inside the event loop (progress dialogs dispatch events while they show).
    void InLoop(const std::function<void()>& step)
    {
        bool done = false;
        frame->CallAfter([&] {
            step();
            done = true;
        });
        wxtest::RunWxUntil([&] { return done; });
    }
    void SendToSheet(int command)
    {
        InLoop([&] {
            wxCommandEvent event(wxEVT_MENU, plat::wx::WxId(command));
            event.SetEventObject(sheetWnd);
            sheetWnd->GetEventHandler()->ProcessEvent(event);
        });
    }
    void Settle()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        wxtest::RunWxUntil([&] {
            frame->Refresh();
            frame->Update();
            wxTheApp->ProcessIdle(); // as the program's loop does when it has nothing else to do
            return std::chrono::steady_clock::now() > until;
        });
    }

    COrlentaApp app;
    CODE_HOST_WINDOW record{};
    wxFrame* frame = nullptr;
    wxPanel* host = nullptr;
    wxWindow* sheetWnd = nullptr;
    wxListCtrl* grid = nullptr;
    int downloads = 0, uploads = 0;
};

// Where GTK has placed a window's widget in its parent (GTK's own allocation, not wx's record).
wxRect GtkPlace(wxWindow* window)
{
    using GetAllocation = void (*)(void*, int*);
    const auto getAllocation =
        reinterpret_cast<GetAllocation>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocation"));
    if (!getAllocation)
        return {};
    int a[4] = {}; // x, y, width, height
    getAllocation(window->GetHandle(), a);
    return {a[0], a[1], a[2], a[3]};
}

// A key typed into a window as GTK delivers it: pressed, its character, released, each with the
// key's code (the character itself up to Latin-1, none beyond).
void TypeKey(wxWindow* window, wxChar ch, int code)
{
    for (const wxEventType type : {wxEVT_KEY_DOWN, wxEVT_CHAR, wxEVT_KEY_UP}) {
        wxKeyEvent key(type);
        key.m_keyCode = code;
        key.m_uniChar = ch;
        key.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(key);
    }
}

void TypeText(wxWindow* window, const wxString& text)
{
    for (const wxUniChar ch : text)
        TypeKey(window, ch, ch.GetValue() < 0x100 ? static_cast<int>(ch.GetValue()) : WXK_NONE);
}

// Runs the events for a while (paints, idle work) without asking any window to repaint.
void RunEventsFor(int ms)
{
    bool done = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { done = true; });
    timer.StartOnce(ms);
    wxtest::RunWxUntil([&] {
        wxTheApp->ProcessIdle();
        return done;
    });
}

// The events waiting and the idle work done, then what a window was asked to redraw drawn at once.
void PaintPending(wxWindow* window)
{
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    window->Update();
}

bool SamePixels(const wxImage& a, const wxImage& b)
{
    return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + 3 * a.GetWidth() * a.GetHeight(), b.GetData());
}

// What is drawn of a window, read through GDK from its top-level window (a copy of the screen can lag
// behind what was drawn since).
wxImage Drawn(wxWindow* window)
{
    auto fn = [](const char* symbol) { return dlsym(RTLD_DEFAULT, symbol); };
    wxWindow* top = wxGetTopLevelParent(window);
    void* gdkWindow = reinterpret_cast<void* (*)(void*)>(fn("gtk_widget_get_window"))(top->GetHandle());
    int x = 0, y = 0;
    reinterpret_cast<void (*)(void*, int*, int*)>(fn("gdk_window_get_origin"))(gdkWindow, &x, &y);
    const wxPoint at = window->GetScreenPosition() - wxPoint(x, y);
    const wxSize size = window->GetSize();
    void* pixbuf = reinterpret_cast<void* (*)(void*, int, int, int, int)>(fn("gdk_pixbuf_get_from_window"))(
        gdkWindow, at.x, at.y, size.x, size.y);
    if (!pixbuf)
        return {};
    return wxBitmap(static_cast<GdkPixbuf*>(pixbuf)).ConvertToImage(); // the bitmap takes the pixbuf
}

// The mouse wheel tilted to the right over a point of the screen, as the X server gets it from a
// mouse (button 7: what a tilted wheel and a touchpad's sideways swipe send).
void WheelRightAt(const wxPoint& onScreen)
{
    wxUIActionSimulator sim;
    sim.MouseMove(onScreen);
    wxtest::RunWxUntil([&] { return wxGetMousePosition() == onScreen; });
    using FakeButton = int (*)(void*, unsigned, int, unsigned long);
    const auto fakeButton = reinterpret_cast<FakeButton>(dlsym(RTLD_DEFAULT, "XTestFakeButtonEvent"));
    const auto flush = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_DEFAULT, "XFlush"));
    ASSERT_TRUE(fakeButton && flush) << "no XTest in the process";
    for (const int down : {1, 0})
        fakeButton(wxGetX11Display(), 7, down, 0);
    flush(wxGetX11Display());
}

TEST(PluGridGuiTest, DemoItemsAnOpenEditorAndTheScaleList)
{
    Folders f;
    plat::ScopedFakeUi ui;
    EditorFrame e(f);
    ASSERT_NE(e.app.Sheet(), nullptr);
    ASSERT_NE(e.grid, nullptr);
    COrlentasheet& sheet = *e.app.Sheet();
    CPluGrid& grid = sheet.PluGrid();
    ASSERT_GT(sheet.RowCount(), 0u);
    EXPECT_EQ(grid.ItemCount(), sheet.RowCount());
    EXPECT_EQ(e.grid->GetItemCount(), static_cast<long>(grid.ItemCount()));
    EXPECT_EQ(e.grid->GetColumnCount(), grid.ColumnCount());
    ASSERT_GT(grid.ColumnCount(), 2);
    // Sorted by department and PLU number at start.
    const int pluColumn = grid.GetFieldColumn(2);
    ASSERT_GT(pluColumn, 0);
    EXPECT_EQ(e.grid->GetItemText(0, pluColumn).ToStdString(), grid.CellText(0, pluColumn));

    // The scale list: three scales, one of kind C, then their states.
    const ScaleNetInfo scales[] = {Scale("127.0.0.11", SCALE_KIND_S, 1), Scale("127.0.0.12", SCALE_KIND_C, 2),
                                   Scale("127.0.0.13", SCALE_KIND_S, 3)};
    e.InLoop([&] {
        for (int i = 0; i < 3; ++i)
            e.app.SetNetList(2, 3, i, scales[i]);
        e.app.SetNetStatus(0, scales[0], 1);
        e.app.SetNetStatus(2, scales[2], 21);
    });
    auto* scaleList = dynamic_cast<wxListCtrl*>(e.sheetWnd->FindWindow(6043));
    ASSERT_NE(scaleList, nullptr);
    EXPECT_EQ(scaleList->GetItemCount(), 3);
    EXPECT_TRUE(scaleList->IsItemChecked(0));
    EXPECT_FALSE(scaleList->IsItemChecked(1));
    EXPECT_EQ(scaleList->GetItemText(0, 2).ToStdString(), "127.0.0.11");
    EXPECT_EQ(sheet.ScaleList().CountCheckedScales(), 2);

    // A double-click on the third item's name opens the edit over that cell.
    const int nameColumn = grid.GetFieldColumn(10) > 0 ? grid.GetFieldColumn(10) : pluColumn;
    e.InLoop([&] { sheet.CellEditing().OnPluDblClk(2, nameColumn); });
    e.Settle();
    auto* edit = dynamic_cast<wxTextCtrl*>(e.grid->FindWindow(6035));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->IsShown());
    EXPECT_TRUE(sheet.CellEditing().Edit().IsEnabled());
    EXPECT_EQ(edit->GetValue().utf8_string(), grid.CellText(2, nameColumn));
    wxRect cell;
    ASSERT_TRUE(e.grid->GetSubItemRect(2, nameColumn, cell, wxLIST_RECT_LABEL));
    const wxRect shown(edit->GetScreenPosition() - e.grid->GetScreenPosition(), edit->GetSize());
    EXPECT_TRUE(shown.Intersects(cell)) << "the edit is not over its cell";
    EXPECT_LE(std::abs(shown.x - cell.x), 4) << "the edit is not over its cell";
    EXPECT_LE(std::abs(shown.y - cell.y), 4) << "the edit is not over its cell";
    EXPECT_EQ(GtkPlace(edit), wxRect(edit->GetPosition(), edit->GetSize())) << "the edit is not drawn";
    wxtest::SavePicture(e.frame, "orlenta_grid_editing.png");

    // Esc leaves the cell as it was; a double-click on the PLU type opens the drop-down there.
    e.InLoop([&] {
        EditorNotifyRecord esc;
        esc.source = EditorSource::Edit;
        esc.message = kMsgKeyDown;
        esc.key = kVkEscape;
        sheet.CellEditing().OnListMouseMessage(esc);
    });
    EXPECT_FALSE(sheet.CellEditing().Edit().IsEnabled());
    const int typeColumn = grid.GetFieldColumn(4);
    ASSERT_GT(typeColumn, 0);
    e.InLoop([&] { sheet.CellEditing().OnPluDblClk(4, typeColumn); });
    e.Settle();
    auto* dropDown = e.sheetWnd->FindWindow(1);
    ASSERT_NE(dropDown, nullptr);
    EXPECT_TRUE(dropDown->IsShown());
    EXPECT_TRUE(sheet.CellEditing().DropDownShown());
    EXPECT_GE(dropDown->GetSize().GetWidth(), 150);
    // GTK placed it where wx says it is: a widget GTK never laid out is not drawn at all.
    EXPECT_EQ(GtkPlace(dropDown), wxRect(dropDown->GetPosition(), dropDown->GetSize()))
        << "the drop-down is not drawn";
    EXPECT_EQ(GtkPlace(dropDown->GetParent()),
              wxRect(dropDown->GetParent()->GetPosition(), dropDown->GetParent()->GetSize()))
        << "the drop-down is not drawn";
    wxtest::SavePicture(e.frame, "orlenta_grid_dropdown.png");
}

TEST(PluGridGuiTest, ListCommandsReachTheSheetAndDownloadStaysTheFrames)
{
    Folders f;
    plat::ScopedFakeUi ui;
    EditorFrame e(f);
    ASSERT_NE(e.app.Sheet(), nullptr);
    COrlentasheet& sheet = *e.app.Sheet();
    const std::size_t rows = sheet.RowCount();
    e.grid->SetFocus();
    e.Settle();

    // The frame's own Download (32776) from its menu while the editor has the focus.
    e.InLoop([&] { e.frame->ProcessCommand(plat::wx::WxId(32776)); });
    EXPECT_EQ(e.downloads, 1);
    EXPECT_EQ(sheet.RowCount(), rows);

    // The host forwards 32776 and 32790 to the sheet: Add PLU; the frame sees neither.
    for (int command : {32776, 32790})
        e.SendToSheet(command);
    EXPECT_EQ(sheet.RowCount(), rows + 2);
    EXPECT_EQ(e.downloads, 1);
    EXPECT_EQ(sheet.PluGrid().ItemCount(), rows + 2);

    // 32777 and 32778 delete the checked items.
    for (int command : {32777, 32778}) {
        sheet.PluGrid().SetChecked(0, true);
        ui.QueueAnswer(plat::IDYES);
        e.SendToSheet(command);
    }
    EXPECT_EQ(sheet.RowCount(), rows);

    // A command the sheet has no handler for goes on up to the frame.
    e.SendToSheet(32773);
    EXPECT_EQ(e.uploads, 1);
    e.InLoop([&] { e.frame->ProcessCommand(plat::wx::WxId(32776)); });
    EXPECT_EQ(e.downloads, 2);
    EXPECT_EQ(sheet.RowCount(), rows);
}

// Every character typed into a Name cell stays in it: a character whose key code equals the number
// the sheet uses for an arrow or page key (! " % & ' ( are 33, 34, 37 to 40) types itself and does
// not end the edit.
TEST(PluGridGuiTest, NameCellKeepsEveryTypedCharacter)
{
    Folders f;
    plat::ScopedFakeUi ui;
    EditorFrame e(f);
    ASSERT_NE(e.app.Sheet(), nullptr);
    COrlentasheet& sheet = *e.app.Sheet();
    CPluGrid& grid = sheet.PluGrid();
    const int nameColumn = grid.GetFieldColumn(10);
    ASSERT_GT(nameColumn, 0);
    ASSERT_GE(grid.ItemCount(), 3u);
    auto* edit = dynamic_cast<wxTextCtrl*>(e.grid->FindWindow(6035));
    ASSERT_NE(edit, nullptr);

    wxString ascii;
    for (int c = 0x20; c < 0x7F; ++c)
        ascii += wxUniChar(c);
    // What the cell shows while typing, and what the item keeps: the text as the next load reads it
    // (no blanks at either end); characters the shop's code page (1252 here) cannot hold are refused.
    const struct {
        const char* name;
        wxString typed; // within the Name's 100 bytes
        wxString shown;
        wxString kept;
    } cases[] = {
        {"every printable ASCII character", ascii, ascii, ascii.Mid(1)},
        {"the sheet's key numbers as characters", "O'Brien & Sons (\"100%\") !",
         "O'Brien & Sons (\"100%\") !", "O'Brien & Sons (\"100%\") !"},
        {"accented characters, and CJK the code page cannot hold",
         wxString::FromUTF8("Zoë Müller Ångström çà 東京 ラーメン"),
         wxString::FromUTF8("Zoë Müller Ångström çà  "), wxString::FromUTF8("Zoë Müller Ångström çà")},
    };
    long row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e.InLoop([&] { sheet.CellEditing().OnPluDblClk(row, nameColumn); });
        e.Settle();
        ASSERT_TRUE(sheet.CellEditing().Edit().IsEnabled());
        e.InLoop([&] {
            edit->SelectAll();
            TypeText(edit, c.typed);
        });
        EXPECT_TRUE(sheet.CellEditing().Edit().IsEnabled()) << "the edit ended while typing";
        EXPECT_EQ(edit->GetValue(), c.shown);
        e.InLoop([&] { TypeKey(edit, WXK_RETURN, WXK_RETURN); });
        EXPECT_EQ(grid.CellText(static_cast<std::size_t>(row), nameColumn), c.kept.utf8_string());
        ++row;
    }
    e.Settle();
    wxtest::SavePicture(e.frame, "orlenta_grid_typed_names.png");
}

// A key that a number cell refuses, pressed on the keyboard (through the toolkit, which removes the
// selected text before it offers a character), leaves the value as it was: Unit price keeps it when
// ' % & ( " ! or a is pressed over its selected value and Enter ends the edit.
TEST(PluGridGuiTest, ANumberCellKeepsItsValueWhenAKeyIsRefused)
{
    Folders f;
    plat::ScopedFakeUi ui;
    EditorFrame e(f);
    ASSERT_NE(e.app.Sheet(), nullptr);
    COrlentasheet& sheet = *e.app.Sheet();
    CPluGrid& grid = sheet.PluGrid();
    sheet.CellEditing().SetEnterDirection(CCellEditing::kEnterNone); // Enter ends the edit and stays
    const int price = grid.GetFieldColumn(6);
    ASSERT_GT(price, 0);
    auto* edit = dynamic_cast<wxTextCtrl*>(e.grid->FindWindow(6035));
    ASSERT_NE(edit, nullptr);
    int keyUps = 0;
    wxChar pressed = 0; // the character of the last key pressed, as the edit got it
    edit->Bind(wxEVT_KEY_UP, [&](wxKeyEvent& k) {
        if (k.GetKeyCode() != WXK_SHIFT) // Shift may come up after the key it was held for
            ++keyUps;
        k.Skip();
    });
    edit->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent& k) {
        if (k.GetKeyCode() != WXK_SHIFT)
            pressed =
                static_cast<wxChar>(k.GetRawKeyCode()); // GTK's key value: an ASCII one is its character
        k.Skip();
    });
    wxUIActionSimulator sim;
    // Presses a key (with its modifiers) and waits until the edit has seen it released.
    auto press = [&](int key, int modifiers) {
        const int before = keyUps;
        sim.Char(key, modifiers);
        wxtest::RunWxUntil([&] { return keyUps > before; });
    };
    const struct {
        wxChar typed;
        int key, modifiers; // on the US keyboard of Xvfb
    } cases[] = {
        {'\'', '\'', wxMOD_NONE}, {'%', '5', wxMOD_SHIFT}, {'&', '7', wxMOD_SHIFT}, {'(', '9', wxMOD_SHIFT},
        {'"', '\'', wxMOD_SHIFT}, {'!', '1', wxMOD_SHIFT}, {'a', 'a', wxMOD_NONE},
    };
    long row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("key ") + static_cast<char>(c.typed));
        const std::string shownBefore = grid.CellText(static_cast<std::size_t>(row), price);
        const std::string stored = grid.Item(static_cast<std::size_t>(row)).row->GetString(6);
        ASSERT_NE(stored, "0");
        e.InLoop([&] { sheet.CellEditing().OnPluDblClk(row, price); });
        e.Settle();
        ASSERT_TRUE(sheet.CellEditing().Edit().IsEnabled());
        const wxString value = edit->GetValue();
        long from = 0, to = 0;
        edit->GetSelection(&from, &to);
        ASSERT_EQ(to - from, static_cast<long>(value.length())) << "the value is not selected";
        // The keyboard goes to the window under the pointer (Xvfb has no window manager).
        const wxPoint over = edit->GetScreenRect().GetPosition() + wxPoint(4, 4);
        sim.MouseMove(over);
        wxtest::RunWxUntil([&] { return wxGetMousePosition() == over; });
        ASSERT_EQ(wxWindow::FindFocus(), edit);

        press(c.key, c.modifiers);
        ASSERT_EQ(pressed, c.typed) << "the keyboard gave another character";
        EXPECT_EQ(edit->GetValue(), value);
        press(WXK_RETURN, wxMOD_NONE);
        EXPECT_FALSE(sheet.CellEditing().Edit().IsEnabled());
        EXPECT_EQ(grid.Item(static_cast<std::size_t>(row)).row->GetString(6), stored);
        EXPECT_EQ(grid.CellText(static_cast<std::size_t>(row), price), shownBefore);
        row = (row + 1) % static_cast<long>(grid.ItemCount());
    }
    e.Settle();
    wxtest::SavePicture(e.frame, "orlenta_grid_refused_keys.png");
}

// The column headings stay over their columns when the rows are scrolled sideways with the wheel:
// the header as it is drawn afterwards is the header drawn afresh.
TEST(PluGridGuiTest, HeaderFollowsAHorizontalWheelScroll)
{
    Folders f;
    plat::ScopedFakeUi ui;
    EditorFrame e(f);
    auto* list = dynamic_cast<CPluGridWnd*>(e.grid);
    ASSERT_NE(list, nullptr);
    wxWindow* header = list->HeaderWindow();
    ASSERT_NE(header, nullptr);
    int columnsWidth = 0;
    for (int c = 0; c < list->GetColumnCount(); ++c)
        columnsWidth += list->GetColumnWidth(c);
    ASSERT_GT(columnsWidth, list->GetClientSize().x) << "nothing to scroll sideways";
    e.Settle();
    ASSERT_EQ(list->GetViewStart().x, 0);

    const wxSize size = list->GetClientSize();
    WheelRightAt(list->ClientToScreen(wxPoint(size.x / 2, size.y / 2)));
    wxtest::RunWxUntil([&] { return list->GetViewStart().x > 0; });
    ASSERT_GT(list->GetViewStart().x, 0) << "the wheel did not scroll the rows";
    // What the program does on its own after the scroll: its events and idle work, then the drawing
    // it asked for, done now rather than when a busy machine gets to it.
    RunEventsFor(300);
    PaintPending(header);
    const wxImage shown = Drawn(header);
    wxtest::SavePicture(e.frame, "orlenta_grid_wheel_scrolled.png");
    header->Refresh();
    PaintPending(header);
    const wxImage fresh = Drawn(header);
    EXPECT_TRUE(SamePixels(shown, fresh)) << "the header is not over its columns";
    if (const char* out = std::getenv("NORVALE_TEST_OUTPUT")) {
        shown.SaveFile(std::string(out) + "/orlenta_grid_header_after_wheel.png", wxBITMAP_TYPE_PNG);
        fresh.SaveFile(std::string(out) + "/orlenta_grid_header_redrawn.png", wxBITMAP_TYPE_PNG);
    }
}

// The cursor moved to a cell right of the grid's width, then back to the first column: the grid
// scrolls sideways each time, so that the cell, and the editor over it, are in view.
TEST(PluGridGuiTest, ACellOutOfViewIsScrolledIntoViewSideways)
{
    Folders f;
    plat::ScopedFakeUi ui;
    EditorFrame e(f);
    auto* list = dynamic_cast<CPluGridWnd*>(e.grid);
    ASSERT_NE(list, nullptr);
    e.Settle();
    ASSERT_EQ(list->GetViewStart().x, 0);
    const int last = list->GetColumnCount() - 1;
    ::CellRect cell;
    ASSERT_TRUE(list->CellRect(0, last, cell));
    ASSERT_GT(cell.right, list->VisibleRect().right) << "the last column is in view already";
    for (const int column : {last, 2, 1}) {
        SCOPED_TRACE(column);
        list->EnsureCellVisible(0, column);
        wxtest::RunWxUntil([] { return true; });
        ASSERT_TRUE(list->CellRect(0, column, cell));
        const ::CellRect visible = list->VisibleRect();
        EXPECT_GE(cell.left, visible.left);
        EXPECT_LE(cell.right, visible.right);
        if (column == last) {
            EXPECT_GT(list->GetViewStart().x, 0);
        } else if (column == 1) {
            EXPECT_EQ(list->GetViewStart().x, 0);
        }
    }
}

// After the automatic sizing (after an import, an upload, a delete) the remembered columns, the Name
// among them, show their longest texts and their headings whole.
TEST(PluGridGuiTest, AutoSizedColumnsFitTheirTextsAndHeadings)
{
    Folders f;
    plat::ScopedFakeUi ui;
    EditorFrame e(f);
    ASSERT_NE(e.app.Sheet(), nullptr);
    CPluGrid& grid = e.app.Sheet()->PluGrid();
    const int nameColumn = grid.GetFieldColumn(10);
    ASSERT_GT(nameColumn, 0);
    ASSERT_GE(grid.ItemCount(), 2u);
    grid.SetCellText(1, nameColumn, "Smoked Atlantic salmon fillet, sliced, 200 g pack");
    e.InLoop([&] { grid.AutoSizeColumns(); });
    e.Settle();

    std::vector<int> sized;
    for (const int field : {10, 30, 31, 92, 93, 94, 95, 96})
        if (grid.GetFieldColumn(field) > 0)
            sized.push_back(grid.GetFieldColumn(field));
    for (const int column : sized) {
        SCOPED_TRACE("column " + std::to_string(column));
        int widest = e.grid->GetTextExtent(wxString::FromUTF8(grid.Columns()[column].heading)).x;
        for (std::size_t item = 0; item < grid.ItemCount(); ++item)
            widest =
                std::max(widest, e.grid->GetTextExtent(wxString::FromUTF8(grid.CellText(item, column))).x);
        EXPECT_GE(e.grid->GetColumnWidth(column), widest + 8);
        EXPECT_LE(e.grid->GetColumnWidth(column), widest + 40);
    }
    wxtest::SavePicture(e.frame, "orlenta_grid_auto_sized.png");
}

} // namespace

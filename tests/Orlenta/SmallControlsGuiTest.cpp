// The editor's owner-drawn combo, the "PLU EDIT" form and the page-number printer as windows under
// Xvfb (nothing in the system opens them; they are built as they are specified). A picture of the
// form is saved in $NORVALE_TEST_OUTPUT.
#include "Orlenta/items/ItemeditWnd.h"
#include "Orlenta/items/JComboBoxWnd.h"
#include "Orlenta/items/SmallHelpersWnd.h"
#include "platform/EventLoop.h"
#include "tests/WxTestSupport.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

namespace {

const auto* g_env =
    ::testing::AddGlobalTestEnvironment(new wxtest::Environment("orlenta_SmallControlsGuiTest"));

bool Near(const wxColour& a, const wxColour& b)
{
    return std::abs(a.Red() - b.Red()) < 8 && std::abs(a.Green() - b.Green()) < 8 &&
           std::abs(a.Blue() - b.Blue()) < 8;
}

// The colours found in a rectangle of a bitmap.
struct Found {
    bool fill = false;  // the corner has the fill colour
    int textPixels = 0; // pixels of the text colour
};
Found Look(const wxBitmap& bitmap, const wxRect& r, const wxColour& fill, const wxColour& text)
{
    const wxImage image = bitmap.ConvertToImage();
    Found f;
    f.fill = Near(wxColour(image.GetRed(r.x + 1, r.y + 1), image.GetGreen(r.x + 1, r.y + 1),
                           image.GetBlue(r.x + 1, r.y + 1)),
                  fill);
    for (int y = r.y; y < r.GetBottom(); ++y)
        for (int x = r.x; x < r.GetRight(); ++x)
            f.textPixels +=
                Near(wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)), text) ? 1 : 0;
    return f;
}

class SmallControlsGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "Norvale", wxDefaultPosition, wxSize(400, 300));
        frame->Show();
    }
    void TearDown() override { frame->Destroy(); }
    wxFrame* frame = nullptr;
};

TEST_F(SmallControlsGuiTest, TheComboDrawsItsStoredTextsAndIgnoresTheWheel)
{
    auto* combo = new CJComboBoxWnd(frame, 6050, wxPoint(10, 10), wxSize(200, -1));
    combo->AddItem("Beef", 4);
    combo->AddItem("Pork", 4);
    combo->AddItem("Lamb", 4);
    EXPECT_EQ(combo->GetCount(), 3u);
    EXPECT_EQ(combo->GetString(1), "") << "the entries themselves are empty";
    EXPECT_EQ(combo->FindItem(0, "Lamb"), 2);

    // Drawing: a selected entry on the highlight colour in white, another on the window colour in black.
    wxBitmap bitmap(120, 40);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxRED_BRUSH);
        dc.Clear();
        combo->OnDrawItem(dc, wxRect(0, 0, 120, 20), 0, wxODCB_PAINTING_SELECTED);
        combo->OnDrawItem(dc, wxRect(0, 20, 120, 20), 1, 0);
    }
    const Found selected =
        Look(bitmap, wxRect(0, 0, 120, 20), wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), *wxWHITE);
    EXPECT_TRUE(selected.fill);
    EXPECT_GT(selected.textPixels, 5) << "the stored text, in white";
    const Found plain =
        Look(bitmap, wxRect(0, 20, 120, 20), wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW), *wxBLACK);
    EXPECT_TRUE(plain.fill);
    EXPECT_GT(plain.textPixels, 5) << "the stored text, in black";

    // The font is kept for drawing and given to the edit field.
    const wxFont big(wxFontInfo(16).Bold());
    combo->SetItemFont(big);
    EXPECT_TRUE(combo->ItemFont().IsOk());
    if (wxTextCtrl* edit = combo->GetTextCtrl()) {
        EXPECT_EQ(edit->GetFont().GetPointSize(), 16);
    }

    // Showing an entry's stored text in the edit field.
    EXPECT_EQ(combo->SetCurSelText(2), 2);
    EXPECT_EQ(combo->GetValue(), "Lamb");
    EXPECT_EQ(combo->SetCurSelText(5), -1);
    EXPECT_EQ(combo->GetValue(), "Lamb");

    // A selection shows the stored text and tells the parent (WM_USER+1).
    plat::PlainEventLoop loop;
    int told = 0;
    plat::MessageTarget parent(
        [&](unsigned msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
            told += msg == plat::WM_USER + 1;
            return 0;
        },
        &loop);
    combo->SetParentNotify(parent.handle());
    combo->SetSelection(1);
    wxCommandEvent selectedEvent(wxEVT_COMBOBOX, combo->GetId());
    selectedEvent.SetEventObject(combo);
    selectedEvent.SetInt(1);
    combo->ProcessWindowEvent(selectedEvent);
    EXPECT_EQ(combo->GetValue(), "Pork");
    loop.RunUntilIdle();
    EXPECT_EQ(told, 1);

    // The wheel never changes the selection.
    for (int rotation : {-120, 120, -120}) {
        wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
        wheel.SetEventObject(combo);
        wheel.m_wheelRotation = rotation;
        wheel.m_wheelDelta = 120;
        wheel.m_linesPerAction = 3;
        combo->ProcessWindowEvent(wheel);
        EXPECT_EQ(combo->GetSelection(), 1);
    }

    combo->FreeItems();
    EXPECT_EQ(combo->Core().GetCount(), 0);
}

TEST_F(SmallControlsGuiTest, ThePluEditFormHasFifteenFieldsWithTheKeysDisabled)
{
    auto* form = new CitemeditWnd(frame);
    EXPECT_EQ(form->GetId(), 6005);
    EXPECT_EQ(form->GetTitle(), "PLU EDIT");
    for (const Citemedit::Field& f : Citemedit::Fields()) {
        ASSERT_TRUE(form->FindWindow(f.labelId)) << f.labelId;
        wxWindow* edit = form->FindWindow(f.editId);
        ASSERT_TRUE(dynamic_cast<wxTextCtrl*>(edit)) << f.editId;
        EXPECT_EQ(edit->IsEnabled(), f.editId != 6026 && f.editId != 6027) << f.editId;
    }
    form->Show();
    wxtest::RunWxUntil([&] { return form->IsShownOnScreen(); });
    // The picture only: the window gets a moment to be drawn (nothing is asserted on it).
    bool drawn = false;
    wxTimer settle;
    settle.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { drawn = true; });
    settle.StartOnce(300);
    wxtest::RunWxUntil([&] { return drawn; });
    wxtest::SavePicture(form, "orlenta_plu_edit_form.png");
    form->Destroy();
}

TEST_F(SmallControlsGuiTest, ThePageNumberIsWrittenAt35CharactersOnItsLine)
{
    wxBitmap bitmap(600, 200);
    int charWidth = 0, charHeight = 0;
    {
        wxMemoryDC dc(bitmap);
        dc.SetFont(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE));
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetTextForeground(*wxBLACK);
        charWidth = dc.GetCharWidth();
        charHeight = dc.GetCharHeight();
        CPrintInfo info;
        info.m_nCurPage = 7;
        PrintPageNumber(dc, info, 3);
        EXPECT_EQ(dc.GetTextExtent("Page 7").x > 0, true);
    }
    const int x = 35 * charWidth, y = 3 * charHeight;
    ASSERT_LT(x + 10 * charWidth, 600);
    EXPECT_GT(Look(bitmap, wxRect(x, y, 8 * charWidth, charHeight), *wxWHITE, *wxBLACK).textPixels, 10)
        << "the text is on its line, from its column";
    EXPECT_EQ(Look(bitmap, wxRect(0, 0, x - 1, 200), *wxWHITE, *wxBLACK).textPixels, 0)
        << "nothing left of it";
    EXPECT_EQ(Look(bitmap, wxRect(x, 0, 600 - x, y - 1), *wxWHITE, *wxBLACK).textPixels, 0)
        << "nothing above";
}

} // namespace

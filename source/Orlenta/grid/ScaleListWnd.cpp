/*
 * Shows the scale-list model in a report list and passes the user's checks and heading clicks back
 * to it. The constructor hooks the model's two callbacks to Rebuild and UpdateRow, and the
 * destructor unhooks them. A user's check goes to the model, which decides and calls back to
 * redraw the row, so the model has the last word. The flag m_updating breaks the circle: while it
 * is set, check events raised by the window's own changes are ignored.
 */
#include "Orlenta/grid/ScaleListWnd.h"

#include "Orlenta/grid/ScaleList.h"

#include <wx/dcmemory.h>
#include <wx/imaglist.h>

namespace {

wxString W(const std::string& text)
{
    return wxString::FromUTF8(text.c_str());
}

// The twelve status pictures: a lamp in the status's colour.
wxImageList* MakeStatusImages()
{
    // clang-format off
    static const unsigned char kColours[CScaleList::kImageCount][3] = {
        {160, 160, 160}, // 0 ready
        {40, 170, 60},   // 1 connected
        {60, 120, 230},  // 2 sending
        {0, 190, 200},   // 3 reply
        {200, 200, 60},  // 4
        {220, 60, 40},   // 5 connect failed
        {230, 140, 30},  // 6 no answer
        {150, 90, 200},  // 7
        {180, 0, 0},     // 8 cannot be reached
        {20, 120, 20},   // 9 finished
        {210, 210, 210}, // 10 not selected
        {90, 90, 90},    // 11 unknown
    };
    // clang-format on
    auto* images = new wxImageList(24, 16, true, CScaleList::kImageCount);
    // The order of the table is the image index, so a picture's place must match the number that
    // StatusImage returns.
    for (const auto& c : kColours) {
        wxBitmap bitmap(24, 16);
        {
            // The inner block ends the drawing context before the bitmap is used, since a bitmap
            // still selected into a context cannot be relied on elsewhere. Magenta is the
            // background here and the mask colour below, which makes it transparent.
            wxMemoryDC dc(bitmap);
            dc.SetBackground(wxBrush(wxColour(255, 0, 255)));
            dc.Clear();
            dc.SetBrush(wxBrush(wxColour(c[0], c[1], c[2])));
            dc.SetPen(wxPen(wxColour(40, 40, 40)));
            dc.DrawCircle(12, 8, 6);
        }
        images->Add(bitmap, wxColour(255, 0, 255));
    }
    return images;
}

} // namespace

CScaleListWnd::CScaleListWnd(wxWindow* parent, CScaleList& model)
    : wxListCtrl(parent, 6043, wxDefaultPosition, wxSize(220, -1),
                 wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES),
      m_model(model)
{
    EnableCheckBoxes(true);
    // The list takes ownership of the image list with AssignImageList, so nothing here deletes it.
    AssignImageList(MakeStatusImages(), wxIMAGE_LIST_SMALL);
    InsertColumn(0, "A", wxLIST_FORMAT_LEFT, 28);
    InsertColumn(1, "ID", wxLIST_FORMAT_CENTRE, 28);
    InsertColumn(2, "IP/Name", wxLIST_FORMAT_CENTRE, 90);
    InsertColumn(3, "Status", wxLIST_FORMAT_CENTRE, 40);
    InsertColumn(4, "", wxLIST_FORMAT_CENTRE, 0);
    InsertColumn(5, "", wxLIST_FORMAT_CENTRE, 0);
    InsertColumn(6, "", wxLIST_FORMAT_CENTRE, 0);

    auto checked = [this](wxListEvent& e, bool on) {
        if (m_updating)
            return;
        m_model.SetChecked(static_cast<int>(e.GetIndex()), on);
    };
    Bind(wxEVT_LIST_ITEM_CHECKED, [checked](wxListEvent& e) { checked(e, true); });
    Bind(wxEVT_LIST_ITEM_UNCHECKED, [checked](wxListEvent& e) { checked(e, false); });
    Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) { m_model.OnHeaderClick(e.GetColumn()); });
    m_model.onListChanged = [this] { Rebuild(); };
    m_model.onRowChanged = [this](int row) { UpdateRow(row); };
    // The model may have been filled before this window existed, so its present rows are shown at
    // once.
    Rebuild();
}

CScaleListWnd::~CScaleListWnd()
{
    // The callbacks capture this window; left in place, they would call into a destroyed object at
    // the model's next change.
    m_model.onListChanged = nullptr;
    m_model.onRowChanged = nullptr;
}

void CScaleListWnd::Rebuild()
{
    // Texts go in first with events muted. UpdateRow clears the flag when it returns, so pictures
    // and checks are set in a second loop, not inside this one.
    m_updating = true;
    DeleteAllItems();
    SetColumnWidth(1, m_model.IdColumnWidth());
    const auto& rows = m_model.Rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const long item = InsertItem(static_cast<long>(i), "");
        SetItem(item, 1, W(rows[i].id));
        SetItem(item, 2, W(rows[i].shown));
        SetItem(item, 5, W(rows[i].address));
        SetItem(item, 6, wxString::Format("%d", rows[i].model));
    }
    m_updating = false;
    for (std::size_t i = 0; i < rows.size(); ++i)
        UpdateRow(static_cast<int>(i));
    Enable(m_model.IsListShown());
    Show(m_model.IsListShown());
    if (GetParent())
        GetParent()->Layout();
}

void CScaleListWnd::UpdateRow(int row)
{
    const auto& rows = m_model.Rows();
    // The second bound guards against a model that has more rows than the list has items yet.
    if (row < 0 || row >= static_cast<int>(rows.size()) || row >= GetItemCount())
        return;
    m_updating = true;
    // The first column gets no picture; without -1 an item could show image 0 beside its check
    // box.
    SetItemImage(row, -1);
    SetItemColumnImage(row, 3, CScaleList::StatusImage(rows[static_cast<std::size_t>(row)].status));
    CheckItem(row, rows[static_cast<std::size_t>(row)].checked);
    m_updating = false;
}

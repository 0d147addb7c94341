/*
 * Shows the shared scale rows as a checkable list and writes the user's checks back to them. Data
 * flows both ways, so m_filling marks the time when the list is being updated from the rows and
 * its check events must not be taken for clicks.
 */
#include "main/ftp/FtpScaleListWnd.h"

CFtpScaleListWnd::CFtpScaleListWnd(wxWindow* parent, int id, CFtpScaleList& scales, int statusWidth,
                                   const wxSize& size)
    : wxListCtrl(parent, id, wxDefaultPosition, size,
                 wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES),
      m_scales(scales)
{
    EnableCheckBoxes(true);
    AppendColumn("A", wxLIST_FORMAT_LEFT, 28);
    AppendColumn("IP", wxLIST_FORMAT_CENTRE, 120);
    AppendColumn("Status", wxLIST_FORMAT_CENTRE, statusWidth);
    Bind(wxEVT_LIST_ITEM_CHECKED, [this](wxListEvent& e) {
        if (!m_filling)
            m_scales.SetCheck(static_cast<int>(e.GetIndex()), true);
    });
    Bind(wxEVT_LIST_ITEM_UNCHECKED, [this](wxListEvent& e) {
        if (!m_filling)
            m_scales.SetCheck(static_cast<int>(e.GetIndex()), false);
    });
    // The click is only passed on; the owner changes the rows and calls ShowRows.
    Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) {
        if (m_onColumnClick)
            m_onColumnClick(e.GetColumn());
    });
}

void CFtpScaleListWnd::ShowRows()
{
    m_filling = true;
    const auto& rows = m_scales.Rows();
    // Items are rebuilt only when the row count changed; otherwise the cells are updated in place,
    // which keeps the selection and scroll position.
    if (GetItemCount() != static_cast<int>(rows.size())) {
        DeleteAllItems();
        for (std::size_t i = 0; i < rows.size(); ++i)
            InsertItem(static_cast<long>(i), wxString());
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const long item = static_cast<long>(i);
        const wxString ip = wxString::FromUTF8(rows[i].ip);
        const wxString status = wxString::FromUTF8(rows[i].status);
        // Cells are written only when their text differs, which spares redrawing during a run's
        // frequent reports.
        if (GetItemText(item, 1) != ip)
            SetItem(item, 1, ip);
        if (GetItemText(item, 2) != status)
            SetItem(item, 2, status);
        // CheckItem raises the same events as a user's click, which is why m_filling is still set
        // here.
        if (IsItemChecked(item) != rows[i].checked)
            CheckItem(item, rows[i].checked);
    }
    m_filling = false;
}

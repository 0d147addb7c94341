#pragma once
// The scale list of the movie and picture dialogs (wx): a report list with check boxes, grid lines
// and full-row selection, columns "A", "IP" and "Status", over a CFtpScaleList. Check boxes and
// the first column's header click go to the core; ShowRows() writes the core's rows into the list.
#include "main/ftp/FtpScaleList.h"

#include <functional>
#include <wx/listctrl.h>

class CFtpScaleListWnd : public wxListCtrl {
public:
    CFtpScaleListWnd(wxWindow* parent, int id, CFtpScaleList& scales, int statusWidth, const wxSize& size);
    // Rows, check boxes and status texts from the core.
    void ShowRows();
    // Run after a check box or a header click changed the core.
    void SetOnColumnClick(std::function<void(int column)> onClick) { m_onColumnClick = std::move(onClick); }

private:
    CFtpScaleList& m_scales;
    std::function<void(int)> m_onColumnClick;
    bool m_filling = false;
};

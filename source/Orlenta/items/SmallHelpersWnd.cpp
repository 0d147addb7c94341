/*
 * Prints a page label at a position scaled by the font's character size.
 */
#include "Orlenta/items/SmallHelpersWnd.h"

void PrintPageNumber(wxDC& dc, const CPrintInfo& info, int line)
{
    dc.DrawText(wxString::Format("Page %d", static_cast<int>(info.m_nCurPage)), 35 * dc.GetCharWidth(),
                line * dc.GetCharHeight());
}

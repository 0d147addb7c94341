#pragma once
// The drawing helper of the small helpers (SmallHelpers.h): the page number of a printed page.
#include "Orlenta/items/SmallHelpers.h"

#include <wx/dc.h>

// Writes "Page %d" with the current page number at x = 35 average character widths, y = `line`
// character heights, in the device context's font.
void PrintPageNumber(wxDC& dc, const CPrintInfo& info, int line);

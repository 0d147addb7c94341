#pragma once
// CitemeditWnd: the wx dialog of Citemedit ("PLU EDIT", id 6005): a label and an edit per field, in
// two columns, with the edits' state from the core.
#include "Orlenta/items/Itemedit.h"

#include <wx/dialog.h>

class CitemeditWnd : public wxDialog {
public:
    explicit CitemeditWnd(wxWindow* parent);
    const Citemedit& Core() const { return m_core; }

private:
    Citemedit m_core;
};

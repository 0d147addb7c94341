/*
 * Builds one row of controls per entry of the core's field table, then copies the enabled state
 * held by the core onto the edits.
 */
#include "Orlenta/items/ItemeditWnd.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

CitemeditWnd::CitemeditWnd(wxWindow* parent) : wxDialog(parent, Citemedit::IDD, Citemedit::kTitle)
{
    auto* grid = new wxFlexGridSizer(2, 4, 8);
    grid->AddGrowableCol(1, 1);
    for (const Citemedit::Field& f : Citemedit::Fields()) {
        grid->Add(new wxStaticText(this, f.labelId, f.label), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(new wxTextCtrl(this, f.editId, wxEmptyString, wxDefaultPosition, wxSize(220, -1)), 1,
                  wxEXPAND);
    }
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(grid, 1, wxEXPAND | wxALL, 10);
    if (wxSizer* buttons = CreateButtonSizer(wxOK | wxCANCEL))
        top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(top);

    // The core's state map is empty before this call, and asking it earlier would disable every
    // edit. The edits must already exist too, since FindWindow looks them up by id.
    m_core.OnInitDialog();
    for (const Citemedit::Field& f : Citemedit::Fields())
        if (wxWindow* edit = FindWindow(f.editId))
            edit->Enable(m_core.IsEditEnabled(f.editId));
}

/*
 * Builds the modal wxWidgets views of the import dialogs and connects them to cores that hold the
 * state and the logic. InstallImportDialogs stores callbacks in the import classes; a callback
 * builds a view over the core it is given, runs it modally and returns true on OK. In the views
 * that have a Refresh method, a handler typically passes the input to the core and then calls
 * Refresh, which copies the core's state back into the controls. The views work on the caller's
 * core by reference, so it must outlive them, and Cancel does not undo changes already passed to
 * it.
 */
#include "Orlenta/import/ImportDialogsWnd.h"

#include "Orlenta/import/TextImport.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// Text is UTF-8 in the cores and wxString in the controls. FromUTF8 returns an empty string for
// bytes that are not valid UTF-8, so such text shows as blank.
wxString U(const std::string& s)
{
    return wxString::FromUTF8(s);
}

// The click handler does not call Skip, so wxDialog's own handling of wxID_OK and wxID_CANCEL does
// not run after it: an action that should close the dialog has to call EndModal itself. The action
// is copied into the binding and runs long after the constructor has returned, so it must not hold
// references to constructor locals. The button belongs to `parent`, which deletes it.
wxButton* Button(wxWindow* parent, wxSizer* sizer, int id, const char* label, std::function<void()> action)
{
    auto* b = new wxButton(parent, id, label, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    sizer->Add(b, 0, wxALL, 2);
    b->Bind(wxEVT_BUTTON, [action](wxCommandEvent&) { action(); });
    return b;
}

} // namespace

// The callbacks are static and keep the raw `parent` pointer after this call returns. Call this
// again with nullptr before that window is destroyed, or a later import would open its dialog over
// a dead parent.
void InstallImportDialogs(wxWindow* parent)
{
    if (!parent) {
        CExcelImport::s_showCommon = nullptr;
        CExcelImport::s_showFixed = nullptr;
        CExcelImport::s_showChooser = nullptr;
        CTextImport::s_showPicker = nullptr;
        CTextImport::s_showSettings = nullptr;
        return;
    }
    // The view lives on the stack for the length of ShowModal. The core belongs to the import,
    // which can read the outcome from it once the callback returns.
    CExcelImport::s_showCommon = [parent](CJDlgSelectImport& core) {
        CJDlgSelectImportWnd dlg(parent, core, "Excel Import");
        return dlg.ShowModal() == wxID_OK;
    };
    CExcelImport::s_showFixed = [parent](CImportDlg17& core) {
        CImportDlg17Wnd dlg(parent, core);
        return dlg.ShowModal() == wxID_OK;
    };
    CExcelImport::s_showChooser = [parent](CDlgKorImportChk& core) {
        CDlgKorImportChkWnd dlg(parent, core);
        return dlg.ShowModal() == wxID_OK;
    };
    CTextImport::s_showPicker = [parent](CTxtParse& core) {
        CTxtParseWnd dlg(parent, core);
        return dlg.ShowModal() == wxID_OK;
    };
    CTextImport::s_showSettings = [parent](CDlgTextImportSet& core) {
        return ShowTextImportSettings(parent, core);
    };
}

// ---------------------------------------------------------------------------------------------
// Dialog 6003

CJDlgSelectImportWnd::CJDlgSelectImportWnd(wxWindow* parent, CJDlgSelectImport& core,
                                           const std::string& title)
    : wxDialog(parent, 6003, U(title), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_core(core)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* file = new wxBoxSizer(wxHORIZONTAL);
    // Captions are looked up by position, and a list that is too short gives an empty label
    // instead of a read past its end.
    const auto caption = [&core](std::size_t i) {
        return U(i < core.m_captions.size() ? core.m_captions[i] : "");
    };
    SetTitle(U(core.m_strTitle));
    file->Add(new wxStaticText(this, 6058, caption(0)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    file->Add(
        new wxTextCtrl(this, 6047, U(core.m_strFileName), wxDefaultPosition, wxSize(300, -1), wxTE_READONLY),
        1);
    top->Add(file, 0, wxEXPAND | wxALL, 6);
    auto* sheet = new wxBoxSizer(wxHORIZONTAL);
    sheet->Add(new wxStaticText(this, 6059, caption(1)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    m_sheets = new wxChoice(this, 6049);
    for (const auto& s : core.m_sheetNames)
        m_sheets->Append(U(s));
    sheet->Add(m_sheets, 1);
    top->Add(sheet, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);

    auto* body = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(new wxStaticText(this, 6060, U(core.m_strColumnsLabel)), 0, wxBOTTOM, 2);
    m_columns = new wxListBox(this, 6050, wxDefaultPosition, wxSize(180, 280));
    left->Add(m_columns, 1, wxEXPAND);
    body->Add(left, 1, wxEXPAND | wxALL, 6);
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    // The six buttons change only the core's rows and current row. Refresh then moves the
    // highlight too, so pressing ">" repeatedly walks down the item list as OnAssignNext advances
    // the current row.
    Button(this, buttons, 6052, ">", [this] {
        m_core.OnAssignNext();
        Refresh();
    });
    Button(this, buttons, 6053, "<", [this] {
        m_core.OnClearCurrent();
        Refresh();
    });
    Button(this, buttons, 6054, ">>", [this] {
        m_core.OnAssignAll();
        Refresh();
    });
    Button(this, buttons, 6055, "<<", [this] {
        m_core.OnClearAll();
        Refresh();
    });
    Button(this, buttons, 6056, "Up", [this] {
        m_core.OnMoveUp();
        Refresh();
    });
    Button(this, buttons, 6057, "Dn", [this] {
        m_core.OnMoveDown();
        Refresh();
    });
    body->Add(buttons, 0, wxALIGN_CENTER_VERTICAL);
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(new wxStaticText(this, 6061, U(core.m_strItemsLabel)), 0, wxBOTTOM, 2);
    m_items = new wxListCtrl(this, 6051, wxDefaultPosition, wxSize(230, 280),
                             wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
    m_items->AppendColumn(U(core.m_strListHeading), wxLIST_FORMAT_LEFT, 103);
    m_items->AppendColumn(U(core.m_strColumnHeading), wxLIST_FORMAT_LEFT, 103);
    right->Add(m_items, 1, wxEXPAND);
    body->Add(right, 1, wxEXPAND | wxALL, 6);
    top->Add(body, 1, wxEXPAND);

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    Button(this, bottom, 3, "Default", [this] {
        m_core.OnDefault();
        Refresh();
    });
    // Saving changes nothing that is on display, so no Refresh follows. OnSave reports a failed
    // write in its own message box and the dialog stays open.
    Button(this, bottom, 6063, "Save", [this] { m_core.OnSave(); });
    Button(this, bottom, 6064, "Reset", [this] {
        m_core.OnClear();
        Refresh();
    });
    bottom->AddStretchSpacer();
    // OnOK has to run before the dialog ends: it turns the rows into the caption-to-column map and
    // the sheet name. Cancel skips it, so that result is not rebuilt from the edited rows.
    Button(this, bottom, wxID_OK, "OK", [this] {
        m_core.OnOK();
        EndModal(wxID_OK);
    });
    Button(this, bottom, wxID_CANCEL, "Cancel", [this] { EndModal(wxID_CANCEL); });
    top->Add(bottom, 0, wxEXPAND | wxALL, 6);
    SetSizerAndFit(top);

    // Choosing a sheet replaces the columns and blanks the assigned column of each item, so both
    // lists have to be redrawn.
    m_sheets->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) {
        m_core.OnSelChangeSheet(e.GetSelection());
        Refresh();
    });
    // The list box already shows the click, so the index is only stored for the next ">" press.
    m_columns->Bind(wxEVT_LISTBOX,
                    [this](wxCommandEvent& e) { m_core.m_nColumnSelection = e.GetSelection(); });
    // Refresh also raises this event when it selects the current row. That is harmless, because
    // OnClickItemList then stores the row that is already current and the handler does not call
    // Refresh again.
    m_items->Bind(wxEVT_LIST_ITEM_SELECTED,
                  [this](wxListEvent& e) { m_core.OnClickItemList(static_cast<int>(e.GetIndex())); });
    // A negative CurrentSheet means that no sheet has been taken yet; the first one is then shown.
    // With no sheets the choice stays empty.
    if (!core.m_sheetNames.empty())
        m_sheets->SetSelection(core.CurrentSheet() >= 0 ? core.CurrentSheet() : 0);
    Refresh();
    CentreOnParent();
}

// Redraws both lists from the core. It hides wxWindow::Refresh, so a plain Refresh() inside this
// class means this method and not a repaint request.
void CJDlgSelectImportWnd::Refresh()
{
    // Both lists keep their place: they are filled again only when their entries changed, the
    // mapping's rows are rewritten where they are, and the current row is scrolled into view only
    // when it is out of it.
    const auto& columns = m_core.Columns();
    // The counts are compared first, so the loop reads only indices that exist in both lists, and
    // it stops at the first difference.
    bool sameColumns = m_columns->GetCount() == columns.size();
    for (std::size_t i = 0; sameColumns && i < columns.size(); ++i)
        sameColumns = m_columns->GetString(static_cast<unsigned>(i)) == U(columns[i]);
    if (!sameColumns) {
        m_columns->Clear();
        for (const auto& c : columns)
            m_columns->Append(U(c));
    }
    // Loading another sheet sets the core's selection to -1, which ends up in the else branch and
    // removes the highlight.
    if (m_core.m_nColumnSelection >= 0 && m_core.m_nColumnSelection < static_cast<int>(m_columns->GetCount()))
        m_columns->SetSelection(m_core.m_nColumnSelection);
    else
        m_columns->SetSelection(wxNOT_FOUND);
    const auto& rows = m_core.Rows();
    // Rows are inserted empty because the loop below writes both cells of each row, whether the
    // row is new or kept.
    if (m_items->GetItemCount() != static_cast<int>(rows.size())) {
        m_items->DeleteAllItems();
        for (std::size_t i = 0; i < rows.size(); ++i)
            m_items->InsertItem(static_cast<long>(i), "");
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        m_items->SetItem(static_cast<long>(i), 0, U(rows[i].caption));
        m_items->SetItem(static_cast<long>(i), 1, U(rows[i].column));
    }
    const long current = m_core.CurrentRow();
    // Other rows are deselected before the current one is selected. GetNextItem continues from
    // index i, so clearing the state of row i does not disturb the search.
    for (long i = m_items->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
         i = m_items->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        if (i != current)
            m_items->SetItemState(i, 0, wxLIST_STATE_SELECTED);
    // The current row can be 0 while there are no items at all, hence the check against the item
    // count.
    if (current >= 0 && current < m_items->GetItemCount()) {
        m_items->SetItemState(current, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        m_items->EnsureVisible(current);
    }
}

// ---------------------------------------------------------------------------------------------
// Dialog 6004

CImportDlg17Wnd::CImportDlg17Wnd(wxWindow* parent, CImportDlg17& core)
    : wxDialog(parent, 6004, "Excel Import (like TB-1V1.7)"), m_core(core)
{
    // The label ids jump from 6061 to 6064, so they need a table, whereas the choices are numbered
    // evenly from 6074: item 3 has label 6061 and choice 6077.
    static const int kLabelIds[CImportDlg17::kItems] = {6058, 6059, 6060, 6061, 6064, 6065,
                                                        6066, 6067, 6068, 6069, 6070, 6071};
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* head = new wxFlexGridSizer(2, 4, 6);
    const auto caption = [&core](std::size_t i) {
        return U(i < core.m_captions.size() ? core.m_captions[i] : "");
    };
    head->Add(new wxStaticText(this, 6087, caption(0)), 0, wxALIGN_CENTER_VERTICAL);
    head->Add(
        new wxTextCtrl(this, 6073, U(core.m_strFileName), wxDefaultPosition, wxSize(260, -1), wxTE_READONLY),
        1, wxEXPAND);
    head->Add(new wxStaticText(this, 6086, caption(1)), 0, wxALIGN_CENTER_VERTICAL);
    m_sheets = new wxChoice(this, 6072);
    for (const auto& s : core.m_sheetNames)
        m_sheets->Append(U(s));
    head->Add(m_sheets, 1, wxEXPAND);
    top->Add(head, 0, wxEXPAND | wxALL, 6);
    auto* grid = new wxFlexGridSizer(2, 3, 6);
    // Controls are created for all kItems slots, even when the core has fewer items. Refresh
    // decides which of them are usable, so the arrays hold no null pointers after this loop.
    for (int i = 0; i < CImportDlg17::kItems; ++i) {
        m_labels[i] = new wxStaticText(this, kLabelIds[i], "");
        m_lists[i] = new wxChoice(this, 6074 + i, wxDefaultPosition, wxSize(200, -1));
        grid->Add(m_labels[i], 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(m_lists[i], 1, wxEXPAND);
        // `i` is captured by value, so each choice writes to its own slot. The stored number is an
        // index into the core's entries, where 0 is "NONE" and column k is k + 1.
        m_lists[i]->Bind(wxEVT_CHOICE,
                         [this, i](wxCommandEvent& e) { m_core.m_nSelection[i] = e.GetSelection(); });
    }
    top->Add(grid, 0, wxEXPAND | wxALL, 6);
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    Button(this, bottom, 6097, "Reset", [this] {
        m_core.OnClear();
        Refresh();
    });
    Button(this, bottom, 6095, "Save", [this] { m_core.OnSave(); });
    // When the mapping file cannot be read, OnLoad leaves the selections alone and Refresh shows
    // the same choices again.
    Button(this, bottom, 6096, "Load", [this] {
        m_core.OnLoad();
        Refresh();
    });
    Button(this, bottom, 6089, "Default", [this] {
        m_core.OnDefaultSetting();
        Refresh();
    });
    bottom->AddStretchSpacer();
    Button(this, bottom, wxID_OK, "OK", [this] {
        m_core.OnOK();
        EndModal(wxID_OK);
    });
    Button(this, bottom, wxID_CANCEL, "Cancel", [this] { EndModal(wxID_CANCEL); });
    top->Add(bottom, 0, wxEXPAND | wxALL, 6);
    SetSizerAndFit(top);
    // SelectSheet rebuilds the entries and then loads the saved mapping or falls back to the
    // default, so all choices must be refilled and not just reselected.
    m_sheets->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) {
        m_core.SelectSheet(e.GetSelection());
        Refresh();
    });
    if (!core.m_sheetNames.empty())
        m_sheets->SetSelection(core.CurrentSheet() >= 0 ? core.CurrentSheet() : 0);
    Refresh();
    CentreOnParent();
}

// Refills each choice from the core. As in the other views, this hides wxWindow::Refresh.
void CImportDlg17Wnd::Refresh()
{
    for (int i = 0; i < CImportDlg17::kItems; ++i) {
        // With 8 items, slots 0 to 7 are live. Slots from 8 on have their label hidden and their
        // choice disabled, but the choice stays in place, so the grid keeps its shape.
        const bool shown = i < m_core.VisibleItems();
        m_labels[i]->SetLabel(shown ? U(m_core.m_items[static_cast<std::size_t>(i)].name) : wxString());
        m_labels[i]->Show(shown);
        m_lists[i]->Clear();
        for (const auto& e : m_core.Entries())
            m_lists[i]->Append(U(e));
        // Clear drops the selection, so it can be restored only after the entries are back.
        m_lists[i]->SetSelection(m_core.m_nSelection[i]);
        m_lists[i]->Enable(shown);
    }
    // The label texts have just changed width, so the sizer has to place the controls again.
    Layout();
}

// ---------------------------------------------------------------------------------------------
// Dialog 6016

CDlgKorImportChkWnd::CDlgKorImportChkWnd(wxWindow* parent, CDlgKorImportChk& core)
    : wxDialog(parent, 6016, U("엑셀 가져오기"))
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, wxID_ANY, U("엑셀 가져오기 방식을 선택해 주십시오.")), 0, wxALL, 8);
    // wxRB_GROUP starts a new group and the next radio button joins it, which makes the two
    // exclusive. This is why the OK handler needs to pass on only the state of `fixed`.
    auto* fixed = new wxRadioButton(this, 6137, U("TB1.7 스타일(최대 사용 가능 항목 12개)"),
                                    wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    auto* common = new wxRadioButton(this, 6138, U("공통 스타일(제한 없음)"));
    auto* remember = new wxCheckBox(this, 6139, U("다음부터 선택한 방식으로 엑셀 열기"));
    (core.m_nStyle ? common : fixed)->SetValue(true);
    top->Add(fixed, 0, wxLEFT | wxRIGHT, 12);
    top->Add(common, 0, wxLEFT | wxRIGHT | wxTOP, 12);
    top->Add(remember, 0, wxALL, 12);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    // `core` is captured by reference because this class keeps no member for it. The label is set
    // again through U() because Button hands its char pointer to wx, which would decode it by the
    // current locale and not as UTF-8.
    Button(this, buttons, wxID_OK, "열기(&O)", [this, &core, fixed, remember] {
        core.OnOK(fixed->GetValue(), remember->GetValue());
        EndModal(wxID_OK);
    })->SetLabel(U("열기(&O)"));
    Button(this, buttons, wxID_CANCEL, "", [this] { EndModal(wxID_CANCEL); })->SetLabel(U("취소"));
    top->Add(buttons, 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(top);
    CentreOnParent();
}

// ---------------------------------------------------------------------------------------------
// Dialog 129

CTxtParseWnd::CTxtParseWnd(wxWindow* parent, CTxtParse& core)
    : wxDialog(parent, 129, "Select", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_core(core)
{
    // The ruler measures and draws with the sample's font, so setting this font on the sample
    // below is enough to give both the same one.
    const wxFont mono(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE));
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* head = new wxBoxSizer(wxHORIZONTAL);
    head->Add(new wxStaticText(this, wxID_ANY, "Select Range"), 1, wxALIGN_CENTER_VERTICAL);
    head->Add(new wxStaticText(this, wxID_ANY, "Start Row :"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    m_startRow = new wxComboBox(this, 1038, U(core.m_strStartRow));
    for (const auto& e : CTxtParse::StartRowEntries())
        m_startRow->Append(U(e));
    head->Add(m_startRow, 0);
    top->Add(head, 0, wxEXPAND | wxALL, 6);
    auto* sampleRow = new wxBoxSizer(wxHORIZONTAL);
    m_sample = new wxTextCtrl(this, 1002, "", wxDefaultPosition, wxSize(520, -1), wxTE_READONLY | wxHSCROLL);
    m_sample->SetFont(mono);
    sampleRow->Add(m_sample, 1, wxEXPAND);
    auto* spin = new wxSpinButton(this, 1033, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    sampleRow->Add(spin, 0, wxLEFT, 2);
    top->Add(sampleRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
    m_ruler = new wxPanel(this, 1032, wxDefaultPosition, wxSize(520, 20));
    top->Add(m_ruler, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
    m_name = new wxStaticText(this, 1031, "");
    m_name->SetForegroundColour(*wxBLUE);
    top->Add(m_name, 0, wxALL, 6);
    m_select = new wxStaticText(this, 1007, "Select String :");
    m_start = new wxStaticText(this, 1008, "Start Point :");
    m_end = new wxStaticText(this, 1009, "End Point  :");
    for (auto* s : {m_select, m_start, m_end})
        top->Add(s, 0, wxLEFT | wxRIGHT, 6);
    m_fields = new wxListCtrl(this, 1011, wxDefaultPosition, wxSize(420, 220),
                              wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
    m_fields->AppendColumn("No", wxLIST_FORMAT_RIGHT, 30);
    m_fields->AppendColumn("Name", wxLIST_FORMAT_LEFT, 195);
    m_fields->AppendColumn("Start", wxLIST_FORMAT_RIGHT, 55);
    m_fields->AppendColumn("End", wxLIST_FORMAT_RIGHT, 55);
    m_fields->AppendColumn("Leng", wxLIST_FORMAT_RIGHT, 55);
    top->Add(m_fields, 1, wxEXPAND | wxALL, 6);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    Button(this, buttons, 1015, "Open", [this] {
        m_core.OnOpen();
        Refresh();
    });
    Button(this, buttons, 1003, "Save", [this] { m_core.OnSave(); });
    Button(this, buttons, 1010, "Clear", [this] {
        m_core.OnClear();
        Refresh();
    });
    Button(this, buttons, 1012, "Clear All", [this] {
        m_core.OnClearAll();
        Refresh();
    });
    buttons->AddStretchSpacer();
    Button(this, buttons, wxID_OK, "OK", [this] {
        // Picking from the list raises wxEVT_COMBOBOX, but typing a row number does not. Reading
        // the text here makes a typed value count as well.
        m_core.m_strStartRow = m_startRow->GetValue().utf8_string();
        // When OnOK returns false the dialog stays open, so the user can correct the input.
        if (m_core.OnOK())
            EndModal(wxID_OK);
    });
    Button(this, buttons, wxID_CANCEL, "Cancel", [this] { EndModal(wxID_CANCEL); });
    top->Add(buttons, 0, wxEXPAND | wxALL, 6);
    SetSizerAndFit(top);

    // The size is cast to int before 1 is subtracted, so an empty sample gives -1, which max
    // raises to 0, and not a huge unsigned number. Five lines give the range 0 to 4.
    spin->SetRange(0, std::max(0, static_cast<int>(core.SampleLines().size()) - 1));
    // The arrows pass only a direction: -1 for up and 1 for down. The core decides which line
    // results, and Refresh then shows its SampleText.
    spin->Bind(wxEVT_SPIN_UP, [this](wxSpinEvent&) {
        m_core.OnDeltaPosSpin(-1);
        Refresh();
    });
    spin->Bind(wxEVT_SPIN_DOWN, [this](wxSpinEvent&) {
        m_core.OnDeltaPosSpin(1);
        Refresh();
    });
    m_startRow->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) {
        m_core.OnSelChangeStartRow(m_startRow->GetValue().utf8_string());
        Refresh();
    });
    // Refresh in this class does not select a row, so calling it from the selection handler cannot
    // raise the event again.
    m_fields->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
        m_core.OnClickFieldList(static_cast<int>(e.GetIndex()));
        Refresh();
    });
    // A selection made with the mouse in the sample becomes the selected field's range.
    m_sample->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        // Skip lets the text control handle the mouse release too; without it the control could be
        // left in the middle of a drag.
        e.Skip();
        // The selection is read only after the release has been fully handled, when it is final.
        CallAfter([this] {
            long from = 0, to = 0;
            m_sample->GetSelection(&from, &to);
            // A plain click leaves from equal to to and must not overwrite the field's range. The
            // end is exclusive: selecting the first three characters gives 0 and 3.
            if (to > from) {
                m_core.TakeCharSelection(static_cast<int>(from), static_cast<int>(to));
                Refresh();
            }
        });
    });
    m_ruler->Bind(wxEVT_PAINT, [this](wxPaintEvent&) { PaintRuler(); });
    Refresh();
    CentreOnParent();
}

// Copies the core's state into the controls and has the ruler redrawn, because both the line and
// the assigned ranges may have changed.
void CTxtParseWnd::Refresh()
{
    // The text is replaced only when it differs, so the user's selection and scroll position
    // survive a refresh of the same line. ChangeValue, unlike SetValue, sends no text event.
    const std::string line = m_core.SampleText();
    if (m_sample->GetValue().utf8_string() != line)
        m_sample->ChangeValue(U(line));
    // Until the core has a text for a label, the bare caption set by the constructor is shown.
    m_select->SetLabel(U(m_core.m_strSelectText.empty() ? "Select String :" : m_core.m_strSelectText));
    m_start->SetLabel(U(m_core.m_strStartText.empty() ? "Start Point :" : m_core.m_strStartText));
    m_end->SetLabel(U(m_core.m_strEndText.empty() ? "End Point  :" : m_core.m_strEndText));
    const auto& rows = m_core.Rows();
    // The "No" cell is written only when rows are inserted, so an unchanged row count has to mean
    // the same fields in the same order. The other four columns are rewritten on each call.
    if (m_fields->GetItemCount() != static_cast<int>(rows.size())) {
        m_fields->DeleteAllItems();
        for (std::size_t i = 0; i < rows.size(); ++i)
            m_fields->InsertItem(static_cast<long>(i), std::to_string(rows[i].field));
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        m_fields->SetItem(static_cast<long>(i), 1, U(rows[i].name));
        m_fields->SetItem(static_cast<long>(i), 2, U(rows[i].start));
        m_fields->SetItem(static_cast<long>(i), 3, U(rows[i].end));
        m_fields->SetItem(static_cast<long>(i), 4, U(rows[i].length));
    }
    const int sel = m_core.m_nSelectedRow;
    // The 34 blanks indent the name. A negative or outdated selection shows nothing.
    m_name->SetLabel(sel >= 0 && static_cast<std::size_t>(sel) < rows.size()
                         ? wxString(' ', 34) + U(rows[static_cast<std::size_t>(sel)].name)
                         : wxString());
    // This is the panel's own wxWindow::Refresh. It only schedules a repaint, and PaintRuler runs
    // when the paint event arrives.
    m_ruler->Refresh();
}

std::vector<int> CTxtParseWnd::RulerPlaces() const
{
    wxClientDC dc(m_ruler);
    dc.SetFont(m_sample->GetFont());
    const wxString line = U(m_core.SampleText());
    // Each character where the sample above draws it: after the characters before it, a double-width
    // one (Chinese, Japanese, Korean) taking its own width.
    wxArrayInt ends;
    // Each value is the width of the text up to and including that character. Widths of 8, 16 and
    // 8 pixels give ends 8, 24 and 32.
    dc.GetPartialTextExtents(line, ends);
    std::vector<int> places;
    // Character i starts where character i - 1 ends, shifted by a margin of 2 pixels: the ends 8,
    // 24 and 32 give places 2, 10 and 26. The bound on i keeps ends[i - 1] valid if fewer extents
    // than characters come back.
    for (std::size_t i = 0; i < line.length() && i <= ends.size(); ++i)
        places.push_back(2 + (i == 0 ? 0 : ends[i - 1]));
    return places;
}

void CTxtParseWnd::PaintRuler()
{
    // The places are computed first, with a separate client DC that is gone again before the paint
    // DC is created.
    const std::vector<int> places = RulerPlaces();
    // A wxPaintDC has to be created in each paint handler, even when there is nothing to draw, or
    // on some platforms the paint event keeps coming back.
    wxPaintDC dc(m_ruler);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.Clear();
    dc.SetFont(m_sample->GetFont());
    const wxString line = U(m_core.SampleText());
    // The places do not decrease, so the loop can stop at the first character beyond the right
    // edge. `line` comes from the same SampleText as the places, so one index fits both.
    for (std::size_t i = 0; i < places.size() && places[i] < m_ruler->GetClientSize().GetWidth(); ++i) {
        // Characters within a range already given to a field are drawn in red, the others in
        // black.
        const bool assigned = m_core.IsInAssignedRange(static_cast<int>(i));
        dc.SetTextForeground(assigned ? wxColour(200, 10, 10) : *wxBLACK);
        dc.DrawText(wxString(line[i]), places[i], 2);
    }
}

// ---------------------------------------------------------------------------------------------
// Dialog 6012

CDlgMatchWnd::CDlgMatchWnd(wxWindow* parent, CDlgMatch& core) : wxDialog(parent, 6012, "Match"), m_core(core)
{
    // The core is initialised before any control is built, since the field list below and the
    // closing Refresh both read from it.
    core.OnInitDialog();
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, 4, 6);
    grid->Add(new wxStaticText(this, wxID_ANY, "Field:"), 0, wxALIGN_CENTER_VERTICAL);
    m_field = new wxChoice(this, 6120, wxDefaultPosition, wxSize(220, -1));
    for (const auto& f : core.Fields())
        m_field->Append(U(f.name));
    grid->Add(m_field, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "Source text:"), 0, wxALIGN_CENTER_VERTICAL);
    m_source = new wxTextCtrl(this, 6121, "");
    m_source->SetMaxLength(99);
    grid->Add(m_source, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "Replace text:"), 0, wxALIGN_CENTER_VERTICAL);
    m_replace = new wxTextCtrl(this, 6122, "");
    m_replace->SetMaxLength(99);
    grid->Add(m_replace, 1, wxEXPAND);
    top->Add(grid, 0, wxEXPAND | wxALL, 6);
    auto* edit = new wxBoxSizer(wxHORIZONTAL);
    // Copies the edit controls into the core. OnAdd and OnModify take no arguments, so this has to
    // run before them. The buttons capture `take` by value, because this local is gone when they
    // are clicked.
    auto take = [this] {
        m_core.m_nField = m_field->GetSelection();
        m_core.m_strSource = m_source->GetValue().utf8_string();
        m_core.m_strReplace = m_replace->GetValue().utf8_string();
    };
    Button(this, edit, 3, "&Add", [this, take] {
        take();
        m_core.OnAdd();
        Refresh();
    });
    Button(this, edit, 5, "&Modify", [this, take] {
        take();
        m_core.OnModify();
        Refresh();
    });
    // Delete does not call take(), so text typed but not yet added is overwritten by the core's
    // values in Refresh.
    Button(this, edit, 4, "&Delete", [this] {
        m_core.OnDelete();
        Refresh();
    });
    top->Add(edit, 0, wxLEFT | wxRIGHT, 6);
    top->Add(new wxStaticText(this, wxID_ANY, "Matching Data"), 0, wxLEFT | wxTOP, 6);
    m_rules = new wxListCtrl(this, 6118, wxDefaultPosition, wxSize(400, 200),
                             wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
    m_rules->AppendColumn("No", wxLIST_FORMAT_LEFT, 30);
    m_rules->AppendColumn("Field Name", wxLIST_FORMAT_LEFT, 100);
    m_rules->AppendColumn("Source text", wxLIST_FORMAT_LEFT, 130);
    m_rules->AppendColumn("Replace text", wxLIST_FORMAT_LEFT, 130);
    top->Add(m_rules, 1, wxEXPAND | wxALL, 6);
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    bottom->AddStretchSpacer();
    // The dialog closes only if OnSaveAndClose succeeds. Cancel leaves without calling it.
    Button(this, bottom, 6119, "&OK", [this] {
        if (m_core.OnSaveAndClose())
            EndModal(wxID_OK);
    });
    Button(this, bottom, wxID_CANCEL, "Cancel", [this] { EndModal(wxID_CANCEL); });
    top->Add(bottom, 0, wxEXPAND | wxALL, 6);
    SetSizerAndFit(top);
    // The three edit controls are set directly here. Refresh would delete and rebuild the rows,
    // and with them the selection that is being handled.
    m_rules->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
        m_core.OnItemChangedList(static_cast<int>(e.GetIndex()));
        m_field->SetSelection(m_core.m_nField);
        m_source->ChangeValue(U(m_core.m_strSource));
        m_replace->ChangeValue(U(m_core.m_strReplace));
    });
    Refresh();
    CentreOnParent();
}

// Rebuilds the whole rule list, so its selection and scroll position are lost. The edit controls
// are set from the core as well.
void CDlgMatchWnd::Refresh()
{
    m_field->SetSelection(m_core.m_nField);
    m_source->ChangeValue(U(m_core.m_strSource));
    m_replace->ChangeValue(U(m_core.m_strReplace));
    m_rules->DeleteAllItems();
    long i = 0;
    for (const auto& r : m_core.Rows()) {
        m_rules->InsertItem(i, std::to_string(r.field));
        m_rules->SetItem(i, 1, U(r.name));
        m_rules->SetItem(i, 2, U(r.source));
        m_rules->SetItem(i, 3, U(r.replace));
        ++i;
    }
}

// ---------------------------------------------------------------------------------------------
// Dialog 6015

CDlgTextImportSetWnd::CDlgTextImportSetWnd(wxWindow* parent, CDlgTextImportSet& core)
    : wxDialog(parent, 6015, "Text Import Configuration")
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    // Builds one path line, made of label, edit and browse button, and returns the edit so that
    // the OK handler can read it. The browse action is given that same edit.
    auto row = [this, top](int labelId, const char* label, int editId, const std::string& value, int buttonId,
                           std::function<void(wxTextCtrl*)> browse) {
        top->Add(new wxStaticText(this, labelId, label), 0, wxLEFT | wxTOP, 6);
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        auto* edit = new wxTextCtrl(this, editId, U(value), wxDefaultPosition, wxSize(360, -1));
        line->Add(edit, 1, wxEXPAND);
        Button(this, line, buttonId, "...", [edit, browse] { browse(edit); });
        top->Add(line, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
        return edit;
    };
    // The typed path goes into the core before browsing, so OnBrowseTextFile finds it there, and
    // whatever the core holds afterwards is shown. The core therefore changes at once, not only on
    // OK.
    auto* text = row(6133, "PLU text file:", 6136, core.m_strTextFile, 6129, [&core](wxTextCtrl* e) {
        core.m_strTextFile = e->GetValue().utf8_string();
        core.OnBrowseTextFile();
        e->ChangeValue(U(core.m_strTextFile));
    });
    auto* range = row(6134, "Select range file:", 6137, core.m_strRangeFile, 6131, [&core](wxTextCtrl* e) {
        core.m_strRangeFile = e->GetValue().utf8_string();
        core.OnBrowseRangeFile();
        e->ChangeValue(U(core.m_strRangeFile));
    });
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    Button(this, bottom, 1013, "&Match...", [this, &core] {
        // `match` is declared before the dialog that refers to it and so is destroyed after it.
        // The modal result is not needed, because the match dialog's OK calls OnSaveAndClose
        // itself.
        CDlgMatch match = core.MatchDialog();
        CDlgMatchWnd dlg(this, match);
        dlg.ShowModal();
    });
    bottom->AddStretchSpacer();
    Button(this, bottom, wxID_OK, "OK", [this, &core, text, range] {
        // Both edits are read again, so paths typed without using the browse buttons count too. If
        // OnOK refuses them, the dialog stays open.
        core.m_strTextFile = text->GetValue().utf8_string();
        core.m_strRangeFile = range->GetValue().utf8_string();
        if (core.OnOK())
            EndModal(wxID_OK);
    });
    Button(this, bottom, wxID_CANCEL, "Cancel", [this] { EndModal(wxID_CANCEL); });
    top->Add(bottom, 0, wxEXPAND | wxALL, 6);
    SetSizerAndFit(top);
    CentreOnParent();
}

// Blocks until the dialog is closed. On Cancel, `core` still holds any path set through a browse
// button.
bool ShowTextImportSettings(wxWindow* parent, CDlgTextImportSet& core)
{
    CDlgTextImportSetWnd dlg(parent, core);
    return dlg.ShowModal() == wxID_OK;
}

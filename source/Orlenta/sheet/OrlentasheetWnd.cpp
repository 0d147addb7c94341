#include "Orlenta/sheet/OrlentasheetWnd.h"

#include "Orlenta/import/ImportDialogsWnd.h"

#include "Orlenta/grid/PluGridWnd.h"
#include "Orlenta/grid/ScaleListWnd.h"
#include "Orlenta/sheet/Orlentasheet.h"
#include "Orlenta/transfer/TransferDialogsWnd.h"
#include "common/progress/CommProgressWnd.h"
#include "platform/wx/CommandId.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

namespace {

const wxColour kHeaderBlue(8, 30, 115);
const wxColour kHeaderBar(214, 222, 240);

wxString W(const std::string& text)
{
    return wxString::FromUTF8(text.c_str());
}

} // namespace

std::unique_ptr<ISheetView> CreateOrlentasheetWnd(COrlentasheet& sheet, void* hostWindow)
{
    auto* parent = static_cast<wxWindow*>(hostWindow);
    auto* wnd = new COrlentasheetWnd(parent, sheet);
    // The core owns the view object; the window itself goes with Destroy when the core lets it go.
    struct Owner : ISheetView {
        explicit Owner(COrlentasheetWnd* w) : wnd(w) {}
        ~Owner() override { wnd->Destroy(); }
        void SetFrameTitle(const std::string& t) override { wnd->SetFrameTitle(t); }
        void RefreshControls() override { wnd->RefreshControls(); }
        void ShowRows() override { wnd->ShowRows(); }
        void HideCellEditors() override { wnd->HideCellEditors(); }
        void LayoutSheet() override { wnd->LayoutSheet(); }
        void PumpMessages() override { wnd->PumpMessages(); }
        void BeginWaitCursor() override { wnd->BeginWaitCursor(); }
        void EndWaitCursor() override { wnd->EndWaitCursor(); }
        void ShowProgress(const std::string& t) override { wnd->ShowProgress(t); }
        void StepProgress(int p) override { wnd->StepProgress(p); }
        void EndProgress() override { wnd->EndProgress(); }
        void ShowDeleteInScale(bool on) override { wnd->ShowDeleteInScale(on); }
        COrlentasheetWnd* wnd;
    };
    return std::make_unique<Owner>(wnd);
}

COrlentasheetWnd::COrlentasheetWnd(wxWindow* parent, COrlentasheet& sheet)
    : wxPanel(parent, 4000, wxPoint(0, 0), parent->GetClientSize(), wxTAB_TRAVERSAL | wxCLIP_CHILDREN),
      m_sheet(sheet)
{
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));

    // The title bar (1005) across the top.
    auto* titleBar = new wxPanel(this, wxID_ANY);
    titleBar->SetBackgroundColour(kHeaderBlue);
    m_title = new wxStaticText(titleBar, IDC_SHEET_TITLE, "PLU Editor");
    m_title->SetForegroundColour(*wxWHITE);
    m_title->SetFont(m_title->GetFont().Bold().Larger());
    auto* titleSizer = new wxBoxSizer(wxHORIZONTAL);
    titleSizer->Add(m_title, 1, wxALL | wxALIGN_CENTER_VERTICAL,
                    6); // the bar's width: bold text measures short
    titleBar->SetSizer(titleSizer);

    // The left column: Find, Edit, the scale list.
    auto* left = new wxBoxSizer(wxVERTICAL);
    auto header = [this, left](int id, wxStaticText*& label) {
        auto* bar = new wxPanel(this, wxID_ANY);
        bar->SetBackgroundColour(kHeaderBar);
        label = new wxStaticText(bar, id, "");
        label->SetForegroundColour(kHeaderBlue);
        label->SetFont(label->GetFont().Bold());
        auto* s = new wxBoxSizer(wxHORIZONTAL);
        s->Add(label, 1, wxLEFT | wxTOP | wxBOTTOM, 4);
        bar->SetSizer(s);
        left->Add(bar, 0, wxEXPAND | wxTOP, 6);
    };

    header(IDC_FIND_TITLE, m_findTitle);
    auto* plu = new wxBoxSizer(wxHORIZONTAL);
    m_pluLabel = new wxStaticText(this, IDC_PLU_LABEL, "");
    m_pluFrom = new wxTextCtrl(this, IDC_PLU_FROM, "", wxDefaultPosition, wxSize(64, -1));
    m_pluTo = new wxTextCtrl(this, IDC_PLU_TO, "", wxDefaultPosition, wxSize(64, -1));
    m_pluFrom->SetMaxLength(6);
    m_pluTo->SetMaxLength(6);
    plu->Add(m_pluLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    plu->Add(m_pluFrom, 0, wxRIGHT, 2);
    plu->Add(new wxStaticText(this, wxID_ANY, "-"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 2);
    plu->Add(m_pluTo);
    left->Add(plu, 0, wxALL, 4);
    auto* name = new wxBoxSizer(wxHORIZONTAL);
    m_nameLabel = new wxStaticText(this, IDC_NAME_LABEL, "");
    m_nameFilter = new wxTextCtrl(this, IDC_NAME_FILTER, "", wxDefaultPosition, wxSize(140, -1));
    name->Add(m_nameLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    name->Add(m_nameFilter, 1);
    left->Add(name, 0, wxALL | wxEXPAND, 4);
    m_groupFilter = new wxComboBox(this, IDC_GROUP_FILTER, "", wxDefaultPosition, wxSize(200, -1), 0, nullptr,
                                   wxCB_READONLY | wxCB_SORT);
    left->Add(m_groupFilter, 0, wxALL | wxEXPAND, 4);
    auto* range = new wxBoxSizer(wxHORIZONTAL);
    m_rangeFrom = new wxTextCtrl(this, IDC_RANGE_FROM, "", wxDefaultPosition, wxSize(56, -1));
    m_rangeDash = new wxStaticText(this, IDC_RANGE_DASH, "~");
    m_rangeTo = new wxTextCtrl(this, IDC_RANGE_TO, "", wxDefaultPosition, wxSize(56, -1));
    m_rangeButton = new wxButton(this, IDC_RANGE_BUTTON, "Select");
    range->Add(m_rangeFrom);
    range->Add(m_rangeDash, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 3);
    range->Add(m_rangeTo);
    range->Add(m_rangeButton, 0, wxLEFT, 4);
    left->Add(range, 0, wxALL, 4);
    m_find = new wxButton(this, IDC_FIND_BUTTON, "");
    left->Add(m_find, 0, wxALL | wxEXPAND, 4);

    header(IDC_EDIT_TITLE, m_editTitle);
    auto* direction = new wxBoxSizer(wxHORIZONTAL);
    m_directionLabel = new wxStaticText(this, IDC_DIRECTION_LABEL, "");
    m_direction = new wxChoice(this, IDC_DIRECTION);
    direction->Add(m_directionLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    direction->Add(m_direction, 1);
    left->Add(direction, 0, wxALL | wxEXPAND, 4);
    auto* edit = new wxBoxSizer(wxHORIZONTAL);
    m_add = new wxButton(this, IDC_ADD_BUTTON, "");
    m_delete = new wxButton(this, IDC_DELETE_BUTTON, "");
    edit->Add(m_add, 1, wxRIGHT, 4);
    edit->Add(m_delete, 1);
    left->Add(edit, 0, wxALL | wxEXPAND, 4);
    m_deleteInScale = new wxCheckBox(this, IDC_DELETE_IN_SCALE, "");
    left->Add(m_deleteInScale, 0, wxALL, 4);
    m_deleteAll = new wxButton(this, IDC_DELETE_ALL, "Delete All");
    left->Add(m_deleteAll, 0, wxALL | wxEXPAND, 4);
    m_imageDownload = new wxButton(this, IDC_IMAGE_DOWNLOAD, "PLU Image Download");
    m_imageDownload->Hide();
    m_imageDownload->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_sheet.OnPluImageDownload(); });
    left->Add(m_imageDownload, 0, wxALL | wxEXPAND, 4);

    auto* scales = new wxStaticBoxSizer(wxVERTICAL, this, "");
    m_scaleList = new CScaleListWnd(scales->GetStaticBox(), m_sheet.ScaleList());
    scales->Add(m_scaleList, 1, wxEXPAND);
    left->Add(scales, 1, wxALL | wxEXPAND, 4);

    m_grid = new CPluGridWnd(this, m_sheet);

    auto* body = new wxBoxSizer(wxHORIZONTAL);
    body->Add(left, 0, wxEXPAND | wxLEFT, 6);
    body->Add(m_grid, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
    body->Add(m_grid->StructureList(), 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(titleBar, 0, wxEXPAND);
    top->Add(body, 1, wxEXPAND | wxTOP, 4);
    SetSizer(top);

    Bind(wxEVT_CHAR_HOOK, &COrlentasheetWnd::OnCharHook, this);
    BindCommands();
    // Workbooks dropped on the sheet start the mapped Excel import; the import dialogs show over it.
    DragAcceptFiles(true);
    Bind(wxEVT_DROP_FILES, [this](wxDropFilesEvent& e) {
        std::vector<std::string> paths;
        for (int i = 0; i < e.GetNumberOfFiles(); ++i)
            paths.push_back(e.GetFiles()[i].utf8_string());
        m_sheet.OnDropFiles(paths);
    });
    InstallImportDialogs(this);
    RefreshControls();
}

void COrlentasheetWnd::BindCommands()
{
    auto find = [this] {
        m_sheet.PluGrid().SetFindCriteria(
            {m_pluFrom->GetValue().utf8_string(), m_pluTo->GetValue().utf8_string(),
             m_nameFilter->GetValue().utf8_string(), m_groupFilter->GetValue().utf8_string()});
    };
    // Every command of the sheet's buttons and of the list commands below starts as the exports'
    // commands do: the value being typed ends into its item first.
    auto command = [this](CommandItems items, auto run) {
        return [this, items, run](wxCommandEvent&) {
            m_sheet.BeginCommand(items);
            run();
        };
    };
    m_find->Bind(wxEVT_BUTTON, command(CommandItems::AsEdited, [this, find] {
                     find();
                     m_sheet.OnFindPlu();
                 }));
    m_add->Bind(wxEVT_BUTTON, command(CommandItems::AsEdited, [this] { m_sheet.OnAddPlu(); }));
    m_rangeButton->Bind(wxEVT_BUTTON, command(CommandItems::CheckedBefore, [this] {
                            m_sheet.OnSelectRange(m_rangeFrom->GetValue().utf8_string(),
                                                  m_rangeTo->GetValue().utf8_string());
                        }));
    auto deletePlu = command(CommandItems::CheckedBefore, [this, find] {
        find(); // the refill after a local delete uses the current find controls
        m_sheet.OnDeletePlu(m_sheet.DeleteInScale());
    });
    m_delete->Bind(wxEVT_BUTTON, deletePlu);
    m_deleteInScale->Bind(wxEVT_CHECKBOX,
                          [this](wxCommandEvent&) { m_sheet.SetDeleteInScale(m_deleteInScale->GetValue()); });
    m_deleteAll->Bind(wxEVT_BUTTON, command(CommandItems::CheckedBefore,
                                            [this] { m_sheet.OnDeleteAll(m_sheet.DeleteInScale()); }));
    m_direction->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        m_sheet.CellEditing().SetEnterDirection(m_direction->GetSelection());
    });
    // The transfers' status dialogs, modal over this window.
    m_transferDialogs = std::make_unique<CTransferDialogsWnd>(this);
    m_sheet.SetTransferDialogs(m_transferDialogs.get());
    // The list commands of the host's menu, forwarded to this window under the frame's id mapping:
    // 32776 and 32790 add an item, 32777 and 32778 delete the checked ones. They are handled here
    // and go no further up (the frame's own 32776 is Download).
    using plat::wx::WxId;
    for (int id : {32776, 32790})
        Bind(wxEVT_MENU, command(CommandItems::AsEdited, [this] { m_sheet.OnAddPlu(); }), WxId(id));
    for (int id : {32777, 32778})
        Bind(wxEVT_MENU, deletePlu, WxId(id));
    m_sheet.PluGrid().onInhibitChanged = [this](bool inhibit) {
        m_grid->ShowInhibitView(inhibit);
        for (wxWindow* w : std::initializer_list<wxWindow*>{m_find, m_add, m_delete})
            w->Enable(!inhibit);
    };
}

COrlentasheetWnd::~COrlentasheetWnd()
{
    m_sheet.SetTransferDialogs(nullptr);
    m_sheet.PluGrid().onInhibitChanged = nullptr;
    InstallImportDialogs(nullptr);
}

wxListCtrl* COrlentasheetWnd::ItemGrid() const
{
    return m_grid;
}

wxListCtrl* COrlentasheetWnd::ScaleListCtrl() const
{
    return m_scaleList;
}

void COrlentasheetWnd::OnCharHook(wxKeyEvent& event)
{
    // Enter and Escape close nothing here.
    if (event.GetKeyCode() == WXK_ESCAPE)
        return;
    event.Skip();
}

void COrlentasheetWnd::SetFrameTitle(const std::string& title)
{
    if (wxWindow* top = wxGetTopLevelParent(GetParent()))
        top->SetLabel(W(title));
}

void COrlentasheetWnd::ShowDeleteInScale(bool on)
{
    m_deleteInScale->SetValue(on);
}

void COrlentasheetWnd::RefreshControls()
{
    auto text = [this](wxWindow* w) {
        if (!w)
            return;
        w->SetLabel(W(m_sheet.ControlText(w->GetId())));
        w->InvalidateBestSize();
        w->SetInitialSize(wxDefaultSize); // the new text's size, in the control's own font
        if (w->GetParent() != this)
            w->GetParent()->Layout(); // the header bars
    };
    for (wxWindow* w :
         std::initializer_list<wxWindow*>{m_title, m_findTitle, m_editTitle, m_pluLabel, m_nameLabel,
                                          m_directionLabel, m_find, m_add, m_delete, m_deleteInScale})
        text(w);
    if (!m_sheet.ControlText(IDC_RANGE_BUTTON).empty())
        text(m_rangeButton);
    for (wxWindow* w :
         std::initializer_list<wxWindow*>{m_groupFilter, m_rangeFrom, m_rangeTo, m_rangeButton, m_rangeDash})
        w->Show(m_sheet.IsControlVisible(w->GetId()));

    const std::vector<std::string>& groups = m_sheet.GroupFilterEntries();
    if (m_groupFilter->GetCount() != groups.size()) {
        m_groupFilter->Clear();
        for (const std::string& g : groups)
            m_groupFilter->Append(W(g));
        if (!groups.empty())
            m_groupFilter->SetSelection(0);
    }
    const std::vector<std::string>& directions = m_sheet.DirectionEntries();
    if (m_direction->GetCount() != directions.size()) {
        m_direction->Clear();
        for (const std::string& d : directions)
            m_direction->Append(W(d));
        if (directions.size() > 1) {
            m_direction->SetSelection(1); // "Right"
            m_sheet.CellEditing().SetEnterDirection(1);
        }
    }
    Layout();
    Refresh();
}

void COrlentasheetWnd::ShowRows()
{
    m_grid->Rebuild();
}

void COrlentasheetWnd::HideCellEditors()
{
    m_grid->SyncEditors();
}

void COrlentasheetWnd::LayoutSheet()
{
    // The sheet fills the host view.
    SetSize(0, 0, GetParent()->GetClientSize().GetWidth(), GetParent()->GetClientSize().GetHeight());
    Layout();
    Refresh();
}

void COrlentasheetWnd::PumpMessages()
{
    // Paint and the progress dialog's own events, at most every 50 ms; every other window is
    // disabled meanwhile, so no command of the host or the sheet can start inside the loop.
    // The interval counts from the end of the last pump: a pump that itself takes longer than the
    // interval must not run again after every row.
    if (std::chrono::steady_clock::now() - m_lastPump < kPumpInterval)
        return;
    ShowPendingProgress();
    // Inside a loop with progress every window but the percent window is disabled once, at the
    // first pump, for the rest of the loop (disabling and enabling them at every pump repaints them
    // all each time); a window that comes up later (the percent window) stays enabled.
    if (!m_disabler && (m_progressPending || m_progress))
        m_disabler =
            std::make_unique<wxWindowDisabler>(m_transferDialogs ? m_transferDialogs->PercentWnd() : nullptr);
    if (m_disabler)
        wxTheApp->Yield(true); // the other windows stay disabled until EndProgress
    else
        wxSafeYield(m_transferDialogs ? m_transferDialogs->PercentWnd() : nullptr, true);
    m_lastPump = std::chrono::steady_clock::now();
}

void COrlentasheetWnd::BeginWaitCursor()
{
    if (m_waitDepth++ == 0)
        wxBeginBusyCursor();
}

void COrlentasheetWnd::EndWaitCursor()
{
    if (m_waitDepth > 0 && --m_waitDepth == 0)
        wxEndBusyCursor();
}

namespace {

void ReportPercent(ICommProgressSink* window, int code, int value)
{
    CommStatusRecord r;
    r.nCode = code;
    r.nValue = value;
    window->OnProgress(COMM_PROGRESS_PERCENT, r);
}

} // namespace

// The long loops of the sheet show the editor's percent window (its title, then the percentage);
// it hides itself shortly after the loop ends.
void COrlentasheetWnd::ShowProgress(const std::string& text)
{
    // The grid is not repainted while the loop runs (its rows change under it, and a repaint of a
    // full grid at every pump costs more than the loop); it is painted once when the loop ends.
    if (m_grid && !m_gridFrozen) {
        m_grid->Freeze();
        m_gridFrozen = true;
    }
    m_lastPump = m_progressStart = std::chrono::steady_clock::now();
    m_lastPercent = -1;
    m_progress = nullptr;
    m_progressTitle = text;
    m_progressPending = true;
}

void COrlentasheetWnd::ShowPendingProgress()
{
    // The percent window comes up once the loop has run for a quarter of a second: a short loop
    // ends before the window would be seen.
    if (!m_progressPending || std::chrono::steady_clock::now() - m_progressStart < kProgressDelay)
        return;
    m_progressPending = false;
    m_progress = m_transferDialogs ? m_transferDialogs->PercentWindow(m_progressTitle) : nullptr;
    if (m_progress)
        ReportPercent(m_progress, COMM_CODE_START, 100);
}

void COrlentasheetWnd::StepProgress(int percent)
{
    ShowPendingProgress();
    percent = std::clamp(percent, 0, 99);
    if (m_progress && percent != m_lastPercent) {
        m_lastPercent = percent;
        ReportPercent(m_progress, COMM_CODE_STEP, percent);
    }
}

void COrlentasheetWnd::EndProgress()
{
    m_progressPending = false;
    if (m_progress) {
        ReportPercent(m_progress, COMM_CODE_DONE, 100);
        m_progress = nullptr;
    }
    m_disabler.reset();
    if (m_grid && m_gridFrozen) {
        m_gridFrozen = false;
        m_grid->Thaw();
    }
}

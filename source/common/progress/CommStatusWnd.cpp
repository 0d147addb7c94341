/*
 * Shows a transfer model in a dialog. The constructor builds the controls of both layouts, and
 * Begin, which takes effect once, fills the list, starts the timer and then the model. After that
 * each 50 ms tick compares the model's revision with the last one drawn and copies texts, bar and
 * rows when they differ. List rows are appended in Begin alone, so scales have to be in the model
 * before the dialog opens. The button and the window's close request share one path, which stops
 * the timer, cancels the model and closes.
 */
#include "common/progress/CommStatusWnd.h"

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/dc.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// The Count column: the text centred, red for a failed row (its value starts with kFailedMark).
const wxString kFailedMark = "\x01";

// The failure flag travels inside the cell's string, so the column needs no second value; Render
// drops it before drawing.
class CountRenderer : public wxDataViewCustomRenderer {
public:
    CountRenderer() : wxDataViewCustomRenderer("string", wxDATAVIEW_CELL_INERT, wxALIGN_CENTER) {}
    bool SetValue(const wxVariant& value) override
    {
        m_text = value.GetString();
        return true;
    }
    bool GetValue(wxVariant& value) const override
    {
        value = m_text;
        return true;
    }
    wxSize GetSize() const override { return GetTextExtent(m_text); }
    bool Render(wxRect rect, wxDC* dc, int state) override
    {
        if (!m_text.StartsWith(kFailedMark)) {
            RenderText(m_text, 0, rect, dc, state);
            return true;
        }
        dc->SetTextForeground(*wxRED);
        dc->DrawLabel(m_text.Mid(1), rect, wxALIGN_CENTER);
        return true;
    }

private:
    wxString m_text;
};

} // namespace

CCommStatusWnd::CCommStatusWnd(wxWindow* parent, CCommStatusModel& model, int mode, int total,
                               int forcedOneBar)
    : wxDialog(parent, wxID_ANY, "PLU Download", wxDefaultPosition, wxSize(560, 360)), m_model(model),
      m_mode(mode), m_total(total), m_forcedOneBar(forcedOneBar), m_timer(this)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_status = new wxStaticText(this, 1028, "", wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    m_bar = new wxGauge(this, 1027, 100);
    m_counter = new wxTextCtrl(this, 6039, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY | wxTE_CENTRE);
    m_list = new wxDataViewListCtrl(this, 6116, wxDefaultPosition, wxSize(-1, 200),
                                    wxDV_ROW_LINES | wxDV_HORIZ_RULES | wxDV_VERT_RULES);
    m_list->AppendTextColumn("No", wxDATAVIEW_CELL_INERT, 28, wxALIGN_CENTER);
    m_list->AppendTextColumn("ID", wxDATAVIEW_CELL_INERT, 40, wxALIGN_CENTER);
    m_list->AppendTextColumn("Scale", wxDATAVIEW_CELL_INERT, 110, wxALIGN_CENTER);
    m_list->AppendProgressColumn("Progress", wxDATAVIEW_CELL_INERT, 200);
    // The 4 is the value index this column reads; UpdateFromModel writes the count there and the
    // percentage to 3.
    m_list->AppendColumn(new wxDataViewColumn("Count", new CountRenderer, 4, 150, wxALIGN_CENTER), "string");
    m_button = new wxButton(this, wxID_CANCEL, "Cancel");
    sizer->Add(m_status, 0, wxEXPAND | wxALL, 8);
    sizer->Add(m_bar, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    sizer->Add(m_counter, 0, wxEXPAND | wxALL, 8);
    sizer->Add(m_list, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
    sizer->Add(m_button, 0, wxALIGN_CENTER | wxALL, 8);
    SetSizer(sizer);
    Bind(wxEVT_BUTTON, &CCommStatusWnd::OnButton, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
        wxCommandEvent e;
        OnButton(e);
    });
    Bind(wxEVT_TIMER, &CCommStatusWnd::OnTimer, this);
    CentreOnParent();
}

CCommStatusWnd::~CCommStatusWnd()
{
    m_timer.Stop();
}

void CCommStatusWnd::Begin()
{
    if (m_begun)
        return;
    m_begun = true;
    for (std::size_t i = 0; i < m_model.Rows().size(); ++i) {
        const CommStatusRow& r = m_model.Rows()[i];
        wxVector<wxVariant> values;
        values.push_back(wxVariant(wxString::Format("%d", int(i) + 1)));
        values.push_back(wxVariant(wxString::Format("%d", r.scaleNo)));
        values.push_back(wxVariant(wxString::FromUTF8(r.ip)));
        values.push_back(wxVariant(0L));
        values.push_back(wxVariant(wxString()));
        m_list->AppendItem(values);
    }
    m_timer.Start(50);
    // The timer already runs here because Start calls the owner before it returns.
    m_model.Start(m_mode, m_total, m_forcedOneBar);
    UpdateFromModel();
}

void CCommStatusWnd::StartShown()
{
    Show();
    Begin();
}

int CCommStatusWnd::ShowModal()
{
    // wxDialog::ShowModal blocks until the dialog ends, so Begin is queued and runs inside the
    // modal loop; called directly, it would start the transfer before the dialog is up.
    CallAfter([this] { Begin(); });
    return wxDialog::ShowModal();
}

void CCommStatusWnd::UpdateFromModel()
{
    // m_shown begins at the largest unsigned value and the model's revision at 0, so the first
    // call draws.
    if (m_shown == m_model.Revision())
        return;
    m_shown = m_model.Revision();
    SetTitle(wxString::FromUTF8(m_model.Title()));
    const bool list = m_model.GetLayout() == CCommStatusModel::kList;
    const std::string note = m_model.EndNote();
    m_status->SetLabel(wxString::FromUTF8(note.empty() ? m_model.Status() : m_model.Status() + "\n" + note));
    m_counter->ChangeValue(wxString::FromUTF8(m_model.Counter()));
    m_button->SetLabel(wxString::FromUTF8(m_model.Button()));
    m_list->Show(list && !m_model.MessageOnly());
    m_bar->Show(!list && !m_model.MessageOnly());
    m_counter->Show(!m_model.MessageOnly());
    // A range of 0 becomes 1 for the gauge, and the value is capped because a gauge does not
    // accept one above its range.
    m_bar->SetRange(std::max(1, m_model.BarRange()));
    m_bar->SetValue(std::min(m_model.Bar(), m_model.BarRange()));
    const auto& rows = m_model.Rows();
    for (unsigned i = 0; i < rows.size() && i < static_cast<unsigned>(m_list->GetItemCount()); ++i) {
        const CommStatusRow& r = rows[i];
        // Multiplying first keeps the fraction: bar 3 of 8 gives 300 / 8 = 37, while 3 / 8 would
        // give 0. A row without items shows 0.
        const long percent = r.total > 0 ? long(r.bar) * 100 / r.total : 0;
        m_list->SetValue(wxVariant(percent), i, 3);
        const wxString count = wxString::FromUTF8(r.count);
        m_list->SetValue(wxVariant(r.failed ? kFailedMark + count : count), i, 4);
    }
    Layout();
}

void CCommStatusWnd::OnTimer(wxTimerEvent&)
{
    UpdateFromModel();
}

void CCommStatusWnd::OnButton(wxCommandEvent&)
{
    m_timer.Stop();
    m_model.Cancel();
    // EndModal is valid only while ShowModal runs; a dialog opened by StartShown is just hidden
    // and still has to be destroyed by its creator.
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Hide();
}

#pragma once
// CScaleListWnd: the sheet's scale list (control 6043), a report list with check boxes over the
// scale-list model (CScaleList): the columns check, ID, IP/Name and the status picture (twelve
// pictures of 24 x 16 drawn here), three hidden columns with the address and model. Only scales of
// kind S keep a check mark.
#include <wx/listctrl.h>

class CScaleList;

class CScaleListWnd : public wxListCtrl {
public:
    CScaleListWnd(wxWindow* parent, CScaleList& model);
    ~CScaleListWnd() override;
    void Rebuild();

private:
    void UpdateRow(int row);

    CScaleList& m_model;
    bool m_updating = false;
};

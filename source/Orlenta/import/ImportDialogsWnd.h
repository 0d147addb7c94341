#pragma once
// The wx views of the import dialogs: the column mapping dialogs 6003 (CJDlgSelectImportWnd) and
// 6004 (CImportDlg17Wnd), the style chooser 6016 and the field picker 129 (CTxtParseWnd). Each
// shows its core and forwards the user's input to it; InstallImportDialogs makes the imports show
// them.
#include "Orlenta/import/ExcelImport.h"
#include "Orlenta/import/TextImport.h"
#include "Orlenta/import/TxtParse.h"

#include <wx/dialog.h>

#include <vector>

class wxChoice;
class wxListBox;
class wxListCtrl;
class wxTextCtrl;
class wxComboBox;
class wxPanel;
class wxStaticText;
class wxSpinButton;

// Makes the imports show their dialogs over `parent` (nullptr: no dialogs, the prompts answer).
void InstallImportDialogs(wxWindow* parent);
// Shows dialog 6015 over `parent`; true on OK.
bool ShowTextImportSettings(wxWindow* parent, CDlgTextImportSet& core);

class CJDlgSelectImportWnd : public wxDialog {
public:
    CJDlgSelectImportWnd(wxWindow* parent, CJDlgSelectImport& core, const std::string& title);
    void Refresh();

private:
    CJDlgSelectImport& m_core;
    wxChoice* m_sheets = nullptr;
    wxListBox* m_columns = nullptr;
    wxListCtrl* m_items = nullptr;
};

class CImportDlg17Wnd : public wxDialog {
public:
    CImportDlg17Wnd(wxWindow* parent, CImportDlg17& core);
    void Refresh();

private:
    CImportDlg17& m_core;
    wxChoice* m_sheets = nullptr;
    wxStaticText* m_labels[CImportDlg17::kItems] = {};
    wxChoice* m_lists[CImportDlg17::kItems] = {};
};

class CDlgKorImportChkWnd : public wxDialog {
public:
    CDlgKorImportChkWnd(wxWindow* parent, CDlgKorImportChk& core);
};

// Dialog 6012: the match rules.
class CDlgMatchWnd : public wxDialog {
public:
    CDlgMatchWnd(wxWindow* parent, CDlgMatch& core);
    void Refresh();

private:
    CDlgMatch& m_core;
    wxChoice* m_field = nullptr;
    wxTextCtrl* m_source = nullptr;
    wxTextCtrl* m_replace = nullptr;
    wxListCtrl* m_rules = nullptr;
};

// Dialog 6015: the text import configuration.
class CDlgTextImportSetWnd : public wxDialog {
public:
    CDlgTextImportSetWnd(wxWindow* parent, CDlgTextImportSet& core);
};

class CTxtParseWnd : public wxDialog {
public:
    CTxtParseWnd(wxWindow* parent, CTxtParse& core);
    void Refresh();

    // Where the ruler draws each character of the sample line (pixels from its left edge).
    std::vector<int> RulerPlaces() const;

private:
    void PaintRuler();
    CTxtParse& m_core;
    wxComboBox* m_startRow = nullptr;
    wxTextCtrl* m_sample = nullptr;
    wxPanel* m_ruler = nullptr;
    wxStaticText* m_name = nullptr;
    wxStaticText* m_select = nullptr;
    wxStaticText* m_start = nullptr;
    wxStaticText* m_end = nullptr;
    wxListCtrl* m_fields = nullptr;
};

#pragma once
// COrlentasheetWnd: the editor sheet's window, a wx panel inside the host view. It shows what the
// core (COrlentasheet) decides — control texts, the item rows, the titles — and forwards the
// user's commands to it. The header bars carry the title in white and the group titles in dark
// blue; Enter and Escape never close anything.
#include "Orlenta/sheet/SheetView.h"

#include <chrono>
#include <memory>
#include <string>
#include <wx/panel.h>
#include <wx/utils.h>

class COrlentasheet;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxListCtrl;
class ICommProgressSink;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;
class CPluGridWnd;
class CScaleListWnd;
class CTransferDialogsWnd;

class COrlentasheetWnd : public wxPanel {
public:
    COrlentasheetWnd(wxWindow* parent, COrlentasheet& sheet);
    ~COrlentasheetWnd() override;

    // What the core asks of its window (ISheetView, through CreateOrlentasheetWnd's adapter).
    void SetFrameTitle(const std::string& title);
    void RefreshControls();
    void ShowRows();
    void HideCellEditors();
    void LayoutSheet();
    void PumpMessages();
    void BeginWaitCursor();
    void EndWaitCursor();
    void ShowProgress(const std::string& text);
    void StepProgress(int percent);
    void EndProgress();
    void ShowDeleteInScale(bool on);

    wxListCtrl* ItemGrid() const;
    wxListCtrl* ScaleListCtrl() const;

private:
    void OnCharHook(wxKeyEvent& event);
    void BindCommands();

    COrlentasheet& m_sheet;
    wxStaticText* m_title = nullptr;
    wxStaticText* m_findTitle = nullptr;
    wxStaticText* m_editTitle = nullptr;
    wxStaticText* m_pluLabel = nullptr;
    wxStaticText* m_nameLabel = nullptr;
    wxStaticText* m_directionLabel = nullptr;
    wxStaticText* m_rangeDash = nullptr;
    wxTextCtrl* m_pluFrom = nullptr;
    wxTextCtrl* m_pluTo = nullptr;
    wxTextCtrl* m_nameFilter = nullptr;
    wxTextCtrl* m_rangeFrom = nullptr;
    wxTextCtrl* m_rangeTo = nullptr;
    wxComboBox* m_groupFilter = nullptr;
    wxChoice* m_direction = nullptr;
    wxButton* m_find = nullptr;
    wxButton* m_add = nullptr;
    wxButton* m_delete = nullptr;
    wxButton* m_deleteAll = nullptr;
    std::unique_ptr<CTransferDialogsWnd> m_transferDialogs;
    wxButton* m_imageDownload = nullptr;
    wxButton* m_rangeButton = nullptr;
    wxCheckBox* m_deleteInScale = nullptr;
    CScaleListWnd* m_scaleList = nullptr;
    CPluGridWnd* m_grid = nullptr;
    ICommProgressSink* m_progress = nullptr; // the percent window while a long loop runs
    int m_waitDepth = 0;
    int m_lastPercent = -1;
    static constexpr std::chrono::milliseconds kPumpInterval{50};
    static constexpr std::chrono::milliseconds kProgressDelay{250};
    void ShowPendingProgress();
    bool m_gridFrozen = false;      // the grid is frozen from ShowProgress to EndProgress
    bool m_progressPending = false; // ShowProgress called, the percent window not shown yet
    std::string m_progressTitle;
    std::chrono::steady_clock::time_point m_progressStart{};
    std::unique_ptr<wxWindowDisabler> m_disabler; // the other windows, from ShowProgress to EndProgress
    std::chrono::steady_clock::time_point m_lastPump{};
};

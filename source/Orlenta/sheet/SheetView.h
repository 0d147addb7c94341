#pragma once
// ISheetView: what the editor sheet's core asks of its window. The wx panel (OrlentasheetWnd)
// implements it; without a window (tests, benchmarks) the core runs with none, and every call that
// would reach a window does nothing.
#include <memory>
#include <string>

class COrlentasheet;

class ISheetView {
public:
    virtual ~ISheetView() = default;

    // The caption of the host's top-level window.
    virtual void SetFrameTitle(const std::string& title) = 0;
    // Control texts, visibility and the sheet title changed: show them again.
    virtual void RefreshControls() = 0;
    // The field definitions or the rows changed: rebuild the item grid's columns and rows.
    virtual void ShowRows() = 0;
    // Hides the in-place editors of the grid.
    virtual void HideCellEditors() = 0;
    // Fills the host view and lays the controls out.
    virtual void LayoutSheet() = 0;

    // Long loops (the save) keep the window painted: the view dispatches what is pending, throttled,
    // and lets nothing re-enter the editor's commands meanwhile.
    virtual void PumpMessages() = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;

    // The progress of a long operation (the save): start with a text, steps with a percentage, end.
    virtual void ShowProgress(const std::string& text) = 0;
    virtual void StepProgress(int percent) = 0;
    virtual void EndProgress() = 0;

    // The "Delete in Scale" box shows this state.
    virtual void ShowDeleteInScale(bool on) { (void)on; }
};

// Makes the sheet's wx panel inside the host view's window (a wxWindow*); defined by the wx side
// (OrlentasheetWnd.cpp).
std::unique_ptr<ISheetView> CreateOrlentasheetWnd(COrlentasheet& sheet, void* hostWindow);

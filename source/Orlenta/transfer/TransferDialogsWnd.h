#pragma once
// CTransferDialogsWnd: the transfer engine's dialogs in wx: the status dialog (CCommStatusWnd over a
// CCommStatusModel with the editor's [PLU_TRANS] captions), run modally, or shown without waiting when
// asked (a caller that drives its own loop); the modeless percent window (CCommProgressWnd over a
// CCommProgressModel), made once and shown over the parent whenever work inside the editor asks for it.
#include "Orlenta/transfer/TransferEngine.h"
#include "common/progress/CommStatusModel.h"

#include <memory>

class wxWindow;
class CCommProgressWnd;
class CCommStatusWnd;

class CTransferDialogsWnd : public ITransferDialogs {
public:
    explicit CTransferDialogsWnd(wxWindow* parent, bool modal = true);
    ~CTransferDialogsWnd() override;
    void RunStatusDialog(const StatusDialogSetup& setup, CTransferEngine& owner) override;
    ITransferProgress* PercentWindow(const std::string& title) override;
    // The status dialog shown now (the last one when not modal); null when none.
    CCommStatusWnd* Current() const { return m_window; }
    const CCommStatusModel* Model() const { return m_model.get(); }
    // The percent window (made by the first PercentWindow); null before.
    CCommProgressWnd* PercentWnd() const { return m_percentWindow; }
    const CCommProgressModel& PercentModel() const { return m_percent; }

private:
    wxWindow* m_parent;
    bool m_modal;
    std::unique_ptr<CCommStatusModel> m_model;
    CCommStatusWnd* m_window = nullptr;
    CCommProgressModel m_percent;
    CCommProgressWnd* m_percentWindow = nullptr;
};

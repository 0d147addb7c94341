#pragma once
// CTransferDialogsWnd: the transfer engine's dialogs in wx: the status dialog (CCommStatusWnd over a
// CCommStatusModel with the editor's [PLU_TRANS] captions), run modally, or shown without waiting when
// asked (a caller that drives its own loop); the percent window's model.
#include "Orlenta/transfer/TransferEngine.h"
#include "common/progress/CommStatusModel.h"

#include <memory>

class wxWindow;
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

private:
    wxWindow* m_parent;
    bool m_modal;
    std::unique_ptr<CCommStatusModel> m_model;
    CCommStatusWnd* m_window = nullptr;
    CCommProgressModel m_percent;
};

/*
 * Shows one status window per operation over a fresh model, and one percent window that is built
 * once and then reused. The status window's notices go straight back to the engine that asked for
 * it, so that engine has to outlive the window.
 */
#include "Orlenta/transfer/TransferDialogsWnd.h"

#include "common/progress/CommProgressWnd.h"
#include "common/progress/CommStatusWnd.h"

CTransferDialogsWnd::CTransferDialogsWnd(wxWindow* parent, bool modal) : m_parent(parent), m_modal(modal)
{
}

CTransferDialogsWnd::~CTransferDialogsWnd()
{
    if (m_window)
        m_window->Destroy();
    if (m_percentWindow)
        m_percentWindow->Destroy();
}

void CTransferDialogsWnd::RunStatusDialog(const StatusDialogSetup& setup, CTransferEngine& owner)
{
    // A window shown without waiting may be left from the last run. It goes first, because it was
    // built over the model that is replaced next.
    if (m_window) {
        m_window->Destroy();
        m_window = nullptr;
    }
    m_model = std::make_unique<CCommStatusModel>();
    const std::string root = setup.rootPath, country = setup.country;
    m_model->SetCaptions([root, country](const std::string& key, const std::string& def) {
        return ReadOrlentaCaption(root, country, "PLU_TRANS", key, def);
    });
    for (const auto& [ip, scaleNo] : setup.scales)
        m_model->AddScale(ip, scaleNo);
    m_model->SetOwner(
        [&owner](int notify, ICommProgressSink* dialog) { owner.OnTransferNotify(notify, dialog); });
    m_window = new CCommStatusWnd(m_parent, *m_model, setup.mode, setup.total, setup.forcedOneBar);
    if (!m_modal) {
        m_window->StartShown();
        return;
    }
    m_window->ShowModal();
    m_window->Destroy();
    m_window = nullptr;
}

ITransferProgress* CTransferDialogsWnd::PercentWindow(const std::string& title)
{
    // Assigned in place, so the model's address, and a pointer returned earlier, stay valid.
    m_percent = CCommProgressModel();
    m_percent.SetTitle(title);
    if (!m_percentWindow)
        m_percentWindow = new CCommProgressWnd(m_parent, m_percent);
    m_percentWindow->StartShown();
    return &m_percent;
}

#pragma once
// The "MV2600 Program Update" dialog (wx) over CDlgMV26Update (DlgMV26Update.h). A text field that
// takes an address stands in for the address control.
#include "main/ftp/DlgMV26Update.h"
#include "main/ftp/FtpDialogWnd.h"

#include <memory>

class wxButton;
class wxGauge;
class wxStaticText;
class wxTextCtrl;

class CDlgMV26UpdateWnd : public CFtpDialogWnd {
public:
    CDlgMV26UpdateWnd(wxWindow* parent, std::unique_ptr<CDlgMV26Update> core);
    ~CDlgMV26UpdateWnd() override;
    CDlgMV26Update& Core() { return *m_core; }
    void ShowState() override;

private:
    std::unique_ptr<CDlgMV26Update> m_core;
    wxTextCtrl* m_folder = nullptr;
    wxButton* m_browse = nullptr;
    wxButton* m_download = nullptr;
    wxStaticText* m_count = nullptr;
    wxTextCtrl* m_address = nullptr;
    wxGauge* m_progress = nullptr;
    wxTextCtrl* m_user = nullptr;
    wxTextCtrl* m_password = nullptr;
};

/*
 * Ties the picture core to its controls: the window owns the core, and ShowState copies the core's
 * state to the screen.
 */
#pragma once
// The "Picture" dialog (wx) over CDlgPicture (DlgPicture.h).
#include "main/ftp/DlgPicture.h"
#include "main/ftp/FtpDialogWnd.h"

#include <memory>

class wxButton;
class wxListCtrl;
class wxTextCtrl;
class CFtpScaleListWnd;

class CDlgPictureWnd : public CFtpDialogWnd {
public:
    CDlgPictureWnd(wxWindow* parent, std::unique_ptr<CDlgPicture> core);
    ~CDlgPictureWnd() override;
    CDlgPicture& Core() { return *m_core; }
    void ShowState() override;

private:
    std::unique_ptr<CDlgPicture> m_core;
    // This and the pointers below are child windows; wx deletes them with the dialog.
    CFtpScaleListWnd* m_list = nullptr;
    wxListCtrl* m_pictures = nullptr;
    wxTextCtrl* m_path = nullptr;
    wxButton* m_browse = nullptr;
    wxButton* m_download = nullptr;
};

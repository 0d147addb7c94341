#pragma once
// The "Picture" dialog (wx) over CDlgPicture (DlgPicture.h).
#include "main/ftp/DlgPicture.h"

#include <memory>
#include <wx/dialog.h>

class wxButton;
class wxListCtrl;
class wxTextCtrl;
class CFtpScaleListWnd;

class CDlgPictureWnd : public wxDialog {
public:
    CDlgPictureWnd(wxWindow* parent, std::unique_ptr<CDlgPicture> core);
    ~CDlgPictureWnd() override;
    CDlgPicture& Core() { return *m_core; }
    void ShowState();

private:
    void OnCloseWindow(wxCloseEvent& event);
    void EndDialog();

    std::unique_ptr<CDlgPicture> m_core;
    CFtpScaleListWnd* m_list = nullptr;
    wxListCtrl* m_pictures = nullptr;
    wxTextCtrl* m_path = nullptr;
    wxButton* m_browse = nullptr;
    wxButton* m_download = nullptr;
};

#pragma once
// The "Movie Download" dialog (wx) over CDlgMovie (DlgMovie.h). An activity indicator stands in
// for the status animation while a batch runs.
#include "main/ftp/DlgMovie.h"
#include "main/ftp/FtpDialogWnd.h"

#include <memory>

class wxActivityIndicator;
class wxButton;
class wxStaticText;
class wxTextCtrl;
class CFtpScaleListWnd;

class CDlgMovieWnd : public CFtpDialogWnd {
public:
    // The core is set up (scales, login, options, captions) before the window is made.
    CDlgMovieWnd(wxWindow* parent, std::unique_ptr<CDlgMovie> core);
    ~CDlgMovieWnd() override;
    CDlgMovie& Core() { return *m_core; }
    void ShowState() override;

private:
    std::unique_ptr<CDlgMovie> m_core;
    CFtpScaleListWnd* m_list = nullptr;
    wxTextCtrl* m_path = nullptr;
    wxButton* m_browse = nullptr;
    wxButton* m_download = nullptr;
    wxActivityIndicator* m_animation = nullptr;
    wxStaticText* m_progress = nullptr;
};

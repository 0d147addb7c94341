/*
 * Builds the core for the requested kind, fills it, and gives it to a window on the stack that
 * blocks in ShowModal. When the dialog ends, window and core are destroyed together before the
 * function returns.
 */
#include "main/ftp/FtpDialogsWnd.h"

#include "main/ftp/DlgMV26UpdateWnd.h"
#include "main/ftp/DlgMovieWnd.h"
#include "main/ftp/DlgPictureWnd.h"

void RunFtpDialogWnd(wxWindow* parent, FtpDialogKind kind, const std::vector<ScaleNetInfo>& scales,
                     const std::string& user, const std::string& password, const std::string& captionFile,
                     const FtpOptions& options)
{
    const int count = static_cast<int>(scales.size());
    switch (kind) {
    case FtpDialogKind::Movie: {
        auto core = std::make_unique<CDlgMovie>();
        core->SetScaleList(scales.data(), count);
        core->SetFtpLogin(user, password);
        core->SetFtpOptions(options);
        core->SetCaptionFile(captionFile);
        CDlgMovieWnd dlg(parent, std::move(core));
        dlg.ShowModal();
        break;
    }
    case FtpDialogKind::Picture: {
        auto core = std::make_unique<CDlgPicture>();
        // All settings go in before the window is made, because its constructor initialises the
        // core, which builds the rows and reads the captions then. An empty list passes a count of
        // 0 and leads to the "Scale is not found!" box.
        core->SetScaleList(scales.data(), count);
        core->SetFtpLogin(user, password);
        core->SetFtpOptions(options);
        core->SetCaptionFile(captionFile);
        CDlgPictureWnd dlg(parent, std::move(core));
        dlg.ShowModal();
        break;
    }
    case FtpDialogKind::ProgramUpdate: {
        auto core = std::make_unique<CDlgMV26Update>();
        core->SetFtpOptions(options);
        CDlgMV26UpdateWnd dlg(parent, std::move(core));
        dlg.ShowModal();
        break;
    }
    }
}

#pragma once
// Runs one of the FTP dialogs modally, as the view's FTP commands ask (the view's FTP dialog hook):
// the movie and picture dialogs with the scale list and the FTP login, the program update dialog
// without them.
#include "common/include/ScaleNetInfo.h"
#include "main/ftp/FtpScaleList.h"
#include "main/view/VRKmgrView.h"

#include <string>
#include <vector>

class wxWindow;

void RunFtpDialogWnd(wxWindow* parent, FtpDialogKind kind, const std::vector<ScaleNetInfo>& scales,
                     const std::string& user, const std::string& password, const std::string& captionFile,
                     const FtpOptions& options = {});

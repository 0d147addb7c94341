// Picture Download and Movie Download from the real program's dialogs to the scales' FTP service: two
// FTP servers (pyftpdlib) on 127.0.0.2 and 127.0.0.3 sharing one port, which the program is pointed at
// through NORVALE_FTP_PORT (taken for loopback scales only). The user opens Transfer > Picture
// Download, checks both scales, browses for a picture and downloads it; then the same for a movie.
#include "main/frame/MenuCaptions.h"
#include "tests/e2e/RoadHarness.h"
#include "tests/peers/FtpPeer.h"

#include <wx/dialog.h>

namespace {

using namespace road;

wxDialog* FtpDialog()
{
    wxWindow* list = Find(1019);
    return list ? dynamic_cast<wxDialog*>(wxGetTopLevelParent(list)) : nullptr;
}

// The FTP dialog's scale list ("Status" is its last column).
wxListCtrl* FtpScales()
{
    return dynamic_cast<wxListCtrl*>(Find(1019));
}

bool RowsSay(const std::string& text)
{
    wxListCtrl* list = FtpScales();
    if (!list || list->GetItemCount() < 2)
        return false;
    for (long r = 0; r < 2; ++r)
        if (list->GetItemText(r, list->GetColumnCount() - 1).utf8_string() != text)
            return false;
    return true;
}

std::uintmax_t SizeOf(const std::string& path)
{
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

// Steps of one FTP dialog: open it, check both scales, browse for the file, download, wait until both
// scales have it whole, close.
void DialogSteps(std::vector<Step>& steps, const std::string& name, int command, const std::string& file,
                 const std::vector<std::string>& targets, const std::string& doneText)
{
    steps.push_back({name + ": open the dialog", nullptr, [command] { ChooseMenu(command); }});
    steps.push_back({name + ": the dialog lists both scales",
                     [] {
                         return FtpDialog() && FtpScales() && FtpScales()->GetItemCount() == 2 &&
                                FtpDialog()->IsShown();
                     },
                     [] {
                         CheckRow(FtpScales(), 0);
                         CheckRow(FtpScales(), 1);
                         ClickWindow(Find(1011)); // Browse: the prompt script names the file
                     }});
    steps.push_back({name + ": both scales checked and the file chosen",
                     [] { return FtpScales()->IsItemChecked(0) && FtpScales()->IsItemChecked(1); },
                     [] { ClickWindow(Find(1029)); }});
    const std::uintmax_t size = SizeOf(file);
    steps.push_back({name + ": both scales hold the file and the rows say so",
                     [targets, size, doneText] {
                         for (const std::string& t : targets)
                             if (SizeOf(t) != size)
                                 return false;
                         return RowsSay(doneText);
                     },
                     [name] {
                         wxtest::SavePicture(FtpDialog(), "road-" + name + ".png");
                         FtpDialog()->Close();
                     }});
    steps.push_back({name + ": the dialog closes", [] { return DialogsGone(); }, nullptr});
}

TEST(NorvaleRoadFtpTest, PictureAndMovieDownloadReachBothScales)
{
    Road road{Road::Link::Tcp, "CN"}; // the movie and picture commands are those of Chinese shops
    ASSERT_NO_FATAL_FAILURE(road.Prepare());

    nvtest::TempFolder& dir = road.Folder();
    FtpPeerGroup ftp;
    std::vector<FtpPeerOptions> options(2);
    options[0].host = road.Address(0);
    options[1].host = road.Address(1);
    for (std::size_t i = 0; i < 2; ++i) {
        options[i].root = dir.Path("ftp" + std::to_string(i));
        options[i].folders = {"picture", "movie"};
    }
    ASSERT_TRUE(ftp.Start(options)) << ftp.Error();
    nvtest::ScopedEnv port{"NORVALE_FTP_PORT", std::to_string(ftp.Port())};
    nvtest::ScopedEnv timeout{"NORVALE_FTP_TIMEOUT_MS", "15000"};

    const std::string picture = dir.Write("media/apple.jpg", std::string(20000, 'j'));
    const std::string movie = dir.Write("media/shop.avi", std::string(300000, 'm'));
    std::vector<Step> steps;
    steps.push_back({"the main window is up", [] { return ItemGrid() != nullptr; }, nullptr});
    DialogSteps(steps, "picture", ID_PICTURE_DOWNLOAD, picture,
                {options[0].root + "/picture/apple.jpg", options[1].root + "/picture/apple.jpg"}, "Complete");
    DialogSteps(steps, "movie", ID_MOVIE_DOWNLOAD, movie,
                {options[0].root + "/movie/shop.avi", options[1].root + "/movie/shop.avi"}, "Complete!");
    steps.push_back({"close the program", nullptr, [] { wxTheApp->GetTopWindow()->Close(); }});
    EXPECT_EQ(road.Run(std::move(steps), "file " + picture + "\nfile " + movie + "\n"), 0)
        << road.PromptLog();
}

} // namespace

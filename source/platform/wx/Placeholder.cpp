// A window that stands in for Norvale until the main program is built.
#include <wx/wx.h>

class PlaceholderApp : public wxApp {
public:
    bool OnInit() override
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Norvale", wxDefaultPosition, wxSize(640, 240));
        new wxStaticText(frame, wxID_ANY,
                         "Norvale's main program is not built yet.\n"
                         "The platform layer and its tests are in place.",
                         wxPoint(20, 20));
        frame->Show();
        return true;
    }
};
wxIMPLEMENT_APP(PlaceholderApp);

// A window that stands in for Norvale until the main program is built (scripts/run starts it).
#include <wx/wx.h>

class PlaceholderApp : public wxApp {
public:
    bool OnInit() override
    {
        // Nothing here is deleted by hand: wx destroys the frame when it is closed, and the panel
        // and texts go with their parent.
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Norvale", wxDefaultPosition, wxSize(640, 240));
        auto* panel = new wxPanel(frame);
        auto* title = new wxStaticText(panel, wxID_ANY, "Norvale");
        wxFont font = title->GetFont();
        font.SetPointSize(font.GetPointSize() * 2);
        font.MakeBold();
        title->SetFont(font);
        auto* text = new wxStaticText(panel, wxID_ANY,
                                      "The main program is not built yet.\n"
                                      "The platform layer and its tests are in place.");
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(title, 0, wxALL, 20);
        sizer->Add(text, 0, wxLEFT | wxRIGHT | wxBOTTOM, 20);
        panel->SetSizer(sizer);
        frame->Show();
        // False would end the program before the main loop starts.
        return true;
    }
};
wxIMPLEMENT_APP(PlaceholderApp);

// The toolkit's floor for the launch row of bench/compare: the least wx
// program with what a user waits for, an empty 900 by 600 frame shown,
// ended by Ctrl-Q through an application-wide filter as the program's own.
// Built by bench/compare_startup.sh with wx-config.
#include <wx/wx.h>

class FloorApp : public wxApp {
public:
    bool OnInit() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "Brevantoria floor", wxDefaultPosition,
                            wxSize(900, 600));
        // A frame without a child window gets no key events under GTK.
        new wxPanel(frame);
        frame->Show();
        return true;
    }
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() != wxEVT_KEY_DOWN)
            return -1;
        const wxKeyEvent& key = static_cast<const wxKeyEvent&>(event);
        if (!key.CmdDown() || key.AltDown() || key.GetKeyCode() != 'Q')
            return -1;
        frame->Close();
        return 1;
    }

private:
    wxFrame* frame = nullptr;
};

wxIMPLEMENT_APP(FloorApp);

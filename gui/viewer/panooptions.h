// The panorama options dialog: whether the linked images can be built and
// from which files, the output resolution, the matte colour and the three
// canvas treatments; Clear throws the panorama away.
#ifndef BV_PANOOPTIONS_H
#define BV_PANOOPTIONS_H

#include <wx/dialog.h>

class DBRecordList;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxSlider;
class wxStaticText;
class wxTextCtrl;

// What the panorama command makes of the dialog; 0 builds nothing.
enum PanoBuildFlags {
    PANO_MATTE_MASK = 0x07, // matte colour index 1 to 6
    PANO_EXPAND = 0x10,
    PANO_TRIM = 0x20,
    PANO_FILL = 0x40
};

enum {
    ID_PANOOPTIONS = 27000,
    ID_PANO_FILES = 27003,
    ID_PANO_RESOLUTION = 27004,
    ID_PANO_MATTE_PANEL = 27005,
    ID_PANO_MATTE = 27006,
    ID_PANO_EXPAND = 27007,
    ID_PANO_TRIM = 27008,
    ID_PANO_FILL = 27009
};

class PanoOptions : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(PanoOptions);
    wxDECLARE_EVENT_TABLE();

public:
    static const long kStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;

    PanoOptions();
    PanoOptions(wxWindow* parent, wxWindowID id, const wxString& caption,
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                long style = kStyle);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                long style = kStyle);
    void CreateControls();

    // The File of every member that has one, two blanks apart.
    void PutFileNames(const DBRecordList& members);
    // "Ready to build Panorama using:" with Build enabled. (The toolkit's
    // Enable and Disable keep their meaning for the window.)
    void EnableBuild();
    // The reason the panorama cannot be built, with Build disabled.
    void DisableBuild(const wxString& reason);
    void Setup(int resolution, int matte, bool expand, bool trim, bool fill);

    int resolution() const;
    // The matte colour index, 1 to 6.
    int matte() const;
    bool expand() const;
    bool trim() const;
    bool fill() const;

    void OnClearClick(wxCommandEvent& event);

    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);
    static bool ShowToolTips() { return true; }

    wxStaticText* status() const { return statusText; }
    wxTextCtrl* fileNames() const { return files; }
    wxButton* buildButton() const { return build; }

private:
    void AddResolutionRow(wxSizer* column);
    void AddButtonRow(wxSizer* column);

    wxStaticText* statusText = nullptr;
    wxTextCtrl* files = nullptr;
    wxSlider* slider = nullptr;
    wxChoice* matteChoice = nullptr;
    wxCheckBox* expandBox = nullptr;
    wxCheckBox* trimBox = nullptr;
    wxCheckBox* fillBox = nullptr;
    wxButton* build = nullptr;
};

#endif

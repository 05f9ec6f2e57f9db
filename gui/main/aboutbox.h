// The about box: the program's picture, name, web link, version line,
// copyright line and two credit lines over an OK button. Help > About
// shows it modally through showAboutBox and destroys it afterwards.
//
// The link opens in the desktop's browser, started with an argument
// vector (never a shell line), and only for http and https addresses.
#ifndef BV_ABOUTBOX_H
#define BV_ABOUTBOX_H

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/icon.h>

class wxBoxSizer;
class wxHyperlinkCtrl;
class wxHyperlinkEvent;
class wxStaticText;

enum { ABOUT_BOX_ID = 17200, ABOUT_WEB_LINK_ID = 17201 };
enum { ABOUT_PICTURE_WIDTH = 128, ABOUT_PICTURE_HEIGHT = 110 };

// What Help > About passes: the version (through the translation lookup),
// the copyright notice and the project's address.
extern const char* const kAboutVersion;
extern const char* const kAboutNotice;
extern const char* const kAboutSite;
// The two credit lines.
extern const char* const kAboutCredits[2];

// Opens address in the desktop's browser; false when it was not started.
// Tests replace it.
extern bool (*gOpenWebSite)(const wxString& address);
// The default of gOpenWebSite: "xdg-open" with the address as its one
// argument, for http and https addresses only.
bool OpenWebSiteInBrowser(const wxString& address);

class AboutBrevantoria : public wxDialog {
public:
    // A child of the main frame, id 17200, titled "About Brevantoria".
    AboutBrevantoria();
    AboutBrevantoria(wxWindow* parent, wxWindowID id, const wxString& title,
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                     long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);

    // Always true.
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                const wxSize& size, long style);
    void CreateControls();

    // "Brevantoria version <version>".
    void SetVersion(const wxString& version);
    void SetCopyright(const wxString& notice);
    // The link's label and target.
    void SetWebSite(const wxString& address);

    wxHyperlinkCtrl* webLink() const { return m_webLink; }
    wxStaticText* versionLine() const { return m_version; }
    wxStaticText* copyrightLine() const { return m_copyright; }

    // "Brevantoria_icon_bare.xpm": the built-in picture; any other name the
    // toolkit's null picture.
    static wxBitmap GetBitmapResource(const wxString& name);
    static wxIcon GetIconResource(const wxString&) { return wxNullIcon; }
    static bool ShowToolTips() { return true; }

private:
    void Init();
    void Relayout();
    void OnLink(wxHyperlinkEvent& event);

    wxBoxSizer* m_sizer;
    wxHyperlinkCtrl* m_webLink;
    wxStaticText* m_version;
    wxStaticText* m_copyright;
};

// Shows the about box modally on parent (null: the main frame) with the
// texts given and destroys it; the answer (OK), also left in
// gConfirmResponse.
int showAboutBox(wxWindow* parent, const wxString& version, const wxString& notice,
                 const wxString& site);

#endif

#include "aboutbox.h"

#include <wx/button.h>
#include <wx/font.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "bv_events.h"
#include "dialoghost.h"

#include "Brevantoria_icon_bare.xpm"
#include "windowcreate.h"

const char* const kAboutVersion = "1.9.0U";
const char* const kAboutNotice = "Copyright \u00a9 2026 The Brevantoria developers";
// The project has no public address of its own yet: a reserved name that
// can never lead to somebody else's site.
const char* const kAboutSite = "https://brevantoria.example.org/";
const char* const kAboutCredits[2] = {"Program: The Brevantoria developers",
                                      "Documentation: The Brevantoria developers"};

// Accepts only addresses that begin with one of the two schemes in lower case, which also keeps an
// address from being taken as an option of xdg-open. True means that the process was started, not
// that a page opened.
bool OpenWebSiteInBrowser(const wxString& address)
{
    if (!address.StartsWith("https://") && !address.StartsWith("http://"))
        return false;
    const wxScopedCharBuffer url = address.utf8_str();
    // An argument array involves no shell, so characters such as "&" or ";" in the address stay
    // part of one argument. url is a named buffer so that its data lives through the call.
    const char* argv[] = {"xdg-open", url.data(), nullptr};
    return wxExecute(argv, wxEXEC_ASYNC) > 0;
}

// OnLink calls through this pointer, so another opener can be put in its place. It must not be
// null, as OnLink does not test it.
bool (*gOpenWebSite)(const wxString& address) = OpenWebSiteInBrowser;

AboutBrevantoria::AboutBrevantoria()
{
    Init();
    Create(MainFrameWindow(), ABOUT_BOX_ID, _("About Brevantoria"), wxDefaultPosition,
           wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
}

AboutBrevantoria::AboutBrevantoria(wxWindow* parent, wxWindowID id, const wxString& title,
                                   const wxPoint& pos, const wxSize& size, long style)
{
    Init();
    Create(parent, id, title, pos, size, style);
}

void AboutBrevantoria::Init()
{
    m_sizer = nullptr;
    m_webLink = nullptr;
    m_version = nullptr;
    m_copyright = nullptr;
}

bool AboutBrevantoria::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                              const wxPoint& pos, const wxSize& size, long style)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    // wxDialog::Create is an argument and so finishes before CreateThen begins; the controls need
    // that window as their parent. FitAndCentre comes after them because the size depends on them.
    return CreateThen(wxDialog::Create(parent, id, title, pos, size, style), [this] {
        CreateControls();
        FitAndCentre(this);
    });
}

void AboutBrevantoria::CreateControls()
{
    m_sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(m_sizer);
    const int centred = wxALIGN_CENTER_HORIZONTAL | wxALL;
    wxStaticBitmap* picture =
        new wxStaticBitmap(this, wxID_STATIC, GetBitmapResource("Brevantoria_icon_bare.xpm"),
                           wxDefaultPosition, wxSize(ABOUT_PICTURE_WIDTH, ABOUT_PICTURE_HEIGHT));
    m_sizer->Add(picture, 0, centred, 5);
    wxStaticText* name = new wxStaticText(this, wxID_STATIC, _("Brevantoria"));
    name->SetFont(wxFont(12, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false,
                         "Tahoma"));
    m_sizer->Add(name, 0, centred, 5);
    m_webLink = new wxHyperlinkCtrl(this, ABOUT_WEB_LINK_ID, kAboutSite, kAboutSite,
                                    wxDefaultPosition, wxDefaultSize,
                                    wxHL_ALIGN_LEFT | wxNO_BORDER | wxHL_CONTEXTMENU);
    m_webLink->Bind(wxEVT_HYPERLINK, &AboutBrevantoria::OnLink, this);
    m_sizer->Add(m_webLink, 0, centred, 5);
    // This text and the "2026" below stand only until SetVersion and SetCopyright replace them.
    m_version = new wxStaticText(this, wxID_STATIC, _("Brevantoria version 1.9.0,"));
    m_sizer->Add(m_version, 0, centred, 5);
    m_copyright = new wxStaticText(this, wxID_STATIC, "2026");
    m_sizer->Add(m_copyright, 0, centred, 5);
    for (const char* credit : kAboutCredits)
        m_sizer->Add(new wxStaticText(this, wxID_STATIC, wxGetTranslation(credit)), 0,
                     wxALIGN_LEFT | wxALL, 5);
    // wxID_OK lets wxDialog close the box by itself, so the button needs no handler.
    m_sizer->Add(new wxButton(this, wxID_OK, _("OK")), 0, wxALIGN_RIGHT | wxALL, 5);
}

// SetSizeHints also resizes the window to its new minimum, so a longer text is not cut off.
void AboutBrevantoria::Relayout()
{
    m_sizer->Layout();
    m_sizer->SetSizeHints(this);
}

void AboutBrevantoria::SetVersion(const wxString& version)
{
    // The version is shown as given, never read as a format.
    m_version->SetLabelText(wxString::Format(_("Brevantoria version %s"), version));
    Relayout();
}

void AboutBrevantoria::SetCopyright(const wxString& notice)
{
    // SetLabelText shows an "&" in the notice literally, where SetLabel would read it as a
    // mnemonic mark.
    m_copyright->SetLabelText(notice);
    Relayout();
}

void AboutBrevantoria::SetWebSite(const wxString& address)
{
    // The label is what is shown and the URL is what OnLink receives, so both have to change
    // together.
    m_webLink->SetLabel(address);
    m_webLink->SetURL(address);
    Relayout();
}

// The event is not skipped, which keeps wxHyperlinkCtrl from launching the default browser as
// well.
void AboutBrevantoria::OnLink(wxHyperlinkEvent& event)
{
    gOpenWebSite(event.GetURL());
}

wxBitmap AboutBrevantoria::GetBitmapResource(const wxString& name)
{
    // The icon is compiled in from the XPM, so no file is needed at run time. Other names give the
    // null bitmap.
    if (name == "Brevantoria_icon_bare.xpm")
        return wxBitmap(Brevantoria_icon_bare_xpm);
    return wxNullBitmap;
}

int showAboutBox(wxWindow* parent, const wxString& version, const wxString& notice,
                 const wxString& site)
{
    AboutBrevantoria* box = new AboutBrevantoria(parent ? parent : MainFrameWindow(),
                                                 ABOUT_BOX_ID, _("About Brevantoria"));
    box->SetVersion(version);
    box->SetCopyright(notice);
    box->SetWebSite(site);
    gConfirmResponse = box->ShowModal();
    // A dialog made with new is released through Destroy, not delete. The result was saved before,
    // so it does not depend on the box.
    box->Destroy();
    return gConfirmResponse;
}

/*
 * Builds and takes down the viewer frame, keeps its status line and answers questions about the
 * ring's current image. The constructor makes menus and controls first, because the set-up and
 * event binding after it use their pointers. Queries go through ring.Current() and give false or
 * null for an empty ring. Status text is kept whole in one member and broken anew from there
 * whenever it is set or the line changes size. Exposure is copied from the image into the
 * controls.
 */
#include "imager.h"

#include <algorithm>
#include <cmath>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "Brevantoria_icon_16.xpm"
#include "guiops.h"
#include "imagepanel.h"
#include "menubar.h"
#include "pmainw.h"
#include "programdialoghost.h"
#include "viewerids.h"

namespace {

const long kFrameStyle = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxMINIMIZE_BOX |
                         wxMAXIMIZE_BOX | wxCLOSE_BOX | wxFULL_REPAINT_ON_RESIZE;

} // namespace

Imager::Imager(wxWindow* parent)
    : wxFrame(parent, VID_FRAME, _("Imager"), wxDefaultPosition, wxSize(700, 600), kFrameStyle,
              "frame"),
      exposureTimer(this, VID_EXPOSURE_TIMER)
{
    CreateMenus();
    CreateControls();
    SetIcon(wxIcon(Brevantoria_icon_16_xpm));
    // This also fits the frame to its controls, which is why the wanted size is set again below.
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    SetSize(wxSize(700, 600));
    imagePanel->SetFocus();
    SetUp();
    set_slide_timer(NewToolkitSlideTimer());
    BindEvents();
    SetViewerFrame(this);
}

Imager::~Imager()
{
    // The title field loses the focus as the children go, after this
    // part of the frame is gone.
    titleText->Unbind(wxEVT_KILL_FOCUS, &Imager::OnTitleFocusLost, this);
    SetViewerFrame(nullptr);
    // Both timers stop here so that no tick reaches a frame being destroyed.
    slideTimer->Stop();
    exposureTimer.Stop();
}

// The menus are fetched by position, with File at 0, so inserting or moving a menu in the rows
// means changing these indexes.
void Imager::CreateMenus()
{
    wxMenuBar* bar = MenuBarFromRows(kViewerMenuRows, kViewerMenuRowCount);
    editMenu = bar->GetMenu(1);
    applyMenu = bar->GetMenu(2);
    viewMenu = bar->GetMenu(3);
    SetMenuBar(bar);
}

void Imager::SetUp()
{
    imagePanel->set_img_win(this);
    displaySpace = ICS_sRGB;
    displaySpace.cstatic = 0;
    SetBackgroundColour(imagePanel->GetBackgroundColour());
    // The matte that the panel passes to its renderings is the panel's own background colour, as
    // red, green and blue bytes.
    const wxColour bg = imagePanel->GetBackgroundColour();
    matte[0] = bg.Red();
    matte[1] = bg.Green();
    matte[2] = bg.Blue();
}

void Imager::set_status(const wxString& text)
{
    // Stored before fitStatus, which reads the text from this member.
    statusWhole = text;
    statusText->SetToolTip(text);
    fitStatus();
}

// A reason longer than the line goes on into a second line, broken at a
// space; only what is longer still is cut (whole in the tip).
void Imager::fitStatus()
{
    const int width = statusText->GetClientSize().x;
    const wxString& text = statusWhole;
    // The label is created 1 pixel wide, so before the first layout there is no width to break
    // against; the later size event fits the text again.
    if (width <= 1 || statusText->GetTextExtent(text).x <= width) {
        statusText->SetLabel(text);
        return;
    }
    size_t cut = wxString::npos;
    // Keeps the last space whose preceding text still fits. With "cannot open file", if "cannot
    // open" fits and the whole does not, cut is 11 and "file" goes to the second line.
    for (size_t at = text.find(' '); at != wxString::npos; at = text.find(' ', at + 1)) {
        if (statusText->GetTextExtent(text.substr(0, at)).x > width)
            break;
        cut = at;
    }
    // No cut means there is no space or the first word is already too wide; the text then stays on
    // one line.
    statusText->SetLabel(cut == wxString::npos
                             ? text
                             : text.substr(0, cut) + "\n" + text.substr(cut + 1));
}

// Not the label's text, which may hold an added line break.
wxString Imager::status() const
{
    return statusWhole;
}

bool Imager::Ready() const
{
    return ring.Current() && ring.Current()->Ready();
}

const DBRecord* Imager::CurrRec() const
{
    return ring.Current() ? &ring.Current()->GetRec() : nullptr;
}

bool Imager::HasSelection() const
{
    return ring.Current() && ring.Current()->SomeSelected() > 0;
}

void Imager::ClearSelection()
{
    if (ring.Current())
        ring.Current()->ClearSelection();
    imagePanel->clear_selection();
}

bool Imager::IsLocal() const
{
    return hdr && localBox->GetValue();
}

bool Imager::Zoom100() const
{
    return zoomChoice->GetSelection() == ZOOM_100_INDEX;
}

// s is the multiplier in thirds of a stop.
int Imager::UpdateExpSettings()
{
    PImageRing* ir = ring.Current();
    if (!ir)
        return 0;
    double m = 1;
    const int mode = ir->GetExposure(&m);
    // A multiplier of 2 gives 3 thirds and shows "+1.0"; 0.5 gives -3 and "-1.0". Zero or less has
    // no logarithm and counts as 0.
    const double thirds = m > 0 ? 3 * std::log2(m) : 0;
    // Limited before rounding so that an infinite or huge value still fits an int.
    const int s = (int)std::lround(std::max(-1e6, std::min(1e6, thirds)));
    // Panels call this as they paint: the value of an LDR image stays empty.
    expValue->SetLabel(hdr ? wxString::Format("%+.1f", s / 3.0) : wxString());
    expStepper->SetValue(s);
    return mode;
}

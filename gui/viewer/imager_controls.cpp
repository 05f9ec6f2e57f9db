// The viewer's control bar, panels and event bindings.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "fullscreen.h"
#include "imagepanel.h"
#include "imager.h"
#include "viewerids.h"

namespace {

// Shared by the bar's controls; wxALL applies the border of 5 passed with it to all four sides.
const int kCentred = wxALIGN_CENTER_VERTICAL | wxALL;

} // namespace

// Builds the file row and the title row. The file name and title field have proportion 1 and take
// the spare width, while the steppers, buttons and zoom choice keep their own. The returned sizer
// belongs to whichever sizer the caller adds it to.
wxBoxSizer* Imager::CreateLeftColumn()
{
    wxBoxSizer* row1 = new wxBoxSizer(wxHORIZONTAL);
    wxSpinButton* stepper = new wxSpinButton(this, VID_IMAGE_STEPPER, wxDefaultPosition,
                                             wxDefaultSize, wxSP_VERTICAL);
    // The number is no image position: BindEvents listens for the up and down events of this
    // stepper, not for its value.
    stepper->SetRange(0, 100);
    // Mid-range, so that GTK sends both directions at every press.
    stepper->SetValue(50);
    row1->Add(stepper, 0, kCentred, 5);
    // Without automatic resizing, a long or short name does not change the label's size and shift
    // its neighbours.
    fileName = new wxStaticText(this, VID_FILE_NAME, _("File name"), wxDefaultPosition,
                                wxSize(200, -1), wxST_NO_AUTORESIZE);
    row1->Add(fileName, 1, kCentred, 5);
    frameStepper = new wxSpinButton(this, VID_FRAME_STEPPER, wxDefaultPosition, wxDefaultSize,
                                    wxSP_VERTICAL);
    frameStepper->SetRange(0, 100);
    frameStepper->Enable(false);
    row1->Add(frameStepper, 0, kCentred, 5);
    wxArrayString zooms;
    // The order of the labels defines the zoom indexes, so ZOOM_FIT_INDEX and ZOOM_100_INDEX must
    // match it. They are translated here, at run time, because the table holds plain strings.
    for (const char* label : kZoomLabels)
        zooms.Add(wxGetTranslation(label));
    zoomChoice = new wxChoice(this, VID_ZOOM_CHOICE, wxDefaultPosition, wxDefaultSize, zooms);
    zoomChoice->SetSelection(ZOOM_FIT_INDEX);
    zoomChoice->SetHelpText(_("Select zoom level"));
    zoomChoice->SetToolTip(_("Select zoom level"));
    row1->Add(zoomChoice, 0, kCentred, 5);

    wxBoxSizer* row2 = new wxBoxSizer(wxHORIZONTAL);
    titleToggle = new wxToggleButton(this, VID_TITLE_TOGGLE, _("Title"));
    titleToggle->SetValue(true);
    row2->Add(titleToggle, 0, kCentred, 5);
    capToggle = new wxToggleButton(this, VID_CAP_TOGGLE, _("Cap"));
    row2->Add(capToggle, 0, kCentred, 5);
    titleText = new wxTextCtrl(this, VID_TITLE_TEXT, wxEmptyString);
    row2->Add(titleText, 1, kCentred, 5);

    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    column->Add(row1, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    column->Add(row2, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    return column;
}

wxBoxSizer* Imager::CreateRightColumn()
{
    wxBoxSizer* row1 = new wxBoxSizer(wxHORIZONTAL);
    expLabel = new wxStaticText(this, VID_EXP_LABEL, _("Exp"));
    row1->Add(expLabel, 0, kCentred, 5);
    expStepper = new wxSpinButton(this, VID_EXP_STEPPER, wxDefaultPosition, wxDefaultSize,
                                  wxSP_VERTICAL);
    // The unit is a third of a stop, as in UpdateExpSettings, so the range is about 33.3 stops
    // either way.
    expStepper->SetRange(-100, 100);
    row1->Add(expStepper, 0, kCentred, 5);
    expValue = new wxStaticText(this, VID_EXP_VALUE, wxEmptyString, wxDefaultPosition,
                                wxSize(30, -1));
    row1->Add(expValue, 0, kCentred, 5);
    autoBox = new wxCheckBox(this, VID_EXP_AUTO, _("Auto"));
    localBox = new wxCheckBox(this, VID_EXP_LOCAL, _("Local"));
    humanBox = new wxCheckBox(this, VID_EXP_HUMAN, _("Human"));
    for (wxCheckBox* box : {autoBox, localBox, humanBox})
        row1->Add(box, 0, kCentred, 5);

    wxBoxSizer* row2 = new wxBoxSizer(wxHORIZONTAL);
    // As wide as the row above whatever it says, two lines high (the bar's
    // left column is taller still): a long message goes on into the second
    // line, and is cut at its end (whole in its tip) only beyond that,
    // instead of pushing the bar apart.
    statusText = new wxStaticText(this, VID_STATUS, _("Data or exposure value"),
                                  wxDefaultPosition, wxSize(1, 2 * GetCharHeight()),
                                  wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    // fitStatus rewrites the label from this member, so it must hold the first text before a size
    // event comes, or that event would blank the line.
    statusWhole = statusText->GetLabel();
    // The break depends on the width, so each resize fits the text again. wxST_NO_AUTORESIZE keeps
    // the new label from resizing the control, and so from calling this handler in a loop. Skip
    // lets the normal size handling go on.
    statusText->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        fitStatus();
        event.Skip();
    });
    row2->Add(statusText, 1, kCentred, 5);

    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    column->Add(row1, 0, wxLEFT | wxRIGHT | wxBOTTOM, 5);
    column->Add(row2, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    return column;
}

// Stacks the control bar, the image panel and the full screen panel in one vertical sizer. It must
// run before the rest of the constructor, which uses GetSizer() and imagePanel.
void Imager::CreateControls()
{
    outerSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(outerSizer);
    barSizer = new wxBoxSizer(wxHORIZONTAL);
    // Extra frame width goes to the left column; the right one keeps its natural width.
    barSizer->Add(CreateLeftColumn(), 1, wxEXPAND);
    barSizer->Add(CreateRightColumn(), 0);
    outerSizer->Add(barSizer, 0, wxEXPAND);
    // Scroll bars that stay visible keep the client size steady when the scroll range changes; a
    // changed client size would cost a full render.
    imagePanel = new ImagePanel(this, VID_IMAGE_PANEL, wxDefaultPosition, wxSize(800, 700),
                                wxHSCROLL | wxVSCROLL | wxALWAYS_SHOW_SB | wxSIMPLE_BORDER);
    outerSizer->Add(imagePanel, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    fullPanel = new ImageFullScrn(this, VID_FULL_SCREEN_PANEL);
    // A sizer gives hidden windows no room, so the full screen panel can sit below the image panel
    // and take up nothing until it is shown.
    fullPanel->Hide();
    outerSizer->Add(fullPanel, 1, wxEXPAND);
}

// Needs the controls to exist, since titleText and expStepper are dereferenced for their own
// bindings.
void Imager::BindEvents()
{
    Bind(wxEVT_CLOSE_WINDOW, &Imager::OnClose, this);
    Bind(wxEVT_KEY_UP, &Imager::OnKeyUp, this);
    // GTK takes no accelerator without a modifier, so the plain arrows of
    // Next and Previous Image come through here.
    Bind(wxEVT_CHAR_HOOK, &Imager::OnCharHook, this);
    // Bound without an id, so OnMenu gets the commands of all the menus and has to tell them apart
    // by id.
    Bind(wxEVT_MENU, &Imager::OnMenu, this);
    Bind(wxEVT_SPIN_UP, &Imager::OnImageSpinUp, this, VID_IMAGE_STEPPER);
    Bind(wxEVT_SPIN_DOWN, &Imager::OnImageSpinDown, this, VID_IMAGE_STEPPER);
    Bind(wxEVT_CHOICE, &Imager::OnZoomChoice, this, VID_ZOOM_CHOICE);
    Bind(wxEVT_TOGGLEBUTTON, &Imager::OnTitleToggle, this, VID_TITLE_TOGGLE);
    Bind(wxEVT_TOGGLEBUTTON, &Imager::OnCapToggle, this, VID_CAP_TOGGLE);
    // Binds a range of ids: the Local box is served only if its id lies between those of Auto and
    // Human.
    Bind(wxEVT_CHECKBOX, &Imager::OnExposureBox, this, VID_EXP_AUTO, VID_EXP_HUMAN);
    // Focus events do not travel up to the parent window, so this is bound on the field itself.
    // The destructor unbinds the same handler.
    titleText->Bind(wxEVT_KILL_FOCUS, &Imager::OnTitleFocusLost, this);

    BindDisplayEvents();
}

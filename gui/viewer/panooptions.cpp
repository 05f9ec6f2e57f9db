/*
 * Builds the panorama options dialog and turns its controls into plain values for the caller.
 * Create makes the window and its controls, after which Setup, PutFileNames and either EnableBuild
 * or DisableBuild fill it in; these use the control pointers, which are null until then. The
 * getters read the controls directly, so they need the dialog to be alive still. Clear acts at
 * once on the shared gCurPano, while Build and Cancel only end the dialog.
 */
#include "panooptions.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "dbase.h"
#include "guiops.h"
#include "imager.h"
#include "ppano.h"
#include "quorvex.h"
#include "viewerport.h"
#include "windowcreate.h"

wxIMPLEMENT_DYNAMIC_CLASS(PanoOptions, wxDialog);

// Only Clear needs a handler; wxDialog itself ends the modal loop for wxID_OK and wxID_CANCEL.
wxBEGIN_EVENT_TABLE(PanoOptions, wxDialog)
    EVT_BUTTON(wxID_CLEAR, PanoOptions::OnClearClick)
wxEND_EVENT_TABLE()

namespace {

// The order is the matte index less one, as used by Setup, matte() and getMatteColor, so moving a
// name would make it select another colour.
const char* const kMatteNames[] = {"Black",        "Gray",         "Average",
                                   "Compliment 1", "Compliment 2", "White"};

// The labels under the slider, spread evenly across its width.
struct ScaleLabel {
    const char* text;
    long align;
};
const ScaleLabel kScale[] = {{"5%", wxALIGN_LEFT},    {"25%", wxALIGN_CENTRE_HORIZONTAL},
                             {"50%", wxALIGN_CENTRE_HORIZONTAL},
                             {"75%", wxALIGN_CENTRE_HORIZONTAL}, {"Full", wxALIGN_RIGHT}};

} // namespace

// Needed by the dynamic class macro, which creates the object empty; Create has to follow before
// any other use.
PanoOptions::PanoOptions() {}

PanoOptions::PanoOptions(wxWindow* parent, wxWindowID id, const wxString& caption,
                         const wxPoint& position, const wxSize& size, long style)
{
    Create(parent, id, caption, position, size, style);
}

bool PanoOptions::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                         const wxPoint& position, const wxSize& size, long style)
{
    // Stops command events of the controls from climbing to the parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    return CreateThen(wxDialog::Create(parent, id, caption, position, size, style), [this] {
        // The order matters: fitting needs the sizer filled, and files doesn't exist before
        // CreateControls.
        CreateControls();
        FitAndCentre(this);
        files->SetBackgroundColour(GetBackgroundColour());
    });
}

void PanoOptions::CreateControls()
{
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    // Stays empty until EnableBuild or DisableBuild sets the message.
    statusText = new wxStaticText(this, wxID_STATIC, "");
    column->Add(statusText, 0, wxGROW | wxALL, 5);
    files = new wxTextCtrl(this, ID_PANO_FILES, "", wxDefaultPosition, wxSize(-1, 70),
                           wxTE_MULTILINE | wxTE_READONLY);
    column->Add(files, 0, wxGROW | wxALL, 5);
    AddResolutionRow(column);
    wxPanel* mattePanel = new wxPanel(this, ID_PANO_MATTE_PANEL);
    wxBoxSizer* matteRow = new wxBoxSizer(wxHORIZONTAL);
    mattePanel->SetSizer(matteRow);
    matteRow->Add(new wxStaticText(mattePanel, wxID_STATIC, "Matte Color"), 0,
                  wxALIGN_CENTER_VERTICAL | wxALL, 5);
    wxArrayString names;
    for (const char* n : kMatteNames)
        names.Add(n);
    matteChoice = new wxChoice(mattePanel, ID_PANO_MATTE, wxDefaultPosition, wxDefaultSize, names);
    // Without a selection GetSelection returns -1 and matte() would give 0, which is no matte
    // index.
    matteChoice->SetSelection(0);
    matteRow->Add(matteChoice, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    column->Add(mattePanel, 0, wxGROW | wxALL, 0);
    wxBoxSizer* boxes = new wxBoxSizer(wxHORIZONTAL);
    expandBox = new wxCheckBox(this, ID_PANO_EXPAND, "Expand");
    trimBox = new wxCheckBox(this, ID_PANO_TRIM, "Trim");
    fillBox = new wxCheckBox(this, ID_PANO_FILL, "Fill");
    for (wxCheckBox* b : {expandBox, trimBox, fillBox})
        boxes->Add(b, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    column->Add(boxes, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);
    AddButtonRow(column);
}

void PanoOptions::AddResolutionRow(wxSizer* column)
{
    column->Add(new wxStaticText(this, wxID_STATIC, "Output Image Resolution"), 0,
                wxALIGN_LEFT | wxLEFT | wxRIGHT | wxTOP, 5);
    slider = new wxSlider(this, ID_PANO_RESOLUTION, 25, 0, 100, wxDefaultPosition,
                          wxSize(300, -1), wxSL_HORIZONTAL);
    column->Add(slider, 0, wxGROW | wxLEFT | wxRIGHT, 5);
    wxBoxSizer* labels = new wxBoxSizer(wxHORIZONTAL);
    // Equal proportions give five cells of the same width, and each label's own alignment puts the
    // outer texts at the ends of the row.
    for (const ScaleLabel& l : kScale)
        labels->Add(new wxStaticText(this, wxID_STATIC, l.text, wxDefaultPosition, wxDefaultSize,
                                     l.align),
                    1, wxGROW | wxLEFT | wxRIGHT, 5);
    column->Add(labels, 0, wxGROW | wxLEFT | wxRIGHT | wxBOTTOM, 5);
}

void PanoOptions::AddButtonRow(wxSizer* column)
{
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    // Clear is added to the row by itself because wxStdDialogButtonSizer places only the standard
    // button ids, and wxID_CLEAR is not among them.
    row->Add(new wxButton(this, wxID_CLEAR, "&Clear"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->AddSpacer(10);
    wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer;
    // The wxID_OK id makes Build end the dialog as accepted; the pointer is kept so that the
    // button can be enabled and disabled later.
    build = new wxButton(this, wxID_OK, "Build");
    buttons->AddButton(build);
    buttons->AddButton(new wxButton(this, wxID_CANCEL, "&Cancel"));
    // Must follow the last AddButton, as it lays the buttons out in the platform's order.
    buttons->Realize();
    row->Add(buttons, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    column->Add(row, 0, wxALIGN_RIGHT | wxALL, 5);
}

void PanoOptions::PutFileNames(const DBRecordList& members)
{
    wxString names;
    for (int i = 0; i < members.GetSize(); i++) {
        const DBField& f = PDBgetField(members[i], PDBFfile);
        if (f.GetNV() < 1)
            continue;
        // Tests the text and not the index, so a first member without a file leaves no leading
        // blanks.
        if (!names.empty())
            names += "  ";
        names += wxString::FromUTF8(f.GetString(0));
    }
    files->SetValue(names);
}

void PanoOptions::EnableBuild()
{
    statusText->SetLabel("Ready to build Panorama using:");
    build->Enable(true);
}

void PanoOptions::DisableBuild(const wxString& reason)
{
    statusText->SetLabel(reason);
    build->Enable(false);
}

void PanoOptions::Setup(int resolution, int matte, bool expand, bool trim, bool fill)
{
    slider->SetValue(resolution);
    // An index outside 1 to 6 leaves the current choice alone; 3 selects entry 2, "Average".
    if (matte >= 1 && matte <= 6)
        matteChoice->SetSelection(matte - 1);
    expandBox->SetValue(expand);
    trimBox->SetValue(trim);
    fillBox->SetValue(fill);
}

int PanoOptions::resolution() const { return slider->GetValue(); }
int PanoOptions::matte() const { return matteChoice->GetSelection() + 1; }
bool PanoOptions::expand() const { return expandBox->GetValue(); }
bool PanoOptions::trim() const { return trimBox->GetValue(); }
bool PanoOptions::fill() const { return fillBox->GetValue(); }

void PanoOptions::OnClearClick(wxCommandEvent&)
{
    // The panorama is emptied before the viewer is refreshed, so that the refresh finds it already
    // cleared.
    if (gCurPano)
        gCurPano->ClearPano();
    // The cast gives null when there is no imager or it is not a ViewerPort, and the refresh is
    // then skipped.
    ViewerPort* port = dynamic_cast<ViewerPort*>(gImager);
    if (Imager* viewer = port ? port->Viewer() : nullptr)
        viewer->update_gui();
    // Ends with its own id, so the caller of ShowModal can tell Clear from Build and Cancel.
    EndModal(wxID_CLEAR);
}

// The dialog has no images of its own, so this and GetIconResource give the null object for any
// name.
wxBitmap PanoOptions::GetBitmapResource(const wxString&) { return wxNullBitmap; }

wxIcon PanoOptions::GetIconResource(const wxString&) { return wxNullIcon; }

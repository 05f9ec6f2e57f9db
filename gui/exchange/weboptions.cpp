/*
 * Lays out a dialog of two sliders, a choice and a column of check boxes, and converts the boxes
 * to and from one option word. The default constructor only runs Init and leaves Create to the
 * caller, while the other constructor runs both. Create makes the window before CreateControls
 * fills it through LeftColumn and RightColumn. kBoxes fixes the order of the pointers in boxes,
 * and the accessors that read a box by its index depend on that order. The values can be read or
 * set only once the controls exist, because the accessors use the pointers unchecked.
 */
#include "weboptions.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "checkboxmask.h"
#include "qualitymarks.h"
#include "webtext.h"
#include "windowcreate.h"

namespace {

// The boxes in member order with their identifiers, labels and bits.
const struct {
    int id;
    const char* label;
    // A bit need not sit at the box's position: Caption is entry 5 but has bit 0x40, which is
    // number 6.
    int bit;
} kBoxes[WebExportOptions::NBOXES] = {
    {ID_WEB_TONEMAP, "Tone-map HDR Images", WEB_TONEMAP},
    {ID_WEB_HUMAN, "Human Visual Response", WEB_HUMAN},
    {ID_WEB_SAVEHDR, "Include HDR Image Data", WEB_SAVEHDR},
    {ID_WEB_LINKORIG, "Link to Original", WEB_LINKORIG},
    {ID_WEB_TITLE, "Title", WEB_TITLE},
    {ID_WEB_TITLE + 1, "Caption", WEB_CAPTION},
    {ID_WEB_TITLE + 2, "Capture Date", WEB_DATE},
    {ID_WEB_TITLE + 3, "Settings", WEB_SETTINGS},
    {ID_WEB_TITLE + 4, "File Information", WEB_FILEINFO},
    {ID_WEB_TITLE + 5, "Origin", WEB_ORIGIN},
    {ID_WEB_OTHER, "Other", WEB_OTHER},
};

// limgMult returns the index plus one, so the order here is the meaning of the value: "4x" at
// index 3 gives 4, and "Full" at the end equals maxLimgMult.
const char* const kLinkedSizes[] = {"0", "2x", "3x", "4x", "5x", "6x", "7x", "Full"};

// Turns a single-bit mask into its bit number by counting shifts: 0x40 takes six shifts to reach 1
// and gives 6. Both 1 and 0 give 0.
int bitIndex(int bit)
{
    int n = 0;
    while (bit > 1) {
        bit >>= 1;
        ++n;
    }
    return n;
}

} // namespace

wxIMPLEMENT_DYNAMIC_CLASS(WebExportOptions, wxDialog);

wxBEGIN_EVENT_TABLE(WebExportOptions, wxDialog)
wxEND_EVENT_TABLE()

WebExportOptions::WebExportOptions()
{
    Init();
}

WebExportOptions::WebExportOptions(wxWindow* parent, wxWindowID id, const wxString& caption,
                                   const wxPoint& position, const wxSize& size, long style)
{
    Init();
    Create(parent, id, caption, position, size, style);
}

void WebExportOptions::Init()
{
    quality_slider = nullptr;
    size_slider = nullptr;
    linked_choice = nullptr;
    for (wxCheckBox*& b : boxes)
        b = nullptr;
}

bool WebExportOptions::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                              const wxPoint& position, const wxSize& size, long style)
{
    // Command events of the controls stop at the dialog instead of travelling on to the parent
    // window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    return CreateThen(wxDialog::Create(parent, id, caption, position, size, style), [this] {
        CreateControls();
        FitAndCentre(this);
    });
}

void WebExportOptions::CreateControls()
{
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    column->Add(row, 1, wxEXPAND | wxALL, 5);
    // Controls are created in the order left, right, buttons, which is also the order in which the
    // Tab key visits them. Only the left column has a proportion, so extra width goes to the
    // sliders.
    row->Add(LeftColumn(), 1, wxEXPAND | wxALL, 5);
    row->Add(RightColumn(), 0, wxEXPAND | wxALL, 5);
    wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_OK, _("&OK")));
    buttons->AddButton(new wxButton(this, wxID_CANCEL, _("&Cancel")));
    // Realize puts the added buttons into the platform's order, so it has to follow the last
    // AddButton.
    buttons->Realize();
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
}

wxSizer* WebExportOptions::LeftColumn()
{
    wxBoxSizer* left = new wxBoxSizer(wxVERTICAL);
    left->Add(new wxStaticText(this, wxID_STATIC, _("Compression Quality")), 0, wxALL, 5);
    quality_slider = new wxSlider(this, ID_WEB_QUALITY, 80, 0, 100, wxDefaultPosition,
                                  wxSize(260, -1), wxSL_HORIZONTAL | wxSL_LABELS);
    left->Add(quality_slider, 0, wxEXPAND | wxALL, 5);
    left->Add(qualityMarks(this, 5), 0, wxEXPAND, 0);
    left->Add(new wxStaticLine(this, wxID_STATIC), 0, wxEXPAND | wxALL, 5);
    left->Add(new wxStaticText(this, wxID_STATIC, _("Image Size on Web Page")), 0, wxALL, 5);
    size_slider = new wxSlider(this, ID_WEB_IMGSIZE, 160, 160, 1024, wxDefaultPosition,
                               wxSize(260, -1), wxSL_HORIZONTAL | wxSL_LABELS);
    left->Add(size_slider, 0, wxEXPAND | wxALL, 5);
    wxBoxSizer* ends = new wxBoxSizer(wxHORIZONTAL);
    left->Add(ends, 0, wxEXPAND, 0);
    ends->Add(new wxStaticText(this, wxID_STATIC, _("160x160")), 0, wxALL, 5);
    ends->AddStretchSpacer();
    ends->Add(new wxStaticText(this, wxID_STATIC, _("1024x1024")), 0, wxALL, 5);
    left->Add(new wxStaticLine(this, wxID_STATIC), 0, wxEXPAND | wxALL, 5);
    wxBoxSizer* linked = new wxBoxSizer(wxHORIZONTAL);
    left->Add(linked, 0, wxEXPAND, 0);
    linked->Add(new wxStaticText(this, wxID_STATIC, _("Linked Image Size")), 0,
                wxALIGN_CENTER_VERTICAL | wxALL, 5);
    wxArrayString entries;
    // The table holds plain literals, so they are translated here, when the dialog is built and
    // the language is known.
    for (const char* entry : kLinkedSizes)
        entries.Add(wxGetTranslation(entry));
    linked_choice = new wxChoice(this, ID_WEB_LINKED, wxDefaultPosition, wxDefaultSize, entries);
    linked_choice->SetSelection(1);
    linked->Add(linked_choice, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return left;
}

wxSizer* WebExportOptions::RightColumn()
{
    wxBoxSizer* right = new wxBoxSizer(wxVERTICAL);
    for (int i = 0; i < NBOXES; ++i) {
        // Index 4 is the title box, the first of those that choose text under a picture. The
        // spacer pushes this group to the bottom of the column, and the index must follow if
        // kBoxes gains an entry before it.
        if (i == 4) {
            right->AddStretchSpacer();
            right->Add(new wxStaticText(this, wxID_STATIC, _("Caption:")), 0, wxALL, 5);
        }
        boxes[i] = new wxCheckBox(this, kBoxes[i].id, wxGetTranslation(kBoxes[i].label));
        boxes[i]->SetValue(false);
        right->Add(boxes[i], 0, wxALL, 5);
        // The column has no room for a line of its own: what the box
        // publishes is said in its tip.
        if (kBoxes[i].bit == WEB_LINKORIG)
            boxes[i]->SetToolTip(
                _("Copies each original file as it is into the <page>img folder, its EXIF and GPS "
                  "position included, and writes <page>_ps.txt with the local folder path, "
                  "latitude, longitude and camera of each picture. A page copied to a web "
                  "server publishes them."));
    }
    return right;
}

int WebExportOptions::get_web_options() const
{
    // bits runs parallel to boxes, entry by entry, so the word does not depend on the order in
    // which the boxes are shown.
    int bits[NBOXES];
    for (int i = 0; i < NBOXES; ++i)
        bits[i] = kBoxes[i].bit;
    return getCheckboxWord(boxes, bits, NBOXES, true);
}

// setCheckboxMask is given a bit number here and not a mask, hence bitIndex. Passing i instead
// would swap Caption and Capture Date, whose bits are in the opposite order.
void WebExportOptions::set_web_options(int on, int off, int current)
{
    for (int i = 0; i < NBOXES; ++i)
        setCheckboxMask(boxes[i], bitIndex(kBoxes[i].bit), on, off, current);
}

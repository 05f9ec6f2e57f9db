/*
 * Builds the print options dialog and carries the option values into its controls and back.
 * PrintOptions::Dialog drives it: it creates the dialog, fills the controls from its own fields,
 * runs it modally and copies the choices back unless the user cancelled. The caption flags pass
 * through kCaptionBoxes in both directions, CaptionBoxChecked turning bits into ticks and
 * CaptionFlagsFromBoxes turning ticks into bits. Whether the album caption box is enabled affects
 * both directions, so it has to be settled before the flags are shown.
 */
#include "printoptionsdlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "bv_events.h"
#include "dmessage.h"
#include "pmainw.h"
#include "printoptions.h"
#include "windowcreate.h"

// Indexed by CaptionBox, so the rows must keep that enum's order. The ids run from 17101 to 17108,
// between ID_PRINT_OPTIONS and ID_PRN_TM_AUTO, and must not run into either.
const CaptionBoxRow kCaptionBoxes[CB_COUNT] = {
    {"Filename", 17101, CF_FILENAME},
    {"Title", 17102, CF_TITLE},
    {"Caption", 17103, CF_ALBUM_CAPTION},
    {"Capture Date", 17104, CF_CAPDATE},
    {"Settings", 17105, CF_SUBJECT | CF_OWNER | CF_KEYWORDS | CF_COMMENTS | CF_OTHER},
    {"File Information", 17106, CF_SIZE | CF_FORMAT | CF_LENGTH},
    {"Origin", 17107, CF_SOURCE | CF_EXPOSURE | CF_GLOBAL},
    {"Other", 17108, CF_OTHER},
};

bool CaptionBoxChecked(int box, unsigned flags, bool captionEnabled)
{
    if (box < 0 || box >= CB_COUNT)
        return false;
    if (box == CB_CAPTION && !captionEnabled)
        return false;
    // One bit of the group is enough: flags holding CF_SIZE without CF_FORMAT and CF_LENGTH still
    // show "File Information" checked.
    return (flags & kCaptionBoxes[box].bits) != 0;
}

unsigned CaptionFlagsFromBoxes(const bool checked[CB_COUNT], bool captionEnabled)
{
    unsigned flags = 0;
    // Groups are joined with OR, so a bit that two checked boxes share is simply set once.
    for (int box = 0; box < CB_COUNT; ++box)
        if (checked[box] && (box != CB_CAPTION || captionEnabled))
            flags |= kCaptionBoxes[box].bits;
    return flags;
}

// The toolkit's class registry builds the object through the default constructor, which leaves the
// control pointers null until Create runs. That is why the getters test their pointers first.
wxIMPLEMENT_DYNAMIC_CLASS(PrintOptionsDlg, wxDialog);

// OK and Cancel have no entry here: their standard ids are handled by wxDialog itself, which ends
// the modal loop with the id pressed.
wxBEGIN_EVENT_TABLE(PrintOptionsDlg, wxDialog)
    EVT_CHECKBOX(wxID_SELECTALL, PrintOptionsDlg::OnSelectallClick)
    EVT_FONTPICKER_CHANGED(ID_PRN_FONT, PrintOptionsDlg::OnFontctrlCptFontFontPickerChanged)
wxEND_EVENT_TABLE()

PrintOptionsDlg::PrintOptionsDlg(wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, title, pos, size, style);
}

bool PrintOptionsDlg::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxPoint& pos, const wxSize& size, long style)
{
    // Keeps the command events of the boxes from travelling on to the parent window's handlers.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    return CreateThen(wxDialog::Create(parent, id, title, pos, size, style), [this] {
        CreateControls();
        FitAndCentre(this);
    });
}

wxBoxSizer* PrintOptionsDlg::CreateCaptionColumn()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_STATIC, _("Caption:")), 0, wxALL, 5);
    m_selectAll = new wxCheckBox(this, wxID_SELECTALL, _("Select All / None"));
    column->Add(m_selectAll, 0, wxALL, 5);
    column->Add(new wxStaticLine(this, wxID_STATIC), 0, wxGROW | wxALL, 5);
    for (int box = 0; box < CB_COUNT; ++box) {
        // The table holds the untranslated labels, so the translation is looked up here, when the
        // box is made.
        m_captionBoxes[box] =
            new wxCheckBox(this, kCaptionBoxes[box].id, wxGetTranslation(kCaptionBoxes[box].label));
        column->Add(m_captionBoxes[box], 0, wxALL, 5);
    }
    m_font = new wxFontPickerCtrl(this, ID_PRN_FONT, *wxNORMAL_FONT, wxDefaultPosition,
                                  wxDefaultSize, wxFNTP_FONTDESC_AS_LABEL | wxFNTP_USEFONT_FOR_LABEL);
    m_font->SetFont(wxFont(12, wxFONTFAMILY_ROMAN, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                           "Times New Roman"));
    m_font->SetToolTip(_("Font Size"));
    m_font->SetHelpText(_("Font Size"));
    column->Add(m_font, 0, wxGROW | wxALL, 5);
    return column;
}

wxBoxSizer* PrintOptionsDlg::CreateOptionColumn()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_STATIC, _("Tone-mapping:")), 0, wxALL, 5);
    m_tmAuto = new wxCheckBox(this, ID_PRN_TM_AUTO, _("Automatic non-linear"));
    m_tmHuman = new wxCheckBox(this, ID_PRN_TM_HUMAN, _("Human Visual Response"));
    column->Add(m_tmAuto, 0, wxALL, 5);
    column->Add(m_tmHuman, 0, wxALL, 5);
    // Both columns are added with wxGROW and so share the height of the taller one. The stretch
    // spacers take up the spare height, which puts the buttons at the bottom.
    column->AddStretchSpacer();
    column->Add(new wxStaticText(this, wxID_STATIC, _("Image Placement:")), 0, wxALL, 5);
    m_bestOrient = new wxCheckBox(this, ID_PRN_BEST_ORIENT, _("Best Orientation"));
    m_fitPage = new wxCheckBox(this, ID_PRN_FIT_PAGE, _("Fit to Page"));
    m_autoCrop = new wxCheckBox(this, ID_PRN_AUTO_CROP, _("Auto Crop"));
    column->Add(m_bestOrient, 0, wxALL, 5);
    column->Add(m_fitPage, 0, wxALL, 5);
    column->Add(m_autoCrop, 0, wxALL, 5);
    column->AddStretchSpacer();
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_OK, _("&OK")), 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL, _("&Cancel")), 0, wxALL, 5);
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
    return column;
}

void PrintOptionsDlg::CreateControls()
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // The dialog owns the sizer from here on and deletes it, along with the columns added to it
    // below.
    SetSizer(row);
    row->Add(CreateCaptionColumn(), 0, wxGROW | wxALL, 5);
    row->Add(new wxStaticLine(this, wxID_STATIC, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL),
             0, wxGROW | wxALL, 5);
    row->Add(CreateOptionColumn(), 0, wxGROW | wxALL, 5);
}

void PrintOptionsDlg::set_prn_caption_flags(unsigned flags)
{
    // A disabled album caption box is shown clear whatever the flags say, matching what
    // get_prn_caption_flags would read from it.
    const bool enabled = m_captionBoxes[CB_CAPTION] && m_captionBoxes[CB_CAPTION]->IsEnabled();
    for (int box = 0; box < CB_COUNT; ++box)
        if (m_captionBoxes[box])
            m_captionBoxes[box]->SetValue(CaptionBoxChecked(box, flags, enabled));
}

unsigned PrintOptionsDlg::get_prn_caption_flags() const
{
    bool checked[CB_COUNT];
    for (int box = 0; box < CB_COUNT; ++box)
        checked[box] = Checked(m_captionBoxes[box]);
    return CaptionFlagsFromBoxes(checked, prn_caption());
}

bool PrintOptionsDlg::prn_caption() const
{
    const wxCheckBox* box = m_captionBoxes[CB_CAPTION];
    return Checked(box) && box->IsEnabled();
}

wxFont PrintOptionsDlg::prn_font() const
{
    return m_font ? m_font->GetSelectedFont() : *wxNORMAL_FONT;
}

void PrintOptionsDlg::OnSelectallClick(wxCommandEvent& event)
{
    // Goes through the same path as loading the options, so "Select All" leaves a disabled album
    // caption box unticked.
    set_prn_caption_flags(event.IsChecked() ? static_cast<unsigned>(CF_ALL) : 0u);
}

void PrintOptionsDlg::OnFontctrlCptFontFontPickerChanged(wxFontPickerEvent& event)
{
    wxFont font = event.GetFont();
    // A font of 20 points is put back into the picker at 16, so prn_font later reads the reduced
    // size. An invalid font has no usable size and is left alone.
    if (font.IsOk() && font.GetPointSize() > PRN_MAX_POINTS) {
        font.SetPointSize(PRN_MAX_POINTS);
        m_font->SetSelectedFont(font);
        dmessagef(DMCinput, __FILE__, __LINE__, "Cannot have pointsize larger than %d.",
                  static_cast<int>(PRN_MAX_POINTS));
    }
    event.Skip();
}

bool PrintOptions::Dialog(wxWindow* parent)
{
    PrintOptionsDlg dlg(parent, ID_PRINT_OPTIONS, _("Print Options"));
    // Must come before set_prn_caption_flags, which reads the box's enabled state to decide
    // whether it may be ticked. The box is available only while the main window shows an album.
    dlg.m_captionBoxes[CB_CAPTION]->Enable(gMain && gMain->album()[0] != '\0');
    dlg.m_font->SetMaxPointSize(PRN_MAX_POINTS);
    dlg.m_font->SetSelectedFont(_font);
    dlg.m_bestOrient->SetValue(_bestOrientation);
    dlg.m_fitPage->SetValue(_fitToPage);
    dlg.m_autoCrop->SetValue(_autoCrop);
    dlg.m_tmAuto->SetValue(!(_tmFlags & TM_NO_AUTO));
    dlg.m_tmHuman->SetValue((_tmFlags & TM_HUMAN) == TM_HUMAN);
    dlg.set_prn_caption_flags(_captionFlags);
    dlg.m_selectAll->SetValue(_captionFlags == CF_ALL);
    gConfirmResponse = dlg.ShowModal();
    // Nothing has been written to the options up to this point, so returning here leaves them as
    // they were.
    if (gConfirmResponse == wxID_CANCEL)
        return false;
    _font = dlg.prn_font();
    _bestOrientation = dlg.prn_best_orient();
    _fitToPage = dlg.prn_fit_page();
    _autoCrop = dlg.prn_auto_crop();
    // Each box changes just its own bits and keeps the rest of the word. With 0x7 stored, ticking
    // automatic and clearing human gives 0x7 & ~0x4 = 0x3, then 0x3 & ~0x3 = 0.
    _tmFlags = dlg.prn_tm_auto() ? _tmFlags & ~TM_NO_AUTO : _tmFlags | TM_NO_AUTO;
    _tmFlags = dlg.prn_tm_human() ? _tmFlags | TM_HUMAN : _tmFlags & ~TM_HUMAN;
    _captionFlags = dlg.get_prn_caption_flags();
    return true;
}

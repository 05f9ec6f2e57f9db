/*
 * Runs a modal form of six fields, year to second, that either set a date or give an offset.
 * Creation lays out the labels and fields and fills the lists; the caller then writes its texts,
 * shows the dialog and reads the fields back as UTF-8. Pressing OK checks those same texts, and
 * the form closes with OK only when none is refused. Fields exist only once Create has built them.
 */
#include "adjusttime.h"
#include "windowcreate.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

wxIMPLEMENT_DYNAMIC_CLASS(AdjustTime, wxDialog);

// Cancel and the close box keep the dialog's own handling: the cancel id.
wxBEGIN_EVENT_TABLE(AdjustTime, wxDialog)
    EVT_BUTTON(wxID_OK, AdjustTime::OnOkClick)
wxEND_EVENT_TABLE()

namespace {

// The choice lists: first and last entry of month to second.
const struct {
    // Row i serves field i + 1, as the year has no list. The lists only suggest: the combo boxes
    // stay editable, so 31 is offered whatever the month and an offset such as -3 can be typed.
    int first, last;
} choiceRange[5] = {{1, 12}, {1, 31}, {0, 23}, {0, 59}, {0, 59}};

} // namespace

AdjustTime::AdjustTime()
{
    Init();
}

AdjustTime::AdjustTime(wxWindow* parent, bool absolute)
{
    Init();
    Create(parent);
    // Stored after Init, which sets it to true; legal() reads it when OK is pressed.
    absoluteDate = absolute;
}

AdjustTime::AdjustTime(wxWindow* parent, wxWindowID id, const wxString& caption,
                       const wxPoint& position, const wxSize& size, long style)
{
    Init();
    Create(parent, id, caption, position, size, style);
}

void AdjustTime::Init()
{
    dateLabel = modeLabel = nullptr;
    yearLabel = monthLabel = dayLabel = hourLabel = minuteLabel = secondLabel = nullptr;
    yearText = nullptr;
    monthCombo = dayCombo = hourCombo = minuteCombo = secondCombo = nullptr;
    absoluteDate = true;
}

bool AdjustTime::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                        const wxPoint& position, const wxSize& size, long style)
{
    // Keeps command events of the fields and buttons from travelling on to the parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    return CreateThen(wxDialog::Create(parent, id, caption, position, size, style), [this] {
        // Has to come before Setup, which dereferences the combo boxes made here.
        CreateControls();
        FitAndCentre(this);
        Setup();
    });
}

void AdjustTime::CreateControls()
{
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    dateLabel = new wxStaticText(this, wxID_STATIC, _("Date"));
    column->Add(dateLabel, 0, wxALL, 10);
    modeLabel = new wxStaticText(this, wxID_STATIC, wxEmptyString);
    column->Add(modeLabel, 0, wxEXPAND | wxALL, 10);

    wxBoxSizer* table = new wxBoxSizer(wxHORIZONTAL);
    column->Add(table, 1, wxEXPAND | wxALL, 5);
    wxBoxSizer* labels = new wxBoxSizer(wxVERTICAL);
    table->Add(labels, 0, wxEXPAND | wxALL, 5);
    wxBoxSizer* fields = new wxBoxSizer(wxVERTICAL);
    table->Add(fields, 1, wxEXPAND | wxALL, 5);

    wxStaticText** label[6] = {&yearLabel, &monthLabel, &dayLabel,
                               &hourLabel, &minuteLabel, &secondLabel};
    const wxString names[6] = {_("Year"), _("Month"), _("Day"), _("Hour"), _("Minute"), _("Second")};
    wxComboBox** combo[5] = {&monthCombo, &dayCombo, &hourCombo, &minuteCombo, &secondCombo};
    // Field i gets the id ID_ADJUSTTIME_YEAR + i, so i = 2 makes the day box with id 16803.
    // setField finds the boxes by this rule, so the ids must stay consecutive and in field order.
    for (int i = 0; i < 6; ++i) {
        *label[i] = new wxStaticText(this, wxID_STATIC, names[i]);
        // Labels and fields sit in two independent columns; the same proportion and border in both
        // keep label i level with field i.
        labels->Add(*label[i], 1, wxALIGN_RIGHT | wxALL, 5);
        wxWindow* field;
        if (i == 0)
            field = yearText = new wxTextCtrl(this, ID_ADJUSTTIME_YEAR, wxEmptyString);
        else
            field = *combo[i - 1] = new wxComboBox(this, ID_ADJUSTTIME_YEAR + i, wxEmptyString,
                                                   wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                                   wxCB_DROPDOWN);
        fields->Add(field, 1, wxEXPAND | wxALL, 5);
    }

    wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_OK, _("&OK")));
    buttons->AddButton(new wxButton(this, wxID_CANCEL, _("&Cancel")));
    buttons->Realize();
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
}

void AdjustTime::Setup()
{
    wxComboBox* combo[5] = {monthCombo, dayCombo, hourCombo, minuteCombo, secondCombo};
    for (int i = 0; i < 5; ++i) {
        wxArrayString entries;
        for (int n = choiceRange[i].first; n <= choiceRange[i].last; ++n)
            entries.Add(wxString::Format("%02d", n));
        combo[i]->Append(entries);
    }
}

wxStaticText* AdjustTime::fieldLabel(int i) const
{
    wxStaticText* const label[6] = {yearLabel, monthLabel, dayLabel,
                                    hourLabel, minuteLabel, secondLabel};
    return label[i];
}

DateFieldTexts AdjustTime::fieldTexts() const
{
    const wxString texts[6] = {yearText->GetValue(), monthCombo->GetValue(),
                               dayCombo->GetValue(), hourCombo->GetValue(),
                               minuteCombo->GetValue(), secondCombo->GetValue()};
    DateFieldTexts bytes;
    for (int i = 0; i < 6; ++i)
        bytes[i] = texts[i].utf8_string();
    return bytes;
}

void AdjustTime::setField(int i, const wxString& text)
{
    // i must be 0 to 5: the cast relies on the id belonging to a combo box.
    if (i == 0)
        yearText->SetValue(text);
    else
        static_cast<wxComboBox*>(FindWindow(ID_ADJUSTTIME_YEAR + i))->SetValue(text);
}

bool AdjustTime::legal()
{
    int values[6];
    // Bit i of bad stands for field i: a result of 6 (binary 110) reddens month and day. The
    // parsed values are dropped, as callers take the texts.
    const int bad = badDateFields(fieldTexts(), absoluteDate, values);
    for (int i = 0; i < 6; ++i)
        if (bad & 1 << i)
            fieldLabel(i)->SetForegroundColour(*wxRED);
    Refresh();
    return bad == 0;
}

void AdjustTime::OnOkClick(wxCommandEvent&)
{
    // The event is not skipped, so the toolkit's own OK handling does not close the dialog when a
    // field is refused.
    if (legal()) {
        EndModal(wxID_OK);
        return;
    }
    modeLabel->SetLabel(_("Illegal date value"));
    modeLabel->SetForegroundColour(*wxRED);
    // The new text may need another width than the mode line it replaces.
    Layout();
}

wxBitmap AdjustTime::GetBitmapResource(const wxString&)
{
    return wxNullBitmap;
}

wxIcon AdjustTime::GetIconResource(const wxString&)
{
    return wxNullIcon;
}

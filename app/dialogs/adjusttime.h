// The time adjustment dialog of the date command: a line about the records
// concerned, a line saying whether the numbers are a date to set or an
// offset to add, and six fields from year to second. The command fills
// and reads the labels and fields directly.
//
// In absolute mode OK is refused while a field is not a number or is out
// of its range; in offset mode only numbers are required. A refused field
// turns its label red for the life of the dialog. The checks themselves
// are in adjusttime_fields.h.
#ifndef BV_ADJUSTTIME_H
#define BV_ADJUSTTIME_H

#include <wx/dialog.h>

#include "adjusttime_fields.h"

class wxComboBox;
class wxStaticText;
class wxTextCtrl;

// Control ids of the time adjustment dialog.
enum {
    ID_ADJUSTTIME = 16800,
    ID_ADJUSTTIME_YEAR = 16801,
    ID_ADJUSTTIME_MONTH = 16802,
    ID_ADJUSTTIME_DAY = 16803,
    ID_ADJUSTTIME_HOUR = 16804,
    ID_ADJUSTTIME_MINUTE = 16805,
    ID_ADJUSTTIME_SECOND = 16806
};

class AdjustTime : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(AdjustTime);
    wxDECLARE_EVENT_TABLE();

public:
    AdjustTime();
    AdjustTime(wxWindow* parent, bool absoluteDate);
    AdjustTime(wxWindow* parent, wxWindowID id, const wxString& caption,
               const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
               long style = wxCAPTION | wxCLOSE_BOX | wxTAB_TRAVERSAL);

    bool Create(wxWindow* parent, wxWindowID id = ID_ADJUSTTIME,
                const wxString& caption = _("Adjust Time"),
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                long style = wxCAPTION | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    void Init();
    void CreateControls();
    // Fills the choice lists of month, day, hour, minute and second.
    void Setup();

    // true when every field is a number and, in absolute mode, in range;
    // each field that fails turns its label red.
    bool legal();
    // The six field texts, year first, as the user left them.
    DateFieldTexts fieldTexts() const;
    // Puts text into field i (0 year to 5 second).
    void setField(int i, const wxString& text);

    void OnOkClick(wxCommandEvent& event);

    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);
    static bool ShowToolTips() { return true; }

    wxStaticText* dateLabel;
    wxStaticText* modeLabel;
    wxStaticText* yearLabel;
    wxStaticText* monthLabel;
    wxStaticText* dayLabel;
    wxStaticText* hourLabel;
    wxStaticText* minuteLabel;
    wxStaticText* secondLabel;
    wxTextCtrl* yearText;
    wxComboBox* monthCombo;
    wxComboBox* dayCombo;
    wxComboBox* hourCombo;
    wxComboBox* minuteCombo;
    wxComboBox* secondCombo;
    bool absoluteDate;

private:
    wxStaticText* fieldLabel(int i) const;
};

#endif

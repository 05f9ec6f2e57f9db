// The modal dialog that asks for a position in an ordered list: a field
// holding a 1-based position, "of", and the total. Only a whole number
// from 1 to the total closes it with OK; anything else turns the field's
// text red and keeps the dialog open.
#ifndef BV_POSITIONDIALOG_H
#define BV_POSITIONDIALOG_H

#include <wx/dialog.h>

#include "dialoghost.h"

class wxStaticText;
class wxTextCtrl;

enum { POSITION_FIELD_ID = 17601 };

class PositionDialog : public wxDialog, public PositionDialogOps {
    wxDECLARE_DYNAMIC_CLASS(PositionDialog);

public:
    PositionDialog();
    PositionDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                   long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX |
                                wxTAB_TRAVERSAL);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX |
                             wxTAB_TRAVERSAL);

    wxDialog* Window() override { return this; }
    // last: the last valid 0-based index; current: the 0-based index now.
    void Setup(int last, int current) override;
    // The entered position minus one.
    int getPos() override { return static_cast<int>(position) - 1; }

    wxTextCtrl* Field() const { return positionField; }
    wxStaticText* TotalLabel() const { return totalLabel; }

    static bool ShowToolTips() { return true; }
    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);

private:
    void Init();
    void CreateControls();
    void OnOkClick(wxCommandEvent& event);

    wxTextCtrl* positionField;
    wxStaticText* totalLabel;
    long total;
    long position;
};

// The dialog for DialogHost::NewPositionDialog.
PositionDialogOps* NewPositionDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                     const wxPoint& pos, const wxSize& size, long style);

#endif

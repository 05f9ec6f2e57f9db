// The Print Index dialog: the thumbnail size of an index sheet, asked
// before every index print and preview. OK stores the choice for the rest
// of the run; Cancel leaves the last one.
#ifndef BV_PRINTINDEXDLG_H
#define BV_PRINTINDEXDLG_H

#include <wx/dialog.h>

class wxRadioBox;

enum { ID_PRINTINDEX = 17300, ID_PRINTINDEX_SIZE = 17301 };

class PrintIndex : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(PrintIndex);
    wxDECLARE_EVENT_TABLE();

public:
    // Over the main frame, ready to show.
    PrintIndex();
    PrintIndex(wxWindow* parent, wxWindowID id = ID_PRINTINDEX,
               const wxString& caption = _("Print Index"),
               const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL | wxRESIZE_BORDER);

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                const wxPoint& position, const wxSize& size, long style);
    void CreateControls();
    void OnOkClick(wxCommandEvent& event);
    // What OK keeps: the radio box's choice as the run's size.
    void StoreChoice();

    // The size index (0: 3 in, to 3: 3/8 in) chosen last; 1 at first.
    static int get_size() { return _last_size; }
    // For tests: the run's remembered choice put back.
    static void set_size(int size);

    wxRadioBox* size_box = nullptr;

private:
    static int _last_size;
};

#endif

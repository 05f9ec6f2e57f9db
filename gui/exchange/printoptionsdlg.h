// The "Print Options" dialog shown before every image print and preview:
// the caption boxes (each standing for a group of CaptionFlags bits), the
// caption font, the tone-mapping boxes and the placement boxes.
#ifndef BV_PRINTOPTIONSDLG_H
#define BV_PRINTOPTIONSDLG_H

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/fontpicker.h>

// The eight caption boxes, top to bottom.
enum CaptionBox {
    CB_FILENAME, CB_TITLE, CB_CAPTION, CB_CAPDATE, CB_SETTINGS, CB_FINFO, CB_ORIGIN, CB_OTHER,
    CB_COUNT
};

struct CaptionBoxRow {
    const char* label;
    int id;
    unsigned bits;
};
extern const CaptionBoxRow kCaptionBoxes[CB_COUNT];

enum {
    ID_PRINT_OPTIONS = 17100,
    ID_PRN_TM_AUTO = 17109,
    ID_PRN_TM_HUMAN = 17110,
    ID_PRN_BEST_ORIENT = 17111,
    ID_PRN_FIT_PAGE = 17112,
    ID_PRN_AUTO_CROP = 17113,
    ID_PRN_FONT = 17115
};
// Largest caption point size.
enum { PRN_MAX_POINTS = 16 };

// Whether box shows checked for flags; the album caption box only while
// it is enabled.
bool CaptionBoxChecked(int box, unsigned flags, bool captionEnabled);
// The flags of the checked boxes; a disabled album caption box counts as
// unchecked.
unsigned CaptionFlagsFromBoxes(const bool checked[CB_COUNT], bool captionEnabled);

class PrintOptionsDlg : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(PrintOptionsDlg);
    wxDECLARE_EVENT_TABLE();

public:
    PrintOptionsDlg() {}
    PrintOptionsDlg(wxWindow* parent, wxWindowID id, const wxString& title,
                    const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                    long style = wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL);
    void CreateControls();

    void set_prn_caption_flags(unsigned flags);
    unsigned get_prn_caption_flags() const;
    bool prn_fname() const { return Checked(m_captionBoxes[CB_FILENAME]); }
    bool prn_title() const { return Checked(m_captionBoxes[CB_TITLE]); }
    // Checked and enabled.
    bool prn_caption() const;
    bool prn_capt_date() const { return Checked(m_captionBoxes[CB_CAPDATE]); }
    bool prn_settings() const { return Checked(m_captionBoxes[CB_SETTINGS]); }
    bool prn_finfo() const { return Checked(m_captionBoxes[CB_FINFO]); }
    bool prn_origin() const { return Checked(m_captionBoxes[CB_ORIGIN]); }
    bool prn_other() const { return Checked(m_captionBoxes[CB_OTHER]); }
    bool prn_tm_auto() const { return Checked(m_tmAuto); }
    bool prn_tm_human() const { return Checked(m_tmHuman); }
    bool prn_best_orient() const { return Checked(m_bestOrient); }
    bool prn_fit_page() const { return Checked(m_fitPage); }
    bool prn_auto_crop() const { return Checked(m_autoCrop); }
    wxFont prn_font() const;

    void OnSelectallClick(wxCommandEvent& event);
    void OnFontctrlCptFontFontPickerChanged(wxFontPickerEvent& event);

    wxCheckBox* m_selectAll = nullptr;
    wxCheckBox* m_captionBoxes[CB_COUNT] = {};
    wxFontPickerCtrl* m_font = nullptr;
    wxCheckBox* m_tmAuto = nullptr;
    wxCheckBox* m_tmHuman = nullptr;
    wxCheckBox* m_bestOrient = nullptr;
    wxCheckBox* m_fitPage = nullptr;
    wxCheckBox* m_autoCrop = nullptr;

private:
    static bool Checked(const wxCheckBox* box) { return box && box->GetValue(); }
    wxBoxSizer* CreateCaptionColumn();
    wxBoxSizer* CreateOptionColumn();
};

#endif

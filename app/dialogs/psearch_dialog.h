// The search dialog: one or two field conditions read into SearchTerms
// and answered by SearchQuery (psearch.h), with a report window of the
// values of each chosen field.
#ifndef BV_PSEARCH_DIALOG_H
#define BV_PSEARCH_DIALOG_H

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/icon.h>

#include "psearch.h"

class ReportWindowOps;
class wxButton;
class wxChoice;
class wxStaticText;
class wxTextCtrl;

// Control ids of the search dialog.
enum {
    ID_SEARCH = 23000,
    ID_SEARCH1 = 23001,
    ID_LIST1 = 23002,
    ID_HOW1 = 23003,
    ID_VALUE1 = 23004,
    ID_UPPER1 = 23005,
    ID_CONJ = 23006,
    ID_SEARCH2 = 23007,
    ID_LIST2 = 23008,
    ID_HOW2 = 23009,
    ID_VALUE2 = 23010,
    ID_UPPER2 = 23011,
    ID_DETAILS = 16600
};

class Search : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(Search);
    wxDECLARE_EVENT_TABLE();

public:
    Search();
    Search(wxWindow* parent, wxWindowID id = ID_SEARCH, const wxString& caption = "Find",
           const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
           long style = wxDEFAULT_DIALOG_STYLE);
    ~Search() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                const wxPoint& position, const wxSize& size, long style);
    // Fills the field lists anew (keeping choices still present) and
    // refreshes before each showing, as catalogs open and close between.
    int ShowModal() override;
    void Setup();
    // Refreshes labels and enabled states, then repaints.
    void Update() override;

    // The controls read into terms; the join choice follows terms.conj.
    SearchTerms ReadTerms() const;
    // Both end the modal loop (hiding the dialog) when it runs.
    bool SearchCatalog();
    bool SearchDisplay();
    // Report windows of the List buttons; null until first used.
    ReportWindowOps* Details(int n) const { return n == 1 ? details1 : details2; }
    void List(int field, ReportWindowOps* window);

    wxBitmap GetBitmapResource(const wxString& name);
    wxIcon GetIconResource(const wxString& name);
    static bool ShowToolTips() { return true; }

private:
    void Init();
    void CreateControls();
    void FillFields();
    void ShowDescription(wxChoice* choice, wxStaticText* label, int* field, bool nameToo);
    void EnableSecond();
    void ShowList(int field, ReportWindowOps** window);
    // Beside the dialog, at the report's first line.
    void ShowReport(ReportWindowOps* report);
    void Leave(int answer);
    void OnCloseWindow(wxCloseEvent& event);
    void OnReportDestroyed(wxWindowDestroyEvent& event);
    void OnChoiceSearch1Selected(wxCommandEvent& event);
    void OnButtonList1Click(wxCommandEvent& event);
    void OnChoiceHow1Selected(wxCommandEvent& event);
    void OnChoiceConjSelected(wxCommandEvent& event);
    void OnChoiceSearch2Selected(wxCommandEvent& event);
    void OnButtonList2Click(wxCommandEvent& event);
    void OnChoiceHow2Selected(wxCommandEvent& event);
    void OnFindClick(wxCommandEvent& event);
    void OnSelectallClick(wxCommandEvent& event);

    wxChoice* search1;
    wxStaticText* desc1;
    wxButton* list1;
    wxChoice* how1;
    wxTextCtrl* value1;
    wxStaticText* and1;
    wxTextCtrl* upper1;
    wxChoice* conj;
    wxChoice* search2;
    wxStaticText* desc2;
    wxButton* list2;
    wxChoice* how2;
    wxTextCtrl* value2;
    wxStaticText* and2;
    wxTextCtrl* upper2;
    wxButton* findButton;
    wxButton* selectButton;
    ReportWindowOps* details1;
    ReportWindowOps* details2;
    wxWindow* detailsWindow1; // the toolkit windows of the two above
    wxWindow* detailsWindow2;
    SearchQuery query;
    int field1;
    int field2;
};

// The one search dialog of the run; null until the first Find.
extern Search* gFind;

// Find: makes the search dialog on first use and shows it modally.
void showFind(wxWindow* parent);

#endif

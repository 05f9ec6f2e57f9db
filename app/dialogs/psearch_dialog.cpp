// The search dialog: its controls, their consistency while the user works,
// and the buttons that hand the conditions to SearchQuery.
#include <algorithm>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "dialoghost.h"
#include "pmainw.h"
#include "psearch_dialog.h"
#include "windowcreate.h"

// Lets the user build one or two conditions on catalog fields and run them against the catalog or
// the current display. Create builds the controls and Setup fills them and stores the dialog in
// gFind, which showFind uses to bring the same dialog back with its earlier conditions. The choice
// handlers keep descriptions, field numbers and enabled states in step with the selections. On
// Search or Select, ReadTerms copies the controls into a SearchTerms for the query object, and
// Leave closes the dialog when the query calls back. The List buttons fill a separate report
// window for each condition.
Search* gFind = nullptr;

wxIMPLEMENT_DYNAMIC_CLASS(Search, wxDialog);

// Cancel has no entry because the toolkit's dialog handles wxID_CANCEL itself.
wxBEGIN_EVENT_TABLE(Search, wxDialog)
    EVT_CLOSE(Search::OnCloseWindow)
    EVT_CHOICE(ID_SEARCH1, Search::OnChoiceSearch1Selected)
    EVT_BUTTON(ID_LIST1, Search::OnButtonList1Click)
    EVT_CHOICE(ID_HOW1, Search::OnChoiceHow1Selected)
    EVT_CHOICE(ID_CONJ, Search::OnChoiceConjSelected)
    EVT_CHOICE(ID_SEARCH2, Search::OnChoiceSearch2Selected)
    EVT_BUTTON(ID_LIST2, Search::OnButtonList2Click)
    EVT_CHOICE(ID_HOW2, Search::OnChoiceHow2Selected)
    EVT_BUTTON(wxID_FIND, Search::OnFindClick)
    EVT_BUTTON(wxID_SELECTALL, Search::OnSelectallClick)
wxEND_EVENT_TABLE()

Search::Search() { Init(); }

Search::Search(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
               const wxSize& size, long style)
{
    // Init must come first: run after Create it would wipe the control pointers that
    // CreateControls stored.
    Init();
    Create(parent, id, caption, position, size, style);
}

Search::~Search()
{
    // A report window can outlive this destructor body, and its destroy event would then reach
    // members that are already gone.
    for (wxWindow* w : {detailsWindow1, detailsWindow2})
        if (w)
            w->Unbind(wxEVT_DESTROY, &Search::OnReportDestroyed, this);
    // Setup of a later Search takes gFind over, so only the registered dialog may clear it.
    if (gFind == this)
        gFind = nullptr;
}

// A report window that destroys itself on close instead of hiding leaves
// no dangling pointer behind. Its own object is half gone by now: only
// the toolkit window kept beside it is compared.
void Search::OnReportDestroyed(wxWindowDestroyEvent& event)
{
    // Destroy events also travel up from the children of the report window, such as its text
    // control; comparing the window ignores those.
    if (event.GetWindow() == detailsWindow1) {
        details1 = nullptr;
        detailsWindow1 = nullptr;
    }
    if (event.GetWindow() == detailsWindow2) {
        details2 = nullptr;
        detailsWindow2 = nullptr;
    }
    event.Skip();
}

void Search::Init()
{
    search1 = how1 = conj = search2 = how2 = nullptr;
    desc1 = and1 = desc2 = and2 = nullptr;
    list1 = list2 = findButton = selectButton = nullptr;
    value1 = upper1 = value2 = upper2 = nullptr;
    details1 = details2 = nullptr;
    detailsWindow1 = detailsWindow2 = nullptr;
    // -1 means no field, the same value ShowDescription stores for an empty choice.
    field1 = field2 = -1;
}

bool Search::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                    const wxPoint& position, const wxSize& size, long style)
{
    // Command events of the controls stop at this dialog instead of travelling on to the handlers
    // of the parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    // CreateControls has to precede Setup, which uses the choices and labels without checking for
    // null.
    return CreateThen(wxDialog::Create(parent, id, caption, position, size, style, "dialog"),
                      [this] {
                          CreateControls();
                          FitAndCentre(this);
                          Setup();
                      });
}

static wxChoice* howChoice(wxWindow* parent, int id, int selected)
{
    // The position in this list is the SH_ value: selections are compared with SH_BETWEEN and
    // passed on as the kind, so entries and constants must keep the same order.
    const wxString kinds[] = {_("is"), _("is between"), _("contains")};
    wxChoice* c = new wxChoice(parent, id, wxDefaultPosition, wxDefaultSize, 3, kinds);
    c->SetSelection(selected);
    return c;
}

static wxStaticText* andLabel(wxWindow* parent)
{
    return new wxStaticText(parent, wxID_STATIC, _("and"), wxDefaultPosition, wxDefaultSize,
                            wxALIGN_RIGHT);
}

static wxButton* listButton(wxWindow* parent, int id)
{
    wxButton* b = new wxButton(parent, id, _("List"));
    b->SetHelpText(_("List unique values"));
    if (Search::ShowToolTips())
        b->SetToolTip(_("List unique values"));
    return b;
}

// The three rows of one condition: field, description and List; kind and
// value; "and" and upper bound. The ids run from the field choice's on.
struct ConditionRows {
    wxChoice* field;
    wxStaticText* description;
    wxButton* list;
    wxChoice* how;
    wxTextCtrl* value;
    wxStaticText* andLabel;
    wxTextCtrl* upper;
};

// Adds six cells, which the two-column grid turns into three rows. The event table finds the
// controls by id, so ID_LIST1 and ID_HOW1 have to equal ID_SEARCH1 + 1 and + 2, and likewise for
// the second condition.
static ConditionRows addCondition(wxWindow* parent, wxFlexGridSizer* grid, int id, int how)
{
    const int fill = wxALIGN_CENTER_VERTICAL | wxGROW | wxALL;
    ConditionRows c;
    c.field = new wxChoice(parent, id);
    grid->Add(c.field, 0, fill, 5);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    c.description = new wxStaticText(parent, wxID_STATIC, wxEmptyString);
    row->Add(c.description, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    c.list = listButton(parent, id + 1);
    row->Add(c.list, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(row, 0, wxGROW | wxALL, 5);
    c.how = howChoice(parent, id + 2, how);
    grid->Add(c.how, 0, fill, 5);
    c.value = new wxTextCtrl(parent, id + 3, wxEmptyString, wxDefaultPosition, wxSize(300, -1));
    grid->Add(c.value, 0, fill, 5);
    c.andLabel = andLabel(parent);
    grid->Add(c.andLabel, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    c.upper = new wxTextCtrl(parent, id + 4, wxEmptyString, wxDefaultPosition, wxSize(300, -1));
    grid->Add(c.upper, 0, fill, 5);
    return c;
}

void Search::CreateControls()
{
    const int fill = wxALIGN_CENTER_VERTICAL | wxGROW | wxALL;
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    // Eight rows: 0 to 2 for the first condition, 3 for the join, 4 to 6 for the second condition,
    // 7 for the buttons. The growable rows 2 and 6 are therefore the two upper bound rows; adding
    // a row means moving these numbers.
    wxFlexGridSizer* grid = new wxFlexGridSizer(8, 2, 0, 0);
    grid->AddGrowableRow(2);
    grid->AddGrowableRow(6);
    grid->AddGrowableCol(1);
    top->Add(grid, 1, wxGROW | wxALL, 5);

    const ConditionRows c1 = addCondition(this, grid, ID_SEARCH1, SH_CONTAINS);
    search1 = c1.field;
    desc1 = c1.description;
    list1 = c1.list;
    how1 = c1.how;
    value1 = c1.value;
    and1 = c1.andLabel;
    upper1 = c1.upper;

    // The position is used as the SC_ value, and the tests for a join are "> SC_NONE", so the
    // blank entry must stay below AND and OR.
    const wxString joins[] = {wxEmptyString, _("AND"), _("OR")};
    conj = new wxChoice(this, ID_CONJ, wxDefaultPosition, wxDefaultSize, 3, joins);
    grid->Add(conj, 0, fill, 5);
    // Fills the second column, so that the second condition starts on a row of its own.
    grid->Add(5, 5, 0, wxALL, 5);

    const ConditionRows c2 = addCondition(this, grid, ID_SEARCH2, SH_IS);
    search2 = c2.field;
    desc2 = c2.description;
    list2 = c2.list;
    how2 = c2.how;
    value2 = c2.value;
    and2 = c2.andLabel;
    upper2 = c2.upper;

    grid->Add(5, 5, 0, wxALL, 5);
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    findButton = new wxButton(this, wxID_FIND, _("Search"));
    buttons->Add(findButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    selectButton = new wxButton(this, wxID_SELECTALL, _("Select"));
    buttons->Add(selectButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL, _("Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);

    search2->Disable();
    list2->Disable();
    how2->Disable();
    value2->Disable();
}

// Both field lists from the search field table; a field still offered
// stays chosen, else the first is.
void Search::FillFields()
{
    wxArrayString names;
    for (const std::string& n : SearchFieldNames(SearchFieldTable()))
        names.Add(wxString::FromUTF8(n.c_str()));
    for (wxChoice* c : {search1, search2}) {
        // Read before Set, which drops the selection along with the old entries.
        const wxString chosen = c->GetStringSelection();
        c->Set(names);
        const int keep = chosen.empty() ? wxNOT_FOUND : c->FindString(chosen, true);
        // A name now found at position 4 selects 4, a vanished one selects 0, and an empty list
        // selects nothing. SetSelection sends no choice event, so callers run Update afterwards to
        // refresh field1, field2 and the descriptions.
        c->SetSelection(keep != wxNOT_FOUND ? keep : names.empty() ? wxNOT_FOUND : 0);
    }
}

void Search::Setup()
{
    gFind = this;
    FillFields();
    conj->SetSelection(SC_NONE);
    Update();
}

// The dialog is reused between showings, so the field lists and the state of the catalog are read
// again each time, while the typed values stay.
int Search::ShowModal()
{
    FillFields();
    Update();
    return wxDialog::ShowModal();
}

// The field of choice in the search field table and its description; with
// nameToo a description equal to the name is shown as well.
void Search::ShowDescription(wxChoice* choice, wxStaticText* label, int* field, bool nameToo)
{
    const DBFieldInfo* table = SearchFieldTable();
    const wxString text = choice->GetStringSelection();
    *field = text.empty() ? -1 : table->GetID(text.utf8_str());
    const DBFDetails* d = *field >= 0 ? table->GetDetails(*field) : nullptr;
    // For a field whose description equals its name, Update leaves the label blank, but picking
    // the field by hand shows the text.
    const bool show = d && (nameToo || text != wxString::FromUTF8(d->description));
    label->SetLabel(show ? wxString::FromUTF8(d->description) : wxString());
    // The new text may need a different width, so the row is laid out again.
    Layout();
}

void Search::EnableSecond()
{
    const bool joined = conj->GetSelection() > SC_NONE;
    // The list type is spelled out because the pointers have different classes and no common type
    // could be deduced.
    for (wxWindow* w : std::initializer_list<wxWindow*>{search2, how2, desc2, list2, value2})
        w->Enable(joined);
    upper2->Enable(joined && how2->GetSelection() == SH_BETWEEN);
}

// Takes the name of the toolkit's repaint method, so the base version is called by its qualified
// name at the end; unqualified it would recurse.
void Search::Update()
{
    ShowDescription(search1, desc1, &field1, false);
    ShowDescription(search2, desc2, &field2, false);
    const bool between1 = how1->GetSelection() == SH_BETWEEN;
    upper1->Enable(between1);
    and1->Enable(between1);
    EnableSecond();
    and2->Enable(conj->GetSelection() > SC_NONE && how2->GetSelection() == SH_BETWEEN);
    // Without a ready catalog only Select remains usable, so it gets the focus instead of a
    // disabled button.
    const bool catalog = gMain && gMain->catalog()->Ready();
    findButton->Enable(catalog);
    (catalog ? findButton : selectButton)->SetFocus();
    wxDialog::Update();
}

SearchTerms Search::ReadTerms() const
{
    SearchTerms t;
    // The UTF-8 buffer dies at the end of the statement, so the members of SearchTerms must hold
    // copies, not pointers.
    t.first.field = search1->GetStringSelection().utf8_str().data();
    t.first.how = how1->GetSelection();
    t.first.value = value1->GetValue().utf8_str().data();
    t.first.upper = upper1->GetValue().utf8_str().data();
    // A choice without a selection reports -1, which counts as no join.
    t.conj = conj->GetSelection() < 0 ? SC_NONE : conj->GetSelection();
    t.second.field = search2->GetStringSelection().utf8_str().data();
    t.second.how = how2->GetSelection();
    t.second.value = value2->GetValue().utf8_str().data();
    t.second.upper = upper2->GetValue().utf8_str().data();
    return t;
}

bool Search::SearchCatalog()
{
    SearchTerms t = ReadTerms();
    const bool done = query.SearchCatalog(&t, [this] { Leave(wxID_FIND); });
    // The query receives the terms by pointer and may alter the join; the control then shows the
    // one it left.
    conj->SetSelection(t.conj);
    return done;
}

bool Search::SearchDisplay()
{
    SearchTerms t = ReadTerms();
    const bool done = query.SearchDisplay(&t, [this] { Leave(wxID_SELECTALL); });
    conj->SetSelection(t.conj);
    return done;
}

void Search::List(int field, ReportWindowOps* window)
{
    const std::string text = listValues(field);
    if (window && !text.empty())
        window->text()->AppendText(wxString::FromUTF8(text.c_str()));
}

// The argument is the address of details1 or details2, and that address also decides which toolkit
// pointer is set. The window is made on first use and later only cleared, since List appends and
// old values would pile up.
void Search::ShowList(int field, ReportWindowOps** window)
{
    if (!*window && gDialogHost) {
        *window = gDialogHost->NewReportWindow(this, ID_DETAILS, _("Details"), wxDefaultPosition,
                                               wxSize(400, 300),
                                               wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
        if (*window) {
            (*window)->Window()->SetTitle(_("Values"));
            (*window)->set_ref(window);
            wxWindow* frame = (*window)->Window();
            (window == &details1 ? detailsWindow1 : detailsWindow2) = frame;
            frame->Bind(wxEVT_DESTROY, &Search::OnReportDestroyed, this);
        }
    } else if (*window) {
        (*window)->Clear();
    }
    if (!*window)
        return;
    // The values go in before showing, because ShowReport may block in a modal loop until the
    // window is closed.
    List(field, *window);
    ShowReport(*window);
}

namespace {

// Right of the owner, else left of it, else where it was: the owner's
// buttons stay in sight.
wxPoint besideOwner(const wxRect& owner, const wxRect& window, const wxRect& screen)
{
    // On a screen 1000 high, an owner at 800 and a window 300 high give min(800, 700) = 700. A
    // window taller than the screen gives a negative number, which max raises to the screen top.
    const int y = std::max(screen.GetTop(),
                           std::min(owner.GetTop(), screen.GetBottom() + 1 - window.GetHeight()));
    // GetRight is the last column inside, hence the + 1. With a screen 1920 wide and a window 400
    // wide, an owner covering 500 to 1099 puts it at 1100; an owner covering 1200 to 1799 would
    // need 2200, so the window goes left, to 800.
    if (owner.GetRight() + 1 + window.GetWidth() <= screen.GetRight() + 1)
        return wxPoint(owner.GetRight() + 1, y);
    if (owner.GetLeft() - window.GetWidth() >= screen.GetLeft())
        return wxPoint(owner.GetLeft() - window.GetWidth(), y);
    return window.GetPosition();
}

} // namespace

// While Find is modal it holds the toolkit's grab, and a modeless window
// would take no click, key or wheel: the values then answer modally above
// it.
void Search::ShowReport(ReportWindowOps* report)
{
    wxTopLevelWindow* window = report->Window();
    // A window already open stays where the user put it.
    if (!window->IsShown())
        window->Move(besideOwner(GetScreenRect(), window->GetScreenRect(),
                                 wxDisplay(this).GetClientArea()));
    // Appending leaves the position at the end; the list should open at its first value.
    report->text()->SetInsertionPoint(0);
    report->text()->ShowPosition(0);
    // A report window that is no dialog, or is already modal, cannot enter a modal loop here and
    // is just shown.
    wxDialog* dialog = dynamic_cast<wxDialog*>(window);
    if (IsModal() && dialog && !dialog->IsModal())
        dialog->ShowModal();
    else
        window->Show();
}

wxBitmap Search::GetBitmapResource(const wxString&) { return wxNullBitmap; }

wxIcon Search::GetIconResource(const wxString&) { return wxNullIcon; }

// ------------------------------------------------------------- handlers

void Search::OnCloseWindow(wxCloseEvent& event)
{
    Hide();
    for (ReportWindowOps* w : {details1, details2})
        if (w)
            w->Window()->Close();
    // An ordinary close only hides the dialog, so gFind and the typed conditions survive; a close
    // that cannot be refused destroys it.
    if (event.CanVeto())
        event.Veto();
    else
        Destroy();
}

void Search::OnChoiceSearch1Selected(wxCommandEvent&)
{
    ShowDescription(search1, desc1, &field1, true);
}

void Search::OnChoiceSearch2Selected(wxCommandEvent&)
{
    ShowDescription(search2, desc2, &field2, true);
}

void Search::OnChoiceHow1Selected(wxCommandEvent&)
{
    const bool between = how1->GetSelection() == SH_BETWEEN;
    upper1->Enable(between);
    and1->Enable(between);
}

void Search::OnChoiceHow2Selected(wxCommandEvent&)
{
    // The join needs no test here, since how2 is disabled while there is none.
    const bool between = how2->GetSelection() == SH_BETWEEN;
    upper2->Enable(between);
    and2->Enable(between);
}

void Search::OnChoiceConjSelected(wxCommandEvent&) { EnableSecond(); }

void Search::OnButtonList1Click(wxCommandEvent&) { ShowList(field1, &details1); }

void Search::OnButtonList2Click(wxCommandEvent&) { ShowList(field2, &details2); }

// The toolkit ends a modal loop when its dialog hides: the answer is given
// then, and a second end is not asked for.
void Search::Leave(int answer)
{
    if (IsModal())
        EndModal(answer);
    else
        Hide();
}

void Search::OnFindClick(wxCommandEvent&)
{
    // The result is ignored: a modal dialog closes even if the query returned without calling
    // Leave, while a modeless one stays up in that case.
    SearchCatalog();
    if (IsModal())
        EndModal(wxID_FIND);
}

void Search::OnSelectallClick(wxCommandEvent&)
{
    SearchDisplay();
    if (IsModal())
        EndModal(wxID_SELECTALL);
}

void showFind(wxWindow* parent)
{
    // The pointer from new is not kept because Setup, run during construction, stores it in gFind.
    // The parent matters only for the call that creates the dialog.
    if (!gFind)
        new Search(parent, ID_SEARCH, _("Find"));
    gFind->ShowModal();
}

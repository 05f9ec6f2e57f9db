// The field editor's steps over a field table, and the dialog that shows
// them.

#include "editfield.h"

#include <cwchar>
#include <algorithm>
#include <cstring>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "bv_events.h"
#include "bv_select.h"
#include "dbase.h"
#include "dmessage.h"
#include "dialoghost.h"
#include "pmainw.h"
#include "windowcreate.h"

// Lets the user pick, define and change the fields of a field table, with the table work kept
// apart from the controls. editFieldView turns the chosen entry into a record that ShowView copies
// to the controls; on OK, Form copies the controls into another record, and defineNewField or
// updateExistingField applies that to the table. Both directions fetch the table afresh through
// EditField::table, so a changed catalog is picked up. One dialog is shared through gField: Setup
// stores it, Run refreshes and shows it, and the destructor clears it. A refused step comes back
// as an empty name, false or -1.
EditField* gField = nullptr;

static const char kNewEntry[] = "New...";
// The leading '(' matters: NewFieldName takes any name that starts with it as not filled in, so an
// untouched name box defines nothing.
static const char kNewName[] = "(New Name)";
// kTypeWords and kTypes are both indexed by the type choice's entry, so their order must follow
// EF_TYPE_STRING, EF_TYPE_INTEGER and EF_TYPE_REAL, and that of the words in CreateControls.
static const char* const kTypeWords[] = {"string", "integer", "real"};
static const DBDataType kTypes[] = {DBDTstring, DBDTint, DBDTfloat};

// ------------------------------------------------------------ steps

static wxString TrimmedEnd(const wxString& text)
{
    wxString s(text);
    return s.Trim(true);
}

wxArrayString editFieldChoices(const DBFieldInfo* table)
{
    std::vector<std::string> names;
    // The test of table sits in the loop condition, so a null table skips the loop and leaves just
    // the closing entry.
    for (int i = 0; table && i < table->GetNFields(); i++) {
        const DBFDetails* d = table->GetDetails(i);
        if (d && !(d->flags & DBF_NOEDIT) && table->GetName(i))
            names.push_back(table->GetName(i));
    }
    // Sorted as stored bytes, before the conversion for display: capitals come before small
    // letters, so "Zoom" stands ahead of "alpha".
    std::sort(names.begin(), names.end());
    wxArrayString out;
    for (const std::string& n : names)
        out.Add(SelDisplayText(n.c_str()));
    // Must stay the last entry, because ChosenIsNew recognizes it by position and not by its text.
    out.Add(kNewEntry);
    return out;
}

int editFieldEntry(const wxArrayString& choices, const wxString& remembered)
{
    // The first match wins. An empty remembered text, as on the first filling of the choice,
    // matches no named entry and falls through to 0.
    for (size_t i = 0; i < choices.size(); i++)
        if (choices[i].CmpNoCase(remembered) == 0)
            return (int)i;
    return 0;
}

static EditFieldView NewFieldView()
{
    EditFieldView v;
    // The one view that enables the type choice; for an existing field it stays disabled, since an
    // update keeps the stored type.
    v.nameEnabled = v.descriptionEnabled = v.typeEnabled = true;
    v.multipleEnabled = v.defaultViewEnabled = true;
    v.setChecks = true;
    v.typeEntry = EF_TYPE_STRING;
    v.name = kNewName;
    return v;
}

// The type choice's entry of a field type; -1 for any other type.
static int TypeEntry(int type)
{
    for (int k = 0; k < 3; k++)
        if (kTypes[k] == type)
            return k;
    return -1;
}

static EditFieldView ExistingFieldView(const DBFDetails& d, const char* name)
{
    EditFieldView v;
    v.nameEnabled = (d.flags & DBF_USERDEF) != 0;
    v.descriptionEnabled = true;
    // True just when the user-defined bit is set and the array bit is not. A user-defined field
    // can thus be given multiple values here, but once it has them the box is locked.
    v.multipleEnabled = (d.flags & (DBF_USERDEF | DBF_ARRAY)) == DBF_USERDEF;
    v.defaultViewEnabled = true;
    v.name = SelDisplayText(name);
    v.description = SelDisplayText(d.description);
    v.setChecks = true;
    // Filled in even when the box is disabled: Form reads disabled boxes too, and
    // updateExistingField rebuilds the flag from that value. Leaving it out would strip DBF_ARRAY
    // from a field whose box is locked.
    v.multiple = (d.flags & DBF_ARRAY) != 0;
    v.defaultView = (d.flags & DBF_DEFVIEW) != 0;
    v.typeEntry = TypeEntry(d.type);
    if (v.typeEntry < 0)
        dmessage(DMCparameter, "Unknown field type in updateFieldWindow", __FILE__, __LINE__);
    v.repaint = true;
    return v;
}

EditFieldView editFieldView(const DBFieldInfo* table, const wxString& chosen, bool isNew)
{
    // Tested before the lookup, so the text of the "New..." entry is not searched for as a field
    // name.
    if (isNew)
        return NewFieldView();
    const int i = table ? table->GetID(SelStoredBytes(chosen).c_str()) : -1;
    const DBFDetails* d = i >= 0 ? table->GetDetails(i) : nullptr;
    // No such field: the default view disables the controls it covers, empties both text boxes and
    // leaves the check boxes and the type entry as they were.
    if (!d)
        return EditFieldView();
    return ExistingFieldView(*d, table->GetName(i));
}

static bool IsAsciiLetter(wxUniChar c)
{
    // Spelled out as ranges so that the answer does not depend on the locale, as the C library's
    // letter tests do.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool checkFieldName(const wxString& name)
{
    // The empty test comes first because name[0] needs a character to read.
    if (name.empty() || !IsAsciiLetter(name[0])) {
        dmessage(DMCinput, "Field names must begin with a letter", __FILE__, __LINE__);
        return false;
    }
    for (wxUniChar c : name) {
        if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '_') {
            dmessage(DMCinput, "Field names may contain only letters, digits, and underscores",
                     __FILE__, __LINE__);
            return false;
        }
    }
    return true;
}

std::string fieldDescriptionBytes(const wxString& text)
{
    const std::string bytes = SelStoredBytes(text);
    // Carries the shift state from one character to the next for encodings that have one; mbrlen
    // reads the bytes by the C locale in force.
    std::mbstate_t state{};
    size_t end = 0;
    while (end < bytes.size()) {
        size_t n = std::mbrlen(bytes.data() + end, bytes.size() - end, &state);
        // -1 is an invalid sequence, -2 one cut off by the end of the text, and 0 a null
        // character. Counting each as one byte guarantees progress, and the state is reset because
        // a failed call leaves it unusable for the next character.
        if (n == (size_t)-1 || n == (size_t)-2 || n == 0) {
            n = 1;  // not a character here: a byte on its own
            state = std::mbstate_t{};
        }
        // Tests the whole character before taking it, keeping one byte of DB_NAMELEN free. With
        // the limit of 63, 62 plain letters followed by a two-byte character give 62 + 2 = 64, so
        // the result stops at 62 bytes.
        if (end + n > DB_NAMELEN - 1)
            break;
        end += n;
    }
    return bytes.substr(0, end);
}

bool askNewCatalogField(const wxString& typeWord, const wxString& name)
{
    wxMessageDialog box(MainFrameWindow(),
                        wxString::Format(_("Create new %s catalog field '%s'?"), typeWord, name),
                        _("New Field"), wxOK | wxCANCEL | wxICON_QUESTION);
    gConfirmResponse = box.ShowModal();
    return gConfirmResponse == wxID_OK;
}

// A valid name too long for a table gets the table's own message (a
// scratch table reports it) and false.
static bool NameFitsTable(const std::string& name)
{
    // Strictly less, which leaves room for a terminating zero within DB_NAMELEN bytes.
    if (name.size() < DB_NAMELEN)
        return true;
    DBFieldID scratch;
    scratch.NewField(name.c_str());
    return false;
}

static int FormFlags(int keep, const EditFieldForm& form)
{
    // keep holds the bits to carry over. The form can only add the two flags here, so a caller
    // that wants them cleared must take them out of keep first.
    int flags = keep;
    if (form.multiple)
        flags |= DBF_ARRAY;
    if (form.defaultView)
        flags |= DBF_DEFVIEW;
    return flags;
}

// The name of a new field after its checks; empty when refused.
static std::string NewFieldName(const DBFieldInfo* table, const EditFieldForm& form)
{
    // Only trailing blanks are dropped; a leading blank stays and makes checkFieldName refuse the
    // name.
    const wxString typed = TrimmedEnd(form.name);
    // Refused without a message, unlike the checks further down.
    if (typed.empty() || typed[0] == '(')
        return std::string();
    const std::string name = SelStoredBytes(typed);
    if (table->GetID(name.c_str()) >= 0) {
        dmessagef(DMCinput, __FILE__, __LINE__, "Field '%s' already exists!", name.c_str());
        return std::string();
    }
    // The order counts: the length test runs on names already known to be well formed, so its
    // scratch table has just the length to complain about.
    if (!checkFieldName(typed) || !NameFitsTable(name))
        return std::string();
    return name;
}

int defineNewField(DBFieldInfo* table, const EditFieldForm& form, NewFieldQuestion ask)
{
    if (!table)
        return -1;
    const std::string name = NewFieldName(table, form);
    if (name.empty())
        return -1;
    std::string description = fieldDescriptionBytes(TrimmedEnd(form.description));
    // A new field without a description is described by its own name.
    if (description.empty())
        description = name;
    // Guards the indexing of kTypeWords and kTypes below; a choice with no selection gives -1 and
    // ends here.
    if (form.typeEntry < 0 || form.typeEntry > 2) {
        dmessage(DMCparameter, "Bad type in editField", __FILE__, __LINE__);
        return -1;
    }
    // Asked after the other checks, so the user does not confirm a field that would then be
    // refused. The name is plain ASCII by now, which makes the UTF-8 conversion exact.
    if (ask && !ask(kTypeWords[form.typeEntry], wxString::FromUTF8(name)))
        return -1;
    const int i = table->Field(name.c_str(), kTypes[form.typeEntry], description.c_str(),
                               FormFlags(DBF_USERDEF | DBF_USER, form));
    if (i < 0)
        dmessagef(DMCinput, __FILE__, __LINE__, "Cannot add field '%s'", name.c_str());
    else if (ask)
        dmessagef(DMCinfo, __FILE__, __LINE__, "Adding catalog field '%s'", name.c_str());
    return i;
}

// Step of an update: a user field takes the name box's valid name.
// false when the name is taken or refused.
static bool RenameFromForm(DBFieldInfo* table, int i, const EditFieldForm& form)
{
    const wxString typed = TrimmedEnd(form.name);
    // An emptied name box means "keep the name" and does not count as a failure.
    if (typed.empty())
        return true;
    const std::string name = SelStoredBytes(typed);
    const int other = table->GetID(name.c_str());
    // Finding the field itself is no clash; only a hit on another index blocks the rename.
    if (other >= 0 && other != i) {
        dmessagef(DMCinput, __FILE__, __LINE__, "Field name '%s' is already taken", name.c_str());
        return false;
    }
    if (!checkFieldName(typed) || !NameFitsTable(name))
        return false;
    // Copied as a string before the rename, so the message can still give the former name.
    const std::string old = table->GetName(i);
    if (!table->Rename(i, name.c_str())) {
        dmessage(DMCparameter, "Cannot rename field", __FILE__, __LINE__);
        return false;
    }
    dmessagef(DMCinfo, __FILE__, __LINE__, "Renamed field '%s' to '%s'", old.c_str(),
              name.c_str());
    return true;
}

int updateExistingField(DBFieldInfo* table, const EditFieldForm& form)
{
    const int i = table ? table->GetID(SelStoredBytes(form.chosen).c_str()) : -1;
    const DBFDetails* d = i >= 0 ? table->GetDetails(i) : nullptr;
    if (!d)
        return -1;
    // A copy, because the rename below works on the same table and the old type, flags and
    // description are still needed after it.
    const DBFDetails old = *d;
    std::string description = fieldDescriptionBytes(TrimmedEnd(form.description));
    // Clearing the box restores the stored description, so a description cannot be emptied this
    // way.
    if (description.empty())
        description = old.description;
    bool changed = description != old.description;
    // Comes before the flags and description are written, so a refused name leaves those
    // untouched.
    if ((old.flags & DBF_USERDEF) && !RenameFromForm(table, i, form))
        return -1;
    // Both editable flags are removed and then set again from the form, which is how an unchecked
    // box clears its flag; the other bits pass through unchanged.
    const int flags = FormFlags((int)(old.flags & ~(unsigned)(DBF_ARRAY | DBF_DEFVIEW)), form);
    changed = changed || (unsigned)flags != old.flags;
    // A rename alone does not count as a change here: it is already in the table, and nothing is
    // left to redefine.
    if (!changed)
        return i;
    // Read again by index, since the rename may have replaced the name the form was opened with.
    const std::string name = table->GetName(i);
    dmessagef(DMCinfo, __FILE__, __LINE__, "Updating catalog field '%s'", name.c_str());
    return table->Field(name.c_str(), (DBDataType)old.type, description.c_str(), flags);
}

// ------------------------------------------------------------ dialog

wxIMPLEMENT_DYNAMIC_CLASS(EditField, wxDialog);

// Cancel needs no entry: the dialog ends its modal loop with the cancel id.
wxBEGIN_EVENT_TABLE(EditField, wxDialog)
    EVT_CLOSE(EditField::OnCloseWindow)
    EVT_CHOICE(ID_EDITFIELD_NAMES, EditField::OnChoiceFldNameSelected)
    EVT_BUTTON(wxID_OK, EditField::OnOkClick)
wxEND_EVENT_TABLE()

EditField::EditField()
{
    Init();
}

EditField::EditField(wxWindow* parent, DBFieldInfo* table)
{
    // Init must run before Create, which fills in the control pointers that Init sets to null.
    Init();
    Create(parent, ID_EDITFIELD);
    fieldTable = table;
    Setup();
}

EditField::EditField(wxWindow* parent, wxWindowID id, const wxString& title,
                     const wxPoint& position, const wxSize& size, long style)
{
    // Makes the controls but does not run Setup: the name choice stays empty and gField is not
    // set.
    Init();
    Create(parent, id, title, position, size, style);
}

EditField::~EditField()
{
    // The test keeps the end of one editor from clearing the pointer to another that was set up
    // later.
    if (gField == this)
        gField = nullptr;
}

void EditField::Init()
{
    fldNameChoice = nullptr;
    fldNameText = nullptr;
    descriptionText = nullptr;
    typeChoiceCtrl = nullptr;
    multipleCheck = nullptr;
    defViewCheck = nullptr;
    result = -1;
    fieldTable = nullptr;
}

bool EditField::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                       const wxPoint& position, const wxSize& size, long style)
{
    // Keeps the controls' command events from travelling on to the parent window's handlers.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    return CreateThen(wxDialog::Create(parent, id, title, position, size, style), [this] {
        CreateControls();
        FitAndCentre(this);
    });
}

static wxStaticText* RowLabel(wxWindow* parent, wxSizer* grid, const wxString& text)
{
    wxStaticText* label = new wxStaticText(parent, wxID_STATIC, text);
    grid->Add(label, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return label;
}

void EditField::CreateControls()
{
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 0);
    // Columns count from 0, so this is the second one: extra width goes to the boxes and not to
    // the labels.
    grid->AddGrowableCol(1);
    column->Add(grid, 1, wxEXPAND | wxALL, 5);

    RowLabel(this, grid, _("Field Name:"));
    wxBoxSizer* nameRow = new wxBoxSizer(wxHORIZONTAL);
    grid->Add(nameRow, 0, wxEXPAND, 0);
    fldNameChoice = new wxChoice(this, ID_EDITFIELD_NAMES);
    nameRow->Add(fldNameChoice, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    fldNameText = new wxTextCtrl(this, ID_EDITFIELD_NAME);
    fldNameText->Enable(false);
    nameRow->Add(fldNameText, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    RowLabel(this, grid, _("Description:"));
    descriptionText = new wxTextCtrl(this, ID_EDITFIELD_DESCRIPTION, wxEmptyString,
                                     wxDefaultPosition, wxSize(260, -1));
    grid->Add(descriptionText, 1, wxEXPAND | wxALL, 5);

    RowLabel(this, grid, _("Type:"));
    wxBoxSizer* typeRow = new wxBoxSizer(wxHORIZONTAL);
    grid->Add(typeRow, 0, wxEXPAND, 0);
    const wxString types[] = {_("string"), _("integer"), _("real")};
    typeChoiceCtrl = new wxChoice(this, ID_EDITFIELD_TYPE, wxDefaultPosition, wxDefaultSize, 3,
                                  types);
    typeChoiceCtrl->SetSelection(EF_TYPE_STRING);
    // Disabled until a view with typeEnabled is shown, which is the one for "New...".
    typeChoiceCtrl->Enable(false);
    typeRow->Add(typeChoiceCtrl, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    multipleCheck = new wxCheckBox(this, ID_EDITFIELD_MULTIPLE, _("Allow Multiple Values"));
    typeRow->Add(multipleCheck, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // An empty cell in the label column; without it the last row would slide to the left and break
    // the pairs of the grid.
    grid->Add(5, 5, 0, 0, 0);
    wxBoxSizer* lastRow = new wxBoxSizer(wxHORIZONTAL);
    grid->Add(lastRow, 0, wxEXPAND, 0);
    defViewCheck = new wxCheckBox(this, ID_EDITFIELD_DEFVIEW, _("Show in Default View"));
    lastRow->Add(defViewCheck, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    lastRow->AddStretchSpacer(1);
    wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_OK, _("&OK")));
    buttons->AddButton(new wxButton(this, wxID_CANCEL, _("&Cancel")));
    // Needed after the last AddButton: it puts the buttons into the sizer in the platform's own
    // order.
    buttons->Realize();
    lastRow->Add(buttons, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

void EditField::Setup()
{
    // Setting the pointer here is what lets showFieldEditor create the dialog without keeping the
    // result of new.
    gField = this;
    table();
    UpdateFields();
    // SetSelection sends no choice event, so the Update that follows is what brings the other
    // controls in line.
    fldNameChoice->SetSelection(0);
    Update();
}

bool EditField::IsCatalogTable(const DBFieldInfo* t) const
{
    // Compares addresses: true only for the open catalog's own table, which decides whether
    // NewField asks first. Ready is tested before the header is fetched.
    return t && gMain && gMain->catalog()->Ready() && t == gMain->catalog()->GetDBHeader();
}

DBFieldInfo* EditField::table()
{
    // With a main window the table given to the constructor is replaced on each call, possibly by
    // null; without one that table stays in use.
    if (gMain)
        fieldTable = gMain->catalog()->EditableFieldInfo();
    return fieldTable;
}

void EditField::UpdateFields()
{
    // Remembered as text, not as an index: the list is sorted, so a field added or renamed can
    // shift the positions.
    const wxString remembered = fldNameChoice->GetStringSelection();
    const wxArrayString choices = editFieldChoices(table());
    fldNameChoice->Set(choices);
    fldNameChoice->SetSelection(editFieldEntry(choices, remembered));
    // A longer name widens the choice; the dialog follows.
    GetSizer()->SetSizeHints(this);
}

static bool ChosenIsNew(const wxChoice* choice)
{
    const int n = (int)choice->GetCount();
    // The count test is needed for an empty choice: there the selection is -1 and n - 1 is also
    // -1, which would pass as "New...".
    return n > 0 && choice->GetSelection() == n - 1;
}

void EditField::ShowView(const EditFieldView& view)
{
    fldNameText->Enable(view.nameEnabled);
    descriptionText->Enable(view.descriptionEnabled);
    typeChoiceCtrl->Enable(view.typeEnabled);
    multipleCheck->Enable(view.multipleEnabled);
    defViewCheck->Enable(view.defaultViewEnabled);
    // ChangeValue sends no text event, unlike SetValue, so filling the boxes does not look like
    // typing.
    fldNameText->ChangeValue(view.name);
    descriptionText->ChangeValue(view.description);
    if (view.typeEntry >= 0)
        typeChoiceCtrl->SetSelection(view.typeEntry);
    if (view.setChecks) {
        multipleCheck->SetValue(view.multiple);
        defViewCheck->SetValue(view.defaultView);
    }
}

void EditField::Update()
{
    const EditFieldView view =
        editFieldView(table(), fldNameChoice->GetStringSelection(), ChosenIsNew(fldNameChoice));
    ShowView(view);
    // The class name is required: a plain Update() would call this method again without end.
    if (view.repaint)
        wxDialog::Update();
}

EditFieldForm EditField::Form() const
{
    // Disabled controls are read as well, so the values shown for locked boxes come back
    // unchanged.
    EditFieldForm form;
    form.chosen = fldNameChoice->GetStringSelection();
    form.isNew = ChosenIsNew(fldNameChoice);
    form.name = fldNameText->GetValue();
    form.description = descriptionText->GetValue();
    form.typeEntry = typeChoiceCtrl->GetSelection();
    form.multiple = multipleCheck->GetValue();
    form.defaultView = defViewCheck->GetValue();
    return form;
}

int EditField::NewField()
{
    DBFieldInfo* t = table();
    return defineNewField(t, Form(), IsCatalogTable(t) ? askNewCatalogField : nullptr);
}

int EditField::UpdateField()
{
    return updateExistingField(table(), Form());
}

int EditField::Run()
{
    // The dialog is kept between showings, so list and controls are rebuilt first; this also
    // discards edits left over from a cancelled showing.
    UpdateFields();
    Update();
    gConfirmResponse = ShowModal();
    // result still holds the answer of an earlier OK, hence -1 after a cancel instead of fid().
    // The assignment above also overwrites what askNewCatalogField stored in gConfirmResponse
    // while the dialog was open.
    return gConfirmResponse == wxID_OK ? fid() : -1;
}

void EditField::OnChoiceFldNameSelected(wxCommandEvent&)
{
    Update();
}

void EditField::OnOkClick(wxCommandEvent&)
{
    // The dialog closes with wxID_OK even when the step failed or its question was cancelled;
    // result is then -1, so callers must look at the index and not just at gConfirmResponse.
    result = ChosenIsNew(fldNameChoice) ? NewField() : UpdateField();
    EndModal(wxID_OK);
}

// The dialog outlives its showings: a close that may be refused only
// hides it, and the showing ends as Cancel would end it.
void EditField::OnCloseWindow(wxCloseEvent& event)
{
    // A forced close cannot be refused, so the window really goes. Its destructor clears gField,
    // and the next showFieldEditor makes a new dialog.
    if (!event.CanVeto()) {
        Destroy();
        return;
    }
    event.Veto();
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Hide();
}

wxBitmap EditField::GetBitmapResource(const wxString&)
{
    return wxNullBitmap;
}

wxIcon EditField::GetIconResource(const wxString&)
{
    return wxNullIcon;
}

int showFieldEditor(DBFieldInfo* table, int)
{
    // table matters just for this first creation; the object belongs to the toolkit and is reached
    // through gField from then on.
    if (!gField)
        new EditField(MainFrameWindow(), table);
    return gField->Run();
}

void refreshFieldEditor()
{
    // Does nothing before the first use, so it can be called whenever the table changes.
    if (gField)
        gField->UpdateFields();
}

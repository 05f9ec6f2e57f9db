// The field editor: its steps over a field table without the dialog, the
// dialog driven as a person would, and catalog fields that survive a
// reopen.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/dialogcheck.h"
#include "bv_events.h"
#include "dbhlink.h"
#include "editfield.h"
#include "quorvex.h"
#include "support/msgcapture.h"
#include "test_controller_fixture.h"

namespace {

using bvtest::MessageCapture;

// A table of a standard field, two user fields (one multi-valued), one
// hidden field, and one user field whose stored name begins with a digit.
void FillTable(DBFieldInfo* t)
{
    // Takes over the standard field's details from the global table, so the steps see Title with
    // its real flags.
    t->Field("Title", PDBFInfo.GetDetails(PDBFtitle));
    t->Field("mood", DBDTstring, "Mood", DBF_USERDEF | DBF_USER);
    t->Field("Tags", DBDTstring, "Tags", DBF_USERDEF | DBF_USER | DBF_ARRAY);
    // DBF_NOEDIT is what keeps this field out of the editor's choices.
    t->Field("Hidden", DBDTint, "Hidden", DBF_NOEDIT);
    // Put in directly, because the editor's own name check refuses a leading digit. It gives the
    // tests a field that sorts first and whose unchanged name is refused.
    t->Field("1st", DBDTint, "First", DBF_USERDEF | DBF_USER);
}

// Turns the toolkit's array into a standard vector, which gtest can compare and print in one
// check.
std::vector<std::string> Strings(const wxArrayString& a)
{
    std::vector<std::string> out;
    for (const wxString& s : a)
        out.push_back(s.ToStdString());
    return out;
}

// Byte order puts digits before capitals and capitals before small letters, so "mood" follows
// "Title". "New..." is appended after the sort, and the hidden field does not appear.
TEST(EditFieldSteps, ChoicesSortedByteWiseThenNew)
{
    DBFieldInfo t;
    FillTable(&t);
    EXPECT_EQ(Strings(editFieldChoices(&t)),
              (std::vector<std::string>{"1st", "Tags", "Title", "mood", "New..."}));
    // Without a table there is still the one entry for making a field.
    EXPECT_EQ(Strings(editFieldChoices(nullptr)), std::vector<std::string>{"New..."});
    const wxArrayString standard = editFieldChoices(&PDBFInfo);
    EXPECT_EQ(standard.Last(), "New...");
    for (const wxString& name : standard)
        EXPECT_TRUE(name == "New..." ||
                    !(PDBFInfo.GetDetails(PDBFInfo.GetID(name.c_str()))->flags & DBF_NOEDIT))
            << name;
    // The list holds the editable fields plus "New...". With N fields of which 9 are hidden that
    // makes N - 9 + 1 entries, and adding 9 gives N + 1. Hiding or revealing a standard field
    // changes the 9.
    EXPECT_EQ(standard.size() + 9, (size_t)PDBFInfo.GetNFields() + 1);
}

TEST(EditFieldSteps, RememberedEntryIgnoresCase)
{
    const wxArrayString choices = editFieldChoices(nullptr);
    wxArrayString names;
    for (const char* n : {"Tags", "Title", "mood", "New..."})
        names.Add(n);
    // "MOOD" finds "mood" at index 2. A name that is gone, or an empty one, falls back to the
    // first entry, so the result can always be selected in a list that has entries.
    EXPECT_EQ(editFieldEntry(names, "MOOD"), 2);
    EXPECT_EQ(editFieldEntry(names, "Title"), 1);
    EXPECT_EQ(editFieldEntry(names, "gone"), 0);
    EXPECT_EQ(editFieldEntry(names, ""), 0);
    EXPECT_EQ(editFieldEntry(choices, "New..."), 0);
}

// The first character is judged before the rest and one refusal gives one message: " Rating" is
// told about its beginning, not about the blank as a forbidden character. Letters means ASCII
// letters, so names with an accented letter are refused in either place.
TEST(EditFieldSteps, NameCheck)
{
    const char* begin = "Field names must begin with a letter";
    const char* only = "Field names may contain only letters, digits, and underscores";
    const struct {
        const char* name;
        const char* message;  // null: accepted
    } cases[] = {
        {"Rating", nullptr},  {"a_1", nullptr},     {"Z9", nullptr},
        {"1abc", begin},      {" Rating", begin},   {"_x", begin},
        {"\xc3\x84rger", begin}, {"Rat-ing", only}, {"Rat ing", only},
        {"Rat\xc3\xadng", only}, {"a%s", only},
    };
    for (const auto& c : cases) {
        // A new capture for each name lets the count below start from zero.
        MessageCapture msgs;
        EXPECT_EQ(checkFieldName(wxString::FromUTF8(c.name)), c.message == nullptr) << c.name;
        if (c.message) {
            EXPECT_TRUE(msgs.Has(DMCinput, c.message)) << c.name << "\n" << msgs.Dump();
        }
        EXPECT_EQ(msgs.Notices().size(), c.message ? 1u : 0u) << c.name;
        // Called after the notices are counted, because a message from this second check would add
        // to them.
        EXPECT_EQ(EditField::CheckFieldName(wxString::FromUTF8(c.name)), c.message == nullptr);
    }
}

// The application's locale (UTF-8 characters) comes with the toolkit.
class DescriptionBytesTest : public bvtest::WxTest {};

TEST_F(DescriptionBytesTest, CutOnACharacterBoundary)
{
    // The limit is 63 bytes, not characters: 70 one-byte letters lose 7.
    EXPECT_EQ(fieldDescriptionBytes(wxString(70, 'd')), std::string(63, 'd'));
    EXPECT_EQ(fieldDescriptionBytes("Mood"), "Mood");
    std::string e;  // 40 two-byte letters: 31 fit, the 32nd would split
    for (int k = 0; k < 40; k++)
        e += "\xc3\xa9";
    // 31 letters take 62 bytes. One byte is left over, and half a letter must not fill it.
    EXPECT_EQ(fieldDescriptionBytes(wxString::FromUTF8(e)), e.substr(0, 62));
    // The euro sign needs three bytes where one is left, so the cut falls before it. The "b"
    // behind it would fit but must not be pulled forward; the result is a true beginning of the
    // text.
    const std::string mixed = std::string(62, 'a') + "\xe2\x82\xac" + "b";  // euro sign
    EXPECT_EQ(fieldDescriptionBytes(wxString::FromUTF8(mixed)), std::string(62, 'a'));
}

TEST(EditFieldSteps, ViewOfEachKindOfEntry)
{
    DBFieldInfo t;
    FillTable(&t);
    // A stored type that matches none of the three entries in the type choice.
    t.Field("Odd", (DBDataType)0, "Odd", DBF_USERDEF);
    MessageCapture msgs;

    // The view of the "New..." entry opens every control and starts with the boxes clear;
    // setChecks tells the dialog to apply that to them.
    const EditFieldView fresh = editFieldView(&t, "New...", true);
    EXPECT_EQ(fresh.name, "(New Name)");
    EXPECT_TRUE(fresh.description.empty());
    EXPECT_TRUE(fresh.nameEnabled && fresh.descriptionEnabled && fresh.typeEnabled &&
                fresh.multipleEnabled && fresh.defaultViewEnabled);
    EXPECT_TRUE(fresh.setChecks && !fresh.multiple && !fresh.defaultView);
    EXPECT_EQ(fresh.typeEntry, EF_TYPE_STRING);

    // A standard field has its name, type and multiplicity fixed, and only the description and the
    // default view can be edited.
    const EditFieldView title = editFieldView(&t, "Title", false);
    EXPECT_EQ(title.name, "Title");
    EXPECT_FALSE(title.nameEnabled);
    EXPECT_FALSE(title.multipleEnabled);
    EXPECT_FALSE(title.typeEnabled);
    EXPECT_TRUE(title.descriptionEnabled && title.defaultViewEnabled && title.repaint);

    const EditFieldView mood = editFieldView(&t, "mood", false);
    EXPECT_TRUE(mood.nameEnabled && mood.multipleEnabled);
    EXPECT_EQ(mood.description, "Mood");
    EXPECT_FALSE(mood.multiple);

    // Multiplicity goes one way: "mood" may still become multi-valued, but once a field is, the
    // box is locked.
    const EditFieldView tags = editFieldView(&t, "Tags", false);
    EXPECT_TRUE(tags.multiple);
    EXPECT_FALSE(tags.multipleEnabled);

    EXPECT_EQ(editFieldView(&t, "1st", false).typeEntry, EF_TYPE_INTEGER);
    // Checked before the odd type is viewed, since that view is meant to report.
    EXPECT_TRUE(msgs.Notices().empty()) << msgs.Dump();

    // An unknown type still gives a view, with no type entry selected (-1), besides the message.
    const EditFieldView odd = editFieldView(&t, "Odd", false);
    EXPECT_EQ(odd.typeEntry, -1);
    EXPECT_TRUE(msgs.Has(DMCparameter, "Unknown field type in updateFieldWindow"));

    // The table is searched by exact case, unlike the remembered entry above, so "TITLE" finds
    // nothing. The view is then empty with all controls off, and setChecks is false.
    const EditFieldView gone = editFieldView(&t, "TITLE", false);
    EXPECT_TRUE(gone.name.empty() && gone.description.empty());
    EXPECT_FALSE(gone.nameEnabled || gone.descriptionEnabled || gone.typeEnabled ||
                 gone.multipleEnabled || gone.defaultViewEnabled || gone.setChecks);
}

// The catalog question as a recording double.
std::vector<std::string> gAsked;
// The answer the next question gets. It lives outside the fixture because RecordQuestion is a
// plain function; SetUp resets it together with gAsked, so no test sees another's answer.
bool gAnswer = true;
// Records the type word and name as one string, for instance "integer Rating", so a test can check
// both that the question came up and how it was put.
bool RecordQuestion(const wxString& typeWord, const wxString& name)
{
    gAsked.push_back((typeWord + " " + name).ToStdString());
    return gAnswer;
}

class NewFieldStepTest : public testing::Test {
protected:
    void SetUp() override
    {
        FillTable(&table);
        gAsked.clear();
        gAnswer = true;
    }
    // Builds what the dialog would hand over after "New..." was chosen and the controls filled in.
    // The defaults describe a single-valued string field with no description and both boxes clear.
    EditFieldForm Form(const char* name, int type = EF_TYPE_STRING, bool multiple = false,
                       bool defaultView = false, const char* description = "")
    {
        EditFieldForm f;
        f.chosen = "New...";
        f.isNew = true;
        f.name = wxString::FromUTF8(name);
        f.description = wxString::FromUTF8(description);
        f.typeEntry = type;
        f.multiple = multiple;
        f.defaultView = defaultView;
        return f;
    }
    DBFieldInfo table;
    MessageCapture msgs;
};

TEST_F(NewFieldStepTest, CatalogFieldAskedThenAdded)
{
    // Passing a question function makes this a catalog field: it is asked about first and
    // announced once added. The private case passes null and gets neither.
    const int i = defineNewField(&table, Form("Rating", EF_TYPE_INTEGER, true, true),
                                 RecordQuestion);
    ASSERT_GE(i, 0);
    EXPECT_EQ(gAsked, std::vector<std::string>{"integer Rating"});
    EXPECT_STREQ(table.GetName(i), "Rating");
    // A new user field with both boxes clear has 0x2400, as the private case shows. Multiple
    // values add 0x1 and the default view adds 0x100, which gives 0x2501.
    EXPECT_EQ(table.GetDetails(i)->flags, 0x2501u);
    EXPECT_EQ(table.GetDetails(i)->type, DBDTint);
    // The form's description was empty, so the name serves as the description.
    EXPECT_STREQ(table.GetDetails(i)->description, "Rating");
    // A multi-valued field needs the array formatter, whatever its element type.
    EXPECT_EQ(table.GetDetails(i)->formatter, &DBformatArray);
    EXPECT_TRUE(msgs.Has(DMCinfo, "Adding catalog field 'Rating'")) << msgs.Dump();
}

TEST_F(NewFieldStepTest, PrivateFieldNeitherAskedNorAnnounced)
{
    // Trailing blanks are cut from name and description alike: "Score " is stored as "Score" and
    // "Points  " as "Points".
    const int i = defineNewField(&table, Form("Score ", EF_TYPE_REAL, false, false, "Points  "),
                                 nullptr);
    ASSERT_GE(i, 0);
    EXPECT_TRUE(gAsked.empty());
    EXPECT_STREQ(table.GetName(i), "Score");
    EXPECT_EQ(table.GetDetails(i)->flags, 0x2400u);
    EXPECT_EQ(table.GetDetails(i)->type, DBDTfloat);
    EXPECT_STREQ(table.GetDetails(i)->description, "Points");
    EXPECT_TRUE(msgs.Notices().empty()) << msgs.Dump();
}

TEST_F(NewFieldStepTest, RefusalsLeaveTheTableAlone)
{
    // One character over the limit of 63. It has to outlive the table of cases, which keeps a
    // pointer into it.
    const std::string longName(64, 'n');
    // The untouched placeholder, an empty name and a blank one are given up silently; the other
    // rows report once. Leading blanks are not trimmed, so " Rating" fails the name check. Types 3
    // and -1 lie just outside the three entries 0 to 2. No row expects a question, because the
    // form is checked before anyone is asked.
    const struct {
        const char* name;
        int type;
        const char* message;  // null: none
        int cls;
        bool asked;
    } cases[] = {
        {"(New Name)", EF_TYPE_STRING, nullptr, 0, false},
        {"", EF_TYPE_STRING, nullptr, 0, false},
        {"   ", EF_TYPE_STRING, nullptr, 0, false},
        {"mood", EF_TYPE_STRING, "Field 'mood' already exists!", DMCinput, false},
        {" Rating", EF_TYPE_STRING, "Field names must begin with a letter", DMCinput, false},
        {"Ra-ting", EF_TYPE_STRING,
         "Field names may contain only letters, digits, and underscores", DMCinput, false},
        {"Rating", 3, "Bad type in editField", DMCparameter, false},
        {"Rating", -1, "Bad type in editField", DMCparameter, false},
        {longName.c_str(), EF_TYPE_STRING,
         "Field name 'nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn...' is longer than 63 characters",
         DMCparameter, false},
    };
    for (const auto& c : cases) {
        // Notices and questions are dropped for each row, as the fixture's capture spans the whole
        // test.
        msgs.Clear();
        gAsked.clear();
        const int before = table.GetNFields();
        EXPECT_EQ(defineNewField(&table, Form(c.name, c.type), RecordQuestion), -1) << c.name;
        EXPECT_EQ(table.GetNFields(), before) << c.name;
        EXPECT_EQ(gAsked.empty(), !c.asked) << c.name;
        EXPECT_EQ(msgs.Notices().size(), c.message ? 1u : 0u) << c.name << "\n" << msgs.Dump();
        if (c.message) {
            EXPECT_TRUE(msgs.Has(c.cls, c.message)) << c.name << "\n" << msgs.Dump();
        }
    }
}

TEST_F(NewFieldStepTest, CancelledQuestionAddsNothing)
{
    // A declined question is a choice and not an error: the result is -1 as for a refusal, but
    // nothing is reported.
    gAnswer = false;
    EXPECT_EQ(defineNewField(&table, Form("Rating"), RecordQuestion), -1);
    EXPECT_EQ(gAsked.size(), 1u);
    EXPECT_LT(table.GetID("Rating"), 0);
    EXPECT_TRUE(msgs.Notices().empty()) << msgs.Dump();
}

TEST_F(NewFieldStepTest, FullTableReportsCannotAdd)
{
    DBFieldInfo full;
    // Runs until the table itself counts DB_MAXFIELDS, so the fields it starts with, if any, are
    // taken into account.
    for (int k = 0; full.GetNFields() < DB_MAXFIELDS; k++)
        full.Field(("f" + std::to_string(k)).c_str(), DBDTint, nullptr, DBF_USERDEF);
    // The name is good and the question is answered yes, so only the full table can be the cause
    // of -1. The announcement must wait for a successful add, which the check on its absence
    // proves.
    EXPECT_EQ(defineNewField(&full, Form("Rating"), RecordQuestion), -1);
    EXPECT_TRUE(msgs.Has(DMCinput, "Cannot add field 'Rating'")) << msgs.Dump();
    EXPECT_FALSE(msgs.Contains(DMCinfo, "Adding catalog field"));
    EXPECT_EQ(full.GetNFields(), DB_MAXFIELDS);
}

TEST_F(NewFieldStepTest, LongDescriptionIsCut)
{
    const std::string text(80, 'x');
    // Goes through the same 63-byte cut as fieldDescriptionBytes: 80 letters are stored as 63.
    const int i = defineNewField(&table, Form("Notes", EF_TYPE_STRING, false, false, text.c_str()),
                                 nullptr);
    ASSERT_GE(i, 0);
    EXPECT_EQ(std::string(table.GetDetails(i)->description), std::string(63, 'x'));
}

class UpdateFieldStepTest : public NewFieldStepTest {
protected:
    // Turns the new-field form into one for an existing field. The field is found by chosen, while
    // name carries what the person left in the name box; the two differ for a rename.
    EditFieldForm Chosen(const char* field, const char* name, const char* description,
                         bool multiple, bool defaultView)
    {
        EditFieldForm f = Form(name, EF_TYPE_STRING, multiple, defaultView, description);
        f.chosen = field;
        f.isNew = false;
        return f;
    }
};

TEST_F(UpdateFieldStepTest, StandardFieldTakesOnlyDescriptionAndView)
{
    const int title = table.GetID("Title");
    const uint32_t flags = table.GetDetails(title)->flags;
    // "Heading" is ignored without a message, because a standard field cannot be renamed; the
    // description and the view box of the same form still take effect.
    EXPECT_EQ(updateExistingField(&table, Chosen("Title", "Heading", "Caption ", false, true)),
              title);
    EXPECT_STREQ(table.GetName(title), "Title");
    EXPECT_STREQ(table.GetDetails(title)->description, "Caption");
    // The two bits the boxes govern are cleared and the one ticked is set again, so the other
    // flags of the field must come through unchanged.
    EXPECT_EQ(table.GetDetails(title)->flags, (flags & ~0x101u) | DBF_DEFVIEW);
    EXPECT_TRUE(msgs.Has(DMCinfo, "Updating catalog field 'Title'")) << msgs.Dump();
    EXPECT_FALSE(msgs.Contains(DMCinfo, "Renamed"));
}

TEST_F(UpdateFieldStepTest, RenameAndDescriptionInOneOk)
{
    const int mood = table.GetID("mood");
    const int n = table.GetNFields();
    // The rename happens in place: same index, same number of fields, and the old name no longer
    // found. Anything that refers to the field by its index stays valid.
    EXPECT_EQ(updateExistingField(&table, Chosen("mood", "Feeling", "How it felt", true, false)),
              mood);
    EXPECT_EQ(table.GetNFields(), n);
    EXPECT_LT(table.GetID("mood"), 0);
    EXPECT_EQ(table.GetID("Feeling"), mood);
    EXPECT_STREQ(table.GetDetails(mood)->description, "How it felt");
    // The user field's 0x2400 plus 0x1 for the multiple box just ticked.
    EXPECT_EQ(table.GetDetails(mood)->flags, 0x2401u);
    EXPECT_TRUE(msgs.Has(DMCinfo, "Renamed field 'mood' to 'Feeling'"));
    // The update is reported under the new name, so the rename has to come first.
    EXPECT_TRUE(msgs.Has(DMCinfo, "Updating catalog field 'Feeling'"));
    EXPECT_EQ(Strings(editFieldChoices(&table)),
              (std::vector<std::string>{"1st", "Feeling", "Tags", "Title", "New..."}));
}

TEST_F(UpdateFieldStepTest, OtherLetterCaseIsAnotherName)
{
    const int mood = table.GetID("mood");
    // "Mood" does not collide with the field's own "mood", since names differ by case. The empty
    // description leaves the old one in place, and with no flag altered there is no update
    // message.
    EXPECT_EQ(updateExistingField(&table, Chosen("mood", "Mood", "", false, false)), mood);
    EXPECT_STREQ(table.GetName(mood), "Mood");
    EXPECT_TRUE(msgs.Has(DMCinfo, "Renamed field 'mood' to 'Mood'"));
    EXPECT_FALSE(msgs.Contains(DMCinfo, "Updating"));
}

TEST_F(UpdateFieldStepTest, UnchangedUserFieldNamesItselfTwice)
{
    const int mood = table.GetID("mood");
    // A field's own name does not count as taken, and leaving it in the box still reports a rename
    // to itself. The description equals the stored one, so no update follows.
    EXPECT_EQ(updateExistingField(&table, Chosen("mood", "mood", "Mood", false, false)), mood);
    EXPECT_EQ(msgs.Notices().size(), 1u) << msgs.Dump();
    EXPECT_TRUE(msgs.Has(DMCinfo, "Renamed field 'mood' to 'mood'"));
    msgs.Clear();
    // An empty name means no rename at all, and an empty description no change, so nothing is
    // reported.
    EXPECT_EQ(updateExistingField(&table, Chosen("mood", "", "", false, false)), mood);
    EXPECT_TRUE(msgs.Notices().empty()) << msgs.Dump();
}

TEST_F(UpdateFieldStepTest, MultiValuedStaysMultiValued)
{
    const int tags = table.GetID("Tags");
    // The form's ticked box matches the flag already set, so the array bit stays and nothing
    // counts as an update.
    EXPECT_EQ(updateExistingField(&table, Chosen("Tags", "Tags", "", true, false)), tags);
    EXPECT_EQ(table.GetDetails(tags)->flags & DBF_ARRAY, (unsigned)DBF_ARRAY);
    EXPECT_FALSE(msgs.Contains(DMCinfo, "Updating"));
}

TEST_F(UpdateFieldStepTest, RefusedNamesAnswerMinusOne)
{
    const std::string longName(64, 'q');
    // The third row keeps the stored name "1st" and is refused all the same: the name is checked
    // even when unchanged, so such a field needs a new name before anything else about it can be
    // edited.
    const struct {
        const char* field;
        const char* name;
        const char* message;
        int cls;
    } cases[] = {
        {"mood", "Tags", "Field name 'Tags' is already taken", DMCinput},
        {"mood", "2nd", "Field names must begin with a letter", DMCinput},
        {"1st", "1st", "Field names must begin with a letter", DMCinput},
        {"mood", "m.o", "Field names may contain only letters, digits, and underscores",
         DMCinput},
        {"mood", longName.c_str(),
         "Field name 'qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq...' is longer than 63 characters",
         DMCparameter},
    };
    for (const auto& c : cases) {
        msgs.Clear();
        // A copy for each row to compare with. The form changes the description and ticks both
        // boxes, so a refusal that came after a partial write would show in the details.
        DBFieldInfo before(table);
        EXPECT_EQ(updateExistingField(&table, Chosen(c.field, c.name, "New text", true, true)),
                  -1)
            << c.name;
        EXPECT_EQ(msgs.Notices().size(), 1u) << c.name << "\n" << msgs.Dump();
        EXPECT_TRUE(msgs.Has(c.cls, c.message)) << c.name << "\n" << msgs.Dump();
        const int i = table.GetID(c.field);
        ASSERT_GE(i, 0) << c.name;
        EXPECT_STREQ(table.GetDetails(i)->description, before.GetDetails(i)->description);
        EXPECT_EQ(table.GetDetails(i)->flags, before.GetDetails(i)->flags);
    }
    // A chosen field that the table lacks, and a missing table, both answer -1.
    EXPECT_EQ(updateExistingField(&table, Chosen("absent", "", "", false, false)), -1);
    EXPECT_EQ(updateExistingField(nullptr, Chosen("mood", "", "", false, false)), -1);
}

// ---- the dialog --------------------------------------------------------

using bvtest::PressButton;
using bvtest::WhenShown;

// The answerer hands over a plain wxDialog. A failed cast is recorded as a test failure here, and
// the function still returns its result because gtest's ASSERT cannot be used where a value is
// returned.
EditField* AsEditField(wxDialog* dialog)
{
    EditField* editor = dynamic_cast<EditField*>(dialog);
    EXPECT_NE(editor, nullptr);
    return editor;
}

// Chooses the entry as a person's pick in the name choice would.
void Choose(EditField* editor, const wxString& entry)
{
    wxChoice* choice = editor->nameChoice();
    // The search respects case, as "mood" and "Mood" may be different fields.
    const int n = choice->FindString(entry, true);
    ASSERT_GE(n, 0) << entry;
    // Selecting from code sends no event, so the pick that a person would cause is built and sent
    // below. ProcessEvent runs the handler at once, and the controls are up to date when this
    // returns.
    choice->SetSelection(n);
    wxCommandEvent pick(wxEVT_CHOICE, ID_EDITFIELD_NAMES);
    pick.SetEventObject(choice);
    pick.SetInt(n);
    editor->GetEventHandler()->ProcessEvent(pick);
}

// Clicks into the box and types text over what it holds.
void TypeInto(wxTextCtrl* box, const char* text)
{
    // Simulated keys go to the window with the focus, hence the click. Selecting everything makes
    // the first key replace the old text, and the yields let the queued keys arrive before the
    // caller reads the box or presses a button.
    bvtest::ClickOn(box);
    box->SelectAll();
    wxUIActionSimulator sim;
    sim.Text(text);
    bvtest::Yield(5);
}

class EditFieldDialogTest : public bvtest::DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        // The table is filled before the editor is made, because the editor builds its choices
        // from it and shows the first entry.
        FillTable(&table);
        editor = new EditField(frame, &table);
    }
    void TearDown() override
    {
        // Destroying the dialog is put off until idle time, so the yield has to come before the
        // check. The editor must also be gone before the frame it belongs to and before the table,
        // a member of this fixture that it points to.
        if (gField)
            gField->Destroy();
        bvtest::Yield();
        EXPECT_EQ(gField, nullptr);
        DialogTest::TearDown();
    }
    DBFieldInfo table;
    EditField* editor = nullptr;
    MessageCapture msgs;
};

TEST_F(EditFieldDialogTest, MadeAsTheFieldEditor)
{
    // The constructor registers the editor in gField; the functions that refresh or show the
    // editor find it there.
    EXPECT_EQ(gField, editor);
    EXPECT_EQ(editor->GetId(), ID_EDITFIELD);
    EXPECT_EQ(editor->GetTitle(), "Edit Field");
    // No field has been answered yet. The index is set by a confirmed run, not by the selection,
    // which already stands on the first entry "1st".
    EXPECT_EQ(editor->fid(), -1);
    EXPECT_EQ(editor->nameChoice()->GetSelection(), 0);
    EXPECT_EQ(editor->nameChoice()->GetString(editor->nameChoice()->GetCount() - 1), "New...");
    EXPECT_EQ(editor->nameBox()->GetValue(), "1st");
    EXPECT_EQ(editor->typeChoice()->GetCount(), 3u);
    EXPECT_EQ(editor->typeChoice()->GetStringSelection(), "integer");
    EXPECT_FALSE(editor->typeChoice()->IsEnabled());
    EXPECT_STREQ(editor->GetClassInfo()->GetClassName(), L"EditField");
    // The toolkit can make the editor from its class name alone, which takes the default
    // constructor; fid must start at -1 on that path too.
    EditField* byName = dynamic_cast<EditField*>(wxCreateDynamicObject("EditField"));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->fid(), -1);
    delete byName;
}

TEST_F(EditFieldDialogTest, PickRefreshesTheControls)
{
    // From "Tags" to "Title" to "New...": each pick must overwrite what the one before left
    // behind, such as the ticked multiple box and the disabled name box.
    Choose(editor, "Tags");
    EXPECT_EQ(editor->nameBox()->GetValue(), "Tags");
    EXPECT_TRUE(editor->multipleBox()->GetValue());
    EXPECT_FALSE(editor->multipleBox()->IsEnabled());
    Choose(editor, "Title");
    EXPECT_FALSE(editor->nameBox()->IsEnabled());
    EXPECT_FALSE(editor->multipleBox()->GetValue());
    EXPECT_TRUE(editor->defaultViewBox()->IsEnabled());
    Choose(editor, "New...");
    EXPECT_EQ(editor->nameBox()->GetValue(), "(New Name)");
    EXPECT_TRUE(editor->typeChoice()->IsEnabled());
    EXPECT_EQ(editor->typeChoice()->GetStringSelection(), "string");
    // The toolkit's Update reaches the editor's own.
    Choose(editor, "mood");
    // ChangeValue sends no event, so the editor does not learn of the text and the update must
    // bring back the name from the table.
    editor->nameBox()->ChangeValue("scribble");
    static_cast<wxWindow*>(editor)->Update();
    EXPECT_EQ(editor->nameBox()->GetValue(), "mood");
}

TEST_F(EditFieldDialogTest, NewFieldTypedAndConfirmed)
{
    // Must be in place before Run, which does not return until the dialog is closed; the steps
    // inside run while it is shown.
    WhenShown run([](wxDialog* d) {
        EditField* e = AsEditField(d);
        Choose(e, "New...");
        TypeInto(e->nameBox(), "Rating");
        TypeInto(e->descriptionBox(), "Stars");
        e->typeChoice()->SetSelection(EF_TYPE_INTEGER);
        bvtest::ClickOn(e->multipleBox());
        PressButton(d, wxID_OK);
    });
    const int i = editor->Run();
    EXPECT_EQ(run.shown, 1);
    EXPECT_EQ(gConfirmResponse, wxID_OK);
    ASSERT_GE(i, 0);
    // Run's result and fid() agree, so a caller may read either after a confirmed run.
    EXPECT_EQ(i, editor->fid());
    EXPECT_STREQ(table.GetName(i), "Rating");
    EXPECT_STREQ(table.GetDetails(i)->description, "Stars");
    EXPECT_EQ(table.GetDetails(i)->type, DBDTint);
    EXPECT_EQ(table.GetDetails(i)->flags, 0x2401u);
    // The editor works on a plain table here, so the new field is private: no question came up and
    // none is announced.
    EXPECT_FALSE(msgs.Contains(DMCinfo, "Adding catalog field"));
}

TEST_F(EditFieldDialogTest, CloseBoxAnswersCancelAndKeepsTheDialog)
{
    // The second round shows that closing only hides the dialog, which can be run again. The typed
    // description must not reach the table in either round.
    for (int round = 0; round < 2; round++) {
        WhenShown run([](wxDialog* d) {
            AsEditField(d)->descriptionBox()->ChangeValue("typed");
            d->Close();
        });
        EXPECT_EQ(editor->Run(), -1) << round;
        EXPECT_EQ(gConfirmResponse, wxID_CANCEL) << round;
        EXPECT_EQ(gField, editor) << round;
        EXPECT_FALSE(editor->IsShown()) << round;
    }
    EXPECT_STREQ(table.GetDetails(table.GetID("1st"))->description, "First");
}

TEST_F(EditFieldDialogTest, RefusedOkClosesWithMinusOne)
{
    WhenShown run([](wxDialog* d) {
        EditField* e = AsEditField(d);
        Choose(e, "mood");
        TypeInto(e->nameBox(), "Tags");
        bvtest::Yield();
        // Tab takes the focus out of the name box before OK, as a person would. The taken name
        // must be refused in a single run, not leave the dialog open.
        wxUIActionSimulator().Char(WXK_TAB);
        PressButton(d, wxID_OK);
    });
    EXPECT_EQ(editor->Run(), -1);
    // gConfirmResponse tells which button closed the dialog and not whether the change was made; a
    // refused change shows only in Run's -1.
    EXPECT_EQ(gConfirmResponse, wxID_OK);
    EXPECT_TRUE(msgs.Has(DMCinput, "Field name 'Tags' is already taken")) << msgs.Dump();
}

TEST_F(EditFieldDialogTest, RefreshFollowsTheTable)
{
    table.Field("Added", DBDTint, "Added", DBF_USERDEF);
    // A change to the table does not reach an open editor by itself; whoever adds a field has to
    // call refreshFieldEditor.
    EXPECT_EQ(editor->nameChoice()->FindString("Added", true), wxNOT_FOUND);
    refreshFieldEditor();
    EXPECT_NE(editor->nameChoice()->FindString("Added", true), wxNOT_FOUND);
    editor->Destroy();
    bvtest::Yield();
    EXPECT_EQ(gField, nullptr);
    // With no editor in existence the refresh does nothing, so callers need not check gField
    // first.
    refreshFieldEditor();
}

TEST_F(EditFieldDialogTest, ShowingAgainFollowsTheTable)
{
    Choose(editor, "mood");
    table.Field("Added", DBDTint, "Added", DBF_USERDEF);
    WhenShown run([](wxDialog* d) {
        EditField* e = AsEditField(d);
        // The selection is restored by name, not by position: "Added" sorts in after "1st" and
        // moves "mood" from entry 3 to entry 4.
        EXPECT_EQ(e->nameChoice()->GetStringSelection(), "mood");
        EXPECT_NE(e->nameChoice()->FindString("Added", true), wxNOT_FOUND);
        PressButton(d, wxID_CANCEL);
    });
    EXPECT_EQ(editor->Run(), -1);
}

TEST_F(EditFieldDialogTest, LooksWhole)
{
    for (const char* entry : {"New...", "Title"}) {
        // A separate dialog for each picture, since CheckLooks destroys the one it is given. Its
        // constructor takes over gField from the fixture's editor, which is why gField is set back
        // after the loop.
        EditField* dialog = new EditField(frame, &table);
        Choose(dialog, entry);
        for (const char* label : {"Field Name:", "Description:", "Type:"})
            EXPECT_NE(dialog->FindWindowByLabel(label, dialog), nullptr) << label;
        EXPECT_EQ(dialog->multipleBox()->GetLabel(), "Allow Multiple Values");
        EXPECT_EQ(dialog->defaultViewBox()->GetLabel(), "Show in Default View");
        EXPECT_EQ(dialog->FindWindow(wxID_OK)->GetLabel(), "&OK");
        EXPECT_EQ(dialog->FindWindow(wxID_CANCEL)->GetLabel(), "&Cancel");
        // The name comes out as "editfield_new" or "editfield_title", one for the all-open
        // controls and one for a standard field's locked ones.
        bvtest::CheckLooks(dialog, std::string("editfield_") + (entry[0] == 'N' ? "new" : "title"));
    }
    // CheckLooks destroyed the newest; the fixture's editor remains, gField gone.
    gField = editor;
}

// ---- catalog fields ----------------------------------------------------

// The catalog question: checks its text and answers with a button.
class ExpectNewFieldQuestion : public wxExpectModalBase<wxMessageDialog, ExpectNewFieldQuestion> {
public:
    ExpectNewFieldQuestion(const char* message, int answer, wxWindow* owner)
        : message(message), answer(answer), owner(owner)
    {
    }

protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        EXPECT_EQ(dialog->GetMessage(), message);
        EXPECT_EQ(dialog->GetTitle(), "New Field");
        // The owner is compared by identity, because the question belongs to the main frame and
        // not to the editor that raised it.
        EXPECT_EQ(dialog->GetParent(), owner);
        return answer;
    }

private:
    wxString message;
    int answer;
    wxWindow* owner;
};

class CatalogFieldTest : public bvtest::ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // The tests use displayed records 0 and 1 of this catalog: one gets a value, and the other
        // can show that it got none.
        OpenWith(Catalog("fields"), 2);
        ShowCatalog();
        // A hidden frame cannot own the question.
        Parent()->Show();
    }
    void TearDown() override
    {
        // The editor points to the catalog's field table and hangs on the frame, so it has to be
        // gone, idle time included, before the controller fixture takes those down.
        if (gField)
            gField->Destroy();
        bvtest::Yield();
        ControllerTest::TearDown();
    }
    void ShowCatalog()
    {
        // The reload is framed by LoadingRecords and LoadedRecords. In between, the list is sized
        // first, because GetRecords writes n records straight into its array.
        main->LoadingRecords(nullptr);
        const int n = (int)ctx()->GetDB()->TotalRecords();
        DBRecordList& shown = ctx()->Display();
        shown.Resize(n);
        ctx()->GetDB()->GetRecords(shown.Array(), n, 0);
        ctx()->SetSource("*DB");
        main->LoadedRecords(0);
    }
    void Reopen()
    {
        // Closing and opening the same catalog means that what the tests read afterwards came from
        // the stored catalog and not from memory. Field indexes and the header are looked up anew
        // after this.
        main->CloseCatalog();
        ASSERT_TRUE(main->OpenCatalog(Catalog("fields").c_str()));
        ShowCatalog();
    }
    // Sets field f of displayed record i as one change.
    void SetValue(int i, int f, int value)
    {
        // NewChange opens the change, ChangeRecord gives the record to write to, and
        // CompleteChange closes it. The 1 it must answer matches the single record touched.
        main->NewChange("Set");
        ASSERT_TRUE(main->ChangeRecord(i).SetField(f, value));
        ASSERT_EQ(main->CompleteChange(), 1);
    }
    int Value(int i, const char* name)
    {
        const DBRecord& r = ctx()->Display()[i];
        const int f = r.GetFieldInfo()->GetID(name);
        // -999 stands both for a field the record's table lacks and for a field without a value,
        // so tests must not store that number.
        return f >= 0 && r.GetField(f) ? r.GetField(f)->GetInt(0) : -999;
    }
    PDBHeader* header() { return ctx()->GetDBHeader(); }
    EditField* Editor()
    {
        // The result of new is not kept, because the constructor puts the editor into gField. The
        // table is the one editable at that moment, so the records must be shown before the first
        // call.
        if (!gField)
            new EditField(Parent(), ctx()->EditableFieldInfo());
        return gField;
    }
};

// Fills in a new field in the shown editor and presses OK, answering the
// catalog question it raises with answer.
void NewFieldWithQuestion(wxDialog* d, const char* name, int type, const char* question,
                          int answer)
{
    EditField* e = AsEditField(d);
    Choose(e, "New...");
    e->nameBox()->ChangeValue(name);
    e->typeChoice()->SetSelection(type);
    e->multipleBox()->SetValue(true);
    e->defaultViewBox()->SetValue(true);
    // The question comes up while OK is being handled, inside the editor's own modal run, so the
    // expectation has to surround the press itself.
    wxTEST_DIALOG(PressButton(d, wxID_OK),
                  ExpectNewFieldQuestion(question, answer, MainFrameWindow()));
}

TEST_F(CatalogFieldTest, NewFieldAskedAndKeptAcrossReopen)
{
    ASSERT_EQ(ctx()->EditableFieldInfo(), header());
    WhenShown run([](wxDialog* d) {
        // The trailing blank in "Rating " must be gone before the question is worded, as well as
        // from the stored name.
        NewFieldWithQuestion(d, "Rating ", EF_TYPE_INTEGER,
                             "Create new integer catalog field 'Rating'?", wxID_OK);
    });
    const int field = showFieldEditor(header(), -1);
    // No editor existed before this test ran one, so showFieldEditor must have made it, with the
    // main frame as parent, and left it in existence after the answer.
    ASSERT_NE(gField, nullptr);
    EXPECT_EQ(gField->GetParent(), Parent());
    ASSERT_GE(field, 0);
    EXPECT_TRUE(msgs.Has(DMCinfo, "Adding catalog field 'Rating'")) << msgs.Dump();
    SetValue(1, field, 4);
    Reopen();
    // Looked up by name, since only the name is known to the reopened catalog's reader.
    const int again = header()->GetID("Rating");
    ASSERT_GE(again, 0);
    // Both boxes were ticked, giving 0x2400 + 0x1 + 0x100 again, now read back from the stored
    // catalog.
    EXPECT_EQ(header()->GetDetails(again)->flags, 0x2501u);
    EXPECT_STREQ(header()->GetDetails(again)->description, "Rating");
    EXPECT_EQ(Value(1, "Rating"), 4);
    EXPECT_EQ(Value(0, "Rating"), -999);
}

TEST_F(CatalogFieldTest, CancelledQuestionDefinesNothing)
{
    WhenShown run([](wxDialog* d) {
        NewFieldWithQuestion(d, "Rating", EF_TYPE_STRING,
                             "Create new string catalog field 'Rating'?", wxID_CANCEL);
    });
    EXPECT_EQ(Editor()->Run(), -1);
    // The editor itself was closed with OK. The question's Cancel shows only in the -1 and in the
    // absent field.
    EXPECT_EQ(gConfirmResponse, wxID_OK);
    EXPECT_LT(header()->GetID("Rating"), 0);
    EXPECT_FALSE(msgs.Contains(DMCinfo, "Adding catalog field"));
}

TEST_F(CatalogFieldTest, RenamedFieldKeepsItsValuesAcrossReopen)
{
    EditFieldForm form;
    form.chosen = "New...";
    form.isNew = true;
    form.name = "mood";
    form.typeEntry = EF_TYPE_INTEGER;
    // Defined without a question, so no dialog has to be answered for the preparation. It precedes
    // the first Editor() call, which then lists "mood" from the start.
    const int f = defineNewField(header(), form, nullptr);
    ASSERT_GE(f, 0);
    SetValue(0, f, 7);

    Choose(Editor(), "mood");
    WhenShown run([](wxDialog* d) {
        EditField* e = AsEditField(d);
        EXPECT_EQ(e->nameBox()->GetValue(), "mood");
        TypeInto(e->nameBox(), "Feeling");
        TypeInto(e->descriptionBox(), "How it felt");
        PressButton(d, wxID_OK);
    });
    // The same index as before the rename. The value 7 was set through that index, and after the
    // reopen it must be found under "Feeling".
    EXPECT_EQ(gField->Run(), f);
    EXPECT_TRUE(msgs.Has(DMCinfo, "Renamed field 'mood' to 'Feeling'")) << msgs.Dump();
    Reopen();
    EXPECT_LT(header()->GetID("mood"), 0);
    ASSERT_EQ(header()->GetID("Feeling"), f);
    EXPECT_STREQ(header()->GetDetails(f)->description, "How it felt");
    EXPECT_EQ(Value(0, "Feeling"), 7);
}

TEST_F(CatalogFieldTest, FolderRecordsUseTheirPrivateTable)
{
    // Makes the editor on the catalog's table first, so the later call has to move an existing
    // editor over to the folder's private table.
    Editor();
    DBFieldInfo own(PDBFInfo);
    Show(10, 1, &own);
    DBFieldInfo* table = ctx()->EditableFieldInfo();
    ASSERT_NE(table, nullptr);
    // The header is cast to its base class so that two pointers of one type are compared.
    ASSERT_NE(table, (DBFieldInfo*)header());
    WhenShown run([](wxDialog* d) {
        Choose(AsEditField(d), "New...");
        AsEditField(d)->nameBox()->ChangeValue("Rating");
        PressButton(d, wxID_OK);
    });
    const int field = showFieldEditor(table, -1);
    EXPECT_EQ(run.shown, 1);
    ASSERT_GE(field, 0);
    EXPECT_STREQ(table->GetName(field), "Rating");
    // The field went into the private table alone; the catalog's header must not have gained it.
    EXPECT_LT(header()->GetID("Rating"), 0);
    EXPECT_FALSE(msgs.Contains(DMCinfo, "Adding catalog field"));
}

// The editor as its caller sees it: refreshed before it shows, and the
// answer of the showing decides.
class ExpectEditor : public wxExpectModalBase<EditField, ExpectEditor> {
public:
    // Replaces the showing with a fixed answer: no button is pressed and no button event reaches
    // the editor.
    ExpectEditor(const char* chosen, int answer) : chosen(chosen), answer(answer) {}

protected:
    int OnInvoked(EditField* dialog) const override
    {
        // Runs at the moment ShowModal would open the window, so a refresh made by Run before the
        // showing is already visible here, and "scribble" must have given way to "Title".
        EXPECT_EQ(dialog->nameChoice()->GetStringSelection(), chosen);
        EXPECT_EQ(dialog->nameBox()->GetValue(), chosen);
        return answer;
    }

private:
    wxString chosen;
    int answer;
};

TEST_F(CatalogFieldTest, AnswerOfTheShowingDecides)
{
    Choose(Editor(), "Title");
    gField->nameBox()->ChangeValue("scribble");
    // Starts at a value other than -1, so the check after the cancelled run proves that Run
    // returned it.
    int field = 0;
    wxTEST_DIALOG(field = gField->Run(), ExpectEditor("Title", wxID_CANCEL));
    EXPECT_EQ(field, -1);
    EXPECT_EQ(gConfirmResponse, wxID_CANCEL);
    // The same editor runs again and differs only in the answer, so Run has to take OK or Cancel
    // from ShowModal's result and not from a button handler that never ran.
    wxTEST_DIALOG(field = gField->Run(), ExpectEditor("Title", wxID_OK));
    EXPECT_EQ(field, gField->fid());
    EXPECT_EQ(gConfirmResponse, wxID_OK);
}

} // namespace

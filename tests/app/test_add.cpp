// Adding displayed records to the catalog and duplicating catalog records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <wx/combobox.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/testing.h>

#include "bv_events.h"
#include "dbhlink.h"
#include "dialogcheck.h"
#include "fieldentry.h"
#include "test_controller_fixture.h"

namespace {

using bvtest::ControllerTest;
using bvtest::ModalCounter;
using bvtest::PressButton;
using bvtest::WhenShown;


// What the subject question showed.
struct Asked {
    int id = 0;
    std::string title, prompt, proposed;
    std::vector<std::string> choices;
};

// Copies the text, since the buffer utf8_str returns may not outlive the expression.
std::string Utf8(const wxString& s)
{
    return std::string(s.utf8_str());
}

// Shows records as if read from a folder, then lets a test change their location or subject before
// AddRecords sees them. Changes go to the displayed records, not to the catalog.
class AddTest : public ControllerTest {
protected:
    // Folder records first .. first+n-1 from folder, all selected.
    void ShowFolder(const char* folder, int first, int n)
    {
        Show(first, n);
        ctx()->SetSource(folder);
        ctx()->SelectAll();
    }
    // Changes the record's own location and leaves the display's source alone, so the two can
    // disagree, as in the camera tests.
    void SetLocation(int i, const char* folder)
    {
        ctx()->Display()[i].SetField(PDBFlocation, folder);
    }
    void DropSubject(int i) { ctx()->Display()[i].ClearField(PDBFsubject); }
    // The marker keeps a record without a subject apart from one whose subject is the empty
    // string.
    std::string Subject(int i) const
    {
        const DBField& s = PDBgetField(main->catalog()->Display()[i], PDBFsubject);
        return s.GetNV() ? s.GetString(0) : "<none>";
    }
    // Adds, answering the subject question with text (null: Cancel).
    int AddAnswering(const char* text, Asked* asked)
    {
        // The action runs inside the dialog's modal loop, while AddRecords below is still waiting,
        // so asked is filled in when it returns. If the dialog is not a FieldEntry, the assertion
        // leaves just the lambda, and the guard of WhenShown cancels the dialog.
        WhenShown answer([text, asked](wxDialog* d) {
            FieldEntry* entry = dynamic_cast<FieldEntry*>(d);
            ASSERT_NE(entry, nullptr);
            asked->id = entry->GetId();
            asked->title = Utf8(entry->GetTitle());
            asked->prompt = Utf8(entry->prompt()->GetLabel());
            asked->proposed = Utf8(entry->valueBox()->GetValue());
            for (unsigned k = 0; k < entry->valueBox()->GetCount(); k++)
                asked->choices.push_back(Utf8(entry->valueBox()->GetString(k)));
            // What the dialog showed is read before a button is pressed, because the press ends
            // it.
            if (!text) {
                PressButton(d, wxID_CANCEL);
                return;
            }
            entry->valueBox()->SetValue(wxString::FromUTF8(text));
            PressButton(d, wxID_OK);
        });
        const int n = main->AddRecords();
        // One question covers all the records without a subject.
        EXPECT_EQ(answer.shown, 1);
        return n;
    }
    int InCatalog() { return (int)ctx()->GetDB()->TotalRecords(); }
};

// Goes through three reasons for adding nothing: no catalog, nothing displayed, and a catalog
// opened read-only. None may raise a box, an echo or the message about an empty selection.
TEST_F(AddTest, NothingToDoIsSilent)
{
    ModalCounter boxes;
    Show(0, 2);
    ctx()->SelectAll();
    EXPECT_EQ(main->AddRecords(), 0) << "no catalog";
    ASSERT_TRUE(main->OpenCatalog(Catalog("trip").c_str()));
    ctx()->Clear(nullptr);
    EXPECT_EQ(main->AddRecords(), 0) << "nothing shown";
    // Closed first, so that the same catalog can be opened again read-only through the context.
    main->CloseCatalog();
    ASSERT_TRUE(ctx()->OpenDB(Catalog("trip").c_str(), true));
    ShowFolder("/photos", 0, 2);
    EXPECT_EQ(main->AddRecords(), 0) << "read-only";
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_EQ(gui->frame->Count("EchoAction"), 0);
    EXPECT_NE(MessageLine(), "Selection is empty");
}

// Unlike the silent cases, records are displayed and the catalog can be written, so the user is
// told why nothing happened.
TEST_F(AddTest, EmptySelectionIsSaid)
{
    ASSERT_TRUE(main->OpenCatalog(Catalog("trip").c_str()));
    Show(0, 3);
    ctx()->SelectNone();
    EXPECT_EQ(main->AddRecords(), 0);
    EXPECT_EQ(MessageLine(), "Selection is empty");
    EXPECT_EQ(InCatalog(), 0);
}

TEST_F(AddTest, AddsOneUndoableChange)
{
    ASSERT_TRUE(main->OpenCatalog(Catalog("trip").c_str()));
    ShowFolder("/photos", 0, 3);
    // Two of three stay selected, so adding the whole display would give 3 and fail.
    ctx()->Select(1, false);
    // Forgets the calls made while setting up, so that the single update counted below comes from
    // the add.
    browser->calls.clear();
    EXPECT_EQ(main->AddRecords(), 2);
    EXPECT_EQ(InCatalog(), 2);
    EXPECT_EQ(gui->frame->Last(), "EchoAction(Added,2)");
    EXPECT_EQ(browser->Count("update_selection_status"), 1);
    EXPECT_EQ(Label(gui->frame, ID_UNDO), "Undo Add\tCtrl-Z");
    EXPECT_TRUE(Enabled(gui->frame, ID_UNDO));
    ASSERT_TRUE(main->Undo());
    EXPECT_EQ(InCatalog(), 0);
}

// The redo shows the added records once: replaying the change onto the
// display as it was before would show each file twice.
TEST_F(AddTest, RedoShowsEachAddedRecordOnce)
{
    ASSERT_TRUE(main->OpenCatalog(Catalog("trip").c_str()));
    ShowFolder("/photos", 0, 3);
    ASSERT_EQ(main->AddRecords(), 3);
    ASSERT_TRUE(main->Undo());
    // Undo takes the records out of the catalog but leaves them displayed as folder records.
    EXPECT_EQ(ctx()->Display().GetSize(), 3);
    ASSERT_TRUE(main->Redo());
    EXPECT_EQ(InCatalog(), 3);
    ASSERT_EQ(ctx()->Display().GetSize(), 3);
    for (int i = 0; i < 3; i++)
        EXPECT_STREQ(ctx()->Display()[i][PDBFfile].GetString(0), ("img" + std::to_string(i) + ".jpg").c_str());
    // A second round, as duplicates might pile up only when undo and redo are repeated.
    ASSERT_TRUE(main->Undo());
    EXPECT_EQ(InCatalog(), 0);
    EXPECT_EQ(ctx()->Display().GetSize(), 3);
    ASSERT_TRUE(main->Redo());
    EXPECT_EQ(ctx()->Display().GetSize(), 3);
}

TEST_F(AddTest, UnchangedRecordsAddNothing)
{
    // The catalog already holds the same two records that the folder shows, so there is nothing to
    // change.
    OpenWith(Catalog("trip"), 2);
    ShowFolder("/photos", 0, 2);
    const std::string undoBefore = Label(gui->frame, ID_UNDO);
    EXPECT_EQ(main->AddRecords(), 0);
    EXPECT_EQ(MessageLine(), "No records changed");
    // An unchanged label shows that no empty step was put on the undo list.
    EXPECT_EQ(Label(gui->frame, ID_UNDO), undoBefore);
    EXPECT_EQ(gui->frame->Count("EchoAction"), 0);
}

// A location, and whether adding from it must ask first.
struct CameraCase {
    const char* location;
    bool asked;
};

TEST_F(AddTest, CameraMediaIsAskedOnceWhateverTheCase)
{
    // The question depends on a whole folder name equal to DCIM in any letter case. Longer names
    // that merely contain it, such as DCIMS or myDCIM, do not count.
    const CameraCase cases[] = {
        {"/media/card/DCIM/100CANON", true},
        {"/media/card/dcim/100canon", true},
        {"/media/card/DcIm", true},
        {"/DCIM", true},
        {"/media/card/DCIMS/100", false},
        {"/media/myDCIM/100", false},
        {"/photos/DCIM-copies", false},
        {"/photos", false},
    };
    for (const CameraCase& c : cases) {
        // Both answers run for each location, including those where no question is expected; there
        // the prepared Cancel goes unused and all 40 records are added.
        for (int answer : {wxID_OK, wxID_CANCEL}) {
            ASSERT_TRUE(main->OpenCatalog(Catalog(std::string("card") + (answer == wxID_OK ? "1" : "2")).c_str()));
            ShowFolder("/media/card", 0, 40);
            // All forty records share the location, yet one box is expected, not forty.
            for (int i = 0; i < 40; i++)
                SetLocation(i, c.location);
            ModalCounter boxes(answer);
            const int n = main->AddRecords();
            EXPECT_EQ(boxes.Count(), c.asked ? 1 : 0) << c.location;
            const bool cancelled = c.asked && answer == wxID_CANCEL;
            // Cancelling returns -1, which callers can tell from 0, the result when there was
            // nothing to add.
            EXPECT_EQ(n, cancelled ? -1 : 40) << c.location;
            EXPECT_EQ(InCatalog(), cancelled ? 0 : 40) << c.location;
            if (cancelled) {
                EXPECT_EQ(MessageLine(), "Add cancelled") << c.location;
            }
            main->CloseCatalog();
            // The next location reuses this file name and needs an empty catalog: records left
            // from this round would spoil its counts.
            std::remove(Catalog(std::string("card") + (answer == wxID_OK ? "1" : "2")).c_str());
        }
    }
}

// Uses the real message box instead of a counter. Just the second record lies on camera media,
// while the source folder does not, so one such record is enough to ask.
TEST_F(AddTest, CameraQuestionAsWritten)
{
    ASSERT_TRUE(main->OpenCatalog(Catalog("trip").c_str()));
    ShowFolder("/media/card", 0, 2);
    SetLocation(1, "/media/card/DCIM/100CANON");
    int n = 0;
    wxTEST_DIALOG(n = main->AddRecords(),
                  wxExpectModal<wxMessageDialog>(wxID_CANCEL).Describe("camera media"));
    EXPECT_EQ(n, -1);
    EXPECT_EQ(gConfirmResponse, wxID_CANCEL);
    EXPECT_EQ(MessageLine(), "Add cancelled");
}

// How many records are shown, which of them lack a subject, and the prompt that must result.
struct PromptCase {
    int shown;
    std::vector<int> subjectless;
    const char* prompt;
};

TEST_F(AddTest, SubjectGoesToSubjectlessRecordsOnly)
{
    // The prompt has three forms: some records lack a subject, a single record does, or all of
    // several do.
    const PromptCase cases[] = {
        {5, {0, 2, 4}, "Enter subject for 3 of 5 images"},
        {1, {0}, "Enter subject for image"},
        {2, {0, 1}, "Enter subject for 2 images"},
    };
    for (const PromptCase& c : cases) {
        // The counts 5, 1 and 2 differ, so each case gets a catalog file of its own.
        ASSERT_TRUE(main->OpenCatalog(Catalog("subjects" + std::to_string(c.shown)).c_str()));
        ShowFolder("/trips/Rome 2009", 0, c.shown);
        for (int i : c.subjectless)
            DropSubject(i);
        Asked asked;
        EXPECT_EQ(AddAnswering("Colosseum", &asked), c.shown) << c.prompt;
        EXPECT_EQ(asked.prompt, c.prompt);
        EXPECT_EQ(asked.id, ID_FIELDENTRY);
        EXPECT_EQ(asked.title, "Subject");
        // The proposal is the last part of the source folder: /trips/Rome 2009 gives Rome 2009.
        EXPECT_EQ(asked.proposed, "Rome 2009");
        for (int i = 0; i < c.shown; i++) {
            bool lacked = false;
            for (int k : c.subjectless)
                lacked = lacked || k == i;
            // Records that had a subject keep beach; the answer must not overwrite them.
            EXPECT_EQ(Subject(i), lacked ? "Colosseum" : "beach") << c.prompt << " record " << i;
        }
        main->CloseCatalog();
    }
}

// A percent sign in the folder name must reach the entry box as it stands, not be taken for a
// format.
TEST_F(AddTest, ProposedFolderNameIsPlainText)
{
    ASSERT_TRUE(main->OpenCatalog(Catalog("trip").c_str()));
    ShowFolder("/cards/100%", 0, 1);
    DropSubject(0);
    Asked asked;
    // OK with an empty text is an answer, not a cancel: the record is still added.
    EXPECT_EQ(AddAnswering("", &asked), 1);
    EXPECT_EQ(asked.proposed, "100%");
    // An empty answer is one empty subject.
    const DBField& s = PDBgetField(ctx()->Display()[0], PDBFsubject);
    ASSERT_EQ(s.GetNV(), 1);
    EXPECT_STREQ(s.GetString(0), "");
}

TEST_F(AddTest, NoProposalOutsideAFolder)
{
    ASSERT_TRUE(main->OpenCatalog(Catalog("trip").c_str()));
    // *EX is a marker for the source and not a path, so there is no folder name to propose.
    ShowFolder("*EX", 0, 1);
    DropSubject(0);
    Asked asked;
    EXPECT_EQ(AddAnswering("Alps", &asked), 1);
    EXPECT_EQ(asked.proposed, "");
}

// A cancelled question must leave no trace: the catalog stays empty and the record keeps no
// subject, not even an empty one.
TEST_F(AddTest, SubjectCancelAddsNothing)
{
    ASSERT_TRUE(main->OpenCatalog(Catalog("trip").c_str()));
    ShowFolder("/photos", 0, 2);
    DropSubject(1);
    Asked asked;
    EXPECT_EQ(AddAnswering(nullptr, &asked), -1);
    EXPECT_EQ(MessageLine(), "Add cancelled");
    EXPECT_EQ(InCatalog(), 0);
    EXPECT_EQ(Subject(1), "<none>");
    EXPECT_TRUE(cancelResponse());
}

// A person types the subject into the question and presses Enter.
TEST_F(AddTest, TypedSubjectAndEnter)
{
    ASSERT_TRUE(main->OpenCatalog(Catalog("trip").c_str()));
    ShowFolder("/trips/Rome 2009", 0, 3);
    DropSubject(2);
    // The other tests drive the dialog by events; here the keys are simulated, so the parent is
    // put on the screen first.
    Parent()->Show();
    bvtest::Yield();
    WhenShown answer([](wxDialog* d) {
        FieldEntry* entry = dynamic_cast<FieldEntry*>(d);
        ASSERT_NE(entry, nullptr);
        bvtest::Yield(10);
        bvtest::ShotNotBlank(d, "add_subject_question");
        entry->valueBox()->SetFocus();
        // Selects the proposed folder name, so that typing replaces it instead of adding to it.
        entry->valueBox()->SelectAll();
        bvtest::Yield(3);
        wxUIActionSimulator sim;
        sim.Text("Forum");
        bvtest::Yield(3);
        // No button is pressed here: Return alone has to accept the dialog.
        sim.Char(WXK_RETURN);
        bvtest::Yield(3);
    });
    EXPECT_EQ(main->AddRecords(), 3);
    EXPECT_EQ(answer.shown, 1);
    EXPECT_EQ(Subject(2), "Forum");
    EXPECT_EQ(Subject(0), "beach");
}

// ---- duplicating -------------------------------------------------------

class DuplicateTest : public AddTest {
protected:
    // A catalog of n records, shown whole, with titles and album data.
    void ShowCatalog(int n, bool unique)
    {
        // Each record gets album, position and caption, so that a test can see whether a copy
        // drops them. The selection ends empty, and each test picks its own.
        OpenWith(Catalog("dup"), n);
        ctx()->SetUnique(unique);
        ctx()->SetSource("*DB");
        for (int i = 0; i < n; i++) {
            DBRecord& r = ctx()->Display()[i];
            // Record 1 goes without a title, so its copy has to be named after the file.
            if (i != 1)
                r.SetField(PDBFtitle, ("Title " + std::to_string(i)).c_str());
            r.SetField(PDBFalbum, "Trip");
            r.SetField(PDBFposition, i);
            r.SetField(PDBFcaption, "Caption");
        }
        ctx()->Reconcile();
        ctx()->SelectNone();
    }
};

// With one record per file there can be no second record for the same picture, so the command is
// off, and calling it anyway changes neither source nor display.
TEST_F(DuplicateTest, NotInAOneRecordPerFileCatalog)
{
    ShowCatalog(3, true);
    ctx()->Select(0, true);
    EXPECT_FALSE(main->CanDuplicate());
    EXPECT_EQ(main->DuplicateRecords(), 0);
    EXPECT_STREQ(ctx()->GetSource(), "*DB");
    EXPECT_EQ(ctx()->Display().GetSize(), 3);
}

TEST_F(DuplicateTest, NeedsTheCatalogShownAndASelection)
{
    ShowCatalog(3, false);
    EXPECT_FALSE(main->CanDuplicate()) << "nothing selected";
    ctx()->Select(0, true);
    EXPECT_TRUE(main->CanDuplicate());
    // The selection stays as it was; changing the source alone must switch the command off.
    ctx()->SetSource("/photos");
    EXPECT_FALSE(main->CanDuplicate()) << "a folder shown";
}

TEST_F(DuplicateTest, CopiesOfTheSelectedRecords)
{
    ShowCatalog(4, false);
    // An album is set as shown so that the check below can see it cleared.
    ctx()->SetAlbumShown("Trip");
    ctx()->Select(1, true);
    ctx()->Select(2, true);
    EXPECT_EQ(main->DuplicateRecords(), 2);
    // The copies replace the catalog in the display under the source *EX, waiting there to be
    // added.
    EXPECT_STREQ(ctx()->GetSource(), "*EX");
    EXPECT_STREQ(ctx()->GetAlbumShown(), "");
    ASSERT_EQ(ctx()->Display().GetSize(), 2);
    std::vector<std::string> titles;
    for (int i = 0; i < 2; i++) {
        const DBRecord& r = ctx()->Display()[i];
        titles.push_back(PDBgetField(r, PDBFtitle).GetString(0));
        EXPECT_EQ(PDBgetField(r, PDBFalbum).GetNV(), 0);
        EXPECT_EQ(PDBgetField(r, PDBFposition).GetNV(), 0);
        EXPECT_EQ(PDBgetField(r, PDBFcaption).GetNV(), 0);
        EXPECT_TRUE(ctx()->IsSelected(i));
    }
    // Sorted so that the test does not depend on the order in which the copies are displayed.
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Copy of Title 2", "Copy of img1.jpg"}));
    EXPECT_EQ(gui->frame->Count("SelectAll"), 1);
    EXPECT_EQ(InCatalog(), 4) << "copies are not in the catalog until added";
    EXPECT_EQ(gui->frame->modes.back(), "");
}

TEST_F(DuplicateTest, LongTitleIsCutAtACharacterBoundary)
{
    ShowCatalog(1, false);
    // "Copy of " is 8 bytes; 123 two-byte letters end at byte 254, so the
    // 124th would straddle byte 255.
    std::string title;
    // 130 letters are 260 bytes, already too long before the prefix is added.
    for (int k = 0; k < 130; k++)
        title += "\xc3\xa9";
    ctx()->Display()[0].SetField(PDBFtitle, title.c_str());
    ctx()->Select(0, true);
    ASSERT_EQ(main->DuplicateRecords(), 1);
    const std::string copy = PDBgetField(ctx()->Display()[0], PDBFtitle).GetString(0);
    EXPECT_EQ(copy.size(), 254u);
    // 254 bytes less the 8 of the prefix leave 246, which is 123 whole letters.
    EXPECT_EQ(copy, "Copy of " + title.substr(0, 246));
}

} // namespace

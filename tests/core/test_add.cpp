// Adding displayed records to the catalog and duplicating catalog records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bv_events.h"
#include "dbhlink.h"
#include "support/controllerfixture.h"

namespace {

using bvtest::CoreControllerTest;

// What the subject question showed.
struct Asked {
    // call is the recorded call with its arguments; prompt and proposed are the question's text
    // and its default answer, both as UTF-8.
    std::string call, prompt, proposed;
};

std::string Utf8(const wxString& s)
{
    return std::string(s.utf8_str());
}

// The tests read AddRecords by its return value: the number of records added, 0 when there was
// nothing to add, and -1 after a Cancel.
class AddTest : public CoreControllerTest {
protected:
    // Folder records first .. first+n-1 from folder, all selected.
    void ShowFolder(const char* folder, int first, int n)
    {
        Show(first, n);
        ctx()->SetSource(folder);
        // The controller's AddRecords works on the selection, so a test that wants fewer records
        // deselects some after this call.
        ctx()->SelectAll();
    }
    void SetLocation(int i, const char* folder)
    {
        // The location belongs to the record, so it can differ from the source folder that
        // ShowFolder set.
        ctx()->Display()[i].SetField(PDBFlocation, folder);
    }
    void DropSubject(int i) { ctx()->Display()[i].ClearField(PDBFsubject); }
    std::string Subject(int i) const
    {
        // A record without a subject has a field with no values, which is not the same as one
        // empty subject. The marker keeps the two apart in a comparison.
        const DBField& s = PDBgetField(main->catalog()->Display()[i], PDBFsubject);
        return s.GetNV() ? s.GetString(0) : "<none>";
    }
    // Adds, answering the subject question with text (null: Cancel).
    int AddAnswering(const char* text, Asked* asked)
    {
        // Earlier questions stay in the record of calls, so the count is compared with its value
        // before the add.
        const int before = gui->windows.Count("AskFieldValue");
        gui->windows.answers = {text ? QB_ANSWER_OK : QB_ANSWER_CANCEL};
        // Texts left from an earlier call are dropped, so that a Cancel has none to return and an
        // OK gets just the one given.
        gui->windows.texts.clear();
        if (text)
            gui->windows.texts.push_back(text);
        const int n = main->AddRecords();
        EXPECT_EQ(gui->windows.Count("AskFieldValue"), before + 1);
        // Read at once, while the subject question is still the last window call.
        asked->call = gui->windows.Last();
        asked->prompt = Utf8(gui->windows.prompt);
        asked->proposed = Utf8(gui->windows.offered);
        return n;
    }
    // The questions put so far.
    int Questions() const
    {
        // Only these three kinds are summed, so an alert or a progress box does not count as a
        // question.
        return gui->windows.Count("AskMessage") + gui->windows.Count("AskQuestion") +
               gui->windows.Count("AskFieldValue");
    }
    int InCatalog() { return (int)ctx()->GetDB()->TotalRecords(); }
};

// Three states in which an add returns 0 without a question, an echo in the frame or the message
// about an empty selection: no catalog, an empty display, and a read-only catalog.
TEST_F(AddTest, NothingToDoIsSilent)
{
    const int asked = Questions();
    Show(0, 2);
    ctx()->SelectAll();
    EXPECT_EQ(main->AddRecords(), 0) << "no catalog";
    ASSERT_TRUE(main->OpenCatalog(Catalog("trip").c_str()));
    ctx()->Clear(nullptr);
    EXPECT_EQ(main->AddRecords(), 0) << "nothing shown";
    main->CloseCatalog();
    // Opened through the context, with true for read-only, on the file that the controller created
    // above and has just closed.
    ASSERT_TRUE(ctx()->OpenDB(Catalog("trip").c_str(), true));
    ShowFolder("/photos", 0, 2);
    EXPECT_EQ(main->AddRecords(), 0) << "read-only";
    EXPECT_EQ(Questions(), asked);
    EXPECT_EQ(gui->frame->Count("EchoAction"), 0);
    EXPECT_NE(MessageLine(), "Selection is empty");
}

TEST_F(AddTest, EmptySelectionIsSaid)
{
    ASSERT_TRUE(main->OpenCatalog(Catalog("trip").c_str()));
    Show(0, 3);
    // Records are shown and the catalog can be written, so the missing selection is the one thing
    // that stops the add.
    ctx()->SelectNone();
    EXPECT_EQ(main->AddRecords(), 0);
    EXPECT_EQ(MessageLine(), "Selection is empty");
    EXPECT_EQ(InCatalog(), 0);
}

TEST_F(AddTest, AddsOneUndoableChange)
{
    ASSERT_TRUE(main->OpenCatalog(Catalog("trip").c_str()));
    ShowFolder("/photos", 0, 3);
    // Three are shown and record 1 is deselected, so the add must take two.
    ctx()->Select(1, false);
    // Cleared here so that the single status update counted below comes from the add.
    browser->calls.clear();
    EXPECT_EQ(main->AddRecords(), 2);
    EXPECT_EQ(InCatalog(), 2);
    EXPECT_EQ(gui->frame->Last(), "EchoAction(Added,2)");
    EXPECT_EQ(browser->Count("update_selection_status"), 1);
    EXPECT_EQ(Label(gui->frame, ID_UNDO), "Undo Add\tCtrl-Z");
    EXPECT_TRUE(Enabled(gui->frame, ID_UNDO));
    // One undo takes back both records, so they were added as a single change.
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
    // Undo empties the catalog but leaves the three folder records on display, which is the state
    // the redo has to start from.
    EXPECT_EQ(ctx()->Display().GetSize(), 3);
    ASSERT_TRUE(main->Redo());
    EXPECT_EQ(InCatalog(), 3);
    // Three and not six: the redo must not append the added records to the copies already shown.
    ASSERT_EQ(ctx()->Display().GetSize(), 3);
    for (int i = 0; i < 3; i++)
        EXPECT_STREQ(ctx()->Display()[i][PDBFfile].GetString(0), ("img" + std::to_string(i) + ".jpg").c_str());
    // A second round shows that undo and redo can be repeated without the display growing.
    ASSERT_TRUE(main->Undo());
    EXPECT_EQ(InCatalog(), 0);
    EXPECT_EQ(ctx()->Display().GetSize(), 3);
    ASSERT_TRUE(main->Redo());
    EXPECT_EQ(ctx()->Display().GetSize(), 3);
}

TEST_F(AddTest, UnchangedRecordsAddNothing)
{
    OpenWith(Catalog("trip"), 2);
    ShowFolder("/photos", 0, 2);
    // The label is compared with itself rather than with a fixed text, since what matters is that
    // an add without effect makes no new undo step.
    const std::string undoBefore = Label(gui->frame, ID_UNDO);
    EXPECT_EQ(main->AddRecords(), 0);
    EXPECT_EQ(MessageLine(), "No records changed");
    EXPECT_EQ(Label(gui->frame, ID_UNDO), undoBefore);
    EXPECT_EQ(gui->frame->Count("EchoAction"), 0);
}

// Files already in the catalog, unchanged, are shown with new ones and all
// are added: the count said is of the records that were added, not of
// those selected.
TEST_F(AddTest, TheCountSaidIsOfTheRecordsAdded)
{
    // Records 0 and 1 are in the catalog and 0 to 4 are shown, so three are new. The total of 5
    // also shows that the first two were not stored twice.
    OpenWith(Catalog("trip"), 2);
    ShowFolder("/photos", 0, 5);
    EXPECT_EQ(main->AddRecords(), 3);
    EXPECT_EQ(InCatalog(), 5);
    EXPECT_EQ(gui->frame->Last(), "EchoAction(Added,3)");
}

// asked tells whether adding records from location should put the camera media question.
struct CameraCase {
    const char* location;
    bool asked;
};

// The question depends on a whole path component equal to DCIM in upper, lower or mixed case; a
// longer name that contains it, such as DCIMS or myDCIM, does not count.
TEST_F(AddTest, CameraMediaIsAskedOnceWhateverTheCase)
{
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
        for (int answer : {QB_ANSWER_OK, QB_ANSWER_CANCEL}) {
            // Each answer has its own catalog file, card1 for OK and card2 for Cancel. Both are
            // removed at the end of the pass, since the expected totals of 40 and 0 need an empty
            // catalog for every location.
            ASSERT_TRUE(main->OpenCatalog(Catalog(std::string("card") + (answer == QB_ANSWER_OK ? "1" : "2")).c_str()));
            // Forty records with the same location must still lead to one question, not forty.
            ShowFolder("/media/card", 0, 40);
            for (int i = 0; i < 40; i++)
                SetLocation(i, c.location);
            gui->windows.answers = {answer};
            const int before = Questions();
            const int n = main->AddRecords();
            EXPECT_EQ(Questions() - before, c.asked ? 1 : 0) << c.location;
            // Where no question is expected the answer is still queued, and it must not be left
            // for a later one.
            gui->windows.answers.clear();
            const bool cancelled = c.asked && answer == QB_ANSWER_CANCEL;
            // A Cancel gives -1, which a caller can tell from the 0 of an add that had nothing to
            // do.
            EXPECT_EQ(n, cancelled ? -1 : 40) << c.location;
            EXPECT_EQ(InCatalog(), cancelled ? 0 : 40) << c.location;
            if (cancelled) {
                EXPECT_EQ(MessageLine(), "Add cancelled") << c.location;
            }
            main->CloseCatalog();
            std::remove(Catalog(std::string("card") + (answer == QB_ANSWER_OK ? "1" : "2")).c_str());
        }
    }
}

// shown is the number of records on display, and subjectless holds the indices of those whose
// subject is removed before the add.
struct PromptCase {
    int shown;
    std::vector<int> subjectless;
    const char* prompt;
};

// The prompt depends on how many records lack a subject: 3 out of 5 gives both numbers, 2 out of 2
// gives one, and a single image gives none.
TEST_F(AddTest, SubjectGoesToSubjectlessRecordsOnly)
{
    const PromptCase cases[] = {
        {5, {0, 2, 4}, "Enter subject for 3 of 5 images"},
        {1, {0}, "Enter subject for image"},
        {2, {0, 1}, "Enter subject for 2 images"},
    };
    for (const PromptCase& c : cases) {
        // The number shown is part of the name, so each case works in a catalog of its own.
        ASSERT_TRUE(main->OpenCatalog(Catalog("subjects" + std::to_string(c.shown)).c_str()));
        ShowFolder("/trips/Rome 2009", 0, c.shown);
        for (int i : c.subjectless)
            DropSubject(i);
        Asked asked;
        EXPECT_EQ(AddAnswering("Colosseum", &asked), c.shown) << c.prompt;
        EXPECT_EQ(asked.prompt, c.prompt);
        // rfind with position 0 can match only at the start, so this tests the beginning of the
        // call and leaves its other arguments open.
        EXPECT_EQ(asked.call.rfind("AskFieldValue(Subject,", 0), 0u) << asked.call;
        // The proposal is the last component of the source folder, with its space kept.
        EXPECT_EQ(asked.proposed, "Rome 2009");
        for (int i = 0; i < c.shown; i++) {
            bool lacked = false;
            for (int k : c.subjectless)
                lacked = lacked || k == i;
            // Records that had a subject keep the "beach" they were shown with; the answer must
            // not overwrite it.
            EXPECT_EQ(Subject(i), lacked ? "Colosseum" : "beach") << c.prompt << " record " << i;
        }
        main->CloseCatalog();
    }
}

TEST_F(AddTest, ProposedFolderNameIsPlainText)
{
    ASSERT_TRUE(main->OpenCatalog(Catalog("trip").c_str()));
    // The percent sign has to reach the question unchanged, not be taken as the start of a format.
    ShowFolder("/cards/100%", 0, 1);
    DropSubject(0);
    Asked asked;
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
    // This source is not a folder path, so there is no last component to propose and the default
    // answer is empty.
    ShowFolder("*EX", 0, 1);
    DropSubject(0);
    Asked asked;
    EXPECT_EQ(AddAnswering("Alps", &asked), 1);
    EXPECT_EQ(asked.proposed, "");
}

TEST_F(AddTest, SubjectCancelAddsNothing)
{
    ASSERT_TRUE(main->OpenCatalog(Catalog("trip").c_str()));
    ShowFolder("/photos", 0, 2);
    // Record 0 still has its subject, yet the Cancel must hold it back too: the add is all or
    // nothing.
    DropSubject(1);
    Asked asked;
    EXPECT_EQ(AddAnswering(nullptr, &asked), -1);
    EXPECT_EQ(MessageLine(), "Add cancelled");
    EXPECT_EQ(InCatalog(), 0);
    // The displayed record is also left without a subject, so a later add can ask again.
    EXPECT_EQ(Subject(1), "<none>");
    EXPECT_TRUE(cancelResponse());
}

// ---- duplicating -------------------------------------------------------

class DuplicateTest : public AddTest {
protected:
    // A catalog of n records, shown whole, with titles and album data.
    void ShowCatalog(int n, bool unique)
    {
        OpenWith(Catalog("dup"), n);
        ctx()->SetUnique(unique);
        ctx()->SetSource("*DB");
        for (int i = 0; i < n; i++) {
            DBRecord& r = ctx()->Display()[i];
            // Record 1 goes without a title, so that a copy of it has to be named after its file.
            if (i != 1)
                r.SetField(PDBFtitle, ("Title " + std::to_string(i)).c_str());
            r.SetField(PDBFalbum, "Trip");
            r.SetField(PDBFposition, i);
            r.SetField(PDBFcaption, "Caption");
        }
        ctx()->Reconcile();
        // Each test makes its own selection, starting from none.
        ctx()->SelectNone();
    }
};

// With one record per file a copy could not be stored, so the call is refused with a message, and
// the source and the display stay as they were.
TEST_F(DuplicateTest, NotInAOneRecordPerFileCatalog)
{
    ShowCatalog(3, true);
    ctx()->Select(0, true);
    EXPECT_FALSE(main->CanDuplicate());
    EXPECT_EQ(main->DuplicateRecords(), 0);
    EXPECT_STREQ(ctx()->GetSource(), "*DB");
    EXPECT_EQ(ctx()->Display().GetSize(), 3);
    EXPECT_EQ(gui->frame->MessageLine(), "Cannot duplicate: this catalog keeps one record per file");
}

TEST_F(DuplicateTest, NeedsTheCatalogShownAndASelection)
{
    ShowCatalog(3, false);
    EXPECT_FALSE(main->CanDuplicate()) << "nothing selected";
    ctx()->Select(0, true);
    EXPECT_TRUE(main->CanDuplicate());
    // The source alone decides here: a folder's records cannot be duplicated, and the message says
    // what to do first.
    ctx()->SetSource("/photos");
    EXPECT_FALSE(main->CanDuplicate()) << "a folder shown";
    EXPECT_EQ(main->DuplicateRecords(), 0);
    EXPECT_EQ(gui->frame->MessageLine(), "Cannot duplicate: show the records from the catalog first");
}

TEST_F(DuplicateTest, CopiesOfTheSelectedRecords)
{
    ShowCatalog(4, false);
    // An album is set so that its clearing by the duplication can be seen.
    ctx()->SetAlbumShown("Trip");
    ctx()->Select(1, true);
    ctx()->Select(2, true);
    EXPECT_EQ(main->DuplicateRecords(), 2);
    EXPECT_STREQ(ctx()->GetSource(), "*EX");
    EXPECT_STREQ(ctx()->GetAlbumShown(), "");
    ASSERT_EQ(ctx()->Display().GetSize(), 2);
    std::vector<std::string> titles;
    for (int i = 0; i < 2; i++) {
        const DBRecord& r = ctx()->Display()[i];
        titles.push_back(PDBgetField(r, PDBFtitle).GetString(0));
        // Album, position and caption were set on every record by ShowCatalog, so a count of 0
        // means that the copy dropped them.
        EXPECT_EQ(PDBgetField(r, PDBFalbum).GetNV(), 0);
        EXPECT_EQ(PDBgetField(r, PDBFposition).GetNV(), 0);
        EXPECT_EQ(PDBgetField(r, PDBFcaption).GetNV(), 0);
        EXPECT_TRUE(ctx()->IsSelected(i));
    }
    // The order of the copies is not under test. Sorted by bytes, the capital T of "Title 2" comes
    // before the small i of "img1.jpg".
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
    // 130 letters of two bytes make 260 bytes, too long even before the prefix is added.
    for (int k = 0; k < 130; k++)
        title += "\xc3\xa9";
    ctx()->Display()[0].SetField(PDBFtitle, title.c_str());
    ctx()->Select(0, true);
    ASSERT_EQ(main->DuplicateRecords(), 1);
    const std::string copy = PDBgetField(ctx()->Display()[0], PDBFtitle).GetString(0);
    EXPECT_EQ(copy.size(), 254u);
    EXPECT_EQ(copy, "Copy of " + title.substr(0, 246));
}

} // namespace

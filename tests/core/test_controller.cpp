/*
 * Drives the controller through its change protocol and checks what the user would see of it: menu
 * labels, messages, window calls and the records shown. A change is opened with NewChange, takes
 * its edits through ChangeRecord and ends in CompleteChange, which returns how many catalog
 * records it changed; Undo and Redo then move over the completed changes. The windows are
 * recorders that note each call as text, so tests compare those texts or clear them first to see
 * one step alone. Further tests cover the questions asked about new catalog fields and the switch
 * between list and thumbnail view.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>


#include "bv_events.h"
#include "dbhlink.h"
#include "support/controllerfixture.h"

namespace {

using ControllerTest = bvtest::CoreControllerTest;

enum { UNDO = ID_UNDO, REDO = ID_REDO };

// The expected menu entries, with the tab and shortcut that belong to the label. The undo text has
// three forms here: "Can't Undo" with no history at all, plain "Undo" when everything is undone
// but can be redone, and "Undo Caption" when a change named Caption is next.
struct Labels {
    const char* undo;
    bool undoOn;
    const char* redo;
    bool redoOn;
};

class ChangeTest : public ControllerTest {
protected:
    // Frame and viewer always show the same labels and states.
    void ExpectLabels(const Labels& l, const char* when)
    {
        // The casts give both windows one pointer type, without which the braced list could not be
        // deduced.
        for (const bvtest::MenuRecord* f : {static_cast<bvtest::MenuRecord*>(gui->frame),
                                            static_cast<bvtest::MenuRecord*>(gui->imager)}) {
            EXPECT_EQ(Label(f, UNDO), l.undo) << when;
            EXPECT_EQ(Enabled(f, UNDO), l.undoOn) << when;
            EXPECT_EQ(Label(f, REDO), l.redo) << when;
            EXPECT_EQ(Enabled(f, REDO), l.redoOn) << when;
        }
    }
    // Reads the shown record, not the catalog's copy, so it tells whether undo and redo reached
    // the display.
    const char* Subject(int i) { return ctx()->Display()[i][PDBFsubject].GetString(0); }
};

TEST_F(ChangeTest, NamedEditIsOneUndoEntryWithLabels)
{
    OpenWith(Catalog("trip"), 3);
    ExpectLabels({"Can't Undo\tCtrl-Z", false, "Redo\tShift-Ctrl-Z", false}, "opened");

    main->NewChange("Caption");
    main->ChangeRecord(1).SetField(PDBFsubject, "city");
    main->ChangeRecord(2).SetField(PDBFsubject, "city");
    // Two records were edited, so the count is 2, yet a single undo below must take both edits
    // back.
    EXPECT_EQ(main->CompleteChange(), 2);
    EXPECT_FALSE(main->ChangePending());
    EXPECT_GE(browser->Count("Refresh"), 1);
    EXPECT_GE(list->Count("Redraw"), 1);
    ExpectLabels({"Undo Caption\tCtrl-Z", true, "Redo\tShift-Ctrl-Z", false}, "changed");

    ASSERT_TRUE(main->Undo());
    EXPECT_STREQ(Subject(1), "beach");
    EXPECT_EQ(MessageLine(), "Undid Caption");
    EXPECT_TRUE(msgs.Has(DMCinfo, "Undid Caption"));
    EXPECT_EQ(gui->imager->Last(), "Reconcile()");
    ExpectLabels({"Undo\tCtrl-Z", false, "Redo Caption\tShift-Ctrl-Z", true}, "undone");

    ASSERT_TRUE(main->Redo());
    EXPECT_STREQ(Subject(2), "city");
    EXPECT_EQ(MessageLine(), "Redid Caption");
    EXPECT_TRUE(msgs.Has(DMCinfo, "Redid Caption"));
    ExpectLabels({"Undo Caption\tCtrl-Z", true, "Redo\tShift-Ctrl-Z", false}, "redone");
}

TEST_F(ChangeTest, ChangeOutsideTheCatalogClearsTheHistory)
{
    OpenWith(Catalog("trip"), 2);
    main->NewChange("Caption");
    main->ChangeRecord(0).SetField(PDBFsubject, "city");
    ASSERT_EQ(main->CompleteChange(), 1);
    Show(10, 2);  // not catalogued
    main->NewChange("Title");
    main->ChangeRecord(1).SetField(PDBFtitle, "x");
    // The edited record has no catalog record, so the count is 0. This is still unlike an empty
    // change: the history is dropped, and the earlier Caption can no longer be undone.
    EXPECT_EQ(main->CompleteChange(), 0);
    ExpectLabels({"Can't Undo\tCtrl-Z", false, "Redo\tShift-Ctrl-Z", false}, "outside");
    EXPECT_FALSE(main->Undo());
}

TEST_F(ChangeTest, EmptyChangeRecordsNothingAndKeepsLabels)
{
    OpenWith(Catalog("trip"), 2);
    main->NewChange("Caption");
    main->ChangeRecord(0).SetField(PDBFsubject, "city");
    ASSERT_EQ(main->CompleteChange(), 1);
    main->NewChange("Title");
    // No record was asked for between NewChange and here, so nothing is recorded and Caption stays
    // the next change to undo.
    EXPECT_EQ(main->CompleteChange(), 0);
    EXPECT_FALSE(main->ChangePending());
    ExpectLabels({"Undo Caption\tCtrl-Z", true, "Redo\tShift-Ctrl-Z", false}, "empty");
    main->NoChange();  // idle: harmless
    // Completing with no change open returns 0, whereas ChangeRecord in that state ends the
    // program.
    EXPECT_EQ(main->CompleteChange(), 0);
}

// A change made after an undo forgets what was undone as soon as it
// changes a record, before its own records are written, so that their
// memory is used again; an action that changes nothing leaves Redo.
TEST_F(ChangeTest, ChangeAfterUndoForgetsTheUndoneOneAndAnEmptyOneDoesNot)
{
    OpenWith(Catalog("trip"), 3);
    main->NewChange("Caption");
    main->ChangeRecord(1).SetField(PDBFsubject, "city");
    ASSERT_EQ(main->CompleteChange(), 1);
    ASSERT_TRUE(main->Undo());

    main->NewChange("Title");
    EXPECT_EQ(main->CompleteChange(), 0);
    ExpectLabels({"Undo\tCtrl-Z", false, "Redo Caption\tShift-Ctrl-Z", true}, "nothing changed");

    main->NewChange("Title");
    EXPECT_NE(ctx()->GetDB()->RedoName(), nullptr);
    main->ChangeRecord(0).SetField(PDBFtitle, "x");
    // The redo entry goes in ChangeRecord itself, before CompleteChange runs; NewChange alone left
    // it in place.
    EXPECT_EQ(ctx()->GetDB()->RedoName(), nullptr);
    EXPECT_EQ(main->CompleteChange(), 1);
    ExpectLabels({"Undo Title\tCtrl-Z", true, "Redo\tShift-Ctrl-Z", false}, "changed");
    EXPECT_FALSE(main->Redo());
    // Caption was undone and then forgotten, so its record keeps the old subject.
    EXPECT_STREQ(Subject(1), "beach");
    ASSERT_TRUE(main->Undo());
    ASSERT_TRUE(main->Redo());
    EXPECT_STREQ(ctx()->Display()[0][PDBFtitle].GetString(0), "x");
}

// Each window named is shown again once, and only those; a viewer that
// does not exist yet is left alone.
TEST_F(ControllerTest, ShowChangeReachesTheNamedWindowsOnly)
{
    // Each row gives the windows asked for, whether the viewer exists, and the exact calls
    // expected in order. With both info flags set, the picture is redrawn before the fields are
    // updated.
    const struct {
        unsigned what;
        bool viewerExists;
        std::vector<std::string> info, viewer, grid;
    } cases[] = {
        {0, true, {}, {}, {}},
        {SHOW_INFO_FIELDS, true, {"UpdateFields(-1)"}, {}, {}},
        {SHOW_VIEWER | SHOW_INFO_FIELDS, true, {"UpdateFields(-1)"}, {"Redraw()"}, {}},
        {SHOW_VIEWER | SHOW_INFO_FIELDS, false, {"UpdateFields(-1)"}, {}, {}},
        {SHOW_INFO_PICTURE | SHOW_VIEWER | SHOW_GRID, true, {"Redraw()"}, {"Redraw()"},
         {"Refresh(0)"}},
        {SHOW_INFO_PICTURE | SHOW_INFO_FIELDS, true, {"Redraw()", "UpdateFields(-1)"}, {}, {}},
    };
    gInfo = info = new bvtest::RecordingInfo;
    for (const auto& c : cases) {
        info->calls.clear();
        gui->imager->calls.clear();
        browser->calls.clear();
        gui->imager->exists = c.viewerExists;
        main->ShowChange(c.what);
        EXPECT_EQ(info->calls, c.info) << c.what;
        EXPECT_EQ(gui->imager->calls, c.viewer) << c.what;
        EXPECT_EQ(browser->calls, c.grid) << c.what;
    }
    // With no info window, the same flags must be harmless; the call below passes if it merely
    // returns.
    gInfo = nullptr;
    main->ShowChange(SHOW_INFO_PICTURE | SHOW_INFO_FIELDS);
}

TEST_F(ChangeTest, UndoOnAFreshCatalogDoesNothing)
{
    ASSERT_TRUE(main->OpenCatalog(Catalog("fresh").c_str()));
    // Opening the catalog may itself call the frame and give messages, so both records are emptied
    // to leave only what Undo and Redo do.
    gui->frame->calls.clear();
    msgs.Clear();
    EXPECT_FALSE(main->Undo());
    EXPECT_FALSE(main->Redo());
    EXPECT_EQ(gui->frame->Count("ShowMessage"), 0);
    EXPECT_EQ(msgs.Size(), 0u);
}

// Each block builds its own window object in the child process that is expected to die, so no
// fixture is needed. The patterns are regular expressions matched against the child's error
// output, hence the escaped parentheses.
TEST(ChangeProtocol, MisuseEndsTheProgram)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            PMainWindow m;
            m.NewChange("a");
            m.NewChange("b");
        },
        "assertion failed ! \\(_changeName == NULL\\)");
    EXPECT_DEATH(
        {
            PMainWindow m;
            m.ChangeRecord(0);
        },
        "assertion failed ! \\(_changeName != NULL\\)");
}

// ---- new fields --------------------------------------------------------

class NewFieldTest : public ChangeTest {
protected:
    void SetUp() override
    {
        ChangeTest::SetUp();
        table = PDBFInfo;
        // The description holds printf conversions on purpose: used as a format string, it would
        // not come out as typed.
        mood = table.Field("Mood", DBDTstring, "Feeling, 100%s sure %d");
        weather = table.Field("Weather", DBDTstring, "Sky");
        OpenWith(Catalog("trip"), 2);
        // Shows the records again with the enlarged table, so the display has two fields that the
        // catalog lacks. The count of 2 below confirms that the records are still linked to the
        // catalog.
        Show(0, 2, &table);
        ASSERT_EQ(ctx()->TotalCommon(), 2);
    }
    // Sets both new fields on record 0 in a change.
    void Edit()
    {
        // The ids are looked up by name in the display's own table, the one the changed record
        // belongs to. The change is left open, so that a test can set the answers before
        // completing it.
        const DBFieldInfo* t = ctx()->Display().GetFieldInfo();
        main->NewChange("Fields");
        DBRecord& r = main->ChangeRecord(0);
        r.SetField(t->GetID("Mood"), "calm");
        r.SetField(t->GetID("Weather"), "rain");
    }
    bool InCatalog(const char* name) { return ctx()->GetDBHeader()->GetID(name) >= 0; }
    // The "New Field" questions put, as the recording asker noted them.
    std::vector<std::string> Asked() const
    {
        // Other window calls are noted in the same list, so only those starting with the 11
        // characters of "AskMessage(" are kept.
        std::vector<std::string> asked;
        for (const std::string& c : gui->windows.calls)
            if (c.compare(0, 11, "AskMessage(") == 0)
                asked.push_back(c);
        return asked;
    }

    DBFieldInfo table;
    int mood = -1, weather = -1;
};

TEST_F(NewFieldTest, AddsExactlyTheFieldsAnsweredYes)
{
    ASSERT_GE(mood, 0);
    Edit();
    // Answers are used up in the order of the questions: No for Mood, Yes for Weather. The refusal
    // does not stop the change, which still counts its one record.
    gui->windows.answers = {QB_ANSWER_NO, QB_ANSWER_YES};
    EXPECT_EQ(main->CompleteChange(), 1);
    const std::vector<std::string> seen = Asked();
    ASSERT_EQ(seen.size(), 2u);
    // The description is an argument: its '%' stays as typed. Yes, No
    // and Cancel are offered (14).
    EXPECT_EQ(seen[0],
              "AskMessage(New Field,Add new catalog field 'Mood' (Feeling, 100%s sure %d)?,14)");
    EXPECT_EQ(seen[1], "AskMessage(New Field,Add new catalog field 'Weather' (Sky)?,14)");
    EXPECT_FALSE(InCatalog("Mood"));
    EXPECT_TRUE(InCatalog("Weather"));
    EXPECT_TRUE(msgs.Has(DMCinfo, "Added catalog field 'Weather'"));
    EXPECT_EQ(gConfirmResponse, QB_ANSWER_YES);
}

TEST_F(NewFieldTest, CancelAddsNoneAndDropsTheChange)
{
    Edit();
    // Mood gets a Yes before Weather gets the Cancel, so a field accepted earlier must not stay in
    // the catalog either.
    gui->windows.answers = {QB_ANSWER_YES, QB_ANSWER_CANCEL};
    EXPECT_EQ(main->CompleteChange(), 0);
    EXPECT_EQ(Asked().size(), 2u);
    EXPECT_FALSE(main->ChangePending());
    EXPECT_FALSE(InCatalog("Mood"));
    EXPECT_FALSE(InCatalog("Weather"));
    EXPECT_TRUE(cancelResponse());
    EXPECT_FALSE(main->Undo());
}

TEST_F(NewFieldTest, FieldsWithoutValuesOrOutsideTheCatalogAskNothing)
{
    // The display has both new fields, but the changed record holds no value in them, so there is
    // nothing to ask. The second half has values but no catalog record to store them in.
    main->NewChange("Subject");
    main->ChangeRecord(0).SetField(PDBFsubject, "city");
    EXPECT_EQ(main->CompleteChange(), 1);
    Show(20, 2, &table);  // no catalog records
    Edit();
    EXPECT_EQ(main->CompleteChange(), 0);
    EXPECT_TRUE(Asked().empty());
}

// ---- thumbnail size -----------------------------------------------------

TEST_F(ControllerTest, ThumbSizeSteps)
{
    // A size of 0 means the list view. Choosing the current size again goes to the list only when
    // toggle is set: 2 to 2 gives 0 with it and stays 2 without. Going from 0 to 8 updates the
    // buttons and then brings the thumbnail view back, while 2 to 4 needs the buttons alone.
    const struct {
        int current, denom;
        bool toggle;
        int after;
        std::vector<std::string> frameCalls;
    } cases[] = {
        {2, 2, true, 0, {"set_list_view()"}},
        {2, 2, false, 2, {}},
        {2, 4, false, 4, {"UpdateThumbSizeButtons(4)"}},
        {0, 8, true, 8, {"UpdateThumbSizeButtons(8)", "set_thumb_view()"}},
    };
    for (const auto& c : cases) {
        browser->denom = c.current;
        gui->frame->calls.clear();
        main->SetThumbSize(c.denom, c.toggle);
        EXPECT_EQ(browser->denom, c.after) << c.current << "->" << c.denom;
        EXPECT_EQ(gui->frame->calls, c.frameCalls) << c.current << "->" << c.denom;
    }
}

} // namespace

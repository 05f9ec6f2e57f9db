// Reorienting one record and the one-record selection test.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "dbhlink.h"
#include "pcontextstate.h"
#include "preorient.h"
#include "quorvex.h"
#include "support/msgcapture.h"
#include "support/controllerfixture.h"

namespace {

using bvtest::MessageCapture;

// An orientation as a record holds it. The two flags keep a field without a value apart from one
// that stores 0, since the tests treat these as different results.
struct Orientation {
    bool hasOrient;
    int orient;
    bool hasFlip;
    int flip;
};

// Sets a field only when its flag is true, so a case can start from a record that has a turn but
// no flip, or neither.
DBRecord WithOrientation(const Orientation& o)
{
    DBRecord r(&PDBFInfo);
    r.SetField(PDBFfile, "a.jpg");
    if (o.hasOrient)
        r.SetField(PDBForient, o.orient);
    if (o.hasFlip)
        r.SetField(PDBFflip, o.flip);
    return r;
}

// Presence comes from the field's value count. The numbers are read even when the count is 0, but
// Text() then drops them, so they play no part in a comparison.
Orientation Stored(const DBRecord& r)
{
    const DBField& o = r[PDBForient];
    const DBField& f = r[PDBFflip];
    return {o.GetNV() > 0, o.GetInt(0), f.GetNV() > 0, f.GetInt(0)};
}

// Results are compared as text, so a failure prints both states: "90/-" is a turn of 90 with no
// flip value, "0/0" two stored zeros, and "-/-" two fields without values.
std::string Text(const Orientation& o)
{
    return (o.hasOrient ? std::to_string(o.orient) : std::string("-")) + "/" +
           (o.hasFlip ? std::to_string(o.flip) : std::string("-"));
}

// The commands run in order on one record; after is compared once, when the last has run.
struct ReorientCase {
    const char* name;
    Orientation before;
    std::vector<PCommand> commands;
    Orientation after;
};

const Orientation kNone = {false, 0, false, 0};

TEST(Reorient, CommandsTable)
{
    // Turns that come to nothing with no flip clear both fields; other results store both, even a
    // 0. A stored turn is first reduced by whole turns: INT_MAX leaves 127, so turning right gives
    // 217 with no overflow. Three rights give -90, yet 359 and -270 stay as they are. A quarter
    // turn swaps flips 1 and 2, and both flips together equal a half turn.
    const ReorientCase cases[] = {
        {"right once", kNone, {PC_ROTATE_RIGHT}, {true, 90, true, 0}},
        {"right twice", kNone, {PC_ROTATE_RIGHT, PC_ROTATE_RIGHT}, {true, 180, true, 0}},
        {"right thrice", kNone, {PC_ROTATE_RIGHT, PC_ROTATE_RIGHT, PC_ROTATE_RIGHT},
         {true, -90, true, 0}},
        {"right four times clears", kNone,
         {PC_ROTATE_RIGHT, PC_ROTATE_RIGHT, PC_ROTATE_RIGHT, PC_ROTATE_RIGHT}, kNone},
        {"left once", kNone, {PC_ROTATE_LEFT}, {true, -90, true, 0}},
        {"half turn", kNone, {PC_ROTATE_180}, {true, 180, true, 0}},
        {"flip h then v is a half turn", kNone, {PC_FLIP_HORIZ, PC_FLIP_VERT},
         {true, 180, true, 0}},
        {"flip h twice clears", kNone, {PC_FLIP_HORIZ, PC_FLIP_HORIZ}, kNone},
        {"flip h stores orient 0", kNone, {PC_FLIP_HORIZ}, {true, 0, true, 1}},
        {"right with flip 1 gives flip 2", {false, 0, true, 1}, {PC_ROTATE_RIGHT},
         {true, 90, true, 2}},
        {"left with flip 2 gives flip 1", {false, 0, true, 2}, {PC_ROTATE_LEFT},
         {true, -90, true, 1}},
        {"270 turned right clears", {true, 270, false, 0}, {PC_ROTATE_RIGHT}, kNone},
        {"half turn from 179 is stored unreduced", {true, 179, false, 0}, {PC_ROTATE_180},
         {true, 359, true, 0}},
        {"-180 turned left", {true, -180, false, 0}, {PC_ROTATE_LEFT}, {true, -270, true, 0}},
        {"720 counts as none", {true, 720, true, 0}, {PC_FLIP_VERT}, {true, 0, true, 2}},
        // INT_MAX is 127 degrees past whole turns, INT_MIN 128 short of them.
        {"huge stored turn", {true, INT_MAX, false, 0}, {PC_ROTATE_RIGHT},
         {true, 217, true, 0}},
        {"most negative stored turn", {true, INT_MIN, false, 0}, {PC_ROTATE_LEFT},
         {true, -218, true, 0}},
        {"stored flip 3 with a flip", {false, 0, true, 3}, {PC_FLIP_HORIZ}, {true, 0, true, 2}},
    };
    for (const ReorientCase& c : cases) {
        // A fresh capture for each case, so a notice is counted against the case that caused it.
        MessageCapture msgs;
        DBRecord r = WithOrientation(c.before);
        // Each command must return true, even one that ends by clearing both fields.
        for (PCommand command : c.commands)
            EXPECT_TRUE(reorientRecord(&r, command)) << c.name;
        EXPECT_EQ(Text(Stored(r)), Text(c.after)) << c.name;
        EXPECT_EQ(msgs.Notices().size(), 0u) << c.name << "\n" << msgs.Dump();
    }
}

// A null record and PC_NONE both return false without a notice. The "90/-" shows that the missing
// flip was not filled in with 0 either.
TEST(Reorient, NothingToDo)
{
    MessageCapture msgs;
    EXPECT_FALSE(reorientRecord(nullptr, PC_ROTATE_RIGHT));
    DBRecord r = WithOrientation({true, 90, false, 0});
    EXPECT_FALSE(reorientRecord(&r, PC_NONE));
    EXPECT_EQ(Text(Stored(r)), "90/-");
    EXPECT_TRUE(msgs.Notices().empty()) << msgs.Dump();
}

// Unlike PC_NONE, a command that is no turn or flip is reported as well as refused, and the record
// keeps both values. The plain numbers are cast to reach codes outside the named commands.
TEST(Reorient, OtherCommandsAreRefused)
{
    for (int code : {(int)PC_COPY, (int)PC_DELETE_FILES, 99, 105, -1}) {
        MessageCapture msgs;
        DBRecord r = WithOrientation({true, 90, true, 1});
        EXPECT_FALSE(reorientRecord(&r, (PCommand)code)) << code;
        EXPECT_TRUE(msgs.Has(DMCparameter, "Unrecognized command in reorientRecord")) << code;
        EXPECT_EQ(Text(Stored(r)), "90/1") << code;
    }
}

TEST(Reorient, OwnTableIsAddressedByName)
{
    // A table with Flip before Orient and no other standard field.
    DBFieldInfo table;
    // Fields are numbered in the order they are added, so here r[0] is Flip and r[1] is Orient,
    // whatever their numbers in PDBFInfo.
    table.Field("Flip", PDBFInfo.GetDetails(PDBFflip));
    table.Field("Orient", PDBFInfo.GetDetails(PDBForient));
    DBRecord r(&table);
    ASSERT_TRUE(reorientRecord(&r, PC_ROTATE_RIGHT));
    EXPECT_EQ(r[1].GetInt(0), 90);
    EXPECT_EQ(r[0].GetInt(0), 0);
    ASSERT_TRUE(reorientRecord(&r, PC_ROTATE_LEFT));
    // 90 turned left is 0 with no flip, so both values are removed instead of being stored as 0.
    EXPECT_EQ(r[0].GetNV(), 0);
    EXPECT_EQ(r[1].GetNV(), 0);
}

// The turn is written before the flip. Without Orient the call ends with Flip untouched; without
// Flip the new 90 is already in the record, so a false result does not by itself mean an unchanged
// record.
TEST(Reorient, TableWithoutTheFieldsIsReported)
{
    DBFieldInfo noOrient;
    noOrient.Field("Flip", PDBFInfo.GetDetails(PDBFflip));
    {
        MessageCapture msgs;
        DBRecord r(&noOrient);
        EXPECT_FALSE(reorientRecord(&r, PC_ROTATE_RIGHT));
        EXPECT_TRUE(msgs.Has(DMCdata, "Cannot set rotation field in reorientRecord"));
        EXPECT_EQ(r[0].GetNV(), 0);  // Flip untouched
    }
    DBFieldInfo noFlip;
    noFlip.Field("Orient", PDBFInfo.GetDetails(PDBForient));
    {
        MessageCapture msgs;
        DBRecord r(&noFlip);
        EXPECT_FALSE(reorientRecord(&r, PC_ROTATE_RIGHT));
        EXPECT_TRUE(msgs.Has(DMCdata, "Cannot set flip field in reorientRecord"));
        EXPECT_EQ(r[0].GetInt(0), 90);  // kept as stored before the failure
    }
}

// The result points at the display's own record, not at a copy, which is why addresses are
// compared. None or two selected give null, and dropping one of two makes the other the lone
// record.
TEST(LoneRecord, OnlyExactlyOneSelected)
{
    PContextState state;
    state.ClearRecords(&PDBFInfo, false);
    for (int k = 0; k < 3; k++)
        state.Display().NewRecord().SetField(PDBFfile, ("f" + std::to_string(k)).c_str());
    state.SelectNone();
    EXPECT_EQ(loneRecord(&state), nullptr);
    state.Select(1, true);
    EXPECT_EQ(loneRecord(&state), &state.Display()[1]);
    state.Select(2, true);
    EXPECT_EQ(loneRecord(&state), nullptr);
    state.Select(1, false);
    EXPECT_EQ(loneRecord(&state), &state.Display()[2]);
    state.SelectNone();
    // A default-constructed bitmap in place of one with its bits cleared must also count as
    // nothing selected.
    state.selection = ABitMap();
    EXPECT_EQ(loneRecord(&state), nullptr);
}

} // namespace

// ---- the controller's command ---------------------------------------------

namespace {

using bvtest::CoreControllerTest;

class ReorientCommandTest : public CoreControllerTest {
protected:
    void SetUp() override
    {
        CoreControllerTest::SetUp();
        OpenWithInfo("turns", 3);
    }
    // Reads the turn back from the displayed record, so the tests check what was stored and not
    // just what the frame echoed.
    int Orient(int i) { return PDBgetField(ctx()->Display()[i], PDBForient).GetInt(0); }
};

// Three records make one change: a single undo entry, one redraw each of the info window and the
// imager, and no change left pending.
TEST_F(ReorientCommandTest, TurnsEverySelectedRecordInOneChange)
{
    ctx()->SelectAll();
    main->Reorient(PC_ROTATE_RIGHT);
    EXPECT_EQ(gui->frame->Last(), "EchoAction(Reoriented,3)");
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(Orient(i), 90) << i;
        EXPECT_EQ(browser->cells[i].Last(), "set_final(0)") << i;
    }
    EXPECT_EQ(Label(gui->frame, ID_UNDO), "Undo Reorient\tCtrl-Z");
    EXPECT_EQ(info->Count("Redraw"), 1);
    EXPECT_EQ(gui->imager->Count("Redraw"), 1);
    EXPECT_FALSE(main->ChangePending());
}

TEST_F(ReorientCommandTest, NothingChangedRecordsNothing)
{
    ctx()->Select(1, true);
    // Taken before the command, because the test needs the label to stay the same, whatever it
    // says.
    const std::string undo = Label(gui->frame, ID_UNDO);
    main->Reorient((PCommand)7);
    EXPECT_FALSE(main->ChangePending());
    EXPECT_EQ(Label(gui->frame, ID_UNDO), undo);
    EXPECT_EQ(gui->frame->Count("EchoAction"), 0);
    EXPECT_EQ(info->Count("Redraw"), 0);
    EXPECT_EQ(gui->imager->Count("Redraw"), 0);
    // The count is checked first because indexing a map would create the missing entry.
    EXPECT_EQ(browser->cells.count(1) ? browser->cells[1].Count("set_final") : 0, 0);
    // The other way to change nothing: a valid command with no record selected.
    ctx()->SelectNone();
    main->Reorient(PC_ROTATE_RIGHT);
    EXPECT_EQ(gui->frame->Count("EchoAction"), 0);
}

TEST_F(ReorientCommandTest, OnlyTheChangedRecordIsRendered)
{
    ctx()->Select(0, true);
    ctx()->Select(2, true);
    main->Reorient(PC_FLIP_HORIZ);
    EXPECT_EQ(gui->frame->Last(), "EchoAction(Reoriented,2)");
    EXPECT_EQ(browser->cells[0].Count("set_final"), 1);
    // Record 1 lies between the two selected ones, so this also catches a loop that covers the
    // whole range; its cell must not even have an entry.
    EXPECT_EQ(browser->cells.count(1), 0u);
    EXPECT_EQ(browser->cells[2].Count("set_final"), 1);
}

} // namespace

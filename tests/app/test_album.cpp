/*
 * Checks how records join and leave albums, how a selected block is moved by hand, and how both
 * are undone. A record keeps album names, positions and captions in three parallel lists, where
 * index k of each belongs to the same album, and many cases start from lists of unequal length.
 * Tests set up rows in the display, select some, run a command as one change and compare the lists
 * afterwards. Those that look at stored data or undo open a catalog first, and AlbumUndoTest
 * compares display and catalog around each command.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbhlink.h"
#include "dialogcheck.h"
#include "palbums.h"
#include "test_controller_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// Helpers to read and write the list fields of a display row. Rows are display indexes, so after a
// move the same index may mean another record; FileAt tells which one is there.
class AlbumTest : public bvtest::ControllerTest {
protected:
    DBRecord& Rec(int i) { return ctx()->Display()[i]; }
    Texts TextsOf(int i, int field)
    {
        // A null string is read as "", so an entry added as padding compares equal to an empty
        // text.
        Texts out;
        const DBField& f = Rec(i)[field];
        for (int k = 0; k < f.GetNV(); k++)
            out.push_back(f.GetString(k) ? f.GetString(k) : "");
        return out;
    }
    std::vector<int> Positions(int i)
    {
        std::vector<int> out;
        const DBField& f = Rec(i)[PDBFposition];
        for (int k = 0; k < f.GetNV(); k++)
            out.push_back(f.GetInt(k));
        return out;
    }
    void SetTexts(int i, int field, const Texts& texts)
    {
        // The pointers are borrowed from texts, which must stay alive through the SetField call. A
        // failed assertion here leaves this helper only, not the test that called it.
        std::vector<const char*> p;
        for (const std::string& s : texts)
            p.push_back(s.c_str());
        ASSERT_TRUE(Rec(i).SetField(field, p.data(), (int)p.size()));
    }
    void SetPositions(int i, const std::vector<int>& v)
    {
        ASSERT_TRUE(Rec(i).SetField(PDBFposition, v.data(), (int)v.size()));
    }
    void SelectOnly(const std::vector<int>& picked)
    {
        ctx()->SelectNone();
        for (int i : picked)
            ctx()->Select(i, true);
    }
    // Runs one album command on the selection as its own change.
    int Run(const std::vector<int>& picked, void (*command)(const char*), const char* name)
    {
        // The order matters: the command works on the current selection, and its edits belong to
        // the change opened just before it. The result of CompleteChange is the number of records
        // changed, as the tests with an open catalog check.
        SelectOnly(picked);
        main->NewChange("Album");
        command(name);
        return main->CompleteChange();
    }
    std::string FileAt(int i) { return Rec(i)[PDBFfile].GetString(0); }
};

TEST_F(AlbumTest, AnAlbumNumbersFromZeroAndThenAfterItsHighest)
{
    OpenWith(Catalog("c"), 6);
    EXPECT_EQ(Run({0, 1, 2}, addAlbum, "Trip"), 3);
    EXPECT_EQ(Run({3, 4}, addAlbum, "Trip"), 2);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(TextsOf(i, PDBFalbum), Texts{"Trip"}) << i;
        EXPECT_EQ(Positions(i), std::vector<int>{i}) << i;
    }
    // The next position is one past the highest in use, here 4 + 1, and 0 for an album without
    // members.
    EXPECT_EQ(nextAlbumPosition(ctx(), "Trip"), 5);
    EXPECT_EQ(nextAlbumPosition(ctx(), "Other"), 0);
    // Members are renumbered after the highest, in display order.
    EXPECT_EQ(Run({1, 5, 3}, addAlbum, "Trip"), 3);
    // The highest position was 4, so the three rows get 5, 6 and 7. They were picked as 1, 5, 3
    // but are numbered in display order, and those already in the album do not get its name twice.
    EXPECT_EQ(Positions(1), std::vector<int>{5});
    EXPECT_EQ(Positions(3), std::vector<int>{6});
    EXPECT_EQ(Positions(5), std::vector<int>{7});
    EXPECT_EQ(TextsOf(1, PDBFalbum), Texts{"Trip"});
}

TEST_F(AlbumTest, TheNextPositionNeverWraps)
{
    OpenWith(Catalog("c"), 3);
    SetTexts(0, PDBFalbum, {"Max"});
    SetPositions(0, {INT_MAX});
    SelectOnly({0});
    main->NewChange("Set");
    main->ChangeRecord(0);
    ASSERT_EQ(main->CompleteChange(), 1);
    // One past INT_MAX would overflow, so the position stays at the maximum. Newcomers then share
    // it, and their order within the album is no longer told apart by position.
    EXPECT_EQ(nextAlbumPosition(ctx(), "Max"), INT_MAX);
    EXPECT_EQ(Run({1, 2}, addAlbum, "Max"), 2);
    EXPECT_EQ(Positions(1), std::vector<int>{INT_MAX});
    EXPECT_EQ(Positions(2), std::vector<int>{INT_MAX});
}

TEST_F(AlbumTest, ANewcomerBringsTheShownAlbumsCaptionElseItsFirst)
{
    Show(0, 2);
    for (int i = 0; i < 2; i++) {
        SetTexts(i, PDBFalbum, {"A", "B"});
        SetTexts(i, PDBFcaption, {"in A", "in B"});
        SetPositions(i, {4, 9});
    }
    // The shown album decides which caption is copied: "B" is at index 1, so row 0 brings "in B".
    // With no album shown, row 1 brings its first caption, "in A". The position is 0 because "C"
    // had no members.
    ctx()->SetAlbumShown("B");
    Run({0}, addAlbum, "C");
    ctx()->SetAlbumShown("");
    Run({1}, addAlbum, "C");
    EXPECT_EQ(TextsOf(0, PDBFalbum), (Texts{"A", "B", "C"}));
    EXPECT_EQ(TextsOf(0, PDBFcaption), (Texts{"in A", "in B", "in B"}));
    EXPECT_EQ(TextsOf(1, PDBFcaption), (Texts{"in A", "in B", "in A"}));
    EXPECT_EQ(Positions(0), (std::vector<int>{4, 9, 0}));
}

TEST_F(AlbumTest, ShortListsArePaddedSoEachEntryKeepsItsAlbum)
{
    // An empty list in a case means the field is left unset. In the first case "C" becomes album 2
    // while only position 0 exists, so index 1 is filled with 0 and the new position lands at
    // index 2: {7, 0, 0}. Just appending would have given "B" the position meant for "C".
    const struct {
        Texts albums, captions;
        std::vector<int> positions;
        const char* name;
        Texts albumsAfter, captionsAfter;
        std::vector<int> positionsAfter;
    } cases[] = {
        // A newcomer's position goes to its own index, not after the others.
        {{"A", "B"}, {}, {7}, "C", {"A", "B", "C"}, {}, {7, 0, 0}},
        // A member past its position list is numbered at its own index.
        {{"A", "B"}, {"x"}, {}, "B", {"A", "B"}, {"x"}, {0, 0}},
        // A caption past the albums is replaced by the new album's.
        {{"A"}, {"a", "stray"}, {1}, "C", {"A", "C"}, {"a", "a"}, {1, 0}},
        // Captions are padded up to the albums before the new one.
        {{"A", "B"}, {"a"}, {1, 2}, "C", {"A", "B", "C"}, {"a", "", "a"}, {1, 2, 0}},
        {{}, {}, {}, "100% Fun", {"100% Fun"}, {}, {0}},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh record, so lists set by the case before cannot leak into
        // this one.
        Show(0, 1);
        if (!c.albums.empty())
            SetTexts(0, PDBFalbum, c.albums);
        if (!c.captions.empty())
            SetTexts(0, PDBFcaption, c.captions);
        if (!c.positions.empty())
            SetPositions(0, c.positions);
        Run({0}, addAlbum, c.name);
        EXPECT_EQ(TextsOf(0, PDBFalbum), c.albumsAfter) << c.name;
        EXPECT_EQ(TextsOf(0, PDBFcaption), c.captionsAfter) << c.name;
        EXPECT_EQ(Positions(0), c.positionsAfter) << c.name;
    }
}

TEST_F(AlbumTest, LeavingTakesPositionAndCaptionAlong)
{
    // Leaving removes the same index from all three lists: "B" at index 1 takes caption "b" and
    // position 2 with it. Where a list is too short to reach the album, as with "C" at index 2,
    // that list stays as it is. A name not found, or an empty one, changes nothing.
    const struct {
        Texts albums, captions;
        std::vector<int> positions;
        const char* name;
        Texts albumsAfter, captionsAfter;
        std::vector<int> positionsAfter;
    } cases[] = {
        {{"A"}, {"a"}, {3}, "A", {}, {}, {}},
        {{"A", "B", "C"}, {"a", "b", "c"}, {1, 2, 3}, "B", {"A", "C"}, {"a", "c"}, {1, 3}},
        {{"A", "B", "C"}, {"a"}, {1, 2}, "C", {"A", "B"}, {"a"}, {1, 2}},
        {{"A", "B"}, {"a", "b"}, {1, 2}, "Z", {"A", "B"}, {"a", "b"}, {1, 2}},
        {{"A", "B"}, {"a", "b"}, {1, 2}, "", {"A", "B"}, {"a", "b"}, {1, 2}},
    };
    for (const auto& c : cases) {
        Show(0, 1);
        SetTexts(0, PDBFalbum, c.albums);
        SetTexts(0, PDBFcaption, c.captions);
        SetPositions(0, c.positions);
        Run({0}, delAlbum, c.name);
        EXPECT_EQ(TextsOf(0, PDBFalbum), c.albumsAfter) << c.name;
        EXPECT_EQ(TextsOf(0, PDBFcaption), c.captionsAfter) << c.name;
        EXPECT_EQ(Positions(0), c.positionsAfter) << c.name;
    }
    Show(0, 1);
    // A null name is accepted by both commands and does nothing.
    Run({0}, delAlbum, nullptr);
    Run({0}, addAlbum, nullptr);
    EXPECT_EQ(Rec(0)[PDBFalbum].GetNV(), 0);
}

// A table whose album fields cannot hold lists of their kind (a name line
// declares no lists; a field of another type) leaves the record as it was:
// a refused store would have cleared the field.
TEST_F(AlbumTest, RecordsThatCannotHoldTheListsAreLeftAlone)
{
    const struct {
        const char* name;
        int albumFlags, positionType;
    } cases[] = {
        {"albums not a list", 0, DBDTint},
        {"positions as text", DBF_ARRAY, DBDTstring},
    };
    for (const auto& c : cases) {
        // The table declares only the four fields used here. Field 1 is the album, which is why
        // the record below is filled by that index.
        DBFieldInfo table;
        table.Field("File", DBDTstring);
        table.Field("Album", DBDTstring, nullptr, c.albumFlags);
        table.Field("Position", (DBDataType)c.positionType, nullptr, DBF_ARRAY);
        table.Field("Caption", DBDTstring, nullptr, DBF_ARRAY);
        ctx()->Clear(&table);
        DBRecord& r = ctx()->Display().NewRecord();
        ASSERT_TRUE(r.SetField(1, "A")) << c.name;
        // A full copy is taken, since the commands work on the display record itself.
        const DBRecord before = r;
        Run({0}, addAlbum, "B");
        EXPECT_TRUE(Rec(0) == before) << c.name;
        Run({0}, delAlbum, "A");
        EXPECT_TRUE(Rec(0) == before) << c.name;
    }
}

TEST_F(AlbumTest, LongAlbumListsAreKeptWhole)
{
    Show(0, 2);
    // Both lists are already at or past the limit, so a new album must be refused whole; cutting
    // the list to make room would lose names.
    Texts many, full;
    for (int k = 0; k < 200; k++)
        many.push_back("a" + std::to_string(k));
    for (int k = 0; k < ALBUM_MAX; k++)
        full.push_back("f" + std::to_string(k));
    SetTexts(0, PDBFalbum, many);
    SetTexts(1, PDBFalbum, full);
    Run({0, 1}, addAlbum, "New");
    EXPECT_EQ(TextsOf(0, PDBFalbum), many);
    EXPECT_EQ(TextsOf(1, PDBFalbum), full);
    // A member past the 128th entry is found and removed.
    Run({0}, delAlbum, "a150");
    Texts less = many;
    less.erase(less.begin() + 150);
    EXPECT_EQ(TextsOf(0, PDBFalbum), less);
    // The record is full but already belongs to this album, so no name is added and only its
    // position is set. The position list then grows to the full length.
    Run({1}, addAlbum, "f127");
    EXPECT_EQ(Positions(1).size(), (size_t)ALBUM_MAX);
}

TEST_F(AlbumTest, SetPositionMovesTheBlock)
{
    Show(0, 10);
    SelectOnly({3, 4});
    setPosition(0);
    // Rows 3 and 4 move to the front in their old order and the others close up behind them. The
    // selection follows the records, so rows 0 and 1 are selected afterwards.
    const char* expected[] = {"3", "4", "0", "1", "2", "5", "6", "7", "8", "9"};
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(FileAt(i), std::string("img") + expected[i] + ".jpg") << i;
        EXPECT_EQ(ctx()->IsSelected(i), i < 2) << i;
    }
    EXPECT_EQ(gui->frame->Last(), "set_sort_options(0,0)");
}

TEST_F(AlbumTest, SetPositionLeavesAnUnbrokenBlockInPlaceAndRefusesOddCases)
{
    Show(0, 5);
    // The cases share one display because none may move a row. They are a block already in place,
    // no selection, everything selected, a position past the end, and a block that would not fit:
    // two rows starting at 4 would need row 5, but the last is 4.
    const struct {
        std::vector<int> picked;
        int position;
    } cases[] = {{{3, 4}, 3}, {{}, 0}, {{0, 1, 2, 3, 4}, 0}, {{1}, 5}, {{1, 2}, 4}};
    for (const auto& c : cases) {
        SelectOnly(c.picked);
        setPosition(c.position);
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(FileAt(i), "img" + std::to_string(i) + ".jpg") << c.position;
    }
    // A gapped block is gathered even at its own first place.
    SelectOnly({1, 3});
    // Rows 1 and 3 are brought together from row 1 on, so img2 is pushed behind img3.
    setPosition(1);
    EXPECT_EQ(FileAt(1), "img1.jpg");
    EXPECT_EQ(FileAt(2), "img3.jpg");
    EXPECT_EQ(FileAt(3), "img2.jpg");
}

TEST_F(AlbumTest, SetPositionAsksWhenNegative)
{
    Show(0, 4);
    SelectOnly({0});
    {
        bvtest::WhenShown answer([](wxDialog* d) {
            // The user counts from 1, so "3" means row index 2.
            static_cast<bvtest::RecordingPositionDialog*>(d)->Entry()->SetValue("3");
            d->EndModal(wxID_OK);
        });
        setPosition(-1);
    }
    EXPECT_EQ(FileAt(2), "img0.jpg");
    EXPECT_TRUE(ctx()->IsSelected(2));
    {
        // The first answer ended with its block, so only this one is in force. Cancelling leaves
        // the order as it was.
        bvtest::WhenShown cancel([](wxDialog* d) { d->EndModal(wxID_CANCEL); });
        setPosition(-1);
    }
    EXPECT_EQ(FileAt(2), "img0.jpg");
}

TEST_F(AlbumTest, HandOrderInAnAlbumStoresPositions)
{
    OpenWith(Catalog("c"), 4);
    ASSERT_EQ(Run({0, 1, 2, 3}, addAlbum, "Trip"), 4);
    // With an album shown, moving rows by hand also rewrites its positions to match the rows, so
    // they run from 0 to 3 again and the new order is kept.
    ctx()->SetAlbumShown("Trip");
    SelectOnly({3});
    setPosition(0);
    EXPECT_EQ(FileAt(0), "img3.jpg");
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(Positions(i), std::vector<int>{i}) << i;
}

// Album, Position and Caption of every record, by file name, as the
// display shows them (catalog false) or as the catalog holds them.
using AlbumData = std::map<std::string, std::vector<std::string>>;

// Joins the three lists into one comparable text. A record in "Trip" at position 0 without a
// caption gives "|Trip;|0;|". Every entry ends in a semicolon, so a missing list ("|") differs
// from a list holding one empty text ("|;").
std::string AlbumText(const DBRecord& r)
{
    std::string text;
    for (int id : {PDBFalbum, PDBFposition, PDBFcaption}) {
        const DBField& f = PDBgetField(r, (PDBFieldID)id);
        text += "|";
        for (int k = 0; k < f.GetNV(); k++)
            text += (id == PDBFposition ? std::to_string(f.GetInt(k))
                                        : std::string(f.GetString(k) ? f.GetString(k) : "")) +
                    ";";
    }
    return text;
}

class AlbumUndoTest : public AlbumTest {
protected:
    // Keyed by file name, so two snapshots can be compared even when rows have moved in between.
    // Several rows of the same file are all kept, in display order. A row without a catalog record
    // fails the test but is not read.
    AlbumData Data(bool catalog)
    {
        AlbumData data;
        for (int i = 0; i < ctx()->Display().GetSize(); i++) {
            const DBRecord* r = catalog ? ctx()->GetDBOrig(i) : &Rec(i);
            EXPECT_NE(r, nullptr) << i;
            if (r)
                data[FileAt(i)].push_back(AlbumText(*r));
        }
        return data;
    }
};

// Each album command is undone to exactly the fields before it and redone
// to exactly the fields after it, in the display and in the catalog.
TEST_F(AlbumUndoTest, UndoRestoresAlbumFieldsExactlyAndRedoReappliesThem)
{
    // The two rows start with uneven lists on purpose: two albums, three captions, one position. A
    // command may pad or trim them, and undo has to bring back the uneven lists, not tidied ones.
    OpenWith(Catalog("undo"), 4);
    SelectOnly({0, 1});
    main->NewChange("Set");
    for (int i : {0, 1}) {
        main->ChangeRecord(i);
        SetTexts(i, PDBFalbum, {"A", "B"});
        SetTexts(i, PDBFcaption, {"in A", "in B", "stray"});
        SetPositions(i, {3});
    }
    ASSERT_EQ(main->CompleteChange(), 2);
    // The steps build on each other: each is undone and redone, so the next starts from its
    // result. Row 1 is untouched until the caption step and still has its uneven lists there.
    const struct {
        const char* name;
        std::function<void()> command;
    } steps[] = {
        {"join", [this] { Run({0, 2}, addAlbum, "Trip"); }},
        {"join again", [this] { Run({3, 0}, addAlbum, "Trip"); }},
        {"leave one of three", [this] { Run({0}, delAlbum, "A"); }},
        {"leave the only album", [this] { Run({2}, delAlbum, "Trip"); }},
        {"caption", [this] {
             ctx()->SetAlbumShown("B");
             SelectOnly({1});
             main->SetCaption("new in B\nsecond line");
         }},
    };
    for (const auto& step : steps) {
        const AlbumData shown = Data(false), stored = Data(true);
        step.command();
        const AlbumData shownAfter = Data(false), storedAfter = Data(true);
        // A command that changed nothing would make the undo checks below pass without proving
        // anything.
        EXPECT_NE(shownAfter, shown) << step.name;
        EXPECT_EQ(storedAfter, shownAfter) << step.name;
        ASSERT_TRUE(main->Undo()) << step.name;
        EXPECT_EQ(Data(false), shown) << step.name;
        EXPECT_EQ(Data(true), stored) << step.name;
        ASSERT_TRUE(main->Redo()) << step.name;
        EXPECT_EQ(Data(false), shownAfter) << step.name;
        EXPECT_EQ(Data(true), storedAfter) << step.name;
    }
}

// Hand order is stored as an unnamed change: Undo reverts it together with
// the named change before it, and Redo brings back that named change only
// (nothing further is offered to redo).
TEST_F(AlbumUndoTest, HandOrderIsUndoneWithTheChangeBeforeIt)
{
    OpenWith(Catalog("hand"), 4);
    const AlbumData before = Data(true);
    ASSERT_EQ(Run({0, 1, 2, 3}, addAlbum, "Trip"), 4);
    const AlbumData joined = Data(true);
    ctx()->SetAlbumShown("Trip");
    SelectOnly({3});
    setPosition(0);
    const AlbumData ordered = Data(true);
    // The move must have changed the stored positions: img3 goes from 3 to 0, and img0, img1 and
    // img2 from 0, 1, 2 to 1, 2, 3. Otherwise the undo below could not show that two changes were
    // reverted.
    ASSERT_NE(ordered, joined);
    EXPECT_EQ(Data(false), ordered);
    ASSERT_TRUE(main->Undo());
    EXPECT_EQ(Data(true), before);
    EXPECT_EQ(Data(false), before);
    EXPECT_EQ(Label(gui->frame, ID_REDO), "Redo Album\tShift-Ctrl-Z");
    ASSERT_TRUE(main->Redo());
    EXPECT_EQ(Data(true), joined);
    EXPECT_EQ(Data(false), joined);
    EXPECT_FALSE(Enabled(gui->frame, ID_REDO));
}

} // namespace

// Captions per album, the shown album's index in a record, and the hand
// order of a drop in the grid.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bv_events.h"
#include "dbhlink.h"
#include "palbums.h"
#include "quorvex.h"
#include "support/controllerfixture.h"

namespace {

using Texts = std::vector<std::string>;

// Helpers that address records by their place in the display list. A place is not an identity:
// after a drop, a Clear or a new Show the same index can yield another record.
class CaptionTest : public bvtest::CoreControllerTest {
protected:
    DBRecord& Rec(int i) { return ctx()->Display()[i]; }
    // Stores the texts as the whole list of one field, or clears the field when there are none, so
    // no list of length zero is passed to SetField. A failed ASSERT_TRUE here leaves this helper
    // and not the test that called it.
    void SetTexts(int i, int field, const Texts& texts)
    {
        if (texts.empty()) {
            Rec(i).ClearField(field);
            return;
        }
        std::vector<const char*> p;
        for (const std::string& s : texts)
            p.push_back(s.c_str());
        ASSERT_TRUE(Rec(i).SetField(field, p.data(), (int)p.size()));
    }
    Texts Captions(int i) { return fieldTexts(Rec(i)[PDBFcaption]); }
    // Clears first, so the selection is exactly the picked places whatever an earlier table row
    // left; an empty list leaves nothing selected.
    void SelectOnly(const std::vector<int>& picked)
    {
        ctx()->SelectNone();
        for (int i : picked)
            ctx()->Select(i, true);
    }
    void ShowAlbum(const char* name) { ctx()->SetAlbumShown(name); }
    std::string FileAt(int i) { return Rec(i)[PDBFfile].GetString(0); }
};

// ------------------------------------------------------------ AlbumIndex

TEST_F(CaptionTest, AlbumIndexTable)
{
    Texts many;
    for (int k = 0; k < 201; k++)
        many.push_back("a" + std::to_string(k));
    const struct {
        const char* name;
        Texts albums;
        const char* shown;
        int index;
    } cases[] = {
        {"shown second", {"Trip", "Family"}, "Family", 1},
        {"none shown", {"Trip", "Family"}, "", -1},
        {"not a member", {"Trip", "Family"}, "Zoo", -1},
        {"case counts", {"Trip", "Family"}, "trip", -1},
        {"no albums", {}, "Trip", -1},
        {"listed twice: the last", {"A", "B", "A"}, "A", 2},
        {"past the 128th", many, "a200", 200},
        {"percent sign", {"100% Fun"}, "100% Fun", 0},
    };
    // One record serves all rows, since SetTexts replaces its album list each time. The albums A,
    // B, A with A shown must give 2 and not 0: the last match counts.
    Show(0, 1);
    for (const auto& c : cases) {
        SetTexts(0, PDBFalbum, c.albums);
        ShowAlbum(c.shown);
        EXPECT_EQ(main->AlbumIndex(&Rec(0)), c.index) << c.name;
    }
    EXPECT_EQ(main->AlbumIndex(nullptr), -1);
}

// A record of a table of its own is read by field name.
TEST_F(CaptionTest, AlbumIndexInAnotherTable)
{
    DBFieldInfo table;
    table.Field("Caption", DBDTstring, "", DBF_ARRAY);
    table.Field("File", DBDTstring, "", 0);
    table.Field("Album", DBDTstring, "", DBF_ARRAY);
    ctx()->Clear(&table);
    ctx()->Display().NewRecord();
    // PDBFalbum and PDBFcaption number the fields of PDBFInfo, while this table has its own order:
    // Caption, File, Album. XlateID turns them into the places SetTexts needs here.
    const int album = DBFieldID::XlateID(Rec(0).GetFieldInfo(), &PDBFInfo, PDBFalbum);
    const int caption = DBFieldID::XlateID(Rec(0).GetFieldInfo(), &PDBFInfo, PDBFcaption);
    ASSERT_GE(album, 0);
    SetTexts(0, album, {"Trip", "Family"});
    SetTexts(0, caption, {"t", "f"});
    ShowAlbum("Family");
    EXPECT_EQ(main->AlbumIndex(&Rec(0)), 1);
    char buf[16];
    EXPECT_STREQ(main->GetCaption(buf, sizeof buf, &Rec(0)), "f");
}

// album() hands out the very buffer that GetAlbumShown reads, so a write through either way shows
// in the other. A leading zero byte is an empty name, which the tables here treat as no album
// shown.
TEST_F(CaptionTest, AlbumIsTheShownAlbumsWritableName)
{
    std::strcpy(main->album(), "Trip");
    EXPECT_STREQ(ctx()->GetAlbumShown(), "Trip");
    main->album()[0] = '\0';
    EXPECT_STREQ(ctx()->GetAlbumShown(), "");
    ShowAlbum("Family");
    EXPECT_STREQ(main->album(), "Family");
}

// ------------------------------------------------------------ GetCaption

TEST_F(CaptionTest, GetCaptionTable)
{
    // Albums and captions pair up by index. Record 1 has two albums and one caption, so asking for
    // Family, index 1, finds no caption there.
    Show(0, 2);
    SetTexts(0, PDBFalbum, {"Trip", "Family"});
    SetTexts(0, PDBFcaption, {"On the road", "Sunset"});
    SetTexts(1, PDBFalbum, {"Trip", "Family"});
    SetTexts(1, PDBFcaption, {"only the first"});
    const struct {
        const char* name;
        const char* shown;
        std::vector<int> selected;
        int record; // -1: null, the lone selected one
        int size;
        bool nullBuffer;
        const char* caption; // null: none
    } cases[] = {
        {"shown album's caption", "Family", {}, 0, 64, false, "Sunset"},
        {"cut to the buffer", "Family", {}, 0, 4, false, "Sun"},
        {"one byte holds the end only", "Family", {}, 0, 1, false, ""},
        {"the lone selected record", "Trip", {0}, -1, 64, false, "On the road"},
        {"several selected", "Trip", {0, 1}, -1, 64, false, nullptr},
        {"none selected", "Trip", {}, -1, 64, false, nullptr},
        {"fewer captions than albums", "Family", {}, 1, 64, false, nullptr},
        {"no album shown", "", {}, 0, 64, false, nullptr},
        {"not in the album", "Zoo", {}, 0, 64, false, nullptr},
        {"no room", "Family", {}, 0, 0, false, nullptr},
        {"no buffer", "Family", {}, 0, 64, true, nullptr},
    };
    for (const auto& c : cases) {
        ShowAlbum(c.shown);
        SelectOnly(c.selected);
        char buf[64];
        // With each byte set to x, no terminator is left in the buffer by chance. A size of 4 must
        // then give Sun and its own end byte, and a size of 1 just the end byte.
        std::memset(buf, 'x', sizeof buf);
        const char* got = main->GetCaption(c.nullBuffer ? nullptr : buf, c.size,
                                           c.record < 0 ? nullptr : &Rec(c.record));
        if (!c.caption) {
            EXPECT_EQ(got, nullptr) << c.name;
            continue;
        }
        EXPECT_EQ(got, buf) << c.name;
        EXPECT_STREQ(buf, c.caption) << c.name;
    }
}

// A Caption field that cannot hold a list is not touched: a refused store
// would have cleared it.
TEST_F(CaptionTest, ACaptionFieldThatTakesNoListIsLeftAlone)
{
    // Album is field 0 and takes a list; Caption, field 1, is declared without DBF_ARRAY and holds
    // one string. A caption for B would go at index 1 and so need a list.
    DBFieldInfo table;
    table.Field("Album", DBDTstring, nullptr, DBF_ARRAY);
    table.Field("Caption", DBDTstring);
    ctx()->Clear(&table);
    DBRecord& r = ctx()->Display().NewRecord();
    const char* albums[] = {"A", "B"};
    ASSERT_TRUE(r.SetField(0, albums, 2));
    ASSERT_TRUE(r.SetField(1, "in A"));
    ctx()->Select(0, true);
    ShowAlbum("B");
    EXPECT_FALSE(main->SetCaption("in B"));
    EXPECT_FALSE(main->ChangePending());
    EXPECT_STREQ(Rec(0)[1].GetString(0), "in A");
    EXPECT_TRUE(msgs.Has(DMCdata, "Cannot set caption field in SetCaption"));
}

// ------------------------------------------------------------ SetCaption

// Captions set in a catalog, with the Info window open.
class SetCaptionTest : public CaptionTest {
protected:
    void SetUp() override
    {
        CaptionTest::SetUp();
        OpenWithInfo("captions", 3);
    }
    // Gives record i albums and captions as one recorded change.
    void Give(int i, const Texts& albums, const Texts& captions)
    {
        // The record stays selected after Give, and SetCaption works on the lone selected record,
        // so a test can call it straight away. ChangeRecord comes before the texts are stored, so
        // that the change can hold the old values for Undo; one changed record makes
        // CompleteChange return 1.
        SelectOnly({i});
        main->NewChange("Set");
        main->ChangeRecord(i);
        SetTexts(i, PDBFalbum, albums);
        SetTexts(i, PDBFcaption, captions);
        ASSERT_EQ(main->CompleteChange(), 1);
    }
    std::string UndoLabel() { return Label(gui->frame, ID_UNDO); }
};

// Trip is album 2, so the caption must land at caption index 2, and entries 0 and 1 are filled
// with empty strings.
TEST_F(SetCaptionTest, CaptionAtTheThirdAlbumPadsTheFirstTwo)
{
    Give(1, {"A", "B", "Trip"}, {});
    ShowAlbum("Trip");
    EXPECT_TRUE(main->SetCaption("Evening"));
    EXPECT_EQ(Captions(1), (Texts{"", "", "Evening"}));
    EXPECT_EQ(gui->frame->Last(), "EchoAction(Captioned,1)");
    EXPECT_EQ(UndoLabel(), "Undo Caption\tCtrl-Z");
    EXPECT_EQ(info->Last(), "UpdateFields(-1)");
    EXPECT_FALSE(main->ChangePending());
    // One undo takes the padding away with the caption: the field is empty again and does not keep
    // two blank entries.
    ASSERT_TRUE(main->Undo());
    EXPECT_TRUE(Captions(1).empty());
    ASSERT_TRUE(main->Redo());
    EXPECT_EQ(Captions(1), (Texts{"", "", "Evening"}));
}

// The entry for Family is blanked and not removed, so the caption list stays index for index with
// the albums.
TEST_F(SetCaptionTest, ClearingEchoesUncaptioned)
{
    Give(0, {"Trip", "Family"}, {"road", "home"});
    ShowAlbum("Family");
    EXPECT_TRUE(main->SetCaption(""));
    EXPECT_EQ(Captions(0), (Texts{"road", ""}));
    EXPECT_EQ(gui->frame->Last(), "EchoAction(Uncaptioned,1)");
}

TEST_F(SetCaptionTest, NothingIsDoneWithoutOneRecordInTheAlbum)
{
    Give(0, {"Trip"}, {"road"});
    Give(1, {"Trip"}, {"way"});
    const std::string undo = UndoLabel();
    const struct {
        const char* name;
        std::vector<int> selected;
        const char* shown;
    } cases[] = {
        {"none selected", {}, "Trip"},
        {"two selected", {0, 1}, "Trip"},
        {"not in the album", {2}, "Trip"},
        {"no album shown", {0}, ""},
    };
    msgs.Clear();
    for (const auto& c : cases) {
        SelectOnly(c.selected);
        ShowAlbum(c.shown);
        EXPECT_FALSE(main->SetCaption("new")) << c.name;
        EXPECT_FALSE(main->ChangePending()) << c.name;
    }
    EXPECT_EQ(Captions(0), Texts{"road"});
    EXPECT_EQ(Captions(1), Texts{"way"});
    EXPECT_EQ(UndoLabel(), undo);
    EXPECT_EQ(gui->frame->Count("EchoAction"), 0);
    EXPECT_EQ(info->Count("UpdateFields"), 0);
    EXPECT_TRUE(msgs.Notices().empty());
}

// Captions past the 128th are written back with the rest.
TEST_F(SetCaptionTest, EveryCaptionIsWrittenBack)
{
    // Album a150 lies past the 128th entry and has 49 captions after it. Comparing the whole list
    // shows that the entries on both sides of the replaced one survive.
    Texts albums, captions;
    for (int k = 0; k < 200; k++) {
        albums.push_back("a" + std::to_string(k));
        captions.push_back("c" + std::to_string(k));
    }
    Give(2, albums, captions);
    ShowAlbum("a150");
    EXPECT_TRUE(main->SetCaption("replaced"));
    captions[150] = "replaced";
    EXPECT_EQ(Captions(2), captions);
}

TEST_F(SetCaptionTest, CaptionsTakeAtMost4096Bytes)
{
    // The percent sign in the album name would be read as a conversion if the name were used as a
    // format, so the message must show it unchanged. The limit is inclusive: 4097 bytes are
    // refused with no change left pending, 4096 are stored.
    Give(0, {"100% Fun"}, {"old"});
    ShowAlbum("100% Fun");
    msgs.Clear();
    EXPECT_FALSE(main->SetCaption(std::string(CAPTION_MAX + 1, 'x').c_str()));
    EXPECT_FALSE(main->ChangePending());
    EXPECT_EQ(Captions(0), Texts{"old"});
    EXPECT_TRUE(msgs.Has(DMCinput,
                         "Caption in album '100% Fun' is too long (4097 bytes, at most 4096)"));
    EXPECT_TRUE(main->SetCaption(std::string(CAPTION_MAX, 'y').c_str()));
    EXPECT_EQ(Captions(0), Texts{std::string(CAPTION_MAX, 'y')});
}

TEST_F(SetCaptionTest, TheSameCaptionDropsTheChange)
{
    Give(0, {"Trip"}, {"road"});
    ShowAlbum("Trip");
    const std::string undo = UndoLabel();
    EXPECT_FALSE(main->SetCaption("road"));
    EXPECT_FALSE(main->ChangePending());
    EXPECT_EQ(UndoLabel(), undo);
    EXPECT_EQ(gui->frame->Count("EchoAction"), 0);
}

// ------------------------------------------------------------ the question

TEST_F(SetCaptionTest, TheQuestionShowsAlbumAndCaptionAsTheyAre)
{
    Give(0, {"Trip", "100% Fun"}, {"road", "home, 100%"});
    ShowAlbum("100% Fun");
    const std::string undo = UndoLabel();
    // SetCaption asks when its argument is null, and takes the button queued here as the answer.
    // The old caption is offered as the text to edit, comma and percent sign included.
    gui->windows.answers = {QB_ANSWER_CANCEL};
    EXPECT_FALSE(main->SetCaption(nullptr));
    EXPECT_EQ(gui->windows.Last(), "AskText(Caption,home, 100%)");
    EXPECT_EQ(gui->windows.prompt, "Enter caption in album '100% Fun'");
    EXPECT_EQ(gConfirmResponse, QB_ANSWER_CANCEL);
    EXPECT_FALSE(main->ChangePending());
    EXPECT_EQ(Captions(0), (Texts{"road", "home, 100%"}));
    EXPECT_EQ(UndoLabel(), undo);
}

TEST_F(SetCaptionTest, AnsweredCaptionsTable)
{
    // The rows share one record and must run in this order: road becomes the two-line Sunset text,
    // the next two rows find and keep it, and the last blanks it.
    const struct {
        const char* name;
        const char* typed; // null: left as shown
        int button;
        bool set;
        const char* caption;
        const char* echo;
    } cases[] = {
        {"typed with a line break", "Sunset\nover the bay", QB_ANSWER_OK, true,
         "Sunset\nover the bay", "EchoAction(Captioned,1)"},
        {"unchanged", nullptr, QB_ANSWER_OK, false, "Sunset\nover the bay", nullptr},
        {"cancelled", "other", QB_ANSWER_CANCEL, false, "Sunset\nover the bay", nullptr},
        {"emptied", "", QB_ANSWER_OK, true, "", "EchoAction(Uncaptioned,1)"},
    };
    Give(0, {"Trip"}, {"road"});
    ShowAlbum("Trip");
    for (const auto& c : cases) {
        // The frame keeps its calls from row to row, so a row that sets nothing is checked by an
        // unchanged count and not by the last call.
        const size_t echoes = gui->frame->calls.size();
        const int asked = gui->windows.Count("AskText");
        gui->windows.answers = {c.button};
        gui->windows.texts.clear();
        if (c.typed)
            gui->windows.texts.push_back(c.typed);
        EXPECT_EQ(main->SetCaption(nullptr), c.set) << c.name;
        EXPECT_EQ(gui->windows.Count("AskText"), asked + 1) << c.name;
        EXPECT_FALSE(main->ChangePending()) << c.name;
        EXPECT_EQ(Captions(0), Texts{c.caption}) << c.name;
        if (c.echo)
            EXPECT_EQ(gui->frame->Last(), c.echo) << c.name;
        else
            EXPECT_EQ(gui->frame->calls.size(), echoes) << c.name;
    }
    EXPECT_EQ(UndoLabel(), "Undo Caption\tCtrl-Z");
}

// ------------------------------------------------------------ SetPosition

TEST_F(CaptionTest, DropOrdersTable)
{
    // p is a gap in the old order: the selected records go together between the unselected ones
    // before old index p and those from p on. With 1 and 3 dropped at 3, the unselected 0 and 2
    // come first, then 1 and 3, then 4: 02134.
    const struct {
        const char* name;
        std::vector<int> selected;
        int p;
        const char* order; // old indices; null: unchanged
    } cases[] = {
        {"two of five at 0", {1, 3}, 0, "13024"},
        {"two of five at the end", {1, 3}, 5, "02413"},
        {"inside the block's span", {1, 3}, 3, "02134"},
        {"between two unselected", {0, 4}, 2, "10423"},
        {"on itself", {2}, 2, "01234"},
        {"nothing selected", {}, 1, nullptr},
        {"everything selected", {0, 1, 2, 3, 4}, 0, nullptr},
        {"before the first", {1}, -1, nullptr},
        {"past the end", {1}, 6, nullptr},
    };
    for (const auto& c : cases) {
        Show(0, 5);
        SelectOnly(c.selected);
        gui->frame->calls.clear();
        main->SetPosition(c.p);
        const std::string order = c.order ? c.order : "01234";
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(FileAt(i), std::string("img") + order[(size_t)i] + ".jpg") << c.name;
        // A refused drop makes no call on the frame at all. The row "on itself" is no such case:
        // its order stays 01234, yet the sort options are set once.
        if (!c.order) {
            EXPECT_TRUE(gui->frame->calls.empty()) << c.name;
            continue;
        }
        const auto& calls = gui->frame->calls;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "set_sort_options(0,0)"), 1) << c.name;
        // The moved records stay selected.
        for (int i = 0; i < 5; i++) {
            // The digit at new place i is the old index, so 13024 expects places 0 and 1 to be
            // selected when 1 and 3 were.
            const int old = order[(size_t)i] - '0';
            const bool picked =
                std::find(c.selected.begin(), c.selected.end(), old) != c.selected.end();
            EXPECT_EQ(ctx()->IsSelected(i), picked) << c.name << " " << i;
        }
    }
}

TEST_F(CaptionTest, DropInAWritableAlbumStoresItsPositions)
{
    OpenWith(Catalog("drop"), 4);
    ctx()->SelectAll();
    main->NewChange("Album");
    // The records are given no other album here, so Trip's position is read below as value 0 of
    // the position field.
    addAlbum("Trip");
    ASSERT_EQ(main->CompleteChange(), 4);
    ShowAlbum("Trip");
    SelectOnly({0});
    main->SetPosition(4);
    EXPECT_EQ(FileAt(3), "img0.jpg");
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(Rec(i)[PDBFposition].GetInt(0), i) << i;
    // The catalog's records hold the order too.
    for (int i = 0; i < 4; i++) {
        ASSERT_NE(ctx()->GetDBOrig(i), nullptr) << i;
        EXPECT_EQ(PDBgetField(*ctx()->GetDBOrig(i), PDBFposition).GetInt(0), i) << i;
    }
}

} // namespace

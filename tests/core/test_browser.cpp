// Browser display through the controller with recording doubles: count
// texts, sort orders kept by the catalog, album order and its positions,
// thumbnail size steps, selector highlighting, and picks in the timeline
// and the value lists that select or load records.

#include <algorithm>
#include <clocale>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbhlink.h"
#include "dbsearch.h"
#include "pbrowser.h"
#include "support/boundselectors.h"
#include "support/controllerfixture.h"

namespace {

using bvtest::CoreControllerTest;

// A null text or an empty vector leaves that field unset. albums and positions run in parallel:
// positions[i] is the place within albums[i].
struct Shot {
    const char* file;
    const char* subject;
    const char* date;
    const char* title;
    std::vector<const char*> albums;
    std::vector<int> positions;
};

// Matches the whole recorded text with its arguments, where the double's own Count goes by the
// name of the call.
int Calls(const bvtest::CallRecord* r, const std::string& call)
{
    return (int)std::count(r->calls.begin(), r->calls.end(), call);
}

DBRecord Make(const Shot& s, const DBFieldInfo* table)
{
    DBRecord r(table);
    r.SetField(PDBFfile, s.file);
    r.SetField(PDBFlocation, "/photos");
    // Size and hash are worked out from the file name, so a shot made twice gives the same image
    // and different names tell shots apart. For "a.jpg" the size is 1000 + 5 * 7 + 97 = 1132.
    r.SetField(PDBFnbytes, 1000 + (int)std::string(s.file).size() * 7 + s.file[0]);
    // The mask clears the sign bit, so the stored hash is never negative.
    r.SetField(PDBFhashval, (int)std::hash<std::string>()(s.file) & 0x7fffffff);
    r.SetField(PDBFxsize, 640);
    r.SetField(PDBFysize, 480);
    if (s.subject)
        r.SetField(PDBFsubject, s.subject);
    if (s.date)
        r.SetField(PDBFcapdate, s.date);
    if (s.title)
        r.SetField(PDBFtitle, s.title);
    if (!s.albums.empty())
        r.SetField(PDBFalbum, s.albums.data(), (int)s.albums.size());
    if (!s.positions.empty())
        r.SetField(PDBFposition, s.positions.data(), (int)s.positions.size());
    return r;
}

class Browser : public CoreControllerTest, protected bvtest::BoundSelectors {
protected:
    void SetUp() override
    {
        CoreControllerTest::SetUp();
        // Set after the base fixture. In UTF-8 the subject bytes of e.jpg in kMixed are not valid
        // text, which the pick by stored bytes depends on.
        setlocale(LC_ALL, "C.UTF-8");
    }
    // Shows the shots as folder records (no catalog needed).
    void ShowShots(const std::vector<Shot>& shots)
    {
        ctx()->Clear(nullptr);
        ctx()->SetSource("/photos");
        // Each record is built on the display's own field table, so that its field numbers agree
        // with those of the list it goes into.
        for (const Shot& s : shots)
            ctx()->Display().NewRecord() = Make(s, ctx()->Display().GetFieldInfo());
        ctx()->Reconcile();
    }
    // A new catalog holding the shots, its selectors loaded.
    void Catalogue(const std::string& name, const std::vector<Shot>& shots)
    {
        // A failed ASSERT leaves only this helper and the calling test goes on, so look at the
        // first failure reported.
        ASSERT_TRUE(main->OpenCatalog(Catalog(name).c_str()));
        ShowShots(shots);
        // With nothing selected the context's AddRecords takes every shown record, as the count
        // below confirms; the controller's would stop at an empty selection.
        ctx()->SelectNone();
        ASSERT_EQ(ctx()->AddRecords(), (int)shots.size());
        ctx()->Recatalog();
        // The setup must not be left as a change that a test could undo.
        main->SetUndoable(false);
        main->UpdateSelectors();
    }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> out;
        const DBRecordList& shown = main->context()->Display();
        // Field numbers depend on the table of the list, so the number is looked up once and then
        // used for each record.
        const int f = DBFieldID::XlateID(shown.GetFieldInfo(), &PDBFInfo, PDBFfile);
        for (int i = 0; i < shown.GetSize(); i++)
            out.push_back(shown[i][f].GetString(0));
        return out;
    }
    std::vector<int> Positions(int i) const
    {
        const DBRecordList& shown = main->context()->Display();
        const int f = DBFieldID::XlateID(shown.GetFieldInfo(), &PDBFInfo, PDBFposition);
        // Sized by the number of values in the field. A record without positions gives an empty
        // vector, and Get is not called for it.
        std::vector<int> out((size_t)shown[i][f].GetNV());
        if (!out.empty())
            shown[i][f].Get(out.data(), (int)out.size());
        return out;
    }
    // Gives the labels of the selected rows in the order of the list, not in the order they were
    // selected.
    std::vector<std::string> Highlighted(PSI p) const
    {
        wxArrayInt at;
        lists[p].GetSelections(at);
        const wxArrayString all = lists[p].GetStrings();
        std::vector<std::string> out;
        for (int i : at)
            out.push_back(std::string(all[(size_t)i].utf8_str()));
        return out;
    }
    int Pick(PSI p, const wxString& text)
    {
        // The search heeds case. When the text is not in the list the selection stays as it is and
        // the result is -1, so callers check for 0 or more.
        const int at = lists[p].FindString(text, true);
        if (at >= 0)
            lists[p].SetSelection(at);
        return at;
    }
};

// ---- count texts ----------------------------------------------------------

TEST_F(Browser, CountTexts)
{
    OpenWith(Catalog("Counts"), 30);
    Show(0, 100);
    // The catalog holds records 0 to 29 and the display 0 to 99, so 30 are in both.
    ASSERT_EQ(ctx()->TotalCommon(), 30);
    // A total of 0 means that none is known. A folder then shows just its count, while "*DB" falls
    // back on the 30 records of the catalog.
    const struct {
        const char* source;
        int total;
        const char* text;
    } cases[] = {
        {"/photos", 120, "100/120 files (30 in DB)"},
        {"/photos", 0, "100 records (30 in DB)"},
        {"*DB", 0, "100/30 records"},
        {"*DB", 250, "100/250 records"},
    };
    for (const auto& c : cases) {
        ctx()->SetSource(c.source);
        main->LoadedRecords(c.total);
        EXPECT_EQ(MessageLine(), c.text) << c.source << " " << c.total;
    }
    // With no record in common the part about the DB is left out.
    Show(200, 3);  // none of them catalogued
    main->LoadedRecords(5);
    EXPECT_EQ(MessageLine(), "3/5 files");
    // One is one record, one file.
    Show(300, 1);
    for (const auto& c : {std::make_pair(0, "1 record"), std::make_pair(1, "1/1 file")}) {
        main->LoadedRecords(c.first);
        EXPECT_EQ(MessageLine(), c.second);
    }
}

// ---- sort orders ------------------------------------------------------------

const std::vector<Shot> kTitled = {
    {"a.jpg", "beach", "2020:05:01 10:00:00", "Cliffs", {}, {}},
    {"b.jpg", "beach", "2020:05:02 10:00:00", "Anchor", {}, {}},
    {"c.jpg", "beach", "2020:05:03 10:00:00", "Boats", {}, {}},
};

TEST_F(Browser, TitleOrderSurvivesAReopen)
{
    Catalogue("Titles", kTitled);
    ShowWholeCatalog();
    main->SortRecords(PDBFtitle, false, true);
    // By title the order is Anchor, Boats, Cliffs, which differs from both the file and the date
    // order, so it cannot come about by chance.
    EXPECT_EQ(Files(), (std::vector<std::string>{"b.jpg", "c.jpg", "a.jpg"}));
    // Starts as true, so the false expected below must have been written by GetSort.
    bool reverse = true;
    EXPECT_EQ(main->GetSort(&reverse), PDBFtitle);
    EXPECT_FALSE(reverse);
    main->CloseCatalog();

    ASSERT_TRUE(main->OpenCatalog(Catalog("Titles").c_str()));
    gui->frame->calls.clear();
    gui->frame->sortField = -1;  // the choice on "Hand" until the catalog says otherwise
    ShowWholeCatalog();
    EXPECT_EQ(Files(), (std::vector<std::string>{"b.jpg", "c.jpg", "a.jpg"}));
    // Showing the catalog again must set the frame's choice to title, ascending, and do so once.
    EXPECT_EQ(Calls(gui->frame, "set_sort_options(3,0)"), 1);
}

TEST_F(Browser, FolderSortIsNotKeptByTheCatalog)
{
    Catalogue("Folder", kTitled);
    // Read before the folder is sorted, to compare with afterwards.
    const int stored = ctx()->GetDBHeader()->SortOrder().GetSort(0);
    ShowShots(kTitled);  // same images, shown as a folder
    main->SortRecords(PDBFtitle, true, false);
    // Titles in reverse: Cliffs, Boats, Anchor.
    EXPECT_EQ(Files(), (std::vector<std::string>{"a.jpg", "c.jpg", "b.jpg"}));
    EXPECT_EQ(ctx()->GetDBHeader()->SortOrder().GetSort(0), stored);
    // Shows that the comparison above means something: had the catalog been sorted by title
    // already, a stored folder sort might go unnoticed.
    EXPECT_NE(stored, ctx()->GetDBHeader()->GetID("Title"));
}

TEST_F(Browser, HandClearsTheKeysAndEmptyDisplayIsLeftAlone)
{
    ShowShots(kTitled);
    main->SortRecords(PDBFtitle, false, true);
    EXPECT_EQ(gui->frame->Last(), "set_sort_options(3,0)");
    // -1 removes the sort key but moves nothing, so the records stay in the title order they had.
    main->SortRecords(-1, false, true);
    EXPECT_EQ(main->GetSort(nullptr), -1);
    EXPECT_EQ(Files(), (std::vector<std::string>{"b.jpg", "c.jpg", "a.jpg"}));
    ctx()->Clear(nullptr);
    browser->calls.clear();
    main->SortDisplay(PDBFtitle, false);
    // With nothing shown there is nothing to draw again.
    EXPECT_EQ(browser->Count("Redisplay"), 0);
}

// ---- album order ------------------------------------------------------------

const std::vector<Shot> kAlbum = {
    {"a.jpg", "beach", "2020:05:03 10:00:00", "x", {"Trip"}, {30}},
    {"b.jpg", "beach", "2020:05:01 10:00:00", "y", {"Home", "Trip"}, {0, 10}},
    {"c.jpg", "beach", "2020:05:02 10:00:00", "z", {"Home", "Work", "Trip"}, {5, 1, 20}},
};

TEST_F(Browser, AlbumOrderLeavesStoredPositionsWhenNotWritable)
{
    ShowShots(kAlbum);  // no catalog: nothing is written
    ctx()->SetAlbumShown("Trip");
    main->SortAlbum();
    // Each record is placed by the position that goes with Trip, wherever Trip stands among its
    // albums: b has 10 as its second value, c has 20 as its third, and a has 30.
    EXPECT_EQ(Files(), (std::vector<std::string>{"b.jpg", "c.jpg", "a.jpg"}));
    // Sorting reads the positions but does not renumber them to 0, 1, 2 here.
    EXPECT_EQ(Positions(0), (std::vector<int>{0, 10}));
    EXPECT_EQ(Positions(1), (std::vector<int>{5, 1, 20}));
    EXPECT_EQ(Positions(2), (std::vector<int>{30}));
    EXPECT_EQ(gui->frame->Last(), "set_sort_options(0,0)");
}

TEST_F(Browser, AlbumOrderAtThePositionLimit)
{
    Shot full = {"f.jpg", "beach", nullptr, nullptr, {}, {}};
    std::vector<std::string> names;
    // Fills the record with as many albums as a field can hold. Trip is the second, with position
    // 15, which puts f between b at 10 and a at 30; the other positions start at 100.
    for (int k = 0; k < DB_MAXARRAY; k++) {
        names.push_back(k == 1 ? "Trip" : "A" + std::to_string(k));
        full.positions.push_back(k == 1 ? 15 : 100 + k);
    }
    // The pointers are taken only when names is complete, since adding to the vector could move
    // its strings. names must also outlive the use of full.
    for (const std::string& n : names)
        full.albums.push_back(n.c_str());
    ShowShots({kAlbum[0], full, kAlbum[1]});
    ctx()->SetAlbumShown("Trip");
    main->SortAlbum();
    EXPECT_EQ(Files(), (std::vector<std::string>{"b.jpg", "f.jpg", "a.jpg"}));
    EXPECT_EQ(Positions(1), full.positions);
}

TEST_F(Browser, SortingAShownAlbumRewritesItsPositionsInAWritableCatalog)
{
    Catalogue("Album", kAlbum);
    main->LoadingRecords(nullptr);
    ShowWholeCatalog();  // no album: catalog order
    ctx()->SetAlbumShown("Trip");
    // Reverse title order puts c first, then b, then a, and Trip is numbered 0, 1, 2 to match.
    main->SortRecords(PDBFtitle, true, true);  // z, y, x
    EXPECT_EQ(Files(), (std::vector<std::string>{"c.jpg", "b.jpg", "a.jpg"}));
    // Only the value that belongs to Trip changes, here the third from 20 to 0; the places in Home
    // and Work stay 5 and 1.
    EXPECT_EQ(Positions(0), (std::vector<int>{5, 1, 0}));
    EXPECT_EQ(Positions(1), (std::vector<int>{0, 1}));
    EXPECT_EQ(Positions(2), (std::vector<int>{2}));
    // Stored in the catalog: a fresh album load shows the same order.
    ctx()->Clear(nullptr);
    ShowWholeCatalog();
    ctx()->SetAlbumShown("Trip");
    main->SortAlbum();
    EXPECT_EQ(Files(), (std::vector<std::string>{"c.jpg", "b.jpg", "a.jpg"}));
}

// ---- thumbnail size ----------------------------------------------------------

TEST_F(Browser, ThumbIncrSteps)
{
    // The sizes run 0 (the list), 8, 4, 2, 1, and a step moves along that row and stops at its
    // ends. Three steps from 0 therefore give 2, and ten back from 1 give 0.
    const struct {
        int current, steps, after;
        std::vector<std::string> frameCalls;
    } cases[] = {
        {0, 3, 2, {"UpdateThumbSizeButtons(2)", "set_thumb_view()"}},
        {1, -10, 0, {"set_list_view()"}},
        {1, 1, 1, {}},
        {0, -1, 0, {}},
        {4, 0, 4, {}},
        {8, 1, 4, {"UpdateThumbSizeButtons(4)"}},
    };
    for (const auto& c : cases) {
        browser->denom = c.current;
        gui->frame->calls.clear();
        main->ThumbIncr(c.steps);
        EXPECT_EQ(browser->denom, c.after) << c.current << " by " << c.steps;
        // The view is switched only when the list is entered or left. Between two thumbnail sizes
        // the buttons alone are updated, and without a change the frame is not called.
        EXPECT_EQ(gui->frame->calls, c.frameCalls) << c.current << " by " << c.steps;
    }
    EXPECT_EQ(ThumbSizeAfter(2, -2), 8);
    EXPECT_EQ(ThumbSizeAfter(3, 1), 8);  // an unknown size counts as the list
}

TEST_F(Browser, MediumThumbsTwiceTogglesTheListAndBack)
{
    // Starts at another size, so the first call is a plain change to 4 and the second is the one
    // that toggles.
    browser->denom = 2;
    main->SetThumbSize(4, true);
    EXPECT_EQ(browser->denom, 4);
    main->SetThumbSize(4, true);
    EXPECT_EQ(browser->denom, 0);
    EXPECT_EQ(gui->frame->Last(), "set_list_view()");
    // Cleared so that the single invalidation counted below belongs to the return from the list.
    browser->calls.clear();
    main->SetThumbSize(4, true);
    EXPECT_EQ(browser->denom, 4);
    EXPECT_EQ(gui->frame->Last(), "set_thumb_view()");
    EXPECT_EQ(browser->Count("InvalidateThumbnails"), 1);
}

// ---- selectors ------------------------------------------------------------

const std::vector<Shot> kMixed = {
    {"a.jpg", "beach", "2020:05:01 10:00:00", nullptr, {"Trip"}, {2}},
    {"b.jpg", "city", "2020:05:01 11:00:00", nullptr, {"Trip"}, {0}},
    {"c.jpg", "forest", "2020:06:10 09:00:00", nullptr, {"Trip", "Home"}, {1, 0}},
    {"d.jpg", "hills", "2021:01:02 09:00:00", nullptr, {"Home"}, {1}},
    {"e.jpg", "\xff\xfe", "2021:02:02 09:00:00", nullptr, {}, {}},
};

TEST_F(Browser, HighlightsTheValuesOfTheSelection)
{
    Catalogue("Hilite", kMixed);
    ShowWholeCatalog();
    // Selects a, b and c. Their subjects differ, all three are in Trip, and c is also in Home, so
    // two albums light up although Home holds a record that is not selected.
    for (int i = 0; i < 3; i++)
        ctx()->Select(i, true);
    main->HiliteSelectors();
    EXPECT_EQ(Highlighted(PSI_SUBJECT), (std::vector<std::string>{"beach", "city", "forest"}));
    EXPECT_EQ(Highlighted(PSI_ALBUM), (std::vector<std::string>{"Home", "Trip"}));
    ctx()->SelectNone();
    main->HiliteSelectors();
    EXPECT_TRUE(Highlighted(PSI_SUBJECT).empty());
}

TEST_F(Browser, OneAlbumLoadsInAlbumOrderTwoWithoutCurrentAlbum)
{
    Catalogue("Albums", kMixed);
    ASSERT_GE(Pick(PSI_ALBUM, "Trip"), 0);
    main->ProcessSetSel(gContext.albm_tab(), true);
    // The stored places in Trip are b 0, c 1 and a 2, which is neither the file nor the date
    // order.
    EXPECT_EQ(Files(), (std::vector<std::string>{"b.jpg", "c.jpg", "a.jpg"}));
    EXPECT_GT(Calls(gui->frame, "set_sort_options(0,0)"), 0);  // "Hand"
    EXPECT_EQ(gui->frame->modes.back(), "Trip");
    EXPECT_EQ(MessageLine(), "3/5 records");

    // Trip stays picked and Home is added to it.
    ASSERT_GE(Pick(PSI_ALBUM, "Home"), 0);
    main->ProcessSetSel(gContext.albm_tab(), true);
    // Trip holds a, b and c, Home holds c and d; c is in both but is loaded once. With two albums
    // there is no single order to show, so no album is current.
    EXPECT_EQ(Files().size(), 4u);
    EXPECT_STREQ(ctx()->GetAlbumShown(), "");
    EXPECT_EQ(gui->frame->modes.back(), "");
}

TEST_F(Browser, ValuePickSelectsByStoredBytes)
{
    Catalogue("Bytes", kMixed);
    ShowWholeCatalog();
    const wxArrayString shown = lists[PSI_SUBJECT].GetStrings();
    int odd = -1;
    // The unreadable subject is found by its escaped byte, with the hex digits in either case.
    for (size_t i = 0; i < shown.size(); i++)
        if (shown[i].Contains("\\xFF") || shown[i].Contains("\\xff"))
            odd = (int)i;
    ASSERT_GE(odd, 0) << "bad bytes shown visibly";
    lists[PSI_SUBJECT].SetSelection(odd);
    // The label is not what the record holds, so a match by the visible text would find nothing.
    // False selects among the shown records, where true would load the matching ones.
    main->ProcessSetSel(gContext.subj_tab(), false);
    ASSERT_EQ(ctx()->TotalSelected(), 1);
    int at = 0;
    ctx()->NextSelected(&at);
    EXPECT_EQ(Files()[(size_t)at], "e.jpg");
    EXPECT_EQ(gui->frame->Last(), "select_gui_update(0)");
}

TEST_F(Browser, PicksDoNothingWithoutACatalog)
{
    ShowShots(kMixed);
    // No catalog has filled the list, so a value is put in by hand and picked; otherwise the calls
    // could do nothing merely for want of a selection.
    wxArrayString beach;
    beach.Add("beach");
    lists[PSI_SUBJECT].Set(beach);
    lists[PSI_SUBJECT].SetSelection(0);
    gui->frame->calls.clear();
    main->ProcessSetSel(gContext.subj_tab(), true);
    main->ProcessTimelineSel(gContext.timeline_tab(), true);
    EXPECT_EQ(Files().size(), kMixed.size());
    EXPECT_TRUE(gui->frame->calls.empty());
}

// Selects the tree items whose labels are given, anywhere in the tree.
void SelectLabels(MemoryTree* tree, const wxTreeItemId& at, const std::vector<std::string>& labels)
{
    // The cookie keeps the place among the children of this item, so each level of the recursion
    // has its own.
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(at, cookie); c.IsOk();
         c = tree->GetNextChild(at, cookie)) {
        for (const std::string& l : labels)
            if (tree->GetItemText(c) == wxString(l))
                tree->SelectItem(c, true);
        // Goes on below items that were selected too, since a wanted label may lie at any depth.
        SelectLabels(tree, c, labels);
    }
}

const std::vector<Shot> kEvents = {
    {"a.jpg", "beach", "2020:05:01 10:00:00", nullptr, {}, {}},
    {"b.jpg", "city", "2020:05:05 10:00:00", nullptr, {}, {}},
    {"c.jpg", "park", "2020:05:10 10:00:00", nullptr, {}, {}},
    {"d.jpg", "zoo", "2020:05:20 10:00:00", nullptr, {}, {}},
    {"e.jpg", "lake", "2021:07:01 10:00:00", nullptr, {}, {}},
};

TEST_F(Browser, TimelineLoadsTheChosenEventsByEitherWay)
{
    Catalogue("Events", kEvents);
    const struct {
        std::vector<std::string> labels;
        std::vector<std::string> files;
    } cases[] = {
        {{"2020"}, {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}},            // 4 events
        {{"beach", "city", "zoo"}, {"a.jpg", "b.jpg", "d.jpg"}},     // 3, park left out
        {{"beach", "zoo"}, {"a.jpg", "d.jpg"}},                      // 2 events
        {{"2021"}, {"e.jpg"}},
    };
    for (const auto& c : cases) {
        // SelectLabels only adds to the selection, so the picks of the case before have to be
        // dropped first.
        tree.UnselectAll();
        SelectLabels(&tree, tree.GetRootItem(), c.labels);
        main->ProcessTimelineSel(gContext.timeline_tab(), true);
        std::vector<std::string> files = Files();
        // Which events are loaded is under test, not their order. In the second case c.jpg lies
        // between two chosen events by date and must still stay out.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files) << c.labels[0];
        EXPECT_EQ(MessageLine(), wxString::Format("%d/5 records", (int)c.files.size()));
    }
}

TEST_F(Browser, TimelinePickSelectsShownRecords)
{
    Catalogue("Select", kEvents);
    ShowWholeCatalog();
    SelectLabels(&tree, tree.GetRootItem(), {"2021"});
    // With false the pick only selects: e.jpg is marked and all five records stay on display.
    main->ProcessTimelineSel(gContext.timeline_tab(), false);
    ASSERT_EQ(ctx()->TotalSelected(), 1);
    int at = 0;
    ctx()->NextSelected(&at);
    EXPECT_EQ(Files()[(size_t)at], "e.jpg");
    EXPECT_EQ(Files().size(), 5u);
}

} // namespace

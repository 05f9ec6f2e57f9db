// Timeline tree: the model over an in-memory tree (no display), the date
// periods, ranges of every node, and the real tree control under Xvfb.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include "bv_select.h"
#include "ptimeline.h"
#include "support/wxtestapp.h"

namespace {

// Both pointers are borrowed, so the strings must live until Fill has run.
struct EventSpec {
    const char* subject;
    const char* date;
};

// Events far enough apart (over the two-day gap) to stay separate.
void Fill(PTimeline* timeline, const std::vector<EventSpec>& events)
{
    // A failed ASSERT_NE leaves only this function; the calling test goes on with the events
    // inserted so far.
    for (const EventSpec& e : events)
        ASSERT_NE(timeline->InsertEvent(e.subject, e.date), nullptr) << e.date;
}

std::vector<const PTimeLink*> Events(PTimeline* timeline)
{
    // The list runs by date, not by order of insertion, so an index into the result counts from
    // the earliest event.
    std::vector<const PTimeLink*> out;
    for (const PTimeLink* e = timeline->FirstEvent(); e; e = e->NextEvent())
        out.push_back(e);
    return out;
}

// "text" of each child of item, joined by "|".
std::string Children(const TreeControlOps& tree, const wxTreeItemId& item)
{
    // The cookie holds the place in the child list, so the same one goes to both calls. An empty
    // label after the first shows as two bars in a row, as in "a||b".
    std::string out;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree.GetFirstChild(item, cookie); c.IsOk();
         c = tree.GetNextChild(item, cookie))
        out += (out.empty() ? "" : "|") + tree.GetItemText(c).utf8_string();
    return out;
}

// Gives the first child whose UTF-8 text matches exactly, or an invalid id if there is none. With
// two children that look alike, the later one cannot be reached this way.
wxTreeItemId Child(const TreeControlOps& tree, const wxTreeItemId& item, const std::string& text)
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree.GetFirstChild(item, cookie); c.IsOk();
         c = tree.GetNextChild(item, cookie))
        if (tree.GetItemText(c).utf8_string() == text)
            return c;
    return wxTreeItemId();
}

// Events from the node's start up to its finish.
std::vector<const PTimeLink*> Range(const TimelineTree& model, const wxTreeItemId& item)
{
    std::vector<const PTimeLink*> out;
    // The finish is the first event after the node's range and is left out. A null finish means
    // the range runs to the end of the list, and a null start gives an empty result.
    const PTimeLink* end = model.GetFinish(item);
    for (const PTimeLink* e = model.GetStart(item); e && e != end; e = e->NextEvent())
        out.push_back(e);
    return out;
}

// The model works through pointers to the other two members. It is declared last so that it is
// destroyed first, while the tree and the timeline still exist.
class TimelineModel : public testing::Test {
protected:
    void SetUp() override
    {
        // A named locale, so that the environment's language settings do not choose the one in
        // force.
        setlocale(LC_ALL, "C.UTF-8");
        model.set_control(&tree);
        model.set_source(&timeline);
    }
    wxTreeItemId Root() const { return tree.GetRootItem(); }

    PTimeline timeline;
    MemoryTree tree;
    TimelineTree model;
};

TEST(TimelinePeriod, YearAndMonthOfDateTexts)
{
    // The year is the number at the start, but the month is read from byte 5 whatever the year's
    // length. In "4294967295:01:01" byte 5 starts "67295:", giving month 67295; in " 1999:12:31"
    // it is the colon, giving 0. Numbers beyond 32 bits also give 0.
    const struct {
        const char* date;
        unsigned long year, month;
    } cases[] = {
        {"1999:12:31 23:59:59", 1999, 12},
        {"2005:01:15 10:00:00", 2005, 1},
        {"1999:12:31", 0, 0},                       // 18 bytes or fewer
        {"1999:12:31 23:59:5", 0, 0},
        {"0000:00:00 00:00:00", 0, 0},
        {"4294967295:01:01 00:00:00", 4294967295UL, 67295}, // month place: "67295:"
        {"4294967296:01:01 00:00:00", 0, 67296},      // year beyond 32 bits
        {"99999999999999999999999:12:31 23:59:59", 0, 0},
        {"1999:99999999999999999999 23:59:59", 1999, 0},
        {"-1999:12:31 23:59:59", 0, 0},
        {" 1999:12:31 23:59:59", 1999, 0},
        {"abcd:ef:31 23:59:59xx", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PTFGetPeriod(c.date, PTF_YEAR), c.year) << c.date;
        EXPECT_EQ(PTFGetPeriod(c.date, PTF_MONTH), c.month) << c.date;
        // A subject is not a period of time, so asking for it gives 0 even for a good date.
        EXPECT_EQ(PTFGetPeriod(c.date, PTF_SUBJECT), 0UL) << c.date;
    }
    EXPECT_EQ(PTFGetPeriod(nullptr, PTF_YEAR), 0UL);
}

TEST_F(TimelineModel, YearsInOrderMonthsInEnglishOneItemEach)
{
    Fill(&timeline, {{"Rome", "2004:06:01 10:00:00"},
                     {"Oslo", "2002:03:01 10:00:00"},
                     {"Lima", "2004:02:01 10:00:00"},
                     {"Kiev", "2005:01:15 10:00:00"},
                     {"Bern", "2005:11:20 10:00:00"},
                     {"Doha", "2005:12:20 10:00:00"}});
    // By date, e[0] is Oslo in 2002, e[1] is Lima in February 2004 and e[2] is Rome in June 2004.
    const std::vector<const PTimeLink*> e = Events(&timeline);
    // Filed 2004 first, then 2002, then 2004 again: two years, in order.
    model.add(e[2]);
    model.add(e[0]);
    model.add(e[1]);
    EXPECT_EQ(Children(tree, Root()), "2002|2004");
    EXPECT_EQ(Children(tree, Child(tree, Root(), "2004")), "February|June");
    // The sync meets a tree that already holds three filed events; the counts below show that none
    // of them appears twice.
    ASSERT_TRUE(model.sync());
    EXPECT_EQ(tree.GetItemText(Root()), "Timeline");
    EXPECT_EQ(Children(tree, Root()), "2002|2004|2005");
    const wxTreeItemId y2005 = Child(tree, Root(), "2005");
    EXPECT_EQ(Children(tree, y2005), "January|November|December");
    EXPECT_EQ(Children(tree, Child(tree, y2005, "January")), "Kiev");
    EXPECT_EQ(Children(tree, Child(tree, Root(), "2004")), "February|June");
    EXPECT_EQ(model.get_year(y2005), 2005u);
    // Months in the tree count from 0, so November is 10 here, while PTFGetPeriod gives 11 for it.
    EXPECT_EQ(model.get_month(Child(tree, y2005, "November")), 10u);
    // Root, 3 years, 6 months, 6 subjects.
    EXPECT_EQ(tree.GetCount(), 16u);
}

TEST_F(TimelineModel, SubjectLeavesFirstOccurrenceExactText)
{
    Fill(&timeline, {{"Paris", "2003:05:01 10:00:00"},
                     {"paris", "2003:05:05 10:00:00"},
                     {"Paris", "2003:05:20 10:00:00"}});
    ASSERT_TRUE(model.sync());
    const wxTreeItemId may = Child(tree, Child(tree, Root(), "2003"), "May");
    // Subjects are compared with case, and a repeated one adds no leaf: three events make two
    // leaves.
    EXPECT_EQ(Children(tree, may), "Paris|paris");
    const SubjLeaf* leaf = dynamic_cast<const SubjLeaf*>(tree.GetItemData(Child(tree, may, "Paris")));
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->timelink(), timeline.FirstEvent()); // the earlier event
    EXPECT_EQ(leaf->type(), PTF_SUBJECT);
}

TEST_F(TimelineModel, AlternatingSubjectsRangeToNextLeaf)
{
    Fill(&timeline, {{"X", "2001:07:01 10:00:00"},
                     {"Y", "2001:07:10 10:00:00"},
                     {"X", "2001:07:20 10:00:00"},
                     {"Z", "2001:08:02 10:00:00"}});
    ASSERT_TRUE(model.sync());
    const std::vector<const PTimeLink*> e = Events(&timeline);
    ASSERT_EQ(e.size(), 4u);
    const wxTreeItemId july = Child(tree, Child(tree, Root(), "2001"), "July");
    EXPECT_EQ(Children(tree, july), "X|Y");
    EXPECT_EQ(Range(model, Child(tree, july, "X")), std::vector<const PTimeLink*>({e[0]}));
    // A leaf's range ends where the next leaf starts, not where the subject changes. The second X
    // has no leaf of its own, so e[2] falls into the range of Y, which runs up to e[3] in August.
    EXPECT_EQ(Range(model, Child(tree, july, "Y")), std::vector<const PTimeLink*>({e[1], e[2]}));
    EXPECT_EQ(Range(model, july), std::vector<const PTimeLink*>({e[0], e[1], e[2]}));
    EXPECT_EQ(model.GetStart(Root()), e[0]);
    EXPECT_EQ(model.GetFinish(Root()), nullptr);
    const wxTreeItemId august = Child(tree, Child(tree, Root(), "2001"), "August");
    // No leaf follows Z, so its range has no finish and runs to the end of the timeline.
    EXPECT_EQ(model.GetFinish(Child(tree, august, "Z")), nullptr);
    EXPECT_EQ(model.GetFinish(july), e[3]);
}

TEST_F(TimelineModel, EveryYearAndMonthCoversExactlyItsEvents)
{
    std::vector<std::string> dates;
    std::vector<EventSpec> specs;
    const char* subjects[] = {"A", "B", "C"};
    // As 5 and 12 share no factor, the 60 steps give 60 different pairs of year and month, one
    // event for each month of 1998 to 2002. For i = 1 the date is 2000:06:10. The days are 1, 10
    // or 19.
    for (int i = 0; i < 60; i++) {
        char date[32];
        snprintf(date, sizeof date, "%04d:%02d:%02d 12:00:00", 1998 + (i * 7) % 5, 1 + (i * 5) % 12,
                 1 + (i * 3) % 9 * 3);
        dates.push_back(date);
    }
    // The c_str pointers are taken only once dates has stopped growing, because growth can move
    // the strings.
    for (size_t i = 0; i < dates.size(); i++)
        specs.push_back({subjects[i % 3], dates[i].c_str()});
    Fill(&timeline, specs);
    ASSERT_TRUE(model.sync());
    size_t covered = 0;
    // The nested loops each need their own cookie, or the inner one would lose the outer one's
    // place.
    wxTreeItemIdValue yc, mc;
    for (wxTreeItemId y = tree.GetFirstChild(Root(), yc); y.IsOk(); y = tree.GetNextChild(Root(), yc))
        for (wxTreeItemId m = tree.GetFirstChild(y, mc); m.IsOk(); m = tree.GetNextChild(y, mc)) {
            for (const PTimeLink* e : Range(model, m)) {
                EXPECT_EQ(PTFGetPeriod(e->GetBeginDate(), PTF_YEAR), model.get_year(y));
                EXPECT_EQ(PTFGetPeriod(e->GetBeginDate(), PTF_MONTH), model.get_month(m) + 1);
                covered++;
            }
        }
    // The checks in the loop show that no month holds a foreign event; the equal total shows that
    // no event is missed or counted twice.
    EXPECT_EQ(covered, Events(&timeline).size());
}

TEST_F(TimelineModel, UndatedAndOutOfRangeMonthsFileUnderDecember)
{
    // No sync runs in this test, so the root is made by hand.
    tree.AddRoot("Timeline");
    // The suffix picks the overload for a year number; a plain 0 could also convert to the event
    // pointer.
    const wxTreeItemId year = model.add(0UL);
    EXPECT_EQ(tree.GetItemText(model.add(year, 0)), "December");
    EXPECT_EQ(tree.GetItemText(model.add(year, 13)), "December");
    // This is 2^32 + 1, which would turn into 1, and so January, if it were cut to 32 bits.
    EXPECT_EQ(tree.GetItemText(model.add(year, 4294967297UL)), "December");
    EXPECT_EQ(tree.GetItemText(model.add(year, 1)), "January");
    // The three odd months share one December item, and January goes in front of it although it
    // was added later.
    EXPECT_EQ(Children(tree, year), "January|December");
    MonthLeaf leaf(12);
    EXPECT_EQ(leaf.get_month(), 0u); // the leaf's own setter keeps 0 to 11
    EXPECT_EQ(leaf.get_month_str(), "January");
    EXPECT_EQ(YearLeaf(1999).get_year_str(), "1999");
}

TEST_F(TimelineModel, SubjectBytesShownVisiblyAndKeptApart)
{
    // Valid UTF-8 is shown as it is, while bytes that are not valid become visible escapes such as
    // \xFF. The empty subject still gets a leaf, seen as the empty place between two bars below.
    Fill(&timeline, {{"caf\xc3\xa9", "2010:01:01 10:00:00"},
                     {"bad\xff\xfe", "2010:01:05 10:00:00"},
                     {"bad\\xFF\\xFE", "2010:01:09 10:00:00"},
                     {"", "2010:01:13 10:00:00"},
                     {"two\nlines", "2010:01:17 10:00:00"}});
    ASSERT_TRUE(model.sync());
    const wxTreeItemId jan = Child(tree, Child(tree, Root(), "2010"), "January");
    // The invalid bytes and the literal text look alike but are two leaves.
    EXPECT_EQ(Children(tree, jan), "caf\xc3\xa9|bad\\xFF\\xFE|bad\\xFF\\xFE||two\nlines");
}

TEST_F(TimelineModel, EmptyOrUnboundSyncs)
{
    ASSERT_TRUE(model.sync());
    EXPECT_EQ(tree.GetCount(), 0u); // no root for an empty timeline
    Fill(&timeline, {{"A", "2000:01:01 00:00:01"}});
    ASSERT_TRUE(model.sync());
    // The two half-bound models below must return false and leave this count as it is; noSource
    // even shares the filled tree.
    const size_t before = tree.GetCount();
    TimelineTree noSource;
    noSource.set_control(&tree);
    EXPECT_FALSE(noSource.sync());
    TimelineTree noTree(&timeline);
    EXPECT_FALSE(noTree.sync());
    EXPECT_EQ(tree.GetCount(), before);
    // An invalid item id gives null for both ends of a range.
    EXPECT_EQ(model.GetStart(wxTreeItemId()), nullptr);
    EXPECT_EQ(model.GetFinish(wxTreeItemId()), nullptr);
}

TEST_F(TimelineModel, SelectionReadAndCleared)
{
    Fill(&timeline, {{"A", "2000:01:01 10:00:00"}, {"B", "2001:01:01 10:00:00"}});
    ASSERT_TRUE(model.sync());
    // Selecting the second year must keep the first one selected, as in a control with multiple
    // selection.
    tree.SelectItem(Child(tree, Root(), "2000"), true);
    tree.SelectItem(Child(tree, Root(), "2001"), true);
    EXPECT_EQ(model.get_selection(), 2u);
    EXPECT_EQ(model.selection().GetCount(), 2u);
    model.timeline_deselect();
    EXPECT_EQ(model.get_selection(), 0u);
}

// ---- The real control ------------------------------------------------------

class TimelineControl : public bvtest::WxTest {};

TEST_F(TimelineControl, HiddenRootMultipleSelectionAndClick)
{
    PTimeline timeline;
    Fill(&timeline, {{"Rome", "2004:06:01 10:00:00"},
                     {"Oslo", "2002:03:01 10:00:00"},
                     {"Oslo", "2002:03:10 10:00:00"}});
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "timeline", wxPoint(0, 0), wxSize(260, 240));
    // wxTR_MULTIPLE lets the later SelectItem add to the clicked item instead of replacing it.
    wxTreeCtrl* ctrl = new wxTreeCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                      wxTR_HIDE_ROOT | wxTR_MULTIPLE | wxTR_HAS_BUTTONS);
    TimelineTree model(&timeline, ctrl);
    ASSERT_TRUE(model.sync());
    frame->Show();
    bvtest::Yield();
    EXPECT_EQ(ctrl->GetItemText(ctrl->GetRootItem()), "Timeline");
    // Two years, two months and two subjects, as both Oslo events share a leaf. The control does
    // not count a hidden root, unlike MemoryTree in the tests above.
    EXPECT_EQ(ctrl->GetCount(), 6u);
    wxTreeItemIdValue cookie;
    const wxTreeItemId y2002 = ctrl->GetFirstChild(ctrl->GetRootItem(), cookie);
    const wxTreeItemId y2004 = ctrl->GetNextChild(ctrl->GetRootItem(), cookie);
    EXPECT_EQ(ctrl->GetItemText(y2002), "2002");
    EXPECT_EQ(ctrl->GetItemText(y2004), "2004");
    // Expanding moves the rows, so it is done and handled before the position of the 2004 row is
    // asked for.
    ctrl->ExpandAll();
    bvtest::Yield();

    // A click on the year as a person would.
    wxRect rect;
    ASSERT_TRUE(ctrl->GetBoundingRect(y2004, rect, true));
    wxUIActionSimulator sim;
    // The rectangle is in client coordinates but the simulator wants screen ones. The point lies 3
    // pixels inside the label and halfway down it. The Yield that follows lets the move arrive
    // before the click.
    sim.MouseMove(ctrl->ClientToScreen(rect.GetPosition() + wxPoint(3, rect.height / 2)));
    bvtest::Yield();
    sim.MouseClick();
    bvtest::Yield(10);
    // Fatal, because the next line reads the first element of the selection.
    ASSERT_EQ(model.get_selection(), 1u);
    EXPECT_EQ(model.selection()[0], y2004);
    const std::vector<const PTimeLink*> e = Events(&timeline);
    // Rome was inserted first but is last by date, so it starts 2004 and is also where the range
    // of 2002 ends.
    EXPECT_EQ(model.GetStart(y2004), e.back());
    EXPECT_EQ(model.GetFinish(y2004), nullptr);
    EXPECT_EQ(model.GetFinish(y2002), e.back());
    ctrl->SelectItem(y2002);
    EXPECT_EQ(model.get_selection(), 2u);
    const std::string shot = bvtest::SaveScreenshot(frame, "timeline_tree");
    EXPECT_FALSE(bvtest::IsBlankImage(shot)) << shot;
    model.timeline_deselect();
    EXPECT_EQ(model.get_selection(), 0u);
    // The ids in y2002 and y2004 die with the old items, so only the count is checked after this.
    EXPECT_TRUE(model.sync()); // rebuilding deletes the old items and their data
    EXPECT_EQ(ctrl->GetCount(), 6u);
}

} // namespace

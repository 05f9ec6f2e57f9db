// The list view as a person uses it: its columns in the default and Show
// All modes (screenshots of both), widths kept per field, header clicks
// that never sort and right clicks that refit, rows clicked with shift and
// command selecting records, the header staying over its columns when the
// wheel scrolls sideways, and the program's own selection changes that
// never echo back.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <functional>

#include "brevantoria_frame.h"
#include "browser_window.h"
#include "listbrowserwindow.h"
#include "mainids.h"
#include "pmainw.h"
#include "preference.h"
#include "support/framefixture.h"
#include "support/tools.h"
#include "support/wxtestapp.h"

namespace {

// Starts each test with the list view showing the same five unselected records. Rows keep the
// order in which the records were added, and the tests rely on that when they name a row by
// number.
class ListViewTest : public bvtest::FrameFixture {
protected:
    void SetUp() override
    {
        // The base class goes first, because the frame it provides is used on the next line.
        FrameFixture::SetUp();
        list = frame->list();
        ShowRecords();
        gMain->SetThumbSize(TSD_MEDIUM, true); // the size shown: the list view
        bvtest::Yield(5);
    }
    // Replaces the context's records with the five below, then resets the columns and presents the
    // list. The rows give file, subject, title and owner.
    void ShowRecords()
    {
        PContextState* state = gMain->context();
        state->ClearRecords(&PDBFInfo, false);
        // The bytes c3 a9 are a valid UTF-8 letter, while ff can never occur in UTF-8. The fourth
        // name therefore tests how undecodable bytes are shown.
        const char* rows[][4] = {{"harbour.jpg", "Sea", "Boats at dawn", "Anna"},
                                 {"alps.jpg", "Mountains", "", "Ben"},
                                 {"caf\xc3\xa9.jpg", "Town", "Caf\xc3\xa9 at noon", ""},
                                 {"bad\xff.jpg", "Sea", "", "Anna"},
                                 {"zoo.jpg", "Animals", "", "Ben"}};
        for (const auto& row : rows) {
            DBRecord& r = state->Display().NewRecord();
            r.SetField(PDBFfile, row[0]);
            r.SetField(PDBFlocation, "/photos/2026");
            r.SetField(PDBFsubject, row[1]);
            // An empty string means that the field is not set at all. Titles are thus held by rows
            // 0 and 2 only, and row 2 has no owner.
            if (row[2][0])
                r.SetField(PDBFtitle, row[2]);
            if (row[3][0])
                r.SetField(PDBFowner, row[3]);
            // Every record holds these two, so when a mode shows no column for them, the mode is
            // the reason and not a lack of values.
            r.SetField(PDBFmake, "Camera");
            r.SetField(PDBFhashval, "1234");
        }
        state->SelectNone();
        // Columns chosen automatically stay until the mode is set again, so this has to come
        // before Present for the new records to decide them.
        list->columns().SetDisplayFields(LIST_MODE_DEFAULT);
        list->Present();
    }
    std::vector<std::string> Header() const
    {
        std::vector<std::string> names;
        for (int c = 0; c < list->GetColumnCount(); ++c) {
            wxListItem item;
            // GetColumn fills in only what the mask asks for; without this line the text would
            // come back empty.
            item.SetMask(wxLIST_MASK_TEXT);
            list->GetColumn(c, item);
            names.push_back(std::string(item.GetText().utf8_str()));
        }
        return names;
    }
    std::string Cell(int row, int column) const
    {
        return std::string(list->GetItemText(row, column).utf8_str());
    }
    // The simulator moves the pointer in screen coordinates, while GetItemRect answers in the
    // list's own. The point lies 20 pixels into the row, at half its height.
    wxPoint RowPoint(int row) const
    {
        wxRect rect;
        list->GetItemRect(row, rect);
        return list->ClientToScreen(wxPoint(rect.x + 20, rect.y + rect.height / 2));
    }
    // Adds up the widths of the columns to the left, then goes 10 pixels in and 10 down from the
    // list's corner. For column 0 the sum is 0. This holds only while the list is not scrolled
    // sideways.
    wxPoint HeaderPoint(int column) const
    {
        int x = 0;
        for (int c = 0; c < column; ++c)
            x += list->GetColumnWidth(c);
        return list->GetScreenPosition() + wxPoint(x + 10, 10);
    }

    // The toolkit's header window: the child above the rows' window.
    wxWindow* HeaderWindow() const
    {
        wxWindow* top = nullptr;
        for (wxWindow* child : list->GetChildren())
            if (!top || child->GetPosition().y < top->GetPosition().y)
                top = child;
        // With any number of children but two, the topmost one cannot be taken for the header. The
        // null result then stops the test at its assertion.
        return list->GetChildren().size() == 2 ? top : nullptr;
    }

    ListBrowserWindow* list = nullptr;
};

// The sizes are compared first, which keeps the byte comparison from running past the end of the
// smaller image. There are three bytes to a pixel, so 100 by 20 pixels compare 6000 bytes;
// transparency is not looked at.
bool SamePixels(const wxImage& a, const wxImage& b)
{
    return a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + (size_t)a.GetWidth() * a.GetHeight() * 3,
                      b.GetData());
}

TEST_F(ListViewTest, DefaultModeShowsListedFieldsThatRecordsHold)
{
    ASSERT_TRUE(list->IsShown());
    // Owner, Location, Make and HashVal have values as well but get no column in this mode.
    EXPECT_EQ(Header(), (std::vector<std::string>{"File", "Subject", "Title"}));
    ASSERT_EQ(list->GetItemCount(), 5);
    EXPECT_EQ(Cell(0, 0), "harbour.jpg");
    EXPECT_EQ(Cell(2, 2), "Caf\xc3\xa9 at noon");
    // The single byte ff becomes four visible characters: a backslash, x, F and F.
    EXPECT_EQ(Cell(3, 0), "bad\\xFF.jpg") << "a bad byte is shown, not dropped";
    // Row 1 has no title, so its cell is empty although the column exists for the sake of other
    // rows.
    EXPECT_EQ(Cell(1, 2), "");
    const std::string shot = bvtest::SaveScreenshot(frame, "list-mode-9");
    EXPECT_FALSE(bvtest::IsBlankImage(shot));
}

TEST_F(ListViewTest, ShowAllModeScreenshot)
{
    frame->SetDisplayFields(FG_SHOW_ALL, true);
    list->Present();
    const std::vector<std::string> header = Header();
    EXPECT_NE(std::find(header.begin(), header.end(), "Make"), header.end());
    EXPECT_NE(std::find(header.begin(), header.end(), "Owner"), header.end());
    // Every record holds a HashVal, so even Show All leaves some filled fields out.
    EXPECT_EQ(std::find(header.begin(), header.end(), "HashVal"), header.end());
    bvtest::Yield(3);
    const std::string shot = bvtest::SaveScreenshot(frame, "list-mode-1");
    EXPECT_FALSE(bvtest::IsBlankImage(shot));
}

TEST_F(ListViewTest, WidthsStayWithTheirFields)
{
    list->SetColumnWidth(1, 333);
    // Setting a width from code sends no drag event, so the test sends the one a person's drag
    // would end with. Column 1 is Subject, the field the width should be kept for.
    wxListEvent drag(wxEVT_LIST_COL_END_DRAG, MID_LIST);
    drag.m_col = 1;
    drag.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(drag);
    list->Redraw();
    // The second refill would show a width that the first one had put on screen but not kept.
    list->Redraw();
    EXPECT_EQ(list->GetColumnWidth(1), 333) << "kept when the rows are refilled";
    frame->SetDisplayFields(FG_SETTINGS, true);
    list->Present();
    // The width check below means something only if column 1 is still Subject under the new set of
    // columns.
    ASSERT_EQ(Header()[1], "Subject");
    EXPECT_EQ(list->GetColumnWidth(1), 333) << "kept when the field comes back";
    frame->SetSize(wxSize(700, 500));
    bvtest::Yield(3);
    EXPECT_EQ(list->GetColumnWidth(1), 333) << "kept through a resize";
}

// A column sized while the list was empty (its header only) is measured
// again once rows arrive, so a long value is not cut.
TEST_F(ListViewTest, ColumnSizedWhileEmptyWidensWhenRowsArrive)
{
    PContextState* state = gMain->context();
    state->ClearRecords(&PDBFInfo, false);
    // The settings group gives an explicit list, so Owner gets a column even with no records. In
    // the default mode an empty display would not bring it up.
    frame->SetDisplayFields(FG_SETTINGS, true);
    list->Present();
    const std::vector<std::string> header = Header();
    const int owner = std::find(header.begin(), header.end(), "Owner") - header.begin();
    // If there were no Owner column, the search would give the header's size, and the calls below
    // would ask for a column that does not exist.
    ASSERT_LT(owner, static_cast<int>(header.size()));
    DBRecord& r = state->Display().NewRecord();
    r.SetField(PDBFfile, "arezzo.jpg");
    r.SetField(PDBFowner, "Arezzo cathedral photographed at dusk");
    list->Redraw();
    bvtest::Yield(3);
    ASSERT_EQ(Cell(0, owner), "Arezzo cathedral photographed at dusk");
    // The bare text is the lower limit; whatever margin the column adds may make it wider.
    EXPECT_GE(list->GetColumnWidth(owner), list->GetTextExtent(Cell(0, owner)).x);
}

TEST_F(ListViewTest, RightClickOnAHeaderRefitsAndALeftClickNeverSorts)
{
    list->SetColumnWidth(0, 400);
    // Both the width on screen and the one kept for the field start at 400, so the refit has to
    // replace both, and the two must agree afterwards.
    list->columns().SetWidth(PDBFfile, 400);
    wxUIActionSimulator sim;
    sim.MouseMove(HeaderPoint(0));
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    bvtest::Yield(5);
    EXPECT_LT(list->GetColumnWidth(0), 400);
    EXPECT_EQ(list->columns().Width(PDBFfile), list->GetColumnWidth(0));

    sim.MouseMove(HeaderPoint(0));
    sim.MouseClick();
    bvtest::Yield(5);
    // The records were not added in alphabetical order. Sorting by file would put alps.jpg first,
    // or zoo.jpg if reversed, so either direction would show here.
    EXPECT_EQ(Cell(0, 0), "harbour.jpg");
    EXPECT_EQ(Cell(1, 0), "alps.jpg");
}

TEST_F(ListViewTest, ClicksWithShiftAndCommandSelectRecords)
{
    wxUIActionSimulator sim;
    sim.MouseMove(RowPoint(1));
    sim.MouseClick();
    bvtest::Yield(5);
    PContextState* state = gMain->context();
    EXPECT_EQ(state->TotalSelected(), 1);
    EXPECT_TRUE(state->IsSelected(1));
    EXPECT_TRUE(frame->GetMenuBar()->IsEnabled(MID_OPEN_IMAGE)) << "the frame's items follow";

    // Row 1 is the anchor of the range: a shift click on row 3 selects rows 1, 2 and 3.
    sim.MouseMove(RowPoint(3));
    sim.KeyDown(WXK_SHIFT);
    sim.MouseClick();
    // The key must be let go again, or the clicks that follow would still count as shift clicks.
    sim.KeyUp(WXK_SHIFT);
    bvtest::Yield(5);
    EXPECT_EQ(state->TotalSelected(), 3);
    EXPECT_TRUE(state->IsSelected(2));

    // Command takes one row out of the range and leaves the others, so rows 1 and 3 remain. The
    // list and the context must both count two.
    sim.MouseMove(RowPoint(2));
    sim.KeyDown(WXK_CONTROL);
    sim.MouseClick();
    sim.KeyUp(WXK_CONTROL);
    bvtest::Yield(5);
    EXPECT_FALSE(state->IsSelected(2));
    EXPECT_EQ(state->TotalSelected(), 2);
    EXPECT_EQ(list->GetSelectedItemCount(), 2);
}

// The toolkit clears the other rows of a plain click without an event
// for each; the context loses them all the same.
TEST_F(ListViewTest, APlainClickAfterSelectAllKeepsOnlyItsRow)
{
    // The frame's call selects in the list and in the context, unlike the list's own SelectAll.
    // Both counts are checked before the click, so that the drop to one is real.
    frame->SelectAll();
    PContextState* state = gMain->context();
    ASSERT_EQ(state->TotalSelected(), 5);
    ASSERT_EQ(list->GetSelectedItemCount(), 5);
    wxUIActionSimulator sim;
    sim.MouseMove(RowPoint(3));
    sim.MouseClick();
    bvtest::Yield(5);
    EXPECT_EQ(state->TotalSelected(), 1);
    EXPECT_TRUE(state->IsSelected(3));
    EXPECT_EQ(list->GetSelectedItemCount(), 1);
}

// X buttons 6 and 7 are the sideways wheel; the toolkit's simulator has
// none. The header painted after the wheel must be the one painted anew.
TEST_F(ListViewTest, SidewaysWheelKeepsTheHeaderOverItsColumns)
{
    frame->SetDisplayFields(FG_SHOW_ALL, true);
    list->Present();
    // Widens every column until the whole set cannot fit. The assertion below confirms it, since
    // without room to scroll the wheel would move nothing.
    for (int c = 0; c < list->GetColumnCount(); ++c)
        list->SetColumnWidth(c, 260);
    bvtest::Yield(5);
    wxWindow* header = HeaderWindow();
    ASSERT_NE(header, nullptr);
    ASSERT_GT(list->GetScrollRange(wxHORIZONTAL), list->GetScrollThumb(wxHORIZONTAL))
        << "the columns are wider than the list";
    wxUIActionSimulator sim;
    // X delivers a button press to the window under the pointer, so the pointer has to rest on a
    // row before the wheel turns.
    sim.MouseMove(RowPoint(1));
    bvtest::Yield(5);
    struct Step {
        const char* button;
        int clicks;
        const char* why;
    } steps[] = {{"7", 1, "one step right"},
                 {"7", 3, "three steps right"},
                 {"6", 1, "one step back left"}};
    // Each step is compared with the position after the step before it, and not with the start:
    // one click right, three more, then one back.
    int before = list->GetScrollPos(wxHORIZONTAL);
    for (const Step& step : steps) {
        std::string err;
        ASSERT_EQ(bvtest::RunTool({"xdotool", "click", "--repeat", std::to_string(step.clicks),
                                   "--delay", "30", step.button},
                                  nullptr, &err),
                  0)
            << "xdotool: " << err;
        // The clicks come from another process, so the loop is given more turns here than after a
        // simulated click.
        bvtest::Yield(20);
        const int now = list->GetScrollPos(wxHORIZONTAL);
        EXPECT_NE(now, before) << step.why << ": the rows scrolled";
        before = now;
        // The header must be captured before the refresh. Taken afterwards, both pictures would
        // show the fresh painting and a header left behind by the scrolling would go unnoticed.
        const wxImage shown = bvtest::ShownPixels(header);
        header->Refresh();
        header->Update();
        bvtest::Yield(5);
        EXPECT_TRUE(SamePixels(shown, bvtest::ShownPixels(header))) << step.why;
    }
    bvtest::SaveScreenshot(frame, "list-wheel-sideways");
}

// These are the list's own methods, which change rows but not the context. Inverting a full
// selection empties it and the last SelectAll fills it again, so the list ends with five rows
// while the context stays at none.
TEST_F(ListViewTest, ProgramsOwnSelectionDoesNotEcho)
{
    PContextState* state = gMain->context();
    list->Select(0, true);
    list->SelectAll();
    list->SelectInverse();
    list->SelectAll();
    bvtest::Yield(3);
    EXPECT_EQ(list->GetSelectedItemCount(), 5);
    EXPECT_EQ(state->TotalSelected(), 0);
    list->SelectNone();
    EXPECT_EQ(state->TotalSelected(), 0);
    for (int r = 0; r < 5; ++r)
        EXPECT_FALSE(list->Ignore(r)) << "no event left pending for row " << r;
}

TEST_F(ListViewTest, SelectionWhileHiddenDoesNotReachTheContext)
{
    // The list is hidden first, and the assertion makes sure of it. The same change of state in a
    // visible list would stand for a person's selection.
    frame->set_thumb_view();
    gMain->SetThumbSize(TSD_MEDIUM, false);
    ASSERT_FALSE(list->IsShown());
    list->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    EXPECT_EQ(gMain->context()->TotalSelected(), 0);
}

// The other direction: the context changes first, and selection_sync then brings the rows into
// line. The context still counts two afterwards, so the sync did not feed back into it.
TEST_F(ListViewTest, SelectionSyncFollowsTheContext)
{
    gMain->context()->Select(0, true);
    gMain->context()->Select(4, true);
    list->selection_sync();
    EXPECT_EQ(list->GetSelectedItemCount(), 2);
    EXPECT_EQ(list->GetItemState(4, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
    EXPECT_EQ(gMain->context()->TotalSelected(), 2);
}

} // namespace

namespace {

TEST_F(ListViewTest, AListedFieldTheTableLacksGetsNoColumn)
{
    list->columns().ClearDisplayFields();
    ASSERT_TRUE(list->columns().AddDisplayField(PDBFfile, nullptr));
    ASSERT_TRUE(list->columns().AddDisplayField(100, nullptr)) << "no catalog bounds it";
    ASSERT_TRUE(list->columns().AddDisplayField(PDBFsubject, nullptr));
    list->Present();
    // Field 100 is in the list of columns but not in the table, so it is passed over and Subject
    // moves up from position 2 to 1. The cells have to move with the headers, which the next line
    // checks.
    EXPECT_EQ(Header(), (std::vector<std::string>{"File", "Subject"}));
    EXPECT_EQ(Cell(0, 1), "Sea");
}

} // namespace

namespace {

// A plain click on a row leaves that row alone selected, in the list and
// in the context, whatever selected the row before it: a click, the
// program, a range, a key with Ctrl, or a row selected twice.
TEST_F(ListViewTest, APlainClickReplacesTheSelectionWhateverCameBefore)
{
    wxUIActionSimulator sim;
    PContextState* state = gMain->context();
    // Apart by more than the toolkit's double-click time: a double click
    // opens the picture.
    auto click = [&](int row) {
        wxMilliSleep(600);
        sim.MouseMove(RowPoint(row));
        sim.MouseClick();
        bvtest::Yield(5);
    };
    // Each entry names one way of selecting and carries it out. The names appear in the failure
    // message, through the trace in the loop.
    const struct {
        const char* before;
        std::function<void()> select;
    } rows[] = {
        {"a click", [&] { click(1); }},
        {"the program", [&] {
             // The program's way changes the context first and then has the frame carry the
             // selection over to the rows.
             state->Select(1, true);
             frame->select_gui_update(true);
             bvtest::Yield(3);
         }},
        {"a click then a Ctrl key", [&] {
             click(1);
             sim.Char('c', wxMOD_CONTROL);
             bvtest::Yield(5);
         }},
        {"a Shift range", [&] {
             // Selects rows 0 to 2. Row 3 lies outside the range, so the click that follows must
             // drop three rows and add one.
             click(0);
             sim.MouseMove(RowPoint(2));
             sim.KeyDown(WXK_SHIFT);
             sim.MouseClick();
             sim.KeyUp(WXK_SHIFT);
             bvtest::Yield(5);
         }},
        {"a click on the row clicked next", [&] { click(3); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.before);
        // Clears what the case before left selected, so each way of selecting starts from nothing.
        frame->SelectNone();
        bvtest::Yield(3);
        r.select();
        // A case that selected nothing would pass the checks below without testing anything, so it
        // stops here.
        ASSERT_GE(state->TotalSelected(), 1);
        // In the last case row 3 is already selected, and a second plain click must keep it
        // selected and not switch it off.
        click(3);
        EXPECT_EQ(state->TotalSelected(), 1);
        EXPECT_TRUE(state->IsSelected(3));
        EXPECT_EQ(list->GetSelectedItemCount(), 1);
    }
}

} // namespace

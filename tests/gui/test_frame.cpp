// The main frame as the controller and a person meet it: its controls,
// ids and first states, the menu bar against its table, the sort and
// thumbnail-size controls, the message line (echo, flash, label texts),
// folder activation and what destruction unbinds.

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirctrl.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/stockitem.h>
#include <wx/treectrl.h>

#include "brevantoria_frame.h"
#include "browser_window.h"
#include "listbrowserwindow.h"
#include "bv_select.h"
#include "imgreader.h"
#include "mainids.h"
#include "menustate.h"
#include "pmainw.h"
#include "preference.h"
#include "support/framefixture.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"
#include "support/wxtestapp.h"

namespace {

// Without the port doubles: the frame meets the real viewer, exchange and
// asking ports.
class FrameTest : public bvtest::FrameFixture {
protected:
    // ControlsCarryTheirIdsAndFirstStates checks a size derived from this one, 900 by 600 plus the
    // pixel of height that set-up adds. Change the two together.
    FrameTest() : FrameFixture(wxSize(900, 600), false) {}
};

// ---------------------------------------------------------------- layout

TEST_F(FrameTest, ControlsCarryTheirIdsAndFirstStates)
{
    EXPECT_EQ(gMainWindow, static_cast<MainFrameOps*>(frame));
    EXPECT_EQ(frame->GetId(), MID_FRAME);
    EXPECT_EQ(frame->GetName(), "frame");
    EXPECT_EQ(frame->GetSize(), wxSize(900, 601)) << "set-up adds a pixel of height";
    ASSERT_EQ(frame->GetIcons().GetIconCount(), 1u);
    EXPECT_EQ(frame->GetIcons().GetIconByIndex(0).GetSize(), wxSize(16, 16));

    // wxDynamicCast gives null both for a missing window and for one of another class, so the null
    // check that follows covers the id and the type at once.
    auto* splitter = wxDynamicCast(frame->FindWindow(MID_SPLITTER), wxSplitterWindow);
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->GetSplitMode(), wxSPLIT_VERTICAL);
    EXPECT_EQ(splitter->GetMinimumPaneSize(), 25);
    EXPECT_EQ(splitter->GetSashPosition(), 250);

    wxNotebook* book = frame->notebook();
    EXPECT_EQ(book->GetId(), MID_NOTEBOOK);
    EXPECT_TRUE(book->HasFlag(wxNB_RIGHT));
    const char* pages[] = {"Folder", "Timeline", "Subject", "Album", "Keyword", "Owner"};
    // Asserted rather than expected: the loop below asks the notebook for a text at each index of
    // the array, which must not run past the real pages.
    ASSERT_EQ(book->GetPageCount(), WXSIZEOF(pages));
    for (size_t i = 0; i < WXSIZEOF(pages); ++i)
        EXPECT_EQ(book->GetPageText(i), pages[i]);
    EXPECT_EQ(frame->folderControl()->GetId(), MID_FOLDER_CTRL);
    EXPECT_EQ(frame->folderControl()->GetTreeCtrl()->GetId(), MID_FOLDER_TREE);
    EXPECT_TRUE(frame->timeline()->HasFlag(wxTR_MULTIPLE | wxTR_HIDE_ROOT));

    const int lists[] = {MID_SUBJECT_LIST, MID_ALBUM_LIST, MID_KEYWORD_LIST, MID_OWNER_LIST};
    for (int id : lists) {
        auto* box = wxDynamicCast(frame->FindWindow(id), wxListBox);
        ASSERT_NE(box, nullptr) << id;
        EXPECT_TRUE(box->HasFlag(wxLB_SORT | wxLB_EXTENDED)) << id;
        EXPECT_EQ(box->GetCount(), 0u) << id;
    }

    auto* add = wxDynamicCast(frame->FindWindow(ID_ADD_TO_CATALOG), wxButton);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->GetLabel(), "Add");
    EXPECT_FALSE(add->IsEnabled());
    EXPECT_EQ(add->GetToolTipText(), "Add images to catalog");
    EXPECT_NE(wxDynamicCast(frame->FindWindow(MID_SHOW_INFO), wxBitmapButton), nullptr);
    EXPECT_EQ(frame->modeLabel()->GetLabel(), "");
    EXPECT_EQ(Message(), "");

    // The choice starts on its third entry. The order that SetSortOptions and
    // SortOrderFieldOfEachChoice rely on is Hand 0, Date 1, File 2, Title 3, Subject 4, Owner 5,
    // and it is Hand that would disable the reverse box.
    EXPECT_EQ(frame->sortChoice()->GetStringSelection(), "File");
    EXPECT_EQ(frame->sortChoice()->GetCount(), 6u);
    EXPECT_FALSE(frame->reverseBox()->GetValue());
    EXPECT_TRUE(frame->reverseBox()->IsEnabled());

    EXPECT_EQ(frame->grid()->GetId(), MID_GRID);
    EXPECT_TRUE(frame->grid()->IsShown());
    EXPECT_EQ(frame->list()->GetId(), MID_LIST);
    // The grid and the list are two views of which one is shown at a time;
    // ListAndThumbViewSwapTheBrowsers checks the swap.
    EXPECT_FALSE(frame->list()->IsShown());
    EXPECT_TRUE(frame->list()->HasFlag(wxLC_REPORT | wxLC_HRULES));
    ASSERT_NE(frame->GetStatusBar(), nullptr);
    EXPECT_EQ(frame->GetStatusBar()->GetId(), MID_STATUS_BAR);
    EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 2);
}

TEST_F(FrameTest, SetUpBindsTheSelectorsAndTheSetMenus)
{
    EXPECT_NE(gContext.folder_tab().tree(), nullptr);
    EXPECT_EQ(gSetMenus, &frame->setMenus());
    EXPECT_TRUE(frame->setMenus().subject.has_menu(
        frame->setMenu()->FindItem(MID_SET_SUBJECT)->GetSubMenu()));
    EXPECT_TRUE(frame->setMenus().other.has_menu(
        frame->setMenu()->FindItem(MID_SET_OTHER)->GetSubMenu()));
}

TEST_F(FrameTest, FirstRunScreenshot)
{
    const std::string shot = bvtest::SaveScreenshot(frame, "frame-first-run");
    ASSERT_FALSE(shot.empty());
    EXPECT_FALSE(bvtest::IsBlankImage(shot));
}

// ---------------------------------------------------------------- menus

struct ShownRow {
    MenuRowKind kind;
    // Zero on separator, menu and end rows. Both lists of MenuBarFollowsTheTable must use the same
    // filler, or equal bars would compare as different.
    int id;
    std::string label;
    bool enabled;
    bool checked;
    std::string help;
};

// Takes the place of the frame when the selection rules run: it keeps what they would enable
// instead of touching a control. The menu test can then ask the rules themselves for the expected
// states and needs no second copy of them.
class FirstStates : public CommandStateOps {
public:
    void EnableItem(int id, bool on) override { items[id] = on; }
    void EnableButton(int, bool) override {}
    // Holds just the ids the rules spoke about. An id that is absent keeps the state its table row
    // gives, which is why the test looks it up with count before reading it.
    std::map<int, bool> items;
};

// The bar as rows in the table's shape; the Set menu bindings' own items
// (ids from 29100) are left out.
void CollectRows(wxMenu* menu, std::vector<ShownRow>* rows)
{
    // Walks one menu depth first and appends to the same flat list, calling itself for a submenu.
    // Order matters inside the loop: separators are dealt with before the kind is worked out, and
    // a submenu overrides the kind chosen just above it.
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->GetId() >= 29100 && item->GetId() < 30000)
            continue;
        // The checked state is asked only of a checkable item, since && stops at the first false;
        // other items count as unchecked.
        ShownRow row{MR_ITEM, item->GetId(), std::string(item->GetItemLabel().utf8_str()),
                     item->IsEnabled(), item->IsCheckable() && item->IsChecked(),
                     std::string(item->GetHelp().utf8_str())};
        if (item->IsSeparator()) {
            rows->push_back({MR_SEPARATOR, 0, "", true, false, ""});
            continue;
        }
        if (item->IsCheckable())
            row.kind = MR_CHECK;
        if (item->IsSubMenu()) {
            row.kind = MR_SUBMENU;
            rows->push_back(row);
            CollectRows(item->GetSubMenu(), rows);
            // The end row keeps the nesting visible in a flat list. An item that slipped out of
            // its submenu would land on the other side of this row and the comparison would fail.
            rows->push_back({MR_END, 0, "", true, false, ""});
            continue;
        }
        rows->push_back(row);
    }
}

// Turns the live bar and the static table into two lists of the same shape, then compares them row
// by row. The table's list is first corrected for what set-up changes at run time: rows removed, a
// row added, and enabled states replaced by the selection rules.
TEST_F(FrameTest, MenuBarFollowsTheTable)
{
    std::vector<ShownRow> shown;
    wxMenuBar* bar = frame->GetMenuBar();
    for (size_t m = 0; m < bar->GetMenuCount(); ++m) {
        shown.push_back({MR_MENU, 0, std::string(bar->GetMenuLabel(m).utf8_str()), true, false,
                         ""});
        CollectRows(bar->GetMenu(m), &shown);
    }
    std::vector<ShownRow> expected;
    for (int i = 0; i < kMainMenuRowCount; ++i) {
        const MenuRow& r = kMainMenuRows[i];
        std::string label = r.label ? r.label : "";
        // An item without a label in the table is a stock one. Its text is asked for with mnemonic
        // and accelerator because CollectRows reads GetItemLabel, which returns both.
        if (!r.label && r.kind == MR_ITEM)
            label = std::string(wxGetStockLabel(r.id, wxSTOCK_WITH_MNEMONIC |
                                                          wxSTOCK_WITH_ACCELERATOR).utf8_str());
        // Separators and end rows get id 0 and an empty label here to match the fixed rows that
        // CollectRows pushes for them, whatever the table holds in those columns.
        expected.push_back({r.kind, r.kind == MR_SEPARATOR || r.kind >= MR_END ? 0 : r.id,
                            r.kind == MR_SEPARATOR || r.kind == MR_END ? "" : label, r.enabled,
                            r.checked, r.help ? r.help : ""});
    }
    // Set-up fills Switch Catalog from the recent-catalog setting, empty
    // here: its five items and the separator under them are taken out.
    for (size_t k = 0; k < expected.size(); ++k) {
        if (expected[k].id != MID_CATALOG_4)
            continue;
        // Six rows go, from k - 4 up to and including k + 1. Were the item found at k = 10, rows 6
        // to 10 would be the catalogs and row 11 the separator. The loop must stop after this, as
        // the rows behind have moved up.
        expected.erase(expected.begin() + k - 4, expected.begin() + k + 2);
        break;
    }
    // "Page Margins..." three items from the end of File, before Print Index.
    size_t at = 0;
    // Stops on the Print Index row, so the insert puts the new row in front of it. Were that row
    // absent, the new one would go to the end and the comparison below would show the difference.
    while (at < expected.size() && expected[at].id != MID_PRINT_INDEX)
        ++at;
    expected.insert(expected.begin() + at,
                    {MR_ITEM, MID_PAGE_MARGINS, kPageMarginsLabel, true, false, ""});

    // Set-up ends with the selection rules for nothing selected.
    FirstStates firstStates;
    // Runs the real rules with an empty selection and records their answers. This comes after the
    // rows are removed and inserted, so the loop below also corrects the inserted row if the rules
    // name it.
    ApplySelectionState(firstStates, nullptr, SelectionState());
    for (ShownRow& row : expected)
        if (firstStates.items.count(row.id))
            row.enabled = firstStates.items[row.id];

    // Both lists are read with one index below, so unequal lengths must end the test here.
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + " " + expected[i].label);
        EXPECT_EQ(shown[i].kind, expected[i].kind);
        EXPECT_EQ(shown[i].id, expected[i].id);
        // An item whose expected label is empty is compared by kind, id and states only, while a
        // top menu's label is compared even when empty.
        if (expected[i].kind == MR_MENU || !expected[i].label.empty()) {
            EXPECT_EQ(shown[i].label, expected[i].label);
        }
        EXPECT_EQ(shown[i].enabled, expected[i].enabled);
        EXPECT_EQ(shown[i].checked, expected[i].checked);
        if (!expected[i].help.empty()) { // stock items bring the toolkit's
            EXPECT_EQ(shown[i].help, expected[i].help);
        }
    }
}

TEST_F(FrameTest, StockItemsTakeTheToolkitsLabels)
{
    for (int id : {MID_CUT, MID_COPY, MID_PASTE, MID_PREFERENCES}) {
        ASSERT_NE(Item(id), nullptr) << id;
        // GetItemLabelText drops the mnemonic mark and the accelerator, so the toolkit's label is
        // asked for without either.
        EXPECT_EQ(Item(id)->GetItemLabelText(), wxGetStockLabel(id, wxSTOCK_NOFLAGS)) << id;
    }
}

TEST_F(FrameTest, RepeatSetKeepsItsKeyWhenRelabelled)
{
    frame->recent_setting_sync("Repeat Subject", true);
    // The caller passes no key, yet the label must still end in one. GetItemLabel is used because
    // it returns the text after the tab too, so a lost shortcut would show here.
    EXPECT_EQ(Item(ID_REPEAT_SET)->GetItemLabel(), "Repeat Subject\tCtrl-Y");
    EXPECT_TRUE(Item(ID_REPEAT_SET)->IsEnabled());
    frame->recent_setting_sync("R&D", false);
    EXPECT_EQ(Item(ID_REPEAT_SET)->GetItemLabel(), "R&D\tCtrl-Y");
    EXPECT_FALSE(Item(ID_REPEAT_SET)->IsEnabled());
}

TEST_F(FrameTest, PortRelabelsAndEnablesItemsAndButtons)
{
    // Text without a tab keeps the key the item already has. Text that brings its own tab and key,
    // as in the Redo call below, is taken whole and gets no second key.
    frame->SetMenuItem(ID_UNDO, "Undo Set", true);
    EXPECT_EQ(Item(ID_UNDO)->GetItemLabel(), "Undo Set\tCtrl-Z");
    EXPECT_TRUE(Item(ID_UNDO)->IsEnabled());
    frame->SetMenuItem(ID_REDO, "Redo Add\tShift-Ctrl-Z", false);
    EXPECT_EQ(Item(ID_REDO)->GetItemLabel(), "Redo Add\tShift-Ctrl-Z");
    EXPECT_FALSE(Item(ID_REDO)->IsEnabled());
    frame->SetMenuItem(12345, "nothing", true); // no such item: nothing

    // Goes through the controller instead of calling the frame, so this also shows that the
    // controller's undo state reaches the menu item.
    gMain->SetUndoable(false);
    EXPECT_TRUE(Item(ID_UNDO)->GetItemLabel().StartsWith("Can't Undo"));
    EXPECT_FALSE(Item(ID_UNDO)->IsEnabled());

    // Each id belongs both to a menu item and to a button, and one EnableCommand call must change
    // the two together. The list's type is spelled out so that each id converts to int; a bare
    // braced list would need them to share one type.
    for (int id : std::initializer_list<int>{ID_ADD_TO_CATALOG, MID_SHOW_INFO}) {
        frame->EnableCommand(id, true);
        EXPECT_TRUE(Item(id)->IsEnabled()) << id;
        EXPECT_TRUE(frame->FindWindow(id)->IsEnabled()) << id;
        frame->EnableCommand(id, false);
        EXPECT_FALSE(Item(id)->IsEnabled()) << id;
        EXPECT_FALSE(frame->FindWindow(id)->IsEnabled()) << id;
    }
}

TEST_F(FrameTest, ToolRowButtonsRunTheirMenuCommands)
{
    // A writable catalog, one record shown and none selected: both
    // commands answer that the selection is empty.
    ASSERT_TRUE(gMain->OpenCatalog(File("c.qvc").c_str()));
    gMain->context()->Display().NewRecord();
    for (int id : std::initializer_list<int>{ID_ADD_TO_CATALOG, MID_SHOW_INFO}) {
        // Overwrites the line in each round. Without it the second button would pass on the text
        // the first one left behind.
        frame->ShowMessage("before", false);
        wxWindow* button = frame->FindWindow(id);
        ASSERT_NE(button, nullptr) << id;
        button->Enable();
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(button);
        // A button event is a command event, so from the button it climbs through the parent
        // windows until something handles it. The test therefore holds wherever in that chain the
        // handler is bound.
        button->ProcessWindowEvent(click);
        EXPECT_EQ(Message(), "Selection is empty") << id;
    }
}

TEST_F(FrameTest, StatusFieldZeroCarriesTheRoutersText)
{
    frame->ShowStatus("Disk\tfull");
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Disk full");
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "");
}

// An old failure's line goes when the next command runs; the command's
// own failure stays.
TEST_F(FrameTest, TheNextCommandClearsAnEarlierStatusLine)
{
    // The old line has to be in place before the click. An empty field at the end then shows that
    // running the command removed it.
    frame->ShowStatus("x.jpg: cannot find image");
    wxCommandEvent info(wxEVT_BUTTON, MID_SHOW_INFO);
    frame->FindWindow(MID_SHOW_INFO)->Enable();
    info.SetEventObject(frame->FindWindow(MID_SHOW_INFO));
    frame->FindWindow(MID_SHOW_INFO)->ProcessWindowEvent(info);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "");
}

// ---------------------------------------------------------------- sort controls

TEST_F(FrameTest, SetSortOptions)
{
    const struct {
        int index;
        bool reverse;
        const char* shown;
        bool checked;
        bool enabled;
    } cases[] = {
        {3, true, "Title", true, true},
        {1, false, "Date", false, true},
        {0, true, "Hand", false, false},   // Hand never sorts in reverse
        {7, true, "Hand", false, false},   // out of range: Hand
        {-1, true, "Hand", false, false},
        {5, true, "Owner", true, true},
    };
    // The frame is not reset between cases, so each also tests the step from the one before: Date
    // must clear the tick that Title set, and Owner must enable the box that Hand disabled.
    for (const auto& c : cases) {
        frame->set_sort_options(c.index, c.reverse);
        EXPECT_EQ(frame->sortChoice()->GetStringSelection(), c.shown) << c.index;
        EXPECT_EQ(frame->sort_reverse(), c.checked) << c.index;
        EXPECT_EQ(frame->reverseBox()->IsEnabled(), c.enabled) << c.index;
    }
}

TEST_F(FrameTest, SortOrderFieldOfEachChoice)
{
    // Entry 0 is a filler, as the loop starts at 1. Hand is tested apart because asking for its
    // field has a side effect on the display.
    const int fields[] = {-1, PDBFcapdate, PDBFfile, PDBFtitle, PDBFsubject, PDBFowner};
    for (int i = 1; i < 6; ++i) {
        frame->sortChoice()->SetSelection(i);
        EXPECT_EQ(frame->sort_order_field(), fields[i]) << i;
    }
    DBFieldSort& keys = gMain->context()->Display().SortOrder();
    // Gives the display a key to lose. Selecting Hand from code sends no event, so it is the
    // sort_order_field call below that clears the keys, not the selection.
    keys.AddSort(PDBFtitle, false);
    frame->sortChoice()->SetSelection(0);
    EXPECT_EQ(frame->sort_order_field(), -1);
    EXPECT_EQ(keys.GetSort(0), -1) << "Hand clears the display's sort keys";
    // With nothing selected, sort_order answers 0 and also puts the choice on Hand. The label is
    // therefore checked after that call.
    frame->sortChoice()->SetSelection(wxNOT_FOUND);
    EXPECT_EQ(frame->sort_order(), 0);
    EXPECT_EQ(frame->sortChoice()->GetStringSelection(), "Hand");
}

TEST_F(FrameTest, ChoosingHandDisablesReverseAndAnotherOrderEnablesIt)
{
    // Ticked first so that choosing Hand has something to clear.
    frame->reverseBox()->SetValue(true);
    frame->sortChoice()->SetSelection(0);
    // SetSelection sends no event by itself, so the one a person's choice would cause is built by
    // hand. Its number agrees with the selection made just before.
    wxCommandEvent hand(wxEVT_CHOICE, MID_SORT_CHOICE);
    hand.SetInt(0);
    frame->sortChoice()->GetEventHandler()->ProcessEvent(hand);
    EXPECT_FALSE(frame->reverseBox()->GetValue());
    EXPECT_FALSE(frame->reverseBox()->IsEnabled());

    frame->sortChoice()->SetSelection(1);
    wxCommandEvent date(wxEVT_CHOICE, MID_SORT_CHOICE);
    date.SetInt(1);
    frame->sortChoice()->GetEventHandler()->ProcessEvent(date);
    EXPECT_TRUE(frame->reverseBox()->IsEnabled());
    // Leaving Hand enables the box but does not bring back the tick that Hand removed.
    EXPECT_FALSE(frame->reverseBox()->GetValue());
}

// ---------------------------------------------------------------- thumbnail sizes

TEST_F(FrameTest, MediumThumbsCheckedAtFirst)
{
    EXPECT_TRUE(Item(MID_MEDIUM_THUMBS)->IsChecked());
    EXPECT_FALSE(Item(MID_LARGE_THUMBS)->IsChecked());
}

TEST_F(FrameTest, ThumbSizeChecksFollowTheDenominator)
{
    const int ids[] = {MID_PREVIEW, MID_LARGE_THUMBS, MID_MEDIUM_THUMBS, MID_SMALL_THUMBS};
    const struct {
        int denom;
        int checked; // index into ids, -1: none
    } cases[] = {{1, 0}, {2, 1}, {8, 3}, {4, 2}, {0, -1}, {3, -1}, {16, -1}};
    // No reset between cases here either: the 0 that follows 4 shows that an unknown denominator
    // takes away the check of the size before it. Of the values tried, 1, 2, 4 and 8 have an item.
    for (const auto& c : cases) {
        frame->UpdateThumbSizeButtons(c.denom);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(Item(ids[k])->IsChecked(), k == c.checked)
                << "denominator " << c.denom << ", item " << ids[k];
    }
}

TEST_F(FrameTest, ListAndThumbViewSwapTheBrowsers)
{
    // Gives the menu a checked size, so that the loop below can show the list view removing it.
    frame->UpdateThumbSizeButtons(2);
    frame->set_list_view();
    EXPECT_FALSE(frame->grid()->IsShown());
    EXPECT_TRUE(frame->list()->IsShown());
    for (int id : {MID_PREVIEW, MID_LARGE_THUMBS, MID_MEDIUM_THUMBS, MID_SMALL_THUMBS})
        EXPECT_FALSE(Item(id)->IsChecked()) << id;
    frame->set_thumb_view();
    EXPECT_TRUE(frame->grid()->IsShown());
    EXPECT_FALSE(frame->list()->IsShown());
}

TEST_F(FrameTest, ChoosingTheShownSizeAgainShowsTheList)
{
    // Medium is the checked size from the start. Asking for it again with false must leave the
    // thumbnails up; the same call with true is what switches to the list.
    gMain->SetThumbSize(TSD_MEDIUM, false);
    EXPECT_TRUE(Item(MID_MEDIUM_THUMBS)->IsChecked());
    gMain->SetThumbSize(TSD_MEDIUM, true);
    EXPECT_TRUE(frame->list()->IsShown());
    EXPECT_FALSE(Item(MID_MEDIUM_THUMBS)->IsChecked());
}

// ---------------------------------------------------------------- message line

TEST_F(FrameTest, EchoAction)
{
    bvtest::MessageCapture msgs;
    frame->ShowMessage("before", false);
    // An empty verb is a request to say nothing: the label keeps its text and no message is
    // reported.
    frame->EchoAction("", 3);
    EXPECT_EQ(Message(), "before");
    EXPECT_EQ(msgs.Size(), 0u);

    const struct {
        const char* verb;
        int n;
        const char* text;
    } cases[] = {
        {"Added", 1, "Added 1 record"},
        {"Added", 0, "Added 0 records"},
        {"Set", 12, "Set 12 records"},
        {"100%", 2, "100% 2 records"}, // never a format
    };
    for (const auto& c : cases) {
        // Emptied for each case so that Has cannot be satisfied by a message from an earlier one.
        msgs.Clear();
        frame->EchoAction(c.verb, c.n);
        EXPECT_EQ(Message(), c.text);
        EXPECT_TRUE(msgs.Has(DMCinfo, c.text)) << c.text;
    }
}

TEST_F(FrameTest, LabelsShowTextsAsTheyAre)
{
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"R&D", "R&D"},
        {"50% %s %n", "50% %s %n"},
        {"tab\there\nline\x7f", "tab here line "},
    };
    for (const auto& c : cases) {
        frame->ShowMode(c.text);
        // GetLabelText removes mnemonic marks, so "R&D" comes back whole only if the frame escaped
        // the ampersand. In the last case the tab, the newline and the byte 0x7f each become one
        // space, which leaves a trailing space.
        EXPECT_EQ(frame->modeLabel()->GetLabelText(), c.shown);
        frame->ShowMessage(c.text, false);
        EXPECT_EQ(Message(), c.shown);
    }
}

// The flash's clock: records each pause asked for and what the label
// showed then; the test fires the timer when it chooses.
struct FlashRecord {
    // Static, like the rest of the struct, because gFlashSchedule is a plain function pointer and
    // can carry no object. The values thus outlive a test, and FlashTest::SetUp has to clear them.
    static std::vector<int> pauses;
    static std::vector<std::string> shown;
    static Brevantoria_Frame* frame;
    // The timer whose pause was asked for and has not passed yet, or null. It is only borrowed
    // from the caller of Schedule.
    static wxTimer* due;
    static void Schedule(wxTimer& timer, int ms)
    {
        // The timer is noted but never started, so no real time passes and the flash moves on only
        // when a test calls Fire.
        pauses.push_back(ms);
        shown.push_back(std::string(frame->messageLabel()->GetLabelText().utf8_str()));
        due = &timer;
    }
    // Lets the pause asked for last pass; false when none is waiting.
    static bool Fire()
    {
        wxTimer* timer = due;
        // Cleared before Notify, because the tick may ask for the next pause and set due again.
        // Clearing it afterwards would drop that pause and RunFlash would stop early.
        due = nullptr;
        if (timer)
            timer->Notify();
        return timer != nullptr;
    }
};
std::vector<int> FlashRecord::pauses;
std::vector<std::string> FlashRecord::shown;
Brevantoria_Frame* FlashRecord::frame = nullptr;
wxTimer* FlashRecord::due = nullptr;

class FlashTest : public FrameTest {
protected:
    void SetUp() override
    {
        // Must come first, since the frame that FlashRecord points to is taken from the fixture
        // here.
        FrameTest::SetUp();
        FlashRecord::pauses.clear();
        FlashRecord::shown.clear();
        FlashRecord::frame = frame;
        FlashRecord::due = nullptr;
        savedSchedule = gFlashSchedule;
        gFlashSchedule = FlashRecord::Schedule;
        savedDone = dmessage_class_done[DMCwarning];
        savedRecord = dmessage_record[DMCwarning];
    }
    void TearDown() override
    {
        // The clock and the warning's state are global, so they are put back before the fixture's
        // own end; the tests that follow must not meet the recording clock.
        gFlashSchedule = savedSchedule;
        dmessage_class_done[DMCwarning] = savedDone;
        dmessage_record[DMCwarning] = savedRecord;
        FrameTest::TearDown();
    }
    // A warning was reported and no alert box shown for it.
    void UnalertedWarning(const char* text)
    {
        dmessage_last_class = DMCwarning;
        // Only the pointer is stored, so the text must live until TearDown restores the old one.
        // The tests pass string literals.
        dmessage_record[DMCwarning] = text;
        // Kept and logged, but without DMFalert. That missing flag is what makes the next message
        // flash; NoFlashWhenBusyAlertedOrOnlyInfo adds it and gets no flash.
        dmessage_class_done[DMCwarning] = DMFkeep | DMFlog;
    }
    int Total() const
    {
        int sum = 0;
        for (int ms : FlashRecord::pauses)
            sum += ms;
        return sum;
    }

    // Fires the flash's timer until it stops asking; the number fired.
    int RunFlash()
    {
        int fired = 0;
        // The limit turns a flash that never ends into a wrong count instead of a test that hangs.
        while (fired < 100 && FlashRecord::Fire())
            ++fired;
        return fired;
    }

    void (*savedSchedule)(wxTimer&, int) = nullptr;
    int savedDone = 0;
    const char* savedRecord = nullptr;
};

TEST_F(FlashTest, UnalertedWarningFlashesSixTimesFirst)
{
    UnalertedWarning("Disk nearly full");
    frame->ShowMessage("Loaded", false);
    // The call returns at once: the first blank is up and one pause asked.
    EXPECT_EQ(FlashRecord::pauses, std::vector<int>{100});
    EXPECT_EQ(Message(), "");
    // ShowMessage asked for the first pause and the first twelve ticks each ask for one more,
    // which makes 13. The thirteenth tick asks for none and shows the waiting message.
    EXPECT_EQ(RunFlash(), 13);
    ASSERT_EQ(FlashRecord::pauses.size(), 13u);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(FlashRecord::pauses[i], 100) << i;
        // Even pauses show the blank and odd ones the warning, so twelve pauses make six flashes.
        // With the longer pause at the end the time is 12 * 100 + 300 = 1500 ms.
        EXPECT_EQ(FlashRecord::shown[i], i % 2 ? "Disk nearly full" : "") << i;
    }
    EXPECT_EQ(FlashRecord::pauses[12], 300);
    EXPECT_EQ(Total(), 1500);
    EXPECT_EQ(Message(), "Loaded");
}

TEST_F(FlashTest, NoFlashWhenBusyAlertedOrOnlyInfo)
{
    UnalertedWarning("Disk nearly full");
    frame->ShowMessage("Scanning...", true);
    EXPECT_TRUE(FlashRecord::pauses.empty()) << "a busy message never flashes";
    EXPECT_EQ(Message(), "Scanning...");

    dmessage_class_done[DMCwarning] |= DMFalert;
    frame->ShowMessage("Loaded", false);
    EXPECT_TRUE(FlashRecord::pauses.empty()) << "the alert was shown";

    // The flags are cleared as well, so that no alert mark is left to explain the silence: only
    // the class of the last message can prevent the flash now.
    dmessage_last_class = DMCinfo;
    dmessage_class_done[DMCwarning] = 0;
    frame->ShowMessage("Loaded", false);
    EXPECT_TRUE(FlashRecord::pauses.empty()) << "nothing worse than info";
    EXPECT_EQ(Message(), "Loaded");
}

// Messages while the flash runs: the newest shows when it ends; a busy one
// ends it at once, and the next message flashes again.
TEST_F(FlashTest, MessagesDuringTheFlash)
{
    UnalertedWarning("Disk nearly full");
    frame->ShowMessage("Loaded", false);
    // The first tick replaces the blank with the warning and asks for pause two. The two messages
    // after it must add no pause and leave the warning up, so 12 of the 13 ticks remain for
    // RunFlash.
    FlashRecord::Fire();
    frame->ShowMessage("Titled 1 record", false);
    frame->ShowMessage("Cropped 1 record", false);
    EXPECT_EQ(FlashRecord::pauses.size(), 2u) << "one flash, not three";
    EXPECT_EQ(Message(), "Disk nearly full");
    EXPECT_EQ(RunFlash(), 12);
    EXPECT_EQ(FlashRecord::pauses.size(), 13u);
    EXPECT_EQ(Message(), "Cropped 1 record");

    // The warning still counts as not alerted, so the next ordinary message starts a new flash.
    // Its first pause is left due when the busy message arrives, and that is the late tick fired
    // below.
    FlashRecord::pauses.clear();
    frame->ShowMessage("Loaded", false);
    EXPECT_EQ(FlashRecord::pauses.size(), 1u);
    frame->ShowMessage("Scanning...", true);
    EXPECT_EQ(Message(), "Scanning...");
    FlashRecord::Fire();
    EXPECT_EQ(Message(), "Scanning...") << "a late tick of the ended flash changes nothing";
    EXPECT_EQ(FlashRecord::pauses.size(), 1u);
}

// ---------------------------------------------------------------- folders

// A 2 by 2 BMP, 24 bits.
std::string TinyBmp()
{
    const unsigned char head[54] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
                                    40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,
                                    0, 0, 0, 0, 16, 0, 0, 0, 0x13, 0x0b, 0, 0, 0x13, 0x0b,
                                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::string bytes(reinterpret_cast<const char*>(head), sizeof head);
    // The length is given because the bytes contain zeros, where a plain C string would end. Two
    // 3-byte pixels are padded from 6 to 8 bytes a row, so two rows take 16, and 54 + 16 = 70 in
    // all.
    bytes += std::string("\x20\x40\x80\xff\xff\xff\0\0\x80\x40\x20\0\0\0\0\0", 16);
    return bytes;
}

TEST_F(FrameTest, ActivatedFolderWithAnInvalidNameLoads)
{
    PloadStandardReaders();
    bvtest::TempDir dir;
    // The last two bytes are not valid UTF-8. The path goes into the tree control and comes back
    // out, and must return byte for byte, or the folder could not be opened and the comparison
    // with gRecentDirectory would fail.
    const std::string folder = dir.path() + "/sea \xff\xfe";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(bvtest::WriteFile(folder + "/shore.bmp", TinyBmp()));
    DirControlOps* control = gContext.folder_tab().tree();
    ASSERT_NE(control, nullptr);
    // Selects the folder in the tree, which the event below depends on: it carries the tree's
    // current selection as the activated item.
    ASSERT_TRUE(control->SetPath(folder));

    wxTreeCtrl* tree = frame->folderControl()->GetTreeCtrl();
    wxTreeEvent activated(wxEVT_TREE_ITEM_ACTIVATED, tree, tree->GetSelection());
    tree->GetEventHandler()->ProcessEvent(activated);

    EXPECT_STREQ(gRecentDirectory, folder.c_str());
    EXPECT_EQ(gMain->context()->Display().GetSize(), 1);
    bvtest::SaveScreenshot(frame, "frame-folder-shown");
}

TEST_F(FrameTest, OverlongFolderPathIsRefused)
{
    bvtest::MessageCapture msgs;
    // A known value to start from, so that the check after the refused call can tell an untouched
    // setting from an overwritten one.
    std::strcpy(gRecentDirectory, "/photos");
    // One byte too long: the slash and FRAME_FOLDER_MAX letters. The path at the end has exactly
    // the limit, FRAME_FOLDER_MAX - 4 slashes and the four letters of "none"; repeated slashes
    // count as one, so it is simply a long way to write "/none".
    const std::string path = "/" + std::string(FRAME_FOLDER_MAX, 'a');
    EXPECT_FALSE(frame->ActivateFolder(path));
    EXPECT_STREQ(gRecentDirectory, "/photos");
    EXPECT_EQ(msgs.Count(DMCinput), 1);
    EXPECT_EQ(gMain->context()->Display().GetSize(), 0);
    EXPECT_TRUE(frame->ActivateFolder(std::string(FRAME_FOLDER_MAX - 4, '/') + "none"))
        << "1023 bytes still fit";
}

TEST_F(FrameTest, RedrawOnlyWhileTheFolderPageIsShown)
{
    bvtest::MessageCapture msgs;
    frame->notebook()->SetSelection(1);
    // A record put in by hand that comes from no folder. A reload would replace the shown records,
    // so a count that is still 1 proves there was none.
    gMain->context()->Display().NewRecord();
    frame->Redraw();
    EXPECT_EQ(gMain->context()->Display().GetSize(), 1) << "Timeline page: nothing reloads";
}

// ---------------------------------------------------------------- destruction

TEST_F(FrameTest, DestructionUnbindsEverythingThatOutlivesIt)
{
    // Destroy only marks a top-level window for deletion, which happens when the event loop next
    // gets to it. The Yield is therefore needed before the checks, and the fixture's pointer is
    // cleared because the frame is gone by then.
    frame->Destroy();
    frame = nullptr;
    bvtest::Yield(3);
    EXPECT_EQ(gMainWindow, nullptr);
    EXPECT_EQ(gSetMenus, nullptr);
    EXPECT_EQ(gInfo, nullptr);
    EXPECT_EQ(gContext.folder_tab().tree(), nullptr);
    // The controller's messages no longer reach the frame.
    gMain->ShowMessage("after", false);
    // Neither call has an expectation after it. The test passes if both return, which they could
    // not be relied on to do if the controller still held a pointer to the deleted frame.
    gMain->EchoAction("Added", 2);
}

} // namespace

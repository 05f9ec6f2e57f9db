// Value lists and the panel model: over in-memory lists (no display), the
// search terms and album name a pick turns into, and real list boxes under
// Xvfb.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>

#include "bv_select.h"
#include "dbsearch.h"
#include "lumicorder.h"
#include "pcontextstate.h"
#include "pstrings.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"
#include "support/wxtestapp.h"

namespace {

// Follows a value from its stored bytes in a PStringSet, through the text a ListBoxCombo shows, to
// the bytes, search term or album name a pick gives. The ValueList tests bind a combo to an
// in-memory box and compare the combo's own list and selection with what the box holds. Later
// tests check the conversion to stored bytes, a panel bound to a whole PContextState, and the
// forming of terms. The last test repeats the main steps on a real wxListBox with a simulated
// click. Selections accumulate until cleared or reloaded, so the order of picks within a test
// matters.
void Insert(PStringSet* set, const std::vector<std::string>& values)
{
    for (const std::string& v : values)
        set->Insert(v.c_str());
}

// Joins the entries in order, so one comparison checks both content and order and a failure prints
// both lists.
std::string Joined(const wxArrayString& list)
{
    std::string out;
    for (const wxString& s : list)
        out += (out.empty() ? "" : "|") + s.utf8_string();
    return out;
}

// Asks the control itself, not the combo, which lets tests check the combo's count against the
// indices really selected.
std::vector<int> Picked(ListBoxCombo& combo)
{
    std::vector<int> out;
    wxArrayInt sel;
    combo.lb()->GetSelections(sel);
    for (int i : sel)
        out.push_back(i);
    return out;
}

// Gives each test a set of four values, two of them differing only in case. The combo is declared
// last and so destroyed first, before the box and the set bound to it.
class ValueList : public testing::Test {
protected:
    void SetUp() override
    {
        setlocale(LC_ALL, "C.UTF-8");
        Insert(&set, {"beach", "Beach", "Alps", "zoo"});
        // Only the control is bound here; the box stays empty until a test binds a set with
        // set_source(), which also fills it.
        combo.set_control(&box);
    }
    PStringSet set;
    MemoryList box{true, true};
    ListBoxCombo combo;
};

TEST_F(ValueList, ReloadFollowsControlOrderWithNothingSelected)
{
    ASSERT_TRUE(combo.set_source(&set));
    // The combo's list must follow the order of the control, or an index picked in the box would
    // name another value.
    EXPECT_EQ(Joined(combo.list()), Joined(box.GetStrings()));
    EXPECT_EQ(combo.list().GetCount(), 4u);
    EXPECT_EQ(combo.list()[0], "Alps"); // the sorting control reordered them
    // Something has to be selected first, or the reload below could not show that it clears the
    // selection.
    combo.selectStr("zoo");
    EXPECT_EQ(combo.selection(), 1);
    ASSERT_TRUE(combo.sync());
    EXPECT_EQ(combo.selection(), 0);
    EXPECT_TRUE(Picked(combo).empty());
}

TEST_F(ValueList, UnboundHalvesDoNothing)
{
    ListBoxCombo noSet;
    noSet.set_control(&box);
    wxArrayString kept;
    kept.Add("kept");
    // The box is filled and selected by hand, so a sync() without a set would show itself by
    // changing the one entry.
    box.Set(kept);
    box.SetSelection(0);
    EXPECT_FALSE(noSet.sync());
    EXPECT_EQ(box.GetCount(), 1u);
    EXPECT_EQ(noSet.selection(), 0); // no set bound, whatever the box shows
    ListBoxCombo noBox(nullptr, &set);
    EXPECT_FALSE(noBox.sync());
    EXPECT_TRUE(noBox.list().IsEmpty());
    PStringSet empty;
    // An empty set is a valid source, not a failure: the call succeeds and the box goes from its
    // one "kept" entry to none.
    EXPECT_TRUE(combo.set_source(&empty));
    EXPECT_EQ(box.GetCount(), 0u);
}

TEST_F(ValueList, SelectStrIsExactAndAccumulates)
{
    ASSERT_TRUE(combo.set_source(&set));
    combo.selectStr("beach");
    ASSERT_EQ(combo.selection(), 1);
    EXPECT_EQ(combo.selected(0), "beach");
    // Both "beach" and "Beach" are in the list, so a match that ignored case would add a wrong
    // entry here.
    combo.selectStr("BEACH"); // no such entry: selection unchanged
    combo.selectStr("nothing");
    EXPECT_EQ(combo.selection(), 1);
    combo.selectStr("Alps");
    combo.selectStr("Beach");
    ASSERT_EQ(combo.selection(), 3);
    std::vector<std::string> texts;
    // selected(i) counts through the picks in list order, not in the order they were made: beach,
    // Alps, Beach come back as Alps, Beach, beach.
    for (int i = 0; i < 3; i++)
        texts.push_back(combo.selected(i).utf8_string());
    EXPECT_EQ(texts, (std::vector<std::string>{"Alps", "Beach", "beach"}));
}

TEST_F(ValueList, SelectAllRecordsEveryIndex)
{
    ASSERT_TRUE(combo.set_source(&set));
    // One entry is already selected, so the count of 4 below also shows that SelectAll(true) does
    // not count it twice.
    combo.selectStr("zoo");
    combo.SelectAll(true);
    EXPECT_EQ(Picked(combo), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(combo.selection(), 4);
    combo.SelectAll(false);
    EXPECT_TRUE(Picked(combo).empty());
    EXPECT_EQ(combo.selection(), 0);
}

TEST_F(ValueList, BadBytesShowVisiblyAndPickGivesStoredBytes)
{
    PStringSet odd;
    // The first value ends in the byte 0xFF, which is never valid in UTF-8; the second is plain
    // text with a backslash, x, F and F. The byte is shown in that same escaped form, so the two
    // would look alike unless the list told them apart.
    Insert(&odd, {"bad\xff", "bad\\xFF", "Z\xc3\xbcrich", "tab\there"});
    ASSERT_TRUE(combo.set_source(&odd));
    std::vector<std::string> shown;
    for (const wxString& s : combo.list())
        shown.push_back(s.utf8_string());
    // Never empty; the look-alike gets its own text.
    EXPECT_EQ(shown.size(), 4u);
    for (const std::string& s : shown)
        EXPECT_FALSE(s.empty());
    for (const char* bytes : {"bad\xff", "bad\\xFF", "Z\xc3\xbcrich", "tab\there"}) {
        // Picks accumulate, so without this the second value would give a count of 2.
        combo.SelectAll(false);
        combo.selectBytes(bytes);
        ASSERT_EQ(combo.selection(), 1) << bytes;
        // The text shown is not the text stored for a bad byte, so the pick must lead back to the
        // original bytes.
        EXPECT_EQ(combo.selected_bytes(0), bytes);
    }
    EXPECT_EQ(combo.bytes_of("Z\xc3\xbcrich"), "Z\xc3\xbcrich");
    EXPECT_EQ(combo.bytes_of("not shown"), "");
}

TEST(StoredBytes, LocaleFormOrUtf8WhenItCannotConvert)
{
    const wxString zurich = wxString::FromUTF8("Z\xc3\xbcrich");
    struct Case {
        const char* locale;
        wxString text;
        std::string bytes;
    } cases[] = {
        {"C.UTF-8", "beach", "beach"},
        {"C.UTF-8", zurich, "Z\xc3\xbcrich"},
        {"C.UTF-8", "", ""},
        {"C", "beach", "beach"},
        {"C", zurich, "Z\xc3\xbcrich"}, // no byte for it in C: UTF-8, not ""
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(setlocale(LC_ALL, c.locale)) << c.locale;
        EXPECT_EQ(SelStoredBytes(c.text), c.bytes) << c.locale << " " << c.bytes;
    }
    // The locale belongs to the whole process, so UTF-8 is put back for the tests that run after
    // this one.
    setlocale(LC_ALL, "C.UTF-8");
}

TEST(ContextGuiModel, BindsStateSetsAndSyncReturnsOwnersResult)
{
    ContextGui panel;
    PContextState state;
    state.subjects.Insert("Beach");
    state.owners.Insert("Ann");
    state.owners.Insert("Bob");
    state.timeline.InsertEvent("Beach", "2001:02:03 04:05:06");
    MemoryList album(true, true), keyword(true, true), owner(true, true);
    MemoryTree timeline;
    panel.albm_tab().set_control(&album);
    panel.keyw_tab().set_control(&keyword);
    panel.ownr_tab().set_control(&owner);
    panel.timeline_tab().set_control(&timeline);
    // The subject list has no control: its reload fails, the owner's holds.
    EXPECT_TRUE(panel.set_sources(state));
    EXPECT_EQ(panel.subj_tab().source(), &state.subjects);
    EXPECT_EQ(panel.tab(PSI_ALBUM).source(), &state.albums);
    EXPECT_EQ(panel.timeline_tab().get_source(), &state.timeline);
    EXPECT_EQ(timeline.GetCount(), 0u); // binding builds no tree
    EXPECT_TRUE(panel.sync());
    EXPECT_EQ(owner.GetCount(), 2u);
    EXPECT_EQ(timeline.GetCount(), 4u);
    // Selects the root so that timeline_deselect() has a selection to clear.
    timeline.SelectItem(timeline.GetRootItem(), true);
    panel.timeline_deselect();
    EXPECT_EQ(panel.timeline_tab().get_selection(), 0u);
    panel.folder_deselect(); // nothing bound: nothing happens
}

TEST(PickTerms, SearchTermFromStoredBytes)
{
    bvtest::MessageCapture messages;
    bvtest::TempDir dir;
    PContext catalog;
    ASSERT_TRUE(catalog.OpenDB(dir.File("pick.qvc").c_str(), false));
    // Bytes that are not UTF-8, a line break and percent signs are all accepted as they are. An
    // empty value and one with a zero byte inside are refused; that last one needs its explicit
    // length of 3, or the string would end at "a".
    const struct {
        PSI selector;
        std::string bytes;
        bool formed;
    } cases[] = {
        {PSI_SUBJECT, "Beach", true},
        {PSI_ALBUM, "bad\xff\xfe", true},
        {PSI_KEYWORD, "two\nlines", true},
        {PSI_OWNER, "100% %s %n", true},
        {PSI_SUBJECT, "", false},
        {PSI_ALBUM, std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        // A new search for each case, so GetQuery() can only come from this case's term.
        DBSearch search(catalog.GetDB());
        messages.Clear();
        EXPECT_EQ(SelectorSearchTerm(&search, c.selector, c.bytes), c.formed) << c.bytes;
        EXPECT_EQ(search.GetQuery() != nullptr, c.formed) << c.bytes;
        // A refusal is reported exactly once as a data message and never reaches an assertion.
        EXPECT_EQ(messages.Count(DMCdata), c.formed ? 0 : 1) << c.bytes;
        EXPECT_EQ(messages.Count(DMCassert), 0);
    }
}

TEST(PickTerms, AlbumNameNeverCut)
{
    bvtest::MessageCapture messages;
    PContextState state;
    // 255 bytes is the longest name accepted. With one more the call fails and leaves the shown
    // name empty, instead of keeping the first 255 bytes, which could be the name of another
    // album.
    const std::string fits(255, 'a');
    EXPECT_TRUE(SetAlbumShownWhole(&state, fits));
    EXPECT_EQ(std::string(state.GetAlbumShown()), fits);
    EXPECT_FALSE(SetAlbumShownWhole(&state, fits + "b"));
    EXPECT_STREQ(state.GetAlbumShown(), "");
    EXPECT_EQ(messages.Count(DMCdata), 1);
}

// ---- Real list boxes ---------------------------------------------------------

class ValueListControl : public bvtest::WxTest {};

TEST_F(ValueListControl, SortedExtendedListPicksAndHighlights)
{
    PStringSet set;
    Insert(&set, {"Rome", "oslo", "Bern", "bad\xff"});
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "lists", wxPoint(0, 0), wxSize(200, 200));
    wxListBox* box = new wxListBox(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                   wxLB_SORT | wxLB_EXTENDED);
    // Binding both halves in the constructor fills the box at once, so no sync() is needed before
    // the counts below.
    ListBoxCombo combo(box, &set);
    frame->Show();
    bvtest::Yield();
    ASSERT_EQ(box->GetCount(), 4u);
    EXPECT_EQ(Joined(combo.list()), Joined(box->GetStrings()));
    EXPECT_EQ(combo.selection(), 0);
    EXPECT_NE(box->FindString("bad\\xFF", true), wxNOT_FOUND);

    // A click on "Rome" as a person would.
    const int rome = box->FindString("Rome", true);
    ASSERT_NE(rome, wxNOT_FOUND);
    int y = 0;
    // Row heights depend on the theme and font, so the row is found by probing down from the top;
    // y stops at its first pixel, and the click goes 4 pixels lower, inside the row.
    while (y < box->GetClientSize().y && box->HitTest(wxPoint(10, y)) != rome)
        y++;
    ASSERT_LT(y, box->GetClientSize().y) << "Rome is not visible";
    wxUIActionSimulator sim;
    sim.MouseMove(box->ClientToScreen(wxPoint(10, y + 4)));
    bvtest::Yield();
    sim.MouseClick();
    bvtest::Yield(10);
    ASSERT_EQ(combo.selection(), 1);
    EXPECT_EQ(combo.selected(0), "Rome");

    // selectStr() and selectBytes() add to the clicked entry even in an extended list, so the
    // count goes from 1 to 2 and then 3.
    combo.selectStr("Bern");
    ASSERT_EQ(combo.selection(), 2);
    combo.selectBytes("bad\xff");
    EXPECT_EQ(combo.selection(), 3);
    const std::string shot = bvtest::SaveScreenshot(frame, "value_list");
    EXPECT_FALSE(bvtest::IsBlankImage(shot)) << shot;
    combo.SelectAll(false);
    EXPECT_EQ(combo.selection(), 0);
    ASSERT_TRUE(combo.sync());
    EXPECT_EQ(combo.selection(), 0);
}

} // namespace

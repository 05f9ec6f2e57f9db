// The recent-value submenus of the Set menu: their item lists without a
// menu, the submenus themselves through wxMenu, and the repeat setting.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/menu.h>

#include "dbhlink.h"
#include "pdbase.h"
#include "psetfield.h"
#include "quorvex.h"
#include "test_setmenus_fixture.h"

namespace {

using Texts = bvtest::Texts;

// Fills one of the header's recent lists, passing the index as the position so that the list keeps
// the order of entries. A refused entry is reported as a test failure but does not stop the loop.
PDBHeader* HeaderWith(PDBHeader* h, const char* list, const Texts& entries)
{
    for (size_t k = 0; k < entries.size(); k++)
        EXPECT_TRUE(h->InsertRecent(list, entries[k].c_str(), (int)k));
    return h;
}

// Writes the items as one string with a space after each, such as "[ ]Paris [x]Rome ". One
// comparison then covers order, values and checks.
std::string ItemsText(const std::vector<RecentItem>& items)
{
    std::string out;
    for (const RecentItem& item : items)
        out += (item.checked ? "[x]" : "[ ]") + item.value + " ";
    return out;
}

// The recent entries go into the header's list, while common holds the values that the selected
// pictures share. The maximum limits the shared values: with four shared and a maximum of 2, just
// the first two appear.
struct ItemListCase {
    const char* name;
    Texts recent;
    Texts common;
    int maximum;
    const char* expected;
};

TEST(RecentItemList, UnsharedRecentFirstThenCommonChecked)
{
    // A value both recent and shared appears once, at its recent place and checked. Shared values
    // not in the recent list follow after it. Comparison is exact, so "rome" and "Rome" are two
    // items.
    const ItemListCase cases[] = {
        {"Paris and Rome, Rome shared", {"Paris", "Rome"}, {"Rome"}, 7, "[ ]Paris [x]Rome "},
        {"nothing selected", {"Paris", "Rome"}, {}, 7, "[ ]Paris [ ]Rome "},
        {"shared beyond the list", {"Paris"}, {"Oslo", "Rome"}, 7, "[ ]Paris [x]Oslo [x]Rome "},
        {"case differs: not the same value", {"rome"}, {"Rome"}, 7, "[ ]rome [x]Rome "},
        {"only the maximum shared", {}, {"a", "b", "c", "d"}, 2, "[x]a [x]b "},
        {"no list", {}, {}, 9, ""},
    };
    for (const ItemListCase& c : cases) {
        PDBHeader h;
        h.SetDefaults();
        HeaderWith(&h, "RecentSubject", c.recent);
        EXPECT_EQ(ItemsText(RecentItemList(&h, "RecentSubject", c.common, c.maximum)), c.expected)
            << c.name;
    }
}

TEST(RecentItemList, TwelveSharedKeywordsShowTheFirstNineInByteOrder)
{
    Texts common;
    for (char c = 'a'; c < 'a' + 12; c++)
        common.push_back(std::string(1, c));
    // The null header stands for no recent list, so the items come from the shared values alone.
    // Of the twelve letters "a" to "l", nine reach as far as "i".
    const std::vector<RecentItem> items = RecentItemList(nullptr, "RecentKeyword", common, 9);
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items.front().value, "a");
    EXPECT_EQ(items.back().value, "i");
}

TEST(RecentItemList, LongHeaderListStaysInItsIdBlock)
{
    PDBHeader h;
    h.SetDefaults();
    int n = 0;
    // Inserts until the header refuses another entry, so the test uses the longest list it can
    // hold and n ends as the number stored.
    while (h.InsertRecent("RecentKeyword", std::to_string(n).c_str(), n))
        n++;
    ASSERT_GT(n, 150);
    const std::vector<RecentItem> items = RecentItemList(&h, "RecentKeyword", {"shared"}, 9);
    // The recent part is cut to leave room for the shared value, which must not fall off the end.
    // The menus' id ranges start 100 apart, as with 29100 and 29200, so an unlimited list would
    // run into the next menu's ids.
    ASSERT_EQ(items.size(), (size_t)SF_MAXITEMS);
    EXPECT_TRUE(items.back().checked);
    EXPECT_EQ(items.back().value, "shared");
    // A list name that is not one of the header's lists gives nothing.
    EXPECT_TRUE(RecentItemList(&h, "RecentBogus", {}, 9).empty());
}

// In a wxWidgets menu label a single & marks a shortcut letter and a tab starts an accelerator.
// The & is therefore doubled, and control characters such as tab, newline and delete each become a
// space. An empty value becomes one space, so that the item still has a label.
TEST(MenuLabelText, NoMnemonicOrAcceleratorFromAValue)
{
    const struct {
        const char* bytes;
        const char* label;
    } cases[] = {
        {"R&D", "R&&D"},
        {"Tom & Jerry", "Tom && Jerry"},
        {"x\tCtrl-Q", "x Ctrl-Q"},
        {"two\nlines\x7f", "two lines "},
        {"", " "},
        {"plain", "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(MenuLabelText(c.bytes).utf8_str()), c.label) << c.bytes;
}

// ---- With the controller and real menus ---------------------------------

using RecentMenuTest = bvtest::SetMenusTest;

TEST_F(RecentMenuTest, NoCatalogAndNoSelectionShowOnlyTheFixedItems)
{
    Init();
    EXPECT_EQ(Lines(menus[0]), Texts({"Other... #29100"}));
    EXPECT_EQ(Lines(menus[1]), Texts({"Other... #29200"}));
    EXPECT_EQ(Lines(menus[4]), Texts({"Field... #29500"}));
    // "Field..." follows the editable table: the standard one of no catalog.
    EXPECT_EQ(menus[4]->FindItem(29500)->IsEnabled(),
              ctx()->EditableFieldInfo() != nullptr);
    // With no setting to repeat, the frame is told to show the neutral text and to disable the
    // item, which is the final 0.
    EXPECT_EQ(gui->frame->Last(), "recent_setting_sync(Repeat Set,0)");
}

TEST_F(RecentMenuTest, UnsharedRecentValuesUncheckedSharedChecked)
{
    OpenWith(Catalog("c"), 3);
    PDBHeader* h = ctx()->GetDBHeader();
    HeaderWith(h, "RecentSubject", {"Paris", "Rome"});
    // Pictures 0 and 1 both have Rome and are the whole selection, so Rome counts as shared. The
    // third picture is not selected and has no say.
    SetValues(0, PDBFsubject, {"Rome"});
    SetValues(1, PDBFsubject, {"Rome"});
    ctx()->Select(0, true);
    ctx()->Select(1, true);
    Init();
    EXPECT_EQ(Lines(menus[0]),
              Texts({"[ ] Paris #29101", "[x] Rome #29102", "---", "Other... #29100"}));
    EXPECT_EQ(bindings->subject.label(2), "Rome");
    // Positions count from 1, and the position is the id less the menu's base: 29102 - 29100 = 2.
    EXPECT_EQ(bindings->subject.fID_num(29102), 2);

    // Rome stays in the menu because it is in the header's recent list; without a selection it
    // merely loses its check.
    ctx()->SelectNone();
    bindings->SelectionSync();
    EXPECT_EQ(Lines(menus[0]),
              Texts({"[ ] Paris #29101", "[ ] Rome #29102", "---", "Other... #29100"}));
}

TEST_F(RecentMenuTest, KeywordIdsAndCheckSettings)
{
    OpenWith(Catalog("c"), 2);
    HeaderWith(ctx()->GetDBHeader(), "RecentKeyword", {"sea", "R&D", "x\tCtrl-Q"});
    // "boat" and "Boat" differ in case, so "sun" is the one keyword the two pictures share. It is
    // not a recent value and therefore comes after the three recent ones, as 29404.
    SetValues(0, PDBFkeyword, {"boat", "sun"});
    SetValues(1, PDBFkeyword, {"Boat", "sun"});
    ctx()->SelectAll();
    Init();
    EXPECT_EQ(Lines(menus[3]), Texts({"[ ] sea #29401", "[ ] R&&D #29402", "[ ] x Ctrl-Q #29403",
                                      "[x] sun #29404", "---", "Other... #29400"}));
    // The value comes from the table, never from the label.
    EXPECT_EQ(bindings->keyword.label(3), "x\tCtrl-Q");
    EXPECT_EQ(bindings->keyword.label(2), "R&D");
    EXPECT_EQ(bindings->keyword.label(5), "");

    // Now "sea" is the shared keyword. CheckSettings moves the checks on the items already there
    // and does not rebuild the menu, so "sun" keeps its place unchecked.
    SetValues(1, PDBFkeyword, {"sea", "sun"});
    SetValues(0, PDBFkeyword, {"sea"});
    bindings->keyword.CheckSettings();
    EXPECT_TRUE(menus[3]->FindItem(29401)->IsChecked());
    EXPECT_FALSE(menus[3]->FindItem(29404)->IsChecked());
    // Without a selection CheckSettings changes nothing.
    ctx()->SelectNone();
    bindings->keyword.CheckSettings();
    EXPECT_TRUE(menus[3]->FindItem(29401)->IsChecked());
}

TEST_F(RecentMenuTest, OtherListsTenEditableUserFields)
{
    ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
    // Starts from a copy of the standard fields and adds twelve editable user fields and a locked
    // one. The menu takes the first ten, User0 to User9, with ids 29501 to 29510.
    DBFieldInfo table(PDBFInfo);
    for (int k = 0; k < 12; k++) {
        const std::string name = "User" + std::to_string(k);
        ASSERT_GE(table.Field(name.c_str(), DBDTstring, name.c_str(), DBF_USERDEF), 0);
    }
    ASSERT_GE(table.Field("Locked", DBDTstring, "Locked", DBF_USERDEF | DBF_NOEDIT), 0);
    // The table is handed over after the catalog has been opened, so that the menus built by Init
    // see the user fields.
    ctx()->Clear(&table);
    Init();
    Texts expected;
    for (int k = 0; k < 10; k++)
        expected.push_back("User" + std::to_string(k) + " #" + std::to_string(29501 + k));
    expected.push_back("---");
    expected.push_back("Field... #29500");
    EXPECT_EQ(Lines(menus[4]), expected);
    EXPECT_EQ(bindings->other.label(10), "User9");
}

TEST_F(RecentMenuTest, SyncAgainReplacesTheItems)
{
    OpenWith(Catalog("c"), 1);
    HeaderWith(ctx()->GetDBHeader(), "RecentOwner", {"Ann"});
    Init();
    // Syncing repeatedly must replace the items, not add a second "Ann" or another separator.
    // Clear then takes the separator away too and leaves the fixed item.
    bindings->SyncAll();
    bindings->SyncAll();
    EXPECT_EQ(Lines(menus[1]), Texts({"[ ] Ann #29201", "---", "Other... #29200"}));
    bindings->owner.Clear();
    EXPECT_EQ(Lines(menus[1]), Texts({"Other... #29200"}));
}

// ---- The repeat setting --------------------------------------------------

TEST(RepeatFieldModel, SettingAndForgetting)
{
    RepeatField r;
    EXPECT_EQ(r.lastFieldSet(), PDBnfields);
    EXPECT_EQ(r.lastFieldName(), nullptr);

    r.repeatSetting(PDBFsubject, "Rome");
    EXPECT_EQ(r.lastFieldSet(), PDBFsubject);
    EXPECT_STREQ(r.lastFieldName(), "Subject");
    EXPECT_STREQ(r.lastSetVal().GetString(0), "Rome");

    const char* two[] = {"a", "b"};
    DBField list;
    list.Set(two, 2);
    r.repeatSetting("Mood", list);
    // A user field has no number, so lastFieldSet gives PDBnfields just as when nothing is held.
    // Only the null name tells that nothing is held. Of the two values in the list, the first is
    // kept.
    EXPECT_EQ(r.lastFieldSet(), PDBnfields);
    EXPECT_STREQ(r.lastFieldName(), "Mood");
    EXPECT_EQ(r.lastSetVal().GetNV(), 1);
    EXPECT_STREQ(r.lastSetVal().GetString(0), "a");

    r.repeatSetting("Title", list);
    EXPECT_EQ(r.lastFieldSet(), PDBFtitle);

    // Its own setting handed back keeps it.
    r.repeatSetting(r.lastFieldName(), r.lastSetVal());
    // The name and value passed in came from r itself, so the old setting must not be lost before
    // it has been taken over.
    EXPECT_STREQ(r.lastFieldName(), "Title");
    EXPECT_STREQ(r.lastSetVal().GetString(0), "a");

    // Each way of passing nothing must forget the whole setting: number, name and value. The casts
    // on the nulls select the overload that is meant.
    const struct {
        const char* name;
        void (*forget)(RepeatField*);
    } clears[] = {
        {"field 45 and null text", [](RepeatField* x) { x->repeatSetting(PDBnfields, (const char*)nullptr); }},
        {"empty text", [](RepeatField* x) { x->repeatSetting(PDBFtitle, ""); }},
        {"unset value", [](RepeatField* x) { x->repeatSetting(PDBFtitle, DBField()); }},
        {"empty name", [](RepeatField* x) { x->repeatSetting("", DBField("v")); }},
        {"null name", [](RepeatField* x) { x->repeatSetting((const char*)nullptr, DBField("v")); }},
    };
    for (const auto& c : clears) {
        // A real setting goes in before every case, so that the case has something to forget and
        // cannot pass on what the one before left empty.
        r.repeatSetting(PDBFowner, "Ann");
        c.forget(&r);
        EXPECT_EQ(r.lastFieldSet(), PDBnfields) << c.name;
        EXPECT_EQ(r.lastFieldName(), nullptr) << c.name;
        EXPECT_EQ(r.lastSetVal().GetNV(), 0) << c.name;
    }
}

TEST_F(RecentMenuTest, RepeatItemLabelFollowsSettingAndSelection)
{
    Show(0, 2);
    Init();
    RepeatField& r = bindings->repeat;
    r.repeatSetting(PDBFsubject, "Rome");
    ctx()->SelectAll();
    r.Sync();
    EXPECT_EQ(gui->frame->Last(), "recent_setting_sync(Repeat Subject,1)");
    ctx()->SelectNone();
    r.Sync();
    // Without a selection the setting is kept, but the label drops the word "Repeat" and the item
    // is disabled.
    EXPECT_EQ(gui->frame->Last(), "recent_setting_sync(Subject,0)");
    // The controller forgets it when a catalog opens.
    ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
    EXPECT_EQ(r.lastFieldName(), nullptr);
    r.Sync();
    EXPECT_EQ(gui->frame->Last(), "recent_setting_sync(Repeat Set,0)");
}

TEST_F(RecentMenuTest, UserFieldTheDisplayLacksIsForgotten)
{
    DBFieldInfo table(PDBFInfo);
    ASSERT_GE(table.Field("Mood", DBDTstring, "Mood", DBF_USERDEF), 0);
    Show(0, 2, &table);
    Init();
    ctx()->SelectAll();
    RepeatField& r = bindings->repeat;
    r.repeatSetting("Mood", DBField("calm"));
    r.Sync();
    EXPECT_EQ(gui->frame->Last(), "recent_setting_sync(Repeat Mood,1)");
    Show(0, 2);
    // Selects again, so that a missing selection cannot be what disables the item. Sync finds that
    // the new display has no Mood field and forgets the setting.
    ctx()->SelectAll();
    r.Sync();
    EXPECT_EQ(r.lastFieldName(), nullptr);
    EXPECT_EQ(gui->frame->Last(), "recent_setting_sync(Repeat Set,0)");
}

} // namespace

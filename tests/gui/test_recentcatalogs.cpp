// File > Switch Catalog as the recent-catalog setting fills it: order,
// labels and their mends, the check mark of the open catalog, repeated
// synchronising, and the items opening their entries.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/menu.h>

#include "dbhlink.h"
#include "main.h"
#include "recentcatalogs.h"
#include "support/controllerfixture.h"
#include "support/framefixture.h"

namespace {

// The tests share one pattern: change the recent-catalog setting, let Sync carry it into the
// frame's submenu, then compare the whole submenu with Shown().
class RecentCatalogsTest : public bvtest::FrameFixture {
protected:
    // The real ports, on the frame size these tests were laid out for.
    RecentCatalogsTest() : FrameFixture(wxSize(800, 560), false) {}
    wxMenu* Switch() const { return frame->recentCatalogs().menu(); }
    // The submenu from the top: each item's label as stored (mnemonics
    // doubled), "[x] " before a checked one, "-" for a separator.
    std::vector<std::string> Shown() const
    {
        // Separators are handled first because they have neither a label nor a check state worth
        // reading. IsCheckable comes before IsChecked since only a checkable item may be asked for
        // its mark.
        std::vector<std::string> out;
        for (wxMenuItem* item : Switch()->GetMenuItems()) {
            if (item->IsSeparator()) {
                out.push_back("-");
                continue;
            }
            const std::string mark = item->IsCheckable() && item->IsChecked() ? "[x] " : "";
            out.push_back(mark + std::string(item->GetItemLabel().utf8_str()));
        }
        return out;
    }
    // Positions count from 0 at the top, separators included. The position must exist, as the item
    // found is used without a null test.
    int IdAt(size_t position) const { return Switch()->FindItemByPosition(position)->GetId(); }

};

using Labels = std::vector<std::string>;

TEST_F(RecentCatalogsTest, SetUpBindsTheSwitchSubmenu)
{
    ASSERT_NE(Switch(), nullptr);
    // Comparing the pointers proves that the frame's existing submenu is filled in place and not
    // replaced by another menu.
    EXPECT_EQ(Switch(), frame->GetMenuBar()->FindItem(MID_SWITCH_CATALOG)->GetSubMenu());
    // An empty setting at set-up: only the two commands, no separator.
    EXPECT_EQ(Shown(), (Labels{"Other...", "New..."}));
}

// The paths stand in the order of the setting, entry 0 first, and the labels from the top of the
// submenu down. The catalogs therefore appear reversed, with entry 0 just above the separator.
struct LabelCase {
    const char* name;
    std::vector<std::string> paths;
    Labels shown;
};

TEST_F(RecentCatalogsTest, OrderAndLabelsFollowTheSetting)
{
    // In the case of six, entries 0 to 4 are kept and entry 5 is dropped, so "4" is at the top.
    // The folder is added only to names that clash: Dog stays bare between the three Cats. The
    // extension is removed whatever its case, as Tab\there.QVC becoming "Tab here" shows.
    const LabelCase cases[] = {
        {"none", {}, {"Other...", "New..."}},
        {"one", {"/a/Trip.qvc"}, {"Trip", "-", "Other...", "New..."}},
        {"three, oldest at the top",
         {"/a/Zero.qvc", "/b/One.qvc", "/c/Two.qvc"},
         {"Two", "One", "Zero", "-", "Other...", "New..."}},
        {"six: only five shown",
         {"/p/0.qvc", "/p/1.qvc", "/p/2.qvc", "/p/3.qvc", "/p/4.qvc", "/p/5.qvc"},
         {"4", "3", "2", "1", "0", "-", "Other...", "New..."}},
        {"one name in two folders: the folders tell them apart",
         {"/home/a/Cat.qvc", "/home/b/Cat.qvc", "/home/c/Dog.qvc", "/Cat.qvc"},
         {"Cat (/)", "Dog", "Cat (/home/b)", "Cat (/home/a)", "-", "Other...", "New..."}},
        {"no extension, dots in folders",
         {"/my.photos/Holidays", "relative.qvc"},
         {"relative", "Holidays", "-", "Other...", "New..."}},
        {"mnemonic and control characters",
         {"/x/R&D.qvc", "/x/Tab\there.QVC", "/x/new\nline.qvc"},
         {"new line", "Tab here", "R&&D", "-", "Other...", "New..."}},
        {"only the last dot ends the name", {"/x/a.b.c.qvc"}, {"a.b.c", "-", "Other...", "New..."}},
        {"a dot file keeps its name", {"/x/.hidden"}, {".hidden", "-", "Other...", "New..."}},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Changing the setting does not by itself touch the submenu; Sync does that. As one
        // submenu serves all the cases, each also checks that items of the case before are gone,
        // such as six paths followed by four.
        bvtest::SetRecentCatalogs(c.paths);
        frame->recentCatalogs().Sync();
        EXPECT_EQ(Shown(), c.shown);
    }
}

TEST_F(RecentCatalogsTest, MnemonicShowsAsTextAndIdsTellSameNamesApart)
{
    bvtest::SetRecentCatalogs({"/x/R&D.qvc", "/y/R&D.qvc"});
    frame->recentCatalogs().Sync();
    EXPECT_EQ(Switch()->FindItem(MID_CURRENT_CATALOG)->GetItemLabelText(), "R&D (/x)");
    EXPECT_EQ(Switch()->FindItem(MID_CATALOG_1)->GetItemLabelText(), "R&D (/y)");
    // The status line shows an item's whole path.
    EXPECT_EQ(Switch()->FindItem(MID_CATALOG_1)->GetHelp(), "/y/R&D.qvc");
    // An id belongs to an entry of the setting and not to a place in the submenu: entry 1 is on
    // top with MID_CATALOG_1, and entry 0 follows with MID_CURRENT_CATALOG.
    EXPECT_EQ(IdAt(0), MID_CATALOG_1);
    EXPECT_EQ(IdAt(1), MID_CURRENT_CATALOG);
    // The tab was blanked: no accelerator came from a name.
    bvtest::SetRecentCatalogs({"/x/Tab\tCtrl-Q.qvc"});
    frame->recentCatalogs().Sync();
    EXPECT_EQ(Switch()->FindItem(MID_CURRENT_CATALOG)->GetAccel(), nullptr);
}

TEST_F(RecentCatalogsTest, NoSettingAtAllLeavesOnlyTheCommands)
{
    bvtest::SetRecentCatalogs({"/a/Trip.qvc"});
    frame->recentCatalogs().Sync();
    FreePreferences(); // gPrefLink is null now
    frame->recentCatalogs().Sync();
    EXPECT_EQ(Shown(), (Labels{"Other...", "New..."}));
    // The links are built again before the test ends, because the preferences are shared by the
    // whole program and later code expects them.
    BuildPreferenceLinks();
}

TEST_F(RecentCatalogsTest, SyncTwiceGivesTheSameSubmenu)
{
    bvtest::SetRecentCatalogs({"/a/One.qvc", "/a/Two.qvc"});
    frame->recentCatalogs().Sync();
    const Labels once = Shown();
    frame->recentCatalogs().Sync();
    EXPECT_EQ(Shown(), once);
    // Two catalogs, one separator and the two commands make five; a Sync that added without
    // removing would give more.
    EXPECT_EQ(Switch()->GetMenuItemCount(), 5u);
}

TEST_F(RecentCatalogsTest, OpenCatalogIsCheckedUntilClosed)
{
    const std::string path = File("Trip.qvc");
    ASSERT_TRUE(openCatalog(path.c_str()));
    // Opening synchronised the menus through the frame.
    EXPECT_EQ(Shown(), (Labels{"[x] Trip", "-", "Other...", "New..."}));
    // Closing removes the check mark but not the entry: the catalog stays in the setting and can
    // be chosen again.
    gMain->CloseCatalog();
    frame->recentCatalogs().Sync();
    EXPECT_EQ(Shown(), (Labels{"Trip", "-", "Other...", "New..."}));
}

TEST_F(RecentCatalogsTest, AnItemOpensItsEntry)
{
    const std::string trip = File("Trip.qvc");
    const std::string home = File("Home.qvc");
    ASSERT_TRUE(openCatalog(trip.c_str()));
    ASSERT_TRUE(openCatalog(home.c_str()));
    EXPECT_EQ(Shown(), (Labels{"Trip", "[x] Home", "-", "Other...", "New..."}));
    // Trip was opened before Home, so it is entry 1 and stands at the top. Opening it makes it
    // entry 0, which moves it below Home and gives the two items each other's ids.
    EXPECT_TRUE(RecentCatalogsMenu::Open(IdAt(0)));
    EXPECT_EQ(frame->GetTitle(), "Brevantoria - Trip");
    EXPECT_EQ(Shown(), (Labels{"Home", "[x] Trip", "-", "Other...", "New..."}));
    // A command of the same submenu that stands for no entry is turned down with false, so the
    // caller can tell it was not handled here.
    EXPECT_FALSE(RecentCatalogsMenu::Open(MID_OTHER_CATALOG));
    EXPECT_EQ(RecentCatalogsMenu::EntryOf(MID_CATALOG_4), 4);
    // MID_CATALOG_4 is the last entry id, so the very next id must already be answered with -1.
    EXPECT_EQ(RecentCatalogsMenu::EntryOf(MID_CATALOG_4 + 1), -1);
}

TEST_F(RecentCatalogsTest, AStandaloneBindingDeletesOnlyWhatItTookOut)
{
    wxMenu* menu = new wxMenu;
    menu->AppendCheckItem(MID_CURRENT_CATALOG, "Current Catalog");
    // The loop relies on the ids from MID_CATALOG_1 to MID_CATALOG_4 being consecutive.
    for (int id = MID_CATALOG_1; id <= MID_CATALOG_4; id++)
        menu->Append(id, "Catalog");
    menu->AppendSeparator();
    menu->Append(MID_OTHER_CATALOG, "Other...");
    bvtest::SetRecentCatalogs({"/a/One.qvc"});
    {
        // The menu starts with seven items. With one path in the setting, the constructor takes
        // out the four spare catalog items at once and leaves One, the separator and "Other...",
        // which makes three.
        RecentCatalogsMenu binding(menu);
        EXPECT_EQ(binding.menu(), menu);
        EXPECT_EQ(menu->GetMenuItemCount(), 3u);
    }
    // The binding is gone by now and has deleted the items it took out. Those still in the menu
    // belong to the menu, so this one must be readable, and deleting the menu then frees it once.
    EXPECT_EQ(menu->FindItemByPosition(0)->GetId(), MID_CURRENT_CATALOG);
    delete menu;
    // A binding without a menu must accept every call and do nothing; reaching the end without a
    // crash is the whole check after Init has returned false.
    RecentCatalogsMenu unbound;
    EXPECT_FALSE(unbound.Init(nullptr));
    unbound.Sync();
    unbound.add(0, "x");
    unbound.remove_all();
}

} // namespace

/*
 * Shows up to five recent catalogs in a submenu by moving five existing menu items in and out of
 * it. Init looks the items up by id and calls Sync, which empties the recent part through
 * remove_all, reads the paths from the setting and passes each label to add. The item pointers are
 * kept while the items are out of the menu, so FindChildItem decides whether one is in it at the
 * moment. Open works from the id alone and needs no bound submenu.
 */
#include "recentcatalogs.h"

#include <string>
#include <vector>

#include <wx/menu.h>

#include "brevantoria_frame.h"
#include "bv_select.h"
#include "dbhlink.h"
#include "main.h"
#include "pmainw.h"
#include "preference.h"

RecentCatalogsMenu::RecentCatalogsMenu() : switchMenu(nullptr)
{
    for (int i = 0; i < RECENT_CATALOG_ITEMS; i++) {
        items[i] = nullptr;
        ids[i] = RECENT_CATALOG_FIRST_ID + i;
    }
}

RecentCatalogsMenu::RecentCatalogsMenu(wxMenu* submenu) : RecentCatalogsMenu()
{
    Init(submenu);
}

// The toolkit owns the items while they are in the submenu; those taken
// out (fewer recent catalogs than items) are ours and would leak.
RecentCatalogsMenu::~RecentCatalogsMenu()
{
    for (int i = 0; i < RECENT_CATALOG_ITEMS; i++)
        if (switchMenu && items[i] && switchMenu->FindChildItem(ids[i]) != items[i])
            delete items[i];
    switchMenu = nullptr;
}

bool RecentCatalogsMenu::Init(wxMenu* submenu)
{
    switchMenu = submenu;
    if (!submenu)
        return false;
    // The lookup has to come before Sync, which takes the items out of the submenu. An id that is
    // not found leaves null, which add and remove_all pass over.
    for (int i = 0; i < RECENT_CATALOG_ITEMS; i++)
        items[i] = submenu->FindItem(ids[i]);
    Sync();
    return true;
}

void RecentCatalogsMenu::remove_all()
{
    if (!switchMenu)
        return;
    // The toolkit checks only an item that is in a menu.
    if (items[0] && items[0]->IsCheckable() && switchMenu->FindChildItem(ids[0]) == items[0])
        items[0]->Check(false);
    // Remove only detaches an item and does not delete it, so add can put the same one back.
    for (int i = 0; i < RECENT_CATALOG_ITEMS; i++)
        if (items[i] && switchMenu->FindChildItem(ids[i]) == items[i])
            switchMenu->Remove(items[i]);
    // A separator that is now first is taken for the one entry 0 brought. It is destroyed because
    // add makes a new one each time; otherwise one more would pile up at every Sync.
    if (switchMenu->GetMenuItemCount() > 0) {
        wxMenuItem* first = switchMenu->FindItemByPosition(0);
        if (first->IsSeparator())
            switchMenu->Destroy(first);
    }
}

void RecentCatalogsMenu::add(int i, const wxString& label)
{
    if (!switchMenu || i < 0 || i >= RECENT_CATALOG_ITEMS || !items[i])
        return;
    // The separator must go in before the item so that it ends up below it. With three paths the
    // submenu starts with entries 2, 1, 0 and then the separator.
    if (i == 0)
        switchMenu->PrependSeparator();
    switchMenu->Prepend(items[i]);
    if (i == 0 && items[0]->IsCheckable() && gMain && gMain->catalog()->Ready())
        items[0]->Check(true);
    items[i]->SetItemLabel(label);
}

void RecentCatalogsMenu::Sync()
{
    remove_all();
    DBHeaderLink* recent = gPrefLink ? gPrefLink->FindVar("RecentCatalog") : nullptr;
    if (!switchMenu || !recent)
        return;
    // All paths are gathered before the first label is made, since the twin test compares each
    // with all the others.
    std::vector<std::string> paths;
    for (int i = 0; i < RECENT_CATALOG_ITEMS && i < recent->NValues(); i++) {
        const char* path = recent->GetSVal(i);
        // A null value ends the list, even if values follow it.
        if (!path)
            break;
        paths.push_back(path);
    }
    for (size_t i = 0; i < paths.size(); i++) {
        // Two catalogs of one name are told apart by their folders.
        bool twin = false;
        for (size_t k = 0; k < paths.size(); k++)
            twin |= k != i && RecentCatalogLabel(paths[k]) == RecentCatalogLabel(paths[i]);
        add((int)i, RecentCatalogLabel(paths[i], twin));
        if (items[i])
            items[i]->SetHelp(SelDisplayText(paths[i].c_str()));
    }
}

int RecentCatalogsMenu::EntryOf(int id)
{
    // Id 11134 gives entry 2; 11137 gives 5, which is out of range, so -1.
    const int i = id - RECENT_CATALOG_FIRST_ID;
    return i >= 0 && i < RECENT_CATALOG_ITEMS ? i : -1;
}

bool RecentCatalogsMenu::Open(int id)
{
    const int i = EntryOf(id);
    if (i < 0)
        return false;
    openRecentCatalog((unsigned long)i);
    return true;
}

wxString RecentCatalogLabel(const std::string& path, bool withFolder)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path becomes the
    // name.
    const size_t slash = path.rfind('/');
    std::string name = path.substr(slash + 1);
    // Only the last extension goes: "a.b.c" becomes "a.b". A dot in first place is kept, as the
    // name would otherwise be empty.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    if (withFolder && slash != std::string::npos)
        name += " (" + (slash == 0 ? std::string("/") : path.substr(0, slash)) + ")";
    wxString label = LabelText(SelDisplayText(name.c_str()));
    label.Replace("&", "&&");
    return label;
}

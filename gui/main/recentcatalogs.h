// File > "Switch Catalog": the five items that stand for the most recent
// catalogs, rebuilt from the "RecentCatalog" setting whenever the frame's
// menus are synchronised.
//
// The items are made once with the menu bar (ids 11132 to 11136, the
// first a check item); the binding only takes them out of the submenu and
// puts them back, so each keeps its id and kind for the whole run. Every
// item goes to the top: the oldest entry shown ends up first and the
// current catalog just above the separator over "Other..." and "New...".
#ifndef BV_RECENTCATALOGS_H
#define BV_RECENTCATALOGS_H

#include <string>

#include <wx/string.h>

class wxMenu;
class wxMenuItem;

enum { RECENT_CATALOG_ITEMS = 5, RECENT_CATALOG_FIRST_ID = 11132 };

// Destroy the binding before its submenu: it deletes the items it took out.
class RecentCatalogsMenu {
public:
    RecentCatalogsMenu();
    explicit RecentCatalogsMenu(wxMenu* submenu);
    virtual ~RecentCatalogsMenu();
    RecentCatalogsMenu(const RecentCatalogsMenu&) = delete;
    RecentCatalogsMenu& operator=(const RecentCatalogsMenu&) = delete;

    // Binds submenu and synchronises it; false (nothing bound) when null.
    bool Init(wxMenu* submenu);
    wxMenu* menu() const { return switchMenu; }
    // Rebuilds the recent part from the setting; nothing while unbound.
    void Sync();
    // Puts entry i's item back at the top labelled label; entry 0 also
    // brings the separator and is checked while a catalog is open.
    void add(int i, const wxString& label);
    // Takes the five items, and the separator under them, out.
    void remove_all();

    // The entry an item id stands for, -1 for any other id.
    static int EntryOf(int id);
    // Opens the entry of the item id through openRecentCatalog; false
    // (nothing done) for an id outside the five.
    static bool Open(int id);

private:
    wxMenu* switchMenu;
    wxMenuItem* items[RECENT_CATALOG_ITEMS];
    int ids[RECENT_CATALOG_ITEMS];
};

// The label of a recent catalog path (bytes): its file name less folder
// and extension (withFolder: then its folder in parentheses, for two
// catalogs of one name), "&" doubled so it names no mnemonic and control
// characters blanked so a tab never starts an accelerator. An item's help
// text is its whole path.
wxString RecentCatalogLabel(const std::string& path, bool withFolder = false);

#endif

// The recording double of a Set submenu's control: its items in menu
// order as the bindings leave them, without a toolkit menu.
#ifndef BV_TESTS_SUPPORT_MENUDOUBLE_H
#define BV_TESTS_SUPPORT_MENUDOUBLE_H

#include <algorithm>
#include <string>
#include <vector>

#include "psetfield.h"

namespace bvtest {

// Calls made through MenuControlOps edit a plain vector whose order is the menu's order, and a
// test then reads the outcome from items directly or through Find and Checked. Lookups by id go
// through the const Find, which passes over separators. Removing, checking or enabling an id that
// is not there changes nothing.
struct MenuEntry {
    int id = 0; // 0 for a separator
    std::string label;
    bool separator = false;
    bool checkable = false;
    bool checked = false;
    bool enabled = true;
};

class RecordingMenu : public MenuControlOps {
public:
    void Append(int id, const wxString& label) override
    {
        items.push_back(Item(id, label, false, false));
    }
    bool Has(int id) const override { return Find(id) != nullptr; }
    void Remove(int id) override
    {
        // Ids are not checked for duplicates on the way in, so with two entries of one id only the
        // first goes.
        for (size_t k = 0; k < items.size(); k++)
            if (!items[k].separator && items[k].id == id) {
                items.erase(items.begin() + (long)k);
                return;
            }
    }
    void RemoveLeadingSeparator() override
    {
        // Takes one separator per call: of two in front, the second stays.
        if (!items.empty() && items.front().separator)
            items.erase(items.begin());
    }
    void Insert(size_t pos, int id, const wxString& label, bool checkable, bool checked) override
    {
        // A position past the end appends: with 2 items, pos 5 becomes 2, where begin() + 5 would
        // be undefined.
        items.insert(items.begin() + (long)std::min(pos, items.size()),
                     Item(id, label, checkable, checked));
    }
    void InsertSeparator(size_t pos) override
    {
        MenuEntry e;
        e.separator = true;
        items.insert(items.begin() + (long)std::min(pos, items.size()), e);
    }
    void Check(int id, bool on) override
    {
        MenuEntry* e = Find(id);
        // Together with Item this keeps checked false on every entry that is not checkable.
        if (e && e->checkable)
            e->checked = on;
    }
    void Enable(int id, bool on) override
    {
        if (MenuEntry* e = Find(id))
            e->enabled = on;
    }

    // Item id; null when the menu has none.
    const MenuEntry* Find(int id) const
    {
        // The pointer returned leads into items, so an insertion or removal can invalidate it.
        for (const MenuEntry& e : items)
            if (!e.separator && e.id == id)
                return &e;
        return nullptr;
    }
    MenuEntry* Find(int id)
    {
        // The cast to const picks the other overload; without it this one would call itself
        // without end.
        return const_cast<MenuEntry*>(static_cast<const RecordingMenu*>(this)->Find(id));
    }
    bool Checked(int id) const
    {
        const MenuEntry* e = Find(id);
        return e && e->checked;
    }

    std::vector<MenuEntry> items;

private:
    static MenuEntry Item(int id, const wxString& label, bool checkable, bool checked)
    {
        MenuEntry e;
        e.id = id;
        e.label = std::string(label.utf8_str());
        e.checkable = checkable;
        e.checked = checkable && checked;
        return e;
    }
};

} // namespace bvtest

#endif

// The Set menu's recent-value bindings on the toolkit's menus.

#include <algorithm>

#include <wx/menu.h>

#include "psetfield.h"

namespace {

// Carries out the operations of MenuControlOps on a wxMenu and connects the Set submenus to it.
// Each Init wraps its menu through Control, and a click on an item in the bound id range comes
// back through OnItem to the callback, which for RecentFieldsMenu calls Chosen. The adapter does
// not own the menu, which must outlive it because the destructor still unbinds from it.
class MenuAdapter : public MenuControlOps {
public:
    MenuAdapter(wxMenu* m, int first, int last, std::function<void(int)> chosen)
        : menu(m), firstId(first), lastId(last), onChosen(std::move(chosen))
    {
        menu->Bind(wxEVT_MENU, &MenuAdapter::OnItem, this, firstId, lastId);
    }
    // Unbind finds the handler only when the method, object and both ids match those given to
    // Bind.
    ~MenuAdapter() override { menu->Unbind(wxEVT_MENU, &MenuAdapter::OnItem, this, firstId, lastId); }

    void Append(int id, const wxString& label) override
    {
        menu->Append(id, label, wxEmptyString, wxITEM_NORMAL);
    }
    bool Has(int id) const override { return menu->FindItem(id) != nullptr; }
    void Remove(int id) override { menu->Destroy(id); }
    void RemoveLeadingSeparator() override
    {
        // The count is tested first because an empty menu has no item at position 0.
        if (menu->GetMenuItemCount() > 0 && menu->FindItemByPosition(0)->IsSeparator())
            menu->Destroy(menu->FindItemByPosition(0));
    }
    void Insert(size_t pos, int id, const wxString& label, bool checkable, bool checked) override
    {
        wxMenuItem* item = menu->Insert(pos, id, label, wxEmptyString,
                                        checkable ? wxITEM_CHECK : wxITEM_NORMAL);
        if (checkable)
            item->Check(checked);
    }
    void InsertSeparator(size_t pos) override { menu->InsertSeparator(pos); }
    void Check(int id, bool on) override
    {
        wxMenuItem* item = menu->FindItem(id);
        // Check is valid only on a checkable item, so a plain item or an unknown id is passed
        // over.
        if (item && item->IsCheckable())
            item->Check(on);
    }
    void Enable(int id, bool on) override
    {
        if (wxMenuItem* item = menu->FindItem(id))
            item->Enable(on);
    }

private:
    void OnItem(wxCommandEvent& event) { onChosen(event.GetId()); }

    wxMenu* menu;
    int firstId;
    int lastId;
    std::function<void(int)> onChosen;
};

} // namespace

std::unique_ptr<MenuControlOps> NewMenuControl(wxMenu* m, int first, int last,
                                               std::function<void(int)> chosen)
{
    return std::unique_ptr<MenuControlOps>(new MenuAdapter(m, first, last, std::move(chosen)));
}

std::unique_ptr<MenuControlOps> RecentFieldsMenu::Control(wxMenu* m)
{
    // Null without a menu or once control is set; menu then keeps its value.
    if (!m || control)
        return nullptr;
    menu = m;
    // Both ends of the range are included, so SF_MAXITEMS + 1 ids from firstId on are answered.
    return NewMenuControl(m, firstId, firstId + SF_MAXITEMS, [this](int id) { Chosen(id); });
}

void RecentFieldsMenu::Init(wxMenu* m, PDBFieldID f, int max, const char* list)
{
    Init(Control(m), f, max, list);
}

void RecentOtherFieldsMenu::Init(wxMenu* m, int max)
{
    Init(Control(m), max);
}

void SetMenuBindings::Init(wxMenu* s, wxMenu* o, wxMenu* a, wxMenu* k, wxMenu* x)
{
    subject.Init(s, PDBFsubject, 7, "RecentSubject");
    owner.Init(o, PDBFowner, 5, "RecentOwner");
    album.Init(a, PDBFalbum, 7, "RecentAlbum");
    keyword.Init(k, PDBFkeyword, 9, "RecentKeyword");
    other.Init(x, 9);
    repeat.Sync();
}

// The controller with the Set menu's bindings installed (Subject, Owner,
// Album, Keyword, Other at ids 29100 to 29500). CoreSetMenusTest binds
// their submenus to recording menu controls and needs no display.
#ifndef BV_TESTS_SUPPORT_SETMENUSFIXTURE_H
#define BV_TESTS_SUPPORT_SETMENUSFIXTURE_H

#include <memory>
#include <string>
#include <vector>

#include "psetfield.h"
#include "support/controllerfixture.h"
#include "support/menudouble.h"

namespace bvtest {

using Texts = std::vector<std::string>;

// The Set menu's bindings installed over a controller fixture Base.
template <class Base>
class SetMenusFixture : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        RecentFieldsMenu::id = 29100;
        bindings.reset(new SetMenuBindings);
        installSetMenus(bindings.get());
    }
    void TearDown() override
    {
        installSetMenus(nullptr);
        bindings.reset();
        Base::TearDown();
    }

    std::unique_ptr<SetMenuBindings> bindings;
};

class CoreSetMenusTest : public SetMenusFixture<CoreControllerTest> {
protected:
    // Binds each submenu to a recording control with the limits and lists
    // the main frame gives them.
    void Init()
    {
        bindings->subject.Init(Take(0), PDBFsubject, 7, "RecentSubject");
        bindings->owner.Init(Take(1), PDBFowner, 5, "RecentOwner");
        bindings->album.Init(Take(2), PDBFalbum, 7, "RecentAlbum");
        bindings->keyword.Init(Take(3), PDBFkeyword, 9, "RecentKeyword");
        bindings->other.Init(Take(4), 9);
        bindings->repeat.Sync();
    }
    // A click on item id of submenu k, as the toolkit's menu routes it.
    void Choose(int k, int id)
    {
        ASSERT_NE(menus[k], nullptr);
        ASSERT_TRUE(menus[k]->Has(id)) << id;
        RecentFieldsMenu* const binding[5] = {&bindings->subject, &bindings->owner,
                                              &bindings->album, &bindings->keyword,
                                              &bindings->other};
        binding[k]->Chosen(id);
    }

    // Owned by the bindings once Init ran.
    RecordingMenu* menus[5] = {};

private:
    std::unique_ptr<MenuControlOps> Take(int k)
    {
        menus[k] = new RecordingMenu;
        return std::unique_ptr<MenuControlOps>(menus[k]);
    }
};

} // namespace bvtest

#endif

// The controller with the Set menu's bindings installed on real submenus
// (Subject, Owner, Album, Keyword, Other at ids 29100 to 29500).
#ifndef BV_TESTS_APP_SETMENUS_FIXTURE_H
#define BV_TESTS_APP_SETMENUS_FIXTURE_H

#include <memory>
#include <string>
#include <vector>

#include <wx/menu.h>

#include "psetfield.h"
#include "support/setmenusfixture.h"
#include "test_controller_fixture.h"

namespace bvtest {

class SetMenusTest : public SetMenusFixture<ControllerTest> {
protected:
    void SetUp() override
    {
        SetMenusFixture<ControllerTest>::SetUp();
        for (wxMenu*& m : menus)
            m = new wxMenu;
    }
    // The bindings go before the menus they are bound to.
    void TearDown() override
    {
        installSetMenus(nullptr);
        bindings.reset();
        for (wxMenu* m : menus)
            delete m;
        SetMenusFixture<ControllerTest>::TearDown();
    }
    void Init() { bindings->Init(menus[0], menus[1], menus[2], menus[3], menus[4]); }
    void SetValues(int i, PDBFieldID f, const std::vector<const char*>& v)
    {
        DBRecord& r = ctx()->Display()[i];
        const int index = DBFieldID::XlateID(r.GetFieldInfo(), &PDBFInfo, f);
        ASSERT_GE(index, 0);
        ASSERT_TRUE(r.SetField(index, v.data(), (int)v.size()));
    }
    // One line per item: "[x] label #id", "[ ] label #id", "label #id", "---".
    static Texts Lines(wxMenu* m)
    {
        Texts out;
        for (size_t k = 0; k < m->GetMenuItemCount(); k++) {
            wxMenuItem* item = m->FindItemByPosition(k);
            if (item->IsSeparator()) {
                out.push_back("---");
                continue;
            }
            std::string mark = item->IsCheckable() ? (item->IsChecked() ? "[x] " : "[ ] ") : "";
            out.push_back(mark + std::string(item->GetItemLabel().utf8_str()) + " #" +
                          std::to_string(item->GetId()));
        }
        return out;
    }

    wxMenu* menus[5] = {};
};

} // namespace bvtest

#endif

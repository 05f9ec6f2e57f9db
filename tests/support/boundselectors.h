// The selector panel gContext bound to controls without a display for the
// life of a test fixture: four sorted multiple-choice value lists, the
// timeline tree and a folder control that only knows its current path.
// Everything is unbound again, value sources included, at the end.
#ifndef BV_TESTS_SUPPORT_BOUNDSELECTORS_H
#define BV_TESTS_SUPPORT_BOUNDSELECTORS_H

#include <string>

#include "bv_select.h"

namespace bvtest {

// A folder control that only knows its current path.
class OneFolder : public DirControlOps {
public:
    TreeControlOps* Tree() override { return nullptr; }
    const TreeControlOps* Tree() const override { return nullptr; }
    std::string GetPath() const override { return path; }
    bool SetPath(const std::string& p) override
    {
        path = p;
        return true;
    }
    std::string ItemPath(const wxTreeItemId&) const override { return ""; }
    std::string path;
};

class BoundSelectors {
public:
    BoundSelectors()
    {
        for (int p = 0; p < PSI_COUNT; p++)
            gContext.tab((PSI)p).set_control(&lists[p]);
        gContext.timeline_tab().set_control(&tree);
        gContext.folder_tab().set_control(&folder);
    }
    virtual ~BoundSelectors()
    {
        for (int p = 0; p < PSI_COUNT; p++) {
            gContext.tab((PSI)p).set_control(nullptr);
            gContext.tab((PSI)p).set_source(nullptr);
        }
        gContext.timeline_tab().set_control(nullptr);
        gContext.timeline_tab().set_source(nullptr);
        gContext.folder_tab().set_control(nullptr);
    }
    BoundSelectors(const BoundSelectors&) = delete;
    BoundSelectors& operator=(const BoundSelectors&) = delete;

    MemoryList lists[PSI_COUNT] = {{true, true}, {true, true}, {true, true}, {true, true}};
    MemoryTree tree;
    OneFolder folder;
};

} // namespace bvtest

#endif

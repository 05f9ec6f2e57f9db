// A controller bound to the recording doubles, with the preference
// settings built and a temporary folder for catalogs; messages captured.
#ifndef BV_TESTS_APP_CONTROLLER_FIXTURE_H
#define BV_TESTS_APP_CONTROLLER_FIXTURE_H

#include <string>

#include <wx/menu.h>

#include "pmainw.h"
#include "preference.h"
#include "quorvex.h"
#include "support/guidoubles.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"
#include "support/wxtestapp.h"

namespace bvtest {

class ControllerTest : public WxTest {
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        gui = new GuiDoubles(true);
        browser = new RecordingBrowser(gui->frame);
        list = new RecordingListBrowser(gui->frame);
        main = new PMainWindow;
        gMain = main;
        main->SetWindows(gui->frame, browser, list);
        FreePreferences();
        BuildPreferenceLinks();
    }
    void TearDown() override
    {
        if (info) {
            gInfo = nullptr;
            info->Destroy();
        }
        delete main;
        gMain = nullptr;
        FreePreferences();
        delete gui;
        WxTest::TearDown();
    }

    PContext* ctx() { return main->catalog(); }
    std::string Catalog(const std::string& name) const { return dir.File(name + ".qvc"); }

    static DBRecord Photo(int n, const DBFieldInfo* table = &PDBFInfo)
    {
        DBRecord r(table);
        const std::string name = "img" + std::to_string(n) + ".jpg";
        r.SetField(PDBFfile, name.c_str());
        r.SetField(PDBFlocation, "/photos");
        r.SetField(PDBFnbytes, 1000 + n);
        r.SetField(PDBFhashval, 77 * n + 1);
        r.SetField(PDBFxsize, 640);
        r.SetField(PDBFysize, 480);
        r.SetField(PDBFsubject, "beach");
        return r;
    }
    // Shows folder records first .. first+n-1 (table null: standard).
    void Show(int first, int n, const DBFieldInfo* table = nullptr)
    {
        ctx()->Clear(table);
        ctx()->SetSource("/photos");
        for (int k = 0; k < n; k++)
            ctx()->Display().NewRecord() = Photo(first + k, ctx()->Display().GetFieldInfo());
        ctx()->Reconcile();
    }
    // Opens a catalog holding records 0 .. n-1 and shows them.
    void OpenWith(const std::string& path, int n)
    {
        ASSERT_TRUE(main->OpenCatalog(path.c_str()));
        Show(0, n);
        ctx()->SelectNone();
        ASSERT_EQ(ctx()->AddRecords(), n);
        main->SetUndoable(false);
    }
    // Opens a catalog of records 0 .. n-1, shows all of it ("*DB") and opens
    // an Info window double as gInfo (closed in TearDown).
    void OpenWithInfo(const std::string& name, int n)
    {
        OpenWith(Catalog(name), n);
        ctx()->SetSource("*DB");
        ctx()->Reconcile();
        gInfo = info = new RecordingInfo(gui->frame);
    }
    std::string Label(wxFrame* frame, int id) const
    {
        wxMenuItem* item = frame->GetMenuBar()->FindItem(id);
        return item ? std::string(item->GetItemLabel().utf8_str().data()) : "?";
    }
    bool Enabled(wxFrame* frame, int id) const
    {
        wxMenuItem* item = frame->GetMenuBar()->FindItem(id);
        return item && item->IsEnabled();
    }
    std::string MessageLine() const { return std::string(gui->frame->MessageLine().utf8_str()); }
    std::string Recent(int i) const
    {
        const DBHeaderLink* r = gPrefLink->GetVar("RecentCatalog");
        const char* s = r && i < r->NValues() ? r->GetSVal(i) : nullptr;
        return s ? s : "";
    }
    int RecentCount() const { return gPrefLink->GetVar("RecentCatalog")->NValues(); }

    TempDir dir;
    MessageCapture msgs;
    GuiDoubles* gui = nullptr;
    RecordingBrowser* browser = nullptr;
    RecordingListBrowser* list = nullptr;
    PMainWindow* main = nullptr;
    RecordingInfo* info = nullptr;
};

} // namespace bvtest

#endif

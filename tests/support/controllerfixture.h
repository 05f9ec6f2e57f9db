// A controller bound to the recording doubles of the window ports, with
// the preference settings built and a temporary folder for catalogs;
// messages captured. CoreControllerTest needs no display; the GUI tests'
// ControllerTest adds the real dialogs (tests/app/test_controller_fixture.h).
#ifndef BV_TESTS_SUPPORT_CONTROLLERFIXTURE_H
#define BV_TESTS_SUPPORT_CONTROLLERFIXTURE_H

#include <string>
#include <vector>

#include "dbhlink.h"
#include "guiids.h"
#include "pmainw.h"
#include "preference.h"
#include "quorvex.h"
#include "support/coretest.h"
#include "support/guidoubles.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"

namespace bvtest {

// Folder record n: "img<n>.jpg" in "/photos", 640 x 480, subject "beach";
// size and hash follow n so records differ.
inline DBRecord SamplePhoto(int n, const DBFieldInfo* table = &PDBFInfo)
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

// The display shows sample photos 0 to n-1 of "/photos" under ctx's
// catalog, none selected.
inline void ShowSamplePhotos(PContext* ctx, int n)
{
    ctx->Clear(nullptr);
    ctx->SetSource("/photos");
    for (int k = 0; k < n; k++)
        ctx->Display().NewRecord() = SamplePhoto(k, ctx->Display().GetFieldInfo());
    ctx->Reconcile();
    ctx->SelectNone();
}

// The subjects of the records of the catalog at path, as another start
// reads them.
inline std::vector<std::string> CatalogSubjects(const std::string& path)
{
    PContext other;
    std::vector<std::string> subjects;
    if (!other.OpenDB(path.c_str(), true))
        return subjects;
    std::vector<DBRecord> records((size_t)other.GetDB()->TotalRecords());
    const int n = other.GetDB()->GetRecords(records.data(), (int)records.size(), 0);
    for (int k = 0; k < n; k++)
        subjects.push_back(PDBgetField(records[(size_t)k], PDBFsubject).GetString(0));
    other.CloseDB();
    return subjects;
}

// How many of the sample records the first block of a catalog holds.
inline int RecordsInOneBlock(const std::string& scratch)
{
    PContext c;
    if (!c.OpenDB(scratch.c_str(), false))
        return -1;
    int n = 0;
    // Straight into the pages, not queued as a change.
    while (!c.GetDB()->NextPage() && n < 100000) {
        const DBRecord r = SamplePhoto(n++, c.GetDBHeader());
        c.GetDB()->DBAccess::AddRecords(&r, 1);
    }
    c.CloseDB();
    return n - 1;
}

// Makes paths, in order, the recent catalogs of the preference settings.
inline void SetRecentCatalogs(const std::vector<std::string>& paths)
{
    DBHeaderLink* r = gPrefLink->FindVar("RecentCatalog");
    while (r->NValues() > 0)
        r->DeleteSVal(0);
    for (size_t i = 0; i < paths.size(); i++)
        ASSERT_TRUE(r->InsertSVal(paths[i].c_str(), (int)i));
}

template <class Base>
class ControllerFixture : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        gui = new GuiDoubles(true);
        AddDialogs();
        browser = new RecordingBrowser;
        list = new RecordingListBrowser;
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
            delete info;
        }
        delete main;
        gMain = nullptr;
        FreePreferences();
        delete list;
        delete browser;
        DropDialogs();
        delete gui;
        Base::TearDown();
    }

    // Installed over the doubles, and taken away before them.
    virtual void AddDialogs() {}
    virtual void DropDialogs() {}

    PContext* ctx() { return main->catalog(); }
    std::string Catalog(const std::string& name) const { return dir.File(name + ".qvc"); }

    static DBRecord Photo(int n, const DBFieldInfo* table = &PDBFInfo)
    {
        return SamplePhoto(n, table);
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
    // The whole catalog shown as the controller shows it after a load.
    void ShowWholeCatalog()
    {
        main->LoadingRecords(nullptr);
        DBRecordList& shown = ctx()->Display();
        const int n = (int)ctx()->GetDB()->TotalRecords();
        shown.Resize(n);
        shown.Resize(ctx()->GetDB()->GetRecords(shown.Array(), n, 0));
        ctx()->SetSource("*DB");
        main->LoadedRecords(0);
    }
    // Opens a catalog of records 0 .. n-1, shows all of it ("*DB") and opens
    // an Info window double as gInfo (closed in TearDown).
    void OpenWithInfo(const std::string& name, int n)
    {
        OpenWith(Catalog(name), n);
        ctx()->SetSource("*DB");
        ctx()->Reconcile();
        gInfo = info = new RecordingInfo;
    }
    // The label of menu item id; "?" when the menus have none.
    std::string Label(const MenuRecord* menus, int id) const
    {
        return menus->items.count(id) ? menus->Label(id) : "?";
    }
    bool Enabled(const MenuRecord* menus, int id) const
    {
        return menus->items.count(id) && menus->Enabled(id);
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

using CoreControllerTest = ControllerFixture<CoreTest>;

} // namespace bvtest

#endif

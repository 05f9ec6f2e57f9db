// A viewer port on the recording doubles of the main window, with a
// controller whose display holds pictures a test writes: fake pictures
// whose size, frames and sample type the test chooses, and TIFFs.
#ifndef BV_TESTS_VIEWER_FIXTURE_H
#define BV_TESTS_VIEWER_FIXTURE_H

#include <string>
#include <vector>

#include <wx/menu.h>
#include <wx/stattext.h>

#include "imagepanel.h"
#include "imager.h"
#include "pipeline/dispimg_util.h"
#include "pmainw.h"
#include "support/guidoubles.h"
#include "support/msgcapture.h"
#include "support/wxtestapp.h"
#include "viewerids.h"
#include "viewerport.h"

namespace bvtest {

class ViewerTest : public WxTest {
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        dispt::RegisterReaders();
        gui = new GuiDoubles(false);
        main = new PMainWindow;
        gMain = main;
        main->SetWindows(gui->frame, &browser, &list);
        savedImager = gImager;
        gImager = &port;
    }
    void TearDown() override
    {
        if (Imager* v = port.Viewer())
            v->Destroy();
        Yield();
        gImager = savedImager;
        delete main;
        gMain = nullptr;
        delete gui;
        WxTest::TearDown();
    }

    PContext* ctx() { return main->catalog(); }
    Imager* viewer() { return port.Viewer(); }

    // A picture file of the test reader's own format, made as the description says.
    std::string Fake(const std::string& name, const dispt::FakeSpec& spec = dispt::FakeSpec())
    {
        return dispt::WriteFake(dir, name + ".bvfake", spec);
    }
    // A TIFF of w by h with a left dark and a right light half, each a
    // gentle gradient, so that no pixel has the matte's colour.
    std::string Tiff(const std::string& name, int w, int h)
    {
        _ImgStruct im = dispt::MakeImage<uint8_t>(w, h, &ICS_sRGB, [w, h](int x, int y, int c) {
            const int base = x < w / 2 ? 20 : 200;
            return base + (x * 17 + y * 29 + c * 13) % 40 + (y * 10 / (h ? h : 1));
        });
        const std::string p = dir.File(name);
        EXPECT_TRUE(dispt::WritePicture(IWInterfaceTIFF, p, im));
        PfreeImage(&im);
        return p;
    }
    // Shows the records of paths in the browser, none selected.
    void Show(const std::vector<std::string>& paths)
    {
        ctx()->Clear(nullptr);
        ctx()->SetSource(dir.path().c_str());
        for (const std::string& p : paths)
            ctx()->Display().NewRecord() = dispt::RecordOf(p);
        ctx()->SelectNone();
    }
    // Shows the files' records in the open catalog's table, none selected,
    // ready to be added.
    void ShowInCatalog(const std::vector<std::string>& paths)
    {
        Show({});
        for (const std::string& p : paths) {
            DBRecord rec(ctx()->Display().GetFieldInfo());
            rec.FillFrom(dispt::RecordOf(p));
            // The catalog takes no record without a subject.
            rec.SetField(dispt::FieldIndex(rec, PDBFsubject), "harbour");
            ctx()->Display().NewRecord() = rec;
        }
    }
    DBRecord& Shown(int i) { return ctx()->Display()[i]; }
    // The menu item id of the viewer.
    wxMenuItem* Item(int id) { return viewer()->GetMenuBar()->FindItem(id); }
    std::string Label(int id) { return std::string(Item(id)->GetItemLabel().utf8_str()); }
    bool Enabled(int id) { return Item(id)->IsEnabled(); }
    wxWindow* Control(int id) { return viewer()->FindWindow(id); }
    std::string Status() { return std::string(viewer()->status().utf8_str()); }
    // The current image's position, -1 without one.
    int CurrentIndex() { return viewer()->ImageIndex(nullptr); }
    // Paints the panel now.
    void Paint()
    {
        viewer()->panel()->Refresh(false);
        viewer()->panel()->Update();
        Yield(3);
    }

    // One fake open and painted whose file then turns unreadable, with no
    // message kept yet.
    void OpenThenBreakFile()
    {
        const std::string path = Fake("a");
        Show({path});
        ASSERT_TRUE(port.AddImage(Shown(0)));
        Paint();
        dispt::FakeSpec bad;
        bad.failRead = 1;
        dispt::WriteText(path, dispt::FakeText(bad));
        dmessage_last_class = DMCnclasses;
    }

    TempDir dir;
    MessageCapture msgs;
    GuiDoubles* gui = nullptr;
    RecordingBrowser browser;
    RecordingListBrowser list;
    PMainWindow* main = nullptr;
    ViewerPort port;
    ImagerOps* savedImager = nullptr;
};

} // namespace bvtest

#endif

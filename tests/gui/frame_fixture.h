// A main frame over a fresh controller and preference settings, shown on
// the test display, for tests of what the frame's set-up installs; a
// temporary folder for files the test makes.
#ifndef BV_TESTS_GUI_FRAME_FIXTURE_H
#define BV_TESTS_GUI_FRAME_FIXTURE_H

#include <string>

#include "brevantoria_frame.h"
#include "mainids.h"
#include "pmainw.h"
#include "preference.h"
#include "support/tempfile.h"
#include "support/wxtestapp.h"

namespace bvtest {

class MainFrameTest : public WxTest {
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        FreePreferences();
        BuildPreferenceLinks();
        // The Set menus' id blocks start again for each frame, as in a run.
        RecentFieldsMenu::id = 29100;
        gMain = new PMainWindow;
        frame = new Brevantoria_Frame(nullptr, MID_FRAME, "Brevantoria", wxDefaultPosition,
                                      wxSize(800, 560), wxDEFAULT_FRAME_STYLE);
        frame->Show();
        Yield(3);
    }
    void TearDown() override
    {
        if (gMain->catalog()->Ready())
            gMain->CloseCatalog();
        frame->Destroy();
        Yield(3);
        delete gMain;
        gMain = nullptr;
        FreePreferences();
        WxTest::TearDown();
    }
    std::string File(const std::string& name) const { return dir.File(name); }

    Brevantoria_Frame* frame = nullptr;
    TempDir dir;
};

} // namespace bvtest

#endif

// A shown main frame over a fresh controller, with the recording doubles
// of the viewer, exchange and asking ports (the frame itself is the main
// frame port), for tests that drive the frame as a person does. Only for
// tests that link the window library.
#ifndef BV_TESTS_SUPPORT_FRAMEFIXTURE_H
#define BV_TESTS_SUPPORT_FRAMEFIXTURE_H

#include "brevantoria_frame.h"
#include "mainids.h"
#include "pmainw.h"
#include "preference.h"
#include "support/guidoubles.h"
#include "support/wxtestapp.h"

namespace bvtest {

class FrameFixture : public WxTest {
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        FreePreferences();
        BuildPreferenceLinks();
        // The Set menus' id blocks start again for each frame, as in a run.
        RecentFieldsMenu::id = 29100;
        doubles = new GuiDoubles(true);
        gMain = new PMainWindow;
        frame = new Brevantoria_Frame(nullptr, MID_FRAME, "Brevantoria", wxDefaultPosition,
                                      wxSize(900, 600), wxDEFAULT_FRAME_STYLE);
        frame->Show();
        Yield(3);
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        Yield(3);
        delete gMain;
        gMain = nullptr;
        delete doubles;
        FreePreferences();
        WxTest::TearDown();
    }

    GuiDoubles* doubles = nullptr;
    Brevantoria_Frame* frame = nullptr;
};

} // namespace bvtest

#endif

// A shown main frame over a fresh controller and preference settings, for
// tests that drive the frame as a person does or check what its set-up
// installs; a temporary folder for files the test makes. By default the
// recording doubles of the viewer, exchange and asking ports stand in (the
// frame itself is the main frame port); a fixture that needs the real
// ports or another frame size says so through the constructor. Only for
// tests that link the window library.
#ifndef BV_TESTS_SUPPORT_FRAMEFIXTURE_H
#define BV_TESTS_SUPPORT_FRAMEFIXTURE_H

#include <string>

#include <wx/menu.h>
#include <wx/stattext.h>

#include "brevantoria_frame.h"
#include "mainids.h"
#include "pmainw.h"
#include "preference.h"
#include "support/guidoubles.h"
#include "support/tempfile.h"
#include "support/wxtestapp.h"

namespace bvtest {

class FrameFixture : public WxTest {
protected:
    explicit FrameFixture(wxSize size = wxSize(900, 600), bool withDoubles = true)
        : frameSize(size), withDoubles(withDoubles)
    {
    }
    void SetUp() override
    {
        WxTest::SetUp();
        FreePreferences();
        BuildPreferenceLinks();
        // The Set menus' id blocks start again for each frame, as in a run.
        RecentFieldsMenu::id = 29100;
        if (withDoubles)
            doubles = new GuiDoubles(true);
        gMain = new PMainWindow;
        frame = new Brevantoria_Frame(nullptr, MID_FRAME, "Brevantoria", wxDefaultPosition,
                                      frameSize, wxDEFAULT_FRAME_STYLE);
        frame->Show();
        Yield(3);
    }
    void TearDown() override
    {
        if (gMain->catalog()->Ready())
            gMain->CloseCatalog();
        if (frame)
            frame->Destroy();
        Yield(3);
        delete gMain;
        gMain = nullptr;
        delete doubles;
        doubles = nullptr;
        FreePreferences();
        WxTest::TearDown();
    }
    std::string File(const std::string& name) const { return dir.File(name); }
    wxMenuItem* Item(int id) const { return frame->GetMenuBar()->FindItem(id); }
    // The menu command id as a person's choice of its item.
    void SendMenu(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }
    std::string Message() const
    {
        return std::string(frame->messageLabel()->GetLabelText().utf8_str());
    }

    GuiDoubles* doubles = nullptr;
    Brevantoria_Frame* frame = nullptr;
    TempDir dir;

private:
    const wxSize frameSize;
    const bool withDoubles;
};

} // namespace bvtest

#endif

// The print options and their dialog: the caption boxes to and from the
// caption flags by group, "Caption" only with an album shown, Select All /
// None, the point-size cap and its message, the tone-mapping boxes both
// ways, and Cancel changing nothing. A click as a person makes it and a
// screenshot of the dialog.

#include <cstring>

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include "bv_events.h"
#include "pdispimg.h"
#include "printoptions.h"
#include "printoptionsdlg.h"
#include "support/controllerfixture.h"
#include "support/msgcapture.h"
#include "support/wxtestapp.h"

namespace {

// Each row goes both ways: flags to eight boxes, then those same boxes back to flags. A stored
// value may be wider than the flags that came in, because one bit checks its whole group and the
// group is stored in full: 0x80 checks box 5, which stores 0x380.
TEST(CaptionBoxes, ShowAndStoreTheirGroups)
{
    const struct {
        unsigned flags;
        bool captionEnabled;
        const char* checked; // one letter per box, 'x' checked
        unsigned stored;
    } cases[] = {
        {0, true, "........", 0},
        {CF_OTHER, true, "....x..x", 0x1078},     // Other also shows Settings
        {0x80, true, ".....x..", 0x380},          // one bit shows the group
        {CF_ALBUM_CAPTION, false, "........", 0}, // disabled: unchecked, cleared
        {CF_ALBUM_CAPTION, true, "..x.....", CF_ALBUM_CAPTION},
        {CF_ALL, false, "xx.xxxxx", CF_ALL & ~CF_ALBUM_CAPTION},
        {CF_ALL, true, "xxxxxxxx", CF_ALL},
        {0x4000, true, "......x.", 0x4c00},
    };
    // The stored flags are computed from the boxes just read, not from the expected letters, so a
    // wrong box in a row can also show up as a wrong stored value.
    for (const auto& c : cases) {
        bool checked[CB_COUNT];
        for (int box = 0; box < CB_COUNT; ++box) {
            checked[box] = CaptionBoxChecked(box, c.flags, c.captionEnabled);
            EXPECT_EQ(c.checked[box] == 'x', checked[box]) << std::hex << c.flags << " box " << box;
        }
        EXPECT_EQ(c.stored, CaptionFlagsFromBoxes(checked, c.captionEnabled)) << std::hex << c.flags;
    }
    // Only "Other" checked stores the other fields alone.
    const bool onlyOther[CB_COUNT] = {false, false, false, false, false, false, false, true};
    // The first test row for CF_OTHER gets 0x1078 only because it also checks box 4; without that
    // box the 0x78 part is missing and 0x1000 remains.
    EXPECT_EQ(0x1000u, CaptionFlagsFromBoxes(onlyOther, true));
}

// The auto bit is inverted between the two forms: PEMauto gives a word of 0, and a missing PEMauto
// gives TM_NO_AUTO. The way back takes the old exposure mode as its second argument, so a bit the
// word does not carry, such as PEMlocal, survives while PEMauto is cleared or set by the word.
TEST(ToneWord, FollowsTheExposureModeBothWays)
{
    EXPECT_EQ(0u, ToneWordFromExposure(PEMauto));
    EXPECT_EQ(unsigned(TM_NO_AUTO), ToneWordFromExposure(0));
    EXPECT_EQ(unsigned(TM_HUMAN), ToneWordFromExposure(PEMauto | PEMhuman));
    EXPECT_EQ(PEMauto, ExposureFromToneWord(0, PEMauto));
    EXPECT_EQ(PEMlocal, ExposureFromToneWord(TM_NO_AUTO, PEMlocal | PEMauto));
    EXPECT_EQ(PEMauto | PEMhuman, ExposureFromToneWord(TM_HUMAN, 0));
    // The defaults give the default mode.
    EXPECT_EQ(PEMDefault, ExposureFromToneWord(ToneWordFromExposure(PEMDefault), PEMDefault));
}

// What the dialog showed when it opened. It lives outside the expectation because OnInvoked is
// const and the expectation is a temporary inside wxTEST_DIALOG. Each showing overwrites every
// field, so read it before the next dialog.
struct Shown {
    bool captionEnabled = false;
    unsigned flags = 0;
    bool selectAll = false, bestOrient = false, fitPage = false, autoCrop = false;
    bool tmAuto = false, tmHuman = false;
};
Shown gShown;

// Reads what the dialog shows, then changes boxes and answers.
class ExpectOptions : public wxExpectModalBase<PrintOptionsDlg> {
public:
    // A plain function pointer is enough for the change, so the lambdas passed here must capture
    // nothing.
    ExpectOptions(int answer, void (*change)(PrintOptionsDlg*) = nullptr)
        : answer(answer), change(change)
    {
    }

protected:
    int OnInvoked(PrintOptionsDlg* dlg) const override
    {
        EXPECT_EQ("Print Options", dlg->GetTitle());
        EXPECT_EQ(ID_PRINT_OPTIONS, dlg->GetId());
        // The snapshot is taken before the change runs; the other way round gShown would hold the
        // test's own edits instead of what the options put into the dialog.
        gShown.captionEnabled = dlg->m_captionBoxes[CB_CAPTION]->IsEnabled();
        gShown.flags = dlg->get_prn_caption_flags();
        gShown.selectAll = dlg->m_selectAll->GetValue();
        gShown.bestOrient = dlg->prn_best_orient();
        gShown.fitPage = dlg->prn_fit_page();
        gShown.autoCrop = dlg->prn_auto_crop();
        gShown.tmAuto = dlg->prn_tm_auto();
        gShown.tmHuman = dlg->prn_tm_human();
        if (change)
            change(dlg);
        // wxWidgets hands this id back as the result of ShowModal, so it plays the part of the
        // button pressed.
        return answer;
    }

private:
    int answer;
    void (*change)(PrintOptionsDlg*);
};

class PrintOptionsTest : public bvtest::ControllerFixture<bvtest::WxTest> {
protected:
    void SetUp() override
    {
        bvtest::ControllerFixture<bvtest::WxTest>::SetUp();
        parent = new wxFrame(nullptr, wxID_ANY, "parent");
    }
    void TearDown() override
    {
        // Destroying a frame is deferred to the event loop, so the yield lets it go before the
        // base fixture is taken down.
        parent->Destroy();
        bvtest::Yield(2);
        bvtest::ControllerFixture<bvtest::WxTest>::TearDown();
    }
    wxFrame* parent = nullptr;
};

TEST_F(PrintOptionsTest, DefaultsShowAndOkStoresTheBoxes)
{
    PrintOptions options;
    EXPECT_EQ(ToneWordFromExposure(PEMDefault), options.tmFlags());
    bool ok = false;
    // Checks Other but leaves Settings alone, and swaps both tone boxes, so each stored value
    // differs from its default for a known reason.
    wxTEST_DIALOG(ok = options.Dialog(parent), ExpectOptions(wxID_OK, [](PrintOptionsDlg* dlg) {
                      dlg->m_captionBoxes[CB_OTHER]->SetValue(true);
                      dlg->m_autoCrop->SetValue(true);
                      dlg->m_tmAuto->SetValue(false);
                      dlg->m_tmHuman->SetValue(true);
                  }));
    EXPECT_TRUE(ok);
    EXPECT_EQ(wxID_OK, gConfirmResponse);
    EXPECT_FALSE(gShown.captionEnabled) << "no album shown";
    EXPECT_EQ(0u, gShown.flags);
    EXPECT_TRUE(gShown.bestOrient);
    EXPECT_TRUE(gShown.fitPage);
    EXPECT_FALSE(gShown.autoCrop);
    EXPECT_EQ((PEMDefault & PEMauto) != 0, gShown.tmAuto);
    EXPECT_EQ((PEMDefault & PEMhuman) != 0, gShown.tmHuman);

    // Only the Other box was checked, so its own field is stored without those of Settings.
    EXPECT_EQ(0x1000u, options.captionFlags());
    EXPECT_TRUE(options.autoCrop());
    EXPECT_EQ(unsigned(TM_NO_AUTO | TM_HUMAN), options.tmFlags());

    // The next showing checks both Settings and Other, and OK widens it.
    wxTEST_DIALOG(ok = options.Dialog(parent), ExpectOptions(wxID_OK));
    // The stored 0x1000 checks two boxes when shown again, and those two together stand for
    // 0x1078. An OK without any edit therefore changes the flags from 0x1000 to 0x1078.
    EXPECT_EQ(0x1078u, gShown.flags);
    EXPECT_FALSE(gShown.tmAuto);
    EXPECT_TRUE(gShown.tmHuman);
    EXPECT_EQ(0x1078u, options.captionFlags());
}

TEST_F(PrintOptionsTest, CancelChangesNothing)
{
    PrintOptions options;
    options._captionFlags = CF_ALL;
    const unsigned tm = options.tmFlags();
    // Starts as true so that the false expected below has to come from Dialog.
    bool ok = true;
    // Edits a caption group, a layout box and a tone box before cancelling, so a leak from any of
    // the three kinds would show.
    wxTEST_DIALOG(ok = options.Dialog(parent), ExpectOptions(wxID_CANCEL, [](PrintOptionsDlg* dlg) {
                      dlg->set_prn_caption_flags(0);
                      dlg->m_bestOrient->SetValue(false);
                      dlg->m_tmHuman->SetValue(true);
                  }));
    EXPECT_FALSE(ok);
    EXPECT_EQ(wxID_CANCEL, gConfirmResponse);
    EXPECT_TRUE(gShown.selectAll) << "0x7fff checks Select All / None";
    // Even the album caption bit survives, although no album is shown; an OK would have cleared it
    // along with the disabled box.
    EXPECT_EQ(unsigned(CF_ALL), options.captionFlags());
    EXPECT_TRUE(options.bestOrientation());
    EXPECT_EQ(tm, options.tmFlags());
}

TEST_F(PrintOptionsTest, TheCaptionBoxNeedsAnAlbumShown)
{
    // The album name in the main controller decides whether the caption box is enabled; emptying
    // it further down stands for no album shown.
    std::strcpy(main->album(), "Trip");
    PrintOptions options;
    options._captionFlags = CF_ALBUM_CAPTION | CF_TITLE;
    wxTEST_DIALOG(options.Dialog(parent), ExpectOptions(wxID_OK));
    EXPECT_TRUE(gShown.captionEnabled);
    EXPECT_EQ(unsigned(CF_ALBUM_CAPTION | CF_TITLE), options.captionFlags());

    main->album()[0] = '\0';
    // The same options object is used again, so the flag stored by the first OK is what the second
    // one loses.
    wxTEST_DIALOG(options.Dialog(parent), ExpectOptions(wxID_OK));
    EXPECT_FALSE(gShown.captionEnabled);
    EXPECT_EQ(unsigned(CF_TITLE), options.captionFlags()) << "OK clears the album caption";
}

TEST_F(PrintOptionsTest, AFontAbove16PointsComesBackAt16WithTheMessage)
{
    PrintOptionsDlg* dlg = new PrintOptionsDlg(parent, ID_PRINT_OPTIONS, "Print Options");
    bvtest::MessageCapture messages;
    // A wxFont copy is separate once it is changed, so setting 24 points here leaves the stock
    // font alone.
    wxFont big = *wxNORMAL_FONT;
    big.SetPointSize(24);
    // Setting the font from code sends no event, so the picker event is built and processed by
    // hand to run the dialog's handler.
    dlg->m_font->SetSelectedFont(big);
    wxFontPickerEvent event(dlg->m_font, ID_PRN_FONT, big);
    dlg->m_font->GetEventHandler()->ProcessEvent(event);
    EXPECT_EQ(16, dlg->prn_font().GetPointSize());
    // Asserted rather than expected, because the next line indexes the first message.
    ASSERT_EQ(1, messages.Count(DMCinput));
    EXPECT_EQ("Cannot have pointsize larger than 16.", messages.All()[0].text);
    // The picker hands its tip to its button.
    EXPECT_EQ("Font Size", dlg->m_font->GetPickerCtrl()->GetToolTipText());
    dlg->Destroy();
}

TEST_F(PrintOptionsTest, ClickingSelectAllChecksEveryEnabledBox)
{
    PrintOptionsDlg* dlg = new PrintOptionsDlg(parent, ID_PRINT_OPTIONS, "Print Options");
    // Puts the box in the state it has when no album is shown, since the dialog is created
    // directly here and not through PrintOptions.
    dlg->m_captionBoxes[CB_CAPTION]->Enable(false);
    // Shown without a modal loop, so the test itself keeps control and can send real mouse input.
    dlg->Show();
    bvtest::Yield(10);
    const wxRect area = dlg->m_selectAll->GetScreenRect();
    wxUIActionSimulator sim;
    // Aims 8 pixels in from the left edge at half height, to land on the check mark end of the
    // control.
    sim.MouseMove(area.GetLeft() + 8, area.GetTop() + area.GetHeight() / 2);
    bvtest::Yield(3);
    sim.MouseClick();
    bvtest::Yield(10);
    EXPECT_TRUE(dlg->m_selectAll->GetValue());
    // Select All skips the disabled box, so the result is CF_ALL without the album caption.
    EXPECT_EQ(unsigned(CF_ALL & ~CF_ALBUM_CAPTION), dlg->get_prn_caption_flags());
    EXPECT_FALSE(dlg->m_captionBoxes[CB_CAPTION]->GetValue());
    EXPECT_FALSE(bvtest::SaveScreenshot(dlg, "print_options_dialog").empty());

    // The pointer has not moved, so this click hits the same box and unchecks everything again.
    sim.MouseClick();
    bvtest::Yield(10);
    EXPECT_EQ(0u, dlg->get_prn_caption_flags());
    dlg->Destroy();
}

} // namespace

// The two export option dialogs: their entries, ranges and first states,
// the force words (a bit in both disables its box and keeps its state,
// which still reads back), the values the commands take from them, a
// person's clicks through the image export dialog, and a picture of each.

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/slider.h>
#include <wx/uiaction.h>

#include "app/dialogcheck.h"
#include "exportnames.h"
#include "exportoptions.h"
#include "support/wxtestapp.h"
#include "weboptions.h"
#include "webtext.h"

namespace {

// Fixture for the dialog tests, adding to the wx test base a typed lookup of a dialog's controls
// by id.
class ExportDialogTest : public bvtest::WxTest {
protected:
    // A missing id and a window of another class both end as null, since dynamic_cast passes null
    // through. The failure text carries the id, which tells the two apart from a wrong value
    // inside the control.
    template <class T> T* Control(wxWindow* dialog, int id)
    {
        T* control = dynamic_cast<T*>(dialog->FindWindow(id));
        EXPECT_NE(control, nullptr) << id;
        return control;
    }
};

TEST_F(ExportDialogTest, ImageOptionsEntriesAndFirstState)
{
    ImageExportOptions dialog(nullptr);
    EXPECT_EQ(ID_IMAGEEXPORTOPTIONS, dialog.GetId());
    wxSlider* quality = Control<wxSlider>(&dialog, ID_IEXP_QUALITY);
    EXPECT_EQ(0, quality->GetMin());
    EXPECT_EQ(100, quality->GetMax());
    EXPECT_EQ(80, dialog.quality());
    wxChoice* sizes = Control<wxChoice>(&dialog, ID_IEXP_SIZE);
    const char* sizeTexts[] = {"256", "320", "512", "640", "720", "1024", "1280", "1920", "Original"};
    // maxImgIdx is the number of entries, one more than the last index 8. The ASSERT comes first
    // because the loop reads the entries 0 to 8.
    ASSERT_EQ(9, dialog.maxImgIdx());
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(sizeTexts[i], sizes->GetString(i));
    EXPECT_EQ(0, dialog.imgIdx());
    EXPECT_EQ(256, dialog.imgSize());
    // Index 8 is the last entry, "Original", which has no number to return. imgSize gives 0 for
    // it, the same value that exportBox takes as no limit on a side.
    dialog.setImgIdx(8);
    EXPECT_EQ(0, dialog.imgSize()) << "Original: no limit";
    wxChoice* crops = Control<wxChoice>(&dialog, ID_IEXP_CROP);
    const char* cropTexts[] = {"Off", "3x5", "4x6", "5x7", "8x10", "11x17"};
    ASSERT_EQ(6u, crops->GetCount());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(cropTexts[i], crops->GetString(i));
    EXPECT_EQ(0, dialog.cropIdx());
    // Crop indexes count from "Off" at 0, so 4 is "8x10", and 8 / 10 gives the aspect 0.8 checked
    // below. The entry text itself is what the aspect is parsed from, so changing an entry changes
    // the crop.
    dialog.setCropIdx(4);
    EXPECT_EQ("8x10", dialog.cropVal());
    EXPECT_DOUBLE_EQ(0.8, cropAspectFromText(dialog.cropVal().mb_str()));
    // Pairs each box id with its label. The loop below also checks that the boxes start clear,
    // which is why the options word read after it is 0.
    const struct {
        int id;
        const char* label;
    } boxes[] = {{ID_IEXP_TONEMAP, "Tone-map HDR Images"}, {ID_IEXP_HUMAN, "Human Visual Response"},
                 {ID_IEXP_SAVEHDR, "Include HDR Image Data"}, {ID_IEXP_OVERWRITE, "Overwrite Images"},
                 {ID_IEXP_RENAME, "Rename Images"}};
    for (const auto& b : boxes) {
        wxCheckBox* box = Control<wxCheckBox>(&dialog, b.id);
        EXPECT_EQ(b.label, box->GetLabel());
        EXPECT_FALSE(box->GetValue());
    }
    EXPECT_EQ(0, dialog.get_iexp_options());
}

TEST_F(ExportDialogTest, ImageOptionsForceWords)
{
    ImageExportOptions dialog(nullptr);
    // The arguments of one set_iexp_options call, in its order: the bits forced on, the bits
    // forced off, the current word, then the word expected back.
    const struct {
        int on, off, current, word;
        const char* why;
    } cases[] = {
        {0, 0, 0x1f, 0x1f, "the current word alone"},
        {0x1, 0x2, 0x2, 0x1, "forced on and off win over the word"},
    };
    // This call ticks the rename box through bit 0x10 of the current word. The next one names 0x10
    // in both force words with a current word of 0, so a box that is still ticked can only have
    // kept its earlier state.
    dialog.set_iexp_options(0, 0, 0x11);
    dialog.set_iexp_options(0x10, 0x10, 0);
    EXPECT_FALSE(dialog.FindWindow(ID_IEXP_RENAME)->IsEnabled());
    EXPECT_TRUE(dialog.rename()) << "state kept";
    // The mask leaves bit 0x1 out of the check, which the first call had set as well.
    EXPECT_EQ(0x10, dialog.get_iexp_options() & 0x10) << "a disabled box counts with its state";
    // The cases run on the same dialog, whose rename box is disabled by now, so each also shows
    // that a call without a bit in both words enables the box again. In the second, 0x1 comes on
    // though the current word lacks it, and 0x2 goes off though the current word has it, which
    // leaves 0x1.
    for (const auto& c : cases) {
        dialog.set_iexp_options(c.on, c.off, c.current);
        EXPECT_EQ(c.word, dialog.get_iexp_options()) << c.why;
        EXPECT_TRUE(dialog.FindWindow(ID_IEXP_RENAME)->IsEnabled()) << c.why;
    }
}

TEST_F(ExportDialogTest, WebOptionsEntriesAndFirstState)
{
    WebExportOptions dialog(nullptr);
    EXPECT_EQ(ID_WEBEXPORTOPTIONS, dialog.GetId());
    wxSlider* quality = Control<wxSlider>(&dialog, ID_WEB_QUALITY);
    EXPECT_EQ(0, quality->GetMin());
    EXPECT_EQ(100, quality->GetMax());
    EXPECT_EQ(80, dialog.quality());
    wxSlider* size = Control<wxSlider>(&dialog, ID_WEB_IMGSIZE);
    EXPECT_EQ(160, size->GetMin());
    EXPECT_EQ(1024, size->GetMax());
    EXPECT_EQ(160, dialog.imgSize());
    wxChoice* linked = Control<wxChoice>(&dialog, ID_WEB_LINKED);
    const char* entries[] = {"0", "2x", "3x", "4x", "5x", "6x", "7x", "Full"};
    // The count of entries is also the highest multiplier, 8 for "Full", while the selection index
    // of that entry is 7.
    ASSERT_EQ(8, dialog.maxLimgMult());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(entries[i], linked->GetString(i));
    // The multiplier is the selection index plus one: "2x" at index 1 gives 2, and "0" at index 0
    // gives 1, which means no linked images rather than a factor of one.
    EXPECT_EQ(2, dialog.limgMult()) << "2x";
    // wxChoice sends no event when its selection is set from code, so limgMult has to follow the
    // control itself and not a value kept by an event handler.
    linked->SetSelection(0);
    EXPECT_EQ(1, dialog.limgMult()) << "0: no linked images";
    dialog.setLimgMult(8);
    EXPECT_EQ("Full", linked->GetStringSelection());
    const char* labels[] = {"Tone-map HDR Images", "Human Visual Response", "Include HDR Image Data",
                            "Link to Original", "Title", "Caption", "Capture Date", "Settings",
                            "File Information", "Origin", "Other"};
    // The ids of the eleven boxes must run on without a gap from ID_WEB_TONEMAP, in the order of
    // the labels. An id put in between would shift the boxes found here and by the ID_WEB_TITLE
    // offsets further down.
    for (int i = 0; i < 11; ++i) {
        wxCheckBox* box = Control<wxCheckBox>(&dialog, ID_WEB_TONEMAP + i);
        EXPECT_EQ(labels[i], box->GetLabel());
        EXPECT_FALSE(box->GetValue());
    }
    EXPECT_EQ(0, dialog.get_web_options());
}

// "Link to Original" says in its tip what goes out with the page.
TEST_F(ExportDialogTest, LinkToOriginalTellsWhatThePagePublishes)
{
    WebExportOptions dialog(nullptr);
    wxCheckBox* box = Control<wxCheckBox>(&dialog, ID_WEB_LINKORIG);
    ASSERT_EQ("Link to Original", box->GetLabel());
    // Taken as UTF-8 bytes so that the plain substring searches below work and the failure text
    // can print the whole tip.
    const std::string tip(box->GetToolTipText().utf8_str());
    for (const char* words : {"original file", "<page>img folder", "GPS position", "<page>_ps.txt",
                              "local folder path", "latitude, longitude", "camera", "publishes"})
        EXPECT_NE(tip.find(words), std::string::npos) << words << " in " << tip;
    EXPECT_EQ(tip.find("beside the page"), std::string::npos) << tip;
}

TEST_F(ExportDialogTest, WebOptionsForceWordsAndInfoBits)
{
    WebExportOptions dialog(nullptr);
    dialog.set_web_options(0, 0, WEB_CAPTION);
    dialog.set_web_options(WEB_CAPTION, WEB_CAPTION, 0);
    // One past the title id is the caption box. It was ticked by the first call and is now
    // disabled, yet its bit still reads back.
    EXPECT_FALSE(dialog.FindWindow(ID_WEB_TITLE + 1)->IsEnabled());
    EXPECT_TRUE(dialog.showCaption());
    EXPECT_EQ(WEB_CAPTION, dialog.get_web_options());

    dialog.set_web_options(0, 0, 0);
    // Ticks the date box directly, without going through the options word, to show that the word
    // is read from the boxes. Its bit 0x20 turns into 0x2 in the info bits.
    dynamic_cast<wxCheckBox*>(dialog.FindWindow(ID_WEB_TITLE + 2))->SetValue(true);
    EXPECT_TRUE(dialog.showDate());
    EXPECT_EQ(0x20, dialog.get_web_options());
    EXPECT_EQ(0x2, webInfoFromBits(dialog.get_web_options()));

    // The two conversions are not inverses of each other. Info 0x2000 alone ticks both Settings
    // and Other, giving 0x480, and the way back yields 0x2078, with 0x78 added.
    dialog.set_web_options(0, 0, webBitsFromInfo(0x2000));
    EXPECT_TRUE(dialog.showSettings());
    EXPECT_TRUE(dialog.showOther());
    EXPECT_EQ(0x480, dialog.get_web_options());
    EXPECT_EQ(0x2078, webInfoFromBits(dialog.get_web_options()));
}

TEST_F(ExportDialogTest, APersonPicksSizeCropAndBoxes)
{
    // Made on the heap because Destroy deletes it at the end. The Yield after Destroy lets a
    // delayed deletion happen before the next test.
    ImageExportOptions* dialog = new ImageExportOptions(nullptr);
    dialog->Show();
    dialog->Raise();
    bvtest::Yield(20);
    wxUIActionSimulator sim;
    // Clicks near the left end of a control, 8 pixels in and at half its height, in screen
    // coordinates as the simulator wants them. The Yield calls let the move and then the click be
    // handled before the test reads any state.
    auto click = [&](int id) {
        const wxRect r = dialog->FindWindow(id)->GetScreenRect();
        sim.MouseMove(r.GetLeft() + 8, r.GetTop() + r.GetHeight() / 2);
        bvtest::Yield(3);
        sim.MouseClick();
        bvtest::Yield(10);
    };
    click(ID_IEXP_RENAME);
    click(ID_IEXP_SAVEHDR);
    EXPECT_EQ(IEB_RENAME | IEB_SAVEHDR, dialog->get_iexp_options());
    // Select works on the control that has the focus, so the focus must be set and its events
    // handled first. The same holds for the crop choice below.
    dialog->FindWindow(ID_IEXP_SIZE)->SetFocus();
    bvtest::Yield(5);
    EXPECT_TRUE(sim.Select("1024"));
    bvtest::Yield(10);
    EXPECT_EQ(1024, dialog->imgSize());
    dialog->FindWindow(ID_IEXP_CROP)->SetFocus();
    bvtest::Yield(5);
    EXPECT_TRUE(sim.Select("5x7"));
    bvtest::Yield(10);
    EXPECT_EQ("5x7", dialog->cropVal());
    const std::string shot = bvtest::SaveScreenshot(dialog, "image_export_options");
    ASSERT_FALSE(shot.empty());
    EXPECT_FALSE(bvtest::IsBlankImage(shot));
    dialog->Destroy();
    bvtest::Yield(5);
}

// Enter in the options presses OK, as in the other dialogs.
TEST_F(ExportDialogTest, EnterPressesOk)
{
    ImageExportOptions* dialog = new ImageExportOptions(nullptr);
    // Must exist before ShowModal, which does not return until the dialog closes. The callback
    // runs while the dialog is up and sends the key from there.
    bvtest::WhenShown press([](wxDialog* shown) {
        // With the focus on the slider, Enter has to reach OK as the dialog's default button, not
        // as the focused control.
        shown->FindWindow(ID_IEXP_QUALITY)->SetFocus();
        bvtest::Yield(5);
        wxUIActionSimulator().Char(WXK_RETURN);
        bvtest::Yield(5);
    });
    EXPECT_EQ(dialog->ShowModal(), wxID_OK);
    EXPECT_EQ(press.shown, 1);
    dialog->Destroy();
    bvtest::Yield(5);
}

TEST_F(ExportDialogTest, WebOptionsPicture)
{
    WebExportOptions* dialog = new WebExportOptions(nullptr);
    // The caption bit is in both force words, so its box is disabled and stays clear as in a new
    // dialog. Title, date and file information are ticked by the current word, which puts each
    // kind of box in one picture.
    dialog->set_web_options(WEB_CAPTION, WEB_CAPTION, WEB_TITLE | WEB_DATE | WEB_FILEINFO);
    dialog->setImgSize(300);
    // Selects "3x", at index 2. The size of 300 set before it lies within the slider's range of
    // 160 to 1024.
    dialog->setLimgMult(3);
    dialog->Show();
    bvtest::Yield(20);
    const std::string shot = bvtest::SaveScreenshot(dialog, "web_export_options");
    ASSERT_FALSE(shot.empty());
    EXPECT_FALSE(bvtest::IsBlankImage(shot));
    dialog->Destroy();
    bvtest::Yield(5);
}

} // namespace

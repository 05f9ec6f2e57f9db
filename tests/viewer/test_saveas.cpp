// The viewer's Save As as a person uses it: the Save Options boxes the
// image opens, the path each answer takes and what it hands the writer,
// the record restored after a failure, and the close of a temporary
// result offering its save.
#include "viewer_fixture.h"

#include <cmath>
#include <cstring>

#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>
#include <wx/testing.h>

#include "bv_events.h"
#include "formats/tiff_testfiles.h"
#include "support/dialogdoubles.h"
#include "saveoptions.h"
#include "tempresult.h"
#include "support/tools.h"
#include "viewersave.h"

// Last: its macros (None, Bool, Status) would rename names in the headers
// above.
#include <X11/Xlib.h>

using namespace bvtest;

namespace {

// Index n of both arrays is the box with id SAVE_HDR_ID + n: HDR, orientation and cropping, zoom,
// selection. AnswerOptions fills this in while the box is being answered, so shown stays 0 and
// options stays -1 if no box came up.
struct OptionsSeen {
    int shown = 0;
    wxString title;
    bool enabled[4] = {}, checked[4] = {};
    int quality = 0;
    int options = -1; // get_save_options after the answer
    std::string shot;
};

// Answers Save Options: each enabled box set from boxes (-1: as they
// start), the quality set when given, then the button.
class AnswerOptions : public wxExpectModalBase<SaveOptions, AnswerOptions> {
public:
    AnswerOptions(OptionsSeen* seen, int boxes, int quality = -1, int button = wxID_OK,
                  const char* shot = nullptr)
        : seen(seen), boxes(boxes), quality(quality), button(button), shot(shot)
    {
    }

protected:
    // The base class declares this const, so everything learned about the dialog goes out through
    // the seen pointer.
    int OnInvoked(SaveOptions* dlg) const override
    {
        seen->shown++;
        seen->title = dlg->GetTitle();
        // As the person first sees it.
        if (shot) {
            // The test hook answers in place of the modal loop, and the dialog would not appear on
            // screen by itself. It is shown just long enough to be painted and captured, then
            // hidden before the answer.
            dlg->Show();
            bvtest::Yield(20);
            seen->shot = bvtest::SaveScreenshot(dlg, shot);
            dlg->Hide();
        }
        // Each box is read before it is set, so seen holds the starting state. Bit n of boxes
        // belongs to box n: a value of 5 checks the first and third and clears the other two.
        // Disabled boxes keep their state, as a person could not click them.
        for (int bit = 0; bit < 4; ++bit) {
            wxCheckBox* box = wxDynamicCast(dlg->FindWindow(SAVE_HDR_ID + bit), wxCheckBox);
            seen->enabled[bit] = box->IsEnabled();
            seen->checked[bit] = box->GetValue();
            if (box->IsEnabled() && boxes >= 0)
                box->SetValue((boxes >> bit) & 1);
        }
        wxSlider* slider = wxDynamicCast(dlg->FindWindow(SAVE_QUALITY_ID), wxSlider);
        seen->quality = slider->GetValue();
        if (quality >= 0)
            slider->SetValue(quality);
        seen->options = dlg->get_save_options();
        return button;
    }

private:
    // Not owned. The tests pass a fixture member, which outlives the expectation.
    OptionsSeen* seen;
    int boxes, quality, button;
    const char* shot;
};

// A test opens a record with Open, runs SaveImage inside wxTEST_DIALOG with an AnswerOptions, then
// looks at what the recording exchange was handed. "saveImage(file)" there means the stored file
// was passed on as it is, "saveImage(pixels)" that a picture was rendered.
class SaveAs : public ViewerTest {
protected:
    // A 48 x 32 JPEG at quality q made by cjpeg.
    std::string Jpeg(const std::string& name, int q)
    {
        // A binary PPM with a slope in each channel. The largest values are 181, 184 and 168, so
        // none overflows its byte.
        std::string ppm = "P6\n48 32\n255\n";
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x)
                ppm += {(char)(40 + x * 3), (char)(60 + y * 4), (char)(90 + x + y)};
        const std::string in = dir.File(name + ".ppm"), out = dir.File(name);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns a string.
        EXPECT_TRUE(WriteFile(in, ppm));
        EXPECT_EQ(RunTool({"cjpeg", "-quality", std::to_string(q), "-outfile", out, in}), 0);
        return out;
    }
    // A 40 x 20 OpenEXR from pfstools of values 0.01 to 1 left to right.
    std::string Exr(const std::string& name)
    {
        // The negative scale marks the floats as little-endian. They are appended just as they lie
        // in memory, so this needs a little-endian machine.
        std::string pfm = "PF\n40 20\n-1.0\n";
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x) {
                // At x = 0 the exponent is -2, giving 0.01. At x = 39 it is 39 / 19.5 - 2 = 0,
                // giving 1.
                const float v = (float)std::pow(10.0, x / 19.5 - 2);
                for (int c = 0; c < 3; ++c)
                    pfm.append(reinterpret_cast<const char*>(&v), 4);
            }
        const std::string in = dir.File(name + ".pfm"), out = dir.File(name);
        EXPECT_TRUE(WriteFile(in, pfm));
        // The paths are passed as $1 and $2 rather than pasted into the command, so blanks in them
        // do no harm. The second "sh" fills $0. The status checked is that of pfsoutexr, the last
        // command of the pipe.
        EXPECT_EQ(RunTool({"sh", "-c", "pfsin \"$1\" | pfsoutexr \"$2\"", "sh", in, out}), 0);
        return out;
    }
    // Returns the image that is current after the add, or null when there is no viewer. Callers
    // check for null before they use it.
    PImageRing* Open(const DBRecord& rec)
    {
        EXPECT_TRUE(port.AddImage(rec));
        return viewer() ? viewer()->GetCurrentIR() : nullptr;
    }
    RecordingExchange& exchange() { return gui->exchange; }
    // The stored pixels cropped and turned, as Save As with "Apply
    // orientation and cropping" writes them for an HDR picture.
    std::vector<unsigned char> SavedCropTurned(const std::string& path)
    {
        DBRecord rec = dispt::RecordOf(path);
        // Left, top, right, bottom: 28 wide and 18 high. The quarter turn swaps the sides, so the
        // saved picture must be 18 x 28.
        const int crop[4] = {5, 3, 33, 21};
        rec.SetField(PDBFcrop, crop, 4);
        rec.SetField(PDBForient, 90);
        std::vector<unsigned char> pixels;
        if (!Open(rec))
            return pixels;
        bool saved = false;
        wxTEST_DIALOG(saved = viewer()->SaveImage(),
                      AnswerOptions(&seen, SOB_HDR | SOB_ORIENT_CROP));
        // Pixels of any other size are not taken. The empty result then fails the caller's size
        // check.
        if (saved && exchange().savedWidth == 18 && exchange().savedHeight == 28)
            pixels = exchange().savedPixels;
        // Empties the viewer so that the next call starts with its own image alone. The pixels
        // were copied out before this.
        viewer()->CloseImages(false);
        return pixels;
    }
    OptionsSeen seen;
};

// Gives an empty string for a field without values, so a missing field can be compared like any
// other text.
std::string Text(const DBRecord& rec, PDBFieldID id)
{
    const DBField& f = PDBgetField(rec, id);
    return f.GetNV() > 0 ? f.GetString(0) : "";
}

TEST_F(SaveAs, UnchangedJpegIsCopiedAndShownFromTheNewFile)
{
    ASSERT_TRUE(RequireTool("cjpeg", "libjpeg-turbo-progs"));
    const std::string src = Jpeg("a.jpg", 80);
    const std::string copy = dir.File("copy.jpg");
    ASSERT_TRUE(WriteFile(copy, ReadFile(src)));
    DBRecord rec = dispt::RecordOf(src);
    // A crop that covers the whole 48 x 32 picture changes nothing, so it must not force a render.
    // The record that is saved carries no crop at all.
    const int crop[4] = {0, 0, 48, 32};
    rec.SetField(PDBFcrop, crop, 4);
    PImageRing* ir = Open(rec);
    ASSERT_NE(ir, nullptr);
    // The exchange reports this file as the one saved. The test has written it beforehand, because
    // the viewer goes on to show the image from it.
    exchange().savedFile = copy;
    bool saved = false;
    wxTEST_DIALOG(saved = viewer()->SaveImage(), AnswerOptions(&seen, 0));
    ASSERT_TRUE(saved);
    EXPECT_EQ(seen.title, "Save Options");
    // The slider starts at the quality cjpeg was given. Leaving it there is part of what lets the
    // file be copied.
    EXPECT_EQ(seen.quality, 80);
    EXPECT_EQ(seen.options, 0);
    EXPECT_EQ(exchange().Last(), "saveImage(file)");
    EXPECT_EQ(PDBgetField(exchange().savedRec, PDBFcrop).GetNV(), 0);
    EXPECT_EQ(Text(ir->GetRec(), PDBFfile), "copy.jpg");
    EXPECT_TRUE(ir->IsZoomToFit());
}

// Shown smaller or larger, a JPEG's "Apply zoom (resample)" is offered but
// starts unchecked, so Save As with the options as they start copies the
// file, EXIF and GPS position among its bytes.
TEST_F(SaveAs, ZoomBoxStartsUncheckedSoTheDefaultsCopyTheFile)
{
    ASSERT_TRUE(RequireTool("cjpeg", "libjpeg-turbo-progs"));
    const std::string src = Jpeg("z.jpg", 80);
    const struct {
        const char* name;
        int num, den; // 0: fit
    } cases[] = {{"fit", 0, 0}, {"50%", 1, 2}, {"200%", 2, 1}};
    for (const auto& c : cases) {
        // The first letter of the case name keeps the copies apart: copyf.jpg, copy5.jpg and
        // copy2.jpg.
        const std::string copy = dir.File(std::string("copy") + c.name[0] + ".jpg");
        ASSERT_TRUE(WriteFile(copy, ReadFile(src)));
        PImageRing* ir = Open(dispt::RecordOf(src));
        ASSERT_NE(ir, nullptr) << c.name;
        if (c.num > 0)
            ir->SetZoomRatio(c.num, c.den);
        ASSERT_EQ(ir->IsZoomToFit(), c.num == 0) << c.name;
        const double zoom = ir->GetZoom(nullptr);
        // Makes sure that each case, fit included, is really shown away from 1:1. Otherwise the
        // zoom box would not be offered and the checks below would test something else.
        EXPECT_TRUE(zoom < 0.95 || zoom > 1.05) << c.name << " " << zoom;
        exchange().savedFile = copy;
        bool saved = false;
        wxTEST_DIALOG(saved = viewer()->SaveImage(),
                      AnswerOptions(&seen, -1, -1, wxID_OK, c.num ? nullptr : "save_options_fit"));
        EXPECT_TRUE(saved) << c.name;
        const bool enabled[4] = {false, false, true, false};
        for (int bit = 0; bit < 4; ++bit) {
            EXPECT_EQ(seen.enabled[bit], enabled[bit]) << c.name << " box " << bit;
            EXPECT_FALSE(seen.checked[bit]) << c.name << " box " << bit;
        }
        EXPECT_EQ(seen.options, 0) << c.name;
        EXPECT_EQ(exchange().Last(), "saveImage(file)") << c.name; // the stored file, copied
        viewer()->CloseImages(false);
    }
}

// Going from quality 90 to 50 cannot be done by copying, so the picture is rendered. The 1:2 view
// must not leak into the result: with the zoom box off, it keeps the full 48 x 32, and the record
// carries the new quality.
TEST_F(SaveAs, LoweredQualityRendersAtOneToOne)
{
    ASSERT_TRUE(RequireTool("cjpeg", "libjpeg-turbo-progs"));
    PImageRing* ir = Open(dispt::RecordOf(Jpeg("a.jpg", 90)));
    ASSERT_NE(ir, nullptr);
    ir->SetZoomRatio(1, 2);
    bool saved = false;
    wxTEST_DIALOG(saved = viewer()->SaveImage(), AnswerOptions(&seen, 0, 50));
    ASSERT_TRUE(saved);
    EXPECT_EQ(exchange().Last(), "saveImage(pixels)");
    EXPECT_EQ(exchange().savedWidth, 48);
    EXPECT_EQ(exchange().savedHeight, 32);
    EXPECT_EQ(PDBgetField(exchange().savedRec, PDBFquality).GetInt(0), 50);
    EXPECT_EQ(PDBgetField(exchange().savedRec, PDBFxsize).GetInt(0), 48);
    // The zoom box was open (1:2) and left off.
    EXPECT_TRUE(seen.enabled[2]);
    EXPECT_FALSE(seen.checked[2]);
}

// A multiplier of 2 doubles the pixels and halves the record's factor, so their product stays the
// same: the first pixel goes from 0.01 to 0.02, and 179 becomes 89.5.
TEST_F(SaveAs, ManualHdrMultiplierIsBakedIn)
{
    ASSERT_TRUE(RequireTool("pfsoutexr", "pfstools"));
    DBRecord rec = dispt::RecordOf(Exr("h.exr"));
    rec.SetField(PDBFstonits, 179.f);
    PImageRing* ir = Open(rec);
    ASSERT_NE(ir, nullptr);
    ASSERT_TRUE(ir->IsHDR());
    ir->SetExposureMode(0);
    ir->SetExposure(2.0);
    bool saved = false;
    wxTEST_DIALOG(saved = viewer()->SaveImage(), AnswerOptions(&seen, SOB_HDR));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(seen.enabled[0]);
    EXPECT_TRUE(seen.checked[0]);
    ASSERT_EQ(exchange().Last(), "saveImage(pixels)");
    ASSERT_EQ(exchange().savedSpace.dtype, IDTfloat);
    ASSERT_EQ(exchange().savedWidth, 40);
    float first;
    // Copies the bytes into a float, since the pixels are kept as plain bytes and reading them
    // through a float pointer would not be valid C++.
    std::memcpy(&first, exchange().savedPixels.data(), 4);
    EXPECT_NEAR(first, 0.02f, 0.0005f);
    EXPECT_NEAR(PDBgetField(exchange().savedRec, PDBFstonits).GetFloat(0), 89.5f, 0.01f);
    double m = 0;
    ir->GetExposure(&m);
    // The factor is now part of the saved pixels, so the image goes back to 1. Keeping 2 would
    // apply it a second time.
    EXPECT_EQ(m, 1.0);
}

TEST_F(SaveAs, NearOneMultiplierCopiesTheHdrFile)
{
    ASSERT_TRUE(RequireTool("pfsoutexr", "pfstools"));
    PImageRing* ir = Open(dispt::RecordOf(Exr("h.exr")));
    ASSERT_NE(ir, nullptr);
    ir->SetExposureMode(0);
    ir->SetExposure(1.2);
    bool saved = false;
    wxTEST_DIALOG(saved = viewer()->SaveImage(), AnswerOptions(&seen, SOB_HDR));
    ASSERT_TRUE(saved);
    EXPECT_EQ(exchange().Last(), "saveImage(file)");
}

// The crop is 20 x 10 and the zoom 2:1, so the result is 40 x 20 and still float. The saved record
// takes the new size and loses its crop, which would otherwise be applied again to pixels already
// cut.
TEST_F(SaveAs, AllThreeRenderTheStoredFileZoomedThenCrop)
{
    ASSERT_TRUE(RequireTool("pfsoutexr", "pfstools"));
    DBRecord rec = dispt::RecordOf(Exr("h.exr"));
    const int crop[4] = {0, 0, 20, 10};
    rec.SetField(PDBFcrop, crop, 4);
    PImageRing* ir = Open(rec);
    ASSERT_NE(ir, nullptr);
    ir->SetZoomRatio(2, 1);
    bool saved = false;
    wxTEST_DIALOG(saved = viewer()->SaveImage(),
                  AnswerOptions(&seen, SOB_HDR | SOB_ORIENT_CROP | SOB_ZOOM));
    ASSERT_TRUE(saved);
    EXPECT_EQ(seen.options, SOB_HDR | SOB_ORIENT_CROP | SOB_ZOOM);
    EXPECT_EQ(exchange().savedSpace.dtype, IDTfloat);
    EXPECT_EQ(exchange().savedWidth, 40);
    EXPECT_EQ(exchange().savedHeight, 20);
    EXPECT_EQ(PDBgetField(exchange().savedRec, PDBFxsize).GetInt(0), 40);
    EXPECT_EQ(PDBgetField(exchange().savedRec, PDBFcrop).GetNV(), 0);
}

TEST_F(SaveAs, SelectionOnlyBecomesTheCrop)
{
    PImageRing* ir = Open(dispt::RecordOf(Tiff("t.tif", 64, 48)));
    ASSERT_NE(ir, nullptr);
    // Left, right, top, bottom, unlike the order of a crop field: 40 - 8 and 36 - 4 give the 32 x
    // 32 that is saved.
    const _ImgRect sel = {8, 40, 4, 36};
    ir->SetOrigSelection(&sel);
    ASSERT_GT(ir->SomeSelected(), 0);
    bool saved = false;
    wxTEST_DIALOG(saved = viewer()->SaveImage(), AnswerOptions(&seen, SOB_SELECTION));
    ASSERT_TRUE(saved);
    // With a selection present the box can be used but starts unchecked. The person has to ask for
    // the smaller picture.
    EXPECT_TRUE(seen.enabled[3]);
    EXPECT_FALSE(seen.checked[3]);
    // Once the selection has become the picture it is dropped, and the main frame is told so a
    // single time.
    EXPECT_EQ(gui->frame->Count("SelectNone"), 1);
    EXPECT_EQ(exchange().savedWidth, 32);
    EXPECT_EQ(exchange().savedHeight, 32);
    EXPECT_EQ(PDBgetField(exchange().savedRec, PDBFxsize).GetInt(0), 32);
    EXPECT_EQ(PDBgetField(exchange().savedRec, PDBFcrop).GetNV(), 0);
}

// A tiled TIFF is read record by record for this save: every tile column
// under the crop reaches the file, as from the same pixels in strips.
TEST_F(SaveAs, CroppedAndTurnedTiledTiffEqualsItsStripTwin)
{
    const struct {
        const char* name;
        int spp, bps, fmt, tw, th, planar;
    } cases[] = {
        {"float rgb", 3, 32, SAMPLEFORMAT_IEEEFP, 16, 16, PLANARCONFIG_CONTIG},
        {"float rgb, planes", 3, 32, SAMPLEFORMAT_IEEEFP, 32, 16, PLANARCONFIG_SEPARATE},
        {"linear 16-bit grey", 1, 16, SAMPLEFORMAT_UINT, 16, 32, PLANARCONFIG_CONTIG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TiffKind k;
        // Neither 37 nor 35 is a multiple of the tile sizes, so the last column and row of tiles
        // are only partly filled. The crop from 5 to 33 reaches into three tile columns of 16, or
        // two of 32.
        k.w = 37;
        k.h = 35;
        k.spp = c.spp;
        k.bps = c.bps;
        k.fmt = c.fmt;
        k.photometric = c.spp == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
        k.software = "dcraw"; // 16-bit linear
        k.rps = 4;
        const std::string strips = dir.File("strips.tif"), tiled = dir.File("tiled.tif");
        // Written before the tile size and plane layout are set, so this twin is in strips of 4
        // rows. The pixel settings are shared by both files.
        ASSERT_TRUE(WriteTiffKind(strips, k));
        k.tileW = c.tw;
        k.tileH = c.th;
        k.planar = c.planar;
        ASSERT_TRUE(WriteTiffKind(tiled, k));
        const std::vector<unsigned char> want = SavedCropTurned(strips);
        // Float RGB takes 18 * 28 * 3 * 32 / 8 = 6048 bytes, 16-bit grey 1008. Without this check
        // two failed saves would both be empty and compare as equal.
        ASSERT_EQ(want.size(), (size_t)18 * 28 * c.spp * c.bps / 8);
        // Compared inside EXPECT_TRUE so that a mismatch does not print both pixel buffers.
        EXPECT_TRUE(SavedCropTurned(tiled) == want);
    }
}

// Records that end before the crop is read fail the save, saying why.
TEST_F(SaveAs, RecordsEndingBeforeTheCropFailTheSave)
{
    dispt::FakeSpec s;
    s.w = 40;
    s.h = 30;
    // Tiles of 16 divide the 40 x 30 picture into three columns and two rows. The crop below
    // touches all six, so whichever is missing is one the save needs.
    s.tilew = s.tileh = 16;
    s.failRead = 2;
    DBRecord rec = dispt::RecordOf(Fake("short", s));
    const int crop[4] = {5, 3, 33, 21};
    rec.SetField(PDBFcrop, crop, 4);
    ASSERT_NE(Open(rec), nullptr);
    // A copy, as the call takes a record it may change. The rendering step is called directly
    // here, so no options box comes up.
    DBRecord toSave = viewer()->GetCurrentIR()->GetRec();
    EXPECT_FALSE(viewer()->SaveCropOrientOriginal(&toSave));
    EXPECT_EQ(exchange().savedWidth, 0);
    int said = 0;
    // Each message adds 1 if it has the text and 0 if not. The reason must be given once, not once
    // for each missing record.
    for (const bvtest::Message& m : msgs.All())
        said += m.text.find("records end before the picture does") != std::string::npos;
    EXPECT_EQ(said, 1);
}

// Saving a selection alters the image's crop on the way. When the exchange then reports failure,
// the record must equal the copy taken at the start, or the viewer would be left with a crop that
// was not saved.
TEST_F(SaveAs, FailedSaveRestoresTheRecord)
{
    PImageRing* ir = Open(dispt::RecordOf(Tiff("t.tif", 64, 48)));
    ASSERT_NE(ir, nullptr);
    const DBRecord before = ir->GetRec();
    const _ImgRect sel = {8, 40, 4, 36};
    ir->SetOrigSelection(&sel);
    exchange().result = false;
    bool saved = true;
    wxTEST_DIALOG(saved = viewer()->SaveImage(), AnswerOptions(&seen, SOB_SELECTION));
    EXPECT_FALSE(saved);
    EXPECT_TRUE(ir->GetRec() == before);
}

TEST_F(SaveAs, CancelWritesNothing)
{
    Open(dispt::RecordOf(Tiff("t.tif", 64, 48)));
    // Starts as the opposite of the expected answer, so a SaveImage that did not run cannot pass
    // the check.
    bool saved = true;
    wxTEST_DIALOG(saved = viewer()->SaveImage(), AnswerOptions(&seen, 0, -1, wxID_CANCEL));
    EXPECT_FALSE(saved);
    EXPECT_EQ(gConfirmResponse, 5101);
    EXPECT_EQ(exchange().Count("saveImage"), 0);
}

// Sends the event that a click on the item would send. ProcessWindowEvent handles it before
// returning, so the options box opens while wxTEST_DIALOG is still waiting for it.
TEST_F(SaveAs, FileMenuItemRunsTheCommand)
{
    Open(dispt::RecordOf(Tiff("t.tif", 64, 48)));
    ASSERT_NE(Item(VID_SAVE_AS), nullptr);
    EXPECT_EQ(Item(VID_SAVE_AS)->GetItemLabelText(), "Save As...");
    wxCommandEvent pick(wxEVT_MENU, VID_SAVE_AS);
    wxTEST_DIALOG(viewer()->ProcessWindowEvent(pick), AnswerOptions(&seen, 0, -1, wxID_CANCEL));
    EXPECT_EQ(seen.shown, 1);
}

TEST_F(SaveAs, OptionsForAnHdrImageWithASelection)
{
    ASSERT_TRUE(RequireTool("pfsoutexr", "pfstools"));
    PImageRing* ir = Open(dispt::RecordOf(Exr("h.exr")));
    ASSERT_NE(ir, nullptr);
    // At 1:1 there is no zoom to apply, and the record has no crop or turn, so the two middle
    // boxes stay closed. Of the two open ones, HDR starts checked and selection does not.
    ir->SetZoomRatio(1, 1);
    const _ImgRect sel = {5, 30, 2, 18};
    ir->SetOrigSelection(&sel);
    bool saved = true;
    wxTEST_DIALOG(saved = viewer()->SaveImage(),
                  AnswerOptions(&seen, 0, -1, wxID_CANCEL, "save_options_hdr_selection"));
    EXPECT_FALSE(saved);
    const bool enabled[4] = {true, false, false, true}, checked[4] = {true, false, false, false};
    for (int bit = 0; bit < 4; ++bit) {
        EXPECT_EQ(seen.enabled[bit], enabled[bit]) << bit;
        EXPECT_EQ(seen.checked[bit], checked[bit]) << bit;
    }
    ASSERT_FALSE(seen.shot.empty());
    EXPECT_FALSE(IsBlankImage(seen.shot));
}

// The dialog is used directly, without being opened as a modal box. A disabled box must count as
// off even when its check mark is set.
TEST_F(SaveAs, AllBoxesDisabledCountAsOff)
{
    Open(dispt::RecordOf(Tiff("t.tif", 64, 48)));
    SaveOptions dialog(viewer(), SAVE_OPTIONS_ID, "Save Options");
    dialog.set_save_options(SOB_ALL, SOB_ALL, SOB_ALL);
    for (int id = SAVE_HDR_ID; id <= SAVE_SELECTION_ID; ++id)
        wxDynamicCast(dialog.FindWindow(id), wxCheckBox)->SetValue(true);
    EXPECT_EQ(dialog.get_save_options(), 0);
    dialog.set_save_options(0, 0, SOB_HDR | SOB_SELECTION);
    EXPECT_EQ(dialog.get_save_options(), SOB_HDR | SOB_SELECTION);
    // The second mask takes a box out of the answer even if the third checks it: HDR is in both
    // here and drops out, while the other three remain.
    dialog.set_save_options(SOB_ZOOM, SOB_HDR, SOB_ALL);
    EXPECT_EQ(dialog.get_save_options(), SOB_ZOOM | SOB_ORIENT_CROP | SOB_SELECTION);
    dialog.set_quality(45, true);
    EXPECT_EQ(dialog.get_quality(), 45);
    // With true as the second argument, this 20 leaves the earlier 45 in place. With false the
    // value is taken but held to at most 100, as the 120 below shows.
    dialog.set_quality(20, true);
    EXPECT_EQ(dialog.get_quality(), 45);
    dialog.set_quality(120, false);
    EXPECT_EQ(dialog.get_quality(), 100);
}

// ------------------------------------------------------ temporary results

class TempResult : public SaveAs {
protected:
    // A temporary TIFF result open with the save-or-delete close.
    PImageRing* OpenTemporary()
    {
        temp = Tiff("hdrtmp01.tif", 32, 24);
        PImageRing* ir = Open(dispt::RecordOf(temp));
        // The close callback is set once the image is open. It is what asks about saving and
        // removes the file when the viewer closes the image.
        if (ir)
            ir->closecb = PIsaveDelete;
        return ir;
    }
    std::string temp;
};

// Closing runs the callback, which asks, gets the scripted yes and goes through the same Save As
// with its options box. The temporary file may be deleted only because the save went to a
// different file.
TEST_F(TempResult, YesSavesElsewhereAndDeletesTheTemporaryFile)
{
    ASSERT_NE(OpenTemporary(), nullptr);
    const std::string kept = dir.File("kept.tif");
    ASSERT_TRUE(WriteFile(kept, ReadFile(temp)));
    exchange().savedFile = kept;
    gui->windows.answers = {QB_ANSWER_YES};
    bool closed = false;
    wxTEST_DIALOG(closed = viewer()->CloseImage(true), AnswerOptions(&seen, 0));
    EXPECT_TRUE(closed);
    EXPECT_EQ(gui->windows.Last(), "AskMessage(Save Image,Do you wish to save this image?,6)");
    EXPECT_FALSE(dispt::Exists(temp));
    EXPECT_TRUE(dispt::Exists(kept));
    EXPECT_EQ(viewer()->ImageCount(), 0);
}

// Saving a result offers the name it was opened with; any other image its
// own file's.
TEST_F(TempResult, SavingAResultOffersTheNameMadeFromItsFirstSource)
{
    temp = Tiff("hdrtmpAb12Cd.tif", 32, 24);
    // Opens the result together with the name to offer for it. That name belongs to this image
    // only: the plain TIFF opened next must offer none.
    ASSERT_TRUE(openTempResult(dispt::RecordOf(temp), "test", "IMG_0001 HDR.jpg"));
    exchange().savedFile = temp;
    bool saved = false;
    wxTEST_DIALOG(saved = viewer()->SaveImage(), AnswerOptions(&seen, 0));
    EXPECT_TRUE(saved);
    EXPECT_EQ(exchange().offeredName, "IMG_0001 HDR.jpg");

    ASSERT_NE(Open(dispt::RecordOf(Tiff("plain.tif", 32, 24))), nullptr);
    exchange().savedFile.clear();
    wxTEST_DIALOG(saved = viewer()->SaveImage(), AnswerOptions(&seen, 0));
    EXPECT_EQ(exchange().offeredName, "") << "its own name";
}

// The tag goes in before the last dot, so "a.b.tif" becomes "a.b HDR.tif". A dot at the very start
// does not begin a suffix, and an empty or missing name stays empty instead of becoming a bare
// tag.
TEST(ResultSaveName, TheSourceNameWithTheTagBeforeTheSuffix)
{
    const struct {
        const char* file;
        const char* expected;
    } rows[] = {
        {"IMG_0001.jpg", "IMG_0001 HDR.jpg"},
        {"scan", "scan HDR"},
        {"a.b.tif", "a.b HDR.tif"},
        {".hidden", ".hidden HDR"},
        {"", ""},
    };
    for (const auto& row : rows) {
        DBRecord rec(&PDBFInfo);
        rec.SetField(PDBFfile, row.file);
        EXPECT_EQ(resultSaveName(rec, "HDR"), row.expected) << row.file;
    }
    EXPECT_EQ(resultSaveName(DBRecord(&PDBFInfo), "HDR"), "") << "no file";
}

TEST_F(TempResult, SavedOntoItselfTheFileStays)
{
    ASSERT_NE(OpenTemporary(), nullptr);
    // The save reports the temporary file itself as its target. Deleting it after the close, as
    // for any other target, would destroy the picture just saved.
    exchange().savedFile = temp;
    gui->windows.answers = {QB_ANSWER_YES};
    bool closed = false;
    wxTEST_DIALOG(closed = viewer()->CloseImage(true), AnswerOptions(&seen, 0));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(dispt::Exists(temp));
}

// A no goes straight to the deletion. No options box is expected here, and the exchange must not
// be asked to save.
TEST_F(TempResult, NoDeletesTheFile)
{
    ASSERT_NE(OpenTemporary(), nullptr);
    gui->windows.answers = {QB_ANSWER_NO};
    EXPECT_TRUE(viewer()->CloseImage(true));
    EXPECT_FALSE(dispt::Exists(temp));
    EXPECT_EQ(exchange().Count("saveImage"), 0);
}

// The person says yes and then cancels the options box. With true passed to CloseImage the close
// can still be refused, so both the image and its file stay.
TEST_F(TempResult, CancelledSaveKeepsTheImageWhenTheCloseMayBeRefused)
{
    ASSERT_NE(OpenTemporary(), nullptr);
    gui->windows.answers = {QB_ANSWER_YES};
    bool closed = true;
    wxTEST_DIALOG(closed = viewer()->CloseImage(true),
                  AnswerOptions(&seen, 0, -1, wxID_CANCEL));
    EXPECT_FALSE(closed);
    EXPECT_TRUE(dispt::Exists(temp));
    EXPECT_EQ(viewer()->ImageCount(), 1);
    // A close that cannot be refused deletes it.
    gui->windows.answers = {QB_ANSWER_YES};
    // The same two answers with false: the close goes ahead although nothing was saved, and the
    // file goes with it.
    wxTEST_DIALOG(closed = viewer()->CloseImage(false),
                  AnswerOptions(&seen, 0, -1, wxID_CANCEL));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(dispt::Exists(temp));
}

// Closing everything must run the callback a single time for the image, so just one answer is
// supplied.
TEST_F(TempResult, ClosingAllImagesOffersTheSaveOnce)
{
    ASSERT_NE(OpenTemporary(), nullptr);
    gui->windows.answers = {QB_ANSWER_NO};
    EXPECT_TRUE(port.CloseImages(false));
    EXPECT_EQ(gui->windows.Count("AskMessage"), 1);
    EXPECT_FALSE(dispt::Exists(temp));
    EXPECT_EQ(viewer()->ImageCount(), 0);
}

// ------------------------------------------------ the window asked over

// Answers a modal box of kind T, noting the window it was opened over.
template <class T>
class NoteParent : public wxExpectModalBase<T, NoteParent<T>> {
public:
    // The caller's variable is filled in while the dialog is up, since the dialog may be gone by
    // the time the test looks.
    NoteParent(wxWindow** parent, int answer) : parent(parent), answer(answer) {}

protected:
    int OnInvoked(T* dlg) const override
    {
        *parent = dlg->GetParent();
        return answer;
    }

private:
    wxWindow** parent;
    int answer;
};

// The real boxes of the program, the real viewer as the dialogs' viewer.
class AskedOver : public TempResult {
protected:
    // The fixture's own windows come first and the dialog doubles on top of them. TearDown goes
    // the other way round.
    void SetUp() override
    {
        TempResult::SetUp();
        dialogs = new bvtest::DialogDoubles(false);
    }
    void TearDown() override
    {
        // The viewer was only lent to the host, so the pointer is dropped before the doubles are
        // deleted.
        dialogs->host.viewer = nullptr;
        delete dialogs;
        TempResult::TearDown();
    }
    // Both shown, as on a desktop: a box is never put over a hidden frame.
    void ShowViewer()
    {
        dialogs->host.mainFrame->Show();
        dialogs->host.viewer = viewer();
        viewer()->Show();
        bvtest::Yield();
    }
    bvtest::DialogDoubles* dialogs = nullptr;
};

// The real message box opens here instead of the scripted answer, and NoteParent notes its parent.
// The no it returns also lets the file be deleted, which shows that the answer reached the
// callback.
TEST_F(AskedOver, TheQuestionBeforeClosingAResultOpensOverTheViewer)
{
    ASSERT_NE(OpenTemporary(), nullptr);
    ShowViewer();
    wxWindow* parent = nullptr;
    bool closed = false;
    wxTEST_DIALOG(closed = viewer()->CloseImage(true),
                  NoteParent<wxMessageDialog>(&parent, wxID_NO));
    EXPECT_TRUE(closed);
    EXPECT_EQ(parent, viewer()) << "not the main frame, which would come in front";
    EXPECT_FALSE(dispt::Exists(temp));
}

// ------------------------------------------------------- stacking

// The titles of the top-level windows from the bottom of the stack up
// (without a window manager they are the root's children).
std::vector<std::string> StackedTitles()
{
    std::vector<std::string> titles;
    // Uses a connection of its own, separate from the toolkit's. If it cannot be opened the list
    // is empty, and StackPlace then finds nothing.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return titles;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    // XQueryTree lists the children from the bottom of the stack to the top, so a higher index
    // means further in front.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i) {
            char* name = nullptr;
            // Windows without a title are left out. Places therefore count titled windows only,
            // which is enough to compare two of them.
            if (XFetchName(display, children[i], &name) && name) {
                titles.push_back(name);
                XFree(name);
            }
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return titles;
}

int StackPlace(const std::string& title)
{
    const std::vector<std::string> titles = StackedTitles();
    for (size_t i = 0; i < titles.size(); ++i)
        if (titles[i] == title)
            return (int)i;
    // Lower than any real place, so a window that is not there cannot count as being in front.
    return -1;
}

// The main window's reload of its folder after a save brings it to the
// front (a window stands for it here): the viewer's Save As leaves the
// viewer in front of it.
TEST_F(SaveAs, TheViewerStaysInFrontAfterItsSaveAs)
{
    const std::string path = Tiff("front.tif", 48, 32);
    ASSERT_NE(Open(dispt::RecordOf(path)), nullptr);
    viewer()->Show();
    bvtest::Yield(5);
    wxFrame* main = new wxFrame(nullptr, wxID_ANY, "Main window in front");
    main->Show();
    main->Raise();
    bvtest::Yield(10);
    // Makes sure the other window really covers the viewer before the save. Otherwise finding the
    // viewer in front afterwards would prove nothing.
    ASSERT_GT(StackPlace("Main window in front"), StackPlace("Image"));
    const std::string kept = dir.File("kept.tif");
    ASSERT_TRUE(WriteFile(kept, ReadFile(path)));
    exchange().savedFile = kept;
    bool saved = false;
    wxTEST_DIALOG(saved = viewer()->SaveImage(), AnswerOptions(&seen, 0));
    EXPECT_TRUE(saved);
    bvtest::Yield(10);
    EXPECT_GT(StackPlace("Image"), StackPlace("Main window in front"));
    // Destroy only schedules the deletion of a frame. The Yield after it gives the event loop the
    // chance to carry it out before the fixture is taken down.
    main->Destroy();
    bvtest::Yield();
}

} // namespace

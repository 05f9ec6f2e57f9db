// Make Panorama over crops of one synthetic scene linked in gCurPano: the
// options dialog, the canvas and record of a build, the hint box, Clear,
// and builds stopped at a progress report.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/dialogcheck.h"
#include "bv_events.h"
#include "imgreader.h"
#include "main.h"
#include "panocommand.h"
#include "panooptions.h"
#include "picache.h"
#include "picolor.h"
#include "support/dialogdoubles.h"
#include "pipeline/test_pano_scene.h"
#include "ppano.h"
#include "support/tools.h"
#include "tempresult.h"
#include "viewersave.h"
#include "support/folderlist.h"
#include "viewer_fixture.h"
#include "writetiff.h"

namespace {

using bvtest::WhenShown;

// A rectangle cut from the synthetic scene, with x and y its top left. Because all crops share the
// scene's coordinates, one scene point can be turned into a matching place in each of them, which
// is how the tests make links that are known to be right.
struct Crop {
    int x, y, w, h; // in the scene
};

// kA and kB share columns 250 to 339 and rows 112 to 279; kA and kC share columns 160 to 339 and
// rows 220 to 279. The points that Link uses must stay inside these overlaps.
const Crop kA = {100, 100, 240, 180}, kB = {250, 112, 240, 180}, kC = {160, 220, 220, 170};

// Turns a scene point into a 16 by 12 rectangle around it in the crop's own pixels, in the order
// left, right, top, bottom. The point (300, 200) is (200, 100) in kA, giving {192, 208, 94, 106},
// and (50, 88) in kB, giving {42, 58, 82, 94}.
_ImgRect anchorAt(const Crop& c, int px, int py)
{
    const int x = px - c.x, y = py - c.y;
    return _ImgRect{x - 8, x + 8, y - 6, y + 6};
}

// The field's first value, or an empty string when it has none, so a cleared field can be compared
// with "" directly.
std::string text(const DBRecord& r, PDBFieldID id)
{
    const DBField& f = PDBgetField(r, id);
    return f.GetNV() > 0 ? f.GetString(0) : "";
}

// What the options dialog showed, and how to answer it.
struct PanoAnswer {
    // The matte counts from 1 here, as in the remembered choices, while the dialog's choice
    // control counts from 0; Answer subtracts the one.
    int resolution = 100, matte = 1;
    bool expand = false, trim = false, fill = false;
    int button = wxID_OK;
    // Seen when shown.
    std::string status, files;
    bool buildEnabled = false;
    // When left empty, the layout check and the screenshot are both passed over.
    std::string shot; // a screenshot of the dialog when named
};

// Puts its own panorama in the global gCurPano for the length of a test. Tests fill it through
// Link or InsertImage, hang an Answer on the dialog, call makePano and then read the record of the
// image that the viewer holds.
class PanoCommand : public bvtest::ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        saved = gCurPano;
        gCurPano = &pano;
        // The choices outlive a dialog, so without this reset a test would start with what the one
        // before it had chosen.
        panoRememberedChoices() = PanoChoices();
        // The function gives a reference to a process-wide limit that one test lowers; the old
        // value is kept for TearDown.
        savedLarge = panoLargeBuildPixels();
    }
    void TearDown() override
    {
        // First, because a sink set by a test captures that test's local variables, which are gone
        // by now.
        setProgressSink(nullptr);
        panoLargeBuildPixels() = savedLarge;
        // Put back before the fixture's own panorama is destroyed, or the global would point at a
        // dead object.
        gCurPano = saved;
        ViewerTest::TearDown();
    }
    // A crop of the scene as a TIFF (8-bit sRGB or float) and its record.
    DBRecord Crop8(const std::string& name, const Crop& c, bool isFloat = false)
    {
        _ImgStruct scene = panotest::sceneCrop(c.x, c.y, c.w, c.h);
        // Starts with no size and no pixels; the mapping below fills in both from the scene crop.
        _ImgStruct out = {0, 0, isFloat ? &ICS_RGB709 : &ICS_sRGB, 0, nullptr, nullptr};
        EXPECT_TRUE(PmapImage(&out, &scene, 1.f));
        _ImgWriteBuf wb;
        PsetWriteBuf(&wb, &out);
        wb.info.flags |= IIFquality;
        wb.info.quality = 100;
        const std::string path = dir.File(name + ".tif");
        EXPECT_GT(TiffWriteImage(path.c_str(), &wb), 0);
        PfreeImage(&scene);
        PfreeImage(&out);
        DBRecord r;
        PgrokFile(&r, path.c_str());
        r.SetField(PDBFxdensity, 72.0f);
        r.SetField(PDBFydensity, 72.0f);
        r.SetField(PDBFtitle, "Harbour");
        r.SetField(PDBFmake, "Brevantoria");
        return r;
    }
    // Links b (and c, when given) to a around scene points both show.
    void Link(const DBRecord& a, const DBRecord& b, const DBRecord* c = nullptr)
    {
        _ImgRect o = anchorAt(kA, 300, 200), d = anchorAt(kB, 300, 200);
        ASSERT_TRUE(pano.LinkOrig(a, &o));
        ASSERT_TRUE(pano.LinkDest(b, &d)) << msgs.Dump();
        if (!c)
            return;
        _ImgRect o2 = anchorAt(kA, 250, 260), d2 = anchorAt(kC, 250, 260);
        ASSERT_TRUE(pano.LinkOrig(a, &o2));
        ASSERT_TRUE(pano.LinkDest(*c, &d2)) << msgs.Dump();
    }
    // Answers the panorama dialog as a person would, noting what it showed.
    WhenShown* Answer(PanoAnswer* a)
    {
        return new WhenShown([a](wxDialog* d) {
            // Any other dialog is cancelled, so an unexpected one fails the test instead of
            // leaving it waiting in a modal loop.
            PanoOptions* o = dynamic_cast<PanoOptions*>(d);
            if (!o) {
                d->EndModal(wxID_CANCEL);
                return;
            }
            // Noted before any control is changed, so these are the values that the dialog itself
            // came up with.
            a->status = std::string(o->status()->GetLabel().utf8_str());
            a->files = std::string(o->fileNames()->GetValue().utf8_str());
            a->buildEnabled = o->buildButton()->IsEnabled();
            if (!a->shot.empty()) {
                bvtest::ExpectWholeAndApart(d);
                bvtest::ShotNotBlank(d, a->shot);
            }
            static_cast<wxSlider*>(o->FindWindow(ID_PANO_RESOLUTION))->SetValue(a->resolution);
            static_cast<wxChoice*>(o->FindWindow(ID_PANO_MATTE))->SetSelection(a->matte - 1);
            static_cast<wxCheckBox*>(o->FindWindow(ID_PANO_EXPAND))->SetValue(a->expand);
            static_cast<wxCheckBox*>(o->FindWindow(ID_PANO_TRIM))->SetValue(a->trim);
            static_cast<wxCheckBox*>(o->FindWindow(ID_PANO_FILL))->SetValue(a->fill);
            // Clear goes through the real button so that the dialog's own handling runs. The other
            // answers end the dialog directly, which does not depend on the button being enabled.
            if (a->button == wxID_CLEAR)
                bvtest::PressButton(d, wxID_CLEAR);
            else
                d->EndModal(a->button);
        });
    }
    // The record belongs to the viewer's current image, so the pointer must not be used after that
    // image is closed. Null when no image is open.
    const DBRecord* Result()
    {
        PImageRing* ir = port.GetCurrentIR();
        return ir ? &ir->GetRec() : nullptr;
    }
    // The size CheckPano gives at full resolution.
    std::pair<int, int> FullSize()
    {
        int size[2] = {0, 0};
        _ImgColorSpace cs;
        // A null return means the set can be built; otherwise the result is a reason, and the size
        // is not to be relied on.
        EXPECT_EQ(pano.CheckPano(&cs, size), nullptr);
        return {size[0], size[1]};
    }

    PPanorama pano;
    PPanorama* saved = nullptr;
    int64_t savedLarge = 0;
};

TEST_F(PanoCommand, TwoLinkedCropsBuildWithAGreyMatteAndBorder)
{
    DBRecord a = Crop8("a", kA), b = Crop8("b", kB);
    // The two titles now differ while the makes agree. That is what the checks below rest on: the
    // title must come out empty and the make must be kept.
    b.SetField(PDBFtitle, "Other");
    Link(a, b);
    // Asked before the build, so the expected size comes from the panorama and not from the result
    // under test.
    const auto full = FullSize();
    PanoAnswer ans;
    ans.matte = 2;
    ans.expand = true;
    std::unique_ptr<WhenShown> hook(Answer(&ans));
    ASSERT_TRUE(makePano(nullptr)) << msgs.Dump();
    EXPECT_EQ(ans.status, "Ready to build Panorama using:");
    EXPECT_EQ(ans.files, "a.tif  b.tif");
    EXPECT_TRUE(ans.buildEnabled);

    const DBRecord* rec = Result();
    ASSERT_NE(rec, nullptr);
    // The border is a twentieth of the shorter side, rounded down: for a shorter side of 192 it is
    // 192 * 10 / 200 = 9 pixels, added on both sides of each axis.
    const int border = std::min(full.first, full.second) * 10 / 200;
    EXPECT_EQ(PDBgetField(*rec, PDBFxsize).GetInt(0), full.first + 2 * border);
    EXPECT_EQ(PDBgetField(*rec, PDBFysize).GetInt(0), full.second + 2 * border);
    // rfind with position 0 can only match at the start, so this asks whether the name begins with
    // panotmp.
    EXPECT_EQ(text(*rec, PDBFfile).rfind("panotmp", 0), 0u);
    ASSERT_NE(offeredSaveName(*rec), nullptr);
    EXPECT_STREQ(offeredSaveName(*rec), "a pano.tif") << "the first member's name, not panotmp";
    EXPECT_EQ(text(*rec, PDBFlocation), dir.path()) << "beside the first member";
    EXPECT_EQ(text(*rec, PDBFtitle), "") << "cleared";
    EXPECT_EQ(text(*rec, PDBFmake), "Brevantoria");
    EXPECT_FLOAT_EQ(PDBgetField(*rec, PDBFxdensity).GetFloat(0), 72.0f) << "full resolution";
    EXPECT_EQ(text(*rec, PDBFhistory), "Brevantoria created panorama from 'a.tif' 'b.tif'");
    // This callback is what ties the temporary file to the open image; the end of the test closes
    // the image and expects the file to be gone.
    EXPECT_EQ(port.GetCurrentIR()->closecb, &PIsaveDelete);
    EXPECT_EQ(pano.GetNMembers(), 2) << "the panorama stays for another build";

    // The border is pure grey on the 8-bit canvas.
    _ImgStruct back = {0, 0, &ICS_sRGB, 0, nullptr, nullptr};
    const std::string path = dir.File(text(*rec, PDBFfile));
    // Reads the written file back, so the border is checked as stored and not as it stood in
    // memory.
    _ImgReader* rd = IRInterfaceTIFF.open(path.c_str());
    ASSERT_NE(rd, nullptr);
    back.xres = rd->xres;
    back.yres = rd->yres;
    ASSERT_TRUE(PnewImage(&back, 0));
    ASSERT_TRUE(PrenderImageR(&back, rd, 1));
    rd->ri->close(rd);
    // Pixel (0, 0) lies in the border, outside every member picture. Three equal channels are
    // enough for grey; the level itself is not pinned.
    ImgPixel corner = PgetPixel(&back, 0, 0);
    EXPECT_EQ(corner.val.b[0], corner.val.b[1]);
    EXPECT_EQ(corner.val.b[1], corner.val.b[2]);
    PfreeImage(&back);

    Paint();
    bvtest::ShotNotBlank(viewer(), "viewer_pano_grey_matte");
    // Closing without a save must remove the temporary file, which the next line checks.
    EXPECT_TRUE(port.CloseImage(false));
    EXPECT_TRUE(bvtest::FilesStarting(dir.path(), "panotmp").empty());
}

TEST_F(PanoCommand, ThreeCropsAtHalfResolutionHalveTheDensity)
{
    // Float crops this time, so the canvas has three 32-bit channels; that is the 96-bit RGB
    // looked for in the format field.
    DBRecord a = Crop8("a", kA, true), b = Crop8("b", kB, true), c = Crop8("c", kC, true);
    Link(a, b, &c);
    const auto full = FullSize();
    PanoAnswer ans;
    ans.resolution = 50;
    ans.matte = 6;
    ans.trim = true;
    ans.fill = true;
    std::unique_ptr<WhenShown> hook(Answer(&ans));
    ASSERT_TRUE(makePano(nullptr)) << msgs.Dump();
    const DBRecord* rec = Result();
    ASSERT_NE(rec, nullptr);
    // Half size rounded to the nearest pixel: 391 gives (19550 + 50) / 100 = 196, where plain
    // division would give 195.
    EXPECT_EQ(PDBgetField(*rec, PDBFxsize).GetInt(0), (full.first * 50 + 50) / 100);
    EXPECT_EQ(PDBgetField(*rec, PDBFysize).GetInt(0), (full.second * 50 + 50) / 100);
    // The picture covers the same area with half the pixels each way, so 72 pixels per inch become
    // 36.
    EXPECT_FLOAT_EQ(PDBgetField(*rec, PDBFxdensity).GetFloat(0), 36.0f);
    EXPECT_FLOAT_EQ(PDBgetField(*rec, PDBFydensity).GetFloat(0), 36.0f);
    EXPECT_EQ(text(*rec, PDBFformat), "TIFF 96-bit RGB");
    EXPECT_EQ(text(*rec, PDBFhistory),
              "Brevantoria created panorama from 'a.tif' 'b.tif' 'c.tif'");
    // An independent tool reads the file, so size and density are checked in the TIFF itself and
    // not just in the record.
    ASSERT_TRUE(bvtest::RequireTool("tiffinfo", "libtiff-tools"));
    std::string info;
    ASSERT_EQ(bvtest::RunTool({"tiffinfo", dir.File(text(*rec, PDBFfile))}, &info), 0);
    const std::string size = "Image Width: " + std::to_string(PDBgetField(*rec, PDBFxsize).GetInt(0)) +
                             " Image Length: " + std::to_string(PDBgetField(*rec, PDBFysize).GetInt(0));
    EXPECT_NE(info.find(size), std::string::npos) << info;
    EXPECT_NE(info.find("Resolution: 36, 36 pixels/inch"), std::string::npos) << info;
    // A successful build leaves its choices behind for the next dialog.
    const PanoChoices& kept = panoRememberedChoices();
    EXPECT_EQ(kept.resolution, 50);
    EXPECT_EQ(kept.matte, 6);
    EXPECT_TRUE(kept.trim && kept.fill && !kept.expand);
}

TEST_F(PanoCommand, RefusedPanoramaShowsWhyWithBuildDisabled)
{
    DBRecord a = Crop8("a", kA), b = Crop8("b", kB);
    // Inserted without any link, so the set has two members but no way to place one against the
    // other. InsertImage returns the member's index, here 0 and then 1.
    ASSERT_EQ(pano.InsertImage(a), 0);
    ASSERT_EQ(pano.InsertImage(b), 1);
    PanoAnswer ans;
    ans.button = wxID_CANCEL;
    ans.shot = "pano_options_refused";
    std::unique_ptr<WhenShown> hook(Answer(&ans));
    EXPECT_FALSE(makePano(nullptr));
    EXPECT_EQ(ans.status, "Image set not fully joined");
    EXPECT_EQ(ans.files, "a.tif  b.tif");
    EXPECT_FALSE(ans.buildEnabled);
    EXPECT_TRUE(bvtest::FilesStarting(dir.path(), "panotmp").empty());
    // Cancel must leave the members alone, unlike Clear.
    EXPECT_EQ(pano.GetNMembers(), 2);
}

TEST_F(PanoCommand, ClearEmptiesThePanoramaAndBuildsNothing)
{
    DBRecord a = Crop8("a", kA), b = Crop8("b", kB);
    ASSERT_EQ(pano.InsertImage(a), 0);
    ASSERT_EQ(pano.InsertImage(b), 1);
    Show({dir.File("a.tif")});
    port.OpenImager(-1);
    PanoAnswer ans;
    ans.button = wxID_CLEAR;
    std::unique_ptr<WhenShown> hook(Answer(&ans));
    EXPECT_FALSE(makePano(nullptr));
    // The global keeps the button that ended the dialog, which tells Clear from Cancel although
    // makePano returns false for both.
    EXPECT_EQ(gConfirmResponse, wxID_CLEAR);
    EXPECT_EQ(pano.GetNMembers(), 0);
    EXPECT_TRUE(bvtest::FilesStarting(dir.path(), "panotmp").empty());
}

TEST_F(PanoCommand, HintBoxNeedsTwoSelectedAndOpensTheViewerOnOK)
{
    // No picture is in the panorama here, so makePano takes the path of the hint box and not that
    // of the options dialog.
    Show({Tiff("x.tif", 8, 8), Tiff("y.tif", 8, 8)});
    ctx()->Select(0, true);
    EXPECT_FALSE(makePano(nullptr));
    EXPECT_EQ(gui->windows.Count("AskMessage"), 0) << "one selected: nothing shown";

    ctx()->Select(1, true);
    // The scripted answer for the next message box; the box is recorded with its text and buttons,
    // which the check below spells out.
    gui->windows.answers = {QB_ANSWER_CANCEL};
    EXPECT_FALSE(makePano(nullptr));
    EXPECT_EQ(gui->windows.Last(),
              "AskMessage(Panorama,Link images by corresponding features using 'Pano Orig' and "
              "'Pano Dest'," +
                  std::to_string(QB_OK | QB_CANCEL) + ")");
    EXPECT_EQ(viewer(), nullptr);

    gui->windows.answers = {QB_ANSWER_OK};
    // Still false, because opening the viewer for linking builds nothing.
    EXPECT_FALSE(makePano(nullptr));
    ASSERT_NE(viewer(), nullptr) << "OK opens the viewer on the selection";
    EXPECT_EQ(viewer()->ImageCount(), 2);
}

TEST_F(PanoCommand, ZeroResolutionSaysWhy)
{
    DBRecord a = Crop8("a", kA), b = Crop8("b", kB);
    Link(a, b);
    PanoAnswer ans;
    // The dialog is still ended with OK, so the refusal has to come from makePano and not from a
    // disabled button.
    ans.resolution = 0;
    std::unique_ptr<WhenShown> hook(Answer(&ans));
    msgs.Clear();
    EXPECT_FALSE(makePano(nullptr));
    EXPECT_EQ(msgs.Count(DMCinput), 1) << msgs.Dump();
    ASSERT_EQ(gui->windows.boxes.size(), 1u);
    EXPECT_EQ(gui->windows.boxes[0].title, "Make Panorama");
    EXPECT_NE(gui->windows.boxes[0].message.find("choose a higher resolution"), wxString::npos)
        << gui->windows.boxes[0].message;
    EXPECT_TRUE(bvtest::FilesStarting(dir.path(), "panotmp").empty());
}

// A build that fails half way, its second picture gone: the progress box
// closes and an error box names the picture and why.
TEST_F(PanoCommand, FailedBuildClosesTheBoxAndSaysWhy)
{
    DBRecord a = Crop8("a", kA), b = Crop8("b", kB);
    Link(a, b);
    // Removed after linking: the records and links are still good, so the options dialog lets the
    // build start and the failure comes in the middle of it.
    ASSERT_EQ(std::remove(dir.File("b.tif").c_str()), 0);
    PanoAnswer ans;
    std::unique_ptr<WhenShown> hook(Answer(&ans));
    // Clears the recorded calls, so the count of OpenProgress below belongs to this build alone.
    gui->windows.calls.clear();
    EXPECT_FALSE(makePano(nullptr));
    EXPECT_EQ(gui->windows.Count("OpenProgress"), 1);
    EXPECT_FALSE(gui->windows.progressShown) << "the box stayed at " << gui->windows.progressPercent;
    ASSERT_EQ(gui->windows.boxes.size(), 1u) << msgs.Dump();
    const MessageQuestion& box = gui->windows.boxes[0];
    EXPECT_EQ(box.title, "Make Panorama");
    EXPECT_EQ(box.icon, BOX_ERROR);
    EXPECT_TRUE(box.message.StartsWith("The panorama could not be built.\n")) << box.message;
    EXPECT_NE(box.message.find("b.tif"), wxString::npos) << box.message;
    // A failed build must not leave a half-made result open in the viewer.
    EXPECT_EQ(port.GetCurrentIR(), nullptr);
    EXPECT_TRUE(bvtest::FilesStarting(dir.path(), "panotmp").empty());
}

// Two pictures of different sizes joined by one point pair near the edges
// they share, as two halves of a sky are: 28 columns overlap, 7 at the
// default resolution of a quarter. The panorama builds there, and the box
// closes.
TEST_F(PanoCommand, DifferentSizesWithOnePointPairBuildAtTheDefaultResolution)
{
    // big covers columns 0 to 511 and small covers 484 to 739, so 512 - 484 = 28 columns are
    // shared.
    const Crop big = {0, 0, 512, 512}, small = {484, 124, 256, 256};
    DBRecord a = Crop8("big", big), b = Crop8("small", small);
    // The scene point (496, 248) is (12, 124) in small. Its rectangle there spans columns 4 to 20,
    // just inside the left edge.
    _ImgRect o = anchorAt(big, 496, 248), d = anchorAt(small, 496, 248);
    ASSERT_TRUE(pano.LinkOrig(a, &o));
    ASSERT_TRUE(pano.LinkDest(b, &d)) << msgs.Dump();
    // The width is 484 + 256 = 740. The height is that of big, since small ends at row 380.
    EXPECT_EQ(FullSize(), std::make_pair(740, 512));
    PanoAnswer ans;
    ans.resolution = 25;
    std::unique_ptr<WhenShown> hook(Answer(&ans));
    gui->windows.calls.clear();
    ASSERT_TRUE(makePano(nullptr)) << msgs.Dump();
    EXPECT_EQ(gui->windows.Count("OpenProgress"), 1);
    EXPECT_FALSE(gui->windows.progressShown);
    EXPECT_TRUE(gui->windows.boxes.empty());
    const DBRecord* rec = Result();
    ASSERT_NE(rec, nullptr);
    // A quarter of 740 by 512 is 185 by 128, with nothing to round.
    EXPECT_EQ(PDBgetField(*rec, PDBFxsize).GetInt(0), 185);
    EXPECT_EQ(PDBgetField(*rec, PDBFysize).GetInt(0), 128);
    EXPECT_TRUE(port.CloseImage(false));
}

// A large build stopped at any of its reports leaves nothing behind.
TEST_F(PanoCommand, StopAtAnyReportLeavesNoFileNoEntryNoAlert)
{
    DBRecord a = Crop8("a", kA), b = Crop8("b", kB);
    Link(a, b);
    // With the limit at 0 even these small crops count as a large build, which is the kind that
    // can be stopped at its reports.
    panoLargeBuildPixels() = 0;
    std::vector<std::string> all;
    // Returning true lets the build go on. This first run only collects the reports, and their
    // number sets how often the loop below runs.
    setProgressSink([&all](const char* t, int) {
        all.push_back(t ? t : "");
        return true;
    });
    {
        PanoAnswer ans;
        std::unique_ptr<WhenShown> hook(Answer(&ans));
        ASSERT_TRUE(makePano(nullptr));
        // Closed here so that the loop can take any open image as a leftover of a stopped build.
        EXPECT_TRUE(port.CloseImage(false));
    }
    // Guards the indexing below: with fewer than three reports, size() - 3 would wrap round to a
    // huge index.
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[all.size() - 3], "Filling Matte");
    EXPECT_EQ(all[all.size() - 2], "Writing Temporary Image");
    EXPECT_EQ(all.back(), "Done");
    // k counts from 1 and runs through the last report, so even a stop at "Done", after the file
    // has been written, must clean up.
    for (size_t k = 1; k <= all.size(); k++) {
        SCOPED_TRACE(k);
        size_t reports = 0;
        // Answers true until the k-th call and false on it. With k = 2 the first report passes and
        // the second stops the build.
        setProgressSink([&reports, k](const char*, int) { return ++reports != k; });
        PanoAnswer ans;
        std::unique_ptr<WhenShown> hook(Answer(&ans));
        msgs.Clear();
        EXPECT_FALSE(makePano(nullptr));
        // An equal count shows both that the build got as far as report k and that it reported
        // nothing after being told to stop.
        EXPECT_EQ(reports, k) << "no report after the stop";
        EXPECT_TRUE(bvtest::FilesStarting(dir.path(), "panotmp").empty());
        EXPECT_EQ(port.GetCurrentIR(), nullptr);
        // Stopping is the user's choice and not an error, so no message of any class in this range
        // may be raised.
        for (int cls = DMCassert; cls <= DMCdata; cls++)
            EXPECT_EQ(msgs.Count(cls), 0) << "class " << cls;
    }
}

TEST_F(PanoCommand, CanvasTheTiffWriterCannotHoldIsRefused)
{
    DBRecord a = Crop8("a", kA);
    // One member is enough, since saveTempPano is called directly and no build runs.
    ASSERT_EQ(pano.InsertImage(a), 0);
    // A colour space that the TIFF writer has no form for; the pixels' values do not matter, as
    // the refusal comes from the type.
    _ImgStruct odd = {4, 4, &ICS_VEC3, 0, nullptr, nullptr};
    ASSERT_TRUE(PnewImage(&odd, 0));
    DBRecord result(&PDBFInfo);
    EXPECT_FALSE(saveTempPano(&result, &odd));
    EXPECT_EQ(msgs.Count(DMCparameter, "Unsupported TIFF color space"), 1);
    EXPECT_TRUE(bvtest::FilesStarting(dir.path(), "panotmp").empty());
    PfreeImage(&odd);
}

} // namespace

namespace {

// The options dialog answered by the toolkit's test expectations: Build
// at full size with a white matte.
class ExpectPanoOptions : public wxExpectModalBase<PanoOptions> {
protected:
    // Sets the dialog's own controls through Setup and ends it with OK. The matte is 6 counted
    // from 1, which a later test finds again in the remembered choices.
    int OnInvoked(PanoOptions* dialog) const override
    {
        dialog->Setup(100, 6, false, false, false);
        return wxID_OK;
    }
};

// The error box as shown: its text noted, answered with OK.
class ExpectErrorBox : public wxExpectModalBase<wxMessageDialog> {
public:
    // Keeps only the pointer, so the caller's string must outlive the wxTEST_DIALOG call that uses
    // this expectation.
    explicit ExpectErrorBox(std::string* seen) : seen(seen) {}

protected:
    // The method is const, so what it sees goes out through the pointer. The progress box is
    // looked for here, while the error box is up, because afterwards it would be too late to tell
    // which closed first.
    int OnInvoked(wxMessageDialog* box) const override
    {
        *seen = std::string(box->GetMessage().utf8_str());
        // Under the box, no window is left disabled by a progress box.
        *seen += bvtest::ShownProgress() ? " [progress box shown]" : "";
        return wxID_OK;
    }

private:
    std::string* seen;
};

// The real progress box of a build whose second picture is gone: closed
// before the error box shows, and every window usable after it.
TEST_F(PanoCommand, RealProgressBoxOfAFailedBuildClosesBeforeTheErrorBox)
{
    bvtest::DialogDoubles dialogs;
    // A window the user sees beside: the progress box disables it while open.
    wxFrame* beside = new wxFrame(nullptr, wxID_ANY, "beside");
    beside->Show();
    DBRecord a = Crop8("a", kA), b = Crop8("b", kB);
    Link(a, b);
    ASSERT_EQ(std::remove(dir.File("b.tif").c_str()), 0);
    // Starts as true, so the false expected below can only have come from makePano.
    bool made = true;
    std::string said;
    // The expectations are met in the order given: first the options dialog, then the error box. A
    // missing or additional dialog fails the test.
    wxTEST_DIALOG(made = makePano(nullptr), ExpectPanoOptions(), ExpectErrorBox(&said));
    EXPECT_FALSE(made);
    EXPECT_EQ(said.rfind("The panorama could not be built.\n", 0), 0u) << said;
    EXPECT_NE(said.find("b.tif"), std::string::npos) << said;
    EXPECT_EQ(said.find("[progress box shown]"), std::string::npos) << said;
    EXPECT_EQ(bvtest::ShownProgress(), nullptr);
    // Shows that the windows disabled for the progress box were enabled again when it closed.
    EXPECT_TRUE(beside->IsEnabled());
    // Top-level windows are ended with Destroy, which lets the toolkit delete them once their
    // pending events are done.
    beside->Destroy();
}

TEST_F(PanoCommand, RealBoxesAnswerTheDialogAndTheHint)
{
    bvtest::DialogDoubles dialogs;
    DBRecord a = Crop8("a", kA), b = Crop8("b", kB);
    Link(a, b);
    bool made = false;
    wxTEST_DIALOG(made = makePano(nullptr), ExpectPanoOptions());
    EXPECT_TRUE(made);
    // The result is still open in the viewer, so its temporary file must still exist, and only
    // that one.
    EXPECT_EQ(bvtest::FilesStarting(dir.path(), "panotmp").size(), 1u);
    EXPECT_EQ(panoRememberedChoices().matte, 6);

    // Emptied so that the next makePano shows the linking hint instead of the options dialog.
    pano.ClearPano();
    Show({dir.File("a.tif"), dir.File("b.tif")});
    ctx()->SelectAll();
    wxTEST_DIALOG(made = makePano(nullptr),
                  wxExpectModal<wxMessageDialog>(wxID_CANCEL).Describe("the linking hint"));
    // made was left true by the build above, so this checks the second call.
    EXPECT_FALSE(made);
}

} // namespace

namespace {

TEST_F(PanoCommand, WithoutAFolderTheFileGoesToTheTemporaryFolder)
{
    DBRecord a = Crop8("a", kA), b = Crop8("b", kB);
    Link(a, b);
    // A reference into the panorama, so clearing the field changes the member that saveTempPano
    // will look at and not a copy.
    DBRecord& first = pano.GetMember(0);
    // The member's record may number its fields by another table than PDBFInfo, so the location's
    // ID is translated into the record's own numbering first.
    first.ClearField(DBFieldID::XlateID(first.GetFieldInfo(), &PDBFInfo, PDBFlocation));
    _ImgStruct img = dispt::MakeImage<uint8_t>(6, 4, &ICS_sRGB, [](int, int, int) { return 9; });
    DBRecord result(&PDBFInfo);
    ASSERT_TRUE(saveTempPano(&result, &img));
    const std::string tmp(wxFileName::GetTempDir().utf8_str());
    EXPECT_EQ(text(result, PDBFlocation), tmp) << "never the root";
    EXPECT_EQ(text(result, PDBFfile).rfind("panotmp", 0), 0u);
    // The temporary folder is outside the test's own folder, so the file has to be removed by
    // name; the next line checks that it has gone.
    removeResultFile(result);
    EXPECT_TRUE(bvtest::FilesStarting(tmp, text(result, PDBFfile)).empty());
    PfreeImage(&img);
}

} // namespace

namespace {

// A band a person drags over the panel, from and to in panel pixels.
void DragBand(wxWindow* panel, wxPoint from, wxPoint to)
{
    wxUIActionSimulator sim;
    const wxPoint origin = panel->ClientToScreen(wxPoint(0, 0));
    sim.MouseMove(origin + from);
    // The queue is run after each step so that the panel handles move, press, drag and release one
    // by one; the longer wait at the end lets the status line and buttons catch up.
    bvtest::Yield();
    sim.MouseDown();
    bvtest::Yield();
    sim.MouseMove(origin + to);
    bvtest::Yield();
    sim.MouseUp();
    bvtest::Yield(10);
}

// A mark small enough for red-eye but wider than an anchor may be: the
// status line says why Pano Orig and Pano Dest stay off; a small mark
// enables them and says nothing of the kind.
TEST_F(PanoCommand, AMarkTooLargeForAnAnchorSaysWhyOnTheStatusLine)
{
    Show({Tiff("p.tif", 800, 600)});
    ASSERT_TRUE(port.AddImage(Shown(0)));
    // The viewer's first size: the reason must show in its status line.
    viewer()->SetSize(700, 600);
    Paint();
    wxWindow* panel = viewer()->panel();
    // The first band is 320 by 15 panel pixels, long but thin, and the second is 30 by 25. anchors
    // tells whether the two Pano buttons must be enabled.
    const struct {
        const char* name;
        wxPoint from, to;
        bool anchors;
    } kCases[] = {{"a thin band across two fifths of the width", {100, 200}, {420, 215}, false},
                  {"a small mark", {300, 200}, {330, 225}, true}};
    for (const auto& c : kCases) {
        DragBand(panel, c.from, c.to);
        ASSERT_TRUE(viewer()->panel()->rect_shown()) << c.name;
        // Enabled in both cases, which shows that the limit on size belongs to the anchors and not
        // to the selection as such.
        EXPECT_TRUE(Enabled(VID_RED_EYE)) << c.name;
        EXPECT_EQ(Enabled(VID_PANO_ORIG), c.anchors) << c.name;
        EXPECT_NE(Status().find("Relative luminance "), std::string::npos) << c.name << ": " << Status();
        // The reason must appear exactly when the buttons are off: finding "8%" has to equal the
        // negation of anchors.
        EXPECT_EQ(Status().find("8%") != std::string::npos, !c.anchors)
            << c.name << ": " << Status();
        if (!c.anchors)
            bvtest::SaveScreenshot(viewer(), "viewer_anchor_too_large");
        // The second drag starts at (300, 200), on the first band. Were that still there, the
        // press could take hold of it and move it instead of drawing a new one.
        viewer()->ClearSelection();
        Paint();
    }
}

} // namespace

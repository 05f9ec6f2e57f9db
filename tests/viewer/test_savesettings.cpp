// What Save As decides without a window: the record corrected for turned,
// cropped and resampled pixels, the grey and reorienting formats, the
// option boxes the viewer's state opens, the path each choice of options
// takes, baked exposures, and the catalog records a saved file replaces.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "imagesettings.h"
#include "savedcatalog.h"
#include "saveoptions.h"
#include "support/controllerfixture.h"
#include "support/msgcapture.h"
#include "view.h"
#include "viewersave.h"

namespace {

// 400 x 300 at 100 by 200 ppi, a 40 by 30 degree view; regions and
// orientation fields that every correction clears.
DBRecord Photo(const char* view = nullptr)
{
    // Every field that fixImageSettings corrects or clears is set here, so a case can tell a
    // corrected value from one that was never there. The two densities differ, as do the two
    // angles, so a swap of the axes shows.
    DBRecord rec(&PDBFInfo);
    rec.SetField(PDBFxsize, 400);
    rec.SetField(PDBFysize, 300);
    rec.SetField(PDBFxdensity, 100.f);
    rec.SetField(PDBFydensity, 200.f);
    rec.SetField(PDBFxangle, 40.f);
    rec.SetField(PDBFyangle, 30.f);
    rec.SetField(PDBForient, 90);
    rec.SetField(PDBFflip, 1);
    const int box[4] = {1, 2, 3, 4};
    rec.SetField(PDBFcrop, box, 4);
    rec.SetField(PDBFredeye, box, 4);
    rec.SetField(PDBFspotexp, box, 4);
    // Without an argument the record has no View field at all, which lets a case check that the
    // correction does not write one of its own.
    if (view)
        rec.SetField(PDBFview, view);
    return rec;
}

// A missing field gives NAN. NAN is near nothing, so a comparison with an expected number fails
// when the field has been dropped.
float Float(const DBRecord& rec, PDBFieldID id)
{
    const DBField& f = PDBgetField(rec, id);
    return f.GetNV() > 0 ? f.GetFloat(0) : NAN;
}

// A missing field gives -1, a value that no case here expects, so a dropped field fails the
// comparison instead of passing as zero.
int Int(const DBRecord& rec, PDBFieldID id)
{
    const DBField& f = PDBgetField(rec, id);
    return f.GetNV() > 0 ? f.GetInt(0) : -1;
}

// A perspective view's angle after a crop to a fraction of its side, as
// 2 atan(fraction tan(angle / 2)), worked by hand:
// 40 degrees to a half: tan 20 = 0.36397, halved 0.18199, atan 10.3141.
const double kHalfOf40 = 20.6282;
// 30 degrees to a third: tan 15 = 0.26795, a third 0.08932, atan 5.1039.
const double kThirdOf30 = 10.2078;
// 60 degrees to a half: tan 30 = 0.57735, halved 0.28868, atan 16.1021.
const double kHalfOf60 = 32.2042;
// A stereographic view's, 4 atan(fraction tan(angle / 4)): 180 degrees to
// a half: tan 45 = 1, halved 0.5, atan 26.5651.
const double kStereoHalfOf180 = 106.2602;

// A turn is clockwise, and the flips act on the picture already turned.
struct Turn {
    int degrees;
    bool hflip, vflip;
};

// The size given is that of the pixels before the turn. It has to be set first, since a quarter
// turn then exchanges width and height: 400 by 300 turned by 90 becomes 300 by 400.
POrient Oriented(int w, int h, Turn t)
{
    POrient o;
    o.SetOrigSize(w, h);
    o.RotateCW(t.degrees);
    if (t.hflip)
        o.HFlip();
    if (t.vflip)
        o.VFlip();
    return o;
}

// Each case crops and turns the 400 by 300 photo without resampling it and checks size, densities,
// angles and, where there was a View, the View written back. The new angle depends on the
// projection: half the width of a 180 degree view gives 60 for hemispherical (2 asin 0.5), 90 for
// angular (in proportion) and 106.26 for stereographic.
TEST(FixImageSettings, Corrections)
{
    const struct {
        const char* name;
        const char* view;
        Turn turn;
        // The bounds come in the order left, right, top, bottom, in pixels of the picture before
        // the turn. Right and bottom lie just outside the crop, so {100, 300, 0, 300} is 200 wide
        // and centred in the 400.
        _ImgRect crop;
        // The size expected after both crop and turn.
        int xsize, ysize;
        // Shift and lift are the crop's centre measured from the old centre, in widths and heights
        // of the crop. The lower third runs from 200 to 300: its centre, 250, lies 100 below 150,
        // and 100 over the crop's height of 100 gives a lift of -1. The left half is off by 100 in
        // a width of 200, so its shift is -0.5.
        double xd, yd, h, v, shift, lift;
        const char* type; // of the View written, null: none written
    } cases[] = {
        {"no change", nullptr, {0, false, false}, {0, 400, 0, 300}, 400, 300, 100, 200, 40, 30,
         0, 0, nullptr},
        {"quarter turn swaps densities and angles", nullptr, {90, false, false},
         {0, 400, 0, 300}, 300, 400, 200, 100, 30, 40, 0, 0, nullptr},
        {"half turn", nullptr, {180, false, false}, {0, 400, 0, 300}, 400, 300, 100, 200, 40,
         30, 0, 0, nullptr},
        {"perspective crop of the left half", nullptr, {0, false, false}, {0, 200, 0, 300},
         200, 300, 100, 200, kHalfOf40, 30, -0.5, 0, nullptr},
        {"perspective crop of the lower third", "-vtv -vh 40 -vv 30", {0, false, false},
         {0, 400, 200, 300}, 400, 100, 100, 200, 40, kThirdOf30, 0, -1,
         "v"},
        {"hemispherical", "-vth -vh 180 -vv 180", {0, false, false}, {0, 200, 0, 300}, 200, 300,
         100, 200, 60, 180, -0.5, 0, "h"},
        {"cylindrical", "-vtc -vh 120 -vv 60", {0, false, false}, {0, 200, 0, 150}, 200, 150,
         100, 200, 60, kHalfOf60, -0.5, 0.5, "c"},
        {"angular", "-vta -vh 180 -vv 180", {0, false, false}, {100, 300, 0, 300}, 200, 300,
         100, 200, 90, 180, 0, 0, "a"},
        {"parallel", "-vtl -vh 10 -vv 10", {0, false, false}, {0, 200, 0, 300}, 200, 300, 100,
         200, 5, 10, -0.5, 0, "l"},
        {"stereographic", "-vts -vh 180 -vv 180", {0, false, false}, {0, 200, 0, 300}, 200, 300,
         100, 200, kStereoHalfOf180, 180, -0.5, 0, "s"},
        {"horizontal flip negates the shift", "-vtv -vh 40 -vv 30 -vs 0.1 -vl 0.2",
         {0, true, false}, {0, 400, 0, 300}, 400, 300, 100, 200, 40, 30, -0.1, 0.2, "v"},
        {"vertical flip negates the lift", "-vtv -vh 40 -vv 30 -vs 0.1 -vl 0.2",
         {0, false, true}, {0, 400, 0, 300}, 400, 300, 100, 200, 40, 30, 0.1, -0.2, "v"},
        // Turned right, up becomes right and right becomes down.
        {"quarter turn exchanges shift and lift", "-vtv -vh 40 -vv 30 -vs 0.1 -vl 0.2",
         {90, false, false}, {0, 400, 0, 300}, 300, 400, 200, 100, 30, 40, 0.2, -0.1, "v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DBRecord rec = Photo(c.view);
        // The orientation gets exactly the crop's size. A different size would mean resampling and
        // would change the densities too.
        const POrient o = Oriented(c.crop.xright - c.crop.xleft, c.crop.ybottom - c.crop.ytop,
                                   c.turn);
        fixImageSettings(&rec, &o, &c.crop);
        EXPECT_EQ(Int(rec, PDBFxsize), c.xsize);
        EXPECT_EQ(Int(rec, PDBFysize), c.ysize);
        EXPECT_NEAR(Float(rec, PDBFxdensity), c.xd, 1e-3);
        EXPECT_NEAR(Float(rec, PDBFydensity), c.yd, 1e-3);
        EXPECT_NEAR(Float(rec, PDBFxangle), c.h, 1e-3);
        EXPECT_NEAR(Float(rec, PDBFyangle), c.v, 1e-3);
        // The saved pixels already have the turn and the crop in them, and the red-eye and spot
        // boxes refer to the old pixels, so none of these fields may stay behind.
        for (PDBFieldID gone : {PDBForient, PDBFflip, PDBFcrop, PDBFredeye, PDBFspotexp})
            EXPECT_EQ(PDBgetField(rec, gone).GetNV(), 0) << gone;
        // sscanview changes only the options it finds in the text, so the view starts from the
        // standard one and an option left out reads as its default.
        ViewParams written = stdview;
        // With no View to start from, none may appear. The shift and lift columns are then not
        // compared, as there is nowhere to read them from.
        if (!c.type) {
            EXPECT_EQ(PDBgetField(rec, PDBFview).GetNV(), 0);
            continue;
        }
        const std::string text = PDBgetField(rec, PDBFview).GetString(0);
        EXPECT_EQ(text.compare(0, 3, "-vt"), 0) << text;
        ASSERT_GT(sscanview(&written, text.c_str()), 0) << text;
        // Only the first letter of the expected type counts, as a view holds its type as a single
        // character.
        EXPECT_EQ(written.type, c.type[0]) << text;
        EXPECT_NEAR(written.hsize, c.h, 1e-3) << text;
        EXPECT_NEAR(written.vsize, c.v, 1e-3) << text;
        EXPECT_NEAR(written.hshift, c.shift, 1e-4) << text;
        EXPECT_NEAR(written.vshift, c.lift, 1e-4) << text;
    }
}

TEST(FixImageSettings, PerspectiveShiftFromTheAnglesAlone)
{
    // Without a View the shift has nowhere to go, but the angles follow.
    DBRecord rec = Photo();
    const _ImgRect crop = {0, 200, 0, 300};
    const POrient o = Oriented(200, 300, {0, false, false});
    fixImageSettings(&rec, &o, &crop);
    EXPECT_NEAR(Float(rec, PDBFxangle), kHalfOf40, 1e-3);
    EXPECT_EQ(PDBgetField(rec, PDBFview).GetNV(), 0);
}

// Crop and orientation together tell of resampling: the crop is the size taken from the original,
// the orientation's size is what was rendered from it.
TEST(FixImageSettings, DensitiesFollowTheResamplingAndAtMostOneAreDropped)
{
    DBRecord rec = Photo();
    rec.SetField(PDBFxdensity, 1.5f);
    // Rendered at half size: 1.5 ppi becomes 0.75 and goes, 200 becomes 100.
    const _ImgRect crop = {0, 400, 0, 300};
    // The crop is the whole 400 by 300 but the rendered size is 200 by 150, a factor of 0.5 on
    // each axis.
    const POrient o = Oriented(200, 150, {0, false, false});
    fixImageSettings(&rec, &o, &crop);
    EXPECT_EQ(PDBgetField(rec, PDBFxdensity).GetNV(), 0);
    EXPECT_FLOAT_EQ(Float(rec, PDBFydensity), 100);
    EXPECT_EQ(Int(rec, PDBFxsize), 200);
}

// With neither orientation nor crop the record must stay equal in every field. Even the
// orientation, crop and region fields, which the other calls clear, are kept.
TEST(FixImageSettings, NothingGivenChangesNothing)
{
    DBRecord rec = Photo("-vtv -vh 40 -vv 30");
    const DBRecord before = rec;
    fixImageSettings(&rec, nullptr, nullptr);
    EXPECT_TRUE(rec == before);
}

TEST(FixImageSettings, UnknownViewTypeWarnsAndKeepsTheView)
{
    bvtest::MessageCapture messages;
    DBRecord rec = Photo("-vtx -vh 40 -vv 30");
    const _ImgRect crop = {0, 200, 0, 300};
    const POrient o = Oriented(200, 300, {0, false, false});
    fixImageSettings(&rec, &o, &crop);
    EXPECT_TRUE(messages.Has(DMCwarning, "Unknown view type '-vtx'"));
    EXPECT_STREQ(PDBgetField(rec, PDBFview).GetString(0), "-vtx -vh 40 -vv 30");
    // The crop halves the width, but without a known projection there is no formula for the new
    // angle, so 40 stays rather than becoming 20.63.
    EXPECT_FLOAT_EQ(Float(rec, PDBFxangle), 40);
    // The size, density and region fields are corrected all the same.
    EXPECT_EQ(Int(rec, PDBFxsize), 200);
    EXPECT_EQ(PDBgetField(rec, PDBFcrop).GetNV(), 0);
}

// The new angle needs the crop as a fraction of the old width, and a width of 0 or -400 gives no
// usable one. 1e999 is too large for a double and reads as infinity. In each case the View text
// and the angle stay as they were.
TEST(FixImageSettings, BadSizesOrAnglesKeepTheViewFields)
{
    const struct {
        const char* name;
        int xsize;
        const char* view;
    } cases[] = {
        {"no width", 0, "-vtv -vh 40 -vv 30"},
        {"negative width", -400, "-vtv -vh 40 -vv 30"},
        {"infinite angle", 400, "-vtv -vh 1e999 -vv 30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DBRecord rec = Photo(c.view);
        rec.SetField(PDBFxsize, c.xsize);
        const _ImgRect crop = {0, 200, 0, 300};
        const POrient o = Oriented(200, 300, {0, false, false});
        fixImageSettings(&rec, &o, &crop);
        EXPECT_STREQ(PDBgetField(rec, PDBFview).GetString(0), c.view);
        EXPECT_FLOAT_EQ(Float(rec, PDBFxangle), 40);
        // Float gives NAN for a missing field as well, so the second test separates a density that
        // was dropped, which is allowed, from one stored as infinity or NAN, which is not.
        EXPECT_TRUE(std::isfinite(Float(rec, PDBFxdensity)) ||
                    PDBgetField(rec, PDBFxdensity).GetNV() == 0);
    }
}

// Grey is recognised whatever the case of the letters, so "exr float green" counts, while
// reorienting needs the exact "Radiance". Green means grey for EXR but not for TIFF, and
// "grayscale" with nothing before it does not count.
TEST(SaveFormats, GreyAndReorienting)
{
    const struct {
        const char* format;
        bool grey, reorients;
    } cases[] = {
        {"JPEG DCT grayscale", true, false},
        {"TIFF 8-bit GRAYSCALE", true, false},
        {"TIFF LogL Luminance", true, false},
        {"EXR half Green", true, false},
        {"exr float green", true, false},
        {"TIFF half Green", false, false},
        {"JPEG DCT YCbCr", false, false},
        {"Radiance RGBE", false, true},
        {"radiance RGBE", false, false},
        {"grayscale", false, false},
    };
    for (const auto& c : cases) {
        DBRecord rec(&PDBFInfo);
        rec.SetField(PDBFformat, c.format);
        EXPECT_EQ(formatIsGrayscale(rec), c.grey) << c.format;
        EXPECT_EQ(formatReorients(rec), c.reorients) << c.format;
    }
    // A record without a format field is neither grey nor reorienting.
    const DBRecord none(&PDBFInfo);
    EXPECT_FALSE(formatIsGrayscale(none));
    EXPECT_FALSE(formatReorients(none));
}

TEST(SaveOptionMasksTest, BoxesTheViewerStateOpens)
{
    const struct {
        const char* name;
        // The values stand in the order zoom, HDR, turned, cropped, red eye, spots, selection, and
        // those left out keep their defaults. The default zoom has to count as 1:1, as {} gives
        // full masks.
        SaveFacts facts;
        // Both masks start at 0xF, and a fact clears the bit of the box it opens: HDR is 1, crop
        // and orientation 2, zoom 4, selection 8. HDR and crop clear theirs in forceOff, zoom and
        // selection in forceOn. With all facts set, forceOn is 0xF less 4 and 8, or 0x3, and
        // forceOff is 0xF less 1 and 2, or 0xC. Spots open the crop box only when the picture is
        // not HDR.
        int forceOn, forceOff;
    } cases[] = {
        {"nothing applies", {}, 0xF, 0xF},
        {"zoomed out", {0.5}, 0xB, 0xF},
        {"zoomed just below 0.95", {0.94}, 0xB, 0xF},
        {"zoom 0.95 counts as 1:1", {0.95}, 0xF, 0xF},
        {"zoom 1.05 counts as 1:1", {1.05}, 0xF, 0xF},
        {"zoomed in", {1.06}, 0xB, 0xF},
        {"HDR", {1, true}, 0xF, 0xE},
        {"turned", {1, false, true}, 0xF, 0xD},
        {"cropped", {1, false, false, true}, 0xF, 0xD},
        {"red eye", {1, false, false, false, true}, 0xF, 0xD},
        {"spots on LDR", {1, false, false, false, false, true}, 0xF, 0xD},
        {"spots on HDR", {1, true, false, false, false, true}, 0xF, 0xE},
        {"selection", {1, false, false, false, false, false, true}, 0x7, 0xF},
        {"all", {2, true, true, true, true, true, true}, 0x3, 0xC},
    };
    for (const auto& c : cases) {
        const SaveOptionMasks m = SaveMasks(c.facts);
        EXPECT_EQ(m.forceOn, c.forceOn) << c.name;
        EXPECT_EQ(m.forceOff, c.forceOff) << c.name;
    }
}

// The path follows from the option bits (1 HDR, 2 crop and orientation, 4 zoom) and from what the
// original is. The original's own pixels are used where grey or HDR allows it; otherwise the
// displayed image is rendered or mapped.
TEST(SavePathChoice, StepEightTable)
{
    SavePathFacts jpeg;
    jpeg.lossy = true;
    // The same JPEG at a lower quality can't be a plain copy, as its pixels have to be encoded
    // again.
    SavePathFacts lowered = jpeg;
    lowered.qualityKept = false;
    SavePathFacts grey;
    grey.grey = true;
    SavePathFacts greySpots = grey;
    greySpots.spots = true;
    // All defaults: colour, not HDR and not lossy.
    SavePathFacts tiff;
    SavePathFacts hdr;
    hdr.hdr = hdr.lossy = true;
    hdr.multiplier = 2;
    SavePathFacts hdrNear = hdr;
    // 1.25 is the last multiplier that is not baked into the pixels, so the file can still be
    // copied, whereas 2 sends it through the zoom path.
    hdrNear.multiplier = 1.25;
    SavePathFacts hdrAuto = hdr;
    hdrAuto.autoExposure = true;
    const struct {
        const char* name;
        int options;
        const SavePathFacts* facts;
        SavePath path;
        // True where pixels are rendered or mapped without the zoom option: the view must then be
        // at full size. A copy or a plain crop of the original does not depend on the zoom, and
        // with option 4 the current zoom is wanted.
        bool zoomTo100;
    } cases[] = {
        {"unchanged JPEG", 0, &jpeg, SAVE_COPY, false},
        {"JPEG at lower quality", 0, &lowered, SAVE_RENDER_IMAGE, true},
        {"grey", 0, &grey, SAVE_COPY, false},
        {"lossless colour", 0, &tiff, SAVE_RENDER_IMAGE, true},
        {"HDR without HDR", 0, &hdr, SAVE_RENDER_IMAGE, true},
        {"HDR, multiplier 2", 1, &hdr, SAVE_ZOOM_ORIGINAL, true},
        {"HDR, multiplier 1.25", 1, &hdrNear, SAVE_COPY, false},
        {"HDR, automatic", 1, &hdrAuto, SAVE_COPY, false},
        {"crop of grey", 2, &grey, SAVE_CROP_ORIENT_ORIGINAL, false},
        {"crop of grey with spots", 2, &greySpots, SAVE_MAP_ORIGINAL, true},
        {"crop of colour", 2, &jpeg, SAVE_MAP_IMAGE, true},
        {"HDR crop", 3, &hdr, SAVE_CROP_ORIENT_ORIGINAL, false},
        {"zoom of grey", 4, &grey, SAVE_ZOOM_ORIGINAL, false},
        {"zoom of colour", 4, &jpeg, SAVE_RENDER_IMAGE, false},
        {"HDR zoom", 5, &hdr, SAVE_ZOOM_ORIGINAL, false},
        {"crop and zoom of grey", 6, &grey, SAVE_MAP_ORIGINAL, false},
        {"crop and zoom of colour", 6, &jpeg, SAVE_MAP_IMAGE, false},
        {"all three", 7, &hdr, SAVE_MAP_ORIGINAL, false},
        {"the selection bit is not a path", 8 | 2, &grey, SAVE_CROP_ORIENT_ORIGINAL, false},
    };
    for (const auto& c : cases) {
        // The flag starts as the opposite of what is expected, so a path that forgets to write it
        // fails.
        bool zoom = !c.zoomTo100;
        EXPECT_EQ(ChooseSavePath(c.options, *c.facts, &zoom), c.path) << c.name;
        EXPECT_EQ(zoom, c.zoomTo100) << c.name;
    }
}

// The pixels are multiplied and the stonits field divided by the same number, so their product,
// the real luminance, stays: 3 at 179 becomes 6 at 89.5.
TEST(AdjustExposure, FloatPixelsAndStoNits)
{
    float px[2][3] = {{1, 2, 3}, {0.5f, 0.25f, 4}};
    // Both pixels are in one row, so the row size is that of the whole array.
    _ImgStruct im = {2, 1, &ICS_RGBradiance, (int)sizeof px, nullptr, (uchar*)px};
    DBRecord rec(&PDBFInfo);
    rec.SetField(PDBFstonits, 179.f);
    ASSERT_TRUE(adjustExposure(&rec, &im, 2));
    EXPECT_FLOAT_EQ(px[0][2], 6);
    EXPECT_FLOAT_EQ(px[1][1], 0.5f);
    EXPECT_FLOAT_EQ(Float(rec, PDBFstonits), 89.5f);
    // Zero, negative and non-finite multipliers are refused before a pixel is touched: the 6 from
    // the first call is still there.
    for (float bad : {0.f, -1.f, NAN, INFINITY}) {
        EXPECT_FALSE(adjustExposure(&rec, &im, bad)) << bad;
        EXPECT_FLOAT_EQ(px[0][2], 6);
    }
    // Only the float picture can be scaled here. 8-bit sRGB is refused, and neither its bytes nor
    // the record changes.
    uchar bytes[3] = {10, 20, 30};
    _ImgStruct rgb = {1, 1, &ICS_sRGB, 3, nullptr, bytes};
    EXPECT_FALSE(adjustExposure(&rec, &rgb, 2));
    EXPECT_EQ(bytes[0], 10);
    EXPECT_FLOAT_EQ(Float(rec, PDBFstonits), 89.5f);
    // Without a stonits field the pixels are still scaled, and no field is made up for the record.
    DBRecord without(&PDBFInfo);
    EXPECT_TRUE(adjustExposure(&without, &im, 0.5f));
    EXPECT_EQ(PDBgetField(without, PDBFstonits).GetNV(), 0);
}

// Both ends, 0.8 and 1.25, belong to the range left alone; they are reciprocals, so brightening
// and darkening are treated alike. With the first argument true even 4 is not baked, in line with
// the automatic case of the path table.
TEST(MultiplierRule, OutsideFourFifthsToFiveFourths)
{
    EXPECT_FALSE(MultiplierBaked(false, 0.8));
    EXPECT_FALSE(MultiplierBaked(false, 1.25));
    EXPECT_TRUE(MultiplierBaked(false, 0.79));
    EXPECT_TRUE(MultiplierBaked(false, 1.26));
    EXPECT_FALSE(MultiplierBaked(true, 4));
}

// ------------------------------------------------------------- catalog

class SavedCatalogTest : public bvtest::CoreControllerTest {
protected:
    // Record n re-saved: new size and hash, regions and orientation of its
    // own, no user fields.
    DBRecord Saved(int n)
    {
        DBRecord rec(&PDBFInfo);
        const std::string name = "img" + std::to_string(n) + ".jpg";
        rec.SetField(PDBFfile, name.c_str());
        rec.SetField(PDBFlocation, "/photos");
        // 5555 marks the new record: the tests below look for it to see that the saved one has
        // taken the place of the old.
        rec.SetField(PDBFnbytes, 5555);
        rec.SetField(PDBFhashval, 4242);
        rec.SetField(PDBFxsize, 320);
        rec.SetField(PDBFysize, 240);
        return rec;
    }
};

TEST_F(SavedCatalogTest, UserFieldsOtherThanRegionsAndTurnsComeAlong)
{
    // This Photo is the fixture's, which takes a record number and hides the function of the same
    // name above. The subject "beach" checked below comes from it.
    DBRecord found = Photo(1);
    found.SetField(PDBFtitle, "Harbour");
    found.SetField(PDBForient, 90);
    const int box[4] = {0, 0, 10, 10};
    found.SetField(PDBFcrop, box, 4);
    // File facts such as size come from the saved record, and the user's fields from the one
    // found. Turn and crop are left behind because the saved pixels already contain them and would
    // otherwise be turned and cropped twice.
    const DBRecord copy = WithUserFields(Saved(1), found);
    EXPECT_STREQ(PDBgetField(copy, PDBFtitle).GetString(0), "Harbour");
    EXPECT_STREQ(PDBgetField(copy, PDBFsubject).GetString(0), "beach");
    EXPECT_EQ(PDBgetField(copy, PDBForient).GetNV(), 0);
    EXPECT_EQ(PDBgetField(copy, PDBFcrop).GetNV(), 0);
    EXPECT_EQ(Int(copy, PDBFxsize), 320);
    EXPECT_EQ(Int(copy, PDBFnbytes), 5555);
}

TEST_F(SavedCatalogTest, ReplacesTheCatalogRecordOfTheSameFileAndWarns)
{
    OpenWith(Catalog("c"), 3);
    ctx()->SetSource("*DB");
    ctx()->Reconcile();
    ASSERT_EQ(ctx()->Display().GetSize(), 3);
    main->SetUndoable(false);
    RegisterSavedRecord(Saved(1));
    EXPECT_TRUE(msgs.Has(DMCwarning, "Overwrote catalog image '/photos/img1.jpg'"));
    // Counting the matches shows that the record was replaced and not added beside the old one;
    // the total of 3 below says the same of the catalog.
    int hits = 0;
    for (int i = 0; i < ctx()->Display().GetSize(); ++i) {
        const DBRecord& r = ctx()->Display()[i];
        if (std::string(PDBgetField(r, PDBFfile).GetString(0)) != "img1.jpg")
            continue;
        hits++;
        EXPECT_EQ(Int(r, PDBFnbytes), 5555);
        // Saved sets no subject, so this one can only have come over from the replaced record.
        EXPECT_STREQ(PDBgetField(r, PDBFsubject).GetString(0), "beach");
    }
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(ctx()->GetDB()->TotalRecords(), 3);
    EXPECT_FALSE(main->Undo());
}

// The history holds the record of the file as it was before Save As wrote
// it anew: undoing past the save would put that old record back over the
// new file's, so the save ends the history.
TEST_F(SavedCatalogTest, SavingOverACatalogPictureEndsTheUndoHistory)
{
    OpenWith(Catalog("c"), 3);
    ctx()->SetSource("*DB");
    ctx()->Reconcile();
    main->NewChange("Set");
    for (int i = 0; i < ctx()->Display().GetSize(); ++i)
        main->ChangeRecord(i).SetField(PDBFtitle, "Harbour");
    ASSERT_EQ(main->CompleteChange(), 3);
    // Without this check the refusals below would prove nothing, as there might have been no
    // history to end.
    ASSERT_TRUE(main->SetUndoable(true)) << "the edit can be undone before the save";

    RegisterSavedRecord(Saved(1));
    EXPECT_FALSE(main->SetUndoable(true));
    EXPECT_FALSE(main->Undo());
    for (int i = 0; i < ctx()->Display().GetSize(); ++i) {
        const DBRecord& r = ctx()->Display()[i];
        if (std::string(PDBgetField(r, PDBFfile).GetString(0)) != "img1.jpg")
            continue;
        EXPECT_EQ(Int(r, PDBFnbytes), 5555);
        // The edit itself survives although it can no longer be undone: the title was in the
        // catalog record when the save replaced it and came along as a user field.
        EXPECT_STREQ(PDBgetField(r, PDBFtitle).GetString(0), "Harbour");
    }
}

TEST_F(SavedCatalogTest, AnotherFileGoesToTheShadowCatalog)
{
    OpenWith(Catalog("c"), 2);
    // The shadow catalog has to be open before the record is registered, since it is where a file
    // outside the main catalog goes.
    ASSERT_TRUE(ctx()->ShadowDB(dir.File("shadow.qvc").c_str()));
    const long shadows = ctx()->GetShadow()->TotalRecords();
    DBRecord other = Saved(7);
    RegisterSavedRecord(other);
    EXPECT_EQ(ctx()->GetShadow()->TotalRecords(), shadows + 1);
    EXPECT_FALSE(msgs.Has(DMCwarning, "Overwrote catalog image '/photos/img7.jpg'"));
    EXPECT_EQ(ctx()->GetDB()->TotalRecords(), 2);
    // The result counts the catalog records replaced. Zero means the file is not in the catalog,
    // which is what sends a record to the shadow catalog.
    EXPECT_EQ(ReplaceSavedRecords(ctx(), other), 0);
}

TEST_F(SavedCatalogTest, AnotherFirstFolderDoesNotCount)
{
    OpenWith(Catalog("c"), 2);
    DBRecord saved = Saved(1);
    // The catalog's folder comes second here. Only the first folder of a record says where its
    // file is, so the two are different files and nothing is replaced.
    const char* folders[2] = {"/elsewhere", "/photos"};
    saved.SetField(PDBFlocation, folders, 2);
    EXPECT_EQ(ReplaceSavedRecords(ctx(), saved), 0);
}

} // namespace

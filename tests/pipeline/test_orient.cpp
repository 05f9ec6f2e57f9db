// Orientation states from record fields, point maps, and turned copies of
// images out of place and in place.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "support/msgcapture.h"
#include "memobject.h"
#include "picache.h"

namespace {

struct State {
    bool h, v, s;
};

// The flags alone make up a state. The size is left out, so orientations of pictures of different
// sizes can compare equal.
State stateOf(const POrient& o) { return {o.hflip, o.vflip, o.xyswap}; }

bool same(State a, State b) { return a.h == b.h && a.v == b.v && a.s == b.s; }

// Builds an orientation by turning a fresh POrient, so the tests see RotateCW() alone. The 4 by 3
// size makes a swap of the axes show in the width and height.
POrient turned(int degrees)
{
    POrient o;
    o.SetOrigSize(4, 3);
    o.RotateCW(degrees);
    return o;
}

// Numbers the eight states: bit 1 is hflip, bit 2 is vflip, bit 4 is xyswap. A loop over 0 to 7
// therefore meets each combination once, and 6 is the quarter turn clockwise.
POrient fromState(int bits, int w, int h)
{
    POrient o;
    o.SetOrigSize(w, h);
    o.hflip = bits & 1;
    o.vflip = bits & 2;
    o.xyswap = bits & 4;
    return o;
}

DBRecord catalogRecord()
{
    DBRecord r(&PDBFInfo);
    r.SetField(PDBFfile, "a.jpg");
    return r;
}

} // namespace

TEST(Orient, RotationsFollowTheirRanges)
{
    // Flips act in source coordinates and the swap follows. For a quarter turn of a 4 by 3
    // picture, vflip takes (0, 0) to (0, 2) and the swap makes that (2, 0), the top right corner.
    const State none{0, 0, 0}, quarter{0, 1, 1}, half{1, 1, 0}, three{1, 0, 1};
    const struct {
        int degrees;
        State want;
    } cases[] = {{0, none},     {45, none},    {315, none},   {-45, none},    {305, none},
                 {46, quarter}, {90, quarter}, {135, quarter}, {450, quarter}, {136, half},
                 {180, half},   {225, half},   {226, three},  {270, three},   {304, three},
                 {-90, three},  {-270, quarter}, {720, none}};
    // The cases probe both sides of each border: 45 to 46, 135 to 136, 225 to 226 and 304 to 305.
    // The last range ends at 304, not 314, so 305 already counts as upright. Negative angles wrap
    // first, -45 to 315 and -90 to 270.
    for (const auto& c : cases)
        EXPECT_TRUE(same(stateOf(turned(c.degrees)), c.want)) << c.degrees;
}

TEST(Orient, ExtremeAnglesReduceByRemainder)
{
    // INT_MIN is 232 and INT_MAX 127 modulo 360.
    EXPECT_TRUE(same(stateOf(turned(INT_MIN)), {1, 0, 1}));
    // 127 lies between 46 and 135, a quarter turn, as 232 above lies between 226 and 304.
    EXPECT_TRUE(same(stateOf(turned(INT_MAX)), {0, 1, 1}));
    // 232 + 128 is 360, which reduces to 0. The sum stays inside int because it moves away from
    // INT_MIN.
    EXPECT_TRUE(turned(INT_MIN + 128).IsNoop());
}

TEST(Orient, RecordFieldsGiveTheirStates)
{
    DBRecord r = catalogRecord();
    r.SetField(PDBFxsize, 4);
    r.SetField(PDBFysize, 3);
    r.SetField(PDBForient, 90);
    r.SetField(PDBFflip, 1);
    POrient o(&r);
    // The quarter turn alone would give {0, 1, 1}. The flip of 1 takes its vflip away again and
    // leaves a plain swap, which still exchanges 4 by 3 for 3 by 4.
    EXPECT_TRUE(same(stateOf(o), {0, 0, 1}));
    EXPECT_EQ(o.GetWidth(), 3);
    EXPECT_EQ(o.GetHeight(), 4);

    // With no turn in the record the flip field acts alone. A value of 3 sets both flips, the same
    // state as a half turn.
    r.ClearField(PDBForient);
    r.SetField(PDBFflip, 3);
    EXPECT_TRUE(same(stateOf(POrient(&r)), stateOf(turned(180))));
}

TEST(Orient, MissingSizesKeepOneByOne)
{
    DBRecord r = catalogRecord();
    r.SetField(PDBForient, 90);
    POrient o(&r);
    EXPECT_EQ(o.owidth, 1);
    EXPECT_EQ(o.oheight, 1);
    // IsNoop() goes by the flags and not by the size: a turned one by one picture still counts as
    // turned.
    EXPECT_FALSE(o.IsNoop());
    POrient none(nullptr);
    EXPECT_EQ(none.owidth, 1);
    EXPECT_EQ(none.oheight, 1);
    EXPECT_TRUE(none.IsNoop());
    DBRecord bare(&PDBFInfo);
    EXPECT_TRUE(POrient(&bare).IsNoop());
}

// A size of 5 by 3 is used because a square would hide a mix-up of width and height. The range
// checks run against GetWidth() and GetHeight(), which are 3 and 5 in the four swapped states.
TEST(Orient, MapToOrigUndoesMapToCorrectInAllStates)
{
    for (int bits = 0; bits < 8; bits++) {
        const POrient o = fromState(bits, 5, 3);
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 5; x++) {
                int tx, ty, bx, by;
                o.MapToCorrect(&tx, &ty, x, y);
                ASSERT_GE(tx, 0);
                ASSERT_LT(tx, o.GetWidth());
                ASSERT_GE(ty, 0);
                ASSERT_LT(ty, o.GetHeight());
                o.MapToOrig(&bx, &by, tx, ty);
                EXPECT_EQ(bx, x) << bits;
                EXPECT_EQ(by, y) << bits;
            }
    }
}

TEST(Orient, OrientationCodesMatchTheFlagTable)
{
    // Indexed by the bits of fromState(). The codes follow the numbering of the Exif orientation
    // tag: the quarter turn, bits 6, is 6, and the three-quarter turn, bits 5, is 8.
    const int want[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    for (int bits = 0; bits < 8; bits++)
        EXPECT_EQ(PorientCode(fromState(bits, 2, 2)), want[bits]);
}

// ---- images ----

namespace {

// Fills the memory with a byte pattern, whatever the sample type is. Float pixels need not hold
// sensible numbers, since the tests compare bytes. In a 7 by 5 image the first byte differs from
// pixel to pixel, so a misplaced pixel is noticed. The caller frees the image.
_ImgStruct newImage(int w, int h, const _ImgColorSpace* cs)
{
    _ImgStruct im = {w, h, cs, 0, nullptr, nullptr};
    EXPECT_TRUE(PnewImage(&im, 0));
    const int psiz = ImgPixelSize(cs);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int b = 0; b < psiz; b++)
                im.img[(ptrdiff_t)y * im.rowsize + x * psiz + b] = (uchar)(y * 37 + x * 11 + b);
    return im;
}

// img points at the top row and rowsize may be negative, so the same sum serves rows stored
// bottom-up. The casts keep the products in a signed type wide enough for pointer offsets.
const uchar* at(const _ImgStruct& im, int x, int y)
{
    return im.img + (ptrdiff_t)y * im.rowsize + (ptrdiff_t)x * ImgPixelSize(im.csp);
}

// Every pixel of src sits at its turned place in dst.
void expectTurned(const POrient& o, const _ImgStruct& dst, const _ImgStruct& src)
{
    // A wrong size returns here, before at() would read dst by coordinates of another shape. The
    // ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(dst.xres, o.GetWidth());
    ASSERT_EQ(dst.yres, o.GetHeight());
    const int psiz = ImgPixelSize(src.csp);
    for (int y = 0; y < src.yres; y++)
        for (int x = 0; x < src.xres; x++) {
            int tx, ty;
            o.MapToCorrect(&tx, &ty, x, y);
            ASSERT_EQ(0, std::memcmp(at(dst, tx, ty), at(src, x, y), psiz))
                << x << "," << y;
        }
}

// Pixel sizes differ, from 3 bytes for ICS_sRGB to three floats for ICS_RGB709, so pixel moves of
// several widths are tried.
const _ImgColorSpace* const spaces[] = {&ICS_sRGB, &ICS_Y8, &ICS_Y16, &ICS_RGB709, &ICS_XYZ,
                                        &ICS_Y};

} // namespace

TEST(OrientImage, OutOfPlaceAndInPlaceAgreeInEveryStateAndType)
{
    for (const _ImgColorSpace* cs : spaces)
        for (int bits = 0; bits < 8; bits++) {
            const POrient o = fromState(bits, 7, 5);
            _ImgStruct src = newImage(7, 5, cs);
            // Size and memory are left empty: OrientImage() fills in the turned size and
            // allocates.
            _ImgStruct out = {0, 0, cs, 0, nullptr, nullptr};
            ASSERT_TRUE(o.OrientImage(&out, &src)) << bits;
            expectTurned(o, out, src);
            // newImage() gives the same pixels each time, so src still serves as the reference
            // after this copy has been turned in place.
            _ImgStruct inplace = newImage(7, 5, cs);
            ASSERT_TRUE(o.OrientImage(&inplace, nullptr));
            expectTurned(o, inplace, src);
            // The rows must be packed for the new width. In ICS_sRGB a swapped 7 by 5 image goes
            // from 21 bytes a row to 15.
            ASSERT_EQ(inplace.rowsize, o.GetWidth() * ImgPixelSize(cs));
            _ImgStruct self = newImage(7, 5, cs);
            // Passing the image as its own source means the same as a null source.
            ASSERT_TRUE(o.OrientImage(&self, &self));
            expectTurned(o, self, src);
            PfreeImage(&src);
            PfreeImage(&out);
            PfreeImage(&inplace);
            PfreeImage(&self);
        }
}

TEST(OrientImage, QuarterTurnPutsTopLeftAtTopRight)
{
    POrient o;
    o.SetOrigSize(4, 3);
    o.RotateCW(90);
    _ImgStruct src = newImage(4, 3, &ICS_sRGB);
    _ImgStruct out = {0, 0, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(o.OrientImage(&out, &src));
    EXPECT_EQ(out.xres, 3);
    EXPECT_EQ(out.yres, 4);
    EXPECT_EQ(0, std::memcmp(at(out, 2, 0), at(src, 0, 0), 3));
    PfreeImage(&src);
    PfreeImage(&out);
}

TEST(OrientImage, BottomUpVerticalFlipOnlyRedescribes)
{
    _ImgStruct top = newImage(6, 4, &ICS_sRGB);
    // A plain struct copy takes no reference of its own, which is why top is freed at the end and
    // up is not.
    _ImgStruct up = top; // the same memory read bottom-up
    up.img = top.img + (ptrdiff_t)3 * top.rowsize;
    up.rowsize = -top.rowsize;
    const POrient o = fromState(2, 6, 4);
    std::vector<uchar> before(top.img, top.img + 4 * top.rowsize);
    ASSERT_TRUE(o.OrientImage(&up, nullptr));
    // The flip is done by pointing img at the lowest row in memory and turning the sign of
    // rowsize. The comparison of the bytes below shows that no pixel moved.
    EXPECT_EQ(up.img, top.img);
    EXPECT_EQ(up.rowsize, top.rowsize);
    EXPECT_EQ(0, std::memcmp(before.data(), top.img, before.size()));

    // On top-down rows the same flip moves pixels.
    _ImgStruct moved = newImage(6, 4, &ICS_sRGB);
    ASSERT_TRUE(o.OrientImage(&moved, nullptr));
    expectTurned(o, moved, top);
    PfreeImage(&moved);
    PfreeImage(&top);
}

TEST(OrientImage, BottomUpImagesTurnInEveryState)
{
    for (int bits = 1; bits < 8; bits++) {
        const POrient o = fromState(bits, 5, 4);
        _ImgStruct src = newImage(5, 4, &ICS_Y16);
        _ImgStruct buf = newImage(5, 4, &ICS_Y16);
        _ImgStruct up = buf; // rows stored bottom-up, same pixels as src
        up.img = buf.img + (ptrdiff_t)3 * buf.rowsize;
        up.rowsize = -buf.rowsize;
        // Writing through up puts src's row 0 into the last row of memory, so up reads the same as
        // src although its storage runs the other way.
        for (int y = 0; y < 4; y++)
            std::memcpy(up.img + (ptrdiff_t)y * up.rowsize, at(src, 0, y), buf.rowsize);
        // up and buf name one memory object and both go to PfreeImage(). The extra reference pays
        // for the second release.
        up.mobj->Retain();
        ASSERT_TRUE(o.OrientImage(&up, nullptr)) << bits;
        expectTurned(o, up, src);
        PfreeImage(&up);
        PfreeImage(&buf);
        PfreeImage(&src);
    }
}

TEST(OrientImage, ViewWithGapsGetsNewMemoryAndLeavesParent)
{
    _ImgStruct parent = newImage(10, 8, &ICS_sRGB);
    std::vector<uchar> before(parent.img, parent.img + 8 * parent.rowsize);
    // Left, right, top, bottom, with right and bottom exclusive: 4 by 3 pixels. Each row of the
    // view is followed by pixels that belong to the parent.
    const _ImgRect r = {2, 6, 1, 4};
    _ImgStruct view = {0, 0, nullptr, 0, nullptr, nullptr};
    ASSERT_TRUE(PlinkSubimage(&view, &parent, &r));
    _ImgStruct copy = {0, 0, &ICS_sRGB, 0, nullptr, nullptr};
    const POrient o = fromState(4 | 1, 4, 3);
    // State 0 is used as a plain copy. It must be taken before the turn in place, which gives view
    // other memory and another shape.
    ASSERT_TRUE(fromState(0, 4, 3).OrientImage(&copy, &view));
    ASSERT_TRUE(o.OrientImage(&view, nullptr));
    expectTurned(o, view, copy);
    EXPECT_EQ(view.rowsize, 3 * 3);
    EXPECT_FALSE(PimagesOverlap(&view, &parent));
    EXPECT_EQ(0, std::memcmp(before.data(), parent.img, before.size()));
    PfreeImage(&view);
    PfreeImage(&copy);
    PfreeImage(&parent);
}

TEST(OrientImage, RefusalsReportAndRelease)
{
    bvtest::MessageCapture cap;
    const POrient o = fromState(4, 4, 3);
    _ImgStruct src = newImage(4, 3, &ICS_sRGB);

    // The swap turns 4 by 3 into 3 by 4, so a 4 by 3 destination does not fit. A refused
    // destination loses its memory, so it needs no PfreeImage() here.
    _ImgStruct wrongSize = newImage(4, 3, &ICS_sRGB);
    EXPECT_FALSE(o.OrientImage(&wrongSize, &src));
    EXPECT_TRUE(cap.Has("Size mismatch in OrientImage"));
    EXPECT_EQ(wrongSize.img, nullptr);

    _ImgStruct wrongSpace = newImage(3, 4, &ICS_Y8);
    EXPECT_FALSE(o.OrientImage(&wrongSpace, &src));
    EXPECT_TRUE(cap.Has("Color space mismatch in OrientImage"));
    EXPECT_EQ(wrongSpace.img, nullptr);

    const POrient other = fromState(4, 5, 3);
    _ImgStruct out = {0, 0, &ICS_sRGB, 0, nullptr, nullptr};
    EXPECT_FALSE(other.OrientImage(&out, &src));
    EXPECT_TRUE(cap.Has("Mismatched source resolution in OrientImage"));

    // A destination sharing the source's memory stays untouched.
    const POrient flip = fromState(1, 4, 3);
    _ImgStruct alias = {0, 0, nullptr, 0, nullptr, nullptr};
    ASSERT_TRUE(PlinkSubimage(&alias, &src, nullptr));
    EXPECT_FALSE(flip.OrientImage(&alias, &src));
    EXPECT_TRUE(cap.Has("Cannot orient linked images in place"));
    // Unlike the refusals above, this one leaves the link standing, so alias is freed at the end.
    EXPECT_NE(alias.img, nullptr);

    // A size without pixels cannot be turned in place.
    _ImgStruct empty = {4, 3, &ICS_sRGB, 0, nullptr, nullptr};
    EXPECT_FALSE(o.OrientImage(&empty, nullptr));
    EXPECT_FALSE(o.OrientImage(nullptr, &src));
    PfreeImage(&alias);
    PfreeImage(&src);
}

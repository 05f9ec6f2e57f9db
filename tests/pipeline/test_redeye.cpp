/*
 * Checks red-eye detection and removal at three levels: the per-pixel tests, the flood and pupil
 * search on plain images, and removal in frames shown through PDisplayImage. The search tests
 * compare PfindRedEye and floodRedEye with slow reference versions written here: plainSearch
 * starts recursiveFlood at grid points, hands each patch to plainPupil and merges those that pass.
 * The frame tests write a painted face to a TIFF file, point a record with red-eye rectangles at
 * it, and compare the displayed pixels with the painted colours. Random tests use fixed seeds, so
 * a failing round can be repeated.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <random>

#include "dispimg_util.h"
#include "pdispimg.h"
#include "predeye.h"
#include "support/msgcapture.h"
#include "test_redeye_face.h"
#include "writetiff.h"

using namespace dispt;
using redeye::Face;

namespace {

struct Pixel {
    uchar r, g, b;
};

TEST(RedEyePixels, Tests)
{
    // Seed is the strict test that may start a flood, member the looser one that lets it spread.
    // Several rows come in pairs just either side of a limit: 110, 41, 41 is a seed, while 109,
    // 20, 20 is not, although 3 * 109 = 327 is far above 4 * 40 = 160.
    struct {
        Pixel p;
        bool seed, member, white;
    } cases[] = {
        {{200, 40, 40}, true, true, false},
        {{150, 80, 60}, false, true, false},   // 150 >= 140, but 450 < 560
        {{240, 200, 200}, false, true, true},  // a member by its red alone
        {{200, 190, 180}, false, false, true},
        {{220, 150, 150}, false, false, false}, // r / g above 1.33
        {{50, 200, 200}, false, false, false},  // r below 60
        {{79, 60, 60}, false, false, true},     // 60 is enough; r / g 1.317
        {{80, 60, 60}, false, false, false},    // r / g 1.333 is above 1.33
        {{59, 20, 20}, false, false, false},
        {{110, 41, 41}, true, true, false},     // 330 >= 328
        {{109, 20, 20}, false, true, false},
    };
    for (const auto& c : cases) {
        const uchar px[3] = {c.p.r, c.p.g, c.p.b};
        SCOPED_TRACE(testing::Message() << (int)px[0] << "," << (int)px[1] << "," << (int)px[2]);
        EXPECT_EQ(isRedEye(px), c.seed);
        EXPECT_EQ(inRedEye(px), c.member);
        EXPECT_EQ(inEyeWhite(px), c.white);
    }
}

TEST(RedEyePixels, EyeWhiteEqualsSinglePrecisionRatios)
{
    // The limits are inclusive and the quotient is rounded to float: 133 / 100 rounds to the same
    // float as 1.33f and so counts as near. Callers must rule out b == 0 first.
    auto near = [](int a, int b) {
        const float q = (float)a / (float)b;
        return q >= 0.75f && q <= 1.33f;
    };
    int wrong = 0;
    for (int r = 0; r < 256; r++)
        for (int g = 0; g < 256; g++)
            for (int b : {g, r, 255 - r, 61}) {
                // The four choices of b cover grey-like, mirrored and near-limit blues without
                // running through all 16 million colours.
                const uchar px[3] = {(uchar)r, (uchar)g, (uchar)b};
                // The checks against 60 come first, so near() never divides by a zero green.
                const bool want = r >= 60 && g >= 60 && b >= 60 && near(r, g) && near(b, g);
                wrong += inEyeWhite(px) != want;
            }
    EXPECT_EQ(wrong, 0);
}

// The plain recursive flood, as the definition reads.
int recursiveFlood(ABitMap2* map, const _ImgStruct* img, int x, int y, int depth)
{
    // The bounds are tested before the map and the pixel are touched, since the calls below step
    // one pixel outside the picture at its edges. A depth of 1 marks the start pixel alone.
    if (depth <= 0 || x < 0 || y < 0 || x >= img->xres || y >= img->yres || map->Check(x, y))
        return 0;
    if (!inRedEye(img->img + y * img->rowsize + x * 3))
        return 0;
    // Marked before recursing, or two neighbours would call each other until the depth ran out and
    // be counted repeatedly. A pixel keeps its first visit: if a long path reached it with little
    // depth left, a shorter path does not extend the flood from there.
    map->Set(x, y);
    return 1 + recursiveFlood(map, img, x + 1, y, depth - 1) +
           recursiveFlood(map, img, x, y + 1, depth - 1) +
           recursiveFlood(map, img, x - 1, y, depth - 1) +
           recursiveFlood(map, img, x, y - 1, depth - 1);
}

TEST(RedEyeFlood, SameOrderAndBoundAsRecursion)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 300; round++) {
        const int w = 3 + rng() % 14, h = 3 + rng() % 11;
        // Green and blue are each low three times in four, so about nine pixels in sixteen are
        // 200, 40, 40. That gives ragged patches with holes and dead ends, where the path taken
        // matters.
        _ImgStruct im = MakeImage<uint8_t>(w, h, &ICS_sRGB, [&](int, int, int c) {
            return c == 0 ? 200 : (rng() % 4 ? 40 : 180);
        });
        // Depth runs from 0 to w + h - 1, which covers the empty flood as well as floods cut
        // short.
        const int x = rng() % w, y = rng() % h, depth = rng() % (w + h);
        ABitMap2 a(w, h, false), b(w, h, false);
        SCOPED_TRACE(testing::Message() << "round " << round << " depth " << depth);
        EXPECT_EQ(floodRedEye(&a, &im, x, y, depth), recursiveFlood(&b, &im, x, y, depth));
        EXPECT_EQ(a.SumTotal(), b.SumTotal());
        // Equal counts could still hide different pixels; the exclusive or leaves exactly those
        // that differ.
        a ^= b;
        EXPECT_EQ(a.SumTotal(), 0u);
        PfreeImage(&im);
    }
}

// The pupil test and the search as the definition reads, with the bit
// map's own dilation and a plain scan for eye white.
bool plainPupil(ABitMap2* map, const _ImgStruct* img)
{
    int64_t n = 0, sx = 0, sy = 0, t = 0;
    // Find moves x and y to the next set bit, and x++ steps past it. t counts the whole patch, n
    // only its seeds.
    for (int x = 0, y = 0; map->Find(&x, &y); x++) {
        t++;
        if (isRedEye(img->img + y * img->rowsize + x * 3)) {
            n++;
            sx += x;
            sy += y;
        }
    }
    // Seeds must be more than a tenth of the patch: 30 pixels with 3 seeds fail, with 4 they pass.
    // With no seeds this also returns, which keeps the divisions by n below from dividing by zero.
    if (t >= 10 * n)
        return false;
    // The centre is that of the seeds alone, so paler members on one side do not pull it away.
    const int cx = (int)(sx / n), cy = (int)(sy / n);
    // The radius of a disc of area t, widened by 1.4 and rounded up generously. For t = 100 it is
    // 1.4 * 5.64 + 1.5 = 9.4, cut to 9; members farther out, such as a streak of red skin, are
    // dropped.
    const int64_t r1 = (int64_t)(1.4 * std::sqrt(t / 3.14) + 1.5);
    for (int x = 0, y = 0; map->Find(&x, &y); x++)
        if ((int64_t)(x - cx) * (x - cx) + (int64_t)(y - cy) * (y - cy) > r1 * r1)
            map->Reset(x, y);
    map->Expand(1.0, true);
    const int64_t t2 = map->SumTotal();
    // Without this an empty patch would pass, as the last test would ask for zero white pixels.
    if (t2 == 0)
        return false;
    // From here on the size is that of the trimmed and dilated patch. For t2 = 100 the radius is
    // 6, so white is looked for up to 30 pixels from the centre.
    const int64_t r = (int64_t)(std::sqrt(t2 / 3.14) + 0.5);
    int64_t white = 0;
    for (int y = 0; y < img->yres; y++)
        for (int x = 0; x < img->xres; x++) {
            const int64_t ex = x - cx, ey = y - cy;
            if (std::abs(ex) <= 5 * r && std::abs(ey) <= 5 * r && ex * ex + ey * ey <= 25 * r * r &&
                !map->Check(x, y) && inEyeWhite(img->img + y * img->rowsize + x * 3))
                white++;
        }
    // Whole-number division: a patch of 100 pixels needs 25 of eye white around it, one of 3 needs
    // none.
    return white >= t2 / 4;
}

int plainSearch(ABitMap2* map, const _ImgStruct* img)
{
    const int w = img->xres, h = img->yres;
    map->NewBitMap(w, h, false);
    // The smallest pupil side, 3 percent of the longer picture side: 3 for 100 pixels, 29 for 980.
    // The floor of 2 also keeps the grid step s / 2 at 1 or more; a step of 0 would never end the
    // loops.
    const int64_t s = std::max(2, std::max(w, h) * 3 / 100);
    for (int y = 0; y < h; y += (int)s / 2)
        for (int x = 0; x < w; x += (int)s / 2) {
            // Grid points inside an accepted pupil are skipped, but a rejected patch leaves no
            // trace in the map and is flooded again from its next seed.
            if (map->Check(x, y) || !isRedEye(img->img + y * img->rowsize + x * 3))
                continue;
            ABitMap2 cand(w, h, false);
            const int64_t n = recursiveFlood(&cand, img, x, y, std::min(w, h));
            // The size test uses the count before trimming. plainPupil changes cand, so the start
            // pixel is checked afterwards: if it was trimmed away, the patch is not taken.
            if (n >= s * s && plainPupil(&cand, img) && cand.Check(x, y))
                *map |= cand;
        }
    // The result is the number of marked pixels, not of pupils.
    return (int)map->SumTotal();
}

TEST(RedEyeSearch, EqualsThePlainDefinition)
{
    std::mt19937 rng(11);
    // Counts the rounds that found something, so that the test cannot pass by both searches
    // finding nothing.
    int withPupils = 0;
    for (int round = 0; round < 40; round++) {
        // Red discs on white, skin or red ground, some touching.
        const int w = 20 + rng() % 30, h = 20 + rng() % 20;
        // No side exceeds 49, so s is 2 and every pixel is a grid point.
        const int ground = rng() % 3, discs = 1 + rng() % 4;
        std::vector<int> d;
        // Three numbers per disc: centre x, centre y and a radius of 1 to 6. Centres may lie at
        // the edge, so discs can be cut off by the border.
        for (int k = 0; k < discs; k++)
            d.insert(d.end(), {(int)(rng() % w), (int)(rng() % h), 1 + (int)(rng() % 6)});
        _ImgStruct im = MakeImage<uint8_t>(w, h, &ICS_sRGB, [&](int x, int y, int c) {
            for (size_t k = 0; k < d.size(); k += 3)
                if ((x - d[k]) * (x - d[k]) + (y - d[k + 1]) * (y - d[k + 1]) <= d[k + 2] * d[k + 2])
                    return c ? 40 : 200;
            // The first ground counts as eye white; the second does not, its r / g being 1.4. On
            // the third, itself red, a flood can run out of the discs into the ground.
            static const int grounds[3][3] = {{220, 220, 215}, {210, 150, 120}, {180, 60, 60}};
            return grounds[ground][c];
        });
        ABitMap2 ours, plain;
        SCOPED_TRACE(round);
        const int found = PfindRedEye(&ours, &im, LLONG_MAX);
        EXPECT_EQ(found, plainSearch(&plain, &im));
        withPupils += found > 0;
        ours ^= plain;
        EXPECT_EQ(ours.SumTotal(), 0u);
        PfreeImage(&im);
    }
    EXPECT_GE(withPupils, 4);
}

// A red square of side n on eye white, in a 100 by 100 picture (s = 3).
_ImgStruct redSquareOnWhite(int n)
{
    return MakeImage<uint8_t>(100, 100, &ICS_sRGB, [n](int x, int y, int c) {
        const bool red = x >= 50 && x < 50 + n && y >= 50 && y < 50 + n;
        return red ? (c == 0 ? 200 : 40) : 215;
    });
}

TEST(RedEyeSearch, SmallFloodsAreNeverPupils)
{
    // With s = 3 the grid step is 1, so even the square of side 2 is hit: its 4 pixels are refused
    // for being fewer than 9, not missed. The side of 5 gives 25.
    for (int n : {2, 5}) {
        _ImgStruct im = redSquareOnWhite(n);
        ABitMap2 map;
        const int found = PfindRedEye(&map, &im);
        EXPECT_EQ(map.Width(), 100);
        if (n * n < 9) {
            EXPECT_EQ(found, 0) << "fewer than s*s pixels";
        } else {
            // At least, because the dilation adds pixels around the square.
            EXPECT_GE(found, n * n);
        }
        PfreeImage(&im);
    }
}

TEST(RedEyeSearch, BudgetOnlyStopsUniformRed)
{
    _ImgStruct face = MakeImage<uint8_t>(400, 300, &ICS_sRGB, [](int, int, int) { return 0; });
    const Face f{400, 300};
    f.Paint(face.img, face.rowsize);
    for (int i = 0; i < 3; i++) {
        int v[4];
        f.Rect(i, v);
        // Rect gives left, top, right, bottom, while _ImgRect takes both x values before both y
        // values.
        const _ImgRect r = {v[0], v[2], v[1], v[3]};
        _ImgStruct view = {0, 0, nullptr, 0, nullptr, nullptr};
        ASSERT_TRUE(PlinkSubimage(&view, &face, &r));
        ABitMap2 bounded, unbounded;
        // The default budget must not change the result for ordinary eyes or for the shirt.
        EXPECT_EQ(PfindRedEye(&bounded, &view), PfindRedEye(&unbounded, &view, LLONG_MAX));
        bounded ^= unbounded;
        EXPECT_EQ(bounded.SumTotal(), 0u);
        PfreeImage(&view);
    }
    PfreeImage(&face);

    // A twenty-fifth of 24 megapixels, all red.
    _ImgStruct red = MakeImage<uint8_t>(980, 980, &ICS_sRGB,
                                        [](int, int, int c) { return c ? 40 : 200; });
    ABitMap2 map;
    const auto t0 = std::chrono::steady_clock::now();
    // The worst case for the search: with no eye white every patch is rejected, so each seed on
    // the grid floods anew. By plainSearch's rule s is 29 and the step 14, which makes 70 * 70 =
    // 4900 floods. The budget ends this with -1 and an empty map.
    EXPECT_EQ(PfindRedEye(&map, &red), -1);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(secs, 30.0) << "bounded, even under sanitizers";
    EXPECT_EQ(map.SumTotal(), 0u);
    PfreeImage(&red);

    _ImgStruct grey = MakeImage<uint16_t>(4, 4, &ICS_RGB709, [](int, int, int) { return 1; });
    EXPECT_EQ(PfindRedEye(&map, &grey), -1) << "not 8-bit RGB";
    PfreeImage(&grey);
}

// ----------------------------------------------------------- in frames

class RedEyeFrames : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterReaders();
        _ImgStruct im = MakeImage<uint8_t>(face.w, face.h, &ICS_sRGB, [](int, int, int) { return 0; });
        face.Paint(im.img, im.rowsize);
        path = dir.File("face.tif");
        // The frame tests compare exact colours, so the file has to keep the painted values
        // unchanged. If writing fails, the test body is not run.
        ASSERT_TRUE(WritePicture(IWInterfaceTIFF, path, im));
        PfreeImage(&im);
    }
    // The record with the rectangles of the given face parts (0, 1 eyes, 2 shirt).
    DBRecord Record(std::vector<int> parts)
    {
        DBRecord r = RecordOf(path);
        std::vector<int> v;
        for (int p : parts) {
            int q[4];
            face.Rect(p, q);
            v.insert(v.end(), q, q + 4);
        }
        if (!v.empty())
            SetInts(&r, PDBFredeye, v);
        return r;
    }
    std::vector<uchar> Pixels(PDisplayImage* img)
    {
        // A null pixel pointer asks GetSubimage to supply the buffer, which is freed below. On
        // failure the result stays empty and the size check in ExpectRemoved reports it.
        _ImgStruct v = {face.w, face.h, &ICS_sRGB, 0, nullptr, nullptr};
        std::vector<uchar> out;
        if (!img->GetSubimage(&v, nullptr, nullptr))
            return out;
        // Rows are copied one by one because rowsize may include padding; the result is packed at
        // 3 bytes per pixel.
        for (int y = 0; y < v.yres; y++)
            out.insert(out.end(), v.img + y * v.rowsize, v.img + y * v.rowsize + 3 * v.xres);
        PfreeImage(&v);
        return out;
    }
    bool InEye(int i, int x, int y)
    {
        int q[4];
        face.Rect(i, q);
        // Right and bottom edges are exclusive.
        return x >= q[0] && x < q[2] && y >= q[1] && y < q[3];
    }
    // Pupils of the listed eyes grey, every other pupil red; white, skin
    // and shirt as painted.
    void ExpectRemoved(const std::vector<uchar>& px, std::vector<int> eyes)
    {
        ASSERT_EQ(px.size(), (size_t)face.w * face.h * 3);
        int wrong = 0;
        for (int y = 0; y < face.h; y++)
            for (int x = 0; x < face.w; x++) {
                const redeye::FacePart part = face.PartAt(x, y);
                if (part == redeye::Iris)
                    continue; // the pupil's dilation reaches a pixel into it
                const uchar* p = &px[((size_t)y * face.w + x) * 3];
                const uchar* want = redeye::kColour[part];
                const uchar grey[3] = {40, 40, 40};
                if (part == redeye::Pupil) {
                    for (int e : eyes)
                        if (InEye(e, x, y))
                            want = grey;
                }
                const bool bad = p[0] != want[0] || p[1] != want[1] || p[2] != want[2];
                // Only the first four bad pixels are printed; the total is still checked at the
                // end.
                if (bad && wrong < 4)
                    ADD_FAILURE() << "at " << x << "," << y << " part " << part << ": "
                                  << (int)p[0] << "," << (int)p[1] << "," << (int)p[2];
                wrong += bad;
            }
        EXPECT_EQ(wrong, 0);
    }

    const Face face{400, 300};
    bvtest::TempDir dir;
    bvtest::MessageCapture msgs;
    // The picture that Record() refers to. A test may point it at another file before calling
    // Record().
    std::string path;
};

TEST_F(RedEyeFrames, PupilsGreyAtLoadWhitesSkinAndShirtStay)
{
    PDisplayImage img;
    // The third region holds the red shirt, which is searched too but must come out as painted.
    ASSERT_TRUE(img.SetImage(Record({0, 1, 2})));
    ExpectRemoved(Pixels(&img), {0, 1});
    EXPECT_EQ(msgs.Notices().size(), 0u) << msgs.Dump();
}

// Green and blue differ in the pupils, one way in each eye: red and the
// larger of the two come down to the smaller, so the pupil is grey.
TEST_F(RedEyeFrames, PupilsGreyAtTheSmallerOfGreenAndBlue)
{
    // Both pupils have 40 as their smaller value, once in green and once in blue, so code that
    // always took the same channel would leave one eye at 90.
    const uchar pupil[2][3] = {{220, 40, 90}, {220, 90, 40}};
    _ImgStruct im = MakeImage<uint8_t>(face.w, face.h, &ICS_sRGB, [&](int x, int y, int c) {
        const redeye::FacePart part = face.PartAt(x, y);
        return part == redeye::Pupil ? pupil[x < face.w / 2 ? 0 : 1][c] : redeye::kColour[part][c];
    });
    path = dir.File("tinted.tif");
    ASSERT_TRUE(WritePicture(IWInterfaceTIFF, path, im));
    PfreeImage(&im);
    PDisplayImage img;
    ASSERT_TRUE(img.SetImage(Record({0, 1})));
    const std::vector<uchar> px = Pixels(&img);
    ASSERT_EQ(px.size(), (size_t)face.w * face.h * 3);
    int pupils = 0, wrong = 0;
    for (int y = 0; y < face.h; y++)
        for (int x = 0; x < face.w; x++) {
            if (face.PartAt(x, y) != redeye::Pupil)
                continue;
            const uchar* p = &px[((size_t)y * face.w + x) * 3];
            const bool bad = p[0] != 40 || p[1] != 40 || p[2] != 40;
            if (bad && wrong < 4)
                ADD_FAILURE() << "at " << x << "," << y << ": " << (int)p[0] << "," << (int)p[1]
                              << "," << (int)p[2];
            wrong += bad;
            pupils++;
        }
    // Guards against a loop that met no pupil and so checked nothing.
    EXPECT_GT(pupils, 20);
    EXPECT_EQ(wrong, 0);
}

TEST_F(RedEyeFrames, RegionSizeLimit)
{
    // The picture has 120000 pixels, so the limit of a twenty-fifth is 4800. 80 * 60 meets it
    // exactly and is allowed; one more column makes 4860 and is refused.
    struct {
        std::vector<int> rect;
        bool refused;
    } cases[] = {
        {{0, 0, 200, 150}, true},     // a quarter
        {{100, 90, 180, 150}, false}, // a twenty-fifth, around the first eye
        {{100, 90, 181, 150}, true},
    };
    for (const auto& c : cases) {
        msgs.Clear();
        DBRecord r = RecordOf(path);
        SetInts(&r, PDBFredeye, c.rect);
        PDisplayImage img;
        ASSERT_TRUE(img.SetImage(r));
        const std::vector<uchar> px = Pixels(&img);
        EXPECT_EQ(msgs.Count(DMCwarning, "Region too large for red-eye removal"), c.refused ? 1 : 0);
        // A refused region leaves both pupils red, hence the empty list.
        ExpectRemoved(px, c.refused ? std::vector<int>{} : std::vector<int>{0});
    }
}

TEST_F(RedEyeFrames, UniformRedRegionIsRefusedQuickly)
{
    _ImgStruct red = MakeImage<uint8_t>(1000, 1000, &ICS_sRGB, [](int, int, int c) { return c ? 40 : 200; });
    const std::string p = dir.File("red.tif");
    ASSERT_TRUE(WritePicture(IWInterfaceTIFF, p, red));
    PfreeImage(&red);
    DBRecord r = RecordOf(p);
    // 200 * 200 is exactly a twenty-fifth of the picture, so the size limit lets it through. The
    // refusal comes from the search giving up, with the same message.
    SetInts(&r, PDBFredeye, {100, 100, 300, 300});
    PDisplayImage img;
    ASSERT_TRUE(img.SetImage(r));
    ASSERT_TRUE(img.CheckLoad());
    EXPECT_EQ(msgs.Count(DMCwarning, "Region too large for red-eye removal"), 1);
    _ImgStruct v = {1000, 1000, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(img.GetSubimage(&v, nullptr, nullptr));
    EXPECT_EQ(v.img[150 * v.rowsize + 150 * 3], 200) << "left unchanged";
    PfreeImage(&v);
}

TEST_F(RedEyeFrames, BadCountRemovesNothing)
{
    DBRecord r = Record({0});
    // Six numbers are one whole rectangle and half of another. The first would fit the first eye,
    // yet nothing may be applied.
    SetInts(&r, PDBFredeye, {100, 90, 180, 150, 1, 2});
    PDisplayImage img;
    ASSERT_TRUE(img.SetImage(r));
    ExpectRemoved(Pixels(&img), {});
    EXPECT_EQ(msgs.Count(DMCwarning, "Bad red-eye parameter count"), 1);
}

TEST_F(RedEyeFrames, AddedRegionAppliedInPlaceRemovedOneReloads)
{
    PDisplayImage img;
    ASSERT_TRUE(img.SetImage(Record({0})));
    const std::vector<uchar> one = Pixels(&img);
    ExpectRemoved(one, {0});
    PDisplayList* f = img.CurrentFrame();
    // Read after the pixels were fetched, so that the first load is already counted.
    const int loads = f->RestoreCount();

    EXPECT_TRUE(img.UpdateRec(Record({0, 1})));
    const std::vector<uchar> two = Pixels(&img);
    EXPECT_EQ(f->RestoreCount(), loads) << "no reload for an added region";
    ExpectRemoved(two, {0, 1});
    int changedOutside = 0;
    for (int y = 0; y < face.h; y++)
        for (int x = 0; x < face.w; x++) {
            const size_t i = ((size_t)y * face.w + x) * 3;
            changedOutside += !InEye(1, x, y) && std::memcmp(&one[i], &two[i], 3) != 0;
        }
    EXPECT_EQ(changedOutside, 0) << "only the new rectangle changes";

    // Removal overwrote the red values, so dropping a region can only be done by reading the
    // picture again.
    EXPECT_TRUE(img.UpdateRec(Record({1})));
    ExpectRemoved(Pixels(&img), {1});
    EXPECT_GT(img.CurrentFrame()->RestoreCount(), loads) << "a removed region reloads";
}

TEST_F(RedEyeFrames, PurgeAndRestoreKeepRemoval)
{
    for (double readTime : {1e-9, 1e9}) { // swapped, then dropped and decoded again
        SCOPED_TRACE(readTime);
        PDisplayImage img;
        ASSERT_TRUE(img.SetImage(Record({0})));
        ASSERT_TRUE(img.CheckLoad());
        // The second region is added after loading, so it was applied in place; coming back from
        // the purge must keep it as well as the first.
        EXPECT_TRUE(img.UpdateRec(Record({0, 1})));
        {
            Budget budget(1024);
            // readTime is shared by all tests, so it is set back below. The check in between is an
            // EXPECT, which does not leave the block early.
            DiskCacheObject::readTime = readTime;
            CacheMakeRoom(1 << 20);
            EXPECT_FALSE(img.CurrentFrame()->IsResident());
            DiskCacheObject::readTime = 1.0;
        }
        ExpectRemoved(Pixels(&img), {0, 1});
    }
}

} // namespace

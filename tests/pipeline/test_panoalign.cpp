// Anchor rules, windows and feature matching of panorama links.
#include "ppanoalign.h"

#include "picolor.h"
#include "pipeline/test_pano_scene.h"
#include "support/msgcapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace {

// Owns a one-channel float image and frees it at the end of the scope. Hand it on by pointer, as
// sceneWindow() takes it: a copy would free the same memory again.
struct Grey {
    _ImgStruct im = {0, 0, &ICS_Y, 0, nullptr, nullptr};
    Grey(int w, int h)
    {
        im.xres = w;
        im.yres = h;
        PnewImage(&im, 0);
    }
    ~Grey() { PfreeImage(&im); }
    float& at(int x, int y) { return ((float*)(im.img + (ptrdiff_t)y * im.rowsize))[x]; }
};

// Grey scene window at (x0, y0), blurred a little as alignment does.
void sceneWindow(Grey* g, int x0, int y0)
{
    // The samples depend on scene coordinates alone, so two windows hold identical floats wherever
    // they overlap. At the right shift the difference is therefore exactly 0.
    for (int y = 0; y < g->im.yres; y++)
        for (int x = 0; x < g->im.xres; x++)
            g->at(x, y) = panotest::sceneValue(x0 + x, y0 + y, 1);
}

TEST(PanchorUsable, EightPercentAndInside)
{
    // Width and height are each held to their own limit: 80 of 1000 and 40 of 500 are 8 percent
    // and pass, 90 and 45 are 9 percent and fail. In the huge image 171798691 is the largest whole
    // number within 8 percent of INT_MAX, and a hundredfold of it would overflow an int.
    struct Case {
        const char* name;
        _ImgRect r;
        int w, h;
        bool ok;
    } cases[] = {
        {"8 percent", {0, 80, 0, 40}, 1000, 500, true},
        {"9 percent wide", {0, 90, 0, 40}, 1000, 500, false},
        {"9 percent high", {0, 80, 0, 45}, 1000, 500, false},
        {"empty", {10, 10, 0, 10}, 1000, 500, false},
        {"left of image", {-1, 10, 0, 10}, 1000, 500, false},
        {"past the right", {995, 1001, 0, 10}, 1000, 500, false},
        {"past the bottom", {0, 10, 495, 501}, 1000, 500, false},
        {"huge image", {0, 171798691, 0, 10}, INT_MAX, 500, true},
        {"huge anchor", {0, INT_MAX, 0, 10}, INT_MAX, 500, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PanchorUsable(&c.r, c.w, c.h), c.ok) << c.name;
    EXPECT_FALSE(PanchorUsable(nullptr, 100, 100));
}

TEST(PanchorWindow, SizeAndShrinkingAtBorders)
{
    _ImgRect mid = {480, 520, 380, 420}; // 40 by 40: s = 40, W = 40 + 20 + 16
    EXPECT_EQ(PanchorWindow(&mid, 1000, 800, &mid, 1000, 800), 76);
    // The larger anchor sets the size: s = 100 gives 100 + 50 + 16.
    _ImgRect big = {450, 550, 350, 450};
    EXPECT_EQ(PanchorWindow(&mid, 1000, 800, &big, 1000, 800), 166);
    // The window is centred on the anchor and has to stay inside the image. Here the centre is at
    // x = 20, so no more than 40 pixels fit, although the other anchor would allow 76.
    _ImgRect left = {0, 40, 380, 420};
    EXPECT_EQ(PanchorWindow(&left, 1000, 800, &mid, 1000, 800), 40); // left + right
    _ImgRect right = {960, 1000, 380, 420};
    EXPECT_EQ(PanchorWindow(&mid, 1000, 800, &right, 1000, 800), 39); // 2 w - left - right - 1
    // The same limit holds vertically: top + bottom = 2 + 42. An anchor in either image can shrink
    // the window, as the two cases before show.
    _ImgRect top = {480, 520, 2, 42};
    EXPECT_EQ(PanchorWindow(&top, 1000, 800, &mid, 1000, 800), 44);
}

TEST(ImageDiff, KnownValues)
{
    Grey a(8, 4), b(8, 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++) {
            a.at(x, y) = 3;
            b.at(x, y) = 1; // (3 - 1) / (3 + 1) = 0.5, doubled
        }
    EXPECT_DOUBLE_EQ(imageDiff(&a.im, &a.im), 0);
    EXPECT_DOUBLE_EQ(imageDiff(&a.im, &b.im), 1.0);
    // With both samples 0 the ratio would be 0 / 0. Such samples are left out, and a window
    // without others scores 0.7 instead of the 0 of a perfect match.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++)
            a.at(x, y) = b.at(x, y) = 0;
    EXPECT_DOUBLE_EQ(imageDiff(&a.im, &b.im), 0.7); // no usable sample
}

TEST(FindPromonotory, SaddleCentreAndSmallImages)
{
    Grey g(60, 50);
    // Four blocks in a checkerboard: bright at the top left and bottom right, dark in the other
    // two.
    for (int y = 0; y < 50; y++)
        for (int x = 0; x < 60; x++)
            g.at(x, y) = ((x < 23) == (y < 31)) ? 1.f : 0.2f; // corners meet at (23, 31)
    int x = -1, y = -1;
    ASSERT_TRUE(findPromonotory(&x, &y, &g.im));
    EXPECT_NEAR(x, 23, 1);
    EXPECT_NEAR(y, 31, 1);
    // Too small to search, so the answer is the middle, 15 / 2 and 12 / 2. The samples are never
    // filled in, since the size alone decides.
    Grey small(15, 12);
    ASSERT_TRUE(findPromonotory(&x, &y, &small.im));
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 6);
    // Three channels are refused; the search takes a one-channel image.
    _ImgStruct rgb = {4, 4, &ICS_RGB709, 0, nullptr, nullptr};
    ASSERT_TRUE(PnewImage(&rgb, 0));
    bvtest::MessageCapture messages;
    EXPECT_FALSE(findPromonotory(&x, &y, &rgb));
    PfreeImage(&rgb);
}

TEST(MatchPoint, ShiftedWindowsGiveOneScenePoint)
{
    struct Case {
        int dx, dy;
    } cases[] = {{0, 0}, {7, -5}, {-12, 9}, {3, 14}};
    for (const Case& c : cases) {
        Grey a(64, 64), b(64, 64);
        sceneWindow(&a, 100, 200);
        sceneWindow(&b, 100 + c.dx, 200 + c.dy);
        int pts[4];
        ASSERT_TRUE(matchPoint(pts, &a.im, &b.im, nullptr)) << c.dx << "," << c.dy;
        // pts holds x and y in the first window, then x and y in the second. With a shift of (7,
        // -5), scene point (130, 230) is (30, 30) in a and (23, 35) in b, so the differences give
        // the shift back.
        EXPECT_EQ(pts[0] - pts[2], c.dx);
        EXPECT_EQ(pts[1] - pts[3], c.dy);
    }
}

TEST(MatchPoint, UniformWindowsKeepTheFirstShift)
{
    Grey a(20, 16), b(20, 16);
    // Each shift scores 0 here. A later one replaces the best only when it is strictly smaller, so
    // the first shift tried, the most negative in both directions, stays.
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 20; x++)
            a.at(x, y) = b.at(x, y) = 0.5f;
    int pts[4];
    ASSERT_TRUE(matchPoint(pts, &a.im, &b.im, nullptr));
    // Shift (-10, -8): first half window at (0, 0), second at (10, 8); the
    // feature point is the half window's centre.
    EXPECT_EQ(pts[0], 5);
    EXPECT_EQ(pts[1], 4);
    EXPECT_EQ(pts[2], 15);
    EXPECT_EQ(pts[3], 12);
}

TEST(MatchPoint, UnrelatedWindowsFailWithTheRmsError)
{
    Grey a(16, 16), b(16, 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            a.at(x, y) = 1;
            // Doubled, the two kinds of sample give 2 * 0.5 = 1 and 2 * 1 = 2. The mean square is
            // (1 + 4) / 2 = 2.5 and its root 1.58, the 158% in the message. A sample of 0 still
            // counts while its partner is not 0.
            b.at(x, y) = (x + y) % 2 ? 0.f : 1.f / 3; // half the samples differ by 0.5
        }
    bvtest::MessageCapture messages;
    int pts[4];
    EXPECT_FALSE(matchPoint(pts, &a.im, &b.im, nullptr));
    // Best: every other sample 1 against 1/3, the rest 1 against 0.
    EXPECT_TRUE(messages.Has(DMCdata, "Cannot align image features (158% RMS error)"))
        << messages.Dump();
}

// Brute force over every shift without pruning, as the model answer.
void bruteForce(int best[2], const _ImgStruct* a, const _ImgStruct* b)
{
    int w = a->xres, h = a->yres, sx = w - w / 2, sy = h - h / 2;
    double least = HUGE_VAL;
    for (int i = -(h / 2); i < h / 2; i++)
        for (int j = -(w / 2); j < w / 2; j++) {
            // Both half windows stay inside for each shift. With w = 36 and sx = 18, j = -18 gives
            // columns 0 to 18 of a and 18 to 36 of b, and j = 17 gives 18 to 36 of a and 1 to 19
            // of b.
            _ImgRect ra = {(w - sx + j + 1) / 2, (w - sx + j + 1) / 2 + sx, (h - sy + i + 1) / 2,
                           (h - sy + i + 1) / 2 + sy};
            _ImgRect rb = {ra.xleft - j, ra.xright - j, ra.ytop - i, ra.ybottom - i};
            _ImgStruct va = {0, 0, nullptr, 0, nullptr, nullptr}, vb = va;
            PlinkSubimage(&va, a, &ra);
            PlinkSubimage(&vb, b, &rb);
            double d = imageDiff(&va, &vb);
            // Strictly smaller, so ties go to the earliest shift, the same rule matchPoint()
            // keeps. With <= the two could disagree on equal scores.
            if (d < least) {
                least = d;
                best[0] = ra.xleft - rb.xleft;
                best[1] = ra.ytop - rb.ytop;
            }
            PfreeImage(&va);
            PfreeImage(&vb);
        }
}

TEST(MatchPoint, PruningGivesTheBruteForceAnswer)
{
    for (int seed = 0; seed < 6; seed++) {
        Grey a(36, 30), b(36, 30);
        sceneWindow(&a, 40 * seed, 13 * seed);
        // The true shift is (seed - 3, 2 - seed), from (-3, 2) to (2, -3).
        sceneWindow(&b, 40 * seed + seed - 3, 13 * seed + 2 - seed);
        for (int y = 0; y < 30; y++) // noise so that no shift is exact
            for (int x = 0; x < 36; x++)
                b.at(x, y) *=
                    1 + 0.05f * (float)((panotest::blockHash(x, y + seed) & 255) / 255.0 - 0.5);
        int expect[2], pts[4];
        bruteForce(expect, &a.im, &b.im);
        ASSERT_TRUE(matchPoint(pts, &a.im, &b.im, nullptr));
        EXPECT_EQ(pts[0] - pts[2], expect[0]) << seed;
        EXPECT_EQ(pts[1] - pts[3], expect[1]) << seed;
    }
}

// The callback is a plain function without a context argument, so its record and stop point are
// globals. Clear gPercents and set gStopAt before each search.
std::vector<int> gPercents;
int gStopAt = -1;

int recordProgress(const char* text, int percent)
{
    EXPECT_EQ(text, nullptr);
    gPercents.push_back(percent);
    // Returning 0 cancels. A stop point of -1 matches no reported percentage, so the search then
    // runs to its end.
    return percent == gStopAt ? 0 : 1;
}

TEST(MatchPoint, ProgressFromSixtyToNinetyNineAndCancel)
{
    Grey a(40, 40), b(40, 40);
    sceneWindow(&a, 0, 0);
    sceneWindow(&b, 2, 1);
    int pts[4];
    gPercents.clear();
    gStopAt = -1;
    ASSERT_TRUE(matchPoint(pts, &a.im, &b.im, recordProgress));
    ASSERT_FALSE(gPercents.empty());
    EXPECT_GT(gPercents.front(), 60);
    EXPECT_EQ(gPercents.back(), 99);
    for (size_t k = 1; k < gPercents.size(); k++)
        EXPECT_GT(gPercents[k], gPercents[k - 1]);
    gPercents.clear();
    // 80 has to be among the percentages reported for windows of this size, or the search would
    // finish and succeed. That it is the last one recorded shows that no call follows a cancel.
    gStopAt = 80;
    EXPECT_FALSE(matchPoint(pts, &a.im, &b.im, recordProgress));
    EXPECT_EQ(gPercents.back(), 80);
}

TEST(MatchPoint, MismatchedWindowsRefused)
{
    // The heights differ, which is enough for a refusal, so the samples are left unfilled.
    Grey a(20, 20), b(20, 18);
    bvtest::MessageCapture messages;
    int pts[4];
    EXPECT_FALSE(matchPoint(pts, &a.im, &b.im, nullptr));
}

} // namespace

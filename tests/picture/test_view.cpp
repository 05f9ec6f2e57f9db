/*
 * Exercises view-option parsing and printing, view setup, the mapping between image positions and
 * rays, pixel arithmetic and header scanning. Tests that need a view start from a copy of stdview
 * and change it through sscanview or by assignment. Before viewray or viewloc is used, the view
 * goes through setview, which returns null on success and a message on refusal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "support/tempfile.h"
#include "view.h"

namespace {

// Returns a copy, so one case's edits reach neither stdview nor the next case.
ViewParams fresh() { return stdview; }

TEST(View, ScanTable)
{
    // The wanted number counts accepted options, not words: the first line has seven words but
    // three options. A malformed option is skipped and scanning goes on, so "-vh x -vv 30" still
    // gives 1.
    struct Case {
        const char *text;
        int want;
    } cases[] = {
        {"-vtv -vp 1 2 3 -vh 60", 3},
        {"word -vh 50", 1},
        {"-vh x -vv 30", 1},
        {"-vtvx", 0},
        {"-vhx 3", 0},
        {"", 0},
        {"   ", 0},
        {"-vp 1 2", 0},
        {"VIEW= -vta -vd 0 0 -1 -vu 0 1 0", 3},
        {"-vq 5 -vs 0.25 -vl -0.5 -vo 1 -va 10", 4},
    };
    for (auto &c : cases) {
        ViewParams v = fresh();
        EXPECT_EQ(sscanview(&v, c.text), c.want) << c.text;
    }
    ViewParams v = fresh();
    ASSERT_EQ(sscanview(&v, "-vtv -vp 1 2 3 -vh 60"), 3);
    EXPECT_EQ(v.type, 'v');
    EXPECT_EQ(v.origin[2], 3.0);
    EXPECT_EQ(v.hsize, 60.0);
    char a0[] = "-vtl", a1[] = "-vd", x[] = "1", y[] = "2", z[] = "3";
    char *av1[] = {a0};
    // getviewopt returns how many arguments it used after the option itself: 0 for -vtl, 3 for
    // -vd.
    EXPECT_EQ(getviewopt(&v, 1, av1), 0);
    EXPECT_EQ(v.type, 'l');
    char *av2[] = {a1, x, y, z};
    // Set to a value other than 1 so that the check below proves -vd resets the distance.
    v.distance = 7;
    EXPECT_EQ(getviewopt(&v, 4, av2), 3);
    EXPECT_EQ(v.distance, 1.0);
    // With a count of 3 only two numbers follow -vd, so the option is incomplete.
    EXPECT_EQ(getviewopt(&v, 3, av2), -1);
}

TEST(View, Formatting)
{
    ViewParams v = fresh();
    // viewopt prints only what differs from stdview, hence nothing for an untouched copy.
    EXPECT_STREQ(viewopt(&v), "");
    sscanview(&v, "-vh 60");
    EXPECT_STREQ(viewopt(&v), " -vh 60");
    sscanview(&v, "-vth -vd 0 2 0 -vl 0.25");
    // Assigned after the scan because -vd resets the distance. The printed direction is scaled by
    // it: 0 2 0 times 2 prints as 0 4 0.
    v.distance = 2;
    EXPECT_STREQ(viewopt(&v), " -vth -vd 0 4 0 -vh 60 -vl 0.25");
    char buf[256] = {0};
    FILE *fp = fmemopen(buf, sizeof buf, "w");
    fprintview(&stdview, fp);
    fclose(fp);
    EXPECT_STREQ(buf, " -vtv -vp 0 0 0 -vd 0 1 0 -vu 0 0 1 -vh 45 -vv 45 -vo 0 "
                      "-va 0 -vs 0 -vl 0");
    // the longest result fits
    ViewParams big = fresh();
    // Fifteen numbers of 13 characters, each after a space, make 210 characters even before the
    // option names are counted.
    sscanview(&big, "-vtc -vp -1.23457e+300 -1.23457e+300 -1.23457e+300 -vd "
                    "-1.23457e+300 -1.23457e+300 -1.23457e+300 -vu -1.23457e+300 "
                    "-1.23457e+300 -1.23457e+300 -vh -1.23457e+300 -vv -1.23457e+300 "
                    "-vo -1.23457e+300 -va -1.23457e+300 -vs -1.23457e+300 -vl "
                    "-1.23457e+300");
    EXPECT_GT(strlen(viewopt(&big)), 200u);
}

TEST(View, SetviewMessages)
{
    // The size limits depend on the view type: 180 degrees is refused for the default type but
    // accepted for -vth, and -vtc takes 360 horizontally. The 1e400 cases overflow a double, so
    // they check that infinite values are refused.
    struct Case {
        const char *opts;
        const char *msg; // null: accepted
    } cases[] = {
        {"", nullptr},
        {"-vh 180", "illegal horizontal view size"},
        {"-vv 179.9999999", "illegal vertical view size"},
        {"-vo -1", "illegal fore/aft clipping plane"},
        {"-vo 5 -va 2", "illegal fore/aft clipping plane"},
        {"-vd 0 0 0", "zero view direction"},
        {"-vu 0 0 0", "zero view up vector"},
        {"-vu 0 1 0", "view up parallel to view direction"},
        {"-vh 0", "illegal horizontal view size"},
        {"-vtq", "unknown view type"},
        {"-vtc -vh 360", nullptr},
        {"-vtc -vh 361", "illegal horizontal view size"},
        {"-vth -vh 180 -vv 180", nullptr},
        {"-vta -vh 360 -vv 360", nullptr},
        {"-vts -vh 360", "illegal horizontal view size"},
        {"-vtl -vh 500 -vv 300", nullptr},
        {"-vh 1e400", "illegal horizontal view size"},
        {"-vp 1e400 0 0", "illegal view point"},
        {"-vd 1e400 0 0", "zero view direction"},
        {"-va 1e400", "illegal fore/aft clipping plane"},
        {"-vs 1e400", "illegal view shift"},
        {"-vp nan 0 0 -vh 20", nullptr}, // not a number: the option is skipped
    };
    for (auto &c : cases) {
        ViewParams v = fresh();
        sscanview(&v, c.opts);
        const char *msg = setview(&v);
        if (c.msg == nullptr)
            EXPECT_EQ(msg, nullptr) << c.opts << ": " << msg;
        else
            EXPECT_STREQ(msg, c.msg) << c.opts;
    }
    ViewParams v = fresh();
    // setview moves the vector's length into the distance: direction 0 2 0 at distance 1 becomes 0
    // 1 0 at distance 2.
    v.direction[1] = 2;
    ASSERT_EQ(setview(&v), nullptr);
    EXPECT_DOUBLE_EQ(v.distance, 2.0);
    EXPECT_DOUBLE_EQ(v.direction[1], 1.0);
    ViewParams d = fresh();
    d.distance = 0;
    EXPECT_STREQ(setview(&d), "illegal view distance");
    ViewParams n = fresh();
    // NaN is assigned directly because sscanview skips "nan". Comparisons such as size <= 0 are
    // false for NaN, so a range check must be written to refuse it.
    n.up[2] = NAN;
    EXPECT_STREQ(setview(&n), "zero view up vector");
    n = fresh();
    n.vsize = NAN;
    EXPECT_STREQ(setview(&n), "illegal vertical view size");
}

TEST(View, RaysAndLocations)
{
    ViewParams v = fresh();
    ASSERT_EQ(setview(&v), nullptr);
    FVECT org, dir;
    EXPECT_EQ(viewray(org, dir, &v, 0.5, 0.5), 0.0);
    EXPECT_EQ(org[0] + org[1] + org[2], 0.0);
    EXPECT_NEAR(dir[1], 1.0, 1e-12);
    EXPECT_NEAR(dir[0], 0.0, 1e-12);

    // each type maps a ray's point back to the position it came from
    const char *types[] = {"-vtv", "-vtl -vh 4 -vv 3", "-vtc -vh 180", "-vth -vh 170 -vv 170",
                           "-vta -vh 180 -vv 180", "-vts -vh 120 -vv 120"};
    for (const char *t : types) {
        ViewParams w = fresh();
        sscanview(&w, t);
        // This second scan adds to the first, keeping the type and sizes from t. The shift and
        // lift move the view off centre, so an error in applying either would show.
        sscanview(&w, "-vp 1 2 3 -vd 1 1 0 -vs 0.1 -vl -0.05");
        ASSERT_EQ(setview(&w), nullptr) << t;
        for (double x : {0.3, 0.5, 0.62})
            for (double y : {0.35, 0.5, 0.7}) {
                ASSERT_GE(viewray(org, dir, &w, x, y), 0.0) << t;
                // A point five units along the ray must project back to the position that produced
                // the ray.
                FVECT p = {org[0] + 5 * dir[0], org[1] + 5 * dir[1], org[2] + 5 * dir[2]};
                FVECT ip;
                int fl = viewloc(ip, &w, p);
                EXPECT_EQ(fl & VL_GOOD, VL_GOOD) << t;
                EXPECT_NEAR(ip[0], x, 1e-6) << t << " " << x << "," << y;
                EXPECT_NEAR(ip[1], y, 1e-6) << t << " " << x << "," << y;
            }
    }
    ViewParams h = fresh();
    sscanview(&h, "-vth -vh 170 -vv 170");
    ASSERT_EQ(setview(&h), nullptr);
    EXPECT_EQ(viewray(org, dir, &h, 0.0, 0.0), -1.0);
    ViewParams a = fresh();
    sscanview(&a, "-vta -vh 360 -vv 360");
    ASSERT_EQ(setview(&a), nullptr);
    // At 360 degrees a side's midpoint is 180 degrees off the axis, so the corner would be about
    // 255 degrees off. No direction exists there, and viewray answers -1.
    EXPECT_EQ(viewray(org, dir, &a, 0.0, 0.0), -1.0);

    FVECT behind = {0, -5, 0}, ip;
    int fl = viewloc(ip, &v, behind);
    EXPECT_TRUE(fl & VL_BEHIND);
    EXPECT_LT(ip[2], 0.0);
    // At depth 1 a 45-degree view reaches only about 0.41 to each side, far short of 10.
    FVECT side = {10, 1, 0};
    EXPECT_TRUE(viewloc(ip, &v, side) & VL_OUTSIDE);
    ViewParams clip = fresh();
    sscanview(&clip, "-va 3");
    ASSERT_EQ(setview(&clip), nullptr);
    FVECT far = {0, 10, 0};
    EXPECT_TRUE(viewloc(ip, &clip, far) & VL_BEYOND);
    // The return value is the distance to the aft plane along the ray; the unclipped view above
    // gave 0.
    EXPECT_NEAR(viewray(org, dir, &clip, 0.5, 0.5), 3.0, 1e-12);
    // A point at the eye has no direction, so no flag is set.
    FVECT at = {0, 0, 0};
    EXPECT_EQ(viewloc(ip, &v, at), 0);
}

TEST(View, Aspect)
{
    double ap = 0;
    int x = 640, y = 480;
    // A zero pixel aspect asks for it to be computed: 0.75 * 640 / 480 = 1.
    normaspect(0.75, &ap, &x, &y);
    EXPECT_DOUBLE_EQ(ap, 1.0);
    ap = 1;
    x = 1000;
    y = 1000;
    normaspect(0.5, &ap, &x, &y);
    EXPECT_EQ(x, 1000);
    EXPECT_EQ(y, 500);
    x = 1000;
    y = 300;
    // With the pixel aspect set, the picture only shrinks to fit: 1000 wide would need 500 rows,
    // so 300 rows give a width of 600.
    normaspect(0.5, &ap, &x, &y);
    EXPECT_EQ(x, 600);
    EXPECT_EQ(y, 300);
}

TEST(View, PixelPositions)
{
    // The eight values cover every combination of the three orientation bits. YMAJOR decides
    // whether a scanline has 7 or 5 pixels.
    for (int rt = 0; rt < 8; rt++) {
        RESOLU r = {rt, 7, 5};
        int cols = rt & YMAJOR ? 7 : 5, rows = rt & YMAJOR ? 5 : 7;
        for (int py = 0; py < rows; py++)
            for (int px = 0; px < cols; px++) {
                double loc[2];
                pix2loc(loc, &r, px, py);
                EXPECT_GT(loc[0], 0.0);
                EXPECT_LT(loc[0], 1.0);
                int pp[2];
                loc2pix(pp, &r, loc[0], loc[1]);
                EXPECT_EQ(pp[0], px) << rt;
                EXPECT_EQ(pp[1], py) << rt;
            }
    }
    RESOLU r = {PIXSTANDARD, 10, 10};
    double loc[2];
    pix2loc(loc, &r, 0, 0); // top-left stored first
    EXPECT_DOUBLE_EQ(loc[0], 0.05);
    EXPECT_DOUBLE_EQ(loc[1], 0.95);
    int pp[2];
    // -0.05 * 10 is -0.5, which must round down to -1; truncation would give 0 and pass for the
    // first column.
    loc2pix(pp, &r, -0.05, 0.5);
    EXPECT_EQ(pp[0], -1);
}

TEST(View, HeaderLines)
{
    struct Case {
        const char *line;
        int want;
    } cases[] = {{"VIEW= -vtv -vh 30\n", 1},
                 {"rpict -vp 1 2 3 scene.oct\n", 1},
                 {"/usr/bin/rview -vh 20\n", 1},
                 {"Brevantoria -vh 20\n", 1},
                 {"pcond -s\n", 0},
                 {"EXPOSURE=2\n", 0}};
    for (auto &c : cases)
        EXPECT_EQ(isview(c.line), c.want) << c.line;

    bvtest::TempFile p(".hdr");
    FILE *fp = fopen(p.path().c_str(), "w");
    fputs("#?RADIANCE\nVIEW= -vtl -vh 10\nrpict -vv 20 -x 100\nEXPOSURE=2\n"
          "VIEW= nothing\n\n-Y 20 +X 30\n",
          fp);
    fclose(fp);
    ViewParams v = fresh();
    RESOLU r;
    // Two lines count, the VIEW= line and the rpict line; "VIEW= nothing" holds no option and adds
    // nothing.
    EXPECT_EQ(viewfile(p.path().c_str(), &v, &r), 2);
    EXPECT_EQ(v.type, 'l');
    EXPECT_EQ(v.vsize, 20.0);
    EXPECT_EQ(r.xr, 30);
    EXPECT_EQ(viewfile("/nonexistent/v.hdr", &v, nullptr), -1);
    fp = fopen(p.path().c_str(), "w");
    fputs("#?RADIANCE\nVIEW= -vh 10\n\nno resolution\n", fp);
    fclose(fp);
    // When a resolution is requested, its absence makes the result 0 even though a view was found;
    // with a null pointer the view alone counts.
    EXPECT_EQ(viewfile(p.path().c_str(), &v, &r), 0);
    EXPECT_EQ(viewfile(p.path().c_str(), &v, nullptr), 1);
}

} // namespace

// Panorama members, anchor links, checking and rendering, over TIFF crops
// of one synthetic scene.
#include "ppano.h"

#include "picache.h"
#include "picolor.h"
#include "pipeline/test_pano_scene.h"
#include "quorvex.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"
#include "support/tools.h"
#include "writeexr.h"
#include "writetiff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Crop {
    int x, y, w, h; // in the scene, square pixels
};

// The defaults give an 8-bit sRGB file with square pixels. gain changes the samples and stonits
// only the header, so a test can make them compensate each other or disagree.
struct CropFile {
    Crop c;
    bool isFloat = false;
    float gain = 1;      // pixel values times this
    float stonits = 0;   // 0: none written
    float pixaspect = 1; // rows per scene row
};

// Turns a scene point into an anchor in the crop's own pixels, 16 wide and 12 scene rows high.
// Scene point (300, 200) in kA is (200, 100), giving {192, 208, 94, 106}; with pixaspect 2 the
// rows double to 188 and 212.
_ImgRect anchorAt(const Crop& c, int px, int py, float pixaspect = 1)
{
    int x = px - c.x, y = (int)((py - c.y) * pixaspect);
    int hy = (int)(6 * pixaspect);
    return _ImgRect{x - 8, x + 8, y - hy, y + hy};
}

// Records every report; answers 0 once the matching call comes.
struct Recorder {
    std::vector<std::string> texts;
    std::vector<int> percents;
    // Percentages run from 0 to 100, so -2 means that no percentage is refused.
    int stopAt = -2;           // percent to refuse
    const char* stopText = ""; // or a text to refuse (prefix)
};
// The progress callback receives only a text and a percentage, so what it records has to live in a
// global. Reset it before each part of a test that reads it.
Recorder gRec;

int recordProgress(const char* text, int percent)
{
    // A null text is stored as an empty string, so texts and percents keep the same length and an
    // index means the same call in both. Recording comes before the refusal, so the refused call
    // is listed too.
    gRec.texts.push_back(text ? text : "");
    gRec.percents.push_back(percent);
    if (percent == gRec.stopAt)
        return 0;
    // An empty stopText would be a prefix of every text and refuse them all, hence the test of its
    // first character.
    if (text && *gRec.stopText && std::string(text).rfind(gRec.stopText, 0) == 0)
        return 0;
    return 1;
}

class Pano : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The readers must be registered before a test opens or examines one of its files.
        PloadStandardReaders();
        gRec = Recorder();
    }

    // Renders a crop of the scene in float, converts it to the file's colour space and writes it
    // as TIFF. Failures are reported with EXPECT because ASSERT needs a function that returns
    // void.
    std::string Write(const std::string& name, const CropFile& f)
    {
        int rows = (int)std::lround(f.c.h * f.pixaspect);
        _ImgStruct scene = panotest::sceneCrop(f.c.x, f.c.y, f.c.w, rows, f.gain);
        // With pixaspect 2, file rows 0 and 1 both show the crop's first scene row. Every sample
        // is set again here, gain included.
        for (int y = 0; y < rows; y++) // stretched rows repeat scene rows
            for (int x = 0; x < f.c.w; x++)
                for (int ch = 0; ch < 3; ch++)
                    ((float*)(scene.img + (ptrdiff_t)y * scene.rowsize))[3 * x + ch] =
                        f.gain *
                        panotest::sceneValue(f.c.x + x, f.c.y + (int)(y / f.pixaspect), ch);
        _ImgStruct out = {0, 0, f.isFloat ? &ICS_RGB709 : &ICS_sRGB, 0, nullptr, nullptr};
        EXPECT_TRUE(PmapImage(&out, &scene, 1.f));
        _ImgWriteBuf wb;
        // This fills the write buffer from the image; the settings below are then changes to it
        // and have to follow.
        PsetWriteBuf(&wb, &out);
        wb.pixaspect = f.pixaspect;
        wb.info.flags |= IIFquality; // plain float samples, not LogLuv
        wb.info.quality = 100;
        // Without a positive value the flag stays off and the file carries no exposure factor at
        // all.
        if (f.stonits > 0) {
            wb.info.flags |= IIFstonits;
            wb.info.stonits = f.stonits;
        }
        std::string path = dir.File(name + ".tif");
        EXPECT_GT(TiffWriteImage(path.c_str(), &wb), 0);
        PfreeImage(&scene);
        PfreeImage(&out);
        return path;
    }

    // The record comes from the written file rather than from the CropFile, so the panorama sees
    // what it would see of a user's picture.
    DBRecord Record(const std::string& name, const CropFile& f)
    {
        DBRecord r;
        PgrokFile(&r, Write(name, f).c_str());
        return r;
    }

    bvtest::TempDir dir;
    bvtest::MessageCapture messages;
};

// Builds the expected pair in the same 64-bit type as offsetOf. A braced pair cannot stand
// directly in EXPECT_EQ, because the preprocessor would split it at the comma.
std::pair<int64_t, int64_t> offsetXY(int64_t x, int64_t y)
{
    return {x, y};
}

// Offset of member b's origin in member a's frame.
std::pair<int64_t, int64_t> offsetOf(PPanorama* p, int a, int b)
{
    // Each query needs its own map with no member marked as visited.
    ABitMap visited((uint32_t)p->GetNMembers(), false);
    // Linked sets the offset and does not add to it: starting from -999 the tests still get 150. A
    // walk that set nothing would leave -999, which no test expects.
    int64_t off[2] = {-999, -999};
    EXPECT_TRUE(p->Linked(a, b, &visited, off));
    return {off[0], off[1]};
}

// ---------------------------------------------------------------- linking

const Crop kA = {100, 100, 240, 180}, kB = {250, 112, 240, 180}, kC = {160, 220, 220, 170};

// kA as member 0 and kB joined to it, on anchors around one scene point.
void LinkTwo(PPanorama* p, const DBRecord& a, const DBRecord& b)
{
    // The shared point is (200, 100) in kA and (50, 88) in kB. The difference, (150, 12), is kB's
    // place relative to kA.
    _ImgRect o = anchorAt(kA, 300, 200), d = anchorAt(kB, 300, 200);
    ASSERT_TRUE(p->LinkOrig(a, &o));
    ASSERT_TRUE(p->LinkDest(b, &d));
}

TEST_F(Pano, TwoCropsLinkedAtTheirOffsets)
{
    DBRecord a = Record("a", {kA}), b = Record("b", {kB});
    PPanorama p;
    _ImgRect orig = anchorAt(kA, 300, 200);
    ASSERT_TRUE(p.LinkOrig(a, &orig));
    // The first origin becomes member 0 and stays pending until a destination is accepted, after
    // which the answer is -1.
    EXPECT_EQ(p.PendingOrigin(), 0);
    // The destination is 3 columns and 2 rows off the matching point. Alignment has to correct
    // this, since the offsets below are checked exactly.
    _ImgRect dest = anchorAt(kB, 303, 198); // the user's rectangle is a little off
    ASSERT_TRUE(p.LinkDest(b, &dest)) << messages.Dump();
    EXPECT_EQ(p.PendingOrigin(), -1);
    ASSERT_EQ(p.GetNMembers(), 2);
    PpanoLink la[PPANO_MAXLINKS], lb[PPANO_MAXLINKS];
    ASSERT_EQ(p.GetLinks(0, la), 1);
    ASSERT_EQ(p.GetLinks(1, lb), 1);
    EXPECT_EQ(la[0].partner, 1);
    EXPECT_EQ(lb[0].partner, 0);
    // Each side stores the joined point in its own frame, so the difference of the two is the
    // partner's offset: 250 - 100 = 150 and 112 - 100 = 12.
    EXPECT_EQ(la[0].x - lb[0].x, kB.x - kA.x);
    EXPECT_EQ(la[0].y - lb[0].y, kB.y - kA.y);
    EXPECT_EQ(offsetOf(&p, 0, 1), offsetXY(150, 12));
    EXPECT_EQ(offsetOf(&p, 1, 0), offsetXY(-150, -12));

    int size[2], origin[2];
    _ImgColorSpace cs;
    EXPECT_EQ(p.CheckPano(&cs, size, origin), nullptr);
    // The union runs from x 100 to 490 and from y 100 to 292, where kB's bottom lies below kA's
    // 280: 390 by 192.
    EXPECT_EQ(size[0], 390);
    EXPECT_EQ(size[1], 192);
    // The origin is member 0's corner on the canvas. kA is both leftmost and topmost, so it is (0,
    // 0).
    EXPECT_EQ(origin[0], 0);
    EXPECT_EQ(origin[1], 0);
    EXPECT_EQ(cs.cstatic, 0);
    EXPECT_TRUE(PmatchColorSpace(&cs, &ICS_sRGB, PICMall));
    // The field is defined as the Part's table of links wants it.
    const DBFieldInfo* t = p.GetMember(0).GetFieldInfo();
    int f = t->GetID("PanoLink");
    ASSERT_GE(f, 0);
    EXPECT_EQ(t->GetDetails(f)->flags, 0x2201u);
    EXPECT_STREQ(t->GetDetails(f)->description, "Panorama Link Rectangles");
}

// Three crops joined as a chain from member 0 = C: C to A, A to B.
void linkThree(PPanorama* p, const DBRecord& a, const DBRecord& b, const DBRecord& c)
{
    // The destination anchors here and below are two pixels off on purpose, so both links depend
    // on alignment.
    _ImgRect o1 = anchorAt(kC, 250, 260), d1 = anchorAt(kA, 250, 262);
    ASSERT_TRUE(p->LinkOrig(c, &o1));
    ASSERT_TRUE(p->LinkDest(a, &d1));
    // a is already a member at this point, which a later origin must be. It thus carries two
    // links, one to c and one to b.
    _ImgRect o2 = anchorAt(kA, 310, 150), d2 = anchorAt(kB, 308, 150);
    ASSERT_TRUE(p->LinkOrig(a, &o2));
    ASSERT_TRUE(p->LinkDest(b, &d2));
}

TEST_F(Pano, ThreeCropsGiveSizeAndMemberZeroOrigin)
{
    DBRecord a = Record("a", {kA}), b = Record("b", {kB}), c = Record("c", {kC});
    PPanorama p;
    linkThree(&p, a, b, c);
    // linkThree can stop early on a failed ASSERT; the member count catches that before the
    // offsets are asked for.
    ASSERT_EQ(p.GetNMembers(), 3);
    EXPECT_EQ(offsetOf(&p, 0, 1), offsetXY(kA.x - kC.x, kA.y - kC.y));
    // Members 0 and 2 share no link, so the walk passes through member 1: (-60, -120) + (150, 12)
    // = (90, -108).
    EXPECT_EQ(offsetOf(&p, 0, 2), offsetXY(kB.x - kC.x, kB.y - kC.y));
    int size[2], origin[2];
    EXPECT_EQ(p.CheckPano(nullptr, size, origin), nullptr);
    // The union spans x 100 to 490 and y 100 to 390, so 390 by 290. Member 0 is kC, which is
    // neither leftmost nor topmost, and its corner lands at (60, 120).
    EXPECT_EQ(size[0], kB.x + kB.w - kA.x);
    EXPECT_EQ(size[1], kC.y + kC.h - kA.y);
    EXPECT_EQ(origin[0], kC.x - kA.x);
    EXPECT_EQ(origin[1], kC.y - kA.y);
    EXPECT_EQ(p.FindImage(b), 2);
    // Inserting an image that is already a member returns its index and adds nothing.
    EXPECT_EQ(p.InsertImage(b), 2);
}

TEST_F(Pano, AnchorRulesAndTreeGrowth)
{
    DBRecord a = Record("a", {kA}), b = Record("b", {kB}), c = Record("c", {kC});
    PPanorama p;
    _ImgRect nine = {10, 10 + 22, 10, 20}; // 22 > 8 percent of 240
    EXPECT_FALSE(p.CheckOrig(a, &nine));
    EXPECT_FALSE(p.LinkOrig(a, &nine));
    EXPECT_TRUE(messages.Has(DMCinput, "Bad panorama origin anchor"));
    // 19 of 240 columns is 7.9 percent and 14 of 180 rows 7.8 percent, both just under the limit.
    _ImgRect eight = {10, 10 + 19, 10, 24};
    EXPECT_TRUE(p.CheckOrig(a, &eight));
    EXPECT_FALSE(p.CheckDest(b, &eight)); // nothing pending
    _ImgRect o = anchorAt(kA, 300, 200), d = anchorAt(kB, 300, 200);
    ASSERT_TRUE(p.LinkOrig(a, &o));
    ASSERT_TRUE(p.LinkDest(b, &d));
    EXPECT_FALSE(p.CheckOrig(c, &o)); // later origins must be members
    // b is a member not linked to c's origin: refused; linked to a: renewed.
    _ImgRect oc = anchorAt(kA, 250, 260);
    ASSERT_TRUE(p.LinkOrig(a, &oc));
    EXPECT_TRUE(p.CheckDest(b, &d));
    ASSERT_TRUE(p.LinkDest(b, &d));
    PpanoLink links[PPANO_MAXLINKS];
    EXPECT_EQ(p.GetLinks(0, links), 1); // replaced, not added
    EXPECT_EQ(p.GetLinks(1, links), 1);
    // An image that is not yet a member may be joined to any pending member, so the tree can
    // branch at a.
    _ImgRect dc = anchorAt(kC, 250, 260);
    ASSERT_TRUE(p.LinkOrig(a, &oc));
    ASSERT_TRUE(p.LinkDest(c, &dc));
    _ImgRect ob = anchorAt(kB, 300, 240);
    // With b pending, c is a member without a link to it. Accepting c would add a second path
    // between members that are already joined through a.
    ASSERT_TRUE(p.LinkOrig(b, &ob));
    EXPECT_FALSE(p.CheckDest(c, &dc)); // c hangs from a, not from b
    EXPECT_FALSE(p.LinkDest(c, &dc));
    EXPECT_TRUE(messages.Has(DMCinput, "Bad panorama destination anchor"));
    // The refusal leaves b, member 1, pending, so another destination can still be tried.
    EXPECT_EQ(p.PendingOrigin(), 1);
}

TEST_F(Pano, DestinationDensityMustMatch)
{
    DBRecord a = Record("a", {kA}), b = Record("b", {kB});
    int xd = b.GetFieldInfo()->GetID("XDensity");
    ASSERT_GE(xd, 0);
    // Only the density in the record changes; size and pixels still match, so the refusal can come
    // from nothing else.
    b.SetField(xd, 300.f);
    PPanorama p;
    _ImgRect o = anchorAt(kA, 300, 200), d = anchorAt(kB, 300, 200);
    ASSERT_TRUE(p.LinkOrig(a, &o));
    EXPECT_FALSE(p.CheckDest(b, &d));
}

TEST_F(Pano, OriginWithSixLinksRefused)
{
    DBRecord a = Record("a", {kA});
    PPanorama p;
    _ImgRect o = anchorAt(kA, 300, 200);
    ASSERT_TRUE(p.LinkOrig(a, &o));
    int f = p.GetMember(0).GetFieldInfo()->GetID("PanoLink");
    // A link is three ints: x, y and partner. 18 values are six links, as many as a member can
    // hold, while 15 leave room for one more.
    std::vector<int> v(18, 0);
    ASSERT_TRUE(p.GetMember(0).SetField(f, v.data(), 18));
    EXPECT_FALSE(p.CheckOrig(a, &o));
    ASSERT_TRUE(p.GetMember(0).SetField(f, v.data(), 15));
    EXPECT_TRUE(p.CheckOrig(a, &o));
}

TEST_F(Pano, UnalignableDestinationKeepsTheOriginPending)
{
    DBRecord a = Record("a", {kA});
    CropFile dark = {kB};
    // At a fiftieth of the brightness few 8-bit levels are left in the picture, too little for the
    // features to match.
    dark.gain = 0.02f;
    DBRecord b = Record("b", dark);
    PPanorama p;
    _ImgRect o = anchorAt(kA, 300, 200), d = anchorAt(kB, 300, 200);
    ASSERT_TRUE(p.LinkOrig(a, &o));
    EXPECT_FALSE(p.LinkDest(b, &d));
    // A failed alignment adds no member and no link, and the user can place the destination again
    // without repeating the origin.
    EXPECT_EQ(p.PendingOrigin(), 0);
    EXPECT_EQ(p.GetNMembers(), 1);
    bool found = false;
    // The error figure in the middle of the text varies, so only the parts around it are compared.
    for (const bvtest::Message& m : messages.All())
        if (m.cls == DMCdata && m.text.rfind("Cannot align image features (", 0) == 0 &&
            m.text.find("% RMS error)") != std::string::npos)
            found = true;
    EXPECT_TRUE(found) << messages.Dump();
}

TEST_F(Pano, UnequalDensitiesPlacedInSquarePixels)
{
    CropFile fa = {kA}, fb = {kB};
    // kA's 180 scene rows become 360 file rows.
    fa.pixaspect = fb.pixaspect = 2; // twice as many rows as scene rows
    DBRecord a = Record("a", fa), b = Record("b", fb);
    PPanorama p;
    _ImgRect o = anchorAt(kA, 300, 200, 2), d = anchorAt(kB, 301, 201, 2);
    ASSERT_TRUE(p.LinkOrig(a, &o));
    ASSERT_TRUE(p.LinkDest(b, &d)) << messages.Dump();
    int size[2];
    ASSERT_TRUE(p.GetImageSize(size, 0));
    EXPECT_EQ(size[0], kA.w);
    // Sizes are in square pixels: the 360 file rows count as 180. The offset below is likewise 12
    // rows and not 24.
    EXPECT_EQ(size[1], kA.h);
    EXPECT_EQ(offsetOf(&p, 0, 1), offsetXY(150, 12));
}

// ---------------------------------------------------------------- checking

TEST_F(Pano, CheckPanoTexts)
{
    DBRecord a = Record("a", {kA}), b = Record("b", {kB}), c = Record("c", {kC});
    PPanorama p;
    EXPECT_STREQ(p.CheckPano(), "Too few images for panorama");
    // With no members there is no exposure factor, and -1 stands for that.
    EXPECT_EQ(p.GetStoNits(), -1);
    _ImgRect o = anchorAt(kA, 300, 200), d = anchorAt(kB, 300, 200);
    ASSERT_TRUE(p.LinkOrig(a, &o));
    EXPECT_STREQ(p.CheckPano(), "Too few images for panorama");
    ASSERT_TRUE(p.LinkDest(b, &d));
    EXPECT_EQ(p.CheckPano(), nullptr);
    // Inserting adds a member but no link. The two joined images stay joined, yet the set as a
    // whole is now refused.
    ASSERT_EQ(p.InsertImage(c), 2);
    EXPECT_STREQ(p.CheckPano(), "Image set not fully joined");
    p.ClearPano();
    EXPECT_EQ(p.GetNMembers(), 0);
    ASSERT_TRUE(p.LinkOrig(a, &o));
    int orient = b.GetFieldInfo()->GetID("Orient");
    // LinkDest accepts the differing orientation; it is CheckPano that refuses it afterwards.
    b.SetField(orient, 90);
    ASSERT_TRUE(p.LinkDest(b, &d));
    EXPECT_STREQ(p.CheckPano(), "Images do not match orientation");
}

TEST_F(Pano, BrokenLinksAreNotJoinedNeverAnAssertion)
{
    PPanorama p;
    ASSERT_NO_FATAL_FAILURE(LinkTwo(&p, Record("a", {kA}), Record("b", {kB})));
    int f = p.GetMember(0).GetFieldInfo()->GetID("PanoLink");
    PpanoLink la[PPANO_MAXLINKS];
    // The genuine link is read before the loop overwrites it, so the broken ones keep a plausible
    // point and differ only in the partner or the way back.
    ASSERT_EQ(p.GetLinks(0, la), 1);
    // Values are x, y, partner. With two members, partners 7 and -1 do not exist. In the last case
    // member 0 names member 1, which has no link in return; a join counts only when both sides
    // record it.
    struct Case {
        const char* name;
        std::vector<int> m0, m1;
    } cases[] = {
        {"partner outside", {la[0].x, la[0].y, 7}, {1, 1, 0}},
        {"negative partner", {la[0].x, la[0].y, -1}, {1, 1, 0}},
        {"no link-back", {la[0].x, la[0].y, 1}, {}},
    };
    for (const Case& c : cases) {
        p.GetMember(0).SetField(f, c.m0.data(), (int)c.m0.size());
        p.GetMember(1).SetField(f, c.m1.data(), (int)c.m1.size());
        EXPECT_STREQ(p.CheckPano(), "Image set not fully joined") << c.name;
        // The canvas has a size but no pixels. A refused render must leave it that way, so there
        // is nothing to free.
        _ImgStruct canvas = {100, 100, &ICS_sRGB, 0, nullptr, nullptr};
        EXPECT_FALSE(p.RenderPano(&canvas, nullptr)) << c.name;
        EXPECT_EQ(canvas.img, nullptr);
    }
    // Links come from stored records, so broken ones must be treated as bad data and not trip an
    // assertion.
    EXPECT_EQ(messages.Count(DMCassert), 0) << messages.Dump();
    // Only the first 18 values count.
    std::vector<int> many(30, 0);
    // 30 values would be ten links, more than the caller's array holds; GetLinks stops at
    // PPANO_MAXLINKS.
    p.GetMember(0).SetField(f, many.data(), 30);
    EXPECT_EQ(p.GetLinks(0, la), PPANO_MAXLINKS);
}

TEST_F(Pano, InsertedCopiesDropLinksAndCrops)
{
    DBRecord a = Record("a", {kA});
    // A copy of the record's field table is extended, so that the carrier can hold links as if it
    // came out of an earlier panorama.
    DBFieldInfo table = *a.GetFieldInfo();
    int f = table.Field("PanoLink", DBDTint, "carried", DBF_ARRAY | DBF_USERDEF);
    DBRecord carrier(&table);
    carrier.FillFrom(a);
    // Two links to partners 5 and 400. Neither index means anything in the new panorama, so they
    // must not be taken over.
    int stale[6] = {1, 2, 5, 3, 4, 400};
    carrier.SetField(f, stale, 6);
    int crop = table.GetID("Crop");
    int rect[4] = {1, 2, 3, 4};
    carrier.SetField(crop, rect, 4);
    PPanorama p;
    ASSERT_EQ(p.InsertImage(carrier), 0);
    PpanoLink links[PPANO_MAXLINKS];
    EXPECT_EQ(p.GetLinks(0, links), 0);
    // The Crop field is left without values, and the warning tells the user that the whole image
    // is used.
    EXPECT_EQ(p.GetMember(0)[p.GetMember(0).GetFieldInfo()->GetID("Crop")].GetNV(), 0);
    EXPECT_TRUE(messages.Has(DMCwarning, "Ignoring crop for panorama"));
    int xs = table.GetID("XSize");
    DBRecord bad(carrier);
    // Only the copy gets the zero width. The insertion returns -1 and the panorama stays empty.
    bad.SetField(xs, 0);
    PPanorama q;
    EXPECT_EQ(q.InsertImage(bad), -1);
    EXPECT_TRUE(messages.Has(DMCparameter, "Illegal image size in InsertImage"));
    EXPECT_EQ(q.GetNMembers(), 0);
}

TEST_F(Pano, PanoramaLargerThanAnImageIsBadSize)
{
    PPanorama p;
    ASSERT_NO_FATAL_FAILURE(LinkTwo(&p, Record("a", {kA}), Record("b", {kB})));
    int xs = p.GetMember(1).GetFieldInfo()->GetID("XSize");
    // Member 1 starts at 150, so its right edge is 150 + 2147483600 = 2147483750, beyond the
    // largest int, 2147483647.
    p.GetMember(1).SetField(xs, 2147483600); // its right edge lies past INT_MAX
    int size[2];
    EXPECT_STREQ(p.CheckPano(nullptr, size), "Bad image size");
    EXPECT_EQ(p.CheckPano(), nullptr); // no size asked
}

TEST_F(Pano, StoNitsAbsentWhenNotPositive)
{
    struct Case {
        float value;
        float expect;
    } cases[] = {{2.5f, 2.5f}, {0, -1}, {-3, -1}};
    for (const Case& c : cases) {
        DBRecord a = Record("a", {kA});
        // The value goes into the record after reading, because Write puts only positive factors
        // into a file.
        a.SetField(a.GetFieldInfo()->GetID("StoNits"), c.value);
        PPanorama p;
        ASSERT_EQ(p.InsertImage(a), 0);
        EXPECT_EQ(p.GetStoNits(), c.expect) << c.value;
    }
}

// ---------------------------------------------------------------- rendering

struct Member {
    std::string path;
    Crop c;
};

// The members' pictures at scale s in the canvas's space.
std::vector<_ImgStruct> references(const std::vector<Member>& ms, const _ImgColorSpace* cs,
                                   double s)
{
    // Each member is read again without the panorama code, giving independent pictures to compare
    // with. The caller frees them.
    std::vector<_ImgStruct> refs;
    for (const Member& m : ms) {
        _ImgReader* ir = PopenImageF(m.path.c_str(), 0, nullptr);
        // Sizes are rounded as in Render, so a reference covers the same pixels as its member does
        // on the canvas.
        _ImgStruct im = {(int)(m.c.w * s + 0.5), (int)(m.c.h * s + 0.5), cs, 0, nullptr, nullptr};
        EXPECT_TRUE(ir && PrenderImageR(&im, ir, 0));
        if (ir)
            ir->ri->close(ir);
        refs.push_back(im);
    }
    return refs;
}

double channelValue(const _ImgStruct* im, int x, int y, int c)
{
    const uchar* row = im->img + (ptrdiff_t)y * im->rowsize;
    if (im->csp->dtype == IDTfloat)
        return ((const float*)row)[3 * x + c];
    return row[3 * x + c];
}

struct RenderCheck {
    double worstSingle = 0; // outside overlaps: levels, or relative for float
    double overlapRms = 0;
    long uncovered = 0, coverageWrong = 0;
};

RenderCheck checkCanvas(const _ImgStruct* canvas, const ABitMap2& coverage,
                        const std::vector<Member>& ms, const std::vector<_ImgStruct>& refs,
                        int minx, int miny, double s)
{
    // For each canvas pixel the members lying over it are counted. Under one member the canvas
    // must reproduce that picture, so the worst error counts. Under several it is a blend that
    // equals none of them exactly, so the difference from the last one enters an RMS instead.
    RenderCheck rc;
    const bool isFloat = canvas->csp->dtype == IDTfloat;
    double sq = 0;
    long n = 0;
    for (int y = 0; y < canvas->yres; y++)
        for (int x = 0; x < canvas->xres; x++) {
            int count = 0, which = -1, rx = 0, ry = 0;
            for (size_t k = 0; k < ms.size(); k++) {
                // Placement is scaled and then rounded. At half scale kB lands at x 150 * 0.5 = 75
                // and y 12 * 0.5 = 6.
                int ox = (int)((ms[k].c.x - minx) * s + 0.5),
                    oy = (int)((ms[k].c.y - miny) * s + 0.5);
                if (x >= ox && x < ox + refs[k].xres && y >= oy && y < oy + refs[k].yres) {
                    count++;
                    which = (int)k;
                    rx = x - ox;
                    ry = y - oy;
                }
            }
            // Adds one when the coverage map and the count disagree, in either direction.
            rc.coverageWrong += coverage.Check(x, y) != (count > 0);
            if (!count)
                continue;
            for (int c = 0; c < 3; c++) {
                double got = channelValue(canvas, x, y, c),
                       want = channelValue(&refs[which], rx, ry, c);
                // Float samples have no fixed range, so their error is relative; bytes are
                // compared in levels.
                double err = isFloat ? got / want - 1 : got - want;
                if (count == 1)
                    rc.worstSingle = std::max(rc.worstSingle, std::fabs(err));
                else {
                    sq += err * err;
                    n++;
                }
            }
        }
    rc.overlapRms = n ? std::sqrt(sq / n) : 0;
    return rc;
}

class PanoRender : public Pano {
protected:
    // Writes the files, reads their records and links them on the fixed anchors, which fit only kA
    // and kB, or kC, kA and kB. The first file becomes member 0.
    void Build(PPanorama* p, const std::vector<CropFile>& files)
    {
        ms.clear();
        std::vector<DBRecord> recs;
        for (size_t k = 0; k < files.size(); k++) {
            std::string path = Write("m" + std::to_string(k), files[k]);
            ms.push_back({path, files[k].c});
            DBRecord r;
            PgrokFile(&r, path.c_str());
            recs.push_back(r);
        }
        if (files.size() == 2) {
            ASSERT_NO_FATAL_FAILURE(LinkTwo(p, recs[0], recs[1]));
        } else {
            // Files come in the order kC, kA, kB but linkThree takes a, b, c, hence the turned
            // indices.
            linkThree(p, recs[1], recs[2], recs[0]);
        }
    }
    // Renders at the given scale and compares the result with the members' own pictures. The
    // caller must free the canvas. If rendering left no pixels the returned check is all zeros, so
    // callers test canvas.img first.
    RenderCheck Render(PPanorama* p, const _ImgColorSpace* cs, double s, _ImgStruct* canvas)
    {
        int size[2];
        EXPECT_EQ(p->CheckPano(nullptr, size), nullptr);
        *canvas = {(int)(size[0] * s + 0.5), (int)(size[1] * s + 0.5), cs, 0, nullptr, nullptr};
        ABitMap2 coverage;
        EXPECT_TRUE(p->RenderPano(canvas, &coverage)) << messages.Dump();
        if (!canvas->img)
            return RenderCheck();
        // The smallest x and y of the members are the scene position of the canvas's corner.
        int minx = ms[0].c.x, miny = ms[0].c.y;
        for (const Member& m : ms) {
            minx = std::min(minx, m.c.x);
            miny = std::min(miny, m.c.y);
        }
        std::vector<_ImgStruct> refs = references(ms, cs, s);
        RenderCheck rc = checkCanvas(canvas, coverage, ms, refs, minx, miny, s);
        for (_ImgStruct& r : refs)
            PfreeImage(&r);
        return rc;
    }
    // The whole panorama at full scale.
    void RenderFull(PPanorama* p, const _ImgColorSpace* cs, _ImgStruct* canvas)
    {
        int size[2];
        ASSERT_EQ(p->CheckPano(nullptr, size), nullptr);
        *canvas = {size[0], size[1], cs, 0, nullptr, nullptr};
        ASSERT_TRUE(p->RenderPano(canvas, nullptr)) << messages.Dump();
    }
    std::vector<Member> ms;
};

TEST_F(PanoRender, FullAndHalfScaleInBytesAndFloat)
{
    struct Case {
        const char* name;
        int members;
        const _ImgColorSpace* cs;
        double scale;
    } cases[] = {
        {"two, 8-bit", 2, &ICS_sRGB, 1},         {"two, float", 2, &ICS_RGB709, 1},
        {"three, 8-bit", 3, &ICS_sRGB, 1},       {"three, float", 3, &ICS_RGB709, 1},
        {"two, 8-bit, half", 2, &ICS_sRGB, 0.5}, {"three, float, half", 3, &ICS_RGB709, 0.5}};
    for (const Case& c : cases) {
        PPanorama p;
        if (c.members == 2)
            Build(&p, {{kA}, {kB}});
        else
            Build(&p, {{kC}, {kA}, {kB}});
        _ImgStruct canvas;
        RenderCheck rc = Render(&p, c.cs, c.scale, &canvas);
        ASSERT_NE(canvas.img, nullptr) << c.name;
        bool isFloat = c.cs->dtype == IDTfloat;
        // Outside overlaps one level of rounding is allowed, or 0.1 percent in float. Blending two
        // slightly different versions of a pixel gets a wider limit.
        EXPECT_LE(rc.worstSingle, isFloat ? 0.001 : 1) << c.name;
        EXPECT_LE(rc.overlapRms, isFloat ? 0.01 : 2) << c.name;
        EXPECT_EQ(rc.coverageWrong, 0) << c.name;
        PfreeImage(&canvas);
    }
}

TEST_F(PanoRender, ExposureBroughtToMemberZero)
{
    CropFile fa = {kA, true}, fb = {kB, true};
    fa.stonits = 2;
    fb.stonits = 2.5f;   // 1.25 times member 0's
    fb.gain = 1 / 1.25f; // so its samples are darker by as much
    PPanorama p;
    Build(&p, {fa, fb});
    _ImgStruct canvas;
    ASSERT_NO_FATAL_FAILURE(RenderFull(&p, &ICS_RGB709, &canvas));
    EXPECT_TRUE(messages.Has(DMCtrace, "Adjusting exposure by 1.250000"));
    // Member 1's own part, at member 0's exposure: the scene itself.
    double worst = 0;
    // From x 250 on only member 1 contributes, as member 0 ends at 240, and these rows lie inside
    // member 1's 12 to 192. The blend therefore has no part in the result.
    for (int y = 20; y < 180; y++)
        for (int x = 250; x < 380; x++)
            worst = std::max(worst, std::fabs((double)panotest::sampleAt(&canvas, x, y, 1) /
                                                  panotest::sceneValue(kA.x + x, kA.y + y, 1) -
                                              1));
    EXPECT_LT(worst, 0.01);
    PfreeImage(&canvas);
}

// Neighbours across the overlap of kA and kB (canvas x 140 to 250, rows
// 12 to 180) that differ by more than the scene's own difference plus 1
// percent: a step.
long stepsAcross(const _ImgStruct* canvas)
{
    long bad = 0;
    for (int y = 12; y < 180; y++)
        for (int x = 140; x < 250; x++)
            for (int c = 0; c < 3; c++) {
                double c0 = panotest::sampleAt(canvas, x, y, c),
                       c1 = panotest::sampleAt(canvas, x + 1, y, c);
                double s0 = panotest::sceneValue(kA.x + x, kA.y + y, c);
                double s1 = panotest::sceneValue(kA.x + x + 1, kA.y + y, c);
                // Where kB is 1.05 times brighter, the scene's own differences grow by that factor
                // too, so they are allowed it before the 1 percent is added.
                bad += std::fabs(c1 - c0) > 1.05 * std::fabs(s1 - s0) + 0.01 * std::max(c0, c1);
            }
    return bad;
}

// Largest jump between neighbouring columns of the canvas's mean ratio to
// the scene across the overlap: a seam line shows as one.
double columnStep(const _ImgStruct* canvas)
{
    double worst = 0, last = 0;
    for (int x = 140; x < 250; x++) {
        double sum = 0;
        for (int y = 12; y < 180; y++)
            sum +=
                panotest::sampleAt(canvas, x, y, 1) / panotest::sceneValue(kA.x + x, kA.y + y, 1);
        // 168 is the number of rows from 12 to 180. Averaging them evens out local detail, while a
        // vertical seam shifts all rows alike and remains. A hard seam between gains 1 and 1.05
        // would give a jump of 0.05; spread evenly over 90 columns it is about 0.0006 per column.
        double mean = sum / 168;
        // The first column has no neighbour to compare with.
        if (x > 140)
            worst = std::max(worst, std::fabs(mean - last));
        last = mean;
    }
    return worst;
}

// Relative RMS against the scene over the overlap (canvas x 150 to 240).
double overlapRms(const _ImgStruct* canvas)
{
    // Covers 168 rows, 90 columns and 3 channels, 45360 samples.
    double sq = 0;
    long n = 0;
    for (int y = 12; y < 180; y++)
        for (int x = 150; x < 240; x++)
            for (int c = 0; c < 3; c++) {
                double e = panotest::sampleAt(canvas, x, y, c) /
                               panotest::sceneValue(kA.x + x, kA.y + y, c) -
                           1;
                sq += e * e;
                n++;
            }
    return std::sqrt(sq / n);
}

TEST_F(PanoRender, BrightnessStepBlendedWithoutAStep)
{
    CropFile fa = {kA, true}, fb = {kB, true};
    // No stonits is written, so nothing tells the renderer to correct this 5 percent. It has to
    // disappear gradually in the blend.
    fb.gain = 1.05f;
    PPanorama p;
    Build(&p, {fa, fb});
    _ImgStruct canvas;
    ASSERT_NO_FATAL_FAILURE(RenderFull(&p, &ICS_RGB709, &canvas));
    EXPECT_EQ(stepsAcross(&canvas), 0);
    PfreeImage(&canvas);
}

// Reads a float RGB TIFF back.
bool readFloatTiff(_ImgStruct* im, const std::string& path)
{
    // If the file cannot be opened, im is left untouched. Otherwise the reader is closed whether
    // or not rendering worked, and the caller frees the image.
    _ImgReader* ir = PopenImageF(path.c_str(), 0, nullptr);
    if (!ir)
        return false;
    *im = {ir->xres, ir->yres, &ICS_RGB709, 0, nullptr, nullptr};
    bool ok = PrenderImageR(im, ir, 0) != 0;
    ir->ri->close(ir);
    return ok;
}

// enblend blends the same placed pieces: canvas-sized float layers with
// alpha made by ImageMagick. Neither result shows a seam line (a jump of
// the column means); the overlaps' errors are printed side by side.
TEST_F(PanoRender, EnblendOfTheSamePiecesAlsoWithoutAStep)
{
    ASSERT_TRUE(bvtest::RequireTool("enblend", "enblend"));
    ASSERT_TRUE(bvtest::RequireTool("convert-im6.q16hdri", "imagemagick-6.q16hdri"));
    CropFile fa = {kA, true}, fb = {kB, true};
    fb.gain = 1.05f;
    PPanorama p;
    Build(&p, {fa, fb});
    int size[2], origin[2];
    ASSERT_EQ(p.CheckPano(nullptr, size, origin), nullptr);
    _ImgStruct ours = {size[0], size[1], &ICS_RGB709, 0, nullptr, nullptr};
    ASSERT_TRUE(p.RenderPano(&ours, nullptr));
    const std::string canvasSize = std::to_string(size[0]) + "x" + std::to_string(size[1]);
    std::vector<std::string> layers;
    std::string err;
    for (int k = 0; k < 2; k++) {
        int64_t off[2] = {0, 0};
        ABitMap visited(2, false);
        // Gives member k's offset from member 0, which is zero for k = 0. Adding the origin makes
        // it a canvas position, (0, 0) for kA and (150, 12) for kB.
        ASSERT_TRUE(p.Linked(0, k, &visited, off));
        std::string layer = dir.File("layer" + std::to_string(k) + ".tif");
        // Each layer is a transparent canvas of full size with one member placed on it. The alpha
        // tells enblend where the picture ends, and the float format keeps the samples from being
        // rounded to integers.
        ASSERT_EQ(bvtest::RunTool({"convert-im6.q16hdri", "-size", canvasSize, "xc:none",
                                   ms[k].path, "-geometry",
                                   "+" + std::to_string(origin[0] + off[0]) + "+" +
                                       std::to_string(origin[1] + off[1]),
                                   "-composite", "-define", "quantum:format=floating-point",
                                   "-depth", "32", "-compress", "zip", layer},
                                  nullptr, &err),
                  0)
            << err;
        layers.push_back(layer);
    }
    std::string blended = dir.File("enblend.tif"), rgb = dir.File("enblend_rgb.tif");
    std::vector<std::string> args = {"enblend", "-o", blended};
    args.insert(args.end(), layers.begin(), layers.end());
    ASSERT_EQ(bvtest::RunTool(args, nullptr, &err), 0) << err;
    // enblend's result is converted to plain float RGB, the form readFloatTiff takes.
    ASSERT_EQ(
        bvtest::RunTool({"convert-im6.q16hdri", blended, "-alpha", "off", "-define",
                         "quantum:format=floating-point", "-depth", "32", "-compress", "zip", rgb}),
        0);
    _ImgStruct theirs;
    ASSERT_TRUE(readFloatTiff(&theirs, rgb));
    // Both images are measured at the same canvas coordinates, so their widths must agree first.
    ASSERT_EQ(theirs.xres, ours.xres);
    EXPECT_LT(columnStep(&ours), 0.01);
    EXPECT_LT(columnStep(&theirs), 0.01);
    std::printf("overlap RMS against the scene: ours %.4f, enblend %.4f; largest column step: "
                "ours %.4f, enblend %.4f\n",
                overlapRms(&ours), overlapRms(&theirs), columnStep(&ours), columnStep(&theirs));
    PfreeImage(&ours);
    PfreeImage(&theirs);
}

// Our rendered panorama written as TIFF and OpenEXR opens in the libraries'
// own tools.
TEST_F(PanoRender, WrittenPanoramaOpensInTiffinfoAndExrheader)
{
    ASSERT_TRUE(bvtest::RequireTool("tiffinfo", "libtiff-tools"));
    ASSERT_TRUE(bvtest::RequireTool("exrheader", "openexr"));
    CropFile fa = {kA, true}, fb = {kB, true};
    PPanorama p;
    Build(&p, {fa, fb});
    _ImgStruct canvas;
    ASSERT_NO_FATAL_FAILURE(RenderFull(&p, &ICS_RGB709, &canvas));
    _ImgWriteBuf wb;
    // One write buffer serves both formats, so the two files hold the same pixels.
    ASSERT_TRUE(PsetWriteBuf(&wb, &canvas));
    std::string tif = dir.File("pano.tif"), exr = dir.File("pano.exr"), out;
    ASSERT_GT(TiffWriteImage(tif.c_str(), &wb), 0);
    ASSERT_GT(ExrWriteImage(exr.c_str(), &wb), 0);
    ASSERT_EQ(bvtest::RunTool({"tiffinfo", tif}, &out), 0);
    EXPECT_NE(out.find("Image Width: 390 Image Length: 192"), std::string::npos) << out;
    ASSERT_EQ(bvtest::RunTool({"exrheader", exr}, &out), 0);
    // OpenEXR gives a window by its first and last pixel, so 390 by 192 reads as (0 0) - (389
    // 191).
    EXPECT_NE(out.find("(0 0) - (389 191)"), std::string::npos) << out;
    PfreeImage(&canvas);
}

TEST_F(PanoRender, CancelReleasesTheCanvas)
{
    struct Case {
        // Refusing the first, a middle and the last report. Even at 100 percent, with the picture
        // finished, a refusal makes RenderPano fail and release the pixels. The trace differs in
        // one capital letter between the first stop and the later ones.
        int stopAt;
        const char* trace;
    } cases[] = {{0, "User cancelled Panorama builder"},
                 {50, "User cancelled panorama builder"},
                 {100, "User cancelled panorama builder"}};
    PPanorama p;
    Build(&p, {{kA}, {kB}});
    // Set after Build, so linking runs without reports and the first text recorded belongs to the
    // rendering.
    p.progress = recordProgress;
    for (const Case& c : cases) {
        gRec = Recorder();
        gRec.stopAt = c.stopAt;
        messages.Clear();
        int size[2];
        ASSERT_EQ(p.CheckPano(nullptr, size), nullptr);
        _ImgStruct canvas = {size[0], size[1], &ICS_sRGB, 0, nullptr, nullptr};
        EXPECT_FALSE(p.RenderPano(&canvas, nullptr)) << c.stopAt;
        EXPECT_EQ(canvas.img, nullptr);
        EXPECT_TRUE(messages.Has(DMCtrace, c.trace)) << messages.Dump();
    }
    // With nothing refused, the same panorama must still render in full after three cancelled
    // attempts.
    gRec = Recorder();
    _ImgStruct canvas;
    ASSERT_NO_FATAL_FAILURE(RenderFull(&p, &ICS_sRGB, &canvas));
    EXPECT_EQ(gRec.texts.front(), "Building Panorama");
    EXPECT_EQ(gRec.percents.back(), 100);
    PfreeImage(&canvas);
}

TEST_F(PanoRender, NarrowOverlapAtLowResolutionIsCrossFaded)
{
    PPanorama p;
    Build(&p, {{kA}, {kB}});
    _ImgStruct canvas;
    // The 90 shared columns shrink to about 11. The test asks for a picture with correct coverage
    // and sets no limit on the blend's error.
    RenderCheck rc = Render(&p, &ICS_sRGB, 0.125, &canvas); // 90 / 8 < 16
    ASSERT_NE(canvas.img, nullptr) << messages.Dump();
    EXPECT_EQ(rc.coverageWrong, 0);
    PfreeImage(&canvas);
}

// Two pictures of one scene in different sizes (512 and 256 square) joined
// by one point pair near the edges they share, as a person joins two
// halves of a sky: 28 columns overlap at full size, 7 at a quarter, and at
// a thirtieth the two merely touch. Every resolution builds.
TEST_F(PanoRender, DifferentSizesJoinedNearAnEdgeBuildAtEveryResolution)
{
    const Crop big = {0, 0, 512, 512}, small = {484, 124, 256, 256};
    // Build knows only the fixed anchors, so the member list that Render compares against is
    // filled here by hand, member 0 first.
    ms = {{Write("big", {big}), big}, {Write("small", {small}), small}};
    DBRecord a, b;
    PgrokFile(&a, ms[0].path.c_str());
    PgrokFile(&b, ms[1].path.c_str());
    PPanorama p;
    // The point is (496, 248) in the big picture and (12, 124) in the small one, 16 columns from
    // the big one's right edge and 12 from the small one's left.
    _ImgRect o = anchorAt(big, 496, 248), d = anchorAt(small, 496, 248);
    ASSERT_TRUE(p.LinkOrig(a, &o));
    ASSERT_TRUE(p.LinkDest(b, &d)) << messages.Dump();
    ASSERT_EQ(offsetOf(&p, 0, 1), offsetXY(484, 124));
    for (double s : {1.0, 0.5, 0.25}) {
        _ImgStruct canvas;
        RenderCheck rc = Render(&p, &ICS_sRGB, s, &canvas);
        ASSERT_NE(canvas.img, nullptr) << s << messages.Dump();
        EXPECT_LE(rc.worstSingle, 1) << s;
        EXPECT_LE(rc.overlapRms, 2) << s;
        EXPECT_EQ(rc.coverageWrong, 0) << s;
        PfreeImage(&canvas);
    }
    // The whole is 484 + 256 = 740 wide, so width 37 is a twentieth. There the small picture
    // starts at 24.2 and the big one ends at 25.6, rounded to 24 and 26.
    for (int width : {37, 22}) { // two columns overlap, then none
        messages.Clear();
        _ImgStruct canvas = {width, width, &ICS_sRGB, 0, nullptr, nullptr};
        ABitMap2 coverage;
        EXPECT_TRUE(p.RenderPano(&canvas, &coverage)) << width << messages.Dump();
        EXPECT_EQ(canvas.xres, width);
        PfreeImage(&canvas);
    }
}

// ---------------------------------------------------------------- progress

TEST_F(Pano, AlignmentProgressOnTallImagesAndCancel)
{
    const Crop ta = {0, 0, 400, 1150}, tb = {300, 10, 400, 1150};
    DBRecord a = Record("a", {ta}), b = Record("b", {tb});
    // Both rectangles surround one scene point: (340, 600) in ta is (40, 590) in tb, which starts
    // at (300, 10). They stay under the anchor limit with 30 of 400 columns and 80 of 1150 rows.
    _ImgRect o = {340 - 15, 340 + 15, 600 - 40, 600 + 40};
    _ImgRect d = {40 - 15, 40 + 15, 590 - 40, 590 + 40};
    PPanorama p;
    p.progress = recordProgress;
    // Refuses the first report of the alignment. The origin stays pending, so the LinkDest calls
    // below need no new LinkOrig.
    gRec.stopText = "Reading feature from";
    ASSERT_TRUE(p.LinkOrig(a, &o));
    EXPECT_FALSE(p.LinkDest(b, &d));
    EXPECT_EQ(p.PendingOrigin(), 0);
    gRec = Recorder();
    // 80 percent falls within the matching, which starts at 60, so this cancels after both
    // features have been read.
    gRec.stopAt = 80;
    EXPECT_FALSE(p.LinkDest(b, &d));
    EXPECT_EQ(p.PendingOrigin(), 0);
    gRec = Recorder();
    ASSERT_TRUE(p.LinkDest(b, &d));
    ASSERT_GE(gRec.texts.size(), 5u);
    EXPECT_EQ(gRec.texts[0], "Reading feature from '" + dir.File("a.tif") + "'");
    EXPECT_EQ(gRec.percents[0], 0);
    EXPECT_EQ(gRec.texts[1], "Reading feature from '" + dir.File("b.tif") + "'");
    EXPECT_EQ(gRec.percents[1], 30);
    EXPECT_EQ(gRec.texts[2], "Matching features");
    EXPECT_EQ(gRec.percents[2], 60);
    EXPECT_EQ(gRec.texts.back(), "Done");
    EXPECT_EQ(gRec.percents.back(), 100);
    // The report before the closing one is 99, so 100 appears together with "Done".
    EXPECT_EQ(gRec.percents[gRec.percents.size() - 2], 99);
    EXPECT_EQ(offsetOf(&p, 0, 1), offsetXY(300, 10));
    // Short images report nothing.
    DBRecord c = Record("c", {kA}), e = Record("e", {kB});
    PPanorama q;
    q.progress = recordProgress;
    gRec = Recorder();
    _ImgRect oc = anchorAt(kA, 300, 200), dc = anchorAt(kB, 300, 200);
    ASSERT_TRUE(q.LinkOrig(c, &oc));
    ASSERT_TRUE(q.LinkDest(e, &dc));
    EXPECT_TRUE(gRec.texts.empty());
}

} // namespace

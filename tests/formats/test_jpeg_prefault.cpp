// Whole reads whose frame is faulted in on a thread of its own give the
// bytes, the outcome and the generator's state of the same read on the
// calling thread alone, and of the picture read row band by row band, for
// every layout, for cut and damaged files and for JPEG-HDR read as floats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "idct_widths.h"
#include "jh_testutil.h"
#include "jpeg_testutil.h"
#include "jpegprefault.h"
#include "jrandom.h"
#include "readjpeg.h"
#include "support/tempfile.h"

namespace {

const unsigned SEED = 977;
// A frame of a few megabytes, so that the helper takes it; neither side a
// multiple of 8 (WIDE is).
const int W = 1283, H = 1021, WIDE = 1280;

enum Layout { L420, L444, PROG, RESTART, HDR };

std::vector<unsigned char> picture(int comps, int w = W)
{
    std::vector<unsigned char> px(static_cast<size_t>(w) * H * comps);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < comps; c++) {
                float v = 60 + 120.f * x / W + 40 * std::sin(y * 0.03f + c) + 20 * std::sin(x * 0.8f + y * 0.5f);
                if ((x / 29 + y / 17) % 4 == 0)
                    v += 50;
                px[(static_cast<size_t>(y) * w + x) * comps + c] =
                    static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
    return px;
}

void no_setup(j_compress_ptr) {}
void h1v1(j_compress_ptr ci) { ci->comp_info[0].h_samp_factor = ci->comp_info[0].v_samp_factor = 1; }
void restarts(j_compress_ptr ci) { ci->restart_in_rows = 3; }

std::string make_file(Layout layout, bool grey, int w)
{
    const int comps = grey ? 1 : 3;
    void (*const setups[])(j_compress_ptr) = {no_setup, h1v1, jpeg_simple_progression, restarts};
    return jt::make_jpeg(picture(comps, w), w, H, comps, 85, JCS_RGB, {}, setups[layout]);
}

std::string hdr_file()
{
    std::vector<float> px(static_cast<size_t>(W) * H * 3);
    std::vector<unsigned char> b = picture(3);
    for (size_t i = 0; i < px.size(); i++)
        px[i] = 1e-2f * std::pow(1e4f, static_cast<float>(i % (3 * W)) / (3 * W)) * (b[i] + 0.5f) / 64.f;
    jh::Written wr = jh::write_hdr(px, W, H, 80);
    return wr.ok ? wr.bytes : std::string();
}

struct Outcome {
    int code = -1;
    std::vector<unsigned char> px;
    int next_draw = 0; // the generator's next number after the read
};

// The whole picture in `cs`, in one request into a fresh frame, or row
// band by row band; a failed band ends the read.
Outcome read_whole(const std::string& path, const _ImgColorSpace& cs, bool bands)
{
    jr_srand(SEED);
    Outcome o;
    _ImgReader* r = JRopen(path.c_str());
    if (r == nullptr)
        return o;
    const size_t rowbytes = static_cast<size_t>(r->xres) * ImgPixelSize(&cs);
    const int h = r->yres;
    unsigned char* frame = static_cast<unsigned char*>(malloc(rowbytes * h));
    for (int y = 0; y < (bands ? h : 1); y++) {
        _ImgReadBuf rb;
        rb.cs = cs;
        rb.rect = bands ? _ImgRect{0, r->xres, y, y + 1} : _ImgRect{0, r->xres, 0, h};
        rb.subsample = 1;
        rb.buf = frame + (bands ? y * rowbytes : 0);
        unsigned char* want = rb.buf;
        o.code = JRreadRec(r, &rb);
        if (rb.buf != want) {
            free(rb.buf);
            o.code = -2;
        }
        if (o.code != 0)
            break;
    }
    o.px.assign(frame, frame + rowbytes * h);
    free(frame);
    JRclose(r);
    o.next_draw = jr_rand();
    return o;
}

struct Case {
    const char* name;
    Layout layout;
    bool grey;
    bool cut; // the file's second half lost
    bool damage; // bytes inside the scan overwritten
    int w = W;
};

const Case CASES[] = {
    {"baseline 4:2:0", L420, false, false, false},
    {"4:4:4", L444, false, false, false},
    {"progressive", PROG, false, false, false},
    {"restart intervals", RESTART, false, false, false},
    {"grey", L420, true, false, false},
    {"grey progressive", PROG, true, false, false},
    {"grey restart intervals", RESTART, true, false, false},
    {"cut in the middle", L420, false, true, false},
    {"progressive cut in its scans", PROG, false, true, false},
    {"grey cut", L420, true, true, false},
    {"grey progressive cut", PROG, true, true, false},
    {"damaged scan", L420, false, false, true},
    {"damaged restart intervals", RESTART, false, false, true},
    {"grey damaged", L420, true, false, true},
    {"grey damaged restart intervals", RESTART, true, false, true},
    {"grey, whole blocks across", L420, true, false, false, WIDE},
    {"grey progressive, whole blocks across", PROG, true, false, false, WIDE},
    {"grey cut, whole blocks across", L420, true, true, false, WIDE},
    {"JPEG-HDR as floats", HDR, false, false, false},
};

std::string shaped(const Case& c)
{
    std::string bytes = c.layout == HDR ? hdr_file() : make_file(c.layout, c.grey, c.w);
    if (bytes.empty())
        return bytes;
    if (c.cut)
        bytes.resize(bytes.size() / 2);
    if (c.damage)
        for (size_t at = bytes.size() / 3; at < bytes.size() / 3 + 40; at += 7)
            bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
    return bytes;
}

_ImgColorSpace space_of(const Case& c)
{
    _ImgColorSpace cs = c.grey ? ICS_Y8 : ICS_sRGB;
    if (c.layout == HDR) {
        cs = ICS_RGB709;
        cs.dtype = IDTfloat;
    }
    return cs;
}

TEST(JpegPrefault, HelpersEqualOneThreadAndRowBands)
{
    AtEachIdctWidth([&](bool) {
        for (const Case& c : CASES) {
            SCOPED_TRACE(c.name);
            bvtest::TempFile f(".jpg", shaped(c));
            ASSERT_FALSE(f.path().empty());
            const _ImgColorSpace cs = space_of(c);
            const bool was = jpeg_read_helpers(true);
            Outcome helped = read_whole(f.path(), cs, false);
            jpeg_read_helpers(false);
            Outcome alone = read_whole(f.path(), cs, false);
            jpeg_read_helpers(was);
            EXPECT_EQ(helped.code, c.cut ? IREtruncated : 0);
            EXPECT_EQ(helped.code, alone.code);
            EXPECT_TRUE(helped.px == alone.px);
            EXPECT_EQ(helped.next_draw, alone.next_draw);
            if (!c.cut) {
                // the row bands never take the helper
                Outcome bands = read_whole(f.path(), cs, true);
                EXPECT_EQ(bands.code, 0);
                EXPECT_TRUE(helped.px == bands.px);
                EXPECT_EQ(helped.next_draw, bands.next_draw);
            }
        }
    });
}

TEST(JpegPrefault, HdrReadsOnTwoThreadsEqualOneThread)
{
    // Both threads start on tables that no read has built yet.
    bvtest::TempFile f(".jpg", hdr_file());
    ASSERT_FALSE(f.path().empty());
    _ImgColorSpace cs = ICS_RGB709;
    cs.dtype = IDTfloat;
    Outcome a, b;
    std::thread ta([&] { a = read_whole(f.path(), cs, false); });
    std::thread tb([&] { b = read_whole(f.path(), cs, false); });
    ta.join();
    tb.join();
    Outcome one = read_whole(f.path(), cs, false);
    EXPECT_EQ(one.code, 0);
    EXPECT_TRUE(a.px == one.px);
    EXPECT_TRUE(b.px == one.px);
}

TEST(JpegPrefault, KeepsTheFramesBytes)
{
    // A reused frame: populating must not touch what it holds. Inline, so
    // that every page is done before the check.
    const size_t size = (8u << 20) + 123;
    std::vector<unsigned char> frame(size);
    for (size_t i = 0; i < size; i++)
        frame[i] = static_cast<unsigned char>(i * 131 + 7);
    const std::vector<unsigned char> copy = frame;
    const bool was = jpeg_read_helpers(false);
    FramePrefault p;
    p.Start(frame.data() + 1, size - 1);
    p.Stop();
    jpeg_read_helpers(was);
    EXPECT_TRUE(frame == copy);
}

} // namespace

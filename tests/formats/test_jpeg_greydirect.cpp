// Grey pictures whose rows are whole blocks wide, read whole in one
// request, are decoded straight into the caller's frame. Their samples,
// outcome and the generator's state equal those of the same picture read
// row band by row band through libjpeg's scanlines, and the reader goes
// on as before after such a read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "idct_widths.h"
#include "jpeg_testutil.h"
#include "jrandom.h"
#include "readjpeg.h"
#include "support/tempfile.h"

namespace {

const unsigned SEED = 3301;

std::vector<unsigned char> picture(int w, int h)
{
    std::vector<unsigned char> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            float v = 70 + 100.f * x / w + 40 * std::sin(y * 0.05f) + 25 * std::sin(x * 0.9f + y * 0.3f);
            px[static_cast<size_t>(y) * w + x] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    return px;
}

void no_setup(j_compress_ptr) {}
void restarts(j_compress_ptr ci) { ci->restart_in_rows = 2; }
// A grey component sampled 2x2: not decoded straight (its block rows are
// twice as tall).
void sampled_2x2(j_compress_ptr ci) { ci->comp_info[0].h_samp_factor = ci->comp_info[0].v_samp_factor = 2; }

struct Case {
    const char* name;
    int w, h, sub;
    void (*setup)(j_compress_ptr);
    size_t cut; // bytes kept, 0 for all
};

const Case CASES[] = {
    {"baseline", 512, 389, 1, no_setup, 0},
    {"one block row", 64, 8, 1, no_setup, 0},
    {"less than a block row", 64, 5, 1, no_setup, 0},
    {"progressive", 512, 389, 1, jpeg_simple_progression, 0},
    {"restart intervals", 512, 389, 1, restarts, 0},
    {"at 1/2", 512, 390, 2, no_setup, 0},
    {"at 1/4", 512, 388, 4, no_setup, 0},
    {"at 1/8", 512, 384, 8, no_setup, 0},
    {"cut", 512, 389, 1, no_setup, 9000},
    {"progressive cut", 512, 389, 1, jpeg_simple_progression, 9000},
    {"sampled 2x2", 512, 389, 1, sampled_2x2, 0},
};

struct Outcome {
    std::vector<int> codes;
    std::vector<unsigned char> px;
    int next_draw = 0;
};

// The picture at 1/sub in one request or in row bands of one row, both
// into the caller's buffer (bands go on past a cut, as a renderer does);
// `again` reads it once more on the same reader afterwards (from the top:
// decoding restarts), the generator seeded alike.
Outcome read(const std::string& path, int sub, bool bands, bool again = false)
{
    Outcome o;
    _ImgReader* r = JRopen(path.c_str());
    if (r == nullptr)
        return o;
    const int ow = r->xres / sub, oh = r->yres / sub;
    for (int pass = 0; pass < (again ? 2 : 1); pass++) {
        jr_srand(SEED);
        int first = 0;
        o.px.assign(static_cast<size_t>(ow) * oh, 0x5a);
        for (int y = 0; y < (bands ? oh : 1); y++) {
            _ImgReadBuf rb;
            rb.cs = ICS_Y8;
            rb.rect = bands ? _ImgRect{0, ow * sub, y * sub, y * sub + sub} : _ImgRect{0, ow * sub, 0, oh * sub};
            rb.subsample = sub;
            rb.buf = o.px.data() + (bands ? static_cast<size_t>(y) * ow : 0);
            unsigned char* want = rb.buf;
            int code = JRreadRec(r, &rb);
            if (rb.buf != want) {
                free(rb.buf);
                code = -2;
            }
            if (first == 0)
                first = code;
            if (code != 0 && code != IREtruncated)
                break;
        }
        o.codes.push_back(first);
    }
    JRclose(r);
    o.next_draw = jr_rand();
    return o;
}

std::string file_for(const Case& c)
{
    std::string bytes = jt::make_jpeg(picture(c.w, c.h), c.w, c.h, 1, 85, JCS_GRAYSCALE, {}, c.setup);
    if (c.cut != 0 && c.cut < bytes.size())
        bytes.resize(c.cut);
    return bytes;
}

_ImgReader* open_seeded(const std::string& path)
{
    jr_srand(SEED);
    return JRopen(path.c_str());
}

// The whole picture at full size as grey, into buf.
_ImgReadBuf whole_grey(const _ImgReader* r, unsigned char* buf)
{
    _ImgReadBuf rb;
    rb.cs = ICS_Y8;
    rb.rect = _ImgRect{0, r->xres, 0, r->yres};
    rb.subsample = 1;
    rb.buf = buf;
    return rb;
}

TEST(JpegGreyDirect, WholeReadEqualsRowBands)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        bvtest::TempFile f(".jpg", file_for(c));
        ASSERT_FALSE(f.path().empty());
        const Outcome whole = read(f.path(), c.sub, false);
        const Outcome bands = read(f.path(), c.sub, true);
        ASSERT_EQ(whole.codes.size(), 1u);
        EXPECT_EQ(whole.codes[0], c.cut != 0 ? IREtruncated : 0);
        EXPECT_EQ(bands.codes, whole.codes);
        EXPECT_TRUE(whole.px == bands.px);
        EXPECT_EQ(whole.next_draw, bands.next_draw);
    }
}

TEST(JpegGreyDirect, SecondWholeReadOnTheSameReaderEqualsTheFirst)
{
    const Case c = CASES[0];
    bvtest::TempFile f(".jpg", file_for(c));
    ASSERT_FALSE(f.path().empty());
    const Outcome once = read(f.path(), 1, false);
    const Outcome twice = read(f.path(), 1, false, true);
    ASSERT_EQ(twice.codes.size(), 2u);
    EXPECT_EQ(twice.codes[1], 0);
    EXPECT_TRUE(twice.px == once.px);
    EXPECT_EQ(twice.next_draw, once.next_draw);
}

TEST(JpegGreyDirect, RowBandsAfterAWholeReadRestartDecoding)
{
    bvtest::TempFile f(".jpg", file_for(CASES[0]));
    ASSERT_FALSE(f.path().empty());
    const Outcome expect = read(f.path(), 1, true);
    _ImgReader* r = open_seeded(f.path());
    ASSERT_NE(r, nullptr);
    std::vector<unsigned char> frame(static_cast<size_t>(r->xres) * r->yres);
    _ImgReadBuf rb = whole_grey(r, frame.data());
    EXPECT_EQ(JRreadRec(r, &rb), 0);
    jr_srand(SEED);
    std::vector<unsigned char> rows(frame.size());
    for (int y = 0; y < r->yres; y++) {
        _ImgReadBuf band;
        band.cs = ICS_Y8;
        band.rect = _ImgRect{0, r->xres, y, y + 1};
        band.subsample = 1;
        band.buf = rows.data() + static_cast<size_t>(y) * r->xres;
        ASSERT_EQ(JRreadRec(r, &band), 0) << y;
    }
    JRclose(r);
    EXPECT_TRUE(rows == expect.px);
}

TEST(JpegGreyDirect, ReaderMadeBufferHoldsOneRowBand)
{
    // without a buffer of the caller's, the reader answers with one band of
    // its own, as before
    bvtest::TempFile f(".jpg", file_for(CASES[0]));
    ASSERT_FALSE(f.path().empty());
    const Outcome expect = read(f.path(), 1, true);
    _ImgReader* r = open_seeded(f.path());
    ASSERT_NE(r, nullptr);
    _ImgReadBuf rb = whole_grey(r, nullptr);
    EXPECT_EQ(JRreadRec(r, &rb), 0);
    ASSERT_NE(rb.buf, nullptr);
    EXPECT_EQ(rb.rect.ybottom - rb.rect.ytop, 1);
    EXPECT_TRUE(std::equal(rb.buf, rb.buf + r->xres, expect.px.begin()));
    free(rb.buf);
    JRclose(r);
}

} // namespace

TEST(JpegGreyDirect, FrameAtAnyByteOffsetReadsTheSame)
{
    // An image's pixels need not start on an eight-byte boundary (they sit
    // behind the image's header in its block), so the block stores make no
    // alignment promise; the sanitizer build aborts on one that does.
    bvtest::TempFile f(".jpg", file_for(CASES[0]));
    ASSERT_FALSE(f.path().empty());
    AtEachIdctWidth([&](bool) {
        std::vector<unsigned char> first;
        for (size_t offset = 0; offset < 8; offset++) {
            SCOPED_TRACE(offset);
            _ImgReader* r = open_seeded(f.path());
            ASSERT_NE(r, nullptr);
            const size_t size = static_cast<size_t>(r->xres) * r->yres;
            std::vector<double> block(size / sizeof(double) + 2); // eight-byte aligned
            unsigned char* frame = reinterpret_cast<unsigned char*>(block.data()) + offset;
            _ImgReadBuf rb = whole_grey(r, frame);
            EXPECT_EQ(JRreadRec(r, &rb), 0);
            EXPECT_EQ(rb.buf, frame);
            JRclose(r);
            if (first.empty())
                first.assign(frame, frame + size);
            EXPECT_TRUE(std::equal(frame, frame + size, first.begin()));
        }
    });
}

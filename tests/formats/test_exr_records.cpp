// OpenEXR files of every compression and layout, read as the viewer reads
// a high dynamic range picture: record after record through the reader
// protocol, with the buffer kept from record to record and with a fresh one
// for each.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "precords.h"
#include "rad_test_util.h"
#include "readexr.h"
#include "support/exrcases.h"
#include "support/tempfile.h"
#include "support/tools.h"

namespace {

using exrcases::Case;

struct Picture {
    int w = 0, h = 0;
    std::vector<float> rgb;         // delivered samples, top row first
    std::vector<int> times;         // how often each pixel came
    std::string problem;            // the first thing that went wrong
};

// Copies one delivered record into the picture and counts its pixels.
void Place(Picture* p, const _ImgReadBuf& rb)
{
    const _ImgRect& q = rb.rect;
    if (rb.cs.dtype != IDTfloat || rb.cs.format != IPFrgb || q.xleft < 0 || q.ytop < 0 ||
        q.xright > p->w || q.ybottom > p->h) {
        if (p->problem.empty())
            p->problem = "unexpected record";
        return;
    }
    const float* src = reinterpret_cast<const float*>(rb.buf);
    const int rw = q.xright - q.xleft;
    for (int y = q.ytop; y < q.ybottom; y++)
        for (int x = q.xleft; x < q.xright; x++) {
            const size_t at = (size_t)y * p->w + x;
            p->times[at]++;
            std::memcpy(&p->rgb[3 * at], src + 3 * ((size_t)(y - q.ytop) * rw + (x - q.xleft)),
                        3 * sizeof(float));
        }
}

Picture Start(const _ImgReader* r)
{
    Picture p;
    p.w = r->xres;
    p.h = r->yres;
    p.rgb.assign((size_t)3 * p.w * p.h, NAN);
    p.times.assign((size_t)p.w * p.h, 0);
    return p;
}

// The viewer's walk: one buffer, kept while the next record fits it.
Picture ReadKept(_ImgReader* r)
{
    Picture p = Start(r);
    ImgRecordWalk walk;
    PstartRecords(&walk, r);
    int got;
    while ((got = PnextRecord(&walk)) > 0)
        Place(&p, walk.rb);
    PendRecords(&walk);
    if (got < 0)
        p.problem = r->errmsg;
    return p;
}

// The protocol bare: each record asked for without a buffer.
Picture ReadFresh(_ImgReader* r)
{
    Picture p = Start(r);
    _ImgRect next = r->firstrec;
    for (int n = 0; next.ytop < next.ybottom && n <= r->yres; n++) {
        _ImgReadBuf rb = {r->cs, next, 1, nullptr};
        if (ERreadRec(r, &rb) != 0) {
            p.problem = r->errmsg;
            free(rb.buf);
            break;
        }
        Place(&p, rb);
        free(rb.buf);
        next = r->nextrec;
    }
    return p;
}

// What the reader must deliver for a stored pixel: colour un-premultiplied.
void Expected(const Imf::Rgba& px, float out[3])
{
    const float a = px.a;
    const float k = a != 0 ? 1.f / a : 1.f;
    out[0] = px.r * k;
    out[1] = px.g * k;
    out[2] = px.b * k;
}

// Every pixel once, equal to the library's decoding of the file.
void ExpectSame(const Picture& p, const std::vector<Imf::Rgba>& decoded, const std::string& what)
{
    ASSERT_TRUE(p.problem.empty()) << what << ": " << p.problem;
    for (size_t i = 0; i < p.times.size(); i++)
        ASSERT_EQ(p.times[i], 1) << what << ": row " << i / p.w << " column " << i % p.w;
    for (size_t i = 0; i < decoded.size(); i++) {
        float want[3];
        Expected(decoded[i], want);
        for (int c = 0; c < 3; c++)
            ASSERT_EQ(p.rgb[3 * i + c], want[c])
                << what << ": row " << i / p.w << " column " << i % p.w << " channel " << c;
    }
}

// The library's decoding against what was written: equal halves for the
// lossless codings, near for the lossy ones.
void ExpectDecodedAsWritten(Imf::Compression c, const Case& k,
                            const std::vector<Imf::Rgba>& decoded, const std::string& what)
{
    const std::vector<Imf::Rgba> written = exrcases::Pixels(k);
    ASSERT_EQ(decoded.size(), written.size()) << what;
    double worst = 0;
    for (size_t i = 0; i < written.size(); i++) {
        const half* d = &decoded[i].r;
        const half* w = &written[i].r;
        for (int ch = 0; ch < (k.alpha ? 4 : 3); ch++) {
            if (!exrcases::Lossy(c)) {
                ASSERT_EQ(d[ch].bits(), w[ch].bits()) << what << " sample " << i;
                continue;
            }
            const double err = std::fabs((double)d[ch] - (double)w[ch]) / (0.1 + std::fabs((double)w[ch]));
            worst = std::max(worst, err);
        }
    }
    EXPECT_LT(worst, 0.05) << what;
}

class ExrRecords : public ::testing::Test {
protected:
    bvtest::TempDir tmp;
};

TEST_F(ExrRecords, EveryRowOnceInEveryCompressionAndLayout)
{
    int n = 0;
    for (Imf::Compression c : exrcases::Compressions())
        for (const Case& k : exrcases::Layouts()) {
            const std::string what = exrcases::Describe(c, k);
            const std::string path = tmp.path() + "/c" + std::to_string(n++) + ".exr";
            exrcases::Write(path, c, k);
            const std::vector<Imf::Rgba> decoded = exrcases::Decode(path);
            ExpectDecodedAsWritten(c, k, decoded, what);
            for (bool kept : {true, false}) {
                _ImgReader* r = ERopen(path.c_str());
                ASSERT_NE(r, nullptr) << what;
                ASSERT_EQ(r->errcode, 0) << what << ": " << r->errmsg;
                ASSERT_EQ(r->xres, k.w);
                ASSERT_EQ(r->yres, k.h);
                const Picture p = kept ? ReadKept(r) : ReadFresh(r);
                ERclose(r);
                ExpectSame(p, decoded, what + (kept ? ", buffer kept" : ", fresh buffers"));
                if (HasFatalFailure())
                    return;
            }
        }
}

// A read without a buffer gives the record the reader read, and the next
// record starts where that one ended, in either line order.
TEST_F(ExrRecords, ReaderAllocatesTheWholeStripAndMovesOnFromIt)
{
    struct Row {
        Imf::Compression comp;
        Imf::LineOrder order;
        _ImgRect ask;  // with no buffer
        _ImgRect got;  // the record delivered
        _ImgRect next; // then nextrec
    } rows[] = {
        // 16-row strips of 33 rows: 0-16, 16-32, 32-33 from the top
        {Imf::ZIP_COMPRESSION, Imf::INCREASING_Y, {0, 17, 0, 16}, {0, 17, 0, 16}, {0, 17, 16, 32}},
        {Imf::ZIP_COMPRESSION, Imf::INCREASING_Y, {3, 5, 20, 33}, {0, 17, 20, 32}, {0, 17, 32, 33}},
        {Imf::ZIP_COMPRESSION, Imf::INCREASING_Y, {0, 17, 32, 33}, {0, 17, 32, 33}, {0, 17, 33, 33}},
        // counted from the bottom: 17-33, 1-17, 0-1
        {Imf::ZIP_COMPRESSION, Imf::DECREASING_Y, {0, 17, 17, 33}, {0, 17, 17, 33}, {0, 17, 1, 17}},
        {Imf::ZIP_COMPRESSION, Imf::DECREASING_Y, {0, 17, 0, 10}, {0, 17, 1, 10}, {0, 17, 0, 1}},
        {Imf::ZIP_COMPRESSION, Imf::DECREASING_Y, {0, 17, 0, 1}, {0, 17, 0, 1}, {0, 17, 0, 0}},
        // one-row records
        {Imf::PIZ_COMPRESSION, Imf::INCREASING_Y, {2, 5, 3, 6}, {0, 17, 3, 4}, {0, 17, 4, 5}},
        {Imf::PIZ_COMPRESSION, Imf::DECREASING_Y, {2, 5, 3, 6}, {0, 17, 5, 6}, {0, 17, 4, 5}},
    };
    const Case k = {17, 33, false, Imf::INCREASING_Y, 0, 0};
    for (const Row& row : rows) {
        Case c = k;
        c.order = row.order;
        const std::string what = exrcases::Describe(row.comp, c) + " asked rows " +
                                 std::to_string(row.ask.ytop) + "-" + std::to_string(row.ask.ybottom);
        const std::string path = tmp.path() + "/s.exr";
        exrcases::Write(path, row.comp, c);
        _ImgReader* r = ERopen(path.c_str());
        ASSERT_NE(r, nullptr);
        _ImgReadBuf rb = {r->cs, row.ask, 1, nullptr};
        ASSERT_EQ(ERreadRec(r, &rb), 0) << what << ": " << r->errmsg;
        EXPECT_EQ(std::memcmp(&rb.rect, &row.got, sizeof row.got), 0)
            << what << ": got " << rb.rect.xleft << "," << rb.rect.xright << " " << rb.rect.ytop
            << "-" << rb.rect.ybottom;
        EXPECT_EQ(std::memcmp(&r->nextrec, &row.next, sizeof row.next), 0)
            << what << ": next " << r->nextrec.ytop << "-" << r->nextrec.ybottom;
        // the last delivered row holds that row's pixels
        const std::vector<Imf::Rgba> written = exrcases::Pixels(c);
        const int last = rb.rect.ybottom - 1;
        const float* px = reinterpret_cast<const float*>(rb.buf) +
                          (size_t)3 * 17 * (last - rb.rect.ytop) + 3 * 16;
        EXPECT_EQ(px[1], (float)written[(size_t)last * 17 + 16].g) << what;
        free(rb.buf);
        ERclose(r);
    }
}

// Rows read one by one from the top of a bottom-to-top file whose last
// strip is short come from their own strip, not from the one read before.
TEST_F(ExrRecords, RowsOfAShortBottomUpStripReadSingly)
{
    const Case k = {17, 33, false, Imf::DECREASING_Y, 0, 0};
    const std::string path = tmp.path() + "/d.exr";
    exrcases::Write(path, Imf::ZIP_COMPRESSION, k);
    const std::vector<Imf::Rgba> written = exrcases::Pixels(k);
    _ImgReader* r = ERopen(path.c_str());
    ASSERT_NE(r, nullptr);
    std::vector<float> f(17 * 3);
    for (int y : {16, 0, 1, 2, 15, 16}) {
        _ImgReadBuf one = {r->cs, {0, 17, y, y + 1}, 1, reinterpret_cast<uchar*>(f.data())};
        ASSERT_EQ(ERreadRec(r, &one), 0);
        EXPECT_EQ(f[3 * 5 + 1], (float)written[(size_t)y * 17 + 5].g) << "row " << y;
    }
    ERclose(r);
}

// A ZIP file that pfstools wrote, in the sizes that brought the program
// down, reads whole.
TEST_F(ExrRecords, ZipFilesWrittenByPfstools)
{
    ASSERT_TRUE(bvtest::RequireTool("pfsoutexr", "pfstools"));
    for (const auto& size : {std::pair<int, int>{17, 33}, {600, 400}}) {
        const radtest::FloatImage src = radtest::pattern(size.first, size.second);
        const std::string pfm = tmp.path() + "/p.pfm", exr = tmp.path() + "/p.exr";
        ASSERT_TRUE(radtest::writePFM(pfm, src));
        // the paths go to the shell as arguments, never as script text
        ASSERT_EQ(bvtest::RunTool({"sh", "-c", "pfsin \"$1\" | pfsoutexr --compression ZIP \"$2\"",
                                   "sh", pfm, exr}),
                  0);
        _ImgReader* r = ERopen(exr.c_str());
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->errcode, 0) << r->errmsg;
        EXPECT_STREQ(r->description, "ZIP RGB");
        const Picture p = ReadKept(r);
        ERclose(r);
        ExpectSame(p, exrcases::Decode(exr), "pfstools");
        double worst = 0;
        for (size_t i = 0; i < src.px.size(); i++)
            worst = std::max(worst, std::fabs(p.rgb[i] - src.px[i]) / (1e-3 + std::fabs(src.px[i])));
        EXPECT_LT(worst, 5e-3);
    }
}

} // namespace

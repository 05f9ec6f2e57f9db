// Row-by-row reads served by workers decoding bands ahead against the same
// reads decoded serially: after every request the rows, the outcome and
// message, and the calling thread's generator must be the serial ones,
// whatever the sampling, size, band height or worker count, and whether
// the caller reads on, stops, goes back, jumps ahead or draws numbers of
// its own in between.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "jpeg_testutil.h"
#include "jpegbands.h"
#include "jrandom.h"
#include "readjpeg.h"
#include "support/bandsettings.h"
#include "support/tempfile.h"

namespace {

const unsigned SEED = 7121;

// A zero h_samp does two things: make() builds a one-component picture, and setup() leaves the
// sampling factors alone.
struct Kind {
    const char* name;
    int h_samp, v_samp; // of the first component; 0 for grey
    int w, h;
    int restart_rows;
};

// setup() receives only the compressor, so make() hands it the Kind through this pointer. It is
// set anew on each call and must point to a live Kind until make_jpeg returns.
const Kind* current = nullptr;

void setup(j_compress_ptr ci)
{
    if (current->h_samp > 0) {
        ci->comp_info[0].h_samp_factor = current->h_samp;
        ci->comp_info[0].v_samp_factor = current->v_samp;
    }
    // Zero writes no restart markers.
    ci->restart_in_rows = current->restart_rows;
}

enum Damage { NONE, CUT, CORRUPT };

std::string make(const Kind& k, Damage d)
{
    current = &k;
    const int comps = k.h_samp == 0 ? 1 : 3;
    std::string bytes = jt::make_jpeg(jt::textured(k.w, k.h, comps), k.w, k.h, comps, 88, JCS_RGB, {}, setup);
    // Keeps the first two thirds of the file, so the end of the scan and the end marker are gone.
    if (d == CUT)
        bytes.resize(bytes.size() * 2 / 3);
    // Changes 10 bytes, every third one over a stretch of 30. XOR with a nonzero value is sure to
    // alter each of them, and the file keeps its length.
    if (d == CORRUPT)
        for (size_t at = bytes.size() * 2 / 3; at < bytes.size() * 2 / 3 + 30; at += 3)
            bytes[at] = static_cast<char>(bytes[at] ^ 0x3c);
    return bytes;
}

// One request: rows [from, to) of the full width.
struct Ask {
    int from, to;
    bool draw_after; // the caller draws a number of its own after it
};

struct Step {
    int code;
    std::string message;
    std::vector<unsigned char> rows;
    int next[3]; // the generator's next draws, read from a copy
};

void snapshot(Step& s)
{
    // Drawing from the copy leaves the real generator where the reader left it, so taking a
    // snapshot cannot disturb the next request.
    JrState g = jr_state();
    for (int& n : s.next)
        n = jr_next(g);
}

// The requests in order, then a close; the last step is the close's.
std::vector<Step> run(const std::string& path, bool grey, const std::vector<Ask>& asks)
{
    jr_srand(SEED);
    std::vector<Step> steps;
    _ImgReader* r = JRopen(path.c_str());
    if (r == nullptr)
        return steps;
    const _ImgColorSpace cs = grey ? ICS_Y8 : ICS_sRGB;
    const size_t rowbytes = static_cast<size_t>(r->xres) * ImgPixelSize(&cs);
    for (const Ask& a : asks) {
        Step s;
        // Both runs start from the same fill, so bytes that a failed request leaves unwritten
        // compare equal, while bytes written by only one of the runs can show up.
        s.rows.assign(rowbytes * (a.to - a.from), 0x5c);
        _ImgReadBuf rb;
        rb.cs = cs;
        rb.rect = _ImgRect{0, r->xres, a.from, a.to};
        rb.subsample = 1;
        rb.buf = s.rows.data();
        s.code = JRreadRec(r, &rb);
        s.message = s.code != 0 ? r->errmsg : "";
        // A buffer put in by the reader is freed here and marked with a code of its own; the
        // step's rows then keep their fill.
        if (rb.buf != s.rows.data()) {
            free(rb.buf);
            s.code = -2;
        }
        snapshot(s);
        steps.push_back(s);
        // Comes after the snapshot, so the step records the reader's generator and the caller's
        // own draw first shows in the step after it.
        if (a.draw_after)
            jr_rand();
    }
    JRclose(r);
    // Closing gets its own step because a reader stopped part way may have to settle the generator
    // only then. Its message and rows stay empty.
    Step closed;
    closed.code = 0;
    snapshot(closed);
    steps.push_back(closed);
    return steps;
}

std::vector<Step> serial(const std::string& path, bool grey, const std::vector<Ask>& asks)
{
    // With 0 workers the rows are decoded serially. The call returns the former setting, which is
    // put back so that the reference read leaves no trace in the test's settings.
    const int was = jpeg_bands_workers(0);
    std::vector<Step> steps = run(path, grey, asks);
    jpeg_bands_workers(was);
    return steps;
}

void expect_same(const std::vector<Step>& got, const std::vector<Step>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(got[i].code, want[i].code);
        EXPECT_EQ(got[i].message, want[i].message);
        // Compared as a bool, so a mismatch does not print whole rows of bytes.
        EXPECT_TRUE(got[i].rows == want[i].rows);
        // Stops at the first generator that differs, since the steps after it would most likely
        // differ too and bury the cause.
        for (int k = 0; k < 3; k++)
            ASSERT_EQ(got[i].next[k], want[i].next[k]);
    }
}

std::vector<Ask> rows_in_order(int from, int to, int per_ask = 1)
{
    std::vector<Ask> asks;
    // The last request is cut short at `to`: 181 rows taken 17 at a time end with [170, 181),
    // which is 11 rows.
    for (int y = from; y < to; y += per_ask)
        asks.push_back({y, std::min(to, y + per_ask), false});
    return asks;
}

class JpegRowBands : public ::testing::Test {
protected:
    bvtest::BandSettings settings;
};

// The tests below pick entries by index (0, 2, 5 and 6), so new kinds belong at the end. 192 x 160
// is a whole number of 16 x 16 MCUs, while 213 x 181 leaves 5 samples over both ways.
const Kind KINDS[] = {
    {"4:2:0", 2, 2, 213, 181, 0},
    {"4:2:0, whole blocks", 2, 2, 192, 160, 0},
    {"4:2:2", 2, 1, 187, 139, 0},
    {"4:4:0", 1, 2, 139, 187, 0},
    {"4:4:4", 1, 1, 171, 123, 0},
    {"grey", 0, 0, 203, 171, 0},
    {"4:2:0 with restart intervals", 2, 2, 213, 181, 2},
    {"grey with restart intervals", 0, 0, 203, 171, 3},
};

// Each row's generator after it shows how many block rows the serial
// decode has transformed then (one ahead for upsampling context): the
// workers must leave exactly that.
TEST_F(JpegRowBands, EveryRowAndGeneratorSameAsSerial)
{
    for (const Kind& k : KINDS) {
        bvtest::TempFile file(".jpg", make(k, NONE));
        for (bool grey_out : {false, true}) {
            // Of the colour files only those with 2 x 2 luma are also read as grey; 4:2:2, 4:4:0
            // and 4:4:4 are skipped.
            if (grey_out && k.h_samp != 0 && k.h_samp * k.v_samp != 4)
                continue;
            const bool grey = grey_out || k.h_samp == 0;
            const std::vector<Ask> asks = rows_in_order(0, k.h);
            const std::vector<Step> want = serial(file.path(), grey, asks);
            // The reference must succeed, or two reads failing alike would pass.
            ASSERT_EQ(want.front().code, 0) << k.name;
            // 24 is not a multiple of the 16-row MCUs of 4:2:0, unlike 16.
            for (int band : {0, 16, 24}) {
                for (int n : {1, 2, 5}) {
                    SCOPED_TRACE(std::string(k.name) + (grey_out ? " as grey" : "") + ", bands of " +
                                 std::to_string(band) + ", " + std::to_string(n) + " workers");
                    jpeg_bands_rows(band);
                    jpeg_bands_workers(n);
                    const uint64_t before = jpeg_row_bands_rows();
                    expect_same(run(file.path(), grey, asks), want);
                    // Equal rows alone would also come from a serial fallback. The counter must
                    // grow by the full height, which shows that every row went through the band
                    // workers, even with just one of them.
                    EXPECT_EQ(jpeg_row_bands_rows(), before + static_cast<uint64_t>(k.h));
                }
            }
        }
    }
}

TEST_F(JpegRowBands, SeveralRowsARequestSameAsSerial)
{
    const Kind& k = KINDS[0];
    bvtest::TempFile file(".jpg", make(k, NONE));
    // 16 matches a row of MCUs, while 3 and 17 make requests straddle MCU rows and bands.
    for (int per : {3, 16, 17}) {
        SCOPED_TRACE(std::to_string(per) + " rows a request");
        const std::vector<Ask> asks = rows_in_order(0, k.h, per);
        const std::vector<Step> want = serial(file.path(), false, asks);
        jpeg_bands_rows(16);
        jpeg_bands_workers(3);
        expect_same(run(file.path(), false, asks), want);
    }
}

TEST_F(JpegRowBands, ClosingPartWayLeavesTheSerialGenerator)
{
    for (const Kind& k : {KINDS[0], KINDS[2], KINDS[5]}) {
        bvtest::TempFile file(".jpg", make(k, NONE));
        // 13 to 17 lie around the end of the first 16-row band, where the decode ahead moves on,
        // and k.h - 1 closes with a single row unread.
        for (int stop : {1, 13, 14, 15, 16, 17, 47, 100, k.h - 1}) {
            SCOPED_TRACE(std::string(k.name) + ", closed after " + std::to_string(stop) + " rows");
            const std::vector<Ask> asks = rows_in_order(0, stop);
            const std::vector<Step> want = serial(file.path(), k.h_samp == 0, asks);
            jpeg_bands_rows(16);
            jpeg_bands_workers(4);
            expect_same(run(file.path(), k.h_samp == 0, asks), want);
        }
    }
}

// Out of order requests and numbers the caller draws in between end the
// workers' part; what follows is decoded serially from where it stands.
TEST_F(JpegRowBands, OtherRequestsContinueAsSerial)
{
    const Kind& k = KINDS[0];
    bvtest::TempFile file(".jpg", make(k, NONE));
    struct Case {
        const char* name;
        std::vector<Ask> asks;
    };
    std::vector<Case> cases;
    {
        // After row 39 the caller returns to row 10 and reads on from there, going over rows it
        // has already had.
        std::vector<Ask> a = rows_in_order(0, 40);
        a.push_back({10, 11, false});
        for (const Ask& b : rows_in_order(11, 60))
            a.push_back(b);
        cases.push_back({"backward", a});
    }
    {
        std::vector<Ask> a = rows_in_order(0, 30);
        a.push_back({75, 76, false});
        for (const Ask& b : rows_in_order(76, k.h))
            a.push_back(b);
        cases.push_back({"forward jump", a});
    }
    {
        std::vector<Ask> a = rows_in_order(0, k.h);
        // The rows stay in order here; only the generator is moved, between rows 22 and 23.
        a[22].draw_after = true;
        cases.push_back({"caller draws", a});
    }
    {
        std::vector<Ask> a = rows_in_order(0, 30);
        a.push_back({0, 1, false});
        for (const Ask& b : rows_in_order(1, k.h))
            a.push_back(b);
        cases.push_back({"back to the top", a});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Step> want = serial(file.path(), false, c.asks);
        for (int n : {1, 3}) {
            jpeg_bands_rows(16);
            jpeg_bands_workers(n);
            expect_same(run(file.path(), false, c.asks), want);
        }
    }
}

TEST_F(JpegRowBands, FailingWorkerHandsOverToSerial)
{
    const Kind& k = KINDS[0];
    bvtest::TempFile file(".jpg", make(k, NONE));
    const std::vector<Ask> asks = rows_in_order(0, k.h);
    const std::vector<Step> want = serial(file.path(), false, asks);
    // With three workers the indices 0 to 2 let each of them fail once. The failure is set again
    // before each run.
    for (int fail : {0, 1, 2}) {
        SCOPED_TRACE("worker " + std::to_string(fail) + " fails");
        jpeg_bands_rows(16);
        jpeg_bands_workers(3);
        jpeg_bands_fail_worker(fail);
        expect_same(run(file.path(), false, asks), want);
    }
}

TEST_F(JpegRowBands, DamagedFilesReadAsSerially)
{
    for (const Kind& k : {KINDS[0], KINDS[5], KINDS[6]}) {
        for (Damage d : {CUT, CORRUPT}) {
            SCOPED_TRACE(std::string(k.name) + (d == CUT ? ", cut" : ", corrupt"));
            bvtest::TempFile file(".jpg", make(k, d));
            const bool grey = k.h_samp == 0;
            const std::vector<Ask> asks = rows_in_order(0, k.h);
            // May well hold failures, so unlike in the tests above its codes are not required to
            // be 0; the workers must reproduce the same code and message at the same row.
            const std::vector<Step> want = serial(file.path(), grey, asks);
            for (int n : {1, 4}) {
                jpeg_bands_rows(16);
                jpeg_bands_workers(n);
                expect_same(run(file.path(), grey, asks), want);
            }
        }
    }
}

} // namespace

// Whole reads decoded in bands on worker threads against the same reads
// decoded serially: the frame, the outcome and message, and the calling
// thread's generator afterwards must be the same, for every sampling, odd
// sizes, restart intervals, many band borders and worker counts; damaged
// files and failing workers must fall back to the serial decode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <jerror.h>

#include "idct_widths.h"
#include "jh_testutil.h"
#include "jpeg_testutil.h"
#include "jpegbands.h"
#include "jrandom.h"
#include "jsfidctflt.h"
#include "readjpeg.h"
#include "support/bandsettings.h"
#include "support/hugeadvice.h"
#include "support/tempfile.h"
#include "whole_read.h"

namespace {

const unsigned SEED = 4409;

enum Sampling { S420, S422, S440, S444, GREY };

// Changes only component 0 and leaves the others' factors alone, so with chroma at 1x1 the luma
// pair decides the layout: 2,2 gives 4:2:0 and 1,2 gives 4:4:0. libjpeg turns a positive
// restart_in_rows into an interval in MCUs, while 0 leaves restart_interval in force.
void sampling(j_compress_ptr ci, int h, int v, int restart_rows)
{
    ci->comp_info[0].h_samp_factor = h;
    ci->comp_info[0].v_samp_factor = v;
    ci->restart_in_rows = restart_rows;
}
void s420(j_compress_ptr ci) { sampling(ci, 2, 2, 0); }
void s422(j_compress_ptr ci) { sampling(ci, 2, 1, 0); }
void s440(j_compress_ptr ci) { sampling(ci, 1, 2, 0); }
void s444(j_compress_ptr ci) { sampling(ci, 1, 1, 0); }
void s420_restarts(j_compress_ptr ci) { sampling(ci, 2, 2, 3); }
// In a one-component scan an MCU is one block, so the interval is seven blocks. A row of the 403
// wide picture has 51 blocks, which 7 does not divide, so intervals straddle the row ends and
// shift from row to row.
void grey_restarts(j_compress_ptr ci) { ci->restart_interval = 7; }

enum Damage { NONE, CUT, CORRUPT, STRAY_SOI };

struct File {
    const char* name;
    Sampling sampling;
    int w, h;
    bool restarts;
    Damage damage;
};

// Only S420 and GREY look at the restarts flag; a table entry that sets it for another sampling
// gets the plain setup. Damage is done to the finished bytes, after the encoder has run.
std::string make(const File& f)
{
    const int comps = f.sampling == GREY ? 1 : 3;
    void (*setup)(j_compress_ptr) = nullptr;
    switch (f.sampling) {
    case S420: setup = f.restarts ? s420_restarts : s420; break;
    case S422: setup = s422; break;
    case S440: setup = s440; break;
    case S444: setup = s444; break;
    case GREY: setup = f.restarts ? grey_restarts : nullptr; break;
    }
    std::string bytes = jt::make_jpeg(jt::textured(f.w, f.h, comps), f.w, f.h, comps, 87, JCS_RGB, {}, setup);
    if (f.damage == CUT)
        bytes.resize(bytes.size() * 3 / 5);
    // Changes 14 bytes, every third one from the middle on. The mask is not zero, so each of them
    // surely differs from before; a byte of 0xa5 becomes 0xff, so a marker prefix can arise as
    // well.
    if (f.damage == CORRUPT)
        for (size_t at = bytes.size() / 2; at < bytes.size() / 2 + 40; at += 3)
            bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
    // Overwrites two bytes instead of inserting them, so the file keeps its length and the marker
    // replaces coded data.
    if (f.damage == STRAY_SOI) {
        bytes[bytes.size() / 2] = static_cast<char>(0xff);
        bytes[bytes.size() / 2 + 1] = static_cast<char>(0xd8);
    }
    return bytes;
}

using jw::Outcome;
using jw::expect_same;

Outcome read_whole(const std::string& path, bool grey) { return jw::read_whole(path, grey, SEED); }
Outcome serial(const std::string& path, bool grey) { return jw::serial(path, grey, SEED); }

class JpegBands : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so this member is constructed before the
    // test body touches the band settings and destroyed after it.
    bvtest::BandSettings settings;
};

// 517x389 leaves 5 columns and 5 rows over after whole 16x16 MCUs, while 512x384 fills them
// exactly, as 400x296 does with 8x8 blocks. At 211x9 the 4:2:0 picture has a single MCU row. The
// test that counts draws runs over this table too.
const File GOOD[] = {
    {"4:2:0", S420, 517, 389, false, NONE},
    {"4:2:0, even size", S420, 512, 384, false, NONE},
    {"4:2:2", S422, 333, 301, false, NONE},
    {"4:4:0", S440, 301, 333, false, NONE},
    {"4:4:4", S444, 419, 277, false, NONE},
    {"grey", GREY, 403, 291, false, NONE},
    {"grey, whole blocks", GREY, 400, 296, false, NONE},
    {"4:2:0 with restart intervals", S420, 517, 389, true, NONE},
    {"grey with restart intervals", GREY, 403, 291, true, NONE},
    {"one row of blocks", S420, 211, 9, false, NONE},
};

TEST_F(JpegBands, SameAsSerialAcrossBandsAndWorkers)
{
    AtEachIdctWidth([&](bool) {
        for (const File& f : GOOD) {
            bvtest::TempFile file(".jpg", make(f));
            for (bool grey_out : {false, true}) {
                // Reading a colour file as grey is tried for 4:2:0 only, which keeps the number of
                // combinations down. Grey files are read as grey in either pass.
                if (grey_out && f.sampling != GREY && f.sampling != S420)
                    continue;
                // Taken inside the callback, so both decodes of a pair run at the same IDCT width.
                // A failing ASSERT below returns from the callback only, not from the test.
                const Outcome ser = serial(file.path(), grey_out || f.sampling == GREY);
                ASSERT_EQ(ser.code, 0) << f.name;
                for (int band : {0, 8, 16, 40, 256}) {
                    for (int n : {1, 2, 3, 7}) {
                        SCOPED_TRACE(std::string(f.name) + (grey_out ? " as grey" : "") + ", bands of " +
                                     std::to_string(band) + ", " + std::to_string(n) + " workers");
                        jpeg_bands_rows(band);
                        jpeg_bands_workers(n);
                        // The counter must go up by exactly one per read, even with one worker.
                        // Without this check a read that quietly fell back to the serial decode
                        // would match the reference and pass.
                        const uint64_t before = jpeg_bands_done();
                        expect_same(read_whole(file.path(), grey_out || f.sampling == GREY), ser);
                        EXPECT_EQ(jpeg_bands_done(), before + 1);
                    }
                }
            }
        }
    });
}

// The frame of a whole read in bands is advised for huge pages before the
// workers write it: a fresh frame then faults once every 2 MiB.
TEST_F(JpegBands, WholeReadAdvisesItsFrameForHugePages)
{
    const File f = {"4:2:0, a 13 MB frame", S420, 2400, 1900, false, NONE};
    bvtest::TempFile file(".jpg", make(f));
    jpeg_bands_workers(3);
    const uint64_t before = jpeg_bands_done();
    const Outcome o = read_whole(file.path(), false);
    ASSERT_EQ(o.code, 0);
    EXPECT_EQ(jpeg_bands_done(), before + 1);
    // The frame takes 2400 * 1900 * 3 = 13,680,000 bytes, over six times 2 MiB. The probe is in
    // the middle because the ends of a buffer need not fill a whole huge page.
    EXPECT_TRUE(bvtest::AdvisedHuge(o.frame.data() + o.frame.size() / 2));
}

// Whole reads on two threads at once: one band decode runs at a time, the
// other read goes serial, and each thread's result and generator are its
// own serial ones.
TEST_F(JpegBands, ConcurrentWholeReadsEachGetTheirSerialResult)
{
    const File a = {"4:2:0", S420, 517, 389, false, NONE};
    const File b = {"grey", GREY, 403, 291, false, NONE};
    bvtest::TempFile fa(".jpg", make(a)), fb(".jpg", make(b));
    const Outcome sa = serial(fa.path(), false), sb = serial(fb.path(), true);
    jpeg_bands_rows(16);
    jpeg_bands_workers(3);
    // Whether the two reads overlap is up to the scheduler, hence several rounds, and hence no
    // check of the band counter here. Each thread writes its own Outcome, which is read only after
    // the join.
    for (int round = 0; round < 4; round++) {
        Outcome oa, ob;
        std::thread ta([&] { oa = read_whole(fa.path(), false); });
        std::thread tb([&] { ob = read_whole(fb.path(), true); });
        ta.join();
        tb.join();
        expect_same(oa, sa);
        expect_same(ob, sb);
    }
}

// JPEG-HDR read as 8-bit: its main image, a plain 4:2:0 JPEG.
TEST_F(JpegBands, JpegHdrMainImageSameAsSerial)
{
    const int w = 421, h = 333;
    std::vector<unsigned char> b = jt::textured(w, h, 3);
    std::vector<float> px(b.size());
    // Brightness climbs from 0.01 to nearly 100 along each row, times the texture. The added 0.5
    // keeps samples above zero where the texture is 0: the least possible value is 0.01 * 0.5 /
    // 64, about 0.00008.
    for (size_t i = 0; i < px.size(); i++)
        px[i] = 1e-2f * std::pow(1e4f, static_cast<float>(i % (3 * w)) / (3 * w)) * (b[i] + 0.5f) / 64.f;
    // The encoder draws random numbers, so it is seeded to get the same file in each run.
    jr_srand(SEED);
    const jh::Written wr = jh::write_hdr(px, w, h, 85);
    ASSERT_TRUE(wr.ok);
    bvtest::TempFile file(".jpg", wr.bytes);
    const Outcome ser = serial(file.path(), false);
    ASSERT_EQ(ser.code, 0);
    for (int n : {2, 3}) {
        SCOPED_TRACE(std::to_string(n) + " workers");
        jpeg_bands_rows(32);
        jpeg_bands_workers(n);
        const uint64_t before = jpeg_bands_done();
        expect_same(read_whole(file.path(), false), ser);
        EXPECT_EQ(jpeg_bands_done(), before + 1);
    }
}

const File DAMAGED[] = {
    {"4:2:0 cut", S420, 517, 389, false, CUT},
    {"grey cut", GREY, 400, 296, false, CUT},
    {"4:2:0 corrupt", S420, 517, 389, false, CORRUPT},
    {"4:2:0 with restarts, corrupt", S420, 517, 389, true, CORRUPT},
    {"grey corrupt", GREY, 403, 291, false, CORRUPT},
    {"4:4:4 stray start of image", S444, 419, 277, false, STRAY_SOI},
    {"grey stray start of image", GREY, 403, 291, false, STRAY_SOI},
    {"4:2:0 with restarts, stray start of image", S420, 517, 389, true, STRAY_SOI},
};

TEST_F(JpegBands, DamagedFilesReadAsSerially)
{
    for (const File& f : DAMAGED) {
        bvtest::TempFile file(".jpg", make(f));
        const bool grey = f.sampling == GREY;
        // The code is not asserted to be 0 here: a damaged file may fail, and then the band read
        // has to fail in the same way.
        const Outcome ser = serial(file.path(), grey);
        for (int n : {2, 3, 7}) {
            SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(n) + " workers");
            jpeg_bands_rows(16);
            jpeg_bands_workers(n);
            const uint64_t before = jpeg_bands_done();
            expect_same(read_whole(file.path(), grey), ser);
            // changed entropy data may still decode without a warning; a
            // cut or a marker in the data always warns
            if (f.damage != CORRUPT) {
                EXPECT_EQ(jpeg_bands_done(), before);
            }
        }
    }
}

TEST_F(JpegBands, FailingWorkerFallsBackToSerial)
{
    const File f = {"4:2:0", S420, 517, 389, false, NONE};
    bvtest::TempFile file(".jpg", make(f));
    const Outcome ser = serial(file.path(), false);
    jpeg_bands_rows(32);
    // Counted from 0, these are the first and the last of three workers. The unchanged counter
    // below shows that the failure really kept the read from finishing in bands.
    for (int k : {0, 2}) {
        SCOPED_TRACE("worker " + std::to_string(k) + " fails");
        jpeg_bands_workers(3);
        jpeg_bands_fail_worker(k);
        const uint64_t before = jpeg_bands_done();
        expect_same(read_whole(file.path(), false), ser);
        EXPECT_EQ(jpeg_bands_done(), before);
    }
}

TEST_F(JpegBands, SmallPicturesAndScaledReadsStaySerial)
{
    const File f = {"4:2:0", S420, 517, 389, false, NONE};
    bvtest::TempFile file(".jpg", make(f));
    jpeg_bands_workers(3);
    // The picture has 201,113 pixels, so this minimum is just one more than it offers. The counter
    // is compared after both reads, so neither may raise it.
    jpeg_bands_min_pixels(517 * 389 + 1);
    uint64_t before = jpeg_bands_done();
    expect_same(read_whole(file.path(), false), serial(file.path(), false));
    EXPECT_EQ(jpeg_bands_done(), before);

    // With no minimum left, size cannot be what keeps the next read serial; only the subsampling
    // can.
    jpeg_bands_min_pixels(0);
    before = jpeg_bands_done();
    _ImgReader* r = JRopen(file.path().c_str());
    ASSERT_NE(r, nullptr);
    std::vector<unsigned char> half(static_cast<size_t>(r->xres / 2) * (r->yres / 2) * 3);
    _ImgReadBuf rb;
    rb.cs = ICS_sRGB;
    // The rectangle is in full-size pixels and is rounded down to an even size: 517x389 gives
    // 516x388, which at half size fills the 258x194 buffer exactly.
    rb.rect = _ImgRect{0, r->xres / 2 * 2, 0, r->yres / 2 * 2};
    rb.subsample = 2;
    rb.buf = half.data();
    EXPECT_EQ(JRreadRec(r, &rb), 0);
    JRclose(r);
    EXPECT_EQ(jpeg_bands_done(), before);
}

// Decodes every row with the statistical IDCT from the generator's state
// after jr_srand(SEED); sets *calls to the IDCT calls the geometry gives.
bool decode_counting(const std::string& bytes, J_COLOR_SPACE out, uint64_t* calls)
{
    std::istringstream in(bytes);
    // These are static so that a longjmp back to the setjmp below finds them intact; changed
    // automatic variables could be indeterminate then. The price is that the function must not run
    // on two threads at once.
    static jpeg_decompress_struct ci;
    static jpeg_error_mgr jerr;
    static jumper_struct jump;
    static std::vector<unsigned char> row;
    ci.err = jpeg_stream_error(&jerr);
    ci.client_data = &jump;
    if (setjmp(jump.env) != 0) {
        jpeg_destroy_decompress(&ci);
        return false;
    }
    jpeg_create_decompress(&ci);
    jpeg_stream_src(&ci, in);
    jpeg_read_header(&ci, TRUE);
    // Has to come between the two calls around it: jpeg_read_header sets the default output colour
    // space, and jpeg_start_decompress derives output_components from it.
    ci.out_color_space = out;
    ci.dct_method = JDCT_FLOAT;
    jpeg_start_decompress(&ci);
    // ERREXIT goes through the error manager, so a decode without this IDCT ends as a false return
    // instead of a comparison of meaningless draws.
    if (!jpeg_sf_idct(&ci))
        ERREXIT(&ci, JERR_NOTIMPL);
    *calls = 0;
    for (JDIMENSION r = 0; r < ci.total_iMCU_rows; r++)
        *calls += jpeg_bands_idct_calls(&ci, r);
    // Seeded only once set-up and counting are over, so that the rows read below account for all
    // draws from the seed on.
    jr_srand(SEED);
    row.resize(static_cast<size_t>(ci.output_width) * ci.output_components);
    while (ci.output_scanline < ci.output_height) {
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&ci, &p, 1);
    }
    jpeg_destroy_decompress(&ci);
    return true;
}

// Each row of blocks draws eight numbers per block transformed: the count
// the workers position their generators by must be the serial decode's.
TEST_F(JpegBands, DrawsPerRowOfBlocksMatchTheGeometry)
{
    for (const File& f : GOOD) {
        const std::string bytes = make(f);
        // For grey output of a colour file libjpeg leaves out the chroma components, so their
        // blocks are not transformed and the expected count differs from that for RGB.
        for (J_COLOR_SPACE out : {JCS_RGB, JCS_GRAYSCALE}) {
            if (out == JCS_RGB && f.sampling == GREY)
                continue;
            SCOPED_TRACE(std::string(f.name) + (out == JCS_RGB ? " as RGB" : " as grey"));
            uint64_t calls = 0;
            ASSERT_TRUE(decode_counting(bytes, out, &calls));
            // A separate generator is seeded and stepped past the expected draws, leaving the real
            // one where the decode stopped. The 400x296 grey picture has 50 * 37 = 1850 blocks, so
            // 14,800 steps. The four pairs compared afterwards advance both in turn, as a single
            // equal number could be chance.
            JrState after = jr_state();
            jr_seed(after, SEED);
            for (uint64_t i = 0; i < 8 * calls; i++)
                jr_next(after);
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(jr_rand(), jr_next(after));
        }
    }
}

} // namespace

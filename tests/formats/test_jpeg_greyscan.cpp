// The grey scan's entropy decoding shared out among threads: every block's
// coefficients against libjpeg's own, and whole reads in bands with the
// scan shared out against serial reads (frame, outcome, generator), for
// noisy data full of stuffed bytes, optimised tables, odd sizes and
// damaged files, which must be left to libjpeg's decoder.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "jpeg_testutil.h"
#include "jpegbands.h"
#include "jpeggreyscan.h"
#include "support/bandsettings.h"
#include "support/tempfile.h"
#include "whole_read.h"

namespace {

// Both kinds of read below start from this one seed, so when their outcomes or generator states
// differ, the cause lies in the decoding and not in the draws.
const unsigned SEED = 7603;

enum Content { TEXTURE, NOISE };

void optimised(j_compress_ptr ci) { ci->optimize_coding = TRUE; }
// libjpeg turns this into a restart interval of two rows of blocks when compression starts. The
// scan then holds restart markers, the case grey_scan_fits has to turn down.
void restart_rows(j_compress_ptr ci) { ci->restart_in_rows = 2; }

struct File {
    const char* name;
    Content content;
    int w, h, quality;
    void (*setup)(j_compress_ptr);
};

// A 32-bit xorshift generator with a fixed start, so the same size gives the same picture on every
// call. Only the top byte of each state becomes a pixel.
std::vector<unsigned char> noise(int w, int h)
{
    std::vector<unsigned char> px(static_cast<size_t>(w) * h);
    // The start must not be zero: shifts and xors map zero to itself, and the whole picture would
    // be black.
    uint32_t x = 2463534242u;
    for (unsigned char& p : px) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p = static_cast<unsigned char>(x >> 24);
    }
    return px;
}

std::string make(const File& f)
{
    const std::vector<unsigned char> px = f.content == NOISE ? noise(f.w, f.h) : jt::textured(f.w, f.h, 1);
    return jt::make_jpeg(px, f.w, f.h, 1, f.quality, JCS_RGB, {}, f.setup);
}

// Entry 2 is also taken by index, by the dropped-thread test and by damaged(), which want a
// picture large enough to be shared out. Keep it in its place when adding entries.
const File GOOD[] = {
    {"texture", TEXTURE, 403, 291, 87, nullptr},
    {"texture, whole blocks", TEXTURE, 640, 480, 92, nullptr},
    {"texture, large enough for several pieces", TEXTURE, 1931, 1533, 90, nullptr},
    {"noise at quality 100: stuffed bytes everywhere", NOISE, 517, 389, 100, nullptr},
    {"noise, optimised tables", NOISE, 333, 301, 95, optimised},
    {"texture, optimised tables", TEXTURE, 419, 277, 75, optimised},
    {"one row of blocks", TEXTURE, 1211, 7, 90, nullptr},
    {"one column of blocks", NOISE, 5, 900, 100, nullptr},
};

// A decoder over `bytes` in memory, started at full scale.
struct Started {
    jpeg_decompress_struct ci;
    jpeg_error_mgr jerr;
    jumper_struct jump;
};

// A libjpeg error during the set-up jumps back to the setjmp, which then returns non-zero, and the
// result is false. Nothing is destroyed here, so the caller destroys the decoder whichever result
// it gets.
bool start(Started& s, const std::string& bytes)
{
    s.ci.err = jpeg_stream_error(&s.jerr);
    s.ci.client_data = &s.jump;
    if (setjmp(s.jump.env) != 0)
        return false;
    jpeg_create_decompress(&s.ci);
    // The memory source reads straight from the string's buffer without copying it, so `bytes`
    // must outlive the decoder.
    jpeg_mem_src(&s.ci, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&s.ci, TRUE);
    jpeg_start_decompress(&s.ci);
    return true;
}

// Every block of the scan as libjpeg decodes it, row by row.
std::vector<JCOEF> libjpeg_blocks(const std::string& bytes)
{
    Started s;
    std::vector<JCOEF> out;
    s.ci.err = jpeg_stream_error(&s.jerr);
    s.ci.client_data = &s.jump;
    if (setjmp(s.jump.env) != 0) {
        jpeg_destroy_decompress(&s.ci);
        // An empty vector stands for failure; the test asserts that the reference is not empty
        // before it compares anything with it.
        return {};
    }
    jpeg_create_decompress(&s.ci);
    jpeg_mem_src(&s.ci, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&s.ci, TRUE);
    // This runs libjpeg's entropy decoder over the whole file and keeps the quantised
    // coefficients, with no dequantising and no inverse DCT, which is the form grey_scan_block
    // writes.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&s.ci);
    const jpeg_component_info* comp = &s.ci.comp_info[0];
    for (JDIMENSION row = 0; row < comp->height_in_blocks; row++) {
        JBLOCKARRAY b = s.ci.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&s.ci), arrays[0], row, 1, FALSE);
        for (JDIMENSION x = 0; x < comp->width_in_blocks; x++)
            out.insert(out.end(), b[0][x], b[0][x] + DCTSIZE2);
    }
    // libjpeg goes on after damaged data with a warning and made-up coefficients, so the blocks
    // serve as a reference only if there was none.
    EXPECT_EQ(s.jerr.num_warnings, 0);
    jpeg_destroy_decompress(&s.ci);
    return out;
}

// Every block from the shared-out search on `threads` threads, each
// thread decoding its share of rows from their starts.
std::vector<JCOEF> split_blocks(const std::string& bytes, int threads, bool* found)
{
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    GreyScan* scan = grey_scan_new(threads, data, bytes.size());
    EXPECT_NE(scan, nullptr);
    if (scan == nullptr)
        return {};
    std::vector<Started> decoders(static_cast<size_t>(threads));
    std::vector<GreyCursor> cursors(static_cast<size_t>(threads));
    // Plain chars and not vector<bool>: the threads write neighbouring elements at the same time,
    // and packed bits would share a byte.
    std::vector<char> ok(static_cast<size_t>(threads), 0);
    std::vector<JCOEF> out;
    JDIMENSION rows = 0, width = 0;
    {
        // A decoder used only to learn the size in blocks, since the output has to have its full
        // length before any thread writes to it.
        Started probe;
        if (start(probe, bytes)) {
            rows = probe.ci.comp_info[0].height_in_blocks;
            width = probe.ci.comp_info[0].width_in_blocks;
        }
        jpeg_destroy_decompress(&probe.ci);
    }
    // Sized once, here. The threads write through pointers into this buffer without a lock, which
    // works because each block belongs to one thread and the vector does not grow meanwhile.
    out.assign(static_cast<size_t>(rows) * width * DCTSIZE2, 0);
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; k++)
        pool.emplace_back([&, k] {
            Started& s = decoders[k];
            if (!start(s, bytes)) {
                // The other threads' search counts on this one, so a thread that cannot start must
                // say so before it leaves, or they would be left waiting.
                grey_scan_drop(scan);
                jpeg_destroy_decompress(&s.ci);
                return;
            }
            ok[k] = grey_scan_find(scan, k, &s.ci, &cursors[k]);
            // Rows are dealt out in turn: of three threads, thread 1 takes rows 1, 4, 7 and so on.
            // The rows between belong to others, so the cursor has to be moved to the start of
            // each row.
            for (JDIMENSION row = static_cast<JDIMENSION>(k); ok[k] && row < rows; row += threads) {
                if (!grey_scan_seek(&cursors[k], row)) {
                    ok[k] = 0;
                    break;
                }
                for (JDIMENSION x = 0; x < width && ok[k]; x++)
                    ok[k] = grey_scan_block(&cursors[k], &out[(static_cast<size_t>(row) * width + x) * DCTSIZE2]);
            }
            jpeg_destroy_decompress(&s.ci);
        });
    // All threads must be done before the scan is freed, as their cursors still read from it.
    for (std::thread& t : pool)
        t.join();
    grey_scan_free(scan);
    *found = true;
    for (char o : ok)
        *found = *found && o;
    return out;
}

TEST(JpegGreyScan, EveryBlockAsLibjpegDecodesIt)
{
    for (const File& f : GOOD) {
        const std::string bytes = make(f);
        const std::vector<JCOEF> want = libjpeg_blocks(bytes);
        ASSERT_FALSE(want.empty()) << f.name;
        // With 16 threads the picture of a single row of blocks leaves 15 threads without a row to
        // decode, yet they still take part in the search.
        for (int threads : {1, 2, 3, 8, 16}) {
            SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(threads) + " threads");
            bool found = false;
            const std::vector<JCOEF> got = split_blocks(bytes, threads, &found);
            EXPECT_TRUE(found);
            EXPECT_TRUE(got == want);
        }
    }
}

TEST(JpegGreyScan, TakesOnlyOneComponentBaselineScansWithoutRestarts)
{
    struct Kind {
        const char* name;
        int comps;
        void (*setup)(j_compress_ptr);
        bool fits;
    } const kinds[] = {
        {"grey", 1, nullptr, true},
        {"grey, optimised tables", 1, optimised, true},
        {"grey with restart intervals", 1, restart_rows, false},
        {"grey progressive", 1, jpeg_simple_progression, false},
        {"colour", 3, nullptr, false},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const std::string bytes = jt::make_jpeg(jt::textured(64, 48, k.comps), 64, 48, k.comps, 90, JCS_RGB, {}, k.setup);
        Started s;
        ASSERT_TRUE(start(s, bytes));
        EXPECT_EQ(grey_scan_fits(&s.ci), k.fits);
        jpeg_destroy_decompress(&s.ci);
    }
}

// A thread that never takes part makes the search fail for all, and
// none of them waits for ever.
TEST(JpegGreyScan, DroppedThreadFailsTheSearch)
{
    const std::string bytes = make(GOOD[2]);
    // Made for three threads although only two are started; the drop below stands in for the
    // third.
    GreyScan* scan = grey_scan_new(3, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    ASSERT_NE(scan, nullptr);
    // Set to true at first, so the final checks pass only if both threads wrote a failure.
    std::vector<char> ok(2, 1);
    std::vector<std::thread> pool;
    for (int k = 0; k < 2; k++)
        pool.emplace_back([&, k] {
            Started s;
            GreyCursor c;
            ok[k] = start(s, bytes) && grey_scan_find(scan, k, &s.ci, &c);
            jpeg_destroy_decompress(&s.ci);
        });
    // The two threads may not have reached the search yet or may already be waiting in it; the
    // result must be failure in both cases.
    grey_scan_drop(scan);
    for (std::thread& t : pool)
        t.join();
    grey_scan_free(scan);
    EXPECT_FALSE(ok[0]);
    EXPECT_FALSE(ok[1]);
}

jw::Outcome read_whole(const std::string& path) { return jw::read_whole(path, true, SEED); }
jw::Outcome serial(const std::string& path) { return jw::serial(path, true, SEED); }

class JpegGreySplit : public ::testing::Test {
protected:
    bvtest::BandSettings settings;
    // The call gives back the earlier setting, which the destructor restores so that later tests
    // do not inherit the shared-out scan.
    bool was = jpeg_bands_split_scan(true);
    ~JpegGreySplit() override { jpeg_bands_split_scan(was); }
};

TEST_F(JpegGreySplit, WholeReadsSameAsSerial)
{
    for (const File& f : GOOD) {
        bvtest::TempFile file(".jpg", make(f));
        const jw::Outcome want = serial(file.path());
        // Without this a file that failed in both reads would count as a match.
        ASSERT_EQ(want.code, 0) << f.name;
        for (int band : {8, 256}) {
            for (int n : {2, 5, 16}) {
                SCOPED_TRACE(std::string(f.name) + ", bands of " + std::to_string(band) + ", " +
                             std::to_string(n) + " workers");
                jpeg_bands_rows(band);
                jpeg_bands_workers(n);
                // The counter only goes up, so the test looks at its change: one more for a
                // picture taller than the band, such as 291 rows in bands of 256, and none for 7
                // rows in bands of 8.
                const uint64_t before = jpeg_bands_split_done();
                jw::expect_same(read_whole(file.path()), want);
                // a picture in one band has one worker and nothing to share
                EXPECT_EQ(jpeg_bands_split_done(), before + (f.h > band ? 1 : 0));
            }
        }
    }
}

enum Damage { CUT, NO_END_MARKER, CORRUPT, STRAY_SOI, FILL_BEFORE_END };

std::string damaged(Damage d)
{
    std::string bytes = make(GOOD[2]);
    switch (d) {
    case CUT: bytes.resize(bytes.size() * 3 / 5); break;
    // The last two bytes are the end-of-image marker, ff d9.
    case NO_END_MARKER: bytes.resize(bytes.size() - 2); break;
    case CORRUPT:
        // Changes 14 bytes, every third one of 40 in the middle of the file. The xor value is not
        // zero, so each of them really differs.
        for (size_t at = bytes.size() / 2; at < bytes.size() / 2 + 40; at += 3)
            bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
        break;
    case STRAY_SOI:
        // The bytes ff d8 are the start-of-image marker, which has no place inside a scan.
        bytes[bytes.size() / 2] = static_cast<char>(0xff);
        bytes[bytes.size() / 2 + 1] = static_cast<char>(0xd8);
        break;
    case FILL_BEFORE_END: bytes.insert(bytes.size() - 2, 1, static_cast<char>(0xff)); break;
    }
    return bytes;
}

// libjpeg warns about all of these but the changed bytes (which may still
// decode) and the fill byte (which it skips); the shared-out search takes
// none of them but what decodes cleanly.
TEST_F(JpegGreySplit, DamagedFilesReadAsSerially)
{
    struct Case {
        const char* name;
        Damage damage;
        bool may_split;
    } const cases[] = {
        {"cut", CUT, false},
        {"no end marker", NO_END_MARKER, false},
        {"changed bytes", CORRUPT, true},
        {"a second start of image in the scan", STRAY_SOI, false},
        {"a fill byte before the end marker", FILL_BEFORE_END, false},
    };
    for (const Case& c : cases) {
        bvtest::TempFile file(".jpg", damaged(c.damage));
        // Whether this read succeeds is not asserted: a damaged file may fail, and the banded read
        // then has to fail in the same way.
        const jw::Outcome want = serial(file.path());
        for (int n : {2, 7}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(n) + " workers");
            jpeg_bands_rows(16);
            jpeg_bands_workers(n);
            const uint64_t before = jpeg_bands_split_done();
            jw::expect_same(read_whole(file.path()), want);
            // Where the changed bytes still decode, both ways are open, so only the outcome is
            // compared.
            if (!c.may_split) {
                EXPECT_EQ(jpeg_bands_split_done(), before);
            }
        }
    }
}

} // namespace

// The scan's entropy decoding shared out among threads: every block's
// coefficients against libjpeg's own, and whole reads in bands with the
// scan shared out against serial reads (frame, outcome, generator), for
// grey and colour pictures in every sampling, noisy data full of stuffed
// bytes, optimised tables, odd sizes and damaged files, which must be
// left to libjpeg's decoder.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "jpeg_testutil.h"
#include "jpegbands.h"
#include "jpegscansplit.h"
#include "support/bandsettings.h"
#include "support/tempfile.h"
#include "whole_read.h"

namespace {

const unsigned SEED = 7603;

enum Content { TEXTURE, NOISE };

// Makes libjpeg fit the Huffman tables to the picture in an extra pass, so the code lengths differ
// from those of the standard tables.
void optimised(j_compress_ptr ci) { ci->optimize_coding = TRUE; }
void restart_rows(j_compress_ptr ci) { ci->restart_in_rows = 2; }
// Gives the first component h0 x v0 and all the others h1 x v1. It needs comp_info filled in, so
// it has to run after libjpeg's defaults are set.
void sampled(j_compress_ptr ci, int h0, int v0, int h1, int v1)
{
    ci->comp_info[0].h_samp_factor = h0;
    ci->comp_info[0].v_samp_factor = v0;
    for (int c = 1; c < ci->num_components; c++) {
        ci->comp_info[c].h_samp_factor = h1;
        ci->comp_info[c].v_samp_factor = v1;
    }
}
void s444(j_compress_ptr ci) { sampled(ci, 1, 1, 1, 1); }
void s422(j_compress_ptr ci) { sampled(ci, 2, 1, 1, 1); }
void s440(j_compress_ptr ci) { sampled(ci, 1, 2, 1, 1); }
void s411(j_compress_ptr ci) { sampled(ci, 4, 1, 1, 1); }
// every component its own sampling: three tables' worth of block kinds
void s_mixed(j_compress_ptr ci)
{
    // Ends up with 2 x 2, 1 x 1 and 2 x 1 blocks, 7 to an MCU.
    sampled(ci, 2, 2, 1, 1);
    ci->comp_info[2].h_samp_factor = 2;
}
void s420_optimised(j_compress_ptr ci) { ci->optimize_coding = TRUE; }
// A single component in a scan is coded one block at a time whatever its factors, so the factors
// and the MCU layout disagree here; the search is expected to turn it down.
void grey_2x2(j_compress_ptr ci) { sampled(ci, 2, 2, 1, 1); }

struct File {
    const char* name;
    int comps;
    Content content;
    int w, h, quality;
    // Null keeps libjpeg's defaults, which for three components mean 4:2:0.
    void (*setup)(j_compress_ptr);
};

std::vector<unsigned char> noise(int w, int h, int comps)
{
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * comps);
    // Start of a 32-bit xorshift. The state must not be 0, from which it would never move; from
    // any other value it never gets there. Each call restarts here, so a size always gives the
    // same picture.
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
    const std::vector<unsigned char> px =
        f.content == NOISE ? noise(f.w, f.h, f.comps) : jt::textured(f.w, f.h, f.comps);
    return jt::make_jpeg(px, f.w, f.h, f.comps, f.quality, JCS_RGB, {}, f.setup);
}

// Entries 2 and 8, one grey and one colour picture large enough for several pieces, are used by
// index in the tests below, so keep the order.
const File GOOD[] = {
    {"grey texture", 1, TEXTURE, 403, 291, 87, nullptr},
    {"grey texture, whole blocks", 1, TEXTURE, 640, 480, 92, nullptr},
    {"grey texture, large enough for several pieces", 1, TEXTURE, 1931, 1533, 90, nullptr},
    {"grey noise at quality 100: stuffed bytes everywhere", 1, NOISE, 517, 389, 100, nullptr},
    {"grey noise, optimised tables", 1, NOISE, 333, 301, 95, optimised},
    {"grey texture, optimised tables", 1, TEXTURE, 419, 277, 75, optimised},
    {"grey, one row of blocks", 1, TEXTURE, 1211, 7, 90, nullptr},
    {"grey, one column of blocks", 1, NOISE, 5, 900, 100, nullptr},
    {"colour 4:2:0 texture, several pieces", 3, TEXTURE, 1517, 1101, 90, nullptr},
    {"colour 4:2:0, whole MCUs", 3, TEXTURE, 640, 480, 85, nullptr},
    {"colour 4:2:0 noise at quality 100", 3, NOISE, 611, 397, 100, nullptr},
    {"colour 4:2:0 noise, optimised tables", 3, NOISE, 347, 263, 95, s420_optimised},
    {"colour 4:4:4 texture", 3, TEXTURE, 997, 613, 92, s444},
    {"colour 4:2:2 noise", 3, NOISE, 509, 331, 98, s422},
    {"colour 4:4:0 texture", 3, TEXTURE, 433, 701, 90, s440},
    {"colour 4:1:1 texture", 3, TEXTURE, 1003, 419, 90, s411},
    {"colour, each component sampled its own way", 3, NOISE, 389, 353, 97, s_mixed},
    {"colour, one row of MCUs", 3, TEXTURE, 1409, 11, 90, nullptr},
    {"colour, one column of MCUs", 3, NOISE, 9, 777, 100, nullptr},
};

// A decoder over `bytes` in memory, started at full scale.
struct Started {
    // err and client_data point at the neighbouring members once start() has run, so a Started
    // must not be moved or copied after that.
    jpeg_decompress_struct ci;
    jpeg_error_mgr jerr;
    jumper_struct jump;
};

bool start(Started& s, const unsigned char* data, size_t size)
{
    s.ci.err = jpeg_stream_error(&s.jerr);
    s.ci.client_data = &s.jump;
    // Reached again when libjpeg reports an error in the calls below. The decoder is not destroyed
    // here; callers do that whether start() succeeded or not.
    if (setjmp(s.jump.env) != 0)
        return false;
    jpeg_create_decompress(&s.ci);
    // libjpeg keeps the pointer and does not copy the data, so the bytes must outlive the decoder.
    jpeg_mem_src(&s.ci, data, static_cast<unsigned long>(size));
    jpeg_read_header(&s.ci, TRUE);
    // Fills in the fields of the scan, such as MCUs_per_row and blocks_in_MCU, which reading the
    // header alone does not.
    jpeg_start_decompress(&s.ci);
    return true;
}

bool start(Started& s, const std::string& bytes)
{
    return start(s, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The scan's MCU layout.
struct Layout {
    // Stays zero when the file cannot be started, so size() is then 0.
    JDIMENSION rows = 0, row_mcus = 0;
    int blocks = 0;
    size_t size() const { return static_cast<size_t>(rows) * row_mcus * blocks * DCTSIZE2; }
    size_t at(JDIMENSION row, JDIMENSION mcu, int b) const
    {
        // Counted in coefficients, not blocks. With 10 MCUs a row and 6 blocks an MCU, at(1, 2, 3)
        // is ((1 * 10 + 2) * 6 + 3) * 64 = 4800.
        return ((static_cast<size_t>(row) * row_mcus + mcu) * blocks + b) * DCTSIZE2;
    }
};

Layout layout_of(const std::string& bytes)
{
    Layout l;
    Started probe;
    if (start(probe, bytes)) {
        l.rows = probe.ci.MCU_rows_in_scan;
        l.row_mcus = probe.ci.MCUs_per_row;
        l.blocks = probe.ci.blocks_in_MCU;
    }
    jpeg_destroy_decompress(&probe.ci);
    return l;
}

// Every block of the scan as libjpeg decodes it, MCU by MCU, the blocks of
// each in the scan's order: its components in turn, each row by row.
std::vector<JCOEF> libjpeg_blocks(const std::string& bytes)
{
    Started s;
    std::vector<JCOEF> out;
    s.ci.err = jpeg_stream_error(&s.jerr);
    s.ci.client_data = &s.jump;
    if (setjmp(s.jump.env) != 0) {
        jpeg_destroy_decompress(&s.ci);
        return {};
    }
    jpeg_create_decompress(&s.ci);
    jpeg_mem_src(&s.ci, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&s.ci, TRUE);
    // Entropy-decodes the whole file and stops short of dequantising and the inverse DCT, so the
    // values are the quantised coefficients as coded.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&s.ci);
    j_common_ptr common = reinterpret_cast<j_common_ptr>(&s.ci);
    // A scan of one component is not interleaved: its MCU is a single block, whatever the sampling
    // factors say.
    const bool one = s.ci.comps_in_scan == 1;
    for (JDIMENSION row = 0; row < s.ci.MCU_rows_in_scan; row++)
        for (JDIMENSION m = 0; m < s.ci.MCUs_per_row; m++)
            for (int c = 0; c < s.ci.comps_in_scan; c++) {
                const jpeg_component_info* comp = s.ci.cur_comp_info[c];
                const int mh = one ? 1 : comp->v_samp_factor, mw = one ? 1 : comp->h_samp_factor;
                // Arrays are indexed by the component's place in the frame, not in the scan. They
                // are padded to whole MCUs, so m * mw + x may reach the filler blocks at the right
                // edge, which are coded in the scan and compared too.
                JBLOCKARRAY b = s.ci.mem->access_virt_barray(common, arrays[comp->component_index],
                                                             row * mh, mh, FALSE);
                for (int y = 0; y < mh; y++)
                    for (int x = 0; x < mw; x++)
                        out.insert(out.end(), b[y][m * mw + x], b[y][m * mw + x] + DCTSIZE2);
            }
    // A warning would mean libjpeg had made up data, which is no reference to compare with.
    EXPECT_EQ(s.jerr.num_warnings, 0);
    jpeg_destroy_decompress(&s.ci);
    return out;
}

// A file's bytes with room for the search, which unstuffs its scan in
// place; the decoders read their headers from the same bytes.
std::vector<unsigned char> in_place(const std::string& bytes)
{
    std::vector<unsigned char> data(bytes.begin(), bytes.end());
    // Callers go on passing bytes.size() as the length, so the padding is room to work in and not
    // part of the file.
    data.resize(bytes.size() + SCAN_SPLIT_PAD, 0xAA);
    return data;
}

// Every block from the shared-out search on `threads` threads, each
// thread decoding its share of rows from their starts.
std::vector<JCOEF> split_blocks(const std::string& bytes, int threads, bool* found)
{
    // A new copy for each call, because the search changes the scan in it.
    std::vector<unsigned char> data = in_place(bytes);
    ScanSplit* scan = scan_split_new(threads, data.data(), bytes.size());
    EXPECT_NE(scan, nullptr);
    if (scan == nullptr)
        return {};
    std::vector<Started> decoders(static_cast<size_t>(threads));
    std::vector<ScanCursor> cursors(static_cast<size_t>(threads));
    // Not a vector of bool, whose elements share bytes: threads writing neighbouring ones would
    // race.
    std::vector<char> ok(static_cast<size_t>(threads), 0);
    // Taken from the original bytes, as the threads are going to alter the copy.
    const Layout l = layout_of(bytes);
    // Has its full size before any thread starts, so pointers into it stay valid. The threads need
    // no lock, since each writes only the rows it decodes.
    std::vector<JCOEF> out(l.size(), 0);
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; k++)
        pool.emplace_back([&, k] {
            Started& s = decoders[k];
            // A thread without a decoder must withdraw from the search, or the others would wait
            // for its part.
            if (!start(s, data.data(), bytes.size())) {
                scan_split_drop(scan);
                jpeg_destroy_decompress(&s.ci);
                return;
            }
            ok[k] = scan_split_find(scan, k, &s.ci, &cursors[k]);
            // Rows are dealt out in turn: with 3 threads, thread 1 takes rows 1, 4, 7 and so on.
            // Consecutive rows thus come from different cursors, and each row has to be found by a
            // seek.
            for (JDIMENSION row = static_cast<JDIMENSION>(k); ok[k] && row < l.rows; row += threads) {
                if (!scan_split_seek(&cursors[k], row)) {
                    ok[k] = 0;
                    break;
                }
                for (JDIMENSION m = 0; m < l.row_mcus && ok[k]; m++) {
                    JBLOCKROW blocks[D_MAX_BLOCKS_IN_MCU];
                    // The blocks point straight into the output at their place in the scan, so the
                    // result has the same order as that of libjpeg_blocks.
                    for (int b = 0; b < l.blocks; b++)
                        blocks[b] = reinterpret_cast<JBLOCKROW>(&out[l.at(row, m, b)]);
                    ok[k] = scan_split_mcu(&cursors[k], blocks);
                }
            }
            jpeg_destroy_decompress(&s.ci);
        });
    // The threads use the shared search through their cursors until they end, so it is freed only
    // after all of them have been joined.
    for (std::thread& t : pool)
        t.join();
    scan_split_free(scan);
    *found = true;
    // One thread failing anywhere is enough to report the whole picture as not found.
    for (char o : ok)
        *found = *found && o;
    return out;
}

TEST(JpegScanSplit, EveryBlockAsLibjpegDecodesIt)
{
    for (const File& f : GOOD) {
        const std::string bytes = make(f);
        const std::vector<JCOEF> want = libjpeg_blocks(bytes);
        ASSERT_FALSE(want.empty()) << f.name;
        // 16 threads are more than the rows of the flattest pictures: 1211 x 7 in grey has one row
        // of blocks. The surplus threads still take part in the search but decode nothing.
        for (int threads : {1, 2, 3, 8, 16}) {
            SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(threads) + " threads");
            bool found = false;
            const std::vector<JCOEF> got = split_blocks(bytes, threads, &found);
            EXPECT_TRUE(found);
            EXPECT_TRUE(got == want);
        }
    }
}

TEST(JpegScanSplit, TakesBaselineScansOfEveryComponentWithoutRestarts)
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
        {"grey sampled 2x2", 1, grey_2x2, false},
        {"colour 4:2:0", 3, nullptr, true},
        {"colour 4:4:4", 3, s444, true},
        {"colour, each component sampled its own way", 3, s_mixed, true},
        {"colour with restart intervals", 3, restart_rows, false},
        {"colour progressive", 3, jpeg_simple_progression, false},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const std::string bytes = jt::make_jpeg(jt::textured(64, 48, k.comps), 64, 48, k.comps, 90, JCS_RGB, {}, k.setup);
        Started s;
        ASSERT_TRUE(start(s, bytes));
        // Asked of a started decoder, since the answer depends on the scan and not just on the
        // frame. Every refusal here is a valid file that libjpeg starts without error.
        EXPECT_EQ(scan_split_fits(&s.ci), k.fits);
        jpeg_destroy_decompress(&s.ci);
    }
}

// A thread that never takes part makes the search fail for all, and
// none of them waits for ever.
TEST(JpegScanSplit, DroppedThreadFailsTheSearch)
{
    const std::string bytes = make(GOOD[8]);
    std::vector<unsigned char> data = in_place(bytes);
    // Set up for three threads while only two are launched; the drop below stands for the third.
    ScanSplit* scan = scan_split_new(3, data.data(), bytes.size());
    ASSERT_NE(scan, nullptr);
    // Starts as true, so the final checks pass only if both threads have stored a failure.
    std::vector<char> ok(2, 1);
    std::vector<std::thread> pool;
    for (int k = 0; k < 2; k++)
        pool.emplace_back([&, k] {
            Started s;
            ScanCursor c;
            ok[k] = start(s, data.data(), bytes.size()) && scan_split_find(scan, k, &s.ci, &c);
            jpeg_destroy_decompress(&s.ci);
        });
    // Called while the others may still be starting or already waiting; the search has to fail in
    // either case. If it did not, the joins below would hang.
    scan_split_drop(scan);
    for (std::thread& t : pool)
        t.join();
    scan_split_free(scan);
    EXPECT_FALSE(ok[0]);
    EXPECT_FALSE(ok[1]);
}

enum Damage { CUT, NO_END_MARKER, CORRUPT, STRAY_SOI, FILL_BEFORE_END };

std::string damaged(const File& f, Damage d)
{
    std::string bytes = make(f);
    switch (d) {
    case CUT: bytes.resize(bytes.size() * 3 / 5); break;
    // Takes away the two bytes of the end marker.
    case NO_END_MARKER: bytes.resize(bytes.size() - 2); break;
    case CORRUPT:
        // Alters 14 bytes, every third one over a stretch of 40, in the middle of the file and so
        // inside the scan.
        for (size_t at = bytes.size() / 2; at < bytes.size() / 2 + 40; at += 3)
            bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
        break;
    case STRAY_SOI:
        bytes[bytes.size() / 2] = static_cast<char>(0xff);
        bytes[bytes.size() / 2 + 1] = static_cast<char>(0xd8);
        break;
    // Leaves ff ff d9 at the end. The format allows such fill bytes before a marker, so the file
    // is still valid.
    case FILL_BEFORE_END: bytes.insert(bytes.size() - 2, 1, static_cast<char>(0xff)); break;
    }
    return bytes;
}

// A scan the search cannot take is not unstuffed: the band workers then
// decode it with libjpeg from the file's bytes as they were.
TEST(JpegScanSplit, LeavesAScanItCannotTakeAsItWas)
{
    for (Damage damage : {CUT, NO_END_MARKER, FILL_BEFORE_END}) {
        SCOPED_TRACE(damage);
        const std::string bytes = damaged(GOOD[8], damage);
        std::vector<unsigned char> data = in_place(bytes);
        // Copied with its padding, so the comparison also catches a write past the end of the
        // file's bytes.
        const std::vector<unsigned char> before = data;
        EXPECT_EQ(scan_split_new(4, data.data(), bytes.size()), nullptr);
        EXPECT_TRUE(data == before);
    }
}

jw::Outcome read_whole(const std::string& path, bool grey) { return jw::read_whole(path, grey, SEED); }
jw::Outcome serial(const std::string& path, bool grey) { return jw::serial(path, grey, SEED); }

// Rows of a row of MCUs in a file's picture.
JDIMENSION mcu_rows_of(const std::string& bytes)
{
    Started probe;
    JDIMENSION unit = 0;
    if (start(probe, bytes))
        unit = static_cast<JDIMENSION>(probe.ci.max_v_samp_factor * DCTSIZE);
    jpeg_destroy_decompress(&probe.ci);
    return unit;
}

class JpegScanSplitReads : public ::testing::Test {
protected:
    bvtest::BandSettings settings;
    // The call turns sharing on and returns the former setting, which the destructor puts back so
    // that other tests are not affected.
    bool was = jpeg_bands_split_scan(true);
    ~JpegScanSplitReads() override { jpeg_bands_split_scan(was); }
};

// Colour pictures are read as colour and as grey.
TEST_F(JpegScanSplitReads, WholeReadsSameAsSerial)
{
    for (const File& f : GOOD) {
        const std::string bytes = make(f);
        bvtest::TempFile file(".jpg", bytes);
        const JDIMENSION unit = mcu_rows_of(bytes);
        for (bool grey : {true, false}) {
            // Grey files are read once, as grey.
            if (!grey && f.comps == 1)
                continue;
            const jw::Outcome want = serial(file.path(), grey);
            ASSERT_EQ(want.code, 0) << f.name;
            for (int band : {8, 256}) {
                for (int n : {2, 5, 16}) {
                    SCOPED_TRACE(std::string(f.name) + (grey ? ", as grey" : "") + ", bands of " +
                                 std::to_string(band) + ", " + std::to_string(n) + " workers");
                    jpeg_bands_rows(band);
                    jpeg_bands_workers(n);
                    const uint64_t before = jpeg_bands_split_done();
                    jw::expect_same(read_whole(file.path(), grey), want);
                    // a picture in one band has one worker and nothing to share
                    const JDIMENSION rows = (static_cast<JDIMENSION>(band) + unit - 1) / unit * unit;
                    // Bands are rounded up to whole MCU rows: 8 at 4:2:0 becomes (8 + 15) / 16 *
                    // 16 = 16. A picture 11 rows high then fits one band and must not raise the
                    // counter; a taller one must raise it by exactly 1 for the read.
                    EXPECT_EQ(jpeg_bands_split_done(), before + (static_cast<JDIMENSION>(f.h) > rows ? 1 : 0));
                }
            }
        }
    }
}

// libjpeg warns about all of these but the changed bytes (which may still
// decode) and the fill byte (which it skips); the shared-out search takes
// none of them but what decodes cleanly.
TEST_F(JpegScanSplitReads, DamagedFilesReadAsSerially)
{
    struct Case {
        const char* name;
        Damage damage;
        // True only means that the counter is left unchecked: changed bytes may or may not decode
        // cleanly. The outcome is compared with the serial read either way.
        bool may_split;
    } const cases[] = {
        {"cut", CUT, false},
        {"no end marker", NO_END_MARKER, false},
        {"changed bytes", CORRUPT, true},
        {"a second start of image in the scan", STRAY_SOI, false},
        {"a fill byte before the end marker", FILL_BEFORE_END, false},
    };
    for (const File& f : {GOOD[2], GOOD[8]}) {
        for (const Case& c : cases) {
            bvtest::TempFile file(".jpg", damaged(f, c.damage));
            const bool grey = f.comps == 1;
            // Not required to succeed, since some of these files make libjpeg warn or fail; the
            // reads in bands have to end the same way.
            const jw::Outcome want = serial(file.path(), grey);
            for (int n : {2, 7}) {
                SCOPED_TRACE(std::string(f.name) + ", " + c.name + ", " + std::to_string(n) + " workers");
                jpeg_bands_rows(16);
                jpeg_bands_workers(n);
                const uint64_t before = jpeg_bands_split_done();
                jw::expect_same(read_whole(file.path(), grey), want);
                if (!c.may_split) {
                    // An equal outcome would not show who decoded the scan. The unchanged counter
                    // shows that it was left to libjpeg.
                    EXPECT_EQ(jpeg_bands_split_done(), before);
                }
            }
        }
    }
}

} // namespace

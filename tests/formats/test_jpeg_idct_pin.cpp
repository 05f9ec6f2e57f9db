// Exact output of the statistical IDCT over long runs where its per-DC
// entries are evicted and filled again: DC values that share a slot in
// turn, small amplitudes whose classes an entry remembers, two tables
// taking turns, and whole files at the finest table (the widest DC range)
// with restart markers. Pinned as hashes with the generator's end state,
// and checked block by block against the plain model.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fnv1a.h"
#include "idct_model.h"
#include "idct_widths.h"
#include "jpeg_testutil.h"
#include "jrandom.h"
#include "jsfidctflt.h"

namespace {

// A small generator of the test's own, so that the blocks do not depend on
// the codec's sequence.
struct Lcg {
    uint32_t s;
    unsigned next(unsigned n)
    {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) % n;
    }
};

void fill_table(float table[64], int q0, int step)
{
    static const double aan[8] = {1.0, 1.387039845, 1.306562965, 1.175875602,
                                  1.0, 0.785694958, 0.541196100, 0.275899379};
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            table[8 * r + c] = static_cast<float>((r + c == 0 ? q0 : q0 + step * (r + c)) * aan[r] * aan[c]);
}

// DC values that fall in the same slot (512 apart), each with a few small
// AC amplitudes at fixed places, so remembered classes are met again after
// their entry was replaced; now and then a busy or a black block.
void make_block(Lcg& g, int k, JCOEF block[64])
{
    std::memset(block, 0, 64 * sizeof(JCOEF));
    static const int spread[4] = {0, 512, -512, 1024};
    block[0] = static_cast<JCOEF>(static_cast<int>(g.next(40)) - 20 + spread[k % 4]);
    static const int places[6] = {1, 8, 9, 2, 17, 63};
    for (int p : places)
        if (g.next(3) != 0)
            block[p] = static_cast<JCOEF>(static_cast<int>(g.next(17)) - 8);
    if (k % 97 == 5)
        for (int i = 1; i < 64; i++)
            block[i] = static_cast<JCOEF>(static_cast<int>(g.next(121)) - 60);
    if (k % 89 == 7)
        block[0] = -1100; // black: no statistics
    if (k % 83 == 3)
        block[40] = 300; // an amplitude beyond the remembered ones
}

// 6000 luminance blocks under two tables in runs of unequal length, with
// one generator throughout: the hash of every output byte.
uint64_t run_hash(int* next_draw)
{
    float fine[64], coarse[64];
    fill_table(fine, 1, 1);
    fill_table(coarse, 3, 4);
    jpeg_component_info a, b;
    std::memset(&a, 0, sizeof a);
    std::memset(&b, 0, sizeof b);
    a.component_id = b.component_id = 1;
    a.dct_table = fine;
    b.dct_table = coarse;
    Lcg g{77};
    jr_srand(31);
    std::vector<unsigned char> all;
    for (int k = 0; k < 6000; k++) {
        JCOEF block[64];
        make_block(g, k, block);
        unsigned char out[64];
        routine_block((k / 700) % 3 == 2 ? &b : &a, block, out);
        all.insert(all.end(), out, out + 64);
    }
    *next_draw = jr_rand();
    return fnv1a(all.data(), all.size());
}

TEST(JpegIdctPin, LongRunOverSharedSlotsUnchanged)
{
    AtEachIdctWidth([&](bool) {
        int next = 0;
        const uint64_t h = run_hash(&next);
        EXPECT_EQ(h, 0x8e597470301468a7ull) << "0x" << std::hex << h;
        EXPECT_EQ(next, 2042470534);
    });
}

// The model values each coefficient from the dequantiser alone, with no
// cache, so a stale or mixed-up entry shows as a difference.
TEST(JpegIdctPin, SharedSlotsMatchModel)
{
    AtEachIdctWidth([&](bool) {
        float table[64];
        fill_table(table, 1, 2);
        jpeg_component_info comp;
        std::memset(&comp, 0, sizeof comp);
        comp.component_id = 1;
        comp.dct_table = table;
        Lcg g{5};
        int mismatches = 0;
        for (int k = 0; k < 3000; k++) {
            JCOEF block[64];
            make_block(g, k, block);
            unsigned char want[64], got[64];
            jr_srand(static_cast<unsigned>(k));
            model_block(&comp, block, want);
            jr_srand(static_cast<unsigned>(k));
            routine_block(&comp, block, got);
            mismatches += std::memcmp(want, got, 64) != 0;
        }
        EXPECT_EQ(mismatches, 0);
    });
}

// Levels over the whole range with sharp texture, so that at quality 100
// (DC step 1) hundreds of DC values share the slots.
std::vector<unsigned char> fine_levels(int w, int h, int comps)
{
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * comps);
    Lcg g{9};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < comps; c++) {
                int v = ((x / 8) * 53 + (y / 8) * 29 + 70 * c) % 256;
                v += static_cast<int>(g.next(9)) - 4;
                if ((x ^ y) % 7 == 0)
                    v += 40;
                px[(static_cast<size_t>(y) * w + x) * comps + c] =
                    static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
    return px;
}

void restarts_444(j_compress_ptr ci)
{
    ci->comp_info[0].h_samp_factor = ci->comp_info[0].v_samp_factor = 1;
    ci->restart_interval = 7;
}

void restarts(j_compress_ptr ci) { ci->restart_interval = 5; }

// Decodes with the float method and the statistical routine installed,
// as the reader does.
std::vector<unsigned char> decode_installed(const std::string& bytes, std::string* err)
{
    static jpeg_decompress_struct ci;
    static jpeg_error_mgr jerr;
    static jumper_struct jump;
    static std::vector<unsigned char> px;
    px.clear();
    std::istringstream in(bytes);
    ci.err = jpeg_stream_error(&jerr);
    ci.client_data = &jump;
    if (setjmp(jump.env) != 0) {
        *err = "decode failed";
        jpeg_destroy_decompress(&ci);
        return px;
    }
    jpeg_create_decompress(&ci);
    jpeg_stream_src(&ci, in);
    jpeg_read_header(&ci, TRUE);
    ci.dct_method = JDCT_FLOAT;
    jpeg_start_decompress(&ci);
    if (!jpeg_sf_idct(&ci))
        *err = "routine not installed";
    const size_t stride = static_cast<size_t>(ci.output_width) * ci.output_components;
    px.resize(stride * ci.output_height);
    while (ci.output_scanline < ci.output_height) {
        JSAMPROW row = &px[ci.output_scanline * stride];
        jpeg_read_scanlines(&ci, &row, 1);
    }
    jpeg_finish_decompress(&ci);
    jpeg_destroy_decompress(&ci);
    return px;
}

struct FileCase {
    const char* name;
    int comps;
    void (*setup)(j_compress_ptr);
    uint64_t hash;
    int next_draw;
};

const FileCase FILES[] = {
    {"grey-q100-restarts", 1, restarts, 0xef7194dbfb8159a9ull, 576188787},
    {"444-q100-restarts", 3, restarts_444, 0x8ca6112d37ee87e6ull, 1915297975},
    {"420-q100", 3, nullptr, 0x28704d3f87eb8f02ull, 918599415},
};

TEST(JpegIdctPin, FinestTableFilesUnchanged)
{
    AtEachIdctWidth([&](bool) {
        for (const FileCase& fc : FILES) {
            const int w = 520, h = 360;
            const std::string bytes = jt::make_jpeg(fine_levels(w, h, fc.comps), w, h, fc.comps, 100, JCS_RGB, {},
                                                    fc.setup);
            ASSERT_FALSE(bytes.empty()) << fc.name;
            jr_srand(4242);
            std::string err;
            std::vector<unsigned char> px = decode_installed(bytes, &err);
            const int next = jr_rand();
            ASSERT_TRUE(err.empty()) << fc.name << ": " << err;
            ASSERT_EQ(px.size(), static_cast<size_t>(w) * h * fc.comps) << fc.name;
            const uint64_t got = fnv1a(px.data(), px.size());
            EXPECT_EQ(got, fc.hash) << fc.name << " 0x" << std::hex << got;
            EXPECT_EQ(next, fc.next_draw) << fc.name;
        }
    });
}

} // namespace

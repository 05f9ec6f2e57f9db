// JPEG-HDR test helpers: write float images to memory and read them back
// under jump targets.
#ifndef BV_JH_TESTUTIL_H
#define BV_JH_TESTUTIL_H

#include <cmath>
#include <csetjmp>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "jpeghdr.h"
#include "jstreamsrc.h"

namespace jh {

// Turns float pixels into JPEG-HDR bytes in memory and back, reporting library errors as fields
// instead of ending the test program. A test usually makes pixels with the scene builder, writes
// them, then reads the bytes back or takes their APP11 segments apart. The writer and the reader
// each keep their context and result in static storage, so neither may be re-entered; each call
// starts from a fresh result and returns a copy.
struct Written {
    bool ok = false;
    int msg_code = 0;
    std::string bytes;
};

// Writes rgb (w x h floats x 3); `setup` may change options before tone
// mapping, `after` after it.
inline Written write_hdr(const std::vector<float>& rgb, int w, int h, int quality = 90,
                         int correction = -1,
                         const std::function<void(jpeghdr_compress_ptr)>& after = nullptr,
                         void (*tonemap)(jpeghdr_compress_ptr) = jpeghdr_tonemap_default)
{
    // Static storage keeps these values defined after a longjmp; automatic variables changed since
    // setjmp would be indeterminate.
    static jpeghdr_compress_struct ctx;
    static jpeg_error_mgr jerr;
    static jumper_struct jump;
    static Written res;
    res = Written();
    std::ostringstream out;
    // The error manager and jump target are in place before the create call, because that call can
    // already raise an error.
    ctx.cinfo.err = jpeg_stream_error(&jerr);
    ctx.cinfo.client_data = &jump;
    if (setjmp(jump.env) == 0) {
        jpeghdr_CreateCompress(&ctx, JPEG_LIB_VERSION, JPEGHDR_VERSION, sizeof(ctx.cinfo), sizeof ctx);
        jpeg_stream_dest(&ctx.cinfo, out);
        jpeghdr_src_floatRGB(&ctx, rgb.data(), w, h);
        ctx.quality = static_cast<int16_t>(quality);
        tonemap(&ctx);
        if (correction >= 0)
            ctx.correction = correction;
        if (after)
            after(&ctx);
        jpeghdr_do_compress(&ctx);
        // Reached only when compression returned normally, so bytes stays empty after an error
        // exit.
        res.ok = true;
        res.bytes = out.str();
    } else {
        res.msg_code = jerr.msg_code;
    }
    // Runs on both paths, so an error exit also releases the library's memory.
    jpeghdr_destroy_compress(&ctx);
    return res;
}

struct Read {
    int header = -1;      // jpeghdr_read_header's result, -1 after an error exit
    int started = -1;     // jpeghdr_start_decompress's result
    bool jumped = false;  // an error exit landed
    int msg_code = 0;
    int w = 0, h = 0;
    int version = 0, correction = 0;
    float alpha = 0, beta = 0, s2n = 0;
    std::vector<float> rgb;
    std::vector<unsigned char> rgb8;
};

inline Read read_hdr(const std::string& bytes, int scale_denom = 1)
{
    static jpeghdr_decompress_struct ctx;
    static jpeg_error_mgr jerr;
    static jumper_struct jump;
    static Read r;
    r = Read();
    std::istringstream in(bytes);
    ctx.cinfo.err = jpeg_stream_error(&jerr);
    ctx.cinfo.client_data = &jump;
    if (setjmp(jump.env) == 0) {
        jpeghdr_CreateDecompress(&ctx, JPEG_LIB_VERSION, JPEGHDR_VERSION, sizeof(ctx.cinfo),
                                 sizeof ctx);
        jpeg_stream_src(&ctx.cinfo, in);
        r.header = jpeghdr_read_header(&ctx);
        if (r.header == JPEGHDR_HEADER_HDR) {
            r.version = ctx.version;
            r.correction = ctx.correction;
            r.alpha = ctx.alpha;
            r.beta = ctx.beta;
            r.s2n = ctx.s2n;
            // The scale must be set before decompression starts, since the output width and height
            // read below depend on it.
            ctx.cinfo.scale_num = 1;
            ctx.cinfo.scale_denom = static_cast<unsigned>(scale_denom);
            r.started = jpeghdr_start_decompress(&ctx);
            if (r.started == 1) {
                r.w = static_cast<int>(ctx.cinfo.output_width);
                r.h = static_cast<int>(ctx.cinfo.output_height);
                r.rgb.resize(static_cast<size_t>(r.w) * r.h * 3);
                r.rgb8.resize(r.rgb.size());
                for (int y = 0; y < r.h; y++) {
                    size_t o = static_cast<size_t>(y) * r.w * 3;
                    jpeghdr_read_scanline(&ctx, &r.rgb[o]);
                    // The 8-bit pixels come from the context's current scanline, so they are
                    // fetched before the next line is read.
                    for (int x = 0; x < r.w; x++)
                        jpeghdr_scan_rgb24(&ctx, &r.rgb8[o + 3 * x], x);
                }
                jpeghdr_finish_decompress(&ctx);
            }
        }
    } else {
        // Fields filled before the error keep their values, which shows how far reading got.
        r.jumped = true;
        r.msg_code = jerr.msg_code;
    }
    jpeghdr_destroy_decompress(&ctx);
    return r;
}

// A smooth HDR test scene: luminance from lo to hi across, hue down.
inline std::vector<float> scene(int w, int h, float lo = 0.01f, float hi = 1000.f)
{
    std::vector<float> px(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            float t = w > 1 ? static_cast<float>(x) / (w - 1) : 0.f;
            // Equal steps across multiply the luminance by equal factors: with the defaults,
            // halfway gives 0.01 * sqrt(100000), about 3.16.
            float Y = lo * std::pow(hi / lo, t);
            float u = h > 1 ? static_cast<float>(y) / (h - 1) : 0.f;
            float* p = &px[(static_cast<size_t>(y) * w + x) * 3];
            // Red rises from 0.7 to 1.3 times Y down the image while blue falls the opposite way;
            // green stays at Y.
            p[0] = Y * (0.7f + 0.6f * u);
            p[1] = Y;
            p[2] = Y * (1.3f - 0.6f * u);
        }
    }
    return px;
}

// The APP11 payloads of a file, in order.
inline std::vector<std::string> app11_payloads(const std::string& f)
{
    std::vector<std::string> out;
    // Skips the two-byte start-of-image marker.
    size_t i = 2;
    while (i + 4 <= f.size() && static_cast<unsigned char>(f[i]) == 0xFF) {
        unsigned char m = static_cast<unsigned char>(f[i + 1]);
        // Compressed data follows the start-of-scan segment, so walking by segment lengths ends
        // here.
        if (m == 0xDA)
            break;
        // The big-endian length counts its own two bytes: with L = 16 the payload is 14 bytes and
        // the next marker lies 18 bytes on.
        size_t L = (static_cast<unsigned char>(f[i + 2]) << 8) | static_cast<unsigned char>(f[i + 3]);
        if (m == 0xEB)
            out.push_back(f.substr(i + 4, L - 2));
        i += 2 + L;
    }
    return out;
}

// The ratio-image JPEG joined from the segments.
inline std::string ratio_stream(const std::string& f)
{
    std::string s;
    for (const std::string& p : app11_payloads(f)) {
        // The search for the zero byte starts at index 7; everything up to and including it is
        // dropped as the segment's header.
        size_t nul = p.find('\0', 7);
        s += p.substr(nul + 1);
    }
    return s;
}

} // namespace jh

#endif

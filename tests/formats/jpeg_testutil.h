// Helpers for the JPEG tests: in-memory JPEG making and decoding under a
// jump target.
#ifndef BV_JPEG_TESTUTIL_H
#define BV_JPEG_TESTUTIL_H

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "jstreamsrc.h"

namespace jt {

struct Segment {
    int marker;
    std::string data;
};

// Compresses w x h samples of `comps` components (1 gray, 3 in `space`),
// writing `segments` right after the JFIF header; `setup` may change the
// settings (sampling, progression, restarts) before compressing.
inline std::string make_jpeg(const std::vector<unsigned char>& px, int w, int h, int comps,
                             int quality = 90, J_COLOR_SPACE space = JCS_RGB,
                             const std::vector<Segment>& segments = {},
                             void (*setup)(j_compress_ptr) = nullptr)
{
    static jpeg_compress_struct ci;
    static jpeg_error_mgr jerr;
    static jumper_struct jump;
    std::ostringstream out;
    ci.err = jpeg_stream_error(&jerr);
    ci.client_data = &jump;
    if (setjmp(jump.env) != 0) {
        jpeg_destroy_compress(&ci);
        return std::string();
    }
    jpeg_create_compress(&ci);
    jpeg_stream_dest(&ci, out);
    ci.image_width = static_cast<JDIMENSION>(w);
    ci.image_height = static_cast<JDIMENSION>(h);
    ci.input_components = comps;
    ci.in_color_space = comps == 1 ? JCS_GRAYSCALE : space;
    jpeg_set_defaults(&ci);
    jpeg_set_quality(&ci, quality, TRUE);
    if (setup != nullptr)
        setup(&ci);
    jpeg_start_compress(&ci, TRUE);
    for (const Segment& s : segments)
        jpeg_write_marker(&ci, s.marker, reinterpret_cast<const JOCTET*>(s.data.data()),
                          static_cast<unsigned>(s.data.size()));
    for (int y = 0; y < h; y++) {
        JSAMPROW row = const_cast<unsigned char*>(&px[static_cast<size_t>(y) * w * comps]);
        jpeg_write_scanlines(&ci, &row, 1);
    }
    jpeg_finish_compress(&ci);
    jpeg_destroy_compress(&ci);
    return out.str();
}

// The bytes of a JPEG whose frame header declares w x h instead; empty
// when they hold no baseline or progressive frame header.
inline std::string declaring(std::string bytes, int w, int h)
{
    size_t sof = bytes.find("\xFF\xC0");
    if (sof == std::string::npos)
        sof = bytes.find("\xFF\xC2");
    if (sof == std::string::npos)
        return std::string();
    bytes[sof + 5] = static_cast<char>(h >> 8);
    bytes[sof + 6] = static_cast<char>(h & 255);
    bytes[sof + 7] = static_cast<char>(w >> 8);
    bytes[sof + 8] = static_cast<char>(w & 255);
    return bytes;
}

// A setup for make_jpeg: libjpeg's standard progressive scans.
inline void progressive(j_compress_ptr ci) { jpeg_simple_progression(ci); }

inline std::vector<unsigned char> gradient(int w, int h, int comps)
{
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * comps);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < comps; c++)
                px[(static_cast<size_t>(y) * w + x) * comps + c] =
                    static_cast<unsigned char>((x * 255 / (w > 1 ? w - 1 : 1) + c * 60 + y) & 255);
    return px;
}

// Smooth shading with fine ripples and a grid of raised blocks: texture
// in every block row, so that decodes in bands meet real coefficients at
// every border.
inline std::vector<unsigned char> textured(int w, int h, int comps)
{
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * comps);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < comps; c++) {
                float v = 60 + 120.f * x / w + 30 * std::sin(y * 0.05f + c) + 25 * std::sin(x * 0.6f + y * 0.37f);
                if ((x / 23 + y / 17) % 3 == 1)
                    v += 50 - 20 * c;
                px[(static_cast<size_t>(y) * w + x) * comps + c] =
                    static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
    return px;
}

struct Decoded {
    bool ok = false;
    int w = 0, h = 0, comps = 0;
    int msg_code = 0;
    std::vector<unsigned char> px;
};

// Decodes through the stream source; `ok` false after an error exit.
inline Decoded decode(const std::string& bytes, J_COLOR_SPACE out_space = JCS_UNKNOWN)
{
    static jpeg_decompress_struct ci;
    static jpeg_error_mgr jerr;
    static jumper_struct jump;
    static Decoded d;
    d = Decoded();
    std::istringstream in(bytes);
    ci.err = jpeg_stream_error(&jerr);
    ci.client_data = &jump;
    if (setjmp(jump.env) != 0) {
        d.ok = false;
        d.msg_code = jerr.msg_code;
        jpeg_destroy_decompress(&ci);
        return d;
    }
    jpeg_create_decompress(&ci);
    jpeg_stream_src(&ci, in);
    jpeg_read_header(&ci, TRUE);
    if (out_space != JCS_UNKNOWN)
        ci.out_color_space = out_space;
    jpeg_start_decompress(&ci);
    d.w = static_cast<int>(ci.output_width);
    d.h = static_cast<int>(ci.output_height);
    d.comps = ci.output_components;
    d.px.resize(static_cast<size_t>(d.w) * d.h * d.comps);
    while (ci.output_scanline < ci.output_height) {
        JSAMPROW row = &d.px[static_cast<size_t>(ci.output_scanline) * d.w * d.comps];
        jpeg_read_scanlines(&ci, &row, 1);
    }
    jpeg_finish_decompress(&ci);
    d.msg_code = jerr.msg_code;
    jpeg_destroy_decompress(&ci);
    d.ok = true;
    return d;
}

} // namespace jt

#endif

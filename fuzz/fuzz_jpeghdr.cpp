// fuzz-link: bv_formats
// JPEG-HDR decoding of arbitrary bytes: header with the APP11 parser, then
// (within a pixel budget) start at a data-chosen scale and read every row,
// as floats and as 8-bit sRGB.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "jpeghdr.h"
#include "jstreamsrc.h"

namespace {

const unsigned long MAX_PIXELS = 1UL << 20; // keeps each run short

jpeghdr_decompress_struct ctx;
jpeg_error_mgr jerr;
jumper_struct jump;
std::vector<float> row;
std::vector<unsigned char> rgb8(3);

void decode(std::istream& in, unsigned denom)
{
    jpeghdr_CreateDecompress(&ctx, JPEG_LIB_VERSION, JPEGHDR_VERSION, sizeof ctx.cinfo, sizeof ctx);
    jpeg_stream_src(&ctx.cinfo, in);
    if (jpeghdr_read_header(&ctx) != JPEGHDR_HEADER_HDR)
        return;
    if (static_cast<unsigned long>(ctx.cinfo.image_width) * ctx.cinfo.image_height > MAX_PIXELS)
        return;
    ctx.cinfo.scale_num = 1;
    ctx.cinfo.scale_denom = denom;
    if (!jpeghdr_start_decompress(&ctx))
        return;
    row.resize(static_cast<size_t>(ctx.cinfo.output_width) * 3);
    while (ctx.cur_row < static_cast<int>(ctx.cinfo.output_height)) {
        if (!jpeghdr_read_scanline(&ctx, row.data()))
            break;
        for (JDIMENSION x = 0; x < ctx.cinfo.output_width; x += 7)
            jpeghdr_scan_rgb24(&ctx, rgb8.data(), static_cast<int>(x));
    }
    jpeghdr_finish_decompress(&ctx);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    unsigned denom = 1u << (data[0] & 3);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    ctx.cinfo.err = jpeg_stream_error(&jerr);
    ctx.cinfo.client_data = &jump;
    if (setjmp(jump.env) == 0)
        decode(in, denom);
    jpeghdr_destroy_decompress(&ctx);
    return 0;
}

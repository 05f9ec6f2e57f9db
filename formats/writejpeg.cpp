/*
 * Writes float RGB or XYZ images as HDR JPEGs and byte RGB or grey images as plain ones, returning
 * the file's length or 0 on failure. JPEGwriteImage checks the request and picks the path by pixel
 * type. Both paths open the output stream, arm a setjmp point for library errors, then set source
 * and options before compressing. In the HDR path, pixels that are not linear Rec. 709 RGB are
 * converted by cvt_floatColor, through a matrix held in the writer's stack frame.
 */
#include "writejpeg.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <strings.h>

#include "colormat.h"
#include "jstreamsrc.h"

namespace {

const int DEFAULT_QUALITY = 90;
const int PRECORRECT_MAX_QUALITY = 79;

int quality_of(const _ImgInfo& info)
{
    return (info.flags & IIFquality) ? info.quality : DEFAULT_QUALITY;
}

// Clamps before the cast because JFIF densities are 16-bit fields. The cast truncates, so callers
// add 0.5 to round: 71.6 becomes 72.1 and is stored as 72.
UINT16 density16(double v)
{
    return v < 0 ? 0 : v > 65535 ? 65535 : static_cast<UINT16>(v);
}

// Sets the JFIF density when the record holds a valid one.
void set_density(jpeg_compress_struct* ci, const _ImgWriteBuf* wb)
{
    if (!(wb->info.flags & IIFxdensity))
        return;
    // Unit 1 means dots per inch. The vertical density is the horizontal one times the pixel
    // aspect: 300 with an aspect of 0.5 gives 150.5, stored as 150.
    ci->density_unit = 1;
    ci->X_density = density16(wb->info.xdensity + 0.5);
    ci->Y_density = density16(static_cast<double>(wb->info.xdensity) * wb->pixaspect + 0.5);
}

bool option(const _ImgWriteBuf* wb, const char* name, const char* word)
{
    char value[256];
    GetImgInfoParam(&wb->info, name, value);
    return JPEGoptionMatches(value, word);
}

// The correction word of "JHcorr", or -1 when it names none.
int correction_option(const _ImgWriteBuf* wb)
{
    char value[256];
    GetImgInfoParam(&wb->info, "JHcorr", value);
    // Matching accepts abbreviations, so at least three letters are required: a lone "p" would
    // otherwise be taken as "precorrect", while "post" reaches the third test and gives 2.
    if (std::strlen(value) <= 2)
        return -1;
    if (JPEGoptionMatches(value, "fullsamp"))
        return 0;
    if (JPEGoptionMatches(value, "precorrect"))
        return 1;
    if (JPEGoptionMatches(value, "postcorrect"))
        return 2;
    return -1;
}

// A positive finite "JHalpha" or "JHbeta"; anything else keeps `dflt`, so
// that the file stays one that readers take as JPEG-HDR.
float factor_option(const _ImgWriteBuf* wb, const char* name, float dflt)
{
    char value[256];
    if (GetImgInfoParam(&wb->info, name, value) <= 0)
        return dflt;
    // atof gives 0 for text that is not a number and accepts "inf" and "nan"; the next line turns
    // all of these into dflt.
    double v = atof(value);
    return std::isfinite(v) && v > 0 ? static_cast<float>(v) : dflt;
}

long finish_stream(std::ofstream& out)
{
    out.flush();
    if (out.bad())
        return 0;
    // The file was opened truncated, so the position after the flush is its length.
    return static_cast<long>(out.tellp());
}

bool is_float_rgb_or_xyz(const _ImgColorSpace* cs)
{
    return cs->dtype == IDTfloat && (cs->format == IPFrgb || cs->format == IPFxyz);
}

void copy_prims(RGBPRIMS dst, const _ImgColorSpace& cs)
{
    for (int i = 0; i < 4; i++) {
        dst[i][0] = cs.chromaticities[i][0];
        dst[i][1] = cs.chromaticities[i][1];
    }
}

// Points the compressor at the request's pixels, through a colour matrix
// when they are not linear Rec. 709 RGB.
void set_hdr_source(jpeghdr_compress_ptr ctx, const _ImgWriteBuf* wb, COLORMAT mat)
{
    if (PmatchColorSpace(wb->csp, &ICS_RGB709, PICMdtype | PICMformat | PICMprims | PICMwhite)) {
        jpeghdr_src_floatRGB(ctx, reinterpret_cast<const float*>(wb->img), wb->xres, wb->yres);
        // The source call is given only width and height, so the row stride is set afterwards to
        // honour padded rows.
        ctx->image.ystride = wb->rowsize;
        return;
    }
    RGBPRIMS dst;
    copy_prims(dst, ICS_RGB709);
    if (wb->csp->format == IPFxyz) {
        compxyz2rgbWBmat(mat, dst);
    } else {
        RGBPRIMS src;
        copy_prims(src, *wb->csp);
        comprgb2rgbWBmat(mat, src, dst);
    }
    ctx->cinfo.image_width = static_cast<JDIMENSION>(wb->xres);
    ctx->cinfo.image_height = static_cast<JDIMENSION>(wb->yres);
    ctx->image.base = wb->img;
    ctx->image.xstride = 3 * sizeof(float);
    ctx->image.ystride = wb->rowsize;
    ctx->image.getval = cvt_floatColor;
    // Only the pointer is stored, so mat must stay alive until compression ends; that is why the
    // caller owns it.
    ctx->image.userdata = mat;
}

void set_hdr_options(jpeghdr_compress_ptr ctx, const _ImgWriteBuf* wb)
{
    bool xyz = wb->csp->format == IPFxyz;
    ctx->correction = 0;
    set_density(&ctx->cinfo, wb);
    ctx->quality = static_cast<int16_t>(quality_of(wb->info));
    // Quality 79 gives correction 1 and 80 leaves 0. This is only the default: a "JHcorr" word
    // replaces it below, so "fullsamp" forces 0 even at quality 50.
    if (ctx->quality <= PRECORRECT_MAX_QUALITY)
        ctx->correction = 1;
    if (xyz) {
        ctx->alpha = 0.67f;
        ctx->beta = 0.75f;
    }
    int cor = correction_option(wb);
    if (cor >= 0)
        ctx->correction = cor;
    ctx->alpha = factor_option(wb, "JHalpha", ctx->alpha);
    ctx->beta = factor_option(wb, "JHbeta", ctx->beta);
}

} // namespace

const IWInterface IWInterfaceJPEG = {"jpg", JPEGsupportedCS, JPEGwriteImage, nullptr};

// A case-insensitive prefix test: "OPT" selects "optimize", but "optimized" is too long. Without
// the n > 0 test an empty value would match every word.
bool JPEGoptionMatches(const char* value, const char* word)
{
    size_t n = value != nullptr ? std::strlen(value) : 0;
    return n > 0 && n <= std::strlen(word) && strncasecmp(value, word, n) == 0;
}

void cvt_floatColor(float rgb[3], const hdr_image_s* im, int x, int y)
{
    // Strides are in bytes. The indexes are widened before multiplying: with 120000-byte rows, row
    // 20000 starts at 2.4 billion, past a 32-bit int.
    const float* p = reinterpret_cast<const float*>(im->base + static_cast<ptrdiff_t>(y) * im->ystride +
                                                    static_cast<ptrdiff_t>(x) * im->xstride);
    const float(*m)[3] = static_cast<const float(*)[3]>(im->userdata);
    for (int i = 0; i < 3; i++)
        rgb[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2];
}

const char* JPEGsupportedCS(const _ImgColorSpace* cs, int quality)
{
    (void)quality;
    if (cs == nullptr || cs->logorig > 0)
        return nullptr;
    if (is_float_rgb_or_xyz(cs))
        return "JPEG HDR YCbCr";
    if (cs->dtype == IDTubyte && cs->format == IPFrgb)
        return "JPEG DCT YCbCr";
    if (cs->dtype == IDTubyte && cs->format == IPFgray)
        return "JPEG DCT grayscale";
    return nullptr;
}

long JPEGwriteImage(const char* path, const _ImgWriteBuf* wb)
{
    if (path == nullptr || path[0] == '\0' || wb == nullptr || wb->img == nullptr ||
        wb->csp == nullptr || wb->xres <= 0 || wb->yres <= 0)
        return 0;
    if (is_float_rgb_or_xyz(wb->csp))
        return JPEGwriteImageHDR(path, wb);
    if (wb->csp->dtype == IDTubyte && (wb->csp->format == IPFrgb || wb->csp->format == IPFgray))
        return JPEGwriteImage24(path, wb);
    return 0;
}

long JPEGwriteImage24(const char* path, const _ImgWriteBuf* wb)
{
    std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return 0;
    jpeg_compress_struct ci;
    jpeg_error_mgr jerr;
    jumper_struct jump;
    // Zeroed so that the error branch can destroy ci even when its creation fails.
    std::memset(&ci, 0, sizeof ci);
    ci.err = jpeg_stream_error(&jerr);
    ci.client_data = &jump;
    // The stream was built before this point, so the return after an error still closes it.
    if (setjmp(jump.env) != 0) {
        jpeg_destroy_compress(&ci);
        return 0;
    }
    jpeg_create_compress(&ci);
    jpeg_stream_dest(&ci, out);
    bool rgb = wb->csp->format == IPFrgb;
    ci.image_width = static_cast<JDIMENSION>(wb->xres);
    ci.image_height = static_cast<JDIMENSION>(wb->yres);
    ci.input_components = rgb ? 3 : 1;
    ci.in_color_space = rgb ? JCS_RGB : JCS_GRAYSCALE;
    // Reads the input colour space set above and resets coding, density and quality, so the
    // options below must come after it.
    jpeg_set_defaults(&ci);
    if (option(wb, "JCent", "optimize"))
        ci.optimize_coding = TRUE;
    if (option(wb, "JCscan", "progressive"))
        jpeg_simple_progression(&ci);
    set_density(&ci, wb);
    jpeg_set_quality(&ci, quality_of(wb->info), TRUE);
    jpeg_start_compress(&ci, TRUE);
    for (int y = 0; y < wb->yres; y++) {
        JSAMPROW row = const_cast<JSAMPROW>(wb->img + static_cast<ptrdiff_t>(y) * wb->rowsize);
        jpeg_write_scanlines(&ci, &row, 1);
    }
    jpeg_finish_compress(&ci);
    jpeg_destroy_compress(&ci);
    return finish_stream(out);
}

long JPEGwriteImageHDR(const char* path, const _ImgWriteBuf* wb)
{
    std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return 0;
    // Large record: keep it off the stack.
    jpeghdr_compress_struct* ctx =
        static_cast<jpeghdr_compress_struct*>(calloc(1, sizeof(jpeghdr_compress_struct)));
    if (ctx == nullptr)
        return 0;
    jpeg_error_mgr jerr;
    jumper_struct jump;
    COLORMAT mat;
    ctx->cinfo.err = jpeg_stream_error(&jerr);
    ctx->cinfo.client_data = &jump;
    // ctx is not reassigned after this point, so its value is still defined when an error jumps
    // back and the record can be freed.
    if (setjmp(jump.env) != 0) {
        jpeghdr_destroy_compress(ctx);
        free(ctx);
        return 0;
    }
    jpeghdr_CreateCompress(ctx, JPEG_LIB_VERSION, JPEGHDR_VERSION, sizeof ctx->cinfo,
                           sizeof *ctx);
    jpeg_stream_dest(&ctx->cinfo, out);
    set_hdr_source(ctx, wb, mat);
    ctx->s2n = (wb->info.flags & IIFstonits) ? wb->info.stonits : 0.f;
    if (option(wb, "JHtmo", "multiscale"))
        jpeghdr_tonemap_multiscale(ctx);
    else
        jpeghdr_tonemap_default(ctx);
    set_hdr_options(ctx, wb);
    jpeghdr_do_compress(ctx);
    jpeghdr_destroy_compress(ctx);
    free(ctx);
    return finish_stream(out);
}

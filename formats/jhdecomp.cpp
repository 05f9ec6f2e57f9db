// JPEG-HDR decompressor: collects the ratio image from APP11 segments,
// then multiplies each main-image pixel back into HDR values.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <jerror.h>

#include "jhinternal.h"
#include "jstreamsrc.h"

namespace {

// Decodes JPEG-HDR data into linear float RGB. Reading the header diverts the APP11 segments into
// a temporary file and turns the first one's text into a 256-entry ratio table. Starting decodes
// that file as a second, greyscale JPEG and resizes it to the main image's output size, and each
// scanline read then multiplies the two together. The context carries this state between calls, so
// they must run in order: create, read header, start, scanlines, then finish, abort or destroy.
// The loader at the end runs that order for a whole file and also takes plain JPEGs.
const int TEXT_MAX = 511;
const int SRGB_LO = -230, SRGB_HI = 480; // every value ycc2srgb can give

// --- reading through the source manager inside a marker processor ---

bool read_bytes(j_decompress_ptr cinfo, unsigned char* dst, size_t n)
{
    // Consumes straight from the source manager's buffer and advances its pointers, so libjpeg
    // resumes exactly after the bytes taken. A request may span several buffer refills; a source
    // that cannot refill makes this return false with part of dst already written.
    struct jpeg_source_mgr* src = cinfo->src;
    while (n > 0) {
        if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo))
            return false;
        size_t k = src->bytes_in_buffer < n ? src->bytes_in_buffer : n;
        std::memcpy(dst, src->next_input_byte, k);
        src->next_input_byte += k;
        src->bytes_in_buffer -= k;
        dst += k;
        n -= k;
    }
    return true;
}

void skip_bytes(j_decompress_ptr cinfo, long n)
{
    // A segment read in full leaves nothing to skip, so zero is an expected argument here.
    if (n > 0)
        (*cinfo->src->skip_input_data)(cinfo, n);
}

jpeghdr_decompress_ptr hdr_ctx(j_decompress_ptr cinfo)
{
    // The cast holds only while cinfo is the first member of the context. The memset in
    // jpeghdr_CreateDecompress depends on the same layout.
    return reinterpret_cast<jpeghdr_decompress_ptr>(cinfo);
}

bool finite_all(std::initializer_list<float> vals)
{
    for (float v : vals)
        if (!std::isfinite(v))
            return false;
    return true;
}

// Accepts the first segment's header text; fills the context.
bool parse_first(jpeghdr_decompress_ptr ctx, const char* text)
{
    int ver, cor;
    float ln0, ln1, s2n, alp, bet;
    // The count of 7 covers the conversions only; the characters after cor= cannot change it.
    if (sscanf(text, "ver=%d\n ln0=%f, ln1=%f, s2n=%e alp=%f bet=%f cor=%d\n~", &ver, &ln0, &ln1,
               &s2n, &alp, &bet, &cor) != 7)
        return false;
    // The difference is tested as well because two finite limits can still overflow when
    // subtracted, which would put infinities into the ratio table. Alpha and beta must be positive
    // since jpeghdr_resaturate divides by both.
    if (ver > 19 || !finite_all({ln0, ln1, s2n, alp, bet, ln1 - ln0}) || !(ln0 < ln1) ||
        !(alp > 0) || !(bet > 0))
        return false;
    ctx->version = ver;
    ctx->s2n = s2n;
    ctx->alpha = alp;
    ctx->beta = bet;
    ctx->correction = cor;
    // Code v stands for the middle of its step on a logarithmic scale. With ln0 = -1 and ln1 = 1,
    // code 0 gives exp(-0.996) = 0.369 and code 128 gives exp(0.0039) = 1.004.
    for (int v = 0; v < 256; v++)
        ctx->ratio_table[v] = static_cast<float>(std::exp(ln0 + (v + 0.5) / 256 * (ln1 - ln0)));
    return true;
}

bool parse_ext(jpeghdr_decompress_ptr ctx, const char* text)
{
    int ext;
    // Segments must arrive in order without gaps: after the first one nsegments is 1, so the next
    // must say ext=1, the one after it ext=2. A repeated or missing number is refused.
    return sscanf(text, "ext=%d\n~", &ext) == 1 && ext >= 1 && ext == ctx->nsegments;
}

void write_tmp(jpeghdr_decompress_ptr ctx, const unsigned char* p, size_t n)
{
    // A short write, for example on a full disk, leaves through libjpeg's error exit rather than a
    // return value, so callers need no check.
    if (n > 0 && fwrite(p, 1, n, ctx->ratio_file) != n)
        ERREXIT(jh_common(ctx), JERR_FILE_WRITE);
}

// APP11 marker processor: ratio-image segments go to the temporary file.
boolean subband_parser(j_decompress_ptr cinfo)
{
    jpeghdr_decompress_ptr ctx = hdr_ctx(cinfo);
    unsigned char lenb[2];
    if (!read_bytes(cinfo, lenb, 2))
        return FALSE;
    // The stored length counts its own two bytes: 0x00 0x12 is 18, which leaves a payload of 16.
    long payload = ((lenb[0] << 8) | lenb[1]) - 2L;
    if (payload < 0)
        return FALSE;
    unsigned char buf[TEXT_MAX + 1];
    // Reads at most 511 bytes so that the zero added below still fits in the 512-byte buffer. The
    // header text must end inside this piece; image data may follow it here and in the rest of the
    // segment.
    size_t nread = payload < TEXT_MAX ? static_cast<size_t>(payload) : TEXT_MAX;
    if (!read_bytes(cinfo, buf, nread))
        return FALSE;
    buf[nread] = 0;
    const char* text = reinterpret_cast<const char*>(buf) + 7;
    // The text must end within the bytes read, after the 7-byte tag.
    bool tagged = nread > 7 && std::memcmp(buf, "HDR_RI", 6) == 0 &&
                  std::memchr(text, 0, nread - 7) != nullptr;
    // The temporary file exists only once a valid first header was seen, so it doubles as the flag
    // for that. A refused first segment leaves it null, and a later segment can still become the
    // first.
    bool first = ctx->ratio_file == nullptr;
    bool ok = tagged && (first ? parse_first(ctx, text) : parse_ext(ctx, text));
    if (!ok) {
        // Zero cancels the whole ratio image: parse_ext wants a number of at least 1 that equals
        // nsegments, so no later segment can match, and jpeghdr_read_header then reports a plain
        // JPEG.
        if (!first)
            ctx->nsegments = 0;
        // TRUE tells libjpeg the marker has been consumed, so the unread part must be passed over
        // first or the decoder would take it for the next marker.
        skip_bytes(cinfo, payload - static_cast<long>(nread));
        return TRUE;
    }
    if (first) {
        ctx->ratio_file = tmpfile();
        if (ctx->ratio_file == nullptr)
            ERREXIT(jh_common(ctx), JERR_FILE_WRITE);
    }
    // Image data starts right after the text's terminating zero. With 60 characters of text, start
    // is 68, and a full first piece of 511 bytes contributes 443 bytes of image.
    size_t start = 7 + std::strlen(text) + 1;
    write_tmp(ctx, buf + start, nread - start);
    long rest = payload - static_cast<long>(nread);
    // The rest goes through the same buffer in pieces of up to 512 bytes, no terminator being
    // needed now. A payload of 1500 is read as 511, 512 and 477.
    while (rest > 0) {
        size_t k = rest < 512 ? static_cast<size_t>(rest) : 512;
        if (!read_bytes(cinfo, buf, k))
            return FALSE;
        write_tmp(ctx, buf, k);
        rest -= static_cast<long>(k);
    }
    ctx->nsegments++;
    return TRUE;
}

// Built once by the first caller: readers on several threads share it.
struct InverseSrgb {
    // Indexed by v - SRGB_LO, because strongly coloured YCbCr triples fall outside 0..255 and keep
    // their out-of-range value instead of being clipped.
    float table[SRGB_HI - SRGB_LO + 1];
    InverseSrgb()
    {
        // The curve is odd: negative inputs mirror positive ones, with a straight piece for
        // -10..10 where the power law does not apply. The scale is 256, so v = 256 maps to 1.0 and
        // v = 255 to about 0.991.
        for (int v = SRGB_LO; v <= SRGB_HI; v++) {
            float f;
            if (v < -10)
                f = -std::pow((-v / 256.f + 0.055f) * 0.947867334f, 2.4f);
            else if (v <= 10)
                f = v * 0.00030234133f;
            else
                f = std::pow((v / 256.f + 0.055f) * 0.947867334f, 2.4f);
            table[v - SRGB_LO] = f;
        }
    }
};

const float* inverse_srgb()
{
    // C++ initialises a local static exactly once even when several threads arrive together, and
    // the table is constant afterwards, so no lock is needed.
    static const InverseSrgb t;
    return t.table;
}

void ycc2srgb(const unsigned char ycc[3], int rgb[3])
{
    // 16.16 fixed point, with 128 times each factor already subtracted, so neutral chroma (128,
    // 128) returns Y in all three channels. The shift rounds down: Cr = 0 gives -179.45, hence
    // -180. Changing a factor can move the results out of SRGB_LO..SRGB_HI, which bounds the table
    // lookups.
    int Y = ycc[0], Cb = ycc[1], Cr = ycc[2];
    rgb[0] = Y + ((Cr * 91881 - 11760768) >> 16);
    rgb[1] = Y + ((8879488 - Cb * 22553 - Cr * 46818) >> 16);
    rgb[2] = Y + ((Cb * 116130 - 14864640) >> 16);
}

void destroy_sub(jpeghdr_decomp_work& wk)
{
    // The struct itself came from jh_alloc, so it is freed separately after libjpeg has released
    // what hangs off it. The null makes a second call harmless.
    if (wk.sub != nullptr) {
        jpeg_destroy_decompress(wk.sub);
        free(wk.sub);
        wk.sub = nullptr;
    }
}

void jh_free_decompress(jpeghdr_decompress_ptr ctx)
{
    // Releases everything the context owns apart from cinfo. Each pointer is cleared as it goes,
    // so this can run after a failure at any stage and again from finish, abort or destroy.
    jpeghdr_decomp_work& wk = ctx->work;
    destroy_sub(wk);
    free(wk.blur);
    free(wk.scratch);
    wk.blur = wk.scratch = nullptr;
    for (auto& p : ctx->planes) {
        free(p);
        p = nullptr;
    }
    free(ctx->rowbuf);
    ctx->rowbuf = nullptr;
    free(ctx->ratio_image);
    ctx->ratio_image = nullptr;
    if (ctx->ratio_file != nullptr)
        fclose(ctx->ratio_file);
    ctx->ratio_file = nullptr;
    ctx->nsegments = 0;
}

int scale_for(JDIMENSION width, int wish)
{
    // Takes the strongest reduction that still leaves at least the wished width. For a width of
    // 1024 and a wish of 200, 1024 / 8 = 128 is too small and 1024 / 4 = 256 is enough, so the
    // result is 4. An image already narrower than the wish stays at full size.
    unsigned w = static_cast<unsigned>(wish);
    if (width / 8 >= w)
        return 8;
    if (width / 4 >= w)
        return 4;
    if (width / 2 >= w)
        return 2;
    return 1;
}

// Decodes the ratio image at no less than the wished width.
bool decompress_subband(jpeghdr_decompress_ptr ctx, int wish, int* rw, int* rh)
{
    jpeghdr_decomp_work& wk = ctx->work;
    // The segments were appended to this file, so its position is at the end; decoding has to
    // start from the beginning.
    rewind(ctx->ratio_file);
    // Held in the context rather than a local, so that an error exit from the nested decoder still
    // leaves it reachable for jh_free_decompress.
    wk.sub = static_cast<jpeg_decompress_struct*>(
        jh_alloc(jh_common(ctx), 1, sizeof(jpeg_decompress_struct), 210));
    jpeg_decompress_struct* sub = wk.sub;
    // Sharing the error manager and client data sends the nested decoder's errors to the same
    // handler as the main one's. They must be set before creation, which keeps both fields while
    // clearing the others.
    sub->err = ctx->cinfo.err;
    sub->client_data = ctx->cinfo.client_data;
    jpeg_create_decompress(sub);
    jpeg_stdio_src(sub, ctx->ratio_file);
    // A ratio image larger than the main image is not one this format makes.
    if (jpeg_read_header(sub, TRUE) != JPEG_HEADER_OK ||
        sub->image_width > ctx->cinfo.image_width || sub->image_height > ctx->cinfo.image_height) {
        jh_free_decompress(ctx);
        return false;
    }
    sub->out_color_space = JCS_GRAYSCALE;
    sub->scale_num = 1;
    sub->scale_denom = static_cast<unsigned>(scale_for(sub->image_width, wish));
    jpeg_start_decompress(sub);
    int ow = static_cast<int>(sub->output_width), oh = static_cast<int>(sub->output_height);
    ctx->ratio_image = static_cast<unsigned char*>(
        jh_alloc(jh_common(ctx), static_cast<size_t>(ow), static_cast<size_t>(oh), 210));
    // Offers four rows per call. Near the bottom the surplus pointers repeat the last row so that
    // none points past the buffer: with 10 rows and 8 done, they are rows 8, 9, 9 and 9.
    while (sub->output_scanline < sub->output_height) {
        JSAMPROW rows[4];
        for (int k = 0; k < 4; k++) {
            unsigned y = sub->output_scanline + static_cast<unsigned>(k);
            if (y >= sub->output_height)
                y = sub->output_height - 1;
            rows[k] = ctx->ratio_image + static_cast<size_t>(y) * ow;
        }
        if (jpeg_read_scanlines(sub, rows, 4) == 0) {
            jh_free_decompress(ctx);
            return false;
        }
    }
    destroy_sub(wk);
    fclose(ctx->ratio_file);
    ctx->ratio_file = nullptr;
    *rw = ow;
    *rh = oh;
    return true;
}

// Reads the whole main image into Y, Cb, Cr planes.
bool ldr_preload(jpeghdr_decompress_ptr ctx, int w, int h)
{
    size_t n = static_cast<size_t>(w) * h;
    for (auto& p : ctx->planes)
        p = static_cast<unsigned char*>(jh_alloc(jh_common(ctx), n, 1, 213));
    ctx->rowbuf = static_cast<unsigned char*>(jh_alloc(jh_common(ctx), static_cast<size_t>(w), 3, 213));
    // Byte stores may alias the context, so its pointers are held here.
    unsigned char* const rowbuf = ctx->rowbuf;
    unsigned char* const Y = ctx->planes[0];
    unsigned char* const Cb = ctx->planes[1];
    unsigned char* const Cr = ctx->planes[2];
    // Rows arrive interleaved because jpeghdr_start_decompress asked for YCbCr output; splitting
    // them lets the resampler treat the Y plane as a one-channel image.
    for (int y = 0; y < h; y++) {
        JSAMPROW row = rowbuf;
        if (jpeg_read_scanlines(&ctx->cinfo, &row, 1) != 1)
            return false;
        size_t base = static_cast<size_t>(y) * w;
        for (int x = 0; x < w; x++) {
            Y[base + x] = rowbuf[3 * x];
            Cb[base + x] = rowbuf[3 * x + 1];
            Cr[base + x] = rowbuf[3 * x + 2];
        }
    }
    // A null rowbuf is what tells jpeghdr_read_scanline and jpeghdr_scan_ycc to read from the
    // planes, so it must be cleared here.
    free(ctx->rowbuf);
    ctx->rowbuf = nullptr;
    // All rows are in memory, so the main decoder is finished now; jpeghdr_finish_decompress sees
    // the planes and does not finish it again.
    jpeg_finish_decompress(&ctx->cinfo);
    return true;
}

// The post-correction of rows d .. h - d - 1 of ri (w wide), in place;
// `ring` holds d + 1 rows and four more for the column extremes. The 3 x 3
// extremes are taken down the three rows first, then across.
void postcorr_rows(unsigned char* ri, const unsigned char* Yb, const unsigned char* Yp, int w, int h,
                   int d, unsigned char* ring)
{
    // Rows y - d to y are d + 1 consecutive numbers, so modulo d + 1 they never share a slot. With
    // d = 3, rows 4 to 7 use slots 0 to 3.
    size_t nring = static_cast<size_t>(d) + 1;
    auto ring_row = [&](int y) { return ring + (static_cast<size_t>(y) % nring) * w; };
    // The four extreme rows lie directly behind the ring, which is why ri_postcorr allocates d + 1
    // + 4 rows.
    unsigned char* vlo = ring + nring * w;
    unsigned char* vhi = vlo + w;
    unsigned char* blo = vhi + w;
    unsigned char* bhi = blo + w;
    // Seeds the ring with the rows above the first corrected one; they are read as r0 while rows d
    // to 2d - 1 are processed.
    for (int y = 0; y < d && y < h; y++)
        std::memcpy(ring_row(y), ri + static_cast<size_t>(y) * w, static_cast<size_t>(w));
    for (int y = d; y < h - d; y++) {
        // Row y must be saved before out overwrites it, since both this pass and the one for row y
        // + d need its original values.
        std::memcpy(ring_row(y), ri + static_cast<size_t>(y) * w, static_cast<size_t>(w));
        // Original rows y - d, y and y + d (the last not yet changed).
        const unsigned char* r0 = ring_row(y - d);
        const unsigned char* r1 = ring_row(y);
        const unsigned char* r2 = ri + static_cast<size_t>(y + d) * w;
        const unsigned char* b0 = Yb + static_cast<size_t>(y - d) * w;
        const unsigned char* b1 = Yb + static_cast<size_t>(y) * w;
        const unsigned char* b2 = Yb + static_cast<size_t>(y + d) * w;
        for (int x = 0; x < w; x++) {
            vlo[x] = std::min(std::min(r0[x], r1[x]), r2[x]);
            vhi[x] = std::max(std::max(r0[x], r1[x]), r2[x]);
            blo[x] = std::min(std::min(b0[x], b1[x]), b2[x]);
            bhi[x] = std::max(std::max(b0[x], b1[x]), b2[x]);
        }
        unsigned char* out = ri + static_cast<size_t>(y) * w;
        const unsigned char* Yrow = Yp + static_cast<size_t>(y) * w;
        for (int x = d; x < w - d; x++) {
            int v = r1[x];
            int b = b1[x];
            // Both values are divisors below.
            if (v == 0 || b == 0)
                continue;
            int bmin = std::min(std::min(blo[x - d], blo[x]), blo[x + d]);
            int bmax = std::max(std::max(bhi[x - d], bhi[x]), bhi[x + d]);
            // Where the blurred luma is almost flat, its small range would make the contrast
            // quotient meaningless, so the pixel stays as it is.
            if (bmax - bmin < 4)
                continue;
            int vmin = std::min(std::min(vlo[x - d], vlo[x]), vlo[x + d]);
            int vmax = std::max(std::max(vhi[x - d], vhi[x]), vhi[x + d]);
            // p compares the relative contrast of the ratio image with that of the blurred luma,
            // and s is the detail the blur removed. A p below 1 weakens that detail. For v = 100
            // with range 20, b = 80 with range 32 and Y = 96, p is 0.5, s goes from 1.2 to 1.095
            // and the result is 110. A flat ratio neighbourhood gives p = 0, so s = 1 and no
            // change.
            double p = static_cast<double>(b) * (vmax - vmin) / (static_cast<double>(v) * (bmax - bmin));
            double s = static_cast<double>(Yrow[x]) / b;
            if (p < 1)
                s = std::pow(s, p);
            double nv = std::floor(v * s + 0.5);
            out[x] = nv > 255 ? 255 : static_cast<unsigned char>(nv);
        }
    }
}

// Sharpens the enlarged ratio image with the main image's luma detail, in
// place: each row reads its neighbours d rows up and down as they were, so
// the last d + 1 original rows are kept in a ring instead of a whole copy.
void ri_postcorr(jpeghdr_decompress_ptr ctx, int w, int h, int rw, int rh)
{
    jpeghdr_decomp_work& wk = ctx->work;
    size_t n = static_cast<size_t>(w) * h;
    wk.scratch = static_cast<unsigned char*>(jh_alloc(jh_common(ctx), static_cast<size_t>(rw), rh, 214));
    wk.blur = static_cast<unsigned char*>(jh_alloc(jh_common(ctx), n, 1, 214));
    const unsigned char* Yp = ctx->planes[0];
    // Shrinking luma to the ratio image's size and enlarging it again loses the same kind of
    // detail the ratio image lost, so comparing it with the full luma shows what to put back.
    jpeghdr_resample8(Yp, w, h, wk.scratch, rw, rh);
    jpeghdr_resample8(wk.scratch, rw, rh, wk.blur, w, h);
    free(wk.scratch);
    wk.scratch = nullptr;
    // The distance in output pixels between neighbouring ratio samples, at least 1 because this
    // runs only when rw < w. Sampling d apart makes the 3 x 3 extremes span neighbouring ratio
    // pixels instead of interpolated copies of one.
    int d = w / rw;
    if (d < h) {
        size_t ring_rows = static_cast<size_t>(d) + 1 + 4;
        // The same context field serves first as the thumbnail and now as the ring, so
        // jh_free_decompress finds whichever is live after an error exit.
        wk.scratch = static_cast<unsigned char*>(jh_alloc(jh_common(ctx), ring_rows * w, 1, 214));
        postcorr_rows(ctx->ratio_image, wk.blur, Yp, w, h, d, wk.scratch);
        free(wk.scratch);
        wk.scratch = nullptr;
    }
    free(wk.blur);
    wk.blur = nullptr;
}

// Alpha and beta come from decimal text, so 1 is matched with a small tolerance.
bool in_unit(float v) { return v >= 0.9999f && v <= 1.0001f; }

} // namespace

void jpeghdr_CreateDecompress(jpeghdr_decompress_ptr ctx, int libjpeg_version, int jpeghdr_version,
                              size_t libjpeg_size, size_t ctx_size)
{
    if (jpeghdr_version != JPEGHDR_VERSION)
        ERREXIT2(jh_common(ctx), JERR_BAD_LIB_VERSION, JPEGHDR_VERSION, jpeghdr_version);
    if (ctx_size != sizeof(jpeghdr_decompress_struct))
        ERREXIT2(jh_common(ctx), JERR_BAD_STRUCT_SIZE,
                 static_cast<int>(sizeof(jpeghdr_decompress_struct)), static_cast<int>(ctx_size));
    // Clears only what follows cinfo, because the caller has already put its error manager there
    // and the checks above rely on it.
    std::memset(reinterpret_cast<char*>(ctx) + sizeof(ctx->cinfo), 0,
                sizeof(jpeghdr_decompress_struct) - sizeof(ctx->cinfo));
    // With these values jpeghdr_resaturate does nothing; a valid first segment replaces them.
    ctx->correction = 1;
    ctx->alpha = ctx->beta = 1.0f;
    jpeg_CreateDecompress(&ctx->cinfo, libjpeg_version, libjpeg_size);
}

int jpeghdr_read_header(jpeghdr_decompress_ptr ctx)
{
    jpeg_set_marker_processor(&ctx->cinfo, JPEG_APP0 + 11, subband_parser);
    int result = jpeg_read_header(&ctx->cinfo, TRUE);
    // A limit of zero puts libjpeg's default skipping back for APP11, so segments met after the
    // header cannot touch the ratio file.
    jpeg_save_markers(&ctx->cinfo, JPEG_APP0 + 11, 0);
    if (result == JPEG_HEADER_OK && ctx->nsegments > 0)
        return JPEGHDR_HEADER_HDR;
    // Reached with an open file when a later segment was refused or the header did not complete.
    // Closing it also makes jpeghdr_start_decompress reject the context.
    if (ctx->ratio_file != nullptr)
        fclose(ctx->ratio_file);
    ctx->ratio_file = nullptr;
    ctx->nsegments = 0;
    return result;
}

int jpeghdr_start_decompress(jpeghdr_decompress_ptr ctx)
{
    j_decompress_ptr ci = &ctx->cinfo;
    if (ctx->ratio_file == nullptr)
        ERREXIT1(jh_common(ctx), JERR_BAD_STATE, ci->global_state);
    ctx->cur_row = 0;
    // Output in the file's own colour space avoids libjpeg's clipped RGB conversion; ycc2srgb
    // keeps the values beyond 0..255. Only YCbCr fits that arithmetic.
    ci->out_color_space = ci->jpeg_color_space;
    if (ci->out_color_space != JCS_YCbCr)
        ERREXIT(jh_common(ctx), JERR_BAD_J_COLORSPACE);
    if (!jpeg_start_decompress(ci))
        return 0;
    int w = static_cast<int>(ci->output_width), h = static_cast<int>(ci->output_height);
    int rw, rh;
    if (!decompress_subband(ctx, w, &rw, &rh))
        return 0;
    // Post-correction needs neighbouring rows of luma, so it preloads the main image into planes.
    // Otherwise rows are decoded one at a time into rowbuf, and a successful start leaves exactly
    // one of the two in place.
    bool post = ctx->correction == 2 && rw < w;
    if (!post)
        ctx->rowbuf = static_cast<unsigned char*>(jh_alloc(jh_common(ctx), static_cast<size_t>(w), 3, 215));
    if (rw == w && rh == h)
        return 1;
    if (post && !ldr_preload(ctx, w, h))
        return 0;
    unsigned char* full = static_cast<unsigned char*>(
        jh_alloc(jh_common(ctx), static_cast<size_t>(w), static_cast<size_t>(h), 215));
    if (ctx->version == 10 && !post)
        jpeghdr_resample8orig(ctx->ratio_image, rw, rh, full, w, h);
    else
        jpeghdr_resample8(ctx->ratio_image, rw, rh, full, w, h);
    // The small image must stay until the resampling above has read it; from here ratio_image has
    // one byte for each output pixel.
    free(ctx->ratio_image);
    ctx->ratio_image = full;
    if (post)
        ri_postcorr(ctx, w, h, rw, rh);
    return 1;
}

int jpeghdr_read_scanline(jpeghdr_decompress_ptr ctx, float* rgb)
{
    j_decompress_ptr ci = &ctx->cinfo;
    // In row-by-row mode the decoder's own position must equal cur_row. Scanlines taken directly
    // from cinfo would pair pixels with the wrong ratio row.
    if (ctx->cur_row >= static_cast<int>(ci->output_height) || ctx->ratio_image == nullptr ||
        (ctx->rowbuf != nullptr && static_cast<JDIMENSION>(ctx->cur_row) != ci->output_scanline))
        ERREXIT1(jh_common(ctx), JERR_BAD_STATE, ci->global_state);
    if (ctx->rowbuf != nullptr) {
        JSAMPROW row = ctx->rowbuf;
        if (jpeg_read_scanlines(ci, &row, 1) != 1)
            return 0;
    }
    int w = static_cast<int>(ci->output_width);
    int y = ctx->cur_row++;
    size_t base = static_cast<size_t>(y) * w;
    const unsigned char* ratio = ctx->ratio_image + base;
    // Moves the pointer to the entry for 0, so the signed values from ycc2srgb index it directly,
    // down to SRGB_LO.
    const float* table = inverse_srgb() - SRGB_LO;
    // Resaturation leaves every colour alone when alpha and beta are 1.
    bool resat = !(in_unit(ctx->alpha) && in_unit(ctx->beta));
    const unsigned char* packed = ctx->rowbuf;
    // The planes are null while rowbuf is in use, so no offset is added to them then.
    const unsigned char* Yp = ctx->planes[0] + (packed == nullptr ? base : 0);
    const unsigned char* Cbp = ctx->planes[1] + (packed == nullptr ? base : 0);
    const unsigned char* Crp = ctx->planes[2] + (packed == nullptr ? base : 0);
    for (int x = w - 1; x >= 0; x--) {
        unsigned char ycc[3];
        if (packed != nullptr) {
            ycc[0] = packed[3 * x];
            ycc[1] = packed[3 * x + 1];
            ycc[2] = packed[3 * x + 2];
        } else {
            ycc[0] = Yp[x];
            ycc[1] = Cbp[x];
            ycc[2] = Crp[x];
        }
        int v[3];
        ycc2srgb(ycc, v);
        float* px = rgb + 3 * x;
        px[0] = table[v[0]];
        px[1] = table[v[1]];
        px[2] = table[v[2]];
        if (resat)
            jpeghdr_resaturate(ctx, px);
        // Resaturation comes first because its black and near-grey limits are absolute values
        // meant for the unscaled pixel. One factor for all three channels then changes brightness
        // but not colour.
        float r = ctx->ratio_table[ratio[x]];
        px[0] *= r;
        px[1] *= r;
        px[2] *= r;
    }
    return 1;
}

void jpeghdr_scan_ycc(jpeghdr_decompress_ptr ctx, unsigned char ycc[3], int x)
{
    int w = static_cast<int>(ctx->cinfo.output_width);
    // Nothing has been read while cur_row is 0. In this case and for an x outside the row, ycc is
    // left untouched.
    if (ctx->cur_row == 0 || x < 0 || x >= w)
        return;
    if (ctx->rowbuf != nullptr) {
        std::memcpy(ycc, ctx->rowbuf + 3 * x, 3);
    } else if (ctx->planes[0] != nullptr) {
        // cur_row already points at the next row, so the last one delivered is cur_row - 1.
        size_t k = static_cast<size_t>(ctx->cur_row - 1) * w + x;
        for (int c = 0; c < 3; c++)
            ycc[c] = ctx->planes[c][k];
    }
}

void jpeghdr_scan_rgb24(jpeghdr_decompress_ptr ctx, unsigned char rgb[3], int x)
{
    unsigned char ycc[3];
    // Repeats the test made in jpeghdr_scan_ycc, which would return without filling ycc and leave
    // the conversion to work on unset bytes.
    if (ctx->cur_row == 0 || x < 0 || x >= static_cast<int>(ctx->cinfo.output_width))
        return;
    jpeghdr_scan_ycc(ctx, ycc, x);
    int v[3];
    ycc2srgb(ycc, v);
    for (int c = 0; c < 3; c++)
        rgb[c] = static_cast<unsigned char>(v[c] <= 0 ? 0 : v[c] > 255 ? 255 : v[c]);
}

void jpeghdr_ycc2rgb(const unsigned char ycc[3], float rgb[3])
{
    // Gives the main image's colour without the ratio and without clipping. Y = 255, Cb = 255 has
    // a blue of 480, which comes out near 4.26.
    const float* table = inverse_srgb();
    int v[3];
    ycc2srgb(ycc, v);
    for (int c = 0; c < 3; c++)
        rgb[c] = table[v[c] - SRGB_LO];
}

void jpeghdr_resaturate(jpeghdr_decompress_ptr ctx, float rgb[3])
{
    float Y = jpeghdr_lum(rgb);
    if ((in_unit(ctx->alpha) && in_unit(ctx->beta)) || Y <= JPEGHDR_BLACK)
        return;
    // With beta at 1 each channel's distance from Y is simply divided by alpha. For alpha = 0.5
    // and Y = 0.5, a channel of 0.3 moves to 0.1.
    if (in_unit(ctx->beta)) {
        float l = 1 / ctx->alpha;
        for (int c = 0; c < 3; c++)
            rgb[c] = l * rgb[c] + (1 - l) * Y;
        return;
    }
    // Picks the smallest channel, whose distance below Y measures the saturation. If it nearly
    // equals Y the pixel is grey and there is nothing to restore.
    int i = rgb[0] > rgb[1] ? 1 : 0;
    if (rgb[2] < rgb[i])
        i = 2;
    float mp = rgb[i];
    if (Y - mp <= 1e-4f)
        return;
    // Undoes S' = alpha * S^beta, where S is 1 - min / Y, then scales the other channels' distance
    // from Y by the same l. With alpha = 1, beta = 0.5, Y = 0.5 and a minimum of 0.25, S' = 0.5
    // gives S = 0.25, so m = 0.375 and l = 0.5; a channel of 0.6 becomes 0.55.
    float m = (1 - std::pow((Y - mp) / (ctx->alpha * Y), 1 / ctx->beta)) * Y;
    float l = std::pow(1 - m / Y, 1 - ctx->beta) / ctx->alpha;
    rgb[i] = m;
    for (int c = 0; c < 3; c++)
        if (c != i)
            rgb[c] = l * rgb[c] + (1 - l) * Y;
}

boolean jpeghdr_finish_decompress(jpeghdr_decompress_ptr ctx)
{
    // Must be noted before the release below, which clears the planes.
    bool preloaded = ctx->planes[0] != nullptr;
    jh_free_decompress(ctx);
    if (preloaded) // the main image was finished when it was preloaded
        return TRUE;
    return jpeg_finish_decompress(&ctx->cinfo);
}

void jpeghdr_abort_decompress(jpeghdr_decompress_ptr ctx)
{
    jh_free_decompress(ctx);
    jpeg_abort_decompress(&ctx->cinfo);
}

void jpeghdr_destroy_decompress(jpeghdr_decompress_ptr ctx)
{
    jh_free_decompress(ctx);
    jpeg_destroy_decompress(&ctx->cinfo);
    // This wipes the error manager pointer too, so the caller has to set it again before creating
    // another decompressor in the same context.
    std::memset(&ctx->cinfo, 0, sizeof ctx->cinfo);
}

namespace {

struct LoadState {
    jpeghdr_decompress_struct ctx;
    jpeg_error_mgr jerr;
    jumper_struct jump;
    FILE* fp;
    float* hdr;
    unsigned char* ldr;
    bool own_hdr, own_ldr;
};

int reduction_for(int width, int height, const int dims[2], bool supplied)
{
    if (dims[0] == 0)
        return 1;
    // Rounds both quotients up and takes the larger, so the reduced picture fits the box in each
    // direction. For 1700 x 1000 into 800 x 600 they are 3 and 2; 3 is then raised to 4, the next
    // of the reductions used here.
    int r = std::max((width + dims[0] - 1) / dims[0], (height + dims[1] - 1) / dims[1]);
    if (r <= 2)
        return r < 1 ? 1 : r;
    if (r <= 4)
        return 4;
    if (r <= 8)
        return 8;
    return supplied ? -1 : 8;
}

// The body of jpeghdr_load_memory; error exits jump out of it.
int load_body(LoadState* st, bool want_hdr, int dims[2], float* s2n)
{
    jpeghdr_decompress_ptr ctx = &st->ctx;
    j_decompress_ptr ci = &ctx->cinfo;
    jpeg_stdio_src(ci, st->fp);
    // Without a request for HDR data the APP11 processor is not installed, so a JPEG-HDR file is
    // read as the plain JPEG it contains.
    int kind = want_hdr ? jpeghdr_read_header(ctx) : jpeg_read_header(ci, TRUE);
    if (kind != JPEG_HEADER_OK && kind != JPEGHDR_HEADER_HDR)
        return kind;
    bool is_hdr = kind == JPEGHDR_HEADER_HDR;
    // A plain JPEG yields only bytes, so there is nothing to deliver if the caller gave no place
    // for them.
    if (!is_hdr && st->ldr == nullptr && !st->own_ldr)
        return -1;
    bool supplied = (is_hdr && st->hdr != nullptr) || (!is_hdr && st->ldr != nullptr);
    if (supplied && dims[0] == 0)
        return -1; // a buffer of unknown size
    int red = reduction_for(static_cast<int>(ci->image_width), static_cast<int>(ci->image_height),
                            dims, supplied);
    if (red < 0)
        return -1;
    ci->scale_num = 1;
    ci->scale_denom = static_cast<unsigned>(red);
    if (!is_hdr)
        ci->out_color_space = JCS_RGB;
    if (is_hdr ? !jpeghdr_start_decompress(ctx) : !jpeg_start_decompress(ci))
        return -1;
    int ow = static_cast<int>(ci->output_width), oh = static_cast<int>(ci->output_height);
    int stride = dims[0] > 0 ? dims[0] : ow;
    size_t total = static_cast<size_t>(stride) * (dims[1] > 0 ? dims[1] : oh) * 3;
    if (is_hdr) {
        if (st->hdr == nullptr) {
            st->hdr = static_cast<float*>(jh_alloc(jh_common(ctx), total, sizeof(float), 216));
            st->own_hdr = true;
        } else if (ow < dims[0] || oh < dims[1]) {
            // Only the top left ow x oh corner gets written, so the rest is cleared. A 750 x 500
            // picture in an 800 x 600 buffer fills 2250 of the 2400 floats in each row and leaves
            // 100 rows empty.
            std::memset(st->hdr, 0, total * sizeof(float));
        }
    }
    if (st->ldr == nullptr && (st->own_ldr || !is_hdr)) {
        st->ldr = static_cast<unsigned char*>(jh_alloc(jh_common(ctx), total, 1, 216));
    } else if (st->ldr != nullptr && !st->own_ldr && (ow < dims[0] || oh < dims[1])) {
        std::memset(st->ldr, 0, total);
    }
    for (int y = 0; y < oh; y++) {
        unsigned char* lrow = st->ldr ? st->ldr + static_cast<size_t>(y) * stride * 3 : nullptr;
        if (is_hdr) {
            if (!jpeghdr_read_scanline(ctx, st->hdr + static_cast<size_t>(y) * stride * 3))
                return -1;
            // Has to follow the scanline read of the same row, as jpeghdr_scan_rgb24 returns
            // pixels of the row read last.
            for (int x = 0; lrow != nullptr && x < ow; x++)
                jpeghdr_scan_rgb24(ctx, lrow + 3 * x, x);
        } else if (jpeg_read_scanlines(ci, &lrow, 1) != 1) {
            return -1;
        }
    }
    // Written only on success, so dims still holds the caller's values after a failure.
    dims[0] = ow;
    dims[1] = oh;
    if (s2n != nullptr)
        *s2n = is_hdr ? ctx->s2n : 0;
    return kind;
}

} // namespace

int jpeghdr_load_memory(const char* path, float** hdr, unsigned char** ldr, int dims[2], float* s2n)
{
    if ((hdr == nullptr && ldr == nullptr) || dims == nullptr || dims[0] < 0 || dims[1] < 0 ||
        ((dims[0] > 0) != (dims[1] > 0)))
        return -1;
    // Static storage keeps these fields dependable after a longjmp, unlike ordinary locals changed
    // since setjmp. Calls share it and must not overlap.
    static LoadState st;
    // All-null pointers let the common cleanup below run even if creating the decompressor fails.
    std::memset(&st, 0, sizeof st);
    st.fp = path == nullptr ? stdin : fopen(path, "rb");
    if (st.fp == nullptr)
        return -1;
    st.hdr = hdr != nullptr ? *hdr : nullptr;
    st.ldr = ldr != nullptr ? *ldr : nullptr;
    // own_ldr marks "allocate the byte buffer": asked for, none supplied.
    st.own_ldr = ldr != nullptr && *ldr == nullptr;
    st.ctx.cinfo.err = jpeg_std_error(&st.jerr);
    st.jerr.error_exit = jpeg_error_jump;
    // Set before creation because an error raised there already needs the jump target.
    st.ctx.cinfo.client_data = &st.jump;
    // Changed after setjmp, hence volatile; an error exit finds it still -1.
    volatile int result = -1;
    if (setjmp(st.jump.env) == 0) {
        jpeghdr_CreateDecompress(&st.ctx, JPEG_LIB_VERSION, JPEGHDR_VERSION,
                                 sizeof(st.ctx.cinfo), sizeof st.ctx);
        st.ctx.cinfo.client_data = &st.jump;
        st.own_hdr = false;
        result = load_body(&st, hdr != nullptr, dims, s2n);
    }
    bool ok = result == JPEG_HEADER_OK || result == JPEGHDR_HEADER_HDR;
    if (ok) {
        if (hdr != nullptr)
            *hdr = st.hdr;
        if (ldr != nullptr)
            *ldr = st.ldr;
    } else {
        // Only buffers allocated here are freed; those the caller supplied stay the caller's.
        if (st.own_hdr)
            free(st.hdr);
        if (st.own_ldr)
            free(st.ldr);
    }
    // Runs on success and failure alike, and releases the nested decoder and temporary file if a
    // jump left them behind. Standard input belongs to the process, so it stays open.
    jpeghdr_destroy_decompress(&st.ctx);
    if (st.fp != stdin)
        fclose(st.fp);
    return result;
}

// Colour conversion: decode to three linear floats, one matrix through CIE
// XYZ, encode. Non-finite floats never index a table: NaN encodes as 0 and
// +Inf as the top code.
#include "picolor.h"
#include "pimblock.h"

#include "colormat.h"
#include "dircode.h"
#include "dmessage.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

// Pixels per pass. The decoders do no bounds check of their own, so a pass must not exceed this or
// gWork overflows.
enum { CHUNK = 4096 };

// Working triples; one spare in front for the in-place matrix multiply.
static float gWork[(CHUNK + 1) * 3];

// Exponents within 2 percent of 1 count as linear, which skips pow() and lets negative values
// through the float paths.
static bool nearOne(float e) { return e >= 0.98f && e <= 1.02f; }

// ---------------------------------------------------------------- decoders

static void Gfrom3byte(float* out, const uchar* src, int n, const ImgColorConv* cv)
{
    // A byte cannot index past the table's 256 entries, so no check is needed.
    const float* tab = cv->decodeTab;
    for (int i = 0; i < 3 * n; i++)
        out[i] = tab[src[i]];
}

// One sample fills all three working floats, so gray passes through the same matrix and encoders
// as color.
static void Gfrom1byte(float* out, const uchar* src, int n, const ImgColorConv* cv)
{
    const float* tab = cv->decodeTab;
    for (int i = 0; i < n; i++)
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = tab[src[i]];
}

// The half step decodes a code to the middle of its interval, so code 0 gives a small positive
// value instead of 0. The log branch undoes the log10 scaling of encodeShort.
static float decodeShort(unsigned c, const ImgColorConv* cv)
{
    if (cv->srcLogOrig > 0)
        return cv->srcLogOrig * std::exp((c + 0.5f) * cv->srcGamma * 3.513466e-05f);
    float v = (c + 0.5f) * (1.f / 65536.f);
    return nearOne(cv->srcGamma) ? v : std::pow(v, cv->srcGamma);
}

static void Gfrom3short(float* out, const uchar* src, int n, const ImgColorConv* cv)
{
    const uint16_t* s = (const uint16_t*)src;
    for (int i = 0; i < 3 * n; i++)
        out[i] = decodeShort(s[i], cv);
}

static void Gfrom1short(float* out, const uchar* src, int n, const ImgColorConv* cv)
{
    const uint16_t* s = (const uint16_t*)src;
    for (int i = 0; i < n; i++)
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = decodeShort(s[i], cv);
}

// Log samples are powers of ten over the origin: with srcLogOrig 1 and srcGamma 1, a sample of 2
// decodes to 100. Otherwise the floor of 1e-20 keeps negative bases out of pow(), and NaN takes
// the floor too because the comparison fails.
static float decodeFloat(float s, const ImgColorConv* cv)
{
    if (cv->srcLogOrig > 0)
        return cv->srcLogOrig * std::exp(s * cv->srcGamma * 2.3025851f);
    return std::pow(s > 1e-20f ? s : 1e-20f, cv->srcGamma);
}

static void Gfrom3float(float* out, const uchar* src, int n, const ImgColorConv* cv)
{
    const float* s = (const float*)src;
    if (cv->srcLogOrig <= 0 && nearOne(cv->srcGamma)) {
        memmove(out, s, sizeof(float) * 3 * (size_t)n);
        return;
    }
    for (int i = 0; i < 3 * n; i++)
        out[i] = decodeFloat(s[i], cv);
}

// Runs from the last pixel down, so it also works when src and out start at the same address:
// writes at 3 * i and beyond never land on a sample still unread.
static void Gfrom1float(float* out, const uchar* src, int n, const ImgColorConv* cv)
{
    const float* s = (const float*)src;
    bool plain = cv->srcLogOrig <= 0 && nearOne(cv->srcGamma);
    for (int i = n; i-- > 0;) {
        float v = plain ? s[i] : decodeFloat(s[i], cv);
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = v;
    }
}

// Goes backwards for the same reason as Gfrom1float, since each 4-byte code grows to three floats.
static void GfromNormal(float* out, const uchar* src, int n, const ImgColorConv*)
{
    const int32_t* s = (const int32_t*)src;
    for (int i = n; i-- > 0;) {
        FVECT v;
        decodedir(v, s[i]);
        out[3 * i] = (float)v[0];
        out[3 * i + 1] = (float)v[1];
        out[3 * i + 2] = (float)v[2];
    }
}

// ---------------------------------------------------------------- encoders

static uchar encodeByte(float v, const ImgColorConv* cv)
{
    // Codes count decades above the origin: with dstLogOrig 0.01 and dstInvGamma 0.25, v = 1 gives
    // 2 * 256 * 0.25 = 128. Values at or below the origin give 0.
    if (cv->dstLogOrig > 0) {
        if (!(v > cv->dstLogOrig))
            return 0;
        double c = std::log10((double)v / cv->dstLogOrig) * 256.0 * cv->dstInvGamma;
        if (c > 254)
            return 255;
        return c < 0 ? 0 : (uchar)c;
    }
    // Written as a negation so that NaN leaves here with zero and the negatives; casting NaN to an
    // integer is undefined.
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 255;
    // Near black the curve is too steep for table steps of 1/1024. With an exponent of 1/2.2 the
    // first entry would give about 8 to everything below 1/1024, while 1e-6 should come out as 0.
    if (cv->dstInvGamma < 0.9f && v < 0.012f)
        return (uchar)(256.f * std::pow(v, cv->dstInvGamma));
    // v is below 1 here, so the index stops at 1023.
    return cv->encodeTab[(int)(1024.f * v)];
}

static void Pto3byte(uchar* dst, const float* in, int n, const ImgColorConv* cv)
{
    // At exponents of 0.9 and up encodeByte would take its table branch for values between 0 and
    // 1, so the loop reads the table directly with the same limits.
    if (cv->dstLogOrig <= 0 && cv->dstInvGamma >= 0.9f) {
        const uchar* tab = cv->encodeTab;
        for (int i = 0; i < 3 * n; i++) {
            float v = in[i];
            dst[i] = v > 0 ? (v < 1 ? tab[(int)(1024.f * v)] : 255) : 0;
        }
        return;
    }
    for (int i = 0; i < 3 * n; i++)
        dst[i] = encodeByte(in[i], cv);
}

// Stores only the middle working float, which is Y when the working values are XYZ and equals its
// neighbours when the source was gray.
static void Pto1byte(uchar* dst, const float* in, int n, const ImgColorConv* cv)
{
    for (int i = 0; i < n; i++)
        dst[i] = encodeByte(in[3 * i + 1], cv);
}

// Computes pow() per sample instead of using encodeTab, whose 1024 entries are far too few for
// 65536 codes.
static uint16_t encodeShort(float v, const ImgColorConv* cv)
{
    if (cv->dstLogOrig > 0) {
        if (!(v > cv->dstLogOrig))
            return 0;
        double c = std::log10((double)v / cv->dstLogOrig) * 65536.0 * cv->dstInvGamma;
        if (c > 65534)
            return 65535;
        return c < 0 ? 0 : (uint16_t)c;
    }
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 65535;
    if (nearOne(cv->dstInvGamma))
        return (uint16_t)(65536.f * v);
    return (uint16_t)(65536.f * std::pow(v, cv->dstInvGamma));
}

static void Pto3short(uchar* dst, const float* in, int n, const ImgColorConv* cv)
{
    uint16_t* d = (uint16_t*)dst;
    for (int i = 0; i < 3 * n; i++)
        d[i] = encodeShort(in[i], cv);
}

static void Pto1short(uchar* dst, const float* in, int n, const ImgColorConv* cv)
{
    uint16_t* d = (uint16_t*)dst;
    for (int i = 0; i < n; i++)
        d[i] = encodeShort(in[3 * i + 1], cv);
}

// In log mode zero, negatives and NaN have no logarithm and get the value for 30 decades below the
// origin. In the other modes NaN becomes 0, while +Inf passes through.
static float encodeFloat(float v, const ImgColorConv* cv)
{
    if (cv->dstLogOrig > 0)
        return v > 0 ? cv->dstInvGamma * std::log10(v / cv->dstLogOrig)
                     : cv->dstInvGamma * -30.f;
    if (v != v)
        return 0.f;
    if (nearOne(cv->dstInvGamma))
        return v;
    return std::pow(v > 1e-20f ? v : 1e-20f, cv->dstInvGamma);
}

static void Pto3float(uchar* dst, const float* in, int n, const ImgColorConv* cv)
{
    float* d = (float*)dst;
    // Gives the same values as encodeFloat would, without testing the mode again for each sample.
    if (cv->dstLogOrig <= 0 && nearOne(cv->dstInvGamma)) {
        for (int i = 0; i < 3 * n; i++) {
            float v = in[i];
            d[i] = v == v ? v : 0.f;
        }
        return;
    }
    for (int i = 0; i < 3 * n; i++)
        d[i] = encodeFloat(in[i], cv);
}

static void Pto1float(uchar* dst, const float* in, int n, const ImgColorConv* cv)
{
    float* d = (float*)dst;
    for (int i = 0; i < n; i++)
        d[i] = encodeFloat(in[3 * i + 1], cv);
}

static void PtoNormal(uchar* dst, const float* in, int n, const ImgColorConv*)
{
    int32_t* d = (int32_t*)dst;
    for (int i = 0; i < n; i++) {
        FVECT v = {in[3 * i], in[3 * i + 1], in[3 * i + 2]};
        bool finite = std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
        // normalize() brings v to unit length in place before encodedir() reads it, so the order
        // matters. Non-finite and zero-length vectors are stored as 0.
        d[i] = finite && normalize(v) > 0 ? encodedir(v) : 0;
    }
}

// ---------------------------------------------------------------- building

static ImgDecodeFn* pickDecoder(const _ImgColorSpace* cs)
{
    // Null marks a pairing of sample type and format that has no decoder, and setColorConv then
    // fails. IDTint is accepted for normals only.
    int nc = ImgPixelLen[cs->format];
    switch (cs->dtype) {
    case IDTubyte:
        return nc == 3 ? Gfrom3byte : nc == 1 ? Gfrom1byte : nullptr;
    case IDTushort:
        return nc == 3 ? Gfrom3short : nc == 1 ? Gfrom1short : nullptr;
    case IDTint:
        return cs->format == IPFnormal ? GfromNormal : nullptr;
    case IDTfloat:
        return nc == 3 ? Gfrom3float : nc == 1 ? Gfrom1float : nullptr;
    }
    return nullptr;
}

// Accepts the same pairings as pickDecoder, so a space that can be read can also be written.
static ImgEncodeFn* pickEncoder(const _ImgColorSpace* cs)
{
    int nc = ImgPixelLen[cs->format];
    switch (cs->dtype) {
    case IDTubyte:
        return nc == 3 ? Pto3byte : nc == 1 ? Pto1byte : nullptr;
    case IDTushort:
        return nc == 3 ? Pto3short : nc == 1 ? Pto1short : nullptr;
    case IDTint:
        return cs->format == IPFnormal ? PtoNormal : nullptr;
    case IDTfloat:
        return nc == 3 ? Pto3float : nc == 1 ? Pto1float : nullptr;
    }
    return nullptr;
}

// Turns exponents and log origins into tables, so it must run after mergeExponents and foldScale,
// which still change them.
static void setGammas(ImgColorConv* cv)
{
    for (int i = 0; i < 256; i++) {
        if (cv->srcLogOrig > 0)
            cv->decodeTab[i] = cv->srcLogOrig * std::exp(cv->srcGamma * (i + 0.5) * 0.008994473);
        else if (cv->srcGamma != 1)
            cv->decodeTab[i] = (float)std::pow((i + 0.5) / 256.0, (double)cv->srcGamma);
        else
            cv->decodeTab[i] = (float)((i + 0.5) / 256.0);
    }
    // encodeByte computes log codes directly and does not read encodeTab.
    if (cv->dstLogOrig > 0)
        return;
    for (int i = 0; i < 1024; i++) {
        // Each entry is the code for the middle of its step: with exponent 1, entry 512 is 512.5 /
        // 4 = 128.125, stored as 128.
        double v = cv->dstInvGamma != 1
                       ? 256.0 * std::pow((i + 0.5) / 1024.0, (double)cv->dstInvGamma)
                       : (i + 0.5) / 4.0;
        cv->encodeTab[i] = v >= 255 ? 255 : (uchar)v;
    }
}

// The hub between decoding and encoding is XYZ with its white at (1/3, 1/3). A space this close to
// it needs no matrix on its side.
static bool isHubXYZ(const _ImgColorSpace* cs)
{
    return cs->format == IPFxyz && std::fabs(cs->chromaticities[3][0] - 1.0 / 3) < 2e-4 &&
           std::fabs(cs->chromaticities[3][1] - 1.0 / 3) < 2e-4;
}

static bool isVectorish(int format) { return format == IPFvector || format == IPFnormal; }

static void identity(float m[3][3])
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m[i][j] = i == j ? 1.f : 0.f;
}

// Source side: RGB (or XYZ of another white) to the XYZ hub.
static void sourceMatrix(ImgColorConv* cv, const _ImgColorSpace* src, int whiteAdapt)
{
    RGBPRIMS pr;
    memcpy(pr, src->chromaticities, sizeof pr);
    // The primaries are tested before a matrix is computed from them. If either step fails, the
    // standard primaries take their place and the conversion goes on with a warning.
    bool ok = colorprimsOK(pr) &&
              (whiteAdapt ? comprgb2xyzWBmat(cv->mat, pr) : comprgb2xyzmat(cv->mat, pr));
    if (!ok) {
        dmessage(DMCwarning, "Bad color conversion from source", __FILE__, __LINE__);
        comprgb2xyzmat(cv->mat, stdprims);
    }
    cv->matMode = 1;
}

// Destination side: from the XYZ hub to RGB (or XYZ of another white).
static void destMatrix(ImgColorConv* cv, const _ImgColorSpace* dst,
                       const _ImgColorSpace* src, int whiteAdapt)
{
    RGBPRIMS pr;
    COLORMAT o;
    memcpy(pr, dst->chromaticities, sizeof pr);
    bool ok = colorprimsOK(pr) && (whiteAdapt ? compxyz2rgbWBmat(o, pr) : compxyz2rgbmat(o, pr));
    if (!ok) {
        dmessage(DMCwarning, "Bad color conversion to destination", __FILE__, __LINE__);
        compxyz2rgbmat(o, stdprims);
    }
    // cv->mat holds the source side or the identity, so afterwards one matrix covers the whole way
    // from source through XYZ to destination.
    multcolormat(cv->mat, cv->mat, o);
    // When primaries and white agree the two matrices cancel, and mode 0 skips the pass, as
    // between RGB spaces that differ only in gamma. If the source side set no matrix, there is
    // nothing to cancel.
    bool sourceSet = cv->matMode == 1;
    cv->matMode = sourceSet && PmatchColorSpace(dst, src, PICMprims | PICMwhite) ? 0 : 1;
}

// pow() of a negative base with a fractional exponent is NaN, so the sign is taken off first and
// put back.
static float signedPow(float s, double e)
{
    float m = (float)std::pow(std::fabs((double)s), e);
    return s < 0 ? -m : m;
}

// Without logs or a matrix, decoding and encoding are two powers in a row, so their product w goes
// to one side and the other turns linear. The scale then acts on encoded values and is raised to
// match. With both gammas 2 and scale 4, w is 1 and the scale becomes 2: a sample of 0.25 gives
// 0.5, the same as sqrt(0.0625 * 4).
static void mergeExponents(ImgColorConv* cv, const _ImgColorSpace* dst,
                           const _ImgColorSpace* src, float* scale)
{
    float w = cv->dstInvGamma * cv->srcGamma;
    if (w >= 1) {
        cv->srcGamma = w;
        cv->dstInvGamma = 1;
        if (*scale != 0)
            *scale = signedPow(*scale, 1.0 / dst->gamma);
    } else {
        // Here the scale acts before the power w, so it needs the source gamma: (s * k)^w equals
        // s^w * scale^(1 / dst->gamma) when k is scale^(1 / src->gamma).
        cv->srcGamma = 1;
        cv->dstInvGamma = w;
        if (*scale != 0)
            *scale = signedPow(*scale, 1.0 / src->gamma);
    }
}

static void foldScale(ImgColorConv* cv, const _ImgColorSpace* dst, const _ImgColorSpace* src,
                      float scale)
{
    cv->logOffset = 0;
    if (cv->srcLogOrig <= 0) {
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                cv->mat[i][j] *= scale;
        // Mode 0 skips the matrix and the scale in it, which is acceptable only within 0.1 percent
        // of 1.
        if (scale > 1.001f || scale < 0.999f)
            cv->matMode = 1;
    } else if (cv->dstLogOrig <= 0 || cv->matMode == 1) {
        // Log decoding multiplies by the origin, so scaling the origin scales every decoded value
        // at no extra cost.
        cv->srcLogOrig *= scale;
    } else {
        // Both sides are logarithmic with no matrix between them, so pixels can stay in log form:
        // samples are read linearly, multiplied by the gamma ratio and shifted. With equal
        // origins, scale 10 and destination gamma 2, the shift is log10(10) / 2 = 0.5.
        cv->srcLogOrig = cv->dstLogOrig = 0;
        cv->srcGamma = cv->dstInvGamma = 1;
        cv->logOffset = (float)(std::log10((double)src->logorig * scale / dst->logorig) /
                                dst->gamma);
        float ratio = src->gamma / dst->gamma;
        identity(cv->mat);
        for (int i = 0; i < 3; i++)
            cv->mat[i][i] = ratio;
        if (std::fabs(ratio - 1) > 0.001f)
            cv->matMode = 1;
    }
}

static int unsupported()
{
    dmessage(DMCparameter, "Unsupported color space conversion", __FILE__, __LINE__);
    return 0;
}

static bool validSpace(const _ImgColorSpace* cs) { return ImgPixelSize(cs) > 0; }

// Fills cv in a fixed order: decoder, source matrix, destination matrix, encoder, exponents,
// scale, tables. Later steps read fields that earlier ones set, so the order must hold.
int setColorConv(ImgColorConv* cv, const _ImgColorSpace* dst, const _ImgColorSpace* src,
                 int whiteAdapt, float scale)
{
    if (!cv)
        return 0;
    // PmapPixels accepts only ICC_VALID, which is set at the very end, so a build that stops
    // halfway cannot be used.
    cv->magic = ICC_BUILDING;
    if (!dst || !src || !validSpace(dst) || !validSpace(src))
        return unsupported();
    bool floatish = dst->dtype == IDTint || dst->dtype == IDTfloat;
    // A log destination cannot express zero or negative products, and unsigned samples cannot hold
    // negative ones.
    if ((dst->logorig > 0 && !(scale > 0)) || (scale < 0 && !floatish) || !std::isfinite(scale)) {
        dmessagef(DMCparameter, __FILE__, __LINE__, "Illegal scale factor (%e)", (double)scale);
        return 0;
    }
    // The gammas serve as exponents and divisors further on; the negated comparisons also stop
    // NaN.
    if (!(src->gamma > 0) || !(dst->gamma > 0) || !std::isfinite(src->gamma) ||
        !std::isfinite(dst->gamma)) {
        dmessage(DMCparameter, "Illegal gamma", __FILE__, __LINE__);
        return 0;
    }
    cv->srcSize = (int16_t)ImgPixelSize(src);
    cv->dstSize = (int16_t)ImgPixelSize(dst);
    cv->srcLogOrig = src->logorig > 0 ? src->logorig : 0;
    cv->srcGamma = src->gamma;
    cv->decode = pickDecoder(src);
    if (!cv->decode)
        return unsupported();
    // With equal white points there is nothing to adapt, so the plain matrices are used.
    if (whiteAdapt && PmatchColorSpace(dst, src, PICMwhite))
        whiteAdapt = 0;
    identity(cv->mat);
    cv->matMode = 0;
    switch (src->format) {
    case IPFxyz:
    case IPFrgb:
        if (!isHubXYZ(src))
            sourceMatrix(cv, src, whiteAdapt);
        break;
    case IPFgray:
    case IPFalpha:
    case IPFdepth:
        break;
    case IPFvector:
    case IPFnormal:
        // Directions and colors do not mix: vectors and normals convert only to each other.
        if (!isVectorish(dst->format))
            return unsupported();
        break;
    default:
        return unsupported();
    }
    switch (dst->format) {
    case IPFxyz:
    case IPFrgb:
        if (!isHubXYZ(dst))
            destMatrix(cv, dst, src, whiteAdapt);
        break;
    case IPFgray:
    case IPFalpha:
    case IPFdepth:
        break;
    case IPFvector:
    case IPFnormal:
        if (!isVectorish(src->format))
            return unsupported();
        break;
    default:
        return unsupported();
    }
    cv->dstLogOrig = dst->logorig > 0 ? dst->logorig : 0;
    cv->dstInvGamma = 1.f / dst->gamma;
    cv->encode = pickEncoder(dst);
    if (!cv->encode)
        return unsupported();
    // Allowed only while no matrix stands between the two powers. It rewrites scale, so it must
    // precede foldScale, which may itself switch the matrix on.
    if (cv->srcLogOrig <= 0 && cv->dstLogOrig <= 0 && cv->matMode == 0)
        mergeExponents(cv, dst, src, &scale);
    foldScale(cv, dst, src, scale);
    setGammas(cv);
    cv->magic = ICC_VALID;
    return 1;
}

// The result comes from malloc(), belongs to the caller and is released with free(). Null is
// returned on failure.
ImgColorConv* PcreateColorConv(const _ImgColorSpace* dst, const _ImgColorSpace* src,
                               int whiteAdapt, float scale)
{
    ImgColorConv* cv = (ImgColorConv*)malloc(sizeof(ImgColorConv));
    if (!cv) {
        dmessage(DMCmemory, "malloc() failed in PcreateColorConv", __FILE__, __LINE__);
        return nullptr;
    }
    if (!setColorConv(cv, dst, src, whiteAdapt, scale)) {
        free(cv);
        return nullptr;
    }
    return cv;
}

// ---------------------------------------------------------------- mapping pixels

static void applyMat(float* out, const float* in, int n, const float m[3][3])
{
    // Each triple is read into locals before it is written, and PmapPixels lets out trail in by
    // one triple, so a write never reaches a triple still unread.
    for (int i = 0; i < n; i++, in += 3, out += 3) {
        float a = in[0], b = in[1], c = in[2];
        out[0] = m[0][0] * a + m[0][1] * b + m[0][2] * c;
        out[1] = m[1][0] * a + m[1][1] * b + m[1][2] * c;
        out[2] = m[2][0] * a + m[2][1] * b + m[2][2] * c;
    }
}

// Works in passes of decode, matrix, log shift and encode. gWork is shared by all conversions, so
// two calls must not run at once. An empty run succeeds even with null pointers.
int PmapPixels(uchar* dst, const uchar* src, int n, const ImgColorConv* cv)
{
    if (n < 0)
        return 0;
    if (n == 0)
        return 1;
    if (!dst || !src || !cv)
        return 0;
    if (cv->magic != ICC_VALID) {
        dmessage(DMCparameter, "Invalid color conversion", __FILE__, __LINE__);
        return 0;
    }
    // A single pass decodes all its input before writing, so it may grow in place. Over several
    // passes, 1-byte gray to 3-byte color would write 12288 bytes after reading only 4096 and
    // destroy the next input.
    if (dst == src && n > CHUNK && cv->dstSize > cv->srcSize) {
        dmessage(DMCparameter, "Cannot map pixel buffer onto itself", __FILE__, __LINE__);
        return 0;
    }
    while (n > 0) {
        int k = n < CHUNK ? n : CHUNK;
        // Decoding starts one triple in, so that applyMat can write from the front of the same
        // buffer.
        if (cv->matMode == 1) {
            cv->decode(gWork + 3, src, k, cv);
            applyMat(gWork, gWork + 3, k, cv->mat);
        } else {
            cv->decode(gWork, src, k, cv);
        }
        // Comes after the matrix, which holds the gamma ratio in this case; the shift is already
        // in destination units.
        if (cv->logOffset != 0)
            for (int i = 0; i < 3 * k; i++)
                gWork[i] += cv->logOffset;
        cv->encode(dst, gWork, k, cv);
        src += (size_t)k * cv->srcSize;
        dst += (size_t)k * cv->dstSize;
        n -= k;
    }
    return 1;
}

// ---------------------------------------------------------------- images

static int64_t spanBytes(const _ImgStruct* im) { return (int64_t)im->yres * im->rowsize; }

// Overlap is refused when one image extends past the other at both ends, such as dst over bytes
// 0..1000 and src over 100..900, because no single row order then spares all the unread rows.
static bool badOverlap(const _ImgStruct* dst, const _ImgStruct* src)
{
    if (dst->img == src->img || !PimagesOverlap(dst, src))
        return false;
    if ((dst->rowsize < 0) != (src->rowsize < 0))
        return false;
    const uchar *d0 = dst->img, *s0 = src->img;
    const uchar *d1 = d0 + spanBytes(dst), *s1 = s0 + spanBytes(src);
    // With negative rowsize the last row lies below the first, so the ends are swapped to put the
    // lower address first.
    if (dst->rowsize < 0) {
        std::swap(d0, d1);
        std::swap(s0, s1);
    }
    return (d0 < s0 && d1 > s1) || (d0 > s0 && d1 < s1);
}

static bool topFirst(const _ImgStruct* dst, const _ImgStruct* src, bool copy)
{
    if (dst->img < src->img)
        return true;
    if (dst->img > src->img)
        return false;
    // From a common start, narrower dst rows fall behind the src rows and can go first to last;
    // wider ones run ahead and must go last to first. With equal strides a converted row lands on
    // itself.
    int ds = std::abs(dst->rowsize), ss = std::abs(src->rowsize);
    return copy ? ds < ss : ss >= ds;
}

static int convertColor(_ImgStruct* dst, const _ImgStruct* src, const ImgColorConv* cv)
{
    if (badOverlap(dst, src)) {
        dmessage(DMCparameter, "Bad image overlap for color conversion", __FILE__, __LINE__);
        return 0;
    }
    bool down = topFirst(dst, src, false);
    for (int i = 0; i < dst->yres; i++) {
        int y = down ? i : dst->yres - 1 - i;
        if (!PmapPixels(dst->img + (ptrdiff_t)y * dst->rowsize,
                        src->img + (ptrdiff_t)y * src->rowsize, dst->xres, cv))
            return 0;
    }
    return 1;
}

static int straightCopy(_ImgStruct* dst, const _ImgStruct* src)
{
    if (badOverlap(dst, src)) {
        dmessage(DMCparameter, "Bad image overlap for copy", __FILE__, __LINE__);
        return 0;
    }
    // Pixels that already sit at the right place need no copy; an image mapped onto itself at unit
    // scale ends here.
    if (dst->img == src->img && std::abs(dst->rowsize) == std::abs(src->rowsize))
        return 1;
    bool down = topFirst(dst, src, true);
    // Counts only pixel bytes, so padding at the end of dst rows is left alone.
    size_t row = (size_t)dst->xres * ImgPixelSize(dst->csp);
    for (int i = 0; i < dst->yres; i++) {
        int y = down ? i : dst->yres - 1 - i;
        memmove(dst->img + (ptrdiff_t)y * dst->rowsize, src->img + (ptrdiff_t)y * src->rowsize,
                row);
    }
    return 1;
}

static bool nearUnit(float s) { return s >= 0.999f && s <= 1.001f; }

// Allocates dst at the size of src when it has no pixels; otherwise the dimensions must match and
// each row must hold the new pixel size, which also rules out a negative rowsize in dst.
int PmapImage(_ImgStruct* dst, const _ImgStruct* src, float scale)
{
    if (!src || !src->csp || !src->img || !dst || !dst->csp)
        return 0;
    if (dst->img) {
        if (dst->xres != src->xres || dst->yres != src->yres) {
            dmessage(DMCparameter, "Mismatched image dimensions", __FILE__, __LINE__);
            return 0;
        }
        if ((int64_t)dst->rowsize < (int64_t)ImgPixelSize(dst->csp) * dst->xres) {
            dmessage(DMCparameter, "New pixel size does not fit", __FILE__, __LINE__);
            return 0;
        }
    } else {
        dst->xres = src->xres;
        dst->yres = src->yres;
        if (!PnewImage(dst, 0))
            return 0;
    }
    // A scale has no meaning for unit directions, so it is ignored for normals.
    if (dst->csp->format == IPFnormal)
        scale = 1;
    else if (scale == 0) {
        // A zero result has no logarithm, hence the warning; clearing also avoids setColorConv,
        // which refuses a zero scale for log spaces.
        if (dst->csp->logorig > 0)
            dmessage(DMCwarning, "Scaling log image by zero", __FILE__, __LINE__);
        PclearImage(dst, nullptr);
        return 1;
    }
    int ok;
    if (nearUnit(scale) && PmatchColorSpace(dst->csp, src->csp, PICMall)) {
        ok = straightCopy(dst, src);
    } else {
        char a[64], b[64];
        dmessagef(DMCtrace, __FILE__, __LINE__, "Converting %s to %s", PdescribeCS(src->csp, a),
                  PdescribeCS(dst->csp, b));
        ImgColorConv cv;
        ok = setColorConv(&cv, dst->csp, src->csp, 1, scale) && convertColor(dst, src, &cv);
    }
    // A failed copy or conversion releases dst even when the caller supplied its pixels, so dst
    // must not be used after a 0 from here.
    if (!ok)
        PfreeImage(dst);
    return ok;
}

// Converts im while leaving other holders of its pixels untouched: they are overwritten only when
// the pixel size is unchanged and the block is not shared, and otherwise new ones are allocated.
int PconvertColorSpace(_ImgStruct* im, const _ImgColorSpace* cs, float scale)
{
    if (!im || !cs || !im->csp || !im->img)
        return 0;
    const _ImgColorSpace* slot =
        im->mobj ? (const _ImgColorSpace*)PblockData(im->mobj) : nullptr;
    // im may point straight at cs only if it is permanent or is the space kept in the image's own
    // block; a caller's temporary could vanish while im still refers to it.
    bool usable = cs->cstatic || cs == slot;
    if (PmatchColorSpace(im->csp, cs, PICMall)) {
        if (usable)
            im->csp = cs;
        return PmapImage(im, im, scale);
    }
    _ImgStruct old = {0, 0, nullptr, 0, nullptr, nullptr};
    _ImgColorSpace oldSpace;
    bool shared = im->mobj && PblockCount(im->mobj) >= 2;
    bool takeOver = true;
    if (ImgPixelSize(im->csp) == ImgPixelSize(cs) && !shared) {
        if (usable) {
            // old takes a second reference to the same pixels, so the conversion runs in place and
            // freeing old below leaves im its own.
            PlinkSubimage(&old, im, nullptr);
            takeOver = false;
        } else if (im->csp == slot) {
            // The new space will overwrite the slot that im->csp points to, so the old one is
            // saved first and old is pointed at the copy.
            oldSpace = *im->csp;
            PlinkSubimage(&old, im, nullptr);
            old.csp = &oldSpace;
            _ImgColorSpace* s = (_ImgColorSpace*)PblockData(im->mobj);
            *s = *cs;
            s->cstatic = 0;
            cs = s;
            takeOver = false;
        }
    }
    // old takes over the reference and im is left empty, which makes PmapImage allocate new
    // pixels.
    if (takeOver) {
        old = *im;
        im->img = nullptr;
        im->mobj = nullptr;
    }
    im->csp = cs;
    int ok = PmapImage(im, &old, scale);
    PfreeImage(&old);
    return ok;
}

// Unlike PconvertColorSpace, this does not check for sharing when the pixel size is unchanged, so
// other holders of the block see the converted values too.
int PconvertInPlace(_ImgStruct* im, const _ImgColorSpace* cs, float scale)
{
    if (!im || !cs || !im->csp || !im->img)
        return 0;
    if (ImgPixelSize(im->csp) != ImgPixelSize(cs))
        return PconvertColorSpace(im, cs, scale);
    // An alias of the same pixels that holds no reference to free.
    _ImgStruct old = *im;
    old.mobj = nullptr;
    // im keeps this very pointer, so cs must outlive the image.
    im->csp = cs;
    return PmapImage(im, &old, scale);
}

// Returns the sum of the callback results. A negative result stops the run and is returned as it
// is; failures on this side give -1.
int PconvertImageCB(const _ImgStruct* im, const _ImgColorSpace* cs, PconvertRowCB* callback,
                    void* data, float scale)
{
    if (!im || !cs || !callback || !im->csp || !im->img)
        return -1;
    if (cs->format == IPFnormal)
        scale = 1;
    int sum = 0;
    // Without a conversion the callback gets the image's own rows and no buffer is needed.
    if (nearUnit(scale) && PmatchColorSpace(im->csp, cs, PICMall)) {
        for (int y = 0; y < im->yres; y++) {
            int r = callback(im->img + (ptrdiff_t)y * im->rowsize, im->xres, y, data);
            if (r < 0)
                return r;
            sum += r;
        }
        return sum;
    }
    ImgColorConv cv;
    if (!setColorConv(&cv, cs, im->csp, 1, scale))
        return -1;
    // One buffer is reused for every row and freed at the end, so the callback must not keep the
    // pointer.
    uchar* row = (uchar*)malloc((size_t)cv.dstSize * (size_t)im->xres);
    if (!row) {
        dmessage(DMCmemory, "malloc() failed in PconvertImageCB", __FILE__, __LINE__);
        return -1;
    }
    for (int y = 0; y < im->yres; y++) {
        int r = PmapPixels(row, im->img + (ptrdiff_t)y * im->rowsize, im->xres, &cv)
                    ? callback(row, im->xres, y, data)
                    : -1;
        if (r < 0) {
            sum = r;
            break;
        }
        sum += r;
    }
    free(row);
    return sum;
}

// ---------------------------------------------------------------- conversion cache

struct CCNode {
    CCNode* next;
    // Nodes with the same destination are adjacent and share this very pointer, so a group's end
    // is found by comparing addresses.
    const _ImgColorSpace* dst;
    const _ImgColorSpace* src;
    // Set only in the first node of a group, which owns the copy for all of them.
    _ImgColorSpace* ownDst; // private copies of transient spaces
    _ImgColorSpace* ownSrc;
    // Linked nodes are not removed, so pointers to this member handed out by PgetColorConv stay
    // valid.
    ImgColorConv conv;
};

static CCNode* ccList = nullptr;

static _ImgColorSpace* privateCopy(const _ImgColorSpace* cs)
{
    _ImgColorSpace* c = (_ImgColorSpace*)malloc(sizeof *c);
    if (c)
        *c = *cs;
    return c;
}

// Lets a group whose destination is a private copy refer to a permanent space.
static void adoptDst(CCNode* first, const _ImgColorSpace* dst)
{
    // The old address is what identifies the group, so the copy is freed only after every node has
    // been moved off it.
    const _ImgColorSpace* old = first->dst;
    _ImgColorSpace* own = first->ownDst;
    for (CCNode* n = first; n && n->dst == old; n = n->next) {
        n->dst = dst;
        n->ownDst = nullptr;
    }
    free(own);
}

// Looks for the destination's group, then for the source within it, and builds a node when either
// is missing. The result belongs to the cache and must not be freed by the caller.
const ImgColorConv* PgetColorConv(const _ImgColorSpace* dst, const _ImgColorSpace* src)
{
    if (!dst || !src)
        return nullptr;
    CCNode* group = nullptr;
    for (CCNode* n = ccList; n; n = n->next)
        if (PmatchColorSpace(n->dst, dst, PICMall)) {
            group = n;
            break;
        }
    if (group) {
        if (dst->cstatic && group->ownDst)
            adoptDst(group, dst);
        for (CCNode* n = group; n && n->dst == group->dst; n = n->next)
            if (PmatchColorSpace(n->src, src, PICMall)) {
                // A permanent space has turned up that equals the private copy, so the node refers
                // to it and the copy can go.
                if (src->cstatic && n->ownSrc) {
                    free(n->ownSrc);
                    n->ownSrc = nullptr;
                    n->src = src;
                }
                return &n->conv;
            }
    }
    CCNode* node = (CCNode*)calloc(1, sizeof(CCNode));
    if (!node) {
        dmessage(DMCmemory, "malloc() failed in PgetColorConv", __FILE__, __LINE__);
        return nullptr;
    }
    if (!setColorConv(&node->conv, dst, src, 1, 1.0f)) {
        free(node);
        return nullptr;
    }
    // Taking the group's pointer, not dst, keeps the address comparison valid; a new group needs a
    // permanent space or its own copy.
    if (group)
        node->dst = group->dst;
    else if (dst->cstatic)
        node->dst = dst;
    else
        node->dst = node->ownDst = privateCopy(dst);
    node->src = src->cstatic ? src : (node->ownSrc = privateCopy(src));
    if (!node->dst || !node->src) {
        dmessage(DMCmemory, "malloc() failed in PgetColorConv", __FILE__, __LINE__);
        free(node->ownDst);
        free(node->ownSrc);
        free(node);
        return nullptr;
    }
    // Inserting behind the head keeps the group together and leaves the owner of ownDst in front.
    if (group) {
        node->next = group->next;
        group->next = node;
    } else {
        node->next = ccList;
        ccList = node;
    }
    return &node->conv;
}

ImgPixel PconvertPixel(const _ImgColorSpace* cs, ImgPixel pixel)
{
    if (!pixel.csp || !cs)
        return Pblack;
    ImgPixel out = pixel;
    out.csp = cs;
    if (PmatchColorSpace(cs, pixel.csp, PICMall))
        return out;
    // The pixel is converted onto itself, which PmapPixels allows for a single pass. A failure
    // yields Pblack.
    const ImgColorConv* cv = PgetColorConv(cs, pixel.csp);
    if (!cv || !PmapPixels(out.val.b, out.val.b, 1, cv))
        return Pblack;
    return out;
}

// ---------------------------------------------------------------- white balance

// Weight of a sharp-RGB chromaticity by its nearness to the black-body
// locus, approximated by the segment from A to B.
static double blackBodyWeighting(double r, double g)
{
    const double ax = 0.2871, ay = 0.3828, bx = 0.4517, by = 0.2034;
    const double L2 = 0.059277527, k = 0.001646598;
    double dA = (r - ax) * (r - ax) + (g - ay) * (g - ay);
    double dB = (r - bx) * (r - bx) + (g - by) * (g - by);
    double d;
    // L2 is the squared length of A-B. Beyond either end the distance is taken to the nearer
    // endpoint, and between them to the line itself; d is squared in both cases.
    if (dA - dB > L2 || dB - dA > L2)
        d = dA < dB ? dA : dB;
    else
        d = dB - (dB + L2 - dA) * (dB + L2 - dA) / (4 * L2);
    // The weight is 1 on the segment and falls to one half where d equals k, about 0.04 away.
    return k / (d + k);
}

// Takes Y as 1, so x = y = 1/3 gives XYZ (1, 1, 1). y must not be zero.
static void whiteToSharp(COLOR rgb, double x, double y)
{
    COLOR xyz = {(float)(x / y), 1.f, (float)((1 - x - y) / y)};
    colortrans(rgb, vkmat, xyz);
}

static void sharpToWhite(double* x, double* y, const COLOR rgb)
{
    COLOR xyz;
    colortrans(xyz, ivkmat, rgb);
    // Dividing by the sum removes brightness, so rgb may have any positive scale.
    double s = (double)xyz[0] + xyz[1] + xyz[2];
    *x = xyz[0] / s;
    *y = xyz[1] / s;
}

// Weighted mean chromaticity of near-neutral pixels; false when too few.
static bool estimateWhite(double* rm, double* gm, const _ImgStruct* t)
{
    double sr = 0, sg = 0, sw = 0;
    for (int y = 0; y < t->yres; y++) {
        const float* p = (const float*)(t->img + (ptrdiff_t)y * t->rowsize);
        for (int x = 0; x < t->xres; x++, p += 3) {
            double s = (double)p[0] + p[1] + p[2];
            // Black, negative and non-finite pixels have no usable chromaticity, and one NaN would
            // ruin the sums.
            if (!(s > 0) || !std::isfinite(s))
                continue;
            double r = p[0] / s, g = p[1] / s;
            double w = blackBodyWeighting(r, g);
            if (w < 0.1)
                continue;
            sr += w * r;
            sg += w * g;
            sw += w;
        }
    }
    // Demands a total weight above 1/10000 of the pixel count: for 1000 x 1000 pixels it must
    // exceed 100.
    if (!(sw > (double)t->xres * t->yres * 0.1 / 1000))
        return false;
    *rm = sr / sw;
    *gm = sg / sw;
    return true;
}

// Estimates the white in sharp RGB and divides it out. With keepSpace the result is adapted to the
// image's own white; otherwise the image gets a new space with the shifted white. An image without
// a usable estimate is left unchanged and still counts as success.
int PautoWhiteBal(_ImgStruct* im, int keepSpace, float amount)
{
    if (!im || !im->img || !im->csp)
        return 0;
    if (amount <= 0.01f)
        return 1;
    if (ImgPixelLen[im->csp->format] != 3) {
        dmessage(DMCparameter, "Input to PautoWhiteBalance not in color", __FILE__, __LINE__);
        return 0;
    }
    _ImgColorSpace sharp = ICS_SharpRGB;
    sharp.cstatic = 0;
    _ImgStruct tmp = {im->xres, im->yres, &sharp, 0, nullptr, nullptr};
    ImgColorConv cv;
    // White adaptation is off here, since it would alter the very cast that is to be measured.
    if (!setColorConv(&cv, &sharp, im->csp, 0, 1.f) || !PnewImage(&tmp, 0))
        return 0;
    if (!convertColor(&tmp, im, &cv)) {
        PfreeImage(&tmp);
        return 0;
    }
    double rm, gm;
    if (!estimateWhite(&rm, &gm, &tmp)) {
        PfreeImage(&tmp);
        return 1;
    }
    // Scaled to green 1: rm = 0.4 and gm = 0.35 leave blue 0.25, giving (1.143, 1, 0.714). Both
    // ratios must be positive because the matrix is divided by them below.
    COLOR est = {(float)(rm / gm), 1.f, (float)((1 - rm) / gm - 1)};
    if (!(est[0] > 0) || !(est[2] > 0)) {
        PfreeImage(&tmp);
        return 1;
    }
    double ex, ey;
    sharpToWhite(&ex, &ey, est);
    const float* own = im->csp->chromaticities[3];
    dmessagef(DMCtrace, __FILE__, __LINE__,
              "Shifting white from (%.4f,%.4f) %.0f%% to estimated WPT (%.4f,%.4f)",
              (double)own[0], (double)own[1], 100.0 * amount, ex, ey);
    COLOR ownRGB, mix;
    whiteToSharp(ownRGB, own[0], own[1]);
    // An amount of 1 takes the estimate in full, and 0.5 lands halfway from the image's present
    // white.
    for (int i = 0; i < 3; i++)
        mix[i] = (1 - amount) * ownRGB[i] + amount * est[i];
    double nx, ny;
    sharpToWhite(&nx, &ny, mix);
    _ImgColorSpace* tcs = (_ImgColorSpace*)PblockData(tmp.mobj);
    tcs->chromaticities[3][0] = (float)nx;
    tcs->chromaticities[3][1] = (float)ny;
    _ImgColorSpace newSpace = *im->csp;
    if (!keepSpace) {
        newSpace.chromaticities[3][0] = (float)nx;
        newSpace.chromaticities[3][1] = (float)ny;
        newSpace.cstatic = 0;
        // The pixels already live on in tmp, so im can give up its block before getting one for
        // the new space.
        PfreeImage(im);
        im->csp = &newSpace;
        if (!PnewImage(im, 0)) {
            PfreeImage(&tmp);
            return 0;
        }
    }
    int ok = setColorConv(&cv, im->csp, tmp.csp, keepSpace, 1.f);
    if (ok) {
        // Dividing column j by est[j] has the same effect as dividing input channel j, so the
        // estimated white enters the matrix as (1, 1, 1). This must follow setColorConv, which
        // rebuilds the matrix.
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                cv.mat[i][j] /= est[j];
        // Forced on, because a matrix that setColorConv left switched off would drop the division.
        cv.matMode = 1;
        ok = convertColor(im, &tmp, &cv);
    }
    PfreeImage(&tmp);
    return ok;
}

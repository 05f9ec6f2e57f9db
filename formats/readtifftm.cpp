// Tone-mapped 8-bit delivery of 16-bit, float, LogLuv and LogL TIFF data.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "readtiff.h"
#include "tmpack.h"
#include "tonemap.h"

namespace {

// Brightness converters of the table of conversions.
enum BrightConv { BCcolors, BCgrays, BCrgb48, BCgray16, BCluv24, BCluv32, BCl16 };

const TMFlags kHumanFlags = 0x15B;
const TMFlags kPlainFlags = 0x100;
const TMFlags kGrayFlag = 0x80;

} // namespace

// Room is judged twice, since bright needs n entries and data needs n * elem bytes. Buffers made
// for 100 pixels of 4 bytes serve 30 pixels of 12 (360 of 400 bytes) but are replaced for 50 of 12
// (600 bytes). Old contents are not carried over.
bool TIFFtmScratch::IncreaseSize(int n, unsigned long elem)
{
    if (n <= count && (unsigned long)count * elemSize >= (unsigned long)n * elem)
        return true;
    Free();
    bright = (TMBrightness*)std::malloc(sizeof(TMBrightness) * (size_t)n);
    data = (uint8_t*)std::malloc((size_t)n * elem);
    if (bright == nullptr || data == nullptr) {
        // Frees whichever allocation succeeded and zeroes count, so a failed call never leaves a
        // capacity without its buffers.
        Free();
        return false;
    }
    count = n;
    elemSize = elem;
    return true;
}

void TIFFtmScratch::Free()
{
    std::free(bright);
    std::free(data);
    bright = nullptr;
    data = nullptr;
    count = 0;
    elemSize = 0;
}

void TIFFReader::ToneMapping(double range, double max, int human)
{
    // The new settings take effect when setupMapping next runs: with tms null it cannot take its
    // shortcut for unchanged primaries, so the histogram and the mapping are computed again.
    dispRange = range;
    dispMax = max;
    humanVision = human != 0;
    tmDone(tms);
    tms = nullptr;
}

// Switches libtiff's LogLuv/LogL delivery; the codec keeps its set-up
// between reads, so the directory is read afresh first.
bool TIFFReader::setLogFormat(int fmt)
{
    // Re-reading the directory comes before TIFFSetField because it would undo the format chosen.
    // When the format already matches, both steps are skipped.
    if (logFormat != fmt) {
        if (!TIFFSetDirectory(tif, TIFFCurrentDirectory(tif)))
            return readError();
        TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, fmt);
        logFormat = fmt;
    }
    // The codec changes the sample size and count with its data format, so both are fetched again.
    // Resetting readFunc also drops ReadLuv32AsXYZ, which must not expand records that a mapped
    // fill wants as raw words.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    readFunc = baseRead;
    return true;
}

namespace {

// libtiff's conversion of 32-bit LogLuv words to XYZ, by table: the
// luminance of each 15-bit code and X/Y, Z/Y of each u, v pair.
struct Luv32Tables {
    std::vector<double> lum, xr, zr;
};

const Luv32Tables& luv32Tables()
{
    static Luv32Tables t;
    // Filled on first use and kept for the life of the program, so later records cost two table
    // look-ups per pixel.
    if (t.lum.empty()) {
        t.lum.resize(32768);
        // Code 0 means black and is kept at exactly 0. Other codes give 2^((le + 0.5) / 256 - 64),
        // so code 16384 comes out at about 1.0014.
        for (int le = 0; le < 32768; ++le)
            t.lum[le] = le ? std::exp(M_LN2 / 256. * (le + .5) - M_LN2 * 64.) : 0;
        t.xr.resize(65536);
        t.zr.resize(65536);
        for (int c = 0; c < 65536; ++c) {
            // The high byte of c is u and the low byte v, each taken at the middle of its step.
            // Storing X/Y and Z/Y leaves one multiplication by the luminance for each of X and Z.
            double u = 1. / 410. * ((c >> 8) + .5), v = 1. / 410. * ((c & 0xff) + .5);
            double s = 1. / (6. * u - 16. * v + 12.);
            double x = 9. * u * s, y = 4. * v * s;
            t.xr[c] = x / y;
            t.zr[c] = (1. - x - y) / y;
        }
    }
    return t;
}

// Raw words to float XYZ in place, last pixel first (12 bytes from 4).
void expandLuv32(uint8_t* buf, size_t n)
{
    const Luv32Tables& t = luv32Tables();
    // Going backwards keeps unread words intact: pixel 1 is read from bytes 4 to 7 and written to
    // 12 to 23, while pixel 0 still waits at 0 to 3. The buffer must have room for 12 * n bytes.
    for (size_t i = n; i-- > 0;) {
        uint32_t p;
        std::memcpy(&p, buf + 4 * i, 4);
        float xyz[3] = {0, 0, 0};
        // The top bit is the sign of the luminance. Negative values are delivered as black, like
        // code 0.
        double lum = (p & 0x80000000u) ? 0 : t.lum[(p >> 16) & 0x7fff];
        if (lum > 0) {
            xyz[0] = (float)(t.xr[p & 0xffff] * lum);
            xyz[1] = (float)lum;
            xyz[2] = (float)(t.zr[p & 0xffff] * lum);
        }
        std::memcpy(buf + 12 * i, xyz, 12);
    }
}

} // namespace

// 32-bit LogLuv read raw and decoded here: the same floats as libtiff's
// own float delivery, without its per-pixel exponentials.
bool TIFFReader::ReadLuv32AsXYZ()
{
    // The row count is taken first because baseRead moves nextrec on to the following record.
    int rows = nextrec.ybottom - nextrec.ytop;
    if (!(this->*baseRead)())
        return false;
    // Expands the full record width, padding included, so that the row stride stays recWidth
    // pixels for whoever reads recBuf next.
    expandLuv32(recBuf, (size_t)recWidth * (size_t)rows);
    return true;
}

bool TIFFReader::restoreNative()
{
    if (photometric == PHOTOMETRIC_LOGLUV && compression == COMPRESSION_SGILOG) {
        if (!setLogFormat(SGILOGDATAFMT_RAW))
            return false;
        // Raw delivery has one 32-bit word per pixel, but ReadLuv32AsXYZ leaves three floats.
        // These values overwrite what setLogFormat fetched so that they describe recBuf after the
        // expansion.
        bps = 32;
        spp = 3;
        readFunc = &TIFFReader::ReadLuv32AsXYZ;
        return true;
    }
    if (photometric != PHOTOMETRIC_LOGL && photometric != PHOTOMETRIC_LOGLUV)
        return true;
    return setLogFormat(SGILOGDATAFMT_FLOAT);
}

bool TIFFReader::SetConversion(const _ImgColorSpace* reqcs)
{
    // A request for the frame's own colour space needs no tone mapping, but an earlier mapped
    // request may have left the codec in raw or 16-bit delivery, hence restoreNative.
    if (PmatchColorSpace(reqcs, &cs, PICMall)) {
        fillFunc = &TIFFReader::FillCopy;
        return restoreNative();
    }
    if (reqcs->dtype != IDTubyte || reqcs->logorig > 0)
        return false;
    // Log compression is tested before the sample type, because log frames are mapped from their
    // encoded words and not from the type that cs declares.
    if (compression == COMPRESSION_SGILOG || compression == COMPRESSION_SGILOG24)
        return SetLogConversion(reqcs);
    if (cs.dtype == IDTushort)
        return SetShortConversion(reqcs);
    if (cs.dtype == IDTfloat)
        return setupMapping(reqcs, CVfloat);
    return false;
}

bool TIFFReader::SetShortConversion(const _ImgColorSpace* reqcs)
{
    return setupMapping(reqcs, CVshort);
}

bool TIFFReader::SetLogConversion(const _ImgColorSpace* reqcs)
{
    return setupMapping(reqcs, CVlog);
}

int TIFFReader::brightConv() const
{
    bool gray = cs.format == IPFgray;
    if (photometric == PHOTOMETRIC_LOGL)
        return BCl16;
    if (photometric == PHOTOMETRIC_LOGLUV)
        return compression == COMPRESSION_SGILOG24 ? BCluv24 : BCluv32;
    if (cs.dtype == IDTushort)
        return gray ? BCgray16 : BCrgb48;
    return gray ? BCgrays : BCcolors;
}

static unsigned long convElemSize(int conv)
{
    // Indexed by BrightConv, so the order must match that enum. The sizes are those of the raw
    // pixel handed to convertBrightness, such as 12 for three floats or 6 for three 16-bit
    // samples.
    static const unsigned long sizes[] = {12, 4, 6, 2, 4, 4, 2};
    return sizes[conv];
}

// Selects the fill of the conversion table and the raw log delivery.
bool TIFFReader::selectFill()
{
    // Listed in the order of BrightConv as well; a new converter needs its entry at the same place
    // here, in convElemSize and in convertBrightness.
    static bool (TIFFReader::*const fills[])(_ImgReadBuf*) = {
        &TIFFReader::FillRGB24fromRGB96, &TIFFReader::FillY8fromGry32,
        &TIFFReader::FillRGB24fromRGB48, &TIFFReader::FillY8fromGry16,
        &TIFFReader::FillRGB24fromLuv24, &TIFFReader::FillRGB24fromLuv32,
        &TIFFReader::FillY8fromL16,
    };
    int conv = brightConv();
    if (photometric == PHOTOMETRIC_LOGLUV && !setLogFormat(SGILOGDATAFMT_RAW))
        return false;
    if (photometric == PHOTOMETRIC_LOGL && !setLogFormat(SGILOGDATAFMT_16BIT))
        return false;
    fillFunc = fills[conv];
    return true;
}

// The kind arrives as an int because ConvKind is private to TIFFReader; 2 is CVlog.
static bool shapeFits(const _ImgColorSpace* reqcs, const _ImgColorSpace& cs, int kind)
{
    if (kind == 2) // log data: RGB from LogLuv (XYZ), gray from LogL
        return (reqcs->format == IPFrgb && cs.format == IPFxyz) ||
               (reqcs->format == IPFgray && cs.format == IPFgray);
    return reqcs->format == cs.format && (cs.format == IPFrgb || cs.format == IPFgray);
}

bool TIFFReader::setupMapping(const _ImgColorSpace* reqcs, ConvKind kind)
{
    if (!shapeFits(reqcs, cs, kind))
        return false;
    const float* want = &reqcs->chromaticities[0][0];
    if (tms != nullptr) {
        bool same = true;
        for (int i = 0; i < 8; ++i)
            same = same && std::fabs(want[i] - tmPrims[i]) <= 1e-5;
        // The tone mapper already fits these primaries, so the pass over the frame is saved.
        // Missing scratch data marks an earlier set-up that failed, and the request is refused
        // again.
        if (same)
            return tmBuf.data != nullptr && selectFill();
    }
    std::memcpy(tmPrims, want, sizeof tmPrims);
    tmDone(tms);
    TMFlags flags = humanVision ? kHumanFlags : kPlainFlags;
    if (cs.format == IPFgray)
        flags |= kGrayFlag;
    tms = tmInit(flags, (RGBPRIMSP)tmPrims, reqcs->gamma);
    if (tms == nullptr)
        return false;
    // Gray data have no primaries of their own: the XYZ marker keeps the
    // tone mapper from deriving weights from them.
    RGBPRIMSP input = (kind == CVlog || cs.format == IPFgray) ? nullptr : cs.chromaticities;
    // The order matters: selectFill switches the codec to the encoding that brightConv names, and
    // histogramPass then reads records in that encoding. The mapping is computed from the
    // histogram and so comes last.
    bool ok = tmSetSpace(tms, input, GetS2Nits(), nullptr) == 0 && selectFill() &&
              histogramPass(brightConv()) &&
              tmComputeMappingOrBlack(tms, reqcs->gamma, dispRange, dispMax) == 0;
    if (ok)
        return true;
    // tms stays set, so the freed scratch is what tells a later call with the same primaries that
    // this set-up failed.
    tmBuf.Free();
    fillFunc = &TIFFReader::FillCopy;
    return false;
}

// Returns the tone mapper's code, 0 for success. The histogram passes a null chroma because it
// needs brightness alone; the gray converters do not use chroma at all.
int TIFFReader::convertBrightness(int conv, TMBrightness* ls, uint8_t* chroma,
                                  const uint8_t* raw, int n)
{
    double gv = cs.gamma;
    switch (conv) {
    case BCcolors:
        return tmCvColors(tms, ls, chroma, (const COLOR*)raw, n);
    case BCgrays:
        return tmCvGrays(tms, ls, (const float*)raw, n);
    case BCrgb48:
        return tmCvRGB48(tms, ls, chroma, (const uint16_t(*)[3])raw, n, gv);
    case BCgray16:
        return tmCvGray16(tms, ls, (const uint16_t*)raw, n, gv);
    case BCluv24:
        return tmCvLuv24(tms, ls, chroma, (const uint32_t*)raw, n);
    case BCluv32:
        return tmCvLuv32(tms, ls, chroma, (const uint32_t*)raw, n);
    default:
        return tmCvL16(tms, ls, (const uint16_t*)raw, n);
    }
}

bool TIFFReader::histogramPass(int conv)
{
    SetPosition(0, 0);
    const unsigned long elem = convElemSize(conv);
    if (!tmBuf.IncreaseSize((int)(recWidth * recHeight), elem))
        return false;
    while (nextrec.ytop < yres) {
        // Copied before the read, since readFunc advances nextrec, which is also what ends this
        // loop.
        const _ImgRect r = nextrec;
        if (!(this->*readFunc)())
            return false;
        // Edge tiles are padded past the picture: only their pixels count,
        // row by row where the tile is wider than what it holds.
        const int w = r.xright - r.xleft, rows = r.ybottom - r.ytop;
        const bool whole = w == (int)recWidth;
        // A 64-pixel-wide tile holding 10 picture columns is converted in runs of 10: the source
        // steps by 64 pixels, while bright is packed by 10 so that tmAddHisto sees w * rows values
        // without gaps.
        const int runs = whole ? 1 : rows, run = whole ? w * rows : w;
        for (int i = 0; i < runs; ++i)
            if (convertBrightness(conv, tmBuf.bright + (size_t)i * run, nullptr,
                                  recBuf + (size_t)i * recWidth * elem, run) != 0)
                return false;
        if (tmAddHisto(tms, tmBuf.bright, w * rows, 1) != 0)
            return false;
    }
    return true;
}

// Output rows mapped per pass: enough records that few are decoded twice,
// few enough that the scratch stays small beside the caller's pixels.
static int bandRows(int outW, int s, uint32_t recHeight)
{
    // With 4096 output columns, records of 16 rows and no subsampling, the pixel limit gives 256
    // rows and eight records give 128, so 256 is used.
    long rows = std::max((long)(1L << 20) / std::max(outW, 1), 8L * (long)recHeight / s);
    return (int)std::min(rows, (long)INT_MAX);
}

bool TIFFReader::fillMapped(_ImgReadBuf* req, int conv)
{
    int s = req->subsample;
    const _ImgRect& q = req->rect;
    // Output sizes round down, so a rectangle narrower or lower than the subsampling step has no
    // pixels and is refused.
    int outW = (q.xright - q.xleft) / s, outH = (q.ybottom - q.ytop) / s;
    if ((long)outW * outH < 1)
        return setError(IREmemory, "cannot allocate tone-mapping buffers");
    // Bands sample the same rows as one pass only when they start on the
    // subsampling grid, as a request that does itself.
    int band = q.ytop % s == 0 ? std::min(bandRows(outW, s, recHeight), outH) : outH;
    bool colour = conv == BCcolors || conv == BCrgb48 || conv == BCluv24 || conv == BCluv32;
    size_t outRow = (size_t)outW * (colour ? 3 : 1);
    for (int row = 0; row < outH; row += band) {
        int rows = std::min(band, outH - row);
        long n = (long)outW * rows;
        // The first band is the largest, so later bands reuse its buffers.
        if (!tmBuf.IncreaseSize((int)n, convElemSize(conv)))
            return setError(IREmemory, "cannot allocate tone-mapping buffers");
        // The copy asks FillCopy for the native encoding into the scratch, with the caller's
        // subsampling kept.
        _ImgReadBuf raw = *req;
        raw.cs = cs;
        raw.buf = tmBuf.data;
        raw.rect.ytop = q.ytop + row * s;
        // The last band keeps the caller's bottom edge, so leftover rows that do not fill a
        // subsampling step stay in the rectangle as they would in a single pass.
        raw.rect.ybottom = row + rows == outH ? q.ybottom : raw.rect.ytop + rows * s;
        if (!FillCopy(&raw))
            return false;
        uint8_t* out = req->buf + (size_t)row * outRow;
        // Chroma is written straight into the caller's pixels, and tmMapPixels then turns it into
        // the final colours in place, so no third scratch buffer is needed.
        uint8_t* chroma = colour ? out : nullptr;
        int rc = convertBrightness(conv, tmBuf.bright, chroma, tmBuf.data, (int)n);
        if (rc == 0)
            rc = tmMapPixels(tms, out, tmBuf.bright, chroma, (int)n);
        if (rc != 0)
            return setError(IREunknown, tmErrorMessage[rc]);
    }
    return true;
}

// These wrappers give each converter the signature that fillFunc requires; selectFill picks among
// them.
bool TIFFReader::FillRGB24fromRGB96(_ImgReadBuf* req) { return fillMapped(req, BCcolors); }
bool TIFFReader::FillY8fromGry32(_ImgReadBuf* req) { return fillMapped(req, BCgrays); }
bool TIFFReader::FillRGB24fromRGB48(_ImgReadBuf* req) { return fillMapped(req, BCrgb48); }
bool TIFFReader::FillY8fromGry16(_ImgReadBuf* req) { return fillMapped(req, BCgray16); }
bool TIFFReader::FillRGB24fromLuv24(_ImgReadBuf* req) { return fillMapped(req, BCluv24); }
bool TIFFReader::FillRGB24fromLuv32(_ImgReadBuf* req) { return fillMapped(req, BCluv32); }
bool TIFFReader::FillY8fromL16(_ImgReadBuf* req) { return fillMapped(req, BCl16); }

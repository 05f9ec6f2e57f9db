// TIFF reading through libtiff, one strip or tile at a time.
#include "readtiff.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bvcompat.h"
#include "exif.h"
#include "tiffmsg.h"

// Reads TIFF pictures through libtiff, decoding one strip or tile at a time into a shared record
// buffer and copying the requested part out. Opening or seeking runs Init, which turns the tags of
// the current directory into a colour space, a record size and a pair of method pointers: readFunc
// decodes the next record and fillFunc serves a request with it. The rectangle nextrec is the
// cursor both work from, so a read moves the position that the next read starts at. The plain
// functions at the end wrap the class for this table: they reject a reader without a file, clear
// the old error, call the method and return the error code.
const IRInterface IRInterfaceTIFF = {
    "TIFF.tif", TRopen, TRseekFrame, TRgetInfo, TRgetThumbnail, TRtoneMapping, TRreadRec,
    TRclose,
};

namespace {

// Runs after libtiff has refused the file, to separate a damaged TIFF, which gets an error code,
// from some other kind of file, which leaves the code at zero and makes TRopen return null. A file
// shorter than four bytes does not count as a TIFF.
bool hasTiffMagic(const char* path)
{
    FILE* fp = fopen(path, "rb");
    if (fp == nullptr)
        return false;
    unsigned char m[4] = {0, 0, 0, 0};
    const bool got = fread(m, 1, 4, fp) == 4;
    fclose(fp);
    // classic (42) and big (43) TIFF in either byte order
    return got && ((m[0] == 'I' && m[1] == 'I' && (m[2] == 42 || m[2] == 43) && m[3] == 0) ||
                   (m[0] == 'M' && m[1] == 'M' && m[2] == 0 && (m[3] == 42 || m[3] == 43)));
}

// The kinds of colour the reader does not convert, named as a person
// knows them; null for the others.
const char* photometricKind(int photometric)
{
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: return "min-is-white grey";
    case PHOTOMETRIC_PALETTE: return "palette (indexed) colour";
    case PHOTOMETRIC_MASK: return "transparency mask";
    case PHOTOMETRIC_SEPARATED: return "CMYK (separated) colour";
    case PHOTOMETRIC_CIELAB: return "CIE Lab colour";
    case PHOTOMETRIC_ICCLAB: return "ICC Lab colour";
    case PHOTOMETRIC_ITULAB: return "ITU Lab colour";
    default: return nullptr;
    }
}

// Sample formats the reader does not read, as the TIFF tag names them.
const char* sampleFormatName(int format)
{
    switch (format) {
    case SAMPLEFORMAT_INT: return "signed integer";
    case SAMPLEFORMAT_VOID: return "untyped";
    case SAMPLEFORMAT_COMPLEXINT: return "complex integer";
    case SAMPLEFORMAT_COMPLEXIEEEFP: return "complex floating-point";
    default: return "unknown kind of";
    }
}

// YCbCr is converted only by libtiff's JPEG codec, from one plane.
const char* ycbcrRefusal(int compression)
{
    // Old-style JPEG is tested first because it also differs from COMPRESSION_JPEG and would
    // otherwise get the more general message below.
    if (compression == COMPRESSION_OJPEG)
        return "old-style JPEG compression in TIFF";
    if (compression != COMPRESSION_JPEG)
        return "YCbCr colour without JPEG compression";
    // The caller comes here when either the compression or the plane layout is wrong, so with JPEG
    // compression established the planes must be the cause.
    return "YCbCr colour in separate planes";
}

// True when the first extra sample is alpha, associated or not.
bool extraIsAlpha(TIFF* tif)
{
    uint16_t count = 0;
    uint16_t* types = nullptr;
    // The type array belongs to libtiff and is not freed here. Its first entry is read only after
    // the count is known to be above zero.
    return TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &types) && count > 0 && types &&
           (types[0] == EXTRASAMPLE_ASSOCALPHA || types[0] == EXTRASAMPLE_UNASSALPHA);
}

} // namespace

// The handle and buffer pointers must be null before the body runs, because Open begins with
// Close, which releases whatever they hold. A constructor cannot return failure, so TRopen looks
// at errcode and IsOpen afterwards.
TIFFReader::TIFFReader(const char* path)
    : _ImgReader(&IRInterfaceTIFF), tif(nullptr), spp(0), bps(0), compression(1),
      recWidth(0), recHeight(0), recBuf(nullptr), dispRange(32), dispMax(100),
      humanVision(false), tms(nullptr), s2nits(-1), readFunc(&TIFFReader::ReadStrip),
      fillFunc(&TIFFReader::FillCopy), photometric(0), planar(1), recBufSize(0),
      logFormat(-1), baseRead(&TIFFReader::ReadStrip)
{
    descText[0] = '\0';
    std::memset(tmPrims, 0, sizeof tmPrims);
    Open(path);
}

TIFFReader::~TIFFReader()
{
    Close();
}

// Returns false in every case, so that a failing check can record its reason and leave its method
// in one statement.
bool TIFFReader::setError(int code, const char* text)
{
    PsetReaderErr(this, code, text);
    return false;
}

bool TIFFReader::readError()
{
    return setError(IREread, TiffMessageBuffer);
}

bool TIFFReader::Open(const char* path)
{
    Close();
    // The path is kept in a fixed array because the tag reader opens the file again by name later.
    // A length equal to the array size is refused too, since the terminating zero would not fit.
    if (path == nullptr || std::strlen(path) >= sizeof file)
        return false;
    TiffInstallHandlers();
    errcode = 0;
    // Unmapped: a mapped file is resident on top of the decoded pixels, and a
    // file cut short by another process while mapped faults instead of failing.
    strlcpy(file, path, sizeof file);
    tif = TiffOpenCapped(path, "rm");
    if (tif == nullptr) {
        // a TIFF that libtiff refuses keeps libtiff's reason
        if (hasTiffMagic(path))
            setError(IREformat, TiffMessageBuffer[0] ? TiffMessageBuffer : "cannot open TIFF file");
        return false;
    }
    frame = 0;
    nframes = 0;
    frametype = IFTpages;
    frameperiod = 0;
    // A failure here leaves the libtiff handle open with errcode set. TRopen relies on that code
    // to recognise a refused TIFF and closes the handle itself.
    if (!Init())
        return false;
    // One directory is known now; more are counted only when a seek finds
    // the end, as walking the chain may read the whole file.
    if (TIFFLastDirectory(tif))
        nframes = 1;
    return true;
}

// May run more than once: each pointer is cleared after its release, so the destructor finds
// nothing left to free when TRopen has already closed a refused file.
void TIFFReader::Close()
{
    exifIn.Close();
    if (tif != nullptr)
        TIFFClose(tif);
    tif = nullptr;
    if (recBuf != nullptr)
        _TIFFfree(recBuf);
    recBuf = nullptr;
    recBufSize = 0;
    discardToneMapping();
}

// Photometric kind, planes and compression decide the native colour space.
bool TIFFReader::checkPhotometric()
{
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    char text[128];
    logFormat = -1;
    switch (photometric) {
    case PHOTOMETRIC_YCBCR:
        if (compression != COMPRESSION_JPEG || planar != PLANARCONFIG_CONTIG)
            return setError(IREunsupported, ycbcrRefusal(compression));
        // Makes libtiff's JPEG codec deliver upsampled RGB, so the sRGB space set by Init stays
        // right. It has to happen before setupRecords asks for strip or tile sizes, as the setting
        // changes the size libtiff reports.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        break;
    case PHOTOMETRIC_MINISBLACK:
        // Replaces the whole colour space with 8-bit grey. For 16-bit or float files checkSamples
        // then corrects the data type and gamma, while the one-sample format remains.
        cs = ICS_Y8;
        break;
    case PHOTOMETRIC_RGB:
        break;
    case PHOTOMETRIC_LOGL:
        if (compression != COMPRESSION_SGILOG)
            return setError(IREunsupported, "LogL format must be SGILOG compressed");
        // Asking the codec for floats also makes libtiff report 32-bit floating-point samples,
        // which is what checkSamples goes on to read. Checking the samples before this call would
        // see the stored format instead.
        TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
        logFormat = SGILOGDATAFMT_FLOAT;
        cs = ICS_Y;
        break;
    case PHOTOMETRIC_LOGLUV:
        if (compression != COMPRESSION_SGILOG && compression != COMPRESSION_SGILOG24)
            return setError(IREunsupported, "LogLuv format must be SGILOG compressed");
        if (planar != PLANARCONFIG_CONTIG)
            return setError(IREunsupported, "LogLuv format must be contiguous");
        TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
        logFormat = SGILOGDATAFMT_FLOAT;
        cs = ICS_XYZ;
        break;
    default:
        if (photometricKind(photometric))
            snprintf(text, sizeof text, "%s (photometric interpretation %d)",
                     photometricKind(photometric), photometric);
        else
            snprintf(text, sizeof text, "unsupported photometric interpretation (%d)",
                     photometric);
        return setError(IREunsupported, text);
    }
    // The assignments in the switch overwrite all of cs, including the flag that Init cleared, so
    // it is cleared again here.
    cs.cstatic = 0;
    return true;
}

// Must follow checkPhotometric, which fixes the colour format and plane layout used here. It
// completes cs with the data type and gamma, then accepts the file only if its samples per pixel
// match what the format needs.
bool TIFFReader::checkSamples()
{
    uint16_t format = SAMPLEFORMAT_UINT, samples = 1;
    char text[128];
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    // untyped samples (old files' SGI data type 0) are unsigned, as
    // libtiff's own tools read them
    if (format == SAMPLEFORMAT_VOID)
        format = SAMPLEFORMAT_UINT;
    if (format == SAMPLEFORMAT_UINT) {
        if (bps == 8) {
            cs.dtype = IDTubyte;
        } else if (bps == 16) {
            // Sixteen-bit data is taken as gamma 2.2 unless the Software tag contains dcraw, in
            // which case it is taken as linear.
            const char* software = nullptr;
            bool linear = TIFFGetField(tif, TIFFTAG_SOFTWARE, &software) && software &&
                          std::strstr(software, "dcraw") != nullptr;
            cs.dtype = IDTushort;
            cs.gamma = linear ? 1.0f : 2.2f;
        } else {
            snprintf(text, sizeof text, "unsupported bits/sample (%d)", bps);
            return setError(IREunsupported, text);
        }
    } else if (format == SAMPLEFORMAT_IEEEFP) {
        if (bps != 32) {
            snprintf(text, sizeof text, "unsupported float size (%d bits)", bps);
            return setError(IREunsupported, text);
        }
        cs.dtype = IDTfloat;
        cs.gamma = 1;
        cs.logorig = 0;
    } else {
        snprintf(text, sizeof text, "%s samples (sample format %d)", sampleFormatName(format),
                 format);
        return setError(IREunsupported, text);
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    int n = ImgPixelLen[cs.format];
    // Surplus planes can be left unread because each plane is stored apart: RGB with a fourth
    // plane counts as 3 samples here, and the separate-plane readers stop after plane 2. With
    // contiguous samples the 4 remains and is refused below.
    if (samples > n && planar == PLANARCONFIG_SEPARATE)
        samples = (uint16_t)n;
    if (samples != n)
        return setError(IREunsupported, samplesRefusal(text, sizeof text, samples, n));
    spp = samples;
    return true;
}

// Samples of a pixel other than its colour needs: an alpha or other extra
// sample stored between the colours (separate planes are read without it).
const char* TIFFReader::samplesRefusal(char* text, size_t size, int samples, int colours)
{
    const char* kind = colours == 1 ? "grey" : photometric == PHOTOMETRIC_RGB ? "RGB" : "colour";
    if (samples < colours)
        snprintf(text, size, "%s with too few samples/pixel (%d)", kind, samples);
    else if (colours == 1)
        snprintf(text, size, "grey with an alpha or extra sample stored with contiguous samples");
    else if (extraIsAlpha(tif))
        snprintf(text, size, "%s with an alpha channel stored with contiguous samples", kind);
    else
        snprintf(text, size, "%s with an extra sample that is not alpha (%d samples/pixel)", kind,
                 samples);
    return text;
}

void TIFFReader::describe()
{
    // May point at the local array bits, so the text has to be copied into descText before this
    // method returns. Uncompressed RGB of 3 samples at 8 bits becomes "24-bit RGB", while
    // uncompressed float RGB becomes "real RGB".
    const char* comp;
    char bits[16];
    switch (compression) {
    case COMPRESSION_NONE:
        snprintf(bits, sizeof bits, "%d-bit", spp * bps);
        comp = cs.dtype == IDTfloat ? "real" : bits;
        break;
    case COMPRESSION_LZW: comp = "LZW"; break;
    case COMPRESSION_JPEG: comp = "DCT"; break;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: comp = "Deflated"; break;
    case 32773:
    case 32809:
    case 32896: comp = "RLE"; break;
    case 32908: comp = "LZW-Log"; break;
    case 32909: comp = "Zip-Log"; break;
    case COMPRESSION_SGILOG: comp = "RLE-Log"; break;
    case COMPRESSION_SGILOG24: comp = "24-bit-Log"; break;
    default: comp = "compressed";
    }
    const char* kind = "";
    switch (photometric) {
    case PHOTOMETRIC_RGB: kind = " RGB"; break;
    case PHOTOMETRIC_YCBCR: kind = " YCbCr"; break;
    case PHOTOMETRIC_MINISBLACK: kind = " grayscale"; break;
    case PHOTOMETRIC_LOGL: kind = " luminance"; break;
    case PHOTOMETRIC_LOGLUV: kind = " Luv"; break;
    }
    snprintf(descText, sizeof descText, "%s%s", comp, kind);
    description = descText;
}

namespace {

// True when the file under the handle is known to be shorter than bytes.
bool beyondFile(TIFF* tif, uint64_t bytes)
{
    TIFFSizeProc size = TIFFGetSizeProc(tif);
    // A size of zero stands for unknown, either because there is no size procedure or because it
    // gave no length. The result is then false, so a file is not refused merely because its length
    // cannot be learned.
    const uint64_t n = size ? (uint64_t)size(TIFFClientdata(tif)) : 0;
    return n > 0 && bytes > n;
}

} // namespace

// Keeps a buffer that is already large enough, so moving between directories of similar size does
// not allocate again. A larger one replaces it without copying, as its contents are decoded afresh
// for each record. The limit is tested before the size is cast to libtiff's signed type.
bool TIFFReader::allocRecBuf(uint64_t size)
{
    if (size == 0 || size > TiffMaxSingleAlloc)
        return setError(IREmemory, "cannot allocate new input buffer");
    if (recBuf != nullptr && recBufSize >= size)
        return true;
    if (recBuf != nullptr)
        _TIFFfree(recBuf);
    recBuf = (uint8_t*)_TIFFmalloc((tmsize_t)size);
    recBufSize = recBuf ? size : 0;
    if (recBuf == nullptr)
        return setError(IREmemory, "cannot allocate new input buffer");
    return true;
}

// Records: strips of the full width or tiles; the buffer holds one record
// interleaved, with room behind it for one plane of a separate-plane file.
bool TIFFReader::setupRecords()
{
    uint32_t tw = 0, th = 0;
    uint64_t libSize;
    // A single plane has the same layout whether marked separate or contiguous, so one-sample
    // files use the simpler readers and need no scratch area.
    bool separate = planar == PLANARCONFIG_SEPARATE && spp > 1;
    if (TIFFIsTiled(tif) && TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) &&
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th)) {
        if (tw > (uint32_t)xres)
            return setError(IREunsupported, "tiles wider than image");
        if (th > (uint32_t)yres)
            return setError(IREunsupported, "tiles taller than image");
        recWidth = tw;
        recHeight = th;
        libSize = (uint64_t)TIFFTileSize64(tif);
        baseRead = separate ? &TIFFReader::ReadTileSeparate : &TIFFReader::ReadTile;
    } else {
        uint32_t rows = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
        // Files without this tag get libtiff's default, the largest 32-bit number, meaning one
        // strip for the whole picture. For a picture 600 rows high that 4294967295 becomes 600,
        // which also keeps the height within an int.
        recHeight = std::min(rows, (uint32_t)yres);
        recWidth = (uint32_t)xres;
        libSize = (uint64_t)TIFFStripSize64(tif);
        baseRead = separate ? &TIFFReader::ReadStripSeparate : &TIFFReader::ReadStrip;
    }
    readFunc = baseRead;
    // A zero here would be a divisor in SetPosition and in the strip readers, so such a file is
    // stopped before any position is computed.
    if (recWidth == 0 || recHeight == 0)
        return setError(IREformat, "bad TIFF strip or tile size");
    uint64_t sample = bps / 8;
    uint64_t area = (uint64_t)recWidth * recHeight;
    // The buffer must hold both what libtiff writes for a full record and the packed layout that
    // copyRecord indexes, so the larger of the two counts. Separate planes add a scratch plane: a
    // 256 by 256 tile of three 8-bit planes needs 196608 bytes interleaved plus at least 65536
    // behind them.
    uint64_t size = std::max(libSize, area * sample * spp);
    if (separate)
        size = area * sample * spp + std::max(libSize, area * sample);
    // Uncompressed, every strip or tile lies whole in the file: a header
    // claiming more gets no buffer for it.
    if (size <= TiffMaxSingleAlloc && compression == COMPRESSION_NONE &&
        beyondFile(tif, libSize))
        return setError(IREtruncated, "TIFF strip or tile larger than the file");
    if (!allocRecBuf(size))
        return false;
    firstrec = _ImgRect{0, (int)recWidth, 0, (int)recHeight};
    nextrec = firstrec;
    return true;
}

// Runs again for each directory that SeekFrame selects, so it resets everything a previous
// directory may have left. The order matters: photometric and sample checks settle the colour
// space and sample size before chromaticities are stored and records are measured.
bool TIFFReader::Init()
{
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) ||
        w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff)
        return setError(IREformat, "missing TIFF image width/length");
    xres = (int)w;
    yres = (int)h;
    float xr = 0, yr = 0;
    pixaspect = 1;
    // The ratio needs both resolutions to be positive; otherwise the pixels stay square. With 300
    // across and 150 down the aspect is 0.5.
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr) &&
        xr > 0 && yr > 0)
        pixaspect = yr / xr;
    cs = ICS_sRGB;
    cs.cstatic = 0;
    description = nullptr;
    // Drops the cached value, so that GetS2Nits looks it up again for this directory.
    s2nits = -1;
    if (!checkPhotometric() || !checkSamples())
        return false;
    describe();
    // Stored chromaticities only mean something for RGB data.
    float* prims = nullptr;
    // The six numbers are x and y for each of three primaries, so index 3 goes to row 1, column 1.
    // They are stored after checkPhotometric because that may replace the whole colour space.
    if (cs.format == IPFrgb && TIFFGetField(tif, TIFFTAG_PRIMARYCHROMATICITIES, &prims) && prims)
        for (int i = 0; i < 6; ++i)
            cs.chromaticities[i / 2][i % 2] = prims[i];
    float* white = nullptr;
    if (cs.format == IPFrgb && TIFFGetField(tif, TIFFTAG_WHITEPOINT, &white) && white) {
        cs.chromaticities[3][0] = white[0];
        cs.chromaticities[3][1] = white[1];
    }
    // Returns to plain copying, so a conversion chosen for an earlier directory does not carry
    // over to this one.
    fillFunc = &TIFFReader::FillCopy;
    return setupRecords();
}

// The end of a record that starts at start, limited to limit (a sum that
// may pass INT_MAX in a picture near that size).
static int recordEnd(int start, uint32_t size, int limit)
{
    return (int)std::min<int64_t>((int64_t)start + size, limit);
}

// Moves the cursor to the record that contains the point. With 256-wide tiles in a picture 600
// wide, x = 520 gives columns 512 to 600. The right edge is clipped to the picture although the
// decoded tile still has 256 pixels per row, which is why copying steps through the buffer by
// recWidth and not by the rectangle's width.
void TIFFReader::SetPosition(int x, int y)
{
    nextrec.xleft = x - x % (int)recWidth;
    nextrec.xright = recordEnd(nextrec.xleft, recWidth, xres);
    nextrec.ytop = y - y % (int)recHeight;
    nextrec.ybottom = recordEnd(nextrec.ytop, recHeight, yres);
}

// After the last row of records the top equals yres, which the read methods take as the end of the
// picture.
void TIFFReader::advanceRow()
{
    nextrec.ytop = nextrec.ybottom;
    nextrec.ybottom = recordEnd(nextrec.ytop, recHeight, yres);
}

// Steps to the next tile and, past the right edge, to the first tile of the next row. In a picture
// 600 wide with 256-wide tiles the left edge runs 0, 256, 512 and then back to 0 one row down.
void TIFFReader::advanceColumn()
{
    nextrec.xleft = nextrec.xright;
    nextrec.xright = recordEnd(nextrec.xleft, recWidth, xres);
    if (nextrec.xleft >= xres) {
        nextrec.xleft = 0;
        nextrec.xright = std::min((int)recWidth, xres);
        advanceRow();
    }
}

// Spreads one plane from the scratch area over every spp-th sample.
void TIFFReader::interleave(int plane, uint32_t rows)
{
    size_t sample = bps / 8;
    size_t n = (size_t)recWidth * rows;
    // The scratch plane starts right behind the interleaved record, the same offset that the
    // separate-plane readers decode to. For plane 1 of 8-bit RGB, scratch byte i lands at byte 3i
    // + 1, so source and destination do not overlap.
    const uint8_t* src = recBuf + (size_t)recWidth * recHeight * sample * spp;
    uint8_t* dst = recBuf + plane * sample;
    size_t step = sample * spp;
    for (size_t i = 0; i < n; ++i)
        std::memcpy(dst + i * step, src + i * sample, sample);
}

bool TIFFReader::ReadStrip()
{
    // Being at the end is reported by false alone, without an error code; TRreadRec turns that
    // into IREunknown.
    if (nextrec.ytop >= yres)
        return false;
    uint32_t strip = (uint32_t)nextrec.ytop / recHeight;
    // The size of -1 asks for the whole strip, which fits because the buffer was made at least as
    // large as libtiff's strip size. On failure the cursor stays where it was, since it advances
    // only after a good read.
    if (TIFFReadEncodedStrip(tif, strip, recBuf, (tmsize_t)-1) < 0)
        return readError();
    advanceRow();
    return true;
}

bool TIFFReader::ReadStripSeparate()
{
    if (nextrec.ytop >= yres)
        return false;
    // Strips are numbered through all of plane 0, then all of plane 1, and so on. With 100 rows in
    // strips of 16 there are 7 per plane, so strip 2 of plane 1 is number 9. The sum is made in 64
    // bits because it may pass the int range.
    uint32_t perPlane = (uint32_t)((yres + (uint64_t)recHeight - 1) / recHeight);
    uint32_t strip = (uint32_t)nextrec.ytop / recHeight;
    uint8_t* scratch = recBuf + (size_t)recWidth * recHeight * (bps / 8) * spp;
    for (int i = 0; i < spp; ++i) {
        if (TIFFReadEncodedStrip(tif, strip + i * perPlane, scratch, (tmsize_t)-1) < 0)
            return readError();
        // The last strip may be short, so only the rows that exist in the picture are spread.
        interleave(i, (uint32_t)(nextrec.ybottom - nextrec.ytop));
    }
    advanceRow();
    return true;
}

bool TIFFReader::ReadTile()
{
    if (nextrec.ytop >= yres)
        return false;
    // The cursor's left and top lie on tile boundaries and inside the picture here, so they
    // identify exactly one tile. The last argument selects a plane and has no effect for
    // contiguous data.
    uint32_t tile = TIFFComputeTile(tif, (uint32_t)nextrec.xleft, (uint32_t)nextrec.ytop, 0, 0);
    if (TIFFReadEncodedTile(tif, tile, recBuf, (tmsize_t)-1) < 0)
        return readError();
    advanceColumn();
    return true;
}

bool TIFFReader::ReadTileSeparate()
{
    if (nextrec.ytop >= yres)
        return false;
    uint8_t* scratch = recBuf + (size_t)recWidth * recHeight * (bps / 8) * spp;
    for (int i = 0; i < spp; ++i) {
        // Passing the plane as the sample number lets libtiff find the tile at this position
        // within that plane, so no count per plane is needed as for strips.
        uint32_t tile = TIFFComputeTile(tif, (uint32_t)nextrec.xleft, (uint32_t)nextrec.ytop, 0,
                                        (uint16_t)i);
        if (TIFFReadEncodedTile(tif, tile, scratch, (tmsize_t)-1) < 0)
            return readError();
        interleave(i, (uint32_t)(nextrec.ybottom - nextrec.ytop));
    }
    advanceColumn();
    return true;
}

// Copies the part of record r that the request covers; output indices are
// bounded by the request's own size whatever its alignment.
void TIFFReader::copyRecord(const _ImgRect& r, _ImgReadBuf* req, int pixelBytes)
{
    const _ImgRect& q = req->rect;
    int s = req->subsample;
    // Rounds down, as ReadRec does when it sizes a buffer, so the two agree on the number of
    // output pixels and rows.
    int outW = (q.xright - q.xleft) / s, outH = (q.ybottom - q.ytop) / s;
    size_t outRow = (size_t)outW * pixelBytes;
    int y1 = std::min(r.ybottom, q.ybottom), x1 = std::min(r.xright, q.xright);
    if (s == 1) {
        int x0 = std::max(r.xleft, q.xleft);
        if (x0 >= x1)
            return;
        // The two sides have different row lengths: the output is packed to the request's width,
        // while the record is packed to recWidth even when the picture clips its right edge.
        for (int y = std::max(q.ytop, r.ytop); y < y1; ++y)
            std::memcpy(req->buf + (y - q.ytop) * outRow + (size_t)(x0 - q.xleft) * pixelBytes,
                        recBuf + ((size_t)(y - r.ytop) * recWidth + (x0 - r.xleft)) * pixelBytes,
                        (size_t)(x1 - x0) * pixelBytes);
        return;
    }
    // Samples lie on multiples of the step in picture coordinates, so the grid continues from one
    // record to the next. With a step of 4, a strip starting at row 30 gives (30 + 3) / 4 * 4 = 32
    // as its first row, and that becomes output row 8 of a request from the top.
    int y0 = std::max((r.ytop + s - 1) / s * s, q.ytop);
    int x0 = std::max((r.xleft + s - 1) / s * s, q.xleft);
    for (int y = y0; y < y1; y += s) {
        int oy = (y - q.ytop) / s;
        // A request 10 rows high with a step of 4 has 2 output rows, yet row 8 is still inside it
        // and would become row 2. Stopping here keeps that row out of the buffer.
        if (oy >= outH)
            break;
        uint8_t* out = req->buf + oy * outRow;
        const uint8_t* in = recBuf + (size_t)(y - r.ytop) * recWidth * pixelBytes;
        for (int x = x0; x < x1; x += s) {
            int ox = (x - q.xleft) / s;
            if (ox >= outW)
                break;
            std::memcpy(out + (size_t)ox * pixelBytes, in + (size_t)(x - r.xleft) * pixelBytes,
                        pixelBytes);
        }
    }
}

// Serves a request in the file's native samples by decoding each record that touches it and
// copying the overlap. The output must have the native pixel size, which ReadRec arranges by
// choosing this method when no conversion applies.
bool TIFFReader::FillCopy(_ImgReadBuf* req)
{
    const _ImgRect& q = req->rect;
    int pixelBytes = (bps / 8) * spp;
    int bottom = std::min(q.ybottom, yres);
    SetPosition(q.xleft, q.ytop);
    while (nextrec.ytop < bottom) {
        // A copy is needed because readFunc moves nextrec on, while copyRecord must know where the
        // record just decoded lies.
        _ImgRect r = nextrec;
        if (!(this->*readFunc)())
            return false;
        copyRecord(r, req, pixelBytes);
        if ((int)recWidth >= xres)
            continue;
        // Past the request's right edge, or wrapped to tiles left of it: go
        // on under its left edge one tile row down (ybottom may be clipped).
        // A request done leaves the file's own next record, so that a walk
        // record by record goes on to the tiles right of it.
        bool pastRight = nextrec.ytop == r.ytop && nextrec.xleft >= q.xright;
        // For columns 300 to 600 of a picture 600 wide with 256-wide tiles, reading the tile at
        // 512 wraps the cursor to 0, left of the request. Returning to column 300 one row down
        // selects the tile at 256 and skips decoding the one at 0.
        bool wrapped = nextrec.ytop != r.ytop && nextrec.xleft < q.xleft;
        if (!pastRight && !wrapped)
            continue;
        int below = recordEnd(r.ytop, recHeight, yres);
        if (below >= bottom)
            break;
        SetPosition(q.xleft, below);
    }
    return true;
}

bool TIFFReader::ReadRec(_ImgReadBuf* req)
{
    if (!IsOpen() || req == nullptr || req->subsample <= 0)
        return false;
    const _ImgRect& q = req->rect;
    if (q.xleft < 0 || q.xleft >= q.xright || q.xright > xres || q.ytop < 0 ||
        q.ytop >= q.ybottom || q.ybottom > yres)
        return setError(IREunknown, "bogus requested image rectangle");
    // If the wanted colour space is refused, the request is answered in the native one instead of
    // failing. The caller's buffer was sized for other pixels, so its pointer is cleared and a new
    // buffer is allocated below; callers must look at both cs and buf afterwards.
    if (!SetConversion(&req->cs)) {
        // A failed or refused conversion may have left raw log delivery.
        if (!restoreNative())
            return false;
        fillFunc = &TIFFReader::FillCopy;
        req->cs = cs;
        req->buf = nullptr;
    }
    if (req->buf == nullptr) {
        // Without a buffer the request is widened to the whole record holding its top left corner,
        // so the caller must use the rectangle it gets back. The new buffer comes from malloc and
        // the reader keeps no pointer to it, which leaves freeing it to the caller.
        SetPosition(q.xleft, q.ytop);
        req->rect = nextrec;
        ImgFixSampling(req);
        int s = req->subsample;
        long long size = (long long)ImgPixelSize(&req->cs) *
                         (req->rect.xright / s - req->rect.xleft / s) *
                         (req->rect.ybottom / s - req->rect.ytop / s);
        if (size < 1)
            return setError(IREunknown, "internal buffer size error");
        req->buf = (uchar*)std::malloc((size_t)size);
        if (req->buf == nullptr)
            return setError(IREmemory, "cannot allocate new read buffer");
    }
    return (this->*fillFunc)(req);
}

// Hands the current display settings back to ToneMapping, so they outlast a change of frame, and
// frees the buffer that belonged to the old picture.
void TIFFReader::discardToneMapping()
{
    ToneMapping(dispRange, dispMax, humanVision);
    tmBuf.Free();
}

bool TIFFReader::SeekFrame(int n, int mode)
{
    if (!IsOpen()) {
        frame = -1;
        return false;
    }
    if (mode == ISMrelative || mode == ISMcycle)
        n += frame;
    else if (mode != ISMabsolute)
        n = -1;
    // Seeking to the current frame just returns the cursor to the first record; tags, buffers and
    // tone mapping stay as they are.
    if (n == frame) {
        SetPosition(0, 0);
        return true;
    }
    if (n >= 0 && TIFFSetDirectory(tif, (tdir_t)n)) {
        frame = n;
        discardToneMapping();
        return Init();
    }
    // Failing on the directory right after the current one shows where the file ends: when frame 2
    // is current and 3 does not exist, there are 3 frames. A failure further ahead proves no
    // count, so nframes is left alone.
    if (n == frame + 1)
        nframes = n;
    // No directory counts as current after a failed seek, so a following relative step of 1 leads
    // to frame 0.
    frame = -1;
    return setError(IREtruncated, "no more layers");
}

bool TIFFReader::GetInfo(_ImgInfo* info)
{
    if (info == nullptr)
        return false;
    *info = defImgInfo;
    if (!IsOpen())
        return false;
    // The tag reader opens the file by name when first needed and stays open until Close, so later
    // calls for information, thumbnail or luminance scale share it.
    if (!exifIn.Ready() && !exifIn.OpenFile(file))
        return setError(IREread, "cannot read the file's tags");
    GetExifInfo(info, &exifIn);
    return true;
}

double TIFFReader::GetS2Nits()
{
    if (s2nits <= 0) {
        _ImgInfo* info = new (std::nothrow) _ImgInfo;
        // The fallback is stored before the lookup, so a file without the value is not searched
        // again on each call. Init sets the field back to -1 when the directory changes.
        s2nits = 100;
        if (info != nullptr) {
            std::memset(info, 0, sizeof *info);
            if ((exifIn.Ready() || exifIn.OpenFile(file)) && GetExifInfo(info, &exifIn) >= 0 &&
                (info->flags & IIFstonits))
                s2nits = info->stonits;
            delete info;
        }
    }
    return s2nits;
}

bool TIFFReader::GetThumbnail(_ImgStruct* img)
{
    if (!IsOpen() || (!exifIn.Ready() && !exifIn.OpenFile(file)))
        return false;
    return GetExifThumbnail(img, &exifIn);
}

// The cast is unchecked, so these functions must be given readers made by TRopen.
static TIFFReader* asTIFF(_ImgReader* reader)
{
    return static_cast<TIFFReader*>(reader);
}

_ImgReader* TRopen(const char* path)
{
    if (path == nullptr)
        return nullptr;
    TIFFReader* r = new (std::nothrow) TIFFReader(path);
    if (r == nullptr)
        return nullptr;
    // Tested before IsOpen because a file refused by Init is still open at this point. The reader
    // is returned closed, so the caller can read the reason from it and must still release it with
    // TRclose.
    if (r->errcode != 0) { // a TIFF, refused for the reason it holds
        r->Close();
        return r;
    }
    if (!r->IsOpen()) {
        delete r;
        return nullptr;
    }
    return r;
}

// A reader that opened with an error has no file: its operations fail
// and keep the reason it gave.
static bool refusedReader(_ImgReader* reader)
{
    if (asTIFF(reader)->IsOpen())
        return false;
    // Gives a general reason when none was recorded, so the wrappers do not return zero for a
    // reader without a file.
    if (reader->errcode == 0)
        PsetReaderErr(reader, IREunknown, "no open file");
    return true;
}

int TRseekFrame(_ImgReader* reader, int n, ImgSeekMode mode)
{
    if (reader == nullptr)
        return IREunknown;
    // Has to come before errcode is cleared, or the reason for the refusal would be lost; the
    // wrappers below keep the same order.
    if (refusedReader(reader))
        return reader->errcode;
    reader->errcode = 0;
    asTIFF(reader)->SeekFrame(n, mode);
    return reader->errcode;
}

int TRgetInfo(_ImgReader* reader, _ImgInfo* info)
{
    if (reader == nullptr)
        return IREunknown;
    if (refusedReader(reader))
        return reader->errcode;
    reader->errcode = 0;
    // GetInfo can fail without a code, for example on a null info pointer, and returning zero
    // would then look like success.
    if (!asTIFF(reader)->GetInfo(info) && reader->errcode == 0)
        reader->errcode = IREunknown;
    return reader->errcode;
}

int TRgetThumbnail(_ImgReader* reader, _ImgStruct* img)
{
    if (reader == nullptr)
        return IREunknown;
    if (refusedReader(reader))
        return reader->errcode;
    reader->errcode = 0;
    // Whatever made the lookup fail, the caller is told that there is no thumbnail.
    if (!asTIFF(reader)->GetThumbnail(img))
        PsetReaderErr(reader, IREunsupported, "no thumbnail");
    return reader->errcode;
}

void TRtoneMapping(_ImgReader* reader, double range, double max, int human)
{
    if (reader == nullptr || refusedReader(reader))
        return;
    reader->errcode = 0;
    asTIFF(reader)->ToneMapping(range, max, human);
}

int TRreadRec(_ImgReader* reader, _ImgReadBuf* req)
{
    if (reader == nullptr)
        return IREunknown;
    if (refusedReader(reader))
        return reader->errcode;
    reader->errcode = 0;
    // Covers the failures that set no code of their own, such as a null request, a subsample of
    // zero or a read at the end of the picture.
    if (!asTIFF(reader)->ReadRec(req) && reader->errcode == 0)
        reader->errcode = IREunknown;
    return reader->errcode;
}

void TRclose(_ImgReader* reader)
{
    // The destructor closes the file and frees the record buffer; a null reader is allowed, as
    // deleting null does nothing.
    delete asTIFF(reader);
}

// Writing images as single-directory TIFF files through libtiff.
#include "writetiff.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "bvcompat.h"
#include "colormat.h"
#include "tiffmsg.h"

// Writes an image as a TIFF file through libtiff, one row at a time. TiffWriteImage registers the
// StoNits tag, opens the file and has TiffInitWrite pick an encoding, set the tags and return the
// row writer: rows go out as they are, or float RGB is first turned into XYZ for the LogLuv
// codecs. The conversion state sits in a global list keyed by file descriptor, from
// TiffSetConversion until TiffDone frees it and closes the file. TiffSupportedCS searches the same
// table, so it names the encoding that is chosen first.
const IWInterface IWInterfaceTIFF = {"tif", TiffSupportedCS, TiffWriteImage, nullptr};

namespace {

// One way to store a pixel type over a range of qualities. The first match wins, so a row that
// takes every quality must stand after the narrower rows of the same pixel type.
struct TiffEncoding {
    const char* name;
    int dtype, format;
    int minQ, maxQ; // quality range, inclusive
    uint16_t photometric, compression, samples, bits, sampleFormat;
    int codedBytes; // bytes per coded pixel for the strip size; 0: as in memory
    bool convert;   // float RGB coded as LogLuv through XYZ
};

const int kQmin = -0x7fffffff, kQmax = 0x7fffffff;

// Tried in this order.
const TiffEncoding kEncodings[] = {
    {"TIFF 24-bit RGB", IDTubyte, IPFrgb, 100, kQmax, 2, 1, 3, 8, 1, 0, false},
    {"TIFF LZW RGB", IDTubyte, IPFrgb, kQmin, 99, 2, 5, 3, 8, 1, 0, false},
    {"TIFF 8-bit grayscale", IDTubyte, IPFgray, 100, kQmax, 1, 1, 1, 8, 1, 0, false},
    {"TIFF LZW grayscale", IDTubyte, IPFgray, kQmin, 99, 1, 5, 1, 8, 1, 0, false},
    {"TIFF 48-bit RGB", IDTushort, IPFrgb, kQmin, kQmax, 2, 1, 3, 16, 1, 0, false},
    {"TIFF 16-bit grayscale", IDTushort, IPFgray, kQmin, kQmax, 1, 1, 1, 16, 1, 0, false},
    {"TIFF 96-bit RGB", IDTfloat, IPFrgb, 100, kQmax, 2, 1, 3, 32, 3, 0, false},
    {"TIFF 32-bit grayscale", IDTfloat, IPFgray, 100, kQmax, 1, 1, 1, 32, 3, 0, false},
    {"TIFF 24-bit-Log Luv", IDTfloat, IPFrgb, kQmin, 50, 32845, 34677, 3, 32, 3, 3, true},
    {"TIFF 24-bit-Log Luv", IDTfloat, IPFxyz, kQmin, 50, 32845, 34677, 3, 32, 3, 3, false},
    {"TIFF RLE-Log Luv", IDTfloat, IPFrgb, kQmin, kQmax, 32845, 34676, 3, 32, 3, 4, true},
    {"TIFF RLE-Log Luv", IDTfloat, IPFxyz, kQmin, kQmax, 32845, 34676, 3, 32, 3, 4, false},
    {"TIFF RLE-Log luminance", IDTfloat, IPFgray, kQmin, kQmax, 32844, 34676, 1, 32, 3, 2,
     false},
};

const TiffEncoding* findEncoding(const _ImgColorSpace* cs, int quality)
{
    if (cs == nullptr || cs->logorig > 0)
        return nullptr;
    // For float RGB, a negative quality becomes 90 and reaches RLE-Log Luv, while 40 stops at
    // 24-bit-Log Luv and 100 at 96-bit RGB.
    if (quality < 0)
        quality = 90;
    for (const TiffEncoding& e : kEncodings)
        if (e.dtype == cs->dtype && e.format == cs->format && quality >= e.minQ &&
            quality <= e.maxQ)
            return &e;
    return nullptr;
}

// The RLE-Log Luv encoding of the same image, used when 24-bit fails.
const TiffEncoding* rleLuv(const TiffEncoding* e)
{
    // Relies on the table order: each 24-bit-Log Luv row has its RLE counterpart two rows further
    // on. No other row may be passed in.
    return e + 2;
}

// Per-file state of the RGB to LogLuv conversion.
struct TiffScanConv {
    // Key of the node. The system reuses descriptors after a close, so a node must not outlive its
    // file.
    int fd;
    // One row of XYZ output, three floats per pixel.
    float* buf;
    COLORMAT mat;
    TiffScanConv* next;
};

TiffScanConv* tscList = nullptr;

TiffScanConv* findConv(TIFF* tif)
{
    int fd = TIFFFileno(tif);
    for (TiffScanConv* n = tscList; n != nullptr; n = n->next)
        if (n->fd == fd)
            return n;
    return nullptr;
}

// Aims at strips of up to 8192 bytes, but with at least one row and no more rows than the image
// has. Rows of 3000 bytes give 2 per strip, rows of 12000 give 1.
uint32_t stripRows(long rowBytes, int height)
{
    long rows = rowBytes > 0 ? 8192 / rowBytes : 1;
    if (rows < 1)
        rows = 1;
    if (rows > height)
        rows = height;
    return (uint32_t)rows;
}

void extendTags(TIFF* tif);
// The extender installed before this one, or null; extendTags passes the call on so that its tags
// stay known.
TIFFExtendProc parentExtender = nullptr;

const TIFFFieldInfo kStoNitsInfo[] = {
    {37439, 1, 1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 0, const_cast<char*>("StoNits")},
};

void extendTags(TIFF* tif)
{
    TIFFMergeFieldInfo(tif, kStoNitsInfo, 1);
    if (parentExtender != nullptr)
        parentExtender(tif);
}

// params then comments, each line end followed by more text made ';'.
void describeInfo(char* out, size_t cap, const _ImgInfo& info)
{
    out[0] = '\0';
    if (info.flags & IIFparams)
        strlcat(out, info.params, cap);
    if (info.flags & IIFcomments)
        strlcat(out, info.comments, cap);
    for (char* p = out; *p; ++p)
        if (*p == '\n') {
            // p[1] is already the terminator, so the loop steps onto it and ends. Two lines "a"
            // and "b", each with its line end, become "a;b".
            if (p[1] == '\0')
                *p = '\0';
            else
                *p = ';';
        }
}

void setInfoTags(TIFF* tif, const _ImgWriteBuf* wb)
{
    const _ImgInfo& info = wb->info;
    float xres = (info.flags & IIFxdensity) ? info.xdensity : 72.0f;
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, xres);
    // A pixaspect of 2 at 72 dots per inch across gives 144 down.
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, wb->pixaspect * xres);
    // Replaces the top-left default that TiffInitWrite has set before.
    if (info.flags & IIForient)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, (uint16_t)info.orient);
    if (info.flags & IIFcapdate)
        TIFFSetField(tif, TIFFTAG_DATETIME, info.capdate);
    if (info.flags & IIFsource) {
        TIFFSetField(tif, TIFFTAG_MAKE, info.make);
        TIFFSetField(tif, TIFFTAG_MODEL, info.model);
    }
    const char* software = gammaHack(wb);
    if (software != nullptr)
        TIFFSetField(tif, TIFFTAG_SOFTWARE, software);
    if (info.flags & IIFstonits)
        TIFFSetField(tif, TIFFTAG_STONITS, (double)info.stonits);
    if (info.flags & IIFowner)
        TIFFSetField(tif, TIFFTAG_ARTIST, info.owner);
    if (info.flags & (IIFparams | IIFcomments)) {
        char text[4096];
        describeInfo(text, sizeof text, info);
        TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, text);
    }
}

void setEncodingTags(TIFF* tif, const _ImgWriteBuf* wb, const TiffEncoding* e)
{
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, e->photometric);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, e->samples);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, e->sampleFormat);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, e->bits);
    if (e->photometric == PHOTOMETRIC_RGB) {
        const float(*c)[2] = wb->csp->chromaticities;
        float prims[6] = {c[0][0], c[0][1], c[1][0], c[1][1], c[2][0], c[2][1]};
        float white[2] = {c[3][0], c[3][1]};
        TIFFSetField(tif, TIFFTAG_PRIMARYCHROMATICITIES, prims);
        TIFFSetField(tif, TIFFTAG_WHITEPOINT, white);
    }
    // Must come before SGILOGDATAFMT below, because libtiff knows that pseudo-tag only once the
    // SGILog codec is selected.
    if (e->compression != COMPRESSION_NONE)
        TIFFSetField(tif, TIFFTAG_COMPRESSION, e->compression);
    // Replaces the strip size taken from the row in memory: 1000 pixels at 3 coded bytes give 2
    // rows per strip, where 12 bytes of floats would give 1.
    if (e->codedBytes > 0) {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                     stripRows((long)e->codedBytes * wb->xres, wb->yres));
        TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
    }
}

} // namespace

void TiffAddStoNitsTag()
{
    static bool added = false;
    // A second installation would hand back extendTags as its own parent, and it would then call
    // itself without end.
    if (!added) {
        parentExtender = TIFFSetTagExtender(extendTags);
        added = true;
    }
}

const char* TiffSupportedCS(const _ImgColorSpace* cs, int quality)
{
    const TiffEncoding* e = findEncoding(cs, quality);
    return e ? e->name : nullptr;
}

// Picks the SOFTWARE text, where null means no tag. A version containing "dcraw" is kept;
// otherwise 16-bit data that is not logarithmic and has a gamma up to 1.1 is marked "dcraw", even
// if the source names another version.
const char* gammaHack(const _ImgWriteBuf* wb)
{
    const _ImgInfo& info = wb->info;
    bool source = (info.flags & IIFsource) != 0;
    if (source && std::strstr(info.version, "dcraw") != nullptr)
        return info.version;
    const _ImgColorSpace* cs = wb->csp;
    if (cs->dtype == IDTushort && cs->gamma <= 1.1f && cs->logorig <= 0)
        return "dcraw";
    return source ? info.version : nullptr;
}

bool TiffWriteScanBuf(TIFF* tif, const uchar* row, int y)
{
    return TIFFWriteScanline(tif, const_cast<uchar*>(row), (uint32_t)y, 0) >= 0;
}

bool TiffSetConversion(TIFF* tif, const _ImgWriteBuf* wb)
{
    TiffScanConv* node = findConv(tif);
    if (node == nullptr) {
        node = (TiffScanConv*)std::calloc(1, sizeof *node);
        if (node == nullptr)
            return false;
        node->fd = TIFFFileno(tif);
        // Linked before the buffer exists, so that after a failure below TiffDone still finds and
        // frees the node.
        node->next = tscList;
        tscList = node;
    }
    // calloc left buf null, so the first call allocates; a repeated call for the same file resizes
    // the buffer.
    float* buf = (float*)std::realloc(node->buf, sizeof(float) * 3 * (size_t)wb->xres);
    if (buf == nullptr)
        return false;
    node->buf = buf;
    RGBPRIMS prims;
    std::memcpy(prims, wb->csp->chromaticities, sizeof prims);
    return comprgb2xyzWBmat(node->mat, prims) != 0;
}

bool TiffConvertScan(TIFF* tif, const uchar* row, int y)
{
    TiffScanConv* node = findConv(tif);
    uint32_t width = 0;
    if (node == nullptr || !TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width))
        return false;
    const float* in = (const float*)row;
    // The width tag must equal the xres that sized node->buf. The result goes to that buffer,
    // which leaves the caller's row unchanged.
    for (uint32_t i = width; i-- > 0;)
        colortrans(node->buf + 3 * i, node->mat, in + 3 * i);
    return TIFFWriteScanline(tif, node->buf, (uint32_t)y, 0) >= 0;
}

void TiffDone(TIFF* tif)
{
    // Read first, because tif is gone after TIFFClose.
    int fd = TIFFFileno(tif);
    // p points at the link itself, so the head of the list is removed like any other node.
    for (TiffScanConv** p = &tscList; *p != nullptr; p = &(*p)->next)
        if ((*p)->fd == fd) {
            TiffScanConv* dead = *p;
            *p = dead->next;
            std::free(dead->buf);
            std::free(dead);
            break;
        }
    TIFFClose(tif);
}

TiffScanWriter TiffInitWrite(TIFF* tif, const _ImgWriteBuf* wb)
{
    if (wb->xres < 1 || wb->yres < 1)
        return nullptr;
    int q = (wb->info.flags & IIFquality) ? wb->info.quality : 90;
    const TiffEncoding* e = findEncoding(wb->csp, q);
    if (e == nullptr)
        return nullptr;
    long rowBytes = (long)wb->xres * ImgPixelSize(wb->csp);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)wb->xres);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)wb->yres);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // A default for encodings stored as in memory; setEncodingTags runs later and overrides it for
    // the LogLuv and luminance ones.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, stripRows(rowBytes, wb->yres));
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    setInfoTags(tif, wb);
    setEncodingTags(tif, wb, e);
    if (!e->convert)
        return TiffWriteScanBuf;
    if (TiffSetConversion(tif, wb))
        return TiffConvertScan;
    // Only the 24-bit row can fall back: two rows on from the RLE RGB row lies the luminance
    // encoding.
    if (e->compression != COMPRESSION_SGILOG24)
        return nullptr;
    setEncodingTags(tif, wb, rleLuv(e));
    return TiffSetConversion(tif, wb) ? TiffConvertScan : nullptr;
}

long TiffWriteImage(const char* path, const _ImgWriteBuf* wb)
{
    if (path == nullptr || path[0] == '\0' || wb == nullptr || wb->csp == nullptr ||
        wb->img == nullptr)
        return 0;
    // Has to precede the open, since libtiff calls the extender while it sets up a file's
    // directory.
    TiffAddStoNitsTag();
    TiffInstallHandlers();
    TIFF* tif = TiffOpenCapped(path, "w");
    if (tif == nullptr)
        return 0;
    long length = 0;
    TiffScanWriter writer = TiffInitWrite(tif, wb);
    // Without a writer the loop and the flush are skipped and the length stays 0, but TiffDone
    // still closes the file.
    bool ok = writer != nullptr;
    for (int y = 0; ok && y < wb->yres; ++y)
        ok = writer(tif, wb->img + (long)y * wb->rowsize, y);
    // The flush writes out buffered strips and the directory, so the end of the file gives the
    // full length. It needs the open descriptor and so comes before TiffDone.
    if (ok && TIFFFlush(tif)) {
        off_t end = lseek(TIFFFileno(tif), 0, SEEK_END);
        length = end > 0 ? (long)end : 0;
    }
    TiffDone(tif);
    return length;
}

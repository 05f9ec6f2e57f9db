// BMP reader over the picture library's BMP decoder.
#include "readbmp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>

#include "readbuf.h"

// The null entries include the places where the EXR reader has its information and tone-mapping
// calls; this reader offers neither.
const IRInterface IRInterfaceBMP = {
    "BMP.rle", BMopen, nullptr, nullptr, nullptr, nullptr, BMreadRec, BMclose,
};

namespace {

// Returns string literals, so the reader's description needs no freeing.
const char* describe(const BMPFileInfo* info, bool grey)
{
    switch (info->bitsPerPixel) {
    case 1:
        return "bilevel bitmap";
    case 4:
        return grey ? "4-bit grayscale" : "4-bit color";
    case 8:
        return grey ? "8-bit grayscale" : "8-bit color";
    case 16:
        return "16-bit RGB";
    case 24:
        return "24-bit RGB";
    default:
        return "32-bit RGB";
    }
}

// Sorts the decoder's codes into the reader's error classes: intact files of a kind that is not
// read become IREunsupported, contradictory or damaged headers and data become IREformat. BIR_OK
// clears the error, and the result is passed on as the caller's return value.
int BMinterpErr(BMReader* br, int code)
{
    switch (code) {
    case BIR_OK:
        return PsetReaderErr(br, IREnone, "");
    case BIR_Truncated:
        return PsetReaderErr(br, IREtruncated, BMPerrorMessage(code));
    case BIR_Unsupported:
        return PsetReaderErr(br, IREunsupported, BMPerrorMessage(code));
    case BIR_BadDepth:
    case BIR_AlphaFields:
    case BIR_OS2Huffman:
    case BIR_OS2RLE24:
    case BIR_HoldsJPEG:
    case BIR_HoldsPNG:
    case BIR_RLEDelta:
    case BIR_RLEEarlyEnd:
    case BIR_UnknownCompression:
    case BIR_RowsTooWide:
        return PsetReaderErr(br, IREunsupported, BMPerrorMessage(code));
    case BIR_RLEError:
    case BIR_BadHeader:
    case BIR_OS2Header:
    case BIR_OS2v2Header:
    case BIR_TooTall:
    case BIR_DepthCompression:
    case BIR_PaletteTooLarge:
    case BIR_ImportantColours:
    case BIR_MasksOverlap:
    case BIR_MasksTooWide:
        return PsetReaderErr(br, IREformat, BMPerrorMessage(code));
    case BIR_SeekError:
        return PsetReaderErr(br, IREread, BMPerrorMessage(code));
    case BIR_NoMemory:
        return PsetReaderErr(br, IREmemory, BMPerrorMessage(code));
    case BIR_EndOfImage:
        return PsetReaderErr(br, IREunknown, "unexpected read past end");
    default:
        return PsetReaderErr(br, IREunknown, BMPerrorMessage(code));
    }
}

// Pixels per metre, 1 to 100,000 dots per inch: a density outside them is
// no screen's, printer's or scanner's, and tells nothing of pixel shape.
bool deviceDensity(int32_t perMetre)
{
    // One dot per inch is 39.37 dots per metre and 100,000 are 3,937,007.9, hence the two limits.
    // Zero and negative densities fail too, which keeps the division in pixelAspect from dividing
    // by zero.
    return perMetre >= 39 && perMetre <= 3937008;
}

float pixelAspect(const BMPFileInfo* info)
{
    if (!deviceDensity(info->xDensity) || !deviceDensity(info->yDensity))
        return 1.f;
    // Density down over density across is the pixel's width over its height: 5670 down and 2835
    // across give 2, a pixel twice as wide as high.
    return PsanePixAspect((double)info->yDensity / info->xDensity);
}

// Image row of the decoder's current scanline.
int imageRow(const BMReader* br)
{
    // lastRow counts in file order. In a bottom-up image of 100 rows, scanline 0 is image row 99.
    int i = br->decoder->lastRow;
    return br->decoder->info->topDown ? i : br->yres - 1 - i;
}

void BMconvertScanline(BMReader* br, _ImgReadBuf* rb)
{
    const int s = rb->subsample;
    const bool rgb = rb->cs.format == IPFrgb;
    const int w = rb->rect.xright / s - rb->rect.xleft / s;
    // The row's place depends on its image position and not on the order of reading, so bottom-up
    // files fill the buffer from its end. With ytop 10 and s 2, image row 14 becomes output row 2.
    uchar* out = rb->buf + (size_t)((imageRow(br) - rb->rect.ytop) / s) * w * (rgb ? 3 : 1);
    for (int x = rb->rect.xleft; x < rb->rect.xright; x += s) {
        BMPColour c = BMPdecodePixel(x, br->decoder);
        if (rgb) {
            *out++ = c.red;
            *out++ = c.green;
            *out++ = c.blue;
        } else {
            *out++ = c.green;
        }
    }
}

// A request without a usable buffer is cut down to one output row of full width, starting at its
// ytop. The caller must therefore read the rectangle back to learn what was delivered.
bool allocateBuffer(BMReader* br, _ImgReadBuf* rb)
{
    rb->rect.xleft = 0;
    rb->rect.xright = br->xres;
    rb->rect.ybottom = rb->rect.ytop + rb->subsample;
    ImgFixSampling(rb);
    return PallocReadBuf(br, rb);
}

// The next record is the row after those delivered, in file order; empty
// after the last.
void moveOn(BMReader* br, const _ImgRect& done, bool topDown)
{
    // In a bottom-up file of 100 rows, after row 99 (ytop 99) the next record is row 98; after row
    // 0, y becomes -1 and the record is empty.
    const int y = topDown ? done.ybottom : done.ytop - 1;
    if (y < 0 || y >= br->yres)
        br->nextrec = {0, br->xres, br->yres, br->yres};
    else
        br->nextrec = {0, br->xres, y, y + 1};
}

} // namespace

_ImgReader* BMopen(const char* path)
{
    if (!path || !*path || strlen(path) >= IR_FILELEN)
        return nullptr;
    BMReader* br = new (std::nothrow) BMReader();
    if (!br)
        return nullptr;
    FILE* fp = fopen(path, "rb");
    // This starting value stands for "not a BMP file": it leads to a null result below, also when
    // the file could not be opened.
    int why = BIR_EndOfImage;
    if (fp)
        br->decoder = BMPopenReaderWhy(stdio_getc, stdio_fseek, fp, &why);
    PinitReader(br, &IRInterfaceBMP, path);
    if (!br->decoder) {
        if (fp)
            fclose(fp);
        if (why != BIR_EndOfImage) { // a BMP file, refused for this reason
            BMinterpErr(br, why);
            return br;
        }
        delete br;
        return nullptr;
    }
    struct stat st;
    // A height that the file's size cannot account for is refused here, before rows are read. When
    // fstat fails the test is left out.
    if (fstat(fileno(fp), &st) == 0 && !BMPheightFits(br->decoder, (uint64_t)st.st_size)) {
        BMPfreeReader(br->decoder);
        // BMclose closes the stream whenever a decoder is set, so the pointer must be null once
        // the stream is closed here.
        br->decoder = nullptr;
        fclose(fp);
        BMinterpErr(br, BIR_TooTall);
        return br;
    }
    const BMPFileInfo* info = br->decoder->info;
    br->pixaspect = pixelAspect(info);
    br->xres = info->width;
    br->yres = info->height;
    const bool grey = BMPisGrayscale(info) == 1;
    br->cs = grey ? ICS_Y8 : ICS_sRGB;
    br->cs.cstatic = 0;
    br->description = describe(info, grey);
    br->frametype = IFTsingle;
    // Records follow file order, so a bottom-up file begins with its last image row.
    if (info->topDown)
        br->firstrec = {0, br->xres, 0, 1};
    else
        br->firstrec = {0, br->xres, br->yres - 1, br->yres};
    br->nextrec = br->firstrec;
    return br;
}

int BMreadRec(_ImgReader* ir, _ImgReadBuf* rb)
{
    BMReader* br = static_cast<BMReader*>(ir);
    if (!br || !br->decoder || !rb)
        return br ? PsetReaderErr(br, IREunknown, "bad read request") : IREunknown;
    // When the colour space does not match, the request takes the file's own and gets a new
    // buffer. The caller's old buffer is not freed, so the caller must keep its own pointer to it.
    bool allocate = rb->buf == nullptr;
    if (!PmatchColorSpace(&rb->cs, &br->cs, PICMptype)) {
        rb->cs = br->cs;
        allocate = true;
    }
    const _ImgRect& r = rb->rect;
    if (r.xleft < 0 || r.ytop < 0 || r.xright > br->xres || r.ybottom > br->yres ||
        r.xleft >= r.xright || r.ytop >= r.ybottom)
        return PsetReaderErr(br, IREunknown, "illegal read rectangle");
    ImgFixSampling(rb);
    if (allocate && !allocateBuffer(br, rb))
        return br->errcode;
    const int s = rb->subsample;
    const bool topDown = br->decoder->info->topDown;
    // Rows are visited in file order. For rows 10 to 13 of a bottom-up file with s 2, y is 13 and
    // then 11, which land in output rows 1 and 0. The min is needed because allocateBuffer may set
    // ybottom beyond the image.
    int y = topDown ? rb->rect.ytop : std::min(rb->rect.ybottom, br->yres) - 1;
    for (; topDown ? y < rb->rect.ybottom : y > rb->rect.ytop - 1; y += topDown ? s : -s) {
        int code = BMPseekScanline(topDown ? y : br->yres - 1 - y, br->decoder);
        if (code != BIR_OK) {
            if (allocate) { // a failed read gives back the buffer it made
                free(rb->buf);
                rb->buf = nullptr;
            }
            return BMinterpErr(br, code);
        }
        BMconvertScanline(br, rb);
    }
    moveOn(br, rb->rect, topDown);
    return PsetReaderErr(br, IREnone, "");
}

void BMclose(_ImgReader* ir)
{
    BMReader* br = static_cast<BMReader*>(ir);
    if (!br)
        return;
    if (br->decoder) {
        // The stream is reached through the decoder, so it is closed before the decoder is freed.
        fclose(static_cast<FILE*>(br->decoder->data));
        BMPfreeReader(br->decoder);
    }
    delete br;
}

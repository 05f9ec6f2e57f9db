/* Windows BMP codec: scanline reader (1-32 bits, RLE4/RLE8, bit fields)
 * and writer (uncompressed, RLE8).  Bytes move through callbacks so the
 * codec does not care how the file is held. */
#ifndef BV_PICTURE_BMP_H
#define BV_PICTURE_BMP_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Codec result codes (BMPerrorMessage gives their texts). */
enum {
    BIR_EndOfImage = -1,
    BIR_OK = 0,
    BIR_Truncated = 1,
    BIR_Unsupported = 2,
    BIR_RLEError = 3,
    BIR_SeekError = 4,
    BIR_WriteError = 5,
    BIR_NoMemory = 6,
    BIR_BadHeader = 7,
    /* reasons a header is refused at open, naming the kind of file */
    BIR_OS2Header = 8,
    BIR_OS2v2Header = 9,
    BIR_BadDepth = 10,
    BIR_AlphaFields = 11,
    BIR_HoldsJPEG = 12,
    BIR_HoldsPNG = 13,
    BIR_RLEDelta = 14,
    BIR_RLEEarlyEnd = 15,
    BIR_TooTall = 16,
    /* damaged or unusual headers, each saying what is wrong */
    BIR_UnknownCompression = 17,
    BIR_DepthCompression = 18,
    BIR_PaletteTooLarge = 19,
    BIR_ImportantColours = 20,
    BIR_MasksOverlap = 21,
    BIR_MasksTooWide = 22,
    BIR_RowsTooWide = 23,
    /* OS/2 2.x codings, named when refused */
    BIR_OS2Huffman = 24,
    BIR_OS2RLE24 = 25
};

enum { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };
/* Compressions of other writers, named when refused. */
enum { BI_JPEG = 4, BI_PNG = 5, BI_ALPHABITFIELDS = 6 };

typedef struct {
    uint8_t blue, green, red, reserved;
} BMPColour;

/* Header record; the palette (or the three bit-field masks) and then the
 * extra header bytes follow in the same allocation. */
typedef struct {
    int topDown;
    int32_t xDensity, yDensity;
    int paletteSize;
    int importantColours;
    int compression;
    int32_t width, height;
    int bitsPerPixel;
    uint32_t extraSize;
    BMPColour palette[];
} BMPFileInfo;

/* Returns a byte 0..255, or -1 at the end. */
typedef int BMPGetByte(void *data);
/* Absolute seek; 0 on success. */
typedef int BMPSeek(long pos, void *data);
/* Returns the byte written, or -1 on failure. */
typedef int BMPPutByte(int c, void *data);

typedef struct {
    uint8_t *scanline;
    int lastRow;
    BMPFileInfo *info;
    long pos;
    BMPGetByte *getByte;
    BMPSeek *seek;
    void *data;
    long *rowStart;     /* uncompressed: 1 entry; RLE with seek: grows */
    long rowStartLen;   /* entries allocated in rowStart */
    long rowBytes;      /* padded row size */
    int rowValid;       /* scanline holds row lastRow intact */
    long scanCap;       /* bytes allocated in scanline; later bytes read as 0 */
    int escape;         /* RLE escape (1 or 2) that made the last row unsupported */
    uint32_t declaredSize; /* the file size the header states */
    uint32_t alphaMask; /* bit fields of a longer header: pixels shown over white */
} BMPDecoder;

typedef struct {
    uint8_t *scanline;
    int rowsWritten;
    BMPFileInfo *info;
    long dataOffset;
    long pos;
    long fileLength;
    BMPPutByte *putByte;
    BMPSeek *seek;
    void *data;
    long rowBytes;
    int failed;         /* a byte could not be written */
} BMPEncoder;

BMPDecoder *BMPopenReader(BMPGetByte *getByte, BMPSeek *seek, void *data);
/* As BMPopenReader; on failure *why is BIR_EndOfImage when the bytes are
 * not a BMP file, else the code of the reason it was refused.  Run-length
 * data is walked through once at open when a seek callback is given, so
 * that escapes the decoder cannot follow refuse the file here. */
BMPDecoder *BMPopenReaderWhy(BMPGetByte *getByte, BMPSeek *seek, void *data,
                             int *why);
/* 0 when the uncompressed rows the header claims need more bytes than
 * both the file's size and the size its header states: the height is the
 * header's fault, not a cut file's.  Run-length rows have no fixed size:
 * the open judges them as it walks them (with a seek callback), so here
 * they always fit. */
int BMPheightFits(const BMPDecoder *br, uint64_t fileSize);
int BMPreadScanline(BMPDecoder *br);
int BMPseekScanline(int y, BMPDecoder *br);
BMPColour BMPdecodePixel(int x, const BMPDecoder *br);
/* 1 when every palette entry is grey (the important-colours count is a
 * display hint, not a limit on the pixels), 0 when one is not or above 8
 * bits per pixel, -1 for null. */
int BMPisGrayscale(const BMPFileInfo *info);
void BMPfreeReader(BMPDecoder *br);
const char *BMPerrorMessage(int code);

BMPFileInfo *BMPtruecolorHeader(int xr, int yr, int infoExtra);
BMPFileInfo *BMPmappedHeader(int xr, int yr, int infoExtra, int ncolors);
int BMPheaderOK(const BMPFileInfo *info);

BMPEncoder *BMPopenWriter(BMPPutByte *putByte, BMPSeek *seek, void *data,
                          BMPFileInfo *info);
int BMPwriteScanline(BMPEncoder *bw);
void BMPfreeWriter(BMPEncoder *bw);

/* C stream adapters: the stream is the client data. */
int stdio_getc(void *fp);
int stdio_putc(int c, void *fp);
int stdio_fseek(long pos, void *fp);

#ifdef __cplusplus
}
#endif

#endif

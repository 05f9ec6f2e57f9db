/* Windows BMP codec over byte callbacks. */
#include "bmp.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

/* Hostile headers must not make us allocate without bound. */
#define BMP_MAX_EXTRA 65536L
/* Upper limit for one padded row, enforced by paddedRow. The text for BIR_RowsTooWide names this
   size, so the two must change together. */
#define BMP_MAX_ROW_BYTES (256L * 1024 * 1024)
#define BMP_FILE_HEADER 14
/* The file header plus the 40-byte information header. BMPopenWriter starts its data offset from
   it. */
#define BMP_MIN_HEADER 54

/* Decodes and encodes BMP pictures through caller-supplied byte callbacks. Opening a reader parses
   and checks the header, reads the first row and, for run-length data on a seekable stream, walks
   the remaining rows to record where they start. Reading or seeking then leaves one row in the
   scanline buffer, from which BMPdecodePixel takes colours. The reader's pos, lastRow and rowValid
   describe the stream together and have to change together. On the writing side a header is made
   first, BMPopenWriter takes it over and writes it out, and rows filled into its scanline follow
   one by one. */
static uint32_t maskOf(const BMPFileInfo *info, int i)
{
    uint32_t m;
    memcpy(&m, &info->palette[i], sizeof m);
    return m;
}

/* Masks share the memory of the first three palette entries, so such a file has no palette.
   Copying the bytes avoids reading a colour struct through an integer pointer. */
static void setMask(BMPFileInfo *info, int i, uint32_t m)
{
    memcpy(&info->palette[i], &m, sizeof m);
}

static int hasMasks(const BMPFileInfo *info)
{
    return info->compression == BI_BITFIELDS;
}

/* Palette (or mask) entries stored before the extra bytes. */
static int tableEntries(const BMPFileInfo *info)
{
    return hasMasks(info) ? 3 : info->paletteSize;
}

/* The extra bytes follow the table directly, so this address moves when the palette size or
   compression changes. Settle both before storing anything through it. */
static uint8_t *extraBytes(BMPFileInfo *info)
{
    return (uint8_t *)(info->palette + tableEntries(info));
}

/* Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 15 bytes and take 16, 33
   pixels of 1 bit are 5 bytes and take 8. The 64-bit sum cannot overflow, and -1 reports an
   unusable width. */
static long paddedRow(const BMPFileInfo *info)
{
    int64_t bits = (int64_t)info->width * info->bitsPerPixel;
    int64_t bytes = ((bits + 7) / 8 + 3) & ~(int64_t)3;
    if (info->width <= 0 || bytes > BMP_MAX_ROW_BYTES)
        return -1;
    return (long)bytes;
}

/* What is wrong with a header, as the codec's result code; BIR_OK when it
 * describes a picture the codec reads. */
static int headerFault(const BMPFileInfo *info)
{
    if (!info || info->width <= 0 || info->height <= 0)
        return BIR_BadHeader;
    /* Relies on the accepted methods having consecutive values from BI_RGB to BI_BITFIELDS. */
    int c = info->compression;
    if (c < BI_RGB || c > BI_BITFIELDS)
        return BIR_UnknownCompression;
    switch (info->bitsPerPixel) {
    case 1:
    case 24:
        if (c != BI_RGB)
            return BIR_DepthCompression;
        break;
    case 4:
        if (c != BI_RGB && c != BI_RLE4)
            return BIR_DepthCompression;
        break;
    case 8:
        if (c != BI_RGB && c != BI_RLE8)
            return BIR_DepthCompression;
        break;
    case 16:
    case 32:
        if (c != BI_RGB && c != BI_BITFIELDS)
            return BIR_DepthCompression;
        if (c == BI_BITFIELDS) {
            uint32_t r = maskOf(info, 0), g = maskOf(info, 1),
                     b = maskOf(info, 2);
            if (r & g & b)
                return BIR_MasksOverlap;
            /* wider masks cannot describe a 16-bit pixel */
            if (info->bitsPerPixel == 16 && ((r | g | b) & 0xffff0000u))
                return BIR_MasksTooWide;
        }
        break;
    default:
        return BIR_BadDepth;
    }
    /* Deeper pixels hold colours directly, so a palette size here is an error. readFixedHeader
       moves the file's count elsewhere before this test. */
    if (info->bitsPerPixel > 8)
        return info->paletteSize == 0 ? BIR_OK : BIR_BadHeader;
    /* A 4-bit file may hold at most 16 entries; fewer is allowed, and paletteEntry deals with
       pixels that name a missing one. */
    if (info->paletteSize < 0 || info->paletteSize > (1 << info->bitsPerPixel))
        return BIR_PaletteTooLarge;
    return info->importantColours >= 0 &&
                   info->importantColours <= info->paletteSize
               ? BIR_OK
               : BIR_ImportantColours;
}

int BMPheaderOK(const BMPFileInfo *info)
{
    return headerFault(info) == BIR_OK;
}

/* ---------------------------------------------------------------- reading */

static int getb(BMPDecoder *br)
{
    int c = br->getByte(br->data);
    if (c >= 0)
        br->pos++;
    return c;
}

/* Little-endian values; sets *eof on a premature end. */
static uint32_t getu(BMPDecoder *br, int n, int *eof)
{
    uint32_t v = 0;
    for (int i = 0; i < n; i++) {
        int c = getb(br);
        if (c < 0) {
            *eof = 1;
            return 0;
        }
        v |= (uint32_t)c << (8 * i);
    }
    return v;
}

/* pos follows the stream once the seek has worked. A stream without a seek callback fails here. */
static int seekTo(BMPDecoder *br, long pos)
{
    if (!br->seek || br->seek(pos, br->data) != 0)
        return -1;
    br->pos = pos;
    return 0;
}

/* Consumes bytes up to pos; seeks when it can. */
static int skipTo(BMPDecoder *br, long pos)
{
    /* Short gaps are read through, as they must be without a seek callback. A target already
       passed changes nothing and counts as success. */
    if (pos - br->pos > 4096 && br->seek)
        return seekTo(br, pos);
    while (br->pos < pos)
        if (getb(br) < 0)
            return -1;
    return 0;
}

/* Fields as the file states them, kept apart from BMPFileInfo until they have been checked or
   adjusted. */
typedef struct {
    uint32_t fileSize, infoSize, dataOffset;
    int32_t width, height;
    uint32_t planes, colorsUsed;
    int32_t important;
    uint32_t hintEntries; /* palette of a 16, 24 or 32-bit file: skipped */
} RawHeader;

/* Sets *why and returns NULL. */
static BMPFileInfo *refuse(int *why, int code)
{
    *why = code;
    return NULL;
}

/* An information header shorter than Windows' 40 bytes is OS/2's: 12
 * bytes for the first version, 16 up to 64 for version 2. */
static int os2Header(uint32_t infoSize)
{
    if (infoSize == 12)
        return BIR_OS2Header;
    /* Lengths 16 to 39 are reported as version 2; what remains, such as 13, is simply a bad
       header. */
    return infoSize >= 16 ? BIR_OS2v2Header : BIR_BadHeader;
}

/* Kinds of BMP this codec does not decode, named so the refusal says
 * which; BIR_OK for the others, which the header test judges. */
static int unreadKind(const RawHeader *raw, const BMPFileInfo *hdr)
{
    const int c = hdr->compression, bits = hdr->bitsPerPixel;
    /* OS/2 2.x's 64-byte header gives 3 and 4 its own meanings: Huffman
     * coded bilevel and run-length coded 24-bit pixels */
    if (raw->infoSize == 64 && c == BI_BITFIELDS && bits == 1)
        return BIR_OS2Huffman;
    if (raw->infoSize == 64 && c == BI_JPEG && bits == 24)
        return BIR_OS2RLE24;
    /* Has to follow the 64-byte test above, where the same value with 24-bit pixels means
       run-length coding. */
    if (c == BI_JPEG)
        return BIR_HoldsJPEG;
    if (c == BI_PNG)
        return BIR_HoldsPNG;
    if (c == BI_ALPHABITFIELDS)
        return BIR_AlphaFields;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return BIR_BadDepth;
    return BIR_OK;
}

/* Returns a header allocated with room for three masks, which the caller frees, or NULL with the
   reason in *why. The stream is left just after the 40-byte information header. */
static BMPFileInfo *readFixedHeader(BMPDecoder *br, RawHeader *raw, int *why)
{
    int eof = 0;
    int b0 = getb(br), b1 = getb(br);
    if (b0 != 'B' || (b1 != 'M' && b1 != 'A'))
        return refuse(why, BIR_EndOfImage);
    BMPFileInfo hdr;
    memset(&hdr, 0, sizeof hdr);
    raw->fileSize = getu(br, 4, &eof);
    getu(br, 4, &eof); /* reserved */
    raw->dataOffset = getu(br, 4, &eof);
    raw->infoSize = getu(br, 4, &eof);
    /* before the fields that a short header lays out otherwise */
    if (!eof && raw->infoSize < 40)
        return refuse(why, os2Header(raw->infoSize));
    raw->width = (int32_t)getu(br, 4, &eof);
    raw->height = (int32_t)getu(br, 4, &eof);
    raw->planes = getu(br, 2, &eof);
    hdr.bitsPerPixel = (int)getu(br, 2, &eof);
    hdr.compression = (int)getu(br, 4, &eof);
    getu(br, 4, &eof); /* image size */
    hdr.xDensity = (int32_t)getu(br, 4, &eof);
    hdr.yDensity = (int32_t)getu(br, 4, &eof);
    raw->colorsUsed = getu(br, 4, &eof);
    raw->important = (int32_t)getu(br, 4, &eof);
    /* One test covers the fields above, because a missing byte turns the flag on for good and the
       values read as 0. */
    if (eof)
        return refuse(why, BIR_Truncated);
    /* INT32_MIN is refused because it has no positive counterpart, and the height is negated
       below. */
    if (raw->width <= 0 || raw->height == 0 || raw->height == INT32_MIN ||
        raw->planes != 1 || raw->important < 0)
        return refuse(why, BIR_BadHeader);
    /* A negative height marks rows stored from the top down; from here on the height is positive. */
    if (raw->height < 0) {
        hdr.topDown = 1;
        raw->height = -raw->height;
    }
    hdr.width = raw->width;
    hdr.height = raw->height;
    raw->hintEntries = 0;
    if (hdr.bitsPerPixel > 8) {
        /* a display hint for few-colour screens, not needed to decode */
        raw->hintEntries = raw->colorsUsed;
        raw->colorsUsed = 0;
        raw->important = 0;
    }
    if (raw->colorsUsed > 256) /* no valid depth has more */
        return refuse(why, BIR_BadHeader);
    /* A count of 0 means the full palette for the depth, so a 4-bit file gets 16 entries. An odd
       depth can pass through here and is refused by unreadKind. */
    hdr.paletteSize = (int)raw->colorsUsed;
    if (hdr.paletteSize == 0 && hdr.bitsPerPixel >= 1 && hdr.bitsPerPixel <= 8)
        hdr.paletteSize = 1 << hdr.bitsPerPixel;
    hdr.importantColours = raw->important;
    /* Asked before the general header test so that a known but undecoded kind gets its own message
       rather than a vague one. */
    int kind = unreadKind(raw, &hdr);
    if (kind != BIR_OK)
        return refuse(why, kind);
    /* With bit fields the masks have not been read yet, so readHeader runs the header test for
       those files. */
    if (hdr.compression != BI_BITFIELDS && (kind = headerFault(&hdr)) != BIR_OK)
        return refuse(why, kind);
    /* The three spare entries let setMask store the masks before the block is resized. */
    BMPFileInfo *info = malloc(sizeof(BMPFileInfo) + 3 * sizeof(BMPColour));
    if (!info)
        return refuse(why, BIR_NoMemory);
    *info = hdr;
    return info;
}

/* Transparent pixels often hide stray colours: their alpha must be read
 * for the picture to show as other programs show it. */
static int readAlphaMask(BMPDecoder *br, const BMPFileInfo *info, int *eof)
{
    /* At the end of the data this is 0 and the result is BIR_OK, so the caller must look at eof as
       well. */
    uint32_t a = getu(br, 4, eof);
    if (a & (maskOf(info, 0) | maskOf(info, 1) | maskOf(info, 2)))
        return BIR_MasksOverlap;
    if (info->bitsPerPixel == 16 && a > 0xffff)
        return BIR_MasksTooWide;
    br->alphaMask = a;
    return BIR_OK;
}

/* Reads everything up to the pixel data, leaving the stream at the data offset. *why is set ahead
   of a group of steps, so a jump to fail reports the right reason. */
static BMPFileInfo *readHeader(BMPDecoder *br, int *why)
{
    RawHeader raw;
    int eof = 0;
    BMPFileInfo *info = readFixedHeader(br, &raw, why);
    if (!info)
        return NULL;
    *why = BIR_Truncated;
    if (hasMasks(info)) {
        for (int i = 0; i < 3; i++)
            setMask(info, i, getu(br, 4, &eof));
        if (!eof)
            *why = headerFault(info);
        /* headers of 56 bytes and more hold an alpha mask after the three */
        if (!eof && *why == BIR_OK && raw.infoSize >= 56)
            *why = readAlphaMask(br, info, &eof);
        if (eof)
            *why = BIR_Truncated;
        if (*why != BIR_OK)
            goto fail;
    }
    /* Zero stands for the whole palette being important. */
    if (info->importantColours == 0)
        info->importantColours = info->paletteSize;
    long headerEnd = BMP_FILE_HEADER + (long)raw.infoSize;
    /* Skips the rest of a longer information header. With a 40-byte header the masks come after
       it, so pos may already be 66 against a header end of 54, and nothing is skipped. */
    if (br->pos < headerEnd && skipTo(br, headerEnd) < 0)
        goto fail;
    if (raw.hintEntries > 0) {
        /* The unused palette is passed over, but not beyond the start of the pixels, whatever its
           count claims. */
        long hintEnd = br->pos + 4L * (long)raw.hintEntries;
        if (hintEnd > (long)raw.dataOffset)
            hintEnd = (long)raw.dataOffset;
        if (skipTo(br, hintEnd) < 0)
            goto fail;
    }
    int entries = tableEntries(info);
    /* Bytes between the palette and the pixels. An 8-bit file with 256 entries at position 54 and
       data offset 1078 leaves 1078 - 54 - 1024 = 0. A negative gap means the palette would run
       into the pixels. */
    long gap = (long)raw.dataOffset - br->pos - 4L * info->paletteSize;
    *why = BIR_BadHeader;
    if (gap < 0)
        goto fail;
    /* Beyond the limit, extra bytes are not stored; the skipTo after the loop passes over them. */
    long keep = gap > BMP_MAX_EXTRA ? BMP_MAX_EXTRA : gap;
    size_t size = sizeof(BMPFileInfo) + sizeof(BMPColour) * (size_t)entries +
                  (size_t)keep;
    /* Keeps space for three entries even with a tiny palette. If realloc fails, info is still the
       old block and is freed at fail. */
    BMPFileInfo *grown = realloc(info, size < sizeof(BMPFileInfo) + 12
                                           ? sizeof(BMPFileInfo) + 12
                                           : size);
    *why = BIR_NoMemory;
    if (!grown)
        goto fail;
    info = grown;
    *why = BIR_Truncated;
    for (int i = 0; i < info->paletteSize; i++) {
        uint32_t v = getu(br, 4, &eof);
        memcpy(&info->palette[i], &v, 4);
    }
    info->extraSize = (uint32_t)keep;
    uint8_t *extra = extraBytes(info);
    for (long i = 0; i < keep && !eof; i++) {
        int c = getb(br);
        if (c < 0)
            eof = 1;
        extra[i] = (uint8_t)c;
    }
    if (eof || skipTo(br, (long)raw.dataOffset) < 0)
        goto fail;
    br->declaredSize = raw.fileSize;
    return info;
fail:
    free(info);
    return NULL;
}

/* Makes room for need row starts, doubling from 64 up to height + 1; the additional slot takes the
   position after the last row. New slots are zeroed because 0 means a start not yet known. */
static int growRowTable(BMPDecoder *br, long need)
{
    if (need <= br->rowStartLen)
        return 0;
    long n = br->rowStartLen ? br->rowStartLen : 64;
    while (n < need)
        n *= 2;
    if (n > (long)br->info->height + 1)
        n = (long)br->info->height + 1;
    long *t = realloc(br->rowStart, sizeof(long) * (size_t)n);
    if (!t)
        return -1;
    memset(t + br->rowStartLen, 0, sizeof(long) * (size_t)(n - br->rowStartLen));
    br->rowStart = t;
    br->rowStartLen = n;
    return 0;
}

/* The scanline grows as a row's bytes arrive, so a header that claims a
 * huge row over a few bytes of data costs only those bytes. */
static int growScan(BMPDecoder *br, long need)
{
    if (need <= br->scanCap)
        return BIR_OK;
    long n = br->scanCap ? br->scanCap : 4096;
    while (n < need)
        n *= 2;
    /* Capped at the padded row, so callers must not ask for more than rowBytes. */
    if (n > br->rowBytes)
        n = br->rowBytes;
    uint8_t *t = realloc(br->scanline, (size_t)n);
    if (!t)
        return BIR_NoMemory;
    /* Cleared because a row that ends early counts on the part it did not reach being 0. */
    memset(t + br->scanCap, 0, (size_t)(n - br->scanCap));
    br->scanline = t;
    br->scanCap = n;
    return BIR_OK;
}

static int isRLE(const BMPFileInfo *info)
{
    return info->compression == BI_RLE8 || info->compression == BI_RLE4;
}

/* Bytes from the file's start to the end of its last uncompressed row. */
static uint64_t neededSize(const BMPDecoder *br)
{
    return (uint64_t)br->rowStart[0] + (uint64_t)br->rowBytes * (uint64_t)br->info->height;
}

/* Uncompressed rows have a fixed size, and a BMP file's sizes are 32-bit:
 * a height that needs more is no picture's, whatever follows. */
static int fitsFileSize(const BMPDecoder *br)
{
    return (uint64_t)br->pos + (uint64_t)br->rowBytes * (uint64_t)br->info->height <= UINT32_MAX;
}

/* Run-length rows have no fixed size, so they pass here. Other files pass if the real length or
   the length the header declares covers the rows, which lets a file cut short still open. */
int BMPheightFits(const BMPDecoder *br, uint64_t fileSize)
{
    if (!br || isRLE(br->info))
        return 1;
    const uint64_t need = neededSize(br);
    return need <= fileSize || need <= br->declaredSize;
}

/* A row stopped at an escape the decoder cannot follow refuses the file
 * with the escape named; any other result stays as it is. */
static int escapeRefusal(const BMPDecoder *br, int err)
{
    if (br->escape == 2)
        return BIR_RLEDelta;
    return br->escape == 1 ? BIR_RLEEarlyEnd : err;
}

/* Reads the run-length rows after the first once, noting where each
 * starts, and comes back to the first.  A delta or an early end of the
 * picture refuses the file (the decoder cannot place the pixels after
 * them), and so does data that ends before the last row in a file as long
 * as its header says: the height is then the header's fault.  A damaged
 * row, or a file cut short of the size its header gives, opens with the
 * rows before the fault. */
static int walkRLE(BMPDecoder *br)
{
    int err = BIR_OK;
    /* The first row has been read by the opener. Reading on records the row starts as a side
       effect, and the loop normally ends with BIR_EndOfImage after the last row. */
    while (err == BIR_OK)
        err = BMPreadScanline(br);
    if (br->escape)
        return escapeRefusal(br, err);
    if (err == BIR_NoMemory)
        return err;
    /* at the end of the data the position is the file's length */
    if (err == BIR_Truncated && br->declaredSize <= (uint64_t)br->pos)
        return BIR_TooTall;
    /* Forces a real seek. Without it, a walk that stopped at row 0 would be taken for a valid
       current row. */
    br->rowValid = 0;
    return BMPseekScanline(0, br) == BIR_OK ? BIR_OK : BIR_SeekError;
}

BMPDecoder *BMPopenReader(BMPGetByte *getByte, BMPSeek *seek, void *data)
{
    int why;
    return BMPopenReaderWhy(getByte, seek, data, &why);
}

/* Checks run from cheap to costly: header, row width, total size, then the first row itself. The
   zeroed struct lets BMPfreeReader clean up after a failure at any of these steps. A reader that
   opens already holds row 0 in its scanline. */
BMPDecoder *BMPopenReaderWhy(BMPGetByte *getByte, BMPSeek *seek, void *data,
                             int *why)
{
    *why = BIR_NoMemory;
    if (!getByte)
        return NULL;
    BMPDecoder *br = calloc(1, sizeof *br);
    if (!br)
        return NULL;
    br->getByte = getByte;
    br->seek = seek;
    br->data = data;
    /* Stands before the first row, so the first BMPreadScanline moves to row 0. */
    br->lastRow = -1;
    br->info = readHeader(br, why);
    if (!br->info)
        goto fail;
    br->rowBytes = paddedRow(br->info);
    *why = BIR_RowsTooWide;
    if (br->rowBytes <= 0)
        goto fail;
    *why = BIR_TooTall;
    if (!isRLE(br->info) && !fitsFileSize(br))
        goto fail;
    *why = BIR_NoMemory;
    /* Seekable run-length data needs a second slot at once for the start of row 1. For plain rows
       the first start is enough, as the others follow from the row size. */
    if (growRowTable(br, isRLE(br->info) && seek ? 2 : 1) < 0)
        goto fail;
    br->rowStart[0] = br->pos;
    if ((*why = BMPreadScanline(br)) != BIR_OK) {
        *why = escapeRefusal(br, *why);
        goto fail;
    }
    if (isRLE(br->info) && seek && (*why = walkRLE(br)) != BIR_OK)
        goto fail;
    return br;
fail:
    BMPfreeReader(br);
    return NULL;
}

/* The buffer grows a step behind the bytes that arrive. Bytes stored before a premature end stay
   in the scanline, but the row is not marked valid. */
static int readRaw(BMPDecoder *br)
{
    for (long i = 0; i < br->rowBytes; i++) {
        int c = getb(br);
        if (c < 0)
            return BIR_Truncated;
        if (i >= br->scanCap && growScan(br, i + 1) != BIR_OK)
            return BIR_NoMemory;
        br->scanline[i] = (uint8_t)c;
    }
    return BIR_OK;
}

/* Stores pixel x of a run: a byte for RLE8, a nibble for RLE4 (an even
 * pixel clears the odd one after it, which comes next if at all). */
static int putPixel(BMPDecoder *br, long x, int v, int rle4)
{
    /* For RLE4, pixels 4 and 5 both fall in byte 2, the even one in the high nibble and the odd
       one in the low. */
    long byte = rle4 ? x / 2 : x;
    if (byte >= br->scanCap && growScan(br, byte + 1) != BIR_OK)
        return BIR_NoMemory;
    if (!rle4)
        br->scanline[byte] = (uint8_t)v;
    else if (x % 2 == 0)
        br->scanline[byte] = (uint8_t)(v << 4);
    else
        br->scanline[byte] = (uint8_t)((br->scanline[byte] & 0xf0) | (v & 0xf));
    return BIR_OK;
}

/* Some writers (ImageMagick among them) code the row's padding bytes
 * too, so runs may fill the whole padded row, never more.  Positions and
 * counts are in pixels: bytes for RLE8, nibbles for RLE4. */
static int rleEscape(BMPDecoder *br, long *x, long full, int rle4)
{
    const long cap = rle4 ? 2 * br->rowBytes : br->rowBytes;
    const int last = br->lastRow == br->info->height - 1;
    int code = getb(br);
    if (code < 0)
        return BIR_Truncated;
    if (code == 0) {
        /* bytes past scanCap read as 0, so a wide row ended early costs
         * nothing beyond what earlier data grew */
        long byte = rle4 ? (*x + 1) / 2 : *x;
        if (byte < br->scanCap)
            memset(br->scanline + byte, 0, (size_t)(br->scanCap - byte));
        *x = -1;
        return BIR_OK;
    }
    if (code < 3) {
        /* Code 1 ends the picture, which is accepted on the last row once its pixels are complete.
           Elsewhere codes 1 and 2 are noted in escape, so the opener can name them in its refusal. */
        if (code == 1 && last && *x >= full) {
            *x = -1;
            return BIR_OK;
        }
        br->escape = code;
        return *x < full ? BIR_Unsupported : BIR_RLEError;
    }
    /* Tested before storing, so putPixel does not go past the padded row. */
    if (code > cap - *x)
        return BIR_RLEError;
    /* literal bytes are padded to an even count */
    const int bytes = rle4 ? (code + 1) / 2 : code;
    /* For RLE4 a byte is fetched at even i and serves two pixels, high nibble first. */
    for (int i = 0, v = 0; i < code; i++) {
        if (!rle4 || i % 2 == 0) {
            if ((v = getb(br)) < 0)
                return BIR_Truncated;
        }
        int err = putPixel(br, (*x)++, rle4 ? (i % 2 ? v & 0xf : v >> 4) : v, rle4);
        if (err != BIR_OK)
            return err;
    }
    /* Five RLE4 pixels take 3 bytes and one of padding; leaving that in the stream would put the
       following codes out of step. */
    if ((bytes & 1) && getb(br) < 0)
        return BIR_Truncated;
    return BIR_OK;
}

/* Decodes count and value pairs until an escape ends the row. A row may stop before its full
   width, and the missing pixels then read as 0. */
static int readRLERow(BMPDecoder *br)
{
    const int rle4 = br->info->compression == BI_RLE4;
    const long full = br->info->width;
    const long cap = rle4 ? 2 * br->rowBytes : br->rowBytes;
    long x = 0;
    for (;;) {
        int n = getb(br);
        if (n < 0)
            return BIR_Truncated;
        if (n == 0) {
            int err = rleEscape(br, &x, full, rle4);
            /* rleEscape sets x to -1 when the row is finished; err is BIR_OK in that case and is
               the result. */
            if (err != BIR_OK || x < 0)
                return err;
            continue;
        }
        /* Written as a subtraction from cap, so a run is checked against the space left before the
           buffer grows. */
        if (x >= cap || n > cap - x)
            return BIR_RLEError;
        int v = getb(br);
        if (v < 0)
            return BIR_Truncated;
        if (!rle4) {
            if (growScan(br, x + n) != BIR_OK)
                return BIR_NoMemory;
            memset(br->scanline + x, v, (size_t)n);
            x += n;
            continue;
        }
        /* an RLE4 run alternates the byte's two nibbles */
        for (int i = 0; i < n; i++) {
            int err = putPixel(br, x++, i % 2 ? v & 0xf : v >> 4, 1);
            if (err != BIR_OK)
                return err;
        }
    }
}

/* Reads the row after lastRow into the scanline. lastRow advances before decoding, so after a
   failure it names the damaged row while rowValid stays 0, and a later seek knows that the stream
   position cannot be relied on. */
int BMPreadScanline(BMPDecoder *br)
{
    if (!br)
        return BIR_EndOfImage;
    if (br->lastRow >= br->info->height - 1)
        return BIR_EndOfImage;
    br->lastRow++;
    br->rowValid = 0;
    br->escape = 0;
    int err = isRLE(br->info) ? readRLERow(br) : readRaw(br);
    if (err != BIR_OK)
        return err;
    br->rowValid = 1;
    /* Remembers where the next row starts. Failing to grow the table is not an error here:
       knownStart then gives 0 and the reader falls back on reading forward. */
    if (isRLE(br->info) && br->seek && growRowTable(br, br->lastRow + 2) == 0)
        br->rowStart[br->lastRow + 1] = br->pos;
    return BIR_OK;
}

static long knownStart(const BMPDecoder *br, long y)
{
    return y < br->rowStartLen ? br->rowStart[y] : 0;
}

/* Positions the stream so that the next row read is y or an earlier
 * row on the way to it; returns that row. */
static int positionRLE(BMPDecoder *br, int y)
{
    int next = br->lastRow + 1;
    /* Going back, or on after a damaged row, needs a recorded start, because run-length rows
       cannot be located by arithmetic. */
    if (y < next || !br->rowValid) {
        if (knownStart(br, y) <= 0 || seekTo(br, knownStart(br, y)) < 0)
            return -1;
        return y;
    }
    int k = next;
    /* Jumps as far ahead as the recorded starts reach. With lastRow 2, a target of 9 and starts
       known up to row 6, decoding resumes at row 6. */
    while (k < y && knownStart(br, k + 1) > 0)
        k++;
    if (k != next && seekTo(br, knownStart(br, k)) < 0)
        return -1;
    return k;
}

/* Brings row y into the scanline, whichever row is there now. Without a seek callback it can move
   forward but not back, and it reads the rows in between. */
int BMPseekScanline(int y, BMPDecoder *br)
{
    if (!br)
        return BIR_EndOfImage;
    if (y < 0)
        return BIR_SeekError;
    if (y >= br->info->height)
        return BIR_EndOfImage;
    if (y == br->lastRow && br->rowValid)
        return BIR_OK;
    if (y != br->lastRow + 1 || !br->rowValid) {
        int from;
        if (!br->seek) {
            if (y <= br->lastRow || !br->rowValid)
                return BIR_SeekError;
            from = br->lastRow + 1;
        } else if (isRLE(br->info)) {
            from = positionRLE(br, y);
        } else {
            from = y;
            /* Plain rows have equal size, so row 10 starts 10 * rowBytes after the first. */
            if (seekTo(br, br->rowStart[0] + (long)y * br->rowBytes) < 0)
                from = -1;
        }
        if (from < 0)
            return BIR_SeekError;
        /* State as if the row before from had just been read; the loop below then continues from
           the new stream position. */
        br->lastRow = from - 1;
        br->rowValid = 1;
    }
    while (br->lastRow < y) {
        int err = BMPreadScanline(br);
        if (err != BIR_OK)
            return err;
    }
    return BIR_OK;
}

/* A pixel naming an entry beyond the palette comes out black. The reserved byte is cleared so that
   stray file data does not reach the caller. */
static BMPColour paletteEntry(const BMPFileInfo *info, int i)
{
    BMPColour c = {0, 0, 0, 0};
    if (i < info->paletteSize)
        c = info->palette[i];
    c.reserved = 0;
    return c;
}

/* A channel's bits, scaled from their width to 0..255 with rounding, so
 * that a full field is 255 whatever its width. */
static uint8_t field(uint32_t v, uint32_t mask)
{
    /* An absent channel reads as 0; the shift loop below would find no set bit to stop at. */
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!(mask >> shift & 1))
        shift++;
    /* 64 bits keep x * 255 from overflowing with wide masks. A 5-bit 16 becomes (16 * 255 + 15) /
       31 = 132. */
    uint64_t top = mask >> shift, x = (v & mask) >> shift;
    return (uint8_t)((x * 255 + top / 2) / top);
}

/* Over white, as ImageMagick flattens a picture with transparency. */
static BMPColour overWhite(BMPColour c, uint32_t v, uint32_t alphaMask)
{
    if (alphaMask == 0)
        return c;
    /* Adding 127 rounds the division. Black at alpha 128 gives (0 + 255 * 127 + 127) / 255 = 127,
       a middle grey. */
    const unsigned a = field(v, alphaMask), clear = 255 * (255 - a);
    c.red = (uint8_t)((c.red * a + clear + 127) / 255);
    c.green = (uint8_t)((c.green * a + clear + 127) / 255);
    c.blue = (uint8_t)((c.blue * a + clear + 127) / 255);
    return c;
}

/* Takes its colours from the row read last, so BMPseekScanline or BMPreadScanline must have
   succeeded before. An x outside the row gives black. */
BMPColour BMPdecodePixel(int x, const BMPDecoder *br)
{
    BMPColour c = {0, 0, 0, 0};
    if (!br || x < 0 || x >= br->info->width)
        return c;
    const BMPFileInfo *info = br->info;
    /* past the grown part of the scanline every byte is 0 */
    if (((int64_t)x * info->bitsPerPixel + info->bitsPerPixel + 7) / 8 > br->scanCap)
        return info->bitsPerPixel <= 8 ? paletteEntry(info, 0) : c;
    const uint8_t *s = br->scanline;
    uint32_t v;
    switch (info->bitsPerPixel) {
    case 1:
        /* The leftmost pixel is the highest bit: x = 0 shifts by 7 and x = 7 by 0. */
        return paletteEntry(info, (s[x / 8] >> (7 - x % 8)) & 1);
    case 4:
        return paletteEntry(info, x & 1 ? s[x / 2] & 0xf : s[x / 2] >> 4);
    case 8:
        return paletteEntry(info, s[x]);
    case 16:
        v = (uint32_t)s[2 * x] | (uint32_t)s[2 * x + 1] << 8;
        if (hasMasks(info)) {
            c.red = field(v, maskOf(info, 0));
            c.green = field(v, maskOf(info, 1));
            c.blue = field(v, maskOf(info, 2));
            c = overWhite(c, v, br->alphaMask);
        } else {
            /* Without masks a 16-bit pixel has 5 bits per channel, and its top bit is ignored. */
            c.red = field(v, 0x7c00);
            c.green = field(v, 0x3e0);
            c.blue = field(v, 0x1f);
        }
        return c;
    case 24:
        c.blue = s[3 * x];
        c.green = s[3 * x + 1];
        c.red = s[3 * x + 2];
        return c;
    case 32:
        if (!hasMasks(info)) {
            c.blue = s[4 * x];
            c.green = s[4 * x + 1];
            c.red = s[4 * x + 2];
            /* The fourth byte is passed on as found and does not act as transparency here. */
            c.reserved = s[4 * x + 3];
            return c;
        }
        memcpy(&v, s + 4 * x, 4); /* little-endian host */
        c.red = field(v, maskOf(info, 0));
        c.green = field(v, maskOf(info, 1));
        c.blue = field(v, maskOf(info, 2));
        return overWhite(c, v, br->alphaMask);
    default:
        return c;
    }
}

/* Judges the palette alone: files above 8 bits give 0 even if their pixels happen to be grey, and
   a NULL header gives -1. */
int BMPisGrayscale(const BMPFileInfo *info)
{
    if (!info)
        return -1;
    if (info->bitsPerPixel > 8)
        return 0;
    /* every entry a pixel can name counts: the important-colours count
     * only ranks entries for few-colour screens */
    for (int i = 0; i < info->paletteSize; i++) {
        const BMPColour *p = &info->palette[i];
        if (p->blue != p->green || p->green != p->red)
            return 0;
    }
    return 1;
}

/* Frees the header along with the reader, so pointers to br->info end here. The caller's stream is
   left open. */
void BMPfreeReader(BMPDecoder *br)
{
    if (!br)
        return;
    free(br->scanline);
    free(br->info);
    free(br->rowStart);
    free(br);
}

/* Returns constant strings, which must not be freed. A new result code needs its own case or it
   reads as unknown. */
const char *BMPerrorMessage(int code)
{
    switch (code) {
    case BIR_EndOfImage:
        return "End of BMP image";
    case BIR_OK:
        return "No error";
    case BIR_Truncated:
        return "Truncated BMP image";
    case BIR_Unsupported:
        return "Unsupported BMP feature";
    case BIR_RLEError:
        return "BMP runlength encoding error";
    case BIR_SeekError:
        return "BMP seek error";
    case BIR_WriteError:
        return "BMP write error";
    case BIR_NoMemory:
        return "Out of memory reading BMP image";
    case BIR_BadHeader:
        return "Invalid BMP header";
    case BIR_OS2Header:
        return "OS/2 bitmap (12-byte BMP header)";
    case BIR_OS2v2Header:
        return "OS/2 2.x bitmap (OS/2 BMP header)";
    case BIR_BadDepth:
        return "BMP of a depth other than 1, 4, 8, 16, 24 or 32 bits (such as 2-bit)";
    case BIR_AlphaFields:
        return "BMP with alpha bit fields";
    case BIR_OS2Huffman:
        return "OS/2 2.x bitmap coded with Huffman 1D (bilevel)";
    case BIR_OS2RLE24:
        return "OS/2 2.x bitmap coded with 24-bit run-length (RLE24)";
    case BIR_HoldsJPEG:
        return "BMP holding a JPEG picture";
    case BIR_HoldsPNG:
        return "BMP holding a PNG picture";
    case BIR_RLEDelta:
        return "run-length BMP with delta (skip) escapes";
    case BIR_RLEEarlyEnd:
        return "run-length BMP ending the picture before its last row";
    case BIR_TooTall:
        return "BMP height beyond the data the file holds";
    case BIR_UnknownCompression:
        return "BMP of an unknown compression method";
    case BIR_DepthCompression:
        return "BMP whose compression its depth does not allow (such as run-length coded 24-bit pixels)";
    case BIR_PaletteTooLarge:
        return "BMP palette larger than its depth can index";
    case BIR_ImportantColours:
        return "BMP naming more important colours than its palette holds";
    case BIR_MasksOverlap:
        return "BMP bit-field masks that overlap";
    case BIR_MasksTooWide:
        return "BMP bit-field masks wider than its 16-bit pixels";
    case BIR_RowsTooWide:
        return "BMP rows wider than 256 MB";
    default:
        return "Unknown BMP error";
    }
}

/* ---------------------------------------------------------- header makers */

static BMPFileInfo *newHeader(int xr, int yr, int infoExtra, int entries)
{
    if (xr <= 0 || yr <= 0 || infoExtra < 0 || infoExtra > BMP_MAX_EXTRA)
        return NULL;
    BMPFileInfo *info = calloc(1, sizeof(BMPFileInfo) +
                                      sizeof(BMPColour) * (size_t)entries +
                                      (size_t)infoExtra);
    if (!info)
        return NULL;
    info->width = xr;
    info->height = yr;
    info->xDensity = info->yDensity = 2835;
    info->extraSize = (uint32_t)infoExtra;
    return info;
}

BMPFileInfo *BMPtruecolorHeader(int xr, int yr, int infoExtra)
{
    BMPFileInfo *info = newHeader(xr, yr, infoExtra, 0);
    if (info)
        info->bitsPerPixel = 24;
    return info;
}

/* Picks the smallest depth that holds the colours: 2 take 1 bit, 3 to 16 take 4, 17 to 256 take 8.
   Other counts return NULL, which also keeps the ramp below from dividing by zero. */
BMPFileInfo *BMPmappedHeader(int xr, int yr, int infoExtra, int ncolors)
{
    int bits;
    if (ncolors == 2)
        bits = 1;
    else if (ncolors >= 3 && ncolors <= 16)
        bits = 4;
    else if (ncolors >= 17 && ncolors <= 256)
        bits = 8;
    else
        return NULL;
    /* Room for the depth's full palette, though paletteSize starts at ncolors; for 20 colours that
       is 256 entries. */
    BMPFileInfo *info = newHeader(xr, yr, infoExtra, 1 << bits);
    if (!info)
        return NULL;
    info->bitsPerPixel = bits;
    info->paletteSize = info->importantColours = ncolors;
    for (int k = 0; k < ncolors; k++) {
        /* An even grey ramp from black to white: 3 colours give 0, 127 and 255. */
        uint8_t g = (uint8_t)(255 * k / (ncolors - 1));
        info->palette[k].blue = info->palette[k].green = info->palette[k].red = g;
    }
    return info;
}

/* ---------------------------------------------------------------- writing */

static void putb(BMPEncoder *bw, int c)
{
    /* An error is remembered rather than returned, so long sequences of writes can be checked once
       at the end. */
    if (bw->putByte(c & 0xff, bw->data) < 0)
        bw->failed = 1;
    bw->pos++;
    /* The highest position reached, so going back to patch the header does not shorten the
       recorded length. */
    if (bw->pos > bw->fileLength)
        bw->fileLength = bw->pos;
}

static void putu(BMPEncoder *bw, uint32_t v, int n)
{
    for (int i = 0; i < n; i++)
        putb(bw, (int)(v >> (8 * i)));
}

static int encSeek(BMPEncoder *bw, long pos)
{
    if (!bw->seek || bw->seek(pos, bw->data) != 0)
        return -1;
    bw->pos = pos;
    return 0;
}

static void writeHeader(BMPEncoder *bw)
{
    BMPFileInfo *info = bw->info;
    /* Size of the uncompressed rows. For run-length output it is provisional until fixSizes
       replaces it. */
    uint32_t imageSize = (uint32_t)(bw->rowBytes * info->height);
    putb(bw, 'B');
    putb(bw, 'M');
    putu(bw, (uint32_t)bw->dataOffset + imageSize, 4);
    putu(bw, 0, 4);
    putu(bw, (uint32_t)bw->dataOffset, 4);
    /* 52 is the 40-byte header with three 4-byte masks counted in. BMPopenWriter adds the same 12
       bytes to the data offset. */
    putu(bw, hasMasks(info) ? 52 : 40, 4);
    putu(bw, (uint32_t)info->width, 4);
    putu(bw, (uint32_t)(info->topDown ? -info->height : info->height), 4);
    putu(bw, 1, 2);
    putu(bw, (uint32_t)info->bitsPerPixel, 2);
    putu(bw, (uint32_t)info->compression, 4);
    putu(bw, imageSize, 4);
    putu(bw, (uint32_t)info->xDensity, 4);
    putu(bw, (uint32_t)info->yDensity, 4);
    putu(bw, (uint32_t)info->paletteSize, 4);
    putu(bw, (uint32_t)info->importantColours, 4);
    if (hasMasks(info))
        for (int i = 0; i < 3; i++)
            putu(bw, maskOf(info, i), 4);
    else
        for (int i = 0; i < info->paletteSize; i++) {
            const BMPColour *p = &info->palette[i];
            putb(bw, p->blue);
            putb(bw, p->green);
            putb(bw, p->red);
            putb(bw, p->reserved);
        }
    const uint8_t *extra = extraBytes(info);
    for (uint32_t i = 0; i < info->extraSize; i++)
        putb(bw, extra[i]);
}

/* Takes ownership of info in every case: it is freed here on failure and by BMPfreeWriter later.
   RLE4 and 16-bit output are refused because the writing code does not produce them. */
BMPEncoder *BMPopenWriter(BMPPutByte *putByte, BMPSeek *seek, void *data,
                          BMPFileInfo *info)
{
    if (!putByte || !BMPheaderOK(info) || info->compression == BI_RLE4 ||
        info->bitsPerPixel == 16 || info->extraSize > BMP_MAX_EXTRA) {
        free(info);
        return NULL;
    }
    BMPEncoder *bw = calloc(1, sizeof *bw);
    if (!bw) {
        free(info);
        return NULL;
    }
    bw->info = info;
    bw->putByte = putByte;
    bw->seek = seek;
    bw->data = data;
    bw->rowBytes = paddedRow(info);
    bw->dataOffset = BMP_MIN_HEADER + 4L * info->paletteSize +
                     (hasMasks(info) ? 12 : 0) + (long)info->extraSize;
    /* The sizes go into 32-bit header fields, so a larger file could not be described. */
    if (bw->rowBytes <= 0 ||
        bw->dataOffset + (int64_t)bw->rowBytes * info->height > UINT32_MAX)
        goto fail;
    bw->scanline = calloc(1, (size_t)bw->rowBytes);
    if (!bw->scanline)
        goto fail;
    writeHeader(bw);
    if (bw->failed)
        goto fail;
    return bw;
fail:
    BMPfreeWriter(bw);
    return NULL;
}

/* Length of the run of equal bytes at p, at least 1 and at most max. n must not be 0, as p[0]
   counts without a test. */
static int equalRun(const uint8_t *p, long n, long max)
{
    long k = 1;
    while (k < n && k < max && p[k] == p[0])
        k++;
    return (int)k;
}

/* Splits a row into literal stretches and runs. Five equal bytes end a literal stretch, since
   shorter repeats cost little inside it. */
static void writeRLE8Row(BMPEncoder *bw)
{
    const uint8_t *row = bw->scanline;
    const long w = bw->info->width;
    long j = 0;
    while (j < w) {
        long end = j;
        while (end < w && end - j < 255 && equalRun(row + end, w - end, 5) < 5)
            end++;
        /* Literal counts 0 to 2 would be read as escape codes, so one or two odd bytes go out as
           short runs. The row 1 2 7 7 7 7 7 becomes the pairs (1,1), (1,2), (5,7). */
        if (end - j > 2) {
            putb(bw, 0);
            putb(bw, (int)(end - j));
            for (long i = j; i < end; i++)
                putb(bw, row[i]);
            /* Literal data is padded to an even number of bytes, as rleEscape expects when reading
               it. */
            if ((end - j) & 1)
                putb(bw, 0);
            j = end;
        }
        if (j < w) {
            int n = equalRun(row + j, w - j, 255);
            putb(bw, n);
            putb(bw, row[j]);
            j += n;
        }
    }
}

/* Rewrites the size fields once the compressed length is known. */
static void fixSizes(BMPEncoder *bw)
{
    long end = bw->pos;
    /* Offset 2 holds the file size and offset 34 the image size. Without a seek callback the
       provisional sizes stay in the header. */
    if (encSeek(bw, 2) < 0)
        return;
    putu(bw, (uint32_t)bw->fileLength, 4);
    if (encSeek(bw, 34) < 0)
        return;
    putu(bw, (uint32_t)(bw->fileLength - bw->dataOffset), 4);
    /* Back to the end, so that pos matches the end of the data again. */
    encSeek(bw, end);
}

/* Writes the caller's scanline as the next row, in file order. Past the last row it returns
   BIR_EndOfImage and writes nothing. */
int BMPwriteScanline(BMPEncoder *bw)
{
    if (!bw || bw->rowsWritten >= bw->info->height)
        return BIR_EndOfImage;
    if (bw->info->compression == BI_RLE8) {
        writeRLE8Row(bw);
        int last = bw->rowsWritten == bw->info->height - 1;
        putb(bw, 0);
        /* Rows end with the escape 0 0, the last one with 0 1, which ends the picture as well. */
        putb(bw, last ? 1 : 0);
        if (last)
            fixSizes(bw);
    } else {
        long at = bw->dataOffset + (long)bw->rowsWritten * bw->rowBytes;
        /* Rows written one after another are already in place, so a stream without seeking works
           for uncompressed output. */
        if (bw->pos != at && encSeek(bw, at) < 0)
            return BIR_SeekError;
        for (long i = 0; i < bw->rowBytes; i++)
            putb(bw, bw->scanline[i]);
    }
    bw->rowsWritten++;
    return bw->failed ? BIR_WriteError : BIR_OK;
}

/* Releases the header handed to BMPopenWriter too, but neither flushes nor closes the caller's
   stream. */
void BMPfreeWriter(BMPEncoder *bw)
{
    if (!bw)
        return;
    free(bw->scanline);
    free(bw->info);
    free(bw);
}

/* ---------------------------------------------------------- stdio adapters */

int stdio_getc(void *fp)
{
    if (!fp)
        return -1;
    int c = getc((FILE *)fp);
    /* The decoder treats negative results as the end of data, so a read error looks like a short
       file. */
    return c == EOF ? -1 : c;
}

int stdio_putc(int c, void *fp)
{
    if (!fp)
        return -1;
    /* Returns the byte on success, which putb passes in the range 0 to 255, so a negative result
       means failure. */
    return putc(c, (FILE *)fp) == EOF ? -1 : c;
}

int stdio_fseek(long pos, void *fp)
{
    if (!fp)
        return -1;
    return fseek((FILE *)fp, pos, SEEK_SET) == 0 ? 0 : -1;
}

/* Loading whole pictures into brightness and chroma arrays. */
#include "tmload.h"

#include <errno.h>
#include <math.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "header.h"
#include "rgbe.h"
#include "tmpack.h"

/* Reads a whole picture or TIFF row by row into brightness and chroma arrays, and can go on to map
   them to display bytes. Both loaders check arguments, read the header, set the input colour space
   and then convert rows into arrays that grow with the data; a failure frees the arrays and zeroes
   the sizes. mapFile runs either loader through one function type and follows it with histogram,
   mapping and pixel output. dopcond takes another path, running the external pcond program and
   gamma-correcting the picture it sends through a pipe. Returned arrays come from malloc and
   belong to the caller. */
extern char **environ;

/* Exposure starts at 1 because headline multiplies into it. Format 3 is a value headline does not
   set, so it remains when no format line is found, and such a picture is loaded as RGB. */
const TMPicHeader rhdefault = {
    3, 1., stdprims,
    {{0.640f, 0.330f}, {0.290f, 0.600f}, {0.150f, 0.060f}, {1.f / 3.f, 1.f / 3.f}},
    0};

/* A positive finite number, or 0. */
static double positiveValue(const char *s)
{
    char *end;
    /* strtod sets errno on a range error but does not clear it on success, so an old value would
       make a good number look bad. */
    errno = 0;
    double v = strtod(s, &end);
    if (end == s || errno || !isfinite(v) || v <= 0.)
        return 0.;
    return v;
}

/* Callback for getheader. It returns 0 for each line, good or bad, and records trouble in format
   or bad, which tmLoadPicture tests once the header has been read. */
int headline(char *s, void *p)
{
    TMPicHeader *hp = p;
    char fmt[MAXFMTLEN];
    if (formatval(fmt, s)) {
        /* 1 is RGBE, 2 is XYZE, and 4 is any other format name, which tmLoadPicture refuses. */
        hp->format = !strcmp(fmt, COLRFMT) ? 1 : !strcmp(fmt, CIEFMT) ? 2 : 4;
    } else if (!strncmp(s, "EXPOSURE=", 9)) {
        /* Several exposure lines combine as a product, so 2 followed by 0.5 leaves 1. */
        double v = positiveValue(s + 9);
        if (v > 0.)
            hp->exposure *= v;
        else
            hp->bad = 1;
    } else if (!strncmp(s, "PRIMARIES=", 10)) {
        float f[8];
        int ok = sscanf(s + 10, "%f %f %f %f %f %f %f %f", f, f + 1, f + 2,
                        f + 3, f + 4, f + 5, f + 6, f + 7) == 8;
        /* ok guards the reads as well as the result, because a short sscanf leaves the rest of f
           unset. Number i goes to pair i / 2, so i = 5 is stored in mypri[2][1]. */
        for (int i = 0; ok && i < 8; i++) {
            ok = isfinite(f[i]);
            hp->mypri[i / 2][i % 2] = f[i];
        }
        /* primaries then points into this same structure, so a copied TMPicHeader would still
           refer to the first one's mypri. */
        if (ok && colorprimsOK(hp->mypri) != 0)
            hp->primaries = hp->mypri;
        else
            hp->bad = 1;
    }
    return 0;
}

/* Checked pixel count of a picture, 0 when it is too large. */
static size_t pixelCount(int w, int h)
{
    /* Empty and oversized pictures both give 0, so callers need just one test. Later products of
       width and height rely on this check having passed. */
    if (w <= 0 || h <= 0)
        return 0;
    size_t n = (size_t)w * (size_t)h;
    return n > TM_MAXPIXELS ? 0 : n;
}

static void freeOutputs(TMBrightness **lpp, uint8_t **cpp, int *xp, int *yp)
{
    free(*lpp);
    *lpp = NULL;
    if (cpp != NULL) {
        free(*cpp);
        *cpp = NULL;
    }
    *xp = *yp = 0;
}

/* Grows an array of max elements so it holds at least need of them. Arrays
 * grow as rows arrive, so a header that declares a huge picture in front of
 * little data fails without claiming the whole raster first. */
static int growArray(void **pp, size_t *capp, size_t need, size_t max,
                     size_t elsize)
{
    /* need must not exceed max. With max 3000000 the capacity goes 1048576, 2097152 and then
       3000000, since the next doubling is cut to max. */
    if (need <= *capp)
        return 1;
    size_t cap = *capp > 0 ? *capp : (size_t)1 << 20;
    while (cap < need)
        cap *= 2;
    if (cap > max)
        cap = max;
    /* The old block survives a failed realloc and stays in *pp, where the caller's cleanup finds
       it. */
    void *t = realloc(*pp, cap * elsize);
    if (t == NULL)
        return 0;
    *pp = t;
    *capp = cap;
    return 1;
}

/* Room for the output pixels [0, need) of a picture of n pixels. */
static int growOutputs(TMBrightness **lpp, uint8_t **cpp, size_t *capp,
                       size_t need, size_t n)
{
    /* Both arrays start from the same capacity and so grow in step. *capp changes only when both
       have grown; after a failure the row loop stops and the arrays are freed. */
    size_t lcap = *capp, ccap = *capp;
    if (!growArray((void **)lpp, &lcap, need, n, sizeof(TMBrightness)) ||
        (cpp != NULL && !growArray((void **)cpp, &ccap, need, n, 3)))
        return 0;
    *capp = lcap;
    return 1;
}

/* Argument checks shared by the loaders; clears the outputs. */
static int loadStart(const char *fn, TMstruct *tms, TMBrightness **lpp,
                     uint8_t **cpp, int *xp, int *yp, int haveSource)
{
    if (tms == NULL)
        return tmErrorReturn(fn, tms, TM_E_TMINVAL);
    if (!haveSource || lpp == NULL || xp == NULL || yp == NULL)
        return tmErrorReturn(fn, tms, TM_E_ILLEGAL);
    *xp = *yp = 0;
    *lpp = NULL;
    /* A null cpp means the caller wants no chroma. Clearing the outputs here lets freeOutputs run
       after any later failure, since the pointers are then null or own a block. */
    if (cpp != NULL)
        *cpp = NULL;
    return TM_E_OK;
}

/* The size must already have passed pixelCount. On failure the partly filled arrays stay in *lpp
   and *cpp for tmLoadPicture to free. */
static int readPicture(TMstruct *tms, TMBrightness **lpp, uint8_t **cpp,
                       int w, int h, FILE *fp)
{
    COLR *scan = NULL;
    int scap = 0;
    size_t cap = 0, n = (size_t)w * (size_t)h;
    int err = TM_E_OK;
    for (int y = 0; y < h && !err; y++) {
        size_t off = (size_t)y * (size_t)w;
        /* The row is decoded before output room is made for it, so a file that ends early does not
           cause another growth. The scan buffer is reused for each row. */
        int r = freadcolrsgrow(&scan, &scap, w, fp);
        if (r < 0)
            err = r == -2 ? TM_E_NOMEM : TM_E_BADFILE;
        else if (!growOutputs(lpp, cpp, &cap, off + (size_t)w, n))
            err = TM_E_NOMEM;
        else
            err = tmCvColrs(tms, *lpp + off, cpp ? *cpp + 3 * off : NULL,
                            (const COLR *)scan, w);
    }
    free(scan);
    return err;
}

/* A stream passed in fp is used and left open, with fname then serving only as a label for errors;
   otherwise fname is opened and closed here. */
int tmLoadPicture(TMstruct *tms, TMBrightness **lpp, uint8_t **cpp, int *xp,
                  int *yp, const char *fname, FILE *fp)
{
    const char *fn = fname != NULL ? fname : "tmLoadPicture";
    int err = loadStart(fn, tms, lpp, cpp, xp, yp, fname != NULL || fp != NULL);
    if (err)
        return err;
    FILE *inp = fp;
    if (inp == NULL && (inp = fopen(fname, "rb")) == NULL)
        return tmErrorReturn(fn, tms, TM_E_BADFILE);
    TMPicHeader info = rhdefault;
    info.primaries = stdprims;
    int w = 0, h = 0;
    /* The order matters: getheader must consume the header before fgetresolu reads the size.
       Exposure is tested again because a product of valid factors can still underflow to 0 or
       overflow to infinity. */
    if (getheader(inp, headline, &info) < 0 || info.format == 4 || info.bad ||
        !(info.exposure > 0.) || !isfinite(info.exposure) ||
        fgetresolu(&w, &h, inp) < 0 || pixelCount(w, h) == 0)
        err = TM_E_BADFILE;
    if (!err) {
        /* XYZ data has no primaries, so null is passed with a scale of 1 / exposure, while RGB
           uses 179 / exposure. An exposure of 2 thus gives 0.5 for XYZ and 89.5 for RGB. */
        RGBPRIMSP pri = info.primaries;
        if (info.format == 2)
            pri = NULL;
        else
            info.exposure /= 179.;
        err = tmSetSpace(tms, pri, 1. / info.exposure, NULL);
    }
    if (!err)
        err = readPicture(tms, lpp, cpp, w, h, inp);
    if (fp == NULL)
        fclose(inp);
    if (err) {
        freeOutputs(lpp, cpp, xp, yp);
        return tmErrorReturn(fn, tms, err);
    }
    *xp = w;
    *yp = h;
    return TM_E_OK;
}

/* ---- TIFF ---- */

enum TiffKind { TK_NONE, TK_LUV32, TK_LUV24, TK_L16, TK_FLOAT, TK_RGBF, TK_GRAY16, TK_RGB48 };

/* Indexed by TiffKind, so the rows must keep the order of the enum. */
static const struct {
    /* bytes is the size of one pixel as libtiff delivers it, after tiffKind has chosen the data
       format. A bits value of 0 accepts any depth, and colour tells whether the kind yields
       chroma. */
    int spp, bits, bytes, colour;
} kindInfo[] = {
    {0, 0, 0, 0}, {3, 0, 4, 1}, {3, 0, 4, 1}, {1, 0, 2, 0},
    {1, 32, 4, 0}, {3, 32, 12, 1}, {1, 16, 2, 0}, {3, 16, 6, 1},
};

/* Classifies the file and, for the log codings, also sets the form in which libtiff returns rows.
   It must therefore run before the scanline size is checked or a row is read. Tiled files and
   separate colour planes give TK_NONE. */
static enum TiffKind tiffKind(TIFF *tp)
{
    uint16_t phot, comp, fmt, bits, spp, planar;
    if (!TIFFGetFieldDefaulted(tp, TIFFTAG_PHOTOMETRIC, &phot) ||
        !TIFFGetFieldDefaulted(tp, TIFFTAG_COMPRESSION, &comp) ||
        !TIFFGetFieldDefaulted(tp, TIFFTAG_SAMPLEFORMAT, &fmt) ||
        !TIFFGetFieldDefaulted(tp, TIFFTAG_BITSPERSAMPLE, &bits) ||
        !TIFFGetFieldDefaulted(tp, TIFFTAG_SAMPLESPERPIXEL, &spp) ||
        !TIFFGetFieldDefaulted(tp, TIFFTAG_PLANARCONFIG, &planar) ||
        planar != PLANARCONFIG_CONTIG || TIFFIsTiled(tp))
        return TK_NONE;
    if (fmt == SAMPLEFORMAT_VOID) /* untyped samples read as unsigned */
        fmt = SAMPLEFORMAT_UINT;
    enum TiffKind k = TK_NONE;
    if (phot == PHOTOMETRIC_LOGLUV && comp == COMPRESSION_SGILOG)
        k = TK_LUV32;
    else if (phot == PHOTOMETRIC_LOGLUV && comp == COMPRESSION_SGILOG24)
        k = TK_LUV24;
    else if (phot == PHOTOMETRIC_LOGL && comp == COMPRESSION_SGILOG)
        k = TK_L16;
    else if (phot == PHOTOMETRIC_MINISBLACK && fmt == SAMPLEFORMAT_IEEEFP)
        k = TK_FLOAT;
    else if (phot == PHOTOMETRIC_RGB && fmt == SAMPLEFORMAT_IEEEFP)
        k = TK_RGBF;
    else if (phot == PHOTOMETRIC_MINISBLACK && fmt == SAMPLEFORMAT_UINT)
        k = TK_GRAY16;
    else if (phot == PHOTOMETRIC_RGB && fmt == SAMPLEFORMAT_UINT)
        k = TK_RGB48;
    /* A kind is kept only when the sample count, and the depth where one is listed, agree with the
       table; 8-bit RGB, for instance, is turned away here. */
    if (spp != kindInfo[k].spp || (kindInfo[k].bits && bits != kindInfo[k].bits))
        return TK_NONE;
    /* Raw data gives one 32-bit word per pixel for both colour codings, and the 16-bit form gives
       one integer. These match the 4 and 2 bytes in kindInfo. */
    if (k == TK_LUV32 || k == TK_LUV24)
        TIFFSetField(tp, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_RAW);
    else if (k == TK_L16)
        TIFFSetField(tp, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_16BIT);
    return k;
}

/* The file's own primaries when it names usable ones, else null. */
static RGBPRIMSP tiffPrimaries(TIFF *tp, RGBPRIMS out)
{
    /* libtiff owns the arrays these point to, so the numbers are copied into out. */
    float *fa, *wp;
    if (!TIFFGetField(tp, TIFFTAG_PRIMARYCHROMATICITIES, &fa))
        return NULL;
    for (int i = 0; i < 6; i++)
        out[i / 2][i % 2] = fa[i];
    /* Without a white point tag, equal-energy white (1/3, 1/3) is used. */
    if (TIFFGetField(tp, TIFFTAG_WHITEPOINT, &wp)) {
        out[3][0] = wp[0];
        out[3][1] = wp[1];
    } else
        out[3][0] = out[3][1] = 1.f / 3.f;
    for (int i = 0; i < 8; i++)
        if (!isfinite(out[i / 2][i % 2]))
            return NULL;
    /* The result points to the caller's array, which must outlive its use. */
    return colorprimsOK(out) == 1 ? out : NULL;
}

/* The layout of buf follows from k. Grey kinds take no cs, and tmLoadTIFF passes no chroma array
   for them. */
static int convertRow(TMstruct *tms, enum TiffKind k, TMBrightness *ls,
                      uint8_t *cs, const void *buf, int w)
{
    switch (k) {
    case TK_LUV32: return tmCvLuv32(tms, ls, cs, buf, w);
    case TK_LUV24: return tmCvLuv24(tms, ls, cs, buf, w);
    case TK_L16: return tmCvL16(tms, ls, buf, w);
    case TK_FLOAT: return tmCvGrays(tms, ls, buf, w);
    case TK_RGBF: return tmCvColors(tms, ls, cs, buf, w);
    case TK_GRAY16: return tmCvGray16(tms, ls, buf, w, 2.2);
    case TK_RGB48: return tmCvRGB48(tms, ls, cs, buf, w, 2.2);
    default: return TM_E_BADFILE;
    }
}

/* Uncompressed rows lie whole in the file; true when one cannot. */
static int rowBeyondFile(TIFF *tp, size_t rowbytes)
{
    /* Keeps a header with a huge width from causing a huge row buffer. Compressed rows cannot be
       judged this way, and a file size of 0 or no size function counts as unknown and passes. */
    uint16_t comp = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tp, TIFFTAG_COMPRESSION, &comp);
    TIFFSizeProc size = TIFFGetSizeProc(tp);
    uint64_t n = size != NULL ? (uint64_t)size(TIFFClientdata(tp)) : 0;
    return comp == COMPRESSION_NONE && n > 0 && rowbytes > n;
}

static int readTIFF(TMstruct *tms, TIFF *tp, enum TiffKind k,
                    TMBrightness **lpp, uint8_t **cpp, int w, int h)
{
    size_t rowbytes = (size_t)w * (size_t)kindInfo[k].bytes;
    /* The buffer is sized from kindInfo but libtiff fills it by its own scanline size, so the two
       must be equal before anything is allocated or read. */
    if (TIFFScanlineSize64(tp) != (uint64_t)rowbytes ||
        rowBeyondFile(tp, rowbytes))
        return TM_E_BADFILE;
    void *buf = malloc(rowbytes);
    if (buf == NULL)
        return TM_E_NOMEM;
    size_t cap = 0, n = (size_t)w * (size_t)h;
    int err = TM_E_OK;
    for (int y = 0; y < h && !err; y++) {
        size_t off = (size_t)y * (size_t)w;
        if (TIFFReadScanline(tp, buf, (uint32_t)y, 0) < 0)
            err = TM_E_BADFILE;
        else if (!growOutputs(lpp, cpp, &cap, off + (size_t)w, n))
            err = TM_E_NOMEM;
        else
            err = convertRow(tms, k, *lpp + off, cpp ? *cpp + 3 * off : NULL,
                             buf, w);
    }
    free(buf);
    return err;
}

static int tiffSpace(TMstruct *tms, TIFF *tp, enum TiffKind k, RGBPRIMS own)
{
    /* TIFFGetField leaves the variable alone when the tag is absent, so the scale stays 1. A tag
       with a zero, negative or non-finite value makes the file bad. */
    double stonits = 1.;
    if (TIFFGetField(tp, TIFFTAG_STONITS, &stonits) &&
        (!isfinite(stonits) || stonits <= 0.))
        return TM_E_BADFILE;
    /* Grey kinds keep the display primaries, the LogLuv kinds use null as XYZ pictures do, and RGB
       kinds prefer the file's own. */
    RGBPRIMSP pri = tms->displayPrimaries;
    if (k == TK_LUV32 || k == TK_LUV24)
        pri = NULL;
    else if (k == TK_RGBF || k == TK_RGB48) {
        /* Missing or unusable primaries are not an error here; the display primaries stay in
           force. A bad PRIMARIES line in a picture header, by contrast, rejects the file. */
        RGBPRIMSP fp = tiffPrimaries(tp, own);
        if (fp != NULL)
            pri = fp;
    }
    return tmSetSpace(tms, pri, stonits, NULL);
}

/* Like tmLoadPicture, uses an open handle without closing it, and otherwise opens fname and closes
   it before returning. */
int tmLoadTIFF(TMstruct *tms, TMBrightness **lpp, uint8_t **cpp, int *xp,
               int *yp, const char *fname, TIFF *tp)
{
    const char *fn = fname != NULL ? fname : "tmLoadTIFF";
    int err = loadStart(fn, tms, lpp, cpp, xp, yp, fname != NULL || tp != NULL);
    if (err)
        return err;
    TIFF *tif = tp;
    if (tif == NULL && (tif = TIFFOpen(fname, "r")) == NULL)
        return tmErrorReturn(fn, tms, TM_E_BADFILE);
    uint32_t w = 0, h = 0;
    enum TiffKind k = tiffKind(tif);
    /* The limits are tested before the casts to int, which could otherwise turn a large unsigned
       size negative. */
    if (k == TK_NONE || !TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) || w > INT32_MAX ||
        h > INT32_MAX || pixelCount((int)w, (int)h) == 0)
        err = TM_E_BADFILE;
    /* Declared at this level because tiffSpace may give tmSetSpace a pointer to it, so it has to
       last through the conversion of the rows. */
    RGBPRIMS own;
    if (!err)
        err = tiffSpace(tms, tif, k, own);
    /* For a grey file no chroma is allocated, so *cpp keeps the null that loadStart stored there. */
    uint8_t **cp = kindInfo[k].colour ? cpp : NULL;
    if (!err)
        err = readTIFF(tms, tif, k, lpp, cp, (int)w, (int)h);
    if (tp == NULL)
        TIFFClose(tif);
    if (err) {
        freeOutputs(lpp, cpp, xp, yp);
        return tmErrorReturn(fn, tms, err);
    }
    *xp = (int)w;
    *yp = (int)h;
    return TM_E_OK;
}

/* ---- one-call mapping ---- */

typedef int LoadFunc(TMstruct *, TMBrightness **, uint8_t **, int *, int *,
                     const char *, void *);

/* An adapter is used because calling tmLoadPicture through a pointer of type LoadFunc, whose last
   parameter differs, would be undefined behaviour. */
static int loadPicture(TMstruct *t, TMBrightness **l, uint8_t **c, int *x,
                       int *y, const char *f, void *src)
{
    return tmLoadPicture(t, l, c, x, y, f, src);
}

static int loadTIFF(TMstruct *t, TMBrightness **l, uint8_t **c, int *x, int *y,
                    const char *f, void *src)
{
    return tmLoadTIFF(t, l, c, x, y, f, src);
}

/* For colour, *psp already holds the chroma array and the mapped pixels overwrite it in place.
   Grey output has no chroma to reuse and gets a new array of n bytes. */
static int mapLoaded(TMstruct *tms, uint8_t **psp, TMBrightness *ls, int grey,
                     size_t n, double gamval, double Lddyn, double Ldmax)
{
    uint8_t *cs = *psp;
    if (grey && (*psp = malloc(n)) == NULL)
        return TM_E_NOMEM;
    /* The mapping is computed from the histogram and then applied to the pixels, so these three
       calls must stay in this order. */
    int err = tmAddHisto(tms, ls, (int)n, 1);
    if (!err)
        err = tmComputeMapping(tms, gamval, Lddyn, Ldmax);
    if (!err)
        err = tmMapPixels(tms, *psp, ls, grey ? NULL : cs, (int)n);
    return err;
}

static int mapFile(const char *fn, LoadFunc *load, uint8_t **psp, int *xp,
                   int *yp, int flags, RGBPRIMSP monpri, double gamval,
                   double Lddyn, double Ldmax, const char *fname, void *src)
{
    if ((fname == NULL && src == NULL) || monpri == NULL || xp == NULL ||
        yp == NULL || psp == NULL)
        return tmErrorReturn(fn, NULL, TM_E_ILLEGAL);
    *psp = NULL;
    /* Values below the usable minimum, 0 included, select a default: gamma 2.2, maximum luminance
       100 and dynamic range 32. */
    if (gamval < .75)
        gamval = 2.2;
    if (Ldmax < 1.)
        Ldmax = 100.;
    if (Lddyn < 2.)
        Lddyn = 32.;
    const int grey = flags & TM_F_BW;
    if (grey)
        monpri = stdprims;
    TMstruct *tms = tmInit(flags, monpri, gamval);
    if (tms == NULL)
        return tmErrorReturn(fn, NULL, TM_E_NOMEM);
    TMBrightness *ls = NULL;
    /* The loader's chroma goes straight into *psp. In grey mode null is passed instead, so *psp
       stays null until mapLoaded allocates it. */
    int err = load(tms, &ls, grey ? NULL : psp, xp, yp, fname, src);
    /* The loader has already freed its arrays and reported the error, so only tms remains to be
       released. */
    if (err) {
        tmDone(tms);
        return err;
    }
    uint8_t *cs = grey ? NULL : *psp;
    err = mapLoaded(tms, psp, ls, grey, (size_t)*xp * (size_t)*yp, gamval,
                    Lddyn, Ldmax);
    free(ls);
    if (err) {
        free(*psp);
        /* In colour mode cs and *psp are the same block, and this test prevents a second free. */
        if (cs != *psp)
            free(cs);
        *psp = NULL;
        *xp = *yp = 0;
        tms->flags = flags;
        tmErrorReturn(fn, tms, err);
    }
    tmDone(tms);
    return err;
}

int tmMapPicture(uint8_t **psp, int *xp, int *yp, int flags, RGBPRIMSP monpri,
                 double gamval, double Lddyn, double Ldmax, const char *fname,
                 FILE *fp)
{
    /* pcond is given a path to read, so this route is taken only for a named file without an open
       stream. With a stream, mapFile is used even when TM_F_UNIMPL flags are set. */
    if (fp == NULL && fname != NULL && (flags & TM_F_UNIMPL) && monpri != NULL &&
        psp != NULL && xp != NULL && yp != NULL)
        return dopcond(psp, xp, yp, flags, monpri, gamval, Lddyn, Ldmax, fname);
    return mapFile("tmMapPicture", loadPicture, psp, xp, yp, flags, monpri,
                   gamval, Lddyn, Ldmax, fname, fp);
}

int tmMapTIFF(uint8_t **psp, int *xp, int *yp, int flags, RGBPRIMSP monpri,
              double gamval, double Lddyn, double Ldmax, const char *fname,
              TIFF *tp)
{
    return mapFile("tmMapTIFF", loadTIFF, psp, xp, yp, flags, monpri, gamval,
                   Lddyn, Ldmax, fname, tp);
}

/* ---- external picture conditioning ---- */

static double invgam(double x, double g) { return pow(x, 1. / g); }

/* The longest vector has 22 entries: the name, 6 options, 9 for -p with its numbers, 4 for -d and
   -u, the path and the closing null. */
#define PCOND_MAXARGS 32

/* Argument vector for "pcond"; numbers go into the caller's storage. */
static void pcondArgs(char *argv[PCOND_MAXARGS], char nums[10][32], int flags,
                      RGBPRIMSP monpri, double Lddyn, double Ldmax,
                      const char *path)
{
    static const struct {
        int flag;
        const char *opt;
    } opts[] = {{TM_F_HCONTR, "-s"}, {TM_F_MESOPIC, "-c"}, {TM_F_LINEAR, "-l"},
                {TM_F_ACUITY, "-a"}, {TM_F_VEIL, "-v"}, {TM_F_CWEIGHT, "-w"}};
    /* argv ends up pointing into nums and path, so both must stay alive until the program has been
       started. At most 8 + 2 = 10 numbers are stored. */
    int ac = 0, nn = 0;
    argv[ac++] = (char *)"pcond";
    for (size_t i = 0; i < sizeof opts / sizeof opts[0]; i++)
        if (flags & opts[i].flag)
            argv[ac++] = (char *)opts[i].opt;
    /* This compares addresses, so an array holding the same numbers as stdprims still adds -p. */
    if (monpri != stdprims) {
        argv[ac++] = (char *)"-p";
        for (int i = 0; i < 8; i++) {
            snprintf(nums[nn], sizeof nums[nn], "%f", monpri[i / 2][i % 2]);
            argv[ac++] = nums[nn++];
        }
    }
    argv[ac++] = (char *)"-d";
    snprintf(nums[nn], sizeof nums[nn], "%f", Lddyn);
    argv[ac++] = nums[nn++];
    argv[ac++] = (char *)"-u";
    snprintf(nums[nn], sizeof nums[nn], "%f", Ldmax);
    argv[ac++] = nums[nn++];
    argv[ac++] = (char *)path;
    argv[ac] = NULL;
}

/* Starts "pcond" with its output on a pipe; the read end, or null. */
static FILE *startPcond(pid_t *pid, char *argv[])
{
    int fds[2];
    if (pipe(fds) < 0)
        return NULL;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    /* In the child, standard output becomes the write end, after which both original descriptors
       are closed. */
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    /* The program is looked up on PATH and gets its arguments directly, with no shell to split or
       expand them. The error number comes back as the result, not in errno. */
    int rc = posix_spawnp(pid, argv[0], &fa, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    /* The parent must drop its own write end, or reading would never reach end of file after the
       child exits. */
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return NULL;
    }
    FILE *fp = fdopen(fds[0], "rb");
    if (fp == NULL)
        close(fds[0]);
    return fp;
}

/* Needs the table from setcolrcor, which dopcond fills first. *psp must be null on entry, because
   the capacity starts at 0 and realloc does the first allocation. */
static int readConditioned(uint8_t **psp, int *xp, int *yp, int grey, FILE *fp)
{
    char fmt[MAXFMTLEN] = COLRFMT;
    int w, h;
    size_t n;
    if (checkheader(fp, fmt, NULL) < 0 || fgetresolu(&w, &h, fp) < 0 ||
        (n = pixelCount(w, h)) == 0)
        return TM_E_BADFILE;
    const size_t bpp = grey ? 1 : 3;
    COLR *scan = NULL;
    int scap = 0;
    size_t cap = 0;
    int err = TM_E_OK;
    for (int y = 0; y < h && !err; y++) {
        size_t off = (size_t)y * (size_t)w;
        int r = freadcolrsgrow(&scan, &scap, w, fp);
        if (r < 0) {
            err = r == -2 ? TM_E_NOMEM : TM_E_BADFILE;
            break;
        }
        if (!growArray((void **)psp, &cap, off + (size_t)w, n, bpp)) {
            err = TM_E_NOMEM;
            break;
        }
        /* Replaces the pixels in scan with gamma-corrected bytes, so the first three bytes of each
           can be copied out as they are. */
        colrs_gambs(scan, w);
        uint8_t *out = *psp + bpp * off;
        for (int x = 0; x < w; x++, out += bpp) {
            /* The weights add up to 257, so white stays white: 255 * 257 = 65535, and shifting
               right by 8 gives 255. */
            if (grey)
                *out = (uint8_t)((68 * scan[x][RED] + 172 * scan[x][GRN] +
                                  17 * scan[x][BLU]) >> 8);
            else
                memcpy(out, scan[x], 3);
        }
    }
    free(scan);
    if (err) {
        free(*psp);
        *psp = NULL;
        return err;
    }
    *xp = w;
    *yp = h;
    return TM_E_OK;
}

/* Refills the static gamma table on each call, so calls with different gammas must not overlap. */
int dopcond(uint8_t **psp, int *xp, int *yp, int flags, RGBPRIMSP monpri,
            double gamval, double Lddyn, double Ldmax, const char *fname)
{
    static const char fn[] = "dopcond";
    if (psp == NULL || xp == NULL || yp == NULL || monpri == NULL || fname == NULL)
        return tmErrorReturn(fn, NULL, TM_E_ILLEGAL);
    *psp = NULL;
    *xp = *yp = 0;
    if (gamval < .75)
        gamval = 2.2;
    if (setcolrcor(invgam, gamval) < 0)
        return tmErrorReturn(fn, NULL, TM_E_NOMEM);
    /* a path that looks like an option is passed as a relative path */
    size_t plen = strlen(fname) + 3;
    /* The 3 spare bytes hold a possible "./" and the terminating null. */
    char *path = malloc(plen);
    if (path == NULL)
        return tmErrorReturn(fn, NULL, TM_E_NOMEM);
    snprintf(path, plen, "%s%s", fname[0] == '-' ? "./" : "", fname);
    char *argv[PCOND_MAXARGS];
    char nums[10][32];
    pcondArgs(argv, nums, flags, monpri, Lddyn, Ldmax, path);
    pid_t pid;
    FILE *fp = startPcond(&pid, argv);
    /* This value stands if the program could not be started; otherwise the result of reading
       replaces it. */
    int err = TM_E_BADFILE;
    if (fp != NULL) {
        err = readConditioned(psp, xp, yp, flags & TM_F_BW, fp);
        /* Closing comes before waiting. After an early read error the child may still be writing,
           and with the read end open it could block on a full pipe while waitpid waits for it. */
        fclose(fp);
        waitpid(pid, NULL, 0);
    }
    free(path);
    /* There is no TMstruct here to carry the flags, so TM_F_NOSTDERR is checked directly and the
       code returned without calling tmErrorReturn. */
    if (err)
        return (flags & TM_F_NOSTDERR) ? err : tmErrorReturn(fn, NULL, err);
    return TM_E_OK;
}

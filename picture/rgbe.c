/* Shared-exponent pixels and the run-length scanline coding of Radiance pictures. */
#include "rgbe.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "words.h"

/* Converts float colours to and from four-byte shared-exponent pixels, codes scanlines of them in
   files, and maps scanlines to and from gamma-corrected bytes. Writing runs from setcolr through
   fwritecolrs to one run-length pass for each byte position, while reading chooses the flat or the
   coded form from the first bytes. The float scanline calls share one static work buffer and the
   gamma calls share static tables, so threads must not use them at the same time. The tables must
   be filled before a scanline is mapped through them. */
#define MAXRUN 127
/* A count byte up to 128 announces that many literal bytes; a larger one announces a run of the
   count minus 128. Runs therefore stop at 127, which gives 255. */
#define MAXLIT 128

/* Scales by the largest component so that its mantissa falls in 128 to 255. For (1, 0.5, 0.25)
   frexp gives 0.5 and e = 1, the factor is 128, and the pixel becomes 128, 64, 32 with exponent
   129. Negative components become 0. */
void setcolr(COLR clr, double r, double g, double b)
{
    double d = r > g ? r : g;
    if (b > d)
        d = b;
    /* Written as a negated test so that a NaN maximum also ends up black. */
    if (!(d > 1e-32)) {
        clr[RED] = clr[GRN] = clr[BLU] = clr[EXP] = 0;
        return;
    }
    int e;
    d = frexp(d, &e) * 256. / d;
    clr[RED] = r > 0 ? (unsigned char)(r * d) : 0;
    clr[GRN] = g > 0 ? (unsigned char)(g * d) : 0;
    clr[BLU] = b > 0 ? (unsigned char)(b * d) : 0;
    clr[EXP] = (unsigned char)(e + COLXS);
}

/* Adds half a step to each mantissa because setcolr truncates. Mantissa 128 with exponent 129
   gives 128.5 / 128, about 1.004. Exponent 0 is kept for black. */
void colr_color(COLOR col, const COLR clr)
{
    if (clr[EXP] == 0) {
        col[RED] = col[GRN] = col[BLU] = 0.f;
        return;
    }
    float f = ldexpf(1.f, (int)clr[EXP] - (COLXS + 8));
    col[RED] = (clr[RED] + 0.5f) * f;
    col[GRN] = (clr[GRN] + 0.5f) * f;
    col[BLU] = (clr[BLU] + 0.5f) * f;
}

/* One byte position of a scanline, coded as runs and literal stretches. */
static void writecomponent(const COLR *scan, int len, int i, FILE *fp)
{
    /* j is the first byte not yet written; beg moves ahead to the next run of at least MINRUN, or
       to len when there is none. */
    int j = 0;
    while (j < len) {
        int beg, cnt = 0;
        for (beg = j; beg < len; beg += cnt) {
            for (cnt = 1; cnt < MAXRUN && beg + cnt < len &&
                          scan[beg + cnt][i] == scan[beg][i];
                 cnt++)
                ;
            if (cnt >= MINRUN)
                break;
        }
        if (beg >= len)
            cnt = 0;
        /* Two or three equal bytes before a long run cost two bytes as a short run, against three
           or four as literals. */
        if (beg - j > 1 && beg - j < MINRUN) {
            int c2 = j + 1;
            while (c2 < beg && scan[c2][i] == scan[j][i])
                c2++;
            if (c2 == beg) {
                putc_unlocked(128 + beg - j, fp);
                putc_unlocked(scan[j][i], fp);
                j = beg;
            }
        }
        while (j < beg) {
            int n = beg - j > MAXLIT ? MAXLIT : beg - j;
            putc_unlocked(n, fp);
            while (n--)
                putc_unlocked(scan[j++][i], fp);
        }
        if (cnt >= MINRUN) {
            putc_unlocked(128 + cnt, fp);
            putc_unlocked(scan[beg][i], fp);
            j += cnt;
        }
    }
}

int fwritecolrs(const COLR *scanline, int len, FILE *fp)
{
    /* Widths outside the coded range go out as flat pixels, and the result is the shortfall: 5 of
       7 pixels written gives -2. */
    if (len < MINELEN || len > MAXELEN)
        return (int)fwrite(scanline, sizeof(COLR), (size_t)(len > 0 ? len : 0), fp) - len;
    /* The marker is 2, 2 and the width in two bytes, so 1000 becomes 3, 232. MAXELEN keeps the top
       bit of the third byte clear, which readcolrs relies on to tell the marker from a pixel. */
    putc_unlocked(2, fp);
    putc_unlocked(2, fp);
    putc_unlocked(len >> 8, fp);
    putc_unlocked(len & 255, fp);
    for (int i = 0; i < 4; i++)
        writecomponent(scanline, len, i, fp);
    return ferror(fp) ? -1 : 0;
}

/* Makes *bufp hold at least need pixels (need <= len). A fixed buffer of
 * len pixels never grows; a growing one doubles, so a header that claims a
 * huge width costs memory only as decoded pixels arrive. */
static int growcolrs(COLR **bufp, int *capp, long need, int len)
{
    if (need <= *capp)
        return 0;
    long cap = *capp > 0 ? *capp : 8192;
    while (cap < need)
        cap *= 2;
    if (cap > len)
        cap = len;
    /* When realloc fails the old buffer is still valid and still belongs to the caller. */
    COLR *t = realloc(*bufp, (size_t)cap * sizeof(COLR));
    if (t == NULL)
        return -2;
    *bufp = t;
    *capp = (int)cap;
    return 0;
}

/* Older form: flat pixels with (1,1,1,n) repeat markers, from pixel `pos` on. */
static int oldreadcolrs(COLR **bufp, int *capp, int pos, int len, FILE *fp)
{
    int rshift = 0;
    while (pos < len) {
        int c[4];
        for (int k = 0; k < 4; k++)
            c[k] = getc_unlocked(fp);
        /* Once the stream ends the later reads return EOF too, so testing the last byte covers all
           four. */
        if (c[3] == EOF)
            return -1;
        if (c[0] == 1 && c[1] == 1 && c[2] == 1) {
            if (pos == 0)
                return -1; /* nothing to repeat */
            /* Markers in a row supply higher bytes of one count: (1,1,1,44) and then (1,1,1,1)
               repeat the last pixel 44 + 256 = 300 times. The count is cut at the end of the row. */
            long n = (long)c[3] << rshift;
            if (n > len - pos)
                n = len - pos;
            if (growcolrs(bufp, capp, pos + n, len) < 0)
                return -2;
            /* Fetched only after growing, since realloc may have moved the buffer. */
            COLR *scan = *bufp;
            while (n-- > 0) {
                memcpy(scan[pos], scan[pos - 1], sizeof(COLR));
                pos++;
            }
            if (rshift < 24)
                rshift += 8;
        } else {
            if (growcolrs(bufp, capp, pos + 1, len) < 0)
                return -2;
            for (int k = 0; k < 4; k++)
                (*bufp)[pos][k] = (unsigned char)c[k];
            pos++;
            /* An ordinary pixel ends the marker sequence, so the next marker counts from its low
               byte again. */
            rshift = 0;
        }
    }
    return 0;
}

/* Fills byte position i across the scanline until exactly len values are stored. A run or literal
   stretch that would pass the end is an error and is not clipped. */
static int readcomponent(COLR *scan, int len, int i, FILE *fp)
{
    for (int j = 0; j < len;) {
        int code = getc_unlocked(fp);
        if (code == EOF)
            return -1;
        if (code > 128) {
            code &= 127;
            int val = getc_unlocked(fp);
            if (val == EOF || j + code > len)
                return -1;
            while (code--)
                scan[j++][i] = (unsigned char)val;
        } else {
            if (j + code > len)
                return -1;
            while (code--) {
                int val = getc_unlocked(fp);
                if (val == EOF)
                    return -1;
                scan[j++][i] = (unsigned char)val;
            }
        }
    }
    return 0;
}

/* Returns 0, -1 for bad or short data, or -2 when the buffer cannot grow. */
static int readcolrs(COLR **bufp, int *capp, int len, FILE *fp)
{
    if (len <= 0)
        return len == 0 ? 0 : -1;
    if (len < MINELEN || len > MAXELEN)
        return oldreadcolrs(bufp, capp, 0, len, fp);
    if (growcolrs(bufp, capp, len, len) < 0)
        return -2;
    COLR *scanline = *bufp;
    int c = getc_unlocked(fp);
    if (c == EOF)
        return -1;
    if (c != 2) {
        ungetc(c, fp);
        return oldreadcolrs(bufp, capp, 0, len, fp);
    }
    int g = getc_unlocked(fp), b = getc_unlocked(fp), e = getc_unlocked(fp);
    if (e == EOF)
        return -1;
    /* This is a flat pixel whose first byte happens to be 2. Its four bytes are already consumed,
       and ungetc guarantees only one, so it is stored as pixel 0 and flat reading goes on from
       pixel 1. */
    if (g != 2 || (b & 128)) {
        scanline[0][RED] = 2;
        scanline[0][GRN] = (unsigned char)g;
        scanline[0][BLU] = (unsigned char)b;
        scanline[0][EXP] = (unsigned char)e;
        return oldreadcolrs(bufp, capp, 1, len, fp);
    }
    if ((b << 8 | e) != len)
        return -1;
    for (int i = 0; i < 4; i++)
        if (readcomponent(scanline, len, i, fp) < 0)
            return -1;
    return 0;
}

int freadcolrs(COLR *scanline, int len, FILE *fp)
{
    /* Declaring the capacity as len means realloc is never reached, so the caller's array may be
       of any storage class but must hold len pixels. */
    int cap = len;
    return readcolrs(&scanline, &cap, len, fp);
}

/* The caller may start with a null buffer and capacity 0, reuses both from row to row, and frees
   the buffer even after a failure. */
int freadcolrsgrow(COLR **bufp, int *capp, int len, FILE *fp)
{
    if (bufp == NULL || capp == NULL || *capp < 0 || (*bufp == NULL && *capp > 0))
        return -1;
    return readcolrs(bufp, capp, len, fp);
}

static char *tbuf;
static unsigned int tlen;

/* Growing discards the old contents, and a larger request or a length of 0 makes earlier pointers
   invalid. */
char *tempbuffer(unsigned int len)
{
    if (len == 0) {
        free(tbuf);
        tbuf = NULL;
        tlen = 0;
        return NULL;
    }
    if (len <= tlen)
        return tbuf;
    free(tbuf);
    tbuf = malloc(len);
    tlen = tbuf ? len : 0;
    return tbuf;
}

int fwritescan(const COLOR *scanline, int len, FILE *fp)
{
    if (len < 0)
        return -1;
    /* The extra byte keeps the request above zero for an empty scanline; a zero request would free
       the buffer and look like a failure. */
    COLR *clr = (COLR *)tempbuffer((unsigned)len * sizeof(COLR) + 1);
    if (clr == NULL)
        return -1;
    for (int i = 0; i < len; i++)
        setcolr(clr[i], scanline[i][RED], scanline[i][GRN], scanline[i][BLU]);
    return fwritecolrs((const COLR *)clr, len, fp);
}

int freadscan(COLOR *scanline, int len, FILE *fp)
{
    if (len < 0)
        return -1;
    COLR *clr = (COLR *)tempbuffer((unsigned)len * sizeof(COLR) + 1);
    if (clr == NULL)
        return -1;
    if (freadcolrs(clr, len, fp) < 0)
        return -1;
    for (int i = 0; i < len; i++) {
        /* Equal neighbours, common after run decoding, reuse the colour just computed. */
        if (i > 0 && !memcmp(clr[i], clr[i - 1], sizeof(COLR)))
            memcpy(scanline[i], scanline[i - 1], sizeof(COLOR));
        else
            colr_color(scanline[i], clr[i]);
    }
    return 0;
}

/* Compares relative to each side in turn, so the order of the colours does not matter. With md
   0.1, 1.0 and 1.2 differ since 0.2 > 0.1. */
int bigdiff(const COLOR c1, const COLOR c2, double md)
{
    for (int i = 0; i < 3; i++)
        if (c1[i] - c2[i] > md * c2[i] || c2[i] - c1[i] > md * c1[i])
            return 1;
    return 0;
}

/* Byte tables for whole-scanline brightness correction. */
static unsigned char (*g_bval)[256];
/* For a corrected byte j, g_mant[j] / 256 / 2^g_nexp[j] approximates its linear value. */
static unsigned char *g_mant, *g_nexp;

int setcolrcor(double (*f)(double, double), double a2)
{
    if (g_bval == NULL && (g_bval = bmalloc(32 * 256)) == NULL)
        return -1;
    /* Row i serves pixels whose exponent is i below COLXS, so mantissa j there stands for (j +
       0.5) / 256 / 2^i. */
    for (int i = 0; i < 32; i++) {
        double mult = 1. / 256. / ldexp(1., i);
        for (int j = 0; j < 256; j++) {
            double v = 256. * f((j + .5) * mult, a2);
            g_bval[i][j] = v >= 255. ? 255 : v > 0. ? (unsigned char)v : 0;
        }
    }
    return 0;
}

int setcolrinv(double (*f)(double, double), double a2)
{
    if (g_mant == NULL && (g_mant = bmalloc(256)) == NULL)
        return -1;
    if (g_nexp == NULL && (g_nexp = bmalloc(256)) == NULL)
        return -1;
    int i = 0;
    double mult = 256.;
    /* Goes from bright to dark so that i only has to rise, which relies on f not decreasing as its
       argument grows. Each doubling brings the mantissa back to 128 or more. */
    for (int j = 256; j--;) {
        double m;
        while ((m = mult * f((j + .5) / 256., a2)) < 128. && i < 127) {
            i++;
            mult *= 2.;
        }
        g_mant[j] = m >= 255. ? 255 : m > 0. ? (unsigned char)m : 0;
        g_nexp[j] = (unsigned char)i;
    }
    return 0;
}

static double gamfwd(double x, double g) { return pow(x, 1. / g); }
static double gambck(double x, double g) { return pow(x, g); }

int setcolrgam(double g)
{
    if (setcolrcor(gamfwd, g) < 0)
        return -1;
    return setcolrinv(gambck, g);
}

int colrs_gambs(COLR *scan, int len)
{
    if (g_bval == NULL)
        return -1;
    for (; len-- > 0; scan++) {
        /* The linear value is the mantissa / 256 * 2^e. Down to -31 a table row exists; below that
           the mantissa is shifted with rounding into row 31, and past -39 nothing is left. */
        int e = scan[0][EXP] - COLXS;
        for (int k = 0; k < 3; k++) {
            int b = scan[0][k];
            if (e < -39)
                b = 0;
            else if (e < -31)
                b = g_bval[31][((b >> (-32 - e)) + 1) >> 1];
            else if (e <= 0)
                b = g_bval[-e][b];
            else if (e <= 8) {
                /* Brightens the middle of the step: b = 20 with e = 3 gives 41 << 2 = 164, which
                   is 20.5 * 8. */
                int ix = (2 * b + 1) << (e - 1);
                b = ix > 255 ? 255 : g_bval[0][ix];
            } else
                b = 255;
            scan[0][k] = (unsigned char)b;
        }
        scan[0][EXP] = COLXS;
    }
    return 0;
}

int gambs_colrs(COLR *scan, int len)
{
    if (g_mant == NULL || g_nexp == NULL)
        return -1;
    for (; len-- > 0; scan++) {
        /* The smallest shift count belongs to the brightest component and sets the shared
           exponent. A component with count 5 beside a minimum of 2 has its mantissa shifted right
           by 3. */
        int n = g_nexp[scan[0][RED]];
        if (g_nexp[scan[0][GRN]] < n)
            n = g_nexp[scan[0][GRN]];
        if (g_nexp[scan[0][BLU]] < n)
            n = g_nexp[scan[0][BLU]];
        for (int k = 0; k < 3; k++)
            scan[0][k] = (unsigned char)(g_mant[scan[0][k]] >>
                                         (g_nexp[scan[0][k]] - n));
        scan[0][EXP] = (unsigned char)(COLXS - n);
    }
    return 0;
}

void shiftcolrs(COLR *scan, int len, int adjust)
{
    if (adjust == 0)
        return;
    /* When darkening, an exponent that would reach 0 or less turns the pixel black: 3 with adjust
       -3 is cleared. Black pixels also stay black when brightening. */
    int minexp = adjust < 0 ? -adjust : 0;
    for (; len-- > 0; scan++) {
        if (scan[0][EXP] > minexp)
            scan[0][EXP] = (unsigned char)(scan[0][EXP] + adjust);
        else
            memset(scan[0], 0, sizeof(COLR));
    }
}

/* Gives all pixels the exponent COLXS - adjust and moves the difference into the mantissas, so the
   bytes become comparable linear values. With s = 2, 20 becomes 41 << 1 = 82; with s = -1, 21
   rounds to 11. */
void normcolrs(COLR *scan, int len, int adjust)
{
    for (; len-- > 0; scan++) {
        int s = scan[0][EXP] + adjust - COLXS;
        for (int k = 0; k < 3 && s != 0; k++) {
            int b = scan[0][k];
            if (s > 8)
                b = 255;
            else if (s > 0) {
                b = (2 * b + 1) << (s - 1);
                if (b > 255)
                    b = 255;
            } else if (s >= -8)
                b = ((b >> (-s - 1)) + 1) >> 1;
            else
                b = 0;
            scan[0][k] = (unsigned char)b;
        }
        scan[0][EXP] = (unsigned char)(COLXS - adjust);
    }
}

/* Table-driven conversion of packed pixel formats to brightness and chroma. */
#include "tmpack.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "logluv.h"

/* Turns rows of packed pixels into the tone mapper's brightness, 256 times the natural log of
   luminance, and, where a cs is given, three gamma-coded chroma bytes per pixel. The RGBE and
   LogLuv converters keep tables per TMstruct: pkgData registers the package and builds them on
   first use, and tmSetSpace refreshes them through the NewSpace hooks. The 16-bit converters use
   file-wide tables built on demand, and hand over to tmCvColors when the primaries differ. Each
   converter checks its arguments, then walks the row from its end. */
#define LN2BRT 177.445678223346 /* 256 ln 2 */
#define UVNEU_U 0.210526316
#define UVNEU_V 0.473684211

/* Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. */
static int roundAway(double x) { return x >= 0. ? (int)(x + .5) : -(int)(.5 - x); }

/* ---- package registration ---- */

static int colrReg = -1, luv32Reg = -1, luv24Reg = -1;
static TMBrightness logi[256];

static void buildLogi(void)
{
    /* All entries are negative, so taking off .5 before the truncating cast rounds to the nearest.
       Entry 0 stands for .5 / 256, which gives -1597 and keeps log away from zero. */
    for (int k = 0; k < 256; k++)
        logi[k] = (TMBrightness)(256. * log((k + .5) / 256.) - .5);
}

/* The package's data for this state, registering the package on first use. */
static void *pkgData(TMstruct *tms, int *reg, const TMPackage *pkg, int *err)
{
    /* The slot number must be stored before init runs, as the init functions find their slot
       through these same statics. A full registry leaves it negative, so the next call tries
       again. */
    if (*reg < 0) {
        *reg = tmRegPkg(pkg);
        if (*reg < 0) {
            *err = TM_E_CODERR1;
            return NULL;
        }
        /* The mesopic branches of the package converters index tmMesofact without building it. */
        tmMkMesofact();
        if (pkg->init == colrInit)
            buildLogi();
    }
    /* A new or duplicated state has NULL here; init both stores the data in the slot and returns
       it. */
    void *d = tms->packageData[*reg];
    if (d == NULL && (d = pkg->init(tms)) == NULL)
        *err = TM_E_NOMEM;
    return d;
}

/* ---- RGBE ---- */

typedef struct {
    /* Display gamma curve over 4096 steps of a weighted chroma value from 0 to 1. */
    uint8_t gamb[4096];
    /* Luminance weights times 4096, so a weighted sum of mantissas shifts down by 12 to a
       luminance mantissa. */
    int32_t clfb[3];
    /* Input to display matrix times 65536, with the input scale taken out. */
    int32_t cmatb[3][3];
    /* Brightness of the input scale, which makes up for the scale left out of cmatb. */
    TMBrightness inpsfb;
} ColrData;

static const TMPackage colrPkg = {colrInit, colrNewSpace, free};

/* The gamma table is filled here only, as it depends on the display alone; colrNewSpace does what
   follows the input space. tmDone releases the data with plain free, so ColrData must own no
   further heap blocks. */
void *colrInit(TMstruct *tms)
{
    if (colrReg < 0)
        return NULL;
    ColrData *cd = malloc(sizeof *cd);
    if (cd == NULL)
        return NULL;
    for (int i = 0; i < 4096; i++)
        cd->gamb[i] = (uint8_t)(256. * pow((i + .5) / 4096., 1. / tms->displayGamma));
    /* The slot is set first, since colrNewSpace returns at once when it is empty. */
    tms->packageData[colrReg] = cd;
    colrNewSpace(tms);
    return cd;
}

void colrNewSpace(TMstruct *tms)
{
    if (colrReg < 0 || tms->packageData[colrReg] == NULL)
        return;
    ColrData *cd = tms->packageData[colrReg];
    for (int i = 0; i < 3; i++)
        cd->clfb[i] = roundAway(4096. * tms->lumCoef[i]);
    /* tmSetSpace has already multiplied the matrix by inputScale. Dividing it out keeps the
       results on the mantissa scale, and inpsfb adds it back as a log. */
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            cd->cmatb[i][j] =
                roundAway(65536. * tms->colourMatrix[i][j] / tms->inputScale);
    cd->inpsfb = tmCvLuminance(tms->inputScale);
}

/* Mantissas into display space, the exponent raised while a component overflows. */
static void colrToDisplay(int c[3], int *ex, const ColrData *cd, const COLR p)
{
    int64_t s[3];
    for (int i = 0; i < 3; i++) {
        s[i] = (int64_t)cd->cmatb[i][0] * p[RED] + (int64_t)cd->cmatb[i][1] * p[GRN] +
               (int64_t)cd->cmatb[i][2] * p[BLU];
        /* Shifting the magnitude cuts negative sums toward zero. */
        c[i] = (int)(s[i] >= 0 ? s[i] >> 16 : -(-s[i] >> 16));
    }
    int mx = c[0] > c[1] ? c[0] : c[1];
    if (c[2] > mx)
        mx = c[2];
    /* Halving all three and adding one to the exponent keeps the colour: 600 becomes 300, then
       150, with *ex raised by 2. */
    while (mx > 255) {
        c[0] /= 2;
        c[1] /= 2;
        c[2] /= 2;
        mx /= 2;
        (*ex)++;
    }
}

/* Each byte is the display gamma of weight * component / luminance, so it does not depend on how
   bright the pixel is. tmMapPixels divides the weights out again through chromaDiv. c is changed
   in place. */
static void colrChroma(uint8_t *out, const TMstruct *tms, const ColrData *cd,
                       int c[3], int bi, int li, int lm)
{
    /* Negative components, from colours outside the display gamut, must not enter the grey sum
       below. */
    for (int i = 0; i < 3; i++)
        if (c[i] < 0)
            c[i] = 0;
    if (tms->flags & TM_F_MESOPIC && bi <= BMESUPPER) {
        /* The weights add up to 256, so a grey pixel keeps its value. */
        int s = (16 * c[0] + 156 * c[1] + 84 * c[2]) >> 8;
        if (bi < BMESLOWER)
            c[0] = c[1] = c[2] = s;
        else {
            if (tms->flags & TM_F_BW)
                c[0] = c[1] = c[2] = lm;
            /* f runs from 0 for pure grey to 256 for full colour; the two range tests above keep
               the index inside the table. */
            int f = tmMesofact[bi - BMESLOWER];
            for (int i = 0; i < 3; i++) {
                int v = (s * (256 - f) + f * c[i]) >> 8;
                c[i] = v < 1 ? 0 : v;
            }
        }
    } else if (tms->flags & TM_F_BW)
        c[0] = c[1] = c[2] = lm;
    /* The table index clfb c 4096 / lm / 4096, kept in 64 bits: it passes
     * 32 bits for bright colours of dim pixels. Past the table means 255. */
    const int64_t div = li < 4096 || lm < 1 ? 1 : lm;
    for (int i = 0; i < 3; i++) {
        int64_t num = (int64_t)cd->clfb[i] * c[i];
        /* With clfb 2048 and a component equal to lm the index is 2048, half way up the table.
           Past this test num is below 4096 * 255, so the 32-bit division loses nothing. */
        if (num >= 4096 * div)
            out[i] = 255;
        else
            out[i] = num <= 0 ? cd->gamb[0] : cd->gamb[(uint32_t)num / (uint32_t)div];
    }
}

/* Brightness is a sum of logs, of the exponent, the input scale and the mantissa luminance, so
   each pixel takes a table lookup in place of a log call. */
int tmCvColrs(TMstruct *tms, TMBrightness *ls, uint8_t *cs, const COLR *scan,
              int len)
{
    static const char fn[] = "tmCvColrs";
    int err = tmCheckArgs(fn, tms, ls, scan, len);
    if (err)
        return err;
    const ColrData *cd = pkgData(tms, &colrReg, &colrPkg, &err);
    if (cd == NULL)
        return tmErrorReturn(fn, tms, err);
    /* A pointer comparison is enough, because tmSetSpace puts in the display's own pointer for
       primaries of equal value. */
    const int same = tms->inputPrimaries == tms->displayPrimaries;
    while (len-- > 0) {
        const uint8_t *p = scan[len];
        int c[3], ex = p[EXP];
        if (same) {
            c[0] = p[RED];
            c[1] = p[GRN];
            c[2] = p[BLU];
        } else
            colrToDisplay(c, &ex, cd, p);
        int li = cd->clfb[0] * c[0] + cd->clfb[1] * c[1] + cd->clfb[2] * c[2];
        int lm = li < 4096 ? 0 : li >> 12;
        if (lm > 255)
            lm = 255;
        /* For exponent 129, lm 128 and input scale 179 this is 177 + 1328 - 176 = 1329, against
           1328 from tmCvLuminance(179). */
        int bi = roundAway(LN2BRT * (ex - COLXS)) + cd->inpsfb + logi[lm];
        /* An extreme input scale can push the sum past 16 bits, where a plain cast would wrap. */
        ls[len] = (TMBrightness)(bi < -32767 ? -32767 : bi > 32767 ? 32767 : bi);
        if (cs != NULL)
            colrChroma(cs + 3 * len, tms, cd, c, bi, li, lm);
    }
    return TM_E_OK;
}

/* ---- LogLuv ---- */

typedef struct {
    /* Subtracted from the decoded log: the bias of the log code less the brightness of the input
       scale. */
    int offset;
    int ncodes;
    uint8_t *rgb;   /* 3 bytes per colour code */
    /* A set bit means that the rgb entry holds the colour for the current input space. */
    uint8_t *done;  /* one bit per colour code */
} LuvData;

/* Takes half-built data too, as free accepts NULL; luvAlloc relies on this when one of its blocks
   is refused. */
static void luvRelease(void *p)
{
    LuvData *ld = p;
    if (ld == NULL)
        return;
    free(ld->rgb);
    free(ld->done);
    free(ld);
}

static const TMPackage luv32Pkg = {luv32Init, luv32NewSpace, luvRelease};
static const TMPackage luv24Pkg = {luv24Init, luv24NewSpace, luvRelease};

static LuvData *luvAlloc(int ncodes)
{
    LuvData *ld = calloc(1, sizeof *ld);
    if (ld == NULL)
        return NULL;
    ld->ncodes = ncodes;
    ld->rgb = malloc(3 * (size_t)ncodes);
    /* All bits start clear, so the uninitialised rgb bytes are not read before luvChroma fills
       them. ncodes has to be a multiple of 8. */
    ld->done = calloc((size_t)ncodes / 8, 1);
    if (ld->rgb == NULL || ld->done == NULL) {
        luvRelease(ld);
        return NULL;
    }
    return ld;
}

static void luvNewSpace(TMstruct *tms, int reg, int base)
{
    if (reg < 0 || tms->packageData[reg] == NULL)
        return;
    LuvData *ld = tms->packageData[reg];
    ld->offset = base - tmCvLuminance(tms->inputScale);
    /* The cached colours came from the former matrix. Clearing the bits makes luvChroma work each
       one out again when its code next turns up. */
    memset(ld->done, 0, (size_t)ld->ncodes / 8);
}

static void *luvInit(TMstruct *tms, int reg, int ncodes, int base)
{
    if (reg < 0)
        return NULL;
    LuvData *ld = luvAlloc(ncodes);
    if (ld != NULL) {
        tms->packageData[reg] = ld;
        luvNewSpace(tms, reg, base);
    }
    return ld;
}

/* 11357 is 64 * LN2BRT rounded, the bias of 64 doublings in the 32-bit log code. Every pair of u
   and v bytes has a table entry. */
void *luv32Init(TMstruct *tms) { return luvInit(tms, luv32Reg, 65536, 11357); }

void luv32NewSpace(TMstruct *tms) { luvNewSpace(tms, luv32Reg, 11357); }

/* 2129 is 12 * LN2BRT rounded, the bias of 12 doublings in the 10-bit log code. The table covers
   all 14-bit colour codes. */
void *luv24Init(TMstruct *tms) { return luvInit(tms, luv24Reg, 16384, 2129); }

void luv24NewSpace(TMstruct *tms) { luvNewSpace(tms, luv24Reg, 2129); }

/* Returns the brightness shifted for mesopic vision and moves uv toward neutral in place, fully so
   at BMESLOWER and below. Above BMESUPPER both stay as they are. uv[0] must not be zero and
   tmMesofact must be built. */
int compmeshift(int li, double uv[2])
{
    if (li > BMESUPPER)
        return li;
    /* Taken from the original uv, before the branches overwrite it. At the neutral point r is 1,
       which makes x zero below, so neutral pixels keep their brightness. */
    double r = (0.767676768 - 1.02356902 * uv[1]) / uv[0] - 0.343434343;
    double d;
    if (li <= BMESLOWER) {
        d = 0.;
        uv[0] = UVNEU_U;
        uv[1] = UVNEU_V;
    } else {
        d = (tmMesofact[li - BMESLOWER] + .5) / 256.;
        uv[0] = d * uv[0] + (1. - d) * UVNEU_U;
        uv[1] = d * uv[1] + (1. - d) * UVNEU_V;
    }
    double x = r * (1. - d) + d - 1.;
    return li + roundAway(256. * (x - x * x / 2. + x * x * x / 3. -
                                  x * x * x * x / 8.));
}

/* The colour at unit luminance, weighted and gamma-coded like the other chroma bytes. Dividing XYZ
   by inputScale cancels the scale that tmSetSpace put into colourMatrix. */
void uv2rgb(uint8_t rgb[3], const TMstruct *tms, const double uv[2])
{
    double den = 6. * uv[0] - 16. * uv[1] + 12.;
    double x = 9. * uv[0] / den, y = 4. * uv[1] / den;
    COLOR xyz, col;
    xyz[0] = (float)(x / y / tms->inputScale);
    xyz[1] = (float)(1. / tms->inputScale);
    xyz[2] = (float)((1. - x - y) / y / tms->inputScale);
    colortrans(col, (float(*)[3])tms->colourMatrix, xyz);
    clipgamut(col, 1., CGAMUT_LOWER, cblack, cwhite);
    for (int i = 0; i < 3; i++) {
        double d = tms->lumCoef[i] * col[i];
        /* A weighted value of 1 would give 256, which wraps to 0 in a byte. */
        rgb[i] = d >= .999 ? 255 : d > 0. ? (uint8_t)(256. * pow(d, 1. / tms->displayGamma)) : 0;
    }
}

/* Computes the entry for code on first use and copies it after that. uv must be the decoded form
   of code, as the entry serves all later pixels with that code. */
static void luvChroma(uint8_t *out, LuvData *ld, const TMstruct *tms, int code,
                      const double uv[2])
{
    uint8_t *e = ld->rgb + 3 * code;
    if (!(ld->done[code >> 3] & (1 << (code & 7)))) {
        uv2rgb(e, tms, uv);
        ld->done[code >> 3] |= (uint8_t)(1 << (code & 7));
    }
    out[0] = e[0];
    out[1] = e[1];
    out[2] = e[2];
}

/* Checks shared by the LogLuv converters, which take CIE XYZ input only. */
static int luvStart(LuvData **ld, const char *fn, TMstruct *tms,
                    const TMBrightness *ls, const uint32_t *luvs, int len,
                    int *reg, const TMPackage *pkg)
{
    int err = tmCheckArgs(fn, tms, ls, luvs, len);
    if (err)
        return err;
    /* NULL is how the tone mapper marks XYZ input. */
    if (tms->inputPrimaries != NULL)
        return tmErrorReturn(fn, tms, TM_E_ILLEGAL);
    *ld = pkgData(tms, reg, pkg, &err);
    if (*ld == NULL)
        return tmErrorReturn(fn, tms, err);
    return TM_E_OK;
}

static TMBrightness clampBrt(int b)
{
    return (TMBrightness)(b < -32767 ? -32767 : b > 32767 ? 32767 : b);
}

int tmCvLuv32(TMstruct *tms, TMBrightness *ls, uint8_t *cs,
              const uint32_t *luvs, int len)
{
    LuvData *ld;
    int err = luvStart(&ld, "tmCvLuv32", tms, ls, luvs, len, &luv32Reg,
                       &luv32Pkg);
    if (err)
        return err;
    const int grey = tms->flags & TM_F_BW, meso = tms->flags & TM_F_MESOPIC;
    while (len-- > 0) {
        uint32_t w = luvs[len];
        int bi;
        /* The top bit is the sign, and a negative luminance has no log. */
        if (w & 0x80000000u)
            bi = TM_NOBRT;
        else {
            /* Log code 16384 with input scale 179: the code gives 11356, the offset is 11357 -
               1328 = 10029, and bi is 1327. */
            double t = floor((w >> 16 & 0x7fff) * LN2BRT + .5);
            bi = clampBrt((int)floor(t / 256.) - ld->offset);
        }
        int code = (int)(w & 0xffff);
        double uv[2];
        if (meso && bi != TM_NOBRT && bi <= BMESUPPER) {
            /* The half step takes the middle of the code's cell and keeps uv[0] off zero, by which
               compmeshift divides. */
            uv[0] = ((w >> 8 & 0xff) + .5) / 409.6;
            uv[1] = ((w & 0xff) + .5) / 409.6;
            bi = clampBrt(compmeshift(bi, uv));
            /* The shifted colour is coded again so that it can use the table. The neutral code is
               86 << 8 | 194 = 22210, from 409.6 times the neutral u and v. */
            code = grey || bi < BMESLOWER
                       ? TM_LUV32_NEUTRAL
                       : (int)(409.6 * uv[0]) << 8 | (int)(409.6 * uv[1]);
        } else if (grey)
            code = TM_LUV32_NEUTRAL;
        ls[len] = (TMBrightness)bi;
        if (cs == NULL)
            continue;
        uv[0] = ((code >> 8) + .5) / 409.6;
        uv[1] = ((code & 0xff) + .5) / 409.6;
        luvChroma(cs + 3 * len, ld, tms, code, uv);
    }
    return TM_E_OK;
}

int tmCvLuv24(TMstruct *tms, TMBrightness *ls, uint8_t *cs,
              const uint32_t *luvs, int len)
{
    LuvData *ld;
    int err = luvStart(&ld, "tmCvLuv24", tms, ls, luvs, len, &luv24Reg,
                       &luv24Pkg);
    if (err)
        return err;
    const int uv14neu = luvUVencode(UVNEU_U, UVNEU_V);
    const int grey = tms->flags & TM_F_BW, meso = tms->flags & TM_F_MESOPIC;
    while (len-- > 0) {
        uint32_t w = luvs[len];
        /* Log code 768 is 768 / 64 = 12 doublings and gives 2129, so with input scale 1 bi is 0. */
        double t = floor((w >> 14 & 0x3ff) * LN2BRT + .5);
        int bi = clampBrt((int)floor(t / 64.) - ld->offset);
        int code = (int)(w & 0x3fff);
        double uv[2];
        if (meso && bi <= BMESUPPER) {
            /* Codes that stand for no colour count as neutral. */
            if (luvUVdecode(&uv[0], &uv[1], code) < 0) {
                uv[0] = UVNEU_U;
                uv[1] = UVNEU_V;
            }
            bi = clampBrt(compmeshift(bi, uv));
            if (grey || bi < BMESLOWER)
                code = uv14neu;
            else if ((code = luvUVencode(uv[0], uv[1])) < 0)
                code = uv14neu;
        } else if (grey)
            code = uv14neu;
        ls[len] = (TMBrightness)bi;
        if (cs == NULL)
            continue;
        if (luvUVdecode(&uv[0], &uv[1], code) < 0) {
            uv[0] = UVNEU_U;
            uv[1] = UVNEU_V;
        }
        luvChroma(cs + 3 * len, ld, tms, code, uv);
    }
    return TM_E_OK;
}

/* ---- LogL 16 ---- */

int tmCvL16(TMstruct *tms, TMBrightness *ls, const uint16_t *l16s, int len)
{
    static const char fn[] = "tmCvL16";
    static double lastsf = -1.;
    static int offset;
    int err = tmCheckArgs(fn, tms, ls, l16s, len);
    if (err)
        return err;
    /* The offset is kept between calls and worked out again when the scale moves; the starting -1
       forces this on the first call. */
    if (fabs(tms->inputScale - lastsf) >= 1e-5) {
        offset = 11357 - tmCvLuminance(tms->inputScale);
        lastsf = tms->inputScale;
    }
    while (len-- > 0) {
        unsigned v = l16s[len];
        if (v & 0x8000)
            ls[len] = TM_NOBRT;
        else
            ls[len] = clampBrt(((int)floor(v * LN2BRT + .5) >> 8) - offset);
    }
    return TM_E_OK;
}

/* ---- 16-bit integer data with an input gamma ---- */

static float logtab[2048];
static float gamtab[512], gammul[16];
static double cur_gam = -1.;
static uint8_t mongamtab[1024];
static double cur_mongam = -1.;

static void buildLogtab(void)
{
    /* Entry 0 is ln .5 once built, so zero there means that the table is still empty. */
    if (logtab[0] != 0.f)
        return;
    for (int k = 0; k < 2048; k++)
        logtab[k] = (float)log(k / 4096. + .5);
}

static void buildGamtab(double g)
{
    if (g == cur_gam)
        return;
    for (int k = 0; k < 512; k++)
        gamtab[k] = (float)pow((k + .5) / 512., g);
    /* Undoes a normalising shift of k bits after the gamma, as (v / 2^k)^g is v^g * 2^(-k g). */
    for (int k = 0; k < 16; k++)
        gammul[k] = (float)pow(2., -k * g);
    cur_gam = g;
}

static void buildMongam(double g)
{
    if (g == cur_mongam)
        return;
    for (int k = 0; k < 1024; k++)
        mongamtab[k] = (uint8_t)(256. * pow((k + .5) / 1024., 1. / g));
    cur_mongam = g;
}

/* Left shifts that bring the top bit of a non-zero 16-bit value to bit 15. */
static int normShift(unsigned v)
{
    /* v must not be zero, or the loop would not end. 0x6000 needs 1 shift and the value 1 needs
       15. */
    int n = 0;
    while (!(v & 0x8000)) {
        v <<= 1;
        n++;
    }
    return n;
}

/* The 11 bits below the leading one, which logtab takes as given. For 0x6000 and n = 1 this is
   1024, where logtab holds about ln .75; less one ln 2 that is ln .375, and 0x6000 is .375 of
   65536. */
static int mant11(unsigned v, int n) { return (int)(((v << n) >> 4) & 0x7ff); }

int tmCvGray16(TMstruct *tms, TMBrightness *ls, const uint16_t *scan, int len,
               double gv)
{
    static const char fn[] = "tmCvGray16";
    static double lastsf = -1., lnsf;
    int err = tmCheckArgs(fn, tms, ls, scan, len);
    if (err)
        return err;
    if (gv <= 0.)
        gv = 2.2;
    buildLogtab();
    if (tms->inputScale != lastsf) {
        lastsf = tms->inputScale;
        lnsf = log(lastsf);
    }
    while (len-- > 0) {
        unsigned v = scan[len];
        if (v == 0) {
            ls[len] = TM_NOBRT;
            continue;
        }
        int n = normShift(v);
        /* The gamma is a factor on the log of the sample as a fraction of 65536, and the input
           scale is added as its own log. */
        double d = 256. * (gv * (logtab[mant11(v, n)] - n * M_LN2) + lnsf);
        ls[len] = clampBrt(roundAway(d));
    }
    return TM_E_OK;
}

/* Linear floats through the general colour path. */
static int rgb48Slow(TMstruct *tms, TMBrightness *ls, uint8_t *cs,
                     const uint16_t (*scan)[3], int len, double gv)
{
    /* The extra byte keeps the request above zero when len is 0. */
    COLOR *fl = (COLOR *)tempbuffer((unsigned)len * sizeof(COLOR) + 1);
    if (fl == NULL)
        return tmErrorReturn("tmCvRGB48", tms, TM_E_NOMEM);
    for (int i = len; i--;) {
        const uint16_t *p = scan[i];
        if (gv == 1.) {
            for (int k = 0; k < 3; k++)
                fl[i][k] = p[k] * (1.f / 65536.f);
            continue;
        }
        unsigned mx = p[0] > p[1] ? p[0] : p[1];
        if (p[2] > mx)
            mx = p[2];
        if (mx == 0) {
            fl[i][0] = fl[i][1] = fl[i][2] = 0.f;
            continue;
        }
        /* All three components take the shift of the largest, so one gammul factor restores them
           and dark pixels still use the fine part of gamtab. */
        int n = normShift(mx);
        for (int k = 0; k < 3; k++)
            fl[i][k] = gamtab[((unsigned)p[k] << n) >> 7] * gammul[n];
    }
    return tmCvColors(tms, ls, cs, (const COLOR *)fl, len);
}

/* f is the luminance of c on the same scale, so a common factor drops out of c / f; it must not be
   zero. bi only decides the mesopic treatment, and c is overwritten. */
static void rgb48Chroma(uint8_t *out, const TMstruct *tms, double c[3], double f,
                        int bi)
{
    if (tms->flags & TM_F_MESOPIC && bi <= BMESUPPER) {
        double s = .062 * c[0] + .608 * c[1] + .33 * c[2];
        if (bi < BMESLOWER)
            c[0] = c[1] = c[2] = s;
        else {
            double D = tmMesofact[bi - BMESLOWER] / 256.;
            for (int i = 0; i < 3; i++)
                c[i] = ((tms->flags & TM_F_BW) ? f : c[i]) * D + s * (1. - D);
        }
    } else if (tms->flags & TM_F_BW)
        c[0] = c[1] = c[2] = f;
    /* The table's first bins are coarse where a weak component of a
     * saturated colour lies (bin 0 alone is a tenth of full on the
     * screen): those are computed, so a 16-bit picture keeps the colours
     * its 8-bit twin shows. */
    for (int i = 0; i < 3; i++) {
        double d = tms->lumCoef[i] * c[i] / f, ix = floor(1024. * d);
        out[i] = ix > 1023.             ? 255
                 : !(d > 0.)            ? 0
                 : ix < TM_FINE_CHROMA ? (uint8_t)(256. * pow(d, 1. / tms->displayGamma))
                                        : mongamtab[(int)ix];
    }
}

int tmCvRGB48(TMstruct *tms, TMBrightness *ls, uint8_t *cs,
              const uint16_t (*scan)[3], int len, double gv)
{
    static const char fn[] = "tmCvRGB48";
    static double lastsf = -1., lnsf;
    int err = tmCheckArgs(fn, tms, ls, scan, len);
    if (err)
        return err;
    if (gv <= 0.)
        gv = 2.2;
    /* rgb48Slow reads gamtab as well, so it is built before the paths part. */
    buildGamtab(gv);
    if (tms->inputPrimaries != tms->displayPrimaries)
        return rgb48Slow(tms, ls, cs, scan, len, gv);
    if (cs != NULL) {
        buildMongam(tms->displayGamma);
        if (tms->flags & TM_F_MESOPIC)
            tmMkMesofact();
    }
    buildLogtab();
    if (tms->inputScale != lastsf) {
        lastsf = tms->inputScale;
        lnsf = log(lastsf);
    }
    const float *lc = tms->lumCoef;
    while (len-- > 0) {
        const uint16_t *p = scan[len];
        unsigned mx = p[0] > p[1] ? p[0] : p[1];
        if (p[2] > mx)
            mx = p[2];
        if (mx == 0) {
            ls[len] = TM_NOBRT;
            if (cs != NULL) {
                /* A black pixel gets the chroma of white; brightness 32767 is passed to miss the
                   mesopic branch. */
                double white[3] = {1., 1., 1.};
                rgb48Chroma(cs + 3 * len, tms, white, lc[0] + lc[1] + lc[2], 32767);
            }
            continue;
        }
        int n = normShift(mx);
        double c[3];
        for (int k = 0; k < 3; k++)
            c[k] = gamtab[((unsigned)p[k] << n) >> 7];
        double f = lc[0] * c[0] + lc[1] * c[1] + lc[2] * c[2];
        double fv = f * 65536.;
        /* Held to 16 bits, as normShift and mant11 expect. */
        unsigned iv = fv >= 65535. ? 65535u : fv > 0. ? (unsigned)fv : 0u;
        int k = -1, m = 0;
        if (iv) {
            k = normShift(iv);
            m = mant11(iv, k);
        }
        /* The k shifts came after the gamma and count once; the n shifts came before it and count
           gv times. */
        int bi = roundAway(256. * (logtab[m] - (k + n * gv) * M_LN2 + lnsf));
        ls[len] = clampBrt(bi);
        /* rgb48Chroma divides by f. */
        if (cs != NULL && f > 0.)
            rgb48Chroma(cs + 3 * len, tms, c, f, bi);
        else if (cs != NULL)
            memset(cs + 3 * len, 0, 3);
    }
    return TM_E_OK;
}

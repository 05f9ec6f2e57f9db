/* Global tone mapping by histogram adjustment, with a linear fallback. */
#include "tonemap.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Maps luminance to display bytes in stages that share one TMstruct. tmInit and tmSetSpace fix the
   display and input spaces, the converters turn pixels into brightness and chroma, tmAddHisto
   counts brightness, tmComputeMapping or tmFixedMapping fills brightnessMap over the range seen,
   and tmMapPixels joins map and chroma into output. The map follows a histogram whose crowded bins
   are cut back, or a plain exposure where that does not suit. Packages with other converters join
   through tmRegPkg. The messages are indexed by error code, so their order must follow the codes. */
const char *tmErrorMessage[] = {
    "no error",
    "out of memory",
    "illegal argument value",
    "invalid tone mapping",
    "cannot compute tone mapping",
    "file cannot be opened or is the wrong type",
    "code consistency error 1",
    "code consistency error 2",
};

/* The slots are common to all states: packageData[i] of a state belongs to tmPkg[i]. */
const TMPackage *tmPkg[TM_MAXPKG];
int tmNumPkgs;
/* Brightness of a positive float, indexed by its top bits; NULL until tmBuildLUT succeeds. */
TMBrightness *tmFloat2BrtLUT;
/* Share of full colour, out of 256, for each brightness in the mesopic range. The last entry also
   shows whether the table is built. */
uint16_t tmMesofact[BMESUPPER - BMESLOWER + 1];

/* Dropping 15 bits leaves the exponent and the top 8 mantissa bits, a step of at most 1/256 in
   value and so about one brightness unit. */
#define LUTSHIFT 15
/* Positive floats only: callers test for positive values before a lookup. */
#define LUTSIZE (1 << (32 - LUTSHIFT - 1))

static uint8_t chromaGamTab[1024];
static double chromaGamFor = -1.;

/* Records the error in tms and hands err back, so that callers can fail in one statement. With a
   NULL tms there are no flags to consult and the message is printed. */
int tmErrorReturn(const char *func, TMstruct *tms, int err)
{
    if (tms != NULL) {
        tms->errorFunction = func;
        tms->errorCode = err;
        if (tms->flags & TM_F_NOSTDERR)
            return err;
    }
    const char *msg = err >= 0 && err <= TM_E_CODERR2 ? tmErrorMessage[err]
                                                      : "unknown error";
    fprintf(stderr, "%s: %s!\n", func, msg);
    return err;
}

/* Common entry check of the converters. A len of 0 passes and leaves their loops idle. */
int tmCheckArgs(const char *func, TMstruct *tms, const void *out,
                const void *in, int len)
{
    if (tms == NULL)
        return tmErrorReturn(func, tms, TM_E_TMINVAL);
    if (out == NULL || in == NULL || len < 0)
        return tmErrorReturn(func, tms, TM_E_ILLEGAL);
    return TM_E_OK;
}

/* XYZ input, marked by NULL, has its luminance in Y alone. Primaries that yield no matrix fall
   back to the standard weights. */
static void luminanceRow(float lc[3], RGBPRIMSP pri)
{
    COLORMAT m;
    if (pri == NULL) {
        lc[0] = 0.f;
        lc[1] = 1.f;
        lc[2] = 0.f;
    } else if (pri == stdprims || !comprgb2xyzmat(m, pri)) {
        memcpy(lc, rgb2xyzmat[1], 3 * sizeof(float));
    } else
        memcpy(lc, m[1], 3 * sizeof(float));
}

/* Zero or tiny weights would make a zero divisor in tmMapPixels. */
static void setChromaDiv(TMstruct *tms)
{
    for (int i = 0; i < 3; i++) {
        double c = tms->lumCoef[i] > 0.001f ? tms->lumCoef[i] : 0.001;
        /* The chroma byte that a grey pixel has in this channel. With weight .25 and gamma 2 it is
           128, so a map value v comes back from tmMapPixels as v * 128 / 128 = v. */
        tms->chromaDiv[i] = (int)(256. * pow(c, 1. / tms->displayGamma));
        if (tms->chromaDiv[i] < 1)
            tms->chromaDiv[i] = 1;
    }
}

static void setIdentity(COLORMAT m, double sf)
{
    memset(m, 0, sizeof(COLORMAT));
    m[0][0] = m[1][1] = m[2][2] = (float)sf;
}

/* Returns a state to be freed with tmDone, or NULL without memory. calloc leaves the histogram,
   the map and the package slots empty. monpri is kept as a pointer and must outlive the state. */
TMstruct *tmInit(TMFlags flags, RGBPRIMSP monpri, double gamval)
{
    TMstruct *tms = calloc(1, sizeof *tms);
    if (tms == NULL)
        return NULL;
    flags &= ~TM_F_UNIMPL;
    if (flags & TM_F_BW)
        flags &= ~TM_F_MESOPIC;
    tms->flags = flags;
    if (monpri == NULL || monpri == stdprims || (flags & TM_F_BW))
        monpri = stdprims;
    tms->displayPrimaries = monpri;
    luminanceRow(tms->lumCoef, monpri);
    tms->displayGamma = gamval < 0.75 ? 2.2 : gamval;
    setChromaDiv(tms);
    tms->inputPrimaries = monpri;
    tms->inputScale = 179.;
    setIdentity(tms->colourMatrix, 179.);
    /* A minimum above the maximum marks an empty range, which tmNewMap and tmFixedMapping test
       for. */
    tms->histMin = tms->mapMin = 10;
    tms->histMax = tms->mapMax = -10;
    tms->errorFunction = "NoErr";
    return tms;
}

static int primsEqual(RGBPRIMSP a, RGBPRIMSP b)
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 2; j++)
            if (fabsf(a[i][j] - b[i][j]) > 1e-5f)
                return 0;
    return 1;
}

/* Sets the input space and brings what depends on it up to date: matrix, weights, divisors and
   package tables. A NULL pri means XYZ. pri and dat are kept as pointers, and a call that changes
   nothing returns early. */
int tmSetSpace(TMstruct *tms, RGBPRIMSP pri, double sf, const void *dat)
{
    static const char fn[] = "tmSetSpace";
    if (tms == NULL)
        return tmErrorReturn(fn, tms, TM_E_TMINVAL);
    /* Written so that a NaN scale fails as well. */
    if (!(sf > 1e-12) || !isfinite(sf))
        return tmErrorReturn(fn, tms, TM_E_ILLEGAL);
    if (pri == tms->inputPrimaries && fabs(sf - tms->inputScale) <= 1e-5 &&
        dat == tms->inputData)
        return TM_E_OK;
    /* Grey output needs luminance alone, so the display takes on the input's primaries and the
       weights follow them. */
    if (tms->flags & TM_F_BW) {
        tms->displayPrimaries = pri;
        luminanceRow(tms->lumCoef, pri);
        setIdentity(tms->colourMatrix, 1.);
    } else if (pri == NULL) {
        if (!compxyz2rgbWBmat(tms->colourMatrix, tms->displayPrimaries))
            return tmErrorReturn(fn, tms, TM_E_ILLEGAL);
    } else {
        /* The converters compare these pointers to skip the matrix, so primaries of equal value
           are replaced by the display's own pointer. */
        if (pri != tms->displayPrimaries && primsEqual(pri, tms->displayPrimaries))
            pri = tms->displayPrimaries;
        if (!comprgb2rgbWBmat(tms->colourMatrix, pri, tms->displayPrimaries))
            return tmErrorReturn(fn, tms, TM_E_ILLEGAL);
    }
    tms->inputPrimaries = pri;
    tms->inputScale = sf;
    tms->inputData = dat;
    /* The matrix carries the scale from here on; colrNewSpace and uv2rgb divide it out again. */
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            tms->colourMatrix[i][j] *= (float)sf;
    setChromaDiv(tms);
    /* Comes last, because the hooks read the matrix, scale and weights set above. */
    for (int i = tmNumPkgs; i--;)
        if (tms->packageData[i] != NULL && tmPkg[i]->newSpace != NULL)
            tmPkg[i]->newSpace(tms);
    return TM_E_OK;
}

/* 256 ln L to the nearest integer, so 100 gives 1179. Input not above TM_NOLUM, NaN and infinity
   give TM_NOBRT; other results are held within 32767 either way. */
TMBrightness tmCvLuminance(double L)
{
    if (!(L > TM_NOLUM) || isinf(L))
        return TM_NOBRT;
    double d = 256. * log(L);
    d = d >= 0. ? floor(d + .5) : -floor(.5 - d);
    if (d > 32767.)
        return 32767;
    if (d < -32767.)
        return -32767;
    return (TMBrightness)d;
}

/* Returns 1 when the table is ready and 0 without memory. The shared pointer is set only once the
   table is full. */
int tmBuildLUT(void)
{
    if (tmFloat2BrtLUT != NULL)
        return 1;
    TMBrightness *lut = malloc(sizeof(TMBrightness) * LUTSIZE);
    if (lut == NULL)
        return 0;
    for (uint32_t k = 0; k < LUTSIZE; k++) {
        /* 0x4000 is half the range of the dropped bits, so each entry stands for the middle of its
           bin. Bins with the exponent of infinity and NaN come out as TM_NOBRT. */
        uint32_t bits = (k << LUTSHIFT) + 0x4000;
        float f;
        memcpy(&f, &bits, sizeof f);
        lut[k] = tmCvLuminance(f);
    }
    tmFloat2BrtLUT = lut;
    return 1;
}

static inline TMBrightness lutBrt(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return tmFloat2BrtLUT[bits >> LUTSHIFT];
}

/* Takes absolute luminance: there is no state, so no input scale is applied and errors are
   returned without a message. tmCvGrays is the scaled form. */
int tmCvLums(TMBrightness *ls, const float *scan, int len)
{
    if (ls == NULL || scan == NULL || len < 0)
        return TM_E_ILLEGAL;
    if (!tmBuildLUT())
        return TM_E_NOMEM;
    while (len-- > 0)
        ls[len] = scan[len] > TM_NOLUM ? lutBrt(scan[len]) : TM_NOBRT;
    return TM_E_OK;
}

int tmCvGrays(TMstruct *tms, TMBrightness *ls, const float *scan, int len)
{
    static const char fn[] = "tmCvGrays";
    int err = tmCheckArgs(fn, tms, ls, scan, len);
    if (err)
        return err;
    if (!tmBuildLUT())
        return tmErrorReturn(fn, tms, TM_E_NOMEM);
    while (len-- > 0) {
        float v = (float)(scan[len] * tms->inputScale);
        /* NaN fails the comparison and reads as no light instead of indexing the table. */
        ls[len] = v > TM_NOLUM ? lutBrt(v) : TM_NOBRT;
    }
    return TM_E_OK;
}

void tmMkMesofact(void)
{
    if (tmMesofact[BMESUPPER - BMESLOWER])
        return;
    for (int k = 0; k <= BMESUPPER - BMESLOWER; k++) {
        /* A straight ramp in luminance from 0 at .00562 to 256 at 5.62; a luminance of 2.81 gives
           127. */
        double v = 256. * (exp((k + BMESLOWER) / 256.) - 0.00562) / 5.61438;
        tmMesofact[k] = v <= 0. ? 0 : v >= 256. ? 256 : (uint16_t)v;
    }
    /* Set outright, as a zero here would read as not built. */
    tmMesofact[BMESUPPER - BMESLOWER] = 256;
}

static void buildChromaGam(double gam)
{
    /* A table made for a gamma within .02 is near enough to keep. */
    if (fabs(gam - chromaGamFor) <= .02)
        return;
    for (int i = 0; i < 1024; i++)
        chromaGamTab[i] = (uint8_t)(256. * pow((i + .5) / 1024., 1. / gam));
    chromaGamFor = gam;
}

static float finiteOrZero(float c)
{
    return c > 0.f && c <= 3.4e38f ? c : 0.f; /* NaN and negatives fail */
}

/* Fades a colour toward its scotopic grey at low luminance. */
static void mesopicShift(float col[3], float lum, int grey)
{
    /* The weights add up to 1, so a neutral colour passes unchanged. */
    float s = 0.062f * col[0] + 0.608f * col[1] + 0.33f * col[2];
    if (lum < 0.00562f) {
        col[0] = col[1] = col[2] = s;
        return;
    }
    /* Rises from 0 at .00562 to 1 at 5.62, above which tmCvColors no longer calls this. */
    float f = (lum - 0.00562f) / 5.61438f;
    for (int i = 0; i < 3; i++)
        col[i] = f * (grey ? lum : col[i]) + (1.f - f) * s;
}

/* The general converter, in floats, which also serves 48-bit pixels whose primaries differ from
   the display's. cs may be NULL when only brightness is wanted. */
int tmCvColors(TMstruct *tms, TMBrightness *ls, uint8_t *cs,
               const COLOR *scan, int len)
{
    static const char fn[] = "tmCvColors";
    int err = tmCheckArgs(fn, tms, ls, scan, len);
    if (err)
        return err;
    if (!tmBuildLUT())
        return tmErrorReturn(fn, tms, TM_E_NOMEM);
    if (cs != NULL) {
        buildChromaGam(tms->displayGamma);
        if (tms->flags & TM_F_MESOPIC)
            tmMkMesofact();
    }
    const int same = tms->inputPrimaries == tms->displayPrimaries;
    const int grey = tms->flags & TM_F_BW, meso = tms->flags & TM_F_MESOPIC;
    const float sf = (float)tms->inputScale;
    const float *lc = tms->lumCoef;
    while (len-- > 0) {
        float col[3];
        if (same) {
            for (int i = 0; i < 3; i++)
                col[i] = scan[len][i] * sf;
        } else
            colortrans(col, tms->colourMatrix, scan[len]);
        /* Done before the luminance sum, which a single NaN or infinity would spoil and a negative
           component would lower. */
        for (int i = 0; i < 3; i++)
            col[i] = finiteOrZero(col[i]);
        float lum = lc[0] * col[0] + lc[1] * col[1] + lc[2] * col[2];
        if (!(lum > TM_NOLUM) || isinf(lum)) {
            ls[len] = TM_NOBRT;
            /* Equal components over an equal luminance leave just the weights, so a pixel without
               light gets neutral chroma. */
            lum = col[0] = col[1] = col[2] = (float)TM_NOLUM;
        } else
            ls[len] = lutBrt(lum);
        if (cs == NULL)
            continue;
        if (meso && lum < 5.62f)
            mesopicShift(col, lum, grey);
        else if (grey)
            col[0] = col[1] = col[2] = lum;
        uint8_t *cp = cs + 3 * len;
        for (int i = 0; i < 3; i++) {
            /* Stopping at .999 keeps the table index at 1022 or less. */
            float d = lc[i] * col[i] / lum;
            /* weak components computed, as the 48-bit converter does */
            cp[i] = d >= 0.999f                    ? 255
                    : !(d > 0.f)                   ? 0
                    : 1024.f * d < TM_FINE_CHROMA ? (uint8_t)(256. * pow(d, 1. / tms->displayGamma))
                                                   : chromaGamTab[(int)(1024.f * d)];
        }
    }
    return TM_E_OK;
}

static int reachesFloor(const TMBrightness *ls, int len)
{
    for (int i = 0; i < len; i++)
        if (ls[i] >= MINBRT)
            return 1;
    return 0;
}

/* The lowest brightness that counts: MINBRT once light at or above it was
 * seen (the dimmer counts made before then are dropped), else any light,
 * so that a picture lying wholly below MINBRT still has a histogram. */
static int countFloor(TMstruct *tms, const TMBrightness *ls, int len)
{
    const int visible = reachesFloor(ls, len);
    /* Without a histogram tmAddHisto starts its range afresh, so the dropped counts do not stretch
       the map. */
    if (tms->histogram != NULL && tms->histMin < MINBRT && visible)
        tmClearHisto(tms);
    /* Once the histogram starts at MINBRT or above, later dark rows are left out of it. */
    if (visible || (tms->histogram != NULL && tms->histMin >= MINBRT))
        return MINBRT;
    return NOLUMBRT;
}

/* Adds wt for each pixel that counts and widens histMin to histMax to take them in. A wt of 0 just
   widens the range, and a negative one takes counts out again. */
int tmAddHisto(TMstruct *tms, const TMBrightness *ls, int len, int wt)
{
    static const char fn[] = "tmAddHisto";
    if (tms == NULL)
        return tmErrorReturn(fn, tms, TM_E_TMINVAL);
    if (len < 0 || (len > 0 && ls == NULL))
        return tmErrorReturn(fn, tms, TM_E_ILLEGAL);
    if (len == 0)
        return TM_E_OK;
    const int lowest = countFloor(tms, ls, len);
    int oldorig = 0, oldlen = 0;
    int bmin, bmax;
    if (tms->histogram == NULL) {
        int i = len;
        /* Finds some pixel that counts to start the range from; i ends at -1 when there is none. */
        while (i-- > 0 && ls[i] < lowest)
            ;
        if (i < 0)
            return TM_E_OK;
        bmin = bmax = ls[i];
    } else {
        oldorig = HISTI(tms->histMin);
        oldlen = HISTI(tms->histMax) + 1 - oldorig;
        bmin = tms->histMin;
        bmax = tms->histMax;
    }
    for (int i = 0; i < len; i++) {
        if (ls[i] < lowest)
            continue;
        if (ls[i] < bmin)
            bmin = ls[i];
        else if (ls[i] > bmax)
            bmax = ls[i];
    }
    int horig = HISTI(bmin), hlen = HISTI(bmax) + 1 - horig;
    if (hlen > oldlen) {
        /* Allocated before the state is changed, so on failure the old histogram and range still
           belong together. */
        int *h = calloc((size_t)hlen, sizeof(int));
        if (h == NULL)
            return tmErrorReturn(fn, tms, TM_E_NOMEM);
        /* Old bins move up by the number of bins added below them: when the first bin goes from 5
           to 2, they start at index 3. */
        if (oldlen)
            memcpy(h + (oldorig - horig), tms->histogram,
                   (size_t)oldlen * sizeof(int));
        free(tms->histogram);
        tms->histogram = h;
    }
    tms->histMin = (TMBrightness)bmin;
    tms->histMax = (TMBrightness)bmax;
    if (wt == 0)
        return TM_E_OK;
    /* Shifted base, so that absolute bin numbers index it directly. */
    int *h = tms->histogram - horig;
    for (int i = 0; i < len; i++) {
        if (ls[i] < lowest)
            continue;
        /* Summed in 64 bits and held between 0 and INT_MAX, so a bin neither wraps nor goes
           negative. */
        int64_t v = (int64_t)h[HISTI(ls[i])] + wt;
        h[HISTI(ls[i])] = v > INT_MAX ? INT_MAX : v < 0 ? 0 : (int)v;
    }
    return TM_E_OK;
}

/* histMin and histMax stay as they were. tmFixedMapping can still cover that range, while
   tmAddHisto ignores it until there is a histogram again. */
void tmClearHisto(TMstruct *tms)
{
    if (tms == NULL || tms->histogram == NULL)
        return;
    free(tms->histogram);
    tms->histogram = NULL;
}

/* Fits the map to the histogram range and returns 0 for an empty range or without memory. The
   caller must fill the entries. */
int tmNewMap(TMstruct *tms)
{
    /* A map of the same length is reused. The old length comes from mapMin and mapMax, so this has
       to precede their update. */
    if (tms->brightnessMap != NULL && (tms->mapMax - tms->mapMin !=
                                       tms->histMax - tms->histMin)) {
        free(tms->brightnessMap);
        tms->brightnessMap = NULL;
    }
    tms->mapMin = tms->histMin;
    tms->mapMax = tms->histMax;
    if (tms->mapMax < tms->mapMin)
        return 0;
    if (tms->brightnessMap == NULL)
        tms->brightnessMap =
            malloc(sizeof(uint16_t) * (size_t)(tms->mapMax - tms->mapMin + 1));
    return tms->brightnessMap != NULL;
}

/* One entry of 0 at MINBRT: every pixel maps below it or onto it. */
static int blackMap(TMstruct *tms)
{
    /* Allocated first, so a failure leaves the former map in place. */
    uint16_t *map = malloc(sizeof(uint16_t));
    if (map == NULL)
        return 0;
    free(tms->brightnessMap);
    map[0] = 0;
    tms->brightnessMap = map;
    tms->mapMin = tms->mapMax = MINBRT;
    return 1;
}

/* Plain exposure and gamma without compression: 256 (L expmult / inputScale)^(1 / gamval). With
   expmult 1, light equal to the input scale comes to about 256, which tmMapPixels caps at 255. */
int tmFixedMapping(TMstruct *tms, double expmult, double gamval)
{
    static const char fn[] = "tmFixedMapping";
    if (tms == NULL)
        return tmErrorReturn(fn, tms, TM_E_TMINVAL);
    /* no light seen: black at any exposure */
    if (tms->histMax < tms->histMin)
        return blackMap(tms) ? TM_E_OK : tmErrorReturn(fn, tms, TM_E_NOMEM);
    if (!tmNewMap(tms))
        return tmErrorReturn(fn, tms, TM_E_NOMEM);
    if (gamval < 0.75)
        gamval = tms->displayGamma;
    if (!(expmult > 0.))
        expmult = 1.;
    /* Brightness already contains the input scale, so it is taken out here as a log. */
    double off = log(expmult / tms->inputScale);
    int m = tms->mapMax - tms->mapMin;
    for (int k = 0; k <= m; k++) {
        double v = 256. * exp(((k + tms->mapMin) / 256. + off) / gamval);
        /* Values above 255 are kept, as a weak channel of a bright pixel needs them: 512 * 32 /
           128 gives 128. */
        tms->brightnessMap[k] = v >= 65535. ? 65535 : (uint16_t)v;
    }
    return TM_E_OK;
}

/* Smallest luminance step visible at adaptation La, in pieces over log10 La; about 5.6 at 100. The
   first test also keeps zero and negative values from log10. */
double tmHumanDeltaL(double La)
{
    if (La < 1.148e-4)
        return 1.38e-3;
    double x = log10(La);
    if (x < -1.44)
        return pow(10., pow(0.405 * x + 1.6, 2.18) - 2.86);
    if (x < -0.0184)
        return pow(10., x - 0.395);
    if (x < 1.9)
        return pow(10., pow(0.249 * x + 0.65, 2.7) - 0.72);
    return pow(10., x - 1.255);
}

/* Repeatedly caps the bins until the cut falls below the threshold.
 * Returns 1 with cum filled, 0 when the linear mapping must be used. */
static int trimHistogram(const TMstruct *tms, int64_t *work, float *cum, int n,
                         int64_t N, int64_t threshold, double Lddyn,
                         double Ldmin)
{
    const double lnDyn = log(Lddyn);
    const int orig = HISTI(tms->histMin);
    int64_t trimmings;
    do {
        int64_t sum = 0;
        for (int i = 0; i < n; i++) {
            /* Share of the pixels below bin i, taken before this pass trims anything. */
            cum[i] = (float)((double)sum / (double)N);
            sum += work[i];
        }
        cum[n] = 1.f;
        /* The largest count that gives a bin no more contrast on the display than it has in the
           scene. For N 10000, bins 0.1 wide in ln luminance and Lddyn 32 it is 10000 * 0.1 /
           3.466, about 288, and ceiling is 289. */
        double T = (double)N * (tms->histMax - tms->histMin) / (256. * n) / lnDyn;
        int64_t ceiling = (int64_t)(T + 1.);
        trimmings = 0;
        for (int i = n; i--;) {
            if (tms->flags & TM_F_HCONTR) {
                double Lw = exp(HISTV(orig + i) / 256.);
                double Ld = Ldmin * exp(lnDyn * .5 * (cum[i] + cum[i + 1]));
                /* Scaled by the ratio of the least visible contrast on the display to that in the
                   scene, each being tmHumanDeltaL over its luminance. */
                ceiling = (int64_t)(T * (tmHumanDeltaL(Ld) * Lw) /
                                        (tmHumanDeltaL(Lw) * Ld) + 1.);
            }
            if (work[i] > ceiling) {
                trimmings += work[i] - ceiling;
                work[i] = ceiling;
            }
        }
        /* A smaller total lowers the ceiling of the next pass, hence the repeat. Each repeat has
           taken more than threshold out of N, so the loop ends. */
        N -= trimmings;
        if (N <= threshold)
            return 0;
    } while (trimmings > threshold);
    return 1;
}

static int linearMapping(TMstruct *tms, double gamval, double Lddyn,
                         double Ldmax, double Lwavg)
{
    /* Geometric mean of the display's darkest and brightest light, 17.7 for Ldmax 100 and Lddyn
       32. */
    double Ldavg = sqrt(Ldmax * (Ldmax / Lddyn));
    double factor = (tms->flags & TM_F_HCONTR)
                        ? tmHumanDeltaL(Ldavg) / tmHumanDeltaL(Lwavg)
                        : Ldavg / Lwavg;
    /* tmFixedMapping divides by inputScale again, so a luminance L lands at L * factor / Ldmax
       before the gamma. */
    return tmFixedMapping(tms, tms->inputScale * factor / Ldmax, gamval);
}

int tmComputeMapping(TMstruct *tms, double gamval, double Lddyn, double Ldmax)
{
    static const char fn[] = "tmComputeMapping";
    if (tms == NULL || tms->histogram == NULL)
        return tmErrorReturn(fn, tms, TM_E_TMINVAL);
    /* The negated tests let NaN take the defaults too. */
    if (!(Ldmax >= 1.))
        Ldmax = 100.;
    if (!(Lddyn >= 2.))
        Lddyn = 32.;
    if (gamval < 0.75)
        gamval = tms->displayGamma;
    const double Ldmin = Ldmax / Lddyn;
    const int n = HISTI(tms->histMax) + 1 - HISTI(tms->histMin);
    const int orig = HISTI(tms->histMin);
    int64_t N = 0;
    double wsum = 0.;
    for (int i = 0; i < n; i++) {
        N += tms->histogram[i];
        wsum += (double)tms->histogram[i] * HISTV(orig + i);
    }
    if (N <= 0)
        return tmErrorReturn(fn, tms, TM_E_TMFAIL);
    /* An average of logs, hence the geometric mean, which a few very bright pixels hardly move. */
    const double Lwavg = exp(wsum / (double)N / 256.);
    const int64_t threshold = (int64_t)llround(0.005 * (double)N);
    /* Fewer than 700 counts give a threshold below 4, and a scene range under 256 ln Lddyn, 887
       for 32, already fits the display. Past this test histMax exceeds histMin, which the division
       by m below needs. */
    if ((tms->flags & TM_F_LINEAR) || threshold < 4 ||
        tms->histMax - tms->histMin < 256. * log(Lddyn))
        return linearMapping(tms, gamval, Lddyn, Ldmax, Lwavg);

    int64_t *work = malloc(sizeof(int64_t) * (size_t)n);
    float *cum = malloc(sizeof(float) * (size_t)(n + 2));
    if (work == NULL || cum == NULL) {
        free(work);
        free(cum);
        return tmErrorReturn(fn, tms, TM_E_NOMEM);
    }
    /* The trimming works on a copy, so the histogram stays whole for more rows or another mapping. */
    for (int i = 0; i < n; i++)
        work[i] = tms->histogram[i];
    /* At k = m, x is n and the interpolation reads cum[n + 1], so one more entry is held at 1. */
    cum[n + 1] = 1.f;
    if (!trimHistogram(tms, work, cum, n, N, threshold, Lddyn, Ldmin)) {
        free(work);
        free(cum);
        return linearMapping(tms, gamval, Lddyn, Ldmax, Lwavg);
    }
    free(work);
    if (!tmNewMap(tms)) {
        free(cum);
        return tmErrorReturn(fn, tms, TM_E_NOMEM);
    }
    const double lnDyn = log(Lddyn), span = Ldmax - Ldmin;
    const int m = tms->mapMax - tms->mapMin;
    for (int k = 0; k <= m; k++) {
        double x = (double)k / m * n;
        int j = (int)x;
        double f = x - j;
        /* The share of pixels below a brightness becomes its share of the display's log range, so
           crowded levels get more of that range. Values between bins are interpolated. */
        double Ld = Ldmin * exp(lnDyn * ((1. - f) * cum[j] + f * cum[j + 1]));
        /* Ldmin maps to 0 and Ldmax to 256. */
        double v = 256. * pow((Ld - Ldmin) / span, 1. / gamval);
        tms->brightnessMap[k] = v > 0. ? (uint16_t)v : 0;
    }
    free(cum);
    return TM_E_OK;
}

static int histogramEmpty(const TMstruct *tms)
{
    if (tms->histogram == NULL)
        return 1;
    const int n = HISTI(tms->histMax) + 1 - HISTI(tms->histMin);
    for (int i = 0; i < n; i++)
        if (tms->histogram[i] > 0)
            return 0;
    return 1;
}

/* For pictures that may hold no light at all: tmComputeMapping refuses an empty histogram, while
   this maps it to black. A NULL tms is passed on to get its error there. */
int tmComputeMappingOrBlack(TMstruct *tms, double gamval, double Lddyn,
                            double Ldmax)
{
    if (tms == NULL || !histogramEmpty(tms))
        return tmComputeMapping(tms, gamval, Lddyn, Ldmax);
    return blackMap(tms) ? TM_E_OK : tmErrorReturn("tmComputeMapping", tms, TM_E_NOMEM);
}

/* n / d for n < 2^24 and 1 <= d < 2^15 as a multiply and a shift: the
 * reciprocal floor(2^39 / d) + 1 is too large by less than 2^-39, so the
 * product exceeds n / d by less than 2^-15, which never reaches the next
 * multiple of 1 / d. A division per channel was most of a view's mapping. */
#define TM_RECIP_SHIFT 39

static uint64_t recipOf(int d)
{
    return ((uint64_t)1 << TM_RECIP_SHIFT) / (uint64_t)d + 1;
}

static uint8_t chromaByte(unsigned v, unsigned c, uint64_t recip)
{
    /* The product fits 64 bits even for d = 1, being below 2^24 times 2^39 + 1. */
    unsigned q = (unsigned)(((uint64_t)(v * c) * recip) >> TM_RECIP_SHIFT);
    return (uint8_t)(q > 255 ? 255 : q);
}

/* The same quotients in single precision, as elementwise work over a run
 * of samples that vector units do several at a time. n = v c < 2^24
 * converts exactly, and n times the rounded reciprocal of d is within
 * 2^-15 of n / d below 256; after a nudge of 2^-14 (and a rounding of at
 * most 2^-16) the truncation is n / d whenever 1 / d exceeds 7 2^-16, that
 * is for d up to 8192. A quotient of 255 or more stays at least 255. */
#define TM_FLOAT_MAXDIV 8192
#define TM_FLOAT_NUDGE (1.f / 16384.f)
/* Pixels per run. mapColourRuns keeps two float arrays of three times this length on the stack, 3
   KB each. */
enum { TM_RUN = 256 };

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
/* Both forms are built, and the one that suits the processor is chosen at run time. */
__attribute__((target_clones("avx2", "default")))
#endif
static void chromaRun(uint8_t *ps, const float *vs, const uint8_t *cs,
                      const float *recip, int n)
{
    for (int j = 0; j < n; j++) {
        float q = vs[j] * (float)cs[j] * recip[j] + TM_FLOAT_NUDGE;
        /* Capped before the cast, since map values run up to 65535. */
        ps[j] = (uint8_t)(int)(q < 255.f ? q : 255.f);
    }
}

/* Colour pixels whose divisors all take the single-precision form: the
 * map value of each pixel is looked up first, then the samples of a run
 * are worked on together. */
static void mapColourRuns(const TMstruct *tms, uint8_t *ps, const TMBrightness *ls,
                          const uint8_t *cs, int len)
{
    const uint16_t *map = tms->brightnessMap;
    const int lo = tms->mapMin, hi = tms->mapMax;
    const float r[3] = {1.f / (float)tms->chromaDiv[0], 1.f / (float)tms->chromaDiv[1],
                        1.f / (float)tms->chromaDiv[2]};
    float vs[3 * TM_RUN], recip[3 * TM_RUN];
    /* The pattern is the same for each run, so it is filled once. */
    for (int i = 0; i < TM_RUN; i++)
        for (int k = 0; k < 3; k++)
            recip[3 * i + k] = r[k];
    for (int i0 = 0; i0 < len; i0 += TM_RUN) {
        const int n = len - i0 < TM_RUN ? len - i0 : TM_RUN;
        for (int i = 0; i < n; i++) {
            int b = ls[i0 + i];
            /* Pixels darker than the map are black, and brighter ones take its last entry. */
            float v = b < lo ? 0.f : (float)map[(b > hi ? hi : b) - lo];
            vs[3 * i] = vs[3 * i + 1] = vs[3 * i + 2] = v;
        }
        /* chromaRun counts samples, three per pixel. */
        chromaRun(ps + 3 * i0, vs, cs + 3 * i0, recip, 3 * n);
    }
}

static int floatDivisors(const TMstruct *tms)
{
    for (int k = 0; k < 3; k++)
        if (tms->chromaDiv[k] < 1 || tms->chromaDiv[k] > TM_FLOAT_MAXDIV)
            return 0;
    return 1;
}

/* Writes one byte per pixel when cs is NULL and three otherwise. Colour goes through single
   precision if the divisors allow it, else through multiply and shift, else through true division.
   A mapping must have been computed first. */
int tmMapPixels(TMstruct *tms, uint8_t *ps, const TMBrightness *ls,
                const uint8_t *cs, int len)
{
    static const char fn[] = "tmMapPixels";
    if (tms == NULL || tms->brightnessMap == NULL)
        return tmErrorReturn(fn, tms, TM_E_TMINVAL);
    if (ps == NULL || ls == NULL || len < 0)
        return tmErrorReturn(fn, tms, TM_E_ILLEGAL);
    if (cs != NULL && floatDivisors(tms)) {
        mapColourRuns(tms, ps, ls, cs, len);
        return TM_E_OK;
    }
    const uint16_t *map = tms->brightnessMap;
    const int lo = tms->mapMin, hi = tms->mapMax;
    const int d0 = tms->chromaDiv[0], d1 = tms->chromaDiv[1],
              d2 = tms->chromaDiv[2];
    /* map values are 16 bits and chroma bytes 8, so v * c < 2^24 */
    const int exact = d0 >= 1 && d0 < 32768 && d1 >= 1 && d1 < 32768 &&
                      d2 >= 1 && d2 < 32768;
    const uint64_t r0 = exact ? recipOf(d0) : 0, r1 = exact ? recipOf(d1) : 0,
                   r2 = exact ? recipOf(d2) : 0;
    for (int i = 0; i < len; i++) {
        int b = ls[i];
        unsigned v = b < lo ? 0 : map[(b > hi ? hi : b) - lo];
        if (cs == NULL) {
            ps[i] = (uint8_t)(v > 255 ? 255 : v);
            continue;
        }
        /* All three are read before ps is written, so ps may be the same buffer as cs. */
        unsigned c0 = cs[3 * i], c1 = cs[3 * i + 1], c2 = cs[3 * i + 2];
        if (exact) {
            ps[3 * i] = chromaByte(v, c0, r0);
            ps[3 * i + 1] = chromaByte(v, c1, r1);
            ps[3 * i + 2] = chromaByte(v, c2, r2);
            continue;
        }
        unsigned r = v * c0 / (unsigned)d0, g = v * c1 / (unsigned)d1,
                 bl = v * c2 / (unsigned)d2;
        ps[3 * i] = (uint8_t)(r > 255 ? 255 : r);
        ps[3 * i + 1] = (uint8_t)(g > 255 ? 255 : g);
        ps[3 * i + 2] = (uint8_t)(bl > 255 ? 255 : bl);
    }
    return TM_E_OK;
}

/* The copy owns its histogram and map, while the primaries and inputData remain shared pointers.
   If memory runs out for one of the two arrays, that pointer is NULL in the copy. */
TMstruct *tmDup(const TMstruct *tms)
{
    if (tms == NULL)
        return NULL;
    TMstruct *t = malloc(sizeof *t);
    if (t == NULL)
        return NULL;
    *t = *tms;
    if (tms->histogram != NULL) {
        size_t n = (size_t)(HISTI(tms->histMax) + 1 - HISTI(tms->histMin));
        t->histogram = malloc(n * sizeof(int));
        if (t->histogram != NULL)
            memcpy(t->histogram, tms->histogram, n * sizeof(int));
    }
    if (tms->brightnessMap != NULL) {
        size_t n = (size_t)(tms->mapMax - tms->mapMin + 1);
        t->brightnessMap = malloc(n * sizeof(uint16_t));
        if (t->brightnessMap != NULL)
            memcpy(t->brightnessMap, tms->brightnessMap, n * sizeof(uint16_t));
    }
    /* Shared package data would be released twice by tmDone. Empty slots make the packages build
       their own on first use. */
    for (int i = 0; i < TM_MAXPKG; i++)
        t->packageData[i] = NULL;
    return t;
}

void tmDone(TMstruct *tms)
{
    if (tms == NULL)
        return;
    free(tms->histogram);
    free(tms->brightnessMap);
    /* Released through the package's hook, as the data can own further blocks, such as the LogLuv
       tables. */
    for (int i = tmNumPkgs; i--;)
        if (tms->packageData[i] != NULL && tmPkg[i]->release != NULL)
            tmPkg[i]->release(tms->packageData[i]);
    free(tms);
}

/* Returns the slot number, or -1 when all slots are taken. pkg is kept as a pointer and must
   outlive all states that use it. */
int tmRegPkg(const TMPackage *pkg)
{
    if (tmNumPkgs >= TM_MAXPKG)
        return -1;
    tmPkg[tmNumPkgs] = pkg;
    return tmNumPkgs++;
}

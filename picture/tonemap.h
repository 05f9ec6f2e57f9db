/* Histogram-adjustment tone mapping of HDR pixels to display values. */
#ifndef BV_TONEMAP_H
#define BV_TONEMAP_H

#include <stdint.h>

#include "colormat.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t TMBrightness; /* round(256 ln L) */
typedef int TMFlags;

#define TM_NOBRT ((TMBrightness)-32768)
#define TM_NOLUM 1e-17
#define TM_MAXPKG 8
/* Chroma bins below this (of 1024) are computed, not looked up. */
#define TM_FINE_CHROMA 32

#define TM_F_HCONTR 0x1   /* human contrast sensitivity */
#define TM_F_MESOPIC 0x2  /* colour loss at low light */
#define TM_F_LINEAR 0x4   /* no histogram adjustment */
#define TM_F_ACUITY 0x8   /* the rest of 0x78: external program only */
#define TM_F_VEIL 0x10
#define TM_F_CWEIGHT 0x20
#define TM_F_FOVEAL 0x40
#define TM_F_BW 0x80      /* grey output */
#define TM_F_NOSTDERR 0x100
#define TM_F_UNIMPL (TM_F_ACUITY | TM_F_VEIL | TM_F_CWEIGHT | TM_F_FOVEAL)
#define TM_F_HUMAN (TM_F_HCONTR | TM_F_MESOPIC | TM_F_UNIMPL)

/* Error codes, index into tmErrorMessage */
#define TM_E_OK 0
#define TM_E_NOMEM 1
#define TM_E_ILLEGAL 2
#define TM_E_TMINVAL 3
#define TM_E_TMFAIL 4
#define TM_E_BADFILE 5
#define TM_E_CODERR1 6
#define TM_E_CODERR2 7

/* Histogram bins. Light below MINBRT (about 1.1e-7 cd/m2) counts only in
 * a picture that has none at or above it, so bins are numbered from the
 * lowest brightness; MINBRT lies on a bin boundary. Below NOLUMBRT, the
 * brightness of TM_NOLUM, is no light (an RGBE pixel of 0 lies there). */
#define MINBRT (-4096)
#define NOLUMBRT (-10021)
#define HISTEP 16
#define HISTORIG (-32768)
#define HISTI(b) (((b) - HISTORIG) / HISTEP)
#define HISTV(i) (HISTORIG + HISTEP / 2 + (i) * HISTEP)

/* Mesopic range of brightness (0.00562 to 5.62 cd/m2) */
#define BMESLOWER (-1326)
#define BMESUPPER 442

typedef struct TMstruct {
    TMFlags flags;
    RGBPRIMSP displayPrimaries;
    double displayGamma;
    float lumCoef[3];
    int chromaDiv[3];
    RGBPRIMSP inputPrimaries; /* null: CIE XYZ */
    double inputScale;
    const void *inputData;
    COLORMAT colourMatrix;
    TMBrightness histMin, histMax;
    int *histogram;
    TMBrightness mapMin, mapMax;
    uint16_t *brightnessMap;
    void *packageData[TM_MAXPKG];
    int errorCode;
    const char *errorFunction;
} TMstruct;

typedef struct TMPackage {
    void *(*init)(TMstruct *tms);
    void (*newSpace)(TMstruct *tms);
    void (*release)(void *data);
} TMPackage;

extern const char *tmErrorMessage[];
extern const TMPackage *tmPkg[TM_MAXPKG];
extern int tmNumPkgs;
extern TMBrightness *tmFloat2BrtLUT;
extern uint16_t tmMesofact[BMESUPPER - BMESLOWER + 1];

TMstruct *tmInit(TMFlags flags, RGBPRIMSP monpri, double gamval);
int tmSetSpace(TMstruct *tms, RGBPRIMSP pri, double sf, const void *dat);
TMBrightness tmCvLuminance(double L);
int tmCvLums(TMBrightness *ls, const float *scan, int len);
int tmCvGrays(TMstruct *tms, TMBrightness *ls, const float *scan, int len);
int tmCvColors(TMstruct *tms, TMBrightness *ls, uint8_t *cs,
               const COLOR *scan, int len);
int tmAddHisto(TMstruct *tms, const TMBrightness *ls, int len, int wt);
void tmClearHisto(TMstruct *tms);
int tmFixedMapping(TMstruct *tms, double expmult, double gamval);
int tmComputeMapping(TMstruct *tms, double gamval, double Lddyn, double Ldmax);
/* As tmComputeMapping, but a picture without light (no histogram, or a
 * total weight of 0) gets a map that sends every pixel to black, and
 * TM_E_OK, instead of an error. */
int tmComputeMappingOrBlack(TMstruct *tms, double gamval, double Lddyn,
                            double Ldmax);
int tmMapPixels(TMstruct *tms, uint8_t *ps, const TMBrightness *ls,
                const uint8_t *cs, int len);
TMstruct *tmDup(const TMstruct *tms);
void tmDone(TMstruct *tms);
int tmErrorReturn(const char *func, TMstruct *tms, int err);
int tmNewMap(TMstruct *tms);
void tmMkMesofact(void);

/* Common argument checks of the converters: the reported error, or 0. */
int tmCheckArgs(const char *func, TMstruct *tms, const void *out,
                const void *in, int len);

/* Human threshold contrast at adaptation luminance La (cd/m2). */
double tmHumanDeltaL(double La);
/* Registers a package; its index, or -1 when the registry is full. */
int tmRegPkg(const TMPackage *pkg);
/* Builds the float-to-brightness table; 0 when out of memory. */
int tmBuildLUT(void);

#ifdef __cplusplus
}
#endif
#endif

/* False-colour mapping of encoded brightness onto a 256-colour scale. */
#ifndef BV_FALSECOLOR_H
#define BV_FALSECOLOR_H

#include <stdint.h>

#include "tonemap.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    TMBrightness mapMin, mapMax;
    uint8_t *levelMap;
    const uint8_t (*scale)[3];
} FalseColorState;

extern const uint8_t fcDefaultScale[256][3];

/* Lowest luminance a range may start from (e^-16 cd/m2). */
#define FC_MINLUM 1.125352e-7

FalseColorState *fcInit(const uint8_t (*scale)[3]);
int fcFixedLinear(FalseColorState *fcs, double Lmax);
int fcFixedLog(FalseColorState *fcs, double Lmin, double Lmax);
/* pctil: percent of the histogram left outside the range at each clipped
 * end, 0 to below 50 (fractions allowed). */
int fcLinearMapping(FalseColorState *fcs, const TMstruct *tms, double pctil);
int fcLogMapping(FalseColorState *fcs, const TMstruct *tms, double pctil);
int fcMapPixels(const FalseColorState *fcs, uint8_t *ps, const TMBrightness *ls,
                int len);
int fcIsLogMap(const FalseColorState *fcs);
FalseColorState *fcDup(const FalseColorState *fcs);
void fcDone(FalseColorState *fcs);

#ifdef __cplusplus
}
#endif
#endif

/* Tone-mapper converters for packed pixels: RGBE/XYZE, LogLuv 32 and 24,
 * LogL 16, 16-bit grey and 48-bit RGB. */
#ifndef BV_TMPACK_H
#define BV_TMPACK_H

#include <stdint.h>

#include "rgbe.h"
#include "tonemap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* All converters take len packed pixels and write one brightness each to ls; those with a cs also
   write three chroma bytes per pixel, or none when cs is NULL. The Init functions build a state's
   tables on first use, and tmSetSpace calls the NewSpace ones after a change of input space. */
#define TM_LUV32_NEUTRAL 22210 /* u and v bytes of neutral */

int tmCvColrs(TMstruct *tms, TMBrightness *ls, uint8_t *cs, const COLR *scan,
              int len);
int tmCvLuv32(TMstruct *tms, TMBrightness *ls, uint8_t *cs,
              const uint32_t *luvs, int len);
int tmCvLuv24(TMstruct *tms, TMBrightness *ls, uint8_t *cs,
              const uint32_t *luvs, int len);
int tmCvL16(TMstruct *tms, TMBrightness *ls, const uint16_t *l16s, int len);
int tmCvGray16(TMstruct *tms, TMBrightness *ls, const uint16_t *scan, int len,
               double gv);
int tmCvRGB48(TMstruct *tms, TMBrightness *ls, uint8_t *cs,
              const uint16_t (*scan)[3], int len, double gv);

void *colrInit(TMstruct *tms);
void colrNewSpace(TMstruct *tms);
void *luv32Init(TMstruct *tms);
void luv32NewSpace(TMstruct *tms);
void *luv24Init(TMstruct *tms);
void luv24NewSpace(TMstruct *tms);

/* Changes uv in place and returns the new brightness. */
int compmeshift(int li, double uv[2]);
void uv2rgb(uint8_t rgb[3], const TMstruct *tms, const double uv[2]);

#ifdef __cplusplus
}
#endif
#endif

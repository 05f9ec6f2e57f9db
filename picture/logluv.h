/* LogLuv coding: the (u', v') colour index of 24-bit LogLuv, and the
 * 24-bit, 32-bit and 16-bit luminance forms, giving the codes of libtiff's
 * SGILOG codec without dithering. */
#ifndef BV_LOGLUV_H
#define BV_LOGLUV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LUV_U_NEU 0.210526316
#define LUV_V_NEU 0.473684211
#define LUV_UVSCALE 410.
#define LUV_NCODES 16289 /* valid 14-bit colour indices */

/* 14-bit colour index of (u', v'); out-of-gamut colours take the edge
 * cell in their hue direction. -1 only for a non-finite input. */
int luvUVencode(double u, double v);
/* Centre (u', v') of an index; -1 for an index outside the table. */
int luvUVdecode(double *up, double *vp, int c);

int luvL16fromY(double Y);
double luvL16toY(int p16);
int luvL10fromY(double Y);
double luvL10toY(int p10);

uint32_t luv24FromXYZ(const float xyz[3]);
void luv24ToXYZ(uint32_t p, float xyz[3]);
uint32_t luv32FromXYZ(const float xyz[3]);
void luv32ToXYZ(uint32_t p, float xyz[3]);

#ifdef __cplusplus
}
#endif
#endif

/* Whole Radiance pictures and HDR TIFF files into the tone mapper. */
#ifndef BV_TMLOAD_H
#define BV_TMLOAD_H

#include <stdint.h>
#include <stdio.h>

#include <tiffio.h>

#include "tonemap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Largest picture the loaders take, in pixels. */
#define TM_MAXPIXELS ((size_t)1 << 28)

/* Header values of a Radiance picture as the loader reads them. */
typedef struct {
    int format;          /* 1 RGBE, 2 XYZE, 3 none seen, 4 other */
    double exposure;
    RGBPRIMSP primaries;
    RGBPRIMS mypri;
    int bad;             /* a value the loader refuses */
} TMPicHeader;

extern const TMPicHeader rhdefault;

int headline(char *s, void *p);
int tmLoadPicture(TMstruct *tms, TMBrightness **lpp, uint8_t **cpp, int *xp,
                  int *yp, const char *fname, FILE *fp);
int tmLoadTIFF(TMstruct *tms, TMBrightness **lpp, uint8_t **cpp, int *xp,
               int *yp, const char *fname, TIFF *tp);
int tmMapPicture(uint8_t **psp, int *xp, int *yp, int flags, RGBPRIMSP monpri,
                 double gamval, double Lddyn, double Ldmax, const char *fname,
                 FILE *fp);
int tmMapTIFF(uint8_t **psp, int *xp, int *yp, int flags, RGBPRIMSP monpri,
              double gamval, double Lddyn, double Ldmax, const char *fname,
              TIFF *tp);
int dopcond(uint8_t **psp, int *xp, int *yp, int flags, RGBPRIMSP monpri,
            double gamval, double Lddyn, double Ldmax, const char *fname);

#ifdef __cplusplus
}
#endif
#endif

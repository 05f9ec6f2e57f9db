/* View parameters: parsing, formatting, checking, rays and image positions. */
#ifndef BV_VIEW_H
#define BV_VIEW_H

#include <stdio.h>

#include "dircode.h"
#include "header.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VT_PER 'v' /* perspective */
#define VT_PAR 'l' /* parallel */
#define VT_CYL 'c' /* cylindrical panorama */
#define VT_HEM 'h' /* hemispherical fisheye */
#define VT_ANG 'a' /* angular fisheye */
#define VT_PLS 's' /* planispheric fisheye */

/* viewloc() flags */
#define VL_GOOD 1
#define VL_BEHIND 2
#define VL_OUTSIDE 4
#define VL_BEYOND 8

typedef struct {
    int type;
    FVECT origin, direction, up;
    double distance, hsize, vsize, hshift, vshift, fore, aft;
    FVECT hspan, vspan;
    double hspan2, vspan2;
} ViewParams;

typedef struct {
    ViewParams *hv;
    int ok;
} ViewHeaderState;

extern const ViewParams stdview;
/* Program name that marks view lines in picture headers. */
extern const char *progname;

int getviewopt(ViewParams *v, int ac, char *av[]);
int sscanview(ViewParams *v, const char *s);
char *viewopt(const ViewParams *v);
void fprintview(const ViewParams *v, FILE *fp);
const char *setview(ViewParams *v);
void normaspect(double va, double *ap, int *xp, int *yp);
double viewray(FVECT orig, FVECT dir, const ViewParams *v, double x, double y);
int viewloc(FVECT ip, const ViewParams *v, const FVECT p);
void pix2loc(double loc[2], const RESOLU *rp, int px, int py);
void loc2pix(int pp[2], const RESOLU *rp, double lx, double ly);
int isview(const char *s);
int viewfile(const char *fname, ViewParams *v, RESOLU *rp);
int gethview(char *s, void *mv);

#ifdef __cplusplus
}
#endif
#endif

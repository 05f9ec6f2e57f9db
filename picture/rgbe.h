/* RGBE/XYZE pixel coding and run-length coded scanlines. */
#ifndef BV_RGBE_H
#define BV_RGBE_H

#include <stdio.h>

#include "colormat.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char COLR[4]; /* three mantissas and a shared exponent */

#define RED 0
#define GRN 1
#define BLU 2
#define EXP 3
#define COLXS 128 /* exponent offset */

#define MINELEN 8      /* shortest width coded with runs */
#define MAXELEN 0x7fff /* longest width coded with runs */
#define MINRUN 4       /* shortest run written */

void setcolr(COLR clr, double r, double g, double b);
void colr_color(COLOR col, const COLR clr);
int fwritecolrs(const COLR *scanline, int len, FILE *fp);
int freadcolrs(COLR *scanline, int len, FILE *fp);
/* As freadcolrs into a malloc'd buffer of *capp pixels that grows (up to len)
 * only as pixels are decoded; -2 when it cannot grow. */
int freadcolrsgrow(COLR **bufp, int *capp, int len, FILE *fp);
int fwritescan(const COLOR *scanline, int len, FILE *fp);
int freadscan(COLOR *scanline, int len, FILE *fp);
int bigdiff(const COLOR c1, const COLOR c2, double md);
char *tempbuffer(unsigned int len);

int setcolrcor(double (*f)(double, double), double a2);
int setcolrinv(double (*f)(double, double), double a2);
int setcolrgam(double g);
int colrs_gambs(COLR *scan, int len);
int gambs_colrs(COLR *scan, int len);
void shiftcolrs(COLR *scan, int len, int adjust);
void normcolrs(COLR *scan, int len, int adjust);

#ifdef __cplusplus
}
#endif
#endif

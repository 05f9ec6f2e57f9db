/* Colour triples, chromaticity primaries and 3x3 colour matrices. */
#ifndef BV_COLORMAT_H
#define BV_COLORMAT_H

#ifdef __cplusplus
extern "C" {
#endif

typedef float COLOR[3];          /* red, green, blue or X, Y, Z */
typedef float RGBPRIMS[4][2];    /* red, green, blue, white (x, y) */
typedef float COLORMAT[3][3];    /* mat[i][j]: weight of input j in output i */
typedef float (*RGBPRIMSP)[2];   /* pointer to primaries */

#define CGAMUT_LOWER 1
#define CGAMUT_UPPER 2
#define CGAMUT (CGAMUT_LOWER | CGAMUT_UPPER)

/* Chromaticities closer than this count as equal. */
#define CEPS 1e-4f

extern RGBPRIMS stdprims;
extern const float xyneu[2];
extern COLOR cwhite;
extern COLOR cblack;
extern COLORMAT xyz2rgbmat;
extern COLORMAT rgb2xyzmat;
extern COLORMAT vkmat;
extern COLORMAT ivkmat;
/* Running sums of the CIE 1931 matching functions, 380 nm in 10 nm steps. */
extern const unsigned char chroma[3][40];

int colorprimsOK(RGBPRIMS pr);
int comprgb2xyzmat(COLORMAT mat, RGBPRIMS pr);
int compxyz2rgbmat(COLORMAT mat, RGBPRIMS pr);
int comprgb2rgbmat(COLORMAT mat, RGBPRIMS pr1, RGBPRIMS pr2);
int compxyzWBmat(COLORMAT mat, const float wht1[2], const float wht2[2]);
int comprgb2xyzWBmat(COLORMAT mat, RGBPRIMS pr);
int compxyz2rgbWBmat(COLORMAT mat, RGBPRIMS pr);
int comprgb2rgbWBmat(COLORMAT mat, RGBPRIMS pr1, RGBPRIMS pr2);
void multcolormat(COLORMAT m3, COLORMAT m2, COLORMAT m1);
void colortrans(COLOR c2, COLORMAT mat, const COLOR c1);
int clipgamut(COLOR col, double brt, int gamut, const COLOR lower,
              const COLOR upper);
void spec_cie(COLOR col, int s, int e);
void spec_rgb(COLOR col, int s, int e);
void cie_rgb(COLOR rgb, const COLOR xyz);

#ifdef __cplusplus
}
#endif
#endif

/* Colour matrices between RGB primaries and CIE XYZ. */
#include "colormat.h"

#include <math.h>
#include <string.h>

/* Builds 3x3 matrices that take RGB to XYZ, back, or between two sets of primaries, from the xy
   chromaticities of red, green, blue and white. Matrices multiply column vectors, and multcolormat
   chains them in the order they are applied. The builders return 0 when the geometry is
   degenerate, so callers must test the result before using the matrix. The WB variants insert a
   white-point adaptation between the two conversions. The remaining functions apply a matrix, pull
   colours back into gamut, and turn a wavelength band into XYZ or RGB through a table of running
   sums. */
RGBPRIMS stdprims = {
    {0.640f, 0.330f}, {0.290f, 0.600f}, {0.150f, 0.060f}, {1.f / 3.f, 1.f / 3.f}};
const float xyneu[2] = {1.f / 3.f, 1.f / 3.f};
COLOR cwhite = {1.f, 1.f, 1.f};
COLOR cblack = {0.f, 0.f, 0.f};

/* This matrix and rgb2xyzmat are the precomputed results for stdprims, returned without
   calculation when the caller passes that very array. A change to stdprims must be carried into
   both. */
COLORMAT xyz2rgbmat = {{2.565313f, -1.16685f, -0.3984632f},
                       {-1.022108f, 1.978287f, 0.04382155f},
                       {0.07472438f, -0.2519396f, 1.177215f}};
COLORMAT rgb2xyzmat = {{0.5141446f, 0.3238845f, 0.1619709f},
                       {0.2651058f, 0.6701058f, 0.06478836f},
                       {0.02410053f, 0.1228527f, 0.8530467f}};
/* Takes XYZ to the space where white adaptation scales each channel separately. Each row sums to
   1, so X=Y=Z=1 maps to (1,1,1). ivkmat is its inverse, and the two must change together. */
COLORMAT vkmat = {{1.2694f, -0.0988f, -0.1706f},
                  {-0.8364f, 1.8006f, 0.0357f},
                  {0.0297f, -0.0315f, 1.0018f}};
COLORMAT ivkmat = {{0.8156f, 0.0472f, 0.1372f},
                   {0.3791f, 0.5769f, 0.044f},
                   {-0.0123f, 0.0167f, 0.9955f}};

/* Running sums every 10 nm from 380 nm, one row per XYZ component, so the difference of two
   entries is the integral between them. */
const unsigned char chroma[3][40] = {
    {0, 0, 0, 2, 6, 13, 22, 30, 36, 41, 42, 43, 43, 44, 46, 52, 60, 71, 87, 106,
     128, 153, 178, 200, 219, 233, 243, 249, 252, 254, 255, 255, 255, 255, 255,
     255, 255, 255, 255, 255},
    {0, 0, 0, 0, 0, 1, 2, 4, 7, 11, 17, 24, 34, 48, 64, 84, 105, 127, 148, 169,
     188, 205, 220, 232, 240, 246, 250, 253, 254, 255, 255, 255, 255, 255, 255,
     255, 255, 255, 255, 255},
    {0, 0, 2, 10, 32, 66, 118, 153, 191, 220, 237, 246, 251, 253, 254, 255, 255,
     255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
     255, 255, 255, 255, 255, 255, 255, 255}};

static int feq(double a, double b) { return fabs(a - b) <= CEPS; }
static int nearzero(double a) { return fabs(a) <= CEPS; }
static int cxyeq(const float a[2], const float b[2])
{
    return feq(a[0], b[0]) && feq(a[1], b[1]);
}

static void identity(COLORMAT mat)
{
    memset(mat, 0, sizeof(COLORMAT));
    mat[0][0] = mat[1][1] = mat[2][2] = 1.f;
}

/* Returns 1 for usable primaries, -1 when they are the XYZ axes themselves, and 0 otherwise. The
   comparisons are written negated so that a NaN coordinate is refused too. */
int colorprimsOK(RGBPRIMS pr)
{
    static const float xyzprims[3][2] = {{1.f, 0.f}, {0.f, 1.f}, {0.f, 0.f}};
    if (!(pr[3][0] > CEPS && pr[3][0] < 1.f - CEPS && pr[3][1] > CEPS &&
          pr[3][1] < 1.f - CEPS))
        return 0;
    if (cxyeq(pr[0], xyzprims[0]) && cxyeq(pr[1], xyzprims[1]) &&
        cxyeq(pr[2], xyzprims[2]))
        return -1;
    for (int i = 0; i < 3; i++) {
        /* Bounding x+y as well as x and y also keeps z = 1-x-y between -2 and 3. */
        float s = pr[i][0] + pr[i][1];
        if (!(pr[i][0] > -2.f && pr[i][0] < 3.f && pr[i][1] > -2.f &&
              pr[i][1] < 3.f && s > -2.f && s < 3.f))
            return 0;
    }
    for (int i = 0; i < 4; i++)
        for (int j = i + 1; j < 4; j++)
            if (cxyeq(pr[i], pr[j]))
                return 0;
    return 1;
}

/* The three white-scaling factors shared by both directions; 0 when degenerate. */
static int primfactors(double C[3], double *D, RGBPRIMS pr)
{
    double xr = pr[0][0], yr = pr[0][1], xg = pr[1][0], yg = pr[1][1];
    double xb = pr[2][0], yb = pr[2][1], xw = pr[3][0], yw = pr[3][1];
    if (nearzero(xw) || nearzero(yw))
        return 0;
    *D = xr * (yg - yb) + xg * (yb - yr) + xb * (yr - yg);
    /* D is twice the signed area of the primaries' triangle, so it vanishes when they lie on one
       line. */
    if (nearzero(*D))
        return 0;
    C[0] = (xw * (yg - yb) - yw * (xg - xb) + xg * yb - xb * yg) / yw;
    C[1] = (xw * (yb - yr) - yw * (xb - xr) - xr * yb + xb * yr) / yw;
    C[2] = (xw * (yr - yg) - yw * (xr - xg) + xr * yg - xg * yr) / yw;
    return 1;
}

int comprgb2xyzmat(COLORMAT mat, RGBPRIMS pr)
{
    double C[3], D;
    if (pr == stdprims) {
        memcpy(mat, rgb2xyzmat, sizeof(COLORMAT));
        return 1;
    }
    if (!primfactors(C, &D, pr))
        return 0;
    /* Each column is a primary's (x, y, z) scaled by C[j]/D, which makes RGB (1,1,1) give the
       white point with Y = 1. */
    for (int j = 0; j < 3; j++) {
        double x = pr[j][0], y = pr[j][1];
        mat[0][j] = (float)(x * C[j] / D);
        mat[1][j] = (float)(y * C[j] / D);
        mat[2][j] = (float)((1. - x - y) * C[j] / D);
    }
    return 1;
}

int compxyz2rgbmat(COLORMAT mat, RGBPRIMS pr)
{
    double C[3], D;
    if (pr == stdprims) {
        memcpy(mat, xyz2rgbmat, sizeof(COLORMAT));
        return 1;
    }
    if (!primfactors(C, &D, pr))
        return 0;
    /* A factor is zero when white lies on the line through the other two primaries; the inverse
       would divide by it. */
    if (nearzero(C[0]) || nearzero(C[1]) || nearzero(C[2]))
        return 0;
    double xr = pr[0][0], yr = pr[0][1], xg = pr[1][0], yg = pr[1][1];
    double xb = pr[2][0], yb = pr[2][1];
    /* Cofactors of the matrix of primaries. D cancels out of the inverse, so only C[i] divides
       each row. */
    double m[3][3] = {
        {yg - yb - xb * yg + yb * xg, xb - xg - xb * yg + xg * yb, xg * yb - xb * yg},
        {yb - yr - yb * xr + yr * xb, xr - xb - xr * yb + xb * yr, xb * yr - xr * yb},
        {yr - yg - yr * xg + yg * xr, xg - xr - xg * yr + xr * yg, xr * yg - xg * yr}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            mat[i][j] = (float)(m[i][j] / C[i]);
    return 1;
}

int comprgb2rgbmat(COLORMAT mat, RGBPRIMS pr1, RGBPRIMS pr2)
{
    COLORMAT a, b;
    if (pr1 == pr2) {
        identity(mat);
        return 1;
    }
    if (!comprgb2xyzmat(a, pr1) || !compxyz2rgbmat(b, pr2))
        return 0;
    multcolormat(mat, a, b);
    return 1;
}

/* Maps colours seen under wht1 to their match under wht2: both whites are taken through vkmat at Y
   = 1, and their channel ratios form a diagonal matrix applied between vkmat and ivkmat. */
int compxyzWBmat(COLORMAT mat, const float wht1[2], const float wht2[2])
{
    double r1[3], r2[3], w1[3], w2[3];
    if (cxyeq(wht1, wht2)) {
        identity(mat);
        return 1;
    }
    if (nearzero(wht1[0]) || nearzero(wht1[1]) || nearzero(wht2[0]) ||
        nearzero(wht2[1]))
        return 0;
    w1[0] = wht1[0] / wht1[1];
    w1[1] = 1.;
    w1[2] = (1. - wht1[0] - wht1[1]) / wht1[1];
    w2[0] = wht2[0] / wht2[1];
    w2[1] = 1.;
    w2[2] = (1. - wht2[0] - wht2[1]) / wht2[1];
    for (int i = 0; i < 3; i++) {
        r1[i] = vkmat[i][0] * w1[0] + vkmat[i][1] * w1[1] + vkmat[i][2] * w1[2];
        r2[i] = vkmat[i][0] * w2[0] + vkmat[i][1] * w2[1] + vkmat[i][2] * w2[2];
        if (nearzero(r1[i]))
            return 0;
    }
    COLORMAT diag;
    memset(diag, 0, sizeof diag);
    for (int i = 0; i < 3; i++)
        diag[i][i] = (float)(r2[i] / r1[i]);
    multcolormat(mat, vkmat, diag);
    multcolormat(mat, mat, ivkmat);
    return 1;
}

/* Adapts the primaries' own white to xyneu, so RGB white comes out as equal X, Y and Z. If the
   adaptation fails, mat already holds the unadapted matrix. */
int comprgb2xyzWBmat(COLORMAT mat, RGBPRIMS pr)
{
    COLORMAT wb;
    if (!comprgb2xyzmat(mat, pr))
        return 0;
    if (cxyeq(pr[3], xyneu))
        return 1;
    if (!compxyzWBmat(wb, pr[3], xyneu))
        return 0;
    multcolormat(mat, mat, wb);
    return 1;
}

int compxyz2rgbWBmat(COLORMAT mat, RGBPRIMS pr)
{
    COLORMAT wb;
    if (!compxyz2rgbmat(mat, pr))
        return 0;
    if (cxyeq(pr[3], xyneu))
        return 1;
    if (!compxyzWBmat(wb, xyneu, pr[3]))
        return 0;
    /* The adaptation from xyneu to the primaries' white must act on XYZ before the conversion to
       RGB, hence wb comes first. */
    multcolormat(mat, wb, mat);
    return 1;
}

int comprgb2rgbWBmat(COLORMAT mat, RGBPRIMS pr1, RGBPRIMS pr2)
{
    COLORMAT a, wb, b;
    if (pr1 == pr2) {
        identity(mat);
        return 1;
    }
    if (!comprgb2xyzmat(a, pr1) || !compxyzWBmat(wb, pr1[3], pr2[3]) ||
        !compxyz2rgbmat(b, pr2))
        return 0;
    multcolormat(mat, a, wb);
    multcolormat(mat, mat, b);
    return 1;
}

/* m3 becomes the matrix product m1 * m2, so m2 acts on a colour first. The product is built in t,
   which lets m3 be the same array as either input, as several callers here rely on. */
void multcolormat(COLORMAT m3, COLORMAT m2, COLORMAT m1)
{
    COLORMAT t;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            t[i][j] = m1[i][0] * m2[0][j] + m1[i][1] * m2[1][j] +
                      m1[i][2] * m2[2][j];
    memcpy(m3, t, sizeof(COLORMAT));
}

void colortrans(COLOR c2, COLORMAT mat, const COLOR c1)
{
    float r = mat[0][0] * c1[0] + mat[0][1] * c1[1] + mat[0][2] * c1[2];
    float g = mat[1][0] * c1[0] + mat[1][1] * c1[1] + mat[1][2] * c1[2];
    float b = mat[2][0] * c1[0] + mat[2][1] * c1[1] + mat[2][2] * c1[2];
    c2[0] = r;
    c2[1] = g;
    c2[2] = b;
}

/* Moves an out-of-range colour along a straight line towards the point of brightness brt on the
   lower-upper diagonal, and returns the bounds that were crossed. With bounds 0 and 1 and brt 0.4,
   (-0.2, 0.5, 0.9) gets t = 0.4/0.6 = 0.667 and becomes about (0, 0.467, 0.733). */
int clipgamut(COLOR col, double brt, int gamut, const COLOR lower,
              const COLOR upper)
{
    if (!(gamut & CGAMUT))
        return 0;
    double bmin = (lower[0] + lower[1] + lower[2]) / 3.;
    if ((gamut & CGAMUT_LOWER) && brt < bmin) {
        memcpy(col, lower, sizeof(COLOR));
        return CGAMUT_LOWER;
    }
    double bmax = (upper[0] + upper[1] + upper[2]) / 3.;
    if ((gamut & CGAMUT_UPPER) && brt > bmax) {
        memcpy(col, upper, sizeof(COLOR));
        return CGAMUT_UPPER;
    }
    double v = (brt - bmin) / (bmax - bmin);
    double g[3], t = 1.;
    int res = 0;
    for (int i = 0; i < 3; i++) {
        g[i] = v * upper[i] + (1. - v) * lower[i];
        double ti;
        if ((gamut & CGAMUT_LOWER) && col[i] < lower[i]) {
            ti = (lower[i] - g[i]) / (col[i] - g[i]);
            res |= CGAMUT_LOWER;
        } else if ((gamut & CGAMUT_UPPER) && col[i] > upper[i]) {
            ti = (upper[i] - g[i]) / (col[i] - g[i]);
            res |= CGAMUT_UPPER;
        } else
            continue;
        /* The smallest factor wins, so the channel furthest out lands on its bound and the others
           stay inside theirs. */
        if (ti < t)
            t = ti;
    }
    if (res)
        for (int i = 0; i < 3; i++)
            col[i] = (float)(t * col[i] + (1. - t) * g[i]);
    return res;
}

/* Interpolated running sum of one matching-function row at offset w nm. */
static double chromasum(int row, int w)
{
    int i = w / 10, f = w % 10;
    /* The result is ten times the table's scale: in row 1, w = 175 gives 127*5 + 148*5 = 1375. */
    return (double)chroma[row][i] * (10 - f) + (double)chroma[row][i + 1] * f;
}

void spec_cie(COLOR col, int s, int e)
{
    s -= 380;
    e -= 380;
    if (s < 0)
        s = 0;
    if (e <= s) {
        col[0] = col[1] = col[2] = 0.f;
        return;
    }
    /* Offset 389 reads entries 38 and 39, the last pair; 390 would read past the row. */
    if (e > 389)
        e = 389;
    if (s > e) /* the whole band lies past the table */
        s = e;
    /* Row 1 for 550 to 560 nm gives (1480 - 1270 + 0.5) / 2560, about 0.082. */
    for (int i = 0; i < 3; i++)
        col[i] = (float)((chromasum(i, e) - chromasum(i, s) + 0.5) / 2560.);
}

void cie_rgb(COLOR rgb, const COLOR xyz)
{
    /* Y is saved first because rgb may be the same array as xyz. As the grey level for clipping,
       it keeps luminance while negative channels are raised to zero; values above 1 are left
       alone. */
    double y = xyz[1];
    colortrans(rgb, xyz2rgbmat, xyz);
    clipgamut(rgb, y, CGAMUT_LOWER, cblack, cwhite);
}

void spec_rgb(COLOR col, int s, int e)
{
    COLOR xyz;
    spec_cie(xyz, s, e);
    cie_rgb(col, xyz);
}

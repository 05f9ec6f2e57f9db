/* Direction codes: two 13-bit magnitudes, the largest component implied. */
#include "dircode.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

/* Packs a unit direction into 32 bits and back, and supplies the vector arithmetic used around it.
   encodedir stores three signs, two bits that pick the axes and the two smaller magnitudes;
   decodedir rebuilds the third from unit length. The difference functions decode first and then
   apply fdot, while getperpendicular and geodesic build on normalize. No state lasts between calls
   except the drand48 sequence, which getperpendicular advances when asked to randomize. */
#define DCSCALE 11584.5
/* A smaller component of a unit vector is at most 0.70711, which scales and rounds to 8191, the
   largest value FMASK holds. */
#define DCINV 8.632224092537442e-5
#define FXNEG 01
#define FYNEG 02
#define FZNEG 04
#define F1X 010
#define F2Z 020
#define F1SFT 5
#define F2SFT 18
#define FMASK 0x1fff
#define FTINY 1e-6
#define NEARONE 0.999999999999

/* v must have unit length. (0, 0.6, -0.8) scales to 0, 6951 and 9268, so x and y are stored, z is
   implied and FZNEG is set. Code 0 is kept for the null vector. */
int32 encodedir(const FVECT v)
{
    uint32_t dc = 0;
    double ax = fabs(v[0]), ay = fabs(v[1]), az = fabs(v[2]);
    int cd[3];
    cd[0] = (int)(ax * DCSCALE + .5);
    cd[1] = (int)(ay * DCSCALE + .5);
    cd[2] = (int)(az * DCSCALE + .5);
    if (!(cd[0] | cd[1] | cd[2]))
        return 0;
    if (v[0] < 0)
        dc |= FXNEG;
    if (v[1] < 0)
        dc |= FYNEG;
    if (v[2] < 0)
        dc |= FZNEG;
    int larger;
    if (cd[1] < cd[0]) {
        dc |= (uint32_t)(cd[1] & FMASK) << F1SFT;
        larger = cd[0];
    } else {
        dc |= F1X | (uint32_t)(cd[0] & FMASK) << F1SFT;
        larger = cd[1];
    }
    if (larger < cd[2])
        dc |= (uint32_t)(larger & FMASK) << F2SFT;
    else
        dc |= F2Z | (uint32_t)(cd[2] & FMASK) << F2SFT;
    return (int32)dc;
}

void decodedir(FVECT v, int32 code)
{
    static const int itab[4][3] = {{1, 0, 2}, {0, 1, 2}, {1, 2, 0}, {0, 2, 1}};
    uint32_t dc = (uint32_t)code;
    if (!dc) {
        v[0] = v[1] = v[2] = 0.;
        return;
    }
    /* F1X and F2Z form the index: 1 means x and y were stored and z is implied, 3 means x and z
       with y implied. */
    const int *ix = itab[(dc >> 3) & 3];
    double a = ((dc >> F1SFT) & FMASK) * DCINV;
    double b = ((dc >> F2SFT) & FMASK) * DCINV;
    double d = 1. - a * a - b * b;
    v[ix[0]] = a;
    v[ix[1]] = b;
    v[ix[2]] = d > 0. ? sqrt(d) : 0.;
    if (dc & FXNEG)
        v[0] = -v[0];
    if (dc & FYNEG)
        v[1] = -v[1];
    if (dc & FZNEG)
        v[2] = -v[2];
}

/* For unit vectors this is the squared chord: 0 when equal, 2 at right angles, 4 when opposite. */
double dir2diff(int32 da, int32 db)
{
    FVECT a, b;
    if (da == db)
        return 0.;
    decodedir(a, da);
    decodedir(b, db);
    return 2. - 2. * fdot(a, b);
}

double fdir2diff(int32 da, const FVECT vb)
{
    FVECT a;
    decodedir(a, da);
    return 2. - 2. * fdot(a, vb);
}

double normalize(FVECT v)
{
    double len, inv, d = fdot(v, v);
    if (d == 0.)
        return 0.;
    /* Near unit length, first-order approximations replace the square root and the division. */
    if (fabs(d - 1.) <= FTINY) {
        len = (d + 1.) * .5;
        inv = 2. - len;
    } else {
        len = sqrt(d);
        inv = 1. / len;
    }
    v[0] *= inv;
    v[1] *= inv;
    v[2] *= inv;
    return len;
}

double fdot(const FVECT a, const FVECT b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

/* The locals let res be the same array as a or b. */
void fcross(FVECT res, const FVECT a, const FVECT b)
{
    double x = a[1] * b[2] - a[2] * b[1];
    double y = a[2] * b[0] - a[0] * b[2];
    double z = a[0] * b[1] - a[1] * b[0];
    res[0] = x;
    res[1] = y;
    res[2] = z;
}

void fvsum(FVECT res, const FVECT a, const FVECT b, double f)
{
    res[0] = a[0] + f * b[0];
    res[1] = a[1] + f * b[1];
    res[2] = a[2] + f * b[2];
}

double dist2(const FVECT a, const FVECT b)
{
    double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

/* By the law of cosines d is twice the dot product of p - a and b - a. a and b must differ, since
   d2 divides. */
double dist2line(const FVECT p, const FVECT a, const FVECT b)
{
    double d1 = dist2(p, a), d2 = dist2(b, a), d3 = dist2(p, b);
    double d = d2 + d1 - d3;
    return d1 - d * d / (4. * d2);
}

double dist2lseg(const FVECT p, const FVECT a, const FVECT b)
{
    double d1 = dist2(p, a), d2 = dist2(b, a), d3 = dist2(p, b);
    /* The perpendicular from p misses the segment, so the nearer end counts: d1 = 10, d2 = 4, d3 =
       2 gives 2. */
    if (d2 < fabs(d1 - d3))
        return d1 < d3 ? d1 : d3;
    double d = d2 + d1 - d3;
    return d1 - d * d / (4. * d2);
}

/* d0 and d1 must be unit vectors, so that t holds distances along them. Nearly parallel lines
   return 0 with both distances zero. */
int closestapproach(double t[2], const FVECT p0, const FVECT d0,
                    const FVECT p1, const FVECT d1)
{
    double c = fdot(d0, d1);
    double denom = 1. - c * c;
    if (denom <= FTINY) {
        t[0] = t[1] = 0.;
        return 0;
    }
    FVECT dp = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};
    double o = fdot(d1, dp);
    t[0] = (c * o - fdot(d0, dp)) / denom;
    t[1] = t[0] * c + o;
    return 1;
}

int getperpendicular(FVECT vp, const FVECT v, int randomize)
{
    static const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                    {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    FVECT s = {0., 0., 0.};
    const int *ord = perms[0];
    if (randomize) {
        for (int i = 0; i < 3; i++)
            s[i] = .5 - drand48();
        int k = (int)(drand48() * 6.);
        ord = perms[k > 5 ? 5 : k];
    }
    int i;
    /* A unit vector has a component below 0.6 in size, since three of 0.6 would give 3 * 0.36 =
       1.08. Crossing with that axis cannot vanish. */
    for (i = 3; i--;)
        if (v[ord[i]] > -.6 && v[ord[i]] < .6)
            break;
    if (i < 0)
        return 0;
    s[ord[i]] = 1.;
    fcross(vp, s, v);
    return normalize(vp) > 0.;
}

/* Rodrigues' rotation, right-handed about a unit axis: x turned by pi/2 about z becomes y. res may
   be v. */
void spinvector(FVECT res, const FVECT v, const FVECT axis, double theta)
{
    if (theta == 0.) {
        if (res != v)
            memcpy(res, v, sizeof(FVECT));
        return;
    }
    double cs = cos(theta), sn = sin(theta), d = fdot(axis, v) * (1. - cs);
    FVECT ax;
    fcross(ax, axis, v);
    for (int i = 0; i < 3; i++)
        res[i] = v[i] * cs + ax[i] * sn + axis[i] * d;
}

/* Turns v towards target, keeping its length. res may be v but not target, which is read after res
   is filled. A return of 0 means no turn was made. */
double geodesic(FVECT res, const FVECT v, const FVECT target, double t,
                int type)
{
    FVECT u, w;
    if (res != v)
        memcpy(res, v, sizeof(FVECT));
    if (t == 0.)
        return sqrt(fdot(v, v));
    memcpy(u, res, sizeof(FVECT));
    double len = normalize(u);
    if (len <= 0.)
        return 0.;
    memcpy(w, target, sizeof(FVECT));
    if (normalize(w) <= 0.)
        return 0.;
    double k = fdot(u, w);
    if (k >= NEARONE) {
        if (type != GEOD_REL)
            return 0.;
        for (int i = 0; i < 3; i++)
            res[i] = len * u[i];
        return len;
    }
    /* Opposite vectors define no single plane to turn in. */
    if (k <= -NEARONE)
        return 0.;
    if (type == GEOD_REL)
        t *= acos(k);
    else if (type == GEOD_ABS)
        t /= len;
    double ct = cos(t), st = sin(t) / sqrt(1. - k * k);
    for (int i = 0; i < 3; i++)
        res[i] = len * (ct * u[i] + st * (w[i] - k * u[i]));
    return len;
}

/* Rounding can carry a dot product just past 1, where acos would return NaN. */
double Acos(double x)
{
    if (x <= -NEARONE)
        return M_PI;
    if (x >= NEARONE)
        return 0.;
    return acos(x);
}

double Asin(double x)
{
    if (x <= -NEARONE)
        return -M_PI / 2.;
    if (x >= NEARONE)
        return M_PI / 2.;
    return asin(x);
}

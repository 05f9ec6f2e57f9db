/* 32-bit unit-direction codes and small operations on 3-vectors. */
#ifndef BV_DIRCODE_H
#define BV_DIRCODE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Supplies a vector type of three doubles, a packed 32-bit code for unit directions with
   conversion both ways, and helpers for angles, distances and rotations; functions that produce a
   vector write it to an array the caller provides as the first argument. */
typedef double FVECT[3];
typedef int32_t int32;

/* geodesic() step kinds */
#define GEOD_RAD 0
/* The step is an arc length, divided by the length of v to get radians. */
#define GEOD_ABS 1
/* The step is a fraction of the angle to the target: 0.5 stops halfway. */
#define GEOD_REL 2

int32 encodedir(const FVECT v);
void decodedir(FVECT v, int32 code);
double dir2diff(int32 da, int32 db);
double fdir2diff(int32 da, const FVECT vb);

double normalize(FVECT v);
double fdot(const FVECT a, const FVECT b);
void fcross(FVECT res, const FVECT a, const FVECT b);
void fvsum(FVECT res, const FVECT a, const FVECT b, double f);
double dist2(const FVECT a, const FVECT b);
double dist2line(const FVECT p, const FVECT a, const FVECT b);
double dist2lseg(const FVECT p, const FVECT a, const FVECT b);
int closestapproach(double t[2], const FVECT p0, const FVECT d0,
                    const FVECT p1, const FVECT d1);
int getperpendicular(FVECT vp, const FVECT v, int randomize);
void spinvector(FVECT res, const FVECT v, const FVECT axis, double theta);
double geodesic(FVECT res, const FVECT v, const FVECT target, double t,
                int type);
double Acos(double x);
double Asin(double x);

#ifdef __cplusplus
}
#endif
#endif

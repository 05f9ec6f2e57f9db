/* False colour: purple through blue, cyan, green, brown and red to yellow. */
#include "falsecolor.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

/* Turns encoded brightness into RGB bytes through two lookups: levelMap gives a level from 0 to
   255 for each brightness in a range, and the scale gives the colour of that level. A state starts
   in fcInit without a map, and one of the fixed or histogram-based mapping functions must succeed
   before fcMapPixels will accept it. The histogram functions only choose the luminance limits and
   leave the building of the map to the fixed ones. Each state owns its levelMap but merely points
   to its scale. */
const uint8_t fcDefaultScale[256][3] = {
    {111, 8, 132}, {106, 8, 134}, {102, 7, 136}, {97, 6, 138},
    {92, 6, 140}, {88, 6, 142}, {83, 5, 144}, {78, 4, 146},
    {74, 4, 148}, {69, 4, 150}, {64, 3, 152}, {59, 2, 154},
    {55, 2, 156}, {50, 2, 158}, {45, 1, 160}, {41, 0, 162},
    {36, 0, 164}, {34, 2, 165}, {32, 4, 166}, {29, 6, 167},
    {27, 8, 168}, {25, 10, 169}, {22, 12, 170}, {20, 14, 171},
    {18, 16, 172}, {16, 17, 174}, {14, 19, 175}, {11, 21, 176},
    {9, 23, 177}, {7, 25, 178}, {4, 27, 179}, {2, 29, 180},
    {0, 31, 181}, {0, 35, 181}, {0, 39, 182}, {0, 43, 182},
    {0, 48, 182}, {0, 52, 183}, {0, 56, 183}, {0, 60, 184},
    {0, 64, 184}, {1, 68, 184}, {1, 72, 185}, {1, 76, 185},
    {1, 80, 186}, {1, 85, 186}, {1, 89, 186}, {1, 93, 187},
    {1, 97, 187}, {1, 101, 186}, {2, 104, 186}, {2, 108, 185},
    {2, 111, 185}, {3, 115, 184}, {3, 118, 184}, {4, 122, 183},
    {4, 126, 182}, {4, 129, 182}, {5, 133, 181}, {5, 136, 181},
    {6, 140, 180}, {6, 143, 180}, {6, 147, 179}, {7, 150, 179},
    {7, 154, 178}, {7, 155, 174}, {8, 157, 170}, {8, 158, 165},
    {8, 160, 161}, {9, 161, 157}, {9, 162, 153}, {10, 164, 149},
    {10, 165, 144}, {10, 166, 140}, {11, 168, 136}, {11, 169, 132},
    {12, 170, 128}, {12, 172, 124}, {12, 173, 119}, {13, 175, 115},
    {13, 176, 111}, {14, 175, 108}, {16, 175, 104}, {18, 174, 100},
    {19, 174, 97}, {20, 173, 94}, {22, 172, 90}, {24, 172, 86},
    {25, 171, 83}, {26, 170, 80}, {28, 170, 76}, {30, 169, 72},
    {31, 168, 69}, {32, 168, 66}, {34, 167, 62}, {36, 167, 58},
    {37, 166, 55}, {40, 164, 56}, {44, 163, 57}, {47, 161, 58},
    {51, 159, 58}, {54, 158, 59}, {58, 156, 60}, {61, 154, 61},
    {64, 152, 62}, {68, 151, 63}, {71, 149, 64}, {75, 147, 65},
    {78, 146, 66}, {82, 144, 66}, {85, 142, 67}, {89, 141, 68},
    {92, 139, 69}, {95, 137, 70}, {98, 135, 70}, {100, 133, 71},
    {103, 130, 72}, {106, 128, 72}, {109, 126, 73}, {112, 124, 74},
    {114, 122, 74}, {117, 120, 75}, {120, 118, 76}, {123, 116, 77},
    {126, 114, 77}, {129, 111, 78}, {131, 109, 79}, {134, 107, 79},
    {137, 105, 80}, {138, 103, 79}, {138, 102, 79}, {139, 100, 78},
    {140, 99, 77}, {141, 97, 77}, {142, 96, 76}, {142, 94, 75},
    {143, 92, 74}, {144, 91, 74}, {144, 89, 73}, {145, 88, 72},
    {146, 86, 72}, {147, 85, 71}, {148, 83, 70}, {148, 82, 70},
    {149, 80, 69}, {149, 78, 68}, {150, 77, 67}, {150, 75, 66},
    {150, 73, 65}, {151, 72, 64}, {151, 70, 63}, {152, 68, 62},
    {152, 66, 61}, {152, 65, 60}, {153, 63, 59}, {153, 61, 58},
    {154, 60, 57}, {154, 58, 56}, {154, 56, 55}, {155, 55, 54},
    {155, 53, 53}, {155, 52, 52}, {156, 50, 51}, {156, 48, 50},
    {156, 47, 49}, {157, 46, 48}, {157, 44, 47}, {158, 42, 46},
    {158, 41, 45}, {158, 40, 44}, {159, 38, 43}, {159, 36, 42},
    {160, 35, 41}, {160, 34, 40}, {160, 32, 39}, {161, 30, 38},
    {161, 29, 37}, {162, 27, 36}, {164, 26, 35}, {166, 24, 34},
    {167, 22, 33}, {168, 21, 32}, {170, 19, 31}, {172, 18, 30},
    {173, 16, 29}, {174, 14, 28}, {176, 13, 27}, {178, 11, 26},
    {179, 10, 25}, {180, 8, 24}, {182, 6, 23}, {184, 5, 22},
    {185, 3, 21}, {187, 4, 20}, {190, 5, 20}, {192, 6, 19},
    {195, 7, 18}, {197, 8, 18}, {200, 9, 17}, {202, 10, 17},
    {204, 12, 16}, {207, 13, 15}, {209, 14, 15}, {212, 15, 14},
    {214, 16, 14}, {217, 17, 13}, {219, 18, 12}, {222, 19, 12},
    {224, 20, 11}, {226, 25, 10}, {227, 30, 10}, {228, 35, 9},
    {230, 40, 8}, {232, 46, 8}, {233, 51, 7}, {234, 56, 6},
    {236, 61, 6}, {238, 66, 5}, {239, 71, 4}, {240, 76, 3},
    {242, 82, 3}, {244, 87, 2}, {245, 92, 1}, {246, 97, 1},
    {248, 102, 0}, {248, 107, 1}, {249, 113, 2}, {249, 118, 2},
    {250, 123, 3}, {250, 129, 4}, {251, 134, 5}, {251, 139, 6},
    {252, 144, 6}, {252, 150, 7}, {252, 155, 8}, {253, 160, 9},
    {253, 166, 10}, {254, 171, 11}, {254, 176, 11}, {255, 182, 12},
    {255, 187, 13}, {255, 191, 15}, {255, 196, 17}, {255, 200, 18},
    {255, 204, 20}, {255, 209, 22}, {255, 213, 24}, {255, 217, 26},
    {254, 222, 27}, {254, 226, 29}, {254, 230, 31}, {254, 235, 33},
    {254, 239, 35}, {254, 243, 36}, {254, 248, 38}, {254, 252, 40},
};

/* The scale is kept by pointer, so a caller's table of 256 entries must outlive the state and its
   duplicates. NULL selects the default table. The result is released with fcDone. */
FalseColorState *fcInit(const uint8_t (*scale)[3])
{
    FalseColorState *fcs = calloc(1, sizeof *fcs);
    if (fcs == NULL)
        return NULL;
    /* A minimum above the maximum marks an empty range; calloc has already left levelMap null. */
    fcs->mapMin = 10;
    fcs->mapMax = -10;
    fcs->scale = scale != NULL ? scale : fcDefaultScale;
    return fcs;
}

/* Clearing the pointer matters because a null levelMap is how the other functions recognise a
   state without a map. */
static void dropMap(FalseColorState *fcs)
{
    free(fcs->levelMap);
    fcs->levelMap = NULL;
}

/* Sets the range and allocates its map; 0, or the error. */
static int newMap(FalseColorState *fcs, double Lmin, double Lmax)
{
    /* The old map goes first, so after a failure here the state has no map rather than one that
       disagrees with the new range. */
    dropMap(fcs);
    fcs->mapMin = tmCvLuminance(Lmin);
    fcs->mapMax = tmCvLuminance(Lmax);
    if (fcs->mapMax <= fcs->mapMin)
        return TM_E_ILLEGAL;
    /* One byte for each brightness step, with both ends included. */
    fcs->levelMap = malloc((size_t)(fcs->mapMax - fcs->mapMin + 1));
    return fcs->levelMap != NULL ? TM_E_OK : TM_E_NOMEM;
}

/* Maps the range from Lmax / 256 to Lmax so that the level is proportional to luminance. Arguments
   refused by the first test leave an existing map untouched. */
int fcFixedLinear(FalseColorState *fcs, double Lmax)
{
    /* Written as a negated comparison so that NaN is refused too. */
    if (fcs == NULL || !(Lmax > FC_MINLUM) || isinf(Lmax))
        return TM_E_ILLEGAL;
    int err = newMap(fcs, Lmax / 256., Lmax);
    if (err)
        return err;
    /* Brightness is treated as 256 times the natural log of luminance, so exp undoes it. The top
       step gives 255.999, cut to 255; 256 steps lower gives 255.999 * 0.3679, cut to 94. */
    for (int b = fcs->mapMin; b <= fcs->mapMax; b++)
        fcs->levelMap[b - fcs->mapMin] =
            (uint8_t)(255.999 * exp((b - fcs->mapMax) / 256.));
    return TM_E_OK;
}

/* Spreads the levels evenly over the encoded range, so equal luminance ratios get about equal
   numbers of levels. */
int fcFixedLog(FalseColorState *fcs, double Lmin, double Lmax)
{
    if (fcs == NULL || !(Lmin > FC_MINLUM) || !(Lmin < Lmax) || isinf(Lmax))
        return TM_E_ILLEGAL;
    int err = newMap(fcs, Lmin, Lmax);
    if (err)
        return err;
    int n = fcs->mapMax - fcs->mapMin;
    for (int i = 0; i <= n; i++)
        fcs->levelMap[i] = (uint8_t)(256 * i / (n + 1));
    return TM_E_OK;
}

/* Staying below 50 percent keeps the two clipped ends from covering the whole histogram. NaN fails
   the comparisons. */
static int histoArgs(const FalseColorState *fcs, const TMstruct *tms, double pctil)
{
    return fcs != NULL && tms != NULL && tms->histogram != NULL && pctil >= 0 &&
           pctil < 50;
}

/* Sums in 64 bits so that large bin counts do not overflow the total. */
static int64_t histoTotal(const TMstruct *tms, int n)
{
    int64_t N = 0;
    for (int i = 0; i < n; i++)
        N += tms->histogram[i];
    return N;
}

/* Takes Lmax from the histogram after skipping pctil percent of the samples at the bright end. */
int fcLinearMapping(FalseColorState *fcs, const TMstruct *tms, double pctil)
{
    if (!histoArgs(fcs, tms, pctil))
        return TM_E_ILLEGAL;
    const int n = HISTI(tms->histMax) + 1 - HISTI(tms->histMin);
    /* Exact for whole percentages below 2^46 samples, as the integer form was. */
    int64_t k = (int64_t)((double)histoTotal(tms, n) * pctil / 100.);
    int i;
    /* k is the number of samples still to skip, and the bin that takes it below zero sets the
       limit. Bins {5, 3, 2} at 20 percent start with k = 2: the last bin leaves 0, the middle one
       gives -3, so i = 1. At 0 percent the brightest occupied bin is chosen. */
    for (i = n; i-- > 0;)
        if ((k -= tms->histogram[i]) < 0)
            break;
    /* Reached with -1 when the histogram is empty, or with 0 when the limit falls in the lowest
       bin. */
    if (i <= 0)
        return TM_E_TMFAIL;
    return fcFixedLinear(fcs, exp(HISTV(HISTI(tms->histMin) + i) / 256.));
}

/* Clips the same share of samples at both ends and maps what remains logarithmically. */
int fcLogMapping(FalseColorState *fcs, const TMstruct *tms, double pctil)
{
    if (!histoArgs(fcs, tms, pctil))
        return TM_E_ILLEGAL;
    const int n = HISTI(tms->histMax) + 1 - HISTI(tms->histMin);
    const int orig = HISTI(tms->histMin);
    const int64_t k0 = (int64_t)((double)histoTotal(tms, n) * pctil * 0.01);
    int64_t k = k0;
    int lo, hi;
    for (lo = 0; lo < n; lo++)
        if ((k -= tms->histogram[lo]) < 0)
            break;
    /* The upper scan starts again with the full quota. */
    k = k0;
    for (hi = n; hi-- > 0;)
        if ((k -= tms->histogram[hi]) < 0)
            break;
    /* Both limits can land in one bin, leaving no range: {1, 8, 1} at 10 percent skips one sample
       at each end and stops at the middle bin twice. */
    if (lo >= n || hi < 0 || HISTV(orig + lo) >= HISTV(orig + hi))
        return TM_E_TMFAIL;
    return fcFixedLog(fcs, exp(HISTV(orig + lo) / 256.), exp(HISTV(orig + hi) / 256.));
}

/* Writes three bytes for each brightness, so ps needs room for 3 * len. */
int fcMapPixels(const FalseColorState *fcs, uint8_t *ps, const TMBrightness *ls,
                int len)
{
    if (fcs == NULL || fcs->levelMap == NULL || fcs->scale == NULL ||
        ps == NULL || ls == NULL || len < 0)
        return TM_E_ILLEGAL;
    for (int i = 0; i < len; i++) {
        int b = ls[i];
        /* Values outside the range take the end colours, which also keeps the levelMap index
           within its allocation. */
        int ix = b < fcs->mapMin ? 0 : b > fcs->mapMax ? 255
                                                        : fcs->levelMap[b - fcs->mapMin];
        memcpy(ps + 3 * i, fcs->scale[ix], 3);
    }
    return TM_E_OK;
}

/* Returns -1 without a map, 1 for a logarithmic one and 0 otherwise. The middle entry tells them
   apart: it is near 127 in a logarithmic map but about 16 in a linear one, where half the log
   range is a factor of 16. The tolerance is one level. */
int fcIsLogMap(const FalseColorState *fcs)
{
    if (fcs == NULL || fcs->levelMap == NULL)
        return -1;
    int n = fcs->mapMax - fcs->mapMin, h = n / 2;
    return abs(fcs->levelMap[h] - 256 * h / (n + 1)) <= 1;
}

/* Copies the map but shares the scale pointer. If only the map's allocation fails, the result is a
   valid state with no map, so a non-null return does not prove that one was copied. */
FalseColorState *fcDup(const FalseColorState *fcs)
{
    if (fcs == NULL)
        return NULL;
    FalseColorState *d = fcInit(fcs->scale);
    if (d == NULL || fcs->levelMap == NULL)
        return d;
    size_t n = (size_t)(fcs->mapMax - fcs->mapMin + 1);
    d->levelMap = malloc(n);
    if (d->levelMap != NULL) {
        memcpy(d->levelMap, fcs->levelMap, n);
        d->mapMin = fcs->mapMin;
        d->mapMax = fcs->mapMax;
    }
    return d;
}

/* Leaves the scale alone, since the state does not own it. */
void fcDone(FalseColorState *fcs)
{
    if (fcs == NULL)
        return;
    free(fcs->levelMap);
    free(fcs);
}

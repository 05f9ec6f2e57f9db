// Red-eye detection and removal: red seeds, a bounded flood of red pixels
// around each, a pupil test that wants a compact red core ringed by eye
// white, and desaturation of what passes, inside the record's rectangles.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dmessage.h"
#include "pdispimg.h"
#include "predeye.h"
#include "quorvex.h"

enum { MAX_REDEYE_VALUES = 100 };

static const uchar* pixel(const _ImgStruct* im, int x, int y)
{
    return im->img + (ptrdiff_t)y * im->rowsize + (ptrdiff_t)x * 3;
}

static bool isRGB8(const _ImgStruct* im)
{
    return im && im->img && im->csp && im->xres > 0 && im->yres > 0 &&
           PmatchColorSpace(im->csp, &ICS_sRGB, PICMptype);
}

bool isRedEye(const unsigned char* p)
{
    return p[0] >= 110 && 3 * p[0] >= 4 * (p[1] + p[2]);
}

bool inRedEye(const unsigned char* p)
{
    return p[0] >= 230 || (p[0] >= 60 && p[0] >= p[1] + p[2]);
}

static bool ratioNearOne(float a, float b)
{
    const float q = a / b;
    return q >= 0.75f && q <= 1.33f;
}

// For each green level, the range of red (or blue) levels whose ratio to
// it passes, worked out once with the single-precision test itself: the
// search asks for every pixel around every candidate pupil.
struct WhiteRange {
    uchar lo[256], hi[256];
    WhiteRange()
    {
        for (int g = 0; g < 256; g++) {
            lo[g] = 255;
            hi[g] = 0;
            for (int v = 255; v >= 60 && g >= 60; v--)
                if (ratioNearOne((float)v, (float)g))
                    lo[g] = (uchar)v;
            for (int v = 60; v < 256 && g >= 60; v++)
                if (ratioNearOne((float)v, (float)g))
                    hi[g] = (uchar)v;
        }
    }
};

bool inEyeWhite(const unsigned char* p)
{
    static const WhiteRange range;
    const int g = p[1];
    return p[0] >= 60 && g >= 60 && p[2] >= 60 && p[0] >= range.lo[g] && p[0] <= range.hi[g] &&
           p[2] >= range.lo[g] && p[2] <= range.hi[g];
}

// ------------------------------------------------------------------ flood

// One pending call of the depth-first flood: its pixel, the depth it was
// given, and which of its four neighbours it tries next.
struct FloodCall {
    int x, y, depth, turn;
};

static bool floodMember(ABitMap2* map, const _ImgStruct* img, int x, int y, int depth)
{
    if (depth <= 0 || x < 0 || y < 0 || x >= img->xres || y >= img->yres ||
        map->Check(x, y) || !inRedEye(pixel(img, x, y)))
        return false;
    map->Set(x, y);
    return true;
}

// The recursion of the plain flood unrolled on a stack of its pending
// calls, so that deep floods visit the same pixels in the same order
// without using the thread's stack.
int floodRedEye(ABitMap2* map, const _ImgStruct* img, int x, int y, int depth)
{
    static const int dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
    if (!map || !isRGB8(img) || map->Width() != img->xres || map->Height() != img->yres ||
        !floodMember(map, img, x, y, depth))
        return 0;
    int marked = 1;
    // Kept between floods: a search floods from many seeds.
    static thread_local std::vector<FloodCall> calls;
    calls.clear();
    calls.push_back({x, y, depth, 0});
    while (!calls.empty()) {
        FloodCall& c = calls.back();
        if (c.turn == 4) {
            calls.pop_back();
            continue;
        }
        const int nx = c.x + dx[c.turn], ny = c.y + dy[c.turn], nd = c.depth - 1;
        c.turn++;
        if (floodMember(map, img, nx, ny, nd)) {
            marked++;
            calls.push_back({nx, ny, nd, 0});
        }
    }
    return marked;
}

// ------------------------------------------------------------ pupil test

// Where the pupil test starts: the centre of the strongly red pixels of the
// flood; false when they are fewer than a tenth of it.
static bool redCentre(const ABitMap2& map, const _ImgStruct* img, int* cx, int* cy,
                      int64_t* total)
{
    int64_t n = 0, sx = 0, sy = 0, t = 0;
    for (int x = 0, y = 0; map.Find(&x, &y, true); x++) {
        t++;
        if (isRedEye(pixel(img, x, y))) {
            n++;
            sx += x;
            sy += y;
        }
    }
    *total = t;
    if (t >= 10 * n)
        return false;
    *cx = (int)(sx / n);
    *cy = (int)(sy / n);
    return true;
}

static void trimToDisc(ABitMap2* map, int cx, int cy, int64_t radius)
{
    for (int x = 0, y = 0; map->Find(&x, &y, true); x++) {
        const int64_t ex = x - cx, ey = y - cy;
        if (ex * ex + ey * ey > radius * radius)
            map->Reset(x, y);
    }
}

// Eye-white pixels of a searched picture in any box, from a table of
// running sums made once: a red region without white around it is then
// turned down at every seed without scanning its surroundings.
class EyeWhiteCounts {
public:
    explicit EyeWhiteCounts(const _ImgStruct* im) : img(im) {}
    // In columns x0..x1 and rows y0..y1, both ends included.
    int64_t InBox(int x0, int y0, int x1, int y1)
    {
        if (sums.empty() && !Make())
            return INT64_MAX;
        const size_t w = (size_t)img->xres + 1;
        return sums[(y1 + 1) * w + x1 + 1] - sums[y0 * w + x1 + 1] - sums[(y1 + 1) * w + x0] +
               sums[y0 * w + x0];
    }

private:
    bool Make()
    {
        const size_t w = (size_t)img->xres + 1;
        sums.assign(w * ((size_t)img->yres + 1), 0);
        for (int y = 0; y < img->yres; y++) {
            int64_t row = 0;
            for (int x = 0; x < img->xres; x++) {
                row += inEyeWhite(pixel(img, x, y));
                sums[(y + 1) * w + x + 1] = sums[y * w + x + 1] + row;
            }
        }
        return true;
    }
    const _ImgStruct* img;
    std::vector<int64_t> sums;
};

// The pupil test's last check, that an eye surrounds the red: at least need
// eye-white pixels within reach of the centre and outside the map.
static bool eyeWhiteAround(const ABitMap2& map, const _ImgStruct* img, int cx, int cy,
                           int64_t reach, int64_t need, EyeWhiteCounts* counts)
{
    const int y0 = (int)std::max<int64_t>(0, cy - reach);
    const int y1 = (int)std::min<int64_t>(img->yres - 1, cy + reach);
    const int x0 = (int)std::max<int64_t>(0, cx - reach);
    const int x1 = (int)std::min<int64_t>(img->xres - 1, cx + reach);
    if (y0 > y1 || x0 > x1)
        return need <= 0;
    if (counts && counts->InBox(x0, y0, x1, y1) < need)
        return false; // not even the whole box has enough
    int64_t count = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            const int64_t ex = x - cx, ey = y - cy;
            if (ex * ex + ey * ey <= reach * reach && !map.Check(x, y) &&
                inEyeWhite(pixel(img, x, y)))
                count++;
        }
    return count >= need;
}

// Expand by radius 1: each set bit's four neighbours join.
static void dilateCross(ABitMap2* map)
{
    const ABitMap2 orig(*map);
    for (int x = 0, y = 0; orig.Find(&x, &y, true); x++) {
        map->Set(x + 1, y);
        map->Set(x - 1, y);
        map->Set(x, y + 1);
        map->Set(x, y - 1);
    }
}

static bool pupilTest(ABitMap2* map, const _ImgStruct* img, EyeWhiteCounts* counts)
{
    if (!map || !isRGB8(img) || map->Width() != img->xres || map->Height() != img->yres)
        return false;
    int cx, cy;
    int64_t total;
    if (!redCentre(*map, img, &cx, &cy, &total))
        return false;
    trimToDisc(map, cx, cy, (int64_t)(1.4 * std::sqrt(total / 3.14) + 1.5));
    dilateCross(map);
    const int64_t t2 = map->SumTotal(true);
    if (t2 == 0)
        return false;
    const int64_t r = (int64_t)(std::sqrt(t2 / 3.14) + 0.5);
    return eyeWhiteAround(*map, img, cx, cy, 5 * r, t2 / 4, counts);
}

bool goodPupil(ABitMap2* map, const _ImgStruct* img)
{
    return pupilTest(map, img, nullptr);
}

// ---------------------------------------------------------------- search

// Cost of one seed in work units: clearing the candidate map, the flood,
// and for a pupil test the passes over the map and the eye-white disc
// (about 80 times the flood, within the picture).
static int64_t seedCost(int64_t flooded, bool tested, int64_t mapPixels)
{
    const int64_t test = mapPixels / 8 + std::min(mapPixels, 80 * flooded);
    return mapPixels / 64 + flooded + 1 + (tested ? test : 0);
}

int PfindRedEye(ABitMap2* map, const _ImgStruct* img, long long budget)
{
    if (!map)
        return -1;
    if (!isRGB8(img) || !map->NewBitMap(img->xres, img->yres, false)) {
        map->NewBitMap(0, 0, false);
        return -1;
    }
    const int w = img->xres, h = img->yres;
    const int64_t s = std::max<int64_t>(2, (int64_t)std::max(w, h) * 3 / 100);
    const int step = (int)(s / 2);
    const int64_t mapPixels = (int64_t)w * h;
    ABitMap2 cand;
    EyeWhiteCounts counts(img);
    int64_t spent = 0;
    for (int y = 0; y < h; y += step)
        for (int x = 0; x < w; x += step) {
            if (map->Check(x, y) || !isRedEye(pixel(img, x, y)))
                continue;
            if (cand.Width() == w)
                cand.ClearBitMap(false);
            else if (!cand.NewBitMap(w, h, false))
                return -1;
            const int64_t n = floodRedEye(&cand, img, x, y, std::min(w, h));
            const bool big = n >= s * s;
            if (big && pupilTest(&cand, img, &counts) && cand.Check(x, y))
                *map |= cand;
            spent += seedCost(n, big, mapPixels);
            if (spent > budget) {
                map->ClearBitMap(false);
                return -1;
            }
        }
    return (int)map->SumTotal(true);
}

// --------------------------------------------------------------- removal

static int pupilNeighbours(const ABitMap2& map, int x, int y)
{
    return map.Check(x + 1, y) + map.Check(x - 1, y) + map.Check(x, y + 1) +
           map.Check(x, y - 1);
}

// Interior pupil pixels go grey at their smaller channel; edge pixels keep
// part of their colour.
static void desaturate(const ABitMap2& map, _ImgStruct* view)
{
    for (int x = 0, y = 0; map.Find(&x, &y, true); x++) {
        uchar* p = view->img + (ptrdiff_t)y * view->rowsize + (ptrdiff_t)x * 3;
        const int d = 1 + pupilNeighbours(map, x, y);
        const int m = std::min(p[1], p[2]);
        uchar* larger = p[1] > p[2] ? p + 1 : p + 2;
        p[0] = (uchar)(((5 - d) * p[0] + d * m) / 5);
        *larger = (uchar)(((5 - d) * *larger + d * m) / 5);
    }
}

bool PDisplayList::RemoveRedEye(const int* rect4)
{
    _ImgRect r;
    if (!dimg || !c_img.img || !LocalRect(&r, rect4))
        return false;
    const int64_t viewArea =
        (int64_t)dimg->orientation.owidth * (int64_t)dimg->orientation.oheight;
    const int64_t rectArea = (int64_t)(r.xright - r.xleft) * (r.ybottom - r.ytop);
    _ImgStruct view = {0, 0, nullptr, 0, nullptr, nullptr};
    ABitMap2 pupils;
    int found = -1;
    if (viewArea >= 25 * rectArea && PlinkSubimage(&view, &c_img, &r))
        found = PfindRedEye(&pupils, &view);
    if (found < 0 && isRGB8(&c_img)) {
        dmessage(DMCwarning, "Region too large for red-eye removal", __FILE__, __LINE__);
    } else if (found > 0) {
        desaturate(pupils, &view);
        FreeFile();
    }
    PfreeImage(&view);
    return found > 0;
}

bool PDisplayList::RemoveRedEye(const DBRecord* rec)
{
    if (!dimg)
        return false;
    const DBRecord& own = dimg->rec;
    const DBField& field = PDBgetField(rec ? *rec : own, PDBFredeye);
    const int n = std::min(field.GetNV(), (int)MAX_REDEYE_VALUES);
    const int k = rec && rec != &own ? PDBgetField(own, PDBFredeye).GetNV() : 0;
    if (k >= n)
        return false;
    if ((n - k) % 4 != 0) {
        dmessage(DMCwarning, "Bad red-eye parameter count", __FILE__, __LINE__);
        return false;
    }
    bool changed = false;
    for (int i = k; i + 4 <= n; i += 4) {
        int v[4];
        for (int j = 0; j < 4; j++)
            v[j] = field.GetInt(i + j);
        changed = RemoveRedEye(v) || changed;
    }
    return changed;
}

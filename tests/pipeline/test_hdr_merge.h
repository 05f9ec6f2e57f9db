// Merge accuracy against the rendered scene: the pixels the exposures
// record, and the relative luminance errors of a merged image.
#ifndef BV_TEST_HDR_MERGE_H
#define BV_TEST_HDR_MERGE_H

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "phdrimg.h"
#include "test_hdr_scene.h"

namespace hdrtest {

// Pixels that some exposure records within its usable levels.
inline std::function<bool(int, int)> recordedBy(const PHDImageMaker* mk)
{
    return [mk](int x, int y) {
        for (int k = 0; k < mk->GetNI(); k++)
            if (mk->Inp(k)->Usable(x, y))
                return true;
        return false;
    };
}

inline double luminance(const float* p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; }

struct ErrorStats {
    double median = 1, p99 = 1;
    size_t n = 0;
};

inline ErrorStats summarize(std::vector<double> e)
{
    ErrorStats s;
    s.n = e.size();
    if (e.empty())
        return s;
    std::sort(e.begin(), e.end());
    s.median = e[e.size() / 2];
    s.p99 = e[std::min(e.size() - 1, e.size() * 99 / 100)];
    return s;
}

// Relative luminance error of hdr times scale against truth(x, y), over the
// pixels keep accepts.
inline ErrorStats luminanceErrors(const _ImgStruct& hdr, double scale,
                                  const std::function<double(int, int)>& truth,
                                  const std::function<bool(int, int)>& keep)
{
    std::vector<double> e;
    for (int y = 0; y < hdr.yres; y++) {
        const float* p = reinterpret_cast<const float*>(hdr.img + ptrdiff_t(y) * hdr.rowsize);
        for (int x = 0; x < hdr.xres; x++, p += 3) {
            if (!keep(x, y))
                continue;
            e.push_back(std::fabs(luminance(p) * scale / truth(x, y) - 1));
        }
    }
    return summarize(e);
}

inline ErrorStats luminanceErrors(const _ImgStruct& hdr, double scale, const Scene& scene,
                                  const std::function<bool(int, int)>& keep)
{
    auto truth = [&scene](int x, int y) {
        return luminance(&scene.rgb[(size_t(y) * scene.w + x) * 3]);
    };
    return luminanceErrors(hdr, scale, truth, keep);
}

} // namespace hdrtest

#endif

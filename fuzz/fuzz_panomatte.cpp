// fuzz-link: bv_gui_viewer
// The panorama canvas treatments on canvases of 1 x 1 to 64 x 64, 8-bit
// and float, with the coverage and the pixels taken from the input.
//
// Input: width - 1 and height - 1 (each mod 64), a flags byte (bit 0
// float canvas, bit 1 plain fill, bits 2-4 the matte index 0 to 7, bit 5
// border inset), the corner radius (mod 64), then the coverage bits in
// raster order and the pixel bytes (zeros past the end).
//
// Must hold: no crash or sanitizer report; trimming only clears coverage;
// covered pixels keep their values; float samples stay finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "abitmap.h"
#include "dmessage.h"
#include "panomatte.h"
#include "pimage.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t Next() { return at < size ? data[at++] : 0; }
};

bool sameCoverageOrLess(const ABitMap2& now, const ABitMap2& before)
{
    for (int y = 0; y < now.Height(); y++)
        for (int x = 0; x < now.Width(); x++)
            if (now.Check(x, y) && !before.Check(x, y))
                return false;
    return true;
}

void fillPixels(_ImgStruct* im, Reader* in, bool isFloat)
{
    for (int y = 0; y < im->yres; y++) {
        uchar* row = im->img + (ptrdiff_t)y * im->rowsize;
        for (int i = 0; i < im->xres * 3; i++) {
            if (isFloat)
                reinterpret_cast<float*>(row)[i] = in->Next() / 16.0f;
            else
                row[i] = in->Next();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dmessage_class_flags[DMCparameter] = 0;
    Reader in{data, size};
    const int w = in.Next() % 64 + 1, h = in.Next() % 64 + 1;
    const int flags = in.Next();
    const bool isFloat = flags & 1, plain = flags & 2;
    TrimCornerRad = in.Next() % 64;
    ABitMap2 coverage(w, h, false);
    for (int i = 0; i < w * h; i += 8) {
        const uint8_t bits = in.Next();
        for (int k = 0; k < 8 && i + k < w * h; k++)
            if (bits >> k & 1)
                coverage.Set((i + k) % w, (i + k) / w);
    }
    _ImgStruct im = {w, h, isFloat ? &ICS_RGB709 : &ICS_sRGB, 0, nullptr, nullptr};
    if (!PnewImage(&im, 0))
        return 0;
    fillPixels(&im, &in, isFloat);
    const ABitMap2 initial(coverage);
    trimPano(&coverage);
    if (!sameCoverageOrLess(coverage, initial))
        abort();
    const ImgPixel matte = getMatteColor(&im, coverage, (flags >> 2) & 7);
    seedMatteFill(w * 64 + h);
    _ImgStruct before = {w, h, im.csp, 0, nullptr, nullptr};
    PnewImage(&before, 0);
    PcopyImage(&before, &im, 0, 0);
    fillMatte(&im, coverage, matte.val.b, plain);
    const int bpp = ImgPixelSize(im.csp);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uchar* a = im.img + (ptrdiff_t)y * im.rowsize + x * bpp;
            const uchar* b = before.img + (ptrdiff_t)y * before.rowsize + x * bpp;
            if (coverage.Check(x, y) && std::memcmp(a, b, bpp) != 0)
                abort();
            if (isFloat)
                for (int c = 0; c < 3; c++)
                    if (!std::isfinite(reinterpret_cast<const float*>(a)[c]))
                        abort();
        }
    const int inset = flags & 0x20 ? 1 : 0;
    const _ImgRect inner = {inset, w - inset, inset, h - inset};
    addMatteBorder(&im, inner, matte.val.b);
    PfreeImage(&before);
    PfreeImage(&im);
    return 0;
}

// Radiance picture writer.
#include "writerad.h"

#include <cmath>
#include <cstring>

#include "header.h"
#include "radheader.h"
#include "rgbe.h"

// Writes float RGB or XYZ images as Radiance pictures with 4-byte shared-exponent pixels.
// RadWriteImage checks the request, then writes the text header, the resolution line and the rows
// from row 0 on; a reader takes them as one stream, so that order is fixed. Quality 100 or more
// gives flat pixels, anything less goes through fwritescan, and RadSupportedCS names the result by
// the same threshold.
const IWInterface IWInterfaceRad = {"hdr", RadSupportedCS, RadWriteImage, nullptr};

const short RHortab[8] = {6, 7, 5, 4, 2, 3, 1, 0};

namespace {

// Luminance row of the standard Radiance primaries with equal-energy white.
const double kLumR = 0.26510582, kLumG = 0.67010582, kLumB = 0.06478836;

bool isXYZ(const _ImgColorSpace* cs)
{
    return cs->format == IPFxyz;
}

int orientation(const _ImgInfo& info)
{
    // Other values would index outside the table, so they get the standard order. Orientation 6,
    // for example, gives RHortab[5], which is 3.
    if ((info.flags & IIForient) && info.orient >= 1 && info.orient <= 8)
        return RHortab[info.orient - 1];
    return PIXSTANDARD;
}

// RGB colours with negative components are first pulled into range, since the mantissa bytes are
// unsigned; XYZ is stored unclipped. A short write returns false.
bool writeFlatRow(const float* row, int w, bool xyz, COLR* buf, FILE* fp)
{
    for (int x = 0; x < w; x++) {
        COLOR c = {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
        if (!xyz)
            clipgamut(c, kLumR * c[0] + kLumG * c[1] + kLumB * c[2], CGAMUT_LOWER, cblack,
                      cwhite);
        setcolr(buf[x], c[0], c[1], c[2]);
    }
    return fwrite(buf, 4, (size_t)w, fp) == (size_t)w;
}

bool writePixels(const _ImgWriteBuf* wb, FILE* fp)
{
    const bool xyz = isXYZ(wb->csp);
    COLR* flat = nullptr;
    // A null flat selects fwritescan, so a failed buffer request ends up there too.
    if ((wb->info.flags & IIFquality) && wb->info.quality >= 100)
        flat = reinterpret_cast<COLR*>(tempbuffer(4u * (unsigned)wb->xres));
    for (int y = 0; y < wb->yres; y++) {
        const float* row =
            reinterpret_cast<const float*>(wb->img + (ptrdiff_t)y * wb->rowsize);
        bool ok = flat ? writeFlatRow(row, wb->xres, xyz, flat, fp)
                       : fwritescan(reinterpret_cast<const COLOR*>(row), wb->xres, fp) >= 0;
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

const char* RadSupportedCS(const _ImgColorSpace* cs, int quality)
{
    if (!cs || cs->logorig > 0 || cs->dtype != IDTfloat)
        return nullptr;
    const bool flat = quality >= 100;
    if (cs->format == IPFrgb)
        return flat ? "Radiance 32-bit RGBE" : "Radiance RLE RGBE";
    if (cs->format == IPFxyz)
        return flat ? "Radiance 32-bit XYZE" : "Radiance RLE XYZE";
    return nullptr;
}

void RadWriteHeader(const _ImgWriteBuf* wb, FILE* fp)
{
    const _ImgInfo& info = wb->info;
    RHstartHeader(&info, fp);
    if ((info.flags & (IIFview | IIFxangle)) == IIFxangle && info.xangle > 0.1f) {
        double aspect = wb->pixaspect > 0 ? wb->pixaspect : 1.0;
        // The constants are 360/pi and pi/360. For 90 degrees across 200 by 100 square pixels, tan
        // gives 1, the ratio 0.5, and the result is about 53.13 degrees.
        double vv = 114.59155902616465 *
                    atan(tan(0.008726646259971648 * info.xangle) * wb->yres / (wb->xres * aspect));
        fprintf(fp, "VIEW= -vtv -vh %f -vv %f\n", info.xangle, vv);
    }
    // EXPOSURE is inverse to stonits: 358 gives 0.5 for RGB.
    if ((info.flags & IIFstonits) && std::isfinite(info.stonits) && info.stonits > 0)
        fprintf(fp, "%s%e\n", "EXPOSURE=", (isXYZ(wb->csp) ? 1.0 : 179.0) / info.stonits);
    if (!isXYZ(wb->csp)) {
        const float(*p)[2] = wb->csp->chromaticities;
        fprintf(fp, "%s %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", "PRIMARIES=", p[0][0],
                p[0][1], p[1][0], p[1][1], p[2][0], p[2][1], p[3][0], p[3][1]);
    }
    if (wb->pixaspect > 1.01f || wb->pixaspect < 0.99f)
        fprintf(fp, "%s%f\n", "PIXASPECT=", 1.0 / wb->pixaspect);
    fputformat(isXYZ(wb->csp) ? CIEFMT : COLRFMT, fp);
    // The empty line ends the header, so new header lines must go before it.
    putc('\n', fp);
}

long RadWriteImage(const char* path, const _ImgWriteBuf* wb)
{
    if (!path || !*path || !wb || !wb->csp || !wb->img || wb->xres <= 0 || wb->yres <= 0 ||
        wb->csp->dtype != IDTfloat || (wb->csp->format != IPFrgb && !isXYZ(wb->csp)))
        return 0;
    // The negated test refuses NaN as well.
    if (!(wb->pixaspect > 0) || !std::isfinite(wb->pixaspect))
        return 0;
    FILE* fp = fopen(path, "wb");
    if (!fp)
        return 0;
    RadWriteHeader(wb, fp);
    fputresolu(orientation(wb->info), wb->xres, wb->yres, fp);
    long len = 0;
    // The length is read while the file is open; a failing fclose can still report a late write
    // error and resets it to 0.
    if (writePixels(wb, fp) && fflush(fp) == 0 && !ferror(fp))
        len = ftell(fp);
    if (fclose(fp) != 0)
        len = 0;
    return len;
}

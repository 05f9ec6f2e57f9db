// OpenEXR writer through the library's RGBA output interface.
#include "writeexr.h"

#include <ImfChromaticitiesAttribute.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfThreading.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "colormat.h"

const IWInterface IWInterfaceEXR = {"exr", ExrSupportedCS, ExrWriteImage, nullptr};

namespace {

// XYZ to Rec. 709 RGB with white adaptation; one XYZ write at a time.
COLORMAT xyz2srgbWB;

// Pixels converted per writePixels call: enough rows to fill the PIZ line
// buffers so the library gets whole blocks at a time.
const size_t kBlockPixels = 1 << 18;

void addInfo(Imf::Header& h, const _ImgInfo& info)
{
    const uint64_t f = info.flags;
    if ((f & IIFcrop) && info.crop.xleft < info.crop.xright && info.crop.ytop < info.crop.ybottom)
        h.displayWindow() = Imath::Box2i(Imath::V2i(info.crop.xleft, info.crop.ytop),
                                         Imath::V2i(info.crop.xright - 1, info.crop.ybottom - 1));
    if (f & IIFcapdate)
        Imf::addCapDate(h, info.capdate);
    if (f & IIFlatlong) {
        Imf::addLatitude(h, info.latitude);
        Imf::addLongitude(h, info.longitude);
    }
    if (f & IIFstonits)
        Imf::addWhiteLuminance(h, info.stonits);
    if (f & IIFxdensity)
        Imf::addXDensity(h, info.xdensity);
    if (f & IIFexptime)
        Imf::addExpTime(h, info.exptime);
    if (f & IIFaperture)
        Imf::addAperture(h, info.aperture);
    if (f & IIFasa)
        Imf::addIsoSpeed(h, info.asa);
    if (f & IIFfocus)
        Imf::addFocus(h, info.focus);
    if (f & IIFview)
        h.insert("view", Imf::StringAttribute(info.view));
    if (f & IIFowner)
        Imf::addOwner(h, info.owner);
    if (f & IIFcomments)
        Imf::addComments(h, info.comments);
}

// Adds the attributes and returns the channel set to write, or -1.
int ExrFinishHeader(Imf::Header& h, const _ImgWriteBuf* wb)
{
    if (wb->csp->dtype != IDTfloat)
        return -1;
    const int format = wb->csp->format;
    if (format != IPFrgb && format != IPFxyz && format != IPFgray)
        return -1;
    addInfo(h, wb->info);
    if (format == IPFrgb) {
        const float(*c)[2] = wb->csp->chromaticities;
        Imf::addChromaticities(h, Imf::Chromaticities(Imath::V2f(c[0][0], c[0][1]),
                                                      Imath::V2f(c[1][0], c[1][1]),
                                                      Imath::V2f(c[2][0], c[2][1]),
                                                      Imath::V2f(c[3][0], c[3][1])));
        return Imf::WRITE_RGB;
    }
    if (format == IPFxyz) {
        RGBPRIMS rec709;
        memcpy(rec709, ICS_RGB709.chromaticities, sizeof rec709);
        if (!compxyz2rgbWBmat(xyz2srgbWB, rec709))
            return -1;
        return Imf::WRITE_RGB;
    }
    return Imf::WRITE_G;
}

// Converts row y into row, a row of the block the file's frame buffer covers.
void ExrConvertScan(const _ImgWriteBuf* wb, int y, Imf::Rgba* row)
{
    const float* p = reinterpret_cast<const float*>(wb->img + (ptrdiff_t)y * wb->rowsize);
    const int format = wb->csp->format;
    const half one(1.f);
    for (int x = 0; x < wb->xres; x++) {
        float r, g, b;
        if (format == IPFgray) {
            r = g = b = *p++;
        } else if (format == IPFxyz) {
            COLOR c;
            colortrans(c, xyz2srgbWB, p);
            p += 3;
            r = c[0];
            g = c[1];
            b = c[2];
        } else {
            r = p[0];
            g = p[1];
            b = p[2];
            p += 3;
        }
        row[x].r = r;
        row[x].g = g;
        row[x].b = b;
        row[x].a = one;
    }
}

long fileLength(const char* path)
{
    FILE* fp = fopen(path, "rb");
    if (!fp)
        return 0;
    long n = fseek(fp, 0, SEEK_END) == 0 ? ftell(fp) : 0;
    fclose(fp);
    return n > 0 ? n : 0;
}

} // namespace

const char* ExrSupportedCS(const _ImgColorSpace* cs, int)
{
    if (!cs || cs->dtype != IDTfloat || cs->logorig > 0)
        return nullptr;
    switch (cs->format) {
    case IPFrgb:
    case IPFxyz:
        return "EXR PIZ RGB";
    case IPFgray:
        return "EXR PIZ Luminance";
    default:
        return nullptr;
    }
}

long ExrWriteImage(const char* path, const _ImgWriteBuf* wb)
{
    if (!path || !*path || !wb || !wb->csp || !wb->img || wb->xres <= 0 || wb->yres <= 0)
        return 0;
    float ssw = 1.f;
    if (wb->info.flags & IIFxangle)
        ssw = (float)(2 * std::tan(0.0087266462599716477 * wb->info.xangle));
    try {
        Imf::Header header(wb->xres, wb->yres, wb->pixaspect, Imath::V2f(0, 0), ssw,
                           Imf::INCREASING_Y, Imf::PIZ_COMPRESSION);
        const int channels = ExrFinishHeader(header, wb);
        if (channels < 0)
            return 0;
        Imf::RgbaOutputFile file(path, header, static_cast<Imf::RgbaChannels>(channels),
                                 Imf::globalThreadCount());
        const size_t w = (size_t)wb->xres;
        const int rows = w >= kBlockPixels ? 1 : (int)(kBlockPixels / w);
        std::vector<Imf::Rgba> block(w * (size_t)rows);
        for (int y0 = 0; y0 < wb->yres; y0 += rows) {
            const int n = wb->yres - y0 < rows ? wb->yres - y0 : rows;
            for (int k = 0; k < n; k++)
                ExrConvertScan(wb, y0 + k, block.data() + w * (size_t)k);
            // the frame buffer is addressed by absolute row: shift its origin
            // so that row y0 lands on the block's first row
            file.setFrameBuffer(block.data() - (ptrdiff_t)w * y0, 1, w);
            file.writePixels(n);
        }
    } catch (const std::exception& e) {
        fprintf(stderr, "%s\n", e.what());
        return 0;
    }
    // the library finishes the file in a destructor that keeps its errors
    // to itself: look at what reached the disk
    try {
        Imf::InputFile check(path, Imf::globalThreadCount());
        if (!check.isComplete())
            return 0;
    } catch (const std::exception& e) {
        fprintf(stderr, "%s\n", e.what());
        return 0;
    }
    return fileLength(path);
}

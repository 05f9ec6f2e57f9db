// fuzz-link: bv_pipeline
// A mutated picture file opened as a displayed record under a small cache
// budget, with crop, spot metering, densities, StoNits and orientation from
// the input, then loaded, mapped (Auto, Local, manual, false colour) and
// measured. Input: a 24-byte head, then the file.
//   0      format (tif, jpg, hdr, exr, bmp by value mod 5)
//   1..16  Crop and one SpotExp rectangle, bytes scaled by 4 (0xff: unset)
//   17..18 XDensity, YDensity (0: unset; 0xff: -1)
//   19     StoNits (0: unset; 0xff: NaN), 20 Orient in quarter turns
//   21..23 tone-mapping flags, false-colour limits
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "cache.h"
#include "dmessage.h"
#include "imgreader.h"
#include "pdispimg.h"
#include "picache.h"
#include "quorvex.h"

namespace {

const char* const kSuffix[5] = {"tif", "jpg", "hdr", "exr", "bmp"};

int trapAsserts(int cls, const char*, const char*, int)
{
    if (cls == DMCassert)
        __builtin_trap();
    return DMFstderr | DMFlog | DMFalert | DMFexit | DMFabort;
}

// One scratch file per suffix, removed at exit.
const char* scratch(int kind, const uint8_t* data, size_t size)
{
    static char paths[5][32];
    if (!paths[kind][0]) {
        std::snprintf(paths[kind], sizeof paths[kind], "/tmp/fuzzdispXXXXXX.%s", kSuffix[kind]);
        const int fd = mkstemps(paths[kind], 4);
        if (fd < 0) {
            paths[kind][0] = '\0';
            return nullptr;
        }
        close(fd);
        std::atexit([] {
            for (auto& p : paths)
                if (p[0])
                    unlink(p);
        });
    }
    FILE* fp = std::fopen(paths[kind], "wb");
    if (!fp)
        return nullptr;
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);
    return paths[kind];
}

void setRect(DBRecord* r, PDBFieldID id, const uint8_t* b)
{
    if (b[0] == 0xff)
        return;
    const int v[4] = {b[0] * 4, b[1] * 4, b[2] * 4, b[3] * 4};
    r->SetField(r->GetFieldInfo()->XlateID(&PDBFInfo, id), v, 4);
}

void setFloat(DBRecord* r, PDBFieldID id, uint8_t b, float scale)
{
    if (b == 0)
        return;
    const float v = b == 0xff ? -1.f : b * scale;
    r->SetField(r->GetFieldInfo()->XlateID(&PDBFInfo, id), v);
}

void fields(DBRecord* r, const uint8_t* h)
{
    setRect(r, PDBFcrop, h + 1);
    setRect(r, PDBFspotexp, h + 9);
    setFloat(r, PDBFxdensity, h[17], 3.f);
    setFloat(r, PDBFydensity, h[18], 3.f);
    if (h[19] == 0xff)
        r->SetField(r->GetFieldInfo()->XlateID(&PDBFInfo, PDBFstonits), "nan");
    else
        setFloat(r, PDBFstonits, h[19], 2.f);
    r->SetField(r->GetFieldInfo()->XlateID(&PDBFInfo, PDBForient), (h[20] % 4) * 90);
}

void mapAndMeasure(PDisplayImage* img, const uint8_t* h)
{
    _ImgStruct out = {64, 48, &ICS_sRGB, 0, nullptr, nullptr};
    img->GetSubimage(&out, nullptr, nullptr);
    PfreeImage(&out);
    _ImgRect view;
    if (img->GetViewRect(&view, nullptr)) {
        const _ImgRect part = {0, view.xright / 2 + 1, 0, view.ybottom / 2 + 1};
        double mult = 0;
        out = {16, 16, &ICS_sRGB, 0, nullptr, nullptr};
        img->GetSubimage(&out, &part, &mult);
        PfreeImage(&out);
        img->AvgLuminance(&part);
    }
    img->SetTMFlags(h[21] & 7);
    img->SetFixedLinear(0.5 + h[22] / 32.0);
    img->FalseColorOn(h[23] & 1 ? 0 : h[23] * 4.0, h[23] & 2 ? 0.5 : 0);
    out = {40, 30, &ICS_sRGB, 0, nullptr, nullptr};
    img->GetSubimage(&out, nullptr, nullptr);
    PfreeImage(&out);
    double range[2], lim[2];
    unsigned long counts[32];
    for (int chan = 0; chan <= 4; chan++)
        img->GetHistogram(range, counts, 32, (PHistoChan)chan, nullptr);
    img->GetFCLimits(lim);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        PloadStandardReaders();
        dmessage_call = trapAsserts;
        CacheObject::tab.budget = 32ul << 20;
        ready = true;
    }
    if (size < 24)
        return 0;
    const char* path = scratch(data[0] % 5, data + 24, size - 24);
    if (!path)
        return 0;
    DBRecord rec(&PDBFInfo);
    PgrokFile(&rec, path);
    fields(&rec, data);
    PDisplayImage img;
    if (img.SetImage(rec) && img.CheckLoad())
        mapAndMeasure(&img, data);
    img.CloseImage(false);
    return 0;
}

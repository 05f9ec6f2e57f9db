// Fixtures of the decoded-image cache and display tests: pictures written
// by the standard writers, and a made-up reader ("bvfake" files) whose
// frames, sample types, records and errors a test chooses.
#ifndef BV_TESTS_PIPELINE_DISPIMG_UTIL_H
#define BV_TESTS_PIPELINE_DISPIMG_UTIL_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "cache.h"
#include "fnv1a.h"
#include "imgreader.h"
#include "picache.h"
#include "quorvex.h"
#include "support/tempfile.h"

namespace dispt {

// ---------------------------------------------------------------- files

inline bool Exists(const std::string& p)
{
    return access(p.c_str(), F_OK) == 0;
}

inline void WriteText(const std::string& p, const std::string& text)
{
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// ------------------------------------------------------------- pictures

// An owned image of the given size and colour space, pixels from f(x, y, c).
template <class T, class F>
_ImgStruct MakeImage(int w, int h, const _ImgColorSpace* cs, F f)
{
    _ImgStruct im = {w, h, cs, 0, nullptr, nullptr};
    if (!PnewImage(&im, 0))
        return im;
    const int n = ImgPixelLen[cs->format];
    for (int y = 0; y < h; y++) {
        T* row = (T*)(im.img + (size_t)y * im.rowsize);
        for (int x = 0; x < w; x++)
            for (int c = 0; c < n; c++)
                row[x * n + c] = (T)f(x, y, c);
    }
    return im;
}

inline bool WritePicture(const IWInterface& wr, const std::string& path, const _ImgStruct& im,
                         int quality = 100, float stonits = 0, const char* version = nullptr)
{
    _ImgWriteBuf wb;
    if (!PsetWriteBuf(&wb, &im))
        return false;
    wb.info = defImgInfo;
    wb.info.flags = IIFquality;
    wb.info.quality = quality;
    if (stonits > 0) {
        wb.info.flags |= IIFstonits;
        wb.info.stonits = stonits;
    }
    if (version) {
        wb.info.flags |= IIFsource;
        std::snprintf(wb.info.version, sizeof wb.info.version, "%s", version);
    }
    return wr.writeImage(path.c_str(), &wb) > 0;
}

// A catalog record of a file, as the record layer reads it.
inline DBRecord RecordOf(const std::string& path)
{
    DBRecord rec(&PDBFInfo);
    PgrokFile(&rec, path.c_str());
    return rec;
}

inline int FieldIndex(const DBRecord& r, PDBFieldID id)
{
    return r.GetFieldInfo()->XlateID(&PDBFInfo, id);
}

inline void SetInts(DBRecord* r, PDBFieldID id, std::vector<int> v)
{
    r->SetField(FieldIndex(*r, id), v.data(), (int)v.size());
}

inline void SetFloat(DBRecord* r, PDBFieldID id, float v)
{
    r->SetField(FieldIndex(*r, id), v);
}

// ----------------------------------------------------------- fake reader

// "bvfake" files are one text line:
//   BVFAKE w h dtype format frames frametype tilew tileh aspect stonits
//          countKnown failRead
// Samples depend on position and frame: see FakeSample. failRead 1 fails
// every read; 2 ends the records after the first, as a reader that loses
// its place.
struct FakeSpec {
    int w = 8, h = 6, dtype = IDTubyte, format = IPFrgb;
    int frames = 1, frametype = IFTsingle, tilew = 0, tileh = 0;
    float aspect = 1, stonits = 0;
    int countKnown = 1, failRead = 0;
};

inline std::string FakeText(const FakeSpec& s)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, "BVFAKE %d %d %d %d %d %d %d %d %g %g %d %d\n", s.w, s.h,
                  s.dtype, s.format, s.frames, s.frametype, s.tilew, s.tileh, s.aspect,
                  s.stonits, s.countKnown, s.failRead);
    return buf;
}

// Linear value of a pixel: from 1/64 to 64 across, times the frame number
// plus one; 8-bit samples are a byte pattern instead.
inline double FakeSample(int x, int y, int c, int frame, int dtype)
{
    if (dtype == IDTubyte)
        return (x * 7 + y * 3 + c * 40 + frame * 50) & 255;
    const double v = std::pow(2.0, (x % 13) - 6) * (1 + 0.25 * c) * (frame + 1);
    if (dtype == IDTushort)
        return std::min(65535.0, v * 1000);
    return y == 0 && x == 0 ? 0.0 : v; // one black pixel in float pictures
}

struct FakeReader : _ImgReader {
    FakeSpec spec;
};

inline const IRInterface& FakeInterface();

inline int FakeSeek(_ImgReader* ir, int n, ImgSeekMode mode)
{
    FakeReader* fr = static_cast<FakeReader*>(ir);
    const long t = mode == ISMabsolute ? n : (long)ir->frame + n;
    if (t < 0 || t >= fr->spec.frames) {
        ir->nframes = fr->spec.frames;
        return PsetReaderErr(ir, IREunknown, "no such frame");
    }
    ir->frame = (int)t;
    return 0;
}

inline int FakeInfo(_ImgReader* ir, _ImgInfo* info)
{
    FakeReader* fr = static_cast<FakeReader*>(ir);
    *info = defImgInfo;
    info->flags = 0;
    if (fr->spec.stonits > 0) {
        info->flags |= IIFstonits;
        info->stonits = fr->spec.stonits;
    }
    return 0;
}

template <class T>
void FakeFill(const FakeReader* fr, const _ImgReadBuf* rb, int w, int h)
{
    const int n = ImgPixelLen[fr->spec.format];
    const int s = rb->subsample;
    T* out = (T*)rb->buf;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < n; c++)
                *out++ = (T)FakeSample(rb->rect.xleft + x * s, rb->rect.ytop + y * s, c,
                                       fr->frame, fr->spec.dtype);
}

// Reads any rectangle (edge tiles reach past the picture) in the native
// encoding, then moves to the next tile.
inline int FakeRead(_ImgReader* ir, _ImgReadBuf* rb)
{
    FakeReader* fr = static_cast<FakeReader*>(ir);
    if (fr->spec.failRead == 1)
        return PsetReaderErr(ir, IREread, "injected read failure");
    bool allocate = rb->buf == nullptr;
    if (!PmatchColorSpace(&rb->cs, &ir->cs, PICMptype)) {
        rb->cs = ir->cs;
        allocate = true;
    }
    ImgFixSampling(rb);
    const int s = rb->subsample;
    const int w = rb->rect.xright / s - rb->rect.xleft / s;
    const int h = rb->rect.ybottom / s - rb->rect.ytop / s;
    if (w <= 0 || h <= 0)
        return PsetReaderErr(ir, IREunknown, "illegal read rectangle");
    if (allocate)
        rb->buf = (uchar*)std::malloc((size_t)w * h * ImgPixelSize(&ir->cs));
    if (!rb->buf)
        return PsetReaderErr(ir, IREmemory, "out of memory");
    switch (fr->spec.dtype) {
    case IDTubyte: FakeFill<uint8_t>(fr, rb, w, h); break;
    case IDTushort: FakeFill<uint16_t>(fr, rb, w, h); break;
    case IDTint: FakeFill<int32_t>(fr, rb, w, h); break;
    default: FakeFill<float>(fr, rb, w, h); break;
    }
    _ImgRect next = rb->rect;
    next.xleft += fr->spec.tilew;
    next.xright += fr->spec.tilew;
    if (next.xleft >= ir->xres) {
        next.xleft = 0;
        next.xright = fr->spec.tilew;
        next.ytop += fr->spec.tileh;
        next.ybottom += fr->spec.tileh;
    }
    ir->nextrec = next.ytop >= ir->yres || fr->spec.failRead == 2 ? _ImgRect{0, 0, 0, 0} : next;
    return 0;
}

inline void FakeClose(_ImgReader* ir)
{
    delete static_cast<FakeReader*>(ir);
}

inline _ImgReader* FakeOpen(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return nullptr;
    FakeSpec s;
    const int n = std::fscanf(f, "BVFAKE %d %d %d %d %d %d %d %d %f %f %d %d", &s.w, &s.h,
                              &s.dtype, &s.format, &s.frames, &s.frametype, &s.tilew,
                              &s.tileh, &s.aspect, &s.stonits, &s.countKnown, &s.failRead);
    std::fclose(f);
    if (n != 12)
        return nullptr;
    FakeReader* fr = new (std::nothrow) FakeReader();
    if (!fr)
        return nullptr;
    PinitReader(fr, &FakeInterface(), path);
    fr->spec = s;
    fr->xres = s.w;
    fr->yres = s.h;
    fr->pixaspect = s.aspect;
    fr->cs = s.dtype == IDTubyte ? ICS_sRGB : ICS_RGB709;
    fr->cs.dtype = s.dtype;
    fr->cs.format = s.format;
    fr->cs.cstatic = 0;
    fr->nframes = s.countKnown ? s.frames : 0;
    fr->frametype = s.frametype;
    if (s.tilew <= 0) {
        fr->spec.tilew = s.w;
        fr->spec.tileh = s.h;
    }
    fr->firstrec = {0, fr->spec.tilew, 0, fr->spec.tileh};
    fr->nextrec = fr->firstrec;
    return fr;
}

inline const IRInterface& FakeInterface()
{
    static const IRInterface fake = {"BVFAKE.bvfake", FakeOpen, FakeSeek, FakeInfo,
                                     nullptr,         nullptr,  FakeRead, FakeClose};
    return fake;
}

// The standard readers, then the made-up one, registered once.
inline void RegisterReaders()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    PloadStandardReaders();
    PaddIReaderI(&FakeInterface());
}

inline std::string WriteFake(const bvtest::TempDir& dir, const std::string& name, const FakeSpec& s)
{
    const std::string p = dir.File(name);
    WriteText(p, FakeText(s));
    return p;
}

// A small cache budget for one test, the old one back after.
class Budget {
public:
    explicit Budget(unsigned long bytes) : saved(CacheObject::tab.budget)
    {
        CacheObject::tab.budget = bytes;
    }
    ~Budget() { CacheObject::tab.budget = saved; }

private:
    unsigned long saved;
};

inline uint64_t Digest(const _ImgStruct& im)
{
    uint64_t h = FNV1A_BASIS;
    const size_t row = (size_t)im.xres * (size_t)ImgPixelSize(im.csp);
    for (int y = 0; y < im.yres; y++)
        h = fnv1a(im.img + (ptrdiff_t)y * im.rowsize, row, h);
    return h;
}

} // namespace dispt

#endif

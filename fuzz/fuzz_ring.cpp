// fuzz-link: bv_pipeline
// Record fields and view settings from the input drive an image view over
// one of two small pictures of ours (8-bit with red eyes, float): a frame
// load with red-eye removal, renders and maps with sub-rectangles,
// selections, histograms and an added red-eye region. The input is read
// front to back; missing bytes read as zero.
//   picture kind, Crop (flag, 4 int16), Orient (int32), Flip, densities,
//   RedEye (count, int16 values), zoom (2 int32), offset (2 int32),
//   exposure mode and multiplier, target size, sub (4 int16), select
//   corners (4 int16), matte, false-colour limit
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

#include "cache.h"
#include "dmessage.h"
#include "imgreader.h"
#include "pimagering.h"
#include "quorvex.h"
#include "writetiff.h"

namespace {

// Bytes are handed out front to back with no length check for callers. Past the end pos stays put
// and zeros come back, so a short input still drives the whole run.
class Input {
public:
    Input(const uint8_t* d, size_t n) : data(d), size(n) {}
    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    int Int16()
    {
        // The low byte is taken in its own statement because C++ leaves the order of the operands
        // of | open. Bytes 0xff 0xff give -1.
        const int lo = Byte();
        return (int16_t)(lo | Byte() << 8);
    }
    int Int32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v |= (uint32_t)Byte() << (8 * i);
        return (int32_t)v;
    }

private:
    const uint8_t* data;
    size_t size, pos = 0;
};

int trapAsserts(int cls, const char*, const char*, int)
{
    // Trapping before the return keeps the failing call on the stack.
    if (cls == DMCassert)
        __builtin_trap();
    return DMFstderr | DMFlog | DMFalert | DMFexit | DMFabort;
}

char paths[2][40];

void removePictures()
{
    // An empty path means that picture was never given a name.
    for (auto& p : paths)
        if (p[0])
            unlink(p);
}

template <class T, class F> bool writePicture(char* path, const _ImgColorSpace* cs, F f)
{
    std::snprintf(path, 40, "/tmp/fuzzringXXXXXX.tif");
    // The 4 is the length of ".tif", which mkstemps leaves in place after the X's it replaces.
    const int fd = mkstemps(path, 4);
    if (fd < 0)
        return false;
    close(fd);
    _ImgStruct im = {48, 36, cs, 0, nullptr, nullptr};
    if (!PnewImage(&im, 0))
        return false;
    for (int y = 0; y < 36; y++)
        for (int x = 0; x < 48; x++)
            for (int c = 0; c < 3; c++)
                ((T*)(im.img + y * im.rowsize))[x * 3 + c] = (T)f(x, y, c);
    _ImgWriteBuf wb;
    // A failure here skips the write but still reaches PfreeImage.
    bool ok = PsetWriteBuf(&wb, &im) != 0;
    if (ok) {
        wb.info = defImgInfo;
        ok = IWInterfaceTIFF.writeImage(path, &wb) > 0;
    }
    PfreeImage(&im);
    return ok;
}

// A pupil of 3 pixels radius on eye white at (12, 12) and (36, 12).
int eyes(int x, int y, int c)
{
    // Squared distances avoid a root: (15, 12) gives 9 and is pupil, (16, 12) gives 16 and is
    // white, (21, 12) gives 81 and is background.
    for (int cx : {12, 36}) {
        const int d2 = (x - cx) * (x - cx) + (y - 12) * (y - 12);
        if (d2 <= 9)
            return c ? 40 : 200;
        if (d2 <= 64)
            return 220;
    }
    return c == 0 ? 210 : c == 1 ? 150 : 120;
}

bool setUp()
{
    PloadStandardReaders();
    dmessage_call = trapAsserts;
    CacheObject::tab.budget = 32ul << 20;
    // Registered before the first picture is written, so a failure on the second still removes the
    // first.
    std::atexit(removePictures);
    // The float values run from 0.01 at the origin to 16.48 at (47, 35), far above 1.
    return writePicture<uint8_t>(paths[0], &ICS_sRGB, eyes) &&
           writePicture<float>(paths[1], &ICS_RGB709,
                               [](int x, int y, int c) { return 0.01 * (1 + x * y + c); });
}

void setInts(DBRecord* r, PDBFieldID id, const int* v, int n)
{
    // The id is translated from PDBFInfo to the record's own field table.
    r->SetField(r->GetFieldInfo()->XlateID(&PDBFInfo, id), v, n);
}

float density(uint8_t b)
{
    // Two byte values are set aside for NaN and a negative density; the rest scale, so 1 gives 7
    // and 253 gives 1771.
    return b == 0xff ? NAN : b == 0xfe ? -1.f : b * 7.f;
}

void recordFields(DBRecord* r, Input* in)
{
    int v[128];
    // Without the flag no crop values are read, and the next field starts right after this byte.
    if (in->Byte() & 1) {
        for (int i = 0; i < 4; i++)
            v[i] = in->Int16();
        setInts(r, PDBFcrop, v, 4);
    }
    v[0] = in->Int32();
    setInts(r, PDBForient, v, 1);
    v[0] = in->Byte() & 3;
    setInts(r, PDBFflip, v, 1);
    const uint8_t xd = in->Byte(), yd = in->Byte();
    if (xd && yd) {
        r->SetField(r->GetFieldInfo()->XlateID(&PDBFInfo, PDBFxdensity), density(xd));
        r->SetField(r->GetFieldInfo()->XlateID(&PDBFInfo, PDBFydensity), density(yd));
    }
    // At most 109 values, which fit v. The count need not be a multiple of 4, so a last rectangle
    // can be incomplete.
    const int n = in->Byte() % 110;
    for (int i = 0; i < n; i++)
        v[i] = in->Int16();
    if (n)
        setInts(r, PDBFredeye, v, n);
}

void viewSettings(PImageRing* v, Input* in)
{
    // Both numbers are read even when zero picks zoom to fit, which keeps later fields at the same
    // place in the input.
    const int num = in->Int32(), den = in->Int32();
    if (num == 0)
        v->SetZoomToFit();
    else
        v->SetZoomRatio(num, den);
    const int ox = in->Int32(), oy = in->Int32();
    v->SetOffset(ox, oy);
    v->SetExposureMode(in->Byte());
    const uint8_t m = in->Byte();
    // Zero leaves the exposure alone; otherwise 32 means 1.0 and 255 about 7.97.
    if (m)
        v->SetExposure(m / 32.0);
}

void renders(PImageRing* v, Input* in)
{
    const int w = 1 + in->Byte(), h = 1 + in->Byte();
    _ImgRect sub;
    sub.xleft = in->Int16();
    sub.xright = in->Int16();
    sub.ytop = in->Int16();
    sub.ybottom = in->Int16();
    int c[4];
    for (int& k : c)
        k = in->Int16();
    const uint8_t matte[3] = {in->Byte(), 0, 0};
    _ImgStruct dst = {w, h, &ICS_sRGB, 0, nullptr, nullptr};
    v->MapImage(&dst, matte, nullptr);
    v->MapSubimage(&dst, &sub, matte);
    PfreeImage(&dst);
    // A fresh header, so RenderImage also starts from a null pixel pointer and the size w by h.
    dst = {w, h, &ICS_sRGB, 0, nullptr, nullptr};
    v->RenderImage(&dst, nullptr, &sub);
    PfreeImage(&dst);
    v->SelectRect(c[0], c[1], c[2], c[3]);
    _ImgRect r, stored;
    v->GetSelection(&r);
    if (v->GetOrigSelection(&stored))
        v->SetOrigSelection(&stored);
    double range[2];
    unsigned long counts[16];
    v->GetHistogram(range, counts, 16, PHClum, true);
    v->GetHistogram(range, counts, 16, PHCall, false);
    v->AvgLuminance(nullptr);
    v->FalseColorOn(in->Byte() * 10.0, 1.0);
    v->RenderIsNoop(true);
    v->MapIsNoop(false);
    int off[2];
    v->GetOffset(off);
    POrient o;
    v->GetOrient(&o);
}

// One more red-eye rectangle applied to the loaded frame.
void addRedEye(PImageRing* v, Input* in)
{
    DBRecord r(v->GetRec());
    const DBField& f = PDBgetField(r, PDBFredeye);
    int vals[112];
    // Up to 100 old values plus the 4 new ones fit vals; a record with 109 loses its last nine.
    const int n = f.GetNV() < 100 ? f.GetNV() : 100;
    for (int i = 0; i < n; i++)
        vals[i] = f.GetInt(i);
    for (int i = 0; i < 4; i++)
        vals[n + i] = in->Int16();
    setInts(&r, PDBFredeye, vals, n + 4);
    v->UpdateRec(r);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs once per process; if it fails, every later input returns at once.
    static const bool ready = setUp();
    if (!ready)
        return 0;
    Input in(data, size);
    DBRecord rec(&PDBFInfo);
    // The file's own fields go in first, so the input's values are set over them.
    PgrokFile(&rec, paths[in.Byte() & 1]);
    recordFields(&rec, &in);
    PImageRing view(rec, nullptr);
    viewSettings(&view, &in);
    renders(&view, &in);
    addRedEye(&view, &in);
    // The second pass reads on from where addRedEye stopped, so it uses other sizes and
    // rectangles, or a 1 by 1 target once the bytes run out.
    renders(&view, &in);
    return 0;
}

// fuzz-link: bv_pipeline
// Panoramas from outside record text: records (XSize, YSize, densities,
// StoNits, Orient and a PanoLink column) over small pictures served by a
// made-up reader go through InsertImage, LinkOrig and LinkDest, then
// CheckPano and RenderPano on a small canvas; and PblendPano of two small
// pictures, black areas included, with any blend rectangle.
//
// Input: 22 header bytes (three pictures of four bytes: width, height,
// kind, seed; then four 16-bit blend rectangle values and two anchor
// bytes), then record text: a tab-separated line of field names and one
// line per record.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>

#include "fuzz_db_util.h"
#include "pblendpano.h"
#include "picache.h"
#include "ppano.h"
#include "quorvex.h"

namespace {

// Each input takes two paths. blendPair builds two pictures in memory and blends them into a float
// and an 8-bit result; then, if the record text holds any records, linkAndRender writes small
// description files, links up to MAXMEMBERS members made from them and renders the panorama. Both
// paths draw their pixels from picValue, and a float result that is not finite aborts. picFolder
// has to run before a picture is opened, because it makes the folder and also registers the reader
// that understands these files.
enum { NPICS = 3, HEADER = 22, MAXMEMBERS = 5, MAXVALUES = 40 };

struct PicSpec {
    int w, h, kind, seed; // kind bit 1: float, bit 2: a black band
};

// Sides come to 16 to 95: a byte of 200 gives 16 + 200 % 80 = 56. The lower bound keeps 8 percent
// of a side at one pixel or more, so the link rectangles are not empty.
PicSpec specOf(const uint8_t* b)
{
    return {16 + b[0] % 80, 16 + b[1] % 80, b[2] & 3, b[3]};
}

// Blocks of pseudo-random brightness, so that matches are possible.
float picValue(const PicSpec& s, int x, int y, int c)
{
    if ((s.kind & 2) && x >= s.w / 3 && x < s.w / 2)
        return 0;
    // Dividing by 5 gives a whole 5 x 5 block one hash. The seed is added to the block column, so
    // neighbouring seeds give the same pattern moved by one block: seed 3 at x = 5 equals seed 4
    // at x = 0.
    uint32_t h = (uint32_t)(x / 5 + s.seed) * 73856093u ^ (uint32_t)(y / 5) * 19349663u;
    h ^= h >> 13;
    // The largest value is 0.05 + 0.8 + 0.06 = 0.91, so 255 times it still fits a byte.
    return 0.05f + 0.2f * (h % 5) + 0.03f * c;
}

// Made in fuzzOpen and deleted in fuzzClose; in between, the callbacks cast the base pointer back
// to reach the spec.
struct FuzzReader : _ImgReader {
    PicSpec spec;
};

int fuzzInfo(_ImgReader*, _ImgInfo* info)
{
    *info = defImgInfo;
    info->flags = 0;
    return 0;
}

template <class T> void fillRect(const FuzzReader* fr, _ImgReadBuf* rb, int w, int h)
{
    T* out = (T*)rb->buf;
    const int s = rb->subsample;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++) {
                // Every s-th pixel is taken, counted from the rectangle's corner, and the samples
                // are packed without padding between rows.
                float v = picValue(fr->spec, rb->rect.xleft + x * s, rb->rect.ytop + y * s, c);
                *out++ = sizeof(T) == 1 ? (T)(255 * v) : (T)v;
            }
}

int fuzzRead(_ImgReader* ir, _ImgReadBuf* rb)
{
    FuzzReader* fr = static_cast<FuzzReader*>(ir);
    // Another encoding is refused only if the caller brought a buffer. Without one, the reader
    // answers in its own encoding and reports it through rb->cs.
    if (!PmatchColorSpace(&rb->cs, &ir->cs, PICMptype) && rb->buf)
        return PsetReaderErr(ir, IREunsupported, "only the native encoding");
    rb->cs = ir->cs;
    ImgFixSampling(rb);
    const int s = rb->subsample > 0 ? rb->subsample : 1;
    const int w = rb->rect.xright / s - rb->rect.xleft / s;
    const int h = rb->rect.ybottom / s - rb->rect.ytop / s;
    if (w <= 0 || h <= 0)
        return PsetReaderErr(ir, IREunknown, "illegal read rectangle");
    // A buffer made here is left in rb->buf for the caller to free.
    if (!rb->buf && !(rb->buf = (uchar*)malloc((size_t)w * h * ImgPixelSize(&ir->cs))))
        return PsetReaderErr(ir, IREmemory, "out of memory");
    if (ir->cs.dtype == IDTfloat)
        fillRect<float>(fr, rb, w, h);
    else
        fillRect<uint8_t>(fr, rb, w, h);
    return 0;
}

void fuzzClose(_ImgReader* ir)
{
    delete static_cast<FuzzReader*>(ir);
}

// Declared ahead because the table needs this function's address and the function needs the table.
_ImgReader* fuzzOpen(const char* path);

const IRInterface kFuzzReader = {"FZPANO.fzp", fuzzOpen, nullptr,  fuzzInfo,
                                 nullptr,      nullptr,  fuzzRead, fuzzClose};

_ImgReader* fuzzOpen(const char* path)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return nullptr;
    PicSpec s;
    int n = fscanf(f, "FZPANO %d %d %d %d", &s.w, &s.h, &s.kind, &s.seed);
    fclose(f);
    if (n != 4)
        return nullptr;
    FuzzReader* fr = new (std::nothrow) FuzzReader();
    if (!fr)
        return nullptr;
    PinitReader(fr, &kFuzzReader, path);
    fr->spec = s;
    fr->xres = s.w;
    fr->yres = s.h;
    fr->cs = (s.kind & 1) ? ICS_RGB709 : ICS_sRGB;
    fr->cs.cstatic = 0;
    fr->firstrec = fr->nextrec = {0, s.w, 0, s.h};
    return fr;
}

// The pictures' folder, made once and removed at exit.
const std::string& picFolder()
{
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/fuzz_panoXXXXXX";
        // On failure dir stays empty, which makes the entry point skip the input.
        if (mkdtemp(tmpl))
            dir = tmpl;
        // Registered after dir was constructed, so it runs before the string is destroyed. The
        // pictures go first, as rmdir removes only an empty folder.
        atexit([] {
            for (int k = 0; k < NPICS; k++)
                unlink((dir + "/p" + std::to_string(k) + ".fzp").c_str());
            rmdir(dir.c_str());
        });
        PaddIReaderI(&kFuzzReader);
        dmessage_call = fuzzutil::abortOnAssert;
    }
    return dir;
}

std::string writePic(int k, const PicSpec& s)
{
    std::string path = picFolder() + "/p" + std::to_string(k) + ".fzp";
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fprintf(f, "FZPANO %d %d %d %d", s.w, s.h, s.kind, s.seed);
        fclose(f);
    }
    return path;
}

void checkFinite(const _ImgStruct* im)
{
    // Integer samples cannot hold NaN or infinity, so only float images are scanned.
    if (!im->img || im->csp->dtype != IDTfloat)
        return;
    const int n = im->xres * ImgPixelLen[im->csp->format];
    for (int y = 0; y < im->yres; y++) {
        const float* p = (const float*)(im->img + (ptrdiff_t)y * im->rowsize);
        for (int i = 0; i < n; i++)
            if (!std::isfinite(p[i]))
                abort();
    }
}

// Up to MAXVALUES numbers of an outside field, whatever its text.
int numbers(const DBRecord& rec, const char* name, double* v)
{
    int f = rec.GetFieldInfo() ? rec.GetFieldInfo()->GetID(name) : -1;
    int n = f < 0 ? 0 : rec[f].GetNV();
    // Keeps within the callers' arrays of MAXVALUES; a missing field or field table has already
    // given 0.
    n = n < MAXVALUES ? n : MAXVALUES;
    // Text without a leading number becomes 0, while "nan" and "inf" come through as such.
    for (int i = 0; i < n; i++)
        v[i] = strtod(rec[f].GetString(i), nullptr);
    return n;
}

void setNumbers(DBRecord* rec, const char* name, const double* v, int n, bool isFloat)
{
    int f = rec->GetFieldInfo()->GetID(name);
    // With no values the member keeps what it had, so columns absent from the outside text change
    // nothing.
    if (f < 0 || n <= 0)
        return;
    if (isFloat) {
        rec->SetField(f, (float)v[0]);
        return;
    }
    int iv[MAXVALUES];
    // Converting a double outside the int range is undefined, so NaN, infinities and magnitudes
    // from 2e9 up become -1; 3e9 is one such case.
    for (int i = 0; i < n; i++)
        iv[i] = std::isfinite(v[i]) && std::fabs(v[i]) < 2e9 ? (int)v[i] : -1;
    rec->SetField(f, iv, n);
}

// Fields of the outside record laid over the member's own record.
void overlay(DBRecord* member, const DBRecord& outside)
{
    static const struct {
        const char* name;
        bool isFloat;
    } fields[] = {{"XSize", false},  {"YSize", false},  {"XDensity", true}, {"YDensity", true},
                  {"StoNits", true}, {"Orient", false}, {"Flip", false},    {"Crop", false}};
    double v[MAXVALUES];
    // The call to numbers fills v before setNumbers starts, and v is passed as a pointer, so the
    // order of the arguments does not matter.
    for (const auto& f : fields)
        setNumbers(member, f.name, v, numbers(outside, f.name, v), f.isFloat);
}

void linkAndRender(const DBRecordList& outside, const PicSpec* specs, const uint8_t* hdr)
{
    PPanorama pano;
    DBRecord recs[MAXMEMBERS];
    const int n = outside.GetSize() < MAXMEMBERS ? outside.GetSize() : MAXMEMBERS;
    for (int k = 0; k < n; k++) {
        // With more than three members the pictures repeat: member 3 rewrites p0 with the same
        // numbers and shares that file with member 0.
        PgrokFile(&recs[k], writePic(k % NPICS, specs[k % NPICS]).c_str());
        overlay(&recs[k], outside[k]);
    }
    for (int k = 1; k < n; k++) {
        const PicSpec& a = specs[(k - 1) % NPICS];
        const PicSpec& b = specs[k % NPICS];
        int ax = hdr[20] % a.w, ay = hdr[21] % a.h, bx = (hdr[20] + k) % b.w,
            by = (hdr[21] + k) % b.h;
        // Each side is 8 percent of the picture's, from 1 pixel at 16 to 7 at 95. An anchor near
        // the edge carries the rectangle past it: width 95 and ax 94 end at 101.
        _ImgRect o = {ax, ax + a.w * 8 / 100, ay, ay + a.h * 8 / 100};
        _ImgRect d = {bx, bx + b.w * 8 / 100, by, by + b.h * 8 / 100};
        // The two calls make one link, so the destination is given only once the origin was
        // accepted.
        if (pano.LinkOrig(recs[k - 1], &o))
            pano.LinkDest(recs[k], &d);
    }
    // With a single record the loop above makes no links, and this call alone offers the panorama
    // a member.
    pano.InsertImage(recs[0]);
    // The outside PanoLink column, as a caller could leave it on members.
    for (int k = 0; k < pano.GetNMembers() && k < n; k++) {
        // Values go by position, member k taking those of outside record k.
        double v[MAXVALUES];
        setNumbers(&pano.GetMember(k), linkName, v, numbers(outside[k], linkName, v), false);
    }
    int size[2];
    if (pano.CheckPano(nullptr, size))
        return;
    // One 8-bit and one float canvas, both starting without pixels and released even when
    // rendering fails.
    for (const _ImgColorSpace* cs : {&ICS_sRGB, &ICS_RGB709}) {
        _ImgStruct canvas = {64, 64, cs, 0, nullptr, nullptr};
        ABitMap2 coverage;
        if (pano.RenderPano(&canvas, &coverage))
            checkFinite(&canvas);
        PfreeImage(&canvas);
    }
}

_ImgStruct picture(const PicSpec& s)
{
    _ImgStruct im = {s.w, s.h, (s.kind & 1) ? &ICS_RGB709 : &ICS_sRGB, 0, nullptr, nullptr};
    // The caller tests img before using the picture.
    if (!PnewImage(&im, 0))
        return im;
    for (int y = 0; y < s.h; y++)
        for (int x = 0; x < s.w; x++)
            for (int c = 0; c < 3; c++) {
                uchar* row = im.img + (ptrdiff_t)y * im.rowsize;
                float v = picValue(s, x, y, c);
                if (s.kind & 1)
                    ((float*)row)[3 * x + c] = v;
                else
                    row[3 * x + c] = (uchar)(255 * v);
            }
    return im;
}

int16_t get16(const uint8_t* p)
{
    // Low byte first and signed, so FF FF gives -1 and rectangle edges may be negative or out of
    // order.
    return (int16_t)(p[0] | p[1] << 8);
}

void blendPair(const PicSpec& a, const PicSpec& b, const uint8_t* r16)
{
    _ImgStruct ia = picture(a), ib = picture(b);
    _ImgRect r = {get16(r16), get16(r16 + 2), get16(r16 + 4), get16(r16 + 6)};
    for (const _ImgColorSpace* cs : {&ICS_RGB709, &ICS_sRGB}) {
        _ImgStruct out = {0, 0, cs, 0, nullptr, nullptr};
        if (ia.img && ib.img && PblendPano(&out, &r, &ia, &ib))
            checkFinite(&out);
        PfreeImage(&out);
    }
    PfreeImage(&ia);
    PfreeImage(&ib);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly HEADER bytes are enough: the blend still runs, with empty record text.
    if (size < HEADER || picFolder().empty())
        return 0;
    PicSpec specs[NPICS];
    for (int k = 0; k < NPICS; k++)
        specs[k] = specOf(data + 4 * k);
    blendPair(specs[0], specs[1], data + 12);

    DBFieldInfo parsing;
    std::istringstream in(std::string((const char*)data + HEADER, size - HEADER));
    // The list and Read share one field table, so the names on the first line become the list's
    // columns.
    DBRecordList outside(&parsing);
    char separator = '\t';
    outside.Read(&in, &separator, &parsing);
    if (outside.GetSize() > 0)
        linkAndRender(outside, specs, data);
    return 0;
}

// bench-link: bv_formats
// Reading a 24-megapixel photograph-like picture (6000 x 4000): our JPEG
// reader at full scale and DCT-scaled (1/2, 1/4, 1/8), progressive and
// grey files, and JPEG-HDR files as float HDR (also one whose ratio image
// the decoder post-corrects) and as the 8-bit main image.
// BM_MakeReadData writes the files to $BV_JPEGREAD_DIR (default
// /tmp/bv_bench_jpegread), also as 8-bit and float TIFF, Radiance, OpenEXR
// and BMP; BM_WholeRead/<file> reads one of them in one request into a
// buffer of the decoded size, not cleared, so that the process's peak
// memory under /usr/bin/time -v can be set against that size
// (bench/compare_jpegread.sh). BM_FreshFrame is the floor under
// BM_WholeRead/0 that no decoding removes: its frame faulted in.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "hugepool.h"
#include "jpeghdr.h"
#include "jsfidctflt.h"
#include "jstreamsrc.h"
#include "pimage.h"
#include "readbmp.h"
#include "readexr.h"
#include "readjpeg.h"
#include "readrad.h"
#include "readtiff.h"
#include "writeexr.h"
#include "writerad.h"
#include "writetiff.h"

namespace {

const int W = 6000, H = 4000;

std::string data_file(const char* name)
{
    // BV_IDCT_NARROW=1 times the float IDCT in its 128-bit registers
    const char* narrow = getenv("BV_IDCT_NARROW");
    if (narrow != nullptr && *narrow == '1')
        jpeg_sf_idct_wide(false);
    const char* d = getenv("BV_JPEGREAD_DIR");
    std::string dir = d != nullptr ? d : "/tmp/bv_bench_jpegread";
    mkdir(dir.c_str(), 0755);
    return dir + "/" + name;
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

unsigned mix(unsigned x, unsigned y)
{
    unsigned h = x * 73856093u ^ y * 19349663u;
    return (h ^ (h >> 13)) * 1274126177u;
}

// Linear HDR scene over five decades: sky gradient, a bright sun disc,
// building edges, textured ground and sensor noise.
std::vector<float> hdr_scene()
{
    std::vector<float> px(static_cast<size_t>(W) * H * 3);
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            float u = static_cast<float>(x) / W, v = static_cast<float>(y) / H;
            float Y;
            float r = 1, b = 1;
            if (v < 0.45f) { // sky
                Y = 2.f + 6.f * (0.45f - v);
                b = 1.4f;
                float dx = x - 4400.f, dy = y - 700.f;
                float d2 = dx * dx + dy * dy;
                if (d2 < 180.f * 180.f)
                    Y = 5e4f;
                else
                    Y += 2e7f / (d2 + 1e4f);
            } else { // ground with texture
                Y = 0.05f + 0.6f * std::pow(std::sin(u * 40.f) * std::cos(v * 31.f), 2.f);
                r = 1.2f;
            }
            // Buildings: hard-edged dark blocks with lit windows.
            if (v > 0.3f && v < 0.8f && (x / 700) % 2 == 1) {
                Y = 0.01f;
                if ((x / 40) % 3 == 0 && (y / 60) % 2 == 0)
                    Y = 3.f;
            }
            float noise = 1 + 0.06f * (static_cast<float>(mix(static_cast<unsigned>(x),
                                                              static_cast<unsigned>(y)) >> 24) / 255.f - 0.5f);
            Y *= noise;
            float* p = &px[(static_cast<size_t>(y) * W + x) * 3];
            p[0] = Y * r;
            p[1] = Y;
            p[2] = Y * b;
        }
    }
    return px;
}

std::vector<unsigned char> to8(const std::vector<float>& f)
{
    std::vector<unsigned char> px(f.size());
    for (size_t i = 0; i < f.size(); i++) {
        float v = 255 * std::pow(f[i] / (0.5f + f[i]), 1 / 2.2f);
        px[i] = static_cast<unsigned char>(v > 255 ? 255 : v);
    }
    return px;
}

bool write_jpeg(const std::string& path, const unsigned char* px, int comps, bool progressive,
                bool h1v1)
{
    jpeg_compress_struct ci;
    jpeg_error_mgr jerr;
    jumper_struct jump;
    std::ofstream out(path, std::ios::binary);
    ci.err = jpeg_stream_error(&jerr);
    ci.client_data = &jump;
    if (setjmp(jump.env) != 0) {
        jpeg_destroy_compress(&ci);
        return false;
    }
    jpeg_create_compress(&ci);
    jpeg_stream_dest(&ci, out);
    ci.image_width = W;
    ci.image_height = H;
    ci.input_components = comps;
    ci.in_color_space = comps == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&ci);
    jpeg_set_quality(&ci, 90, TRUE);
    if (progressive)
        jpeg_simple_progression(&ci);
    if (h1v1 && comps == 3)
        ci.comp_info[0].h_samp_factor = ci.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&ci, TRUE);
    std::vector<unsigned char> grey(comps == 1 ? W : 0);
    for (int y = 0; y < H; y++) {
        const unsigned char* src = px + static_cast<size_t>(y) * W * 3;
        if (comps == 1) {
            for (int x = 0; x < W; x++)
                grey[x] = src[3 * x + 1];
            src = grey.data();
        }
        JSAMPROW row = const_cast<JSAMPROW>(src);
        jpeg_write_scanlines(&ci, &row, 1);
    }
    jpeg_finish_compress(&ci);
    jpeg_destroy_compress(&ci);
    return out.good();
}

bool write_hdr_jpeg(const std::string& path, const std::vector<float>& px, int correction)
{
    jpeghdr_compress_struct ctx;
    jpeg_error_mgr jerr;
    jumper_struct jump;
    std::ofstream out(path, std::ios::binary);
    ctx.cinfo.err = jpeg_stream_error(&jerr);
    ctx.cinfo.client_data = &jump;
    if (setjmp(jump.env) != 0) {
        jpeghdr_destroy_compress(&ctx);
        return false;
    }
    jpeghdr_CreateCompress(&ctx, JPEG_LIB_VERSION, JPEGHDR_VERSION, sizeof ctx.cinfo, sizeof ctx);
    jpeg_stream_dest(&ctx.cinfo, out);
    jpeghdr_src_floatRGB(&ctx, px.data(), W, H);
    ctx.quality = 90;
    jpeghdr_tonemap_default(&ctx);
    if (correction >= 0)
        ctx.correction = correction;
    jpeghdr_do_compress(&ctx);
    jpeghdr_destroy_compress(&ctx);
    return out.good();
}

bool write_bmp(const std::string& path, const std::vector<unsigned char>& px)
{
    const unsigned rowbytes = W * 3; // 18000, already a multiple of 4
    const unsigned size = 54 + rowbytes * H;
    unsigned char hd[54] = {'B', 'M'};
    auto put32 = [&](int at, unsigned v) {
        for (int i = 0; i < 4; i++)
            hd[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, W);
    put32(22, H);
    hd[26] = 1;
    hd[28] = 24;
    put32(34, rowbytes * H);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(hd), sizeof hd);
    std::vector<unsigned char> row(rowbytes);
    for (int y = H - 1; y >= 0; y--) { // bottom-up, BGR
        const unsigned char* s = &px[static_cast<size_t>(y) * rowbytes];
        for (int x = 0; x < W; x++) {
            row[3 * x] = s[3 * x + 2];
            row[3 * x + 1] = s[3 * x + 1];
            row[3 * x + 2] = s[3 * x];
        }
        out.write(reinterpret_cast<const char*>(row.data()), rowbytes);
    }
    return out.good();
}

_ImgWriteBuf write_buf(const void* px, const _ImgColorSpace* cs, int psize)
{
    _ImgWriteBuf wb;
    wb.xres = W;
    wb.yres = H;
    wb.rowsize = W * psize;
    wb.pixaspect = 1;
    wb.csp = cs;
    wb.info = defImgInfo;
    wb.img = static_cast<const uchar*>(px);
    return wb;
}

_ImgColorSpace float_rgb()
{
    _ImgColorSpace cs = ICS_RGB709;
    cs.dtype = IDTfloat;
    return cs;
}

void make_all(benchmark::State& st)
{
    std::vector<float> f = hdr_scene();
    std::vector<unsigned char> b = to8(f);
    bool ok = write_jpeg(data_file("plain.jpg"), b.data(), 3, false, false) &&
              write_jpeg(data_file("h1v1.jpg"), b.data(), 3, false, true) &&
              write_jpeg(data_file("prog.jpg"), b.data(), 3, true, false) &&
              write_jpeg(data_file("grey.jpg"), b.data(), 1, false, false) &&
              write_hdr_jpeg(data_file("hdr.jpg"), f, -1) &&
              write_hdr_jpeg(data_file("hdr-post.jpg"), f, 2) && write_bmp(data_file("pic.bmp"), b);
    _ImgWriteBuf wb8 = write_buf(b.data(), &ICS_sRGB, 3);
    _ImgColorSpace fcs = float_rgb();
    _ImgWriteBuf wbf = write_buf(f.data(), &fcs, 12);
    ok = ok && TiffWriteImage(data_file("pic8.tif").c_str(), &wb8) > 0 &&
         TiffWriteImage(data_file("picf.tif").c_str(), &wbf) > 0 &&
         RadWriteImage(data_file("pic.hdr").c_str(), &wbf) > 0 &&
         ExrWriteImage(data_file("pic.exr").c_str(), &wbf) > 0;
    if (!ok)
        st.SkipWithError("cannot write the test files");
}

void BM_MakeReadData(benchmark::State& st)
{
    for (auto _ : st)
        if (!exists(data_file("pic.exr")) || !exists(data_file("hdr-post.jpg")))
            make_all(st);
}

// Reads the file row band by row band (subsample rows a request) in cs.
void read_rows(benchmark::State& st, const char* name, const _ImgColorSpace& cs, int sub)
{
    std::string path = data_file(name);
    std::vector<unsigned char> row;
    for (auto _ : st) {
        _ImgReader* r = JRopen(path.c_str());
        if (r == nullptr) {
            st.SkipWithError("cannot open; run BM_MakeReadData first");
            break;
        }
        int ow = (r->xres + sub - 1) / sub;
        row.resize(static_cast<size_t>(ow) * ImgPixelSize(&cs));
        for (int y = 0; y + sub <= r->yres; y += sub) {
            _ImgReadBuf rb;
            rb.cs = cs;
            rb.rect = {0, r->xres, y, y + sub};
            rb.subsample = sub;
            rb.buf = row.data();
            if (JRreadRec(r, &rb) != 0 || rb.buf != row.data()) {
                st.SkipWithError(r->errmsg);
                break;
            }
        }
        JRclose(r);
    }
}

void BM_JpegRead(benchmark::State& st)
{
    read_rows(st, "plain.jpg", ICS_sRGB, static_cast<int>(st.range(0)));
}
void BM_JpegRead444(benchmark::State& st) { read_rows(st, "h1v1.jpg", ICS_sRGB, 1); }
void BM_JpegReadProgressive(benchmark::State& st)
{
    read_rows(st, "prog.jpg", ICS_sRGB, static_cast<int>(st.range(0)));
}
void BM_JpegReadGrey(benchmark::State& st) { read_rows(st, "grey.jpg", ICS_Y8, 1); }
void BM_JhdrReadFloat(benchmark::State& st)
{
    read_rows(st, "hdr.jpg", float_rgb(), static_cast<int>(st.range(0)));
}
void BM_JhdrRead8(benchmark::State& st) { read_rows(st, "hdr.jpg", ICS_sRGB, 1); }
// A ratio image that the decoder sharpens with the main image's detail.
void BM_JhdrReadPostCorrected(benchmark::State& st) { read_rows(st, "hdr-post.jpg", float_rgb(), 1); }

struct WholeFile {
    const char* name;
    _ImgReader* (*open)(const char* path);
    bool hdr; // read as float when the file holds floats
};

const WholeFile WHOLE[] = {
    {"plain.jpg", JRopen, false}, {"prog.jpg", JRopen, false}, {"grey.jpg", JRopen, false},
    {"hdr.jpg", JRopen, true},    {"pic8.tif", TRopen, false}, {"picf.tif", TRopen, true},
    {"pic.hdr", RRopen, true},    {"pic.exr", ERopen, true},   {"pic.bmp", BMopen, false},
    {"hdr-post.jpg", JRopen, true},
    {"h1v1.jpg", JRopen, false},  {"hdr.jpg", JRopen, false}, // JPEG-HDR's 8-bit main image
};

// The whole picture in one request, in the file's own encoding, as the
// viewer opens a picture: a fresh frame from malloc, the read, the close
// and the free all timed, once in a fresh process (Iterations(1)). Real
// time counts the reader's helper thread; the counter "buffer_MB" is the
// decoded buffer that peak memory is set against.
void BM_WholeRead(benchmark::State& st)
{
    const WholeFile& wf = WHOLE[st.range(0)];
    st.SetLabel(wf.name);
    std::string path = data_file(wf.name);
    for (auto _ : st) {
        _ImgReader* r = wf.open(path.c_str());
        if (r == nullptr) {
            st.SkipWithError("cannot open; run BM_MakeReadData first");
            break;
        }
        _ImgReadBuf rb;
        rb.cs = r->cs;
        if (!wf.hdr)
            rb.cs.dtype = IDTubyte;
        rb.rect = {0, r->xres, 0, r->yres};
        rb.subsample = 1;
        size_t size = static_cast<size_t>(ImgPixelSize(&rb.cs)) * r->xres * r->yres;
        // Not cleared: the reader fills every byte, as it fills a frame.
        // Not advised for huge pages here: a band decode advises its frame
        // itself, and the other readers are timed on a plain malloc.
        unsigned char* buf = static_cast<unsigned char*>(malloc(size));
        if (buf == nullptr) {
            st.SkipWithError("out of memory");
            r->ri->close(r);
            break;
        }
        rb.buf = buf;
        int err = r->ri->readRec(r, &rb);
        if (err != 0 || rb.buf != buf)
            st.SkipWithError(err != 0 ? r->errmsg : "the reader replaced the buffer");
        st.counters["buffer_MB"] = static_cast<double>(size) / (1 << 20);
        r->ri->close(r);
        free(buf);
    }
}

// What BM_WholeRead/0 pays before decoding anything, where fresh memory is
// dear (a virtual machine's host faulting in pages, small pages): the same
// frame from malloc, advised and faulted in as the band decode does it, by
// as many threads as it has workers, then freed. In a fresh
// process, as the whole read is.
void BM_FreshFrame(benchmark::State& st)
{
    const size_t size = static_cast<size_t>(W) * H * 3;
    const unsigned cores = std::thread::hardware_concurrency();
    const size_t threads = cores < 2 ? 1 : std::min(8u, cores);
    for (auto _ : st) {
        unsigned char* frame = static_cast<unsigned char*>(malloc(size));
        if (frame == nullptr) {
            st.SkipWithError("out of memory");
            break;
        }
        PpreferHugePages(frame, size);
        std::vector<std::thread> touchers;
        const size_t part = (size / threads + 4095) / 4096 * 4096;
        for (size_t k = 0; k < threads; k++)
            touchers.emplace_back([=] {
                const size_t from = std::min(size, k * part);
                hugepool_fault_in(frame + from, std::min(size, from + part) - from);
            });
        for (std::thread& t : touchers)
            t.join();
        st.counters["buffer_MB"] = static_cast<double>(size) / (1 << 20);
        free(frame);
    }
}

} // namespace

BENCHMARK(BM_MakeReadData)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_JpegRead)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JpegRead444)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JpegReadProgressive)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JpegReadGrey)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JhdrReadFloat)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JhdrRead8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JhdrReadPostCorrected)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WholeRead)->DenseRange(0, 11)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FreshFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();

// bench-link: bv_formats
// JPEG and JPEG-HDR on a 24-megapixel picture: JPEG-HDR write per stage and
// read, our JPEG reader at full and 1/8 scale. Writes its data to
// $BV_JPEG_DIR (default /tmp/bv_bench_jpeg) so that bench/compare_jpeg.sh
// can time cjpeg and djpeg on the same files.
#include <benchmark/benchmark.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "jpeghdr.h"
#include "jstreamsrc.h"
#include "readjpeg.h"

namespace {

// Times the writing and reading of one synthetic picture, built once per process and kept in
// static vectors: scene() holds floats and scene8() derives bytes from them. HdrCtx sets up a
// JPEG-HDR compressor on that scene, and the write benchmarks differ in how much of its work they
// time. BM_HdrCompress leaves hdr.jpg and BM_PlainEncode leaves plain.jpg in data_dir(), and
// read_with_reader opens those files, so the writers have to run first.
const int W = 6000, H = 4000;

std::string data_dir()
{
    const char* d = getenv("BV_JPEG_DIR");
    std::string dir = d != nullptr ? d : "/tmp/bv_bench_jpeg";
    mkdir(dir.c_str(), 0755);
    return dir;
}

// Photo-like grain, so that the JPEG files carry AC coefficients as camera
// pictures do.
float grain(int x, int y)
{
    unsigned h = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // The top byte, 0 to 255, becomes a value from -0.5 to 0.5.
    return static_cast<float>(h >> 24) / 255.f - 0.5f;
}

// A 24-megapixel HDR scene with texture: luminance over 6 decades.
const std::vector<float>& scene()
{
    static std::vector<float> px;
    if (px.empty()) {
        px.resize(static_cast<size_t>(W) * H * 3);
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                float t = static_cast<float>(x) / W;
                // The waves add at most 0.3 and the grain 0.1 either way, so the factor stays
                // between 0.6 and 1.4 and the luminance stays positive.
                float tex = 1 + 0.3f * std::sin(x * 0.05f) * std::cos(y * 0.07f) + 0.2f * grain(x, y);
                // Before texture, column 0 gives 0.01 and column 3000, where t is 0.5, gives 0.01
                // * 1000 = 10.
                float Y = 1e-2f * std::pow(1e6f, t) * tex;
                float* p = &px[(static_cast<size_t>(y) * W + x) * 3];
                float u = static_cast<float>(y) / H;
                p[0] = Y * (0.7f + 0.6f * u);
                p[1] = Y;
                p[2] = Y * (1.3f - 0.6f * u);
            }
        }
    }
    return px;
}

// The 8-bit rendering of the scene as packed RGB (also the PPM for cjpeg).
const std::vector<unsigned char>& scene8()
{
    static std::vector<unsigned char> px;
    if (px.empty()) {
        const std::vector<float>& f = scene();
        px.resize(f.size());
        for (size_t i = 0; i < f.size(); i++) {
            // Brings the value below 1 before the gamma: 1 becomes 0.5, then about 0.73, and is
            // stored as 186.
            float v = 255 * std::pow(f[i] / (1 + f[i]), 1 / 2.2f);
            px[i] = static_cast<unsigned char>(v > 255 ? 255 : v);
        }
        std::ofstream ppm(data_dir() + "/plain.ppm", std::ios::binary);
        ppm << "P6\n" << W << " " << H << "\n255\n";
        ppm.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
    }
    return px;
}

// The compressor keeps the addresses of jerr and jump, so an object must stay where it was built.
// The destructor body runs before the members go, so they outlive the compressor.
struct HdrCtx {
    jpeghdr_compress_struct ctx;
    jpeg_error_mgr jerr;
    jumper_struct jump;
    std::ostringstream out;
    HdrCtx()
    {
        // The error handler has to be in place before the compressor is created, because creation
        // can already report an error through it.
        ctx.cinfo.err = jpeg_stream_error(&jerr);
        ctx.cinfo.client_data = &jump;
        jpeghdr_CreateCompress(&ctx, JPEG_LIB_VERSION, JPEGHDR_VERSION, sizeof ctx.cinfo, sizeof ctx);
        jpeg_stream_dest(&ctx.cinfo, out);
        jpeghdr_src_floatRGB(&ctx, scene().data(), W, H);
    }
    ~HdrCtx() { jpeghdr_destroy_compress(&ctx); }
};

void BM_HdrHistogram(benchmark::State& st)
{
    auto c = std::make_unique<HdrCtx>();
    for (auto _ : st)
        jpeghdr_comp_histo(&c->ctx, 2048, 1e-10f, 1e10f);
}

void BM_HdrToneMapGamut(benchmark::State& st)
{
    auto c = std::make_unique<HdrCtx>();
    jpeghdr_comp_histo(&c->ctx, 2048, 1e-10f, 1e10f);
    for (auto _ : st)
        jpeghdr_tonemap_default(&c->ctx);
}

// Ratio image, its JPEG and the main image's JPEG.
void BM_HdrCompress(benchmark::State& st)
{
    for (auto _ : st) {
        st.PauseTiming();
        auto c = std::make_unique<HdrCtx>();
        if (setjmp(c->jump.env) != 0) {
            st.SkipWithError("JPEG-HDR error");
            break;
        }
        jpeghdr_tonemap_default(&c->ctx);
        st.ResumeTiming();
        jpeghdr_do_compress(&c->ctx);
        st.PauseTiming();
        std::ofstream(data_dir() + "/hdr.jpg", std::ios::binary) << c->out.str();
        // Freed by hand while the timer is paused; left to the end of the scope, the destructor
        // would run after ResumeTiming and be counted.
        c.reset();
        st.ResumeTiming();
    }
}

void BM_HdrWriteTotal(benchmark::State& st)
{
    for (auto _ : st) {
        // Unlike in BM_HdrCompress, set-up, tone mapping and destruction are timed here too.
        auto c = std::make_unique<HdrCtx>();
        if (setjmp(c->jump.env) != 0) {
            st.SkipWithError("JPEG-HDR error");
            break;
        }
        jpeghdr_tonemap_default(&c->ctx);
        jpeghdr_do_compress(&c->ctx);
        benchmark::DoNotOptimize(c->out.tellp());
    }
}

// A plain encode of the same size, for the split of the compressor's time.
void BM_PlainEncode(benchmark::State& st)
{
    const std::vector<unsigned char>& px = scene8();
    for (auto _ : st) {
        jpeg_compress_struct ci;
        jpeg_error_mgr jerr;
        std::ostringstream out;
        ci.err = jpeg_std_error(&jerr);
        jpeg_create_compress(&ci);
        jpeg_stream_dest(&ci, out);
        ci.image_width = W;
        ci.image_height = H;
        ci.input_components = 3;
        ci.in_color_space = JCS_RGB;
        // The defaults depend on in_color_space and reset the quality, so this call goes after the
        // one and before the other.
        jpeg_set_defaults(&ci);
        jpeg_set_quality(&ci, 90, TRUE);
        jpeg_start_compress(&ci, TRUE);
        for (int y = 0; y < H; y++) {
            JSAMPROW row = const_cast<JSAMPROW>(&px[static_cast<size_t>(y) * W * 3]);
            jpeg_write_scanlines(&ci, &row, 1);
        }
        jpeg_finish_compress(&ci);
        jpeg_destroy_compress(&ci);
        st.PauseTiming();
        std::ofstream(data_dir() + "/plain.jpg", std::ios::binary) << out.str();
        st.ResumeTiming();
    }
}

void read_with_reader(benchmark::State& st, const std::string& path, const _ImgColorSpace& cs,
                      int sub)
{
    std::vector<unsigned char> row;
    for (auto _ : st) {
        _ImgReader* r = JRopen(path.c_str());
        if (r == nullptr) {
            st.SkipWithError("cannot open; run the write benchmarks first");
            break;
        }
        // Rounds up, so a partial last block still gets a pixel: 6000 at 8 gives 750, 6001 would
        // give 751.
        int ow = (r->xres + sub - 1) / sub;
        row.resize(static_cast<size_t>(ow) * ImgPixelSize(&cs));
        for (int y = 0; y < r->yres; y += sub) {
            _ImgReadBuf rb;
            rb.cs = cs;
            // Left, right, top, bottom, with the ends exclusive. With 4000 rows and sub 8 the last
            // band is 3992 to 4000, which ends exactly at the picture's edge.
            rb.rect = {0, r->xres, y, y + sub};
            rb.subsample = sub;
            rb.buf = row.data();
            // A changed rb.buf means the pixels are not in row, so that counts as a failure too.
            // The break leaves just the row loop, and JRclose still runs.
            if (JRreadRec(r, &rb) != 0 || rb.buf != row.data()) {
                st.SkipWithError(r->errmsg);
                break;
            }
        }
        JRclose(r);
    }
}

void BM_ReadJpegFull(benchmark::State& st) { read_with_reader(st, data_dir() + "/plain.jpg", ICS_sRGB, 1); }
void BM_ReadJpegEighth(benchmark::State& st) { read_with_reader(st, data_dir() + "/plain.jpg", ICS_sRGB, 8); }
void BM_ReadHdrFloat(benchmark::State& st) { read_with_reader(st, data_dir() + "/hdr.jpg", ICS_RGB709, 1); }

} // namespace

BENCHMARK(BM_HdrHistogram)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HdrToneMapGamut)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HdrCompress)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_HdrWriteTotal)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainEncode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadJpegFull)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadJpegEighth)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadHdrFloat)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();

// bench-link: bv_gui_exchange
// Writing a 24-megapixel image where the user said, one thread, the
// chooser left out: the shared scene's JPEG (save.jpg, quality 90) copied
// unchanged and re-encoded at quality 75, and the float scene saved from
// memory as TIFF 96-bit, TIFF LogLuv, OpenEXR PIZ and JPEG-HDR, each
// through the temporary file renamed over the target and the record
// described. Their peers: cp and djpeg | cjpeg for the JPEG, the bare
// writer rows of bench/compare (BM_WriteFloat32, BM_WriteLogLuv32,
// BM_ExrWritePIZ, BM_HdrWriteTotal) for the float saves.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchdata.h"
#include "benchmain.h"
#include "dmessage.h"
#include "imagewrite.h"
#include "picache.h"
#include "saveimage.h"

namespace {

using bvbench::kH;
using bvbench::kW;

int Quiet(int, const char*, const char*, int)
{
    return DMFkeep;
}

void makeFiles()
{
    PloadStandardReaders();
    dmessage_call = Quiet;
    const std::string path = bvbench::dataPath("save.jpg");
    if (bvbench::exists(path))
        return;
    bvbench::makePlainFiles();
    const std::vector<uint8_t> px = bvbench::photo8();
    _ImgStruct im = {kW, kH, &ICS_sRGB, kW * 3, nullptr, const_cast<uint8_t*>(px.data())};
    _ImgWriteBuf wb;
    PsetWriteBuf(&wb, &im);
    wb.info.flags = IIFquality;
    wb.info.quality = 90;
    const std::string part = bvbench::partName(path);
    if (IWInterfaceJPEG.writeImage(part.c_str(), &wb) <= 0 ||
        std::rename(part.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// save.jpg written at quality q: an unchanged copy at 90 and above.
void SaveJpeg(benchmark::State& state, int quality)
{
    const std::string src = bvbench::dataPath("save.jpg");
    const std::string dst = bvbench::dataPath("saved_copy.jpg");
    DBRecord rec(&PDBFInfo);
    PgrokFile(&rec, src.c_str());
    for (auto _ : state) {
        DBRecord r = rec;
        _ImgReader* reader = PopenImageF(src.c_str(), 1, nullptr);
        _ImgInfo info = SaveInfo(r);
        info.quality = quality;
        const std::vector<WriterOffer> offers = OfferWriters(&reader->cs, quality);
        const bool ok = WriteImageFile(&r, nullptr, reader, &info, offers.back(), dst);
        reader->ri->close(reader);
        if (!ok)
            state.SkipWithError("save failed");
    }
    std::remove(dst.c_str());
}

void BM_SaveCopyJPEG(benchmark::State& state)
{
    SaveJpeg(state, 90);
}

void BM_SaveReencodeJPEG(benchmark::State& state)
{
    SaveJpeg(state, 75);
}

// The float scene from memory with the writer of suffix at quality.
void SaveFloat(benchmark::State& state, const char* suffix, int quality)
{
    static const std::vector<float> px = bvbench::photoFloat();
    _ImgStruct im = {kW, kH, &ICS_RGB709, kW * 12, nullptr,
                     reinterpret_cast<uchar*>(const_cast<float*>(px.data()))};
    const std::string dst = bvbench::dataPath((std::string("saved_float.") + suffix).c_str());
    DBRecord rec(&PDBFInfo);
    for (const WriterOffer& o : OfferWriters(im.csp, quality)) {
        if (o.suffix != suffix)
            continue;
        for (auto _ : state) {
            DBRecord r = rec;
            _ImgInfo info = SaveInfo(r);
            info.quality = quality;
            if (o.writer == &IWInterfaceJPEG)
                AddJpegParams(&info);
            if (!WriteImageFile(&r, &im, nullptr, &info, o, dst))
                state.SkipWithError("save failed");
        }
    }
    std::remove(dst.c_str());
}

void BM_SaveFloatTIFF96(benchmark::State& state)
{
    SaveFloat(state, "tif", 100);
}

void BM_SaveLogLuv(benchmark::State& state)
{
    SaveFloat(state, "tif", 90);
}

void BM_SaveEXRPIZ(benchmark::State& state)
{
    SaveFloat(state, "exr", 90);
}

void BM_SaveJPEGHDR(benchmark::State& state)
{
    SaveFloat(state, "jpg", 90);
}

} // namespace

BENCHMARK(BM_SaveCopyJPEG)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveReencodeJPEG)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveFloatTIFF96)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveLogLuv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveEXRPIZ)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveJPEGHDR)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    return bvbench::runAfter(makeFiles, argc, argv);
}

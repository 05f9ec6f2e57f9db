// fuzz-link: bv_pipeline
// Camera response records as the preferences keep them, and exposure sets
// built from the input, through the HDR solver.
//
// Input: one control byte; bit 0 clear: the rest is a "CameraResponses"
// body, every record of which is adopted and, when adopted, evaluated.
// Bit 0 set: bits 1-2 give 1 to 4 exposures; each then takes 6 bytes
// (width and height 1 to 64, a StoNits, ExpTime and Aperture choice, the
// wanted flags of the last one win), and the pixels repeat the rest. The
// set is then merged, and its result cleared of flare, with ghost removal
// as bit 3 of the last flags says and again with it turned over.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>

#include "fuzz_db_util.h"
#include "imgreader.h"
#include "phdflare.h"
#include "phdrimg.h"
#include "picache.h"
#include "pimagecache.h"
#include "quorvex.h"
#include "writetiff.h"

namespace {

void checkCurves(const PHDImageMaker& mk)
{
    for (int c = 0; c < 3; c++)
        for (int v = 0; v < 256; v++)
            if (!std::isfinite(mk.soln.poly[c].Eval((v + 0.5) / 256)))
                std::abort();
}

void adoptResponses(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    DBRecordList list(&CDBFInfo);
    char sep = 0;
    list.Read(&in, &sep);
    for (int i = 0; i < list.GetSize(); i++) {
        PHDImageMaker mk;
        if (mk.SetResponse(list[i]))
            checkCurves(mk);
    }
}

float choose(uint8_t b)
{
    const float values[8] = {0, -1, NAN, INFINITY, 1, 4, 0.25f, 1e-30f};
    return values[b & 7] * (b >> 3 ? float(b >> 3) : 1.0f);
}

std::string& folderName()
{
    static std::string dir;
    return dir;
}

std::string exposurePath(int k) { return folderName() + "/e" + std::to_string(k) + ".tif"; }

void removeFolder()
{
    for (int k = 0; k < 4; k++)
        unlink(exposurePath(k).c_str());
    rmdir(folderName().c_str());
}

// A folder of its own for the exposures' files, removed at exit.
const std::string& folder()
{
    std::string& dir = folderName();
    if (dir.empty()) {
        char pattern[] = "/tmp/bvfuzzhdrXXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        dir = pattern;
        std::atexit(removeFolder);
        PloadStandardReaders();
    }
    return dir;
}

bool addExposure(PHDImageMaker* mk, int k, const uint8_t* head, const uint8_t* pix, size_t npix)
{
    _ImgStruct im = {1 + head[0] % 64, 1 + head[1] % 64, &ICS_sRGB, 0, nullptr, nullptr};
    if (!PnewImage(&im, 0))
        return false;
    for (int y = 0; y < im.yres; y++)
        for (int x = 0; x < im.xres * 3; x++)
            im.img[y * im.rowsize + x] = npix ? pix[(size_t(y) * im.xres * 3 + x) % npix] : 0;
    folder();
    std::string path = exposurePath(k);
    _ImgWriteBuf wb;
    PsetWriteBuf(&wb, &im);
    bool ok = TiffWriteImage(path.c_str(), &wb) > 0;
    PfreeImage(&im);
    DBRecord rec(&PDBFInfo);
    PgrokFile(&rec, path.c_str());
    rec.SetField(PDBFstonits, choose(head[2]));
    rec.SetField(PDBFexptime, choose(head[3]));
    rec.SetField(PDBFaperture, choose(head[4]));
    PCacheImage* ci = mk->NewCacheImage();
    return ok && ci && ci->SetImage(rec, true);
}

void mergeSet(PHDImageMaker* mk)
{
    _ImgStruct hdr = {0, 0, nullptr, 0, nullptr, nullptr};
    _ImgStruct var = {0, 0, nullptr, 0, nullptr, nullptr};
    if (mk->GetHDImage(&hdr, &var))
        PHDremoveFlare(&hdr, nullptr);
    PfreeImage(&var);
    PfreeImage(&hdr);
}

void solveSet(const uint8_t* data, size_t size)
{
    const int n = 1 + ((data[0] >> 1) & 3);
    if (size < 1 + 6 * size_t(n))
        return;
    PHDImageMaker mk;
    const uint8_t* pix = data + 1 + 6 * n;
    size_t npix = size - 1 - 6 * n;
    for (int k = 0; k < n; k++) {
        if (!addExposure(&mk, k, data + 1 + 6 * k, pix, npix))
            return;
        mk.wanted = data[1 + 6 * k + 5] & 0x1F;
    }
    srand(1);
    if (mk.Compute())
        checkCurves(mk);
    for (int k = -1; k < n; k++)
        mk.GetStoNits(k);
    for (int pass = 0; pass < 2; pass++) {
        mergeSet(&mk);
        mk.wanted ^= HDRSghosts;
    }
    mk.Done();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dmessage_call = fuzzutil::abortOnAssert;
    for (int c = DMCparameter; c < DMCnclasses; c++)
        dmessage_class_flags[c] &= ~DMFstderr;
    if (size < 1)
        return 0;
    if (data[0] & 1)
        solveSet(data, size);
    else
        adoptResponses(data + 1, size - 1);
    return 0;
}

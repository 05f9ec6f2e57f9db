// Rendered exposures written as 8-bit RGB TIFF files with catalog records
// that hold their exposure settings, for the exposure-set tests.
#ifndef BV_TEST_HDR_BRACKET_H
#define BV_TEST_HDR_BRACKET_H

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "phdrimg.h"
#include "picache.h"
#include "pimagecache.h"
#include "quorvex.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"
#include "test_hdr_scene.h"
#include "writetiff.h"
#include "imgreader.h"

namespace {

// Readers registered once; the tests' fixed random seed before each test.
class HDRFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!PIReaderI[0])
            PloadStandardReaders();
    }
    void SetUp() override { srand(11); }
};

// The fixture's cubic as a response record, adopted by mk.
inline bool adoptCubic(PHDImageMaker* mk)
{
    const float c[4] = {0, 0.2f, 0.3f, 0.5f};
    DBRecord rec(&CDBFInfo);
    for (int ch = CDBFred; ch <= CDBFblue; ch++)
        rec.SetField(ch, c, 4);
    return mk->SetResponse(rec);
}

struct Exif {
    float stonits, exptime, aperture;
};

// Writes im as an 8-bit RGB TIFF and returns its catalog record with the
// exposure settings.
DBRecord writeExposure(const bvtest::TempDir& dir, const std::string& name,
                       const _ImgStruct& im, const Exif& x)
{
    std::string path = dir.File(name);
    _ImgWriteBuf wb;
    PsetWriteBuf(&wb, &im);
    EXPECT_GT(TiffWriteImage(path.c_str(), &wb), 0) << name;
    DBRecord rec(&PDBFInfo);
    PgrokFile(&rec, path.c_str());
    rec.SetField(PDBFstonits, x.stonits);
    rec.SetField(PDBFexptime, x.exptime);
    rec.SetField(PDBFaperture, x.aperture);
    rec.SetField(PDBFmake, "Brevantoria");
    rec.SetField(PDBFmodel, "Test Camera");
    return rec;
}

// A bracket two stops apart (the first the brightest), rendered through
// f, added to mk; exact factors unless told otherwise.
struct Bracket {
    bvtest::TempDir dir;
    std::vector<DBRecord> recs;

    Bracket(const hdrtest::Scene& scene, hdrtest::Response f, int n, double firstTime = 1)
    {
        for (int k = 0; k < n; k++) {
            double t = firstTime * std::pow(0.25, k);
            _ImgStruct im = hdrtest::renderExposure(scene, f, t);
            Exif x = {float(1 / t), float(t / 100), 8};
            recs.push_back(writeExposure(dir, "e" + std::to_string(k) + ".tif", im, x));
            PfreeImage(&im);
        }
    }
    // Response and multipliers solved with the tests' fixed random seed.
    bool Solve(PHDImageMaker* mk) const
    {
        AddTo(mk);
        mk->wanted = HDRSresponse | HDRSexposures;
        bvtest::MessageCapture msgs;
        srand(11);
        return mk->Compute();
    }
    // Added with the true cubic adopted and the parts wanted.
    void AddAdopted(PHDImageMaker* mk, int wanted) const
    {
        AddTo(mk);
        ASSERT_TRUE(adoptCubic(mk));
        mk->wanted = wanted;
    }
    void AddTo(PHDImageMaker* mk) const
    {
        for (const DBRecord& r : recs) {
            PCacheImage* ci = mk->NewCacheImage();
            ASSERT_NE(ci, nullptr);
            ASSERT_TRUE(ci->SetImage(r, false));
        }
    }
};

} // namespace

#endif

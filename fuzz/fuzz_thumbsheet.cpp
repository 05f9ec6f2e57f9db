// fuzz-link: bv_pipeline
// Arbitrary bytes as a contact sheet, read back at each of the four scales
// as a whole and by a thumbnail's rectangle, then through a cache whose
// records name the sheet. Input: the sheet file.
#include "fuzz_thumb_util.h"

#include <fstream>

namespace {

// A database naming sheet 1 with the picture's thumbnail in cell 4.
void nameSheet(const std::string& dir, const DBRecord& pic)
{
    std::fstream f(dir + "/tncache.qvc",
                   std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
    PTDBHeader header;
    DBAccess db;
    if (!db.Init(&header, &f, false))
        return;
    DBRecord r(&header);
    const int rect[4] = {320, 320, 640, 560};
    r.SetField(PTDBFnbytes, (int)PDBgetField(pic, PDBFnbytes).GetInt(0));
    r.SetField(PTDBFhashval, (int)PDBgetField(pic, PDBFhashval).GetInt(0));
    r.SetField(PTDBFimageid, 1);
    r.SetField(PTDBFimagebytes, 1000);
    r.SetField(PTDBFrectangle, rect, 4);
    r.SetField(PTDBFlastuse, 1);
    db.AddRecord(r);
    db.Close();
    header.Attach(nullptr, true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzzthumb;
    const std::string& dir = folder();
    const DBRecord& pic = picture();
    emptyFolder(dir);
    char path[PThumbDirLen + 32];
    if (!PcontactName(path, sizeof path, dir.c_str(), 1) || !writeBytes(path, data, size))
        return 0;
    const int whole[4] = {0, 0, 960, 640}, cell[4] = {320, 320, 640, 560};
    for (int d = 1; d <= 8; d *= 2) {
        PThumbList list(1, dir.c_str(), d);
        for (const int* rect : {whole, cell}) {
            _ImgStruct im = {(rect[2] - rect[0]) / d, (rect[3] - rect[1]) / d, &ICS_sRGB, 0,
                             nullptr, nullptr};
            list.GetThumb(&im, rect);
            PfreeImage(&im);
        }
    }
    nameSheet(dir, pic);
    PThumbnailer tn(dir.c_str());
    for (int side : {40, 80, 160, 320}) {
        _ImgStruct im = {side, side, &ICS_sRGB, 0, nullptr, nullptr};
        tn.LoadThumbnail(&im, pic);
        PfreeImage(&im);
    }
    return 0;
}

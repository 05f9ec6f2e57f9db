// fuzz-link: bv_pipeline
// Arbitrary bytes as a thumbnail cache's "tncache.qvc", then the cache
// opened, asked for thumbnails (made ones included), purged under a small
// limit, a thumbnail deleted, synced and closed. Input: a 9-byte head,
// then the database file.
//   0..7  NBytes and HashVal (little-endian) of a second record asked for
//   8     size limit in kilobytes
#include "fuzz_thumb_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzzthumb;
    const std::string& dir = folder();
    const DBRecord& pic = picture();
    if (size < 9)
        return 0;
    emptyFolder(dir);
    if (!writeBytes(dir + "/tncache.qvc", data + 9, size - 9))
        return 0;
    int32_t ids[2];
    std::memcpy(ids, data, sizeof ids);
    DBRecord other(&PDBFInfo);
    other.SetField(PDBFnbytes, (int)ids[0]);
    other.SetField(PDBFhashval, (int)ids[1]);
    PThumbnailer tn(dir.c_str());
    tn.SetOrientFixing(true);
    for (int k = 0; k < 2; k++) {
        _ImgStruct im = {40 + 100 * k, 40 + 100 * k, &ICS_sRGB, 0, nullptr, nullptr};
        tn.GetThumbnail(&im, k ? pic : other);
        PfreeImage(&im);
        im = {320, 320, &ICS_sRGB, 0, nullptr, nullptr};
        tn.QuickThumb(&im, other);
        PfreeImage(&im);
    }
    tn.SetCacheSize(data[8]);
    tn.DeleteThumbnail(other);
    tn.SyncCache();
    PThumbnailerStats st;
    tn.GetCacheStats(&st);
    tn.SetCacheDirectory(nullptr);
    return 0;
}

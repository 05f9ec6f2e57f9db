// fuzz-link: bv_formats
// TIFF directory parser and EXIF mapping over arbitrary bytes (as in a
// JPEG APP1 segment): information, colour space, thumbnail, and a walk of
// every tag of the first directories with each kind of value read.
#include <cstddef>
#include <cstdint>

#include "exif.h"
#include "tiffin.h"

namespace {

void walkValues(TIFFin& fin)
{
    for (unsigned d = 0; d < 3 && fin.SetIFD(d); ++d)
        for (int tag = fin.FirstTag(), k = 0; tag != -1; tag = fin.NextTag(), ++k) {
            char buf[600];
            double reals[8];
            uint32_t offset, num, den;
            switch (k % 6) {
            case 0:
                fin.GetInteger();
                break;
            case 1:
                // Another type leaves the entry for the next reading.
                if (!fin.GetRational(&num, &den))
                    fin.GetReal();
                break;
            case 2:
                fin.GetData(buf, TDTany, 64, 0, sizeof buf);
                break;
            case 3:
                fin.GetReals(reals, 8);
                break;
            case 4:
                if (k % 12 == 4) {
                    fin.GetOffset(&offset);
                } else {
                    int64_t whole;
                    fin.GetWhole(&whole);
                }
                break;
            default:
                fin.GetData(buf, TDTfloat, 16, 4, sizeof buf);
            }
            // Each look-up walks from the first entry: only a few of them.
            if (k % 5 == 0 && k < 50)
                fin.GetTagValue(tag, buf, TDTascii, sizeof buf);
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    TIFFin fin((const char*)data, (int)size);
    _ImgInfo info = defImgInfo;
    GetExifInfo(&info, &fin);
    _ImgColorSpace cs;
    GetExifCS(&cs, &fin);
    _ImgStruct thumb = {64, 64, &ICS_sRGB, 0, nullptr, nullptr};
    GetExifThumbnail(&thumb, &fin);
    PfreeImage(&thumb);
    walkValues(fin);
    std::istream* s = fin.GrabStream(size / 2);
    fin.ReleaseStream(s);
    return 0;
}

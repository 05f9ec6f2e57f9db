// fuzz-link: bv_gui_exchange
// The Save Image chooser's texts from record texts of any length: the
// writer preselected by Format, the filter, the default name from File
// and the written path's suffix.
//
// Input: up to three lines, Format, File and Location (cut at a NUL);
// the colour space comes from the first byte of the Format line.
//
// Must hold: the preselection is an offered writer; the default name
// keeps at most 1023 bytes of File and ends in a writer's suffix or the
// File's own in another case; a path's new suffix is the writer's.
#include <cstdint>
#include <strings.h>
#include <string>

#include "fuzz_db_util.h"
#include "imagewrite.h"

using fuzzutil::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dmessage_call = fuzzutil::abortOnAssert;
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    const std::string format = fuzzutil::Line(p, end);
    const std::string file = fuzzutil::Line(p, end);
    const std::string location = fuzzutil::Line(p, end);
    const _ImgColorSpace* spaces[] = {&ICS_sRGB, &ICS_RGB709, &ICS_Y8, &ICS_Y16, &ICS_XYZ};
    const _ImgColorSpace* cs = spaces[(format.empty() ? 0 : (uint8_t)format[0]) % 5];
    const std::vector<WriterOffer> offers = OfferWriters(cs, 90);
    const int i = PreselectWriter(offers, format.c_str());
    Check(offers.empty() ? i == -1 : i >= 0 && i < (int)offers.size());
    if (i < 0)
        return 0;
    const std::string& suffix = offers[i].suffix;
    Check(SaveFilter(offers).find(suffix) != std::string::npos);
    const std::string name = DefaultSaveName(file.c_str(), suffix);
    Check(name.size() <= SAVE_NAME_MAX + 1 + suffix.size());
    const size_t dot = name.rfind('.');
    Check(dot != std::string::npos && strcasecmp(name.c_str() + dot + 1, suffix.c_str()) == 0);
    const std::string path = PathWithSuffix(location + "/" + file, suffix);
    Check(path.size() >= suffix.size() + 1 &&
          path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0);
    return 0;
}

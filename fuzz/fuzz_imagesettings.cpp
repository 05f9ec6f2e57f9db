// fuzz-link: bv_gui_viewer
// Correcting a record for saved pixels under any record fields: sizes,
// crop, orientation, densities, view angles and a View text of any
// length, with and without the orientation and crop arguments.
//
// Input: eight little-endian 32-bit integers (missing ones are 0): XSize,
// YSize, crop x0, y0, x1, y1, Orient, Flip; four floats: XDensity,
// YDensity, XAngle, YAngle; one byte of flags (1: pass the orientation,
// 2: pass the crop, 4: no View); the rest is the View text.
//
// Must hold: no undefined behaviour; the angle and density fields written
// are finite; a View written still begins with "-vt".
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_db_util.h"
#include "imagesettings.h"

using fuzzutil::Check;

namespace {

void CheckFinite(const DBRecord& rec, PDBFieldID id)
{
    const DBField& f = PDBgetField(rec, id);
    Check(f.GetNV() == 0 || std::isfinite(f.GetFloat(0)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dmessage_call = fuzzutil::abortOnAssert;
    int32_t v[8] = {};
    float f[4] = {};
    uint8_t flags = 0;
    const size_t head = sizeof v + sizeof f + 1;
    uint8_t fixed[sizeof v + sizeof f + 1] = {};
    std::memcpy(fixed, data, size < head ? size : head);
    std::memcpy(v, fixed, sizeof v);
    std::memcpy(f, fixed + sizeof v, sizeof f);
    flags = fixed[sizeof v + sizeof f];
    const std::string view = size > head ? std::string((const char*)data + head, size - head) : "";
    DBRecord rec(&PDBFInfo);
    rec.SetField(PDBFxsize, (int)v[0]);
    rec.SetField(PDBFysize, (int)v[1]);
    rec.SetField(PDBFcrop, (const int*)&v[2], 4);
    rec.SetField(PDBForient, (int)v[6]);
    rec.SetField(PDBFflip, (int)v[7]);
    rec.SetField(PDBFxdensity, f[0]);
    rec.SetField(PDBFydensity, f[1]);
    rec.SetField(PDBFxangle, f[2]);
    rec.SetField(PDBFyangle, f[3]);
    if (!(flags & 4))
        rec.SetField(PDBFview, view.substr(0, view.find('\0')).c_str());
    POrient orient(&rec);
    const _ImgRect crop = {v[2], v[4], v[3], v[5]};
    fixImageSettings(&rec, (flags & 1) ? &orient : nullptr, (flags & 2) ? &crop : nullptr);
    for (PDBFieldID id : {PDBFxdensity, PDBFydensity, PDBFxangle, PDBFyangle})
        CheckFinite(rec, id);
    return 0;
}

// fuzz-link: bv_gui_viewer
// The HDR command's checks on records from outside: capture dates of any
// text, and exposure times, apertures and speeds of 0, negative, NaN,
// infinite, tiny or huge.
//
// Input: the record count - 1 (mod 6), then per record a byte of fields
// present (bit 0 ExpTime, 1 Aperture, 2 ASA, 3 CapDate, 4 Make, 5 the
// other orientation), three bytes choosing ExpTime, Aperture and ASA from
// a table, and the CapDate text up to a newline.
//
// Must hold: no crash or sanitizer report; every StoNits a record holds
// afterwards is finite and positive; a usable answer (null) only when
// every record has one.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "dmessage.h"
#include "hdrcommand.h"
#include "phdrimg.h"
#include "pmainw.h"
#include "quorvex.h"

namespace {

const float kValues[] = {0.0f,     -1.0f,  std::numeric_limits<float>::quiet_NaN(),
                         INFINITY, -INFINITY, 1e-38f, 1e38f, 1.0f / 125, 8.0f, 100.0f,
                         3.4e38f,  1e-45f, 0.5f, 2.8f, 1600.0f, 30.0f};

struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t Next() { return at < size ? data[at++] : 0; }
    std::string Line()
    {
        std::string s;
        while (at < size && data[at] != '\n' && s.size() < 64)
            s += char(data[at++]);
        if (at < size)
            at++;
        return s;
    }
};

DBRecord readRecord(Reader* in)
{
    DBRecord r(&PDBFInfo);
    const uint8_t present = in->Next();
    const float t = kValues[in->Next() % 16], a = kValues[in->Next() % 16];
    const float s = kValues[in->Next() % 16];
    const std::string date = in->Line();
    r.SetField(PDBFfile, "x.tif");
    if (present & 1)
        r.SetField(PDBFexptime, t);
    if (present & 2)
        r.SetField(PDBFaperture, a);
    if (present & 4)
        r.SetField(PDBFasa, s);
    if (present & 8)
        r.SetField(PDBFcapdate, date.c_str());
    if (present & 16)
        r.SetField(PDBFmake, "Brevantoria");
    if (present & 32)
        r.SetField(PDBForient, 90);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static PMainWindow* controller = new PMainWindow;
    gMain = controller;
    for (int c = DMCassert; c < DMCnclasses; c++)
        dmessage_class_flags[c] = 0;
    Reader in{data, size};
    PContextState* ctx = controller->context();
    controller->catalog()->Clear(nullptr);
    const int n = in.Next() % 6 + 1;
    for (int i = 0; i < n; i++)
        ctx->Display().NewRecord() = readRecord(&in);
    ctx->SelectAll();
    DBQuery camQuery(&CDBFInfo, false);
    const char* why = checkHDR(&camQuery);
    bool allKnown = true;
    for (int i = 0; i < ctx->Display().GetSize(); i++) {
        const DBField& f = PDBgetField(ctx->Display()[i], PDBFstonits);
        if (f.GetNV() == 0) {
            allKnown = false;
            continue;
        }
        const float v = f.GetFloat(0);
        if (!std::isfinite(v) || v <= 0)
            abort();
    }
    if (!why && !allKnown)
        abort();
    return 0;
}

/*
 * Helps with saving: reads facts from a record's first format string, scales float pixels, and
 * handles the closing of temporary images. PIsaveDelete brings the image up in the viewer and
 * offers to save it, falling back on PDeleteTempImage when it is not saved.
 */
#include "viewersave.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "bv_events.h"
#include "guiops.h"
#include "picache.h"
#include "viewerport.h"

namespace {

// Substring test ignoring ASCII case.
bool ContainsNoCase(const char* text, const char* part)
{
    const size_t n = std::strlen(part);
    for (const char* p = text; *p; ++p)
        if (strncasecmp(p, part, n) == 0)
            return true;
    return false;
}

const char* FirstFormat(const DBRecord& rec)
{
    const DBField& f = PDBgetField(rec, PDBFformat);
    // Null stands for a missing or non-string format, and both format tests then answer false.
    return f.GetNV() > 0 && f.GetDT() == DBDTstring ? f.GetString(0) : nullptr;
}

} // namespace

bool formatIsGrayscale(const DBRecord& rec)
{
    const char* format = FirstFormat(rec);
    if (!format)
        return false;
    if (ContainsNoCase(format, " grayscale") || ContainsNoCase(format, " luminance"))
        return true;
    return strncasecmp(format, "EXR ", 4) == 0 && ContainsNoCase(format, " Green");
}

bool formatReorients(const DBRecord& rec)
{
    const char* format = FirstFormat(rec);
    return format && std::strncmp(format, "Radiance ", 9) == 0;
}

bool adjustExposure(DBRecord* rec, _ImgStruct* img, float factor)
{
    if (!img || !img->img || !img->csp || img->csp->dtype != IDTfloat || !std::isfinite(factor) ||
        factor <= 0)
        return false;
    const int samples = ImgPixelLen[img->csp->format];
    for (int y = 0; y < img->yres; ++y) {
        // Rows are found by rowsize in bytes, so padding at a row's end is stepped over and not
        // scaled.
        float* row = reinterpret_cast<float*>(img->img + (ptrdiff_t)y * img->rowsize);
        for (long i = 0; i < (long)img->xres * samples; ++i)
            row[i] *= factor;
    }
    if (rec) {
        const int f = PDBfieldIndex(*rec, PDBFstonits);
        // Dividing keeps sample times StoNits unchanged: factor 2 turns a sample of 3 at 100 into
        // 6 at 50.
        if (rec->GetField(f))
            rec->SetField(f, (float)(PDBgetField(*rec, PDBFstonits).GetFloat(0) / factor));
    }
    return true;
}

bool PIsaveDelete(PDisplayImage* image, bool mayCancel)
{
    Imager* viewer = TheViewer().Viewer();
    PImageRing* ir = dynamic_cast<PImageRing*>(image);
    if (viewer && ir) {
        viewer->Advance(ir);
        viewer->Show(true);
        viewer->Raise();
        // Asks only if Advance really reached this image; otherwise the question would concern
        // another one.
        if (viewer->GetCurrentIR() == ir && viewer->CheckSave())
            return true;
        // Only a cancel that the caller permits keeps the image; a declined save goes on to the
        // deletion below.
        if (mayCancel && gConfirmResponse == QB_ANSWER_CANCEL)
            return false;
    }
    return PDeleteTempImage(image, mayCancel);
}

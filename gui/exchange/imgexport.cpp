#include "imgexport.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <wx/filefn.h>

#include "exportnames.h"
#include "hdrformat.h"
#include "pathbytes.h"
#include "imgreader.h"
#include "pdispimg.h"
#include "pfileid.h"
#include "picache.h"
#include "pimagecache.h"
#include "pimagering.h"
#include "quorvex.h"
#include "dmessage.h"

namespace {

const char* kMultiscale = "JHtmo=multiscale\n";

std::string bytes(const wxString& text)
{
    std::string path;
    return text.empty() || !ChosenPathBytes(text, &path) ? std::string() : path;
}

void refuseExisting(const std::string& path)
{
    dmessagef(DMCresource, __FILE__, __LINE__, "Destination file '%s' exists", path.c_str());
}

bool isDirectory(const std::string& path)
{
    return wxDirExists(wxString(path.c_str(), wxConvFile));
}

} // namespace

const _ImgColorSpace* exportDisplaySpace()
{
    static _ImgColorSpace space = [] {
        _ImgColorSpace s = ICS_sRGB;
        s.cstatic = 0;
        return s;
    }();
    return &space;
}

bool prepareExportView(PImageRing* view, int exposureMode)
{
    if (!view->Ready())
        return false;
    view->SetDisplaySpace(exportDisplaySpace(), 32, 100);
    view->SetExposureMode(exposureMode);
    return true;
}

void markJPEGWrite(_ImgWriteBuf* wb, int quality, bool multiscale)
{
    wb->info.quality = quality;
    wb->info.flags |= 0x40000;
    if (!multiscale)
        return;
    const size_t used = strnlen(wb->info.params, sizeof wb->info.params);
    if (used + strlen(kMultiscale) < sizeof wb->info.params)
        memcpy(wb->info.params + used, kMultiscale, strlen(kMultiscale) + 1);
    wb->info.flags |= 0x10000;
}

ImgExporter::ImgExporter(const wxString& dir) : exposureMode(PEMDefault)
{
    SetFolder(dir);
}

bool ImgExporter::SetFolder(const wxString& dir)
{
    if (dir.empty())
        return false;
    const std::string path = bytes(dir);
    if (!isDirectory(path)) {
        dmessagef(DMCresource, __FILE__, __LINE__, "Cannot write to directory '%s'",
                  path.c_str());
        return false;
    }
    folder = dir;
    folderPath = path;
    const long n = findNextNumber([this](long k) { return pathExists(NumberedPath(k)); });
    nextNumber = n > 0 ? int(n) : EXPORT_MAX_NUMBER;
    return true;
}

wxString ImgExporter::mkFilename(int n) const
{
    if (folder.empty())
        return wxString();
    return folder + "/" + wxString(numberedName(n).c_str(), wxConvFile);
}

std::string ImgExporter::NumberedPath(long n) const
{
    return folderPath + "/" + numberedName(n);
}

void ImgExporter::Protect(const DBRecord& rec)
{
    char path[PFM_PATHLEN];
    if (PcurrentFile(path, sizeof path, rec))
        protectedFiles.Add(path);
}

bool ImgExporter::Destination(const DBRecord& rec, std::string* path)
{
    if (nextNumber != 0) {
        if (!overwrite) {
            const long n = skipTakenNumbers(nextNumber, [this](long k) {
                return pathExists(NumberedPath(k));
            });
            if (n < 0)
                return false;
            nextNumber = int(n);
        }
        *path = NumberedPath(nextNumber);
        nextNumber = nextNumber < EXPORT_MAX_NUMBER ? nextNumber + 1 : EXPORT_MAX_NUMBER;
        return true;
    }
    char file[257] = "";
    PDBgetField(rec, PDBFfile).Get(file, sizeof file, 0);
    std::string leaf;
    if (!exportLeafName(file, &leaf)) {
        dmessagef(DMCinput, __FILE__, __LINE__, "Bad file name '%s' (not exported)", file);
        return false;
    }
    *path = folderPath + "/" + replaceSuffix(leaf, IWInterfaceJPEG.suffix);
    return true;
}

bool ImgExporter::MayWrite(const DBRecord& rec, const std::string& path)
{
    if (!pathExists(path))
        return true;
    const size_t slash = path.rfind('/');
    const bool self = nextNumber == 0 && isSelf(path.substr(0, slash), path.substr(slash + 1), rec);
    if (!overwrite || self || protectedFiles.Holds(path)) {
        refuseExisting(path);
        return false;
    }
    return true;
}

bool ImgExporter::Render(PImageRing* view, const DBRecord& rec, int w, int h, _ImgStruct* out,
                         _ImgWriteBuf* wb, _ImgColorSpace* hdrSpace)
{
    const char* format = PDBgetField(rec, PDBFformat).GetNV() ? PDBgetField(rec, PDBFformat).GetString(0) : nullptr;
    if (includeHDR && (formatIsHDR(format) || view->IsHDR()) &&
        loadHDRImage(view, out, maxWidth, maxHeight, wb, cropAspect, hdrSpace))
        return true;
    *out = {w, h, &ICS_sRGB, 0, nullptr, nullptr};
    if (!view->MapImage(out, nullptr, nullptr) || !PsetWriteBuf(wb, out)) {
        PfreeImage(out);
        return false;
    }
    return true;
}

bool ImgExporter::Export(const DBRecord& rec)
{
    std::string dest;
    if (!Destination(rec, &dest) || !MayWrite(rec, dest))
        return false;
    PImageRing view(rec, nullptr);
    if (!prepareExportView(&view, exposureMode))
        return false;
    const POrient& o = view.GetOrientation();
    ExportBox box;
    if (!exportBox(o.GetWidth(), o.GetHeight(), maxWidth, maxHeight, cropAspect, &box))
        return false;
    view.SetZoomRatio(box.zoomNum, box.zoomDen);

    const DBField& q = PDBgetField(rec, PDBFquality);
    const int recQuality = q.GetNV() && q.GetDT() == DBDTint ? q.GetInt(0) : quality;
    const DBField& f = PDBgetField(rec, PDBFformat);
    const char* format = f.GetNV() && f.GetDT() == DBDTstring ? f.GetString(0) : "NO FORMAT";
    if (quality >= recQuality && strncmp(format, "JPEG ", 5) == 0 &&
        box.w == view.GetOWidth() && box.h == view.GetOHeight() && view.MapIsNoop(includeHDR)) {
        char source[PFM_PATHLEN];
        view.CloseImage(false);
        return PcurrentFile(source, sizeof source, rec) && copyThroughTemp(source, dest);
    }
    _ImgStruct out = {box.w, box.h, &ICS_sRGB, 0, nullptr, nullptr};
    _ImgWriteBuf wb;
    _ImgColorSpace hdrSpace;
    if (!Render(&view, rec, box.w, box.h, &out, &wb, &hdrSpace))
        return false;
    view.CloseImage(false);
    markJPEGWrite(&wb, quality, true);
    const bool written = writeThroughTemp(dest, [&wb](const char* temp) {
        return IWInterfaceJPEG.writeImage(temp, &wb) > 0;
    });
    PfreeImage(&out);
    if (!written) {
        dmessagef(DMCresource, __FILE__, __LINE__, "Error writing image '%s'", dest.c_str());
        return false;
    }
    dmessagef(DMCinfo, __FILE__, __LINE__, "Image written to '%s'", dest.c_str());
    return true;
}

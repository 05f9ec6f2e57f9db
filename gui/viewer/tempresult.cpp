/*
 * Stores a computed picture as a temporary TIFF, describes that file in a record and opens the
 * record in the viewer. prepareTempWrite fills the write request, which writeTempResult needs to
 * make and hash the file. openTempResult then attaches the closing hook and notes a name for
 * saving in a map shared by the whole process, where offeredSaveName finds it by the file's path.
 * A file that cannot be written, hashed or added to the viewer is deleted.
 */
#include "tempresult.h"

#include <cstdlib>
#include <map>
#include <vector>

#include <unistd.h>

#include "dmessage.h"
#include "guiops.h"
#include "pfileid.h"
#include "picache.h"
#include "pimagering.h"
#include "quorvex.h"
#include "viewerport.h"
#include "viewersave.h"

std::string createTempResultFile(const std::string& folder, const char* prefix)
{
    const std::string pattern = folder + "/" + prefix + "XXXXXX.tif";
    // mkstemps replaces the X's in place, so it needs a writable, terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // 4 is the length of ".tif", the part after the X's that must stay as it is.
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0)
        return std::string();
    close(fd);
    return std::string(name.data());
}

bool prepareTempWrite(_ImgWriteBuf* wb, DBRecord* result, const _ImgStruct* img)
{
    // Asked before anything is filled in, so a refusal leaves both wb and result as they were.
    const char* encoding = IWInterfaceTIFF.supportedCS(img->csp, 100);
    if (!encoding)
        return false;
    PsetWriteBuf(wb, img);
    const float aspect = PsetInfo(&wb->info, *result);
    if (aspect > 0)
        wb->pixaspect = aspect;
    // Set after PsetInfo, so that 100 stands whatever quality that call left in info.
    wb->info.quality = 100;
    wb->info.flags |= IIFquality;
    result->SetField(PDBFformat, encoding);
    return true;
}

bool writeTempResult(DBRecord* result, const _ImgWriteBuf* wb, const std::string& folder,
                     const char* prefix)
{
    const std::string path = createTempResultFile(folder, prefix);
    const long length = path.empty() ? 0 : IWInterfaceTIFF.writeImage(path.c_str(), wb);
    int hash = 0;
    // The hash is taken from the finished file. Without a path, length is 0 and PhashFile is not
    // reached.
    if (length < 1 || !PhashFile(&hash, nullptr, path.c_str())) {
        const std::string shown = path.empty() ? folder + "/" + prefix : path;
        dmessagef(DMCdata, __FILE__, __LINE__, "Error writing temporary TIFF '%s'",
                  shown.c_str());
        if (!path.empty())
            unlink(path.c_str());
        return false;
    }
    // The path was built with a "/", so one is found: "/a/b/xAb12Cd.tif" gives Location "/a/b" and
    // File "xAb12Cd.tif".
    const size_t slash = path.rfind('/');
    result->SetField(PDBFnbytes, (int)length);
    result->SetField(PDBFhashval, hash);
    result->SetField(PDBFlocation, path.substr(0, slash).c_str());
    result->SetField(PDBFfile, path.substr(slash + 1).c_str());
    result->ClearField(PDBFmodtime);
    return true;
}

void removeResultFile(const DBRecord& rec)
{
    char path[2048];
    if (PcurrentFile(path, sizeof path, rec))
        unlink(path);
}

namespace {

// By temporary file: unique names, so a forgotten entry never names
// another image. Entries stay, so the texts handed out stay valid.
std::map<std::string, std::string>& offeredNames()
{
    static std::map<std::string, std::string> names;
    return names;
}

std::string currentFile(const DBRecord& rec)
{
    char path[2048];
    return PcurrentFile(path, sizeof path, rec) ? std::string(path) : std::string();
}

} // namespace

std::string resultSaveName(const DBRecord& source, const char* tag)
{
    const DBField& file = PDBgetField(source, PDBFfile);
    const char* name = file.GetNV() > 0 ? file.GetString(0) : nullptr;
    if (!name || !*name)
        return std::string();
    const std::string whole(name);
    const size_t dot = whole.rfind('.');
    // The tag goes before the last dot: "a.b.jpg" becomes "a.b HDR.jpg". Without a dot, or with
    // only a leading one, it goes at the end: ".scan" becomes ".scan HDR".
    const size_t stem = dot == std::string::npos || dot == 0 ? whole.size() : dot;
    return whole.substr(0, stem) + " " + tag + whole.substr(stem);
}

const char* offeredSaveName(const DBRecord& rec)
{
    const auto found = offeredNames().find(currentFile(rec));
    return found == offeredNames().end() ? nullptr : found->second.c_str();
}

bool openTempResult(const DBRecord& rec, const char* command, const std::string& offeredName)
{
    if (!gImager || !gImager->AddImage(rec)) {
        dmessagef(DMCdata, __FILE__, __LINE__, "AddImage failed in %s", command);
        removeResultFile(rec);
        return false;
    }
    // Relies on AddImage having made the new picture the current one; the hook goes on whichever
    // is current.
    if (PImageRing* ir = gImager->GetCurrentIR())
        ir->closecb = PIsaveDelete;
    if (!offeredName.empty())
        offeredNames()[currentFile(rec)] = offeredName;
    gImager->Redraw();
    ViewerPort* port = dynamic_cast<ViewerPort*>(gImager);
    if (Imager* viewer = port ? port->Viewer() : nullptr) {
        viewer->Show(true);
        viewer->Raise();
    }
    return true;
}

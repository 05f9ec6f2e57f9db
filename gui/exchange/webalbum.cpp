/*
 * Builds a web album in two streams: pictures and file copies go to disk as records are added,
 * while the HTML gathers in memory until Close writes it. Open derives the paths the writing
 * methods share, and a nonempty pagePath is what marks a page as open. ImageLink takes one record
 * through an inline picture, an optional copy and an optional linked picture, then appends the
 * entry to the page. Protect has to be called before ImageLink, because the checks see only the
 * files added so far.
 */
#include "webalbum.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sstream>

#include <wx/filename.h>

#include "dmessage.h"
#include "imgexport.h"
#include "imgreader.h"
#include "pathbytes.h"
#include "pfileid.h"
#include "picache.h"
#include "pimagering.h"
#include "pmainw.h"
#include "quorvex.h"
#include "webtext.h"

namespace {

std::string nowText()
{
    char text[128] = "";
    const time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local))
        strftime(text, sizeof text, "%c", &local);
    return text;
}

bool writeText(const std::string& path, const std::string& text)
{
    return writeThroughTemp(path, [&text](const char* temp) {
        FILE* f = fopen(temp, "wb");
        if (!f)
            return false;
        // Empty text counts as written and makes an empty file. fclose comes first in the return
        // so that it runs after a short write too, and its result matters because buffered bytes
        // may fail only when flushed.
        const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
        return fclose(f) == 0 && ok;
    });
}

} // namespace

// The result of Open is dropped here, so callers ask Ready() before going on.
WebAlbumAuthor::WebAlbumAuthor(const wxString& path, const wxString& title)
    : exposureMode(PEMDefault)
{
    Open(path, title);
}

// A page still open is written here and its result is lost; call Close first to learn of a
// failure, or Discard to write no page.
WebAlbumAuthor::~WebAlbumAuthor()
{
    Close();
}

bool WebAlbumAuthor::Open(const wxString& path, const wxString& title)
{
    // Runs before the new path is looked at, so the earlier page is written even when this path is
    // refused, and a refusal leaves Ready() false.
    Close();
    std::string bytesOnDisk;
    if (path.empty() || wxDirExists(path) || !ChosenPathBytes(path, &bytesOnDisk))
        return false;
    // "/home/u/trip.html" gives folder "/home/u", leaf "trip" and image folder "/home/u/tripimg".
    // A bare name means the current folder, and an empty folder stands for the root.
    const size_t slash = bytesOnDisk.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : bytesOnDisk.substr(0, slash);
    std::string leaf = slash == std::string::npos ? bytesOnDisk : bytesOnDisk.substr(slash + 1);
    const size_t dot = leaf.rfind('.');
    // A leading dot is part of the name, not the start of a suffix: ".album" stays whole.
    if (dot != std::string::npos && dot > 0)
        leaf.resize(dot);
    // Making or renaming a file in a folder needs both write and search permission on it.
    if (leaf.empty() || access(folder.empty() ? "/" : folder.c_str(), W_OK | X_OK) != 0)
        return false;
    pagePath = bytesOnDisk;
    pageFolder = folder.empty() ? "/" : folder;
    baseName = leaf;
    imageFolder = pageFolder + "/" + baseName + "img";
    page = webPageHead(std::string(title.utf8_str()), background);
    if (fileCopies)
        copied.Init(nullptr); // Empty() would forget the array unfreed
    return true;
}

// Protection lasts as long as the author: neither Open, Close nor Discard clears the set.
void WebAlbumAuthor::Protect(const DBRecord& rec)
{
    char path[PFM_PATHLEN];
    if (PcurrentFile(path, sizeof path, rec))
        protectedFiles.Add(path);
}

// Asked before each picture or copy rather than in Open, so a page without entries makes no
// folder.
bool WebAlbumAuthor::ImageFolderReady()
{
    const wxString dir(imageFolder.c_str(), wxConvFile);
    return wxDirExists(dir) || wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
}

// error is a printf format that must hold exactly one %s, for the destination; a second %s for the
// system's reason is appended to it below.
bool WebAlbumAuthor::WritePicture(const std::string& name, _ImgWriteBuf* wb, const char* error)
{
    const std::string dest = imageFolder + "/" + name;
    // Files are compared by device and inode, so a record's file is recognised under another path
    // or link too. Other existing files are replaced, with a warning.
    if (protectedFiles.Holds(dest)) {
        dmessagef(DMCresource, __FILE__, __LINE__, "Destination file '%s' exists", dest.c_str());
        return false;
    }
    if (pathExists(dest))
        dmessagef(DMCwarning, __FILE__, __LINE__, "Overwriting image file '%s'", dest.c_str());
    // The folder has to exist first, because the temporary file is made beside the destination.
    const bool ok = ImageFolderReady() && writeThroughTemp(dest, [wb](const char* temp) {
                        return IWInterfaceJPEG.writeImage(temp, wb) > 0;
                    });
    if (!ok) {
        const std::string reason = systemReason(errno);
        dmessagef(DMCresource, __FILE__, __LINE__, (std::string(error) + "%s").c_str(),
                  dest.c_str(), reason.c_str());
    }
    return ok;
}

// Maps the view to fit the inline size and writes it as JPEG. *rel is relative to the page, as in
// "tripimg/" and the name, so page and folder can be moved together; it means something only when
// the result is true.
bool WebAlbumAuthor::WriteInline(PImageRing* view, const std::string& base, uint32_t h,
                                 std::string* rel)
{
    const POrient& o = view->GetOrientation();
    int w, ht;
    webInlineSize(o.GetWidth(), o.GetHeight(), imageWidth, imageHeight, &w, &ht);
    view->SetZoomToFit();
    _ImgStruct pic = {w, ht, &ICS_sRGB, 0, nullptr, nullptr};
    _ImgWriteBuf wb;
    if (!view->MapImage(&pic, background, nullptr) || !PsetWriteBuf(&wb, &pic)) {
        PfreeImage(&pic);
        return false;
    }
    markJPEGWrite(&wb, quality, false);
    const std::string name = webPictureName(base, 'i', h, IWInterfaceJPEG.suffix);
    const bool ok = WritePicture(name, &wb, "Error writing image '%s'");
    PfreeImage(&pic);
    *rel = baseName + "img/" + name;
    return ok;
}

bool WebAlbumAuthor::CopyFile(const DBRecord& rec, const std::string& base,
                              const std::string& suffix, std::string* rel)
{
    char source[PFM_PATHLEN];
    const std::string name = webPictureName(base, 'o', webCopyHash(rec), suffix);
    const std::string dest = imageFolder + "/" + name;
    // The tests run from left to right: a record without a current file or with a protected
    // destination is turned down before the folder is made.
    if (!PcurrentFile(source, sizeof source, rec) || protectedFiles.Holds(dest) ||
        !ImageFolderReady() || !copyThroughTemp(source, dest))
        return false;
    // The first copy gives the list its field layout, which the later records share.
    if (copied.GetSize() == 0)
        copied.Init(rec.GetFieldInfo());
    DBRecord& copy = copied.NewRecord();
    // The record keeps its other fields; only location and file name change, so that it describes
    // the copy and not the original.
    copy = rec;
    copy.SetField(PDBfieldIndex(copy, PDBFlocation), imageFolder.c_str());
    copy.SetField(PDBfieldIndex(copy, PDBFfile), name.c_str());
    *rel = baseName + "img/" + name;
    return true;
}

bool WebAlbumAuthor::WriteLinked(PImageRing* view, const std::string& base, uint32_t h,
                                 std::string* rel)
{
    const POrient& o = view->GetOrientation();
    int w, ht;
    // True means the picture is scaled to fit w by ht; otherwise the view is mapped at one to one.
    if (webLinkedSize(o.GetWidth(), o.GetHeight(), linkedWidth, linkedHeight, &w, &ht))
        view->SetZoomToFit();
    else
        view->SetZoomRatio(1, 1);
    _ImgStruct pic = {w, ht, &ICS_sRGB, 0, nullptr, nullptr};
    _ImgWriteBuf wb;
    _ImgColorSpace space;
    // loadHDRImage fills wb itself. When HDR is not wanted, not present or fails to load, the view
    // is mapped to sRGB instead.
    const bool hdr = includeHDR && view->IsHDR() &&
                     loadHDRImage(view, &pic, linkedWidth, linkedHeight, &wb, 0, &space);
    if (!hdr && (!view->MapImage(&pic, nullptr, nullptr) || !PsetWriteBuf(&wb, &pic))) {
        PfreeImage(&pic);
        return false;
    }
    markJPEGWrite(&wb, quality, true);
    const std::string name = webPictureName(base, 'l', h, IWInterfaceJPEG.suffix);
    const bool ok = WritePicture(name, &wb, "Error writing image file '%s'");
    PfreeImage(&pic);
    *rel = baseName + "img/" + name;
    return ok;
}

// Adds one record to the page. The HTML entry is appended only after the wanted files are written,
// so a failed record never links to a missing picture.
bool WebAlbumAuthor::ImageLink(const DBRecord& rec)
{
    if (!Ready() || imageWidth < 1 || imageHeight < 1)
        return false;
    PImageRing view(rec, nullptr);
    if (!prepareExportView(&view, exposureMode))
        return false;
    char file[129] = "";
    PDBgetField(rec, PDBFfile).Get(file, sizeof file, 0);
    WebEntry entry;
    std::string suffix;
    // Splits the name into the base used for the picture names and the suffix used for the copy; a
    // name it refuses ends here, before anything is written.
    if (!webBaseName(file, &entry.alt, &suffix)) {
        dmessagef(DMCinput, __FILE__, __LINE__, "Bad file name '%s' (not exported)", file);
        return false;
    }
    entry.file = file;
    const uint32_t h = webImageHash(rec);
    if (!WriteInline(&view, entry.alt, h, &entry.inlinePath))
        return false;
    if (fileCopies && !CopyFile(rec, entry.alt, suffix, &entry.copyPath))
        return false;
    // A negative size means no linked picture, while 0 asks for full size.
    if (linkedWidth >= 0 && linkedHeight >= 0) {
        int w, ht;
        const POrient& o = view.GetOrientation();
        // WriteInline left the view fitted to the small picture, so the linked zoom is set before
        // MapIsNoop judges the view.
        if (webLinkedSize(o.GetWidth(), o.GetHeight(), linkedWidth, linkedHeight, &w, &ht))
            view.SetZoomToFit();
        else
            view.SetZoomRatio(1, 1);
        const DBField& format = PDBgetField(rec, PDBFformat);
        const bool jpeg = format.GetNV() && format.GetDT() == DBDTstring &&
                          strncmp(format.GetString(0), "JPEG ", 5) == 0;
        // When mapping would change nothing, the copy serves as the linked picture and no second
        // file is written.
        entry.copyIsLinked = fileCopies && view.MapIsNoop(includeHDR && jpeg);
        if (!entry.copyIsLinked && !WriteLinked(&view, entry.alt, h, &entry.linkedPath)) {
            page += "\n<P>\n";
            return false;
        }
    }
    view.CloseImage(false);
    page += webEntryHtml(entry, InfoText(rec));
    return true;
}

// The caption is fetched only when asked for and a main window exists; otherwise text stays null.
// The buffer is local, so the lines are built before returning.
std::string WebAlbumAuthor::InfoText(const DBRecord& rec)
{
    char caption[8192];
    const char* text = nullptr;
    if ((infoFlags & WIF_CAPTION) && gMain)
        text = gMain->GetCaption(caption, sizeof caption, &rec);
    return webInfoLines(rec, infoFlags, text);
}

void WebAlbumAuthor::Info(const DBRecord& rec)
{
    page += InfoText(rec);
}

// Without any copies the file is still written, but empty.
bool WebAlbumAuthor::WriteRecords()
{
    const std::string path = pageFolder + "/" + baseName + "_ps.txt";
    std::ostringstream text;
    if (copied.GetSize() > 0)
        copied.Write(&text, '\t');
    if (protectedFiles.Holds(path) || !writeText(path, text.str()))
        return false;
    dmessagef(DMCinfo, __FILE__, __LINE__, "Records written to '%s'", path.c_str());
    return true;
}

// The result speaks for the page alone, not for the records file. The page is forgotten even when
// writing fails, so a second call, such as the destructor's, returns true and writes nothing.
bool WebAlbumAuthor::Close()
{
    if (!Ready())
        return true;
    page += webPageEnd(nowText());
    const bool ok = !protectedFiles.Holds(pagePath) && writeText(pagePath, page);
    if (fileCopies) {
        WriteRecords();
        copied.Init(nullptr); // Empty() would forget the array unfreed
    }
    pagePath.clear();
    page.clear();
    return ok;
}

// Clearing pagePath turns the destructor's Close into a no-op. Pictures already written stay on
// disk.
void WebAlbumAuthor::Discard()
{
    pagePath.clear();
    page.clear();
    copied.Init(nullptr); // Empty() would forget the array unfreed
}

// Image export: the images of the selected (else all) displayed records
// written as JPEG files into a chosen folder, reduced, cropped to a print
// aspect, tone-mapped, or as JPEG-HDR; a JPEG that needs no change is
// copied byte for byte. The names and sizes follow exportnames.h.
//
// Invariants:
// 1. Nothing is written outside the exporter's folder, and no export
//    replaces a file that a record of the run reads (same device and
//    inode), besides the record's own file under isSelf's rule.
// 2. Every file is written under a temporary name and renamed when
//    complete (safewrite.h).
// 3. Options live from one export to the next while the program runs;
//    nothing goes into the preferences.
#ifndef BV_IMGEXPORT_H
#define BV_IMGEXPORT_H

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <wx/string.h>

#include "safewrite.h"

class DBRecord;
class PImageRing;
struct _ImgColorSpace;
struct _ImgStruct;
struct _ImgWriteBuf;

class ImgExporter {
public:
    explicit ImgExporter(const wxString& folder);

    // false for an empty or missing folder (the old one stays); true once
    // the folder is taken and its next free number found.
    bool SetFolder(const wxString& folder);
    wxString GetFolder() const { return folder; }
    // "img%04d.jpg" with n in the folder; empty without a folder.
    wxString mkFilename(int n) const;
    // true when the record's file was written or copied.
    bool Export(const DBRecord& rec);
    // Exports recs in order as Export one by one would, asking goOn(i)
    // before record i (false stops there): the same files, messages and
    // progress in the same order, while pictures of later records are
    // reduced and encoded on helper threads. The number of files written.
    int ExportAll(const std::vector<const DBRecord*>& recs, const std::function<bool(int)>& goOn);
    // Files that no export may replace: the run's records' own files.
    void Protect(const DBRecord& rec);

    wxString folder;
    int nextNumber = 0; // 0: each file keeps its record's name
    int maxWidth = 0, maxHeight = 0;
    float cropAspect = 0;
    bool overwrite = false;
    bool includeHDR = false;
    int exposureMode;
    int quality = 90;

private:
    struct Ahead;
    using AheadList = std::deque<std::unique_ptr<Ahead>>;
    std::string NumberedPath(long n) const;
    bool Prepare(const DBRecord& rec, Ahead* a, const AheadList& before, class HelperJobs* jobs);
    bool Reduce(PImageRing* view, int w, int h, Ahead* a);
    bool Finish(Ahead* a, class HelperJobs* jobs);
    void Forget(AheadList* ahead, class HelperJobs* jobs);
    bool Destination(const DBRecord& rec, std::string* path);
    bool MayWrite(const DBRecord& rec, const std::string& path);
    bool Render(PImageRing* view, const DBRecord& rec, int w, int h, _ImgStruct* out,
                _ImgWriteBuf* wb, _ImgColorSpace* hdrSpace);

    std::string folderPath; // the folder's bytes on disk
    ProtectedFiles protectedFiles;
};

// Renders the record's HDR pixels at the limits (given in display
// orientation), crop aspect and orientation into im, which must come
// without pixels; space receives the reader's colour space, to which im
// then points. wb, when not null, is filled with the pixels and the
// file's metadata. false (im as given) when the file is not floating
// point or cannot be read.
bool loadHDRImage(PImageRing* view, _ImgStruct* im, int maxWidth, int maxHeight, _ImgWriteBuf* wb,
                  float crop, _ImgColorSpace* space);

// The display space of exports: sRGB, not static.
const _ImgColorSpace* exportDisplaySpace();

// Makes view ready for a rendered export: the display space and exposure
// mode set; false when the record's picture cannot be shown.
bool prepareExportView(PImageRing* view, int exposureMode);

// Sets metadata quality and the tone-mapping parameter of a JPEG write.
void markJPEGWrite(_ImgWriteBuf* wb, int quality, bool multiscale);

// The File > Export > Images... command: the number of files written.
int exportImages();

// Forgets what exportImages remembered (for a fresh start in tests).
void resetImageExportState();

// Helper threads of a folder export: n, or with n < 0 as many as the
// machine's cores suit (the default).
void setExportHelpers(int n);

#endif

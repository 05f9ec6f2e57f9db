// The web album: one HTML page for the selected (else all) displayed
// records, each image a small inline picture, optionally linked to a
// larger picture or to a copy of its file, then its file name and the
// chosen info lines. The pictures go into the folder "<base>img" beside
// the page; with file copies, "<base>_ps.txt" holds records naming the
// copies. The page's text is webtext.h's.
//
// Invariants:
// 1. Nothing is on disk before the first entry: the image folder is made
//    with it, and the page is kept in memory and written whole when
//    closed, under a temporary name renamed over the page.
// 2. No picture or copy replaces a file a record of the run reads, and
//    every name is one path component inside the image folder.
#ifndef BV_WEBALBUM_H
#define BV_WEBALBUM_H

#include <string>

#include <wx/string.h>

#include "dbase.h"
#include "safewrite.h"

class PImageRing;
struct _ImgWriteBuf;

class WebAlbumAuthor {
public:
    WebAlbumAuthor(const wxString& path, const wxString& title);
    ~WebAlbumAuthor();
    WebAlbumAuthor(const WebAlbumAuthor&) = delete;
    WebAlbumAuthor& operator=(const WebAlbumAuthor&) = delete;

    // false for an empty path or a page folder that cannot be written;
    // closes an open page first.
    bool Open(const wxString& path, const wxString& title);
    bool Ready() const { return !pagePath.empty(); }
    // true when the entry was written.
    bool ImageLink(const DBRecord& rec);
    // Appends the info lines of rec.
    void Info(const DBRecord& rec);
    // true when no page was open or the page was written whole.
    bool Close();
    // Forgets the open page without writing it.
    void Discard();
    // Files that no picture or copy may replace.
    void Protect(const DBRecord& rec);

    int imageWidth = 300, imageHeight = 300;
    int linkedWidth = 900, linkedHeight = 900; // negative: none; 0: full size
    bool fileCopies = false;
    bool includeHDR = false;
    int exposureMode;
    unsigned char background[3] = {200, 200, 200};
    int quality = 80;
    int infoFlags = 7;

private:
    std::string InfoText(const DBRecord& rec);
    bool ImageFolderReady();
    bool WriteInline(PImageRing* view, const std::string& base, uint32_t h, std::string* rel);
    bool CopyFile(const DBRecord& rec, const std::string& base, const std::string& suffix,
                  std::string* rel);
    bool WriteLinked(PImageRing* view, const std::string& base, uint32_t h, std::string* rel);
    bool WritePicture(const std::string& name, _ImgWriteBuf* wb, const char* error);
    bool WriteRecords();

    std::string pagePath, pageFolder, baseName, imageFolder;
    std::string page;
    DBRecordList copied;
    ProtectedFiles protectedFiles;
};

// The writer behind File > Export > Web page...: the number of images on
// the page; 0 when there is nothing to write or on Cancel; -1 when the
// page cannot be made. data: the PContextState, null for the controller's.
int saveWebPage(const wxString& path, void* data);

// Forgets what saveWebPage remembered (for a fresh start in tests).
void resetWebExportState();

#endif

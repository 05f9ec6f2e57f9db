// What the viewer knew of each picture's file when it read the picture:
// whether the file was there, which file it was, its length and its
// modification time. Another program may delete or replace a file while
// its picture stays decoded in the viewer; a picture shown again whose
// file no longer matches is read again, so that a gone file fails as an
// unreadable one and a replaced one shows its new picture.
//
// Invariant: a stamp is taken before the picture is read, so a file
// changed while it was read differs at the next look.
#ifndef BV_FILESTAMP_H
#define BV_FILESTAMP_H

#include <sys/types.h>
#include <time.h>

#include <utility>
#include <vector>

class DBRecord;
class PImageRing;

struct FileStamp {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t length = 0;
    struct timespec modified = {0, 0};
};

// The stamp of the record's file at its recorded place; not present when
// the record names none or it cannot be looked at.
FileStamp StampOf(const DBRecord& rec);
bool SameStamp(const FileStamp& a, const FileStamp& b);

// The stamps of the viewer's pictures, by image.
class ReadFiles {
public:
    // The image's file as it is now, before its picture is read.
    void Note(const PImageRing* ir, const FileStamp& now);
    // True when the image's file is not what it was when noted; now is
    // noted in its place. An image never noted is noted, unchanged.
    bool Changed(const PImageRing* ir, const FileStamp& now);
    // An image that goes; a later one may be made at its address.
    void Forget(const PImageRing* ir);

private:
    std::vector<std::pair<const PImageRing*, FileStamp>> stamps;
};

#endif

/*
 * Stamps files through stat and keeps one stamp per image, so a file change shows as a difference
 * between the kept stamp and a fresh one. ReadFiles compares image pointers without following
 * them, so Forget has to run before an address can stand for a new image.
 */
#include "filestamp.h"

#include <algorithm>

#include <sys/stat.h>

#include "pfileid.h"
#include "pimagering.h"

FileStamp StampOf(const DBRecord& rec)
{
    FileStamp stamp;
    char path[8192];
    struct stat st;
    if (!PcurrentFile(path, sizeof path, rec) || stat(path, &st) != 0)
        return stamp;
    stamp.present = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.length = st.st_size;
    stamp.modified = st.st_mtim;
    return stamp;
}

bool SameStamp(const FileStamp& a, const FileStamp& b)
{
    // Two absent files match whatever their other fields hold; an absent and a present one differ.
    if (!a.present || !b.present)
        return a.present == b.present;
    return a.device == b.device && a.inode == b.inode && a.length == b.length &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

void ReadFiles::Note(const PImageRing* ir, const FileStamp& now)
{
    for (auto& s : stamps)
        if (s.first == ir) {
            s.second = now;
            return;
        }
    stamps.emplace_back(ir, now);
}

bool ReadFiles::Changed(const PImageRing* ir, const FileStamp& now)
{
    for (auto& s : stamps)
        if (s.first == ir) {
            // Compared before the overwrite, so one change is reported once: a second call with
            // the same stamp gives false.
            const bool changed = !SameStamp(s.second, now);
            s.second = now;
            return changed;
        }
    stamps.emplace_back(ir, now);
    return false;
}

void ReadFiles::Forget(const PImageRing* ir)
{
    stamps.erase(std::remove_if(stamps.begin(), stamps.end(),
                                [ir](const std::pair<const PImageRing*, FileStamp>& s) {
                                    return s.first == ir;
                                }),
                 stamps.end());
}

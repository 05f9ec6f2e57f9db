// Two days a picture's file can be dated by, set on a file as another
// program or a shell would leave it, and the date text a record holds for
// a file of that time without an EXIF date.
#ifndef BV_TESTS_SUPPORT_FILETIMES_H
#define BV_TESTS_SUPPORT_FILETIMES_H

#include <ctime>
#include <string>

#include <utime.h>

namespace bvtest {

const time_t kMay30 = 1212162961; // 2008-05-30 15:56:01 UTC
const time_t kOct22 = 1224666720; // 2008-10-22 09:12:00 UTC

inline bool SetFileTime(const std::string& path, time_t t)
{
    struct utimbuf times = {t, t};
    return utime(path.c_str(), &times) == 0;
}

// The capture date text of a file's local time.
inline std::string LocalDateText(time_t t)
{
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y:%m:%d %H:%M:%S", std::localtime(&t));
    return buf;
}

} // namespace bvtest

#endif

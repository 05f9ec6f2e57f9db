/*
 * Thin wrappers over POSIX and C library calls that report failure through their return values and
 * keep no state beyond the process-wide locale.
 */
#include "system.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

int isdirectory(const char* path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return -1;
    return S_ISDIR(st.st_mode) ? 1 : 0;
}

bool writeall(int fd, const void* data, size_t n)
{
    return writeall(fd, data, n, ::write);
}

bool writeall(int fd, const void* data, size_t n, ssize_t (*put)(int, const void*, size_t))
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = put(fd, p, n);
        // An interrupted call wrote nothing, so p and n stay as they are for the retry.
        if (w < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since retrying without progress could loop forever.
        if (w <= 0)
            return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

time_t getfiletime(const char* path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return 0;
    return st.st_mtime;
}

int setfiletime(const char* path, time_t t)
{
    time_t now = time(nullptr);
    if (t > now)
        return -1;
    struct timeval tv[2];
    tv[0].tv_sec = now;
    tv[0].tv_usec = 0;
    tv[1].tv_sec = t ? t : now;
    tv[1].tv_usec = 0;
    return utimes(path, tv);
}

char* cvtdate(char* buffer, time_t t, size_t size)
{
    struct tm tm;
    // The 0 that getfiletime returns on failure thus gives null, not a 1970 date.
    if (!buffer || !t || size < CVTDATE_SIZE || !localtime_r(&t, &tm))
        return nullptr;
    // Four-digit years only: anything else would not fit the date form.
    long year = long(tm.tm_year) + 1900;
    // Year 10000 would make 20 characters plus the zero, one more than CVTDATE_SIZE.
    if (year < 0 || year > 9999)
        return nullptr;
    snprintf(buffer, size, "%04ld:%02d:%02d %02d:%02d:%02d", year, tm.tm_mon + 1, tm.tm_mday,
             tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

bool PtakeUserLocale()
{
    const bool taken = std::setlocale(LC_ALL, "") != nullptr;
    // Must come after the LC_ALL call, which sets LC_NUMERIC as well.
    std::setlocale(LC_NUMERIC, "C");
    return taken;
}

// File kinds and times, whole writes, and the date text of catalog records.
#ifndef BV_SYSTEM_H
#define BV_SYSTEM_H

#include <cstddef>
#include <ctime>

#include <sys/types.h>

enum { CVTDATE_SIZE = 20 }; // "YYYY:MM:DD hh:mm:ss" and its zero

// 1 for a directory, 0 for anything else, -1 when it cannot be examined.
int isdirectory(const char* path);
// Modification time in seconds since the epoch; 0 when unknown.
time_t getfiletime(const char* path);
// Access time := now, modification time := t (now for 0); -1 for a time
// after now, else the result of utimes.
int setfiletime(const char* path, time_t t);
// Local time of t as "%04d:%02d:%02d %02d:%02d:%02d" in buffer (at least
// size bytes); null, writing nothing, for 0, an unconvertible time, a
// year outside 0 to 9999 or a buffer too small.
char* cvtdate(char* buffer, time_t t, size_t size = CVTDATE_SIZE);
// Writes all n bytes to fd, going on after short writes and interruptions;
// false when the system refuses some.
bool writeall(int fd, const void* data, size_t n);
// The same through put in place of the system's write (a caller whose
// tests replace it).
bool writeall(int fd, const void* data, size_t n, ssize_t (*put)(int, const void*, size_t));

// Takes the user's locale (LC_ALL, LANG...) so that non-ASCII text survives,
// but keeps LC_NUMERIC at "C": catalog headers, settings, record text and
// Radiance headers go through strtod and printf, which under a German or
// French locale would read "1.5" as 1 and write "1,5". Every program calls
// it once at start-up, before starting threads. False when the user's
// locale is not installed (the "C" locale then stays).
bool PtakeUserLocale();

#endif

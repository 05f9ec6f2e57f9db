// The bytes a sync writes to a catalog's journal, captured through the
// journal's replaceable write call: install capturingWrite as
// dbj_calls.write and set capturePath to the journal's path.
#ifndef BV_TEST_JOURNALCAPTURE_H
#define BV_TEST_JOURNALCAPTURE_H

#include <string>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace bvtest {

// Every byte written to the journal at capturePath, in the order written.
inline std::string captured;
inline std::string capturePath;

inline ssize_t capturingWrite(int fd, const void* data, size_t size)
{
    struct stat f, j;
    const ssize_t n = ::write(fd, data, size);
    if (n > 0 && fstat(fd, &f) == 0 && stat(capturePath.c_str(), &j) == 0 &&
        f.st_ino == j.st_ino && f.st_dev == j.st_dev)
        captured.append(static_cast<const char*>(data), (size_t)n);
    return n;
}

} // namespace bvtest

#endif

// A stand-in for the journal's write call that lets a set number of
// writes through and fails every one after them as a full disk does.
#ifndef BV_TEST_FAILING_WRITE_H
#define BV_TEST_FAILING_WRITE_H

#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace failing_write {

inline int writesLeft = 0;

inline ssize_t write(int fd, const void* data, size_t size)
{
    if (writesLeft-- <= 0) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, data, size);
}

} // namespace failing_write

#endif

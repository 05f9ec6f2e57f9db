// Writes past a few bytes fail (EFBIG), as writes to a full disk do: a
// limit that root obeys too, for as long as the object lives.
#ifndef BV_TESTS_SUPPORT_FILELIMIT_H
#define BV_TESTS_SUPPORT_FILELIMIT_H

#include <csignal>
#include <sys/resource.h>

namespace bvtest {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The signal would end the process; the write fails instead.
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = bytes;
        set = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Set() const { return set; }

private:
    rlimit saved;
    void (*oldHandler)(int);
    bool set = false;
};

} // namespace bvtest

#endif

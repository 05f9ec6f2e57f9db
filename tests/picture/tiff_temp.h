// Temporary TIFF files for the LogLuv tests.
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

// Creates the file at construction and removes it at destruction. mkstemps needs the suffix length
// to find the X's before it.
struct TempPath {
    std::string path;
    explicit TempPath(const char *suffix)
    {
        std::string tmpl = std::string("/tmp/bvpicXXXXXX") + suffix;
        int fd = mkstemps(&tmpl[0], (int)std::string(suffix).size());
        if (fd >= 0)
            close(fd);
        path = tmpl;
    }
    ~TempPath() { unlink(path.c_str()); }
};

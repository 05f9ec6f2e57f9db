// Small pictures the tests of the exchange layer write themselves: flat
// Radiance files, which the standard readers open and whose size and
// contents a test chooses.
#ifndef BV_TESTS_EXCHANGE_PICTURES_H
#define BV_TESTS_EXCHANGE_PICTURES_H

#include <ctime>
#include <filesystem>
#include <string>

#include "support/tempfile.h"
#include "system.h"

namespace bvtest {

// A flat Radiance picture of w x h grey pixels; level makes files differ.
inline std::string Radiance(int w, int h, int level)
{
    std::string s = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " +
                    std::to_string(w) + "\n";
    for (int i = 0; i < w * h; i++)
        s += std::string{(char)level, (char)level, (char)level, (char)128};
    return s;
}

// Writes the picture at path, its time an hour back so that a rewrite
// shows as a change; the path.
inline std::string PutPicture(const std::string& path, int w, int h, int level)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (!WriteFile(path, Radiance(w, h, level)))
        return "";
    setfiletime(path.c_str(), time(nullptr) - 3600);
    return path;
}

} // namespace bvtest

#endif

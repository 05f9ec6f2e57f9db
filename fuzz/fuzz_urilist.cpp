// fuzz-link: bv_gui_main
// Drag data from other programs: the text/uri-list bytes a drop delivers,
// read into local paths.
//
// Input: the uri-list bytes as they arrive.
//
// Must hold: no crash or overflow; every path is absolute, holds no zero
// byte, and is no longer than its line; written out again as a uri-list
// and read back, the paths come back byte for byte.
#include <cstdint>
#include <string>
#include <vector>

#include "dragfiles.h"
#include "dropfiles.h"
#include "fuzz_db_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::vector<std::string> paths = UriListPaths(bytes, size);
    for (const std::string& p : paths) {
        fuzzutil::Check(!p.empty() && p[0] == '/');
        fuzzutil::Check(p.find('\0') == std::string::npos);
        fuzzutil::Check(p.size() <= size);
    }
    fuzzutil::Check(PathsOfUriList(UriList(paths)) == paths);
    return 0;
}

#include "hdrformat.h"

#include <cstring>

namespace {

// "TIFF 32-bit " is the float grey TIFF the format library writes.
const char* const kHDRPrefixes[] = {
    "EXR ",          "Radiance ",    "TIFF RLE-Log ", "TIFF 24-bit-Log ",
    "TIFF 48-bit ",  "TIFF 96-bit ", "TIFF 32-bit ",  "JPEG HDR ",
};

}  // namespace

bool formatIsHDR(const char* format)
{
    if (!format)
        return false;
    for (const char* prefix : kHDRPrefixes)
        if (std::strncmp(format, prefix, std::strlen(prefix)) == 0)
            return true;
    return false;
}

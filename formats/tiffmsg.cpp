// libtiff messages go to TiffMessageBuffer for the reader and writer.
#include "tiffmsg.h"

#include <cstdio>

char TiffMessageBuffer[TIFF_MSGLEN];

const size_t TiffMaxSingleAlloc = (size_t)256 << 20;

namespace {

void bufferMessage(const char* prefix, const char* module, const char* fmt, va_list ap)
{
    // The prefix follows the module name, so a warning from "TIFFOpen" starts "TIFFOpen: Warning,
    // " and the formatted text is appended after it.
    int n = 0;
    if (module != nullptr)
        n = snprintf(TiffMessageBuffer, sizeof TiffMessageBuffer, "%s: %s", module, prefix);
    else
        n = snprintf(TiffMessageBuffer, sizeof TiffMessageBuffer, "%s", prefix);
    if (n < 0)
        n = 0;
    // snprintf returns the length it wanted, not what it stored. An error from a 300-character
    // module name gives n = 302, and the text is then skipped, because 256 - 302 would wrap to a
    // huge size.
    if ((size_t)n < sizeof TiffMessageBuffer && fmt != nullptr)
        vsnprintf(TiffMessageBuffer + n, sizeof TiffMessageBuffer - n, fmt, ap);
}

} // namespace

void BufferTiffWarning(const char* module, const char* fmt, va_list ap)
{
    bufferMessage("Warning, ", module, fmt, ap);
}

void BufferTiffError(const char* module, const char* fmt, va_list ap)
{
    bufferMessage("", module, fmt, ap);
}

void TiffInstallHandlers()
{
    TIFFSetWarningHandler(BufferTiffWarning);
    TIFFSetErrorHandler(BufferTiffError);
    TiffMessageBuffer[0] = '\0';
}

TIFF* TiffOpenCapped(const char* path, const char* mode)
{
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (opts == nullptr)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, (tmsize_t)TiffMaxSingleAlloc);
    TIFF* tif = TIFFOpenExt(path, mode, opts);
    // The options are needed only during the open, so they are freed whether or not it succeeded.
    TIFFOpenOptionsFree(opts);
    return tif;
}

// libtiff warning and error handlers that keep the last message in one
// process-wide buffer instead of printing it, and a capped open.
#ifndef BV_TIFFMSG_H
#define BV_TIFFMSG_H

#include <cstdarg>
#include <cstddef>

#include <tiffio.h>

enum { TIFF_MSGLEN = 256 };

// The last libtiff warning or error, always zero-terminated.
extern char TiffMessageBuffer[TIFF_MSGLEN];

// Largest single allocation libtiff may make for one of our files.
extern const size_t TiffMaxSingleAlloc;

void BufferTiffWarning(const char* module, const char* fmt, va_list ap);
void BufferTiffError(const char* module, const char* fmt, va_list ap);

// Installs both handlers (process-wide) and empties the buffer.
void TiffInstallHandlers();

// TIFFOpen with libtiff's single allocations capped.
TIFF* TiffOpenCapped(const char* path, const char* mode);

#endif

// TIFF writer: one directory per file, the encoding chosen from the image's
// colour space and the requested quality, metadata in standard tags.
#ifndef BV_WRITETIFF_H
#define BV_WRITETIFF_H

#include <tiffio.h>

#include "imgreader.h"

// Name of the encoding used for pixels in cs at quality (negative: 90),
// or NULL when TIFF cannot hold them.
const char* TiffSupportedCS(const _ImgColorSpace* cs, int quality);

// Writes the request as a TIFF file; its length in bytes, or 0.
long TiffWriteImage(const char* path, const _ImgWriteBuf* wb);

typedef bool (*TiffScanWriter)(TIFF* tif, const uchar* row, int y);

TiffScanWriter TiffInitWrite(TIFF* tif, const _ImgWriteBuf* wb);
const char* gammaHack(const _ImgWriteBuf* wb);
bool TiffWriteScanBuf(TIFF* tif, const uchar* row, int y);
bool TiffConvertScan(TIFF* tif, const uchar* row, int y);
bool TiffSetConversion(TIFF* tif, const _ImgWriteBuf* wb);
void TiffDone(TIFF* tif);

// Makes sure libtiff knows the StoNits tag (37439).
void TiffAddStoNitsTag();

#endif

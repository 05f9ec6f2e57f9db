// BMP reader: 1 to 32-bit Windows bitmaps as 8-bit RGB or grey images.
#ifndef BV_READBMP_H
#define BV_READBMP_H

#include "bmp.h"
#include "imgreader.h"

struct BMReader : _ImgReader {
    BMPDecoder* decoder = nullptr; // its client data is the open C stream
};

// NULL when the file is not a BMP file; a reader with its error code and
// reason set when it is one that cannot be read.
_ImgReader* BMopen(const char* path);
int BMreadRec(_ImgReader* ir, _ImgReadBuf* rb);
void BMclose(_ImgReader* ir);

#endif

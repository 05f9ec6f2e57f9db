// BMP reader: 1 to 32-bit Windows bitmaps as 8-bit RGB or grey images.
#ifndef BV_READBMP_H
#define BV_READBMP_H

#include "bmp.h"
#include "imgreader.h"

struct BMReader : _ImgReader {
    BMPDecoder* decoder = nullptr; // its client data is the open C stream
};

_ImgReader* BMopen(const char* path);
int BMreadRec(_ImgReader* ir, _ImgReadBuf* rb);
void BMclose(_ImgReader* ir);

#endif

// Read buffers that a reader allocates for a request.
#ifndef BV_READBUF_H
#define BV_READBUF_H

#include "imgreader.h"

// Allocates rb->buf for the request's rectangle at its subsampling; on
// failure sets the reader's error and returns false.
bool PallocReadBuf(_ImgReader* ir, _ImgReadBuf* rb);

#endif

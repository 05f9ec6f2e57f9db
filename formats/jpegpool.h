// Inverse DCT of large JPEG decodes on several threads. Each call of the
// coefficient controller (one iMCU row) first only gathers its blocks:
// coefficients, output place and the block's eight draws, taken on the
// decoding thread in the order the one-thread routine takes them. When the
// row's entropy decoding is done, a small shared pool of threads and the
// caller transform the gathered blocks, and the call returns only when all
// are done. Samples and the generator's end state are those of the
// one-thread routine.
#ifndef BV_JPEGPOOL_H
#define BV_JPEGPOOL_H

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

// Puts the gathering routine in place for a decode started with
// jpeg_start_decompress and given jpeg_sf_idct's routine. Does nothing
// (returns false) for a decode below the size limit, a colour decode
// unless jpeg_pool_colour is on, when the pool is off, or when any
// component decodes through another routine.
bool jpeg_pool_attach(j_decompress_ptr cinfo);

// Transforms the blocks that an error exit out of libjpeg left gathered,
// as the one-thread routine had done before the error; call where the
// error lands, while the output buffers still exist.
void jpeg_pool_finish(j_decompress_ptr cinfo);

// Forgets what jpeg_pool_attach kept for cinfo; call when the decode ends,
// before aborting or destroying the decompressor (it must not go on
// decoding after). Harmless when nothing is attached.
void jpeg_pool_detach(j_decompress_ptr cinfo);

// Whether jpeg_pool_attach also attaches to decodes of more than one
// component (default off: measured, only grey decodes gained while the
// machine was busy). Returns the old value.
bool jpeg_pool_colour(bool on);

// Whether jpeg_pool_attach may attach at all (default on where there is
// more than one processor and the 256-bit routine). Returns the old value.
bool jpeg_pool_enable(bool on);

// The smallest output (width x height) that jpeg_pool_attach attaches to.
// Returns the old value.
std::size_t jpeg_pool_min_pixels(std::size_t pixels);

// Rows transformed on the pool so far, for tests.
std::size_t jpeg_pool_rows();

#endif

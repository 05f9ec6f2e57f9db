// Whole-picture JPEG decodes split into bands of rows, each band decoded
// by one of a few worker threads with a decoder of its own over the file's
// bytes in memory. A worker entropy-decodes everything above its bands
// (skipping their rows without transforming them) and does the inverse
// DCT, upsampling and colour conversion only of its own bands, so the
// costly per-row work is spread while the result stays the serial one.
// Where the scan allows, the workers first find together where each row
// of MCUs starts (jpegscansplit.h) and then each entropy-decodes only its
// own rows, so that no worker decodes the whole scan.
//
// The statistical inverse DCT draws eight numbers per block from the
// calling thread's generator; each worker sets its own generator before
// every row of blocks to where the serial decode would have it, and on
// success the caller's generator is left where the serial decode ends.
#ifndef BV_JPEGBANDS_H
#define BV_JPEGBANDS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "jrandom.h"

// Whether a decode started with jpeg_start_decompress (and jpeg_sf_idct,
// raw or not) is one the bands reproduce exactly and that is large enough to gain:
// one Huffman scan, grey or YCbCr/RGB to grey or RGB, 8-bit, full scale,
// every needed component through the statistical IDCT.
bool jpeg_bands_fit(j_decompress_ptr started);

// Writable bytes a band decode's data needs past the file's end.
const size_t JPEG_BANDS_PAD = 1024;

// Decodes the whole picture of `data` (the file `started` reads, in a
// buffer of size + JPEG_BANDS_PAD bytes, whose bytes from the scan on the
// decode may change) into `frame`, rows of output_width *
// output_components bytes, with the settings of `started`, which is left
// as it is. True when every band was
// decoded without any warning or error: the frame then holds the serial
// decode's samples and the calling thread's generator has advanced by
// exactly the serial decode's draws. False when it could not be done so
// (damaged or cut data, an error, no threads, another band decode already
// running): the generator is unchanged, rows of the frame may have been
// written with their serial values or zeros, and the caller decodes
// serially.
bool jpeg_bands_decode(j_decompress_ptr started, unsigned char* data, size_t size,
                       unsigned char* frame);

// Sequential row reads of a started decode served from workers decoding
// bands ahead into a small ring of band buffers.
struct JpegRowBands;

// Starts the workers on `data` (malloc'd, owned from here on, freed even
// on failure) for `started`, which has given no row yet and is not to be
// used until the rows are stopped. Null when the decode does not fit or
// no thread can be had.
JpegRowBands* jpeg_row_bands_start(j_decompress_ptr started, unsigned char* data, size_t size);
// Copies row y, the one after the last taken, into dst and leaves the
// calling thread's generator where the serial decode leaves it after that
// row. False (nothing changed) when a worker failed or the generator is
// not where the last row left it: the caller then stops the rows and
// decodes serially.
bool jpeg_row_bands_take(JpegRowBands* rb, j_decompress_ptr started, JDIMENSION y, unsigned char* dst);
// Stops and joins the workers and frees everything; `start`, if not null,
// gets the generator as it was when the rows started.
void jpeg_row_bands_stop(JpegRowBands* rb, JrState* start);
// Rows handed out by row-band workers in this process so far.
uint64_t jpeg_row_bands_rows();

// Inverse-DCT calls of iMCU row `row` of a started single-scan decode,
// each drawing eight numbers.
uint64_t jpeg_bands_idct_calls(j_decompress_ptr started, JDIMENSION row);

// Settings, for tests and measurement; each returns the previous value.
// Workers: 0 keeps every decode serial, a negative count restores the
// default (the environment's BV_JPEG_BANDS, else one a core, up to eight).
int jpeg_bands_workers(int n);
// Rows per band, rounded up to whole iMCU rows; 0 or less: the default.
int jpeg_bands_rows(int rows);
// Smallest picture, in pixels, decoded in bands.
size_t jpeg_bands_min_pixels(size_t pixels);
// Makes worker `k` fail with a libjpeg error exit at its first row of
// blocks, or after its bands if it decoded none (-1: none), to test the
// way back to the serial decode.
int jpeg_bands_fail_worker(int k);
// Band decodes that succeeded in this process so far.
uint64_t jpeg_bands_done();
// Whether the workers of a whole read also share out the scan's entropy
// decoding (jpegscansplit.h) where it can, instead of each decoding
// everything above its bands; the same samples either way.
bool jpeg_bands_split_scan(bool on);
// Whole reads so decoded in this process so far.
uint64_t jpeg_bands_split_done();

#endif

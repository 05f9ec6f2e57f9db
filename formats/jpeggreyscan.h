// Where every row of blocks of a one-component baseline scan starts, found
// by a few threads at once, so that none of them entropy-decodes the whole
// scan. The scan's bytes are unstuffed into one bit string cut into
// pieces; each thread decodes its piece from a guessed start. Huffman
// codes fall back into step within a few blocks, so the thread of the
// piece before, going on past its end, soon reaches a block start the
// guesser also reached: from there the two decodes are the same, and the
// block counts and DC predictors of the second are shifted to the first's.
// The rows then decode independently from their starts, with exactly the
// coefficients libjpeg gives.
//
// Invariants:
// 1. A row's start is handed out only when the decode from the scan's
//    start reaches it with no bad code, no coefficient or code past the
//    data, and the whole scan decodes so up to its last block.
// 2. Whatever libjpeg would warn about (a marker or the end inside the
//    data, a bad code), or anything this decode does not take (restart
//    intervals, fill bytes, no marker after the data), makes the search
//    fail; the caller then decodes with libjpeg's own decoder.
#ifndef BV_JPEGGREYSCAN_H
#define BV_JPEGGREYSCAN_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

struct GreyScan;

// A Huffman table for decoding: codes of up to LOOK bits in one lookup.
struct GreyHuff {
    enum { LOOK = 10 };
    uint16_t look[1 << LOOK]; // length << 8 | symbol; 0: longer; BAD_CODE: none
    int32_t maxcode[18];      // largest code of each length, -1 none
    int32_t valoffset[18];
    int symbols;
    uint8_t huffval[256];
};

enum { GREY_MAX_PIECES = 16 };

// One thread's decoder over the unstuffed scan: its tables, the pieces
// chained, and where it is.
struct GreyCursor {
    const GreyScan* scan;
    GreyHuff dc, ac;
    const unsigned char* bits;
    uint64_t end_bits;
    uint32_t row_blocks, rows;
    // of each piece: its trusted entries and what shifts them to the chain
    size_t lo[GREY_MAX_PIECES], hi[GREY_MAX_PIECES];
    int64_t idx_off[GREY_MAX_PIECES];
    uint32_t pred_off[GREY_MAX_PIECES];
    uint64_t pos;  // bit of the next block
    uint32_t pred; // DC predictor before it (libjpeg's, modulo 2^32)
};

// Whether a started decode has the one scan this search takes: one
// component sampled 1x1, baseline Huffman coding, 8 bits, no restarts.
bool grey_scan_fits(j_decompress_ptr started);

// The search shared by `threads` threads over `data` (the whole file),
// its scan unstuffed; null without memory or when the markers do not lead
// plainly to a scan ended by a marker. Freed after every thread is done
// with it.
GreyScan* grey_scan_new(int threads, const unsigned char* data, size_t size);
void grey_scan_free(GreyScan* scan);
// The fewest bytes of the scan a thread's piece holds (32768 unless set);
// the fuzzer sets it low so that short scans are cut into pieces too.
// Returns the value before.
size_t grey_scan_min_piece(size_t bytes);

// Run by each of the threads, `index` 0 .. threads - 1, with its own
// decoder over `data` read up to its scan (jpeg_start_decompress done).
// Waits for the others between its steps. True when every row start was
// found; `cursor` is then ready for grey_scan_seek. The same answer for
// every thread.
bool grey_scan_find(GreyScan* scan, int index, j_decompress_ptr ci, GreyCursor* cursor);
// A thread that will not call grey_scan_find (it failed before, or never
// started): the others stop waiting for it, and the search fails.
void grey_scan_drop(GreyScan* scan);

// Puts the cursor at the start of row of blocks `row`; false past the
// picture.
bool grey_scan_seek(GreyCursor* cursor, JDIMENSION row);
// Decodes the next block into `block` (zeroed by the caller, natural
// order), as libjpeg's decoder does; false on anything libjpeg would warn
// about.
bool grey_scan_block(GreyCursor* cursor, JCOEF* block);

#endif

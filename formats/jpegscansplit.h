// Where every row of MCUs of a baseline scan starts, found by a few threads
// at once, so that none of them entropy-decodes the whole scan. The scan's
// bytes are unstuffed into one bit string cut into pieces; each thread
// decodes its piece from a guessed start, taking it for an MCU's first
// block. Huffman codes fall back into step within a few blocks, and in an
// MCU of several blocks the guess soon meets an MCU's first block too, so
// the thread of the piece before, going on past its end, soon reaches an
// MCU start the guesser also reached: from there the two decodes are the
// same, and the MCU counts and DC predictors of the second are shifted to
// the first's. The rows then decode independently from their starts, with
// exactly the coefficients libjpeg gives.
//
// Invariants:
// 1. A row's start is handed out only when the decode from the scan's
//    start reaches it with no bad code, no coefficient or code past the
//    data, and the whole scan decodes so up to its last MCU.
// 2. Whatever libjpeg would warn about (a marker or the end inside the
//    data, a bad code), or anything this decode does not take (restart
//    intervals, fill bytes, no marker after the data), makes the search
//    fail; the caller then decodes with libjpeg's own decoder.
#ifndef BV_JPEGSCANSPLIT_H
#define BV_JPEGSCANSPLIT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

struct ScanSplit;

// A Huffman table for decoding: codes of up to LOOK bits in one lookup.
struct ScanHuff {
    enum { LOOK = 10 };
    uint16_t look[1 << LOOK]; // length << 8 | symbol; 0: longer; BAD_CODE: none
    int32_t maxcode[18];      // largest code of each length, -1 none
    int32_t valoffset[18];
    int symbols;
    uint8_t huffval[256];
};

enum { SCAN_MAX_PIECES = 16 };

// The DC predictors of the scan's components (libjpeg's, modulo 2^32).
struct ScanPreds {
    uint32_t dc[MAX_COMPS_IN_SCAN];
};

// One thread's decoder over the unstuffed scan: its tables, the pieces
// chained, and where it is.
struct ScanCursor {
    const ScanSplit* scan;
    ScanHuff dc[MAX_COMPS_IN_SCAN], ac[MAX_COMPS_IN_SCAN];
    int blocks;                      // blocks in an MCU
    int member[D_MAX_BLOCKS_IN_MCU]; // the component of each, in the scan
    const unsigned char* bits;
    uint64_t end_bits;
    uint32_t row_mcus, rows;
    // of each piece: its trusted entries and what shifts them to the chain
    size_t lo[SCAN_MAX_PIECES], hi[SCAN_MAX_PIECES];
    int64_t idx_off[SCAN_MAX_PIECES];
    ScanPreds pred_off[SCAN_MAX_PIECES];
    uint64_t pos;   // bit of the next MCU
    ScanPreds pred; // DC predictors before it
    int64_t next;   // that MCU's number in the scan, -1 before a seek
};

// Whether a started decode has the one scan this search takes: every
// component in it, baseline Huffman coding, 8 bits, no restarts; a
// single component sampled 1x1.
bool scan_split_fits(j_decompress_ptr started);

// Bytes past a file's end the search writes zeros to.
enum { SCAN_SPLIT_PAD = 1024 };

// The search shared by `threads` threads over `data` (the whole file, in
// a buffer of size + SCAN_SPLIT_PAD bytes), whose scan it unstuffs in
// place: from then on only the bytes before the scan are as they were,
// and `data` must outlive the search. Null, with `data` unchanged, without
// memory or when the markers do not lead plainly to a scan ended by a
// marker. Freed after every thread is done with it.
ScanSplit* scan_split_new(int threads, unsigned char* data, size_t size);
void scan_split_free(ScanSplit* scan);
// The fewest bytes of the scan a thread's piece holds (32768 unless set);
// the fuzzer sets it low so that short scans are cut into pieces too.
// Returns the value before.
size_t scan_split_min_piece(size_t bytes);

// Run by each of the threads, `index` 0 .. threads - 1, with its own
// decoder over `data` read up to its scan (jpeg_start_decompress done).
// Waits for the others between its steps. True when every row start was
// found; `cursor` is then ready for scan_split_seek. The same answer for
// every thread.
bool scan_split_find(ScanSplit* scan, int index, j_decompress_ptr ci, ScanCursor* cursor);
// A thread that will not call scan_split_find (it failed before, or never
// started): the others stop waiting for it, and the search fails.
void scan_split_drop(ScanSplit* scan);

// Puts the cursor at the start of row of MCUs `row` (at once when the
// MCUs before it were the last decoded); false past the picture.
bool scan_split_seek(ScanCursor* cursor, JDIMENSION row);
// Decodes the next MCU into `blocks` (zeroed by the caller, natural order,
// one a block of the MCU), as libjpeg's decoder does; false on anything
// libjpeg would warn about.
bool scan_split_mcu(ScanCursor* cursor, JBLOCKROW* blocks);

#endif

// Reading a picture record after record in the reader's own order, at full
// size in its native encoding, as the viewer loads a picture.
//
// Rules:
// 1. One buffer serves the whole walk. The reader allocates it for the
//    record it delivers, which may be smaller than the one asked for (a
//    reader narrows requests it allocates for); its size is that of the
//    record delivered, never that of the request.
// 2. The buffer is handed back for the next record while that record's
//    bytes fit it; otherwise it is freed and the reader makes a larger one.
//    A buffer the reader replaced is freed at once.
// 3. The walk ends at an empty record or one outside the picture. Records
//    advance: a reader that asks for the record just read again fails at
//    that ask, and one that delivers more pixels than the picture has
//    (going back, or round in circles) fails at the record that does.
// 4. A reader may lose its place and end its records early. A caller that
//    must not show or write pixels nobody read watches its rectangle: the
//    walk then fails at its end unless every watched pixel was delivered.
#ifndef BV_PRECORDS_H
#define BV_PRECORDS_H

#include <cstddef>
#include <cstdint>

#include "imgreader.h"

struct ImgRecordWalk {
    _ImgReader* r;
    _ImgReadBuf rb; // the record delivered last; rb.buf is the walk's buffer
    _ImgRect asked; // the record asked for last
    size_t room;    // bytes of rb.buf
    int64_t delivered; // picture pixels delivered, at least one a record
    bool started;
    _ImgRect watched;  // pixels whose delivery is tracked, in watchBits
    uint64_t* watchBits;
    int64_t covered;   // watched pixels delivered
};

// Bytes of a request's rectangle at its subsampling in its encoding; 0 for
// an empty or unusable one.
size_t PrecordBytes(const _ImgReadBuf* rb);

void PstartRecords(ImgRecordWalk* w, _ImgReader* r);

// Reads the next record into w->rb (rectangle, encoding and pixels as
// delivered). Returns 1 for a record, 0 when there are no more, -1 for a
// failed read or walk, whose code and text the reader holds (not reported).
int PnextRecord(ImgRecordWalk* w);

// Tracks which pixels of rect (clipped to the picture) the walk delivers;
// call after PstartRecords. False, with the reader's error set, when the
// tracking memory cannot be had.
bool PwatchRecords(ImgRecordWalk* w, const _ImgRect& rect);

// Whether every watched pixel has been delivered.
bool PrecordsCovered(const ImgRecordWalk* w);

// Frees the buffer and the tracking; the walk can be started again.
void PendRecords(ImgRecordWalk* w);

#endif

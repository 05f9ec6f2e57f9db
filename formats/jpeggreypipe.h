// Whole reads of grey JPEG files at full scale through the statistical
// float IDCT, in two threads: libjpeg decodes the entropy-coded blocks on
// the calling thread (raw output, a band of eight rows a call) while a
// worker runs the inverse DCT of earlier bands, in libjpeg's order, into
// the frame. The worker starts from a copy of the calling thread's
// generator and that copy comes back at the end, so every draw, and every
// sample, is the serial read's, and the calling thread's generator ends
// where the serial read leaves it.
#ifndef BV_JPEGGREYPIPE_H
#define BV_JPEGGREYPIPE_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

#include <jpeglib.h>

#include "jrandom.h"

struct GreyBand;

class GreyPipeline {
public:
    GreyPipeline();
    ~GreyPipeline();
    GreyPipeline(const GreyPipeline&) = delete;
    GreyPipeline& operator=(const GreyPipeline&) = delete;

    // Whether a decompress whose header is read can go this way: one
    // component sampled 1x1, decoded at full scale.
    static bool Suits(j_decompress_ptr ci);
    // Rows [0, rows) of a decompress started with raw_data_out (and the
    // statistical routine installed) into frame, rows rowbytes apart.
    // False when the routine is not installed or libjpeg gave no rows; an
    // error exit jumps out as libjpeg's do (call Stop then).
    bool Run(j_decompress_ptr ci, unsigned char* frame, size_t rowbytes, int rows);
    // Abandons the bands not yet done and waits for the worker: after it
    // returns nothing writes into the frame. Harmless when nothing runs.
    void Stop();

private:
    // Each side sleeps only when the other is half a ring away, so that a
    // busy machine's wake-ups come once in BANDS / 2 bands, not every band.
    static const int BANDS = 16;
    GreyBand* band[BANDS];
    std::mutex lock;
    std::condition_variable queued, freed;
    std::deque<GreyBand*> queue;
    bool abandon = false;
    std::thread worker;
    j_decompress_ptr cinfo = nullptr;
    jpeg_component_info* component = nullptr;
    // the routine libjpeg had
    void (*transform)(j_decompress_ptr, jpeg_component_info*, JCOEFPTR, JSAMPARRAY, JDIMENSION) = nullptr;
    unsigned char* frame = nullptr;
    size_t rowbytes = 0, width = 0;
    JrState draws; // the calling thread's generator, lent to the worker

    void Transform(GreyBand* b);
    void PlaceRows(GreyBand* b);
    void Work();
    void Finish(GreyBand* b);
    void WaitFree(GreyBand* b);
    bool Begin(j_decompress_ptr ci, unsigned char* out, size_t bytes);
};

#endif

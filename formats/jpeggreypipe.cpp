// The inverse-DCT module's record is libjpeg-internal (jpegint.h), and
// the header below includes jpeglib.h.
#define JPEG_INTERNALS
#include "jpeggreypipe.h"

#include <cstring>
#include <system_error>
#include <vector>

#include "jpegprefault.h"
#include "jrandom.h"
#include "jsfidctflt.h"

namespace {

struct GreyJob {
    JCOEF coef[DCTSIZE2];
    JSAMPARRAY out; // into the band's rows
    JDIMENSION col;
};

} // namespace

// Eight rows of blocks: their coefficients as libjpeg handed them over,
// and the rows the transform fills. Bands keep to cache lines of their
// own: the decoding thread counts blocks into one while the worker reads
// another.
struct alignas(128) GreyBand {
    std::vector<GreyJob> jobs; // the first njobs in use
    size_t njobs = 0;
    std::vector<JSAMPLE> samples;
    JSAMPROW rows[DCTSIZE]; // into samples, or into the frame itself
    bool in_frame = false;
    int y = 0, nrows = 0;
    bool busy = false;
};

namespace {

// Where the calling thread's deferring routine puts each block.
thread_local GreyBand* recording = nullptr;

// Installed in libjpeg's place: keeps the block for the thread that
// transforms the bands in order; the block's draws are taken there.
void defer_block(j_decompress_ptr, jpeg_component_info*, JCOEFPTR coef, JSAMPARRAY out, JDIMENSION col)
{
    GreyBand* b = recording;
    if (b->njobs == b->jobs.size())
        b->jobs.emplace_back();
    GreyJob& j = b->jobs[b->njobs++];
    std::memcpy(j.coef, coef, sizeof j.coef);
    j.out = out;
    j.col = col;
}

} // namespace

void GreyPipeline::Transform(GreyBand* b)
{
    // The blocks were written on the decoding thread's core: fetched well
    // ahead, their lines come over while earlier blocks are transformed.
    const size_t AHEAD = 8;
    const size_t n = b->njobs;
    GreyJob* jobs = b->jobs.data();
    const auto routine = transform;
    j_decompress_ptr const ci = cinfo;
    jpeg_component_info* const comp = component;
    for (size_t k = 0; k < n; k++) {
        if (k + AHEAD < n) {
            const char* next = reinterpret_cast<const char*>(&jobs[k + AHEAD]);
            for (size_t at = 0; at < sizeof(GreyJob); at += 64)
                __builtin_prefetch(next + at);
        }
        routine(ci, comp, jobs[k].coef, jobs[k].out, jobs[k].col);
    }
    if (b->in_frame)
        return;
    for (int r = 0; r < b->nrows; r++)
        std::memcpy(frame + static_cast<size_t>(b->y + r) * rowbytes, b->rows[r], width);
}

GreyPipeline::GreyPipeline()
{
    for (GreyBand*& b : band)
        b = new GreyBand;
}

GreyPipeline::~GreyPipeline()
{
    Stop();
    for (GreyBand* b : band)
        delete b;
}

bool GreyPipeline::Suits(j_decompress_ptr ci)
{
    return ci->num_components == 1 && ci->comp_info[0].h_samp_factor == 1 &&
           ci->comp_info[0].v_samp_factor == 1 && ci->scale_num == ci->scale_denom;
}

void GreyPipeline::Work()
{
    jr_state() = draws;
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        queued.wait(hold, [this] { return abandon || !queue.empty(); });
        if (abandon) {
            draws = jr_state();
            return;
        }
        GreyBand* b = queue.front();
        queue.pop_front();
        hold.unlock();
        Transform(b);
        hold.lock();
        b->busy = false;
        if (queue.size() <= BANDS / 2)
            freed.notify_one();
    }
}

void GreyPipeline::WaitFree(GreyBand* b)
{
    std::unique_lock<std::mutex> hold(lock);
    if (b->busy)
        freed.wait(hold, [this, b] { return !b->busy && queue.size() <= BANDS / 2; });
}

void GreyPipeline::Finish(GreyBand* b)
{
    if (!worker.joinable()) {
        Transform(b);
        return;
    }
    std::lock_guard<std::mutex> hold(lock);
    b->busy = true;
    queue.push_back(b);
    if (queue.size() == 1)
        queued.notify_one(); // the worker may be waiting for it
}

bool GreyPipeline::Begin(j_decompress_ptr ci, unsigned char* out, size_t bytes)
{
    Stop();
    if (!Suits(ci) || !ci->raw_data_out || ci->idct == nullptr || !jpeg_sf_idct_installed(ci, 0))
        return false;
    cinfo = ci;
    frame = out;
    rowbytes = bytes;
    component = &ci->comp_info[0];
    transform = ci->idct->inverse_DCT[0];
    width = ci->output_width;
    for (GreyBand* b : band) {
        b->jobs.resize(component->width_in_blocks);
        b->samples.clear(); // made when a band cannot go into the frame
        b->busy = false;
    }
    abandon = false;
    queue.clear();
    if (jpeg_read_helpers_on()) {
        draws = jr_state();
        try {
            worker = std::thread(&GreyPipeline::Work, this);
        } catch (const std::system_error&) {
            // the bands are transformed on this thread as they come
        }
    }
    ci->idct->inverse_DCT[0] = defer_block;
    return true;
}

// A whole band whose blocks end at the frame's right edge is transformed
// straight into the frame; others go through the band's own rows.
void GreyPipeline::PlaceRows(GreyBand* b)
{
    const size_t padded = static_cast<size_t>(component->width_in_blocks) * DCTSIZE;
    b->in_frame = padded == width && b->nrows == DCTSIZE;
    if (!b->in_frame)
        b->samples.resize(padded * DCTSIZE);
    for (int r = 0; r < DCTSIZE; r++)
        b->rows[r] = b->in_frame ? frame + static_cast<size_t>(b->y + r) * rowbytes : b->samples.data() + r * padded;
}

bool GreyPipeline::Run(j_decompress_ptr ci, unsigned char* out, size_t bytes, int rows)
{
    if (!Begin(ci, out, bytes))
        return false;
    bool ok = true;
    for (int k = 0, y = 0; y < rows; k++, y += DCTSIZE) {
        GreyBand* b = band[k % BANDS];
        WaitFree(b);
        b->njobs = 0;
        b->y = y;
        b->nrows = rows - y < DCTSIZE ? rows - y : DCTSIZE;
        PlaceRows(b);
        recording = b;
        JSAMPARRAY planes[1] = {b->rows};
        ok = jpeg_read_raw_data(ci, planes, DCTSIZE) == DCTSIZE;
        recording = nullptr;
        if (!ok)
            break;
        Finish(b);
    }
    if (worker.joinable()) {
        for (GreyBand* b : band)
            WaitFree(b);
    }
    Stop();
    return ok;
}

void GreyPipeline::Stop()
{
    recording = nullptr;
    if (cinfo != nullptr && cinfo->idct != nullptr && transform != nullptr)
        cinfo->idct->inverse_DCT[0] = transform;
    if (worker.joinable()) {
        {
            std::lock_guard<std::mutex> hold(lock);
            abandon = true;
        }
        queued.notify_one();
        worker.join();
        jr_state() = draws; // where the worker's draws for this thread ended
    }
    cinfo = nullptr;
    transform = nullptr;
}

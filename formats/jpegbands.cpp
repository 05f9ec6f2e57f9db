// The coefficient controller's record is libjpeg-internal (jpegint.h).
#define JPEG_INTERNALS
#include <cstdio>

#include <jpeglib.h>

#include "jpegbands.h"
#include "jpegscansplit.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <jerror.h>

#include "hugepool.h"
#include "jrandom.h"
#include "jsfidctflt.h"
#include "jstreamsrc.h"
#include "pimage.h"

static_assert(JPEG_BANDS_PAD >= SCAN_SPLIT_PAD, "room for the split scan's zeros");

namespace {

const int DEFAULT_ROWS = 256;
// Workers of a shared-out scan take the next band as they come free,
// so short bands even out threads the machine runs late.
const int SPLIT_ROWS = 64;
// Row reads keep two bands a worker in memory, so theirs are short: eight
// workers on a 6000-pixel-wide colour picture hold about 14 MB.
const int DEFAULT_RING_ROWS = 48;
const int MAX_WORKERS = 16;

std::atomic<int> forced_workers{-1};
std::atomic<int> band_rows{0};
std::atomic<size_t> min_pixels{size_t(4) << 20};
std::atomic<int> failing_worker{-1};
// One band decode at a time in the process: a second would only compete
// for the same cores.
std::atomic<bool> busy{false};
std::atomic<uint64_t> done_count{0};
std::atomic<uint64_t> rows_taken{0};
// BV_JPEG_SPLIT=0 keeps every worker decoding the whole scan above its
// bands, for comparison.
bool split_by_default()
{
    const char* env = std::getenv("BV_JPEG_SPLIT");
    return env == nullptr || std::strcmp(env, "0") != 0;
}

std::atomic<bool> split_scans{split_by_default()};
std::atomic<uint64_t> split_count{0};

int default_workers()
{
    const char* env = std::getenv("BV_JPEG_BANDS");
    if (env != nullptr && *env != '\0') {
        char* end = nullptr;
        long n = std::strtol(env, &end, 10);
        if (end != env && *end == '\0' && n >= 0)
            return static_cast<int>(std::min<long>(n, MAX_WORKERS));
    }
    // One a core, up to eight: the picture opens when the last band is in,
    // and each worker entropy-decodes everything above its bands, so more
    // than eight buys little for the CPU it takes.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores < 2 ? 0 : static_cast<int>(std::min(8u, cores));
}

int workers_now()
{
    static const int from_env = default_workers();
    const int n = forced_workers.load(std::memory_order_relaxed);
    return n < 0 ? from_env : n;
}

JDIMENSION imcu_height(j_decompress_ptr ci)
{
    return static_cast<JDIMENSION>(ci->max_v_samp_factor * DCTSIZE);
}

uint64_t calls_of_row(j_decompress_ptr ci, JDIMENSION row)
{
    const bool last = row + 1 >= ci->total_iMCU_rows;
    uint64_t n = 0;
    for (int c = 0; c < ci->num_components; c++) {
        const jpeg_component_info* comp = &ci->comp_info[c];
        if (!comp->component_needed)
            continue;
        JDIMENSION rows = static_cast<JDIMENSION>(comp->v_samp_factor);
        if (last) {
            rows = comp->height_in_blocks % static_cast<JDIMENSION>(comp->v_samp_factor);
            if (rows == 0)
                rows = static_cast<JDIMENSION>(comp->v_samp_factor);
        }
        n += static_cast<uint64_t>(comp->width_in_blocks) * rows;
    }
    return n;
}

// Band buffers of a row read: band b goes to slot b % slots once the
// reader has copied out band b - slots.
struct Ring {
    std::mutex lock;
    std::condition_variable changed;
    unsigned char* memory;
    size_t slot_bytes;
    JDIMENSION slots;
    std::vector<long> holds; // the band a slot holds ready, -1 none
    JDIMENSION released;     // bands the reader is done with
    bool stop;
};

// A whole read's bands: free, having their pages faulted in by the
// toucher, ready for a worker, or taken by one before the toucher came.
enum BandState : unsigned char { BAND_FREE, BAND_TOUCHING, BAND_READY, BAND_TAKEN };

struct Shared {
    unsigned char* data; // the file; a split unstuffs its scan in place
    size_t size;
    j_decompress_ptr started;
    unsigned char* frame;
    size_t row_bytes;
    JDIMENSION height;
    JDIMENSION rows_per_band;
    int workers;
    JrState start;
    std::atomic<bool> failed{false};
    Ring* ring; // null for whole reads
    ScanSplit* split; // the scan split among the workers, if it is
    // The split is made while the workers set up, which they wait for.
    bool split_pending;
    bool split_ready;
    std::mutex split_lock;
    std::condition_variable split_made;
    std::atomic<JDIMENSION> next_band{0}; // for workers decoding from row starts
    // of a whole read whose frame a toucher faults in: each band's state,
    // and the worker waiting for a band being touched
    std::unique_ptr<std::atomic<unsigned char>[]> band_state;
    std::mutex touch_lock;
    std::condition_variable touched;
    std::atomic<bool> stop_touch{false};
    std::atomic<JDIMENSION> next_touch{0};
};

// The decoder record comes first, so libjpeg's callbacks find the rest.
struct Worker {
    jpeg_decompress_struct ci;
    jpeg_error_mgr jerr;
    jumper_struct jump;
    Shared* shared;
    int index;
    int (*decompress_data)(j_decompress_ptr, JSAMPIMAGE);
    uint64_t drawn; // draws this thread's generator has made since the start
    bool ok;
    bool searched; // has taken part in the search of the scan's row starts
    bool split;    // decodes its rows from their starts in the scan
    ScanCursor cursor;
};

Worker* worker_of(j_decompress_ptr ci) { return reinterpret_cast<Worker*>(ci); }

// Puts the generator where the serial decode has it at the start of the
// row of blocks about to be transformed; rows skipped above were only
// entropy-decoded and drew nothing here.
int positioned_rows(j_decompress_ptr ci, JSAMPIMAGE output)
{
    Worker* w = worker_of(ci);
    if (w->index == failing_worker.load(std::memory_order_relaxed))
        ERREXIT(ci, JERR_NOTIMPL);
    const JDIMENSION row = ci->output_iMCU_row;
    if (w->split && !scan_split_seek(&w->cursor, row)) {
        w->ok = false;
        return JPEG_SUSPENDED;
    }
    const uint64_t target = 8 * calls_of_row(ci, 0) * row;
    if (w->drawn != target) {
        JrState& g = jr_state();
        if (w->drawn > target) {
            g = w->shared->start;
            w->drawn = 0;
        }
        jr_skip(g, target - w->drawn);
        w->drawn = target;
    }
    const int r = w->decompress_data(ci, output);
    if (r == JPEG_SUSPENDED)
        w->ok = false; // a part row would leave the count unknown
    w->drawn += 8 * calls_of_row(ci, row);
    return r;
}

// An MCU of the scan from its row's start; the MCUs of skipped rows need
// no decoding.
boolean split_mcu(j_decompress_ptr ci, JBLOCKROW* data)
{
    if (data == nullptr)
        return TRUE;
    return scan_split_mcu(&worker_of(ci)->cursor, data) ? TRUE : FALSE;
}

bool same_geometry(j_decompress_ptr a, j_decompress_ptr b)
{
    return a->output_width == b->output_width && a->output_height == b->output_height &&
           a->output_components == b->output_components && a->total_iMCU_rows == b->total_iMCU_rows;
}

void set_up(Worker& w)
{
    j_decompress_ptr ci = &w.ci;
    j_decompress_ptr started = w.shared->started;
    jpeg_mem_src(ci, w.shared->data, static_cast<unsigned long>(w.shared->size));
    jpeg_read_header(ci, TRUE);
    ci->out_color_space = started->out_color_space;
    ci->dct_method = JDCT_FLOAT;
    ci->scale_num = 1;
    ci->scale_denom = 1;
    ci->raw_data_out = FALSE;
    jpeg_start_decompress(ci);
    if (!jpeg_sf_idct(ci) || !same_geometry(ci, started) || jpeg_has_multiple_scans(ci))
        ERREXIT(ci, JERR_NOTIMPL);
    w.decompress_data = ci->coef->decompress_data;
    ci->coef->decompress_data = positioned_rows;
    jr_state() = w.shared->start;
    w.drawn = 0;
}

void read_band(Worker& w, JDIMENSION y0, JDIMENSION y1, unsigned char* dst)
{
    j_decompress_ptr ci = &w.ci;
    if (ci->output_scanline < y0) {
        // Decoding from row starts needs no block of the rows skipped;
        // with no MCUs a row libjpeg's skip only moves its row counters.
        // Not where the skip decodes context rows: they need their MCUs.
        const JDIMENSION mcus = ci->MCUs_per_row;
        if (w.split && !ci->upsample->need_context_rows)
            ci->MCUs_per_row = 0;
        jpeg_skip_scanlines(ci, y0 - ci->output_scanline);
        ci->MCUs_per_row = mcus;
    }
    JSAMPROW rows[DCTSIZE * 2];
    while (ci->output_scanline < y1 && w.ok) {
        const JDIMENSION n = std::min<JDIMENSION>(y1 - ci->output_scanline, DCTSIZE * 2);
        for (JDIMENSION i = 0; i < n; i++)
            rows[i] = dst + (ci->output_scanline - y0 + i) * w.shared->row_bytes;
        if (jpeg_read_scanlines(ci, rows, n) == 0)
            w.ok = false;
    }
}

JDIMENSION band_height(j_decompress_ptr ci, int default_rows = DEFAULT_ROWS)
{
    const int asked = band_rows.load(std::memory_order_relaxed);
    const JDIMENSION want = static_cast<JDIMENSION>(asked > 0 ? asked : default_rows);
    const JDIMENSION unit = imcu_height(ci);
    return (want + unit - 1) / unit * unit;
}

uint64_t all_draws(j_decompress_ptr ci)
{
    if (ci->total_iMCU_rows == 0)
        return 0;
    return 8 * (calls_of_row(ci, 0) * (ci->total_iMCU_rows - 1) + calls_of_row(ci, ci->total_iMCU_rows - 1));
}

// Waits until band b's slot is free; false when the read is over.
bool slot_free(Shared& s, JDIMENSION b)
{
    Ring& r = *s.ring;
    std::unique_lock<std::mutex> hold(r.lock);
    r.changed.wait(hold, [&] { return r.stop || s.failed.load() || b < r.released + r.slots; });
    return !r.stop && !s.failed.load();
}

void band_ready(Shared& s, JDIMENSION b)
{
    Ring& r = *s.ring;
    std::lock_guard<std::mutex> hold(r.lock);
    r.holds[b % r.slots] = static_cast<long>(b);
    r.changed.notify_all();
}

void ring_failed(Shared& s)
{
    std::lock_guard<std::mutex> hold(s.ring->lock);
    s.failed.store(true);
    s.ring->changed.notify_all();
}

void mark_failed(Shared& s)
{
    if (s.ring != nullptr) {
        ring_failed(s);
        return;
    }
    s.failed.store(true);
}

// The band a worker decodes after band b (NO_BAND: its first): index,
// index + workers, ..., or, decoding from row starts, the next one no
// worker has taken yet.
const JDIMENSION NO_BAND = static_cast<JDIMENSION>(-1);

JDIMENSION next_band(Worker& w, JDIMENSION b)
{
    Shared& s = *w.shared;
    if (w.split)
        return s.next_band.fetch_add(1);
    return b == NO_BAND ? static_cast<JDIMENSION>(w.index) : b + static_cast<JDIMENSION>(s.workers);
}

JDIMENSION band_count(const Shared& s) { return (s.height + s.rows_per_band - 1) / s.rows_per_band; }

size_t band_bytes(const Shared& s, JDIMENSION b)
{
    const JDIMENSION y0 = b * s.rows_per_band;
    return (std::min(s.height, y0 + s.rows_per_band) - y0) * s.row_bytes;
}

unsigned char* band_start(const Shared& s, JDIMENSION b)
{
    return s.frame + static_cast<size_t>(b) * s.rows_per_band * s.row_bytes;
}

// Faults in band b, which the decode overwrites.
void fault_in(const Shared& s, JDIMENSION b)
{
    hugepool_fault_in(band_start(s, b), band_bytes(s, b));
}

// Faults in the next band from the top no one has touched or taken;
// false when none is left or the read is over.
bool touch_next_band(Shared& s)
{
    const JDIMENSION bands = band_count(s);
    for (;;) {
        const JDIMENSION b = s.next_touch.fetch_add(1);
        if (b >= bands || s.stop_touch.load(std::memory_order_relaxed))
            return false;
        unsigned char free_band = BAND_FREE;
        if (!s.band_state[b].compare_exchange_strong(free_band, BAND_TOUCHING))
            continue;
        fault_in(s, b);
        {
            std::lock_guard<std::mutex> hold(s.touch_lock);
            s.band_state[b].store(BAND_READY);
        }
        s.touched.notify_all();
        return true;
    }
}

// The frame's bands from the top, each faulted in unless a worker took it
// first. Run from the start of the read, this overlaps the kernel's
// zeroing of a fresh frame (on a virtual machine as costly as the decode)
// with the workers' set-up and search instead of adding it to their bands.
void touch_bands(Shared& s)
{
    while (touch_next_band(s)) {
    }
}

// Band b is the worker's to write: taken before the toucher came to it,
// or waited for while the toucher is in it.
void take_band(Shared& s, JDIMENSION b)
{
    if (!s.band_state)
        return;
    unsigned char free_band = BAND_FREE;
    if (s.band_state[b].compare_exchange_strong(free_band, BAND_TAKEN)) {
        // the decode's own writes fault 4 KiB at a time where pages are small
        if (!hugepool_huge_pages())
            fault_in(s, b);
        return;
    }
    std::unique_lock<std::mutex> hold(s.touch_lock);
    s.touched.wait(hold, [&] { return s.band_state[b].load() != BAND_TOUCHING; });
}

// The toucher of a whole read's frame, from its start to the end of the
// read; none for small frames, or when no thread can be had.
class Toucher {
public:
    explicit Toucher(Shared& s) : shared(s)
    {
        const JDIMENSION bands = band_count(s);
        if (s.workers < 1 || s.row_bytes * s.height < MIN_TOUCHED)
            return;
        s.band_state.reset(new (std::nothrow) std::atomic<unsigned char>[bands]);
        if (!s.band_state)
            return;
        for (JDIMENSION b = 0; b < bands; b++)
            s.band_state[b].store(BAND_FREE);
        try {
            thread = std::thread(touch_bands, std::ref(s));
        } catch (const std::system_error&) {
            s.band_state.reset();
        }
    }
    ~Toucher()
    {
        shared.stop_touch.store(true);
        if (thread.joinable())
            thread.join();
    }
    Toucher(const Toucher&) = delete;
    Toucher& operator=(const Toucher&) = delete;

private:
    // below this the frame is faulted in sooner than a thread is made
    static const size_t MIN_TOUCHED = size_t(8) << 20;
    Shared& shared;
    std::thread thread;
};

// The worker's bands of the picture into the frame.
void frame_bands(Worker& w)
{
    Shared& s = *w.shared;
    const JDIMENSION bands = (s.height + s.rows_per_band - 1) / s.rows_per_band;
    for (JDIMENSION b = next_band(w, NO_BAND); b < bands && w.ok; b = next_band(w, b)) {
        const JDIMENSION y0 = b * s.rows_per_band;
        if (s.failed.load(std::memory_order_relaxed) || w.jerr.num_warnings != 0)
            w.ok = false;
        else {
            take_band(s, b);
            read_band(w, y0, std::min(s.height, y0 + s.rows_per_band), band_start(s, b));
        }
    }
}

// The same bands into the ring, each only once the reader has taken what
// its slot held.
void ring_bands(Worker& w)
{
    Shared& s = *w.shared;
    const JDIMENSION bands = (s.height + s.rows_per_band - 1) / s.rows_per_band;
    for (JDIMENSION b = static_cast<JDIMENSION>(w.index); b < bands && w.ok;
         b += static_cast<JDIMENSION>(s.workers)) {
        if (!slot_free(s, b))
            break;
        const JDIMENSION y0 = b * s.rows_per_band;
        read_band(w, y0, std::min(s.height, y0 + s.rows_per_band),
                  s.ring->memory + (b % s.ring->slots) * s.ring->slot_bytes);
        if (w.jerr.num_warnings != 0)
            w.ok = false;
        if (w.ok)
            band_ready(s, b);
    }
}

// The split scan once it is made; null when there is none. A worker
// waiting for it faults in bands of the frame meanwhile.
ScanSplit* split_of(Shared& s)
{
    if (!s.split_pending)
        return s.split;
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(s.split_lock);
            if (s.split_ready)
                return s.split;
        }
        if (!s.band_state || !touch_next_band(s))
            break;
    }
    std::unique_lock<std::mutex> hold(s.split_lock);
    s.split_made.wait(hold, [&] { return s.split_ready; });
    return s.split;
}

// Stops at the first warning anywhere, since the serial decode then takes
// over.
void run_worker(Worker& w)
{
    Shared& s = *w.shared;
    w.ci.err = jpeg_stream_error(&w.jerr);
    w.ci.client_data = &w.jump;
    w.ok = true;
    if (setjmp(w.jump.env) != 0) {
        w.ok = false;
        if (split_of(s) != nullptr && !w.searched)
            scan_split_drop(s.split);
        mark_failed(s);
        jpeg_destroy_decompress(&w.ci);
        return;
    }
    jpeg_create_decompress(&w.ci);
    set_up(w);
    if (split_of(s) != nullptr) {
        w.searched = true;
        if (scan_split_find(s.split, w.index, &w.ci, &w.cursor)) {
            w.ci.entropy->decode_mcu = split_mcu;
            w.split = true;
        } else {
            w.ok = false; // libjpeg cannot read the scan unstuffed
        }
    }
    if (s.ring != nullptr)
        ring_bands(w);
    else
        frame_bands(w);
    // a worker given no band by the others fails all the same
    if (w.index == failing_worker.load(std::memory_order_relaxed))
        ERREXIT(&w.ci, JERR_NOTIMPL);
    if (w.jerr.num_warnings != 0)
        w.ok = false;
    if (!w.ok)
        mark_failed(s);
    jpeg_destroy_decompress(&w.ci);
}

// Unstuffs the scan for the split while the workers set up.
void make_split(Shared& s)
{
    if (!s.split_pending)
        return;
    ScanSplit* split = scan_split_new(s.workers, s.data, s.size);
    {
        std::lock_guard<std::mutex> hold(s.split_lock);
        s.split = split;
        s.split_ready = true;
    }
    s.split_made.notify_all();
}

bool run_all(Shared& s, std::vector<Worker>& workers)
{
    std::vector<std::thread> threads;
    threads.reserve(workers.size());
    try {
        for (Worker& w : workers)
            threads.emplace_back(run_worker, std::ref(w));
    } catch (const std::exception&) {
        s.failed.store(true);
    }
    make_split(s);
    for (size_t k = threads.size(); s.split != nullptr && k < workers.size(); k++)
        scan_split_drop(s.split);
    JrState end = s.start;
    jr_skip(end, all_draws(s.started));
    for (std::thread& t : threads)
        t.join();
    if (s.failed.load() || threads.size() != workers.size())
        return false;
    for (const Worker& w : workers)
        if (!w.ok)
            return false;
    jr_state() = end;
    done_count.fetch_add(1);
    if (workers[0].split)
        split_count.fetch_add(1);
    return true;
}


bool same_window(const JrState& a, const JrState& b)
{
    return std::memcmp(a.r + a.n - 31, b.r + b.n - 31, 31 * sizeof(uint32_t)) == 0;
}

} // namespace

struct JpegRowBands {
    Shared shared;
    Ring ring;
    std::vector<Worker> workers;
    std::vector<std::thread> threads;
    unsigned char* data;
    bool context; // the decode reads a block row ahead for upsampling
    JrJump row_step;
    JrState serial; // the serial decode's generator after the rows so far
    JDIMENSION decoded; // block rows the serial decode has transformed
};

namespace {

void stop_ring(JpegRowBands* rb)
{
    {
        std::lock_guard<std::mutex> hold(rb->ring.lock);
        rb->ring.stop = true;
        rb->ring.changed.notify_all();
    }
    for (std::thread& t : rb->threads)
        t.join();
    rb->threads.clear();
}

// What every worker of one decode shares, the band layout aside; the
// generator starts from the caller's.
void share_decode(Shared& s, j_decompress_ptr started, unsigned char* data, size_t size,
                  unsigned char* frame, Ring* ring)
{
    s.data = data;
    s.size = size;
    s.started = started;
    s.frame = frame;
    s.row_bytes = static_cast<size_t>(started->output_width) * started->output_components;
    s.height = started->output_height;
    s.start = jr_state();
    s.ring = ring;
    s.split = nullptr;
    s.split_pending = false;
    s.split_ready = false;
}

// Sets the band height and the worker count (no more workers than
// bands) and makes their records.
void plan_bands(Shared& s, JDIMENSION rows_per_band, std::vector<Worker>& workers)
{
    s.rows_per_band = rows_per_band;
    const JDIMENSION bands = (s.height + s.rows_per_band - 1) / s.rows_per_band;
    s.workers = static_cast<int>(std::min<JDIMENSION>(static_cast<JDIMENSION>(workers_now()), bands));
    workers.resize(static_cast<size_t>(std::max(s.workers, 0)));
    for (int k = 0; k < s.workers; k++) {
        std::memset(&workers[k], 0, sizeof(Worker));
        workers[k].shared = &s;
        workers[k].index = k;
    }
}

bool start_ring(JpegRowBands* rb, j_decompress_ptr started)
{
    Shared& s = rb->shared;
    const JDIMENSION picture_rows = imcu_height(started) * started->total_iMCU_rows;
    plan_bands(s, std::min(band_height(started, DEFAULT_RING_ROWS), picture_rows), rb->workers);
    if (s.workers < 1)
        return false;
    Ring& r = rb->ring;
    r.slots = static_cast<JDIMENSION>(2 * s.workers);
    r.slot_bytes = s.row_bytes * s.rows_per_band;
    r.memory = static_cast<unsigned char*>(malloc(r.slot_bytes * r.slots));
    if (r.memory == nullptr)
        return false;
    r.holds.assign(r.slots, -1);
    try {
        for (Worker& w : rb->workers)
            rb->threads.emplace_back(run_worker, std::ref(w));
    } catch (const std::exception&) {
        ring_failed(s);
        return false;
    }
    return true;
}

// Block rows the serial decode has transformed once it has given rows
// 0..y: the one holding y, and with context rows also the next one from
// the first row of the last row group on.
JDIMENSION decoded_after(const JpegRowBands* rb, j_decompress_ptr ci, JDIMENSION y)
{
    const JDIMENSION unit = imcu_height(ci);
    JDIMENSION n = y / unit + 1;
    if (rb->context && y % unit >= unit - static_cast<JDIMENSION>(ci->max_v_samp_factor))
        n++;
    return std::min(n, ci->total_iMCU_rows);
}

} // namespace

bool jpeg_bands_fit(j_decompress_ptr ci)
{
    if (ci == nullptr || workers_now() < 1 || ci->global_state == 0)
        return false;
    if (ci->progressive_mode || ci->arith_code || jpeg_has_multiple_scans(ci) ||
        ci->quantize_colors || ci->data_precision != 8 || ci->scale_num != ci->scale_denom ||
        ci->output_scanline != 0 || ci->comps_in_scan != ci->num_components)
        return false;
    const bool grey_in = ci->num_components == 1 && ci->jpeg_color_space == JCS_GRAYSCALE;
    const bool colour_in = ci->num_components == 3 &&
                           (ci->jpeg_color_space == JCS_YCbCr || ci->jpeg_color_space == JCS_RGB);
    if (!(grey_in && ci->out_color_space == JCS_GRAYSCALE) &&
        !(colour_in && (ci->out_color_space == JCS_RGB || ci->out_color_space == JCS_GRAYSCALE)))
        return false;
    for (int c = 0; c < ci->num_components; c++)
        if (ci->comp_info[c].component_needed && !jpeg_sf_idct_installed(ci, c))
            return false;
    return static_cast<uint64_t>(ci->output_width) * ci->output_height >= min_pixels.load();
}

bool jpeg_bands_decode(j_decompress_ptr started, unsigned char* data, size_t size,
                       unsigned char* frame)
{
    if (started == nullptr || data == nullptr || frame == nullptr || !jpeg_bands_fit(started))
        return false;
    bool expected = false;
    if (!busy.compare_exchange_strong(expected, true))
        return false;
    Shared s;
    share_decode(s, started, data, size, frame, nullptr);
    std::vector<Worker> workers;
    // the scan's entropy decoding shared out too, where it can be
    const bool split = split_scans.load() && scan_split_fits(started);
    plan_bands(s, band_height(started, split ? SPLIT_ROWS : DEFAULT_ROWS), workers);
    // The workers' first writes then fault a page every 2 MiB, not 4 KiB:
    // on a virtual machine those faults cost more than the decode.
    if (s.workers > 0)
        PpreferHugePages(frame, s.row_bytes * s.height);
    Toucher toucher(s);
    s.split_pending = split && s.workers > 1;
    const bool ok = s.workers > 0 && run_all(s, workers);
    scan_split_free(s.split);
    busy.store(false);
    return ok;
}

uint64_t jpeg_bands_idct_calls(j_decompress_ptr started, JDIMENSION row)
{
    return started == nullptr || row >= started->total_iMCU_rows ? 0 : calls_of_row(started, row);
}

int jpeg_bands_workers(int n)
{
    const int was = workers_now();
    forced_workers.store(n < 0 ? -1 : std::min(n, MAX_WORKERS));
    return was;
}

int jpeg_bands_rows(int rows) { return band_rows.exchange(rows); }

size_t jpeg_bands_min_pixels(size_t pixels) { return min_pixels.exchange(pixels); }

int jpeg_bands_fail_worker(int k) { return failing_worker.exchange(k); }

uint64_t jpeg_bands_done() { return done_count.load(); }

bool jpeg_bands_split_scan(bool on) { return split_scans.exchange(on); }

uint64_t jpeg_bands_split_done() { return split_count.load(); }

JpegRowBands* jpeg_row_bands_start(j_decompress_ptr started, unsigned char* data, size_t size)
{
    if (started == nullptr || data == nullptr || started->raw_data_out || !jpeg_bands_fit(started)) {
        free(data);
        return nullptr;
    }
    JpegRowBands* rb = new JpegRowBands();
    rb->data = data;
    rb->context = started->upsample->need_context_rows != FALSE;
    rb->ring.memory = nullptr;
    rb->ring.released = 0;
    rb->ring.stop = false;
    Shared& s = rb->shared;
    share_decode(s, started, data, size, nullptr, &rb->ring);
    rb->serial = s.start;
    rb->decoded = 0;
    rb->row_step = jr_jump_of(8 * calls_of_row(started, 0));
    if (!start_ring(rb, started)) {
        jpeg_row_bands_stop(rb, nullptr);
        return nullptr;
    }
    return rb;
}

bool jpeg_row_bands_take(JpegRowBands* rb, j_decompress_ptr started, JDIMENSION y, unsigned char* dst)
{
    Shared& s = rb->shared;
    Ring& r = rb->ring;
    if (y >= s.height || !same_window(jr_state(), rb->serial))
        return false;
    const JDIMENSION b = y / s.rows_per_band;
    const JDIMENSION slot = b % r.slots;
    {
        std::unique_lock<std::mutex> hold(r.lock);
        r.changed.wait(hold, [&] { return r.holds[slot] == static_cast<long>(b) || s.failed.load(); });
        if (r.holds[slot] != static_cast<long>(b))
            return false;
    }
    std::memcpy(dst, r.memory + slot * r.slot_bytes + (y - b * s.rows_per_band) * s.row_bytes, s.row_bytes);
    if (y + 1 == s.height || (y + 1) % s.rows_per_band == 0) {
        std::lock_guard<std::mutex> hold(r.lock);
        r.holds[slot] = -1;
        r.released = b + 1;
        r.changed.notify_all();
    }
    const JDIMENSION want = decoded_after(rb, started, y);
    for (; rb->decoded < want; rb->decoded++) {
        if (rb->decoded + 1 < started->total_iMCU_rows)
            jr_apply(rb->serial, rb->row_step);
        else
            jr_skip(rb->serial, 8 * calls_of_row(started, rb->decoded));
    }
    jr_state() = rb->serial;
    rows_taken.fetch_add(1, std::memory_order_relaxed);
    return true;
}

uint64_t jpeg_row_bands_rows() { return rows_taken.load(); }

void jpeg_row_bands_stop(JpegRowBands* rb, JrState* start)
{
    if (rb == nullptr)
        return;
    stop_ring(rb);
    if (start != nullptr)
        *start = rb->shared.start;
    free(rb->ring.memory);
    free(rb->data);
    delete rb;
}

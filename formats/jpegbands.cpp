// The coefficient controller's record is libjpeg-internal (jpegint.h).
#define JPEG_INTERNALS
#include <cstdio>

#include <jpeglib.h>

#include "jpegbands.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include <jerror.h>

#include "jrandom.h"
#include "jsfidctflt.h"
#include "jstreamsrc.h"

namespace {

const int DEFAULT_ROWS = 256;
const int MAX_WORKERS = 16;

std::atomic<int> forced_workers{-1};
std::atomic<int> band_rows{0};
std::atomic<size_t> min_pixels{size_t(4) << 20};
std::atomic<int> failing_worker{-1};
// One band decode at a time in the process: a second would only compete
// for the same cores.
std::atomic<bool> busy{false};
std::atomic<uint64_t> done_count{0};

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

struct Shared {
    const unsigned char* data;
    size_t size;
    j_decompress_ptr started;
    unsigned char* frame;
    size_t row_bytes;
    JDIMENSION height;
    JDIMENSION rows_per_band;
    int workers;
    JrState start;
    std::atomic<bool> failed{false};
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

void read_band(Worker& w, JDIMENSION y0, JDIMENSION y1)
{
    j_decompress_ptr ci = &w.ci;
    if (ci->output_scanline < y0)
        jpeg_skip_scanlines(ci, y0 - ci->output_scanline);
    JSAMPROW rows[DCTSIZE * 2];
    while (ci->output_scanline < y1 && w.ok) {
        const JDIMENSION n = std::min<JDIMENSION>(y1 - ci->output_scanline, DCTSIZE * 2);
        for (JDIMENSION i = 0; i < n; i++)
            rows[i] = w.shared->frame + (ci->output_scanline + i) * w.shared->row_bytes;
        if (jpeg_read_scanlines(ci, rows, n) == 0)
            w.ok = false;
    }
}

// Bands index, index + workers, ... of the picture; stops at the first
// warning anywhere, since the serial decode then takes over.
void run_worker(Worker& w)
{
    Shared& s = *w.shared;
    w.ci.err = jpeg_stream_error(&w.jerr);
    w.ci.client_data = &w.jump;
    w.ok = true;
    if (setjmp(w.jump.env) != 0) {
        w.ok = false;
        s.failed.store(true);
        jpeg_destroy_decompress(&w.ci);
        return;
    }
    jpeg_create_decompress(&w.ci);
    set_up(w);
    for (JDIMENSION y0 = static_cast<JDIMENSION>(w.index) * s.rows_per_band; y0 < s.height && w.ok;
         y0 += static_cast<JDIMENSION>(s.workers) * s.rows_per_band) {
        if (s.failed.load(std::memory_order_relaxed) || w.jerr.num_warnings != 0)
            w.ok = false;
        else
            read_band(w, y0, std::min(s.height, y0 + s.rows_per_band));
    }
    if (w.jerr.num_warnings != 0)
        w.ok = false;
    if (!w.ok)
        s.failed.store(true);
    jpeg_destroy_decompress(&w.ci);
}

JDIMENSION band_height(j_decompress_ptr ci)
{
    const int asked = band_rows.load(std::memory_order_relaxed);
    const JDIMENSION want = static_cast<JDIMENSION>(asked > 0 ? asked : DEFAULT_ROWS);
    const JDIMENSION unit = imcu_height(ci);
    return (want + unit - 1) / unit * unit;
}

uint64_t all_draws(j_decompress_ptr ci)
{
    if (ci->total_iMCU_rows == 0)
        return 0;
    return 8 * (calls_of_row(ci, 0) * (ci->total_iMCU_rows - 1) + calls_of_row(ci, ci->total_iMCU_rows - 1));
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
    return true;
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

bool jpeg_bands_decode(j_decompress_ptr started, const unsigned char* data, size_t size,
                       unsigned char* frame)
{
    if (started == nullptr || data == nullptr || frame == nullptr || !jpeg_bands_fit(started))
        return false;
    bool expected = false;
    if (!busy.compare_exchange_strong(expected, true))
        return false;
    Shared s;
    s.data = data;
    s.size = size;
    s.started = started;
    s.frame = frame;
    s.row_bytes = static_cast<size_t>(started->output_width) * started->output_components;
    s.height = started->output_height;
    s.rows_per_band = band_height(started);
    const JDIMENSION bands = (s.height + s.rows_per_band - 1) / s.rows_per_band;
    s.workers = static_cast<int>(std::min<JDIMENSION>(static_cast<JDIMENSION>(workers_now()), bands));
    s.start = jr_state();
    std::vector<Worker> workers(static_cast<size_t>(s.workers));
    for (int k = 0; k < s.workers; k++) {
        std::memset(&workers[k], 0, sizeof(Worker));
        workers[k].shared = &s;
        workers[k].index = k;
    }
    const bool ok = s.workers > 0 && run_all(s, workers);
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

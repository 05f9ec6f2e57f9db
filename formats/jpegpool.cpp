#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The coefficient controller's record is libjpeg-internal (jpegint.h).
#define JPEG_INTERNALS
#include <jpeglib.h>

#include "jpegpool.h"
#include "jsfidctflt.h"
#include "jsfidctint.h"

#ifdef __x86_64__

namespace {

// One gathered block: everything its transform reads, so that libjpeg may
// reuse its coefficient buffer and the draws were taken in order.
struct alignas(32) Block {
    JCOEF coef[64];
    int rnd[8];
    JSAMPROW rows[8];
    const jpeg_component_info* comp;
    JDIMENSION col;
};

// What is kept for one attached decode.
struct Attached {
    j_decompress_ptr cinfo;
    int (*library_decompress)(j_decompress_ptr, JSAMPIMAGE);
    std::vector<Block> blocks;
    std::size_t count;
};

void run_block(const Block& b)
{
    jsf_idct_avx2_drawn(b.comp, b.coef, b.rnd, const_cast<JSAMPARRAY>(b.rows), b.col);
}

inline void cpu_relax()
{
#ifdef __SSE2__
    _mm_pause();
#endif
}

// A few threads that run the blocks of one row at a time with the caller.
// A row is handed over as a new generation. Blocks are claimed a chunk at
// a time through one word holding the generation and the next block, so a
// worker that wakes late finds its generation gone and takes nothing; the
// caller returns once every block is done, without waiting for sleepers.
class BlockPool {
public:
    explicit BlockPool(int n)
    {
        for (int i = 0; i < n; i++)
            std::thread([this] { work(); }).detach();
    }
    // Runs blocks[0..n) on the pool and the caller; false (nothing run)
    // when another decode has the pool.
    bool run(const Block* blocks, std::size_t n)
    {
        std::unique_lock<std::mutex> own(owner, std::try_to_lock);
        if (!own.owns_lock() || n >= CLOSED)
            return false;
        const uint64_t g = ++last_generation;
        // closed first: a worker that reads this row's size or blocks then
        // fails its claim on the generation before
        claim.store(g << 32 | CLOSED);
        batch.store(blocks);
        batch_size.store(n);
        done.store(0);
        claim.store(g << 32);
        {
            std::lock_guard<std::mutex> lock(wake_mutex);
            generation.store(static_cast<unsigned>(g));
        }
        wake.notify_all();
        take_blocks(static_cast<unsigned>(g));
        while (done.load() != n)
            cpu_relax();
        return true;
    }

private:
    static const uint64_t CHUNK = 16;
    static const uint64_t CLOSED = 0xffffffffu;

    void take_blocks(unsigned g)
    {
        for (;;) {
            uint64_t w = claim.load();
            const uint64_t at = w & CLOSED;
            if ((w >> 32) != g || at == CLOSED)
                return;
            const Block* b = batch.load();
            const uint64_t n = batch_size.load();
            if (at >= n)
                return;
            const uint64_t end = at + CHUNK < n ? at + CHUNK : n;
            if (!claim.compare_exchange_strong(w, (w & ~CLOSED) | end))
                continue;
            for (uint64_t i = at; i < end; i++)
                run_block(b[i]);
            done.fetch_add(end - at);
        }
    }

    // Spins a little (rows follow each other within a fraction of a
    // millisecond) before sleeping.
    unsigned await(unsigned seen)
    {
        for (int i = 0; i < 1000; i++) {
            const unsigned g = generation.load();
            if (g != seen)
                return g;
            cpu_relax();
        }
        std::unique_lock<std::mutex> lock(wake_mutex);
        wake.wait(lock, [&] { return generation.load() != seen; });
        return generation.load();
    }

    [[noreturn]] void work()
    {
        unsigned seen = 0;
        for (;;) {
            seen = await(seen);
            take_blocks(seen);
        }
    }

    std::mutex owner;
    uint64_t last_generation = 0; // the owner's
    std::mutex wake_mutex;
    std::condition_variable wake;
    std::atomic<unsigned> generation{0};
    std::atomic<uint64_t> claim{CLOSED};
    std::atomic<const Block*> batch{nullptr};
    std::atomic<uint64_t> batch_size{0};
    std::atomic<uint64_t> done{0};
};

int worker_count()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n >= 4 ? 3 : n >= 2 ? static_cast<int>(n) - 1 : 0;
}

BlockPool& the_pool()
{
    // Made on first use and left running: its threads sleep when idle.
    static BlockPool* pool = new BlockPool(worker_count());
    return *pool;
}

std::atomic<bool> pool_on(worker_count() > 0);
std::atomic<bool> colour_too(false);
std::atomic<std::size_t> min_pixels(std::size_t(4) << 20);

std::atomic<std::size_t> pooled_rows(0);

std::mutex registry_mutex;
std::vector<Attached*> registry;

Attached* find_attached(j_decompress_ptr cinfo)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    for (Attached* a : registry)
        if (a->cinfo == cinfo)
            return a;
    return nullptr;
}

// The decode whose row is being gathered on this thread.
thread_local Attached* gathering = nullptr;

void gather_block(j_decompress_ptr cinfo, jpeg_component_info* compptr, JCOEFPTR coef_block,
                  JSAMPARRAY output_buf, JDIMENSION output_col)
{
    Attached* a = gathering;
    if (a == nullptr || a->cinfo != cinfo || a->count == a->blocks.size()) {
        // Not within a gathered row, or the row is larger than foreseen:
        // the block is done now, with its draws in their place.
        jsf_installed_avx2(cinfo, compptr, coef_block, output_buf, output_col);
        return;
    }
    Block& b = a->blocks[a->count++];
    std::memcpy(b.coef, coef_block, sizeof b.coef);
    jsf_draw_eight(jr_state(), b.rnd);
    for (int r = 0; r < 8; r++)
        b.rows[r] = output_buf[r];
    b.comp = compptr;
    b.col = output_col;
}

int pooled_decompress(j_decompress_ptr cinfo, JSAMPIMAGE output_buf)
{
    Attached* a = find_attached(cinfo);
    // An error exit leaves the gathered blocks of its row for
    // jpeg_pool_finish; nothing was handed to the pool yet.
    a->count = 0;
    Attached* outer = gathering;
    gathering = a;
    const int r = a->library_decompress(cinfo, output_buf);
    gathering = outer;
    // Whatever the outcome (a suspended row resumes at the next MCU), the
    // blocks gathered so far are done before returning.
    if (a->count > 0) {
        if (the_pool().run(a->blocks.data(), a->count))
            pooled_rows.fetch_add(1, std::memory_order_relaxed);
        else
            for (std::size_t i = 0; i < a->count; i++)
                run_block(a->blocks[i]);
    }
    a->count = 0;
    return r;
}

// The most blocks one call of the coefficient controller transforms.
std::size_t blocks_per_row(j_decompress_ptr cinfo)
{
    std::size_t n = 0;
    for (int ci = 0; ci < cinfo->num_components; ci++) {
        const jpeg_component_info* c = &cinfo->comp_info[ci];
        n += (static_cast<std::size_t>(c->width_in_blocks) + c->h_samp_factor) * c->v_samp_factor;
    }
    return n;
}

bool attachable(j_decompress_ptr cinfo)
{
    if (!pool_on.load(std::memory_order_relaxed) || cinfo->coef == nullptr || cinfo->idct == nullptr)
        return false;
    if (cinfo->num_components > 1 && !colour_too.load(std::memory_order_relaxed))
        return false;
    if (static_cast<std::size_t>(cinfo->output_width) * cinfo->output_height < min_pixels.load())
        return false;
    for (int ci = 0; ci < cinfo->num_components; ci++)
        if (cinfo->idct->inverse_DCT[ci] != jsf_installed_avx2)
            return false;
    return true;
}

} // namespace

bool jpeg_pool_attach(j_decompress_ptr cinfo)
{
    if (cinfo == nullptr || !attachable(cinfo))
        return false;
    jpeg_pool_detach(cinfo);
    Attached* a = new Attached{cinfo, cinfo->coef->decompress_data, {}, 0};
    a->blocks.resize(blocks_per_row(cinfo));
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        registry.push_back(a);
    }
    the_pool();
    for (int ci = 0; ci < cinfo->num_components; ci++)
        cinfo->idct->inverse_DCT[ci] = gather_block;
    cinfo->coef->decompress_data = pooled_decompress;
    return true;
}

void jpeg_pool_finish(j_decompress_ptr cinfo)
{
    Attached* a = find_attached(cinfo);
    if (a == nullptr)
        return;
    if (gathering == a)
        gathering = nullptr;
    for (std::size_t i = 0; i < a->count; i++)
        run_block(a->blocks[i]);
    a->count = 0;
}

void jpeg_pool_detach(j_decompress_ptr cinfo)
{
    Attached* gone = nullptr;
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        for (std::size_t i = 0; i < registry.size(); i++)
            if (registry[i]->cinfo == cinfo) {
                gone = registry[i];
                registry.erase(registry.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
    }
    if (gathering == gone)
        gathering = nullptr;
    delete gone;
}

std::size_t jpeg_pool_rows() { return pooled_rows.load(); }

#else

bool jpeg_pool_attach(j_decompress_ptr) { return false; }
void jpeg_pool_finish(j_decompress_ptr) {}
void jpeg_pool_detach(j_decompress_ptr) {}
std::size_t jpeg_pool_rows() { return 0; }
namespace {
std::atomic<bool> pool_on(false);
std::atomic<bool> colour_too(false);
std::atomic<std::size_t> min_pixels(std::size_t(4) << 20);
} // namespace

#endif

bool jpeg_pool_enable(bool on)
{
#ifdef __x86_64__
    on = on && worker_count() > 0;
#else
    on = false;
#endif
    return pool_on.exchange(on);
}

bool jpeg_pool_colour(bool on) { return colour_too.exchange(on); }

std::size_t jpeg_pool_min_pixels(std::size_t pixels) { return min_pixels.exchange(pixels); }

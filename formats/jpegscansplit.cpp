#include "jpegscansplit.h"

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

const int MAX_PARTS = SCAN_MAX_PIECES;
// Zero bytes after the data: a block decoded from a wrong start reads at
// most 64 codes of 31 bits before its end is checked.
const size_t PAD = SCAN_SPLIT_PAD;
// Smaller pieces would spend much of their work falling into step: noisy
// blocks coded to the last coefficient can take kilobytes to do so.
const size_t MIN_PIECE = 32768;
std::atomic<size_t> min_piece{MIN_PIECE};
// Bit positions are kept in 32 bits.
const size_t MAX_BYTES = (size_t(1) << 29) - PAD;
const uint16_t BAD_CODE = 0xFFFF;

// Zigzag order to natural order, with libjpeg's sixteen extra entries
// where a run past the block's end puts its coefficient.
const int NATURAL[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33,
    40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36,
    29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54,
    47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// An MCU start: its bit and the DC predictors before it.
struct Entry {
    uint32_t pos;
    ScanPreds pred;
};

// A piece keeps its first DENSE MCU starts, where the piece before falls
// into step with it, and then every STRIDE-th: a row's start is at most
// STRIDE - 1 MCUs on from one kept.
const size_t DENSE = 1024;
const size_t STRIDE = 64;

// One thread's piece of the bit string.
struct Part {
    // MCU starts 0 .. count - 1 from its guessed start, each after the
    // one before but after an error: the first DENSE, every STRIDE-th
    // after, and the last
    std::vector<Entry> dense, sparse;
    Entry last;
    size_t count;
    std::vector<size_t> errors; // MCU starts whose MCU did not decode
    std::vector<Entry> tail;    // past its end, into the next piece
    size_t reach;     // starts, then tail: the MCU start the next piece also has
    size_t next_from; // that start among the next piece's dense ones
    bool synced;
};

} // namespace

struct ScanSplit {
    const unsigned char* data;
    size_t size;
    int threads;
    size_t start;         // the scan's first byte in data
    unsigned char* clean; // its bytes unstuffed in place, up to the marker ending them
    size_t bytes;
    int pieces;
    std::atomic<bool> failed{false};
    // the steps' barrier
    std::mutex lock;
    std::condition_variable turn;
    int expected;
    int arrived = 0;
    unsigned round = 0;
    Part parts[MAX_PARTS];
};

namespace {

void wait_others(ScanSplit* s)
{
    std::unique_lock<std::mutex> hold(s->lock);
    const unsigned r = s->round;
    if (++s->arrived >= s->expected) {
        s->arrived = 0;
        s->round++;
        s->turn.notify_all();
        return;
    }
    s->turn.wait(hold, [&] { return s->round != r; });
}

bool build_huff(const JHUFF_TBL* t, bool dc, ScanHuff* h)
{
    if (t == nullptr)
        return false;
    int size[257];
    unsigned code[257];
    int n = 0;
    for (int l = 1; l <= 16; l++) {
        if (n + t->bits[l] > 256)
            return false;
        for (int c = 0; c < t->bits[l]; c++)
            size[n++] = l;
    }
    size[n] = 0;
    h->symbols = n;
    // canonical codes, as the standard's code tables give them
    unsigned next = 0;
    int p = 0;
    for (int si = size[0]; size[p] != 0; si++) {
        while (size[p] == si)
            code[p++] = next++;
        if (next >= (1u << si))
            return false;
        next <<= 1;
    }
    p = 0;
    for (int l = 1; l <= 16; l++) {
        h->maxcode[l] = -1;
        h->valoffset[l] = 0;
        if (t->bits[l] != 0) {
            h->valoffset[l] = p - static_cast<int32_t>(code[p]);
            p += t->bits[l];
            h->maxcode[l] = static_cast<int32_t>(code[p - 1]);
        }
    }
    std::memcpy(h->huffval, t->huffval, sizeof h->huffval);
    for (int i = 0; dc && i < n; i++)
        if (h->huffval[i] > 15)
            return false;
    // each lookup as the bit-by-bit search would end
    for (unsigned idx = 0; idx < (1u << ScanHuff::LOOK); idx++) {
        uint16_t e = 0;
        for (int l = 1; l <= ScanHuff::LOOK; l++) {
            const int32_t c = static_cast<int32_t>(idx >> (ScanHuff::LOOK - l));
            if (c <= h->maxcode[l]) {
                const int32_t v = c + h->valoffset[l];
                e = v < 0 || v >= n ? BAD_CODE : static_cast<uint16_t>(l << 8 | h->huffval[v]);
                break;
            }
        }
        h->look[idx] = e;
    }
    return true;
}

// The 64 bits from bit `pos` on, first bit highest.
inline uint64_t peek(const unsigned char* b, uint64_t pos)
{
    uint64_t w;
    std::memcpy(&w, b + (pos >> 3), sizeof w);
    return __builtin_bswap64(w) << (pos & 7);
}

// The symbol whose code starts `w` and in *len its length; -1 for none.
inline int symbol(const ScanHuff& h, uint64_t w, int* len)
{
    const unsigned e = h.look[w >> (64 - ScanHuff::LOOK)];
    if (e != 0) {
        if (e == BAD_CODE)
            return -1;
        *len = static_cast<int>(e >> 8);
        return static_cast<int>(e & 0xFF);
    }
    for (int l = ScanHuff::LOOK + 1; l <= 16; l++) {
        const int32_t c = static_cast<int32_t>(w >> (64 - l));
        if (c <= h.maxcode[l]) {
            const int32_t v = c + h.valoffset[l];
            if (v < 0 || v >= h.symbols)
                return -1;
            *len = l;
            return h.huffval[v];
        }
    }
    return -1;
}

// The s extra bits after a code of length len at the top of w, as the
// signed value they stand for.
inline int extra(uint64_t w, int len, int s)
{
    const int r = static_cast<int>((w << len) >> (64 - s));
    return r < (1 << (s - 1)) ? r - (1 << s) + 1 : r;
}

enum Result { BLOCK_OK, BLOCK_BAD, BLOCK_PAST_END };

// One block from bit *pos with DC predictor *pred, both advanced; the
// coefficients go to `block` when it is not null.
template <bool STORE>
Result decode_block(const ScanHuff& dc, const ScanHuff& ac, const unsigned char* bits, uint64_t end,
                    uint64_t* pos, uint32_t* pred, JCOEF* block)
{
    uint64_t p = *pos;
    uint64_t w = peek(bits, p);
    int len = 0;
    const int s = symbol(dc, w, &len);
    if (s < 0)
        return BLOCK_BAD;
    uint32_t v = *pred;
    if (s != 0)
        v += static_cast<uint32_t>(extra(w, len, s));
    p += static_cast<uint64_t>(len + s);
    if (STORE)
        block[0] = static_cast<JCOEF>(static_cast<int32_t>(v));
    for (int k = 1; k < 64; k++) {
        w = peek(bits, p);
        const int rs = symbol(ac, w, &len);
        if (rs < 0)
            return BLOCK_BAD;
        const int r = rs >> 4, n = rs & 15;
        if (n != 0) {
            k += r;
            if (STORE)
                block[NATURAL[k]] = static_cast<JCOEF>(extra(w, len, n));
            p += static_cast<uint64_t>(len + n);
        } else {
            p += static_cast<uint64_t>(len);
            if (r != 15)
                break;
            k += 15;
        }
    }
    if (p > end)
        return BLOCK_PAST_END;
    *pos = p;
    *pred = v;
    return BLOCK_OK;
}

// One MCU, its blocks each with its component's tables and predictor;
// *pos and *pred advance only when every block decodes.
template <bool STORE>
Result decode_mcu(const ScanCursor& c, const unsigned char* bits, uint64_t end, uint64_t* pos,
                  ScanPreds* pred, JBLOCKROW* blocks)
{
    uint64_t p = *pos;
    ScanPreds v = *pred;
    for (int b = 0; b < c.blocks; b++) {
        const int m = c.member[b];
        const Result r = decode_block<STORE>(c.dc[m], c.ac[m], bits, end, &p, &v.dc[m],
                                             STORE ? blocks[b][0] : nullptr);
        if (r != BLOCK_OK)
            return r;
    }
    *pos = p;
    *pred = v;
    return BLOCK_OK;
}

ScanPreds sum(const ScanPreds& a, const ScanPreds& b)
{
    ScanPreds s;
    for (int i = 0; i < MAX_COMPS_IN_SCAN; i++)
        s.dc[i] = a.dc[i] + b.dc[i];
    return s;
}

ScanPreds difference(const ScanPreds& a, const ScanPreds& b)
{
    ScanPreds s;
    for (int i = 0; i < MAX_COMPS_IN_SCAN; i++)
        s.dc[i] = a.dc[i] - b.dc[i];
    return s;
}

struct Unstuffed {
    size_t bytes;
    bool marker, bad;
};

// The scan's `n` bytes without their stuffed zeros, up to the first
// marker, into `out` (which may be `raw` itself: each byte moves down);
// only counted when `out` is null.
Unstuffed unstuff(const unsigned char* raw, size_t n, unsigned char* out)
{
    Unstuffed u = {0, false, false};
    size_t i = 0;
    while (i < n) {
        const void* f = std::memchr(raw + i, 0xFF, n - i);
        const size_t j = f == nullptr ? n : static_cast<size_t>(static_cast<const unsigned char*>(f) - raw);
        if (out != nullptr)
            std::memmove(out + u.bytes, raw + i, j - i);
        u.bytes += j - i;
        if (f == nullptr)
            break;
        if (j + 1 >= n) {
            u.bad = true;
            break;
        }
        if (raw[j + 1] == 0) {
            if (out != nullptr)
                out[u.bytes] = 0xFF;
            u.bytes++;
            i = j + 2;
            continue;
        }
        if (raw[j + 1] == 0xFF)
            u.bad = true;
        else
            u.marker = true;
        break;
    }
    return u;
}

void keep(Part& p, const Entry& e)
{
    if (p.count < DENSE)
        p.dense.push_back(e);
    else if ((p.count - DENSE) % STRIDE == 0)
        p.sparse.push_back(e);
    p.last = e;
    p.count++;
}

// MCU starts of piece k from its first byte (piece 0 from the scan's
// start) to the first at or past its end; the last piece goes to the end
// of the data. After an MCU that does not decode, one bit further on.
void decode_piece(ScanSplit* s, int k, const ScanCursor& c)
{
    Part& part = s->parts[k];
    const uint64_t end = uint64_t(8) * s->bytes;
    const size_t pieces = static_cast<size_t>(s->pieces);
    uint64_t pos = uint64_t(8) * (s->bytes * static_cast<size_t>(k) / pieces);
    const uint64_t limit = k + 1 == s->pieces ? end : uint64_t(8) * (s->bytes * static_cast<size_t>(k + 1) / pieces);
    ScanPreds pred = {};
    keep(part, {static_cast<uint32_t>(pos), pred});
    while (pos < limit) {
        const Result r = decode_mcu<false>(c, s->clean, end, &pos, &pred, nullptr);
        if (r == BLOCK_PAST_END)
            break;
        if (r == BLOCK_BAD) {
            part.errors.push_back(part.count - 1);
            pos++;
        }
        keep(part, {static_cast<uint32_t>(pos), pred});
    }
}

// MCU start i of a piece, one kept: among its first DENSE, its last, or
// past its end.
const Entry& entry_of(const Part& p, size_t i)
{
    if (i >= p.count)
        return p.tail[i - p.count];
    return i + 1 == p.count ? p.last : p.dense[i];
}

// The kept MCU start nearest before MCU start i, but not before lo.
size_t kept_before(const Part& p, size_t i, size_t lo)
{
    size_t j = i;
    if (i < p.count - 1 && i >= DENSE)
        j = DENSE + (i - DENSE) / STRIDE * STRIDE;
    return j < lo ? lo : j;
}

const Entry& kept_entry(const Part& p, size_t j)
{
    if (j < p.count - 1 && j >= DENSE)
        return p.sparse[(j - DENSE) / STRIDE];
    return entry_of(p, j);
}

// Goes on from the end of piece k into piece k + 1 until both have the
// same MCU start; false when that does not come within piece k + 1.
bool fall_into_step(ScanSplit* s, int k, const ScanCursor& c)
{
    Part& part = s->parts[k];
    const std::vector<Entry>& next = s->parts[k + 1].dense;
    const uint64_t end = uint64_t(8) * s->bytes;
    uint64_t pos = part.last.pos;
    ScanPreds pred = part.last.pred;
    size_t j = 0;
    for (;;) {
        while (j < next.size() && next[j].pos < pos)
            j++;
        if (j == next.size())
            return false;
        if (next[j].pos == pos) {
            part.reach = part.count - 1 + part.tail.size();
            part.next_from = j;
            part.synced = true;
            return true;
        }
        if (decode_mcu<false>(c, s->clean, end, &pos, &pred, nullptr) != BLOCK_OK)
            return false;
        part.tail.push_back({static_cast<uint32_t>(pos), pred});
    }
}

bool no_error_in(const Part& p, size_t lo, size_t hi)
{
    for (size_t e : p.errors)
        if (e >= lo && e < hi)
            return false;
    return true;
}

// Chains the pieces from the scan's start: the MCU counts and
// predictors of each piece shifted to the one before's where they meet;
// each piece's trusted entries are those from there to where the next
// takes over. True when the chain reaches the last MCU.
bool join_pieces(const ScanSplit* s, j_decompress_ptr ci, ScanCursor* c)
{
    const int64_t total = static_cast<int64_t>(ci->MCUs_per_row) * ci->MCU_rows_in_scan;
    c->row_mcus = ci->MCUs_per_row;
    c->rows = ci->MCU_rows_in_scan;
    c->end_bits = uint64_t(8) * s->bytes;
    c->bits = s->clean;
    if (s->parts[0].dense.empty() || s->parts[0].dense[0].pos != 0)
        return false;
    int64_t off = 0;
    ScanPreds pred_off = {};
    size_t lo = 0;
    for (int k = 0; k < s->pieces; k++) {
        const Part& p = s->parts[k];
        const size_t n = p.count + p.tail.size();
        size_t hi;
        if (k + 1 < s->pieces) {
            if (!p.synced)
                return false;
            hi = p.reach;
        } else {
            const int64_t t = total - off;
            if (t < static_cast<int64_t>(lo) || t >= static_cast<int64_t>(n))
                return false;
            hi = static_cast<size_t>(t);
        }
        if (hi < lo || !no_error_in(p, lo, hi))
            return false;
        c->lo[k] = lo;
        c->hi[k] = hi;
        c->idx_off[k] = off;
        c->pred_off[k] = pred_off;
        if (k + 1 < s->pieces) {
            const Entry& a = entry_of(p, hi);
            const Entry& b = s->parts[k + 1].dense[p.next_from];
            off += static_cast<int64_t>(hi) - static_cast<int64_t>(p.next_from);
            pred_off = difference(sum(a.pred, pred_off), b.pred);
            lo = p.next_from;
        }
    }
    return true;
}

// The cursor's tables and MCU layout for the scan `ci` has started.
bool set_tables(j_decompress_ptr ci, ScanCursor* c)
{
    for (int i = 0; i < ci->comps_in_scan; i++) {
        const jpeg_component_info* comp = ci->cur_comp_info[i];
        if (comp->dc_tbl_no < 0 || comp->dc_tbl_no >= NUM_HUFF_TBLS || comp->ac_tbl_no < 0 ||
            comp->ac_tbl_no >= NUM_HUFF_TBLS ||
            !build_huff(ci->dc_huff_tbl_ptrs[comp->dc_tbl_no], true, &c->dc[i]) ||
            !build_huff(ci->ac_huff_tbl_ptrs[comp->ac_tbl_no], false, &c->ac[i]))
            return false;
    }
    c->blocks = ci->blocks_in_MCU;
    for (int b = 0; b < c->blocks; b++) {
        c->member[b] = ci->MCU_membership[b];
        if (c->member[b] < 0 || c->member[b] >= ci->comps_in_scan)
            return false;
    }
    return true;
}

// Runs a step unless the search failed; a failure or lack of memory in it
// fails the search. Every thread then waits for the others.
template <typename Step>
void step(ScanSplit* s, Step work)
{
    if (!s->failed.load()) {
        try {
            if (!work())
                s->failed.store(true);
        } catch (const std::bad_alloc&) {
            s->failed.store(true);
        }
    }
    wait_others(s);
}

// The first byte of the scan the markers of a JPEG file in `d` lead to;
// 0 for anything but a plain run of marker segments up to it.
size_t find_scan(const unsigned char* d, size_t n)
{
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return 0;
    size_t i = 2;
    while (i < n && d[i] == 0xFF) {
        while (i < n && d[i] == 0xFF)
            i++;
        if (i + 3 > n)
            return 0;
        const unsigned m = d[i];
        const size_t len = size_t(d[i + 1]) << 8 | d[i + 2];
        if (m == 0 || m == 0x01 || (m >= 0xD0 && m <= 0xD9) || len < 2)
            return 0;
        i += 1 + len;
        if (m == 0xDA)
            return i < n ? i : 0;
    }
    return 0;
}

// The scan's first byte in `data`, which ci reads from memory; 0 when it
// is not there.
size_t scan_start(const ScanSplit* s, j_decompress_ptr ci)
{
    const jpeg_source_mgr* src = ci->src;
    if (src == nullptr || src->next_input_byte < s->data || src->next_input_byte > s->data + s->size ||
        static_cast<size_t>(s->data + s->size - src->next_input_byte) != src->bytes_in_buffer ||
        ci->unread_marker != 0)
        return 0;
    return static_cast<size_t>(src->next_input_byte - s->data);
}

} // namespace

bool scan_split_fits(j_decompress_ptr ci)
{
    if (ci == nullptr || ci->comps_in_scan < 1 || ci->comps_in_scan > MAX_COMPS_IN_SCAN ||
        ci->comps_in_scan != ci->num_components || ci->progressive_mode || ci->arith_code ||
        ci->data_precision != 8 || ci->restart_interval != 0 || ci->Ss != 0 || ci->Se != DCTSIZE2 - 1 ||
        ci->Ah != 0 || ci->Al != 0 || ci->blocks_in_MCU < 1 || ci->blocks_in_MCU > D_MAX_BLOCKS_IN_MCU)
        return false;
    for (int i = 0; i < ci->comps_in_scan; i++)
        if (ci->cur_comp_info[i] == nullptr)
            return false;
    // a lone component's MCU is one block, its rows of MCUs rows of blocks
    const jpeg_component_info* comp = ci->cur_comp_info[0];
    return ci->comps_in_scan > 1 ||
           (comp->h_samp_factor == 1 && comp->v_samp_factor == 1 && ci->max_v_samp_factor == 1);
}

ScanSplit* scan_split_new(int threads, unsigned char* data, size_t size)
{
    if (threads < 1 || threads > MAX_PARTS || data == nullptr || size == 0 || size > MAX_BYTES)
        return nullptr;
    const size_t start = find_scan(data, size);
    if (start == 0)
        return nullptr;
    // counted first, so that a scan this search cannot take is left as it is
    const Unstuffed u = unstuff(data + start, size - start, nullptr);
    if (u.bad || !u.marker || u.bytes == 0)
        return nullptr;
    ScanSplit* s = new (std::nothrow) ScanSplit();
    if (s == nullptr)
        return nullptr;
    // In place: a copy would be megabytes of fresh memory, which a virtual
    // machine faults in slower than the unstuffing itself.
    s->clean = data + start;
    unstuff(data + start, size - start, s->clean);
    std::memset(s->clean + u.bytes, 0, PAD);
    s->data = data;
    s->size = size;
    s->threads = threads;
    s->expected = threads;
    s->start = start;
    s->bytes = u.bytes;
    const size_t pieces = u.bytes / min_piece.load();
    s->pieces = static_cast<int>(pieces < 1 ? 1 : pieces > size_t(threads) ? threads : pieces);
    return s;
}

size_t scan_split_min_piece(size_t bytes) { return min_piece.exchange(bytes < 1 ? 1 : bytes); }

void scan_split_free(ScanSplit* s)
{
    if (s == nullptr)
        return;
    delete s;
}

void scan_split_drop(ScanSplit* s)
{
    std::lock_guard<std::mutex> hold(s->lock);
    s->failed.store(true);
    s->expected--;
    if (s->arrived > 0 && s->arrived >= s->expected) {
        s->arrived = 0;
        s->round++;
        s->turn.notify_all();
    }
}

bool scan_split_find(ScanSplit* s, int index, j_decompress_ptr ci, ScanCursor* c)
{
    c->scan = s;
    c->next = -1;
    if (scan_start(s, ci) != s->start || !scan_split_fits(ci) || !set_tables(ci, c))
        s->failed.store(true);
    step(s, [&] {
        if (index < s->pieces)
            decode_piece(s, index, *c);
        return true;
    });
    step(s, [&] { return index + 1 >= s->pieces || fall_into_step(s, index, *c); });
    // every thread chains the pieces itself rather than meet once more
    return !s->failed.load() && join_pieces(s, ci, c);
}

bool scan_split_seek(ScanCursor* c, JDIMENSION row)
{
    const ScanSplit* s = c->scan;
    if (row >= c->rows)
        return false;
    const int64_t t = static_cast<int64_t>(row) * c->row_mcus;
    if (c->next == t)
        return true;
    c->next = -1;
    for (int k = 0; k < s->pieces; k++) {
        const int64_t i = t - c->idx_off[k];
        if (i >= static_cast<int64_t>(c->lo[k]) && i <= static_cast<int64_t>(c->hi[k])) {
            const Part& p = s->parts[k];
            const size_t j = kept_before(p, static_cast<size_t>(i), c->lo[k]);
            const Entry& e = kept_entry(p, j);
            c->pos = e.pos;
            c->pred = sum(e.pred, c->pred_off[k]);
            for (size_t n = j; n < static_cast<size_t>(i); n++)
                if (decode_mcu<false>(*c, c->bits, c->end_bits, &c->pos, &c->pred, nullptr) != BLOCK_OK)
                    return false;
            c->next = t;
            return true;
        }
    }
    return false;
}

bool scan_split_mcu(ScanCursor* c, JBLOCKROW* blocks)
{
    if (decode_mcu<true>(*c, c->bits, c->end_bits, &c->pos, &c->pred, blocks) != BLOCK_OK) {
        c->next = -1;
        return false;
    }
    if (c->next >= 0)
        c->next++;
    return true;
}

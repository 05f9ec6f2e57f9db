// Reading a screen's contact sheets ahead, on every core at once.
//
// Rules:
// 1. Only the calling thread finds records, walks and prunes the chains,
//    makes room in the memory cache, adopts blocks and reports messages.
//    A decoder thread has its own reader, libjpeg state and random
//    sequence, and writes only its job's block and result.
// 2. Sheets are planned in the order the requests would first read them,
//    each after room for its block was made in the cache, and stop where
//    what is in use leaves none: a prefetch never holds more than the
//    budget allows. A planned list holds its block from then on (resident,
//    so counted and never pruned as swapped), and the screen's lists are
//    retained until the end, so that no purge takes them.
// 3. The statistical inverse DCT (full and half scale) draws from the
//    decoding thread's random sequence, so a sheet's pixels can depend on
//    what was drawn before it. Every job starts from the caller's sequence
//    as it stands. A sheet that drew nothing is right wherever it was
//    decoded; one that drew is kept only when nothing the requests do
//    before its first one can have drawn, and the caller's sequence then
//    goes on from where that decode left it.
// 4. A sheet not kept (failed, lost, not plain sRGB, or drawn out of turn)
//    is left as it was: its request decodes it one by one as without the
//    prefetch, with the same messages and, for a lost sheet, DropLost.
#include "pthumb.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "cache.h"
#include "jrandom.h"

namespace {

struct SheetJob {
    PThumbList* list;
    uchar* block;
    bool afterOther;   // a request before its first one reads no sheet
    bool ok = false;
    bool drew = false;
    double seconds = 0;
    JrState end;
};

// Two generators give the same numbers from now on.
bool sameSequence(const JrState& a, const JrState& b)
{
    return std::equal(a.r + a.n - 31, a.r + a.n, b.r + b.n - 31);
}

void decodeJobs(std::vector<SheetJob>* jobs, std::atomic<size_t>* next, const JrState* start)
{
    for (size_t k; (k = next->fetch_add(1)) < jobs->size();) {
        SheetJob& job = (*jobs)[k];
        JrState& own = jr_state();
        own = *start;
        const double t0 = wallTime();
        job.ok = job.list->ReadInto(job.block);
        job.seconds = wallTime() - t0;
        job.drew = !sameSequence(own, *start);
        job.end = own;
    }
}

// Runs the jobs on up to hardware_concurrency threads, this one among
// them; the caller's sequence is left for the caller to set.
void decodeAll(std::vector<SheetJob>* jobs, const JrState& start)
{
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t n = std::min(cores, jobs->size());
    std::atomic<size_t> next(0);
    std::vector<std::thread> pool;
    for (size_t i = 1; i < n; i++) {
        try {
            pool.emplace_back(decodeJobs, jobs, &next, &start);
        } catch (const std::system_error&) {
            break;  // fewer threads: the rest run here
        }
    }
    decodeJobs(jobs, &next, &start);
    for (std::thread& t : pool)
        t.join();
}

// Room in the cache for need bytes more than it holds; false when what
// is in use leaves none (then nothing is purged for it) or purging did
// not make it.
bool makeRoom(unsigned long need)
{
    CacheTab& tab = CacheObject::tab;
    if (tab.budget == 0)
        return true;
    if (tab.CheckBudget(need, false) != 0)
        return false;
    tab.CheckBudget(need, true);
    return need <= tab.budget && tab.ResidentBytes() <= tab.budget - need;
}

} // namespace

class PThumbPrefetch {
public:
    PThumbPrefetch(PThumbnailer* t, int s) : tn(t), shift(s), bytes(PThumbList::SheetBytes(1 << s)) {}
    ~PThumbPrefetch();

    bool Plan(const DBRecord& rec);
    int Run();

private:
    int SheetOf(const DBRecord& rec, bool* inside);
    int Settle(const JrState& start);

    PThumbnailer* tn;
    int shift;
    unsigned long bytes;
    bool other = false;
    std::unordered_set<int> seen;
    std::vector<PThumbList*> held;
    std::vector<SheetJob> jobs;
};

PThumbPrefetch::~PThumbPrefetch()
{
    for (SheetJob& job : jobs)
        if (job.block)
            job.list->SettleReserved(false, 0);
    for (PThumbList* list : held)
        list->Release();
}

// The sheet a request for rec reads (0 when it reads none); inside says
// whether the rectangle lies in a sheet of our shape.
int PThumbPrefetch::SheetOf(const DBRecord& rec, bool* inside)
{
    DBRecord found;
    if (!tn->FindThumbnail(&found, rec))
        return 0;
    const DBField& idf = found[PTDBFimageid];
    const DBField& rf = found[PTDBFrectangle];
    if (idf.GetNV() < 1 || idf.GetInt(0) <= 0 || rf.GetNV() != 4)
        return 0;
    int rect[4];
    for (int i = 0; i < 4; i++)
        rect[i] = (int)rf.GetInt(i);
    *inside = PTcheckRect(rect, PThumbNCols * PThumbCell, PThumbNRows * PThumbCell);
    return (int)idf.GetInt(0);
}

// False once the budget is reached: later records are left to their
// requests.
bool PThumbPrefetch::Plan(const DBRecord& rec)
{
    bool inside = true;
    const int sheet = SheetOf(rec, &inside);
    if (sheet == 0 || sheet == tn->nextSheet || !seen.insert(sheet).second) {
        other |= sheet == 0 || !inside;
        return true;
    }
    PThumbList* list = tn->ListFor(shift, sheet);
    list->Retain();
    held.push_back(list);
    const bool plan = !list->IsResident();
    uchar* block = nullptr;
    if (plan && (!makeRoom(bytes) || !(block = static_cast<uchar*>(std::malloc(bytes)))))
        return false;
    if (plan) {
        list->Reserve(block);
        SheetJob job;
        job.list = list;
        job.block = block;
        job.afterOther = other;
        jobs.push_back(job);
    }
    other |= !inside;
    return true;
}

int PThumbPrefetch::Run()
{
    if (jobs.empty())
        return 0;
    const JrState start = jr_state();
    decodeAll(&jobs, start);
    return Settle(start);
}

// Adopts the sheets that are right as decoded (rule 3); the caller's
// sequence goes on from the one kept sheet that drew, if any.
int PThumbPrefetch::Settle(const JrState& start)
{
    bool drawnBefore = false;
    const JrState* after = &start;
    int adopted = 0;
    for (SheetJob& job : jobs) {
        drawnBefore |= job.afterOther;
        const bool kept = job.ok && (!job.drew || !drawnBefore);
        job.list->SettleReserved(kept, job.seconds);
        job.block = nullptr;
        if (kept) {
            adopted++;
            if (job.drew)
                after = &job.end;
        }
        drawnBefore |= !job.ok || job.drew;
    }
    jr_state() = *after;
    return adopted;
}

int PThumbnailer::PrefetchSheets(const DBRecord* const* records, size_t n,
                                 const _ImgStruct& request)
{
    if (!IsOpen() || !records)
        return 0;
    PThumbPrefetch prefetch(this, DenomShift(&request, PThumbCell));
    for (size_t i = 0; i < n; i++)
        if (records[i] && !prefetch.Plan(*records[i]))
            break;
    const int decoded = prefetch.Run();
    StartAhead(records, n);
    return decoded;
}

// bench-link: bv_db
// Cache allocation with 2,000 live database-sized pages.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cache.h"
#include "dmessage.h"

namespace {

const unsigned long kPage = 65548;
const int kPages = 2000;

class Page : public CacheObject {
public:
    ~Page() override
    {
        std::free(Memory());
        SetObjMemory(nullptr);
    }
    bool RestoreMemory() override
    {
        void* m = CacheMalloc(kPage, __FILE__, __LINE__);
        if (!m)
            return false;
        std::memset(m, 0, 64);
        SetObjSize(kPage);
        SetObjMemory(m);
        return true;
    }
    void FreeMemory() override
    {
        if (!IsPurgeable())
            return;
        std::free(Memory());
        SetObjMemory(nullptr);
    }
};

int quiet(int, const char*, const char*, int)
{
    return DMFkeep | DMFlog | DMFstderr | DMFalert;
}

struct Pages {
    explicit Pages(unsigned long budget)
    {
        dmessage_call = quiet;
        CacheObject::tab.budget = budget;
        for (int i = 0; i < kPages; i++) {
            pages.push_back(new Page);
            pages.back()->ReleaseObject(pages.back()->GetCacheObject());
        }
    }
    ~Pages()
    {
        for (Page* p : pages)
            p->HolderRelease();
        CacheObject::tab.budget = 0;
        dmessage_call = nullptr;
    }
    std::vector<Page*> pages;
};

// All pages resident and the budget met: allocation costs no table scan.
void BM_CacheMallocWithinBudget(benchmark::State& state)
{
    Pages all(2 * kPages * kPage);
    for (auto _ : state) {
        void* m = CacheMalloc(kPage, __FILE__, __LINE__);
        benchmark::DoNotOptimize(m);
        std::free(m);
    }
}
BENCHMARK(BM_CacheMallocWithinBudget);

// The budget holds half the pages: walking them all restores and purges.
void BM_PageWalkHalfBudget(benchmark::State& state)
{
    Pages all(kPages / 2 * kPage);
    size_t i = 0;
    for (auto _ : state) {
        Page* p = all.pages[i++ % all.pages.size()];
        void* m = p->GetCacheObject();
        benchmark::DoNotOptimize(m);
        p->ReleaseObject(m);
    }
}
BENCHMARK(BM_PageWalkHalfBudget);

// The budget exceeded without purging: every check surveys the table, the
// cost the resident total spares allocations within the budget.
void BM_CheckBudgetFullSurvey(benchmark::State& state)
{
    Pages all(0);
    CacheObject::tab.budget = kPages * kPage;
    for (auto _ : state)
        benchmark::DoNotOptimize(CacheObject::tab.CheckBudget(kPage, false));
}
BENCHMARK(BM_CheckBudgetFullSurvey);

} // namespace

BENCHMARK_MAIN();

// bench-link: bv_db
// Building the timeline of a catalog: 100,000 images over ten years, in
// runs of a few dozen images per subject, in date order; and the images of
// the dated catalog (bench/benchcatalog.h, bench/datedrows.sh) in an order
// whose dates jump back and forth over the years.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ptimeline.h"

namespace {

struct Image {
    std::string subject;
    std::string date;
};

std::vector<Image> make_images(int n)
{
    std::vector<Image> images;
    images.reserve(n);
    std::srand(7);
    const char* subjects[] = {"Family", "Holiday", "Garden", "Work", "Friends", "Travel"};
    long t = 0;
    for (int i = 0; i < n; i++) {
        if (i % 40 == 0)
            t += 86400 * (3 + std::rand() % 5); // a new event every few days
        t += std::rand() % 600;
        long days = t / 86400, secs = t % 86400;
        char date[64];
        std::snprintf(date, sizeof date, "%04ld:%02ld:%02ld %02ld:%02ld:%02ld",
                      2010 + days / 360, days % 360 / 30 + 1, days % 30 + 1, secs / 3600,
                      secs % 3600 / 60, secs % 60);
        images.push_back({subjects[(i / 40) % 6], date});
    }
    return images;
}

void BM_TimelineBuild(benchmark::State& state)
{
    const std::vector<Image> images = make_images((int)state.range(0));
    for (auto _ : state) {
        PTimeline tl;
        for (const Image& im : images)
            tl.InsertEvent(im.subject.c_str(), im.date.c_str());
        benchmark::DoNotOptimize(tl.FirstEvent());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TimelineBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Dated image i as bench/benchcatalog.h makes it, taken at position p of
// the shuffled order: i = p * 7919 mod n (compare_timeline.sh gives sqlite3
// the 100,000 rows in the same order).
std::vector<Image> shuffled_dated_images(int n)
{
    static const char* const subjects[] = {"Family", "Holiday", "Garden", "Work", "Friends", "Travel"};
    std::vector<Image> images;
    images.reserve(n);
    for (long long p = 0; p < n; p++) {
        const int i = (int)(p * 7919 % n), e = i / 40;
        const time_t t = 1262304000 + (time_t)e * 345600 + (i % 40) * 900 + (e * 7919) % 86400;
        struct tm tm;
        gmtime_r(&t, &tm);
        char date[32];
        std::strftime(date, sizeof date, "%Y:%m:%d %H:%M:%S", &tm);
        images.push_back({subjects[(e * 7 + 3) % 6], date});
    }
    return images;
}

void BM_TimelineShuffled(benchmark::State& state)
{
    const std::vector<Image> images = shuffled_dated_images((int)state.range(0));
    int events = 0;
    for (auto _ : state) {
        PTimeline tl;
        for (const Image& im : images)
            tl.InsertEvent(im.subject.c_str(), im.date.c_str());
        events = 0;
        for (PTimeLink* l = tl.FirstEvent(); l; l = l->NextEvent())
            events++;
    }
    state.counters["events"] = events;
    state.SetItemsProcessed(state.iterations() * (int64_t)images.size());
}
BENCHMARK(BM_TimelineShuffled)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Decoding a screen's new pictures ahead, on every core, while the
// screen shows its quick thumbnails.
//
// Rules:
// 1. Only JPEG pictures the cache has no thumbnail of are decoded ahead,
//    each by a worker with its own reader, quietly: a worker reports no
//    message and touches nothing shared but its job. The calling thread
//    finds the records, locates the files, and starts and joins the
//    workers.
// 2. A worker reads what making the thumbnail would ask of the reader:
//    the same rectangle, scale and encoding. Making it, the calling
//    thread opens and renders as always; only the read itself is served
//    from the job, and only when it asks exactly that of a reader of the
//    same file and the worker's read succeeded cleanly. Anything else is
//    read as without the decode ahead, with the same messages.
// 3. Every job starts from the caller's random sequence as it stood when
//    the jobs were planned. A read that drew nothing is right wherever it
//    was made; one that drew is served only while the caller's sequence
//    still stands there, which then goes on from where the worker's read
//    left it.
#include "pthumb.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "jrandom.h"
#include "pfileid.h"
#include "picache.h"
#include "readjpeg.h"

namespace {

struct AheadJob {
    std::string path;
    _ImgReadBuf asked;   // the read as making the thumbnail asks it
    _ImgReadBuf read;    // as the worker's reader left it
    std::vector<uchar> pixels;
    size_t bytes = 0;    // what the read fills
    bool ok = false;
    bool drew = false;
    bool done = false;   // under the lock
    JrState end;
};

bool sameSequence(const JrState& a, const JrState& b)
{
    return std::equal(a.r + a.n - 31, a.r + a.n, b.r + b.n - 31);
}

bool sameCS(const _ImgColorSpace& a, const _ImgColorSpace& b)
{
    return a.dtype == b.dtype && a.format == b.format && a.cstatic == b.cstatic && a.gamma == b.gamma &&
           a.logorig == b.logorig && std::memcmp(a.chromaticities, b.chromaticities, sizeof a.chromaticities) == 0;
}

bool sameRequest(const _ImgReadBuf& a, const _ImgReadBuf& b)
{
    return a.subsample == b.subsample && a.rect.xleft == b.rect.xleft && a.rect.xright == b.rect.xright &&
           a.rect.ytop == b.rect.ytop && a.rect.ybottom == b.rect.ybottom && sameCS(a.cs, b.cs);
}

// The read a thumbnail cell asks of a JPEG reader (the picture fitted in
// the cell, read at the largest DCT scale that still covers it, in the
// file's own encoding); false when it depends on the sheet's state.
bool plannedRead(const _ImgReader* r, AheadJob* job)
{
    double pa = r->pixaspect;
    if (!(pa > 0) || !std::isfinite(pa))
        pa = 1;
    static uchar cellPixel;
    _ImgStruct cell = {PThumbCell, PThumbCell, &ICS_sRGB, PThumbNCols * PThumbCell * 3, nullptr, &cellPixel};
    if (r->xres <= 0 || r->yres <= 0)
        return false;
    // Trimmed as the render trims it, or the read planned here is not the one it asks.
    PtrimToShape(&cell, (double)r->yres / (pa * r->xres));
    if (!PnewImage(&cell, 0))
        return false;
    _ImgColorSpace req;
    if (!PsubsampledSpace(r, &ICS_sRGB, &req))
        return false;
    const int s = PsubsampleStep(r, &cell);
    const int X = r->xres - r->xres % s, Y = r->yres - r->yres % s;
    job->pixels.resize((size_t)(X / s) * (size_t)(Y / s) * 3);
    job->bytes = (size_t)(X / s) * (size_t)(Y / s) * (size_t)ImgPixelSize(&req);
    job->asked = {req, {0, X, 0, Y}, s, job->pixels.data()};
    job->read = job->asked;
    return true;
}

void decodeJob(AheadJob* job, const JrState& start)
{
    JrState& own = jr_state();
    own = start;
    if (_ImgReader* r = PopenImageF(job->path.c_str(), 1, &IRInterfaceJPEG)) {
        if (plannedRead(r, job))
            job->ok = r->ri->readRec(r, &job->read) == 0 && r->errcode == 0 &&
                      job->read.buf == job->pixels.data() && job->read.subsample == job->asked.subsample;
        r->ri->close(r);
    }
    if (!job->ok)
        job->pixels = std::vector<uchar>();
    job->drew = !sameSequence(own, start);
    job->end = own;
}

} // namespace

struct PThumbAhead {
    std::vector<AheadJob> jobs;
    JrState start;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable finished;
    std::vector<std::thread> pool;
    std::atomic<size_t> running{0}; // workers not yet through

    void Work()
    {
        for (size_t k; !stop.load() && (k = next.fetch_add(1)) < jobs.size();) {
            decodeJob(&jobs[k], start);
            std::lock_guard<std::mutex> hold(lock);
            jobs[k].done = true;
            finished.notify_all();
        }
        running.fetch_sub(1);
    }
    void Join()
    {
        for (std::thread& t : pool)
            t.join();
    }
    // The job of the file, once done; null when there is none.
    AheadJob* Wait(const char* path)
    {
        for (AheadJob& job : jobs) {
            if (job.path != path)
                continue;
            std::unique_lock<std::mutex> hold(lock);
            finished.wait(hold, [&] { return job.done; });
            return &job;
        }
        return nullptr;
    }
};

namespace {

// The read being served (calling thread only) and the reader's own routine.
AheadJob* serving = nullptr;
const JrState* servingStart = nullptr;
const IRInterface* servingReal = nullptr;
IRInterface servingRoutines;
uint64_t servedCount = 0;

int serveRead(_ImgReader* r, _ImgReadBuf* rb)
{
    AheadJob* job = serving;
    serving = nullptr;
    if (job && rb->buf && sameRequest(*rb, job->asked) &&
        (!job->drew || sameSequence(jr_state(), *servingStart))) {
        std::memcpy(rb->buf, job->pixels.data(), job->bytes);
        rb->cs = job->read.cs;
        rb->rect = job->read.rect;
        rb->subsample = job->read.subsample;
        if (job->drew)
            jr_state() = job->end;
        servedCount++;
        return 0;
    }
    return servingReal->readRec(r, rb);
}

} // namespace

// Joins the retired decodes whose workers are through (all, with wait).
void PThumbnailer::ReapAhead(bool wait)
{
    for (size_t i = retired.size(); i-- > 0;) {
        if (!wait && retired[i]->running.load() != 0)
            continue;
        retired[i]->Join();
        delete retired[i];
        retired.erase(retired.begin() + (long)i);
    }
}

// A new screen retires the last one's decoding without waiting for the
// pictures its workers are still on.
void PThumbnailer::StartAhead(const DBRecord* const* records, size_t n)
{
    if (ahead) {
        ahead->stop.store(true);
        retired.push_back(ahead);
        ahead = nullptr;
    }
    ReapAhead(false);
    PThumbAhead* a = new PThumbAhead;
    for (size_t i = 0; i < n; i++) {
        DBRecord found;
        char path[PFM_PATHLEN];
        if (!records[i] || FindThumbnail(&found, *records[i]) ||
            PlocateFile(path, sizeof path, records[i]) < 0)
            continue;
        const IRInterface* list[PIR_MAXREADERS + 1];
        const char* suffix = PgetSuffix(path);
        if (!suffix || PtargetReader(list, suffix) < 1 || list[0] != &IRInterfaceJPEG)
            continue;
        a->jobs.emplace_back();
        a->jobs.back().path = path;
    }
    a->start = jr_state();
    // a core left to the calling thread, which shows the quick screen
    // meanwhile
    const size_t workers = std::max(2u, std::thread::hardware_concurrency()) - 1;
    for (size_t i = 0; i < std::min(workers, a->jobs.size()); i++) {
        a->running.fetch_add(1);
        try {
            a->pool.emplace_back(&PThumbAhead::Work, a);
        } catch (const std::system_error&) {
            a->running.fetch_sub(1);
            break; // fewer workers
        }
    }
    if (a->pool.empty()) {
        delete a;
        return;
    }
    ahead = a;
}

void PThumbnailer::StopAhead()
{
    if (ahead) {
        ahead->stop.store(true);
        retired.push_back(ahead);
        ahead = nullptr;
    }
    ReapAhead(true);
}

int PThumbnailer::NewThumbnailAhead(_ImgStruct* im, const DBRecord& rec, _ImgReader* reader)
{
    AheadJob* job = ahead && reader->ri == &IRInterfaceJPEG ? ahead->Wait(reader->file) : nullptr;
    if (!job || !job->ok)
        return NewThumbnail(im, rec, reader);
    servingReal = reader->ri;
    servingRoutines = *reader->ri;
    servingRoutines.readRec = serveRead;
    serving = job;
    servingStart = &ahead->start;
    reader->ri = &servingRoutines;
    const int made = NewThumbnail(im, rec, reader);
    reader->ri = servingReal;
    serving = nullptr;
    job->ok = false; // served once
    job->pixels = std::vector<uchar>();
    return made;
}

uint64_t PThumbReadsAhead()
{
    return servedCount;
}

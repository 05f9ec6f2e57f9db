/*
 * Exports records' pictures as JPEG files into one folder, copying a source that needs no change
 * and otherwise rendering and encoding it. Export does one record in sequence: Destination picks a
 * path and advances the numbering, MayWrite vets it, then the file is copied or rendered and
 * written through a temporary name. ExportAll gives the same results faster: Prepare runs the
 * early steps for later records and queues reduction and encoding on a helper, and Finish puts
 * each file in place in turn. A record Prepare declines is undone by Forget and goes through
 * Export. The numbering and the random sequence are shared by all of this, so records must pass in
 * order.
 */
#include "imgexport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <wx/filefn.h>

#include "bvcompat.h"
#include "exportnames.h"
#include "hdrformat.h"
#include "helperjobs.h"
#include "jrandom.h"
#include "pathbytes.h"
#include "imgreader.h"
#include "pdispimg.h"
#include "pfileid.h"
#include "picache.h"
#include "pimagecache.h"
#include "pimagering.h"
#include "piresamp.h"
#include "quorvex.h"
#include "dmessage.h"

namespace {

const char* kMultiscale = "JHtmo=multiscale\n";

std::string bytes(const wxString& text)
{
    // Both empty text and a name ChosenPathBytes declines give an empty string, so callers have
    // one failure value to deal with.
    std::string path;
    return text.empty() || !ChosenPathBytes(text, &path) ? std::string() : path;
}

void refuseExisting(const std::string& path)
{
    dmessagef(DMCresource, __FILE__, __LINE__, "Destination file '%s' exists", path.c_str());
}

bool isDirectory(const std::string& path)
{
    return wxDirExists(wxString(path.c_str(), wxConvFile));
}


// Messages said while a record is prepared ahead of its turn, or by the
// helper that reduces it, held to be said in its turn (or dropped when
// its turn never comes). Each thread holds into the list it was given.
struct HeldNote {
    int cls;
    std::string text;
    // Kept as a pointer, not copied, so it must outlive the list, as a __FILE__ literal does.
    const char* file;
    int line;
};

// Null means this thread's messages pass straight on. Being per thread, it lets a helper and the
// main thread hold at the same time without sharing a list.
thread_local std::vector<HeldNote>* tHeld = nullptr;
DMessageCallHook gPassOn = nullptr;

int holdOrPass(int cls, const char* msg, const char* file, int line)
{
    // A thread without a list behaves as if no hook had been added: the earlier hook answers, or 0
    // when there was none.
    if (!tHeld)
        return gPassOn ? gPassOn(cls, msg, file, line) : 0;
    tHeld->push_back({cls, msg ? msg : "", file, line});
    return DMFkeep | DMFlog | DMFstderr | DMFalert | DMFexit | DMFabort;
}

// While it lives, messages said on a thread given a list go to that list.
class HeldMessages {
public:
    // Only one may live at a time. A second would save holdOrPass as the hook to pass on to, and a
    // message on a thread without a list would then call itself endlessly.
    HeldMessages() : saved(dmessage_call)
    {
        gPassOn = saved;
        dmessage_call = holdOrPass;
    }
    ~HeldMessages()
    {
        dmessage_call = saved;
        gPassOn = nullptr;
    }
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;

private:
    DMessageCallHook saved;
};

// Holds this thread's messages into notes while it lives.
class HoldNotes {
public:
    explicit HoldNotes(std::vector<HeldNote>* notes) { tHeld = notes; }
    // Resets to null rather than to an earlier list, so two of these must not be nested on one
    // thread.
    ~HoldNotes() { tHeld = nullptr; }
    HoldNotes(const HoldNotes&) = delete;
    HoldNotes& operator=(const HoldNotes&) = delete;
};

void sayHeld(const std::vector<HeldNote>& notes)
{
    // Call this with no list set on the thread, or the messages would be held again instead of
    // said.
    for (const HeldNote& n : notes)
        dmessage(unsigned(n.cls), n.text.c_str(), n.file, unsigned(n.line));
}

// Negative means choose by the number of cores; 0 or more is taken as it is.
std::atomic<int> gExportHelpers{-1};

int exportHelpers()
{
    const int n = gExportHelpers.load();
    if (n >= 0)
        return n;
    // The reduction takes about four times the decode's time, which the
    // decoder already spreads over the cores.
    const int cores = int(std::thread::hardware_concurrency());
    // One core is left for the calling thread: 8 cores give 4 helpers, 2 give 1.
    // hardware_concurrency may return 0 when it cannot tell, which ends as 0 helpers, and
    // ExportAll then uses Export for each record.
    return std::max(0, std::min(4, cores - 1));
}

// v * num / den, truncated as the view's own arithmetic does.
int64_t scaledBy(int64_t v, int64_t num, int64_t den)
{
    // Widening to 64 bits keeps the product from overflowing, and the division drops the fraction:
    // 1001 at 1/4 gives 250.
    return den > 0 ? v * num / den : 0;
}

// Where a view's render at zoom num/den puts the picture in a w by h
// target whose centre is the picture's: the source rectangle and the part
// of the target it fills (cut when that is less than the whole). false
// when the picture misses the target.
bool renderGeometry(int W, int H, int sx, int sy, int w, int h, int num, int den, _ImgRect* src,
                    _ImgRect* part, bool* cut)
{
    // Both arrays hold start and end in x, then start and end in y, so axis a uses entries 2a and
    // 2a+1. The target's size is turned back into source pixels: w 1000 at zoom 1/4 spans 4000 of
    // them. At least one pixel is kept, since high zooms would truncate to none.
    int64_t s[4] = {sx, sx + std::max<int64_t>(1, scaledBy(w, den, num)), sy,
                    sy + std::max<int64_t>(1, scaledBy(h, den, num))};
    int64_t d[4] = {0, w, 0, h};
    const int64_t lim[2] = {W, H};
    *cut = false;
    for (int a = 0; a < 2; a++) {
        // The target reaches past the picture's near edge. With sx -40 at zoom 1/4 the source
        // starts at 0 instead and the picture begins 10 pixels into the target.
        if (s[2 * a] < 0) {
            d[2 * a] = scaledBy(-s[2 * a], num, den);
            s[2 * a] = 0;
            *cut = true;
        }
        // The same at the far edge: an end of 4040 in a picture 4000 wide shortens the target part
        // by 10. An overhang of 3 truncates to 0, so cut can be set although the part still fills
        // the target.
        if (s[2 * a + 1] > lim[a]) {
            d[2 * a + 1] -= scaledBy(s[2 * a + 1] - lim[a], num, den);
            s[2 * a + 1] = lim[a];
            *cut = true;
        }
    }
    if (s[0] >= s[1] || s[2] >= s[3] || d[0] >= d[1] || d[2] >= d[3] || d[0] >= w || d[2] >= h ||
        d[1] <= 0 || d[3] <= 0)
        return false;
    *src = {int(s[0]), int(s[1]), int(s[2]), int(s[3])};
    *part = {int(std::max<int64_t>(0, d[0])), int(std::min<int64_t>(w, d[1])),
             int(std::max<int64_t>(0, d[2])), int(std::min<int64_t>(h, d[3]))};
    return true;
}

// A fresh empty file beside dest for a helper to write; empty on failure.
std::string tempBeside(const std::string& dest)
{
    // The file has to be in dest's folder because rename cannot move it across file systems.
    return makeTempBeside(dest);
}

} // namespace

void setExportHelpers(int n)
{
    // ExportAll reads the value once when it starts, so a change does not affect a run under way.
    gExportHelpers = n;
}

// A record prepared ahead of its turn: its picture decoded here, reduced
// and encoded into a temporary file by a helper, and put in place when
// its turn comes.
struct ImgExporter::Ahead {
    // Two lists because two threads fill them: notes during Prepare, helperNotes during the job.
    // The second may be read only after waiting for the job.
    std::vector<HeldNote> notes, helperNotes;
    // The numbering and random state as they were before this record touched them, for Forget to
    // restore.
    int numberBefore = 0;
    JrState randomBefore;
    // A temp that is not empty names a file this record still owns and will delete when destroyed.
    std::string dest, temp;
    std::unique_ptr<PImageRing> view;
    _ImgStruct whole = {0, 0, nullptr, 0, nullptr, nullptr}; // the frame at 1:1
    // A rectangle linked into whole; part is likewise one linked into out. The helper reads source
    // and writes part, which fills out.
    _ImgStruct source = {0, 0, nullptr, 0, nullptr, nullptr};
    _ImgStruct out = {0, 0, nullptr, 0, nullptr, nullptr};
    _ImgStruct part = {0, 0, nullptr, 0, nullptr, nullptr};
    unsigned long frameBytes = 0;
    // Stays 0 when Prepare stops before queueing.
    uint64_t job = 0;
    bool reduced = false, written = false;
    int writeError = 0;  // errno of a failed write, on the helper's thread

    // Views of the frame go before the frame's image is closed.
    void FreeImages()
    {
        PfreeImage(&part);
        PfreeImage(&out);
        PfreeImage(&source);
        PfreeImage(&whole);
    }
    ~Ahead()
    {
        // The images go here because view, a member, is destroyed only after this body has run.
        FreeImages();
        if (!temp.empty())
            unlink(temp.c_str());
    }
};

// What Render's MapImage does with a plain 8-bit picture, split: the
// frame is loaded and the target made here, the reduction left for a
// helper. false for any picture that takes another path.
bool ImgExporter::Reduce(PImageRing* view, int w, int h, Ahead* a)
{
    const POrient& o = view->GetOrientation();
    const int W = o.owidth, H = o.oheight;
    const int kLimit = 1 << 20;
    // Turned pictures, sides above 1048576 pixels and frames with tms set are declined here and
    // take Export's path instead.
    if (!o.IsNoop() || W < 1 || H < 1 || W > kLimit || H > kLimit || w > kLimit || h > kLimit ||
        !view->CheckLoad() || !view->CurrentFrame() || view->CurrentFrame()->tms)
        return false;
    int nd[2] = {1, 1};
    view->GetZoom(nd);
    view->destw = w;
    view->desth = h;
    int sx, sy;
    view->MapToSource(&sx, &sy, 0, 0);
    _ImgRect src, part;
    bool cut;
    if (!renderGeometry(W, H, sx, sy, w, h, nd[0], nd[1], &src, &part, &cut))
        return false;
    // The zoom may drop to 1:1 only now that its ratio and the source origin have been read.
    // MapImage then yields the whole frame unreduced, leaving the costly step to the helper.
    view->SetZoomRatio(1, 1);
    a->whole = {W, H, &ICS_sRGB, 0, nullptr, nullptr};
    if (!view->MapImage(&a->whole, nullptr, nullptr) || !a->whole.img ||
        !PlinkSubimage(&a->source, &a->whole, &src))
        return false;
    a->out = {w, h, &ICS_sRGB, 0, nullptr, nullptr};
    if (!PnewImage(&a->out, 0))
        return false;
    // Without a cut the part covers the whole target and the reduction writes every pixel. With
    // one, the margins would otherwise hold whatever was in the new memory.
    if (cut) {
        static const uchar zero[16] = {0};
        PclearImage(&a->out, zero);
    }
    // The row size can be negative, so its magnitude is used for the memory estimate.
    a->frameBytes = (unsigned long)(a->whole.rowsize > 0 ? a->whole.rowsize : -a->whole.rowsize) *
                    (unsigned long)H;
    return PlinkSubimage(&a->part, &a->out, &part) != 0;
}

// Export's steps up to the render, with the reduction and the write
// handed to a helper; false (its messages held in a) when the record
// must take its turn, being copied, HDR, turned, failing or named like
// one still waiting.
bool ImgExporter::Prepare(const DBRecord& rec, Ahead* a, const AheadList& before,
                          HelperJobs* jobs)
{
    // Taken before Destination, which advances the number.
    a->numberBefore = nextNumber;
    a->randomBefore = jr_state();
    HoldNotes hold(&a->notes);
    if (!Destination(rec, &a->dest))
        return false;
    // MayWrite sees only what is on disk, and the file of a waiting record is not there yet. A
    // record with the same destination must wait until the earlier one is in place.
    for (const auto& b : before)
        if (b->dest == a->dest)
            return false;
    if (!MayWrite(rec, a->dest))
        return false;
    a->view.reset(new PImageRing(rec, nullptr));
    PImageRing* view = a->view.get();
    if (!prepareExportView(view, exposureMode))
        return false;
    const POrient& o = view->GetOrientation();
    ExportBox box;
    if (!exportBox(o.GetWidth(), o.GetHeight(), maxWidth, maxHeight, cropAspect, &box))
        return false;
    view->SetZoomRatio(box.zoomNum, box.zoomDen);
    const DBField& q = PDBgetField(rec, PDBFquality);
    const int recQuality = q.GetNV() && q.GetDT() == DBDTint ? q.GetInt(0) : quality;
    const DBField& f = PDBgetField(rec, PDBFformat);
    const char* format = f.GetNV() && f.GetDT() == DBDTstring ? f.GetString(0) : "NO FORMAT";
    // The same test as in Export: a file that can be copied unchanged gains nothing from a helper.
    if (quality >= recQuality && strncmp(format, "JPEG ", 5) == 0 &&
        box.w == view->GetOWidth() && box.h == view->GetOHeight() && view->MapIsNoop(includeHDR))
        return false;
    const char* hdrFormat = f.GetNV() ? f.GetString(0) : nullptr;
    if (includeHDR && (formatIsHDR(hdrFormat) || view->IsHDR()))
        return false;
    if (!Reduce(view, box.w, box.h, a))
        return false;
    a->temp = tempBeside(a->dest);
    if (a->temp.empty())
        return false;
    // Copied by value so that the job does not read the exporter's fields from another thread.
    const int writeQuality = quality;
    // The job keeps a bare pointer to the record, so the record must not be destroyed before
    // jobs->Wait has returned for it. Queueing is the last step, hence a declined record has no
    // job running.
    a->job = jobs->Add([a, writeQuality] {
        HoldNotes helper(&a->helperNotes);
        a->reduced = PsizeImage(&a->part, &a->source, IRBbest) != 0;
        _ImgWriteBuf wb;
        if (!a->reduced || !PsetWriteBuf(&wb, &a->out))
            return;
        markJPEGWrite(&wb, writeQuality, true);
        // Cleared so that a failure without a system reason reports 0 rather than a stale error.
        // errno belongs to the helper's thread and has to be carried back in writeError.
        errno = 0;
        a->written = IWInterfaceJPEG.writeImage(a->temp.c_str(), &wb) > 0;
        a->writeError = a->written ? 0 : errno;
    });
    return true;
}

// The rest of Export for a record prepared ahead, in its turn.
bool ImgExporter::Finish(Ahead* a, HelperJobs* jobs)
{
    // Prepare's messages come first, then the helper's, which is the order a plain Export would
    // say them in.
    sayHeld(a->notes);
    jobs->Wait(a->job);
    sayHeld(a->helperNotes);
    a->FreeImages();
    a->view->CloseImage(false);
    if (!a->reduced)
        return false;
    const bool placed = a->written && rename(a->temp.c_str(), a->dest.c_str()) == 0;
    // The temporary name is gone after the rename, so it is forgotten and the destructor has
    // nothing to unlink.
    if (placed)
        a->temp.clear();
    if (!placed) {
        // If the encoding succeeded, the rename on this thread failed and errno is current;
        // otherwise the reason is the one the helper stored.
        const int err = a->written ? errno : a->writeError;
        dmessagef(DMCresource, __FILE__, __LINE__, "Error writing image '%s'%s", a->dest.c_str(),
                  systemReason(err).c_str());
        return false;
    }
    dmessagef(DMCinfo, __FILE__, __LINE__, "Image written to '%s'", a->dest.c_str());
    return true;
}

// Undoes the records prepared ahead: the numbering and the random
// sequence go back to where the first of them found them.
void ImgExporter::Forget(AheadList* ahead, HelperJobs* jobs)
{
    if (ahead->empty())
        return;
    // The front record was prepared first, so its snapshot undoes the steps of all those behind it
    // too.
    nextNumber = ahead->front()->numberBefore;
    jr_state() = ahead->front()->randomBefore;
    // Each job must end before clear destroys the record it works on; the destructors then delete
    // the temporary files.
    for (auto& a : *ahead)
        jobs->Wait(a->job);
    ahead->clear();
}

int ImgExporter::ExportAll(const std::vector<const DBRecord*>& recs,
                           const std::function<bool(int)>& goOn)
{
    const int n = int(recs.size());
    // Declared before jobs so that it is destroyed after it, keeping the hook in place as long as
    // the helpers exist.
    HeldMessages held;
    HelperJobs jobs(exportHelpers());
    // One more than the helpers, so a job is waiting when a helper comes free: 4 helpers allow 5
    // records ahead.
    const size_t depth = size_t(jobs.Helpers()) + 1;
    AheadList ahead;
    int next = 0, inTurn = -1, written = 0;
    unsigned long largest = 0;
    for (int i = 0; i < n; ++i) {
        // Looking ahead stops at a record Prepare declined (inTurn), since later numbers depend on
        // what Export does with it. Memory is judged by the largest frame so far: with 3 waiting
        // and a largest of 60 MB, room for 240 MB is asked.
        while (jobs.Helpers() > 0 && next < n && next != inTurn && ahead.size() < depth &&
               PfitsCacheBudget(largest * (ahead.size() + 1))) {
            std::unique_ptr<Ahead> a(new Ahead);
            if (!Prepare(*recs[next], a.get(), ahead, &jobs)) {
                jobs.Wait(a->job);
                AheadList one;
                one.push_back(std::move(a));
                // Only this record's steps are undone; those waiting before it stay valid. Its
                // held messages are dropped, because Export will say them again.
                Forget(&one, &jobs);
                inTurn = next;
                break;
            }
            largest = std::max(largest, a->frameBytes);
            ahead.push_back(std::move(a));
            ++next;
        }
        if (!goOn(i)) {
            // Puts the numbering back to the first record not exported, as if nothing had been
            // prepared.
            Forget(&ahead, &jobs);
            break;
        }
        if (!ahead.empty()) {
            std::unique_ptr<Ahead> a = std::move(ahead.front());
            ahead.pop_front();
            written += Finish(a.get(), &jobs) ? 1 : 0;
        } else {
            written += Export(*recs[i]) ? 1 : 0;
            // Moves past the record just exported, which also lets looking ahead resume after a
            // declined one.
            next = i + 1;
        }
    }
    return written;
}

const _ImgColorSpace* exportDisplaySpace()
{
    // Built once, on the first call, and shared by all callers through a pointer that stays valid
    // while the program runs.
    static _ImgColorSpace space = [] {
        _ImgColorSpace s = ICS_sRGB;
        s.cstatic = 0;
        return s;
    }();
    return &space;
}

bool prepareExportView(PImageRing* view, int exposureMode)
{
    if (!view->Ready())
        return false;
    view->SetDisplaySpace(exportDisplaySpace(), 32, 100);
    view->SetExposureMode(exposureMode);
    return true;
}

void markJPEGWrite(_ImgWriteBuf* wb, int quality, bool multiscale)
{
    wb->info.quality = quality;
    wb->info.flags |= 0x40000;
    if (!multiscale)
        return;
    const size_t used = strnlen(wb->info.params, sizeof wb->info.params);
    // Appended only if the text and its terminating zero both fit. The text has 17 characters, so
    // an array of 100 bytes could hold at most 82 before it; otherwise the existing parameters are
    // left alone.
    if (used + strlen(kMultiscale) < sizeof wb->info.params)
        memcpy(wb->info.params + used, kMultiscale, strlen(kMultiscale) + 1);
    wb->info.flags |= 0x10000;
}

ImgExporter::ImgExporter(const wxString& dir) : exposureMode(PEMDefault)
{
    // If the folder is refused, folder stays empty and nextNumber stays 0.
    SetFolder(dir);
}

bool ImgExporter::SetFolder(const wxString& dir)
{
    if (dir.empty())
        return false;
    const std::string path = bytes(dir);
    if (!isDirectory(path)) {
        dmessagef(DMCresource, __FILE__, __LINE__, "Cannot write to directory '%s'",
                  path.c_str());
        return false;
    }
    folder = dir;
    folderPath = path;
    // The search builds its paths from folderPath, which must therefore be set first. This
    // replaces any earlier nextNumber, so a caller who wants the records' own names sets it to 0
    // after choosing the folder.
    const long n = findNextNumber([this](long k) { return pathExists(NumberedPath(k)); });
    nextNumber = n > 0 ? int(n) : EXPORT_MAX_NUMBER;
    return true;
}

wxString ImgExporter::mkFilename(int n) const
{
    if (folder.empty())
        return wxString();
    return folder + "/" + wxString(numberedName(n).c_str(), wxConvFile);
}

std::string ImgExporter::NumberedPath(long n) const
{
    // Uses the folder's bytes rather than its wx text, so no conversion can alter the path that is
    // opened.
    return folderPath + "/" + numberedName(n);
}

void ImgExporter::Protect(const DBRecord& rec)
{
    char path[PFM_PATHLEN];
    // A record without a current file adds nothing. The export methods do not call this, so the
    // caller protects the run's records beforehand.
    if (PcurrentFile(path, sizeof path, rec))
        protectedFiles.Add(path);
}

bool ImgExporter::Destination(const DBRecord& rec, std::string* path)
{
    if (nextNumber != 0) {
        // With 7 and 8 taken and nextNumber 7, the file becomes 9 and the next number 10; with
        // overwrite set it would be 7. The number is used up even if the export fails later.
        if (!overwrite) {
            const long n = skipTakenNumbers(nextNumber, [this](long k) {
                return pathExists(NumberedPath(k));
            });
            if (n < 0)
                return false;
            nextNumber = int(n);
        }
        *path = NumberedPath(nextNumber);
        nextNumber = nextNumber < EXPORT_MAX_NUMBER ? nextNumber + 1 : EXPORT_MAX_NUMBER;
        return true;
    }
    char file[257] = "";
    PDBgetField(rec, PDBFfile).Get(file, sizeof file, 0);
    std::string leaf;
    if (!exportLeafName(file, &leaf)) {
        dmessagef(DMCinput, __FILE__, __LINE__, "Bad file name '%s' (not exported)", file);
        return false;
    }
    *path = folderPath + "/" + replaceSuffix(leaf, IWInterfaceJPEG.suffix);
    return true;
}

bool ImgExporter::MayWrite(const DBRecord& rec, const std::string& path)
{
    if (!pathExists(path))
        return true;
    const size_t slash = path.rfind('/');
    // Only in the mode that keeps record names can the target be the record's own file in this
    // sense. The slash is there because Destination joins the folder and name with one.
    const bool self = nextNumber == 0 && isSelf(path.substr(0, slash), path.substr(slash + 1), rec);
    // The overwrite option does not extend to the record's own file or to protected ones.
    if (!overwrite || self || protectedFiles.Holds(path)) {
        refuseExisting(path);
        return false;
    }
    return true;
}

bool ImgExporter::Render(PImageRing* view, const DBRecord& rec, int w, int h, _ImgStruct* out,
                         _ImgWriteBuf* wb, _ImgColorSpace* hdrSpace)
{
    const char* format = PDBgetField(rec, PDBFformat).GetNV() ? PDBgetField(rec, PDBFformat).GetString(0) : nullptr;
    // When the HDR load fails, out is as it was given and the ordinary 8-bit rendering below takes
    // over. On success out refers to hdrSpace, so the caller must keep that alive as long as out.
    if (includeHDR && (formatIsHDR(format) || view->IsHDR()) &&
        loadHDRImage(view, out, maxWidth, maxHeight, wb, cropAspect, hdrSpace))
        return true;
    *out = {w, h, &ICS_sRGB, 0, nullptr, nullptr};
    if (!view->MapImage(out, nullptr, nullptr) || !PsetWriteBuf(wb, out)) {
        PfreeImage(out);
        return false;
    }
    return true;
}

bool ImgExporter::Export(const DBRecord& rec)
{
    std::string dest;
    if (!Destination(rec, &dest) || !MayWrite(rec, dest))
        return false;
    PImageRing view(rec, nullptr);
    if (!prepareExportView(&view, exposureMode))
        return false;
    const POrient& o = view.GetOrientation();
    ExportBox box;
    if (!exportBox(o.GetWidth(), o.GetHeight(), maxWidth, maxHeight, cropAspect, &box))
        return false;
    view.SetZoomRatio(box.zoomNum, box.zoomDen);

    const DBField& q = PDBgetField(rec, PDBFquality);
    // A record without a quality counts as having the requested one and can still be copied. At
    // quality 90, an unchanged full-size JPEG of 85 is copied, while one of 95 is encoded again at
    // 90.
    const int recQuality = q.GetNV() && q.GetDT() == DBDTint ? q.GetInt(0) : quality;
    const DBField& f = PDBgetField(rec, PDBFformat);
    const char* format = f.GetNV() && f.GetDT() == DBDTstring ? f.GetString(0) : "NO FORMAT";
    if (quality >= recQuality && strncmp(format, "JPEG ", 5) == 0 &&
        box.w == view.GetOWidth() && box.h == view.GetOHeight() && view.MapIsNoop(includeHDR)) {
        char source[PFM_PATHLEN];
        view.CloseImage(false);
        if (!PcurrentFile(source, sizeof source, rec))
            return false;
        if (!copyThroughTemp(source, dest)) {
            dmessagef(DMCresource, __FILE__, __LINE__, "Error writing image '%s'%s", dest.c_str(),
                      systemReason(errno).c_str());
            return false;
        }
        return true;
    }
    _ImgStruct out = {box.w, box.h, &ICS_sRGB, 0, nullptr, nullptr};
    _ImgWriteBuf wb;
    _ImgColorSpace hdrSpace;
    if (!Render(&view, rec, box.w, box.h, &out, &wb, &hdrSpace))
        return false;
    view.CloseImage(false);
    markJPEGWrite(&wb, quality, true);
    const bool written = writeThroughTemp(dest, [&wb](const char* temp) {
        return IWInterfaceJPEG.writeImage(temp, &wb) > 0;
    });
    // Saved at once, because freeing the image may change errno before the message is made.
    const int err = errno;
    PfreeImage(&out);
    if (!written) {
        dmessagef(DMCresource, __FILE__, __LINE__, "Error writing image '%s'%s", dest.c_str(),
                  systemReason(err).c_str());
        return false;
    }
    dmessagef(DMCinfo, __FILE__, __LINE__, "Image written to '%s'", dest.c_str());
    return true;
}

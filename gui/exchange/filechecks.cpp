#include "filechecks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <wx/filename.h>

#include "bv_events.h"
#include "chooseimage.h"
#include "dmessage.h"
#include "guiops.h"
#include "imgreader.h"
#include "lumicorder.h"
#include "picache.h"
#include "pimagecache.h"
#include "pimagering.h"
#include "pmainw.h"
#include "quorvex.h"

ImageChooser gImageChooser = chooseImage;

namespace {

enum { LOCATE_PATHLEN = 1024, LOCATION_LEN = 256 };

bool IsFolder(const char* path)
{
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool ChooseImage(char* path, int size, const DBRecord* rec)
{
    return gImageChooser && gImageChooser(path, size, rec);
}

// Whether the silent search now finds the file; the path is its answer.
bool PlainSearch(char* path, int size, const DBRecord* rec)
{
    return PlocateFile(path, size, rec) != PLFnotFound;
}

// The records of the working set, as positions in the display, ordered by
// folder and then by name so that the files of one folder come together.
std::vector<int> WorkingSet(PContextState* state, bool* all)
{
    DBRecordList& shown = state->Display();
    std::vector<int> set;
    for (int i = 0; state->NextSelected(&i); i++)
        set.push_back(i);
    *all = set.empty();
    if (*all)
        for (int i = 0; i < shown.GetSize(); i++)
            set.push_back(i);
    std::stable_sort(set.begin(), set.end(), [&shown](int a, int b) {
        int c = PDBgetField(shown[a], PDBFlocation).Compare(PDBgetField(shown[b], PDBFlocation));
        if (c == 0)
            c = PDBgetField(shown[a], PDBFfile).Compare(PDBgetField(shown[b], PDBFfile));
        return c < 0;
    });
    return set;
}

// Reads the image facts of the record's file; false when it cannot be
// opened (the reader has said why).
bool Reread(DBRecord* rec)
{
    _ImgReader* ir = PopenImageD(*rec, false);
    if (!ir)
        return false;
    if (ir->errcode == 0)
        PgrokImage(rec, ir);
    ir->ri->close(ir);
    return true;
}

bool SameContents(const DBRecord& a, const DBRecord& b)
{
    for (PDBFieldID id : {PDBFnbytes, PDBFhashval})
        if (PDBgetField(a, id).GetInt(0) != PDBgetField(b, id).GetInt(0))
            return false;
    return true;
}

// A file changed in place: the viewer shows it anew and its thumbnail is
// made again from the file.
void ForgetPicture(const DBRecord& before)
{
    if (ImagerOps* viewer = LiveImager()) {
        if (PImageRing* shown = viewer->MatchImage(before)) {
            shown->Reload();
            if (shown == viewer->GetCurrentIR())
                viewer->Redraw();
        }
    }
    if (gMain)
        gMain->thumbnailer()->DeleteThumbnail(before);
}

struct CheckRun {
    PContext* ctx;
    bool reread;
    bool writeBack;
    bool progress;
    bool changed = false;
    int unread = 0; // files found that could not be read again
    DBRecordList before;
    DBRecordList after;
};

// One record of the run; false when the run is to stop.
bool CheckOne(CheckRun* run, DBRecord* rec)
{
    DBRecord copy;
    copy = *rec;
    char path[LOCATE_PATHLEN] = "";
    // A file changed at the record's place is read again as that record's
    // own, its old facts (a date above all) dropped.
    const bool reread = PrereadChanged(rec);
    // Bytes no reader takes now: the record keeps the file's facts, and
    // the reader's reason goes into the box.
    if (reread && PDBgetField(*rec, PDBFxsize).GetNV() == 0 && !Reread(rec))
        run->unread++;
    int found = PlocateFile(path, sizeof path, rec, locateImage);
    if (found == PLFnotFound)
        return !cancelResponse();
    if (reread && found == PLFunchanged)
        found = SameContents(copy, *rec) ? PLFmoved : PLFchanged;
    if (run->reread && found != PLFchanged) {
        if (!Reread(rec)) {
            run->unread++;
            return true;
        }
        found = PLFchanged;
    }
    if (found == PLFunchanged)
        return true;
    if (found == PLFchanged)
        ForgetPicture(copy);
    run->changed = true;
    if (run->writeBack && copy != *rec) {
        run->before.NewRecord() = copy;
        run->after.NewRecord() = *rec;
    }
    return true;
}

bool WriteBack(CheckRun* run)
{
    PContext* ctx = run->ctx;
    // Facts found anew, no person's change: no undo step replays over them.
    if (!ctx->Rewrite(run->before, run->after)) {
        dmessage(DMCdata, "Database update error in checkRecords", __FILE__, __LINE__);
        return false;
    }
    ctx->Reconcile();
    return true;
}

} // namespace

bool checkRecordFiles(bool reread, PContext* ctx)
{
    if (!ctx)
        ctx = gMain ? gMain->catalog() : nullptr;
    if (!ctx || ctx->Display().GetSize() == 0)
        return false;
    const DBFieldInfo* table = ctx->Display().GetFieldInfo();
    ProgressRun box("Check Files");
    CheckRun run{ctx, reread, false, false, false, 0, DBRecordList(table), DBRecordList(table)};
    run.writeBack = strcmp(ctx->GetSource(), "*DB") == 0 && ctx->Ready() && !ctx->ReadOnly();
    bool all = false;
    const std::vector<int> set = WorkingSet(ctx, &all);
    if (all)
        run.reread = false;
    const int n = (int)set.size();
    run.progress = n >= FILECHECK_PROGRESS_FROM;
    if (run.progress)
        reportProgress("Verifying files...", 0);
    for (int i = 0; i < n; i++) {
        if (!CheckOne(&run, &ctx->Display()[set[i]]))
            break;
        if (run.progress && !reportProgress(nullptr, (int)((i + 1) * 100L / n)))
            break;
    }
    // A box closed by its stop or its last step is not opened again.
    if (run.progress && asker().ProgressShown())
        reportProgress(nullptr, 100);
    if (run.unread > 0)
        box.Fail("Not read again: " + std::to_string(run.unread) + " of " + std::to_string(n) +
                 " files.");
    if (run.before.GetSize() > 0 || run.after.GetSize() > 0) {
        if (WriteBack(&run))
            return true;
        box.Fail("The catalog was not updated.");
    }
    return run.changed;
}

const char* remountText(char* buffer, int size, const char* volume, const char* path)
{
    char what[LOCATE_PATHLEN];
    if (path && *path)
        snprintf(what, sizeof what, "Remount volume '%s' with directory '%s'.", volume, path);
    else
        snprintf(what, sizeof what, "Remount volume '%s'.", volume);
    snprintf(buffer, size, "%s Press 'OK' when remounted or to choose new location.", what);
    return buffer;
}

bool askRemount(const wxString& volume, const wxString& path)
{
    char text[2 * LOCATE_PATHLEN];
    remountText(text, sizeof text, volume.mb_str(), path.mb_str());
    MessageQuestion box;
    box.title = "Search";
    box.message = wxString(text);
    box.buttons = QB_OK | QB_CANCEL;
    box.icon = BOX_WARNING;
    box.over = ASK_OVER_MAIN_FRAME;
    gConfirmResponse = asker().AskMessage(box);
    return gConfirmResponse == wxID_OK;
}

bool locateImage(char* path, int size, const DBRecord* rec)
{
    if (!path || size <= 0 || !rec)
        return false;
    char folder[LOCATION_LEN] = "";
    if (PDBgetField(*rec, PDBFlocation).Get(folder, sizeof folder, 0) == 0 || !*folder)
        return ChooseImage(path, size, rec);
    if (IsFolder(folder))
        return PlainSearch(path, size, rec);
    wxString volume, rest;
    wxFileName::SplitVolume(wxString(folder), &volume, &rest, wxPATH_NATIVE);
    if (volume.empty() || IsFolder(volume.mb_str()))
        return ChooseImage(path, size, rec);
    if (!askRemount(volume, rest))
        return false;
    if (IsFolder(folder))
        return PlainSearch(path, size, rec);
    return ChooseImage(path, size, rec);
}

void selectRecordsForUpdate(PContextState* state)
{
    const DBFieldInfo* table = state ? state->Display().GetFieldInfo() : nullptr;
    if (!table)
        return;
    std::vector<int> required;
    for (int f = table->GetNFields() - 1; f >= 0; f--) {
        const DBFDetails* d = table->GetDetails(f);
        if (d && (d->flags & DBF_REQUIRED) && !(d->flags & DBF_USER))
            required.push_back(f);
    }
    DBRecordList& shown = state->Display();
    for (int i = shown.GetSize() - 1; i >= 0; i--) {
        for (int f : required) {
            if (!shown[i].GetField(f)) {
                state->Select(i, true);
                break;
            }
        }
    }
}

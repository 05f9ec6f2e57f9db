/*
 * Brings the catalog in line with an image file that has just been written. RegisterSavedRecord
 * drives the work: ReplaceSavedRecords looks up records of the same file, merges each with the new
 * one through WithUserFields and stores the result. If nothing was replaced, the new record may go
 * to the shadow catalog instead. Displayed records are edited in the display list and committed
 * together, while the others are exchanged directly in the database.
 */
#include "savedcatalog.h"

#include <cstring>

#include "abitmap.h"
#include "dmessage.h"
#include "lumicorder.h"
#include "picache.h"
#include "pmainw.h"

namespace {

bool KeepsOwnValue(int standardId)
{
    return standardId == PDBFcrop || standardId == PDBForient || standardId == PDBFflip ||
           standardId == PDBFredeye || standardId == PDBFspotexp;
}

const char* FirstString(const DBRecord& rec, PDBFieldID id)
{
    const DBField& f = PDBgetField(rec, id);
    return f.GetNV() > 0 && f.GetDT() == DBDTstring ? f.GetString(0) : nullptr;
}

// Up to SAVED_MAX_MATCHES catalog records with saved's File and Location.
int FindSameFile(PContext* ctx, const DBRecord& saved, DBRecord* found)
{
    const char* file = FirstString(saved, PDBFfile);
    const char* location = FirstString(saved, PDBFlocation);
    PDBAccess* db = ctx->GetDB();
    if (!file || !location || !db)
        return 0;
    DBQuery query(db->GetHeader());
    const DBFieldInfo* table = query.Low().GetFieldInfo();
    // Field numbers differ between tables, so the standard ids are translated into this database's
    // own; a negative result means it lacks the field.
    const int ff = DBFieldID::XlateID(table, &PDBFInfo, PDBFfile);
    const int lf = DBFieldID::XlateID(table, &PDBFInfo, PDBFlocation);
    if (ff < 0 || lf < 0)
        return 0;
    // Equal low and high bounds turn the range query into a match on exactly these two values.
    for (DBRecord* bound : {&query.Low(), &query.High()}) {
        bound->SetField(ff, file);
        bound->SetField(lf, location);
    }
    long position = 0;
    const int n = db->FindRecords(&query, found, SAVED_MAX_MATCHES, &position);
    return n > 0 ? n : 0;
}

} // namespace

DBRecord WithUserFields(const DBRecord& saved, const DBRecord& found)
{
    DBRecord copy(saved);
    for (int i = 0; i < found.GetNFields(); ++i) {
        const DBFDetails* d = found.GetFieldDetails(i);
        const int standardId = DBFieldID::XlateID(&PDBFInfo, found.GetFieldInfo(), i);
        // i counts in found's table, so it needs two translations: to the standard id for the
        // exemptions, and to the copy's table for writing.
        const int mine = DBFieldID::XlateID(copy.GetFieldInfo(), found.GetFieldInfo(), i);
        if (!d || !(d->flags & DBF_USER) || mine < 0 || KeepsOwnValue(standardId))
            continue;
        // A user field that is empty in found also empties the copy, so a value the user removed
        // does not return from saved.
        if (found.GetField(i))
            copy.SetField(mine, found[i]);
        else
            copy.ClearField(mine);
    }
    return copy;
}

namespace {

bool InCatalog(PContext* ctx, const DBRecord& saved)
{
    DBRecord found[SAVED_MAX_MATCHES];
    return ctx->Ready() && FindSameFile(ctx, saved, found) > 0;
}

} // namespace

int ReplaceSavedRecords(PContext* ctx, const DBRecord& saved)
{
    if (!ctx || !ctx->Ready() || ctx->ReadOnly())
        return 0;
    DBRecord found[SAVED_MAX_MATCHES];
    const int n = FindSameFile(ctx, saved, found);
    if (n == 0)
        return 0;
    // The checkpoint comes before the first change, and only once a match is known to exist.
    ctx->Checkpoint(nullptr, nullptr);
    // This cannot be null here, since FindSameFile finds nothing for a saved record without a
    // Location.
    const char* location = FirstString(saved, PDBFlocation);
    DBRecordList& shown = ctx->Display();
    ABitMap marks((uint32_t)shown.GetSize(), false);
    int counted = 0;
    for (int k = n; k-- > 0;) {
        const char* theirs = FirstString(found[k], PDBFlocation);
        // The query's matches are narrowed to those whose first Location is the same byte for
        // byte.
        if (!theirs || std::strcmp(theirs, location) != 0)
            continue;
        const DBRecord copy = WithUserFields(saved, found[k]);
        // Records that would not change are not counted, so a result of 0 does not prove that the
        // file is absent from the catalog.
        if (copy == found[k])
            continue;
        counted++;
        const int i = ctx->FindI(found[k]);
        // A displayed record is rewritten in place and marked, leaving the commit to the single
        // RecordChange call below.
        if (i >= 0 && i < shown.GetSize()) {
            shown[i].Clear();
            shown[i].FillFrom(copy);
            marks.Set((uint32_t)i);
        } else {
            ctx->GetDB()->DeleteRecord(found[k]);
            ctx->GetDB()->AddRecord(copy);
        }
    }
    if (counted > 0 && marks.SumTotal(true) > 0 && ctx->RecordChange(nullptr, &marks, nullptr) > 0 &&
        gMain)
        gMain->BrowserRedraw();
    return counted;
}

void RegisterSavedRecord(const DBRecord& saved)
{
    if (!gMain)
        return;
    PContext* ctx = gMain->catalog();
    if (ReplaceSavedRecords(ctx, saved) == 0) {
        const ABitMap none;
        // The count was 0, perhaps because the matches were already equal, so the catalog is
        // searched again. RefuseChange is asked only when the file is not there.
        if (InCatalog(ctx, saved) || !gMain->RefuseChange(&none, true))
            ctx->AddShadow(saved);
        return;
    }
    gMain->SetUndoable(false);
    const char* location = FirstString(saved, PDBFlocation);
    const char* file = FirstString(saved, PDBFfile);
    dmessagef(DMCwarning, __FILE__, __LINE__, "Overwrote catalog image '%s/%s'",
              location ? location : "", file ? file : "");
}

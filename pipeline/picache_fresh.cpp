// A record whose file another program changed in place: its facts read
// again before they are shown, its own fields kept.
#include <sys/stat.h>

#include <cstdint>

#include "pcontextstate.h"
#include "pfileid.h"
#include "picache.h"

namespace {

bool sameInt(const DBRecord& rec, PDBFieldID id, int value)
{
    const DBField& f = PDBgetField(rec, id);
    return f.GetNV() == 0 || f.GetInt(0) == value;
}

// Whether the file at path (a stat of it) differs in length or time from
// what the record holds; a record without those values agrees.
bool differs(const DBRecord& rec, const struct stat& st)
{
    const int length = int(uint32_t(uint64_t(st.st_size)));
    return !sameInt(rec, PDBFnbytes, length) || !sameInt(rec, PDBFmodtime, (int)st.st_mtime);
}

} // namespace

bool PfileFactsDiffer(const DBRecord& rec)
{
    char path[PFM_PATHLEN];
    struct stat st;
    return PcurrentFile(path, sizeof path, rec) && stat(path, &st) == 0 && S_ISREG(st.st_mode) &&
           differs(rec, st);
}

bool PrereadChanged(DBRecord* rec)
{
    char path[PFM_PATHLEN];
    struct stat st;
    if (!rec || rec->ReadOnly() || !PcurrentFile(path, sizeof path, *rec) ||
        stat(path, &st) != 0 || !S_ISREG(st.st_mode) || !differs(*rec, st))
        return false;
    int hash = 0, length = 0;
    if (!PhashFile(&hash, &length, path))
        return false;
    if (sameInt(*rec, PDBFnbytes, length) && sameInt(*rec, PDBFhashval, hash)) {
        recordFilePath(rec, path); // touched: the same contents at a new time
        return true;
    }
    // Bytes no reader takes give only the file's facts: the record then
    // tells that its picture cannot be read, not what was there before.
    DBRecord fresh(rec->GetFieldInfo());
    PgrokFile(&fresh, path);
    PContextState::KeepOwnFields(&fresh, *rec);
    rec->Clear();
    rec->FillFrom(fresh);
    return true;
}

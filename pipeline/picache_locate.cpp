// Finding a record's file again: its recorded folders, then the directory
// migration rules learnt from earlier moves; writing a found path into the
// record; the rules' text form in the preferences file.
#include "picache.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <istream>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "dbhlink.h"
#include "dmessage.h"
#include "pfileid.h"
#include "pstrings.h"
#include "system.h"

// Head of the rule list. The head owns the rest through next; learnMove adds in front and
// searchRules moves a rule that worked to the front.
PFileMigration* PFMigrations = nullptr;
int gMaxMigrations = 64;

namespace {

enum { MAX_LOCATIONS = 16 };

// dst must hold PFM_PATHLEN bytes. A longer path is refused, not shortened, since a shortened one
// would name another place.
bool copyPath(char* dst, const char* path)
{
    const size_t n = std::strlen(path);
    if (n >= PFM_PATHLEN)
        return false;
    std::memcpy(dst, path, n + 1);
    return true;
}

// Cuts the path at the next "/" at or after pos.
void cutAtSlash(char* path, size_t pos)
{
    char* slash = std::strchr(path + pos, '/');
    if (slash)
        *slash = '\0';
}

} // namespace

// ---- rules ---------------------------------------------------------------

bool PFileMigration::GetChange(char* oldDir, char* newDir, const char* oldPath,
                               const char* newPath)
{
    // Both output buffers need PFM_PATHLEN bytes, and they may be overwritten even when the result
    // is false.
    if (!oldDir || !newDir || !oldPath || !newPath || !*oldPath || !*newPath)
        return false;
    if (!copyPath(oldDir, oldPath) || !copyPath(newDir, newPath))
        return false;
    // The paths are compared from their ends to find the last character that differs; the common
    // tail below that folder is then cut off. "/a/2020/x.jpg" and "/b/2020/x.jpg" differ last at
    // index 1, which gives "/a" and "/b".
    size_t i = std::strlen(oldDir), j = std::strlen(newDir);
    while (i > 0 && j > 0) {
        --i;
        --j;
        if (oldDir[i] != newDir[j])
            break;
    }
    // Both indexes reach 0 for equal paths, or for paths of one length that differ at the first
    // character; no rule follows.
    if (i == 0 && j == 0)
        return false;
    // Here the difference ends at a folder boundary in one path, so both indexes step back into
    // the common tail to keep a whole folder name. "/a/pics/x" and "/a/mypics/x" stop at "/" (2)
    // and "y" (4); from 3 and 5 the cuts give "/a/pics" and "/a/mypics", where index 2 would have
    // left "/a".
    if (i == 0 || j == 0 || ((oldDir[i] == '/') != (newDir[j] == '/'))) {
        i++;
        j++;
    }
    cutAtSlash(oldDir, i);
    cutAtSlash(newDir, j);
    return *oldDir && *newDir;
}

// Takes full paths or an already reduced pair, as GetChange reduces "/a/pics" and "/a/mypics" to
// themselves. The new rule owns n, since the destructor frees the list behind next.
PFileMigration::PFileMigration(const char* oldPath, const char* newPath, PFileMigration* n)
    : next(n)
{
    char od[PFM_PATHLEN], nd[PFM_PATHLEN];
    if (!GetChange(od, nd, oldPath, newPath)) {
        dmessage(DMCassert, "False file migration!", __FILE__, __LINE__);
        od[0] = nd[0] = '\0';
    }
    olddir = strlink(od);
    newdir = strlink(nd);
    oldlen = (int)std::strlen(od);
    newlen = (int)std::strlen(nd);
    dmessagef(DMCinfo, __FILE__, __LINE__, "Added migration path: '%s' -> '%s'", od, nd);
}

PFileMigration::~PFileMigration()
{
    // Iteratively, so that a long list cannot exhaust the stack.
    PFileMigration* rest = next;
    while (rest) {
        PFileMigration* after = rest->next;
        // With next cleared, the destructor run by delete finds no tail to walk, so the nesting
        // stays one level deep.
        rest->next = nullptr;
        delete rest;
        rest = after;
    }
    strunlink(olddir);
    strunlink(newdir);
}

// Call it on the head. It appends at the tail, so the head stays the same, and returns the rule
// already held when the reduced folders are equal: two files moved from one folder to another
// share one rule.
PFileMigration* PFileMigration::AddMigration(const char* oldPath, const char* newPath)
{
    char od[PFM_PATHLEN], nd[PFM_PATHLEN];
    if (!GetChange(od, nd, oldPath, newPath)) {
        dmessage(DMCassert, "False file migration!", __FILE__, __LINE__);
        return nullptr;
    }
    PFileMigration* last = this;
    for (PFileMigration* r = this; r; r = r->next) {
        if (!std::strcmp(r->olddir, od) && !std::strcmp(r->newdir, nd))
            return r;
        last = r;
    }
    last->next = new PFileMigration(oldPath, newPath, nullptr);
    return last->next;
}

// Moves rule in front of this and returns the new head, which the caller must store. From A, B, C,
// promoting C gives C, A, B. A rule that is not in the list gives nullptr and changes nothing.
PFileMigration* PFileMigration::Promote(PFileMigration* rule)
{
    if (rule == this)
        return this;
    // The test of rule matters at the last node, whose null next would equal a null rule.
    for (PFileMigration* r = this; r; r = r->next)
        if (r->next == rule && rule) {
            // The rule must leave its old place before it points at this; in the reverse order
            // r->next would lead back to the head and close a loop.
            r->next = rule->next;
            rule->next = this;
            return rule;
        }
    return nullptr;
}

PFileMigration* PFileMigration::Match(const char* path)
{
    if (!path)
        return nullptr;
    // The character after the prefix must end a folder name: "/a/pic" matches "/a/pic/x" but not
    // "/a/pics". Reading it is within the string, because the first oldlen characters were equal.
    for (PFileMigration* r = this; r; r = r->next)
        if (!std::strncmp(path, r->olddir, r->oldlen) &&
            (path[r->oldlen] == '/' || path[r->oldlen] == '\0'))
            return r;
    return nullptr;
}

// Finds the rule that this very move would produce. nullptr means either that no such rule is held
// or that the paths give no change.
PFileMigration* PFileMigration::Match(const char* oldPath, const char* newPath)
{
    char od[PFM_PATHLEN], nd[PFM_PATHLEN];
    if (!GetChange(od, nd, oldPath, newPath))
        return nullptr;
    for (PFileMigration* r = this; r; r = r->next)
        if (!std::strcmp(r->olddir, od) && !std::strcmp(r->newdir, nd))
            return r;
    return nullptr;
}

bool PFileMigration::Migrate(char* dst, int size, const char* path) const
{
    // dst and path must be different buffers, since newdir is written before the rest of path is
    // copied.
    if (!dst || !path || dst == path || size <= 0)
        return false;
    if (std::strncmp(path, olddir, oldlen) ||
        (path[oldlen] != '/' && path[oldlen] != '\0'))
        return false;
    const char* rest = path + oldlen;
    const size_t restlen = std::strlen(rest);
    // The 1 is for the terminator: turning "/a/2020" into "/mnt/b/2020" needs 6 + 5 + 1 = 12
    // bytes. On refusal dst is untouched.
    if ((size_t)newlen + restlen + 1 > (size_t)size)
        return false;
    std::memcpy(dst, newdir, newlen);
    std::memcpy(dst + newlen, rest, restlen + 1);
    return true;
}

// ---- the preferences block ---------------------------------------------------

int writeMigrations(void* data, std::ostream* out, int depth)
{
    if (!data || !out)
        return 0;
    int n = 0;
    // Rules that learnMove adds or Promote moves stand at the head, so the limit cuts off the
    // tail. The list in memory keeps its full length.
    for (const PFileMigration* r = *(PFileMigration**)data; r && n < gMaxMigrations;
         r = r->GetNext(), n++) {
        const char* pair[2] = {r->GetOldDir(), r->GetNewDir()};
        DBField f;
        f.Set(pair, 2);
        TabIn(out, depth);
        *out << f << '\n';
    }
    return n;
}

namespace {

// Reads one stored pair; false (with a message) when it is not two
// strings. A new change leaves the pair in oldPath and newPath; a pair
// from which no rule follows is skipped (only a hand-edited file holds
// one, and it must not end the program), and so is a change already held.
bool readOneMigration(std::istream* in, std::set<std::string>* held, int* count,
                      std::string* oldPath, std::string* newPath)
{
    DBField f;
    *in >> f;
    if (in->fail() || f.GetDT() != DBDTstring || f.GetNV() != 2) {
        dmessage(DMCdata, "Bad migration path in preferences file", __FILE__, __LINE__);
        return false;
    }
    char od[PFM_PATHLEN], nd[PFM_PATHLEN];
    if (!PFileMigration::GetChange(od, nd, f.GetString(0), f.GetString(1))) {
        dmessage(DMCdata, "Unusable migration path skipped in preferences file", __FILE__,
                 __LINE__);
        return true;
    }
    // Repeated changes count too, so readMigrations can return more than the number of rules it
    // made.
    ++*count;
    // A path cannot contain '\0', so the joined key is unambiguous: "/a" with "/b/c" differs from
    // "/a/b" with "/c".
    if (held->insert(std::string(od) + '\0' + nd).second) {
        *oldPath = f.GetString(0);
        *newPath = f.GetString(1);
    }
    return true;
}

} // namespace

// The changes held are kept in a set, so that a long hand-edited list is
// read in linear time rather than through AddMigration's search.
int readMigrations(void* data, std::istream* in)
{
    if (!data || !in)
        return -1;
    PFileMigration** list = (PFileMigration**)data;
    // The old list is gone before the first pair is read. After a failure the list holds the rules
    // read up to that point.
    delete *list;
    *list = nullptr;
    PFileMigration* tail = nullptr;
    std::set<std::string> held;
    int count = 0;
    for (;;) {
        const int c = in->get();
        if (c == EOF) {
            dmessage(DMCdata, "Missing '}' in preferences file", __FILE__, __LINE__);
            return -1;
        }
        if (c == '}')
            return count;
        if (std::isspace(c))
            continue;
        // The character belongs to the pair that readOneMigration is about to read.
        in->unget();
        std::string oldPath, newPath;
        if (!readOneMigration(in, &held, &count, &oldPath, &newPath))
            return -1;
        // Empty marks a skipped or repeated pair; a usable one cannot be empty, because GetChange
        // refuses empty paths.
        if (oldPath.empty())
            continue;
        PFileMigration* rule = new PFileMigration(oldPath.c_str(), newPath.c_str(), nullptr);
        (tail ? tail->next : *list) = rule;
        // Appending keeps the order of the file, and with it the order in which searchRules tries
        // the rules.
        tail = rule;
    }
}

// ---- locating --------------------------------------------------------------

namespace {

// What the record says about its file.
struct FileFacts {
    std::vector<std::string> folders; // newest first
    const char* name = nullptr;
    int nbytes = 0, hash = 0;
    bool hasBytes = false, hasHash = false;
    time_t modtime = 0;
};

// "", ".", ".." and names holding "/" lead out of the recorded folders.
bool nameIsFile(const char* name)
{
    return name && *name && std::strcmp(name, ".") && std::strcmp(name, "..") &&
           !std::strchr(name, '/');
}

bool readFacts(const DBRecord& rec, FileFacts* facts)
{
    const DBField& loc = PDBgetField(rec, PDBFlocation);
    const DBField& file = PDBgetField(rec, PDBFfile);
    if (loc.GetNV() == 0 || file.GetNV() == 0 || loc.GetDT() != DBDTstring ||
        file.GetDT() != DBDTstring)
        return false;
    facts->name = file.GetString(0);
    if (!nameIsFile(facts->name))
        return false;
    for (int i = 0; i < loc.GetNV() && i < MAX_LOCATIONS; i++)
        facts->folders.push_back(loc.GetString(i));
    const DBField& nb = PDBgetField(rec, PDBFnbytes);
    const DBField& hv = PDBgetField(rec, PDBFhashval);
    // These flags tell a missing value from a stored 0; identityAgrees ignores a fact that the
    // record lacks.
    facts->hasBytes = nb.GetNV() > 0;
    facts->hasHash = hv.GetNV() > 0;
    facts->nbytes = nb.GetInt(0);
    facts->hash = hv.GetInt(0);
    facts->modtime = PDBgetField(rec, PDBFmodtime).GetInt(0);
    return true;
}

// A record with a length but no hash accepts a file of that length; one with neither accepts
// whatever file can be opened.
bool identityAgrees(const FileFacts& f, int hash, int nbytes)
{
    return (!f.hasBytes || nbytes == f.nbytes) && (!f.hasHash || hash == f.hash);
}

// Length and hash of a file, only those the record has; false when it
// cannot be opened.
bool fileIdentity(const FileFacts& f, const char* path, int* hash, int* nbytes)
{
    *hash = f.hash;
    *nbytes = f.nbytes;
    return PhashFile(f.hasHash ? hash : nullptr, f.hasBytes ? nbytes : nullptr, path);
}

// Folder, "/" and name into cand; false when it does not fit in limit bytes.
bool candidate(char* cand, int limit, const std::string& folder, const char* name)
{
    const int n = std::snprintf(cand, PFM_PATHLEN, "%s%c%s", folder.c_str(), '/', name);
    // limit is the size of the caller's buffer, so the later strcpy of cand into path fits with
    // its terminator.
    return n >= 0 && n < PFM_PATHLEN && n < limit;
}

int searchFolders(char* path, int size, const FileFacts& f)
{
    int result = PLFnotFound;
    char cand[PFM_PATHLEN];
    for (size_t k = 0; k < f.folders.size(); k++) {
        if (!candidate(cand, size, f.folders[k], f.name))
            continue;
        const time_t mtime = getfiletime(cand);
        int hash = f.hash, nbytes = f.nbytes;
        // An equal, nonzero time spares reading the file: hash and nbytes then keep the record's
        // own values, and identityAgrees holds.
        if (!(f.modtime != 0 && f.modtime == mtime) && !fileIdentity(f, cand, &hash, &nbytes))
            continue;
        if (identityAgrees(f, hash, nbytes)) {
            std::strcpy(path, cand);
            // The newest folder with another time also counts as moved, which makes the updating
            // PlocateFile store the new time.
            return k == 0 && f.modtime == mtime ? PLFunchanged : PLFmoved;
        }
        // The first file with other contents is kept as a fallback, while the search goes on for
        // one that agrees in an older folder.
        if (result == PLFnotFound) {
            std::strcpy(path, cand);
            result = PLFchanged;
        }
    }
    return result;
}

PFileMigration* nextMatch(PFileMigration* r, const char* folder)
{
    return r && r->GetNext() ? r->GetNext()->Match(folder) : nullptr;
}

int searchRules(char* path, int size, const FileFacts& f)
{
    int result = PLFnotFound;
    // Rules are applied to the newest folder alone; readFacts has made sure that there is one.
    const char* folder = f.folders[0].c_str();
    char cand[PFM_PATHLEN];
    PFileMigration* r = PFMigrations ? PFMigrations->Match(folder) : nullptr;
    for (; r; r = nextMatch(r, folder)) {
        char moved[PFM_PATHLEN];
        int hash, nbytes;
        if (!r->Migrate(moved, PFM_PATHLEN, folder) || !candidate(cand, size, moved, f.name) ||
            !fileIdentity(f, cand, &hash, &nbytes))
            continue;
        if (identityAgrees(f, hash, nbytes)) {
            std::strcpy(path, cand);
            // Reordering the list is harmless to the walk because the function returns at once.
            // The rule that worked is tried first next time.
            PFMigrations = PFMigrations->Promote(r);
            DASSERT(PFMigrations != NULL);
            return PLFmigrated;
        }
        if (result == PLFnotFound) {
            std::strcpy(path, cand);
            result = PLFchanged;
        }
    }
    return result;
}

} // namespace

// Leaves the record as it is, but may reorder PFMigrations. path is emptied once the record's
// facts are read, and stays untouched when they are unusable.
int PlocateFile(char* path, int size, const DBRecord* rec)
{
    if (!path || size <= 0 || !rec || rec->GetNAlloc() == 0)
        return PLFnotFound;
    FileFacts facts;
    if (!readFacts(*rec, &facts))
        return PLFnotFound;
    path[0] = '\0';
    const int result = searchFolders(path, size, facts);
    // A changed file in a recorded folder ends the search too, so rules are tried when no recorded
    // folder yields a file that opens.
    if (result != PLFnotFound)
        return result;
    return searchRules(path, size, facts);
}

namespace {

void storeIdentity(DBRecord* rec, int hash, int nbytes)
{
    rec->SetField(PDBfieldIndex(*rec, PDBFhashval), hash);
    rec->SetField(PDBfieldIndex(*rec, PDBFnbytes), nbytes);
}

// Learns the folder move that the user's choice shows, once.
void learnMove(const char* oldPath, const char* newPath)
{
    if (PFMigrations && PFMigrations->Match(oldPath, newPath))
        return;
    // Checked here because the constructor reports paths without a change as a failed assertion.
    char od[PFM_PATHLEN], nd[PFM_PATHLEN];
    if (PFileMigration::GetChange(od, nd, oldPath, newPath))
        PFMigrations = new PFileMigration(oldPath, newPath, PFMigrations);
}

int askUser(char* path, int size, DBRecord* rec, PlocateCB locate)
{
    // Path and name are taken before the callback runs, since it receives the writable record.
    char current[PFM_PATHLEN];
    const bool haveCurrent = PcurrentFile(current, PFM_PATHLEN, *rec) != nullptr;
    const std::string name = PDBgetField(*rec, PDBFfile).GetNV() > 0
                                 ? PDBgetField(*rec, PDBFfile).GetString(0)
                                 : "";
    if (!locate(path, size, rec))
        return PLFnotFound;
    path[size - 1] = '\0';
    int hash, nbytes;
    if (!PhashFile(&hash, &nbytes, path))
        return PLFnotFound;
    const bool sameName = name == PgetFilename(path);
    const DBField& hv = PDBgetField(*rec, PDBFhashval);
    const DBField& nb = PDBgetField(*rec, PDBFnbytes);
    // Other contents are accepted under the same name, as an edited file; with another name as
    // well, nothing ties the file to the record, which stays as it was.
    if (hv.GetNV() > 0 && nb.GetNV() > 0 && (hv.GetInt(0) != hash || nb.GetInt(0) != nbytes)) {
        if (!sameName)
            return PLFnotFound;
        PgrokFile(rec, path);
        return PLFchanged;
    }
    storeIdentity(rec, hash, nbytes);
    if (haveCurrent && !std::strcmp(path, current))
        return PLFunchanged;
    recordFilePath(rec, path);
    if (!sameName)
        return PLFrenamed;
    // Learnt under an equal name only: "/a/x.jpg" and "/b/y.jpg" have no "/" after their last
    // difference, so the rule would hold two whole file paths.
    if (haveCurrent)
        learnMove(current, path);
    return PLFmigrated;
}

} // namespace

int PlocateFile(char* path, int size, DBRecord* rec, PlocateCB locate)
{
    if (!rec || size < 1 || !path || rec->GetNAlloc() == 0)
        return PLFnotFound;
    const int result = PlocateFile(path, size, (const DBRecord*)rec);
    switch (result) {
    case PLFunchanged:
        return result;
    case PLFchanged:
        PgrokFile(rec, path);
        return result;
    case PLFmoved:
    case PLFmigrated:
        // Puts the folder first and stores the file's time, so that the next search can end at
        // once with PLFunchanged.
        recordFilePath(rec, path);
        return result;
    }
    if (!locate)
        return PLFnotFound;
    return askUser(path, size, rec, locate);
}

// ---- writing a path into a record ---------------------------------------------

namespace {

// The folder part of path: without its trailing "/" unless it is the root;
// false when there is none or it does not fit.
bool folderOf(const char* path, const char* name, std::string* folder)
{
    if (name == path)
        return false;
    // Drops the "/" before the name: "/a/x.jpg" gives 3 - 1 = 2, "/a". For "/x.jpg" the result is
    // 0, raised to 1 to keep the root.
    size_t n = (size_t)(name - path) - 1;
    if (n == 0)
        n = 1;
    if (n >= PFM_PATHLEN)
        return false;
    folder->assign(path, n);
    return true;
}

void pushLocation(DBRecord* rec, const std::string& folder)
{
    // The folders are copied before SetField replaces the field they come from. The new one goes
    // first, and its older entry is left out.
    std::vector<std::string> keep{folder};
    const DBField& loc = PDBgetField(*rec, PDBFlocation);
    for (int i = 0; i < loc.GetNV() && i < MAX_LOCATIONS; i++)
        if (loc.GetDT() == DBDTstring && folder != loc.GetString(i))
            keep.push_back(loc.GetString(i));
    if (keep.size() > MAX_LOCATIONS)
        keep.resize(MAX_LOCATIONS);
    std::vector<const char*> values;
    // values points into keep, so keep must not change until SetField has returned.
    for (const std::string& s : keep)
        values.push_back(s.c_str());
    rec->SetField(PDBfieldIndex(*rec, PDBFlocation), values.data(), (int)values.size());
}

} // namespace

// Does not touch length and hash, so the caller must already know that the file's contents are the
// record's.
void recordFilePath(DBRecord* rec, const char* path)
{
    if (!rec || !path)
        return;
    const char* name = PgetFilename(path);
    std::string folder;
    const bool hasFolder = folderOf(path, name, &folder);
    // A path ending in "/" or with too long a folder changes nothing; a bare name is stored
    // without touching the folders.
    if (!*name || (!hasFolder && name != path))
        return;
    const time_t t = getfiletime(path);
    if (t != 0)
        rec->SetField(PDBfieldIndex(*rec, PDBFmodtime), (int)t);
    rec->SetField(PDBfieldIndex(*rec, PDBFfile), name);
    if (hasFolder)
        pushLocation(rec, folder);
}

// Renaming image files with their sound notes (rules in prename.h).

#include "prename.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>


#include "bv_events.h"
#include "bv_select.h"
#include "dmessage.h"
#include "guiops.h"
#include "pfileid.h"
#include "picache.h"
#include "pmainw.h"
#include "preorient.h"
#include "prename_journal.h"
#include "quorvex.h"

RenameCall gRenameCall = renameFileCall;

// A file moved by a command, to be moved back if the catalog refuses it.
typedef RenamePair MovedFile;

// ------------------------------------------------------------ paths

bool bareFileName(const char* name)
{
    return name && *name && !std::strchr(name, '/') && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0 && std::strlen(name) <= REN_PATHMAX;
}

std::string namePart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderPart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool SyncFolder(const std::string& folder)
{
    const int d = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0)
        return false;
    const bool ok = fsync(d) == 0;
    close(d);
    return ok;
}

static std::string TrimFolder(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

static std::string JoinPath(const std::string& folder, const std::string& name)
{
    const std::string f = TrimFolder(folder);
    return f == "/" ? f + name : f + "/" + name;
}

std::string soundNotePath(const std::string& imagePath)
{
    if (imagePath.find('\0') != std::string::npos)
        return "";
    const char* suffix = PgetSuffix(imagePath.c_str());
    if (!suffix)
        return "";
    const size_t keep = imagePath.size() - std::strlen(suffix);
    return imagePath.substr(0, keep) + "WAV";
}

static bool Exists(const std::string& path, struct stat* st = nullptr)
{
    struct stat s;
    return lstat(path.c_str(), st ? st : &s) == 0;
}

// A sound note is a file, or a link to one; never a folder.
static bool IsSoundNote(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static bool PathUsable(const std::string& path)
{
    return !path.empty() && path.size() <= REN_PATHMAX && path.find('\0') == std::string::npos;
}

static void BadName(const std::string& name)
{
    dmessagef(DMCinput, __FILE__, __LINE__, "Bad file name '%s' (not renamed)", name.c_str());
}

static std::string FileNameBytes(const wxString& path)
{
    const wxCharBuffer bytes = path.fn_str();
    return bytes.data() ? std::string(bytes.data(), bytes.length()) : std::string();
}

// ------------------------------------------------------------ one file

int renameFileCall(const char* from, const char* to, bool noReplace)
{
    if (!noReplace)
        return rename(from, to);
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return -1;
    return renameByLink(from, to);
}

// A hard link refuses an existing target just as the rename would.
int renameByLink(const char* from, const char* to)
{
    if (link(from, to) != 0)
        return -1;
    if (unlink(from) == 0)
        return 0;
    const int saved = errno;
    unlink(to);
    errno = saved;
    return -1;
}

// Moves one file without overwriting: 0, or the errno of the refusal
// (EEXIST when the target exists).
static int MoveFile(const std::string& from, const std::string& to)
{
    struct stat src, dst;
    bool caseChange = false;
    if (Exists(to, &dst)) {
        // One entry seen under two spellings, on a file system that
        // ignores case; two hard links are two entries and stay apart.
        caseChange = Exists(from, &src) && src.st_dev == dst.st_dev && src.st_ino == dst.st_ino &&
                     src.st_nlink == 1 && strcasecmp(from.c_str(), to.c_str()) == 0;
        if (!caseChange)
            return EEXIST;
    }
    errno = 0;
    if (gRenameCall(from.c_str(), to.c_str(), !caseChange) == 0)
        return 0;
    return errno ? errno : EIO;
}

static void MoveSoundNote(const std::string& from, const std::string& to)
{
    const std::string note = soundNotePath(from);
    if (note.empty() || !IsSoundNote(note))
        return;
    const std::string target = soundNotePath(to);
    if (target == note)
        return;
    if (!PathUsable(target) || MoveFile(note, target) != 0)
        dmessagef(DMCwarning, __FILE__, __LINE__, "Cannot rename sound note '%s'", note.c_str());
}

// Two spellings of one path ("/p/./a.jpg", "/p//a.jpg"): the same entry
// under the same name.
static bool SameEntry(const std::string& from, const std::string& to)
{
    struct stat a, b;
    return Exists(from, &a) && Exists(to, &b) && a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
           a.st_nlink == 1 && namePart(from) == namePart(to);
}

bool imgRenameBytes(const std::string& from, const std::string& to)
{
    if (from == to)
        return false;
    if (!PathUsable(from) || !PathUsable(to)) {
        BadName(namePart(PathUsable(from) ? to : from));
        return false;
    }
    if (SameEntry(from, to))
        return false;
    const int error = MoveFile(from, to);
    if (error == EEXIST) {
        dmessagef(DMCinput, __FILE__, __LINE__, "File '%s' already exists (not renamed)",
                  namePart(to).c_str());
        return false;
    }
    if (error != 0) {
        dmessagef(DMCsystem, __FILE__, __LINE__, "Cannot rename '%s' (%s)", from.c_str(),
                  std::strerror(error));
        return false;
    }
    dmessagef(DMCinfo, __FILE__, __LINE__, "Renamed file to '%s'", to.c_str());
    MoveSoundNote(from, to);
    return true;
}

bool imgRename(const wxString& from, const wxString& to)
{
    return imgRenameBytes(FileNameBytes(from), FileNameBytes(to));
}

// Moves every file of moved back, the last first; false when one stays.
static bool RenameBack(const std::vector<MovedFile>& moved)
{
    bool all = true;
    for (size_t k = moved.size(); k-- > 0;)
        all &= imgRenameBytes(moved[k].to, moved[k].from);
    return all;
}

// ------------------------------------------------------------ sound notes

bool relatedSoundPath(const DBRecord& record, std::string* path)
{
    const DBField& file = PDBgetField(record, PDBFfile);
    if (file.GetNV() == 0 || file.GetDT() != DBDTstring || !bareFileName(file.GetString(0)))
        return false;
    char found[PFM_PATHLEN];
    if (PlocateFile(found, PFM_PATHLEN, &record) < 0)
        return false;
    const std::string note = soundNotePath(found);
    if (!IsSoundNote(note))
        return false;
    if (path)
        *path = note;
    return true;
}

bool relatedSoundFile(const DBRecord& record, wxString& path)
{
    std::string bytes;
    if (!relatedSoundPath(record, &bytes))
        return false;
    path = wxString(bytes.c_str(), *wxConvFileName);
    return true;
}

// ------------------------------------------------------------ record fields

static int FieldIndex(const DBRecord& r, PDBFieldID id)
{
    return DBFieldID::XlateID(r.GetFieldInfo(), &PDBFInfo, id);
}

// Text value 0 of a standard field; null when it has none.
static const char* TextField(const DBRecord& r, PDBFieldID id)
{
    const DBField& f = PDBgetField(r, id);
    return f.GetNV() > 0 && f.GetDT() == DBDTstring ? f.GetString(0) : nullptr;
}

static void SetFileName(DBRecord* r, const std::string& name)
{
    const int f = FieldIndex(*r, PDBFfile);
    if (f < 0 || !r->SetField(f, name.c_str()))
        dmessage(DMCdata, "Cannot set file name in renameFile", __FILE__, __LINE__);
}

static void DropFolders(DBRecord* r, const std::vector<std::string>& folders)
{
    const int f = FieldIndex(*r, PDBFlocation);
    if (f < 0 || folders.empty())
        return;
    DBField location = PDBgetField(*r, PDBFlocation);
    for (const std::string& folder : folders)
        location -= DBField(folder.c_str());
    r->SetField(f, location);
}

// ------------------------------------------------------------ single rename

// The save chooser; the chosen path in bytes, empty when cancelled. (With
// the one wildcard "*.*" the image's extension selects no filter, so the
// chooser needs no default extension.)
// Bytes as the chooser can show them and a person can type them: a name
// the file-name conversion would not give back byte for byte is offered as
// the list shows it (a byte that is no character as \xNN), not as
// replacement characters that no file name accepts.
static wxString TypeableName(const std::string& bytes)
{
    const wxString text(bytes.c_str(), *wxConvFileName);
    if (FileNameBytes(text) == bytes)
        return text;
    return SelDisplayText(bytes.c_str());
}

static std::string AskNewPath(const std::string& current, const std::string& folder,
                              const std::string& name)
{
    if (gMain)
        gMain->SyncBeforeOutside();
    PathQuestion question;
    question.title = wxString::Format("Rename image '%s'", TypeableName(current));
    question.folder = wxString(folder.c_str(), *wxConvFileName);
    question.name = TypeableName(name);
    question.wildcard = "*.*";
    question.over = ASK_OVER_ACTIVE;
    wxString path;
    if (asker().AskSavePath(&question, &path) != QB_ANSWER_OK)
        return "";
    return FileNameBytes(path);
}

void findCatalogRecords(PContext* ctx, const DBRecord& record, DBRecordList* found)
{
    PDBAccess* db = ctx->GetDB();
    DBQuery query(db->GetHeader());
    if (!PCsetQuery(&query, record, true))
        return;
    DBRecord batch[64];
    long position = 0;
    for (;;) {
        const int n = db->FindRecords(&query, batch, 64, &position);
        for (int k = 0; k < n; k++)
            found->NewRecord() = batch[k];
        if (n < 64)
            return;
    }
}

// The copy's Location joined with the folders of every catalog record.
static void UniteLocations(DBRecord* copy, const DBRecordList& found)
{
    const int f = FieldIndex(*copy, PDBFlocation);
    if (f < 0)
        return;
    DBField location = PDBgetField(*copy, PDBFlocation);
    for (int k = 0; k < found.GetSize(); k++)
        location |= PDBgetField(found[k], PDBFlocation);
    copy->SetField(f, location);
}

// Renames the image's copies in the later folders of copy's Location (the
// copy still carries the old name). Each folder is tried once.
static void RenameOtherCopies(DBRecord* copy, const std::string& firstFolder,
                              const std::string& newName, RenameJournal* journal,
                              std::vector<MovedFile>* moved, std::vector<std::string>* failed)
{
    std::set<std::string> tried{TrimFolder(firstFolder)};
    char path[PFM_PATHLEN];
    while (PlocateFile(path, PFM_PATHLEN, copy, nullptr) == PLFmoved) {
        const std::string from = path;
        const std::string folder = folderPart(from);
        if (!tried.insert(TrimFolder(folder)).second)
            return;
        const std::string to = JoinPath(folder, newName);
        if (journal->List(from, to) && imgRenameBytes(from, to)) {
            moved->push_back({from, to});
            continue;
        }
        failed->push_back(folder);
        DropFolders(copy, {folder});
    }
}

// Closes the viewer's entries of the catalog records other than the one
// showing the record; the viewer's current entry, kept up to date.
static PImageRing* CloseOtherEntries(const DBRecordList& found, PImageRing* shown)
{
    PImageRing* current = LiveImager()->GetCurrentIR();
    for (int k = 0; k < found.GetSize(); k++) {
        for (int guard = 0; guard < 64; guard++) {
            PImageRing* entry = LiveImager()->MatchImage(found[k]);
            if (!entry || entry == shown)
                break;
            LiveImager()->Advance(entry);
            LiveImager()->CloseImage(false);
            if (entry == current)
                current = LiveImager()->GetCurrentIR();
        }
    }
    return current;
}

// Displayed catalog records of the image share the updated records, so
// that the display shows the new name.
static void LinkShownRecords(PContext* ctx, DBRecord* record, const DBRecordList& found,
                             DBRecordList* updated)
{
    if (std::strcmp(ctx->GetSource(), "*DB") != 0)
        return;
    DBRecordList& shown = ctx->Display();
    for (int k = 0; k < found.GetSize(); k++)
        for (int i = 0; i < shown.GetSize(); i++)
            if (&shown[i] != record && !shown[i].IsLinked(record) && shown[i] == found[k])
                shown[i].Link(&(*updated)[k]);
}

static void ReplaceCatalogRecords(PContext* ctx, const DBRecordList& found,
                                  DBRecordList* updated, const std::string& newName,
                                  const std::vector<std::string>& failed)
{
    ctx->GetDB()->DeleteRecords(found.GetArray(), found.GetSize());
    for (int k = 0; k < updated->GetSize(); k++) {
        SetFileName(&(*updated)[k], newName);
        DropFolders(&(*updated)[k], failed);
    }
    ctx->GetDB()->AddRecords(updated->GetArray(), updated->GetSize());
}

static void ShowRenamed(PContext* ctx, DBRecord* record, PImageRing* shown, PImageRing* current)
{
    DBRecord held;
    held.Link(record);
    ctx->Reconcile();
    gMain->SortRecords();
    DBRecordList& list = ctx->Display();
    for (int i = 0; i < list.GetSize(); i++)
        if (list[i].IsLinked(&held)) {
            gMain->SelectAndUpdate(i, true);
            break;
        }
    gMain->ShowChange(SHOW_INFO_FIELDS);
    if (!LiveImager() || !shown)
        return;
    LiveImager()->Advance(shown);
    LiveImager()->CloseImage(false);
    LiveImager()->Advance(-1);
    LiveImager()->AddImage(held, false);
    if (current && current != shown)
        LiveImager()->Advance(current);
    LiveImager()->Redraw();
}

// The checks and the chooser of a single rename: the chosen path, empty
// when the command ends here.
static std::string ChooseNewPath(const DBRecord& record, std::string* current)
{
    const char* name = TextField(record, PDBFfile);
    const char* folder = TextField(record, PDBFlocation);
    if (!name || !folder)
        return "";
    *current = JoinPath(folder, name);
    if (!bareFileName(name) || !PathUsable(*current)) {
        BadName(name);
        return "";
    }
    if (!Exists(*current))
        return "";
    const std::string chosen = AskNewPath(*current, TrimFolder(folder), name);
    if (chosen.empty() || chosen == *current)
        return "";
    if (folderPart(chosen) != TrimFolder(folder)) {
        dmessage(DMCinput, "Cannot move image file (use Finder)", __FILE__, __LINE__);
        return "";
    }
    if (!bareFileName(namePart(chosen).c_str())) {
        BadName(namePart(chosen));
        return "";
    }
    return chosen;
}

void renameFile(DBRecord* record)
{
    if (!record || record->GetNAlloc() == 0)
        return;
    std::string current;
    const std::string chosen = ChooseNewPath(*record, &current);
    if (chosen.empty())
        return;
    const std::string folder = folderPart(current);
    const std::string newName = namePart(chosen);
    PContext* ctx = gMain->catalog();
    RenameJournal journal;
    if (!journal.Begin(ctx))
        return;
    if (!journal.List(current, chosen) || !imgRenameBytes(current, chosen)) {
        journal.Finish(ctx);
        return;
    }
    std::vector<MovedFile> moved{{current, chosen}};
    DBRecord copy;
    copy = *record;
    DBRecordList found(nullptr, 0);
    if (!ctx->ReadOnly()) {
        found.Init(ctx->GetDB()->GetHeader(), 0);
        findCatalogRecords(ctx, *record, &found);
        UniteLocations(&copy, found);
    }
    std::vector<std::string> failed;
    RenameOtherCopies(&copy, folder, newName, &journal, &moved, &failed);
    // The change opens before any record changes, so that a refusal can
    // still put every file back under its old name.
    if (found.GetSize() > 0 && !ctx->Checkpoint("Rename", nullptr)) {
        dmessage(DMCdata, "Database update error in renameFile", __FILE__, __LINE__);
        if (RenameBack(moved))
            journal.Finish(ctx);
        return;
    }
    PImageRing* shown = LiveImager() ? LiveImager()->MatchImage(*record) : nullptr;
    PImageRing* currentEntry = LiveImager() ? CloseOtherEntries(found, shown) : nullptr;
    DBRecordList updated(found.GetFieldInfo(), 0);
    for (int k = 0; k < found.GetSize(); k++)
        updated.NewRecord() = found[k];
    LinkShownRecords(ctx, record, found, &updated);
    SetFileName(record, newName);
    DropFolders(record, failed);
    if (found.GetSize() > 0) {
        ReplaceCatalogRecords(ctx, found, &updated, newName, failed);
        gMain->SetUndoable(false);
    }
    // The catalog follows the files at once, not at a later change.
    journal.Finish(ctx);
    ShowRenamed(ctx, record, shown, currentEntry);
    if (found.GetSize() > 0)
        gMain->EchoAction("Renamed", found.GetSize());
    else
        gMain->NoChange();
}

// ------------------------------------------------------------ sequence rename

// What every selected record must share.
// Copies: renaming a record frees the texts it held.
struct SequenceTerms {
    std::string folder;
    bool hasSubject = false;
    std::string subject;
    bool hasSuffix = false;
    std::string suffix;
};

static const char* SuffixOf(const DBRecord& r)
{
    const char* name = TextField(r, PDBFfile);
    return name ? PgetSuffix(name) : nullptr;
}

static bool SameText(const char* a, const char* b)
{
    return a == b || (a && b && std::strcmp(a, b) == 0);
}

// Checks the selection; false (with its message when one is due) when the
// records cannot be renamed in sequence.
static bool ReadTerms(PContext* ctx, SequenceTerms* terms)
{
    DBRecordList& shown = ctx->Display();
    int i = 0;
    if (!ctx->NextSelected(&i))
        return false;
    const char* folder = TextField(shown[i], PDBFlocation);
    if (!folder)
        return false;
    const char* subject = TextField(shown[i], PDBFsubject);
    const char* suffix = SuffixOf(shown[i]);
    for (; ctx->NextSelected(&i); i++) {
        const DBField& loc = PDBgetField(shown[i], PDBFlocation);
        if (loc.GetNV() != 1 || !SameText(TextField(shown[i], PDBFlocation), folder)) {
            dmessage(DMCinput, "Images must be together in one folder", __FILE__, __LINE__);
            return false;
        }
        if (!SameText(TextField(shown[i], PDBFsubject), subject))
            subject = nullptr;
        if (!SameText(SuffixOf(shown[i]), suffix)) {
            dmessage(DMCinput, "Images must have the same suffix", __FILE__, __LINE__);
            return false;
        }
    }
    terms->folder = folder;
    terms->hasSubject = subject != nullptr;
    terms->subject = subject ? subject : "";
    terms->hasSuffix = suffix != nullptr;
    terms->suffix = suffix ? suffix : "";
    return true;
}

// The base in bytes; empty when cancelled.
static std::string AskBase(const SequenceTerms& terms)
{
    wxString proposal;
    if (terms.hasSubject && terms.subject.find('/') == std::string::npos)
        proposal = wxString(terms.subject.c_str(), *wxConvFileName);
    wxString answer;
    asker().AskLine("Rename", "Base for sequential image renaming", proposal, &answer);
    return FileNameBytes(answer);
}

static bool BaseUsable(const std::string& base)
{
    if (base.find('/') != std::string::npos) {
        dmessage(DMCinput, "Cannot move files (use Finder)", __FILE__, __LINE__);
        return false;
    }
    if (base.find('\0') != std::string::npos) {
        BadName(base);
        return false;
    }
    return true;
}

// Names whose presence in the folder renames planned so far decide.
typedef std::map<std::string, bool> PlannedNames;

// Whether the folder holds name, or will when the planned renames are
// done.
static bool NameTaken(const SequenceTerms& terms, const std::string& name,
                      const PlannedNames* planned)
{
    if (planned) {
        const auto known = planned->find(name);
        if (known != planned->end())
            return known->second;
    }
    // A path that lstat cannot reach is tried anyway: the rename itself
    // refuses an existing target.
    return Exists(JoinPath(terms.folder, name));
}

// The next free sequence name after *counter, the folder as it is or as
// planned leaves it; empty when the numbers ran out.
static std::string NextFreeName(const SequenceTerms& terms, const std::string& base,
                                int* counter, const PlannedNames* planned = nullptr)
{
    while (*counter < INT_MAX) {
        ++*counter;
        char number[16];
        std::snprintf(number, sizeof number, "%03d", *counter);
        std::string name = base + number;
        if (terms.hasSuffix)
            name += "." + terms.suffix;
        if (!NameTaken(terms, name, planned))
            return name;
    }
    return "";
}

// The renames of the selected records when each one succeeds (names
// freed by one become free for the next), so that the journal lists them
// before the first.
static std::vector<RenamePair> PlanSequence(PContext* ctx, const SequenceTerms& terms,
                                            const std::string& base)
{
    std::vector<RenamePair> plan;
    PlannedNames planned;
    int counter = 0;
    for (int i = 0; ctx->NextSelected(&i); i++) {
        const char* name = TextField(ctx->Display()[i], PDBFfile);
        if (!name || !bareFileName(name))
            continue;
        const std::string newName = NextFreeName(terms, base, &counter, &planned);
        if (newName.empty())
            break;
        plan.push_back({JoinPath(terms.folder, name), JoinPath(terms.folder, newName)});
        planned[name] = false;
        planned[newName] = true;
    }
    return plan;
}

struct SequenceStep {
    int index;
    MovedFile file;
    std::string oldName;
};

// Renames displayed record i; false when it keeps its name.
static bool RenameOne(PContext* ctx, int i, const SequenceTerms& terms, const std::string& base,
                      int* counter, RenameJournal* journal, std::vector<SequenceStep>* steps)
{
    DBRecord& r = ctx->Display()[i];
    const char* name = TextField(r, PDBFfile);
    if (!name)
        return false;
    if (!bareFileName(name)) {
        BadName(name);
        return false;
    }
    const std::string oldName = name;
    const std::string newName = NextFreeName(terms, base, counter);
    if (newName.empty())
        return false;
    const std::string from = JoinPath(terms.folder, oldName);
    const std::string to = JoinPath(terms.folder, newName);
    if (!journal->List(from, to) || !imgRenameBytes(from, to))
        return false;
    steps->push_back({i, {from, to}, oldName});
    if (LiveImager()) {
        if (PImageRing* entry = LiveImager()->MatchImage(r)) {
            LiveImager()->Advance(entry);
            LiveImager()->CloseImage(false);
        }
    }
    SetFileName(&r, newName);
    return true;
}

// The catalog refused the change: every file and displayed record goes
// back to its old name, and the shadow catalog forgets the new names.
// false when a file stays under its new name.
static bool UndoSequence(PContext* ctx, const std::vector<SequenceStep>& steps)
{
    bool all = true;
    DBRecordList& shown = ctx->Display();
    DBRecordList shadows(shown.GetFieldInfo(), 0);
    for (size_t k = steps.size(); k-- > 0;) {
        const SequenceStep& s = steps[k];
        if (!imgRenameBytes(s.file.to, s.file.from)) {
            all = false;
            continue;
        }
        if (!ctx->GetDBOrig(s.index))
            shadows.NewRecord() = shown[s.index];
        SetFileName(&shown[s.index], s.oldName);
    }
    ctx->DeleteShadowList(shadows);
    return all;
}

static int RenameWithBase(PContext* ctx, const SequenceTerms& terms, const std::string& base)
{
    const int n = ctx->Display().GetSize();
    ABitMap renamed((uint32_t)n, false);
    std::vector<SequenceStep> steps;
    RenameJournal journal;
    if (!journal.Begin(ctx))
        return 0;
    int counter = 0;
    if (journal.List(PlanSequence(ctx, terms, base))) {
        for (int i = 0; ctx->NextSelected(&i); i++)
            if (RenameOne(ctx, i, terms, base, &counter, &journal, &steps))
                renamed.Set((uint32_t)i);
    }
    if (steps.empty()) {
        journal.Finish(ctx);
        return 0;
    }
    const int count = ctx->RecordChange("Rename", &renamed, nullptr);
    if (count < 0) {
        dmessage(DMCdata, "Database update error in renameFiles", __FILE__, __LINE__);
        if (UndoSequence(ctx, steps))
            journal.Finish(ctx);
        gMain->BrowserRedraw();
        return -1;
    }
    gMain->SetUndoable(false);
    journal.Finish(ctx); // as for one file: the catalog follows the disk at once
    gMain->SortRecords();
    gMain->ShowChange(SHOW_VIEWER | SHOW_INFO_FIELDS);
    if (count > 0)
        gMain->EchoAction("Renamed", count);
    else
        gMain->NoChange();
    return (int)steps.size();
}

static void RenameSequence(PContext* ctx)
{
    SequenceTerms terms;
    if (!ReadTerms(ctx, &terms))
        return;
    const std::string base = AskBase(terms);
    if (!base.empty() && BaseUsable(base))
        RenameWithBase(ctx, terms, base);
}

int renameSequenceAs(const std::string& base)
{
    PContext* ctx = gMain->catalog();
    SequenceTerms terms;
    if (base.empty() || !ReadTerms(ctx, &terms) || !BaseUsable(base))
        return 0;
    return RenameWithBase(ctx, terms, base);
}

// ------------------------------------------------------------ the command

void renameFiles()
{
    PContext* ctx = gMain->catalog();
    if (std::strcmp(ctx->GetSource(), "*DB") == 0 && ctx->ReadOnly()) {
        dmessage(DMCinput, "Cannot rename image(s) in read-only catalog", __FILE__, __LINE__);
        return;
    }
    // A catalogued file renamed from a folder would leave its record
    // naming a file that is gone.
    if (gMain->RefuseChange())
        return;
    // Only the file check's own answer may stop the command, not one left
    // by an earlier dialog.
    gConfirmResponse = 1;
    checkRecords(false, ctx);
    if (cancelResponse())
        return;
    if (DBRecord* one = loneRecord(ctx)) {
        renameFile(one);
        return;
    }
    if (ctx->TotalSelected() > 1)
        RenameSequence(ctx);
}

// Folder tree and folder loading: image files of a folder tested or turned
// into displayed records, and the folder page's model.
#include "bv_select.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "dmessage.h"
#include "imgreader.h"
#include "pcontextstate.h"
#include "pfileid.h"
#include "picache.h"

FolderOpenFunc folderOpenDir = opendir;

// Whether a registered reader claims the file's suffix.
static bool claimed_suffix(const std::string& path)
{
    const char* suffix = PgetSuffix(path.c_str());
    const IRInterface* cand[PIR_MAXREADERS + 1];
    return suffix && PtargetReader(cand, suffix) > 0;
}

// A reader on a regular file (links followed) of a storable path; null
// otherwise, with the reason in why when it is set. A FIFO or device would
// block or never end a read.
static _ImgReader* open_regular(const std::string& path, std::string* why)
{
    struct stat st;
    const char* refusal = nullptr;
    if (path.empty())
        refusal = "no file name";
    else if (path.size() > SEL_PATHMAX)
        refusal = "path too long to be kept";
    else if (stat(path.c_str(), &st) != 0)
        refusal = strerror(errno);
    else if (!S_ISREG(st.st_mode))
        refusal = "not a regular file";
    if (refusal) {
        if (why)
            *why = refusal;
        return nullptr;
    }
    char reason[IR_ERRLEN + 32];
    _ImgReader* ir = PopenImageWhy(path.c_str(), nullptr, reason, sizeof reason);
    if (!ir && why)
        *why = reason;
    return ir;
}

// grokImageRecord, or grokImageRecordLight for a null list; why as above.
static bool grok_file(const std::string& path, DBRecordList* list, std::string* why)
{
    _ImgReader* ir = open_regular(path, why);
    if (!ir)
        return false;
    if (list)
        PgrokImage(&list->NewRecord(), ir);
    ir->ri->close(ir);
    return true;
}

bool grokImageRecordLight(const std::string& path)
{
    return grok_file(path, nullptr, nullptr);
}

bool grokImageRecord(const std::string& path, DBRecordList* list)
{
    return list && grok_file(path, list, nullptr);
}

static std::string join_path(const std::string& folder, const char* name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

static bool is_folder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Text from a file name or a file's own bytes as part of one log line: a
// control character (a newline could make a second line that looks like
// another message) shows as '?'.
static std::string one_line(std::string text)
{
    for (char& c : text)
        if ((unsigned char)c < 0x20 || c == 0x7f)
            c = '?';
    return text;
}

// One entry of the listing: counted as added, skipped or not at all; when
// loading, a skipped file is named in the log with the reason. Returns true
// when a stop-at-first scan is done.
static bool scan_entry(const std::string& path, DBRecordList* list, FolderScan* scan)
{
    if (!claimed_suffix(path) || is_folder(path))
        return false;
    std::string why;
    if (!grok_file(path, list, list ? &why : nullptr)) {
        scan->skipped++;
        if (list)
            dmessagef(DMCinfo, __FILE__, __LINE__, "Skipped '%s': %s", one_line(path).c_str(),
                      one_line(why).c_str());
        return false;
    }
    scan->added++;
    return !list;
}

FolderScan ScanFolder(const std::string& folder, DBRecordList* list)
{
    FolderScan scan;
    if (folder.empty() || folder.size() > SEL_PATHMAX) {
        scan.error = folder.empty() ? ENOENT : ENAMETOOLONG;
        return scan;
    }
    DIR* dir = folderOpenDir(folder.c_str());
    if (!dir) {
        scan.error = errno ? errno : EIO;
        return scan;
    }
    while (const dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        if (scan_entry(join_path(folder, e->d_name), list, &scan))
            break;
    }
    closedir(dir);
    return scan;
}

bool FolderHasImgs(const std::string& folder)
{
    FolderScan scan = ScanFolder(folder, nullptr);
    return scan.error == 0 && scan.added > 0;
}

int loadFolder(const std::string& folder, DBRecordList* list)
{
    FolderScan scan = ScanFolder(folder, list);
    return scan.error ? -1 : scan.added;
}

// ---- FolderTree ----------------------------------------------------------

FolderTree::FolderTree() {}

FolderTree::~FolderTree()
{
    dir = nullptr;
}

TreeControlOps* FolderTree::dir_tree()
{
    return dir ? dir->Tree() : nullptr;
}

const TreeControlOps* FolderTree::dir_tree() const
{
    return dir ? dir->Tree() : nullptr;
}

void FolderTree::folder_deselect()
{
    if (TreeControlOps* tree = dir_tree())
        tree->UnselectAll();
}

void FolderTree::mark_folder(const wxTreeItemId& item, bool bold)
{
    if (TreeControlOps* tree = dir_tree())
        tree->SetItemBold(item, bold);
}

std::string FolderTree::full_folder_path(const wxTreeItemId& item) const
{
    return dir && item.IsOk() ? dir->ItemPath(item) : std::string();
}

bool FolderTree::folder_has_imgs(const wxTreeItemId& item)
{
    if (!item.IsOk() || !dir)
        return false;
    const bool found = FolderHasImgs(full_folder_path(item));
    mark_folder(item, found);
    return found;
}

static void report_scan(const std::string& folder, const FolderScan& scan, int shown)
{
    if (scan.error)
        dmessagef(DMCsystem, __FILE__, __LINE__, "Cannot read folder '%s' (%s)", folder.c_str(),
                  strerror(scan.error));
    if (scan.added > 0)
        dmessagef(DMCinfo, __FILE__, __LINE__, "Loaded folder '%s' (%d images)", folder.c_str(),
                  shown);
    if (scan.skipped > 0)
        dmessagef(DMCinfo, __FILE__, __LINE__, "Skipped %d unreadable image files", scan.skipped);
    // An empty grid over image files would otherwise say nothing of them,
    // and the status line would keep what another folder left there.
    if (scan.added == 0 && scan.skipped > 0)
        dmessagef(DMCwarning, nullptr, 0,
                  "All %d image %s left out (reasons in Window > Log): '%s'", scan.skipped,
                  scan.skipped == 1 ? "file" : "files", folder.c_str());
}

int FolderTree::load_folder(const std::string& path)
{
    if (!dir || !gSelectorController)
        return -1;
    std::string folder = dir->GetPath();
    if (!path.empty() && path != folder) {
        folder = path;
        dir->SetPath(folder);
    }
    if (folder.size() > SEL_PATHMAX) {
        // The source name would have to be cut, and could then name
        // another folder: refused before the display changes.
        FolderScan refused;
        refused.error = ENAMETOOLONG;
        report_scan(folder, refused, 0);
        return -1;
    }
    const TreeControlOps* tree = dir_tree();
    const wxTreeItemId noted = tree ? tree->GetSelection() : wxTreeItemId();
    gContext.timeline_deselect();
    gSelectorController->LoadingRecords(nullptr);
    PContextState& state = gSelectorController->State();
    FolderScan scan = ScanFolder(folder, &state.Display());
    const int n = scan.error ? -1 : scan.added;
    state.SetSource(folder.c_str());
    state.SetAlbumShown(nullptr);
    gSelectorController->LoadedRecords(n);
    report_scan(folder, scan, state.Display().GetSize());
    if (n > 0 && noted.IsOk())
        mark_folder(noted, true);
    return n;
}

/*
 * Turns the bytes of a drop into paths and carries out what each path asks for. UriListPaths
 * splits and decodes the list; dropFiles walks the paths, and dropFile acts on what
 * ClassifyDroppedPath finds on disk. Images share one running count: the first one opened starts a
 * record set, which FinishExternal closes before a path that may replace it or after the last
 * path. dropFiles checks gSelectorController, while AddImage and FinishExternal rely on it being
 * set.
 */
#include "dropfiles.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bv_select.h"
#include "dmessage.h"
#include "guiops.h"
#include "imgreader.h"
#include "main.h"
#include "pcontextstate.h"
#include "picache.h"
#include "pmainw.h"
#include "preference.h"

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The escapes decoded; false when one is malformed or names a zero byte.
bool Unescape(const std::string& in, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] != '%') {
            out->push_back(in[i]);
            continue;
        }
        // An escape needs two digits after the percent sign, so "%4" at the end gives hi -1 and
        // in[i + 2] is not read. "%41" gives 4 * 16 + 1 = 65.
        const int hi = i + 2 < in.size() ? HexValue(in[i + 1]) : -1;
        const int lo = hi >= 0 ? HexValue(in[i + 2]) : -1;
        // A zero byte would end the path early in stat and other C calls, which would then see
        // another name.
        if (lo < 0 || (hi == 0 && lo == 0))
            return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

// The path of one URI line; empty when it is not a local file.
std::string LinePath(const std::string& line)
{
    static const char scheme[] = "file://";
    const size_t n = sizeof scheme - 1;
    if (line.size() <= n || strncasecmp(line.c_str(), scheme, n) != 0)
        return std::string();
    std::string rest = line.substr(n);
    // Nine characters go, so the slash after localhost stays as the start of the path. Any other
    // host leaves no leading slash and is refused below.
    if (strncasecmp(rest.c_str(), "localhost/", 10) == 0)
        rest.erase(0, 9);
    std::string path;
    if (rest.empty() || rest[0] != '/' || !Unescape(rest, &path))
        return std::string();
    return path;
}

bool HasExtension(const std::string& path, const char* ext)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "/a.txt/b" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    return strcasecmp(path.c_str() + dot + 1, ext) == 0;
}

void FinishExternal(int count)
{
    PContextState& state = gSelectorController->State();
    state.SetSource("*EX");
    state.SetAlbumShown("");
    gSelectorController->LoadedRecords(count);
}

bool ShowFolder(const std::string& path)
{
    // Copies the terminating zero too, up to 1024 bytes, so longer paths must have been refused
    // before this call.
    memcpy(gRecentDirectory, path.c_str(), path.size() + 1);
    gContext.folder_tab().load_folder(path);
    return true;
}

// A new external record from the image file; false when no reader opens it.
bool AddImage(const std::string& path, int* count)
{
    _ImgReader* ir = PopenImageF(path.c_str(), 1, nullptr);
    if (!ir)
        return false;
    // Reached only once a reader has opened the file, so a drop in which no image opens leaves the
    // shown records alone.
    if (*count == 0)
        gSelectorController->LoadingRecords(nullptr);
    (*count)++;
    PgrokImage(&gSelectorController->State().Display().NewRecord(), ir);
    ir->ri->close(ir);
    return true;
}

} // namespace

std::vector<std::string> UriListPaths(const char* bytes, size_t size)
{
    std::vector<std::string> paths;
    if (!bytes)
        return paths;
    size_t start = 0;
    while (start < size) {
        size_t end = start;
        while (end < size && bytes[end] != '\n' && bytes[end] != '\0')
            end++;
        std::string line(bytes + start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] != '#') {
            const std::string path = LinePath(line);
            if (!path.empty())
                paths.push_back(path);
        }
        // A zero byte ends the whole list, even when size counts bytes after it.
        if (end < size && bytes[end] == '\0')
            break;
        start = end + 1;
    }
    return paths;
}

DropPathKind ClassifyDroppedPath(const std::string& path)
{
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return DROP_SKIPPED;
    // Tested before the extensions, so a folder named "a.txt" is still a folder.
    if (S_ISDIR(st.st_mode))
        return path.size() > DROP_FOLDER_MAX ? DROP_FOLDER_TOO_LONG : DROP_FOLDER;
    if (!S_ISREG(st.st_mode) || access(path.c_str(), R_OK) != 0)
        return DROP_SKIPPED;
    if (HasExtension(path, "qvc"))
        return DROP_CATALOG;
    if (HasExtension(path, "txt"))
        return DROP_RECORDS;
    return DROP_IMAGE;
}

bool DropTakesWhole(DropPathKind kind)
{
    return kind == DROP_FOLDER || kind == DROP_FOLDER_TOO_LONG || kind == DROP_CATALOG ||
           kind == DROP_RECORDS;
}

bool dropFile(const std::string& path, int* count)
{
    switch (ClassifyDroppedPath(path)) {
    case DROP_FOLDER:
        return ShowFolder(path);
    case DROP_FOLDER_TOO_LONG:
        // Cut, the path could name another folder.
        dmessagef(DMCinput, __FILE__, __LINE__, "Folder path longer than %d bytes",
                  DROP_FOLDER_MAX);
        return true;
    case DROP_CATALOG:
        // When MaySwitchTo refuses, the catalog is not opened and the next path gets its turn.
        return gMain && gMain->MaySwitchTo(path.c_str()) && openCatalog(path.c_str());
    case DROP_RECORDS:
        return gExchange && gExchange->importRecords(path.c_str());
    case DROP_IMAGE:
        // The answer is false even for an image that was added, so the loop in dropFiles goes on;
        // only count tells that it was.
        AddImage(path, count);
        return false;
    case DROP_SKIPPED:
        break;
    }
    return false;
}

bool dropFiles(const std::vector<std::string>& paths, bool ownDrag)
{
    if (ownDrag || !gSelectorController)
        return !ownDrag;
    int count = 0;
    for (const std::string& path : paths) {
        // For two images and then a folder, count is 2 here: the images are finished as a set and
        // count returns to 0, so the call after the loop is skipped. If a catalog then fails to
        // open, a later image starts a new set.
        if (count > 0 && DropTakesWhole(ClassifyDroppedPath(path))) {
            FinishExternal(count);
            count = 0;
        }
        if (dropFile(path, &count))
            break;
    }
    if (count > 0)
        FinishExternal(count);
    return true;
}

/*
 * Builds the clipboard texts for the selected records and decides what delete may touch, without
 * opening a window. The text builders and BuildDeleteMarks walk the selection through ForSelected,
 * so they agree on display order. File access for the marks goes through a replaceable FileProbe,
 * while DeletablePath looks at the file system itself.
 */
#include "cliptext.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <wx/string.h>
#include <sstream>

#include "captionvalues.h"
#include "pfileid.h"
#include "quorvex.h"

namespace {

enum { PATH_ROOM = 4096 };

// Display indexes of the selected records, in display order.
template <class F> void ForSelected(const PContextState& state, F f)
{
    const int n = state.Display().GetSize();
    // NextSelected moves i to a selected index at or after it, so the increment steps past the
    // record just handled; the bound keeps i inside the display.
    for (int i = 0; state.NextSelected(&i) && i < n; ++i)
        f(i, state.Display()[i]);
}

// access follows symbolic links, so a link whose target is gone counts as not existing and
// BuildDeleteMarks does not mark it.
class RealFiles : public FileProbe {
public:
    bool Exists(const char* path) override { return access(path, F_OK) == 0; }
    bool Writable(const char* path) override { return access(path, W_OK) == 0; }
};

// Not owned: whoever installs a probe must keep it alive until another one or null is installed.
FileProbe* installedProbe = nullptr;

} // namespace

FileProbe& SystemFiles()
{
    static RealFiles files;
    return installedProbe ? *installedProbe : files;
}

void UseFileProbe(FileProbe* probe)
{
    installedProbe = probe;
}



std::string RecordClipText(const PContextState& state)
{
    const DBFieldInfo* table = state.Display().GetFieldInfo();
    if (!table)
        return "";
    std::ostringstream out;
    table->Write(&out, '\t');
    ForSelected(state, [&out](int, const DBRecord& r) { r.Write(&out, '\t'); });
    return out.str();
}

std::string FileNameClipText(const PContextState& state)
{
    std::string text;
    char path[PATH_ROOM];
    ForSelected(state, [&](int, const DBRecord& r) {
        if (PcurrentFile(path, sizeof path, r))
            text += std::string(path) + "\n";
    });
    return text;
}

std::string PositionClipText(const PContextState& state)
{
    std::string text;
    ForSelected(state, [&text](int, const DBRecord& r) {
        const float lat = PDBgetField(r, PDBFlatitude).GetFloat(0);
        const float lon = PDBgetField(r, PDBFlongitude).GetFloat(0);
        text += FixedNumber(lat, 6) + " " + FixedNumber(lon, 6) + "\n";
    });
    // pop_back on an empty string is undefined, and an empty selection gives one.
    if (!text.empty())
        text.pop_back();
    return text;
}

bool SelectionHasPositions(const PContextState& state)
{
    // all starts true, so any is needed to make an empty selection answer false.
    bool any = false, all = true;
    ForSelected(state, [&](int, const DBRecord& r) {
        any = true;
        all = all && HoldsValue(r, PDBFlatitude) && HoldsValue(r, PDBFlongitude);
    });
    return any && all;
}

bool BuildDeleteMarks(const PContextState& state, const ABitMap* catalogMarks, FileProbe& files,
                      ABitMap* marks)
{
    const int n = state.Display().GetSize();
    marks->NewBitMap(n, false);
    // Both maps are indexed by display position; the double bound allows for a catalog map shorter
    // or longer than the display.
    if (catalogMarks)
        for (int i = 0; i < n && i < static_cast<int>(catalogMarks->Length()); ++i)
            marks->Set(i, catalogMarks->Check(i));
    char path[PATH_ROOM];
    bool formed = true;
    ForSelected(state, [&](int i, const DBRecord& r) {
        // ForSelected cannot be stopped early, so after the first failure the remaining calls do
        // nothing. Records already marked need no probe.
        if (!formed || marks->Check(i))
            return;
        if (!PcurrentFile(path, sizeof path, r)) {
            formed = false;
            return;
        }
        if (files.Exists(path) && !files.Writable(path))
            marks->Set(i, true);
    });
    return formed;
}

std::string DeleteQuestionText(int n, bool readOnly)
{
    if (n == 1)
        return std::string("Permanently delete the ") + (readOnly ? "read-only" : "associated") +
               " image file?";
    return "Permanently delete these " + std::to_string(n) + " image files?";
}

bool DeletablePath(const char* fileValue, const char* path)
{
    // "a.jpg" passes; "sub/a.jpg", "." and ".." are refused, so the value cannot lead to another
    // folder.
    if (!fileValue || !*fileValue || std::strchr(fileValue, '/') ||
        !std::strcmp(fileValue, ".") || !std::strcmp(fileValue, ".."))
        return false;
    // lstat looks at the link and not its target, so a link to a directory is accepted as a link
    // while a directory itself is refused.
    struct stat st;
    if (!path || lstat(path, &st) != 0)
        return false;
    return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
}

bool UsableClipText(const std::string& bytes)
{
    if (bytes.empty() || bytes.find('\0') != std::string::npos)
        return false;
    // The toolkit's conversion gives nothing for invalid UTF-8.
    return !wxString::FromUTF8(bytes.data(), bytes.size()).empty();
}

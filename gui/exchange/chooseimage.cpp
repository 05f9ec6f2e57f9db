/*
 * Asks the user to point at an image file and hands the chosen path back in a caller's buffer.
 * chooseImage takes folder and file name from the record, walks up to a folder that exists, puts
 * the question through asker(), and then converts and copies the answer. Each step after the
 * question can still fail, so the return value, not gConfirmResponse, tells whether the buffer was
 * filled.
 */
#include "chooseimage.h"

#include <sys/stat.h>

#include <cstring>

#include <wx/intl.h>

#include "bv_events.h"
#include "dmessage.h"
#include "guiops.h"
#include "pathbytes.h"
#include "quorvex.h"

namespace {

// stat follows symbolic links, so a link to a folder counts. A failing stat, whatever its cause,
// counts as no folder.
bool IsFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// path without its last level; "/" stays the root's own parent.
std::string ParentFolder(const std::string& path)
{
    std::string p = path;
    // Trailing slashes go first, so "/a/b/" yields "/a" and not "/a/b".
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : p.substr(0, slash);
}

} // namespace

const char* FirstText(const DBRecord* rec, int field)
{
    if (!rec)
        return nullptr;
    const DBField& f = PDBgetField(*rec, static_cast<PDBFieldID>(field));
    // A field of another type is treated like an unset one, so GetString is reached only for text.
    if (f.GetNV() <= 0 || f.GetDT() != DBDTstring)
        return nullptr;
    return f.GetString(0);
}

std::string NearestExistingFolder(const std::string& location)
{
    std::string folder = location;
    while (!folder.empty() && !IsFolder(folder)) {
        const std::string up = ParentFolder(folder);
        // The root is its own parent, and without this test the loop would not end if "/" failed
        // the folder check. With only "/photos" present, "/photos/2001/may" goes through
        // "/photos/2001" and ends at "/photos"; a relative "a/b" shrinks to "a" and then to
        // nothing.
        if (up == folder)
            return std::string();
        folder = up;
    }
    return folder;
}

wxString ChooseImageTitle(const char* file, const char* location)
{
    if (!file)
        return _("Choose image to open");
    const wxString name(file, wxConvLibc);
    // The folder is named only while both texts together stay within 199 bytes; beyond that the
    // title gives the file alone.
    if (location && std::strlen(file) + std::strlen(location) <= 199)
        return wxString::Format(_("Locate image '%s' last seen in '%s'"), name,
                                wxString(location, wxConvLibc));
    return wxString::Format(_("Locate image '%s'"), name);
}

bool CopyPathToBuffer(char* buffer, int size, const std::string& path)
{
    if (!buffer || size <= 0)
        return false;
    // Equal length is refused too, because the terminator needs a byte: a size of 10 takes at most
    // 9 bytes of path.
    if (path.size() >= static_cast<size_t>(size)) {
        dmessagef(DMCwarning, __FILE__, __LINE__, "Chosen path longer than %d bytes", size - 1);
        return false;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

bool chooseImage(char* buffer, int size, const DBRecord* record)
{
    if (!buffer || size <= 0)
        return false;
    const char* location = FirstText(record, PDBFlocation);
    const char* file = FirstText(record, PDBFfile);
    const std::string start = location ? NearestExistingFolder(location) : std::string();
    PathQuestion question;
    question.title = ChooseImageTitle(file, location);
    question.folder = wxString(start.c_str(), wxConvLibc);
    question.name = file ? wxString(file, wxConvLibc) : wxString();
    question.wildcard = "*";
    question.over = ASK_OVER_MAIN_FRAME;
    wxString chosen;
    // Any answer other than OK is stored as Cancel, so readers of gConfirmResponse meet just two
    // values from here.
    gConfirmResponse = asker().AskOpenPath(question, &chosen) == wxID_OK ? wxID_OK : wxID_CANCEL;
    if (gConfirmResponse == wxID_CANCEL) {
        dmessage(DMCtrace, "Choose image cancelled", __FILE__, __LINE__);
        return false;
    }
    if (chosen.empty()) {
        dmessage(DMCwarning, "getNavPath returned NULL", __FILE__, __LINE__);
        return false;
    }
    std::string bytes;
    if (!ChosenPathBytes(chosen, &bytes))
        return false;
    return CopyPathToBuffer(buffer, size, bytes);
}

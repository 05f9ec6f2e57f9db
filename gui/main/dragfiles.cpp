/*
 * Turns a record into a path that a drag can offer, and paths into uri-list text and back.
 * DragFilePath gives an empty string for a record it cannot offer; callers must leave that out,
 * since UriList writes a line for whatever it is given.
 */
#include "dragfiles.h"

#include <sys/stat.h>

#include "dbase.h"
#include "dropfiles.h"

namespace {

std::string FieldText(const DBRecord& record, int i)
{
    const DBField* f = record.GetField(i);
    if (!f || f->GetDT() != DBDTstring || f->GetNV() < 1 || !f->GetString(0))
        return std::string();
    return f->GetString(0);
}

bool PlainUriByte(unsigned char c)
{
    // The slash stays plain to keep folders apart; the percent sign does not, so it becomes %25
    // and decoding stays unambiguous.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
}

} // namespace

std::string DragFilePath(const DBRecord& record)
{
    const std::string folder = FieldText(record, 1);
    const std::string file = FieldText(record, 0);
    if (folder.empty() || file.empty() || folder[0] != '/')
        return std::string();
    std::string path = folder;
    if (path.back() != '/')
        path += '/';
    path += file;
    struct stat st;
    // stat follows links, so a link to a regular file is offered.
    if (path.size() > DRAG_PATH_MAX || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    return path;
}

std::string UriList(const std::vector<std::string>& paths)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const std::string& path : paths) {
        out += "file://";
        // Unsigned, so that bytes above 127 give no negative index: 0xC3 takes kHex[12] and
        // kHex[3].
        for (unsigned char c : path) {
            if (PlainUriByte(c)) {
                out += char(c);
            } else {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        }
        out += "\r\n";
    }
    return out;
}

std::vector<std::string> PathsOfUriList(const std::string& list)
{
    return UriListPaths(list.data(), list.size());
}

#include "dragfiles.h"

#include <sys/stat.h>

#include "dbase.h"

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
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
}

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
    std::vector<std::string> paths;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos)
            end = list.size();
        std::string line = list.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 7, "file://") != 0)
            continue;
        std::string path;
        for (size_t k = 7; k < line.size(); ++k) {
            const int hi = k + 2 < line.size() ? HexValue(line[k + 1]) : -1;
            const int lo = k + 2 < line.size() ? HexValue(line[k + 2]) : -1;
            if (line[k] == '%' && hi >= 0 && lo >= 0) {
                path += char(hi * 16 + lo);
                k += 2;
            } else {
                path += line[k];
            }
        }
        paths.push_back(path);
    }
    return paths;
}

#include "pathbytes.h"

#include <sys/stat.h>

#include "dmessage.h"

namespace {

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool FileOrFolderExists(const std::string& path)
{
    if (Exists(path))
        return true;
    const size_t slash = path.rfind('/');
    return slash != std::string::npos && Exists(slash ? path.substr(0, slash) : "/");
}

// One byte per character, as the toolkit's last fallback decoded them;
// false when a character does not fit a byte.
bool SingleBytes(const wxString& text, std::string* bytes)
{
    bytes->clear();
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUint32 c = static_cast<wxUint32>(*it);
        if (c == 0 || c > 0xFF)
            return false;
        bytes->push_back(static_cast<char>(c));
    }
    return true;
}

// The bytes the toolkit's file-name conversion gives back: once the
// toolkit runs, it decodes bytes that are not UTF-8 to private-use
// characters, and only its own conversion turns them back.
std::string FileNameBytes(const wxString& path)
{
    const wxScopedCharBuffer native = path.mb_str(*wxConvFileName);
    return native.data() ? std::string(native.data(), native.length()) : std::string();
}

} // namespace

bool ChosenPathBytes(const wxString& path, std::string* bytes)
{
    const wxScopedCharBuffer utf8 = path.utf8_str();
    if (path.empty() || !utf8.data() || utf8.length() == 0) {
        dmessage(DMCinput, "Cannot use the chosen file name", __FILE__, __LINE__);
        return false;
    }
    const std::string asUtf8(utf8.data(), utf8.length());
    const std::string native = FileNameBytes(path);
    if (!native.empty() && native != asUtf8 && !FileOrFolderExists(asUtf8) &&
        FileOrFolderExists(native)) {
        *bytes = native;
        return true;
    }
    std::string single;
    if (!FileOrFolderExists(asUtf8) && SingleBytes(path, &single) && single != asUtf8 &&
        FileOrFolderExists(single)) {
        *bytes = single;
        return true;
    }
    *bytes = asUtf8;
    return true;
}

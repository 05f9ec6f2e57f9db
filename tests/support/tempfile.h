// Temporary files and folders for tests, removed when the object goes out
// of scope, so a failed assertion does not leave them behind.
#ifndef BV_TESTS_SUPPORT_TEMPFILE_H
#define BV_TESTS_SUPPORT_TEMPFILE_H

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bvtest {

inline std::string TempRoot()
{
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// Removes path and, for a folder, everything under it; symbolic links are
// removed, never followed.
inline void RemoveTree(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                if (name != "." && name != "..")
                    RemoveTree(path + "/" + name);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// Files under dir whose names say they are temporary or half written
// (".part", ".swp", ".tmp", "swap", ".lock", ".jnl", "~"), added to found;
// symbolic links are not followed.
inline void LeftoverFiles(const std::string& dir, std::vector<std::string>* found)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    static const char* const marks[] = {".part", ".swp", ".tmp", "swap", ".lock", ".jnl", "~"};
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            LeftoverFiles(path, found);
            continue;
        }
        for (const char* mark : marks)
            if (name.find(mark) != std::string::npos) {
                found->push_back(path);
                break;
            }
    }
    closedir(d);
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    return !out.fail();
}

// An empty file made with mkstemps; suffix such as ".tif" may be empty.
class TempFile {
public:
    explicit TempFile(const std::string& suffix = "")
    {
        std::string pattern = TempRoot() + "/bvtestXXXXXX" + suffix;
        char* buf = &pattern[0];
        int fd = mkstemps(buf, static_cast<int>(suffix.size()));
        if (fd >= 0) {
            close(fd);
            path_ = pattern;
        }
    }
    // Holding bytes; the path is empty when they could not be written.
    TempFile(const std::string& suffix, const std::string& bytes) : TempFile(suffix)
    {
        if (!path_.empty() && !Write(bytes)) {
            Remove();
            path_.clear();
        }
    }
    ~TempFile() { Remove(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Empty when the file could not be made.
    const std::string& path() const { return path_; }
    const char* c_str() const { return path_.c_str(); }
    std::string Read() const { return ReadFile(path_); }
    bool Write(const std::string& bytes) const { return WriteFile(path_, bytes); }
    void Remove() const
    {
        if (!path_.empty())
            unlink(path_.c_str());
    }

private:
    std::string path_;
};

// A fresh folder made with mkdtemp, removed with its contents.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = TempRoot() + "/bvtestXXXXXX";
        if (mkdtemp(&pattern[0]))
            path_ = pattern;
    }
    ~TempDir()
    {
        if (!path_.empty())
            RemoveTree(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Empty when the folder could not be made.
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace bvtest

#endif

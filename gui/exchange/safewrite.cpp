#include "safewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bvcompat.h"

namespace {

std::string tempPattern(const std::string& dest)
{
    const size_t slash = dest.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : dest.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? dest : dest.substr(slash + 1);
    return dir + "/." + leaf.substr(0, 100) + ".XXXXXX";
}

bool copyBytes(int from, int to)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = read(from, buffer.data(), buffer.size());
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(to, buffer.data() + done, size_t(n - done));
            if (w < 0 && errno != EINTR)
                return false;
            done += w > 0 ? w : 0;
        }
    }
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace

std::string systemReason(int err)
{
    return err ? std::string(" (") + std::strerror(err) + ")" : std::string();
}

bool writeThroughTemp(const std::string& dest, const std::function<bool(const char*)>& write)
{
    std::string temp = tempPattern(dest);
    errno = 0;
    const int fd = mkstemp(&temp[0]);
    if (fd < 0)
        return false;
    fchmod(fd, bv_created_file_mode());
    close(fd);
    errno = 0;
    if (!write(temp.c_str()) || rename(temp.c_str(), dest.c_str()) != 0) {
        const int err = errno;
        unlink(temp.c_str());
        errno = err;
        return false;
    }
    return true;
}

bool copyThroughTemp(const std::string& src, const std::string& dest)
{
    if (sameFile(src, dest))
        return false;
    const int from = open(src.c_str(), O_RDONLY | O_NONBLOCK);
    struct stat st;
    if (from < 0)
        return false;
    if (fstat(from, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(from);
        return false;
    }
    const bool ok = writeThroughTemp(dest, [&](const char* temp) {
        const int to = open(temp, O_WRONLY | O_TRUNC);
        if (to < 0)
            return false;
        const bool copied = copyBytes(from, to);
        const int err = errno;
        const bool closed = close(to) == 0;
        if (!copied)
            errno = err;
        return closed && copied;
    });
    const int err = errno;
    close(from);
    errno = ok ? 0 : err;
    return ok;
}

bool pathExists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void ProtectedFiles::Add(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        files.insert({st.st_dev, st.st_ino});
}

bool ProtectedFiles::Holds(const std::string& path) const
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && files.count({st.st_dev, st.st_ino}) > 0;
}

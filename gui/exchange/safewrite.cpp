/*
 * Writes a file through a hidden temporary beside it, which is renamed over the destination once
 * the caller's writer succeeds and is unlinked otherwise. writeThroughTemp is the core, and
 * copyThroughTemp runs a byte copy through it. The temporary's name carries the writer's process
 * id, by which removeDeadTemps finds what dead processes left behind. Failure reasons travel in
 * errno, so cleanup steps must not overwrite it.
 */
#include "safewrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "bvcompat.h"

namespace {

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
std::string folderOf(const std::string& dest)
{
    const size_t slash = dest.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : dest.substr(0, slash);
}

std::string tempPattern(const std::string& dest)
{
    const size_t slash = dest.rfind('/');
    const std::string leaf = slash == std::string::npos ? dest : dest.substr(slash + 1);
    // The leaf is cut to 100 bytes to leave room for the rest within the file name limit. mkstemp
    // requires the six X at the end.
    return folderOf(dest) + "/." + leaf.substr(0, 100) + SAFEWRITE_TEMP_MARK +
           std::to_string(getpid()) + ".XXXXXX";
}

// The writer of a temporary file that died before it finished, or 0: a
// regular file of ours named by tempPattern whose process is gone. A
// process that lives (of any user) or a name of another shape is never
// taken for one.
pid_t deadWriter(const std::string& folder, const std::string& name)
{
    // The last seven characters are the dot and the six that mkstemp filled in, so the dot sits at
    // size - 7.
    const size_t random = name.size() < 8 ? std::string::npos : name.size() - 7;
    if (name[0] != '.' || random == std::string::npos || name[random] != '.')
        return 0;
    const size_t mark = name.rfind(SAFEWRITE_TEMP_MARK, random);
    const size_t digits = mark + std::strlen(SAFEWRITE_TEMP_MARK);
    // Before the mark there must be the dot and at least one character, after it one to nine
    // digits, which cannot overflow a pid_t.
    if (mark == std::string::npos || mark < 2 || digits >= random || random - digits > 9 ||
        name.find_first_not_of("0123456789", digits) != random)
        return 0;
    const pid_t pid = (pid_t)std::strtol(name.c_str() + digits, nullptr, 10);
    struct stat st;
    // Signal 0 sends nothing and just probes. Only ESRCH means the process is gone; EPERM means it
    // lives under another user.
    if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH ||
        lstat((folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid())
        return 0;
    return pid;
}

// Once a run for each folder written into: a scan of a large folder for
// every file would cost more than the writes.
bool firstVisit(const std::string& folder)
{
    static std::mutex lock;
    static std::set<std::string> seen;
    std::lock_guard<std::mutex> hold(lock);
    return seen.insert(folder).second;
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
        // write may take less than asked: after 40000 of 65536 bytes the loop goes on with the
        // remaining 25536. An interrupted write counts as 0 and is repeated.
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

int removeDeadTemps(const std::string& folder)
{
    DIR* d = opendir(folder.c_str());
    if (!d)
        return 0;
    // Names are gathered first and removed after closedir, so the folder does not change while it
    // is being read.
    std::vector<std::string> dead;
    while (const dirent* e = readdir(d))
        if (deadWriter(folder, e->d_name))
            dead.push_back(e->d_name);
    closedir(d);
    int removed = 0;
    for (const std::string& name : dead)
        removed += unlink((folder + "/" + name).c_str()) == 0;
    return removed;
}

std::string makeTempBeside(const std::string& dest)
{
    const int saved = errno;
    if (firstVisit(folderOf(dest)))
        removeDeadTemps(folderOf(dest));
    errno = saved;
    std::string temp = tempPattern(dest);
    errno = 0;
    const int fd = mkstemp(&temp[0]);
    if (fd < 0)
        return std::string();
    // mkstemp creates the file readable by its owner alone; this gives it the mode of an ordinary
    // new file.
    fchmod(fd, bv_created_file_mode());
    close(fd);
    return temp;
}

bool writeThroughTemp(const std::string& dest, const std::function<bool(const char*)>& write)
{
    const std::string temp = makeTempBeside(dest);
    if (temp.empty())
        return false;
    // Cleared so that a writer failing without a system error does not report an older, unrelated
    // one.
    errno = 0;
    // Both names are in one folder and so on one file system, where rename replaces the
    // destination in a single step.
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
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; fstat then rejects it.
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
        // close may have changed errno, so the copy's own reason is put back. When only close
        // failed, its reason stands.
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
    // lstat does not follow links, so a dangling symbolic link also counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

void ProtectedFiles::Add(const std::string& path)
{
    struct stat st;
    // Keyed by device and inode, so Holds also recognises the file through another link. A path
    // that stat cannot reach adds nothing.
    if (stat(path.c_str(), &st) == 0)
        files.insert({st.st_dev, st.st_ino});
}

bool ProtectedFiles::Holds(const std::string& path) const
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && files.count({st.st_dev, st.st_ino}) > 0;
}

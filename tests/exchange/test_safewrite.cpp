// Files the exchange layer writes through a temporary one: an exported or
// album picture, a web page and a copied file each end with the mode a
// file created in the plain way gets under the umask, so that others (a
// web server) read what the umask lets them, never the temporary file's
// private 0600.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/dispimg_util.h"
#include "safewrite.h"
#include "support/tempfile.h"

namespace {

// The process's umask for one scope.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : saved(umask(mask)) {}
    ~UmaskScope() { umask(saved); }

private:
    mode_t saved;
};

// The permission bits in octal, as ls -l would count them; "none" when
// the file is missing.
std::string ModeOf(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return "none";
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(st.st_mode & 07777));
    return text;
}

bool WritePage(const char* path)
{
    FILE* f = std::fopen(path, "wb");
    return f && std::fputs("<html></html>\n", f) >= 0 && std::fclose(f) == 0;
}

bool WriteJpeg(const char* path)
{
    _ImgStruct im = dispt::MakeImage<uint8_t>(32, 24, &ICS_sRGB,
                                              [](int x, int y, int c) { return x * 7 + y * 3 + c; });
    const bool ok = dispt::WritePicture(IWInterfaceJPEG, path, im, 90);
    PfreeImage(&im);
    return ok;
}

TEST(SafeWrite, WrittenAndCopiedFilesTakeTheModeOfTheUmask)
{
    const struct {
        mode_t mask;
        const char* mode;
    } kMasks[] = {
        {022, "0644"},
        {027, "0640"},
        {002, "0664"},
        {077, "0600"},
    };
    const struct {
        const char* what;
        std::function<bool(const std::string& dest)> make;
    } kWriters[] = {
        {"web page", [](const std::string& dest) { return writeThroughTemp(dest, WritePage); }},
        {"picture", [](const std::string& dest) { return writeThroughTemp(dest, WriteJpeg); }},
    };
    bvtest::TempDir dir;
    const std::string source = dir.File("source.jpg");
    ASSERT_TRUE(WriteJpeg(source.c_str()));
    ASSERT_EQ(chmod(source.c_str(), 0600), 0) << "a copy takes no mode from its source";
    for (const auto& m : kMasks) {
        UmaskScope scope(m.mask);
        char tag[8];
        std::snprintf(tag, sizeof tag, "%04o", unsigned(m.mask));
        for (const auto& w : kWriters) {
            const std::string dest = dir.File(std::string(tag) + " " + w.what);
            ASSERT_TRUE(w.make(dest)) << w.what;
            EXPECT_EQ(ModeOf(dest), m.mode) << w.what << " under umask " << tag;
        }
        const std::string copy = dir.File(std::string(tag) + " copy.jpg");
        ASSERT_TRUE(copyThroughTemp(source, copy));
        EXPECT_EQ(ModeOf(copy), m.mode) << "copy under umask " << tag;
    }
}

// The names in a folder, sorted, each temporary file's six random
// characters as "?".
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    while (const dirent* e = d ? readdir(d) : nullptr) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        if (name.find(SAFEWRITE_TEMP_MARK) != std::string::npos && name.size() > 7)
            name.replace(name.size() - 6, 6, "?");
        names.push_back(name);
    }
    if (d)
        closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// A pid that was a process and is gone (reaped).
pid_t DeadPid()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

std::string TempName(const std::string& leaf, pid_t pid, const char* random = "Ab3xQ9")
{
    return "." + leaf + SAFEWRITE_TEMP_MARK + std::to_string(pid) + "." + random;
}

// What a writer killed midway left (a temporary file of its shape, its
// process gone) goes the first time a run writes into that folder; what
// a living writer is writing, a file of another shape, or not a plain file
// of ours, stays: it is not ours to remove.
TEST(SafeWrite, TemporariesOfDeadWritersGoAtTheNextWriteIntoTheirFolder)
{
    bvtest::TempDir dir;
    const pid_t dead = DeadPid();
    const struct {
        std::string name;
        int kind; // 0 file, 1 folder, 2 link, 3 another user's file (as root)
        bool removed;
    } cases[] = {
        {TempName("P0068.jpg", dead), 0, true},
        {TempName("album.html", dead, "zzzzzz"), 0, true},
        {TempName("P0069.jpg", getppid()), 0, false},  // its writer lives
        {TempName("P0070.jpg", getpid()), 0, false},   // this run's own
        {".P0068.jpg.YcV9W3", 0, false},               // no writer named
        {TempName("P0071.jpg", dead).substr(1), 0, false},
        {"." + std::string("P0072.jpg") + SAFEWRITE_TEMP_MARK + "12x4.Ab3xQ9", 0, false},
        {TempName("P0073.jpg", dead, "Ab3xQ"), 0, false},
        {TempName("P0074.jpg", dead), 1, false},
        {TempName("P0075.jpg", dead), 2, false},
        {TempName("P0076.jpg", dead), 3, geteuid() != 0},
        {"P0077.jpg", 0, false},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File(c.name);
        if (c.kind == 1)
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        else if (c.kind == 2)
            ASSERT_EQ(symlink(dir.File("P0077.jpg").c_str(), path.c_str()), 0);
        else
            ASSERT_TRUE(bvtest::WriteFile(path, "part of a picture"));
        if (c.kind == 3 && geteuid() == 0) {
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
    }
    ASSERT_TRUE(writeThroughTemp(dir.File("new.html"), WritePage));
    for (const auto& c : cases) {
        struct stat st;
        EXPECT_EQ(lstat(dir.File(c.name).c_str(), &st) != 0, c.removed) << c.name;
    }
    // Another write into the folder in this run does not look again.
    ASSERT_TRUE(bvtest::WriteFile(dir.File(cases[0].name), "part of a picture"));
    ASSERT_TRUE(writeThroughTemp(dir.File("other.html"), WritePage));
    EXPECT_TRUE(bvtest::ReadFile(dir.File(cases[0].name)) == "part of a picture");
}

// A writer killed while it writes leaves its temporary file; the next
// run's first write into the folder removes it.
TEST(SafeWrite, AKilledWritersTemporaryGoesAtTheNextWrite)
{
    bvtest::TempDir dir;
    const pid_t child = fork();
    if (child == 0) {
        writeThroughTemp(dir.File("P0068.jpg"), [](const char* temp) {
            WriteJpeg(temp);
            kill(getpid(), SIGKILL);
            return true;
        });
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string prefix = ".P0068.jpg" + std::string(SAFEWRITE_TEMP_MARK) +
                               std::to_string(child) + ".";
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{prefix + "?"});
    ASSERT_TRUE(writeThroughTemp(dir.File("P0069.jpg"), WriteJpeg));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"P0069.jpg"});
}

} // namespace

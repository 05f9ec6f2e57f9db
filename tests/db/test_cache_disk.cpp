/*
 * Checks cached objects that can move their memory to disk and back. Built fills its memory from
 * pattern() and counts builds and frees, which shows whether a restore read a file or built
 * afresh. The fixture points TMPDIR at a new folder, so that swap files can be inspected and
 * cleared away, and saves the static read speed and out-of-disk flag, which the tests change. A
 * typical test fills an object, ends its use, calls FreeMemory, then gets the object again and
 * compares the bytes with the pattern.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "cache.h"
#include "dmessage.h"
#include "support/msgcapture.h"

namespace {


bool exists(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// The seeds are 3 for built memory, 5 for source files and 9 for handed-over memory, so bytes from
// the wrong origin do not match.
std::vector<char> pattern(unsigned long n, int seed)
{
    std::vector<char> v(n);
    for (unsigned long i = 0; i < n; i++)
        v[i] = (char)(i * 7 + (unsigned long)seed);
    return v;
}

// Builds its memory from a pattern, counting the builds.
class Built : public DiskCacheObject {
public:
    explicit Built(unsigned long n) : n(n) {}
    // Free must run here, while the override of FreeOriginal still applies; from the base
    // destructor a virtual call no longer reaches Built.
    ~Built() override { Free(); }
    bool NewOriginal() override
    {
        // CacheMalloc can purge other objects to make room, and its memory suits the std::free in
        // FreeOriginal.
        char* m = static_cast<char*>(CacheMalloc(n, __FILE__, __LINE__));
        if (!m)
            return false;
        std::vector<char> p = pattern(n, 3);
        std::memcpy(m, p.data(), n);
        SetObjSize(n);
        SetObjMemory(m);
        ++builds;
        return true;
    }
    void FreeOriginal() override
    {
        std::free(Memory());
        ++originals_freed;
    }
    // Replaces what a load has recorded, so it must be called after the load and before
    // FreeMemory, which weighs the two values when it chooses between swapping and rebuilding.
    void Tune(int restores, double build_secs)
    {
        restoreCount = restores;
        buildSecs = build_secs;
    }
    unsigned long n;
    int builds = 0;
    int originals_freed = 0;
};

class DiskCacheTest : public ::testing::Test {
protected:
    bvtest::MessageCapture messages;
    void SetUp() override
    {
        CacheObject::tab.budget = 0;
        dir = std::string(BV_BINARY_DIR) + "/test_cache_disk.XXXXXX";
        // mkdtemp writes the chosen name over the X's in dir itself, so dir is the real path from
        // here on.
        ASSERT_NE(mkdtemp(&dir[0]), nullptr);
        const char* old = std::getenv("TMPDIR");
        saved_tmpdir = old ? old : "";
        had_tmpdir = old != nullptr;
        setenv("TMPDIR", dir.c_str(), 1);
        // These are static members: a failed write in one test would otherwise leave outOfTemp set
        // for the next.
        saved_out = DiskCacheObject::outOfTemp;
        saved_time = DiskCacheObject::readTime;
        saved_bytes = DiskCacheObject::readBytes;
    }
    void TearDown() override
    {
        if (had_tmpdir)
            setenv("TMPDIR", saved_tmpdir.c_str(), 1);
        else
            unsetenv("TMPDIR");
        DiskCacheObject::outOfTemp = saved_out;
        DiskCacheObject::readTime = saved_time;
        DiskCacheObject::readBytes = saved_bytes;
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // A file of n pattern bytes in the test folder.
    std::string source(const char* name, unsigned long n)
    {
        std::string path = dir + "/" + name;
        // Mode wb empties an existing file, which lets a test shrink a source by writing it again
        // under the same name.
        FILE* fp = std::fopen(path.c_str(), "wb");
        std::vector<char> p = pattern(n, 5);
        if (n)
            std::fwrite(p.data(), 1, n, fp);
        std::fclose(fp);
        return path;
    }
    std::string dir, saved_tmpdir;
    bool had_tmpdir = false, saved_out = false;
    double saved_time = 0;
    unsigned long saved_bytes = 0;
};

// Memory handed over with SetMemory exists nowhere else: it is always
// swapped out, and comes back read (small) or mapped (32000 bytes and up).
TEST_F(DiskCacheTest, HandedMemorySwapsOutAndBack)
{
    for (unsigned long n : {1000ul, 31999ul, 32000ul, 200000ul}) {
        SCOPED_TRACE(n);
        messages.Clear();
        Built o(n);
        std::vector<char> p = pattern(n, 9);
        char* m = static_cast<char*>(std::malloc(n));
        std::memcpy(m, p.data(), n);
        // The object now owns m: FreeMemory releases it through FreeOriginal, so the test must not
        // free it.
        ASSERT_TRUE(o.SetMemory(m, n));
        EXPECT_TRUE(o.IsBuilt());
        EXPECT_FALSE(o.IsRecreatable());
        EXPECT_DOUBLE_EQ(o.RestoreSeconds(),
                         n * DiskCacheObject::readTime / DiskCacheObject::readBytes);
        o.FreeMemory();
        EXPECT_FALSE(o.IsResident());
        EXPECT_EQ(o.GetSize(), n);
        EXPECT_EQ(o.originals_freed, 1);
        const std::string swap = o.FileName();
        ASSERT_EQ(swap.compare(0, dir.size() + 7, dir + "/bvswap"), 0) << swap;
        struct stat st;
        ASSERT_EQ(stat(swap.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ((unsigned long)st.st_size, n);
        EXPECT_TRUE(messages.Has(DMCtrace, "Wrote " + std::to_string(n) + " byte DiskCacheObject to " + swap));

        unsigned long size = 0;
        char* back = static_cast<char*>(o.GetCacheObject(&size));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(size, n);
        EXPECT_EQ(std::memcmp(back, p.data(), n), 0);
        EXPECT_EQ(o.IsMapped(), n >= 32000);
        EXPECT_EQ(o.builds, 0);
        // Traced as Loaded, not Restored: memory given by SetMemory does not count as a load, so
        // this is the first one.
        EXPECT_TRUE(messages.Has(DMCtrace, "Loaded " + std::to_string(n) + " byte DiskCacheObject"));
        o.ReleaseObject(back);
        o.FreeMemory();  // the swap file is kept: nothing written again
        EXPECT_EQ(o.FileName(), swap);
        // Free gives up the contents for good: the swap file goes, the size returns to 0, and the
        // object may be built again.
        o.Free();
        EXPECT_FALSE(exists(swap.c_str()));
        EXPECT_EQ(o.GetSize(), 0u);
        EXPECT_TRUE(o.IsRecreatable());
    }
}

TEST_F(DiskCacheTest, RefusesNullMemory)
{
    Built o(10);
    EXPECT_FALSE(o.SetMemory(nullptr, 10));
    EXPECT_FALSE(o.IsResident());
}

TEST_F(DiskCacheTest, UnwritableTempKeepsMemoryThatCannotBeRebuilt)
{
    setenv("TMPDIR", (dir + "/missing").c_str(), 1);
    Built o(64);
    ASSERT_TRUE(o.SetMemory(std::malloc(64), 64));
    o.FreeMemory();
    EXPECT_TRUE(o.IsResident());
    EXPECT_TRUE(DiskCacheObject::outOfTemp);
    EXPECT_TRUE(messages.Has(DMCwarning, "FreeMemory: Out of temp disk"));
    EXPECT_EQ(o.originals_freed, 0);
}

TEST_F(DiskCacheTest, UnwritableTempDropsRebuildableMemory)
{
    setenv("TMPDIR", (dir + "/missing").c_str(), 1);
    Built o(5000);
    ASSERT_NE(o.GetCacheObject(), nullptr);
    o.ReleaseObject(o.Memory());
    o.Tune(0, 0.0);  // never restored: always tries to swap
    o.FreeMemory();
    EXPECT_FALSE(o.IsResident());
    EXPECT_TRUE(DiskCacheObject::outOfTemp);
    EXPECT_STREQ(o.FileName(), "");
    void* m = o.GetCacheObject();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(o.builds, 2);
    o.ReleaseObject(m);
}

// Swap-or-rebuild: write when rebuilding is expected to take longer than
// reading back at readBytes per readTime.
TEST_F(DiskCacheTest, SwapDecisionTable)
{
    // The expected read time is multiplied by (restores + 0.95) / (restores - 0.25), which is 2.6
    // after one restore and close to 1 after many. For 0 restores it is 0.95 / -0.25 = -3.8, so
    // the limit is negative, and even a build time of 0 exceeds it and the memory is written.
    struct Case {
        int restores;
        double build_secs;
        bool out_of_temp;
        bool swapped;
    };
    // 7340032 bytes read in 0.1 s at the starting speed.
    const Case cases[] = {
        {0, 0.0, false, true},       // never restored: factor negative
        {1, 0.0, false, false},      // free to rebuild
        {1, 10.0, false, true},      // (1.95 / 0.75) * 0.1 = 0.26 s to read
        {1, 0.25, false, false},
        {1, 0.27, false, true},
        {1, 10.0, true, false},      // no temp space: rebuild
        {20, 0.11, false, true},     // (20.95 / 19.75) * 0.1 = 0.106 s
        {20, 0.10, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restores * 1000 + c.build_secs);
        Built o(7340032);
        void* m = o.GetCacheObject();
        ASSERT_NE(m, nullptr);
        o.ReleaseObject(m);
        o.Tune(c.restores, c.build_secs);
        DiskCacheObject::outOfTemp = c.out_of_temp;
        o.FreeMemory();
        EXPECT_FALSE(o.IsResident());
        EXPECT_EQ(o.FileName()[0] != '\0', c.swapped);
        m = o.GetCacheObject();
        ASSERT_NE(m, nullptr);
        // A swapped object is read back and stays at 1 build; an unswapped one has to be built a
        // second time.
        EXPECT_EQ(o.builds, c.swapped ? 1 : 2);
        std::vector<char> p = pattern(o.n, 3);
        EXPECT_EQ(std::memcmp(m, p.data(), o.n), 0);
        o.ReleaseObject(m);
    }
}

TEST_F(DiskCacheTest, SourceFileIsReadAndNeverRemoved)
{
    for (unsigned long n : {100ul, 50000ul}) {
        SCOPED_TRACE(n);
        const std::string path = source("src.bin", n);
        Built o(0);
        ASSERT_TRUE(o.SetFile(path.c_str()));
        EXPECT_FALSE(o.IsRecreatable());
        const unsigned long bytes = DiskCacheObject::readBytes;
        unsigned long size = 0;
        void* m = o.GetCacheObject(&size);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(size, n);
        std::vector<char> p = pattern(n, 5);
        EXPECT_EQ(std::memcmp(m, p.data(), n), 0);
        // Just the plain read feeds the speed figures. A mapping leaves readBytes alone, as its
        // pages are brought in later, on access.
        EXPECT_EQ(DiskCacheObject::readBytes, n < 32000 ? bytes + n : bytes);
        o.ReleaseObject(m);
        o.FreeMemory();
        EXPECT_FALSE(o.IsResident());
        EXPECT_EQ(o.FileName(), path);
        o.Free();
        // Free removes a swap file, but a file named through SetFile belongs to the caller.
        EXPECT_TRUE(exists(path.c_str()));
    }
}

TEST_F(DiskCacheTest, BadSourceFiles)
{
    Built o(0);
    EXPECT_FALSE(o.SetFile(nullptr));
    EXPECT_FALSE(o.SetFile((dir + "/none").c_str()));
    EXPECT_FALSE(o.SetFile(std::string(1024, 'a').c_str()));

    const std::string empty = source("empty.bin", 0);
    // SetFile accepts an empty file; the failure comes at the load.
    ASSERT_TRUE(o.SetFile(empty.c_str()));
    EXPECT_EQ(o.GetCacheObject(), nullptr);
    EXPECT_TRUE(messages.Has(DMCwarning, "Empty cache file '" + empty + "'"));

    // A source that shrinks after its first load is a read error, mapped or not.
    for (unsigned long n : {1000ul, 40000ul}) {
        const std::string path = source("shrinks.bin", n);
        ASSERT_TRUE(o.SetFile(path.c_str()));
        // This load fixes the expected size. With the file cut to half, the next one must fail
        // instead of handing out bytes the file lacks; in the mapped case, touching pages past the
        // file's end would raise SIGBUS.
        o.ReleaseObject(o.GetCacheObject());
        o.FreeMemory();
        source("shrinks.bin", n / 2);
        messages.Clear();
        EXPECT_EQ(o.GetCacheObject(), nullptr);
        EXPECT_TRUE(messages.Has(DMCsystem, "Disk cache read error on '" + path + "'"));
    }

    // A file removed behind our back.
    const std::string gone = source("gone.bin", 10);
    ASSERT_TRUE(o.SetFile(gone.c_str()));
    // The file was there for SetFile, so its loss shows when the load opens it again.
    std::remove(gone.c_str());
    EXPECT_EQ(o.GetCacheObject(), nullptr);
    EXPECT_TRUE(messages.Has(DMCresource, "Could not reopen disk cache file"));

    // A FIFO in place of the file neither hangs nor reads.
    const std::string fifo = dir + "/fifo";
    // A plain open of a FIFO for reading waits for a writer, and none ever comes here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(o.SetFile(fifo.c_str()));
    EXPECT_EQ(o.GetCacheObject(), nullptr);
}

TEST_F(DiskCacheTest, PurgedUnderBudgetAndRestored)
{
    const unsigned long n = 40000;
    Built a(n), b(n);
    void* m = a.GetCacheObject();
    a.ReleaseObject(m);
    a.Tune(1, 10.0);  // slow to rebuild
    // 60000 bytes: one object of 40000 fits, two do not.
    CacheObject::tab.budget = n + n / 2;
    m = b.GetCacheObject();  // needs room: a goes to its swap file
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(a.IsResident());
    EXPECT_NE(a.FileName()[0], '\0');
    b.ReleaseObject(m);
    // A rebuild would give the same bytes, so it is the file name checked above that shows a swap
    // took place.
    m = a.GetCacheObject();
    ASSERT_NE(m, nullptr);
    std::vector<char> p = pattern(n, 3);
    EXPECT_EQ(std::memcmp(m, p.data(), n), 0);
    EXPECT_TRUE(messages.Has(DMCtrace, "Restored 40000 byte DiskCacheObject"));
    a.ReleaseObject(m);
    CacheObject::tab.budget = 0;
}

TEST_F(DiskCacheTest, BaseClassCannotBuild)
{
    DiskCacheObject o;
    EXPECT_STREQ(o.ClassName(), "DiskCacheObject");
    // The base NewOriginal reports the missing override and the load fails, so the caller gets
    // null.
    EXPECT_EQ(o.GetCacheObject(), nullptr);
    EXPECT_TRUE(messages.Has(DMCassert, "Missing NewOriginal call"));
}

} // namespace

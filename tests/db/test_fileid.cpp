/*
 * Checks how files are identified and how their paths are taken apart and put together. PhashFile
 * is run on real files in a temporary directory: known contents with fixed hashes, things that are
 * not regular files, and one file beyond 4 GiB. The path helpers work on plain strings and return
 * pointers into them, and PcurrentFile builds a path in the caller's buffer from the fields of a
 * record.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "dbase.h"
#include "pfileid.h"

namespace {

// Gives each test a fresh directory. Whatever a test creates there has to be listed in made,
// because rmdir removes only an empty directory.
class FileIdTest : public ::testing::Test {
protected:
    std::string dir;
    std::vector<std::string> made;
    void SetUp() override
    {
        // A writable array, since mkdtemp replaces the X characters in place with the name it
        // chose.
        char tmpl[] = "/tmp/bv_fileid_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        for (const std::string& p : made)
            unlink(p.c_str());
        rmdir(dir.c_str());
    }
    // A file of n bytes with the content (i * i + i) mod 251.
    std::string MakeFile(const char* name, size_t n)
    {
        std::string path = dir + "/" + name;
        std::vector<unsigned char> bytes(n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<unsigned char>((i * i + i) % 251);
        FILE* fp = fopen(path.c_str(), "wb");
        // An ASSERT is not possible here: it returns without a value, and this function returns a
        // string.
        EXPECT_NE(fp, nullptr);
        // An empty vector may have no data pointer to pass on.
        if (n)
            fwrite(bytes.data(), 1, n, fp);
        fclose(fp);
        made.push_back(path);
        return path;
    }
};

TEST_F(FileIdTest, HashIsBitExact)
{
    // Values computed independently from the block layout: whole files up
    // to 79360 bytes, else five blocks at k * (15872 + skip).
    struct Case {
        size_t size;
        int hash;
    };
    // 79360 is five blocks of 15872, the largest size hashed whole; 79361 is the first that is
    // sampled. The single byte of the second case is 0 by the content formula, so its hash is 0
    // like that of the empty file.
    const Case cases[] = {
        {0, 0},
        {1, 0},
        {1000, 0x7e40972c},
        {15872, 0x7a361069},
        {79360, 0x220a4242},
        {79361, 0x3730e291},
        {200000, 0x0c49e1f1},
    };
    for (const Case& c : cases) {
        std::string path = MakeFile(("f" + std::to_string(c.size)).c_str(), c.size);
        // Starting from -1 shows that an expected 0 was really written.
        int hash = -1, length = -1;
        ASSERT_TRUE(PhashFile(&hash, &length, path.c_str())) << c.size;
        EXPECT_EQ(length, int(c.size));
        EXPECT_EQ(hash, c.hash) << c.size;
        int only = -1;
        ASSERT_TRUE(PhashFile(&only, nullptr, path.c_str()));
        EXPECT_EQ(only, c.hash);
    }
}

// The outputs may be null, but on failure those given must keep their values, here 7.
TEST_F(FileIdTest, OpenFailuresWriteNothing)
{
    std::string path = MakeFile("x", 10);
    EXPECT_TRUE(PhashFile(nullptr, nullptr, path.c_str()));
    int hash = 7, length = 7;
    EXPECT_FALSE(PhashFile(&hash, &length, nullptr));
    EXPECT_FALSE(PhashFile(&hash, &length, (dir + "/missing").c_str()));
    EXPECT_FALSE(PhashFile(&hash, &length, dir.c_str())); // a directory
    EXPECT_EQ(hash, 7);
    EXPECT_EQ(length, 7);
}

TEST_F(FileIdTest, FifoIsRefusedWithoutBlocking)
{
    std::string fifo = dir + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Listed for removal like a regular file, or the directory could not be deleted.
    made.push_back(fifo);
    int hash = 7, length = 7;
    // No writer ever opens the pipe: a blocking open would hang here.
    EXPECT_FALSE(PhashFile(&hash, &length, fifo.c_str()));
    EXPECT_EQ(length, 7);
    // A character device opens without trouble but is no regular file either.
    EXPECT_FALSE(PhashFile(&hash, &length, "/dev/null"));
}

TEST_F(FileIdTest, LargeSparseFileLength)
{
    // Beyond 4 GiB the stored length is the low 32 bits, and the blocks
    // are placed by the 64-bit length.
    std::string path = dir + "/sparse";
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Listed before ftruncate is tried, so the file is removed even if the test is skipped.
    made.push_back(path);
    const off_t size = (off_t(1) << 32) + 100;
    if (ftruncate(fd, size) != 0) {
        close(fd);
        GTEST_SKIP() << "no sparse files here";
    }
    close(fd);
    int hash = -1, length = -1;
    ASSERT_TRUE(PhashFile(&hash, &length, path.c_str()));
    // The size is 2^32 + 100, and its low 32 bits are 100.
    EXPECT_EQ(length, 100);
    EXPECT_EQ(hash, 0); // all zero bytes hash to 0
}

// The suffix starts after the last dot of the file name. There is none if that dot is the first or
// last character of the name, and a dot in a folder, as in "/a.b/c", does not count.
TEST(PathHelpers, FilenameAndSuffix)
{
    struct Case {
        const char* path;
        const char* name;
        const char* suffix; // null for none
    };
    const Case cases[] = {
        {"/a/b.tif", "b.tif", "tif"}, {"b.tif", "b.tif", "tif"},   {"/a/", "", nullptr},
        {"/a/.tif", ".tif", nullptr}, {".tif", ".tif", nullptr},   {"/a.b/c", "c", nullptr},
        {"name.", "name.", nullptr},  {"x.y.TIFF", "x.y.TIFF", "TIFF"}, {"", "", nullptr},
    };
    for (const Case& c : cases) {
        char buf[64];
        strcpy(buf, c.path);
        char* name = PgetFilename(buf);
        EXPECT_STREQ(name, c.name) << c.path;
        // The name is a pointer into the path itself; for "/a/" it points at the terminating zero.
        EXPECT_TRUE(name >= buf && name <= buf + strlen(buf));
        char* suffix = PgetSuffix(buf);
        if (c.suffix) {
            EXPECT_STREQ(suffix, c.suffix) << c.path;
            EXPECT_TRUE(suffix > buf && suffix < buf + strlen(buf));
        } else {
            EXPECT_EQ(suffix, nullptr) << c.path;
        }
        EXPECT_EQ(PgetSuffix(static_cast<const char*>(buf)), suffix);
    }
    // A null path yields a fixed text rather than null, so null is left to mean a path without a
    // suffix.
    EXPECT_STREQ(PgetSuffix(static_cast<char*>(nullptr)), "NO FILE");
    EXPECT_STREQ(PgetSuffix(static_cast<const char*>(nullptr)), "NO FILE");
}

// Subject comes first so that File and Location are not at ids 0 and 1.
class CurrentFileTest : public ::testing::Test {
protected:
    DBFieldInfo table;
    int file = -1, location = -1;
    void SetUp() override
    {
        table.Field("Subject", DBDTstring);
        file = table.Field("File", DBDTstring);
        location = table.Field("Location", DBDTstring, "Folders", DBF_ARRAY);
        ASSERT_GE(file, 0);
        ASSERT_GE(location, 0);
    }
};

TEST_F(CurrentFileTest, JoinsLocationAndName)
{
    DBRecord r(&table);
    ASSERT_TRUE(r.SetField(file, "x.jpg"));
    char buf[64];
    // Without a location the bare name is the path, and the result points at the start of the
    // buffer.
    char* name = PcurrentFile(buf, sizeof buf, r);
    EXPECT_EQ(name, buf);
    EXPECT_STREQ(buf, "x.jpg");

    const char* dirs[] = {"/pics", "/old/pics"};
    ASSERT_TRUE(r.SetField(location, dirs, 2));
    name = PcurrentFile(buf, sizeof buf, r);
    // Only the first location is used. "/pics/" takes 6 characters, so the returned name starts at
    // buf + 6.
    EXPECT_EQ(name, buf + 6);
    EXPECT_STREQ(buf, "/pics/x.jpg");
    EXPECT_STREQ(name, "x.jpg");

    // Exactly enough room, then one byte short: never a cut-off path.
    EXPECT_NE(PcurrentFile(buf, 12, r), nullptr);
    // "/pics/x.jpg" has 11 characters and needs 12 bytes with its terminating zero.
    EXPECT_EQ(PcurrentFile(buf, 11, r), nullptr);
    EXPECT_EQ(PcurrentFile(buf, 6, r), nullptr);
    EXPECT_EQ(PcurrentFile(buf, 2, r), nullptr);
    EXPECT_EQ(PcurrentFile(buf, 0, r), nullptr);
    EXPECT_EQ(PcurrentFile(nullptr, 64, r), nullptr);
}

// A location alone makes no path: null is returned when File is unset, when the record has no
// table and when its table has no such field.
TEST_F(CurrentFileTest, MissingParts)
{
    DBRecord r(&table);
    const char* dirs[] = {"/pics"};
    ASSERT_TRUE(r.SetField(location, dirs, 1));
    char buf[64];
    EXPECT_EQ(PcurrentFile(buf, sizeof buf, r), nullptr); // no file name
    DBRecord empty;
    EXPECT_EQ(PcurrentFile(buf, sizeof buf, empty), nullptr);
    DBFieldInfo other;
    other.Field("Subject", DBDTstring);
    DBRecord nofields(&other);
    EXPECT_EQ(PcurrentFile(buf, sizeof buf, nofields), nullptr);
}

} // namespace

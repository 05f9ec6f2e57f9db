// The viewer's record of the files it read: a file deleted, written again,
// touched or replaced by another is told as changed once, at the next look.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#include "filestamp.h"
#include "pipeline/dispimg_util.h"
#include "quorvex.h"

namespace {

// Builds a record from PDBFInfo and fills just the folder and the file name, which StampOf needs
// to find the file.
DBRecord RecordAt(const std::string& folder, const std::string& name)
{
    DBRecord rec(&PDBFInfo);
    rec.SetField(dispt::FieldIndex(rec, PDBFlocation), folder.c_str());
    rec.SetField(dispt::FieldIndex(rec, PDBFfile), name.c_str());
    return rec;
}

// Moves the modification time by seconds from its present value, back if negative, and writes the
// access time back as it was. The file must exist.
void Touch(const std::string& path, int seconds)
{
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += seconds;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

} // namespace

// The rows share one file and run in order, each starting from what the row before left behind, so
// they can't be moved or dropped singly.
TEST(ReadFiles, EachChangeOfTheFileIsToldOnceAtTheNextLook)
{
    bvtest::TempDir dir;
    const std::string path = dir.File("church.jpg");
    dispt::WriteText(path, "0123456789");
    const DBRecord rec = RecordAt(dir.path(), "church.jpg");
    // Only the address is used: no image is made.
    const PImageRing* ir = reinterpret_cast<const PImageRing*>(&rec);
    ReadFiles files;
    // The stamp of the ten-byte file is the baseline; without it the first row would be a first
    // look.
    files.Note(ir, StampOf(rec));
    ASSERT_TRUE(StampOf(rec).present);

    struct Row {
        const char* why;
        void (*act)(const std::string& path);
        bool changed;
    } rows[] = {
        {"nothing happened", [](const std::string&) {}, false},
        {"deleted", [](const std::string& p) { std::remove(p.c_str()); }, true},
        {"still gone", [](const std::string&) {}, false},
        {"another file copied to the name", [](const std::string& p) { dispt::WriteText(p, "abc"); },
         true},
        {"written again, the same length, later",
         [](const std::string& p) {
             // Three bytes again, as "abc" was, so the length tells nothing. The 7 seconds make
             // the times differ even where two quick writes get the same one.
             dispt::WriteText(p, "xyz");
             Touch(p, 7);
         },
         true},
        {"only its time moved", [](const std::string& p) { Touch(p, -30); }, true},
        {"another file of the same length and time moved to the name",
         [](const std::string& p) {
             struct stat st;
             ASSERT_EQ(stat(p.c_str(), &st), 0);
             // Made beside the old file while that still exists, so it is a second file and not
             // the first one rewritten. With length and modification time made equal, the rename
             // must be noticed by something else.
             const std::string other = p + ".new";
             dispt::WriteText(other, "uvw");
             struct timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
             ASSERT_EQ(std::rename(other.c_str(), p.c_str()), 0);
         },
         true},
        {"nothing happened again", [](const std::string&) {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        row.act(path);
        // One look per row: Changed also takes over the stamp it is given, which is why "still
        // gone" is false right after "deleted".
        EXPECT_EQ(files.Changed(ir, StampOf(rec)), row.changed);
    }
}

TEST(ReadFiles, ImagesNeverNotedOrForgottenAreNotChanged)
{
    bvtest::TempDir dir;
    dispt::WriteText(dir.File("a.jpg"), "abc");
    const DBRecord rec = RecordAt(dir.path(), "a.jpg");
    const PImageRing* ir = reinterpret_cast<const PImageRing*>(&rec);
    ReadFiles files;
    FileStamp gone;
    // A first look has nothing to compare with, so it answers false, but it records the stamp that
    // the next line is measured against.
    EXPECT_FALSE(files.Changed(ir, StampOf(rec))) << "first look";
    EXPECT_TRUE(files.Changed(ir, gone));
    files.Forget(ir);
    // The last stamp seen was the empty one and the file is present, so this would be true had
    // Forget left anything behind.
    EXPECT_FALSE(files.Changed(ir, StampOf(rec))) << "after it was forgotten";
    // A record without a name, or a name too long for a path, has no file.
    EXPECT_FALSE(StampOf(DBRecord(&PDBFInfo)).present);
    EXPECT_FALSE(StampOf(RecordAt(dir.path(), std::string(9000, 'x'))).present);
}

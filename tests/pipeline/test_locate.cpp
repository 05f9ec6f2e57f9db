// Finding a record's file: recorded folders, migration rules, the user's
// help, and the path fields written back into the record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "support/msgcapture.h"
#include "support/tempfile.h"
#include "pfileid.h"
#include "picache.h"
#include "system.h"

namespace fs = std::filesystem;

namespace {

// The rule list is a global, so it is emptied before and after each test; otherwise a rule learnt
// in one test could lead another to a file it expects to miss.
struct Locate : testing::Test {
    bvtest::TempDir tmp;
    std::string root;
    bvtest::MessageCapture cap;

    void SetUp() override
    {
        ASSERT_FALSE(tmp.path().empty());
        root = tmp.path();
        resetRules();
    }
    void TearDown() override { resetRules(); }
    static void resetRules()
    {
        delete PFMigrations;
        // The pointer must not outlive the list: tests compare it with null to see that no rule
        // was learnt.
        PFMigrations = nullptr;
    }

    // Writes a file under root and returns its path; the time is an hour
    // back so that a later touch shows.
    std::string put(const std::string& rel, const std::string& content)
    {
        const std::string p = root + "/" + rel;
        fs::create_directories(fs::path(p).parent_path());
        // The unnamed stream is closed at the end of this statement, so the content is flushed
        // before the time is set and cannot overwrite it.
        std::ofstream(p, std::ios::binary) << content;
        setfiletime(p.c_str(), time(nullptr) - 3600);
        return p;
    }

    // A catalog record of an existing file, as the catalog would hold it.
    static DBRecord recordOf(const std::string& path)
    {
        DBRecord r(&PDBFInfo);
        // This gives the record its name, folder and time; hash and length are added separately
        // below.
        recordFilePath(&r, path.c_str());
        int hash, len;
        EXPECT_TRUE(PhashFile(&hash, &len, path.c_str()));
        r.SetField(PDBFhashval, hash);
        r.SetField(PDBFnbytes, len);
        return r;
    }

    // Replaces the whole folder list, including the folder that recordOf entered. The pointers
    // refer to the caller's strings, which live until the call ends.
    static void setFolders(DBRecord* r, std::initializer_list<std::string> folders)
    {
        std::vector<const char*> v;
        for (const std::string& f : folders)
            v.push_back(f.c_str());
        r->SetField(PDBFlocation, v.data(), (int)v.size());
    }
};

std::string field(const DBRecord& r, PDBFieldID id, int i = 0)
{
    const DBField& f = PDBgetField(r, id);
    // A missing value reads as an empty string, so a test can compare it without asking for the
    // count first.
    return i < f.GetNV() ? f.GetString(i) : "";
}

// Locate callbacks answer with a path set by the test.
std::string gChosen;
// Plays the user in the file dialog: an empty gChosen stands for cancelling.
bool chooseFile(char* path, int size, const DBRecord*)
{
    // A length equal to size is refused as well, because the closing null needs a byte: ten
    // characters need a size of 11.
    if (gChosen.empty() || (int)gChosen.size() >= size)
        return false;
    std::strcpy(path, gChosen.c_str());
    return true;
}

} // namespace

TEST_F(Locate, UnchangedFileIsFoundWithoutOpening)
{
    const std::string p = put("pics/a.jpg", "alpha");
    DBRecord r = recordOf(p);
    // Identity values that the file would contradict if it were read.
    r.SetField(PDBFhashval, 12345);
    r.SetField(PDBFnbytes, 999);
    char path[PFM_PATHLEN];
    // Folder, name and time agree with the record, and that settles the result: the recorded
    // length of 999 is never held against the real 5 bytes.
    EXPECT_EQ(PlocateFile(path, sizeof path, &r), PLFunchanged);
    EXPECT_EQ(path, p);
}

TEST_F(Locate, TouchedFileIsFoundAgainAndGetsItsTime)
{
    const std::string p = put("pics/a.jpg", "alpha");
    DBRecord r = recordOf(p);
    // The time moves from an hour to a minute ago, so the recorded time no longer fits and the
    // file has to be recognised by its contents.
    ASSERT_EQ(setfiletime(p.c_str(), time(nullptr) - 60), 0);
    char path[PFM_PATHLEN];
    // Without the fourth argument the record is only read, so the next call still reports
    // PLFmoved. With it, even as null, the new time is written back, and the last lookup gives
    // PLFunchanged.
    EXPECT_EQ(PlocateFile(path, sizeof path, (const DBRecord*)&r), PLFmoved);
    EXPECT_EQ(PlocateFile(path, sizeof path, &r, nullptr), PLFmoved);
    EXPECT_EQ(PDBgetField(r, PDBFmodtime).GetInt(0), (int)getfiletime(p.c_str()));
    // Finding the file in its recorded folder must not list that folder twice.
    EXPECT_EQ(PDBgetField(r, PDBFlocation).GetNV(), 1);
    EXPECT_EQ(PlocateFile(path, sizeof path, &r), PLFunchanged);
}

TEST_F(Locate, LaterFolderMovesToTheFront)
{
    const std::string p = put("second/a.jpg", "alpha");
    DBRecord r = recordOf(p);
    // The first folder does not exist, so the file turns up in the second. The two then swap
    // places and neither is lost.
    setFolders(&r, {root + "/first", root + "/second"});
    char path[PFM_PATHLEN];
    EXPECT_EQ(PlocateFile(path, sizeof path, &r, nullptr), PLFmoved);
    EXPECT_EQ(path, p);
    EXPECT_EQ(field(r, PDBFlocation, 0), root + "/second");
    EXPECT_EQ(field(r, PDBFlocation, 1), root + "/first");
}

TEST_F(Locate, MismatchInFirstFolderKeepsSearching)
{
    const std::string p = put("second/a.jpg", "alpha");
    DBRecord r = recordOf(p);
    const std::string other = put("first/a.jpg", "other contents");
    // The time has to differ from the recorded one. With equal times the wrong file would pass as
    // unchanged, as in UnchangedFileIsFoundWithoutOpening, without a look at its contents.
    setfiletime(other.c_str(), time(nullptr) - 7200);
    setFolders(&r, {root + "/first", root + "/second"});
    char path[PFM_PATHLEN];
    EXPECT_EQ(PlocateFile(path, sizeof path, &r), PLFmoved);
    EXPECT_EQ(path, p);

    // With no true file anywhere, the first mismatch, and no rule tried.
    fs::remove(p);
    PFMigrations = new PFileMigration((root + "/first/x").c_str(), (root + "/second/x").c_str());
    // A mismatch is reported only when the search finds nothing better, and the path returned is
    // that of the wrong file.
    EXPECT_EQ(PlocateFile(path, sizeof path, &r), PLFchanged);
    EXPECT_EQ(std::string(path), root + "/first/a.jpg");
}

TEST_F(Locate, RecordWithoutIdentityTakesAnyFileOfItsName)
{
    const std::string p = put("pics/a.jpg", "alpha");
    DBRecord r(&PDBFInfo);
    r.SetField(PDBFfile, "a.jpg");
    setFolders(&r, {root + "/pics"});
    char path[PFM_PATHLEN];
    // With no hash, length or time to contradict it, the name is enough. The result is PLFmoved
    // and not PLFunchanged because there is no recorded time to agree with.
    EXPECT_EQ(PlocateFile(path, sizeof path, &r), PLFmoved);
    EXPECT_EQ(path, p);
}

TEST_F(Locate, RefusalsGiveMinusOne)
{
    const std::string p = put("pics/a.jpg", "alpha");
    // This file lies beside the folder pics, so the name "../a.jpg" below leads to a real file and
    // would be found if separators in a name were accepted.
    put("a.jpg", "outside");
    DBRecord r = recordOf(p);
    char path[PFM_PATHLEN];
    EXPECT_EQ(PlocateFile(nullptr, 10, &r), PLFnotFound);
    EXPECT_EQ(PlocateFile(path, 0, &r), PLFnotFound);
    EXPECT_EQ(PlocateFile(path, sizeof path, (const DBRecord*)nullptr), PLFnotFound);
    EXPECT_EQ(PlocateFile(path, sizeof path, nullptr, chooseFile), PLFnotFound);
    DBRecord bare(&PDBFInfo);
    EXPECT_EQ(PlocateFile(path, sizeof path, &bare), PLFnotFound);
    // A candidate longer than the caller's buffer is skipped, never cut.
    EXPECT_EQ(PlocateFile(path, (int)p.size(), &r), PLFnotFound);
    // One byte more than the length makes room for the closing null, and the same record is found.
    EXPECT_EQ(PlocateFile(path, (int)p.size() + 1, &r), PLFunchanged);
    // File values that name no file of the folder.
    for (const char* name : {"", ".", "..", "../a.jpg", "x/a.jpg"}) {
        DBRecord odd = recordOf(p);
        odd.SetField(PDBFfile, name);
        // No file here has time 0, so no candidate can be accepted on its time alone.
        odd.SetField(PDBFmodtime, 0);
        EXPECT_EQ(PlocateFile(path, sizeof path, &odd), PLFnotFound) << name;
    }
    // Name and identity are right, but without a folder there is nowhere to look.
    DBRecord noLocation = recordOf(p);
    noLocation.ClearField(PDBFlocation);
    EXPECT_EQ(PlocateFile(path, sizeof path, &noLocation), PLFnotFound);
}

TEST_F(Locate, FolderMoveIsLearntOnceAndFindsTheRest)
{
    std::vector<DBRecord> recs;
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"})
        recs.push_back(recordOf(put(std::string("Disk1/pics/") + n, n)));
    // One rename makes all three records stale in the same way, so a single rule can repair them.
    fs::rename(root + "/Disk1", root + "/Disk2");
    char path[PFM_PATHLEN];
    EXPECT_EQ(PlocateFile(path, sizeof path, &recs[0]), PLFnotFound);
    // A null callback means nobody can be asked, and with no rule yet the search ends here.
    EXPECT_EQ(PlocateFile(path, sizeof path, &recs[0], nullptr), PLFnotFound);

    gChosen = root + "/Disk2/pics/a.jpg";
    // The recorded and the chosen path share the tail pics/a.jpg. Dropping it leaves Disk1 and
    // Disk2, and that pair becomes the rule.
    EXPECT_EQ(PlocateFile(path, sizeof path, &recs[0], chooseFile), PLFmigrated);
    ASSERT_NE(PFMigrations, nullptr);
    EXPECT_EQ(PFMigrations->GetOldDir(), root + "/Disk1");
    EXPECT_EQ(PFMigrations->GetNewDir(), root + "/Disk2");
    EXPECT_EQ(field(recs[0], PDBFlocation), root + "/Disk2/pics");

    // The rule finds b.jpg without a callback, but this form leaves the record as it was, so the
    // next call migrates again and then stores the folder.
    EXPECT_EQ(PlocateFile(path, sizeof path, &recs[1]), PLFmigrated);
    EXPECT_EQ(std::string(path), root + "/Disk2/pics/b.jpg");
    // gChosen still names a.jpg, which fits neither the name nor the contents of b.jpg, so
    // PLFmigrated shows that the rule is tried before the user is asked.
    EXPECT_EQ(PlocateFile(path, sizeof path, &recs[1], chooseFile), PLFmigrated);
    EXPECT_EQ(field(recs[1], PDBFlocation), root + "/Disk2/pics");

    // The last record goes through the learnt rule: still one rule.
    EXPECT_EQ(PlocateFile(path, sizeof path, &recs[2], chooseFile), PLFmigrated);
    EXPECT_EQ(PFMigrations->GetNext(), nullptr);
    EXPECT_EQ(PlocateFile(path, sizeof path, &recs[2]), PLFunchanged);
}

TEST_F(Locate, RuleDoesNotReachALongerFolderName)
{
    const std::string p = put("Disk20/x/a.jpg", "alpha");
    DBRecord r = recordOf(root + "/Disk20/x/a.jpg");
    setFolders(&r, {root + "/Disk10/x"});
    // The rule turns Disk1 into Disk20. The recorded folder Disk10 merely begins with the same
    // characters and is not covered by it.
    PFMigrations = new PFileMigration((root + "/Disk1/q").c_str(), (root + "/Disk20/q").c_str());
    char path[PFM_PATHLEN];
    EXPECT_EQ(PlocateFile(path, sizeof path, &r), PLFnotFound);
}

TEST_F(Locate, FirstRuleLeadingToTheFileWinsAndMovesToTheHead)
{
    const std::string p = put("new2/pics/a.jpg", "alpha");
    // Both files are written with an hour-old time, so the time cannot be relied on to tell them
    // apart; the contents must.
    put("new1/pics/a.jpg", "impostor");
    DBRecord r = recordOf(p);
    setFolders(&r, {root + "/old/pics"});
    PFMigrations = new PFileMigration((root + "/old/q").c_str(), (root + "/new1/q").c_str());
    PFileMigration* second = PFMigrations->AddMigration((root + "/old/q").c_str(),
                                                        (root + "/new2/q").c_str());
    PFMigrations->AddMigration((root + "/else/q").c_str(), (root + "/new3/q").c_str());
    char path[PFM_PATHLEN];
    EXPECT_EQ(PlocateFile(path, sizeof path, &r), PLFmigrated);
    EXPECT_EQ(path, p);
    // The rule that led to the file moves to the head even though this form of the call does not
    // write to the record.
    EXPECT_EQ(PFMigrations, second);
    // With only the impostor reachable: the first mismatch.
    fs::remove(p);
    // The promoted rule is tried first and leads to nothing; the older one still reaches the
    // impostor.
    EXPECT_EQ(PlocateFile(path, sizeof path, &r), PLFchanged);
    EXPECT_EQ(std::string(path), root + "/new1/pics/a.jpg");
}

TEST_F(Locate, SixteenFoldersDropTheOldest)
{
    const std::string p = put("moved/a.jpg", "alpha");
    DBRecord r = recordOf(p);
    std::vector<std::string> folders;
    for (int i = 0; i < 16; i++)
        folders.push_back(root + "/gone" + std::to_string(i));
    std::vector<const char*> v;
    for (const std::string& f : folders)
        v.push_back(f.c_str());
    r.SetField(PDBFlocation, v.data(), 16);
    // The rule starts from the first of the 16 folders and leads to the file.
    PFMigrations = new PFileMigration((root + "/gone0/q").c_str(), (root + "/moved/q").c_str());
    char path[PFM_PATHLEN];
    EXPECT_EQ(PlocateFile(path, sizeof path, &r, nullptr), PLFmigrated);
    const DBField& loc = PDBgetField(r, PDBFlocation);
    // The new folder would make 17 entries, so the last one, gone15, is dropped: moved is at 0,
    // gone0 at 1 and gone14 at 15.
    ASSERT_EQ(loc.GetNV(), 16);
    EXPECT_EQ(std::string(loc.GetString(0)), root + "/moved");
    EXPECT_EQ(std::string(loc.GetString(1)), root + "/gone0");
    EXPECT_EQ(std::string(loc.GetString(15)), root + "/gone14");
}

TEST_F(Locate, UserChoicesByNameAndIdentity)
{
    const std::string p = put("pics/a.jpg", "alpha");
    DBRecord base = recordOf(p);
    // With the original gone and no rules, each case depends on what the callback answers.
    fs::remove(p);
    const std::string copy = put("else/renamed.jpg", "alpha");
    const std::string sameNameOther = put("else/a.jpg", "different");
    const std::string otherBoth = put("else/z.jpg", "different too");
    char path[PFM_PATHLEN];
    const struct {
        std::string chosen;
        int result;
        const char* file;
    } cases[] = {
        {copy, PLFrenamed, "renamed.jpg"},
        {sameNameOther, PLFchanged, "a.jpg"},
        {otherBoth, PLFnotFound, "a.jpg"},
        {root + "/missing.jpg", PLFnotFound, "a.jpg"},
        {"", PLFnotFound, "a.jpg"},
    };
    // Same contents under another name gives PLFrenamed, same name with other contents PLFchanged,
    // and a file that shares neither is refused and leaves the name alone. None of these is a
    // folder move, so no rule is learnt.
    for (const auto& c : cases) {
        DBRecord r;
        r = base;
        gChosen = c.chosen;
        EXPECT_EQ(PlocateFile(path, sizeof path, &r, chooseFile), c.result) << c.chosen;
        EXPECT_EQ(field(r, PDBFfile), c.file) << c.chosen;
        EXPECT_EQ(PFMigrations, nullptr) << c.chosen;
    }
    DBRecord r;
    r = base;
    gChosen = sameNameOther;
    PlocateFile(path, sizeof path, &r, chooseFile);
    // The record takes over the identity of the accepted file: "different" has 9 bytes, where
    // "alpha" had 5.
    EXPECT_EQ(PDBgetField(r, PDBFnbytes).GetInt(0), 9);
    EXPECT_EQ(field(r, PDBFlocation), root + "/else");
}

// The user mounts the missing volume and points at the recorded path.
std::string gRestoreFrom;
// The file comes back only when the callback runs; if it were there earlier, the search would
// succeed and never ask.
bool restoreAndChoose(char* path, int size, const DBRecord* rec)
{
    fs::rename(gRestoreFrom, gChosen);
    return chooseFile(path, size, rec);
}

TEST_F(Locate, ChoosingTheRecordedPathGivesOne)
{
    const std::string p = put("pics/a.jpg", "alpha");
    DBRecord r = recordOf(p);
    gRestoreFrom = root + "/away.jpg";
    // A rename keeps the modification time, so the file still agrees with the record once it is
    // back.
    fs::rename(p, gRestoreFrom);
    gChosen = p;
    char path[PFM_PATHLEN];
    EXPECT_EQ(PlocateFile(path, sizeof path, &r, restoreAndChoose), PLFunchanged);
    // Old and new path are the same, so there is no change to make a rule from.
    EXPECT_EQ(PFMigrations, nullptr);
    EXPECT_EQ(path, p);
}

TEST(RecordFilePath, WritesNameFolderAndTime)
{
    DBRecord r(&PDBFInfo);
    recordFilePath(&r, "/a.jpg");
    EXPECT_EQ(field(r, PDBFfile), "a.jpg");
    // The root folder keeps its slash, where other folders are stored without a closing one.
    EXPECT_EQ(field(r, PDBFlocation), "/");
    recordFilePath(&r, "/x/y/a.jpg");
    // This path and the next end in a slash and name no file. After both, the folders are still
    // /x/y and then /, with no third entry.
    recordFilePath(&r, "/");
    recordFilePath(&r, "/x/y/");
    EXPECT_EQ(field(r, PDBFlocation, 0), "/x/y");
    EXPECT_EQ(field(r, PDBFlocation, 1), "/");
    EXPECT_EQ(PDBgetField(r, PDBFlocation).GetNV(), 2);
    recordFilePath(&r, "/x/y/b.jpg");
    EXPECT_EQ(field(r, PDBFfile), "b.jpg");
    EXPECT_EQ(PDBgetField(r, PDBFlocation).GetNV(), 2);
    // A bare name replaces the file name and leaves the folders as they are.
    recordFilePath(&r, "plain.jpg");
    EXPECT_EQ(field(r, PDBFfile), "plain.jpg");
    EXPECT_EQ(field(r, PDBFlocation), "/x/y");
    // The test creates none of these files, so there is no time to record.
    EXPECT_EQ(PDBgetField(r, PDBFmodtime).GetNV(), 0);
}

TEST(RecordFilePath, OverlongFolderLeavesTheRecord)
{
    DBRecord r(&PDBFInfo);
    recordFilePath(&r, "/x/a.jpg");
    // The slash makes this folder 1024 characters long. It is refused as a whole: the name b.jpg
    // is not taken either, as it would then stand beside the wrong folder.
    const std::string folder = "/" + std::string(1023, 'f');
    recordFilePath(&r, (folder + "/b.jpg").c_str());
    EXPECT_EQ(field(r, PDBFfile), "a.jpg");
    EXPECT_EQ(field(r, PDBFlocation), "/x");
    // 1023 characters are accepted. The full path is 1029 long, so the limit applies to the folder
    // and not to the path.
    const std::string fits = "/" + std::string(1022, 'f');
    recordFilePath(&r, (fits + "/b.jpg").c_str());
    EXPECT_EQ(field(r, PDBFlocation), fits);
}

// A record without a File value takes the user's choice as a new name.
TEST_F(Locate, RecordWithoutFileTakesTheChosenName)
{
    const std::string p = put("pics/x.jpg", "alpha");
    DBRecord r(&PDBFInfo);
    r.SetField(PDBFlocation, (root + "/pics").c_str());
    char path[PFM_PATHLEN];
    EXPECT_EQ(PlocateFile(path, sizeof path, &r, nullptr), PLFnotFound);
    gChosen = p;
    // There is no recorded name to compare with, so the choice counts as a new name; its length of
    // 5 is filled in as well.
    EXPECT_EQ(PlocateFile(path, sizeof path, &r, chooseFile), PLFrenamed);
    EXPECT_EQ(field(r, PDBFfile), "x.jpg");
    EXPECT_EQ(PDBgetField(r, PDBFnbytes).GetInt(0), 5);
    EXPECT_EQ(PFMigrations, nullptr);
    // The record is now complete enough to be found without help.
    EXPECT_EQ(PlocateFile(path, sizeof path, &r), PLFunchanged);
}

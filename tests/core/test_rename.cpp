// Renaming image files with their sound notes, on real files in a
// temporary folder; questions answered by the recording asker.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dbhlink.h"
#include "dbjournal.h"
#include "picache.h"
#include "pfileid.h"
#include "prename.h"
#include "quorvex.h"
#include "support/controllerfixture.h"
#include "support/idlehost.h"

namespace {

// These tests rename real files in a temporary folder and then compare three things: the files on
// disk, the records shown, and the catalog as read back after reopening. Files are written with
// their own name as content, so a moved or overwritten file can be told from its neighbours.
// Questions are answered from a queue filled before the command runs, and failures are injected by
// swapping the rename call or the journal write. Those two are globals, so they must be restored
// before later checks rely on them. The last tests cover finding and playing sound notes.
bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Makes call number failAt of the rename seam fail with error; counts
// calls. The previous seam comes back at the end.
class FailingRename {
public:
    // The rename seam is a plain function pointer and cannot carry an object, so the count and the
    // failure are static. Each new object starts them afresh, and two objects alive together would
    // share them.
    FailingRename(int failAt, int error) : saved(gRenameCall)
    {
        calls = 0;
        at = failAt;
        err = error;
        gRenameCall = Call;
    }
    ~FailingRename() { gRenameCall = saved; }
    static int calls;

private:
    static int Call(const char* from, const char* to, bool noReplace)
    {
        // Calls are counted from 1: with failAt 2 the first call reaches the real rename, the
        // second fails with err, and later ones go through again. Only one call ever fails.
        if (++calls == at) {
            errno = err;
            return -1;
        }
        return renameFileCall(from, to, noReplace);
    }
    static int at;
    static int err;
    RenameCall saved;
};
int FailingRename::calls = 0;
int FailingRename::at = 0;
int FailingRename::err = 0;

// What the save chooser was opened with.
struct ChooserSeen {
    wxString title, folder, name, wildcard;
};

// Fixture for renames inside the folder photos. The helpers build on each other: Put writes a
// file, Rec makes its record, ShowFiles shows such records all selected, and OpenCatalogWithShown
// moves them into a catalog.
class RenameTest : public bvtest::CoreControllerTest {
protected:
    void SetUp() override
    {
        bvtest::CoreControllerTest::SetUp();
        photos = dir.File("photos");
        ASSERT_EQ(mkdir(photos.c_str(), 0755), 0);
    }

    // Runs renameFiles with its base question answered by base, or
    // cancelled; proposed is the text the question offered.
    void RenameWithBase(const wxString& base, wxString* proposed, bool cancel = false)
    {
        gui->windows.answers = {cancel ? QB_ANSWER_CANCEL : QB_ANSWER_OK};
        gui->windows.texts = {std::string(base.utf8_str())};
        // This marker stays if no question is put, so a test can tell "not asked" from a question
        // that offered an empty text.
        gui->windows.offered = "(not asked)";
        renameFiles();
        *proposed = gui->windows.offered;
    }
    // Runs renameFiles with the file chooser answered by path, cancelled
    // when path is empty; seen is what the chooser was opened with.
    void RenameWithChooser(const wxString& path, ChooserSeen* seen)
    {
        gui->windows.answers = {path.empty() ? QB_ANSWER_CANCEL : QB_ANSWER_OK};
        gui->windows.texts = {std::string(path.utf8_str())};
        // Earlier questions are dropped, so a command that never opens the chooser yields an empty
        // PathQuestion below and not the one from a previous call.
        gui->windows.paths.clear();
        renameFiles();
        const PathQuestion asked =
            gui->windows.paths.empty() ? PathQuestion() : gui->windows.paths.back();
        seen->title = asked.title;
        seen->folder = asked.folder;
        seen->name = asked.name;
        seen->wildcard = asked.wildcard;
    }
    // The questions put so far: every call of the asker that waits for
    // the user.
    int Questions() const
    {
        // The count runs over the whole test, so callers take it before and after a command and
        // compare the difference.
        int n = 0;
        for (const std::string& call : gui->windows.calls)
            if (call.compare(0, 3, "Ask") == 0 || call.compare(0, 5, "Alert") == 0 ||
                call.compare(0, 10, "EditFields") == 0)
                n++;
        return n;
    }

    std::string In(const std::string& name) const { return photos + "/" + name; }
    // Writes a file whose content is its own name (so contents tell files
    // apart after renames).
    std::string Put(const std::string& name, const std::string& folder = "")
    {
        const std::string path = (folder.empty() ? photos : folder) + "/" + name;
        EXPECT_TRUE(bvtest::WriteFile(path, "content of " + name));
        return path;
    }
    std::string Content(const std::string& path) const { return bvtest::ReadFile(path); }

    // The callers write the file first, as PgrokFile fills the record from it. A null subject
    // leaves that field unset, which is not the same as giving another subject.
    DBRecord Rec(const std::string& path, const char* subject = "Trip")
    {
        DBRecord r(&PDBFInfo);
        PgrokFile(&r, path.c_str());
        r.SetField(PDBFxsize, 640);
        r.SetField(PDBFysize, 480);
        if (subject)
            r.SetField(PDBFsubject, subject);
        return r;
    }
    // Shows the records as the folder view of photos, all selected.
    void ShowRecords(const std::vector<DBRecord>& records)
    {
        ctx()->Clear(nullptr);
        ctx()->SetSource(photos.c_str());
        for (const DBRecord& r : records)
            ctx()->Display().NewRecord() = r;
        // The selection comes last, after the display is filled and reconciled, so it covers every
        // record just added.
        ctx()->Reconcile();
        ctx()->SelectAll();
    }
    void ShowFiles(const std::vector<std::string>& names)
    {
        std::vector<DBRecord> records;
        for (const std::string& n : names)
            records.push_back(Rec(Put(n)));
        ShowRecords(records);
    }
    // Opens a catalog holding the shown records and shows them again.
    void OpenCatalogWithShown()
    {
        // The records are copied out first because the display is filled anew once the catalog is
        // open.
        std::vector<DBRecord> shown;
        for (int i = 0; i < ctx()->Display().GetSize(); i++)
            shown.push_back(ctx()->Display()[i]);
        ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
        ctx()->SetUnique(false);
        ShowRecords(shown);
        // With nothing selected, AddRecords takes every shown record, as the count below confirms.
        // With a selection it adds just the selected ones, which other tests use to add a single
        // picture.
        ctx()->SelectNone();
        ASSERT_EQ(ctx()->AddRecords(), (int)shown.size()) << msgs.Dump();
        // Adding records can be undone, so that is cleared here and tests about the Undo label
        // start without it.
        main->SetUndoable(false);
        ctx()->SelectAll();
    }
    std::string ShownFile(int i) const
    {
        return main->context()->Display()[i][PDBFfile].GetString(0);
    }
    // The names come back in display order, which need not be the order the files were given in.
    // Callers therefore sort them before comparing.
    std::vector<std::string> SequenceRename(const wxString& base)
    {
        wxString proposed;
        RenameWithBase(base, &proposed);
        std::vector<std::string> names;
        for (int i = 0; i < ctx()->Display().GetSize(); i++)
            names.push_back(ShownFile(i));
        return names;
    }
    // Every record of the reopened catalog names a file that exists.
    void ExpectCatalogNamesExistingFiles()
    {
        const std::string path = Catalog("c");
        // Closing and opening again makes the records come from the catalog file, so a change that
        // lived only in memory would be noticed.
        main->CloseCatalog();
        ASSERT_TRUE(main->OpenCatalog(path.c_str()));
        const long n = ctx()->GetDB()->TotalRecords();
        std::vector<DBRecord> all((size_t)n);
        ASSERT_EQ(ctx()->GetDB()->GetRecords(all.data(), (int)n, 0), n);
        for (const DBRecord& r : all) {
            char current[1024];
            // The path is built from each record's own folder and name. A record left with an old
            // name after a rename fails the Exists check.
            ASSERT_TRUE(PcurrentFile(current, sizeof current, r));
            EXPECT_TRUE(Exists(current)) << current;
        }
    }

    std::string photos;
};

// ---- one file ------------------------------------------------------------

TEST_F(RenameTest, OwnNameDoesNothingAndSaysNothing)
{
    const std::string a = Put("a.jpg");
    EXPECT_FALSE(imgRenameBytes(a, a));
    // The target is the same file under another spelling of its path. It must be seen as no
    // change, not reported as a file that already exists.
    EXPECT_FALSE(imgRenameBytes(a, photos + "/./a.jpg"));
    EXPECT_FALSE(imgRenameBytes(a, photos + "//a.jpg"));
    EXPECT_EQ(msgs.Size(), 0u);
    EXPECT_EQ(Content(a), "content of a.jpg");
}

TEST_F(RenameTest, ExistingTargetIsNeverOverwritten)
{
    const std::string a = Put("a.jpg"), b = Put("b.jpg");
    EXPECT_FALSE(imgRenameBytes(a, b));
    EXPECT_TRUE(msgs.Has(DMCinput, "File 'b.jpg' already exists (not renamed)")) << msgs.Dump();
    EXPECT_EQ(Content(a), "content of a.jpg");
    EXPECT_EQ(Content(b), "content of b.jpg");
    // The system call itself refuses too, for a target made after any test.
    errno = 0;
    // This skips the checks of imgRenameBytes and asks the call directly with noReplace set, so
    // the refusal does not depend on an earlier look at the target.
    EXPECT_EQ(renameFileCall(a.c_str(), b.c_str(), true), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Content(b), "content of b.jpg");
}

TEST_F(RenameTest, LetterCaseChangeAndHardLinks)
{
    const std::string a = Put("a.jpg");
    // A.jpg and a.jpg are different names here, so a change of case alone is a real rename and the
    // old name has to be gone.
    EXPECT_TRUE(imgRenameBytes(a, In("A.jpg")));
    EXPECT_FALSE(Exists(a));
    EXPECT_EQ(Content(In("A.jpg")), "content of a.jpg");
    // Two names of one file differing in case are two links, not one
    // spelling: the rename is refused rather than done as nothing.
    ASSERT_EQ(link(In("A.jpg").c_str(), In("a.jpg").c_str()), 0);
    msgs.Clear();
    // POSIX rename does nothing and reports success when both names are links to one file. The
    // caller would then believe a.jpg was gone, so a refusal is expected.
    EXPECT_FALSE(imgRenameBytes(In("a.jpg"), In("A.jpg")));
    EXPECT_TRUE(msgs.Has(DMCinput, "File 'A.jpg' already exists (not renamed)"));
    EXPECT_TRUE(Exists(In("a.jpg")));
}

TEST_F(RenameTest, SoundNoteFollowsItsImage)
{
    struct Case {
        const char* name;
        std::vector<std::string> before;
        const char* from;
        const char* to;
        std::vector<std::string> after;  // name=content-of-name
        bool warned;
    };
    // A note is found by replacing the image's extension with .WAV in capitals. The image is
    // renamed in all five cases; only a note that exists but cannot follow it brings a warning.
    const std::vector<Case> cases = {
        {"note moves", {"a.jpg", "a.WAV"}, "a.jpg", "b.jpg",
         {"b.jpg=a.jpg", "b.WAV=a.WAV"}, false},
        {"target note exists", {"a.jpg", "a.WAV", "b.WAV"}, "a.jpg", "b.jpg",
         {"b.jpg=a.jpg", "a.WAV=a.WAV", "b.WAV=b.WAV"}, true},
        {"lower-case wav is no note", {"a.jpg", "a.wav"}, "a.jpg", "b.jpg",
         {"b.jpg=a.jpg", "a.wav=a.wav"}, false},
        {"no extension, no note", {"a", "a.WAV"}, "a", "b", {"b=a", "a.WAV=a.WAV"}, false},
        {"target without extension", {"a.jpg", "a.WAV"}, "a.jpg", "b",
         {"b=a.jpg", "a.WAV=a.WAV"}, true},
    };
    for (const Case& c : cases) {
        // Each case gets its own folder, so the files left by one cannot act as targets or notes
        // in the next.
        bvtest::TempDir folder;
        for (const std::string& n : c.before)
            Put(n, folder.path());
        msgs.Clear();
        EXPECT_TRUE(imgRenameBytes(folder.File(c.from), folder.File(c.to))) << c.name;
        for (const std::string& pair : c.after) {
            // An entry such as "b.WAV=a.WAV" is split at the sign: the file b.WAV must now hold
            // what was written as a.WAV, which proves a move and not a new file.
            const std::string name = pair.substr(0, pair.find('='));
            const std::string was = pair.substr(pair.find('=') + 1);
            EXPECT_EQ(Content(folder.File(name)), "content of " + was) << c.name << ": " << name;
        }
        EXPECT_EQ(msgs.Count(DMCwarning), c.warned ? 1 : 0) << c.name << "\n" << msgs.Dump();
        if (c.warned) {
            EXPECT_TRUE(msgs.Has(DMCwarning, "Cannot rename sound note '" +
                                                 folder.File("a.WAV") + "'"));
        }
    }
}

TEST_F(RenameTest, InjectedFailuresLeaveOldNames)
{
    const int errors[] = {EACCES, EXDEV, ENOSPC};
    for (int error : errors) {
        bvtest::TempDir folder;
        const std::string a = Put("a.jpg", folder.path());
        const std::string note = Put("a.WAV", folder.path());
        {
            // Call 1 is the image's own rename. When it fails the note is not tried, so both keep
            // their names. The inner block puts the real rename back before the results are read.
            FailingRename fail(1, error);
            msgs.Clear();
            EXPECT_FALSE(imgRenameBytes(a, folder.File("b.jpg")));
        }
        EXPECT_TRUE(msgs.Has(DMCsystem, "Cannot rename '" + a + "' (" + strerror(error) + ")"))
            << msgs.Dump();
        EXPECT_EQ(Content(a), "content of a.jpg");
        EXPECT_EQ(Content(note), "content of a.WAV");
        EXPECT_FALSE(Exists(folder.File("b.jpg")));
        // The note's own rename failing: the image moves, the note stays
        // and is reported.
        {
            // The failed attempt above left a.jpg in place, so the same files serve again. Now
            // call 1 moves the image and call 2, the note, fails.
            FailingRename fail(2, error);
            msgs.Clear();
            EXPECT_TRUE(imgRenameBytes(a, folder.File("b.jpg")));
        }
        EXPECT_EQ(Content(folder.File("b.jpg")), "content of a.jpg");
        EXPECT_EQ(Content(note), "content of a.WAV");
        EXPECT_TRUE(msgs.Has(DMCwarning, "Cannot rename sound note '" + note + "'"));
    }
}

// Root is refused nothing by permissions: then a child process that has
// given up root makes the attempt.
TEST_F(RenameTest, ReadOnlyFolderRefuses)
{
    bvtest::TempDir folder;
    const std::string a = Put("a.jpg", folder.path());
    // Renaming writes to the folder, not to the file, so taking write permission from the folder
    // is enough to make it fail.
    ASSERT_EQ(chmod(folder.path().c_str(), 0555), 0);
    bool renamed = true, reported = false;
    if (geteuid() != 0) {
        renamed = imgRenameBytes(a, folder.File("b.jpg"));
        reported = msgs.Has(DMCsystem, "Cannot rename '" + a + "' (Permission denied)");
    } else {
        // A child is used because giving up root cannot be taken back, and the tests that follow
        // may need it.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first: once the user id is no longer root, the process may not change
            // its group.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(9);
            const bool done = imgRenameBytes(a, folder.File("b.jpg"));
            const bool said = msgs.Has(DMCsystem, "Cannot rename '" + a + "' (Permission denied)");
            // The child can hand back only its exit code: bit 1 means renamed, bit 2 means the
            // message was seen. The wanted result is 2, and 9 lies outside these sums. Using _exit
            // keeps the child from running the rest of the test program.
            _exit((done ? 1 : 0) | (said ? 2 : 0));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 9) << "could not give up root";
        renamed = WEXITSTATUS(status) & 1;
        reported = WEXITSTATUS(status) & 2;
    }
    // The folder is made writable again before the checks, so that it can be emptied when the test
    // ends.
    chmod(folder.path().c_str(), 0755);
    EXPECT_FALSE(renamed);
    EXPECT_TRUE(reported);
    EXPECT_EQ(Content(a), "content of a.jpg");
    EXPECT_FALSE(Exists(folder.File("b.jpg")));
}

TEST_F(RenameTest, NamesOfAnyBytesReachTheFileSystem)
{
    // The byte E9 alone is not valid UTF-8, and the name also holds a line break. Both must pass
    // through as plain bytes, without conversion to text.
    const std::string odd = std::string("caf\xe9\nnote.jpg");
    const std::string a = Put(odd);
    Put(std::string("caf\xe9\nnote.WAV"));
    EXPECT_TRUE(imgRenameBytes(a, In("x\xff.jpg")));
    EXPECT_EQ(Content(In("x\xff.jpg")), "content of " + odd);
    EXPECT_TRUE(Exists(In("x\xff.WAV")));
    EXPECT_FALSE(Exists(a));
}

TEST_F(RenameTest, OverlongPathsAreRefusedNotCut)
{
    const std::string a = Put("a.jpg");
    // A name cut to fit some buffer would still be a usable name, and a.jpg would end up under it.
    // So the test wants the message and the file left where it was.
    const std::string longName = photos + "/" + std::string(1100, 'x');
    EXPECT_FALSE(imgRenameBytes(a, longName));
    EXPECT_TRUE(msgs.Contains(DMCinput, "Bad file name '"));
    EXPECT_TRUE(Exists(a));
}

// ---- sound notes of records ----------------------------------------------

TEST_F(RenameTest, RelatedSoundFile)
{
    Put("a.jpg");
    Put("a.WAV");
    Put("b.jpg");
    Put("c");
    Put("c.WAV");
    Put("d.WAV");
    wxString path;
    EXPECT_TRUE(relatedSoundFile(Rec(In("a.jpg")), path));
    EXPECT_EQ(std::string(path.fn_str()), In("a.WAV"));
    EXPECT_FALSE(relatedSoundFile(Rec(In("b.jpg")), path));
    EXPECT_FALSE(relatedSoundFile(Rec(In("c")), path)) << "no extension";
    // A File that is not a bare name reaches no file outside its folder.
    DBRecord outside = Rec(In("a.jpg"));
    // This path does lead to the real a.jpg, which has a note. The answer is false only because
    // File must be a bare name, not because anything is missing.
    outside.SetField(PDBFfile, "../photos/a.jpg");
    EXPECT_FALSE(relatedSoundFile(outside, path));
    DBRecord gone = Rec(In("a.jpg"));
    // The folder in the record does not exist, so there is no current file whose note could be
    // looked for.
    gone.SetField(PDBFlocation, dir.File("nowhere").c_str());
    EXPECT_FALSE(relatedSoundFile(gone, path));
}

TEST_F(RenameTest, BareFileNames)
{
    // A bare name is one path component: not empty, not "." or "..", without a slash, and shorter
    // than the 1024 characters tried last.
    const std::map<std::string, bool> cases = {
        {"a.jpg", true}, {".hidden", true}, {"", false}, {".", false}, {"..", false},
        {"../a.jpg", false}, {"a/b.jpg", false}, {std::string(1024, 'x'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bareFileName(c.first.c_str()), c.second) << c.first;
    // Only the last extension is replaced, so a.b.jpg gives a.b.WAV. A dot that starts the name,
    // or one in the folder part, is no extension, and the empty result means there can be no note.
    EXPECT_EQ(soundNotePath("/p/a.b.jpg"), "/p/a.b.WAV");
    EXPECT_EQ(soundNotePath("/p/.hidden"), "");
    EXPECT_EQ(soundNotePath("/p.d/name"), "");
}

// ---- single rename ---------------------------------------------------------

TEST_F(RenameTest, SingleRenameByTheChooserOutsideTheCatalog)
{
    ShowFiles({"a.jpg"});
    Put("a.WAV");
    ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
    // The picture is shown again once the catalog is open but never added to it, so the rename has
    // no catalog record to change.
    ShowFiles({"a.jpg"});
    // A change is begun and dropped before the rename, which must work as usual after it.
    main->NewChange("Caption");
    main->ChangeRecord(0);
    main->NoChange();
    ChooserSeen seen;
    RenameWithChooser(In("b.jpg"), &seen);
    EXPECT_EQ(seen.title, wxString("Rename image '" + In("a.jpg") + "'"));
    EXPECT_EQ(seen.wildcard, "*.*");
    EXPECT_EQ(ShownFile(0), "b.jpg");
    EXPECT_EQ(Content(In("b.jpg")), "content of a.jpg");
    EXPECT_EQ(Content(In("b.WAV")), "content of a.WAV");
    EXPECT_TRUE(msgs.Has(DMCinfo, "Renamed file to '" + In("b.jpg") + "'"));
    // The file check was run for the selected record, as it is before any question is put.
    EXPECT_EQ(gui->exchange.Last(), "checkRecords(0,1)");
    EXPECT_EQ(gui->frame->Count("EchoAction"), 0) << "no catalog record, no echo";
}

// A name whose bytes are not characters is offered as it can be typed,
// its odd bytes as the list shows them; a new name renames it, and the
// offered name taken as it stands is a name like any other.
TEST_F(RenameTest, ANameOfBytesThatAreNoCharactersIsOfferedAsItCanBeTyped)
{
    const std::string odd = "\xff\xfe bad.jpg";
    // The doubled backslashes make this ordinary text: each odd byte becomes four characters, a
    // backslash, an x and two hex digits.
    const std::string typed = "\\xFF\\xFE bad.jpg";
    ShowFiles({odd});
    ChooserSeen seen;
    RenameWithChooser(In("church.jpg"), &seen);
    EXPECT_EQ(std::string(seen.name.utf8_str()), typed);
    EXPECT_NE(std::string(seen.title.utf8_str()).find(typed), std::string::npos)
        << seen.title.utf8_str();
    // U+FFFD is what a lossy conversion puts in place of bad bytes. A name holding it could not be
    // traced back to the file.
    EXPECT_EQ(seen.name.Find(wxUniChar(0xFFFD)), wxNOT_FOUND);
    EXPECT_EQ(ShownFile(0), "church.jpg");
    EXPECT_EQ(Content(In("church.jpg")), "content of " + odd);
    EXPECT_FALSE(Exists(In(odd)));

    ShowFiles({odd});
    // The escaped text is now typed as the new name. It is taken letter by letter, so the new file
    // has real backslashes in its name and is not turned back into the odd bytes.
    RenameWithChooser(wxString::FromUTF8(In(typed)), &seen);
    EXPECT_EQ(ShownFile(0), typed);
    EXPECT_EQ(Content(In(typed)), "content of " + odd);
    EXPECT_FALSE(msgs.Has(DMCinput, "Bad file name '" + typed + "' (not renamed)"));

    // A name that is characters is offered as it is.
    ShowFiles({"caf\xc3\xa9.jpg"});
    // The chooser is cancelled, since only the offered name matters here.
    RenameWithChooser("", &seen);
    EXPECT_EQ(std::string(seen.name.utf8_str()), "caf\xc3\xa9.jpg");
}

TEST_F(RenameTest, SingleRenameRefusals)
{
    ShowFiles({"a.jpg", "b.jpg"});
    ctx()->SelectNone();
    // One selected picture leads to the file chooser; several lead to the question for a base
    // name.
    ctx()->Select(0, true);
    ChooserSeen seen;
    RenameWithChooser(In("b.jpg"), &seen);
    EXPECT_TRUE(msgs.Has(DMCinput, "File 'b.jpg' already exists (not renamed)"));
    EXPECT_EQ(ShownFile(0), "a.jpg");
    msgs.Clear();
    // The chosen path lies one folder above photos. A rename may change the name only, so this is
    // refused as a move.
    RenameWithChooser(dir.File("a2.jpg"), &seen);
    EXPECT_TRUE(msgs.Has(DMCinput, "Cannot move image file (use Finder)"));
    EXPECT_TRUE(Exists(In("a.jpg")));
    msgs.Clear();
    RenameWithChooser("", &seen);
    EXPECT_EQ(msgs.Notices().size(), 0u) << "cancelled";
    EXPECT_EQ(ShownFile(0), "a.jpg");
    // A File that is no bare name is refused before any question.
    ctx()->Display()[0].SetField(PDBFfile, "../photos/a.jpg");
    // Every question counts here, so a record with a bad name must be turned away before the
    // chooser opens.
    const int asked = Questions();
    renameFiles();
    EXPECT_EQ(Questions() - asked, 0);
    EXPECT_TRUE(msgs.Has(DMCinput, "Bad file name '../photos/a.jpg' (not renamed)"));
}

TEST_F(RenameTest, LinkFallbackNeverOverwrites)
{
    const std::string a = Put("a.jpg"), b = Put("b.jpg");
    errno = 0;
    // The fallback keeps to the same contract as the direct call: an existing target gives -1 with
    // EEXIST, and both files stay as they were.
    EXPECT_EQ(renameByLink(a.c_str(), b.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Content(a), "content of a.jpg");
    EXPECT_EQ(Content(b), "content of b.jpg");
    EXPECT_EQ(renameByLink(a.c_str(), In("c.jpg").c_str()), 0);
    EXPECT_FALSE(Exists(a));
    EXPECT_EQ(Content(In("c.jpg")), "content of a.jpg");
}

TEST_F(RenameTest, ImageWithoutCatalogRecordKeepsTheUndoHistory)
{
    ShowFiles({"a.jpg"});
    OpenCatalogWithShown();
    // Three kinds of picture are set up: a.jpg is in the catalog, n.jpg is added next to give
    // something to undo, and m.jpg stays outside and is the one renamed.
    ShowFiles({"a.jpg", "n.jpg", "m.jpg"});
    ctx()->SelectNone();
    ctx()->Select(1, true);
    ASSERT_EQ(ctx()->AddRecords(), 1);
    main->SetUndoable(true);
    ASSERT_EQ(Label(gui->frame, ID_UNDO), "Undo Add\tCtrl-Z");
    ctx()->SelectNone();
    ctx()->Select(2, true);
    // The viewer shows the renamed image while another one is current.
    int shownEntry = 0, currentEntry = 0;
    // The two locals only lend their addresses, so that the matched ring and the current one
    // differ. They are not real image rings.
    gui->imager->match = reinterpret_cast<PImageRing*>(&shownEntry);
    gui->imager->current = reinterpret_cast<PImageRing*>(&currentEntry);
    ChooserSeen seen;
    RenameWithChooser(In("k.jpg"), &seen);
    EXPECT_EQ(Content(In("k.jpg")), "content of m.jpg");
    // Renaming m.jpg changes no catalog record, so the Add of n.jpg can still be undone.
    EXPECT_EQ(Label(gui->frame, ID_UNDO), "Undo Add\tCtrl-Z");
    EXPECT_EQ(gui->frame->Count("EchoAction"), 0);
    std::vector<std::string> shown;
    for (int i = 0; i < ctx()->Display().GetSize(); i++)
        shown.push_back(ShownFile(i));
    EXPECT_NE(std::find(shown.begin(), shown.end(), "k.jpg"), shown.end());
    const std::vector<std::string> viewer = {"MatchImage()", "Advance(ring)", "CloseImage(0)",
                                             "Advance(-1)",  "AddImage(0)",   "Advance(ring)",
                                             "Redraw()"};
    // The whole list is compared, so order counts: the viewer goes to the matching image, closes
    // it under its old name, adds it again under the new one, and goes back before redrawing.
    EXPECT_EQ(gui->imager->calls, viewer);
}

TEST_F(RenameTest, SingleRenameInTheCatalogView)
{
    ShowFiles({"a.jpg", "b.jpg"});
    OpenCatalogWithShown();
    ctx()->Clear(nullptr);
    ctx()->SetSource("*DB");
    DBRecord all[2];
    ASSERT_EQ(ctx()->GetDB()->GetRecords(all, 2, 0), 2);
    for (const DBRecord& r : all)
        ctx()->Display().NewRecord() = r;
    ctx()->Reconcile();
    // The order in which the catalog returns its records is not relied on, so the entry for a.jpg
    // is looked up.
    int a = ShownFile(0) == "a.jpg" ? 0 : 1;
    ctx()->Select(a, true);
    ChooserSeen seen;
    RenameWithChooser(In("c.jpg"), &seen);
    std::vector<std::string> shown = {ShownFile(0), ShownFile(1)};
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"b.jpg", "c.jpg"}));
    EXPECT_EQ(gui->frame->Last(), "EchoAction(Renamed,1)");
    // The files have moved on disk, so an undo that restored just the records would leave them
    // naming files that are gone. A rename in the catalog therefore ends the undo history.
    EXPECT_EQ(Label(gui->frame, ID_UNDO), "Can't Undo\tCtrl-Z");
    ExpectCatalogNamesExistingFiles();
}

TEST_F(RenameTest, ChangesWaitingForTheIdleSyncAreSyncedBeforeTheChooser)
{
    ShowFiles({"a.jpg", "b.jpg"});
    OpenCatalogWithShown();
    bvtest::ScriptedIdleHost idle;  // never moved on: no idle sync comes
    main->idleSync()->SetHost(&idle);
    main->NewChange("Subject");
    main->ChangeRecord(1).SetField(PDBFsubject, "Harbour");
    ASSERT_EQ(main->CompleteChange(), 1);
    // The change is in the catalog but not yet synced. This makes sure there is work waiting, as
    // the test would otherwise prove nothing.
    ASSERT_GT(ctx()->GetDB()->GetNUnsynced(), 0);
    ctx()->SelectNone();
    ctx()->Select(0, true);
    ChooserSeen seen;
    // The chooser is cancelled, so the sync seen below cannot come from a rename and must have
    // happened before the question.
    RenameWithChooser("", &seen);  // cancelled
    EXPECT_EQ(main->idleSync()->State(), ISclean);
    EXPECT_EQ(ctx()->GetDB()->GetNUnsynced(), 0);
    // The host is a local object and must be detached before it goes out of scope, or the idle
    // sync would keep a pointer to it.
    main->idleSync()->SetHost(nullptr);
}

TEST_F(RenameTest, SingleRenameMovesCopiesAndEveryCatalogRecord)
{
    bvtest::TempDir second, third;
    Put("a.jpg");
    Put("a.WAV");
    Put("a.jpg", second.path());
    Put("a.WAV", second.path());
    Put("a.jpg", third.path());
    Put("b.jpg", third.path());  // the copy there cannot take the new name
    DBRecord r = Rec(In("a.jpg"));
    // Same content in every folder: one image with three folders.
    bvtest::WriteFile(second.File("a.jpg"), "content of a.jpg");
    bvtest::WriteFile(third.File("a.jpg"), "content of a.jpg");
    bvtest::WriteFile(third.File("b.jpg"), "other");
    const char* folders[] = {photos.c_str(), second.path().c_str(), third.path().c_str()};
    // One record holds three folders, so a single rename has to move a file in each of them. Two
    // can take the name b.jpg; the third already has one.
    r.SetField(PDBFlocation, folders, 3);
    // More catalog records of one image than one search batch holds.
    ShowRecords({r});
    OpenCatalogWithShown();
    // With the record added above this makes 300 of the same image, and every one must get the new
    // name.
    std::vector<DBRecord> more(299, r);
    ASSERT_EQ(ctx()->GetDB()->AddRecords(more.data(), 299), 299);
    ASSERT_TRUE(ctx()->SyncDB());
    ShowRecords({r});
    ctx()->SelectNone();
    ctx()->Select(0, true);
    ChooserSeen seen;
    RenameWithChooser(In("b.jpg"), &seen);
    EXPECT_EQ(Content(In("b.jpg")), "content of a.jpg");
    EXPECT_EQ(Content(In("b.WAV")), "content of a.WAV");
    EXPECT_EQ(Content(second.File("b.jpg")), "content of a.jpg");
    EXPECT_EQ(Content(second.File("b.WAV")), "content of a.WAV");
    EXPECT_EQ(Content(third.File("a.jpg")), "content of a.jpg") << "left under its name";
    EXPECT_EQ(Content(third.File("b.jpg")), "other");
    EXPECT_TRUE(msgs.Has(DMCinput, "File 'b.jpg' already exists (not renamed)"));
    const DBField& loc = ctx()->Display()[0][PDBFlocation];
    // The copy in the third folder is still called a.jpg. Its folder has to leave the record,
    // which would otherwise name that folder's unrelated b.jpg.
    for (int k = 0; k < loc.GetNV(); k++)
        EXPECT_NE(std::string(loc.GetString(k)), third.path()) << "failed folder dropped";
    EXPECT_EQ(gui->frame->Last(), "EchoAction(Renamed,300)");
    EXPECT_EQ(Label(gui->frame, ID_UNDO), "Can't Undo\tCtrl-Z");
    // There is room for one record more than expected, so a surplus match would show as 301 and
    // not be cut off at 300.
    DBRecord out[301];
    long pos = 0;
    DBQuery q(ctx()->GetDB()->GetHeader());
    DBRecord probe = r;
    probe.SetField(PDBFfile, "b.jpg");
    ASSERT_TRUE(PCsetQuery(&q, probe, true));
    EXPECT_EQ(ctx()->GetDB()->FindRecords(&q, out, 301, &pos), 300);
    ExpectCatalogNamesExistingFiles();
}

TEST_F(RenameTest, RefusedChangePutsFilesBack)
{
    Put("a.WAV");
    ShowFiles({"a.jpg"});
    OpenCatalogWithShown();
    // A change waiting to be written, and every journal write failing.
    ShowFiles({"a.jpg", "z.jpg"});
    ctx()->SelectNone();
    ctx()->Select(1, true);
    // Adding z.jpg leaves a catalog change still to be written, which the rename has to deal with
    // before its own.
    ASSERT_EQ(ctx()->AddRecords(), 1);
    ctx()->SetSyncPolicy(0, 1);
    const DBJournalCalls saved = dbj_calls;
    dbj_calls.write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    ctx()->SelectNone();
    ctx()->Select(0, true);
    ChooserSeen seen;
    RenameWithChooser(In("b.jpg"), &seen);
    // The real write comes back before the checks, as closing and reopening the catalog below
    // needs a working journal.
    dbj_calls = saved;
    EXPECT_TRUE(msgs.Has(DMCdata, "Database update error in renameFile")) << msgs.Dump();
    // The files were renamed before the catalog refused the change. Image and note must both be
    // back under their old names, or the record would point at nothing.
    EXPECT_EQ(Content(In("a.jpg")), "content of a.jpg");
    EXPECT_EQ(Content(In("a.WAV")), "content of a.WAV");
    EXPECT_FALSE(Exists(In("b.jpg")));
    EXPECT_FALSE(Exists(In("b.WAV")));
    EXPECT_EQ(ShownFile(0), "a.jpg");
    ExpectCatalogNamesExistingFiles();
}

// ---- sequence rename -------------------------------------------------------

TEST_F(RenameTest, SequenceSkipsTakenNumbers)
{
    // This file is not among the shown ones. It only occupies number 2, so x gets 001, y skips to
    // 003 and z gets 004.
    Put("Trip002.jpg");
    Put("x.WAV");
    ShowFiles({"x.jpg", "y.jpg", "z.jpg"});
    OpenCatalogWithShown();
    wxString proposed;
    RenameWithBase("Trip", &proposed);
    // The offered base is the subject shared by all selected records; Rec gives each one "Trip".
    EXPECT_EQ(proposed, "Trip") << "the common subject";
    std::vector<std::string> names;
    for (int i = 0; i < 3; i++)
        names.push_back(ShownFile(i));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Trip001.jpg", "Trip003.jpg", "Trip004.jpg"}));
    EXPECT_EQ(Content(In("Trip001.jpg")), "content of x.jpg");
    EXPECT_EQ(Content(In("Trip001.WAV")), "content of x.WAV");
    EXPECT_EQ(Content(In("Trip002.jpg")), "content of Trip002.jpg");
    EXPECT_EQ(Content(In("Trip003.jpg")), "content of y.jpg");
    EXPECT_EQ(Content(In("Trip004.jpg")), "content of z.jpg");
    EXPECT_EQ(gui->frame->Last(), "EchoAction(Renamed,3)");
    ExpectCatalogNamesExistingFiles();
}

TEST_F(RenameTest, SequenceGoesPast999)
{
    for (int k = 1; k <= 998; k++) {
        char name[32];
        // The format pads to three digits at least and does not cut longer numbers, so 1 to 998
        // are taken and the next free names are Trip999 and Trip1000.
        std::snprintf(name, sizeof name, "Trip%03d.jpg", k);
        ASSERT_TRUE(bvtest::WriteFile(In(name), ""));
    }
    ShowFiles({"x.jpg", "y.jpg"});
    std::vector<std::string> names = SequenceRename("Trip");
    std::sort(names.begin(), names.end());
    // Sorting is by characters, and '1' comes before '9', so Trip1000 is listed first. It holds
    // the second file, y.jpg.
    EXPECT_EQ(names, (std::vector<std::string>{"Trip1000.jpg", "Trip999.jpg"}));
    EXPECT_EQ(Content(In("Trip1000.jpg")) + Content(In("Trip999.jpg")),
              "content of y.jpgcontent of x.jpg");
}

TEST_F(RenameTest, SequenceRefusals)
{
    struct Case {
        const char* name;
        std::vector<std::string> files;
        const char* message;
    };
    // Suffixes are compared exactly, so JPG and jpg differ, and a name without a suffix does not
    // match one that has it.
    const std::vector<Case> cases = {
        {"suffix case differs", {"a.JPG", "b.jpg"}, "Images must have the same suffix"},
        {"suffix missing in one", {"a.jpg", "b"}, "Images must have the same suffix"},
    };
    for (const Case& c : cases) {
        ShowFiles(c.files);
        msgs.Clear();
        const int asked = Questions();
        renameFiles();
        EXPECT_EQ(Questions() - asked, 0) << c.name;
        EXPECT_TRUE(msgs.Has(DMCinput, c.message)) << c.name << "\n" << msgs.Dump();
        for (const std::string& f : c.files)
            EXPECT_TRUE(Exists(In(f))) << c.name;
    }
    bvtest::TempDir other;
    ShowRecords({Rec(Put("a.jpg")), Rec(Put("b.jpg", other.path()))});
    msgs.Clear();
    renameFiles();
    EXPECT_TRUE(msgs.Has(DMCinput, "Images must be together in one folder"));
    DBRecord twoFolders = Rec(Put("c.jpg"));
    const char* folders[] = {photos.c_str(), other.path().c_str()};
    // One folder is shared with a.jpg, yet the record also lies in another. Every copy has to be
    // in the same single folder, so this is refused too.
    twoFolders.SetField(PDBFlocation, folders, 2);
    ShowRecords({Rec(In("a.jpg")), twoFolders});
    msgs.Clear();
    renameFiles();
    EXPECT_TRUE(msgs.Has(DMCinput, "Images must be together in one folder"));
}

TEST_F(RenameTest, SequenceBaseQuestion)
{
    // A subject holding "/" is not proposed; neither are differing ones.
    std::vector<DBRecord> slash = {Rec(Put("a.jpg"), "x/y"), Rec(Put("b.jpg"), "x/y")};
    ShowRecords(slash);
    wxString proposed = "?";
    RenameWithBase("", &proposed, true);
    // An empty text, not the "(not asked)" marker, shows that the question was put but nothing was
    // proposed.
    EXPECT_EQ(proposed, "");
    EXPECT_TRUE(Exists(In("a.jpg")));
    ShowRecords({Rec(In("a.jpg"), "one"), Rec(In("b.jpg"), "two")});
    RenameWithBase("", &proposed, true);
    EXPECT_EQ(proposed, "");
    ShowRecords({Rec(In("a.jpg"), "one"), Rec(In("b.jpg"), nullptr)});
    RenameWithBase("", &proposed, true);
    EXPECT_EQ(proposed, "") << "a missing subject differs";
    msgs.Clear();
    // A base with a slash would send the files to another folder, so it is refused before any of
    // them is touched.
    RenameWithBase("sub/dir", &proposed);
    EXPECT_TRUE(msgs.Has(DMCinput, "Cannot move files (use Finder)"));
    EXPECT_TRUE(Exists(In("a.jpg")));
    EXPECT_TRUE(Exists(In("b.jpg")));
}

TEST_F(RenameTest, SequenceOfOddNamesAndNoSuffix)
{
    ShowFiles({std::string("caf\xe9\n1"), "plain"});
    std::vector<std::string> names = SequenceRename("Base");
    std::sort(names.begin(), names.end());
    // Without a suffix the new name is just the base and the number, with no dot at the end.
    EXPECT_EQ(names, (std::vector<std::string>{"Base001", "Base002"}));
    EXPECT_FALSE(Exists(In(std::string("caf\xe9\n1"))));
    EXPECT_EQ(Content(In("Base001")) + Content(In("Base002")),
              std::string("content of caf\xe9\n1content of plain"));
}

TEST_F(RenameTest, SequenceSuffixFromTheWholeName)
{
    // The name is 205 characters long with its suffix at the very end, so a suffix taken from a
    // shortened copy of the name would be lost.
    const std::string longName = std::string(200, 'n') + ".jpeg";
    ShowFiles({longName, std::string(150, 'm') + ".jpeg"});
    std::vector<std::string> names = SequenceRename("T");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"T001.jpeg", "T002.jpeg"}));
}

// Each failure case leaves every file under its old or new name with its
// content, and the catalog naming files that exist.
TEST_F(RenameTest, SequenceWithAFailingRename)
{
    const int errors[] = {EACCES, EXDEV, ENOSPC};
    for (int error : errors) {
        SCOPED_TRACE(error);
        // Folder and catalog are both made anew, so each error starts from the same files and the
        // numbering begins at 001 again.
        bvtest::RemoveTree(photos);
        ASSERT_EQ(mkdir(photos.c_str(), 0755), 0);
        bvtest::RemoveTree(Catalog("c"));
        Put("y.WAV");
        ShowFiles({"x.jpg", "y.jpg", "z.jpg"});
        OpenCatalogWithShown();
        {
            // Calls: x.jpg, y.jpg (fails), z.jpg.
            FailingRename fail(2, error);
            SequenceRename("S");
        }
        EXPECT_TRUE(msgs.Has(DMCsystem, "Cannot rename '" + In("y.jpg") + "' (" + strerror(error) +
                                            ")"))
            << msgs.Dump();
        // The failure stops neither the rest nor what was done: x keeps S001, y keeps its old name
        // and its note, and z goes on with S003. The echo therefore counts two.
        EXPECT_EQ(Content(In("S001.jpg")), "content of x.jpg");
        EXPECT_EQ(Content(In("y.jpg")), "content of y.jpg");
        EXPECT_EQ(Content(In("y.WAV")), "content of y.WAV");
        EXPECT_EQ(Content(In("S003.jpg")), "content of z.jpg") << "the number stays used";
        EXPECT_EQ(gui->frame->Last(), "EchoAction(Renamed,2)");
        ExpectCatalogNamesExistingFiles();
        // The next pass removes the catalog from disk, so it must not still be open then.
        main->CloseCatalog();
    }
}

TEST_F(RenameTest, SequenceRefusedByTheCatalogIsRenamedBack)
{
    Put("x.WAV");
    ShowFiles({"x.jpg", "y.jpg"});
    OpenCatalogWithShown();
    ShowFiles({"x.jpg", "y.jpg", "w.jpg"});
    ctx()->SelectNone();
    ctx()->Select(2, true);
    // Adding w.jpg leaves a change waiting to be written. It is then left out of the selection, so
    // just x.jpg and y.jpg are renamed.
    ASSERT_EQ(ctx()->AddRecords(), 1);
    ctx()->SelectAll();
    ctx()->Select(2, false);
    ctx()->SetSyncPolicy(0, 1);
    const DBJournalCalls saved = dbj_calls;
    // Every journal write fails from here on, so the sequence can rename its files but cannot
    // record the new names.
    dbj_calls.write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    SequenceRename("S");
    dbj_calls = saved;
    EXPECT_TRUE(msgs.Has(DMCdata, "Database update error in renameFiles")) << msgs.Dump();
    // The whole sequence is taken back, not only its last file, and the note of x.jpg returns with
    // its image.
    EXPECT_EQ(Content(In("x.jpg")), "content of x.jpg");
    EXPECT_EQ(Content(In("x.WAV")), "content of x.WAV");
    EXPECT_EQ(Content(In("y.jpg")), "content of y.jpg");
    EXPECT_FALSE(Exists(In("S001.jpg")));
    EXPECT_EQ(ShownFile(0), "x.jpg");
    EXPECT_EQ(ShownFile(1), "y.jpg");
    ExpectCatalogNamesExistingFiles();
}

TEST_F(RenameTest, ReadOnlyCatalogShownRefuses)
{
    ShowFiles({"a.jpg"});
    OpenCatalogWithShown();
    const std::string path = Catalog("c");
    main->CloseCatalog();
    // The second argument opens the catalog read-only on purpose; here no other holder of the file
    // is needed.
    ASSERT_TRUE(ctx()->OpenDB(path.c_str(), true));
    ctx()->SetSource("*DB");
    const int asked = Questions();
    renameFiles();
    EXPECT_EQ(Questions() - asked, 0);
    EXPECT_TRUE(msgs.Has(DMCinput, "Cannot rename image(s) in read-only catalog"));
}

TEST_F(RenameTest, CancelledFileCheckStops)
{
    ShowFiles({"a.jpg"});
    // The file check that runs ahead of the rename is cancelled, which must end the command before
    // its first question.
    gui->exchange.cancel = true;
    const int asked = Questions();
    renameFiles();
    EXPECT_EQ(Questions() - asked, 0);
    EXPECT_TRUE(Exists(In("a.jpg")));
}

// ---- sound checks and playback ---------------------------------------------

TEST_F(RenameTest, SoundCheckOncePerRecordUntilTheCountChanges)
{
    Put("b.WAV");
    ShowFiles({"a.jpg", "b.jpg"});
    // Nothing has been looked up yet, so the entry counts as unchecked; SoundCheck is what fills
    // in both the checked mark and the answer.
    EXPECT_FALSE(main->checked_sound(1));
    EXPECT_TRUE(main->SoundCheck(1));
    EXPECT_FALSE(main->SoundCheck(0));
    EXPECT_TRUE(main->checked_sound(1));
    EXPECT_TRUE(main->has_sound(1));
    EXPECT_FALSE(main->has_sound(0));
    // Two records are shown, so 2 is the first index past the end. Indexes outside the display
    // simply give false.
    EXPECT_FALSE(main->SoundCheck(2));
    EXPECT_FALSE(main->SoundCheck(-1));
    // The answer is remembered: the note going away is not seen ...
    unlink(In("b.WAV").c_str());
    EXPECT_TRUE(main->SoundCheck(1));
    // ... until the display changes size.
    ShowFiles({"a.jpg", "b.jpg", "c.jpg"});
    // The count went from two to three, so the remembered answers are dropped. The next check
    // looks at the disk and finds the note gone.
    EXPECT_FALSE(main->checked_sound(1));
    EXPECT_FALSE(main->has_sound(1));
    EXPECT_FALSE(main->SoundCheck(1));
}

TEST_F(RenameTest, PlaybackWithoutPlayerOrWithAHostileFile)
{
    bvtest::TempDir bin;
    const std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
    // PATH now holds one empty folder, so a player installed on the machine cannot be found and
    // started by the test.
    setenv("PATH", bin.path().c_str(), 1);
    // The length is given because the text contains zero bytes, at which a plain conversion would
    // stop. The 16 bytes are RIFF, a four-byte size, WAVE and "fmt ".
    const std::string riff = std::string("RIFF\x24\0\0\0WAVEfmt ", 16);
    bvtest::WriteFile(In("a.WAV"), riff);
    bvtest::WriteFile(In("b.WAV"), "not a wave at all");
    ShowFiles({"a.jpg", "b.jpg", "c.jpg"});
    const int asked = Questions();
    // The notes are looked up before playing, so records 0 and 1 are known to have one and record
    // 2 to have none.
    for (int i = 0; i < 3; i++)
        main->SoundCheck(i);
    EXPECT_FALSE(main->PlaySoundFile(0)) << "no player";
    EXPECT_FALSE(main->PlaySoundFile(2)) << "no note";
    EXPECT_FALSE(main->PlaySoundFile(7));
    // A player that records its arguments.
    const std::string out = bin.File("args");
    // The script writes to a temporary name and then moves it, so once the file args exists it is
    // complete. It calls mv by its full path, since PATH leads only to the test's own folder.
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + out + ".tmp\n/bin/mv " +
                               out + ".tmp " + out + "\n";
    ASSERT_TRUE(bvtest::WriteFile(bin.File("aplay"), script));
    ASSERT_EQ(chmod(bin.File("aplay").c_str(), 0755), 0);
    EXPECT_EQ(findSoundPlayer(), bin.File("aplay"));
    // The file has the right name and a player is available now, so it is the content that makes
    // this fail.
    EXPECT_FALSE(main->PlaySoundFile(1)) << "not a WAV file";
    EXPECT_TRUE(main->PlaySoundFile(0));
    // PlaySoundFile does not wait for the player, so the output is awaited here, for at most 200
    // times 10 ms, about two seconds.
    for (int k = 0; k < 200 && !Exists(out); k++)
        usleep(10000);
    // The "--" ends the options, so a path starting with a dash could not be read as one.
    EXPECT_EQ(bvtest::ReadFile(out), "--\n" + In("a.WAV") + "\n");
    // Relative PATH entries are never searched.
    setenv("PATH", "bin", 1);
    EXPECT_EQ(findSoundPlayer(), "");
    // The environment belongs to the whole test program, so the old PATH is put back for the tests
    // that follow.
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(Questions() - asked, 0);
}

} // namespace

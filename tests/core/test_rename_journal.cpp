// The rename journal: its reading of outside bytes, the renames it lists
// before they happen, and what opening the catalog puts back after a
// rename was cut short.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dbhlink.h"
#include "dbjournal.h"
#include "pfileid.h"
#include "picache.h"
#include "prename.h"
#include "prename_journal.h"
#include "quorvex.h"
#include "support/controllerfixture.h"

namespace {

// Checks a journal of from/to path pairs at two levels. The parse tests feed byte strings straight
// to parseRenameJournal. The fixture tests build a real catalog "c" over small text files in a
// photos folder, then either fake an interrupted rename by moving files behind the catalog's back
// and writing a journal by hand, or run the real rename with a hooked rename or write call. Most
// then open the catalog again and compare names and contents on disk with its records. Hooks and
// call tables are globals, so a test that changes them in its own process restores them.
bool Exists(const std::string& path)
{
    // lstat does not follow links, so a symlink at the path counts as existing even when its
    // target is gone. The checks that a refused link was removed depend on this.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string Journal(const std::vector<RenamePair>& pairs)
{
    return kRenameJournalHead + renameJournalEntries(pairs);
}

// ---- reading ---------------------------------------------------------------

struct ParseCase {
    const char* label;
    std::string bytes;
    size_t pairs;
    // Compared in full with the text the parser hands back; parseRenameJournal must return true
    // exactly when this is empty.
    const char* problem;  // "" for a clean journal
};

// A bad entry and a cut-off tail are different things here. An unfinished last entry is what an
// interrupted write leaves, so it is dropped without a problem, while a complete but unacceptable
// entry is reported.
TEST(RenameJournalParse, TableOfJournals)
{
    const std::string head = kRenameJournalHead;
    // The NULs are added as chars because a "\0" literal would append nothing. One entry is thus
    // two paths, each ended by its own NUL.
    const std::string ok = std::string("/p/a.jpg") + '\0' + "/p/T001.jpg" + '\0';
    // 1 + 1021 + 2 = 1024 bytes, one more than the longest path taken.
    const std::string name1024 = "/" + std::string(1021, 'n') + ".j";
    const std::string long1024 = "/" + std::string(1023, 'n');
    // A malformed entry is passed over and reading goes on, so "bad entry skipped" still yields
    // the pairs on both sides of it. An overlong path stops the reading: in "1024-byte path ends
    // the reading" the good entry after it is not returned, which leaves 1 pair and not 2.
    const ParseCase cases[] = {
        {"empty", "", 0, ""},
        {"head cut short", head.substr(0, 7), 0, ""},
        {"head only", head, 0, ""},
        {"one rename", head + ok, 1, ""},
        {"second entry cut short", head + ok + "/p/b.jpg" + '\0' + "/p/T0", 1, ""},
        {"cut after a source", head + ok + "/p/b.jpg" + '\0', 1, ""},
        {"another head", "Brevantoria renames 2\n" + ok, 0, "not a rename journal"},
        {"no head", ok, 0, "not a rename journal"},
        {"relative paths", head + "a.jpg" + '\0' + "b.jpg" + '\0', 0,
         "not a rename within one folder"},
        {"two folders", head + "/p/a.jpg" + '\0' + "/q/a.jpg" + '\0', 0,
         "not a rename within one folder"},
        {"dot-dot name", head + "/p/a.jpg" + '\0' + "/p/.." + '\0', 0,
         "not a rename within one folder"},
        {"into a folder", head + "/p/a.jpg" + '\0' + "/p/x/a.jpg" + '\0', 0,
         "not a rename within one folder"},
        {"same name", head + "/p/a.jpg" + '\0' + "/p/a.jpg" + '\0', 0,
         "not a rename within one folder"},
        {"empty paths", head + '\0' + '\0', 0, "not a rename within one folder"},
        {"bad entry skipped", head + ok + "x" + '\0' + "y" + '\0' + ok, 2,
         "not a rename within one folder"},
        {"1024-byte paths", head + name1024 + '\0' + name1024 + "x" + '\0', 0,
         "path too long"},
        {"1024-byte path ends the reading", head + ok + long1024 + '\0' + ok, 1,
         "path too long"},
        {"long path cut short", head + ok + long1024, 1, "path too long"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<RenamePair> pairs;
        std::string problem;
        // The length is passed separately because the bytes hold NULs and strlen would stop at the
        // first one.
        const bool clean = parseRenameJournal(c.bytes.data(), c.bytes.size(), &pairs, &problem);
        EXPECT_EQ(clean, std::string(c.problem).empty());
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(pairs.size(), c.pairs);
    }
    // The longest path the journal takes: 1023 bytes.
    const std::string fits = "/" + std::string(1020, 'n') + ".j";
    // Both paths are 1 + 1020 + 2 = 1023 bytes, in the same folder "/" and under different names,
    // so length is the only thing at its limit.
    const std::string edge = head + fits + '\0' + "/" + std::string(1020, 'm') + ".j" + '\0';
    std::vector<RenamePair> pairs;
    // The problem text is optional: a null pointer is accepted for it.
    EXPECT_TRUE(parseRenameJournal(edge.data(), edge.size(), &pairs, nullptr));
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].to.size(), 1023u);
}

// Only NUL ends a path, so spaces, newlines, tabs and bytes that are not valid UTF-8 must come
// back unchanged. The middle pair is written like the others but refused on reading, which shows
// that the writer does not filter.
TEST(RenameJournalParse, WrittenEntriesReadBack)
{
    const std::vector<RenamePair> written = {
        {"/p/a.jpg", "/p/T001.jpg"},
        {"/", "/x"},
        {"/p q/new\nline\t.jpg", "/p q/\xff\xfe.jpg"},
    };
    const std::string bytes = Journal(written);
    std::vector<RenamePair> read;
    std::string problem;
    // "/" is no rename of a file: skipped.
    EXPECT_FALSE(parseRenameJournal(bytes.data(), bytes.size(), &read, &problem));
    // Three written, two read: read[1] therefore corresponds to written[2].
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].from, written[0].from);
    EXPECT_EQ(read[0].to, written[0].to);
    EXPECT_EQ(read[1].from, written[2].from);
    EXPECT_EQ(read[1].to, written[2].to);
}

// ---- writing and putting back ---------------------------------------------

class RenameJournalTest : public bvtest::CoreControllerTest {
protected:
    void SetUp() override
    {
        bvtest::CoreControllerTest::SetUp();
        photos = dir.File("photos");
        ASSERT_EQ(mkdir(photos.c_str(), 0755), 0);
        // Derived from the catalog's path, so a test must open Catalog("c") for this journal to be
        // the one looked at.
        journal = renameJournalPath(Catalog("c").c_str());
    }

    std::string In(const std::string& name) const { return photos + "/" + name; }
    std::string Put(const std::string& name)
    {
        // The content carries the name the file was made under. After any number of moves,
        // Content() still tells which file it is, and differently named files differ in hash.
        EXPECT_TRUE(bvtest::WriteFile(In(name), "content of " + name));
        return In(name);
    }
    std::string Content(const std::string& name) const { return bvtest::ReadFile(In(name)); }
    void Move(const std::string& from, const std::string& to)
    {
        // Renames on disk only, without telling the catalog, which is the state a crash between
        // the rename and the catalog's update leaves. A failed ASSERT returns from this helper,
        // not from the calling test.
        ASSERT_EQ(rename(In(from).c_str(), In(to).c_str()), 0);
    }

    // Shows the files as the folder view of photos, all selected.
    void ShowFiles(const std::vector<std::string>& names)
    {
        ctx()->Clear(nullptr);
        ctx()->SetSource(photos.c_str());
        for (const std::string& n : names) {
            DBRecord& r = ctx()->Display().NewRecord();
            r.Init(&PDBFInfo, false);
            PgrokFile(&r, In(n).c_str());
            // The files hold plain text, so no image size can be read from them; it is filled in
            // by hand.
            r.SetField(PDBFxsize, 640);
            r.SetField(PDBFysize, 480);
            r.SetField(PDBFsubject, "Trip");
        }
        ctx()->Reconcile();
        ctx()->SelectAll();
    }
    // A closed catalog of the files, which exist.
    void CatalogOf(const std::vector<std::string>& names)
    {
        for (const std::string& n : names)
            Put(n);
        ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
        ShowFiles(names);
        // With nothing selected, AddRecords takes the whole view, as the count checked next shows.
        ctx()->SelectNone();
        ASSERT_EQ(ctx()->AddRecords(), (int)names.size()) << msgs.Dump();
        main->SetUndoable(false);
        main->CloseCatalog();
    }
    // An open catalog of a.jpg, whose record has a copy in the folder
    // copies (made here) as its second Location folder.
    void OpenCatalogWithCopy(const std::string& copies)
    {
        ASSERT_EQ(mkdir(copies.c_str(), 0755), 0);
        Put("a.jpg");
        // The same bytes as the original, so the copy has the same hash and size as the record
        // describes.
        ASSERT_TRUE(bvtest::WriteFile(copies + "/a.jpg", Content("a.jpg")));
        ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
        ShowFiles({"a.jpg"});
        // The order matters: photos comes first as the main folder, copies second.
        const char* folders[] = {photos.c_str(), copies.c_str()};
        ctx()->Display()[0].SetField(PDBFlocation, folders, 2);
        ctx()->SelectNone();
        ASSERT_EQ(ctx()->AddRecords(), 1);
    }
    void WriteJournal(const std::vector<RenamePair>& pairs)
    {
        ASSERT_TRUE(bvtest::WriteFile(journal, Journal(pairs)));
    }
    RenamePair Pair(const std::string& from, const std::string& to) const
    {
        return {In(from), In(to)};
    }
    // Every catalog record names a file of its own identity.
    void ExpectCatalogNamesItsFiles()
    {
        const long n = ctx()->GetDB()->TotalRecords();
        std::vector<DBRecord> all((size_t)n);
        ASSERT_EQ(ctx()->GetDB()->GetRecords(all.data(), (int)n, 0), n);
        for (const DBRecord& r : all) {
            char path[1024];
            ASSERT_TRUE(PcurrentFile(path, sizeof path, r));
            int hash = 0, bytes = 0;
            // Hash and size are computed afresh from the file and compared with the stored fields,
            // so a record pointing at another file's name fails even though that file exists.
            EXPECT_TRUE(PhashFile(&hash, &bytes, path) && hash == r[PDBFhashval].GetInt(0) &&
                        bytes == r[PDBFnbytes].GetInt(0))
                << path;
        }
    }

    std::string photos;
    std::string journal;
};

// The journal lists images only; a sound note is found from its image's name and has no entry of
// its own. The three files stand for the three states a listed rename can be in: done, half done
// and not begun.
TEST_F(RenameJournalTest, OpeningPutsBackWhatTheCatalogStillNames)
{
    Put("a.WAV");
    CatalogOf({"a.jpg", "b.jpg", "c.jpg"});
    // Cut short: a and its note renamed, b's note not yet; c not begun.
    Move("a.jpg", "T001.jpg");
    Move("a.WAV", "T001.WAV");
    Move("b.jpg", "T002.jpg");
    // c.jpg is listed although T003.jpg was never made. Such an entry must be harmless, since
    // entries are written before their renames.
    WriteJournal({Pair("a.jpg", "T001.jpg"), Pair("b.jpg", "T002.jpg"),
                  Pair("c.jpg", "T003.jpg")});
    msgs.Clear();
    ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
    EXPECT_EQ(Content("a.jpg"), "content of a.jpg");
    EXPECT_EQ(Content("a.WAV"), "content of a.WAV");
    EXPECT_EQ(Content("b.jpg"), "content of b.jpg");
    EXPECT_EQ(Content("c.jpg"), "content of c.jpg");
    EXPECT_FALSE(Exists(In("T001.jpg")) || Exists(In("T001.WAV")) || Exists(In("T002.jpg")));
    EXPECT_FALSE(Exists(journal));
    // Two, not three: a.jpg and b.jpg went back, c.jpg had never moved, and the note a.WAV is not
    // counted separately.
    EXPECT_TRUE(msgs.Has(DMCinfo, "Put back 2 file(s) of an interrupted rename")) << msgs.Dump();
    EXPECT_TRUE(msgs.Has(DMCinfo, "Renamed file to '" + In("a.jpg") + "'"));
    ExpectCatalogNamesItsFiles();
}

TEST_F(RenameJournalTest, RecordedRenamesStay)
{
    CatalogOf({"a.jpg", "b.jpg"});
    ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
    ShowFiles({"a.jpg", "b.jpg"});
    ASSERT_EQ(renameSequenceAs("T"), 2);
    // Killed after the change was synced, before the journal went.
    WriteJournal({Pair("a.jpg", "T001.jpg"), Pair("b.jpg", "T002.jpg")});
    main->CloseCatalog();
    msgs.Clear();
    ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
    EXPECT_EQ(Content("T001.jpg"), "content of a.jpg");
    EXPECT_EQ(Content("T002.jpg"), "content of b.jpg");
    EXPECT_FALSE(Exists(journal));
    EXPECT_FALSE(msgs.Contains(DMCinfo, "interrupted rename"));
    ExpectCatalogNamesItsFiles();
}

// A single rename's copies in the record's other folders come back too.
TEST_F(RenameJournalTest, CopiesInOtherFoldersGoBackToo)
{
    const std::string copies = dir.File("copies");
    OpenCatalogWithCopy(copies);
    main->CloseCatalog();
    Move("a.jpg", "b.jpg");
    ASSERT_EQ(rename((copies + "/a.jpg").c_str(), (copies + "/b.jpg").c_str()), 0);
    // The copy has an entry of its own because an entry must stay within one folder.
    WriteJournal({Pair("a.jpg", "b.jpg"), {copies + "/a.jpg", copies + "/b.jpg"}});
    ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
    EXPECT_TRUE(Exists(In("a.jpg")));
    EXPECT_TRUE(Exists(copies + "/a.jpg"));
    EXPECT_FALSE(Exists(In("b.jpg")) || Exists(copies + "/b.jpg"));
    ExpectCatalogNamesItsFiles();
}

// A name freed by one rename and taken by the next: the last goes back
// first.
TEST_F(RenameJournalTest, ChainsGoBackLastFirst)
{
    CatalogOf({"T002.jpg", "x.jpg"});
    Move("T002.jpg", "T001.jpg");
    Move("x.jpg", "T002.jpg");
    // Undone in listed order, T001.jpg could not return to T002.jpg, which x.jpg's file still
    // holds. Undone from the end, T002.jpg first goes back to x.jpg, and the name is then free for
    // T001.jpg.
    WriteJournal({Pair("T002.jpg", "T001.jpg"), Pair("x.jpg", "T002.jpg")});
    ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
    EXPECT_EQ(Content("T002.jpg"), "content of T002.jpg");
    EXPECT_EQ(Content("x.jpg"), "content of x.jpg");
    EXPECT_FALSE(Exists(In("T001.jpg")));
    ExpectCatalogNamesItsFiles();
}

// Only the file the record describes goes back, never over another.
TEST_F(RenameJournalTest, OtherFilesAndTakenNamesAreLeftAlone)
{
    CatalogOf({"a.jpg", "b.jpg"});
    // A different file under the listed new name.
    Move("a.jpg", "moved-a.jpg");
    // Its content is "content of T001.jpg", so its hash does not match the record of a.jpg.
    Put("T001.jpg");
    // The old name taken again by another file.
    Move("b.jpg", "T002.jpg");
    // This has the very bytes of the file now at T002.jpg. Even an identical file at the old name
    // is not overwritten, so both remain.
    Put("b.jpg");
    WriteJournal({Pair("a.jpg", "T001.jpg"), Pair("b.jpg", "T002.jpg")});
    ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
    EXPECT_EQ(Content("T001.jpg"), "content of T001.jpg");
    EXPECT_FALSE(Exists(In("a.jpg")));
    EXPECT_EQ(Content("b.jpg"), "content of b.jpg");
    EXPECT_EQ(Content("T002.jpg"), "content of b.jpg");
    // The journal is removed even though nothing could be put back; the entries are not kept for
    // another try.
    EXPECT_FALSE(Exists(journal));
}

// Same contents under two names: each record takes back only its own
// name's file.
TEST_F(RenameJournalTest, EqualContentsFollowTheirOwnNames)
{
    ASSERT_TRUE(bvtest::WriteFile(In("twin1.jpg"), "same"));
    ASSERT_TRUE(bvtest::WriteFile(In("twin2.jpg"), "same"));
    ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
    // Both files have the same hash and size, so the catalog has to accept duplicates for two
    // records to be added.
    ctx()->SetUnique(false);
    ShowFiles({"twin1.jpg", "twin2.jpg"});
    ctx()->SelectNone();
    ASSERT_EQ(ctx()->AddRecords(), 2);
    main->CloseCatalog();
    Move("twin1.jpg", "T001.jpg");
    // By contents alone T001.jpg would suit either record. The entry ties it to twin1.jpg, and
    // twin2.jpg, listed but never moved, must stay where it is.
    WriteJournal({Pair("twin1.jpg", "T001.jpg"), Pair("twin2.jpg", "T002.jpg")});
    ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
    EXPECT_TRUE(Exists(In("twin1.jpg")));
    EXPECT_TRUE(Exists(In("twin2.jpg")));
    EXPECT_FALSE(Exists(In("T001.jpg")) || Exists(In("T002.jpg")));
    ExpectCatalogNamesItsFiles();
}

// a.jpg is moved away first, so each round can see whether a bad journal brought it back. Every
// round also expects the journal to be gone afterwards, which lets the next case write its own.
TEST_F(RenameJournalTest, HostileJournalsRenameNothing)
{
    CatalogOf({"a.jpg"});
    bvtest::TempDir elsewhere;
    ASSERT_TRUE(bvtest::WriteFile(elsewhere.File("secret"), "secret"));
    Move("a.jpg", "T001.jpg");
    const std::string valid = Journal({Pair("a.jpg", "T001.jpg")});
    struct Case {
        const char* label;
        std::string bytes;
        const char* problem;
    };
    // The first case is well formed and so expects no message: it is harmless only because no
    // record names elsewhere's "other". The rest are rejected by the parser, each with its reason
    // in the message.
    const Case cases[] = {
        {"a file no record names",
         Journal({{elsewhere.File("other"), elsewhere.File("secret")}}), nullptr},
        {"out of the folder", Journal({{elsewhere.File("a.jpg"), In("T001.jpg")}}),
         "Bad rename journal '%s' (not a rename within one folder)"},
        {"dot-dot", Journal({{In(".."), In("T001.jpg")}}),
         "Bad rename journal '%s' (not a rename within one folder)"},
        {"no journal", "#!/bin/sh\nrm -rf /\n", "Bad rename journal '%s' (not a rename journal)"},
        {"overlong path", kRenameJournalHead + std::string(5000, 'x') + '\0',
         "Bad rename journal '%s' (path too long)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(bvtest::WriteFile(journal, c.bytes));
        msgs.Clear();
        ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
        EXPECT_FALSE(Exists(In("a.jpg")));
        EXPECT_EQ(bvtest::ReadFile(elsewhere.File("secret")), "secret");
        EXPECT_FALSE(Exists(elsewhere.File("other")));
        EXPECT_FALSE(Exists(journal));
        if (c.problem) {
            char text[2048];
            // problem is a format whose %s takes the journal's path; the null of the first case
            // must not get here.
            std::snprintf(text, sizeof text, c.problem, journal.c_str());
            EXPECT_TRUE(msgs.Has(DMCdata, text)) << msgs.Dump();
        }
        main->CloseCatalog();
    }
    // A valid journal after all that still works.
    ASSERT_TRUE(bvtest::WriteFile(journal, valid));
    ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
    EXPECT_TRUE(Exists(In("a.jpg")));
}

// A link, a pipe or a journal too large to be one: refused unread, and
// the open does not wait on the pipe.
TEST_F(RenameJournalTest, JournalsThatAreNoFilesAreRefused)
{
    CatalogOf({"a.jpg"});
    Move("a.jpg", "T001.jpg");
    bvtest::TempDir elsewhere;
    const std::string target = elsewhere.File("target");
    // The target is a valid journal, so following the link would bring a.jpg back and show up in
    // the check below.
    ASSERT_TRUE(bvtest::WriteFile(target, Journal({Pair("a.jpg", "T001.jpg")})));
    const std::string notFile = "Bad rename journal '" + journal + "' (not a regular file)";
    const std::function<void()> makers[] = {
        [&] { ASSERT_EQ(symlink(target.c_str(), journal.c_str()), 0); },
        [&] { ASSERT_EQ(mkfifo(journal.c_str(), 0600), 0); },
        [&] {
            ASSERT_TRUE(bvtest::WriteFile(journal, kRenameJournalHead));
            // Extends the file to one byte over the limit without writing that much data.
            ASSERT_EQ(truncate(journal.c_str(), (off_t)REN_JOURNALMAX + 1), 0);
        },
    };
    const std::string problems[] = {notFile, notFile,
                                    "Bad rename journal '" + journal + "' (too large)"};
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        makers[k]();
        msgs.Clear();
        ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
        EXPECT_TRUE(msgs.Has(DMCdata, problems[k])) << msgs.Dump();
        EXPECT_FALSE(Exists(In("a.jpg")));
        EXPECT_FALSE(Exists(journal));
        // Refusing a link removes the link itself, not the file it points to.
        EXPECT_TRUE(Exists(target));
        main->CloseCatalog();
    }
}

// A catalog opened read-only may be another program's, in the middle of
// its own rename: its journal is not touched.
TEST_F(RenameJournalTest, ReadOnlyOpeningLeavesTheJournal)
{
    CatalogOf({"a.jpg"});
    Move("a.jpg", "T001.jpg");
    WriteJournal({Pair("a.jpg", "T001.jpg")});
    ASSERT_TRUE(ctx()->OpenDB(Catalog("c").c_str(), true));
    // Called directly on the read-only catalog; it must report nothing put back and leave both
    // journal and file as they are.
    EXPECT_EQ(putBackInterruptedRenames(ctx()), 0);
    EXPECT_TRUE(Exists(journal));
    EXPECT_TRUE(Exists(In("T001.jpg")));
}

// Seen from inside each rename: its entry is already in the journal.
RenameCall gSavedRename = nullptr;
// This and gSavedRename must be set before gRenameCall points to ListedRename, which reads the one
// and calls the other.
std::string gJournalSeen;
int ListedRename(const char* from, const char* to, bool noReplace)
{
    // Read from disk at every call, so an entry still held in memory at the time of its rename
    // counts as not listed.
    const std::string bytes = bvtest::ReadFile(gJournalSeen);
    std::vector<RenamePair> pairs;
    parseRenameJournal(bytes.data(), bytes.size(), &pairs, nullptr);
    bool listed = false;
    // A sound note follows its image's entry.
    for (const RenamePair& p : pairs)
        listed |= (p.from == from && p.to == to) ||
                  (soundNotePath(p.from) == from && soundNotePath(p.to) == to);
    EXPECT_TRUE(listed) << from << " -> " << to << " not listed before its rename";
    // The real rename still runs, so the caller goes on as usual after a failed check.
    return gSavedRename(from, to, noReplace);
}

// T001.jpg is taken on disk, so T003.jpg becomes T002.jpg. That frees T003.jpg, and x.jpg takes it
// together with its note, a rename onto a name listed earlier as a source.
TEST_F(RenameJournalTest, EachRenameIsListedBeforeItBegins)
{
    Put("T001.jpg");  // taken: the sequence goes past it
    Put("x.WAV");
    CatalogOf({"T003.jpg", "x.jpg"});
    ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
    ShowFiles({"T003.jpg", "x.jpg"});
    gSavedRename = gRenameCall;
    gJournalSeen = journal;
    gRenameCall = ListedRename;
    const int renamed = renameSequenceAs("T");
    // Put back before the checks, so that no later rename runs through the hook.
    gRenameCall = gSavedRename;
    EXPECT_EQ(renamed, 2);
    // T003 freed by the first rename is taken by the second.
    EXPECT_EQ(Content("T002.jpg"), "content of T003.jpg");
    EXPECT_EQ(Content("T003.jpg"), "content of x.jpg");
    EXPECT_EQ(Content("T003.WAV"), "content of x.WAV");
    EXPECT_FALSE(Exists(journal));
    EXPECT_EQ(gui->frame->Last(), "EchoAction(Renamed,2)");
}

// The single rename by the chooser: the file and its copy in the record's
// other folder, each listed first.
TEST_F(RenameJournalTest, SingleRenameListsTheFileAndItsCopies)
{
    const std::string copies = dir.File("copies");
    OpenCatalogWithCopy(copies);
    ShowFiles({"a.jpg"});
    ctx()->SelectNone();
    // Only the first row is selected, which makes this a single rename.
    ctx()->Select(0, true);
    gSavedRename = gRenameCall;
    gJournalSeen = journal;
    gRenameCall = ListedRename;
    // The canned answer for the dialog that asks for the new name.
    gui->windows.texts = {In("b.jpg")};
    renameFiles();
    gRenameCall = gSavedRename;
    EXPECT_TRUE(Exists(In("b.jpg")) && Exists(copies + "/b.jpg")) << msgs.Dump();
    EXPECT_FALSE(Exists(journal));
    EXPECT_EQ(gui->frame->Last(), "EchoAction(Renamed,1)");
    ExpectCatalogNamesItsFiles();
}

TEST_F(RenameJournalTest, UnwritableJournalRefusesTheRename)
{
    CatalogOf({"a.jpg", "b.jpg"});
    ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
    ShowFiles({"a.jpg", "b.jpg"});
    // A directory at the journal's path cannot be opened for writing, even by root, whom
    // permission bits would not stop.
    ASSERT_EQ(mkdir(journal.c_str(), 0700), 0);
    msgs.Clear();
    EXPECT_EQ(renameSequenceAs("T"), 0);
    EXPECT_TRUE(msgs.Has(DMCsystem, "Cannot write rename journal '" + journal + "'"))
        << msgs.Dump();
    EXPECT_TRUE(Exists(In("a.jpg")) && Exists(In("b.jpg")));
    EXPECT_FALSE(Exists(In("T001.jpg")));
}

// A kept journal with no room for the renames refuses them all.
TEST_F(RenameJournalTest, FullJournalRefusesTheRename)
{
    CatalogOf({"a.jpg", "b.jpg"});
    ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
    ShowFiles({"a.jpg", "b.jpg"});
    ASSERT_TRUE(bvtest::WriteFile(journal, kRenameJournalHead));
    // Leaves 40 bytes. The two entries need more: their names and NULs alone take 2 * (5 + 8 + 2)
    // = 30, and the folder's path comes on top four times.
    ASSERT_EQ(truncate(journal.c_str(), (off_t)REN_JOURNALMAX - 40), 0);
    msgs.Clear();
    EXPECT_EQ(renameSequenceAs("T"), 0);
    EXPECT_TRUE(msgs.Has(DMCsystem, "Cannot write rename journal '" + journal + "'"));
    EXPECT_TRUE(Exists(In("a.jpg")) && Exists(In("b.jpg")));
}

// Without a writable catalog nothing follows the files: no journal.
TEST_F(RenameJournalTest, NoCatalogNoJournal)
{
    Put("a.jpg");
    Put("b.jpg");
    ShowFiles({"a.jpg", "b.jpg"});
    RenameJournal none;
    ASSERT_TRUE(none.Begin(ctx()));
    // Without a catalog, listing succeeds and does nothing, so callers need no special case.
    EXPECT_TRUE(none.List(In("a.jpg"), In("x.jpg")));
    EXPECT_EQ(renameSequenceAs("T"), 2);
    // A relative name, so this looks in the working directory and not in photos.
    EXPECT_FALSE(Exists(".renaming"));
}

// The catalog's sync fails after the change: the journal stays, and a crash
// before any later sync is put right at the next opening.
TEST_F(RenameJournalTest, FailedSyncKeepsTheJournal)
{
    CatalogOf({"a.jpg", "b.jpg"});
    // The child can die without closing the catalog, and its replaced write call does not affect
    // the parent's memory.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bvtest::MessageCapture quiet;
        if (!main->OpenCatalog(Catalog("c").c_str()))
            _exit(3);
        ctx()->SetSyncPolicy(0, 100);
        ShowFiles({"a.jpg", "b.jpg"});
        // Fails every journal write as a full disk would, so the renames happen but the catalog's
        // change does not reach the disk.
        dbj_calls.write = [](int, const void*, size_t) -> ssize_t {
            errno = ENOSPC;
            return -1;
        };
        const int renamed = renameSequenceAs("T");
        // Killed here: nothing else reaches the catalog.
        _exit(renamed == 2 && Exists(journal) ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(Exists(In("T001.jpg")));
    // The catalog on disk still names a.jpg and b.jpg, so the kept journal is applied and both
    // files return.
    ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
    EXPECT_EQ(Content("a.jpg"), "content of a.jpg");
    EXPECT_EQ(Content("b.jpg"), "content of b.jpg");
    EXPECT_FALSE(Exists(journal));
    ExpectCatalogNamesItsFiles();
}

// A kept journal grows with the next rename and goes with its sync.
TEST_F(RenameJournalTest, NextRenameAppendsToAKeptJournal)
{
    CatalogOf({"a.jpg", "b.jpg"});
    ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
    ctx()->SetSyncPolicy(0, 100);
    ShowFiles({"a.jpg"});
    // The table is changed in this process, so it must be restored for the second rename and for
    // later tests.
    const DBJournalCalls saved = dbj_calls;
    dbj_calls.write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    EXPECT_EQ(renameSequenceAs("T"), 1);
    dbj_calls = saved;
    ASSERT_TRUE(Exists(journal));
    const std::string kept = bvtest::ReadFile(journal);
    // Exactly one entry, for the rename whose sync failed; the file was still renamed and counted.
    EXPECT_EQ(kept, Journal({Pair("a.jpg", "T001.jpg")}));
    ShowFiles({"b.jpg"});
    // Writes work again, so this rename's sync also saves the earlier change, and the journal
    // covering both can go.
    EXPECT_EQ(renameSequenceAs("U"), 1);
    EXPECT_FALSE(Exists(journal));
    main->CloseCatalog();
    ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
    // Both new names survive the reopening: the records hold them and no journal is left to undo
    // them.
    EXPECT_TRUE(Exists(In("T001.jpg")) && Exists(In("U001.jpg")));
    ExpectCatalogNamesItsFiles();
}

} // namespace

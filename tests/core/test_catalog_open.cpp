/*
 * Opens, closes, reloads and damages catalog files in a temporary folder and checks what the user
 * and the disk are left with: window title, message line, recent list, logged messages, lock file
 * and the bytes of the catalog. Many tests make a catalog with a set number of records, close it,
 * alter its bytes and open it again through openCatalog or the recent list. The list and the
 * message log carry over within a test, so they are reset before a call whose effect must be seen
 * alone. The expected bytes are held in memory, so comparing them with the file afterwards shows a
 * write.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/menu.h>

#include "bvcompat.h"
#include "dbjournal.h"
#include "dbhlink.h"
#include "main.h"
#include "preference.h"
#include "support/boundselectors.h"
#include "support/controllerfixture.h"
#include "support/filelimit.h"

namespace {

using bvtest::CoreControllerTest;

class CatalogOpen : public CoreControllerTest {
protected:
    std::vector<std::string> RecentList() const
    {
        std::vector<std::string> v;
        for (int i = 0; i < RecentCount(); i++)
            v.push_back(Recent(i));
        return v;
    }
    // The copy is needed: GetTitle returns a temporary, and the characters from utf8_str need not
    // outlive this expression.
    std::string Title() const { return std::string(gui->frame->GetTitle().utf8_str()); }
    // A catalog file holding n records, closed again.
    std::string Made(const std::string& name, int n)
    {
        const std::string path = Catalog(name);
        OpenWith(path, n);
        // After the close the records are in the file and its lock file is gone, so a test can
        // read or replace the bytes and open the path again.
        main->CloseCatalog();
        return path;
    }
    void ExpectNoCatalog()
    {
        EXPECT_EQ(Title(), "Brevantoria");
        EXPECT_FALSE(ctx()->Ready());
        EXPECT_FALSE(gui->frame->Enabled(ID_ADD_TO_CATALOG));
    }
};

TEST_F(CatalogOpen, NewPathShowsTitleMessageAndLog)
{
    const std::string path = Catalog("Trip");
    ASSERT_TRUE(openCatalog(path.c_str()));
    EXPECT_EQ(Title(), "Brevantoria - Trip");
    EXPECT_EQ(MessageLine(), "Empty catalog");
    EXPECT_TRUE(msgs.Has(DMCinfo, "Opened new catalog '" + path + "'"));
    EXPECT_EQ(RecentList(), std::vector<std::string>{path});
    EXPECT_EQ(gui->frame->Last(), "menu_sync()");
}

TEST_F(CatalogOpen, ExistingAndReopenedCatalogs)
{
    const std::string path = Made("Trip", 1);
    // Trip is the catalog that was open last, so it counts as reopened. Once Home has been open in
    // between, the same file is logged as opened, which is why the log is cleared before the
    // second open.
    ASSERT_TRUE(openCatalog(path.c_str()));
    EXPECT_EQ(MessageLine(), "1 record catalog");
    EXPECT_TRUE(msgs.Has(DMCinfo, "Reopened catalog '" + path + "'"));
    const std::string other = Made("Home", 3);
    bvtest::SetRecentCatalogs({other, path});
    msgs.Clear();
    openRecentCatalog(1);
    EXPECT_EQ(Title(), "Brevantoria - Trip");
    EXPECT_EQ(MessageLine(), "1 record catalog");
    EXPECT_TRUE(msgs.Has(DMCinfo, "Opened catalog '" + path + "'"));
    EXPECT_EQ(RecentList(), (std::vector<std::string>{path, other}));
    EXPECT_EQ(GetCatalogFullName(), wxString(path));
    EXPECT_EQ(GetCatalogDir(), wxString(dir.path()));
}

TEST_F(CatalogOpen, RecentListOrder)
{
    const std::string p = dir.path() + "/";
    // The list holds at most six entries. Opening g puts it in front and pushes f off the end;
    // opening d moves it from place 3 to the front and loses nothing; a is already first.
    const std::vector<std::string> six = {p + "a.qvc", p + "b.qvc", p + "c.qvc",
                                          p + "d.qvc", p + "e.qvc", p + "f.qvc"};
    const struct {
        const char* open;
        std::vector<std::string> after;
    } cases[] = {
        {"g", {p + "g.qvc", p + "a.qvc", p + "b.qvc", p + "c.qvc", p + "d.qvc", p + "e.qvc"}},
        {"d", {p + "d.qvc", p + "a.qvc", p + "b.qvc", p + "c.qvc", p + "e.qvc", p + "f.qvc"}},
        {"a", six},
    };
    for (const auto& c : cases) {
        bvtest::SetRecentCatalogs(six);
        ASSERT_TRUE(openCatalog(Catalog(c.open).c_str())) << c.open;
        EXPECT_EQ(RecentList(), c.after) << c.open;
        main->CloseCatalog();
    }
}

TEST_F(CatalogOpen, CurrentCatalogNeverFallsOutOfTheList)
{
    // Five old entries of 560 bytes leave no room for a path of 900.
    std::vector<std::string> old;
    for (int i = 0; i < 5; i++)
        old.push_back("/gone/" + std::string(550, 'a' + i) + ".qvc");
    bvtest::SetRecentCatalogs(old);
    // Each old entry is 6 + 550 + 4 = 560 bytes, 2800 in all. The folder grows by 61 bytes a level
    // until it has at least 880, which brings the file's path to about 900 or more; the levels are
    // made one by one because mkdir needs the parent.
    std::string folder = dir.path();
    while (folder.size() < 880) {
        folder += "/" + std::string(60, 'x');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    const std::string path = folder + "/deep.qvc";
    ASSERT_TRUE(openCatalog(path.c_str()));
    ASSERT_GE(RecentCount(), 1);
    EXPECT_EQ(Recent(0), path);
    EXPECT_EQ(Recent(1), old[0]);
    // With the new path in front, fewer than five entries means that at least two of the five old
    // ones have given way, while the first of them stays second.
    EXPECT_LT(RecentCount(), 5);
}

TEST_F(CatalogOpen, RefusedAndGoneEntries)
{
    const std::string kept = Made("Kept", 1);
    const std::string gone = dir.File("gone.qvc");
    bvtest::SetRecentCatalogs({kept, gone});
    msgs.Clear();
    // Index 5 is outside the two entries and changes nothing. Index 1 is inside but names a file
    // that does not exist, so the entry is dropped, no catalog opens and the menu is synced.
    openRecentCatalog(5);
    EXPECT_TRUE(msgs.Has(DMCparameter, "Unknown command in openRecentCatalog"));
    EXPECT_EQ(RecentCount(), 2);
    gui->frame->calls.clear();
    openRecentCatalog(1);
    EXPECT_EQ(RecentList(), std::vector<std::string>{kept});
    EXPECT_EQ(gui->frame->Last(), "menu_sync()");
    EXPECT_FALSE(ctx()->Ready());
}

// The list the next start-up reopens from reaches the preferences file as
// it changes, not only at the quit: a crash must not lose it. A reopen
// that changes nothing writes nothing.
TEST_F(CatalogOpen, RecentListChangesReachThePreferencesFileAtOnce)
{
    const std::string kept = Made("Kept", 1);
    const std::string gone = dir.File("gone.qvc");
    const std::string prefs = dir.File("Preferences");
    // gPrefFile is a global and points into this test's folder from here on; it is emptied at the
    // end so that later tests do not write there.
    snprintf(gPrefFile, sizeof gPrefFile, "%s", prefs.c_str());
    // Collects the saved paths in file order. The marker is 16 characters long, so at is moved
    // past it, the path runs to the line's end, and the next search starts behind the marker just
    // read.
    const auto saved = [&] {
        std::vector<std::string> v;
        const std::string text = bvtest::ReadFile(prefs);
        for (size_t at = 0; (at = text.find("RecentCatalog = ", at)) != std::string::npos;) {
            at += 16;
            v.push_back(text.substr(at, text.find('\n', at) - at));
        }
        return v;
    };
    bvtest::SetRecentCatalogs({gone, kept});
    openRecentCatalog(0);
    EXPECT_EQ(saved(), std::vector<std::string>{kept}) << "a gone entry dropped";
    const std::string made = Catalog("Made");
    ASSERT_TRUE(openCatalog(made.c_str()));
    EXPECT_EQ(saved(), (std::vector<std::string>{made, kept})) << "a catalog made";
    openRecentCatalog(1);
    EXPECT_EQ(saved(), (std::vector<std::string>{kept, made})) << "a catalog switched";
    // Kept is already first, so opening it leaves the list as it is. With the file deleted
    // beforehand, a stat that fails shows that nothing was written.
    ASSERT_EQ(unlink(prefs.c_str()), 0);
    struct stat after;
    ASSERT_TRUE(openCatalog(kept.c_str()));
    EXPECT_NE(stat(prefs.c_str(), &after), 0) << "the catalog reopened wrote the file";
    gPrefFile[0] = '\0';
}

TEST_F(CatalogOpen, CloseShowsTheNoCatalogState)
{
    const std::string path = Catalog("Trip");
    ASSERT_TRUE(openCatalog(path.c_str()));
    // Enabled by hand, so that finding the command disabled afterwards shows the work of the
    // close.
    gui->frame->EnableCommand(ID_ADD_TO_CATALOG, true);
    msgs.Clear();
    main->CloseCatalog();
    ExpectNoCatalog();
    EXPECT_EQ(MessageLine(), "No catalog");
    EXPECT_TRUE(msgs.Has(DMCinfo, "Closing catalog 'Trip'"));
    EXPECT_EQ(access(dir.File("Trip.lock").c_str(), F_OK), -1);
    gui->frame->calls.clear();
    msgs.Clear();
    main->CloseCatalog();  // nothing open: nothing at all
    EXPECT_TRUE(gui->frame->calls.empty());
    EXPECT_EQ(msgs.Size(), 0u);
}

TEST_F(CatalogOpen, RefreshOfTheCatalogKeepsTheSelection)
{
    OpenWith(Catalog("Trip"), 3);
    // The source *DB marks the shown records as the catalog's, so the reload checks them in place
    // instead of loading a folder; the selection of record 1 must come through it.
    ctx()->SetSource("*DB");
    ctx()->SelectNone();
    ctx()->Select(1, true);
    gui->exchange.changed = true;
    browser->calls.clear();
    reloadRecords();
    EXPECT_EQ(gui->exchange.Last(), "checkRecords(1,0)");
    EXPECT_TRUE(ctx()->IsSelected(1));
    EXPECT_EQ(ctx()->TotalSelected(), 1);
    EXPECT_EQ(browser->Last(), "Refresh(1)");
}

TEST_F(CatalogOpen, RefreshOfAFolderLoadsItAgain)
{
    bvtest::OneFolder folder;
    // The tab keeps a pointer to the local folder object, so it is set back to null before the
    // object goes away. The two records shown first must be gone after the load, since the new
    // folder is empty.
    gContext.folder_tab().set_control(&folder);
    bvtest::TempDir photos;
    strlcpy(gRecentDirectory, photos.path().c_str(), sizeof gRecentDirectory);
    Show(0, 2);
    reloadRecords();
    gContext.folder_tab().set_control(nullptr);
    EXPECT_EQ(gui->exchange.Count("checkRecords"), 0);
    EXPECT_EQ(std::string(ctx()->GetSource()), photos.path());
    EXPECT_EQ(ctx()->Display().GetSize(), 0);
    EXPECT_EQ(MessageLine(), "0 records");
}

// ---- failures -----------------------------------------------------------

TEST_F(CatalogOpen, BadFilesLeaveTheNoCatalogStateAndStayUntouched)
{
    const std::string jpeg = std::string("\xff\xd8\xff\xe0", 4) + "\x00\x10JFIF" + std::string(64, 'j');
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"corrupt.qvc", "not a catalog header at all\n" + std::string(200, 'z'),
         "Bad header in database '%s'"},
        {"photo.jpg", jpeg, "Bad header in database '%s'"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File(c.name);
        const std::string other = dir.File("other.qvc");
        ASSERT_TRUE(bvtest::WriteFile(path, c.bytes));
        bvtest::SetRecentCatalogs({other});
        msgs.Clear();
        EXPECT_FALSE(openCatalog(path.c_str())) << c.name;
        std::string expected = c.message;
        expected.replace(expected.find("%s"), 2, path);
        EXPECT_TRUE(msgs.Has(expected)) << msgs.Dump();
        EXPECT_TRUE(msgs.Has(DMCresource, "Missing catalog '" + path + "'")) << c.name;
        EXPECT_EQ(MessageLine(), "Missing catalog '" + path + "'");
        ExpectNoCatalog();
        EXPECT_EQ(bvtest::ReadFile(path), c.bytes) << c.name;
        EXPECT_EQ(RecentList(), std::vector<std::string>{other});
        // Keeps the path up to and including its last dot, so photo.jpg gives photo.lock. The
        // failed open must not leave its lock behind.
        const std::string lock = path.substr(0, path.rfind('.') + 1) + "lock";
        EXPECT_EQ(access(lock.c_str(), F_OK), -1) << lock;
    }
}

// A file that does not open leaves the catalog open before it open, with
// the reason naming the file that failed: a header that is no catalog's,
// a block of the right length whose contents are damaged.
TEST_F(CatalogOpen, AFailedOpenKeepsTheOpenCatalogOpen)
{
    const std::string kept = Made("Kept", 3);
    std::string damaged = bvtest::ReadFile(Made("Whole", 5));
    // The file is a header followed by one block of DB_BLOCKSIZE bytes, so the block starts that
    // far from the end. Two bytes replace two, so the length stays right and just the contents are
    // wrong.
    const size_t block = damaged.size() - DB_BLOCKSIZE;
    damaged.replace(block, 2, "\x55\x55", 2);  // the block's magic
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"badheader", "not a catalog header at all\n" + std::string(200, 'z'),
         "Bad header in database '%s'"},
        {"damaged", damaged, "Cannot read catalog '%s': a block is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Catalog(c.name);
        ASSERT_TRUE(bvtest::WriteFile(path, c.bytes));
        ASSERT_TRUE(openCatalog(kept.c_str()));
        bvtest::SetRecentCatalogs({kept});
        msgs.Clear();
        EXPECT_FALSE(openCatalog(path.c_str()));
        std::string reason = c.reason;
        reason.replace(reason.find("%s"), 2, path);
        EXPECT_TRUE(msgs.Has(reason)) << msgs.Dump();
        EXPECT_FALSE(msgs.Has("Error closing previous database")) << msgs.Dump();
        ASSERT_TRUE(ctx()->Ready());
        EXPECT_EQ(std::string(ctx()->GetDBPath()), kept);
        EXPECT_EQ(ctx()->GetDB()->TotalRecords(), 3);
        EXPECT_EQ(Title(), "Brevantoria - Kept");
        EXPECT_EQ(MessageLine(), "Missing catalog '" + path + "'");
        EXPECT_EQ(RecentList(), std::vector<std::string>{kept});
        // EXPECT_TRUE with == keeps a failure from printing the bytes of both whole files.
        EXPECT_TRUE(bvtest::ReadFile(path) == c.bytes);
        main->CloseCatalog();
    }
}

// A catalog cut short keeps the records of its whole blocks: it opens
// read-only with the reason, shows what can be read, and no edit, close or
// exit writes to it. A cut at a block's end cannot be told from a catalog
// of fewer blocks (the header counts none), so it opens as one.
TEST_F(CatalogOpen, CutCatalogsOpenReadOnlyWithTheReasonAndStayUntouched)
{
    const std::string one = bvtest::ReadFile(Made("Whole", 50));
    // The layout is header then blocks, and the 50 records fit in one block, so the header is what
    // is left of the file without its last block. Appending that block again gives a two-block
    // catalog to cut.
    const long header = (long)one.size() - DB_BLOCKSIZE;
    ASSERT_GT(header, 0);
    const std::string two = one + one.substr((size_t)header);  // the block twice
    // Offset just past the header's text, whose last 10 characters are the ones searched for;
    // between it and the first block lies padding. A cut inside the text is refused, while a cut
    // in the padding opens read-only with no records.
    const long textEnd = (long)one.find("}\t// QVRM\n") + 10;
    ASSERT_LT(textEnd, header);
    std::string smallerHead = one;
    // The marker is 13 characters long and the number behind it is taken to have five digits. A
    // header size 1000 too small leaves 1000 bytes after the last whole block, so the file seems
    // to end inside a block; this one is refused and not opened read-only.
    const size_t at = smallerHead.find("HeaderSize = ");
    ASSERT_NE(at, std::string::npos);
    smallerHead.replace(at + 13, 5, std::to_string(header - 1000));
    std::string badCount = one;
    badCount.replace((size_t)header + 4, 4, "\xff\xff\xff\x7f", 4);  // more records than fit
    const std::string inBlock = "it ends inside a block";
    // A cut in a later block keeps the whole blocks before it: one and a half blocks give 50
    // records, half a block gives none. The boundary row leaves exactly one block, so it has no
    // reason text and opens writable.
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;  // null: whole, or refused for its header
        bool opens;
        int records;
    } cases[] = {
        {"magic", one.substr(0, 5), nullptr, false, 0},
        {"headertext", one.substr(0, 1000), nullptr, false, 0},
        {"headerpad", one.substr(0, (size_t)textEnd + 10), "it ends inside its header", true, 0},
        {"firstblock", one.substr(0, one.size() / 2), inBlock.c_str(), true, 0},
        {"lastbyte", one.substr(0, one.size() - 1), inBlock.c_str(), true, 0},
        {"laterblock", two.substr(0, (size_t)(header + DB_BLOCKSIZE * 3 / 2)), inBlock.c_str(),
         true, 50},
        {"smallerhead", smallerHead, inBlock.c_str(), false, 0},
        {"badcount", badCount, nullptr, false, 0},
        {"boundary", two.substr(0, (size_t)(header + DB_BLOCKSIZE)), nullptr, true, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Catalog(c.name);
        const std::string other = Catalog("other");
        ASSERT_TRUE(bvtest::WriteFile(path, c.bytes));
        bvtest::SetRecentCatalogs({other, path});
        msgs.Clear();
        gui->windows.calls.clear();
        openRecentCatalog(1);
        const std::string damaged =
            c.reason ? "catalog '" + path + "' is damaged: " + c.reason : std::string();
        if (c.reason)
            EXPECT_TRUE(msgs.Has(DMCdata, damaged)) << msgs.Dump();
        else
            EXPECT_FALSE(msgs.Has("is damaged")) << msgs.Dump();
        // The box appears for a damaged catalog that opens read-only. A refused one may get its
        // log message but no box, and Last is then empty because the calls were cleared.
        EXPECT_EQ(gui->windows.Last(), c.reason && c.opens ? "Alert(" + damaged + ")" : "");
        EXPECT_FALSE(msgs.Has("Opened new catalog '" + path + "'")) << msgs.Dump();
        if (!c.opens) {
            ExpectNoCatalog();
            EXPECT_EQ(RecentList(), std::vector<std::string>{other});
        } else {
            ASSERT_TRUE(ctx()->Ready()) << msgs.Dump();
            EXPECT_EQ(ctx()->ReadOnly(), c.reason != nullptr);
            EXPECT_EQ(Title(), std::string("Brevantoria - ") + c.name +
                                   (c.reason ? " (Read-Only)" : ""));
            EXPECT_EQ(ctx()->GetDB()->TotalRecords(), c.records);
            EXPECT_EQ(MessageLine(), std::to_string(c.records) + " record catalog");
            EXPECT_EQ(RecentList(), (std::vector<std::string>{path, other}));
            if (c.reason) {
                Show(60, 2);
                ctx()->SelectAll();
                EXPECT_EQ(main->AddRecords(), 0);
                EXPECT_FALSE(ctx()->Checkpoint("Add", nullptr));
                ctx()->GetDB()->AddRecord(Photo(70));  // queued, never written
                ctx()->SyncDB();
            }
            main->CloseCatalog();
        }
        EXPECT_TRUE(bvtest::ReadFile(path) == c.bytes) << "the file changed";
        EXPECT_EQ(access(dir.File(std::string(c.name) + ".lock").c_str(), F_OK), -1);
    }
}

// A sync killed while the disk was full leaves the grown catalog half
// written with its whole journal beside it. While the journal still cannot
// be replayed the catalog opens read-only, as the journal leaves it, with
// the reason in a box, and stays in the recent list; once space is free it
// opens writable with the sync finished.
TEST_F(CatalogOpen, AnInterruptedWriteThatCannotBeFinishedOpensReadOnlyUntilItCan)
{
    const int fits = bvtest::RecordsInOneBlock(dir.File("scratch.qvc"));
    ASSERT_GT(fits, 20);
    // Ten records short of a full block now and twenty added later make fits + 10, which needs a
    // second block.
    const std::string path = Made("Day", fits - 10);
    const std::string journal = path + ".journal";
    const std::string good = bvtest::ReadFile(path);
    const long head = (long)good.size() - DB_BLOCKSIZE;
    std::string grown, held;
    {
        // A journal that cannot be emptied stays whole beside the file.
        PContext writer;
        ASSERT_TRUE(writer.OpenDB(path.c_str(), false));
        for (int k = fits - 10; k < fits + 10; k++)
            writer.GetDB()->AddRecord(Photo(k, writer.GetDBHeader()));
        // With ftruncate failing, the sync writes the catalog but cannot empty its journal, so
        // grown and held are the finished file and the journal that leads to it. The real calls
        // are put back before the close and the opens below.
        const DBJournalCalls real = dbj_calls;
        dbj_calls.ftruncate = [](int, off_t) -> int {
            errno = EIO;
            return -1;
        };
        writer.SyncDB();
        dbj_calls = real;
        writer.CloseDB();
        grown = bvtest::ReadFile(path);
        held = bvtest::ReadFile(journal);
    }
    ASSERT_EQ((long)grown.size(), head + 2 * DB_BLOCKSIZE);
    ASSERT_GT(held.size(), (size_t)DB_BLOCKSIZE);
    // This is 30000 bytes into the second block, so the file ends inside the growth. The first
    // state still has the old bytes before it, the second already the new ones; the journal must
    // bring both to the same result.
    const size_t cut = (size_t)(head + DB_BLOCKSIZE + 30000);
    const struct {
        const char* name;
        std::string bytes;
    } states[] = {
        {"the growth cut short before the file's own bytes", good + grown.substr(good.size(),
                                                              cut - good.size())},
        {"the file's own bytes written, the growth cut short", grown.substr(0, cut)},
    };
    const std::string other = Made("Other", 3);
    const std::string why = "catalog '" + path + "' opens read-only: an interrupted write "
                            "cannot be finished: " + std::strerror(EFBIG);
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        ASSERT_TRUE(bvtest::WriteFile(path, state.bytes));
        ASSERT_TRUE(bvtest::WriteFile(journal, held));
        bvtest::SetRecentCatalogs({other, path});
        {
            // The limit is 40000 bytes into the second block, past the cut at 30000 but short of
            // the block's end, so finishing the write fails with EFBIG. Both files are written
            // before it is set.
            bvtest::FileSizeLimit full((rlim_t)(head + DB_BLOCKSIZE + 40000));
            ASSERT_TRUE(full.Set());
            msgs.Clear();
            openRecentCatalog(1);
            ASSERT_TRUE(ctx()->Ready()) << msgs.Dump();
            EXPECT_TRUE(ctx()->ReadOnly());
            EXPECT_EQ(gui->windows.Last(), "Alert(" + why + ")");
            EXPECT_EQ(ctx()->GetDB()->TotalRecords(), fits + 10) << "as the journal leaves it";
            EXPECT_EQ(Title(), "Brevantoria - Day (Read-Only)");
            EXPECT_EQ(MessageLine(), std::to_string(fits + 10) + " record catalog");
            EXPECT_FALSE(msgs.Has("Missing catalog '" + path + "'")) << msgs.Dump();
            EXPECT_EQ(RecentList(), (std::vector<std::string>{path, other}));
            Show(fits + 20, 2);
            ctx()->SelectAll();
            EXPECT_EQ(main->AddRecords(), 0) << "read-only";
            main->CloseCatalog();
            EXPECT_TRUE(bvtest::ReadFile(path) == state.bytes) << "the file changed";
            EXPECT_TRUE(bvtest::ReadFile(journal) == held);
        }
        msgs.Clear();
        // The read-only open moved the path to the front, so it is entry 0 now. Outside the
        // limit's scope the replay can finish: the file must equal the uninterrupted result byte
        // for byte, and the journal is removed.
        openRecentCatalog(0);
        ASSERT_TRUE(ctx()->Ready()) << msgs.Dump();
        EXPECT_FALSE(ctx()->ReadOnly());
        EXPECT_TRUE(ctx()->Damage().empty()) << ctx()->Damage();
        EXPECT_EQ(ctx()->GetDB()->TotalRecords(), fits + 10);
        EXPECT_EQ(Title(), "Brevantoria - Day");
        main->CloseCatalog();
        EXPECT_TRUE(bvtest::ReadFile(path) == grown);
        EXPECT_EQ(access(journal.c_str(), F_OK), -1);
    }
}

// Left open when the program ends, a cut catalog is not written either;
// a zero-length file holds nothing to lose and is what New Catalog leaves
// before its first write, so it opens as a new, empty catalog.
TEST_F(CatalogOpen, CutCatalogLeftOpenAtExitAndAZeroLengthFile)
{
    const std::string one = bvtest::ReadFile(Made("Whole", 3));
    const std::string cut = one.substr(0, one.size() - DB_BLOCKSIZE / 3);
    const std::string path = Catalog("cut");
    ASSERT_TRUE(bvtest::WriteFile(path, cut));
    {
        // Leaving this scope without CloseDB plays the program's end: the destructor must not
        // write the added record either.
        PContext context;
        ASSERT_TRUE(context.OpenDB(path.c_str(), false));
        EXPECT_TRUE(context.ReadOnly());
        context.GetDB()->AddRecord(Photo(9));
        context.SyncDB();
    }
    EXPECT_TRUE(bvtest::ReadFile(path) == cut) << "the file changed";

    const std::string empty = Catalog("empty");
    ASSERT_TRUE(bvtest::WriteFile(empty, ""));
    msgs.Clear();
    ASSERT_TRUE(openCatalog(empty.c_str()));
    EXPECT_FALSE(ctx()->ReadOnly());
    EXPECT_FALSE(msgs.Has("is damaged")) << msgs.Dump();
    EXPECT_TRUE(msgs.Has(DMCinfo, "Opened new catalog '" + empty + "'"));
    EXPECT_EQ(MessageLine(), "Empty catalog");
}

TEST_F(CatalogOpen, AUsersFileAtTheLockPathIsNeverRemoved)
{
    const std::string notes = dir.File("notes.txt");
    // The lock path is the opened path with its extension replaced, so notes.txt leads to
    // notes.lock and the catalog Album to Album.lock. Both files exist already with other
    // contents, so the open can neither take them nor remove them.
    const std::string userLock = dir.File("notes.lock");
    ASSERT_TRUE(bvtest::WriteFile(notes, "call the framer\n"));
    ASSERT_TRUE(bvtest::WriteFile(userLock, "combination 12-34-56\n"));
    EXPECT_FALSE(openCatalog(notes.c_str()));
    EXPECT_TRUE(msgs.Has(DMCwarning, "Cannot capture lock file '" + userLock + "'"));
    EXPECT_EQ(bvtest::ReadFile(userLock), "combination 12-34-56\n");
    EXPECT_EQ(bvtest::ReadFile(notes), "call the framer\n");
    // A real catalog beside a foreign lock file opens read-only.
    const std::string path = Made("Album", 1);
    const std::string albumLock = dir.File("Album.lock");
    ASSERT_TRUE(bvtest::WriteFile(albumLock, "not ours"));
    ASSERT_TRUE(openCatalog(path.c_str()));
    EXPECT_EQ(Title(), "Brevantoria - Album (Read-Only)");
    main->CloseCatalog();
    EXPECT_EQ(bvtest::ReadFile(albumLock), "not ours");
}

TEST_F(CatalogOpen, LockedByASecondProcessOpensReadOnly)
{
    const std::string path = Made("Shared", 2);
    // ready carries the child's word that it holds the catalog, done the parent's word that it may
    // let go. The blocking reads fix the order: lock there, open and close here, unlock there.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    if (child == 0) {
        PContext holder;
        const char ok = holder.OpenDB(path.c_str(), false) && !holder.ReadOnly() ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        char c;
        (void)!read(done[0], &c, 1);
        // The explicit close is needed because _exit runs no destructors; _exit in turn keeps the
        // child from running the exit handlers it inherited from the test program.
        holder.CloseDB();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    msgs.Clear();
    const bool opened = openCatalog(path.c_str());
    const std::string lock = dir.File("Shared.lock");
    EXPECT_TRUE(opened);
    EXPECT_TRUE(msgs.Has(DMCwarning, "Cannot capture lock file '" + lock + "'")) << msgs.Dump();
    EXPECT_TRUE(msgs.Has("Database '" + path + "' opened read-only")) << msgs.Dump();
    EXPECT_EQ(Title(), "Brevantoria - Shared (Read-Only)");
    EXPECT_EQ(MessageLine(), "2 record catalog");
    main->CloseCatalog();
    EXPECT_EQ(access(lock.c_str(), F_OK), 0);  // still the other process's
    (void)!write(done[1], "x", 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(access(lock.c_str(), F_OK), -1);
}

// CI runs as root, who reads any file: the open runs in a child that has
// dropped to another user. The child (a fresh run of this test) reports
// what it saw through its exit code and standard error.
TEST_F(CatalogOpen, UnreadableCatalogRunsOnWithoutIt)
{
    const std::string path = Made("Private", 1);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    // The folder is opened to other users, so that the refusal comes from the file's own mode 0600
    // and not from the path to it.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string bytes = bvtest::ReadFile(path);
    const std::string other = dir.File("other.qvc");
    bvtest::SetRecentCatalogs({other});
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Each check has its own bit, 1 to 128, so one exit code can carry several faults: 6 means
    // that both messages are missing. The effective user is set back to root before the checks, as
    // they read the file that the other user may not read.
    EXPECT_EXIT(
        {
            if (seteuid(65534) != 0)
                _exit(10);
            msgs.Clear();
            const bool opened = openCatalog(path.c_str());
            if (seteuid(0) != 0)
                _exit(11);
            int fault = 0;
            fault |= opened ? 1 : 0;
            fault |= msgs.Has(DMCresource, "Cannot open database '" + path + "'") ? 0 : 2;
            fault |= msgs.Has(DMCresource, "Missing catalog '" + path + "'") ? 0 : 4;
            fault |= Title() == "Brevantoria" ? 0 : 8;
            fault |= RecentList() == std::vector<std::string>{other} ? 0 : 16;
            fault |= ctx()->Ready() ? 32 : 0;
            fault |= bvtest::ReadFile(path) == bytes ? 0 : 64;
            fault |= access(dir.File("Private.lock").c_str(), F_OK) == -1 ? 0 : 128;
            fprintf(stderr, "%s", msgs.Dump().c_str());
            _exit(fault);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(bvtest::ReadFile(path), bytes);
    EXPECT_EQ(access(dir.File("Private.lock").c_str(), F_OK), -1);
}

} // namespace

// Record text out and back in, and catalogs read as external records:
// round trips to the byte (also under a German locale), what each command
// writes and reports, and the files and display a failure leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange/pictures.h"
#include "chooseimage.h"
#include "filechecks.h"
#include "imgreader.h"
#include "recordexchange.h"
#include "support/controllerfixture.h"
#include "support/tools.h"
#include "system.h"

namespace fs = std::filesystem;

namespace {

// Every value form record text has: numbers, texts that need quoting, a
// list of the longest length and a user field.
void FillForms(DBRecord* r, int n)
{
    // Negative and never zero for the counts used here: n = 0 gives -1 and n = 4 gives -309.
    r->SetField(PDBFhashval, -77 * n - 1);
    // Halves are exact in binary, whereas the two values below are not: 300/7 is 42.857142..., so
    // they come back equal only if enough digits are written.
    r->SetField(PDBFlatitude, 1.5f + n);
    r->SetField(PDBFstonits, 1.25e-7f);
    r->SetField(PDBFxdensity, 300.0f / 7.0f);
    // The tab and the newline are also the separators of record text, and the quote and backslash
    // belong to its quoting, so this title breaks any writer or reader that handles one of them
    // carelessly.
    const std::string title = "tab\there \"quoted\" back\\slash\nnew line " + std::to_string(n);
    r->SetField(PDBFtitle, title.c_str());
    std::vector<std::string> words;
    for (int k = 0; k < DB_MAXARRAY; k++)
        words.push_back("k" + std::to_string(k));
    // The pointers are taken only after the word list is complete, since a growing vector moves
    // its strings and would leave them dangling.
    std::vector<const char*> ptrs;
    for (const std::string& w : words)
        ptrs.push_back(w.c_str());
    r->SetField(PDBFkeyword, ptrs.data(), (int)ptrs.size());
    const int crop[4] = {1, 2, 300, 400};
    r->SetField(PDBFcrop, crop, 4);
    // The user field has no fixed id and is looked up by name; records whose field table lacks it
    // simply go without.
    const int mood = r->GetFieldInfo()->GetID("Mood");
    if (mood >= 0)
        r->SetField(mood, "calm; \"very\"");
}

// Runs body under the user's locale name, as start-up takes it, and puts
// the previous locale back.
class LocaleScope {
public:
    // The name returned by setlocale is copied into a string at once, because a later setlocale
    // call may overwrite its storage. The environment variable is set first since PtakeUserLocale
    // takes the locale from the environment.
    explicit LocaleScope(const char* name) : saved(std::setlocale(LC_ALL, nullptr))
    {
        const char* v = std::getenv("LC_ALL");
        // Remembers whether the variable existed at all, as an unset variable and an empty one
        // must be put back differently.
        had = v != nullptr;
        old = v ? v : "";
        setenv("LC_ALL", name, 1);
        ok = PtakeUserLocale();
    }
    // Runs also when a failed ASSERT leaves the test early, so a German locale does not leak into
    // the tests that follow.
    ~LocaleScope()
    {
        if (had)
            setenv("LC_ALL", old.c_str(), 1);
        else
            unsetenv("LC_ALL");
        std::setlocale(LC_ALL, saved.c_str());
    }
    // Tests must check this before relying on the scope: the locale may not be installed on the
    // machine.
    bool ok;

private:
    std::string saved;
    std::string old;
    bool had;
};

class RecordExchange : public bvtest::ControllerFixture<bvtest::CoreTest> {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        // The static makes the readers load once per process, at the first test; later tests only
        // check the remembered result.
        static bool loaded = PloadStandardReaders() > 0;
        ASSERT_TRUE(loaded);
        // Files of sample records are nowhere: nobody is asked for them.
        gImageChooser = nullptr;
    }
    void TearDown() override
    {
        // The chooser is a global, so the null set for these tests has to be replaced before other
        // tests run.
        gImageChooser = chooseImage;
        ControllerFixture::TearDown();
    }
    std::string Text(const std::string& name) const { return dir.File(name + ".txt"); }
    // Gives the number of records written, 0 when there is nothing to write and -1 on failure;
    // ExportCatalog reports its count in the same way.
    int Export(const std::string& path) { return saveRecords(wxString(path), nullptr); }
    int ExportCatalog(const std::string& path) { return saveCatalog(wxString(path), nullptr); }
    // The field-name line counts too, so a file of n records whose texts hold no raw newline has n
    // + 1 lines.
    int Lines(const std::string& path)
    {
        const std::string s = bvtest::ReadFile(path);
        return (int)std::count(s.begin(), s.end(), '\n');
    }
    // Catalog c with a user field and n records of every value form, all shown.
    void OpenFormsCatalog(const std::string& name, int n)
    {
        // An ASSERT that fails here leaves only this helper; the calling test goes on, already
        // marked as failed.
        ASSERT_TRUE(main->OpenCatalog(Catalog(name).c_str()));
        // The field must exist before the records are filled, because FillForms silently skips
        // Mood when it cannot find it.
        ASSERT_GE(ctx()->GetDBHeader()->Field("Mood", DBDTstring, "Mood", DBF_USER | DBF_USERDEF),
                  0);
        ctx()->Clear(nullptr);
        ctx()->SetSource("/photos");
        for (int k = 0; k < n; k++) {
            DBRecord& r = ctx()->Display().NewRecord();
            r = Photo(k, ctx()->Display().GetFieldInfo());
            FillForms(&r, k);
        }
        ctx()->Reconcile();
        // Export writes the selection if there is one, so nothing may stay selected if all n
        // records are to go out.
        ctx()->SelectNone();
    }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename());
        // A directory is listed in no fixed order; sorting makes two listings comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(RecordExchange, ExportWritesTheSelectedElseAllInDisplayOrder)
{
    Show(0, 10);
    ctx()->SelectNone();
    bvtest::MessageCapture cap;
    EXPECT_EQ(Export(Text("all")), 10);
    EXPECT_EQ(Lines(Text("all")), 11);
    EXPECT_EQ(cap.Count(DMCinfo, "Records written to '" + Text("all") + "'"), 1);
    EXPECT_EQ(gui->frame->Last(), "EchoAction(Saved,10)");

    // Selected in the order 7, 2 on purpose: the file must still have img2 before img7, as the
    // display does.
    ctx()->Select(7, true);
    ctx()->Select(2, true);
    EXPECT_EQ(Export(Text("two")), 2);
    const std::string two = bvtest::ReadFile(Text("two"));
    const size_t a = two.find("img2.jpg"), b = two.find("img7.jpg");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_EQ(Lines(Text("two")), 3);

    ctx()->Clear(nullptr);
    // An empty display is not an error: the count is 0, and no empty file is left behind.
    EXPECT_EQ(Export(Text("none")), 0);
    EXPECT_FALSE(fs::exists(Text("none")));
}

TEST_F(RecordExchange, FailedExportLeavesTheExistingFileWhole)
{
    // Two hundred records make a text far longer than the 64 bytes allowed below, so the write is
    // sure to hit the limit.
    Show(0, 200);
    ctx()->SelectNone();
    ASSERT_TRUE(bvtest::WriteFile(Text("kept"), "old contents\n"));
    bvtest::MessageCapture cap;
    // The file system refuses more than a few bytes: the stream fails.
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards without special
    // rights.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int got = Export(Text("kept"));
    // The limit holds for every file the process writes, so it is lifted before the checks, which
    // may have output of their own.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(got, -1);
    EXPECT_EQ(bvtest::ReadFile(Text("kept")), "old contents\n");
    EXPECT_EQ(cap.Count(DMCsystem, "Error writing file '" + Text("kept") + "'"), 1);
    EXPECT_EQ(Files(), std::vector<std::string>{"kept.txt"}); // no temporary left

    // A folder that does not exist fails at opening and not at writing, hence a different message
    // and category but the same -1.
    EXPECT_EQ(Export(dir.File("no/such/folder.txt")), -1);
    EXPECT_EQ(cap.Count(DMCresource,
                        "Cannot open file '" + dir.File("no/such/folder.txt") + "' for writing"),
              1);
}

TEST_F(RecordExchange, ExportKeepsTheModeOfTheFileItReplaces)
{
    Show(0, 2);
    ASSERT_TRUE(bvtest::WriteFile(Text("mode"), "x"));
    // A mode a new file would hardly get by itself: created with 0666 under the common umask 022
    // it would be 0644.
    ASSERT_EQ(chmod(Text("mode").c_str(), 0640), 0);
    EXPECT_EQ(Export(Text("mode")), 2);
    struct stat st;
    ASSERT_EQ(stat(Text("mode").c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(RecordExchange, RecordTextRoundTripIsByteExact)
{
    // The German locale writes the decimal mark as a comma, so a number formatted by locale would
    // show up in the second pass.
    for (const char* locale : {"C.UTF-8", "de_DE.UTF-8"}) {
        LocaleScope scope(locale);
        ASSERT_TRUE(scope.ok) << locale;
        // The locale is part of the catalog name because both passes share one test folder, and
        // the second must start with a new catalog.
        OpenFormsCatalog(std::string("forms-") + locale, 5);
        ASSERT_EQ(Export(Text("first")), 5) << locale;
        ASSERT_TRUE(importRecords(Text("first").c_str()));
        EXPECT_STREQ(ctx()->GetSource(), "*EX");
        // The import leaves nothing selected, so the second export writes all five records.
        EXPECT_EQ(ctx()->TotalSelected(), 0) << locale;
        ASSERT_EQ(Export(Text("second")), 5) << locale;
        EXPECT_EQ(bvtest::ReadFile(Text("second")), bvtest::ReadFile(Text("first"))) << locale;
        // Comparing the two files is not enough: commas written and read back alike would match as
        // well. The point has to be seen in the text.
        EXPECT_NE(bvtest::ReadFile(Text("first")).find("1.5"), std::string::npos) << locale;
        main->CloseCatalog();
    }
}

TEST_F(RecordExchange, CatalogRoundTripThroughANewCatalog)
{
    for (const char* locale : {"C.UTF-8", "de_DE.UTF-8"}) {
        LocaleScope scope(locale);
        ASSERT_TRUE(scope.ok) << locale;
        const std::string tag = locale;
        OpenFormsCatalog("a-" + tag, 6);
        // The display's records must be in the catalog first, since the catalog export writes what
        // the catalog holds and not what is shown.
        ASSERT_EQ(ctx()->AddRecords(), 6);
        ASSERT_EQ(ExportCatalog(Text("a-" + tag)), 6);

        ASSERT_TRUE(main->OpenCatalog(Catalog("b-" + tag).c_str()));
        // The second catalog declares the same user field before the import, so both exports can
        // carry the same columns.
        ASSERT_GE(ctx()->GetDBHeader()->Field("Mood", DBDTstring, "Mood", DBF_USER | DBF_USERDEF),
                  0);
        ASSERT_TRUE(importRecords(Text("a-" + tag).c_str()));
        // With nothing selected, AddRecords takes all six imported records.
        ctx()->SelectNone();
        ASSERT_EQ(ctx()->AddRecords(), 6);
        ASSERT_EQ(ExportCatalog(Text("b-" + tag)), 6);
        EXPECT_EQ(bvtest::ReadFile(Text("b-" + tag)), bvtest::ReadFile(Text("a-" + tag))) << tag;
        main->CloseCatalog();
    }
}

TEST_F(RecordExchange, CatalogExportIncludesThePendingChange)
{
    OpenWith(Catalog("c"), 3);
    // Records 10 and 11 are not among the three already in the catalog, so the total of 5 is 3
    // stored plus 2 pending.
    Show(10, 2);
    ctx()->SelectNone();
    ASSERT_EQ(ctx()->AddRecords(), 2); // not synced yet
    bvtest::MessageCapture cap;
    EXPECT_EQ(ExportCatalog(Text("cat")), 5);
    EXPECT_EQ(Lines(Text("cat")), 6);
    EXPECT_EQ(cap.Count(DMCinfo, "Saved catalog to '" + Text("cat") + "' (5 records)"), 1);
    EXPECT_EQ(gui->frame->Last(), "EchoAction(Saved,5)");

    main->CloseCatalog();
    // A closed catalog is treated like an empty display: 0 and no file, not -1.
    EXPECT_EQ(ExportCatalog(Text("closed")), 0);
    EXPECT_FALSE(fs::exists(Text("closed")));
}

TEST_F(RecordExchange, CatalogImportCopiesTheRecordsAndTouchesNothing)
{
    OpenWith(Catalog("src"), 4);
    // The file is copied straight from disk below, so the four records have to be written out
    // first.
    ASSERT_TRUE(ctx()->SyncDB());
    // The catalog stays open here, holding its lock, while it is imported
    // under a suffix in capitals.
    PContext holder;
    const std::string upper = dir.File("copy.QVC");
    fs::copy_file(Catalog("src"), upper);
    ASSERT_TRUE(holder.OpenDB(upper.c_str(), false));
    // Read after the holder has opened the copy, so anything that opening does to the file is not
    // blamed on the import.
    const std::string before = bvtest::ReadFile(upper);
    main->CloseCatalog();
    // Listed only once the source catalog is closed; from here on a new or vanished name can only
    // come from the import.
    const std::vector<std::string> files = Files();

    bvtest::MessageCapture cap;
    ASSERT_TRUE(importRecords(upper.c_str()));
    EXPECT_EQ(ctx()->Display().GetSize(), 4);
    EXPECT_STREQ(ctx()->GetSource(), "*EX");
    EXPECT_EQ(cap.Count(DMCinfo, "Read 4 records from '" + upper + "'"), 1);
    EXPECT_EQ(bvtest::ReadFile(upper), before);
    EXPECT_EQ(Files(), files);
    // Closed last, so the other context has the catalog open during the whole import and the
    // checks.
    holder.CloseDB();
}

TEST_F(RecordExchange, FailedImportLeavesTheDisplay)
{
    Show(0, 3);
    // Together with the three records and the source, the album name makes up the state that a
    // failed import must leave as it was.
    ctx()->SetAlbumShown("Trip");
    // The suffix makes it look like a catalog, so the failure comes from the contents and not from
    // the name.
    ASSERT_TRUE(bvtest::WriteFile(dir.File("junk.qvc"), "not a catalog at all\n"));
    const struct {
        const char* why;
        std::string path;
    } cases[] = {
        {"missing file", dir.File("missing.txt")},
        {"not a catalog", dir.File("junk.qvc")},
    };
    for (const auto& c : cases) {
        bvtest::MessageCapture cap;
        EXPECT_FALSE(importRecords(c.path.c_str())) << c.why;
        EXPECT_EQ(ctx()->Display().GetSize(), 3) << c.why;
        EXPECT_STREQ(ctx()->GetSource(), "/photos") << c.why;
        EXPECT_STREQ(ctx()->GetAlbumShown(), "Trip") << c.why;
    }
    bvtest::MessageCapture cap;
    // Repeated outside the loop with a new capture, to check the text of the message as well.
    importRecords(dir.File("missing.txt").c_str());
    EXPECT_EQ(cap.Count(DMCresource,
                        "Cannot open file '" + dir.File("missing.txt") + "' for reading"),
              1);
}

TEST_F(RecordExchange, EmptyRecordTextIsAnEmptySetWithoutMessage)
{
    Show(0, 3);
    ctx()->SetAlbumShown("Trip");
    ASSERT_TRUE(bvtest::WriteFile(Text("empty"), "File\tLocation\n"));
    bvtest::MessageCapture cap;
    // A field-name line without records is a success, so unlike a failed import it does replace
    // the display: the three records and the album name are gone.
    EXPECT_TRUE(importRecords(Text("empty").c_str()));
    EXPECT_EQ(ctx()->Display().GetSize(), 0);
    EXPECT_STREQ(ctx()->GetSource(), "*EX");
    EXPECT_STREQ(ctx()->GetAlbumShown(), "");
    EXPECT_EQ(cap.Count(DMCinfo), 0);
}

TEST_F(RecordExchange, ImportedTextLackingFileFactsIsReadFromTheFiles)
{
    const std::string a = bvtest::PutPicture(dir.File("pics/a.hdr"), 7, 5, 90);
    const std::string b = bvtest::PutPicture(dir.File("pics/b.hdr"), 3, 2, 60);
    const std::string pics = "\"" + dir.File("pics") + "\"";
    // The text has no size, hash or dimensions, so these can only come from the pictures
    // themselves: a is 7 by 5 and b is 3 by 2. The titles exist only in the text and must survive
    // the reading.
    ASSERT_TRUE(bvtest::WriteFile(Text("bare"), "File\tLocation\tTitle\n\"a.hdr\"\t" + pics +
                                                    "\t\"A\"\n\"b.hdr\"\t" + pics + "\t\"B\"\n"));
    bvtest::MessageCapture cap;
    EXPECT_TRUE(importRecords(Text("bare").c_str()));
    ASSERT_EQ(ctx()->Display().GetSize(), 2);
    EXPECT_EQ(PDBgetField(ctx()->Display()[0], PDBFxsize).GetInt(), 7);
    EXPECT_EQ(PDBgetField(ctx()->Display()[1], PDBFysize).GetInt(), 2);
    EXPECT_EQ(PDBgetField(ctx()->Display()[0], PDBFtitle).GetString(), std::string("A"));
    EXPECT_EQ(cap.Count(DMCinfo, "Read 2 records from '" + Text("bare") + "'"), 1);
}

TEST_F(RecordExchange, Sqlite3ImportsAnExportedCatalogOfAThousandRecords)
{
    ASSERT_TRUE(bvtest::RequireTool("sqlite3", "sqlite3"));
    OpenWith(Catalog("big"), 1000);
    ASSERT_EQ(ExportCatalog(Text("big")), 1000);
    const std::string db = dir.File("big.db");
    // Choosing csv mode sets the separator to a comma, so the tab has to be set after it. As table
    // t does not exist yet, sqlite3 creates it and takes the column names from the first line.
    ASSERT_EQ(bvtest::RunTool({"sqlite3", "-batch", db, ".mode csv", ".separator \"\\t\"",
                               ".import " + Text("big") + " t"}),
              0);
    std::string out;
    ASSERT_EQ(bvtest::RunTool({"sqlite3", "-batch", db, "SELECT count(*) FROM t;"}, &out), 0);
    EXPECT_EQ(out, "1000\n");
    // The same columns, in the order of the field-name line.
    const std::string text = bvtest::ReadFile(Text("big"));
    std::string names = text.substr(0, text.find('\n'));
    // Tabs become commas to match the list that group_concat builds.
    for (char& c : names)
        c = c == '\t' ? ',' : c;
    ASSERT_EQ(bvtest::RunTool({"sqlite3", "-batch", db,
                               "SELECT group_concat(name, ',') FROM pragma_table_info('t');"},
                              &out),
              0);
    EXPECT_EQ(out, names + "\n");
    ASSERT_EQ(bvtest::RunTool({"sqlite3", "-batch", db,
                               "SELECT File, Location, NBytes, HashVal, XSize, Subject FROM t "
                               "WHERE File = 'img7.jpg';"},
                              &out),
              0);
    // The shell's default list output puts a bar between columns and prints texts without quotes,
    // so the quoting of the record text is seen to be undone.
    EXPECT_EQ(out, "img7.jpg|/photos|1007|540|640|beach\n");
}

TEST_F(RecordExchange, RecordTextThatSqlite3WritesImports)
{
    ASSERT_TRUE(bvtest::RequireTool("sqlite3", "sqlite3"));
    std::string text;
    // The first SELECT prints the field-name line and the second prints five rows. Row 3 reads
    // img3.jpg, 1003, 21, 1.50 and shot 3, which gives the values checked below.
    ASSERT_EQ(bvtest::RunTool({"sqlite3", "-batch", ":memory:",
                               "SELECT 'File' || char(9) || 'NBytes' || char(9) || 'HashVal' || "
                               "char(9) || 'Latitude' || char(9) || 'Title';"
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                               "WHERE i < 5) SELECT printf('\"img%d.jpg\"%s%d%s%d%s%.2f%s\"%s\"', "
                               "i, char(9), 1000 + i, char(9), 7 * i, char(9), i / 2.0, char(9), "
                               "'shot ' || i) FROM n;"},
                              &text),
              0);
    ASSERT_TRUE(bvtest::WriteFile(Text("sqlite"), text));
    ASSERT_TRUE(importRecords(Text("sqlite").c_str()));
    ASSERT_EQ(ctx()->Display().GetSize(), 5);
    const DBRecord& third = ctx()->Display()[2];
    EXPECT_STREQ(PDBgetField(third, PDBFfile).GetString(), "img3.jpg");
    EXPECT_EQ(PDBgetField(third, PDBFnbytes).GetInt(), 1003);
    EXPECT_FLOAT_EQ(PDBgetField(third, PDBFlatitude).GetFloat(), 1.5f);
    EXPECT_STREQ(PDBgetField(third, PDBFtitle).GetString(), "shot 3");
}

// A FIFO named as the records file is refused before it is opened: an
// open would wait on the window's thread for a writer. A helper opens the
// writing end only while a reader waits, so the unmended program reads an
// empty text instead of freezing the test.
TEST_F(RecordExchange, AFifoIsRefusedWithoutWaitingForAWriter)
{
    Show(0, 3);
    const std::string fifo = dir.File("records.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Shared between the two threads, hence atomic; it is what ends the helper when no reader ever
    // turns up.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done) {
            // A non-blocking open for writing fails at once while nobody reads the FIFO, so the
            // helper polls every 20 milliseconds instead of hanging itself.
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                // Closing without writing gives a waiting reader the end of file.
                close(fd);
                return;
            }
            usleep(20000);
        }
    });
    bvtest::MessageCapture cap;
    // The result is kept and checked only after the join: leaving the test with the thread still
    // joinable would terminate the process.
    const bool read = importRecords(fifo.c_str());
    done = true;
    writer.join();
    EXPECT_FALSE(read);
    EXPECT_EQ(ctx()->Display().GetSize(), 3);
    EXPECT_STREQ(ctx()->GetSource(), "/photos");
    EXPECT_EQ(cap.Count(DMCresource, "Cannot read '" + fifo + "': not a regular file"), 1)
        << cap.Dump();
}

// Whole numbers in decimal fields, as a person or another program writes
// them, are imported as their values.
TEST_F(RecordExchange, WholeNumbersInDecimalFieldsAreImported)
{
    // The text gives neither size nor hash, so the picture has to exist for its record to be kept.
    const std::string a = bvtest::PutPicture(dir.File("pics/a.hdr"), 7, 5, 90);
    const std::string pics = "\"" + dir.File("pics") + "\"";
    ASSERT_TRUE(bvtest::WriteFile(Text("whole"),
                                  "File\tLocation\tASA\tAperture\tLatitude\n"
                                  "\"a.hdr\"\t" + pics + "\t100\t4\t13\n"));
    ASSERT_TRUE(importRecords(Text("whole").c_str()));
    ASSERT_EQ(ctx()->Display().GetSize(), 1);
    const DBRecord& r = ctx()->Display()[0];
    // The number of values is asserted first, so a field that was not taken over fails here and is
    // not read for a value it lacks.
    ASSERT_EQ(PDBgetField(r, PDBFasa).GetNV(), 1);
    EXPECT_EQ(PDBgetField(r, PDBFasa).GetFloat(), 100.f);
    ASSERT_EQ(PDBgetField(r, PDBFaperture).GetNV(), 1);
    EXPECT_EQ(PDBgetField(r, PDBFaperture).GetFloat(), 4.f);
    EXPECT_EQ(PDBgetField(r, PDBFlatitude).GetFloat(), 13.f);
}

// Records of pictures that cannot be found are left out, and the line
// above the grid and one log line say how many and why.
TEST_F(RecordExchange, RecordsOfMissingPicturesAreCountedNotDroppedSilently)
{
    const std::string pics = dir.File("pics");
    std::string text = "File\tLocation\n";
    for (int i = 0; i < 5; i++) {
        const std::string name = "p" + std::to_string(i) + ".hdr";
        // Only p0 and p1 get a picture, 4 by 3 and 5 by 3, while the text names all five.
        if (i < 2)
            bvtest::PutPicture(pics + "/" + name, 4 + i, 3, 70);
        text += "\"" + name + "\"\t\"" + pics + "\"\n";
    }
    ASSERT_TRUE(bvtest::WriteFile(Text("five"), text));
    bvtest::MessageCapture cap;
    ASSERT_TRUE(importRecords(Text("five").c_str()));
    EXPECT_EQ(ctx()->Display().GetSize(), 2);
    std::string line;
    // Keeps the last message shown, so an earlier one during the import does not matter.
    for (const std::string& call : gui->frame->calls)
        if (call.rfind("ShowMessage(", 0) == 0)
            line = call;
    EXPECT_EQ(line, "ShowMessage(2 records, 3 of 5 not found,0)");
    // This count is of the records read from the text, before those without a picture are dropped,
    // hence 5 and not 2.
    EXPECT_EQ(cap.Count(DMCinfo, "Read 5 records from '" + Text("five") + "'"), 1);
    // One warning stands for all three: it names the first missing picture, p2, and counts p3 and
    // p4 as the 2 others.
    EXPECT_EQ(cap.Count(DMCwarning, "Cannot hash '" + pics +
                                        "/p2.hdr' and 2 other files: 3 records left out"),
              1)
        << cap.Dump();
    EXPECT_FALSE(cap.Contains(DMCwarning, "p3.hdr")) << cap.Dump();
}

} // namespace

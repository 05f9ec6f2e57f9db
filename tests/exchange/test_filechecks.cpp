// Checking the files of displayed records on a folder of real pictures:
// moved files found again, missing ones asked for, files changed in place
// read again, the progress box from 100 records, and the write-back to a
// writable whole catalog.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bv_events.h"
#include "chooseimage.h"
#include "filechecks.h"
#include "imgreader.h"
#include "pfileid.h"
#include "picache.h"
#include "pimage.h"
#include "pimagering.h"
#include "exchange/pictures.h"
#include "support/controllerfixture.h"
#include "system.h"

namespace fs = std::filesystem;

namespace {

// File names of the records the chooser was asked about, in the order of the questions, so a test
// can check both which were asked for and when.
std::vector<std::string> gAsked;
// The path the chooser answers with. Empty means that the question is turned down.
std::string gChosen;
// Answers the question for a missing file from gChosen and notes who was asked for. A path as long
// as the buffer is refused too, because strcpy also writes the ending null: 10 characters need a
// size of 11.
bool ChooseForTest(char* path, int size, const DBRecord* rec)
{
    gAsked.push_back(rec ? PDBgetField(*rec, PDBFfile).GetString(0) : "");
    if (gChosen.empty() || (int)gChosen.size() >= size)
        return false;
    std::strcpy(path, gChosen.c_str());
    return true;
}

// Runs the file checks on real picture files under a temporary folder, with the chooser replaced
// so that no dialog opens. ShowRecords puts records on display, and Shown and Folder read back
// what the check made of them.
class FileChecks : public bvtest::ControllerFixture<bvtest::CoreTest> {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        // A static, so the readers are loaded by the first test of the process alone. Later tests
        // check the stored result again.
        static bool loaded = PloadStandardReaders() > 0;
        ASSERT_TRUE(loaded);
        gAsked.clear();
        gChosen.clear();
        // The hook is global, so TearDown puts chooseImage back. A test may set a chooser of its
        // own after this point, as the cancel test does.
        gImageChooser = ChooseForTest;
        root = dir.path();
    }
    void TearDown() override
    {
        gImageChooser = chooseImage;
        ControllerFixture::TearDown();
    }

    // A picture file under root, its time an hour back so that a rewrite
    // shows as a change.
    std::string Put(const std::string& rel, int w = 3, int h = 2, int level = 100)
    {
        const std::string p = bvtest::PutPicture(root + "/" + rel, w, h, level);
        EXPECT_FALSE(p.empty()) << rel;
        return p;
    }
    // The record the catalog holds of a file: path, identity and size.
    static DBRecord RecordOf(const std::string& path)
    {
        DBRecord r(&PDBFInfo);
        // Reads the facts from the file as it is now, so a test must call this before it moves,
        // changes or removes the file. The width check below fails when the picture could not be
        // read.
        PgrokFile(&r, path.c_str());
        r.SetField(PDBFsubject, "test");
        EXPECT_EQ(PDBgetField(r, PDBFxsize).GetNV(), 1) << path;
        return r;
    }
    // Replaces the display with the given records in the given order, then reconciles. The default
    // source is a folder, not the catalog, which decides whether a check writes its findings back.
    void ShowRecords(const std::vector<DBRecord>& records, const char* source = "/pictures")
    {
        ctx()->Clear(nullptr);
        ctx()->SetSource(source);
        for (const DBRecord& r : records)
            ctx()->Display().NewRecord() = r;
        ctx()->Reconcile();
    }
    // A reference into the display, so it shows the record as the check left it and not the copy
    // handed to ShowRecords.
    DBRecord& Shown(int i) { return ctx()->Display()[i]; }
    std::string Folder(int i) { return PDBgetField(Shown(i), PDBFlocation).GetString(0); }

    std::string root;
};

TEST_F(FileChecks, NothingShownOrNoContextChangesNothing)
{
    EXPECT_FALSE(checkRecordFiles(true, nullptr));
    PMainWindow* saved = gMain;
    // Without the main window there is no context to check. The pointer is put back right after,
    // since the fixture still needs it.
    gMain = nullptr;
    EXPECT_FALSE(checkRecordFiles(true, nullptr));
    gMain = saved;
}

TEST_F(FileChecks, FilesInPlaceAreNotChanged)
{
    ShowRecords({RecordOf(Put("a/one.hdr")), RecordOf(Put("a/two.hdr"))});
    EXPECT_FALSE(checkRecordFiles(true, nullptr)); // nothing selected: no re-reading
    EXPECT_TRUE(gAsked.empty());
}

TEST_F(FileChecks, MovedFileIsFoundByItsIdentityAndItsLocationUpdated)
{
    const std::string old = Put("old/pic.hdr");
    DBRecord r = RecordOf(old);
    const std::string moved = root + "/new/pic.hdr";
    fs::create_directories(root + "/new");
    fs::rename(old, moved);
    // The chooser is asked only when the recorded folder is gone. The rename has emptied the
    // folder, so it can be removed here; left in place, it would mean no question and no new
    // location.
    fs::remove(root + "/old");
    gChosen = moved;
    ShowRecords({r});
    EXPECT_TRUE(checkRecordFiles(false, nullptr));
    EXPECT_EQ(gAsked, std::vector<std::string>{"pic.hdr"});
    EXPECT_EQ(Folder(0), root + "/new");
}

TEST_F(FileChecks, FileGoneFromAnExistingFolderIsNotAskedFor)
{
    const std::string p = Put("a/gone.hdr");
    DBRecord r = RecordOf(p);
    // Just the file goes. Its folder still holds the other picture, so the record is passed over
    // without a question and its location stays.
    fs::remove(p);
    ShowRecords({r, RecordOf(Put("a/kept.hdr"))});
    ctx()->SelectAll();
    EXPECT_TRUE(checkRecordFiles(true, nullptr)); // the kept one is re-read
    EXPECT_TRUE(gAsked.empty());
    EXPECT_EQ(Folder(0), root + "/a");
}

TEST_F(FileChecks, CancelStopsTheCheckAndKeepsTheUpdatesSoFar)
{
    // Sorted by folder: a/ is checked (and re-read) before the missing b/.
    DBRecord present = RecordOf(Put("a/first.hdr", 3, 2));
    // A false width serves as a marker: the file is 3 wide, so 99 turning into 3 proves a re-read.
    // In the same way, 77 still standing in the last record proves that it was not reached.
    present.SetField(PDBFxsize, 99);
    const std::string p = Put("b/lost.hdr");
    DBRecord lost = RecordOf(p);
    fs::remove_all(root + "/b");
    DBRecord after = RecordOf(Put("c/last.hdr"));
    after.SetField(PDBFxsize, 77);
    // Shown in the reverse of the folder order, so the results below depend on the sorting: index
    // 2 is the record in a/, index 0 the one in c/.
    ShowRecords({after, lost, present});
    ctx()->SelectAll();
    gConfirmResponse = 1;
    // Cancel reaches the check through gConfirmResponse, not through the false returned here.
    // False alone means no file was chosen, and the check then goes on, as the next test shows.
    gImageChooser = [](char*, int, const DBRecord* rec) {
        gAsked.push_back(PDBgetField(*rec, PDBFfile).GetString(0));
        gConfirmResponse = QB_ANSWER_CANCEL;
        return false;
    };
    EXPECT_TRUE(checkRecordFiles(true, nullptr));
    EXPECT_EQ(gAsked, std::vector<std::string>{"lost.hdr"});
    EXPECT_EQ(PDBgetField(Shown(2), PDBFxsize).GetInt(), 3); // re-read before the stop
    EXPECT_EQ(PDBgetField(Shown(0), PDBFxsize).GetInt(), 77); // never reached
}

TEST_F(FileChecks, MissingFileWithoutCancelGoesOnWithTheNext)
{
    DBRecord lost = RecordOf(Put("b/lost.hdr"));
    fs::remove_all(root + "/b");
    DBRecord later = RecordOf(Put("c/later.hdr"));
    later.SetField(PDBFxsize, 55);
    ShowRecords({later, lost});
    ctx()->SelectAll();
    // An answer other than cancel. gChosen is empty, so the chooser gives no path, yet the record
    // in c/ is still re-read and its width goes from 55 back to 3.
    gConfirmResponse = 1;
    EXPECT_TRUE(checkRecordFiles(true, nullptr));
    EXPECT_EQ(gAsked, std::vector<std::string>{"lost.hdr"});
    EXPECT_EQ(PDBgetField(Shown(0), PDBFxsize).GetInt(), 3);
}

TEST_F(FileChecks, FileChangedInPlaceIsReadAgainReloadedAndItsThumbnailDeleted)
{
    const std::string p = Put("a/pic.hdr", 3, 2);
    DBRecord r = RecordOf(p);
    ShowRecords({r});
    fs::create_directories(root + "/cache");
    ASSERT_TRUE(main->thumbnailer()->SetCacheDirectory((root + "/cache").c_str()));
    // Asks for at most 160 x 160 in sRGB with no pixel memory yet. GetThumbnail supplies the
    // pixels, which PfreeImage releases; the call is made for the cache entry it leaves behind.
    _ImgStruct thumb = {160, 160, &ICS_sRGB, 0, nullptr, nullptr};
    main->thumbnailer()->GetThumbnail(&thumb, r);
    PfreeImage(&thumb);
    DBRecord cached;
    ASSERT_TRUE(main->thumbnailer()->FindThumbnail(&cached, r));
    // Makes the picture the one on show in the imager, so that the check has something to reload.
    // The single Redraw counted below is the sign of it.
    PImageRing* ring = new PImageRing(r, nullptr);
    gui->imager->match = ring;
    gui->imager->current = ring;

    // The new content is 5 x 4 and carries the present time, while Put had set the time an hour
    // back. That difference marks the file as changed, so no selection or re-read flag is needed.
    bvtest::WriteFile(p, bvtest::Radiance(5, 4, 200));
    EXPECT_TRUE(checkRecordFiles(false, nullptr));
    EXPECT_EQ(PDBgetField(Shown(0), PDBFxsize).GetInt(), 5);
    EXPECT_EQ(PDBgetField(Shown(0), PDBFysize).GetInt(), 4);
    EXPECT_EQ(gui->imager->Count("Redraw"), 1);
    EXPECT_FALSE(main->thumbnailer()->FindThumbnail(&cached, r));
    // The imager's pointers are cleared before the ring is deleted, so that nothing is left
    // pointing at freed memory.
    gui->imager->match = gui->imager->current = nullptr;
    delete ring;
}

TEST_F(FileChecks, ProgressShowsFromOneHundredRecords)
{
    const struct {
        int records;
        bool shown;
    } cases[] = {{99, false}, {100, true}};
    // The case of 99 comes first, while no box has yet moved progressPercent from its -1. Each
    // case has its own folder, p99 or p100, so their files do not mix.
    for (const auto& c : cases) {
        std::vector<DBRecord> records;
        for (int i = 0; i < c.records; i++)
            records.push_back(RecordOf(Put("p" + std::to_string(c.records) + "/f" +
                                           std::to_string(i) + ".hdr")));
        ShowRecords(records);
        gui->windows.calls.clear();
        checkRecordFiles(false, nullptr);
        EXPECT_EQ(gui->windows.Count("OpenProgress"), c.shown ? 1 : 0)
            << c.records;
        EXPECT_FALSE(gui->windows.progressShown);
        if (c.shown) {
            EXPECT_EQ(gui->windows.progressText.Trim().ToStdString(), "Verifying files...");
        }
        EXPECT_EQ(gui->windows.progressPercent, c.shown ? 100 : -1) << c.records;
    }
}

TEST_F(FileChecks, StoppedProgressEndsTheCheck)
{
    std::vector<DBRecord> records;
    for (int i = 0; i < 100; i++) {
        records.push_back(RecordOf(Put("p/f" + std::to_string(100 + i) + ".hdr")));
        // The true width is 3, so a record that still says 1 was not re-read. Counting the threes
        // afterwards tells how far the check came.
        records.back().SetField(PDBFxsize, 1);
    }
    ShowRecords(records);
    ctx()->SelectAll();
    gui->windows.stopAt = 10;
    EXPECT_TRUE(checkRecordFiles(true, nullptr));
    int reread = 0;
    for (int i = 0; i < 100; i++)
        reread += PDBgetField(Shown(i), PDBFxsize).GetInt() == 3;
    // The stop ends the check after ten of the hundred records. The result is still true, because
    // those ten were updated, and the progress box is closed.
    EXPECT_EQ(reread, 10);
    EXPECT_FALSE(gui->windows.progressShown);
}

// A file that can no longer be read, its time unchanged, found in a run
// with the progress box: the box closes and an error box says which share
// of the files was not read again, and why.
TEST_F(FileChecks, AFileThatCannotBeReadAgainIsSaidAndTheBoxCloses)
{
    std::vector<DBRecord> records;
    for (int i = 0; i < 100; i++)
        records.push_back(RecordOf(Put("r/f" + std::to_string(100 + i) + ".hdr")));
    const std::string broken = root + "/r/f150.hdr";
    struct stat before;
    ASSERT_EQ(stat(broken.c_str(), &before), 0);
    {
        // The stream lives in its own block so that it is closed before the times are set. A write
        // flushed later would give the file a new time again.
        std::ofstream out(broken, std::ios::binary | std::ios::trunc);
        out << "not a picture";
    }
    // Access time first, then modification time, as utimensat takes them. Full nanoseconds are
    // kept, so the file looks unchanged and it is the selection with the re-read flag that makes
    // the check read it.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, broken.c_str(), times, 0), 0);
    ShowRecords(records);
    ctx()->SelectAll();
    gui->windows.calls.clear();
    checkRecordFiles(true, nullptr);
    EXPECT_EQ(gui->windows.Count("OpenProgress"), 1);
    EXPECT_FALSE(gui->windows.progressShown);
    // An ASSERT, because the box is taken by index next.
    ASSERT_EQ(gui->windows.boxes.size(), 1u);
    const MessageQuestion& box = gui->windows.boxes[0];
    EXPECT_EQ(box.title, "Check Files");
    EXPECT_EQ(box.icon, BOX_ERROR);
    EXPECT_TRUE(box.message.StartsWith("Not read again: 1 of 100 files.\n")) << box.message;
    EXPECT_NE(box.message.find("f150.hdr"), wxString::npos) << box.message;
}

// The facts found anew are no undo step: Undo and Redo never replay over
// them.
TEST_F(FileChecks, WritableWholeCatalogTakesTheFactsOutsideTheUndoHistory)
{
    const std::string p = Put("a/pic.hdr", 3, 2);
    ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
    ShowRecords({RecordOf(p), RecordOf(Put("a/other.hdr"))});
    ASSERT_EQ(ctx()->AddRecords(), 2);
    main->SetUndoable(false);
    // Now the display stands for the whole catalog, the state in which found facts are written
    // back. The following test leaves the folder source in place and expects the stored record to
    // stay as it was.
    ctx()->SetSource("*DB");
    ctx()->Reconcile();

    bvtest::WriteFile(p, bvtest::Radiance(6, 1, 50));
    EXPECT_TRUE(checkRecordFiles(false, nullptr));
    EXPECT_EQ(ctx()->GetDB()->TotalRecords(), 2);
    DBRecord stored[2];
    ASSERT_EQ(ctx()->GetDB()->GetRecords(stored, 2, 0), 2);
    int wide = 0;
    // Counts the records that are 6 wide instead of relying on the order in which the catalog
    // returns them. One of two must have changed.
    for (const DBRecord& s : stored)
        wide += PDBgetField(s, PDBFxsize).GetInt() == 6;
    EXPECT_EQ(wide, 1);
    EXPECT_EQ(ctx()->GetDB()->UndoList(), nullptr);
    EXPECT_EQ(ctx()->GetDB()->Pending(), nullptr);
}

TEST_F(FileChecks, FolderDisplayIsNotWrittenToTheCatalog)
{
    const std::string p = Put("a/pic.hdr", 3, 2);
    ASSERT_TRUE(main->OpenCatalog(Catalog("c").c_str()));
    ShowRecords({RecordOf(p)});
    ASSERT_EQ(ctx()->AddRecords(), 1);
    main->SetUndoable(false);
    bvtest::WriteFile(p, bvtest::Radiance(6, 1, 50));
    EXPECT_TRUE(checkRecordFiles(false, nullptr));
    DBRecord stored;
    ASSERT_EQ(ctx()->GetDB()->GetRecords(&stored, 1, 0), 1);
    // The display was updated, but the stored width is still 3: a check of a folder display does
    // not reach the catalog.
    EXPECT_EQ(PDBgetField(stored, PDBFxsize).GetInt(), 3);
}

TEST_F(FileChecks, LocateAsksOnlyWhenTheFolderIsGone)
{
    DBRecord r = RecordOf(Put("a/pic.hdr"));
    char path[1024];
    // A null buffer, a size of 0 and a null record each give false before any question is put.
    EXPECT_FALSE(locateImage(nullptr, 1024, &r));
    EXPECT_FALSE(locateImage(path, 0, &r));
    EXPECT_FALSE(locateImage(path, sizeof path, nullptr));
    EXPECT_TRUE(gAsked.empty());

    // The folder exists: a plain search, no question.
    EXPECT_TRUE(locateImage(path, sizeof path, &r));
    EXPECT_EQ(std::string(path), root + "/a/pic.hdr");
    EXPECT_TRUE(gAsked.empty());

    // No folder at all, or a folder that is gone: the chooser answers.
    const struct {
        const char* location;
    } cases[] = {{nullptr}, {"/no/such/folder"}};
    // Each case is answered twice: first with a path, which must succeed after exactly one
    // question, then with none, which must fail. The list is cleared at the start so that the
    // count belongs to this case.
    for (const auto& c : cases) {
        DBRecord q = r;
        if (c.location)
            q.SetField(PDBFlocation, c.location);
        else
            q.ClearField(PDBFlocation);
        gAsked.clear();
        gChosen = root + "/a/pic.hdr";
        EXPECT_TRUE(locateImage(path, sizeof path, &q));
        EXPECT_EQ(gAsked.size(), 1u);
        gChosen.clear();
        EXPECT_FALSE(locateImage(path, sizeof path, &q));
    }
}

TEST_F(FileChecks, RemountQuestionText)
{
    char text[256];
    EXPECT_STREQ(remountText(text, sizeof text, "E:", "\\pics"),
                 "Remount volume 'E:' with directory '\\pics'. Press 'OK' when remounted or to "
                 "choose new location.");
    // An empty directory drops the "with directory" part as a whole, so no empty quotes are shown.
    // A null directory does the same, as the last check has it.
    EXPECT_STREQ(remountText(text, sizeof text, "E:", ""),
                 "Remount volume 'E:'. Press 'OK' when remounted or to choose new location.");
    // Record text holding a percent sign is shown as it is.
    EXPECT_STREQ(remountText(text, 40, "%s%n", nullptr), "Remount volume '%s%n'. Press 'OK' when ");
}

// The question with its text, a warning over the main frame; its answer
// obeyed.
TEST_F(FileChecks, RemountQuestionIsAskedAndObeyed)
{
    const std::string text =
        "Remount volume 'E:' with directory '\\pics'. Press 'OK' when remounted or to choose "
        "new location.";
    // Both answers are tried. Just OK makes askRemount true, and either one is left in
    // gConfirmResponse, where the file check finds a cancel.
    for (int answer : {QB_ANSWER_CANCEL, QB_ANSWER_OK}) {
        gui->windows.answers = {answer};
        EXPECT_EQ(askRemount("E:", "\\pics"), answer == QB_ANSWER_OK);
        EXPECT_EQ(gConfirmResponse, answer);
        EXPECT_EQ(gui->windows.Last(), "AskMessage(Search," + text + ",9)");
        EXPECT_EQ(gui->windows.boxes.back().icon, BOX_WARNING);
        EXPECT_EQ(gui->windows.boxes.back().over, ASK_OVER_MAIN_FRAME);
    }
}

TEST_F(FileChecks, RecordsLackingARequiredFactAreSelected)
{
    std::vector<DBRecord> records;
    const PDBFieldID facts[] = {PDBFfile, PDBFlocation, PDBFnbytes, PDBFhashval, PDBFxsize,
                                PDBFysize, PDBFtitle};
    // One record for each fact, complete but for that one. The order matters to the check below:
    // the six file facts come first, Title is at index 6 and the complete record at index 7.
    for (PDBFieldID f : facts) {
        DBRecord r = Photo(f);
        r.ClearField(f);
        records.push_back(r);
    }
    records.push_back(Photo(99));
    // Shown as pasted: records without an identity are not reconciled away.
    ctx()->Clear(nullptr);
    for (const DBRecord& r : records)
        ctx()->Display().NewRecord() = r;
    ctx()->SelectNone();
    selectRecordsForUpdate(ctx());
    for (int i = 0; i < (int)records.size(); i++)
        EXPECT_EQ(ctx()->IsSelected(i), i < 6) << i; // Title is not a file fact

    // A user field flagged required does not count.
    DBFieldInfo table = PDBFInfo;
    // Added to a copy of the standard table, so the shared PDBFInfo stays untouched. Both flags
    // are set: required, which would make the field count, and user, which must keep it from
    // counting.
    const int extra = table.Field("Extra", DBDTstring, nullptr, DBF_REQUIRED | DBF_USER);
    ASSERT_GE(extra, 0);
    ctx()->Clear(&table);
    // Built on the display's own field table, which now includes Extra. No value is given to Extra
    // here, so the record would be selected if user fields counted.
    ctx()->Display().NewRecord() = Photo(1, ctx()->Display().GetFieldInfo());
    ctx()->SelectNone();
    selectRecordsForUpdate(ctx());
    EXPECT_FALSE(ctx()->IsSelected(0));
    // A null context is accepted and nothing is done.
    selectRecordsForUpdate(nullptr);
}

} // namespace

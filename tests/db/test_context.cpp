/*
 * Runs a PContext against real catalog, lock and shadow files in the build directory, and checks
 * return values, file contents and captured messages. The fixture gives each test its own paths, a
 * fresh context and a message capture. Records come from photo, go into the display through show,
 * which reconciles them, and enter the catalog through catalogue, so a catalog must be open before
 * catalogue is called. The lock tests write a lock file by hand, naming a process in a chosen
 * state, and then see whether opening takes it over or falls back to read-only.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lumicorder.h"
#include "support/msgcapture.h"
#include "support/wordlist.h"

namespace {

// A file that cannot be opened reads as an empty string, just as an empty file does. Tests that
// must tell the two apart use exists.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void put(const std::string& path, const std::string& text)
{
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes it,
    // so the text is in the file before the function returns. Earlier contents are replaced.
    std::ofstream(path, std::ios::binary) << text;
}

bool exists(const std::string& path)
{
    return std::ifstream(path).good();
}

std::string host()
{
    // One byte more than gethostname is told of: the last zero stays, so a name cut off at 128
    // bytes still ends.
    char h[129] = "";
    gethostname(h, 128);
    return h;
}

// The exact text expected in a lock file. Process 123 on host box gives "Catalog write lock held
// by process 123 on box" and a newline; with an empty host name the " on " part is dropped as
// well.
std::string my_lock_line(int pid)
{
    std::string line = "Catalog write lock held by process " + std::to_string(pid);
    if (!host().empty())
        line += " on " + host();
    return line + "\n";
}

// Gives the number of a process that has ended. The child is reaped before the return, since
// otherwise it would remain as a zombie and the number would still be in use. The system may hand
// the number out again later.
int dead_pid()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return (int)child;
}

// The state letter of /proc/<pid>/stat; '?' when it cannot be read.
char proc_state(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The command name stands in parentheses and may itself hold spaces or a ')', so the last ')'
    // is the one to count from. In "12 (a) b) Z 1" the state is two characters after it. An empty
    // line, from a process that is gone, finds no ')' and gives '?'.
    const size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : '?';
}

// Waits (bounded) until process pid's main thread is a zombie.
bool await_zombie(pid_t pid)
{
    // At most 5000 sleeps of a millisecond, so roughly five seconds: a child that does not get
    // there fails the test instead of hanging it.
    for (int tries = 0; tries < 5000; tries++) {
        if (proc_state(pid) == 'Z')
            return true;
        usleep(1000);
    }
    return false;
}

// A child that has ended and is not reaped yet: a process killed a moment
// ago looks so until its parent waits for it.
pid_t zombie_child()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    siginfo_t info;
    // Blocks until the child has ended, but WNOWAIT leaves it unreaped, so it is surely a zombie
    // on return. The caller has to reap it with waitpid.
    waitid(P_PID, (id_t)child, &info, WEXITED | WNOWAIT);
    return child;
}

// A child whose main thread has ended while another thread runs on: the
// process is alive though /proc calls its first thread a zombie.
pid_t child_without_main_thread()
{
    const pid_t child = fork();
    if (child == 0) {
        pthread_t t;
        // This thread keeps the child alive until a signal ends it, so the caller must kill the
        // child before waiting for it. The raw exit call below ends just the calling thread, where
        // _exit would end the whole process.
        pthread_create(&t, nullptr, [](void*) -> void* {
            for (;;)
                pause();
        }, nullptr);
        // The thread's own exit: no unwinding into the test's frames.
        syscall(SYS_exit, 0);
    }
    return child;
}

// The state shared by the tests. Members are built in order, so the context exists before the
// capture starts, and TearDown destroys the context while the capture is still there.
class ContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process number and test name together keep tests that run at the same time off each
        // other's files. Process numbers come round again, so leftovers under these names are
        // removed first.
        dir = std::string(BV_BINARY_DIR) + "/test_context_" + std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::remove((dir + ".qvc").c_str());
        std::remove((dir + ".lock").c_str());
        std::remove((dir + "_shadow.qvc").c_str());
        std::remove((dir + "_shadow.lock").c_str());
        catalog = dir + ".qvc";
        lock = dir + ".lock";
        shadow = dir + "_shadow.qvc";
    }
    void TearDown() override
    {
        // The context goes before its files are removed: destroying it closes the catalog, and
        // nothing it does then can leave files behind.
        ctx.reset();
        std::remove(catalog.c_str());
        std::remove(lock.c_str());
        std::remove(shadow.c_str());
        std::remove((dir + "_shadow.lock").c_str());
    }
    // Builds a record whose name, size and hash all follow from n, so equal n means the same image
    // and different n different ones: n = 2 gives img2.jpg, 1002 bytes, hash 155. Size and hash
    // are set here because there is no such image on disk to take them from. A null subject leaves
    // that field unset.
    DBRecord photo(int n, const char* subject = "beach")
    {
        DBRecord r(&PDBFInfo);
        const std::string name = "img" + std::to_string(n) + ".jpg";
        r.SetField(PDBFfile, name.c_str());
        r.SetField(PDBFlocation, "/photos");
        r.SetField(PDBFnbytes, 1000 + n);
        r.SetField(PDBFhashval, 77 * n + 1);
        r.SetField(PDBFxsize, 640);
        r.SetField(PDBFysize, 480);
        if (subject)
            r.SetField(PDBFsubject, subject);
        return r;
    }
    // Shows folder records first .. first+n-1 and reconciles them.
    int show(int first, int n, const char* subject = nullptr)
    {
        ctx->Clear(nullptr);
        ctx->SetSource("/photos");
        for (int k = 0; k < n; k++)
            ctx->Display().NewRecord() = photo(first + k, subject);
        // The result is the number of displayed records found in the catalog.
        return ctx->Reconcile();
    }
    // Adds records first .. first+n-1 to the catalog through the display.
    int catalogue(int first, int n)
    {
        show(first, n, "beach");
        // With nothing selected, AddRecords takes the whole display; a selection left over could
        // narrow it.
        ctx->SelectNone();
        return ctx->AddRecords();
    }

    std::string dir, catalog, lock, shadow;
    std::unique_ptr<PContext> ctx{new PContext};
    bvtest::MessageCapture msgs;
};

TEST_F(ContextTest, OpenTakesLockWithExactText)
{
    ASSERT_TRUE(ctx->OpenDB(catalog.c_str(), false));
    EXPECT_TRUE(ctx->Ready());
    EXPECT_FALSE(ctx->ReadOnly());
    // The name is the file's stem: no directory and no ".qvc".
    EXPECT_EQ(std::string(ctx->GetDBName()), dir.substr(dir.rfind('/') + 1));
    EXPECT_EQ(slurp(lock), my_lock_line((int)getpid()));
    EXPECT_TRUE(ctx->CloseDB());
    EXPECT_FALSE(exists(lock));
    // After closing, the name is an empty string and not null, and the context reports itself
    // read-only although no catalog is open.
    EXPECT_STREQ(ctx->GetDBName(), "");
    EXPECT_FALSE(ctx->Ready());
    EXPECT_TRUE(ctx->ReadOnly());
}

TEST_F(ContextTest, LockPaths)
{
    char out[PCX_PATHLEN];
    ASSERT_TRUE(PContext::LockPath(out, sizeof out, "/a/photos.qvc"));
    EXPECT_STREQ(out, "/a/photos.lock");
    // The dot belongs to the directory, not to an extension, so ".lock" is appended and nothing is
    // cut off.
    ASSERT_TRUE(PContext::LockPath(out, sizeof out, "/a.b/photos"));
    EXPECT_STREQ(out, "/a.b/photos.lock");
    // "/a/photos.lock" needs 15 bytes with its end, so a buffer of 10 is refused rather than
    // filled with a shortened path.
    EXPECT_FALSE(PContext::LockPath(out, 10, "/a/photos.qvc"));
    const std::string longPath = dir + "/" + std::string(1100, 'x') + ".qvc";
    EXPECT_FALSE(ctx->OpenDB(longPath.c_str(), false));
    EXPECT_TRUE(msgs.Contains(DMCresource, "Cannot open database"));
    EXPECT_FALSE(ctx->Ready());
}

TEST_F(ContextTest, ExistingLockFiles)
{
    struct Case {
        std::string text;
        // False does not mean that opening fails: the catalog still opens, but read-only.
        bool takenOver;
    };
    // A lock gives way when its process is dead on this host, or when its text is empty or breaks
    // off within the usual line. Any other text is respected, and so is a lock from another host,
    // where a number that is dead here says nothing.
    const Case cases[] = {
        {my_lock_line((int)getpid()), false},                          // live, this host
        {my_lock_line(dead_pid()), true},                              // dead, this host
        {"Catalog write lock held by process 1 on elsewhere.example\n", false},
        {"Catalog write lock held by process " + std::to_string(dead_pid()) +
             " on elsewhere.example\n",
         false},                                                       // never another host
        {"", true},                                                    // empty
        {"Catalog write lock held by proc", true},                    // truncated
        {"garbage", false},                                           // not a lock: kept
        {"Shopping list\nmilk\n", false},
        {"Catalog write lock held by process -5\n", false},
        {"Catalog write lock held by process 1" +
             (host().empty() ? std::string() : " on " + host()) + "\n",
         false},  // alive (or another user's): never stolen
    };
    // Creates the catalog file first, so that the cases that end read-only have something to open.
    ASSERT_TRUE(ctx->OpenDB(catalog.c_str(), false));
    ctx->CloseDB();
    for (const Case& c : cases) {
        msgs.Clear();
        put(lock, c.text);
        ASSERT_TRUE(ctx->OpenDB(catalog.c_str(), false)) << c.text;
        EXPECT_EQ(ctx->ReadOnly(), !c.takenOver) << c.text;
        EXPECT_EQ(msgs.Contains(DMCinfo, "Ignoring previous DB lock (dead process)"), c.takenOver)
            << c.text;
        EXPECT_EQ(msgs.Contains(DMCwarning, "Cannot capture lock file '" + lock + "'"),
                  !c.takenOver)
            << c.text;
        if (!c.takenOver) {
            EXPECT_TRUE(msgs.Contains(DMCwarning, "opened read-only")) << c.text;
        }
        // A lock taken over now names this process; one that is respected must be left exactly as
        // it was.
        EXPECT_EQ(slurp(lock), c.takenOver ? my_lock_line((int)getpid()) : c.text);
        ctx->CloseDB();
        // Closing does not remove a lock held by someone else, so it is cleared away here for the
        // next case.
        std::remove(lock.c_str());
    }
}

// Started again at once after a kill, the program finds the killed one's
// lock while that is still being torn down or not yet reaped: the lock
// is taken over. A process whose other threads still run keeps it.
TEST_F(ContextTest, LockOfAProcessOnItsWayOutIsTakenOver)
{
    const pid_t zombie = zombie_child();
    const pid_t living = child_without_main_thread();
    // zombie_child has already waited for its child to end, but this child's main thread ends in
    // its own time.
    ASSERT_TRUE(await_zombie(living));
    struct Case {
        pid_t holder;
        bool takenOver;
    } cases[] = {{zombie, true}, {living, false}};
    ASSERT_TRUE(ctx->OpenDB(catalog.c_str(), false));
    ctx->CloseDB();
    for (const Case& c : cases) {
        // Both holders must look like zombies here, or the test would not show that the state
        // letter alone cannot decide.
        ASSERT_EQ(proc_state(c.holder), 'Z');
        msgs.Clear();
        put(lock, my_lock_line((int)c.holder));
        ASSERT_TRUE(ctx->OpenDB(catalog.c_str(), false));
        EXPECT_EQ(ctx->ReadOnly(), !c.takenOver) << c.holder;
        EXPECT_EQ(msgs.Contains(DMCinfo, "Ignoring previous DB lock (dead process)"), c.takenOver);
        ctx->CloseDB();
        std::remove(lock.c_str());
    }
    // The living child's second thread pauses for good, so without the kill waitpid would block.
    // The zombie just needs reaping.
    kill(living, SIGKILL);
    for (pid_t p : {zombie, living})
        waitpid(p, nullptr, 0);
}

TEST_F(ContextTest, SecondProcessGetsReadOnly)
{
    ASSERT_TRUE(ctx->OpenDB(catalog.c_str(), false));
    ASSERT_EQ(catalogue(0, 3), 3);
    // The child reads the catalog from its file, so the three records must be written out before
    // the fork.
    ASSERT_TRUE(ctx->SyncDB());
    const pid_t child = fork();
    if (child == 0) {
        bvtest::MessageCapture childMsgs;
        PContext other;
        // Test failures recorded in the child would not reach the parent, so each failed check
        // sets its own bit of the exit status: 10 means 2 + 8, writable and with the wrong number
        // of records.
        int code = 0;
        if (!other.OpenDB(catalog.c_str(), false))
            code |= 1;
        if (!other.ReadOnly())
            code |= 2;
        if (!childMsgs.Contains(DMCwarning, "Cannot capture lock file '" + lock + "'"))
            code |= 4;
        if (other.GetDB()->TotalRecords() != 3)
            code |= 8;
        // Leaves without running destructors, so the child's copy of the fixture's context is not
        // closed there and the parent's lock stays in place.
        _exit(code);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(lock), my_lock_line((int)getpid()));
}

TEST_F(ContextTest, ReopeningSameCatalogKeepsIt)
{
    ASSERT_TRUE(ctx->OpenDB(catalog.c_str(), false));
    ASSERT_EQ(catalogue(0, 2), 2);
    EXPECT_NE(ctx->GetDB()->UndoName(), nullptr);
    ASSERT_TRUE(ctx->OpenDB(catalog.c_str(), false));
    // Reopening drops the undo steps, while the display and its matches with the catalog stay.
    EXPECT_EQ(ctx->GetDB()->UndoName(), nullptr);
    EXPECT_EQ(ctx->TotalCommon(), 2);  // display kept, no reconcile from scratch
    EXPECT_TRUE(ctx->subjects.InSet("beach"));
    // Another file of the same stem is another catalog.
    const std::string other = dir + ".bak";
    ASSERT_TRUE(ctx->OpenDB(other.c_str(), false));
    EXPECT_EQ(ctx->GetDB()->TotalRecords(), 0);
    EXPECT_STREQ(ctx->GetDBPath(), other.c_str());
    ctx->CloseDB();
    std::remove(other.c_str());
}

TEST_F(ContextTest, ReconcileFolderWithCatalogAndShadow)
{
    ASSERT_TRUE(ctx->OpenDB(catalog.c_str(), false));
    ASSERT_TRUE(ctx->ShadowDB(shadow.c_str()));
    ASSERT_EQ(catalogue(0, 4), 4);
    // An edit of an image not in the catalog goes to the shadow catalog.
    show(10, 2);
    ctx->Display()[1].SetField(PDBFsubject, "garden");
    // The result counts changed catalog records, and neither of these is in the catalog. With a
    // null map the change covers the whole display, so both records go to the shadow, not just the
    // edited one.
    EXPECT_EQ(ctx->RecordChange("Subject", nullptr, nullptr), 0);
    EXPECT_EQ(ctx->GetShadow()->TotalRecords(), 2);

    ctx->Clear(nullptr);
    ctx->SetSource("/photos");
    // 2 and 3 are in the catalog, 11 is in the shadow, 20 is in neither, and the second 2 is a
    // duplicate. Of five records four remain, and two count as found.
    for (int n : {2, 11, 3, 2, 20})
        ctx->Display().NewRecord() = photo(n, nullptr);
    EXPECT_EQ(ctx->Reconcile(), 2);
    EXPECT_TRUE(msgs.Contains(DMCwarning, "Duplicate image 'img2.jpg' ignored"));
    ASSERT_EQ(ctx->Display().GetSize(), 4);
    // Records are told apart by file name, so the test does not depend on the order Reconcile
    // leaves them in.
    for (int i = 0; i < 4; i++) {
        const DBRecord& r = ctx->Display()[i];
        const std::string file = r[PDBFfile].GetString(0);
        if (file == "img11.jpg")
            EXPECT_STREQ(r[PDBFsubject].GetString(0), "garden");
        else if (file == "img20.jpg")
            EXPECT_EQ(r[PDBFsubject].GetNV(), 0);
        else {
            // Shown without a subject, the record has taken it from the catalog and now equals its
            // original there.
            EXPECT_STREQ(r[PDBFsubject].GetString(0), "beach") << file;
            ASSERT_NE(ctx->GetDBOrig(i), nullptr) << file;
            EXPECT_TRUE(*ctx->GetDBOrig(i) == r);
        }
    }
    // A DMCassert message does not fail a test by itself, so the captured messages are searched
    // for one.
    for (const auto& m : msgs.All())
        EXPECT_NE(m.cls, DMCassert) << m.text;
}

TEST_F(ContextTest, ReconcileHashesFilesAndSkipsOddRecords)
{
    ASSERT_TRUE(ctx->OpenDB(catalog.c_str(), false));
    const std::string image = dir + "_image.jpg";
    // A real file is needed here: the record is given no size or hash, and Reconcile has to work
    // them out from the contents.
    put(image, std::string(5000, 'p'));
    ctx->Clear(nullptr);
    ctx->SetSource("*EX");
    DBRecord& r = ctx->Display().NewRecord();
    const std::string base = image.substr(image.rfind('/') + 1);
    r.SetField(PDBFfile, base.c_str());
    r.SetField(PDBFlocation, image.substr(0, image.rfind('/')).c_str());
    DBRecord& missing = ctx->Display().NewRecord();
    missing.SetField(PDBFfile, "nowhere.jpg");
    missing.SetField(PDBFlocation, "/no/such/dir");
    ctx->Display().NewRecord().SetField(PDBFsubject, "nameless");
    EXPECT_EQ(ctx->Reconcile(), 0);
    EXPECT_TRUE(msgs.Contains(DMCwarning, "Ignoring record w/o file name"));
    EXPECT_TRUE(msgs.Contains(DMCwarning, "Cannot hash '/no/such/dir/nowhere.jpg'"));
    // Of three records one is left: the one without a file name and the one whose file cannot be
    // read are dropped.
    ASSERT_EQ(ctx->Display().GetSize(), 1);
    EXPECT_EQ(ctx->Display()[0][PDBFnbytes].GetInt(0), 5000);
    EXPECT_EQ(ctx->Display()[0][PDBFhashval].GetNV(), 1);

    // Outside records with identity fields of other types.
    DBFieldInfo loose;
    // Fields of unknown type accept any value, so the identity fields can hold a text and a float
    // where numbers are expected. Their indices 0, 1 and 2 follow the order of these calls.
    loose.Field("File", DBDTunknown, "File");
    loose.Field("NBytes", DBDTunknown, "Length");
    loose.Field("HashVal", DBDTunknown, "Hash");
    ctx->Clear(&loose);
    for (int k = 0; k < 3; k++) {
        DBRecord& o = ctx->Display().NewRecord();
        o.SetField(0, "odd.jpg");
        o.SetField(1, "many");
        o.SetField(2, 1.5f);
    }
    ctx->Reconcile();
    for (const auto& m : msgs.All())
        EXPECT_NE(m.cls, DMCassert) << m.text;
    std::remove(image.c_str());
}

TEST_F(ContextTest, AddChangeDeleteUndoRedo)
{
    ASSERT_TRUE(ctx->OpenDB(catalog.c_str(), false));
    ASSERT_TRUE(ctx->ShadowDB(shadow.c_str()));
    show(0, 3, "beach");
    ctx->Select(0, true);
    ctx->Select(1, true);
    ctx->Select(2, true);
    // Without subject and width record 1 is incomplete, so two of the three selected records are
    // added.
    ctx->Display()[1].ClearField(PDBFsubject);
    ctx->Display()[1].ClearField(PDBFxsize);
    EXPECT_EQ(ctx->AddRecords(), 2);
    EXPECT_EQ(std::count_if(msgs.All().begin(), msgs.All().end(),
                            [](const bvtest::Message& m) {
                                return m.text == "Incomplete record not added to DB";
                            }),
              2);
    EXPECT_EQ(ctx->GetDB()->TotalRecords(), 2);
    EXPECT_EQ(ctx->TotalCommon(), 2);
    EXPECT_STREQ(ctx->GetDB()->UndoName()->GetName(), "Add");

    // Edit one catalogued record.
    ctx->SelectNone();
    // Limits the change to display record 2; the map has one bit for each of the three displayed
    // records.
    ABitMap changed(3, false);
    changed.Set(2);
    // Undo restores the display from this snapshot, so one taken after the edit would bring back
    // "city" instead of "beach". RecordChange takes it over; it is not deleted here.
    PCSnapshot* before = new PCSnapshot(ctx.get(), true);  // taken before the edit
    ctx->Display()[2].SetField(PDBFsubject, "city");
    EXPECT_EQ(ctx->RecordChange("Subject", &changed, before), 1);
    // GetDBOrig goes by position in the display, not in the catalog: this is display record 2,
    // though the catalog holds just two records.
    EXPECT_STREQ(ctx->GetDBOrig(2)->GetField(PDBFsubject)->GetString(0), "city");
    EXPECT_TRUE(ctx->subjects.InSet("city"));
    EXPECT_EQ(ctx->RecordChange("Subject", &changed, nullptr), 0);  // nothing differs now

    ASSERT_TRUE(ctx->Undo());
    EXPECT_STREQ(ctx->Display()[2][PDBFsubject].GetString(0), "beach");
    ASSERT_TRUE(ctx->Redo());
    EXPECT_STREQ(ctx->Display()[2][PDBFsubject].GetString(0), "city");

    // Delete the first record from catalog and display.
    ctx->Select(0, true);
    EXPECT_EQ(ctx->DeleteRecords(true, true), 1);
    EXPECT_EQ(ctx->Display().GetSize(), 2);
    EXPECT_EQ(ctx->GetDB()->TotalRecords(), 1);
    ASSERT_TRUE(ctx->Undo());
    EXPECT_EQ(ctx->Display().GetSize(), 3);
    EXPECT_EQ(ctx->GetDB()->TotalRecords(), 2);
    EXPECT_EQ(ctx->TotalCommon(), 2);

    // Undoing everything back to the first "Add" keeps its records as shadows.
    ASSERT_TRUE(ctx->Undo());  // the edit
    ASSERT_TRUE(ctx->Undo());  // the add
    EXPECT_EQ(ctx->GetDB()->TotalRecords(), 0);
    EXPECT_EQ(ctx->GetShadow()->TotalRecords(), 2);
    EXPECT_FALSE(ctx->Undo());
}

TEST_F(ContextTest, SyncPolicy)
{
    ASSERT_TRUE(ctx->OpenDB(catalog.c_str(), false));
    // Seven steps of one record each stay unsynced; the eighth checkpoint writes them out before
    // it starts its own step.
    for (int k = 0; k < 7; k++) {
        ASSERT_TRUE(ctx->Checkpoint("Step", nullptr));
        ctx->GetDB()->AddRecord(photo(k));
    }
    EXPECT_GT(ctx->GetDB()->GetNUnsynced(), 0);
    ASSERT_TRUE(ctx->Checkpoint("Eighth", nullptr));  // syncs first
    EXPECT_EQ(ctx->GetDB()->GetNUnsynced(), 0);
    // The number of records counts too: these 32, numbered 10 to 41, all fall within one step, and
    // the next checkpoint syncs them.
    for (int k = 10; k < 42; k++)
        ctx->GetDB()->AddRecord(photo(k));
    ASSERT_TRUE(ctx->Checkpoint("Many", nullptr));
    EXPECT_EQ(ctx->GetDB()->GetNUnsynced(), 0);
}

TEST_F(ContextTest, SnapshotCopiesAreLimited)
{
    ASSERT_TRUE(ctx->OpenDB(catalog.c_str(), false));
    ctx->SetSyncPolicy(0, 1000);
    show(0, 3000);
    // The pointer is kept after the snapshot is handed over, to look into it later. That works
    // because the undo list drops a snapshot's state but keeps the object.
    PCSnapshot* first = new PCSnapshot(ctx.get(), true);
    ASSERT_TRUE(ctx->Checkpoint("One", first));
    ctx->GetDB()->AddRecord(photo(1));
    for (int k = 0; k < 3; k++) {
        ASSERT_TRUE(ctx->Checkpoint("More", new PCSnapshot(ctx.get(), true)));
        ctx->GetDB()->AddRecord(photo(2 + k));
    }
    // With four snapshots kept the oldest still has its state; the fifth checkpoint empties it.
    EXPECT_NE(first->GetState(), nullptr);
    ASSERT_TRUE(ctx->Checkpoint("Last", new PCSnapshot(ctx.get(), true)));
    EXPECT_EQ(first->GetState(), nullptr);  // 5 x 3000 > 10240
}

// A change over many records finds what one compare after another finds:
// records really changed, set to what they held, with a hash key set
// again (its index then unknown), and with lists longer than a compare
// takes, which it says so of, on the caller's thread.
TEST_F(ContextTest, ChangeOverManyRecordsFindsWhatChanged)
{
    const int n = 12000;
    bvtest::WordList list("k", DB_MAXARRAY + 88);
    // One in each share of the records that threads take.
    const int longLists[] = {10, 2050, 4100, 6151, 8200, 10250};
    ASSERT_TRUE(ctx->OpenDB(catalog.c_str(), false));
    show(0, n, "beach");
    for (int i : longLists)
        ctx->Display()[i].SetField(PDBFkeyword, list.data(), list.size());
    ctx->SelectNone();
    ASSERT_EQ(ctx->AddRecords(), n);

    // Indices known, as a catalog in use has them: only a hash key set
    // again leaves one to be computed.
    for (int i = 0; i < n; i++) {
        ctx->Display()[i].HashIndex();
        ctx->GetDBOrig(i)->HashIndex();
    }
    // Multiples of 3 really change. Those with remainder 1 are set to the subject they had, and
    // the rest keep theirs untouched.
    for (int i = 0; i < n; i++) {
        DBRecord& r = ctx->Display()[i];
        if (i % 3 == 0)
            r.SetField(PDBFsubject, "city");
        else if (i % 3 == 1)
            r.SetField(PDBFsubject, "beach");
        // Sets the size that photo gave, 1007 for record 7, so the value is the same but the index
        // must be computed again. Records whose subject changes are left out, so a miscount here
        // shows in the total.
        if (i % 7 == 0 && i % 3 != 0)
            r.SetField(PDBFnbytes, 1000 + i);
    }
    // None of these positions is a multiple of 3, so no long list belongs to a changed record, and
    // one wrongly found different would push the count above n / 3. At 10250 the last text does
    // differ, but it lies beyond the part that is compared.
    for (int i : longLists) {
        if (i == 10250)
            list.texts.back() = "changed past the compared values";
        ctx->Display()[i].SetField(PDBFkeyword, list.data(), list.size());
    }

    // Clears what adding the records may have reported, so that the six messages counted below,
    // one for each long list, come from RecordChange.
    msgs.Clear();
    const int changed = ctx->RecordChange("Subject", nullptr, new PCSnapshot(ctx.get(), true));
    EXPECT_EQ(changed, n / 3);
    EXPECT_EQ(msgs.Count(DMCparameter, "Too many strings in field compare"), 6);
    EXPECT_EQ(msgs.OffThread(), 0);
    int city = 0;
    for (int i = 0; i < n; i++) {
        const DBRecord* orig = ctx->GetDBOrig(i);
        ASSERT_NE(orig, nullptr) << i;
        const char* subject = (*orig)[PDBFsubject].GetString(0);
        city += subject && std::string(subject) == "city";
        EXPECT_EQ(std::string(subject), i % 3 == 0 ? "city" : "beach") << i;
    }
    EXPECT_EQ(city, n / 3);
    ASSERT_TRUE(ctx->Undo());
    // Record 3 is a multiple of 3 and had become "city", so it shows that the undo reached the
    // catalog.
    EXPECT_STREQ(ctx->GetDBOrig(3)->GetField(PDBFsubject)->GetString(0), "beach");
}

TEST_F(ContextTest, ReadOnlyCatalogStillKeepsShadowEdits)
{
    {
        // The inner block destroys the writer, which gives up its lock but leaves a catalog file
        // to open read-only.
        PContext writer;
        ASSERT_TRUE(writer.OpenDB(catalog.c_str(), false));
    }
    ASSERT_TRUE(ctx->OpenDB(catalog.c_str(), true));
    EXPECT_TRUE(ctx->ReadOnly());
    EXPECT_FALSE(exists(lock));
    ASSERT_TRUE(ctx->ShadowDB(shadow.c_str()));
    show(0, 2);
    ctx->Display()[0].SetField(PDBFsubject, "edited");
    // Neither record is in the catalog, so no catalog change is counted, yet both are stored in
    // the shadow, which stays writable.
    EXPECT_EQ(ctx->RecordChange("Subject", nullptr, nullptr), 0);
    EXPECT_EQ(ctx->GetShadow()->TotalRecords(), 2);
    EXPECT_FALSE(ctx->Checkpoint("X", nullptr));
    EXPECT_FALSE(ctx->Undo());
    // Built without a subject, so the "edited" found after reconciling this single record can only
    // have come from the shadow.
    DBRecord probe = photo(0, nullptr);
    EXPECT_TRUE(ctx->Reconcile(&probe));
    EXPECT_STREQ(probe[PDBFsubject].GetString(0), "edited");
}

TEST_F(ContextTest, CloseKeepsDisplayedRecords)
{
    ASSERT_TRUE(ctx->OpenDB(catalog.c_str(), false));
    catalogue(0, 2);
    // Marks the display as showing the catalog itself. Once that is closed the source cannot stay
    // so, and it becomes "*EX".
    ctx->SetSource("*DB");
    ASSERT_TRUE(ctx->CloseDB());
    EXPECT_STREQ(ctx->GetSource(), "*EX");
    ASSERT_EQ(ctx->Display().GetSize(), 2);
    // The displayed records outlive the catalog by moving to a field table of the context's own,
    // which is then the one to edit by. No originals remain to match, hence the zero below.
    EXPECT_NE(ctx->PrivateFields(), nullptr);
    EXPECT_EQ(ctx->EditableFieldInfo(), ctx->PrivateFields());
    EXPECT_EQ(ctx->TotalCommon(), 0);
    EXPECT_STREQ(ctx->Display()[1][PDBFfile].GetString(0), "img1.jpg");
}

} // namespace

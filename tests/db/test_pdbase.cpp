/*
 * Exercises a catalog kept in a file together with its queue of changes, from adding and deleting
 * records to what a reopened file still holds. The fixture gives a test its own temporary file and
 * builds a stream, a header and a database object on top of it, in that order. Records go into a
 * queue first; Checkpoint writes the queue to the file and names the change that collects the
 * records queued after it, so a name is given before its records. Two counts run through the
 * tests: stored() sees just what is in the file, while db->TotalRecords() takes the queue into
 * account as well.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cache.h"
#include "pdbase.h"
#include "support/msgcapture.h"

namespace {

// Binary mode keeps the byte count equal to the file size, which a test compares. A path that
// can't be opened gives an empty string rather than an error.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Records the calls a change makes on its snapshot.
struct Probe : PSnapshot {
    // Keeps both raw pointers, so the log must outlive the probe and the tag has to be something
    // like a string literal.
    explicit Probe(std::vector<std::string>* log, const char* tag) : log(log), tag(tag) {}
    // Writes to the log while being destroyed, which may happen as late as the catalog's own
    // destruction.
    ~Probe() override { log->push_back(std::string("gone ") + tag); }
    // Logs the direction and the tag and ignores the change list: tag "a" gives "undo a" or "redo
    // a", which a test then reads from the end of the log.
    bool Restore(const DBChangeList*, bool undo) override
    {
        log->push_back(std::string(undo ? "undo " : "redo ") + tag);
        return true;
    }
    std::vector<std::string>* log;
    const char* tag;
};

class PDBaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep tests that run at the same time, in one process
        // or several, from sharing a file.
        path = std::string(BV_BINARY_DIR) + "/test_pdbase_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".qvc";
        // A run that died before TearDown may have left a file with the same name, and open()
        // would take up its content.
        std::remove(path.c_str());
    }
    void TearDown() override
    {
        // Closing comes before removal, since closing can still write to the file.
        close();
        std::remove(path.c_str());
    }
    // Closes what is open and attaches to whatever the path holds, so a second call in a test
    // reads back what the first session wrote. The returned pointer stays owned by the fixture and
    // is dead after the next open() or close().
    PDBAccess* open(bool read_only = false)
    {
        close();
        // A stream opened for both reading and writing doesn't create a missing file, so an empty
        // one is made first. An existing file is left alone, as opening it for output here would
        // truncate it.
        if (!std::ifstream(path).good())
            std::ofstream(path, std::ios::binary);
        file.reset(new std::fstream(path, std::ios::in | std::ios::out | std::ios::binary));
        header.reset(new PDBHeader);
        db.reset(new PDBAccess(header.get(), file.get(), read_only));
        return db.get();
    }
    // Can be called repeatedly: db is null after the first call, and resetting an empty pointer
    // does nothing. TearDown relies on this when a test has closed the catalog itself.
    void close()
    {
        if (db)
            db->Close();
        // The database object was given plain pointers to the header and the stream, so it has to
        // go before them.
        db.reset();
        header.reset();
        file.reset();
    }
    // The same n gives equal records, so a fresh copy can stand for a stored one in a comparison
    // or a deletion. With n = 5 the record has img5.jpg, 1005 bytes and hash value 385. The
    // catalog must be open, because the record is built on its header.
    DBRecord rec(int n, const char* subject = "beach")
    {
        DBRecord r(header.get());
        const std::string name = "img" + std::to_string(n) + ".jpg";
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with
        // a result can't do.
        EXPECT_TRUE(PDBsetText(&r, PDBFfile, name.c_str(), ';'));
        r.SetField(PDBFnbytes, 1000 + n);
        r.SetField(PDBFhashval, 77 * n);
        r.SetField(PDBFsubject, subject);
        return r;
    }
    // The range is half open: recs(0, 3) builds records 0, 1 and 2.
    std::vector<DBRecord> recs(int from, int to)
    {
        std::vector<DBRecord> v;
        for (int n = from; n < to; n++)
            v.push_back(rec(n));
        return v;
    }
    // Returns the number of records accepted. They reach the file with a later Checkpoint or Sync.
    int queue(int from, int to)
    {
        std::vector<DBRecord> v = recs(from, to);
        return db->AddRecords(v.data(), (int)v.size());
    }
    // Deletes by content: the records passed are newly built equals, not the objects that were
    // added.
    int unqueue(int from, int to)
    {
        std::vector<DBRecord> v = recs(from, to);
        return db->DeleteRecords(v.data(), (int)v.size());
    }
    // Records in the file itself, bypassing the queue.
    long stored() { return db->DBAccess::TotalRecords(); }
    // How many stored records equal record n.
    int count(int n)
    {
        // At least one element, so that data() is a usable pointer for an empty catalog too. The
        // literal is long to give std::max two arguments of one type.
        std::vector<DBRecord> all((size_t)std::max(stored(), 1L));
        // Just the first got elements were filled in; the loop must not compare the rest.
        const int got = db->GetRecords(all.data(), (int)all.size(), 0);
        DBRecord key = rec(n);
        int c = 0;
        for (int k = 0; k < got; k++)
            c += all[(size_t)k] == key ? 1 : 0;
        return c;
    }

    std::string path;
    std::vector<std::string> log;  // outlives the catalog's snapshots
    // Declared so that reverse destruction takes db first, then header, then file, even if close()
    // wasn't reached.
    std::unique_ptr<std::fstream> file;
    std::unique_ptr<PDBHeader> header;
    std::unique_ptr<PDBAccess> db;
    bvtest::MessageCapture msgs;
};

TEST_F(PDBaseTest, NewCatalogHeader)
{
    open();
    ASSERT_TRUE(db->Ready());
    EXPECT_STREQ(header->GetSoftware(), "Quorvex Brevantoria");
    EXPECT_EQ(header->GetNFields(), (int)PDBnfields);
    EXPECT_TRUE(header->Unique());
    EXPECT_EQ(header->GetNRecent("RecentSubject"), 0);
    EXPECT_EQ(header->GetNRecent("RecentKeyword"), 0);
    // -1 marks a name that isn't a recent list, be it an existing setting such as Software or an
    // unknown one. A list that exists but is empty gives 0, as above.
    EXPECT_EQ(header->GetNRecent("Software"), -1);
    EXPECT_EQ(header->GetNRecent("Nothing"), -1);
    EXPECT_EQ(std::string(db->ClassName()), "PDBAccess");
    // The file is read through a second stream, so the catalog has to be closed for its settings
    // to be there.
    close();
    const std::string text = slurp(path);
    // Empty lists are not written: a new catalog's settings end with
    // UniqueFiles.
    const size_t software = text.find("Software = \"Quorvex Brevantoria\"");
    const size_t fields = text.find("FieldInfo = {");
    const size_t unique = text.find("} // FieldInfo\nUniqueFiles = 1\n}\t// QVRM\n");
    EXPECT_NE(software, std::string::npos);
    EXPECT_LT(software, fields);
    EXPECT_NE(unique, std::string::npos) << text.substr(0, 200);
    EXPECT_EQ(text.find("Recent"), std::string::npos);
    // Both sides are taken modulo 65548, so the file may be longer by whole steps of 65548 bytes.
    // 20844 is smaller than that and stays as it is.
    EXPECT_EQ(text.size() % 65548, (size_t)20844 % 65548);
    open();
    // Inserted in the opposite order to the one expected in the file, which shows that the order
    // written doesn't follow insertion.
    header->InsertRecent("RecentKeyword", "sea", 0);
    header->InsertRecent("RecentSubject", "beach", 0);
    close();
    const std::string later = slurp(path);
    const size_t subject = later.find("RecentSubject");
    const size_t keyword = later.find("RecentKeyword");
    // npos is the largest size_t, so without this check the comparison below would pass for a
    // missing keyword list.
    ASSERT_NE(keyword, std::string::npos);
    EXPECT_LT(later.find("UniqueFiles"), subject);
    EXPECT_LT(subject, keyword);
    open();
    EXPECT_TRUE(db->Ready());
    EXPECT_FALSE(db->ReadOnly());
    EXPECT_EQ(header->GetNFields(), (int)PDBnfields);
}

TEST_F(PDBaseTest, SettingsPersist)
{
    open();
    header->SetUnique(false);
    EXPECT_TRUE(header->InsertRecent("RecentSubject", "beach", 0));
    // Position 0 pushes earlier entries back: the list is now city, beach, which is why beach is
    // found at 1 below.
    EXPECT_TRUE(header->InsertRecent("RecentSubject", "city", 0));
    EXPECT_TRUE(header->InsertRecent("RecentOwner", "ann", 0));
    // Three refusals: position 5 in a list with one entry, a setting that isn't a recent list, and
    // a text of 400 characters.
    EXPECT_FALSE(header->InsertRecent("RecentOwner", "bob", 5));
    EXPECT_FALSE(header->InsertRecent("Software", "x", 0));
    EXPECT_FALSE(header->InsertRecent("RecentOwner", std::string(400, 'o').c_str(), 0));
    EXPECT_EQ(header->FindRecent("RecentSubject", "beach"), 1);
    EXPECT_EQ(header->FindRecent("RecentSubject", "Beach"), -1);
    EXPECT_EQ(header->FindRecent("Nothing", "beach"), -1);
    close();
    open();
    EXPECT_FALSE(header->Unique());
    ASSERT_EQ(header->GetNRecent("RecentSubject"), 2);
    EXPECT_STREQ(header->GetRecent("RecentSubject", 0), "city");
    EXPECT_STREQ(header->GetRecent("RecentOwner", 0), "ann");
    EXPECT_EQ(header->GetRecent("RecentOwner", 1), nullptr);
    // Index -1 takes the last entry, so beach goes and city stays.
    header->DeleteRecent("RecentSubject", -1);
    EXPECT_EQ(header->GetNRecent("RecentSubject"), 1);
    EXPECT_STREQ(header->GetRecent("RecentSubject", 0), "city");
}

TEST_F(PDBaseTest, ForeignSoftwareRefusedShadowAccepted)
{
    {
        // The block ends the first session, so its stream and header are gone before the file is
        // opened again.
        std::ofstream(path, std::ios::binary);
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        SDBHeader h;
        DBAccess shadow(&h, &f, false);
        ASSERT_TRUE(shadow.Ready());
        const int subject = h.GetID("Subject");
        // The same field is optional in this header but required in the standard field table.
        EXPECT_EQ(h.GetDetails(subject)->flags & DBF_REQUIRED, 0u);
        EXPECT_NE(PDBFInfo.GetDetails(PDBFsubject)->flags & DBF_REQUIRED, 0u);
        // Set before Close so that the name ends up in the file, where it decides the outcome
        // below.
        h.SetSoftware("Other");
        shadow.Close();
    }
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    PDBHeader ph;
    // One file, two header types: this one returns 0 for the other software name, while the second
    // accepts it with a positive result.
    EXPECT_EQ(ph.Attach(&f, true), 0);
    SDBHeader sh;
    EXPECT_GT(sh.Attach(&f, true), 0);
}

TEST_F(PDBaseTest, QueuedDeletionCancelsAddition)
{
    open();
    EXPECT_EQ(queue(0, 3), 3);
    // Record 1 is still in the queue, so its deletion removes that addition and no deletion is
    // recorded: 3 - 1 leaves 2 added and 0 deleted.
    EXPECT_EQ(unqueue(1, 2), 1);
    ASSERT_NE(db->Pending(), nullptr);
    EXPECT_EQ(db->Pending()->added.GetSize(), 2);
    EXPECT_EQ(db->Pending()->deleted.GetSize(), 0);
    EXPECT_EQ(db->TotalRecords(), stored() + 2);
    // A null array counts as no records, whatever count comes with it.
    EXPECT_EQ(db->AddRecords(nullptr, 3), 0);
    EXPECT_EQ(db->DeleteRecords(nullptr, 1), 0);
}

TEST_F(PDBaseTest, CancellationHasNoSizeLimit)
{
    open();
    ASSERT_EQ(queue(0, 300), 300);
    ASSERT_EQ(unqueue(100, 250), 150);  // 300 x 150 is far beyond any quadratic budget
    EXPECT_EQ(db->Pending()->added.GetSize(), 150);
    EXPECT_EQ(db->Pending()->deleted.GetSize(), 0);
    ASSERT_TRUE(db->Checkpoint(nullptr, nullptr));
    EXPECT_EQ(stored(), 150);
    // 120 lies inside the cancelled range 100 to 249, and 99 is the last record before it.
    EXPECT_EQ(count(120), 0);
    EXPECT_EQ(count(99), 1);
}

// A change handed over whole: its records are moved into the queue, not
// copied; a deletion still cancels an equal queued addition, and a record
// of another table is copied into the catalog's.
TEST_F(PDBaseTest, TakenChangeMovesItsRecords)
{
    open();
    ASSERT_EQ(queue(0, 4), 4);
    ASSERT_TRUE(db->Checkpoint("Add", nullptr));
    // Record 10 stays queued while records 0 to 3 are in the file. Deleting 10 below therefore
    // cancels an addition, but deleting 1 has to remain a deletion.
    ASSERT_EQ(queue(10, 11), 1);
    // Subject is field 0 and File is field 1 here, so copying by position instead of by field
    // would put the values in the wrong place.
    DBFieldInfo other;
    other.Field("Subject", DBDTstring, "Subject", 0);
    other.Field("File", DBDTstring, "File", 0);
    DBRecord foreign(&other);
    foreign.SetField(1, "img20.jpg");
    foreign.SetField(0, "beach");
    DBRecordList dels(nullptr, 0), adds(nullptr, 0);
    dels.NewRecord() = rec(1);
    dels.NewRecord() = rec(10);
    adds.NewRecord() = rec(5);
    adds.NewRecord() = foreign;
    // A read-only record must be moved like the others.
    adds[0].SetReadOnly(true);
    // Has to be taken before the lists are emptied. Finding the same key in the queue afterwards
    // proves that the record was handed over and not duplicated.
    const void* moved = adds[0].LinkKey();
    db->TakeChange(&dels, &adds);
    EXPECT_EQ(dels.GetSize(), 0);
    EXPECT_EQ(adds.GetSize(), 0);
    const DBChangeList* c = db->Pending();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->deleted.GetSize(), 1);
    ASSERT_EQ(c->added.GetSize(), 2);
    EXPECT_TRUE(c->deleted[0] == rec(1));
    EXPECT_EQ(c->added[0].LinkKey(), moved);
    EXPECT_EQ(c->added[1].GetFieldInfo(), (const DBFieldInfo*)header.get());
    EXPECT_STREQ(c->added[1][PDBFfile].GetString(0), "img20.jpg");
    ASSERT_TRUE(db->Checkpoint(nullptr, nullptr));
    // 4 stored, minus record 1, plus record 5 and the foreign record, makes 5. Record 10 was
    // cancelled and adds nothing.
    EXPECT_EQ(stored(), 5);
    EXPECT_EQ(count(1), 0);
    EXPECT_EQ(count(5), 1);
    EXPECT_EQ(count(10), 0);
    // The deletion and both additions go back as one step: 5 - 2 + 1 = 4.
    ASSERT_NE(db->Undo(), nullptr);
    EXPECT_EQ(count(1), 1);
    EXPECT_EQ(count(5), 0);
    EXPECT_EQ(stored(), 4);
}

TEST_F(PDBaseTest, CheckpointWritesAndNamesChanges)
{
    open();
    ASSERT_TRUE(db->Checkpoint("Empty", nullptr));
    // Starting A drops the change before it, which has a name but neither records nor a snapshot,
    // and reports that. A itself survives with no records yet because it has a snapshot.
    ASSERT_TRUE(db->Checkpoint("A", new Probe(&log, "a")));
    EXPECT_TRUE(msgs.Contains(DMCwarning, "Empty change 'Empty' ignored"));
    queue(0, 2);
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(db->GetNUnsynced(), 2);
    // Writes records 0 and 1 under A, then makes B the change for what follows.
    ASSERT_TRUE(db->Checkpoint("B", nullptr));
    EXPECT_EQ(stored(), 2);
    queue(2, 3);
    EXPECT_STREQ(db->UndoName()->GetName(), "B");
    // A null name writes record 2 but starts no named change, so B remains the one to undo.
    ASSERT_TRUE(db->Checkpoint(nullptr, nullptr));
    EXPECT_EQ(stored(), 3);
    EXPECT_STREQ(db->UndoName()->GetName(), "B");

    DBChangeList* c = db->Undo();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->GetName(), "B");
    EXPECT_EQ(stored(), 2);
    EXPECT_STREQ(db->RedoName()->GetName(), "B");
    EXPECT_STREQ(db->UndoName()->GetName(), "A");
    c = db->Undo();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->GetName(), "A");
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(log.back(), "undo a");
    // Nothing is left to undo, which is reported as null.
    EXPECT_EQ(db->Undo(), nullptr);

    c = db->Redo();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->GetName(), "A");
    EXPECT_EQ(log.back(), "redo a");
    // Counts redone records whether or not they have been written; stored() is checked after the
    // next Checkpoint.
    EXPECT_EQ(db->TotalRecords(), 2);
    // B was undone and not redone, so dropping it leaves the two records of A.
    ASSERT_TRUE(db->Checkpoint("C", nullptr));  // ends the redo history
    EXPECT_EQ(db->RedoName(), nullptr);
    EXPECT_EQ(db->Redo(), nullptr);
    EXPECT_EQ(stored(), 2);
    EXPECT_EQ(count(0), 1);
}

TEST_F(PDBaseTest, RecordTextIsQueuedAndUndone)
{
    open();
    // Named before reading, so that the records read become part of Import and are undone under
    // that name.
    ASSERT_TRUE(db->Checkpoint("Import", nullptr));
    std::ostringstream text;
    // The line of field names goes first and uses the same separator as the records. The qualified
    // call picks the Write of the base class.
    header->DBFieldID::Write(&text, '\t');
    for (int n = 0; n < 3; n++)
        rec(n).Write(&text, '\t');
    std::istringstream in(text.str());
    char sep = 0;
    EXPECT_EQ(db->Read(&in, &sep, nullptr), 3) << msgs.Dump();
    EXPECT_EQ(stored(), 0); // queued, not yet written
    EXPECT_EQ(db->TotalRecords(), 3);
    ASSERT_TRUE(db->Checkpoint(nullptr, nullptr));
    EXPECT_EQ(stored(), 3);
    DBChangeList* c = db->Undo();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->GetName(), "Import");
    EXPECT_EQ(stored(), 0);
}

TEST_F(PDBaseTest, UndoTakesUnnamedPendingAndUnnamedHistory)
{
    open();
    ASSERT_TRUE(db->Checkpoint("A", nullptr));
    queue(0, 2);
    ASSERT_TRUE(db->Checkpoint(nullptr, nullptr));
    queue(2, 4);  // unnamed, written after A
    ASSERT_TRUE(db->Checkpoint(nullptr, nullptr));
    queue(4, 5);  // unnamed, still pending
    EXPECT_EQ(db->TotalRecords(), 5);
    // One call goes back over the pending record, the unnamed written change and A itself, so all
    // five records disappear.
    DBChangeList* c = db->Undo();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->GetName(), "A");
    EXPECT_EQ(db->TotalRecords(), 0);
    // Redo brings A back, the unnamed ones with the next call.
    ASSERT_NE(db->Redo(), nullptr);
    EXPECT_EQ(db->TotalRecords(), 2);
    // Null means that no named change was redone, not that nothing happened: the three unnamed
    // records return, 2 + 3 = 5.
    EXPECT_EQ(db->Redo(), nullptr);
    EXPECT_EQ(db->TotalRecords(), 5);
    ASSERT_TRUE(db->Sync());
    EXPECT_EQ(stored(), 5);
    EXPECT_EQ(db->GetNUnsynced(), 0);
}

TEST_F(PDBaseTest, NamesAreCut)
{
    DBChangeList c(nullptr, std::string(40, 'x').c_str());
    // 40 characters are cut to 31. A null name becomes an empty string, and the change then counts
    // as unnamed.
    EXPECT_EQ(std::string(c.GetName()), std::string(31, 'x'));
    c.SetName(nullptr);
    EXPECT_STREQ(c.GetName(), "");
    EXPECT_FALSE(c.Named());
}

TEST_F(PDBaseTest, PartialCheckpointStoresOnce)
{
    open();
    ASSERT_TRUE(db->Checkpoint("Big", nullptr));
    std::vector<DBRecord> v = recs(0, 3);
    // Long enough for the catalog to refuse the record, while the two before it are stored.
    const std::string huge(70000, 'c');
    v[2].SetField(PDBFcomment, huge.c_str());
    ASSERT_EQ(db->AddRecords(v.data(), 3), 3);
    EXPECT_FALSE(db->Checkpoint("Next", nullptr));
    EXPECT_TRUE(msgs.Contains(DMCdata, "Unable to add 1 records in Checkpoint"));
    EXPECT_EQ(stored(), 2);
    ASSERT_NE(db->Pending(), nullptr);
    // The two stored records have left the queue and the refused one waits there, so a retry meets
    // just that one.
    EXPECT_EQ(db->Pending()->added.GetSize(), 1);
    // Reads go on, and a retry never stores the first two again.
    EXPECT_EQ(count(0), 1);
    EXPECT_FALSE(db->Checkpoint(nullptr, nullptr));
    EXPECT_EQ(count(0), 1);
    EXPECT_EQ(count(1), 1);
    // The stored part undoes as one step under its name.
    DBChangeList* c = db->Undo();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->GetName(), "Big");
    EXPECT_EQ(stored(), 0);
}

TEST_F(PDBaseTest, SyncResetsUnsyncedEvenOnFailure)
{
    open();
    queue(0, 3);
    ASSERT_TRUE(db->Checkpoint(nullptr, nullptr));
    // Checkpoint has written the records, yet they still count as unsynced; that takes a Sync.
    EXPECT_EQ(db->GetNUnsynced(), 3);
    std::vector<DBRecord> v = recs(3, 4);
    v[0].SetField(PDBFcomment, std::string(70000, 'c').c_str());
    db->AddRecords(v.data(), 1);
    EXPECT_FALSE(db->Sync());
    // The three written records no longer count although Sync returned false.
    EXPECT_EQ(db->GetNUnsynced(), 1);  // only the refused record, still queued
    // The result is false with the refused record still queued, and yet the undo list is empty
    // afterwards.
    EXPECT_TRUE(db->ClearChanges() == false);
    EXPECT_EQ(db->UndoList(), nullptr);
}

TEST_F(PDBaseTest, ReflectChangeOnList)
{
    open();
    DBChangeList named(header.get(), "Edit");
    named.deleted.NewRecord() = rec(1);
    named.added.NewRecord() = rec(1, "city");
    DBChangeList* more = new DBChangeList(header.get());
    more->added.NewRecord() = rec(5);
    named.next = more;
    // The size covers the linked change too: one deletion, one addition, and one addition in the
    // next change.
    EXPECT_EQ(named.GetSize(), 3);
    DBRecordList shown(header.get());
    for (int n = 0; n < 3; n++)
        shown.NewRecord() = rec(n);
    // From 0, 1, 2 the deletion leaves 0, 2, and the additions go to the end, which puts the
    // changed record at 2 and record 5 at 3.
    ASSERT_TRUE(named.ReflectChange(&shown, false));
    ASSERT_EQ(shown.GetSize(), 4);
    EXPECT_TRUE(shown[2] == rec(1, "city"));
    EXPECT_TRUE(shown[3] == rec(5));
    ASSERT_TRUE(named.ReflectChange(&shown, true));
    ASSERT_EQ(shown.GetSize(), 3);
    // Undo appends the restored record instead of returning it to its old place, so the order is
    // now 0, 2, 1.
    EXPECT_TRUE(shown[2] == rec(1));
    EXPECT_FALSE(named.ReflectChange(nullptr, true));
    DBChangeList empty(header.get());
    EXPECT_FALSE(empty.ReflectChange(&shown, true));
}

TEST_F(PDBaseTest, SetTextByStandardId)
{
    // The standard ids don't match the positions here, so a field has to be found by its name:
    // PDBFkeyword ends up in r[0].
    DBFieldInfo other;  // not in standard order
    other.Field("Keyword", DBDTstring, "Keys", DBF_ARRAY);
    other.Field("NBytes", DBDTint, "Length");
    other.Field("File", DBDTstring, "File");
    DBRecord r(&other);
    EXPECT_TRUE(PDBsetText(&r, PDBFkeyword, "sea;sun;sand", ';'));
    EXPECT_EQ(r[0].GetNV(), 3);
    EXPECT_STREQ(r[0].GetString(1), "sun");
    EXPECT_TRUE(PDBsetText(&r, PDBFnbytes, "1234", ';'));
    EXPECT_EQ(r[1].GetInt(0), 1234);
    // The separator splits text for array fields alone. File holds one value, so its semicolon is
    // kept as part of the name.
    EXPECT_TRUE(PDBsetText(&r, PDBFfile, "a;b.jpg", ';'));
    EXPECT_STREQ(r[2].GetString(0), "a;b.jpg");
    // This table has no Subject, so there is nowhere to put the text.
    EXPECT_FALSE(PDBsetText(&r, PDBFsubject, "beach", ';'));
    EXPECT_FALSE(PDBsetText(nullptr, PDBFfile, "x", ';'));
    // Empty text succeeds and clears the three values set before.
    EXPECT_TRUE(PDBsetText(&r, PDBFkeyword, "", ';'));
    EXPECT_EQ(r[0].GetNV(), 0);
}

} // namespace

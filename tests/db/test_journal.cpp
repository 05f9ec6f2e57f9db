// The write journal of a database file: what a sync leaves behind, what an
// open does with a complete, a cut-short and a malformed journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dbaccess.h"
#include "dbjournal.h"
#include "open_file.h"
#include "support/msgcapture.h"

namespace {


std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spit(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), (std::streamsize)bytes.size());
}

bool exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// The journal layout written independently of the writer under test.
struct Piece {
    uint64_t offset;
    std::string bytes;
};

void le(std::string* s, uint64_t v, int n)
{
    for (int i = 0; i < n; i++)
        s->push_back((char)(v >> (8 * i)));
}

// FNV-1a, 64 bits.
uint64_t fnv(const std::string& s)
{
    return DBJournalChecksum(s.data(), s.size(), 14695981039346656037ull);
}

TEST(JournalChecksum, IsFnv1a64)
{
    EXPECT_EQ(fnv(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv("foobar"), 0x85944171f73967e8ull);
}

// Lengths around the eight-byte turns, and a sum carried over any split,
// as the journal writer feeds it piece by piece.
TEST(JournalChecksum, EveryLengthAndSplitAgreesWithTheByteLoop)
{
    std::string bytes;
    for (int i = 0; i < 41; i++)
        bytes.push_back((char)(i * 37 + 200));
    for (size_t n = 0; n <= bytes.size(); n++) {
        uint64_t expect = 14695981039346656037ull;
        for (size_t i = 0; i < n; i++)
            expect = (expect ^ (unsigned char)bytes[i]) * 1099511628211ull;
        EXPECT_EQ(fnv(bytes.substr(0, n)), expect) << n;
        const uint64_t head = fnv(bytes.substr(0, n / 3));
        EXPECT_EQ(DBJournalChecksum(bytes.data() + n / 3, n - n / 3, head), expect) << n;
    }
    EXPECT_EQ(fnv("The quick brown fox jumps over the lazy dog"), 0xf3f9b7f5e7e47110ull);
}

std::string journal(uint32_t header_size, const std::vector<Piece>& pieces, uint32_t version = 1,
                    int extra_count = 0)
{
    std::string j = "QVRMJRNL";
    le(&j, version, 4);
    le(&j, header_size, 4);
    for (const Piece& p : pieces) {
        le(&j, p.offset, 8);
        le(&j, p.bytes.size(), 4);
        le(&j, 0, 4);
        j += p.bytes;
    }
    const uint64_t body = j.size();
    j += "QVRMJEND";
    le(&j, pieces.size() + (size_t)extra_count, 4);
    le(&j, 0, 4);
    le(&j, body, 8);
    le(&j, fnv(j), 8);
    return j;
}

class JournalTest : public ::testing::Test {
protected:
    bvtest::MessageCapture messages;
    void SetUp() override
    {
        CacheObject::tab.budget = 0;
        path = std::string(BV_BINARY_DIR) + "/test_journal_" + std::to_string(getpid()) + ".qvc";
        jpath = path + ".journal";
        std::remove(path.c_str());
        std::remove(jpath.c_str());
    }
    void TearDown() override
    {
        close();
        CacheObject::tab.budget = 0;
        std::remove(path.c_str());
        std::remove(jpath.c_str());
    }
    bool open(bool read_only = false)
    {
        if (!opened.open(path, read_only))
            return false;
        if (opened.header->GetNFields() == 0) {
            opened.header->Field("File", DBDTstring, "File name", DBF_HASHKEY);
            opened.header->Field("Size", DBDTint, "Size");
        }
        return true;
    }
    bool close()
    {
        return opened.close();
    }
    // Adds n records from first on, each in its own record of about 100 bytes.
    void add(int first, int n)
    {
        for (int i = first; i < first + n; i++) {
            DBRecord r(header.get());
            const std::string name = "/photos/" + std::to_string(i) + "/with/a/longer/path.jpg";
            r.SetField(0, name.c_str());
            r.SetField(1, i);
            ASSERT_TRUE(db->AddRecord(r));
        }
    }
    long count()
    {
        return db ? db->TotalRecords() : -1;
    }
    // The file before and after a sync of n more records, and the journal
    // such a sync writes: every page of the new file and its header.
    void two_states(std::string* before, std::string* after, std::string* jnl)
    {
        ASSERT_TRUE(open());
        add(0, 1000);
        ASSERT_TRUE(close());
        *before = slurp(path);
        ASSERT_TRUE(open());
        add(1000, 1500);
        ASSERT_TRUE(close());
        *after = slurp(path);
        const int hs = header_size(*after);
        std::vector<Piece> pieces{{0, after->substr(0, (size_t)hs)}};
        for (size_t at = (size_t)hs; at + DB_BLOCKSIZE <= after->size(); at += DB_BLOCKSIZE)
            pieces.push_back({at, after->substr(at, DB_BLOCKSIZE)});
        *jnl = journal((uint32_t)hs, pieces);
        spit(path, *before);
    }
    // Adds records and syncs them with every system call recorded.
    void syncOrderAfterAdding(int added);
    static int header_size(const std::string& file)
    {
        const size_t at = file.find("HeaderSize = ");
        return at == std::string::npos ? 0 : std::atoi(file.c_str() + at + 13);
    }

    std::string path, jpath;
    OpenFile opened;
    std::unique_ptr<std::fstream>& file = opened.file;
    std::unique_ptr<DBHeader>& header = opened.header;
    std::unique_ptr<DBAccess>& db = opened.db;
};

// The order of a sync as the files see it: the journal's system calls (through
// the journal's replaceable calls) and every write handed to the database
// file's stream, named by the file they reach.
namespace syncorder {

std::vector<std::string> events;
std::string db_path, journal_path;

std::string file_of(int fd)
{
    struct stat f, db, j;
    if (fstat(fd, &f) != 0)
        return "?";
    if (stat(db_path.c_str(), &db) == 0 && db.st_ino == f.st_ino && db.st_dev == f.st_dev)
        return "db";
    if (stat(journal_path.c_str(), &j) == 0 && j.st_ino == f.st_ino && j.st_dev == f.st_dev)
        return "journal";
    return "other";
}

ssize_t write(int fd, const void* data, size_t size)
{
    events.push_back(file_of(fd) + " write");
    return ::write(fd, data, size);
}

int fdatasync(int fd)
{
    events.push_back(file_of(fd) + " fdatasync");
    return ::fdatasync(fd);
}

int fsync(int fd)
{
    events.push_back(file_of(fd) + " fsync");
    return ::fsync(fd);
}

int ftruncate(int fd, off_t length)
{
    events.push_back(file_of(fd) + " ftruncate");
    return ::ftruncate(fd, length);
}

// A file buffer that notes each write to the database file before making it.
struct LoggingBuf : std::filebuf {
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        events.push_back("db write");
        return std::filebuf::xsputn(s, n);
    }
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            events.push_back("db write");
        return std::filebuf::overflow(c);
    }
};

// The first event out of order, or "" when the journal was synced before
// the first byte of the file was written and the file before the journal
// was emptied.
std::string first_disorder(const std::vector<std::string>& log)
{
    bool journal_synced = false, db_unsynced = false;
    for (size_t k = 0; k < log.size(); k++) {
        const std::string& e = log[k];
        const std::string at = " (event " + std::to_string(k) + ")";
        if (e == "journal write") {
            if (db_unsynced)
                return "journal written over a sync not finished" + at;
            journal_synced = false;
        } else if (e == "journal fdatasync") {
            journal_synced = true;
        } else if (e == "db write") {
            if (!journal_synced)
                return "database written before its journal was synced" + at;
            db_unsynced = true;
        } else if (e == "db fsync") {
            db_unsynced = false;
        } else if (e == "journal ftruncate") {
            if (db_unsynced)
                return "journal emptied before the database was synced" + at;
            journal_synced = false;
        }
    }
    return "";
}

} // namespace syncorder

TEST_F(JournalTest, CleanSyncLeavesNoJournal)
{
    ASSERT_TRUE(open());
    add(0, 10);
    ASSERT_TRUE(db->Sync());
    EXPECT_TRUE(!exists(jpath) || slurp(jpath).empty());
    add(10, 10);
    ASSERT_TRUE(db->Sync());
    EXPECT_TRUE(!exists(jpath) || slurp(jpath).empty());
    ASSERT_TRUE(close());
    EXPECT_FALSE(exists(jpath));
    ASSERT_TRUE(open());
    EXPECT_EQ(count(), 20);
}

// The writer's journal reads back as the images given to it, and is
// emptied once the file has them, and removed when let go.
TEST_F(JournalTest, WrittenJournalReadsBack)
{
    ASSERT_TRUE(open());
    add(0, 10);
    ASSERT_TRUE(close());
    const std::string file_bytes = slurp(path);
    const int hs = header_size(file_bytes);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    DBJournal j;
    ASSERT_TRUE(j.Bind(&f));
    EXPECT_EQ(j.Path(), jpath);
    const std::string block(DB_BLOCKSIZE, 'z');
    ASSERT_TRUE(j.Begin(hs));
    ASSERT_TRUE(j.Add(0, file_bytes.data(), (size_t)hs));
    ASSERT_TRUE(j.Add(hs + DB_BLOCKSIZE, block.data(), block.size()));
    ASSERT_TRUE(j.Commit());
    // The header replaces the file's own bytes, summed piece by piece; the
    // block lies past the file's end.
    const size_t sums = 8u * DBJournalPieces(0, (uint32_t)hs, (long)file_bytes.size());
    EXPECT_EQ(sums, 8u * ((hs - 1) / DBJ_PIECE + 1));
    EXPECT_EQ(slurp(jpath).size(), DBJ_PREAMBLE + DBJ_IDENTITY + 2u * DBJ_ENTRYHEAD + hs +
                                       sums + DB_BLOCKSIZE + DBJ_TRAILER);
    ASSERT_EQ(j.Load((long)file_bytes.size()), DBJvalid);
    ASSERT_EQ(j.Entries().size(), 2u);
    EXPECT_EQ(j.Entries()[0].offset, 0);
    EXPECT_EQ(std::string((const char*)j.Entries()[0].data, j.Entries()[0].length),
              file_bytes.substr(0, (size_t)hs));
    EXPECT_EQ(j.Entries()[1].offset, hs + DB_BLOCKSIZE);
    EXPECT_EQ(std::string((const char*)j.Entries()[1].data, j.Entries()[1].length), block);
    EXPECT_TRUE(j.HasHeader());
    EXPECT_TRUE(j.Finish(true));
    EXPECT_TRUE(slurp(jpath).empty());
    j.Unbind();
    EXPECT_FALSE(exists(jpath));
    // Not a file: no journal.
    std::stringstream memory;
    EXPECT_FALSE(j.Bind(&memory));
    EXPECT_FALSE(j.Active());
}

TEST_F(JournalTest, CommittedJournalIsReplayedAtOpen)
{
    std::string before, after, jnl;
    two_states(&before, &after, &jnl);
    spit(jpath, jnl);
    messages.Clear();
    ASSERT_TRUE(open());
    EXPECT_EQ(count(), 2500);
    EXPECT_FALSE(exists(jpath));
    EXPECT_TRUE(messages.Has(DMCinfo, "Finished an interrupted sync from journal '" + jpath + "'"));
    ASSERT_TRUE(close());
    EXPECT_EQ(slurp(path), after);
}

// A journal cut short anywhere never reached the file: it is dropped and
// the file keeps the state before that sync.
TEST_F(JournalTest, TornJournalIsDropped)
{
    std::string before, after, jnl;
    two_states(&before, &after, &jnl);
    for (size_t cut = 0; cut < jnl.size(); cut += 4096) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        spit(path, before);
        spit(jpath, jnl.substr(0, cut));
        ASSERT_TRUE(open());
        EXPECT_EQ(count(), 1000);
        ASSERT_TRUE(close());
        EXPECT_FALSE(exists(jpath));
        EXPECT_EQ(slurp(path), before);
    }
    std::string flipped = jnl;
    flipped[jnl.size() / 2] ^= 1;
    spit(jpath, flipped);
    ASSERT_TRUE(open());
    EXPECT_EQ(count(), 1000);
}

// A reader cannot finish a sync: it refuses a complete journal, and reads
// past one cut short without removing it (its writer may be at work).
TEST_F(JournalTest, ReadOnlyOpenRefusesAnUnfinishedSync)
{
    std::string before, after, jnl;
    two_states(&before, &after, &jnl);
    spit(jpath, jnl);
    messages.Clear();
    EXPECT_FALSE(open(true));
    EXPECT_TRUE(messages.Has(DMCdata, "Database journal '" + jpath +
                                  "' holds a sync not yet finished: open it for writing"));
    EXPECT_EQ(slurp(path), before);
    spit(jpath, jnl.substr(0, jnl.size() - 1));
    ASSERT_TRUE(open(true));
    EXPECT_EQ(count(), 1000);
    close();
    EXPECT_TRUE(exists(jpath));
}

TEST_F(JournalTest, ParseJudgesEveryPart)
{
    const int hs = 18871;
    const std::string head = "QVRM = {\n" + std::string(hs - 9, '\n');
    const std::string block(DB_BLOCKSIZE, 'b');
    const long file = hs + 2L * DB_BLOCKSIZE;
    struct Case {
        const char* name;
        std::string bytes;
        DBJournalKind kind;
        const char* problem;
    };
    const std::string good = journal(hs, {{0, head}, {(uint64_t)hs + DB_BLOCKSIZE, block}});
    const std::vector<Case> cases = {
        {"empty", "", DBJnone, nullptr},
        {"short", good.substr(0, 40), DBJtorn, "incomplete journal"},
        {"cut", good.substr(0, good.size() - 1), DBJtorn, "incomplete journal"},
        {"good", good, DBJvalid, nullptr},
        {"no entries", journal(hs, {}), DBJnone, nullptr},
        {"version", journal(hs, {{0, head}}, 3), DBJbad, "unknown journal version"},
        {"header size", journal(4, {}), DBJbad, "absurd header size"},
        {"huge header", journal(DBH_MAXSIZE + 1, {}), DBJbad, "absurd header size"},
        {"header length", journal(hs, {{0, head + "x"}}), DBJbad,
         "header entry of the wrong size"},
        {"header magic", journal(hs, {{0, std::string(hs, '\n')}}), DBJbad,
         "header entry without the header's magic"},
        {"block length", journal(hs, {{(uint64_t)hs, block + "x"}}), DBJbad,
         "block entry of the wrong size"},
        {"off boundary", journal(hs, {{(uint64_t)hs + 4, block}}), DBJbad,
         "block entry off a block boundary"},
        {"inside header", journal(hs, {{(uint64_t)hs - DB_BLOCKSIZE, block}}), DBJbad,
         "block entry off a block boundary"},
        {"far past", journal(hs, {{(uint64_t)hs + 4 * DB_BLOCKSIZE, block}}), DBJbad,
         "block entry far past the end of the file"},
        {"count high", journal(hs, {{0, head}}, 1, 1), DBJbad, "entries past the trailer"},
        {"count low", journal(hs, {{0, head}}, 1, -1), DBJbad,
         "bytes between the entries and the trailer"},
        {"count absurd", journal(hs, {{0, head}}, 1, 1 << 30), DBJbad, "absurd entry count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DBJournalEntry> entries;
        int got_hs = -1;
        const char* problem = nullptr;
        EXPECT_EQ(DBJournalParse(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                 c.bytes.size(), file, &entries, &got_hs, &problem),
                  c.kind);
        if (c.problem) {
            EXPECT_STREQ(problem, c.problem);
        }
        EXPECT_EQ(entries.empty(), c.kind != DBJvalid);
    }
    // Blocks just past the end are new pages; the journal's own count bounds them.
    std::vector<DBJournalEntry> entries;
    int got_hs = 0;
    const char* problem = nullptr;
    const std::string grow = journal(hs, {{(uint64_t)hs + 3 * DB_BLOCKSIZE, block}});
    EXPECT_EQ(DBJournalParse(reinterpret_cast<const unsigned char*>(grow.data()), grow.size(),
                             file, &entries, &got_hs, &problem),
              DBJvalid);
}

// A journal that describes impossible writes is reported and the file is
// not opened, nor touched, nor the journal removed.
TEST_F(JournalTest, BadJournalIsReportedAndKept)
{
    std::string before, after, jnl;
    two_states(&before, &after, &jnl);
    const int hs = header_size(before);
    const std::string bad =
        journal((uint32_t)hs, {{(uint64_t)hs + 8, std::string(DB_BLOCKSIZE, 0)}});
    spit(jpath, bad);
    messages.Clear();
    EXPECT_FALSE(open());
    EXPECT_TRUE(messages.Has(DMCdata, "Bad database journal '" + jpath +
                                  "' (block entry off a block boundary)"));
    EXPECT_EQ(slurp(path), before);
    EXPECT_TRUE(exists(jpath));
    // Blocks placed by another header size belong to another file.
    spit(jpath, journal((uint32_t)hs + 4, {{(uint64_t)hs + 4, std::string(DB_BLOCKSIZE, 0)}}));
    messages.Clear();
    EXPECT_FALSE(open());
    EXPECT_TRUE(messages.Has(DMCdata, "Bad database journal '" + jpath +
                                  "' (header size differs from the file's)"));
    EXPECT_EQ(slurp(path), before);
}

// Between syncs the file never changes, whatever the memory budget purges:
// changed pages stay resident until the sync writes them all.
TEST_F(JournalTest, ChangedPagesReachTheFileOnlyAtSync)
{
    ASSERT_TRUE(open());
    add(0, 3000);
    ASSERT_TRUE(db->Sync());
    const std::string synced = slurp(path);
    CacheObject::tab.budget = 2 * DB_BLOCKSIZE;
    add(3000, 3000);
    DBRecord r(header.get());
    r.SetField(0, "/photos/5/with/a/longer/path.jpg");
    r.SetField(1, 5);
    ASSERT_TRUE(db->DeleteRecord(r));
    void* m = CacheMalloc(4 * DB_BLOCKSIZE, __FILE__, __LINE__);
    std::free(m);
    file->flush();
    EXPECT_EQ(slurp(path), synced);
    ASSERT_TRUE(db->Sync());
    for (DBAccess* p = db.get(); p; p = p->NextPage())
        EXPECT_EQ(p->Users(), 0);
    ASSERT_TRUE(close());
    CacheObject::tab.budget = 0;
    ASSERT_TRUE(open());
    EXPECT_EQ(count(), 5999);
}

// A sync that cannot write its journal writes nothing and keeps its changes.
TEST_F(JournalTest, UnwritableJournalStopsTheSync)
{
    ASSERT_TRUE(open());
    add(0, 10);
    ASSERT_TRUE(db->Sync());
    const std::string synced = slurp(path);
    add(10, 10);
    ASSERT_TRUE(close());
    ASSERT_TRUE(open());
    add(20, 10);
    // A directory where the journal belongs cannot be opened as a file.
    ASSERT_EQ(mkdir(jpath.c_str(), 0755), 0);
    messages.Clear();
    EXPECT_FALSE(db->Sync());
    bool reported = false;
    for (const bvtest::Message& m : messages.All())
        reported = reported || m.text.find("Cannot create database journal") == 0;
    EXPECT_TRUE(reported);
    EXPECT_EQ(db->GetState(), DBPadded);
    rmdir(jpath.c_str());
    EXPECT_TRUE(db->Sync());
    ASSERT_TRUE(close());
    ASSERT_TRUE(open());
    EXPECT_EQ(count(), 30);
}

// A sync, recorded call by call: journal written and synced, then the file
// written and synced, then the journal emptied.
TEST_F(JournalTest, SyncOrderOfJournalAndFile)
{
    syncOrderAfterAdding(800);
}

// The same for a journal of many megabytes, written in many pieces.
TEST_F(JournalTest, SyncOrderOfALargeJournalAndFile)
{
    syncOrderAfterAdding(60000);
}

void JournalTest::syncOrderAfterAdding(int added)
{
    ASSERT_TRUE(open());
    add(0, 1000);
    ASSERT_TRUE(close());
    syncorder::db_path = path;
    syncorder::journal_path = jpath;
    syncorder::events.clear();
    syncorder::LoggingBuf buf;
    ASSERT_TRUE(buf.open(path, std::ios::in | std::ios::out | std::ios::binary));
    std::iostream stream(&buf);
    {
        DBHeader h;
        DBAccess d(&h, &stream, false);
        ASSERT_TRUE(d.Ready());
        for (int i = 1000; i < 1000 + added; i++) {
            DBRecord r(&h);
            const std::string name = "/photos/" + std::to_string(i) + "/with/a/longer/path.jpg";
            r.SetField(0, name.c_str());
            r.SetField(1, i);
            ASSERT_TRUE(d.AddRecord(r));
        }
        const DBJournalCalls real = dbj_calls;
        dbj_calls = {syncorder::write, syncorder::fdatasync, syncorder::fsync,
                     syncorder::ftruncate};
        const bool synced = d.Sync();
        dbj_calls = real;
        EXPECT_TRUE(synced);
        EXPECT_TRUE(d.Close());
    }
    const std::vector<std::string>& log = syncorder::events;
    std::string all;
    for (const std::string& e : log)
        all += e + "; ";
    SCOPED_TRACE(all);
    EXPECT_EQ(syncorder::first_disorder(log), "");
    for (const char* call : {"journal write", "journal fdatasync", "db write", "db fsync",
                             "journal ftruncate"})
        EXPECT_NE(std::find(log.begin(), log.end(), call), log.end()) << call;
    ASSERT_TRUE(open());
    EXPECT_EQ(count(), 1000 + added);
}

// A sync whose file writes fail part way (here at a file-size limit, in a
// child process) says why. When only its growth of the file failed, the
// growth is cut off and the journal emptied: the file is what the last
// good sync left. When it failed over the file's own bytes, its complete
// journal is kept and the next read-write open finishes the sync from it.
TEST_F(JournalTest, FailedFileWriteUnwindsAGrowthAndKeepsTheJournalOtherwise)
{
    const struct {
        const char* name;
        int added;      // records after the first 3000
        long limit;     // bytes from the file's end
        bool unwound;
    } cases[] = {
        {"a page more than the limit lets the file have", 1500, 4096, true},
        {"records into the last page, past the limit", 5, -DB_BLOCKSIZE / 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(path.c_str());
        std::remove(jpath.c_str());
        ASSERT_TRUE(open());
        add(0, 3000);
        ASSERT_TRUE(close());
        const std::string before = slurp(path);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlim_t at = (rlim_t)((long)before.size() + c.limit);
            struct rlimit limit = {at, at};
            int bad = 0;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || !open())
                _exit(100);
            add(3000, c.added);
            messages.Clear();
            bad |= db->Sync() ? 1 : 0;
            bad |= messages.Contains(DMCsystem, std::string("Cannot write database block: ") +
                                                    std::strerror(EFBIG))
                       ? 0
                       : 2;
            bad |= close() ? 4 : 0;
            bad |= slurp(jpath).empty() != c.unwound ? 8 : 0;
            _exit(bad);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0) << "1: sync reported success, 2: no write error with "
                                             "its reason, 4: close reported success, 8: journal "
                                             "emptied or kept against expectation";
        if (c.unwound) {
            EXPECT_TRUE(slurp(path) == before) << "the growth cut off";
        } else {
            EXPECT_EQ(slurp(path).size(), before.size());
            EXPECT_FALSE(slurp(path) == before) << "written in part";
        }
        messages.Clear();
        ASSERT_TRUE(open());
        EXPECT_EQ(messages.Has(DMCinfo,
                               "Finished an interrupted sync from journal '" + jpath + "'"),
                  !c.unwound);
        EXPECT_EQ(count(), c.unwound ? 3000 : 3000 + c.added);
        EXPECT_FALSE(exists(jpath));
        add(5000, 1);
        ASSERT_TRUE(close());
        ASSERT_TRUE(open());
        EXPECT_EQ(count(), c.unwound ? 3001 : 3001 + c.added);
        ASSERT_TRUE(close());
    }
}

} // namespace

namespace {

int failFsync(int)
{
    errno = EIO;
    return -1;
}

} // namespace

// A sync whose file writes did not all reach the disk leaves its journal.
// The next open replays it into the file it was written for, whether none,
// all or whole pages of its writes reached it; any other file put at the
// path (an older backup, the file with a byte changed) is never written
// into: the journal is kept aside and that is said.
TEST_F(JournalTest, AJournalIsReplayedOnlyIntoTheFileItWasWrittenFor)
{
    ASSERT_TRUE(open());
    add(0, 1000);
    ASSERT_TRUE(close());
    const std::string backup = slurp(path);
    ASSERT_TRUE(open());
    add(1000, 500);
    ASSERT_TRUE(close());
    const std::string lastGood = slurp(path);
    ASSERT_TRUE(open());
    add(1500, 300);
    const DBJournalCalls real = dbj_calls;
    dbj_calls.fsync = failFsync;
    EXPECT_FALSE(db->Sync());
    close();
    dbj_calls = real;
    const std::string jnl = slurp(jpath);
    const std::string written = slurp(path);
    ASSERT_GT(jnl.size(), (size_t)DB_BLOCKSIZE);
    ASSERT_EQ(written.size(), lastGood.size());
    ASSERT_FALSE(written == lastGood) << "written over";

    // The first piece of every replaced range that differs is the new
    // one, the rest as before: a write cut short at a page.
    std::string torn = written.substr(0, lastGood.size());
    for (size_t at = 0; at < lastGood.size(); at += DBJ_PIECE) {
        const size_t n = std::min((size_t)DBJ_PIECE - at % DBJ_PIECE, lastGood.size() - at);
        if ((at / DBJ_PIECE) % 2)
            torn.replace(at, n, lastGood.substr(at, n));
    }
    std::string changed = lastGood;
    changed[changed.size() - 10] ^= 1;
    const struct {
        const char* name;
        std::string file;
        bool replayed;
    } cases[] = {
        {"all of its writes reached the file", written, true},
        {"none reached it", lastGood, true},
        {"whole pages of them reached it", torn, true},
        {"an older backup put back", backup, false},
        {"the file with one byte changed", changed, false},
    };
    const std::string kept = path + "-not-replayed.journal";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        spit(path, c.file);
        spit(jpath, jnl);
        messages.Clear();
        ASSERT_TRUE(open()) << messages.Dump();
        EXPECT_FALSE(exists(jpath));
        if (c.replayed) {
            EXPECT_EQ(count(), 1800);
            EXPECT_TRUE(messages.Has(DMCinfo, "Finished an interrupted sync from journal '" +
                                                  jpath + "'"));
            ASSERT_TRUE(close());
            EXPECT_TRUE(slurp(path) == written);
            continue;
        }
        EXPECT_TRUE(slurp(path) == c.file) << "never written into";
        EXPECT_TRUE(messages.Has(DMCdata, "The journal of an unfinished write was made for "
                                          "another file than the one now at '" +
                                              path + "': that file was not written into, and "
                                                     "the journal is kept as '" +
                                              kept + "'"))
            << messages.Dump();
        EXPECT_TRUE(slurp(kept) == jnl);
        EXPECT_EQ(count(), c.file == backup ? 1000 : 1500);
        close();
        std::remove(kept.c_str());
    }
}

// A writer process that adds, changes and deletes records and syncs is
// killed at random moments; the database file must then open read-write,
// be consistent and hold exactly what its last completed sync wrote (or
// the sync it was killed in).
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dbaccess.h"
#include "open_file.h"
#include "support/msgcapture.h"

namespace {

// These IDs follow the order of the Field calls in define_fields, so the two must change together.
enum { FILE_F, VERSION_F, SUBJECT_F, KEYWORDS_F };

const int ROUNDS = 50;
// Cannot be mistaken for a version, since versions start at 0 or above and only rise.
const int ABSENT = -1;
const size_t POPULATION = 2500; // records kept about this number

// What the writer tells the parent, one fixed-size message per event.
enum MsgKind { MSG_READY = 1, MSG_CHANGE = 2, MSG_SYNCING = 3, MSG_SYNCED = 4, MSG_ERROR = 5 };
// What failed, in the from field of an error message.
enum Failed { FAILED_OPEN, FAILED_ADD, FAILED_DELETE, FAILED_SYNC };
const char* const failed_name[] = {"open", "add", "delete", "sync"};
// Sent through the pipe as raw bytes, which works because the writer is a fork of the reader and
// shares its layout. In an error message, to holds the version or sync step concerned, or 0 when
// opening failed.
struct Msg {
    int kind;
    int key;
    int from; // version before the change, ABSENT for an addition
    int to;   // version after it, ABSENT for a deletion
};

typedef std::map<int, int> Contents; // key -> version

void define_fields(DBHeader* h)
{
    h->Field("File", DBDTstring, "File name", DBF_HASHKEY);
    h->Field("Version", DBDTint, "Version");
    h->Field("Subject", DBDTstring, "Subject");
    h->Field("Keywords", DBDTstring, "Key words", DBF_ARRAY);
}

// The whole record follows from key and version, so a reader can rebuild what it should find. Key
// 9 at version 2 gives /photos/r9.jpg, "subject 2" and the words sea, sun and holiday. The number
// of words changes with the version, so an update also changes the record's length.
DBRecord make_record(const DBFieldInfo* h, int key, int version)
{
    DBRecord r(h);
    const std::string name = "/photos/r" + std::to_string(key) + ".jpg";
    const std::string subject = "subject " + std::to_string(key % 7);
    r.SetField(FILE_F, name.c_str());
    r.SetField(VERSION_F, version);
    r.SetField(SUBJECT_F, subject.c_str());
    const char* words[] = {"sea", "sun", "holiday", "family"};
    r.SetField(KEYWORDS_F, words, 1 + version % 4);
    return r;
}

struct OpenDB : OpenFile {
    bool open(const std::string& path)
    {
        if (!OpenFile::open(path))
            return false;
        // Only a file without fields gets them defined; an existing one keeps those read with its
        // header.
        if (header->GetNFields() == 0)
            define_fields(header.get());
        return true;
    }
};

struct Scan {
    // A list rather than one number, so that a key stored twice, say in its old and its new
    // version, is noticed.
    std::map<int, std::vector<int>> versions; // key -> versions stored
    std::map<int, std::string> damaged;       // key -> text of a record with wrong fields
    int unreadable = 0;                       // records without a readable name
    std::vector<std::string> problems;
    int pages = 0;
};

int scan_record(DBRecord* r, void* data)
{
    Scan* s = static_cast<Scan*>(data);
    const char* name = (*r)[FILE_F].GetString(0);
    int key = 0;
    // Without a name the record cannot be tied to a key, so it is only counted and left out of the
    // comparison by key.
    if (!name || std::sscanf(name, "/photos/r%d.jpg", &key) != 1) {
        s->unreadable++;
        return 1;
    }
    const int version = (*r)[VERSION_F].GetInt(0);
    // The expected record is built from the version just read, so this finds fields that disagree
    // with each other. A record that is intact but of the wrong version passes here and is caught
    // by differences.
    if (!(*r == make_record(r->GetFieldInfo(), key, version))) {
        std::ostringstream text;
        r->Write(&text, ';');
        std::string line = text.str();
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        s->damaged[key] = line;
    }
    s->versions[key].push_back(version);
    return 1;
}

// Opens the file read-write, runs the consistency checks and reads every
// record; problems lists what failed.
Scan check_file(const std::string& path, bvtest::MessageCapture& messages)
{
    Scan s;
    OpenDB o;
    // Drops messages from earlier rounds, so that the loop over them below sees only those of this
    // opening and reading.
    messages.Clear();
    if (!o.open(path)) {
        s.problems.push_back("does not open read-write");
        return s;
    }
    const long total = o.db->TotalRecords();
    if (total < 0)
        s.problems.push_back("a page cannot be read");
    for (DBAccess* p = o.db.get(); p; p = p->NextPage(), s.pages++)
        if (p->NRecords() < 0 || p->GetState() == DBPfailed)
            s.problems.push_back("page " + std::to_string(s.pages) + " unreadable");
    if (!o.db->Ready())
        s.problems.push_back("not ready after reading");
    const int visited = o.db->ForEachRecord(scan_record, &s, nullptr);
    // A negative total has already been reported as an unreadable page, so it is not compared
    // again.
    if (total >= 0 && visited != total)
        s.problems.push_back("visited " + std::to_string(visited) + " of " +
                             std::to_string(total) + " records");
    for (const bvtest::Message& m : messages.All())
        if (m.cls <= DMCdata)
            s.problems.push_back("message: " + m.text);
    if (!o.close())
        s.problems.push_back("close failed");
    return s;
}

// Runs in the forked child, where _exit ends the process without the exit handlers and test
// teardown inherited from the parent.
void send(int fd, const Msg& m)
{
    if (write(fd, &m, sizeof m) != (ssize_t)sizeof m)
        _exit(3);
}

// The writer: changes the records in steps, syncing after each; never returns.
[[noreturn]] void writer(const std::string& path, const Contents& start, int round, int fd,
                         const bvtest::MessageCapture& messages)
{
    OpenDB o;
    if (!o.open(path)) {
        send(fd, Msg{MSG_ERROR, 0, FAILED_OPEN, 0});
        _exit(1);
    }
    // Set after the fork, so the small budget applies to this writer alone and the parent's checks
    // keep their own.
    if (round % 2)
        CacheObject::tab.budget = sizeof(DBRecordBlock); // every page load wants another purged
    Contents cur = start;
    send(fd, Msg{MSG_READY, 0, 0, 0});
    std::vector<int> keys;
    for (const auto& kv : cur)
        keys.push_back(kv.first);
    // The seed depends on the round alone, so the choices repeat from run to run given the same
    // starting records; the moment of the kill does not.
    std::mt19937 rng((unsigned)round * 7919u + 17u);
    // New keys start at 1000000 in round 0 and 2000000 in round 1, which keeps them apart from the
    // initial keys 1 to 2500 and from those of other rounds.
    int next_key = (round + 1) * 1000000;
    // Has no end condition: the loop runs until the parent kills the process or an operation
    // fails.
    for (int step = 1;; step++) {
        for (int i = 0; i < 8; i++) {
            // Below the target population, picks 0 to 4 add, 5 to 7 change and 8 to 9 delete; at
            // or above it, 0 to 1 add, 2 to 5 change and 6 to 9 delete. The number of records
            // therefore drifts back towards 2500.
            const unsigned pick = rng() % 10;
            const bool grow = keys.size() < POPULATION;
            if (keys.empty() || (grow ? pick < 5 : pick < 2)) {
                const int key = next_key++;
                send(fd, Msg{MSG_CHANGE, key, ABSENT, 0});
                if (!o.db->AddRecord(make_record(o.header.get(), key, 0)))
                    send(fd, Msg{MSG_ERROR, key, FAILED_ADD, 0}), _exit(1);
                cur[key] = 0;
                keys.push_back(key);
                continue;
            }
            const size_t at = rng() % keys.size();
            const int key = keys[at];
            const int from = cur[key];
            const bool remove = grow ? pick >= 8 : pick >= 6;
            const int to = remove ? ABSENT : from + 1;
            // Announced before the database is touched, so the parent knows of a change even when
            // the kill falls between the two. Sent afterwards, a change could reach the file
            // without the parent having heard of it.
            send(fd, Msg{MSG_CHANGE, key, from, to});
            // The record is rebuilt in full to be deleted, so from must be the version now stored.
            // A change is this deletion followed by an addition, and a kill between them must not
            // show in the file.
            if (!o.db->DeleteRecord(make_record(o.header.get(), key, from)))
                send(fd, Msg{MSG_ERROR, key, FAILED_DELETE, from}), _exit(1);
            if (remove) {
                cur.erase(key);
                // The last key fills the gap, which avoids shifting the list; the order of keys
                // does not matter.
                keys[at] = keys.back();
                keys.pop_back();
            } else {
                if (!o.db->AddRecord(make_record(o.header.get(), key, to)))
                    send(fd, Msg{MSG_ERROR, key, FAILED_ADD, to}), _exit(1);
                cur[key] = to;
            }
        }
        // The pair of messages brackets the sync: if this one is the last to arrive, the sync may
        // or may not have taken effect, whereas MSG_SYNCED means Sync has returned.
        send(fd, Msg{MSG_SYNCING, 0, 0, step});
        if (!o.db->Sync()) {
            for (const bvtest::Message& m : messages.All())
                std::fprintf(stderr, "writer message %d: %s\n", m.cls, m.text.c_str());
            send(fd, Msg{MSG_ERROR, 0, FAILED_SYNC, step}), _exit(1);
        }
        send(fd, Msg{MSG_SYNCED, 0, 0, step});
    }
}

// Reads the writer's messages and kills it delay_us after its start
// (trigger 0), or after the count-th message of kind trigger; then reads
// what is left.
std::vector<Msg> run_and_kill(pid_t pid, int fd, int delay_us, int trigger, int count)
{
    typedef std::chrono::steady_clock Clock;
    std::vector<Msg> msgs;
    std::string pending;
    const auto delay = std::chrono::microseconds(delay_us);
    // With a trigger there is no deadline until the awaited message arrives, and the delay then
    // counts from that moment.
    Clock::time_point end = trigger ? Clock::time_point::max() : Clock::now() + delay;
    int seen = 0;
    bool killed = false;
    for (;;) {
        const auto now = Clock::now();
        if (!killed && now >= end) {
            kill(pid, SIGKILL);
            killed = true;
        }
        int wait_ms = -1;
        // Rounds down to whole milliseconds: with 700 microseconds left the wait is 0 and the loop
        // polls repeatedly, which lets the kill land more finely than poll could time it. Without
        // a deadline, or after the kill, -1 waits until data or the end of the pipe arrives.
        if (!killed && end != Clock::time_point::max())
            wait_ms = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, wait_ms) < 0 && errno != EINTR)
            break;
        if (!(p.revents & (POLLIN | POLLHUP)))
            continue;
        char buf[4096];
        const ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        // The end of the pipe comes only after the messages still in it have been read, so those
        // sent just before the kill are kept. If the writer ended by itself, the loop goes round
        // once more and stops at the next end of file.
        if (got <= 0) {
            if (killed)
                break;
            kill(pid, SIGKILL); // the writer died by itself
            killed = true;
            continue;
        }
        pending.append(buf, (size_t)got);
        // A read may stop in the middle of a message; the remainder stays in pending until the
        // next read completes it.
        while (pending.size() >= sizeof(Msg)) {
            Msg m;
            std::memcpy(&m, pending.data(), sizeof m);
            pending.erase(0, sizeof m);
            msgs.push_back(m);
            // Kinds start at 1, so trigger 0 matches none and the deadline set at the start
            // stands. Later messages of the same kind push seen past count and do not move the
            // deadline.
            if (m.kind == trigger && ++seen == count)
                end = Clock::now() + delay;
        }
    }
    int status = 0;
    // Waits until the writer is gone, so that it no longer has the file open when the parent
    // checks it.
    waitpid(pid, &status, 0);
    return msgs;
}

std::string describe(int version)
{
    return version == ABSENT ? "absent" : "version " + std::to_string(version);
}

class CrashRecoveryTest : public ::testing::Test {
protected:
    bvtest::MessageCapture messages;
    void SetUp() override
    {
        CacheObject::tab.budget = 0;
        // The process ID in the name keeps test runs going on at the same time off each other's
        // files.
        path = std::string(BV_BINARY_DIR) + "/test_crash_recovery_" + std::to_string(getpid()) +
               ".qvc";
        std::remove(path.c_str());
        std::remove((path + ".journal").c_str());
    }
    void TearDown() override
    {
        std::remove(path.c_str());
        std::remove((path + ".journal").c_str());
    }
    std::string path;
};

// The differences of what a file holds from a state, one line each.
std::vector<std::string> differences(const Scan& s, const Contents& want)
{
    std::vector<std::string> out;
    // Keys from both sides are gathered, so a record that is missing and one that should not be
    // there are both reported.
    std::set<int> keys;
    for (const auto& kv : want)
        keys.insert(kv.first);
    for (const auto& kv : s.versions)
        keys.insert(kv.first);
    for (int key : keys) {
        const auto w = want.find(key);
        const auto f = s.versions.find(key);
        const std::vector<int> have =
            f == s.versions.end() ? std::vector<int>{ABSENT} : f->second;
        const int expected = w == want.end() ? ABSENT : w->second;
        // Needs exactly one copy. With versions 1 and 2 stored where 2 is wanted, the line reads
        // "version 1 and version 2, should be version 2". A damaged record differs even if its
        // version is right.
        if (have.size() == 1 && have[0] == expected && !s.damaged.count(key))
            continue;
        std::string found;
        for (int v : have)
            found += (found.empty() ? "" : " and ") + describe(v);
        const auto d = s.damaged.find(key);
        out.push_back("record " + std::to_string(key) + " is " +
                      (d != s.damaged.end() ? "damaged: " + d->second : found) + ", should be " +
                      describe(expected));
    }
    return out;
}

// Applies the changes of msgs[from, to) to state.
void apply(Contents* state, const std::vector<Msg>& msgs, size_t from, size_t to)
{
    // Other kinds of message in the range are passed over, so callers can cut the list at a sync
    // without filtering it first.
    for (size_t i = from; i < to; i++) {
        const Msg& m = msgs[i];
        if (m.kind != MSG_CHANGE)
            continue;
        if (m.to == ABSENT)
            state->erase(m.key);
        else
            (*state)[m.key] = m.to;
    }
}

// After every kill the file must hold exactly the state of the writer's
// last completed sync, or, when the kill came during a sync, that of the
// sync in progress; nothing in between, nothing damaged.
TEST_F(CrashRecoveryTest, KilledWriterLeavesEveryCompletedSync)
{
    // The state the next writer starts from. It must match the file when the writer is forked,
    // because deletions are made from the versions it lists.
    Contents committed;
    {
        OpenDB o;
        ASSERT_TRUE(o.open(path));
        for (int key = 1; key <= (int)POPULATION; key++) {
            ASSERT_TRUE(o.db->AddRecord(make_record(o.header.get(), key, key % 3)));
            committed[key] = key % 3;
        }
        ASSERT_TRUE(o.db->Sync());
        ASSERT_TRUE(o.close());
    }
    std::mt19937 rng(20261214u);
    std::vector<std::string> failures, writer_errors;
    int syncs = 0, unsynced = 0, in_sync = 0, finished = 0, max_pages = 0;
    for (int round = 0; round < ROUNDS; round++) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // Empties the output buffers so that the child does not start with a copy of text still
        // waiting to be written.
        std::fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            writer(path, committed, round, fds[1], messages);
        }
        // The parent's copy of the write end must be closed, or the pipe would never reach its end
        // and run_and_kill would wait forever after the kill.
        close(fds[1]);
        // Every tenth writer dies while it opens the file; of the others a
        // third within moments of starting a sync, the rest at any moment
        // while they change records and sync.
        const bool opening = round % 10 == 0;
        const bool syncing = !opening && round % 3 == 0;
        // Odd syncing rounds are killed within 300 microseconds of the chosen sync's start and
        // even ones within 5 milliseconds. Round 30 fits both patterns and counts as an opening
        // round.
        const int delay_us = opening    ? (int)(rng() % 40000)
                             : syncing ? (int)(rng() % (round % 2 ? 300 : 5000))
                                       : (int)(rng() % 100000);
        const int trigger = opening ? 0 : syncing ? MSG_SYNCING : MSG_READY;
        const int nth = syncing ? 1 + (int)(rng() % 3) : 1;
        const std::vector<Msg> msgs = run_and_kill(pid, fds[0], delay_us, trigger, nth);
        close(fds[0]);

        const std::string where = "round " + std::to_string(round) + ": ";
        // One past the last MSG_SYNCED, so the changes before it are committed. Eight changes, a
        // sync's two messages and two more changes give 10, leaving two unsynced.
        size_t last_sync = 0;
        for (size_t i = 0; i < msgs.size(); i++) {
            if (msgs[i].kind == MSG_ERROR) {
                failures.push_back(where + "writer failed to " + failed_name[msgs[i].from] +
                                   " (key " + std::to_string(msgs[i].key) + ")");
                writer_errors.push_back(failures.back());
            }
            if (msgs[i].kind == MSG_SYNCED) {
                last_sync = i + 1;
                syncs++;
            }
        }
        // The writer died between announcing a sync and reporting it done, so either state is
        // accepted. Otherwise next stays equal to synced and there is only one right answer.
        const bool in_a_sync = !msgs.empty() && msgs.back().kind == MSG_SYNCING;
        in_sync += in_a_sync;
        Contents synced = committed;
        apply(&synced, msgs, 0, last_sync);
        Contents next = synced;
        if (in_a_sync)
            apply(&next, msgs, last_sync, msgs.size());
        for (size_t i = last_sync; i < msgs.size(); i++)
            unsynced += msgs[i].kind == MSG_CHANGE;

        // Must come before the journal test below, since it is this read-write opening that has to
        // use up what the killed writer left.
        const Scan s = check_file(path, messages);
        for (const std::string& p : s.problems)
            failures.push_back(where + p);
        if (s.unreadable)
            failures.push_back(where + std::to_string(s.unreadable) +
                               " records without a readable name");
        if (std::ifstream(path + ".journal").good())
            failures.push_back(where + "the journal outlived a read-write open");
        max_pages = std::max(max_pages, s.pages);
        const std::vector<std::string> old_diff = differences(s, synced);
        const std::vector<std::string> new_diff = differences(s, next);
        // It is a failure only if the file matches neither state. The report then uses the nearer
        // of the two, limited to ten records.
        if (!old_diff.empty() && !new_diff.empty()) {
            const std::vector<std::string>& d = in_a_sync && new_diff.size() < old_diff.size()
                                                     ? new_diff
                                                     : old_diff;
            failures.push_back(where + std::to_string(d.size()) + " records differ from the " +
                               (&d == &new_diff ? "sync in progress" : "last completed sync") +
                               (in_a_sync ? " (killed during a sync)" : ""));
            for (size_t k = 0; k < d.size() && k < 10; k++)
                failures.push_back(where + d[k]);
        }
        // Counts kills after which the file already held the new state although the writer never
        // reported the sync as done.
        finished += in_a_sync && old_diff.size() > 0 && new_diff.empty();
        committed.clear(); // the next writer starts from what the file holds
        // Taken from the file rather than from the expected state, so a difference found in this
        // round is not reported again in the later ones. The first version stands for a key stored
        // more than once.
        for (const auto& kv : s.versions)
            committed[kv.first] = kv.second[0];
    }
    // How far the writers get depends on the machine's load; the checks
    // above hold whatever the count, so a slow run is noted, not failed.
    if (syncs < ROUNDS / 2)
        std::printf("Only %d completed syncs in %d rounds (slow machine)\n", syncs, ROUNDS);
    std::printf("%d rounds: %d completed syncs, %d kills during a sync (%d left that sync's "
                "state), %d unsynced changes dropped, at most %d pages\n",
                ROUNDS, syncs, in_sync, finished, unsynced, max_pages);
    std::ostringstream all;
    for (const std::string& f : failures)
        all << f << "\n";
    // Problems are collected over all rounds and reported together, so one bad round does not hide
    // what the others found.
    EXPECT_TRUE(failures.empty()) << failures.size() << " problems:\n" << all.str();
    RecordProperty("syncs", syncs);
    RecordProperty("writer_errors", (int)writer_errors.size());
    RecordProperty("unsynced_changes", unsynced);
    RecordProperty("killed_in_sync", in_sync);
    RecordProperty("kills_after_sync_writes", finished);
    RecordProperty("pages", max_pages);
}

} // namespace

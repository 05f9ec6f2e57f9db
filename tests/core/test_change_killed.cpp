// A process recording changes on a catalog through the controller is
// killed at random moments. The catalog must open again after each kill
// (its lock taken over from the dead process), hold every record once,
// and show the changes as a prefix of those made: each change whole or
// absent, none after one that is missing. Made back to back, changes
// completed but not yet synced may go (the catalog syncs at every eighth
// checkpoint); the number lost is printed for the record. Made as a
// person makes them, with the program idle after each, none may go once
// the idle time has passed after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dbhlink.h"
#include "support/idlehost.h"
#include "support/killed.h"
#include "support/controllerfixture.h"

namespace {

using bvtest::CoreControllerTest;

enum { NRECORDS = 10, ROUNDS = 50, MAX_CHANGES = 100000, IDLE_MS = 25 };

class ChangeKilled : public CoreControllerTest {
protected:
    // No toolkit timer: the child has no event loop, and back to back
    // changes leave no idle time.
    void SetUp() override
    {
        CoreControllerTest::SetUp();
        main->idleSync()->SetHost(&never);
    }
    // Change i sets the subject of record i % NRECORDS to "c<i>".
    static std::string Value(int i) { return "c" + std::to_string(i); }
    // The subject record k has after changes 1..p.
    static std::string After(int p, int k)
    {
        int last = p - ((p - k) % NRECORDS + NRECORDS) % NRECORDS;
        return last >= 1 ? Value(last) : "beach";
    }
    // Child: changes one by one, each reported once complete (i). Paced,
    // the program then idles for twice the idle time and reports that (-i).
    [[noreturn]] void ChangeUntilKilled(const std::string& path, int report, bool paced)
    {
        if (!main->OpenCatalog(path.c_str()) || ctx()->ReadOnly())
            _exit(2);
        Show(0, NRECORDS);
        for (int i = 1; i <= MAX_CHANGES; i++) {
            main->NewChange("Subject");
            main->ChangeRecord(i % NRECORDS).SetField(PDBFsubject, Value(i).c_str());
            if (main->CompleteChange() != 1)
                _exit(3);
            bvtest::ReportStep(report, i);
            if (!paced)
                continue;
            waiting.Idle(2 * IDLE_MS);
            if (main->idleSync()->State() != ISclean)
                _exit(5);
            bvtest::ReportStep(report, -i);
        }
        for (;;)
            pause();
    }
    // The subject of shown record k's catalog record.
    const char* Stored(int k)
    {
        const DBRecord* r = ctx()->GetDBOrig(k);
        return r ? (*r)[PDBFsubject].GetString(0) : nullptr;
    }
    // The number of changes the reopened catalog holds, or -1 when it is
    // not a prefix of those made.
    int ChangesFound()
    {
        int p = 0;
        for (int k = 0; k < NRECORDS; k++) {
            const char* s = Stored(k);
            int i = 0;
            if (s && std::sscanf(s, "c%d", &i) == 1 && i > p)
                p = i;
        }
        for (int k = 0; k < NRECORDS; k++) {
            const char* s = Stored(k);
            if (!s || After(p, k) != s)
                return -1;
        }
        return p;
    }
    // The catalog holds the changes of a killed child as a prefix of those
    // made; their number, or -1.
    int ReopenedChanges(const std::string& path)
    {
        msgs.Clear();
        if (!main->OpenCatalog(path.c_str())) {
            ADD_FAILURE() << msgs.Dump();
            return -1;
        }
        EXPECT_FALSE(ctx()->ReadOnly()) << msgs.Dump();
        EXPECT_EQ(ctx()->GetDB()->TotalRecords(), NRECORDS);
        Show(0, NRECORDS);
        EXPECT_EQ(ctx()->TotalCommon(), NRECORDS);
        const int found = ChangesFound();
        EXPECT_GE(found, 0) << "not a prefix of the changes made";
        main->CloseCatalog();
        return found;
    }

    bvtest::ScriptedIdleHost never;
    bvtest::WaitingIdleHost waiting;
};

TEST_F(ChangeKilled, EveryRoundReopensWithAPrefixOfTheChanges)
{
    const std::string base = Catalog("base"), path = Catalog("killed");
    OpenWith(base, NRECORDS);
    main->CloseCatalog();
    const std::string bytes = bvtest::ReadFile(base);
    const unsigned seed = bvtest::KillSeed();
    std::mt19937 rng(seed);
    int lostRounds = 0, lostChanges = 0, mostLost = 0, made = 0;
    for (int round = 0; round < ROUNDS; round++) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        ASSERT_TRUE(bvtest::WriteFile(path, bytes));
        const long delay = std::uniform_int_distribution<long>(0, 300000)(rng);
        const bvtest::KilledChild child =
            bvtest::RunKilled([&](int fd) { ChangeUntilKilled(path, fd, false); }, delay);
        ASSERT_TRUE(child.killed) << "status " << child.status;
        const int completed = child.done.empty() ? 0 : child.done.back();
        made += completed;

        const int found = ReopenedChanges(path);
        ASSERT_GE(found, 0);
        EXPECT_LE(found, completed + 1);  // the one under way when killed may be in
        const int lost = completed - found;
        EXPECT_LE(lost, 8) << "more than the changes since the last sync";
        if (lost > 0) {
            lostRounds++;
            lostChanges += lost;
            mostLost = std::max(mostLost, lost);
        }
    }
    std::printf("[ killed ] %d rounds, %d changes completed; %d rounds lost completed changes "
                "(%d in all, at most %d in a round)\n",
                ROUNDS, made, lostRounds, lostChanges, mostLost);
}

TEST_F(ChangeKilled, PacedChangesAreAllKeptOnceIdle)
{
    const std::string base = Catalog("base"), path = Catalog("paced");
    OpenWith(base, NRECORDS);
    main->CloseCatalog();
    const std::string bytes = bvtest::ReadFile(base);
    main->idleSync()->SetHost(&waiting);
    main->idleSync()->SetDelay(IDLE_MS);
    const unsigned seed = bvtest::KillSeed();
    std::mt19937 rng(seed);
    int made = 0, lostLast = 0;
    for (int round = 0; round < ROUNDS; round++) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        ASSERT_TRUE(bvtest::WriteFile(path, bytes));
        const long delay = std::uniform_int_distribution<long>(0, 600000)(rng);
        const bvtest::KilledChild child =
            bvtest::RunKilledAfter([&](int fd) { ChangeUntilKilled(path, fd, true); }, 1, delay);
        ASSERT_TRUE(child.killed) << "status " << child.status;
        int completed = 0, idled = 0;
        for (int step : child.done)
            (step > 0 ? completed : idled) = std::abs(step);
        made += completed;
        const int found = ReopenedChanges(path);
        ASSERT_GE(found, 0);
        EXPECT_GE(found, idled) << "a change was lost after the idle time passed";
        EXPECT_LE(found, completed + 1);  // the one under way when killed may be in
        lostLast += found < completed;
    }
    std::printf("[ killed ] paced: %d rounds, %d changes completed, none lost once its idle "
                "time passed; in %d rounds the kill came before the last change's idle sync "
                "and took that change\n",
                ROUNDS, made, lostLast);
}

} // namespace

namespace {

TEST_F(ChangeKilled, ClosedCatalogKeepsEveryChange)
{
    const std::string path = Catalog("closed");
    OpenWith(path, NRECORDS);
    for (int i = 1; i <= 12; i++) {
        main->NewChange("Subject");
        main->ChangeRecord(i % NRECORDS).SetField(PDBFsubject, Value(i).c_str());
        ASSERT_EQ(main->CompleteChange(), 1);
    }
    main->CloseCatalog();
    ASSERT_TRUE(main->OpenCatalog(path.c_str()));
    Show(0, NRECORDS);
    EXPECT_EQ(ChangesFound(), 12);
}

} // namespace

// A process recording changes on a catalog through the controller is
// killed at random moments. The catalog must open again after each kill
// (its lock taken over from the dead process), hold every record once,
// and show the changes as a prefix of those made: each change whole or
// absent, none after one that is missing. Changes completed but not yet
// synced may go (the catalog syncs at every eighth checkpoint); the
// number lost is printed for the record.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dbhlink.h"
#include "support/killed.h"
#include "support/controllerfixture.h"

namespace {

using bvtest::CoreControllerTest;

enum { NRECORDS = 10, ROUNDS = 50, MAX_CHANGES = 100000 };

class ChangeKilled : public CoreControllerTest {
protected:
    // Change i sets the subject of record i % NRECORDS to "c<i>".
    static std::string Value(int i) { return "c" + std::to_string(i); }
    // The subject record k has after changes 1..p.
    static std::string After(int p, int k)
    {
        int last = p - ((p - k) % NRECORDS + NRECORDS) % NRECORDS;
        return last >= 1 ? Value(last) : "beach";
    }
    // Child: changes one by one, each reported once complete.
    [[noreturn]] void ChangeUntilKilled(const std::string& path, int report)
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
            bvtest::RunKilled([&](int fd) { ChangeUntilKilled(path, fd); }, delay);
        ASSERT_TRUE(child.killed) << "status " << child.status;
        const int completed = child.done.empty() ? 0 : child.done.back();
        made += completed;

        msgs.Clear();
        ASSERT_TRUE(main->OpenCatalog(path.c_str())) << msgs.Dump();
        EXPECT_FALSE(ctx()->ReadOnly()) << msgs.Dump();
        EXPECT_EQ(ctx()->GetDB()->TotalRecords(), NRECORDS);
        Show(0, NRECORDS);
        EXPECT_EQ(ctx()->TotalCommon(), NRECORDS);
        const int found = ChangesFound();
        ASSERT_GE(found, 0) << "not a prefix of the changes made";
        EXPECT_LE(found, completed + 1);  // the one under way when killed may be in
        const int lost = completed - found;
        EXPECT_LE(lost, 8) << "more than the changes since the last sync";
        if (lost > 0) {
            lostRounds++;
            lostChanges += lost;
            mostLost = std::max(mostLost, lost);
        }
        main->CloseCatalog();
    }
    std::printf("[ killed ] %d rounds, %d changes completed; %d rounds lost completed changes "
                "(%d in all, at most %d in a round)\n",
                ROUNDS, made, lostRounds, lostChanges, mostLost);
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

// The journal a Set command's sync writes and the catalog file it leaves,
// as digests: after the change and its sync, and after undo and its sync.
// The records are those of the dated catalog the Set benchmark times;
// faster ways of writing must not change a byte of either. The journal is
// captured through its replaceable write call, before the sync empties it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "dbjournal.h"
#include "fnv1a.h"
#include "psetfield.h"
#include "support/datedcatalog.h"
#include "support/journalcapture.h"
#include "support/setmenusfixture.h"

namespace {

using bvtest::captured;
using bvtest::capturePath;
using bvtest::capturingWrite;

struct SyncDigests {
    uint64_t changeJournal, changeFile, undoJournal, undoFile;
};

class SetFieldJournalTest : public bvtest::CoreSetMenusTest {
protected:
    void TearDown() override
    {
        dbj_calls = real;
        bvtest::CoreSetMenusTest::TearDown();
    }
    // The journal the sync wrote.
    uint64_t Synced()
    {
        captured.clear();
        EXPECT_TRUE(ctx()->SyncDB());
        return fnv1a(captured.data(), captured.size());
    }
    uint64_t File() { return fnv1a_catalog(bvtest::ReadFile(path)); }
    SyncDigests Run(int records, PDBFieldID field, const char* value, int step)
    {
        SyncDigests d{};
        EXPECT_TRUE(bvtest::WriteDatedCatalog(path, records));
        EXPECT_TRUE(bvtest::ShowDatedCatalog(ctx(), path, records));
        ctx()->SelectNone();
        for (int i = 0; i < records; i += step)
            ctx()->Select(i, true);
        capturePath = path + ".journal";
        dbj_calls.write = capturingWrite;
        setField(field, nullptr, bindings->ForField(field), 0, value);
        d.changeJournal = Synced();
        d.changeFile = File();
        EXPECT_TRUE(main->Undo());
        d.undoJournal = Synced();
        d.undoFile = File();
        dbj_calls = real;
        ctx()->CloseDB();
        return d;
    }

    const DBJournalCalls real = dbj_calls;
    std::string path = dir.File("dated.qvc");
};

TEST_F(SetFieldJournalTest, SyncsOfASetCommandAndItsUndoWriteTheseBytes)
{
    const struct {
        int records;
        PDBFieldID field;
        const char* value;
        int step;
        SyncDigests expect;
    } cases[] = {
        // journal and file after the change, then after its undo
        {2400, PDBFkeyword, "sunset", 1,
         {0x2424ddafe24a4ff8u, 0xccfc20f4e3d463c5u,
          0xcd1119fcc1119916u, 0xea5f8851daaacee2u}},
        {2400, PDBFkeyword, "sunset", 7,
         {0xf83bc79b004b9fddu, 0xf5c4168c1ed2e567u,
          0x130715ff69f5f8ecu, 0x9e33af73aa4eb189u}},
        {2400, PDBFtitle, "Sunset", 1,
         {0x80c71863a3073a4du, 0x471f7540a698976fu,
          0x69dad32422058f97u, 0xea5f8851daaacee2u}},
        // a journal of some eighty blocks
        {13000, PDBFkeyword, "sunset", 1,
         {0x083ebe8ad83ffe60u, 0x7ff092b7a9d4d113u,
          0xf67e21fb5d1b4b72u, 0x629b813125eab3e8u}},
    };
    for (const auto& c : cases) {
        const SyncDigests d = Run(c.records, c.field, c.value, c.step);
        const std::string label = std::string(c.value) + " on " + std::to_string(c.records) +
                                  " every " + std::to_string(c.step);
        EXPECT_EQ(d.changeJournal, c.expect.changeJournal) << label;
        EXPECT_EQ(d.changeFile, c.expect.changeFile) << label;
        EXPECT_EQ(d.undoJournal, c.expect.undoJournal) << label;
        EXPECT_EQ(d.undoFile, c.expect.undoFile) << label;
    }
}

} // namespace

// What the controller holds after a Set command, its undo, its redo and a
// second undo, as digests: the records shown with their selection and
// their catalog links, the value sets of the selectors, the timeline's
// events and the messages given. The display leaves some catalog records
// out and shows others twice, so that the change meets records it cannot
// link as well as those it can. Changes to the speed of the controller
// must leave every digest as it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "fnv1a.h"
#include "pdbase.h"
#include "psetfield.h"
#include "quorvex.h"
#include "support/datedcatalog.h"
#include "support/setmenusfixture.h"

namespace {

const int kRecords = 300;

// Adds one set to the text as its name, a colon and each value followed by a bar, in the set's own
// order. That order therefore counts in the digest, and the bar keeps values apart: "ab" and "c"
// give another text than "a" and "bc".
void writeSet(std::ostringstream* text, const char* name, const PStringSet& set)
{
    *text << name << ':';
    for (int i = 0; i < set.GetSize(); i++)
        *text << set[i] << '|';
    *text << '\n';
}

// One hash for each part of the state, so that a failing comparison shows which part moved. State
// fills the members by position, so their order must match its return statement, the table of
// expected values and the printing operator.
struct Digests {
    uint64_t shown, links, sets, timeline, messages;
    bool operator==(const Digests& o) const
    {
        return shown == o.shown && links == o.links && sets == o.sets && timeline == o.timeline &&
               messages == o.messages;
    }
};

// Prints the digests in the form the expected values are written in, so a failure message can be
// set beside the table. The closing std::dec is needed because std::hex stays in force on the
// stream.
std::ostream& operator<<(std::ostream& out, const Digests& d)
{
    return out << std::hex << "{0x" << d.shown << "u, 0x" << d.links << "u, 0x" << d.sets
               << "u, 0x" << d.timeline << "u, 0x" << d.messages << "u}" << std::dec;
}

class ChangeStateTest : public bvtest::CoreSetMenusTest {
protected:
    void WriteCatalog() { ASSERT_TRUE(bvtest::WriteDatedCatalog(path, kRecords)); }
    // Every fifth catalog record left out, every eleventh shown twice (its
    // second showing at the end); every step-th shown record selected.
    void ShowOddly(int step)
    {
        ASSERT_TRUE(ctx()->OpenDB(path.c_str(), false));
        ctx()->Clear(nullptr);
        ctx()->SetSource("*DB");
        DBRecordList all(ctx()->GetDBHeader(), kRecords);
        ASSERT_EQ(ctx()->GetDB()->GetRecords(all.Array(), kRecords, 0), kRecords);
        DBRecordList& shown = ctx()->Display();
        for (int i = 0; i < kRecords; i++)
            if (i % 5 != 0)
                shown.NewRecord() = all[i];
        // The loop above showed the 240 records whose index is not a multiple of 5; this one adds
        // 28, from 0 to 297, for 268 in all. Six of these are multiples of 55, left out above and
        // so shown here for the first time; the other 22 are the doubles.
        for (int i = 0; i < kRecords; i += 11)
            shown.NewRecord() = all[i];
        // The display was filled record by record, so reconciling has to wait until the last one
        // is in and must come before the links are read.
        ctx()->Reconcile();
        ctx()->SelectNone();
        for (int i = 0; i < shown.GetSize(); i += step)
            ctx()->Select(i, true);
    }
    // Reads the state and then empties the message log, so the messages digest covers just what
    // was given since the previous call. An extra call between two steps of the test would take
    // messages away from the next digest.
    Digests State()
    {
        PContext* c = ctx();
        std::ostringstream shown, links, sets, timeline, messages;
        const DBRecordList& list = c->Display();
        for (int i = 0; i < list.GetSize(); i++) {
            shown << (c->IsSelected(i) ? '*' : ' ');
            list[i].Write(&shown, '\t');
            const DBRecord* orig = c->GetDBOrig(i);
            // The link is written as an index into rcommon, since an address could change from run
            // to run; -1 marks a shown record without a link.
            links << i << '>' << (orig ? (int)(orig - &c->rcommon[0]) : -1) << ' ';
            if (orig)
                orig->Write(&links, '\t');
            links << '\n';
        }
        links << "common " << c->TotalCommon() << '\n';
        writeSet(&sets, "subjects", c->subjects);
        writeSet(&sets, "owners", c->owners);
        writeSet(&sets, "albums", c->albums);
        writeSet(&sets, "keywords", c->keywords);
        // A missing date is written as "-", because streaming a null char pointer is undefined.
        for (PTimeLink* e = c->timeline.FirstEvent(); e; e = e->NextEvent())
            timeline << e->GetSubject() << '|' << (e->GetBeginDate() ? e->GetBeginDate() : "-")
                     << '|' << (e->GetEndDate() ? e->GetEndDate() : "-") << '\n';
        for (const bvtest::Message& m : log.All())
            messages << m.cls << ' ' << m.text << '\n';
        log.Clear();
        return {fnv1a_catalog(shown.str()), fnv1a_catalog(links.str()), fnv1a_catalog(sets.str()),
                fnv1a_catalog(timeline.str()), fnv1a_catalog(messages.str())};
    }

    bvtest::MessageCapture log;
    std::string path = dir.File("oddly.qvc");
};

// The expected values show what each field touches. Against the undone state, the title alters
// neither sets nor timeline, keyword and owner alter the sets, and subject alters both. Undone and
// undoneAgain agree in each case, while redone differs from changed in shown, links and messages,
// so it needs values of its own.
TEST_F(ChangeStateTest, SetUndoRedoLeaveThisState)
{
    const struct {
        PDBFieldID field;
        const char* value;
        int step;
        Digests changed, undone, redone, undoneAgain;
    } cases[] = {
        {PDBFtitle, "Sunset", 2,
         {0x299de97d4fabc9e5u, 0x838eb26f491066acu, 0x989502bb4ba7c84du,
          0x58a95c6012513daau, 0xc647351ce8424ff5u},
         {0x4cb81ec33853365u, 0x69aab6bd9fc99900u, 0x989502bb4ba7c84du,
          0x58a95c6012513daau, 0x60691c42f2a68fe5u},
         {0x9dbbb4ec8f0f9565u, 0xdbe221d6ae257572u, 0x989502bb4ba7c84du,
          0x58a95c6012513daau, 0xec9b14a0a462ebe3u},
         {0x4cb81ec33853365u, 0x69aab6bd9fc99900u, 0x989502bb4ba7c84du,
          0x58a95c6012513daau, 0x60691c42f2a68fe5u}},
        {PDBFkeyword, "sunset", 3,
         {0x8a28d4823611b92du, 0xfdb9f13c23ce71ecu, 0xda09aa739c9a8601u,
          0x58a95c6012513daau, 0x4a294c624c45b8beu},
         {0x12de899045f9015du, 0x69aab6bd9fc99900u, 0x989502bb4ba7c84du,
          0x58a95c6012513daau, 0x60691c42f2a68fe5u},
         {0x7e41ae00af02edb1u, 0x214b9e8b0c92edf8u, 0xda09aa739c9a8601u,
          0x58a95c6012513daau, 0xec9b14a0a462ebe3u},
         {0x12de899045f9015du, 0x69aab6bd9fc99900u, 0x989502bb4ba7c84du,
          0x58a95c6012513daau, 0x60691c42f2a68fe5u}},
        {PDBFsubject, "Harbour", 4,
         {0xecf69263df6cd53cu, 0x6c52eb03e163d8d3u, 0xf43214bc93497e2u,
          0x8606bf8b7716487au, 0x93de979daa7d6bf1u},
         {0x5b02f1bfc71aac63u, 0x69aab6bd9fc99900u, 0x989502bb4ba7c84du,
          0x58a95c6012513daau, 0x60691c42f2a68fe5u},
         {0x49f500cb8c0f3b84u, 0x413b758675793949u, 0xf43214bc93497e2u,
          0x8606bf8b7716487au, 0xec9b14a0a462ebe3u},
         {0x5b02f1bfc71aac63u, 0x69aab6bd9fc99900u, 0x989502bb4ba7c84du,
          0x58a95c6012513daau, 0x60691c42f2a68fe5u}},
        {PDBFowner, "Cleo", 1,
         {0x12230b8111fbadd5u, 0x852d2902156a6a80u, 0xf8ab1b2b278146f8u,
          0x58a95c6012513daau, 0xf0f27badb32b10e6u},
         {0xbc22ea7c5555b529u, 0x69aab6bd9fc99900u, 0x989502bb4ba7c84du,
          0x58a95c6012513daau, 0x60691c42f2a68fe5u},
         {0x53af769ea3998da7u, 0x8e1c55fae9b0f288u, 0xf8ab1b2b278146f8u,
          0x58a95c6012513daau, 0xec9b14a0a462ebe3u},
         {0xbc22ea7c5555b529u, 0x69aab6bd9fc99900u, 0x989502bb4ba7c84du,
          0x58a95c6012513daau, 0x60691c42f2a68fe5u}},
    };
    for (const auto& c : cases) {
        WriteCatalog();
        ShowOddly(c.step);
        // Also empties the log, so that messages from opening the catalog cannot enter the digest
        // of the change.
        const Digests before = State();
        setField(c.field, nullptr, bindings->ForField(c.field), 0, c.value);
        ASSERT_TRUE(ctx()->SyncDB());
        const Digests changed = State();
        ASSERT_TRUE(main->Undo());
        const Digests undone = State();
        ASSERT_TRUE(main->Redo());
        const Digests redone = State();
        ASSERT_TRUE(main->Undo());
        const Digests undoneAgain = State();
        // The catalog is closed before its files are removed. The journal goes as well, because
        // the next case writes its catalog to the same path.
        ctx()->CloseDB();
        std::remove(path.c_str());
        std::remove((path + ".journal").c_str());
        const std::string label = std::string(c.value) + " every " + std::to_string(c.step);
        // Tells a command that changed nothing from one that changed something other than
        // expected.
        EXPECT_FALSE(changed == before) << label;
        EXPECT_EQ(changed, c.changed) << label;
        EXPECT_EQ(undone, c.undone) << label;
        EXPECT_EQ(redone, c.redone) << label;
        EXPECT_EQ(undoneAgain, c.undoneAgain) << label;
    }
}

} // namespace

namespace {

class KeptDisplayTest : public ChangeStateTest {};

// The display an undo keeps for the redo still counts among the history's
// copies after the redo, until the next undo keeps it anew.
TEST_F(KeptDisplayTest, KeptDisplayCountsUntilTheNextUndo)
{
    WriteCatalog();
    ShowOddly(2);
    const long shown = ctx()->Display().GetSize();
    const long common = ctx()->TotalCommon();
    setField(PDBFtitle, nullptr, bindings->ForField(PDBFtitle), 0, "Sunset");
    ASSERT_TRUE(main->Undo());
    const DBChangeList* c = ctx()->GetDB()->RedoName();
    ASSERT_NE(c, nullptr);
    // The snapshot is fetched once and read again after the redo and the second undo, so the
    // history has to keep this same object through those steps.
    const PCSnapshot* s = dynamic_cast<const PCSnapshot*>(c->GetSnapshot());
    ASSERT_NE(s, nullptr);
    // The kept state counts both lists: the 268 shown records and the catalog copies linked to
    // them.
    EXPECT_EQ(s->AfterSize(), shown + common);
    ASSERT_TRUE(main->Redo());
    EXPECT_EQ(s->AfterSize(), shown + common);
    ASSERT_TRUE(main->Undo());
    EXPECT_EQ(s->AfterSize(), shown + common);
    ASSERT_TRUE(main->Redo());
    EXPECT_EQ(ctx()->Display().GetSize(), shown);
    EXPECT_EQ(ctx()->TotalCommon(), common);
    ctx()->CloseDB();
}

} // namespace

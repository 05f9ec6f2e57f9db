// The viewer's ring model without a window: order of insertion, stepping,
// moving, taking images out, matching records.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pipeline/dispimg_util.h"
#include "viewerring.h"

namespace {

// The tests compare orders as strings such as "abc", built from the names that Image notes for
// each ring entry.
class Ring : public testing::Test {
protected:
    void SetUp() override { dispt::RegisterReaders(); }

    // An image of a fresh fake file named n.
    PImageRing* Image(const std::string& n)
    {
        // The new image belongs to the caller until it is handed to the ring. The tests delete
        // what TakeCurrent gives back.
        const std::string path = dispt::WriteFake(dir, n + ".bvfake", dispt::FakeSpec());
        PImageRing* ir = new PImageRing(dispt::RecordOf(path), nullptr);
        names[ir] = n;
        return ir;
    }
    // The names from the head on.
    std::string Order() const
    {
        std::string s;
        const PImageRing* p = ring.Head();
        if (!p)
            return s;
        // The list is circular, so the walk ends on meeting the head again. The test comes after
        // the step because the first entry is the head itself.
        do {
            s += names.at(p);
            p = p->GetNext();
        } while (p != ring.Head());
        return s;
    }
    std::string Current() const { return ring.Current() ? names.at(ring.Current()) : "-"; }

    bvtest::TempDir dir;
    std::map<const PImageRing*, std::string> names;
    // Declared last and so destroyed first, while the name map and the temporary folder still
    // exist.
    ViewerRing ring;
};

} // namespace

// An inserted image becomes the current one, which is why three inserts in a row give "abc". With
// the head a made current, d lands right behind it. Index(nullptr) means the current image and is
// -1 in an empty ring.
TEST_F(Ring, InsertsAfterTheCurrentImage)
{
    EXPECT_EQ(ring.Count(), 0);
    EXPECT_EQ(ring.Index(nullptr), -1);
    for (const char* n : {"a", "b", "c"})
        ring.Insert(Image(n));
    EXPECT_EQ(Order(), "abc");
    EXPECT_EQ(Current(), "c");
    ring.AdvanceTo(ring.Head());
    ring.Insert(Image("d"));
    EXPECT_EQ(Order(), "adbc");
    EXPECT_EQ(ring.Index(nullptr), 1);
    EXPECT_EQ(ring.Count(), 4);
}

// Stepping on from c wraps to a, and stepping back from a wraps to c.
TEST_F(Ring, StepsWrapAndStopAtTheLastShown)
{
    for (const char* n : {"a", "b", "c"})
        ring.Insert(Image(n));
    ring.MarkShown();
    EXPECT_TRUE(ring.Step(true));
    EXPECT_EQ(Current(), "a");
    ring.MarkShown();
    EXPECT_TRUE(ring.Step(false));
    EXPECT_EQ(Current(), "c");
    // Clears the mark on a, which the next move has to pass. Five steps back from place 2 of three
    // images give -3, which wraps to place 0.
    ring.ForgetShown();
    ring.Advance(-5);
    EXPECT_EQ(Current(), "a");
    // Reaching the last shown image changes nothing.
    ring.MarkShown();
    ring.Advance(3);
    EXPECT_EQ(Current(), "a");
}

TEST_F(Ring, AlonePositionsDoNotMove)
{
    ring.Insert(Image("a"));
    EXPECT_FALSE(ring.Reposition(1));
    ring.MarkShown();
    EXPECT_FALSE(ring.Step(true));
    EXPECT_EQ(Order(), "a");
}

// Reposition moves the current image by a number of places and keeps it current, while the others
// close up behind it.
TEST_F(Ring, MovingTheHeadToTheEndAndBackRestoresTheOrder)
{
    for (const char* n : {"a", "b", "c", "d"})
        ring.Insert(Image(n));
    ring.AdvanceTo(ring.Head());
    ASSERT_TRUE(ring.Reposition(3));
    EXPECT_EQ(Order(), "bcda");
    EXPECT_EQ(ring.Index(nullptr), 3);
    EXPECT_EQ(Current(), "a");
    ASSERT_TRUE(ring.Reposition(-3));
    EXPECT_EQ(Order(), "abcd");
    EXPECT_EQ(ring.Index(nullptr), 0);
    // Any position to any other ends at old + n.
    for (int from = 0; from < 4; ++from) {
        for (int to = 0; to < 4; ++to) {
            // Each round starts from the order the last one left. Only places are checked, so the
            // order need not be restored.
            ring.AdvanceTo(ring.Head());
            ring.Advance(from);
            ring.ForgetShown();
            if (from != to) {
                ASSERT_TRUE(ring.Reposition(to - from));
            }
            EXPECT_EQ(ring.Index(nullptr), to) << from << "->" << to;
            EXPECT_EQ(ring.Count(), 4);
        }
    }
}

// TakeCurrent unlinks the image and hands it over undeleted. The last-painted and last-shown
// pointers must be cleared with it, or they would point to a deleted image.
TEST_F(Ring, TakingTheHeadMakesItsSuccessorHeadAndCurrent)
{
    for (const char* n : {"a", "b", "c"})
        ring.Insert(Image(n));
    ring.AdvanceTo(ring.Head());
    ring.MarkPainted();
    ring.MarkShown();
    PImageRing* gone = ring.TakeCurrent();
    EXPECT_EQ(names[gone], "a");
    EXPECT_EQ(ring.LastPainted(), nullptr);
    EXPECT_EQ(ring.LastShown(), nullptr);
    delete gone;
    EXPECT_EQ(Order(), "bc");
    EXPECT_EQ(Current(), "b");
    // Moves to c, the last image. Taking it wraps round to b, and taking b empties the ring.
    ring.Advance(1);
    delete ring.TakeCurrent();
    EXPECT_EQ(Current(), "b");
    delete ring.TakeCurrent();
    EXPECT_EQ(ring.Current(), nullptr);
    EXPECT_EQ(ring.Head(), nullptr);
    EXPECT_EQ(ring.TakeCurrent(), nullptr);
}

// b was inserted last and is current, so finding a shows that the search goes on past the current
// image. A record whose file is not in the ring gives null.
TEST_F(Ring, MatchesRecordsCurrentFirst)
{
    PImageRing* a = Image("a");
    PImageRing* b = Image("b");
    ring.Insert(a);
    ring.Insert(b);
    EXPECT_EQ(ring.Match(a->GetRec()), a);
    EXPECT_EQ(ring.Match(b->GetRec()), b);
    const std::string other = dispt::WriteFake(dir, "x.bvfake", dispt::FakeSpec());
    EXPECT_EQ(ring.Match(dispt::RecordOf(other)), nullptr);
}

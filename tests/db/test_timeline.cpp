/*
 * Checks how dated images collect into events, each a subject with a begin and an end date, held
 * in a list that FirstEvent and NextEvent walk. The first tests use a few hand-picked dates to pin
 * down growing, merging, ordering, refusing, matching and copying. The later ones feed seeded
 * random images both to a PTimeline and to a WalkFromStart, which inserts through PTimeLink alone
 * and serves as the reference. Links of the two lists are different objects, so results are
 * compared by position and by listed text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "pstrings.h"
#include "ptimeline.h"

namespace {

// A date text at day d (fractional) after 2000-01-01.
std::string day(double d)
{
    // Seconds are written as 00 and the month is fixed, so d has to stay below 31. For example,
    // 2.5 gives 216000 seconds, hence "2000:01:03 12:00:00".
    int secs = (int)(d * 86400);
    int dd = secs / 86400, h = secs % 86400 / 3600, m = secs % 3600 / 60;
    char buf[32];
    std::snprintf(buf, sizeof buf, "2000:01:%02d %02d:%02d:00", dd + 1, h, m);
    return buf;
}

// A date text at day d (fractional) after 2001-01-01, over years.
std::string stamp(double d)
{
    // Months count 28 days and years 336, so every date produced exists in the calendar without
    // any month table. Day 400 is 64 days into the second year, two months and 8 days, hence
    // 2002:03:09.
    const int secs = (int)(d * 86400), days = secs / 86400;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d:%02d:%02d %02d:%02d:%02d", 2001 + days / 336,
                  days % 336 / 28 + 1, days % 28 + 1, secs % 86400 / 3600, secs % 3600 / 60,
                  secs % 60);
    return buf;
}

std::vector<std::string> events(PTimeline& tl)
{
    std::vector<std::string> out;
    for (PTimeLink* l = tl.FirstEvent(); l; l = l->NextEvent())
        out.push_back(std::string(l->GetSubject()) + " " + l->GetBeginDate() + " - " +
                      l->GetEndDate());
    return out;
}

TEST(Timeline, EventsGrowAndMerge)
{
    PTimeline tl;
    EXPECT_EQ(tl.FirstEvent(), nullptr);
    ASSERT_NE(tl.InsertEvent("Paris", day(0).c_str()), nullptr);
    EXPECT_NE(tl.FirstEvent(), nullptr);
    tl.InsertEvent("Paris", day(1).c_str());
    EXPECT_EQ(events(tl).size(), 1u);
    tl.InsertEvent("Paris", day(4).c_str());
    EXPECT_EQ(events(tl).size(), 2u);
    // Day 4 lay three days past the event ending on day 1 and started its own. Day 2.5 is 1.5 days
    // from both, so it joins them into one event from day 0 to day 4.
    PTimeLink* l = tl.InsertEvent("Paris", day(2.5).c_str());
    ASSERT_NE(l, nullptr);
    std::vector<std::string> want = {"Paris " + day(0) + " - " + day(4)};
    EXPECT_EQ(events(tl), want);
}

TEST(Timeline, EarlierImageExtendsTheEventBack)
{
    PTimeline tl;
    tl.InsertEvent("Rome", day(0).c_str());
    tl.InsertEvent("Rome", day(9).c_str());
    // Day 7.5 is near enough to the event of day 9 to move its begin back, but too far from day 0
    // to join that one.
    PTimeLink* l = tl.InsertEvent("Rome", day(7.5).c_str());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(std::string(l->GetBeginDate()), day(7.5));
    EXPECT_EQ(std::string(l->GetEndDate()), day(9));
    EXPECT_EQ(events(tl).size(), 2u);
}

TEST(Timeline, SameTimeOtherSubjectsComeFirst)
{
    PTimeline tl;
    tl.InsertEvent("A", day(3).c_str());
    tl.InsertEvent("B", day(3).c_str());
    std::vector<std::string> got = events(tl);
    ASSERT_EQ(got.size(), 2u);
    // With equal begin times, the event inserted later stands before the one already there.
    EXPECT_EQ(got[0].substr(0, 2), "B ");
    EXPECT_EQ(got[1].substr(0, 2), "A ");
}

TEST(Timeline, BadDatesAreIgnored)
{
    PTimeline tl;
    // A month out of range, missing seconds, a year before 1980 and no date at all: each must
    // return null and leave the list empty.
    const char* bad[] = {"2000:13:01 00:00:00", "2000:01:01 00:00", "1979:01:01 00:00:00", nullptr};
    for (const char* d : bad)
        EXPECT_EQ(tl.InsertEvent("X", d), nullptr);
    EXPECT_EQ(tl.FirstEvent(), nullptr);
    EXPECT_EQ(tl.InsertEvent(nullptr, day(0).c_str()), nullptr);
}

TEST(Timeline, EarlyEventContainsItsBegin)
{
    PTimeLink l("S", "1980:01:01 12:00:00");
    ASSERT_NE(l.GetBeginTime(), 0u);
    // The begin lies less than slopTime above zero, so a lower bound of begin minus slopTime would
    // fall below zero. The range must then reach down to 0 and still contain the begin.
    EXPECT_LT(l.GetBeginTime(), PTimeLink::slopTime);
    EXPECT_TRUE(l.InRange(l.GetBeginTime()));
    EXPECT_TRUE(l.InRange(0));
}

TEST(Timeline, CopiesAreIndependent)
{
    PTimeline tl;
    tl.InsertEvent("A", day(0).c_str());
    tl.InsertEvent("B", day(10).c_str());
    tl.InsertEvent("C", day(20).c_str());
    {
        // Both copies are destroyed at the end of this block; the original must still list its
        // three events, which it could not if they shared links.
        PTimeline copy;
        copy = tl;
        EXPECT_EQ(events(copy), events(tl));
        PTimeline copy2(tl);
        EXPECT_EQ(events(copy2), events(tl));
    }
    EXPECT_EQ(events(tl).size(), 3u);
    // Self-assignment must not clear the list before copying from it.
    tl = tl;
    EXPECT_EQ(events(tl).size(), 3u);
}

TEST(Timeline, MatchAndHaps)
{
    PTimeline tl;
    tl.InsertEvent("A", day(0).c_str());
    tl.InsertEvent("B", day(1).c_str());
    tl.InsertEvent("C", day(20).c_str());
    PTimeLink* first = tl.FirstEvent();
    ASSERT_NE(first, nullptr);
    // Day 1.5 is half a day after B's only image and still matches B, while C on day 20 is out of
    // reach for the same date.
    PTimeLink* m = first->MatchEvent("B", day(1.5).c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->GetSubject(), "B");
    EXPECT_EQ(first->MatchEvent("C", day(1.5).c_str()), nullptr);
    EXPECT_EQ(first->MatchEvent(nullptr, day(1).c_str()), nullptr);
    PStringSet haps;
    first->GetHaps(&haps, day(0.5).c_str());
    // Day 0.5 is half a day from both A and B, so both subjects are collected; C is too far away.
    EXPECT_EQ(haps.GetSize(), 2);
    EXPECT_TRUE(haps.InSet(strlink("A")));
    strunlink("A");
}

TEST(Timeline, KillTimeEmptiesTheList)
{
    PTimeline tl;
    tl.InsertEvent("A", day(0).c_str());
    tl.InsertEvent("B", day(9).c_str());
    tl.KillTime();
    EXPECT_EQ(tl.FirstEvent(), nullptr);
    EXPECT_NE(tl.InsertEvent("A", day(0).c_str()), nullptr);
}

// The walk from the start of the list, as every insertion once was.
class WalkFromStart {
public:
    WalkFromStart() : entry(new PTimeLink) {}
    ~WalkFromStart() { delete entry; }
    PTimeLink* InsertEvent(const char* subject, const char* date)
    {
        PTimeLink* l = entry->InsertEvent(subject, date);
        // A refused image returns null; the previous entry must then be kept, or the list built so
        // far would be lost.
        if (l)
            entry = l;
        return l;
    }
    PTimeLink* FirstEvent() { return entry->FirstEvent(); }

private:
    PTimeLink* entry;
};

template <class Timeline> std::vector<std::string> listing(Timeline& tl)
{
    std::vector<std::string> out;
    for (PTimeLink* l = tl.FirstEvent(); l; l = l->NextEvent())
        out.push_back(std::string(l->GetSubject()) + " " + l->GetBeginDate() + " - " +
                      l->GetEndDate());
    return out;
}

// Counts from 0 and returns -1 for a link that is not in the list. Null also gives -1, so an image
// refused by both sides compares as equal.
template <class Timeline> int position(Timeline& tl, const PTimeLink* link)
{
    int k = 0;
    for (PTimeLink* l = tl.FirstEvent(); l; l = l->NextEvent(), k++)
        if (l == link)
            return k;
    return -1;
}

struct Image {
    std::string subject;
    std::string date;
};

// Runs of images per subject, ties, the same dates under other subjects
// (and another case), undated and badly dated images, and one subject
// shot every day for a year: one long event.
std::vector<Image> mixed_images(std::mt19937* rng)
{
    const char* subjects[] = {"Beach", "beach", "City", "Garden", "Zoo"};
    std::vector<Image> images;
    for (int run = 0; run < 300; run++) {
        const std::string subject = subjects[(*rng)() % 5];
        double d = (double)((*rng)() % 700) + ((*rng)() % 24) / 24.0;
        const int n = 1 + (int)((*rng)() % 8);
        // Gaps run from 0 to 79 hours, so a run has ties, images close enough to share an event
        // and images far enough apart to begin another.
        for (int k = 0; k < n; k++, d += ((*rng)() % 80) / 24.0)
            images.push_back({subject, stamp(d)});
        images.push_back({subjects[(*rng)() % 5], stamp(d)}); // same date, maybe other subject
    }
    for (int d = 100; d < 465; d++)
        images.push_back({"Home", stamp(d + 0.5)});
    // Half of these dates are empty and half lack the seconds.
    for (int k = 0; k < 40; k++)
        images.push_back({"Beach", k % 2 ? "" : "2001:02:30 10:00"});
    return images;
}

// Inserts the images into a timeline and into the walk from the start,
// checking that each takes the link the walk takes; the events made.
size_t insertLikeTheWalk(const std::vector<Image>& images)
{
    PTimeline near;
    WalkFromStart walk;
    for (size_t k = 0; k < images.size(); k++) {
        const char* s = images[k].subject.c_str();
        const char* d = images[k].date.c_str();
        PTimeLink* a = near.InsertEvent(s, d);
        PTimeLink* b = walk.InsertEvent(s, d);
        EXPECT_EQ(a == nullptr, b == nullptr) << k;
        EXPECT_EQ(position(near, a), position(walk, b)) << k;
        // Stops at the first difference, since every later position could differ as a consequence.
        // The 0 also fails a caller that expects a minimum number of events.
        if (position(near, a) != position(walk, b))
            return 0;
    }
    EXPECT_EQ(listing(near), listing(walk));
    return listing(near).size();
}

TEST(Timeline, NearStartGivesTheWalkFromTheStart)
{
    for (unsigned seed = 1; seed <= 12; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::vector<Image> images = mixed_images(&rng);
        if (seed > 1) // the first keeps the runs in order
            std::shuffle(images.begin(), images.end(), rng);
        // The lower bound makes sure the images really spread over many events, so that agreement
        // with the walk means something.
        EXPECT_GT(insertLikeTheWalk(images), 100u);
    }
}

TEST(Timeline, CopiesKeepInsertingLikeTheWalk)
{
    std::mt19937 rng(99);
    std::vector<Image> images = mixed_images(&rng);
    std::shuffle(images.begin(), images.end(), rng);
    const size_t half = images.size() / 2;
    PTimeline near;
    WalkFromStart walk;
    for (size_t k = 0; k < half; k++) {
        near.InsertEvent(images[k].subject.c_str(), images[k].date.c_str());
        walk.InsertEvent(images[k].subject.c_str(), images[k].date.c_str());
    }
    // Copies are taken from a half-filled timeline, one by constructor and one by assignment, and
    // must go on finding the right links among their own.
    PTimeline copy(near), assigned;
    assigned = near;
    for (size_t k = half; k < images.size(); k++) {
        walk.InsertEvent(images[k].subject.c_str(), images[k].date.c_str());
        copy.InsertEvent(images[k].subject.c_str(), images[k].date.c_str());
        assigned.InsertEvent(images[k].subject.c_str(), images[k].date.c_str());
    }
    EXPECT_EQ(listing(copy), listing(walk));
    EXPECT_EQ(listing(assigned), listing(walk));
    // After KillTime nothing of the old events may be used for finding a place. Days 400 and 1 are
    // far apart, so exactly two events must result, although "Home" had many images before.
    near.KillTime();
    near.InsertEvent("Home", stamp(400).c_str());
    near.InsertEvent("Home", stamp(1).c_str());
    EXPECT_EQ(listing(near).size(), 2u);
}

// A catalog's images inserted again, as a change catalogues the records it
// rewrites: runs whose dates all lie inside their events, then the whole
// catalog shuffled with new images that widen and join events between the
// repeats, then in order and backwards. Each insertion takes the link the
// walk takes.
TEST(Timeline, ImagesInsertedAgainTakeTheLinkOfTheWalk)
{
    for (unsigned seed = 1; seed <= 6; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const std::vector<Image> images = mixed_images(&rng);
        std::vector<Image> again = images;
        std::vector<Image> more = mixed_images(&rng);
        std::shuffle(again.begin(), again.end(), rng);
        std::vector<Image> order = images;
        for (size_t k = 0; k < again.size(); k++) {
            order.push_back(again[k]);
            // One new image follows every third repeat: again[0], more[0], again[1], again[2],
            // again[3], more[1]. The two lists have random lengths, so the index into more needs
            // its own bound.
            if (k % 3 == 0 && k / 3 < more.size())
                order.push_back(more[k / 3]);
        }
        order.insert(order.end(), images.begin(), images.end());
        // Then from the last image back to the first, as a display sorted
        // newest first.
        order.insert(order.end(), images.rbegin(), images.rend());
        // The count is not needed here, because differences are already reported inside the call.
        insertLikeTheWalk(order);
    }
}

} // namespace

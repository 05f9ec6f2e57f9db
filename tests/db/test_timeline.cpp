#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pstrings.h"
#include "ptimeline.h"

namespace {

// A date text at day d (fractional) after 2000-01-01.
std::string day(double d)
{
    int secs = (int)(d * 86400);
    int dd = secs / 86400, h = secs % 86400 / 3600, m = secs % 3600 / 60;
    char buf[32];
    std::snprintf(buf, sizeof buf, "2000:01:%02d %02d:%02d:00", dd + 1, h, m);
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
    EXPECT_EQ(got[0].substr(0, 2), "B ");
    EXPECT_EQ(got[1].substr(0, 2), "A ");
}

TEST(Timeline, BadDatesAreIgnored)
{
    PTimeline tl;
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
        PTimeline copy;
        copy = tl;
        EXPECT_EQ(events(copy), events(tl));
        PTimeline copy2(tl);
        EXPECT_EQ(events(copy2), events(tl));
    }
    EXPECT_EQ(events(tl).size(), 3u);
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
    PTimeLink* m = first->MatchEvent("B", day(1.5).c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->GetSubject(), "B");
    EXPECT_EQ(first->MatchEvent("C", day(1.5).c_str()), nullptr);
    EXPECT_EQ(first->MatchEvent(nullptr, day(1).c_str()), nullptr);
    PStringSet haps;
    first->GetHaps(&haps, day(0.5).c_str());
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

} // namespace

// Capture dates of one day in every spelling a record may hold: the
// timeline gives the same events as the walk from the start, which reads
// each date on its own. Clocks out of range, other spellings of a day just
// read and days before and after it must neither join an event nor move one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ptimeline.h"

namespace {

std::string listing(PTimeLink* first)
{
    std::string out;
    for (PTimeLink* l = first; l; l = l->NextEvent())
        out += std::string(l->GetSubject()) + " " + l->GetBeginDate() + " - " + l->GetEndDate() + "\n";
    return out;
}

TEST(TimelineDays, EverySpellingReadsAsTheWalkReadsIt)
{
    const std::vector<std::string> dates = {
        "2010:05:01 10:00:00", "2010:05:01 10:00:30", "2010:05:01 23:59:59",
        "2010:05:01 24:00:00", "2010:05:01 10:60:00", "2010:05:01 10:00:60",
        "2010:05:01 1:2:3xxxxx", "2010:05:01 01:02:03 ", "2010:05:01 01:02:0",
        "2010:5:1 01:02:03  ", "2010:05:01T01:02:03", "2010:05:01 00:00:00",
        "2010:05:02 00:00:01", "2010:05:01 12:00:00", "2010:04:30 23:59:59",
        "1979:12:31 23:59:59", "1980:01:01 00:00:00", "1980:01:01 00:00:05",
        "1980:01:01 00:00:00", "2012:02:29 12:00:00", "2012:02:29 13:00:00",
        "2012:03:01 00:00:00", "2010:13:01 10:00:00", "2010:13:01 10:00:01",
        "2010:05:32 10:00:00", "2010:05:01 -1:00:00", "2010:05:01 10:00:00",
        "",                    "2010:05:01",          "2010:05:01 10:00:00x",
    };
    const char* const subjects[] = {"Garden", "Work"};
    PTimeline timeline;
    PTimeLink walk;
    for (size_t k = 0; k < dates.size(); k++) {
        const char* subject = subjects[k % 3 == 2];
        const bool byIndex = timeline.InsertEvent(subject, dates[k].c_str()) != nullptr;
        const bool byWalk = walk.InsertEvent(subject, dates[k].c_str()) != nullptr;
        EXPECT_EQ(byIndex, byWalk) << dates[k];
        ASSERT_EQ(listing(timeline.FirstEvent()), listing(walk.FirstEvent())) << dates[k];
    }
    EXPECT_EQ(listing(timeline.FirstEvent()),
              "Work 1980:01:01 00:00:05 - 1980:01:01 00:00:05\n"
              "Work 2010:04:30 23:59:59 - 2010:05:01 10:00:00\n"
              "Garden 2010:5:1 01:02:03   - 2010:05:02 00:00:01\n"
              "Work 2010:05:01 23:59:59 - 2010:05:01 23:59:59\n"
              "Garden 2012:02:29 12:00:00 - 2012:03:01 00:00:00\n"
              "Work 2012:02:29 13:00:00 - 2012:02:29 13:00:00\n");
}

} // namespace

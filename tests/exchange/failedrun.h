// An exchange command run over three pictures whose second no reader
// takes: the cases (the run goes on, or is stopped at that picture) and
// what the progress box and the error box show after each.
#ifndef BV_TESTS_EXCHANGE_FAILEDRUN_H
#define BV_TESTS_EXCHANGE_FAILEDRUN_H

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/guidoubles.h"

namespace failedrun {

struct Case {
    const char* name;
    int stopAt;  // the percent whose progress step stops the run; -1 none
    int written; // pictures the run writes
    bool said;   // an error box tells what was left out
};

const Case kCases[] = {{"one unreadable", -1, 2, true}, {"stopped", 33, 1, false}};

// Makes the file one that no reader takes.
inline void Break(const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "not a picture";
}

// Readies the asker for a run of c.
inline void Begin(bvtest::RecordingAsker* windows, const Case& c)
{
    windows->calls.clear();
    windows->boxes.clear();
    windows->stopAt = c.stopAt;
}

// One progress box, closed; an error box titled title that leads with
// lead when the case says so, else none.
inline void ExpectClosedAndSaid(const bvtest::RecordingAsker& windows, const Case& c,
                                const char* title, const char* lead)
{
    EXPECT_EQ(windows.Count("OpenProgress"), 1);
    EXPECT_FALSE(windows.progressShown);
    ASSERT_EQ(windows.boxes.size(), c.said ? 1u : 0u);
    if (!c.said)
        return;
    EXPECT_EQ(windows.boxes[0].title, title);
    EXPECT_TRUE(windows.boxes[0].message.StartsWith(wxString(lead) + "\n"))
        << windows.boxes[0].message;
}

} // namespace failedrun

#endif

// The progress sink that stands in for the progress box: it sees every
// report, and its false answer stops the operation as a Cancel would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv_events.h"
#include "support/guidoubles.h"

namespace {

TEST(ProgressSink, FalseAtTheKthReportStopsThere)
{
    bvtest::GuiDoubles gui;
    for (int k = 1; k <= 3; k++) {
        SCOPED_TRACE(k);
        int reports = 0;
        std::vector<std::string> seen;
        setProgressSink([&](const char* text, int) {
            seen.push_back(text ? text : "-");
            return ++reports != k;
        });
        const char* texts[] = {"Filling Matte", "Writing Temporary Image", nullptr};
        const int percents[] = {5, 70, 100};
        int stoppedAt = 0;
        for (int i = 0; i < 3 && !stoppedAt; i++)
            if (!reportProgress(texts[i], percents[i]))
                stoppedAt = i + 1;
        EXPECT_EQ(stoppedAt, k);
        EXPECT_TRUE(cancelResponse());
        EXPECT_EQ(seen.front(), "Filling Matte");
        EXPECT_EQ(gui.windows.Count("OpenProgress"), 0) << "the box is not asked";
        gConfirmResponse = 1;
    }
    ProgressSink previous = setProgressSink(nullptr);
    EXPECT_TRUE(previous);
    EXPECT_TRUE(reportProgress("Done", 100));
}

} // namespace

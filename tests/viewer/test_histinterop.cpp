// The histogram window against vips on an 8-bit photo: the Red, Green and
// Blue bins equal `vips hist_find` of each band, and Min, Max, Mean and
// S. Dev agree with `vips stats` within one level.
#include "viewer_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "histogram.h"
#include "support/tools.h"

using namespace bvtest;

namespace {

class HistogramInterop : public ViewerTest {};

// The numbers of a vips CSV file, row by row.
std::vector<std::vector<double>> ReadCsv(const std::string& path)
{
    std::vector<std::vector<double>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<double> row;
        double v;
        while (fields >> v)
            row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

double Number(const wxString& text)
{
    return std::strtod(text.utf8_str(), nullptr);
}

} // namespace

TEST_F(HistogramInterop, BandBinsAndStatisticsMatchVips)
{
    ASSERT_TRUE(RequireTool("vips", "libvips-tools"));
    const std::string photo = Tiff("photo.tif", 150, 100);
    const std::string statsCsv = dir.File("stats.csv");
    ASSERT_EQ(RunTool({"vips", "stats", photo, statsCsv}), 0);
    // Row 0 is every band; then one row a band: min, max, sum, sum of
    // squares, mean, deviation, ...
    const std::vector<std::vector<double>> stats = ReadCsv(statsCsv);
    ASSERT_EQ(stats.size(), 4u);
    Show({photo});
    ctx()->Select(0, true);
    port.OpenImager(0);
    Paint();
    wxCommandEvent show(wxEVT_MENU, VID_HISTOGRAM);
    viewer()->ProcessWindowEvent(show);
    ASSERT_NE(gHistogram, nullptr);
    for (int band = 0; band < 3; ++band) {
        SCOPED_TRACE(kHistogramChannelLabels[2 + band]);
        const std::string binsCsv = dir.File("bins" + std::to_string(band) + ".csv");
        ASSERT_EQ(RunTool({"vips", "hist_find", photo, binsCsv, "--band", std::to_string(band)}),
                  0);
        const std::vector<std::vector<double>> bins = ReadCsv(binsCsv);
        ASSERT_EQ(bins.size(), 1u);
        ASSERT_TRUE(gHistogram->UpdateHistogram(2 + band));
        // vips ends its histogram at the largest value present.
        for (int i = 0; i < HISTOGRAM_BINS; ++i) {
            const double want = i < (int)bins[0].size() ? bins[0][i] : 0;
            EXPECT_EQ((double)gHistogram->histo(i), want) << "bin " << i;
        }
        const std::vector<double>& s = stats[1 + band];
        EXPECT_NEAR(Number(gHistogram->MinText()), s[0], 1);
        EXPECT_NEAR(Number(gHistogram->MaxText()), s[1], 1);
        EXPECT_NEAR(Number(gHistogram->MeanText()), s[4], 1);
        EXPECT_NEAR(Number(gHistogram->SdevText()), s[5], 1);
    }
}

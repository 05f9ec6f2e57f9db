// The viewer's arithmetic without a window: Apply states, placement,
// scroll bounds, grab zones, strips.
#include <gtest/gtest.h>

#include <climits>

#include "viewergeom.h"
#include "viewerids.h"

TEST(ViewerGeometry, Placeholder) { EXPECT_EQ(CheckScrollBounds(0, -5, 100, 50), 0); }

// Closing the main frame, as the program's exit does: the viewer's images
// close first, each through its close callback, before the frame goes.
#include <gtest/gtest.h>

#include "support/framefixture.h"

using namespace bvtest;

namespace {

class FrameClose : public FrameFixture {};

TEST_F(FrameClose, ClosesTheViewersImagesFirst)
{
    Brevantoria_Frame* closing = frame;
    frame = nullptr; // destroyed by its close
    closing->Close(true);
    Yield(3);
    ASSERT_EQ(doubles->imager->Count("CloseImages"), 1);
    EXPECT_EQ(doubles->imager->Last(), "CloseImages(0)");
}

} // namespace

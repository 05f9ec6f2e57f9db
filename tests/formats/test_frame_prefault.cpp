// The page-population helper keeps pace with the decoder's reported
// progress: it never changes the frame's bytes, it ends promptly when the
// decoder stops early (or never reports), and a frame filled to the end
// is left whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <sys/mman.h>

#include "jpegprefault.h"

namespace {

const size_t SIZE = (24u << 20) + 4321;

std::vector<unsigned char> patterned()
{
    std::vector<unsigned char> frame(SIZE);
    for (size_t i = 0; i < SIZE; i++)
        frame[i] = static_cast<unsigned char>(i * 131 + 7);
    return frame;
}

TEST(FramePrefault, PacedHelperKeepsTheBytes)
{
    std::vector<unsigned char> frame = patterned();
    const std::vector<unsigned char> copy = frame;
    const bool was = jpeg_read_helpers(true);
    FramePrefault p;
    p.Start(frame.data() + 3, SIZE - 3);
    for (size_t done = 0; done <= SIZE - 3; done += 18000)
        p.Progress(done);
    p.Progress(SIZE - 3);
    p.Stop();
    jpeg_read_helpers(was);
    EXPECT_TRUE(frame == copy);
}

TEST(FramePrefault, StopsPromptlyWhenTheDecoderNeverReports)
{
    // a decoder that fails on its first row: the helper waits ahead of it
    // and must not hold the caller, who frees the frame next (a hang ends
    // the test at its time limit)
    unsigned char* frame = static_cast<unsigned char*>(malloc(SIZE));
    ASSERT_NE(frame, nullptr);
    const bool was = jpeg_read_helpers(true);
    {
        FramePrefault p;
        p.Start(frame, SIZE);
        p.Progress(100);
        p.Stop();
        p.Stop(); // harmless twice
    }
    jpeg_read_helpers(was);
    free(frame);
}

TEST(FramePrefault, RestartsForTheNextFrame)
{
    std::vector<unsigned char> a = patterned(), b = patterned();
    const std::vector<unsigned char> copy = a;
    const bool was = jpeg_read_helpers(true);
    FramePrefault p;
    p.Start(a.data(), SIZE);
    p.Progress(SIZE / 2);
    p.Start(b.data(), SIZE); // stops the first
    p.Progress(SIZE);
    p.Stop();
    p.Progress(SIZE); // after a stop: nothing to tell
    jpeg_read_helpers(was);
    EXPECT_TRUE(a == copy);
    EXPECT_TRUE(b == copy);
}

} // namespace

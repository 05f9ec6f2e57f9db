/*
 * Checks that a created file gets mode 0666 without the umask's bits, and that asking for it
 * leaves the process umask alone.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "bvcompat.h"

TEST(CreatedFileMode, IsTheUsualModeLessTheUmaskWhichStaysSet)
{
    const mode_t saved = umask(022);
    struct Case { mode_t mask; mode_t want; };
    const Case cases[] = {{022, 0644}, {027, 0640}, {002, 0664}, {077, 0600}, {0, 0666}};
    for (const Case& c : cases) {
        umask(c.mask);
        EXPECT_EQ(bv_created_file_mode(), c.want) << std::oct << c.mask;
        // umask() returns the previous mask as it sets one, so this both reads it and puts it
        // back.
        EXPECT_EQ(umask(c.mask), c.mask) << "the umask was changed";
    }
    umask(saved);
}

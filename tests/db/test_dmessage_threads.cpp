// Messages formatted on several threads at once each reach the hook with
// their own text: helper threads of the export and the record workers say
// things while the owner does.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dmessage.h"

namespace {

thread_local std::string expected;
std::atomic<int> mismatches{0};

int checkText(int, const char* msg, const char*, int)
{
    if (expected != msg)
        mismatches++;
    return DMFstderr | DMFlog | DMFalert | DMFexit | DMFabort;
}

TEST(DMessageThreads, EachThreadGetsItsOwnFormattedText)
{
    dmessage_call = checkText;
    mismatches = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; i++) {
                char text[64];
                std::snprintf(text, sizeof text, "Image written to 'thread%d/img%04d.jpg'", t, i);
                expected = text;
                dmessagef(DMCinfo, __FILE__, __LINE__, "Image written to 'thread%d/img%04d.jpg'", t, i);
            }
        });
    for (auto& th : threads)
        th.join();
    dmessage_call = nullptr;
    EXPECT_EQ(0, mismatches.load());
}

struct Listener : DMessageListener {
    std::vector<std::string> texts;
    void Heard(int, const char* message) override { texts.push_back(message); }
};

int quiet(int, const char*, const char*, int)
{
    return DMFstderr | DMFlog | DMFalert | DMFexit | DMFabort;
}

// A listener hears its own thread's messages in full, longer than the
// kept copy, and none of another thread's said at the same time.
TEST(DMessageThreads, ListenerHearsOnlyItsOwnThreadInFull)
{
    dmessage_call = quiet;
    Listener mine;
    ASSERT_EQ(dmessage_listen(&mine), nullptr);
    std::thread other([] {
        for (int i = 0; i < 500; i++)
            dmessagef(DMCdata, __FILE__, __LINE__, "other %d", i);
    });
    const std::string longText(DMESSAGE_KEEPSIZE * 3, 'x');
    for (int i = 0; i < 500; i++)
        dmessagef(DMCdata, __FILE__, __LINE__, "%s%d", longText.c_str(), i);
    other.join();
    EXPECT_EQ(dmessage_listen(nullptr), &mine);
    dmessage(DMCdata, "after", __FILE__, __LINE__);
    dmessage_call = nullptr;
    ASSERT_EQ(mine.texts.size(), 500u);
    EXPECT_EQ(mine.texts[499], longText + "499");
}

} // namespace

/*
 * Sends messages of several classes through dmessage and checks what reaches standard error, the
 * log stream, the hooks and the kept copies, along with the returned bits, which tell the actions
 * done and not those asked for. The facility lives in globals, so the fixture saves or clears them
 * before each test and puts them back after it. Exit and abort are swapped for functions that only
 * record, which lets a test go on past a fatal message. The death test at the end does without the
 * fixture and needs the real abort.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "dmessage.h"

namespace {

// Restores the facility's globals after each test.
class DMessageTest : public ::testing::Test {
protected:
    int saved_flags[DMCnclasses];
    void SetUp() override
    {
        std::memcpy(saved_flags, dmessage_class_flags, sizeof saved_flags);
        dmessage_call = nullptr;
        dmessage_alert = nullptr;
        dmessage_logfp = nullptr;
        // Keep the tests alive: exit and abort only record their call.
        dmessage_exit = [](int status) { exit_status = status; };
        dmessage_abort = [] { aborted = true; };
        // No test expects -1, so a recorded status of 0 or 1 shows that the exit function ran.
        exit_status = -1;
        aborted = false;
    }
    void TearDown() override
    {
        std::memcpy(dmessage_class_flags, saved_flags, sizeof saved_flags);
        dmessage_call = nullptr;
        dmessage_alert = nullptr;
        // A test may have closed its log stream by now; the global must not keep pointing at it.
        dmessage_logfp = nullptr;
        dmessage_exit = std::exit;
        dmessage_abort = std::abort;
    }
    // Static because the hooks are plain function pointers: their lambdas capture nothing and
    // cannot reach a fixture object.
    static int exit_status;
    static bool aborted;

    // Runs fn with standard error captured; returns what it wrote.
    template <typename F> std::string capture_stderr(F fn)
    {
        testing::internal::CaptureStderr();
        fn();
        return testing::internal::GetCapturedStderr();
    }
};
int DMessageTest::exit_status;
bool DMessageTest::aborted;

TEST_F(DMessageTest, ClassOutOfRangeDoesNothing)
{
    std::string err = capture_stderr([] { EXPECT_EQ(dmessage(12, "x", "a.c", 1), 0); });
    EXPECT_EQ(err, "");
}

TEST_F(DMessageTest, LineForms)
{
    struct Case { unsigned cls; const char* msg; const char* file; unsigned line; const char* want; };
    const Case cases[] = {
        {DMCdata, "bad block", "/src/db/dbaccess.cpp", 42, "dbaccess.cpp@42>data: bad block\n"},
        {DMCparameter, "p", "C:\\src\\x.cpp", 7, "x.cpp@7>parameter: p\n"},
        {DMCinput, "no file", nullptr, 3, "input: no file\n"},
        {DMCinput, nullptr, "f.c", 1, "f.c@1>input: (missing message)\n"},
        {DMCinput, "", "f.c", 1, "f.c@1>input: (missing message)\n"},
        {DMCwarning, "quiet", "f.c", 1, ""},
    };
    for (const Case& c : cases) {
        std::string err = capture_stderr([&] { dmessage(c.cls, c.msg, c.file, c.line); });
        EXPECT_EQ(err, c.want);
    }
    EXPECT_STREQ(dmessage_record[DMCinput], "(missing message)");
    EXPECT_STREQ(dmessage_file[DMCparameter], "x.cpp");
    EXPECT_EQ(dmessage_line[DMCparameter], 7);
}

TEST_F(DMessageTest, SystemClassAppendsErrorText)
{
    std::string err = capture_stderr([] {
        // Set inside the captured function, right before the call, so that starting the capture
        // cannot change errno in between.
        errno = ENOENT;
        dmessage(DMCsystem, "open failed", "io.c", 5);
    });
    EXPECT_EQ(err, std::string("io.c@5>system: open failed: ") + std::strerror(ENOENT) + "\n");
    err = capture_stderr([] {
        errno = 0;
        dmessage(DMCresource, "gone", nullptr, 0);
    });
    EXPECT_EQ(err, "resource: gone\n");
}

// A message that gives its reason itself gets none from errno: neither
// the same again nor a stale one of a later call.
TEST_F(DMessageTest, AMessageWithItsReasonGetsNoOther)
{
    // In the second case errno is EAGAIN but the text ends with the ENOENT reason, so looking only
    // for errno's own text would wrongly add a second reason.
    const struct {
        int err;
        int said;
    } cases[] = {{ENOSPC, ENOSPC}, {EAGAIN, ENOENT}};
    for (const auto& c : cases) {
        const std::string text = std::string("Cannot write 'x': ") + std::strerror(c.said);
        const std::string err = capture_stderr([&] {
            errno = c.err;
            dmessage(DMCsystem, text.c_str(), "io.c", 7);
        });
        EXPECT_EQ(err, "io.c@7>system: " + text + "\n");
    }
}

TEST_F(DMessageTest, KeepStoresBufferTruncatedAndLongLiteralsByReference)
{
    std::memset(dmessage_buf, 'a', 200);
    dmessage_buf[200] = '\0';
    capture_stderr([] { dmessage(DMCdata, dmessage_buf, "f.c", 1); });
    // The shared buffer is overwritten by later messages, so its text is copied into the class's
    // own storage: 200 characters are cut to 127 and a terminator.
    EXPECT_EQ(std::strlen(dmessage_record[DMCdata]), 127u);
    EXPECT_EQ(dmessage_record[DMCdata], dmessage_mine[DMCdata]);

    // Only the pointer is kept for text outside the buffer; being static, the string outlives the
    // test and the pointer stays valid.
    static const std::string literal(200, 'b');
    capture_stderr([] { dmessage(DMCdata, literal.c_str(), "f.c", 1); });
    EXPECT_EQ(dmessage_record[DMCdata], literal.c_str());
}

TEST_F(DMessageTest, LogStreamIsStderrWritesOnce)
{
    dmessage_logfp = stderr;
    int done = 0;
    std::string err = capture_stderr([&] { done = dmessage(DMCdata, "once", "f.c", 2); });
    EXPECT_EQ(err, "f.c@2>data: once\n");
    EXPECT_TRUE(done & DMFlog);
    EXPECT_TRUE(done & DMFstderr);
}

TEST_F(DMessageTest, LogStreamReceivesLine)
{
    FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    dmessage_logfp = log;
    int done = dmessage(DMCinfo, "Added 3 records", nullptr, 0);
    EXPECT_EQ(done, DMFkeep | DMFlog);
    // A stream that was just written must be repositioned before it is read.
    std::rewind(log);
    char line[128] = {0};
    ASSERT_NE(std::fgets(line, sizeof line, log), nullptr);
    EXPECT_STREQ(line, "info: Added 3 records\n");
    std::fclose(log);
}

TEST_F(DMessageTest, WithoutLogStreamTheLogFlagStaysPending)
{
    EXPECT_EQ(dmessage(DMCinfo, "x", nullptr, 0), DMFkeep);
}

TEST_F(DMessageTest, CallHookSuppressesActionsItHandles)
{
    static int calls;
    calls = 0;
    // The hook gets the file name already stripped of its directory, and the bits it returns count
    // as done, so dmessage skips those actions.
    dmessage_call = [](int, const char* msg, const char* file, int line) {
        calls++;
        EXPECT_STREQ(msg, "hooked");
        EXPECT_STREQ(file, "g.c");
        EXPECT_EQ(line, 9);
        return DMFstderr | DMFlog;
    };
    dmessage_logfp = std::tmpfile();
    int done = 0;
    std::string err = capture_stderr([&] { done = dmessage(DMCdata, "hooked", "/x/g.c", 9); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(done, 15 & ~DMFalert); // no alert hook: alert pending
    // The log bit is set on the hook's word alone; position 0 shows that nothing was written.
    EXPECT_EQ(std::ftell(dmessage_logfp), 0);
    std::fclose(dmessage_logfp);
}

TEST_F(DMessageTest, AlertHookResultDecidesTheFlag)
{
    static int shown;
    dmessage_alert = [](const char*) { return shown; };
    shown = 1;
    int done = 0;
    capture_stderr([&] { done = dmessage(DMCinput, "a", nullptr, 0); });
    EXPECT_TRUE(done & DMFalert);
    shown = 0;
    capture_stderr([&] { done = dmessage(DMCinput, "a", nullptr, 0); });
    EXPECT_FALSE(done & DMFalert);
}

TEST_F(DMessageTest, LastClassKeepsMostSevere)
{
    // DMCnclasses lies past the class indices, so the first message replaces it. The warning
    // before and the info after the parameter message must not win over it.
    dmessage_last_class = DMCnclasses;
    capture_stderr([] {
        dmessage(DMCwarning, "w", nullptr, 0);
        dmessage(DMCparameter, "p", nullptr, 0);
        dmessage(DMCinfo, "i", nullptr, 0);
    });
    EXPECT_EQ(dmessage_last_class, DMCparameter);
}

TEST_F(DMessageTest, AbortComesBeforeExitAndBothCount)
{
    dmessage_class_flags[DMCmemory] = DMFabort | DMFexit;
    // Both stubs return, so one call can reach both actions. Without the keep and stderr flags
    // nothing is printed and no capture is needed.
    EXPECT_EQ(dmessage(DMCmemory, "m", nullptr, 0), DMFabort | DMFexit);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(exit_status, 1);
}

TEST_F(DMessageTest, NoExitFunctionLeavesExitPending)
{
    dmessage_exit = nullptr;
    int done = 0;
    capture_stderr([&] { done = dmessage(DMCmemory, "m", nullptr, 0); });
    // Exit, alert and log each lack their function or stream here, so their bits stay clear.
    EXPECT_EQ(done, 31 & ~(DMFexit | DMFalert | DMFlog));
}

TEST_F(DMessageTest, AssertFormatsExpressionText)
{
    std::string err = capture_stderr([] { DASSERT(1 + 1 == 3); });
    EXPECT_TRUE(aborted);
    // Starting the match at ">" leaves the line number in the prefix free to change.
    EXPECT_NE(err.find(">assert: assertion failed ! (1 + 1 == 3)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("test_dmessage.cpp@"), std::string::npos);
}

TEST_F(DMessageTest, FormattedMessagesAreBoundedAndNotFormats)
{
    std::string path(5000, 'p');
    path += "%s%n";
    std::string err = capture_stderr([&] {
        dmessagef(DMCdata, nullptr, 0, "Cannot open database '%s'", path.c_str());
    });
    // The text fills the buffer but for its terminator (-1), and the line gains a newline (+1).
    EXPECT_EQ(err.size(), std::strlen("data: ") + DMESSAGE_BUFSIZE - 1 + 1);
}

TEST(DMessageDeath, AssertEndsTheProgramByDefault)
{
    // EXPECT_DEATH runs the statement in a child process and matches its standard error as a
    // regular expression, hence the escaped parentheses.
    EXPECT_DEATH(DASSERT(false), "assertion failed ! \\(false\\)");
}

} // namespace

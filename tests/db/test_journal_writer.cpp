// The journal's buffered writer: the bytes reach the file in order, the
// sum is the one a plain pass over them gives whatever the sizes, and a
// failing write stops it cleanly.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "dbjournal.h"
#include "failing_write.h"
#include "dbjwriter.h"
#include "support/tempfile.h"

namespace {

const uint64_t kBasis = 14695981039346656037ull;

// Bytes that differ from one place to the next, so a piece out of order
// or twice changes the sum.
std::string pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1664525u + 1013904223u;
        s[i] = (char)(x >> 24);
    }
    return s;
}

class JournalWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = std::string(BV_BINARY_DIR) + "/test_journal_writer_" + std::to_string(getpid());
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        saved = dbj_calls;
    }
    void TearDown() override
    {
        dbj_calls = saved;
        close(fd);
        std::remove(path.c_str());
    }
    // Puts bytes in pieces of the given sizes (cycled), then the tail.
    bool writeInPieces(DBJournalWriter* w, const std::string& bytes,
                       const std::vector<size_t>& sizes, uint64_t* sum)
    {
        EXPECT_EQ(ftruncate(fd, 0), 0);
        EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
        w->Begin(fd, kBasis);
        size_t at = 0;
        for (size_t k = 0; at < bytes.size(); k++) {
            const size_t n = std::min(sizes[k % sizes.size()], bytes.size() - at);
            if (!w->Put(bytes.data() + at, n))
                return false;
            at += n;
        }
        *sum = w->Sum();
        return w->Finish("TAIL", 4);
    }

    std::string path;
    int fd = -1;
    DBJournalCalls saved;
};

TEST_F(JournalWriterTest, BytesAndSumMatchAPlainPassAtEverySize)
{
    const size_t buffer = 128 * 1024;
    struct Case {
        size_t length;
        std::vector<size_t> pieces;
    };
    const std::vector<Case> cases = {
        {0, {1}},
        {1, {1}},
        {buffer - 1, {65548, 16}},
        {buffer, {buffer}},
        {buffer + 1, {65548, 16}},
        {buffer - 2, {buffer - 2}},  // the tail does not fit beside it
        {5 * buffer + 12345, {65548, 16, 7}},
        {9 * buffer, {3 * buffer + 5}},  // pieces larger than the buffers
    };
    DBJournalWriter w;  // one writer for all: a journal after another
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string bytes = pattern(c.length, (unsigned)c.length);
        uint64_t sum = 0;
        ASSERT_TRUE(writeInPieces(&w, bytes, c.pieces, &sum));
        EXPECT_EQ(sum, DBJournalChecksum(bytes.data(), bytes.size(), kBasis));
        EXPECT_TRUE(bvtest::ReadFile(path) == bytes + "TAIL");
    }
}

// A write that fails at any point is reported with its reason; the writer
// then serves the next journal as if nothing had happened.
TEST_F(JournalWriterTest, FailedWriteStopsAndTheNextJournalIsWhole)
{
    const std::string bytes = pattern(3 << 20, 7);
    DBJournalWriter w;
    for (int allowed = 0; allowed < 13; allowed += 3) {
        SCOPED_TRACE(allowed);
        failing_write::writesLeft = allowed;
        dbj_calls.write = failing_write::write;
        uint64_t sum = 0;
        errno = 0;
        EXPECT_FALSE(writeInPieces(&w, bytes, {65548, 16}, &sum));
        EXPECT_EQ(errno, ENOSPC);
        dbj_calls = saved;
        ASSERT_TRUE(writeInPieces(&w, bytes, {65548, 16}, &sum));
        EXPECT_EQ(sum, DBJournalChecksum(bytes.data(), bytes.size(), kBasis));
        EXPECT_TRUE(bvtest::ReadFile(path) == bytes + "TAIL");
    }
    // Let go half way, and let go of while idle.
    w.Begin(fd, kBasis);
    ASSERT_TRUE(w.Put(bytes.data(), bytes.size() / 2));
    w.Abandon();
    w.Abandon();
}

// Partial writes (a full disk's last few bytes, a signal) are carried on.
TEST_F(JournalWriterTest, PartialWritesAreCarriedOn)
{
    dbj_calls.write = [](int fd, const void* data, size_t size) -> ssize_t {
        static int turn = 0;
        if (++turn % 3 == 0) {
            errno = EINTR;
            return -1;
        }
        return ::write(fd, data, size > 1000 ? size / 3 : size);
    };
    const std::string bytes = pattern(2 << 20, 3);
    DBJournalWriter w;
    uint64_t sum = 0;
    ASSERT_TRUE(writeInPieces(&w, bytes, {65548, 16}, &sum));
    EXPECT_EQ(sum, DBJournalChecksum(bytes.data(), bytes.size(), kBasis));
    EXPECT_TRUE(bvtest::ReadFile(path) == bytes + "TAIL");
}

} // namespace

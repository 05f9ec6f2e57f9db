// The record walk against made-up readers that narrow what they allocate
// for, go in circles, lose their place, or fail half way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "precords.h"

namespace {

enum Kind { Narrowing, Whole, Stuck, Alternating, Circling, EndsEarly, FailsAtRow8 };

// Grey 8-bit picture in records of 4 rows. A request without a buffer is
// narrowed to the first row of its record, like a reader that reads rows
// one at a time; the next record is the rest of that record.
struct FakeReader : _ImgReader {
    Kind kind = Whole;
    std::map<const uchar*, size_t> made; // buffers the reader allocated
    std::string problem;
    int reads = 0;
};

const int W = 5, H = 11, REC = 4;

uchar Sample(int x, int y)
{
    return (uchar)(x + 16 * y);
}

int FakeRead(_ImgReader* ir, _ImgReadBuf* rb)
{
    FakeReader* f = static_cast<FakeReader*>(ir);
    _ImgRect& q = rb->rect;
    f->reads++;
    if (f->kind == FailsAtRow8 && q.ybottom > 8)
        return PsetReaderErr(f, IREtruncated, "cut short");
    if (!rb->buf) {
        if (f->kind == Narrowing)
            q.ybottom = q.ytop + 1;
        const size_t n = (size_t)(q.xright - q.xleft) * (q.ybottom - q.ytop);
        rb->buf = static_cast<uchar*>(malloc(n));
        f->made[rb->buf] = n;
    } else {
        auto own = f->made.find(rb->buf);
        const size_t need = (size_t)(q.xright - q.xleft) * (q.ybottom - q.ytop);
        if (own != f->made.end() && own->second < need && f->problem.empty())
            f->problem = "record of " + std::to_string(need) + " bytes asked into a buffer of " +
                         std::to_string(own->second);
        if (own != f->made.end() && own->second < need)
            return PsetReaderErr(f, IREunknown, "buffer too small");
    }
    rb->cs = ICS_Y8;
    for (int y = q.ytop; y < q.ybottom; y++)
        for (int x = q.xleft; x < q.xright; x++)
            rb->buf[(y - q.ytop) * (q.xright - q.xleft) + (x - q.xleft)] = Sample(x, y);
    if (f->kind != Stuck) {
        const int end = (q.ytop / REC + 1) * REC;
        f->nextrec = {0, W, q.ybottom, q.ybottom < end ? end : q.ybottom + REC};
        if (f->nextrec.ybottom > H)
            f->nextrec.ybottom = H;
    }
    if (f->kind == Alternating)
        f->nextrec = q.ytop == 0 ? _ImgRect{0, W, REC, 2 * REC} : _ImgRect{0, W, 0, REC};
    if (f->kind == Circling && q.ybottom == H)
        f->nextrec = {0, W, 0, REC};
    if (f->kind == EndsEarly && q.ytop == REC)
        f->nextrec = {0, 0, 0, 0};
    return 0;
}

const IRInterface kFake = {"FAKE.fake", nullptr, nullptr, nullptr, nullptr,
                           nullptr,     FakeRead, nullptr};

FakeReader* Make(Kind kind)
{
    FakeReader* f = new FakeReader;
    PinitReader(f, &kFake, "fake.fake");
    f->kind = kind;
    f->xres = W;
    f->yres = H;
    f->cs = ICS_Y8;
    f->cs.cstatic = 0;
    f->firstrec = f->nextrec = {0, W, 0, REC};
    return f;
}

TEST(RecordWalk, BuffersAreKeptByTheRecordDelivered)
{
    // A walk that does not advance fails by the time it has delivered
    // more than the picture: 3 records of 4, 4, 3 rows here.
    const struct {
        Kind kind;
        int result; // of the last PnextRecord
        const char* text;
        int reads;  // made by the walk
        bool covered;
    } cases[] = {
        {Narrowing, 0, "", H, true},
        {Whole, 0, "", 3, true},
        {Stuck, -1, "records do not advance", 1, false},
        {Alternating, -1, "records do not advance", 3, false},
        {Circling, -1, "records do not advance", 4, true},
        {EndsEarly, -1, "records end before the picture does", 2, false},
        {FailsAtRow8, -1, "cut short", 3, false},
    };
    for (const auto& c : cases) {
        FakeReader* f = Make(c.kind);
        std::vector<int> times(W * H, 0);
        bool right = true;
        ImgRecordWalk walk;
        PstartRecords(&walk, f);
        ASSERT_TRUE(PwatchRecords(&walk, {0, W, 0, H}));
        int got;
        while ((got = PnextRecord(&walk)) > 0) {
            const _ImgRect& q = walk.rb.rect;
            for (int y = q.ytop; y < q.ybottom; y++)
                for (int x = q.xleft; x < q.xright; x++) {
                    times[y * W + x]++;
                    right = right && walk.rb.buf[(y - q.ytop) * (q.xright - q.xleft) +
                                                  (x - q.xleft)] == Sample(x, y);
                }
        }
        EXPECT_EQ(PrecordsCovered(&walk), c.covered) << c.kind;
        PendRecords(&walk);
        EXPECT_EQ(walk.rb.buf, nullptr);
        EXPECT_EQ(got, c.result) << c.kind;
        EXPECT_EQ(f->reads, c.reads) << c.kind;
        EXPECT_STREQ(f->errmsg, c.text) << c.kind;
        EXPECT_EQ(f->problem, "") << c.kind;
        EXPECT_TRUE(right) << c.kind;
        if (c.covered) {
            for (int i = 0; i < W * H && c.result == 0; i++)
                ASSERT_EQ(times[i], 1) << c.kind << " pixel " << i;
        }
        delete f;
    }
}

// A walk that ends before it covers the rectangle it watches fails.
TEST(RecordWalk, CoverageOfAWatchedRectangle)
{
    const struct {
        Kind kind;
        _ImgRect watched;
        bool covered;
    } cases[] = {
        {EndsEarly, {1, 4, 2, 2 * REC}, true},
        {EndsEarly, {0, W, 2 * REC - 1, 2 * REC + 1}, false},
        {Whole, {3, 9, 9, 15}, true}, // clipped to the picture
        {Whole, {W, W + 2, 0, 3}, true}, // nothing of the picture to cover
        {Narrowing, {0, W, H - 1, H}, true},
    };
    for (const auto& c : cases) {
        FakeReader* f = Make(c.kind);
        ImgRecordWalk walk;
        PstartRecords(&walk, f);
        ASSERT_TRUE(PwatchRecords(&walk, c.watched));
        EXPECT_EQ(PrecordsCovered(&walk), c.watched.xleft >= W) << c.kind;
        int got;
        while ((got = PnextRecord(&walk)) > 0) {
        }
        EXPECT_EQ(PrecordsCovered(&walk), c.covered)
            << c.kind << " " << c.watched.xleft << "," << c.watched.ytop;
        // a walk that ends short of what it watches fails
        EXPECT_EQ(got, c.covered ? 0 : -1);
        EXPECT_STREQ(f->errmsg, c.covered ? "" : "records end before the picture does");
        PendRecords(&walk);
        delete f;
    }
}

TEST(RecordWalk, RecordBytes)
{
    _ImgReadBuf rb = {ICS_RGB709, {0, 10, 2, 6}, 1, nullptr};
    EXPECT_EQ(PrecordBytes(&rb), 10u * 4 * 12);
    rb.subsample = 2;
    EXPECT_EQ(PrecordBytes(&rb), 5u * 2 * 12);
    rb.rect = {3, 3, 0, 4};
    EXPECT_EQ(PrecordBytes(&rb), 0u);
    rb.subsample = 1;
    rb.rect = {0, 1 << 30, 0, 1 << 20};
    EXPECT_EQ(PrecordBytes(&rb), (size_t)12 << 50);
    rb.rect = {0, 1 << 30, 0, 1 << 30}; // more bytes than a size holds
    EXPECT_EQ(PrecordBytes(&rb), 0u);
    rb.rect = {5, 2, 0, 4};
    EXPECT_EQ(PrecordBytes(&rb), 0u);
}

} // namespace

// The record walk against made-up readers that narrow what they allocate
// for, go in circles, or fail half way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "precords.h"

namespace {

enum Kind { Narrowing, Whole, Stuck, FailsAtRow8 };

// Grey 8-bit picture in records of 4 rows. A request without a buffer is
// narrowed to the first row of its record, like a reader that reads rows
// one at a time; the next record is the rest of that record.
struct FakeReader : _ImgReader {
    Kind kind = Whole;
    std::map<const uchar*, size_t> made; // buffers the reader allocated
    std::string problem;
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
    const struct {
        Kind kind;
        int result; // of the last PnextRecord
        const char* text;
    } cases[] = {
        {Narrowing, 0, ""},
        {Whole, 0, ""},
        {Stuck, -1, "records do not advance"},
        {FailsAtRow8, -1, "cut short"},
    };
    for (const auto& c : cases) {
        FakeReader* f = Make(c.kind);
        std::vector<int> times(W * H, 0);
        bool right = true;
        ImgRecordWalk walk;
        PstartRecords(&walk, f);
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
        PendRecords(&walk);
        EXPECT_EQ(walk.rb.buf, nullptr);
        EXPECT_EQ(got, c.result) << c.kind;
        EXPECT_STREQ(f->errmsg, c.text) << c.kind;
        EXPECT_EQ(f->problem, "") << c.kind;
        EXPECT_TRUE(right) << c.kind;
        if (c.result == 0) {
            for (int i = 0; i < W * H; i++)
                ASSERT_EQ(times[i], 1) << c.kind << " pixel " << i;
        }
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

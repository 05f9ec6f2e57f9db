// The timeline of a catalog whose capture dates come in any order: the
// same events as in date order, at a cost per image that grows with the
// logarithm of the events and not with their number.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "ptimeline.h"

namespace {

struct Image {
    std::string subject;
    std::string date;
};

// Image i of a catalog of events of 40 images every four days, six
// subjects taking turns.
Image datedImage(int i)
{
    static const char* const subjects[] = {"Family", "Holiday", "Garden", "Work", "Friends", "Travel"};
    const int e = i / 40;
    const time_t t = 1262304000 + (time_t)e * 345600 + (i % 40) * 900 + (e * 7919) % 86400;
    struct tm tm;
    gmtime_r(&t, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y:%m:%d %H:%M:%S", &tm);
    return {subjects[(e * 7 + 3) % 6], date};
}

enum class Order { dated, shuffled, alternating };

// n images in date order, shuffled (i = p * 7919 mod n), or alternating
// between the first and the second half of the years.
std::vector<Image> catalog(int n, Order order)
{
    std::vector<Image> images;
    for (long long p = 0; p < n; p++) {
        long long i = p;
        if (order == Order::shuffled)
            i = p * 7919 % n;
        else if (order == Order::alternating)
            i = p % 2 ? n / 2 + p / 2 : p / 2;
        images.push_back(datedImage((int)i));
    }
    return images;
}

std::string listing(PTimeLink* first)
{
    std::string out;
    for (PTimeLink* l = first; l; l = l->NextEvent())
        out += std::string(l->GetSubject()) + " " + l->GetBeginDate() + " - " + l->GetEndDate() + "\n";
    return out;
}

// FNV-1a of the listing: the timeline's digest.
uint64_t digest(const std::string& text)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

uint64_t build(PTimeline* tl, const std::vector<Image>& images)
{
    for (const Image& im : images)
        EXPECT_NE(tl->InsertEvent(im.subject.c_str(), im.date.c_str()), nullptr) << im.date;
    return digest(listing(tl->FirstEvent()));
}

// The walk from the start of the list, as every insertion once was. A
// merge may destroy any link: the last one an insertion returned holds the
// list.
std::string walked(const std::vector<Image>& images)
{
    PTimeLink* at = new PTimeLink;
    for (const Image& im : images)
        if (PTimeLink* l = at->InsertEvent(im.subject.c_str(), im.date.c_str()))
            at = l;
    const std::string out = listing(at->FirstEvent());
    delete at;
    return out;
}

TEST(TimelineOrder, AnyOrderGivesTheEventsOfDateOrder)
{
    const int n = 40000;
    PTimeline dated;
    const uint64_t want = build(&dated, catalog(n, Order::dated));
    int events = 0;
    for (PTimeLink* l = dated.FirstEvent(); l; l = l->NextEvent())
        events++;
    EXPECT_EQ(events, n / 40);
    for (Order order : {Order::shuffled, Order::alternating}) {
        SCOPED_TRACE((int)order);
        PTimeline tl;
        EXPECT_EQ(build(&tl, catalog(n, order)), want);
    }
}

// The small catalog's events as the walk from the start made them.
TEST(TimelineOrder, SmallCatalogAsTheWalkMadeIt)
{
    for (Order order : {Order::dated, Order::shuffled, Order::alternating}) {
        SCOPED_TRACE((int)order);
        const std::vector<Image> images = catalog(2000, order);
        PTimeline tl;
        build(&tl, images);
        const std::string got = listing(tl.FirstEvent());
        EXPECT_EQ(got, walked(images));
        EXPECT_EQ(digest(got), 4445080732050943851ull) << got.substr(0, 200);
    }
}

// Index steps per image, in date order and in dates jumping back and
// forth: ten times the images add a few steps (a few more levels in each
// index), not ten times the steps. The walk took a step per event before
// the image's: 500 on average for 40,000 images alternating.
TEST(TimelineOrder, StepsPerImageGrowWithTheLogarithm)
{
    for (Order order : {Order::dated, Order::shuffled, Order::alternating}) {
        SCOPED_TRACE((int)order);
        double perImage[2];
        const int sizes[2] = {4000, 40000};
        for (int k = 0; k < 2; k++) {
            PTimeline tl;
            build(&tl, catalog(sizes[k], order));
            perImage[k] = (double)tl.Steps() / sizes[k];
        }
        EXPECT_LT(perImage[1], 60.0);
        EXPECT_LT(perImage[1] - perImage[0], 30.0);
    }
}

} // namespace

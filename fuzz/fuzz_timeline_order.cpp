// fuzz-link: bv_db
// Images in any order, three bytes each (a subject of four, two of them
// alike but for case, and an hour within 2,000 hours, so that events grow,
// meet and merge and share begin times): the timeline's indexed insertion
// stops where the walk from the start stops and ends with the same list.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "fuzz_db_util.h"
#include "ptimeline.h"

namespace {

using fuzzutil::Check;

std::string dateAt(unsigned hour)
{
    const time_t t = 1262304000 + (time_t)hour * 3600;
    struct tm tm;
    gmtime_r(&t, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y:%m:%d %H:%M:%S", &tm);
    return date;
}

int position(PTimeLink* first, const PTimeLink* link)
{
    int k = 0;
    for (PTimeLink* l = first; l; l = l->NextEvent(), k++)
        if (l == link)
            return k;
    return -1;
}

std::string listing(PTimeLink* first)
{
    std::string out;
    for (PTimeLink* l = first; l; l = l->NextEvent())
        out += std::string(l->GetSubject()) + l->GetBeginDate() + l->GetEndDate() + "\n";
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const subjects[] = {"Beach", "beach", "City", "Zoo"};
    dmessage_call = fuzzutil::abortOnAssert;
    PTimeline indexed;
    // A merge may destroy any link of the walked list: hold the last one
    // an insertion returned (destroying it destroys the list).
    PTimeLink* walkAt = new PTimeLink;
    for (size_t i = 0; i + 3 <= size && i < 3 * 2000; i += 3) {
        const char* subject = subjects[data[i] % 4];
        const std::string date = dateAt((unsigned)((data[i + 1] << 8 | data[i + 2]) % 2000));
        PTimeLink* a = indexed.InsertEvent(subject, date.c_str());
        PTimeLink* b = walkAt->InsertEvent(subject, date.c_str());
        Check(a && b);
        walkAt = b;
        Check(position(indexed.FirstEvent(), a) == position(walkAt->FirstEvent(), b));
    }
    Check(listing(indexed.FirstEvent()) == listing(walkAt->FirstEvent()));
    PTimeline copy(indexed);
    Check(listing(copy.FirstEvent()) == listing(indexed.FirstEvent()));
    delete walkAt;
    return 0;
}

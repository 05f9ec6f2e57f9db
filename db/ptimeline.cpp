#include "ptimeline.h"

#include <iterator>
#include <cstring>

#include "bvcompat.h"
#include "dmessage.h"
#include "pstrings.h"
#include "quorvex.h"

uint64_t PTimeLink::slopTime = 172800; // two days

PTimeLink::PTimeLink(const char* subj, const char* date) { Set(subj, date); }

PTimeLink::PTimeLink(const PTimeLink& other) { *this = other; }

void PTimeLink::CopyEvent(const PTimeLink& other)
{
    const char* s = strlink(other.subject);
    strunlink(subject);
    subject = s;
    std::memcpy(begDate, other.begDate, sizeof begDate);
    std::memcpy(endDate, other.endDate, sizeof endDate);
    begTime = other.begTime;
    endTime = other.endTime;
}

PTimeLink& PTimeLink::operator=(const PTimeLink& other)
{
    if (&other == this)
        return *this;
    KillTime();
    CopyEvent(other);
    PTimeLink* at = this;
    for (const PTimeLink* o = other.previous; o; o = o->previous) {
        PTimeLink* l = new PTimeLink;
        l->CopyEvent(*o);
        l->next = at;
        at->previous = l;
        at = l;
    }
    at = this;
    for (const PTimeLink* o = other.next; o; o = o->next) {
        PTimeLink* l = new PTimeLink;
        l->CopyEvent(*o);
        l->previous = at;
        at->next = l;
        at = l;
    }
    return *this;
}

PTimeLink* PTimeLink::KillTime()
{
    while (previous) {
        PTimeLink* p = previous;
        previous = p->previous;
        p->previous = p->next = nullptr;
        delete p;
    }
    while (next) {
        PTimeLink* n = next;
        next = n->next;
        n->previous = n->next = nullptr;
        delete n;
    }
    strunlink(subject);
    subject = nullptr;
    begTime = endTime = 0;
    return this;
}

bool PTimeLink::Set(const char* subj, const char* date)
{
    if (!subj || !date)
        return false;
    const int64_t t = PsecsFromDate(date);
    if (t <= 0)
        return false;
    SetTimes((uint64_t)t, date, true, true);
    const char* s = strlink(subj);
    strunlink(subject);
    subject = s;
    return true;
}

void PTimeLink::SetTimes(uint64_t t, const char* date, bool begin, bool end)
{
    if (begin) {
        begTime = t;
        strlcpy(begDate, date, sizeof begDate);
    }
    if (end) {
        endTime = t;
        strlcpy(endDate, date, sizeof endDate);
    }
}

bool PTimeLink::InRange(uint64_t t) const
{
    const uint64_t lo = begTime < slopTime ? 0 : begTime - slopTime;
    return t >= lo && t <= endTime + slopTime;
}

PTimeLink* PTimeLink::First()
{
    PTimeLink* l = this;
    while (l->previous)
        l = l->previous;
    return l;
}

PTimeLink* PTimeLink::FirstEvent()
{
    PTimeLink* l = First();
    return l->begTime ? l : nullptr;
}

PTimeLink* PTimeLink::NewLinkBefore(const char* subj, uint64_t t, const char* date)
{
    PTimeLink* l = new PTimeLink;
    l->subject = strlink(subj);
    l->SetTimes(t, date, true, true);
    l->previous = previous;
    l->next = this;
    if (previous)
        previous->next = l;
    previous = l;
    return l;
}

PTimeLink* PTimeLink::NewLinkAfter(const char* subj, uint64_t t, const char* date)
{
    PTimeLink* l = new PTimeLink;
    l->subject = strlink(subj);
    l->SetTimes(t, date, true, true);
    l->next = next;
    l->previous = this;
    if (next)
        next->previous = l;
    next = l;
    return l;
}

PTimeLink* PTimeLink::InsertEvent(const char* subj, const char* date)
{
    if (!subj || !date)
        return nullptr;
    PTimeLink* first = First();
    if (!first->begTime)
        return first->Set(subj, date) ? first : nullptr;
    const int64_t t = PsecsFromDate(date);
    if (t <= 0)
        return nullptr;
    return first->InsertEvent(subj, (uint64_t)t, date);
}

PTimeLink* PTimeLink::InsertEvent(const char* subj, uint64_t t, const char* date)
{
    if (!subj || !date || !t)
        return nullptr;
    if (!begTime)
        return Set(subj, date) ? this : nullptr;
    for (PTimeLink* l = this;; l = l->next) {
        if (l->InRange(t) && istrcmp(l->subject, subj) == 0) {
            if (t < l->begTime) {
                l->SetTimes(t, date, true, false);
                // A merge destroys l: the previous event holds the image then.
                PTimeLink* prev = l->previous;
                if (l->MergePrevious())
                    return prev;
            } else if (t > l->endTime) {
                l->SetTimes(t, date, false, true);
                l->MergeNext();
            }
            return l;
        }
        if (l->begTime >= t)
            return l->NewLinkBefore(subj, t, date);
        if (!l->next)
            return l->NewLinkAfter(subj, t, date);
    }
}

void PTimeLink::Unlink()
{
    if (previous)
        previous->next = next;
    if (next)
        next->previous = previous;
    previous = next = nullptr;
}

bool PTimeLink::MergeNext()
{
    PTimeLink* nr = next;
    if (!nr || nr->subject != subject)
        return false;
    DASSERT(begTime != 0);
    DASSERT(nr->begTime != 0);
    if (endTime + slopTime < nr->begTime)
        return false;
    if (nr->endTime > endTime)
        SetTimes(nr->endTime, nr->endDate, false, true);
    if (nr->begTime < begTime)
        SetTimes(nr->begTime, nr->begDate, true, false);
    nr->Unlink();
    delete nr;
    return true;
}

bool PTimeLink::MergePrevious() { return previous ? previous->MergeNext() : false; }

PTimeLink* PTimeLink::MatchEvent(const char* subj, uint64_t t)
{
    for (PTimeLink* l = this; l && l->begTime; l = l->next) {
        if (l->InRange(t) && (!subj || istrcmp(l->subject, subj) == 0))
            return l;
        if (l->begTime >= t)
            break;
    }
    return nullptr;
}

PTimeLink* PTimeLink::MatchEvent(const char* subj, const char* date)
{
    if (!subj || !date)
        return nullptr;
    return First()->MatchEvent(subj, (uint64_t)PsecsFromDate(date));
}

void PTimeLink::GetHaps(PStringSet* set, const char* date)
{
    if (!set || !date)
        return;
    const int64_t t = PsecsFromDate(date);
    if (t <= 0)
        return;
    for (PTimeLink* l = First()->MatchEvent(nullptr, (uint64_t)t); l; l = l->next) {
        if (l->begTime > (uint64_t)t + slopTime)
            break;
        set->Insert(l->subject);
    }
}

PTimeline::PTimeline() : entry(new PTimeLink), order(ListOrder{&steps}) {}

PTimeline::PTimeline(const PTimeline& other)
    : entry(new PTimeLink(*other.entry)), order(ListOrder{&steps})
{
    Reindex();
}

PTimeline& PTimeline::operator=(const PTimeline& other)
{
    if (&other != this) {
        *entry = *other.entry;
        Reindex();
    }
    return *this;
}

void PTimeline::KillTime()
{
    entry->KillTime();
    Reindex();
}

bool PTimeline::ListOrder::operator()(const PTimeLink* a, const PTimeLink* b) const
{
    ++*steps;
    return a->begTime != b->begTime ? a->begTime < b->begTime : a->rank < b->rank;
}

bool PTimeline::ListOrder::operator()(const PTimeLink* a, uint64_t t) const
{
    ++*steps;
    return a->begTime < t;
}

bool PTimeline::ListOrder::operator()(uint64_t t, const PTimeLink* b) const
{
    ++*steps;
    return t < b->begTime;
}

bool PTimeline::EndOrder::operator()(uint64_t a, uint64_t b) const
{
    ++*steps;
    return a < b;
}

// Both indices anew from the list, ranks falling from its last link to its
// first.
void PTimeline::Reindex()
{
    order.clear();
    reach.clear();
    lastRecords = nullptr;
    lastTaken = nullptr;
    nextRank = UINT64_MAX;
    PTimeLink* first = entry->FirstEvent();
    if (!first)
        return;
    PTimeLink* last = first;
    while (last->next)
        last = last->next;
    for (PTimeLink* l = last; l; l = l->previous) {
        l->rank = nextRank--;
        order.insert(order.begin(), l);
    }
    for (PTimeLink* l = first; l; l = l->next)
        Raise(l);
}

// One insertion asks for the same subject's records several times.
PTimeline::Records& PTimeline::RecordsOf(const char* subject)
{
    if (lastRecords && lastSubject == subject)
        return *lastRecords;
    auto it = reach.find(subject);
    if (it == reach.end())
        it = reach.emplace(subject, Records(EndOrder{&steps})).first;
    lastSubject = it->first;
    lastRecords = &it->second;
    return it->second;
}

void PTimeline::Attach(PTimeLink* l)
{
    order.insert(l);
    Raise(l);
}

// Takes l out of its subject's record setters, where it may stand; its
// entry comes back for the next Raise of the link to reuse.
PTimeline::Records::node_type PTimeline::DropRecord(PTimeLink* l)
{
    Records& records = RecordsOf(l->subject);
    const auto it = records.find(l->endTime);
    if (it != records.end() && it->second == l)
        return records.extract(it);
    return {};
}

// Files l among its subject's record setters when no earlier link of the
// subject ends as late, and drops the later ones it ends at or after.
void PTimeline::Raise(PTimeLink* l, Records::node_type entry)
{
    Records& records = RecordsOf(l->subject);
    auto it = records.lower_bound(l->endTime);
    if (it != records.end() && order.key_comp()(it->second, l))
        return;
    if (it != records.end() && it->first == l->endTime)
        it = records.erase(it);
    while (it != records.begin() && order.key_comp()(l, std::prev(it)->second)) {
        ++steps;
        it = records.erase(std::prev(it));
    }
    if (entry.empty()) {
        records.emplace_hint(it, l->endTime, l);
        return;
    }
    entry.key() = l->endTime;
    entry.mapped() = l;
    records.insert(it, std::move(entry));
}

// The link the walk from the start stops at for an image of subject at t.
PTimeLink* PTimeline::WalkStop(const char* subject, uint64_t t)
{
    const auto at = order.lower_bound(t);
    PTimeLink* beginning = at == order.end() ? nullptr : *at;
    const Records& records = RecordsOf(subject);
    const uint64_t from = t > PTimeLink::slopTime ? t - PTimeLink::slopTime : 0;
    const auto it = records.lower_bound(from);
    if (it != records.end() && (!beginning || order.key_comp()(it->second, beginning)))
        return it->second;
    return beginning ? beginning : *order.rbegin();
}

// The image moves the begin of the link taking it back; the previous link
// of the same subject may absorb it then, its end growing.
PTimeLink* PTimeline::MoveBegin(PTimeLink* stop, uint64_t t, const char* date)
{
    PTimeLink* prev = stop->previous && stop->previous->subject == stop->subject
                          ? stop->previous : nullptr;
    auto orderEntry = order.extract(stop);
    Records::node_type stopEntry = DropRecord(stop);
    Records::node_type prevEntry = prev ? DropRecord(prev) : Records::node_type();
    PTimeLink* l = stop->InsertEvent(stop->subject, t, date);
    if (prev)
        Raise(prev, std::move(prevEntry));
    if (l == stop) {
        order.insert(std::move(orderEntry));
        Raise(stop, std::move(stopEntry));
    }
    return l;
}

// The image moves the end of the link taking it forward; it may absorb the
// next link of the same subject then.
PTimeLink* PTimeline::MoveEnd(PTimeLink* stop, uint64_t t, const char* date)
{
    PTimeLink* next = stop->next && stop->next->subject == stop->subject ? stop->next : nullptr;
    const auto nextAt = next ? order.find(next) : order.end();
    Records::node_type stopEntry = DropRecord(stop);
    Records::node_type nextEntry = next ? DropRecord(next) : Records::node_type();
    PTimeLink* l = stop->InsertEvent(stop->subject, t, date);
    Raise(stop, std::move(stopEntry));
    if (next && stop->next != next)
        order.erase(nextAt);
    else if (next)
        Raise(next, std::move(nextEntry));
    return l;
}

// Seconds of the clock " hh:mm:ss" that ends a date in the plain spelling
// "YYYY:MM:DD hh:mm:ss"; -1 for any other text or a clock out of range.
static int plain_clock(const char* clock)
{
    static const char form[] = " 00:00:00";
    for (int i = 0; i < 9; i++)
        if (form[i] == '0' ? clock[i] < '0' || clock[i] > '9' : clock[i] != form[i])
            return -1;
    if (clock[9] != '\0')
        return -1;
    auto two = [clock](int at) { return (clock[at] - '0') * 10 + (clock[at + 1] - '0'); };
    const int hour = two(1), minute = two(4), second = two(7);
    if (hour > 23 || minute > 59 || second > 59)
        return -1;
    return (hour * 60 + minute) * 60 + second;
}

static bool plain_day(const char* date)
{
    static const char form[] = "0000:00:00";
    for (int i = 0; i < 10; i++)
        if (form[i] == '0' ? date[i] < '0' || date[i] > '9' : date[i] != form[i])
            return false;
    return true;
}

// PsecsFromDate(date). Runs of images share their day, and a day's seconds
// grow with its clock alone: the day read last is kept.
int64_t PTimeline::Seconds(const char* date)
{
    const size_t day = sizeof lastDay;
    if (lastDay[0] && std::strncmp(date, lastDay, day) == 0) {
        const int clock = plain_clock(date + day);
        if (clock >= 0)
            return lastDaySeconds + clock;
    }
    const int64_t t = PsecsFromDate(date);
    if (t > 0 && plain_day(date)) {
        const int clock = plain_clock(date + day);
        if (clock >= 0) {
            std::memcpy(lastDay, date, day);
            lastDaySeconds = t - clock;
        }
    }
    return t;
}

// The first time after the reach of every earlier link of l's subject:
// l sets its subject's record, so the record setter before it ends latest
// among them. Never, when l sets no record.
uint64_t PTimeline::FloorOf(PTimeLink* l)
{
    Records& records = RecordsOf(l->subject);
    const auto it = records.find(l->endTime);
    if (it == records.end() || it->second != l)
        return UINT64_MAX;
    return it == records.begin() ? 0 : std::prev(it)->first + PTimeLink::slopTime + 1;
}

// Strictly after the link's begin: a link of another subject beginning at
// that very time may come first in the list.
bool PTimeline::InsideLastTaken(const char* subject, uint64_t t)
{
    PTimeLink* l = lastTaken;
    if (!l || t <= l->begTime || t > l->endTime ||
        !(subject == l->subject || std::strcmp(subject, l->subject) == 0))
        return false;
    if (t >= lastTakenTime)
        return true;
    if (!lastTakenFloorRead) {
        lastTakenFloor = FloorOf(l);
        lastTakenFloorRead = true;
    }
    return t >= lastTakenFloor;
}

PTimeLink* PTimeline::InsertEvent(const char* subject, const char* date)
{
    return Insert(subject, date, nullptr);
}

PTimeLink* PTimeline::InsertEvent(const char* subject, const char* date, int64_t t)
{
    return Insert(subject, date, &t);
}

// known: the date's seconds when the caller has them.
PTimeLink* PTimeline::Insert(const char* subject, const char* date, const int64_t* known)
{
    if (!subject || !date)
        return nullptr;
    if (!entry->begTime) {
        lastTaken = nullptr;
        if (!entry->InsertEvent(subject, date))
            return nullptr;
        entry->rank = nextRank--;
        Attach(entry);
        return entry;
    }
    const int64_t t = known ? *known : Seconds(date);
    if (t <= 0)
        return nullptr;
    // Catalogues built in date order pass the link's end each time: that
    // test alone, before the call, keeps their cost as it was.
    if (lastTaken && (uint64_t)t <= lastTaken->endTime && InsideLastTaken(subject, (uint64_t)t))
        return lastTaken;
    PTimeLink* stop = WalkStop(subject, (uint64_t)t);
    PTimeLink* l;
    if (stop->InRange((uint64_t)t) && istrcmp(stop->subject, subject) == 0) {
        if ((uint64_t)t < stop->begTime)
            l = MoveBegin(stop, (uint64_t)t, date);
        else if ((uint64_t)t > stop->endTime)
            l = MoveEnd(stop, (uint64_t)t, date);
        else
            l = stop;
    } else {
        l = stop->InsertEvent(subject, (uint64_t)t, date);
        if (l) {
            l->rank = nextRank--;
            Attach(l);
        }
    }
    if (l)
        entry = l;
    lastTaken = l;
    lastTakenTime = (uint64_t)t;
    lastTakenFloorRead = false;
    return l;
}

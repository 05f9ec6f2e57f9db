#include "ptimeline.h"

#include <algorithm>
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

PTimeline& PTimeline::operator=(const PTimeline& other)
{
    if (&other != this) {
        *entry = *other.entry;
        longest = other.longest;
    }
    return *this;
}

void PTimeline::KillTime()
{
    entry->KillTime();
    longest.clear();
}

// The first link the walk from the start could stop at or change: every
// link before it begins so long before t that no event of the subject
// reaches t, and begins before t. The list is in begin order, so the
// links before it are a prefix, found by walking back from the entry.
PTimeLink* PTimeline::WalkStart(const char* subject, uint64_t t) const
{
    const auto it = longest.find(subject);
    const uint64_t reach = PTimeLink::slopTime + (it == longest.end() ? 0 : it->second);
    const uint64_t lo = t > reach ? t - reach : 0;
    PTimeLink* l = entry;
    while (l->previous && l->previous->begTime >= lo)
        l = l->previous;
    return l;
}

PTimeLink* PTimeline::InsertEvent(const char* subject, const char* date)
{
    if (!subject || !date)
        return nullptr;
    if (!entry->begTime)
        return entry->InsertEvent(subject, date) ? entry : nullptr;
    const int64_t t = PsecsFromDate(date);
    if (t <= 0)
        return nullptr;
    PTimeLink* l = WalkStart(subject, (uint64_t)t)->InsertEvent(subject, (uint64_t)t, date);
    if (!l)
        return nullptr;
    // Only the receiving link can have grown (merges leave their span in it).
    const uint64_t span = l->endTime - l->begTime;
    const auto it = longest.find(l->subject);
    if (it == longest.end())
        longest.emplace(l->subject, span);
    else
        it->second = std::max(it->second, span);
    entry = l;
    return l;
}

// The timeline: catalogued images grouped into events, runs of one subject
// whose capture times lie close together, kept in one list by begin time.
#ifndef BV_PTIMELINE_H
#define BV_PTIMELINE_H

#include <cstdint>
#include <map>
#include <string>

class PStringSet;

// One event. The links of a list own each other: destroying one destroys
// the whole list.
class PTimeLink {
public:
    PTimeLink() = default;
    PTimeLink(const char* subject, const char* date);
    PTimeLink(const PTimeLink& other);
    PTimeLink& operator=(const PTimeLink& other);
    ~PTimeLink() { KillTime(); }

    // Images of one subject within this gap belong to one event.
    static uint64_t slopTime;

    PTimeLink* KillTime();
    bool Set(const char* subject, const char* date);
    bool InRange(uint64_t t) const;
    PTimeLink* InsertEvent(const char* subject, const char* date);
    PTimeLink* InsertEvent(const char* subject, uint64_t t, const char* date);
    bool MergeNext();
    bool MergePrevious();
    PTimeLink* MatchEvent(const char* subject, uint64_t t);
    PTimeLink* MatchEvent(const char* subject, const char* date);
    void GetHaps(PStringSet* set, const char* date);

    PTimeLink* FirstEvent();
    PTimeLink* NextEvent() const { return next; }
    const char* GetSubject() const { return subject; }
    const char* GetBeginDate() const { return begTime ? begDate : nullptr; }
    const char* GetEndDate() const { return endTime ? endDate : nullptr; }
    uint64_t GetBeginTime() const { return begTime; }
    uint64_t GetEndTime() const { return endTime; }

private:
    friend class PTimeline;

    PTimeLink* First();
    void SetTimes(uint64_t t, const char* date, bool begin, bool end);
    void CopyEvent(const PTimeLink& other);
    PTimeLink* NewLinkBefore(const char* subject, uint64_t t, const char* date);
    PTimeLink* NewLinkAfter(const char* subject, uint64_t t, const char* date);
    void Unlink();

    PTimeLink* next = nullptr;
    PTimeLink* previous = nullptr;
    const char* subject = nullptr;
    char begDate[20] = "";
    char endDate[20] = "";
    uint64_t begTime = 0; // 0 marks an empty link
    uint64_t endTime = 0;
};

// Insertion through the timeline gives the same list as the walk from the
// start, but starts the walk near the date: before a link that begins
// more than the longest event of the subject (plus the gap) ahead of the
// date, no event can take the image. It relies on every insertion into
// its list going through it, as the entry link already does.
class PTimeline {
public:
    PTimeline() : entry(new PTimeLink) {}
    PTimeline(const PTimeline& other)
        : entry(new PTimeLink(*other.entry)), longest(other.longest) {}
    ~PTimeline() { delete entry; }
    PTimeline& operator=(const PTimeline& other);

    void KillTime();
    PTimeLink* FirstEvent() { return entry->FirstEvent(); }
    PTimeLink* InsertEvent(const char* subject, const char* date);

private:
    PTimeLink* WalkStart(const char* subject, uint64_t t) const;

    PTimeLink* entry; // owned, with the list it belongs to
    // Per subject, at least the longest span (end - begin) of its events.
    std::map<std::string, uint64_t, std::less<>> longest;
};

#endif

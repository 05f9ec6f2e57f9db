// The timeline: catalogued images grouped into events, runs of one subject
// whose capture times lie close together, kept in one list by begin time.
#ifndef BV_PTIMELINE_H
#define BV_PTIMELINE_H

#include <cstdint>
#include <map>
#include <set>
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
    uint64_t rank = 0; // order among equal begin times, kept by PTimeline
};

// Insertion through the timeline gives the same list as the walk from the
// start, without walking. The walk stops at the first link that can take
// the image (its subject, t within its range) or, failing that, at the
// first link that begins at or after t. Two indices find both:
//
// 1. `order` holds every link in list order: by begin time, and among
//    equal begin times newer links first (`rank` falls with each new link),
//    as the walk puts a new link before the first one beginning at its
//    time.
// 2. For each subject, `reach` holds its record-setting links: those whose
//    end lies beyond the end of every earlier link of the subject. In list
//    order their ends rise, so the first of them ending at or after
//    t - slopTime is the first link of the subject whose range reaches t;
//    when it comes before the first link beginning at or after t, the walk
//    stops there. A link that is no record setter is never the first to
//    reach t: the earlier link with the later end reaches it too.
//
// An insertion changes at most the link it stops at and one neighbour of
// the same subject: a begin moves back and the previous link may absorb
// the stop, or an end moves forward and the stop may absorb the next link.
// What changes leaves the indices before and comes back after.
// The indices rely on every insertion into the list going through the
// timeline, as the entry link already does.
class PTimeline {
public:
    PTimeline();
    PTimeline(const PTimeline& other);
    ~PTimeline() { delete entry; }
    PTimeline& operator=(const PTimeline& other);

    void KillTime();
    PTimeLink* FirstEvent() { return entry->FirstEvent(); }
    PTimeLink* InsertEvent(const char* subject, const char* date);
    // The same with t, PsecsFromDate(date), worked out by the caller.
    PTimeLink* InsertEvent(const char* subject, const char* date, int64_t t);
    // Index comparisons and entries visited by the insertions so far, for
    // checks of their cost.
    uint64_t Steps() const { return steps; }

private:
    struct ListOrder {
        using is_transparent = void;
        uint64_t* steps;
        bool operator()(const PTimeLink* a, const PTimeLink* b) const;
        bool operator()(const PTimeLink* a, uint64_t t) const;
        bool operator()(uint64_t t, const PTimeLink* b) const;
    };
    struct EndOrder {
        uint64_t* steps;
        bool operator()(uint64_t a, uint64_t b) const;
    };
    using Records = std::map<uint64_t, PTimeLink*, EndOrder>; // by end time

    int64_t Seconds(const char* date);
    PTimeLink* Insert(const char* subject, const char* date, const int64_t* known);
    PTimeLink* WalkStop(const char* subject, uint64_t t);
    bool InsideLastTaken(const char* subject, uint64_t t);
    uint64_t FloorOf(PTimeLink* l);
    Records& RecordsOf(const char* subject);
    PTimeLink* MoveBegin(PTimeLink* stop, uint64_t t, const char* date);
    PTimeLink* MoveEnd(PTimeLink* stop, uint64_t t, const char* date);
    void Attach(PTimeLink* l);
    Records::node_type DropRecord(PTimeLink* l);
    void Raise(PTimeLink* l, Records::node_type entry = {});
    void Reindex();

    PTimeLink* entry; // owned, with the list it belongs to
    uint64_t steps = 0;
    uint64_t nextRank = UINT64_MAX;
    std::set<PTimeLink*, ListOrder> order;
    std::map<std::string, Records, std::less<>> reach;
    std::string lastSubject;         // the subject RecordsOf found last
    Records* lastRecords = nullptr; // and its records
    char lastDay[10] = {};           // the day of the last plain date read
    int64_t lastDaySeconds = 0;      // and its seconds at midnight
    // The link the last insertion that went through the indices returned,
    // and the time it took: no earlier link of its subject reaches that
    // time, so a later image of the subject inside the link, at or after
    // that time, is one the walk would stop at the link for and leave as it
    // is. Runs of a change's records fall inside their events, in any
    // order: an earlier image inside the link needs the latest end of the
    // subject's earlier links, read once from the indices when first asked.
    PTimeLink* lastTaken = nullptr;
    uint64_t lastTakenTime = 0;
    bool lastTakenFloorRead = false;
    uint64_t lastTakenFloor = 0; // the first time no earlier link reaches
};

#endif

/*
 * Checks the memory cache, from the counters of single objects up to purging under a budget. A
 * TagObject takes the shared address token as its memory and claims a made-up size, so tests can
 * load, release and purge it and compare the counts. The fixture holds what make() returns; after
 * a test it ends the uses, then drops the holder reference, and the table must report zero
 * resident bytes. CacheObject::tab and the use counter nuses are static and carry over between
 * tests, so the budget goes back to 0 around each. Captured messages let failed assertions be
 * checked as text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "cache.h"
#include "dmessage.h"
#include "support/msgcapture.h"

namespace {


const unsigned long MiB = 1048576;
// Resident TagObjects all have this one address, so a lookup by address is unambiguous just while
// a single one is resident.
char token[1];

// Memory is only a tag to the cache: "resident" objects point at a token,
// so that tables of many mebibytes cost nothing.
class TagObject : public CacheObject {
public:
    explicit TagObject(unsigned long size, const char* name = "") : size(size), name(name) {}
    bool RestoreMemory() override
    {
        if (fail)
            return false;
        SetObjSize(size);
        SetObjMemory(token);
        return true;
    }
    void FreeMemory() override
    {
        if (!IsPurgeable())
            return;
        SetObjMemory(nullptr);
        ++frees;
    }
    // Resident and purgeable with the given restore seconds per use.
    void Load(double secs)
    {
        // One get and release leaves the object resident without users. lastUse is then set one
        // behind nuses, so the cost estimate divides by 1 and equals secs until another use is
        // counted.
        ReleaseObject(GetCacheObject());
        restoreSecs = secs;
        lastUse = nuses - 1;
    }
    unsigned long size;
    const char* name;
    int frees = 0;
    bool fail = false;
};

class CacheTest : public ::testing::Test {
protected:
    bvtest::MessageCapture messages;
    void SetUp() override
    {
        CacheObject::tab.budget = 0;
    }
    void TearDown() override
    {
        // Uses go before the holder reference: while a holder is left, the final ReleaseObject
        // does not delete the object, so InUse() can still be asked. HolderRelease then deletes
        // it.
        for (TagObject* o : objects) {
            while (o->InUse())
                o->ReleaseObject(o->Memory());
            o->HolderRelease();
        }
        objects.clear();
        CacheObject::tab.budget = 0;
        EXPECT_EQ(CacheObject::tab.ResidentBytes(), 0u);
    }
    // The fixture keeps the one holder reference a new object starts with. A test that releases it
    // itself must first take the object out of objects, or TearDown would release it again.
    TagObject* make(unsigned long size, const char* name = "")
    {
        objects.push_back(new TagObject(size, name));
        return objects.back();
    }
    // The resident total kept on the fly against a scan of the table.
    static unsigned long scanned()
    {
        unsigned long sum = 0;
        for (int i = 0; i < CacheObject::tab.EntryCount(); i++) {
            const CacheEntry& e = CacheObject::tab.Entry(i);
            if (e.refCount > 0 && e.object->IsResident())
                sum += e.object->GetSize();
        }
        return sum;
    }
    std::vector<TagObject*> objects;
};

TEST_F(CacheTest, NewObjectState)
{
    TagObject* o = make(10);
    EXPECT_EQ(o->RetainCount(), 0);
    EXPECT_EQ(o->HolderCount(), 1);
    EXPECT_FALSE(o->IsResident());
    EXPECT_FALSE(o->IsPurgeable());
    EXPECT_EQ(o->GetSize(), 0u);
    EXPECT_EQ(o->RestoreCount(), 0);
    EXPECT_EQ(o->RestoreSeconds(), 0.0);
    EXPECT_STREQ(o->ClassName(), "CacheObject");
    EXPECT_EQ(o->freeFunc, &CacheObject::FreeCacheObject);
    const int id = o->GetCacheID();
    ASSERT_GE(id, 0);
    EXPECT_EQ(CacheObject::tab.Entry(id).refCount, 1);
    EXPECT_EQ(CacheObject::tab.Entry(id).object, o);
}

TEST_F(CacheTest, GetAndReleaseTrackUsesAndLoadedThenRestored)
{
    TagObject* o = make(4096);
    const long before = CacheObject::nuses;
    unsigned long size = 0;
    void* m = o->GetCacheObject(&size);
    EXPECT_EQ(m, token);
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(o->InUse(), 1);
    EXPECT_EQ(o->LastUse(), before);
    EXPECT_EQ(CacheObject::nuses, before + 1);
    EXPECT_TRUE(messages.Has(DMCtrace, "Loaded 4096 byte CacheObject"));
    EXPECT_EQ(o->GetCacheObject(), token);  // resident: no second load
    EXPECT_EQ(o->InUse(), 2);
    o->ReleaseObject(m);
    o->ReleaseObject(m);
    EXPECT_TRUE(o->IsPurgeable());
    // FreeMemory drops the memory, so the next get has to run RestoreMemory again. The trace then
    // says Restored because the object has been loaded before.
    o->FreeMemory();
    messages.Clear();
    EXPECT_EQ(o->GetCacheObject(), token);
    EXPECT_TRUE(messages.Has(DMCtrace, "Restored 4096 byte CacheObject"));
    EXPECT_EQ(o->RestoreCount(), 2);
    o->ReleaseObject(token);
    o->ReleaseObject(token);  // no users: nothing
    EXPECT_EQ(o->InUse(), 0);
}

TEST_F(CacheTest, FailedRestoreGivesNull)
{
    TagObject* o = make(10);
    o->fail = true;
    EXPECT_EQ(o->GetCacheObject(), nullptr);
    EXPECT_EQ(o->InUse(), 0);
    EXPECT_EQ(o->RestoreCount(), 0);
}

TEST_F(CacheTest, ReleasingForeignMemoryIsAnAssertion)
{
    TagObject* o = make(10);
    o->GetCacheObject();
    char other;
    // The captured assertion does not stop the program, and the use is still given up: the count
    // drops to 0 although the pointer was wrong.
    o->ReleaseObject(&other);
    EXPECT_TRUE(messages.Has(DMCassert, "assertion failed ! (m == objCache)"));
    EXPECT_EQ(o->InUse(), 0);
}

bool destroyed;
class Watched : public TagObject {
public:
    Watched() : TagObject(8) {}
    ~Watched() override { destroyed = true; }
};

TEST_F(CacheTest, LastHolderOrLastUserDeletes)
{
    // Holder leaves first: the last user's release deletes.
    destroyed = false;
    Watched* a = new Watched;
    void* m = a->GetCacheObject();
    a->HolderRelease();
    EXPECT_FALSE(destroyed);
    a->ReleaseObject(m);
    EXPECT_TRUE(destroyed);

    // Users leave first: the last holder deletes.
    destroyed = false;
    Watched* b = new Watched;
    b->HolderRetain();
    b->ReleaseObject(b->GetCacheObject());
    b->HolderRelease();
    EXPECT_FALSE(destroyed);
    b->HolderRelease();
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(messages.Size() == 2u);  // the two "Loaded" traces
}

TEST_F(CacheTest, DestroyingAnObjectInUseIsAnAssertion)
{
    TagObject* o = new TagObject(8);
    o->GetCacheObject();
    // One user and two holders at deletion break both conditions of the destructor, which reports
    // each and carries on.
    o->HolderRetain();
    delete o;
    EXPECT_TRUE(messages.Has(DMCassert, "assertion failed ! (RetainCount() <= 0)"));
    EXPECT_TRUE(messages.Has(DMCassert, "assertion failed ! (HolderCount() <= 1)"));
}

TEST_F(CacheTest, CostIsRestoreSecondsPerUseSinceLastUse)
{
    TagObject* o = make(8);
    o->Load(6.0);
    EXPECT_DOUBLE_EQ(o->CostEstimate(), 6.0);  // divisor at least 1
    TagObject* p = make(8);
    p->Load(1.0);
    p->Load(1.0);
    // o's lastUse was one behind, and the two loads of p add two uses: 6.0 / 3 = 2.0. p itself
    // costs 1.0 / 1, so it compares as the cheaper.
    EXPECT_DOUBLE_EQ(o->CostEstimate(), 2.0);  // three uses since
    EXPECT_EQ(CostCmp(p, o), -1);
    EXPECT_EQ(CostCmp(o, p), 1);
    EXPECT_EQ(CostCmp(o, o), 0);
}

TEST_F(CacheTest, EntriesGrowBy64AndReuseTheHighestFree)
{
    const int start = CacheObject::tab.EntryCount();
    std::vector<TagObject*> batch;
    for (int i = 0; i < 70; i++)
        batch.push_back(make(1));
    const int n = CacheObject::tab.EntryCount();
    EXPECT_EQ(n % 64, 0);
    EXPECT_GE(n, start + 64);
    int lo = batch[10]->GetCacheID(), hi = batch[20]->GetCacheID();
    if (lo > hi)
        std::swap(lo, hi);
    objects.erase(std::find(objects.begin(), objects.end(), batch[10]));
    objects.erase(std::find(objects.begin(), objects.end(), batch[20]));
    batch[10]->HolderRelease();
    batch[20]->HolderRelease();
    // The two freed entries need not be the highest free ones, as growth can leave unused entries
    // above them; hence a scan instead of simply expecting hi.
    int highest_free = -1;
    for (int i = 0; i < n; i++)
        if (CacheObject::tab.Entry(i).refCount == 0)
            highest_free = i;
    EXPECT_GE(highest_free, hi);
    EXPECT_EQ(make(1)->GetCacheID(), highest_free);
    EXPECT_EQ(CacheObject::tab.EntryCount(), n);
}

TEST_F(CacheTest, TableLookupByIdAndAddress)
{
    TagObject* o = make(1);
    CacheTab& tab = CacheObject::tab;
    const int id = o->GetCacheID();
    EXPECT_EQ(tab.GetCacheObject(id), o);
    // A lookup adds a reference to the entry, which the caller gives back with ReleaseCacheObject.
    EXPECT_EQ(tab.Entry(id).refCount, 2);
    tab.ReleaseCacheObject(o);
    EXPECT_EQ(tab.Entry(id).refCount, 1);
    EXPECT_EQ(tab.GetCacheObject(static_cast<const void*>(nullptr)), nullptr);
    EXPECT_EQ(tab.GetCacheObject(static_cast<const void*>(token)), nullptr);  // not resident
    o->Load(0);
    EXPECT_EQ(tab.GetCacheObject(static_cast<const void*>(token)), o);
    tab.ReleaseCacheObject(o);
    EXPECT_EQ(tab.GetCacheObject(-1), nullptr);
    EXPECT_TRUE(messages.Has(DMCassert,
                     "assertion failed ! ((id >= 0) & (id < nentries) && entry[id].refCount > 0)"));
    EXPECT_EQ(tab.LockState(), 0);
}

TEST_F(CacheTest, HeldLockIsAReportedFailureNotAWait)
{
    CacheTab& tab = CacheObject::tab;
    ASSERT_TRUE(tab.ObtainReadLock());
    ASSERT_TRUE(tab.ObtainReadLock());  // readers nest
    EXPECT_FALSE(tab.ObtainWriteLock());
    EXPECT_EQ(messages.All().back().cls, DMCparameter);
    TagObject* o = make(16);  // cannot be entered while the table is read
    EXPECT_EQ(o->GetCacheID(), -1);
    EXPECT_EQ(o->GetCacheObject(), token);  // still usable, outside the budget
    o->ReleaseObject(token);
    tab.ReleaseReadLock();
    tab.ReleaseReadLock();
    EXPECT_EQ(tab.LockState(), 0);
    ASSERT_TRUE(tab.ObtainWriteLock());
    // A writer shuts out readers and further writers. A refused attempt must not alter the lock
    // state, or the single release below would not bring it back to 0.
    EXPECT_FALSE(tab.ObtainReadLock());
    EXPECT_FALSE(tab.ObtainWriteLock());
    tab.ReleaseWriteLock();
    EXPECT_EQ(tab.LockState(), 0);
}

// Budget arithmetic: objects in use, purgeable objects with their restore
// seconds, a request, and which objects get purged.
struct Item {
    const char* name;
    double mib;
    double cost;  // negative: in use
};
struct BudgetCase {
    const char* what;
    double budget_mib;
    std::vector<Item> items;
    double need_mib;
    bool purge;
    // The shortage that purging cannot cover: 60 in use plus 50 wanted against a budget of 100
    // leaves 10, whether or not the purge is carried out.
    double result_mib;
    // Names in the order of items, not in the order of purging.
    std::string purged;
};

TEST_F(CacheTest, CheckBudgetTable)
{
    // In the surplus case 100 MiB are resident and 5 wanted, 5 over the budget. The cheapest, a, b
    // and c, come to 6, so 1 can be spared: b stays, and a and c free exactly 5. In the minimum
    // step case the excess is 1, but the step is 100/64 + 1 = 2.5625 MiB, so a, b and c go, and
    // the surplus of 0.4375 is too small to spare one.
    const std::vector<BudgetCase> cases = {
        {"no budget", 0, {{"a", 60, -1}, {"b", 50, 1}}, 500, true, 0, ""},
        {"fits", 100, {{"u", 60, -1}, {"a", 10, 1}, {"b", 10, 2}, {"c", 10, 3}}, 10, true, 0, ""},
        {"one step of budget/64+1MiB: cheapest only", 100,
         {{"u", 60, -1}, {"a", 10, 2}, {"b", 10, 1}, {"c", 10, 3}}, 20, true, 0, "b"},
        {"shortfall purges all", 100,
         {{"u", 60, -1}, {"a", 10, 1}, {"b", 10, 2}, {"c", 10, 3}}, 50, true, 10, "abc"},
        {"shortfall without purge", 100,
         {{"u", 60, -1}, {"a", 10, 1}, {"b", 10, 2}, {"c", 10, 3}}, 50, false, 10, ""},
        {"excess without purge", 100,
         {{"u", 60, -1}, {"a", 10, 1}, {"b", 10, 2}, {"c", 10, 3}}, 20, false, 0, ""},
        {"small purgeable goes whole", 64, {{"u", 62, -1}, {"a", 0.5, 1}, {"b", 0.5, 2}}, 1.5,
         true, 0, "ab"},
        {"surplus spares earlier small objects", 100,
         {{"u", 90, -1}, {"a", 1, 1}, {"b", 1, 2}, {"c", 4, 3}, {"d", 4, 4}}, 5, true, 0, "ac"},
        {"minimum step exceeds the excess", 100,
         {{"u", 95, -1}, {"a", 1, 1}, {"b", 1, 2}, {"c", 1, 3}, {"d", 1, 4}}, 2, true, 0, "abc"},
        {"request alone beyond the budget", 10, {{"a", 1, 1}}, 20, true, 10, "a"},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TagObject*> mine;
        for (const Item& it : c.items) {
            TagObject* o = make((unsigned long)(it.mib * MiB), it.name);
            mine.push_back(o);
        }
        // Every purgeable object gets its cost as restore seconds per use.
        const long now = CacheObject::nuses;
        for (size_t i = 0; i < mine.size(); i++) {
            if (c.items[i].cost < 0) {
                mine[i]->GetCacheObject();
            } else {
                mine[i]->Load(c.items[i].cost);
                // Putting nuses back keeps later loads from counting as uses since this one.
                // Without it, costs 1, 2 and 3 loaded in turn would leave the first with an
                // estimate of 1/3 instead of 1.
                CacheObject::nuses = now;
            }
        }
        EXPECT_EQ(CacheObject::tab.ResidentBytes(), scanned());
        CacheObject::tab.budget = (unsigned long)(c.budget_mib * MiB);
        const unsigned long result =
            CacheObject::tab.CheckBudget((unsigned long)(c.need_mib * MiB), c.purge);
        EXPECT_EQ(result, (unsigned long)(c.result_mib * MiB));
        std::string purged;
        for (TagObject* o : mine)
            if (o->frees)
                purged += o->name;
        EXPECT_EQ(purged, c.purged);
        EXPECT_EQ(CacheObject::tab.ResidentBytes(), scanned());
        EXPECT_EQ(CacheObject::tab.LockState(), 0);
        CacheObject::tab.budget = 0;
        // Each case must start without objects from the one before. The fixture's own functions
        // release them, and the regular TearDown after the test then finds none left.
        TearDown();
        SetUp();
    }
}

TEST_F(CacheTest, PurgeIsTracedAndMakeRoomPurges)
{
    TagObject* a = make(3 * MiB);
    a->Load(1);
    CacheObject::tab.budget = 4 * MiB;
    messages.Clear();
    // 3 MiB resident plus 2 wanted is 1 over the budget of 4. The one object goes whole, and the
    // result 0 means nothing is still short.
    EXPECT_EQ(CacheMakeRoom(2 * MiB), 0u);
    EXPECT_FALSE(a->IsResident());
    EXPECT_TRUE(messages.Has(DMCtrace, "Purged 3145728 byte CacheObject"));
    EXPECT_EQ(CacheObject::tab.ResidentBytes(), 0u);
}

TEST_F(CacheTest, CacheMallocPurgesFirst)
{
    TagObject* a = make(3 * MiB);
    a->Load(1);
    CacheObject::tab.budget = 4 * MiB;
    // Same numbers as in the test above, but here CacheMalloc has to make the room itself; its
    // memory is given back with plain free.
    void* m = CacheMalloc(2 * MiB, __FILE__, __LINE__);
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(a->IsResident());
    std::free(m);
}

TEST_F(CacheTest, ResidentTotalFollowsSizeChangesAndDeletion)
{
    TagObject* a = make(1000);
    a->Load(0);
    EXPECT_EQ(CacheObject::tab.ResidentBytes(), 1000u);
    TagObject* b = make(24);
    b->GetCacheObject();
    EXPECT_EQ(CacheObject::tab.ResidentBytes(), 1024u);
    b->ReleaseObject(token);
    // b was made last, so pop_back takes it off the fixture's list. It is still resident when
    // deleted, so the deletion has to take its 24 bytes off the total.
    objects.pop_back();
    b->HolderRelease();
    EXPECT_EQ(CacheObject::tab.ResidentBytes(), 1000u);
    EXPECT_EQ(scanned(), 1000u);
}

} // namespace

// Small blocks that come and go by the hundred thousand in one change of
// many records (their field arrays, their links), cut from large regions
// advised for huge pages. Where the first write to each fresh 4 KiB page
// costs some microseconds (a virtual machine), a change touching a
// hundred megabytes of new memory paid more for those faults than for
// its work; a region of huge pages faults once every 2 MiB.
//
// 1. A block is freed with the size it was allocated with; it is kept for
//    reuse by blocks of the same size class and never given back to the
//    system, so the pool's regions are as large as the most blocks held
//    at once.
// 2. One lock guards the pool: any thread may allocate or free.
// 3. AddressSanitizer builds take every block from malloc, which sees blocks
//    used after they are freed.
#ifndef BV_HUGEPOOL_H
#define BV_HUGEPOOL_H

#include <cstddef>
#include <cstdlib>
#include <new>

// A block of `bytes`, aligned to 16 bytes; null when out of memory.
void* hugepool_alloc(size_t bytes);
// Gives back a block of hugepool_alloc(bytes); null is ignored.
void hugepool_free(void* p, size_t bytes);
// Bytes of regions the pool has taken from the system so far.
size_t hugepool_reserved();

// Advises huge pages for the whole 2 MiB pages inside [p, p + bytes) of
// memory this process maps; only advice: nothing changes when refused.
void hugepool_advise(void* p, size_t bytes);

// Faults in the whole pages of [p, p + bytes) in one call, writing
// nothing: where huge pages are refused, a trap for each 4 KiB page cost a
// virtual machine some fifteen times more. False where the kernel lacks
// the advice (the writes then fault as usual).
bool hugepool_populate(void* p, size_t bytes);
// Whether memory advised for huge pages gets them: not where transparent
// huge pages are off.
bool hugepool_huge_pages();
// Faults in [p, p + bytes), memory about to be overwritten, the cheaper
// way for the pages it will get: a zero written to every 4 KiB where a
// write faults in 2 MiB; else the whole pages inside populated in one call
// and a zero written to each end (every 4 KiB written where the kernel
// lacks the advice).
void hugepool_fault_in(void* p, size_t bytes);

// An array of `bytes` written whole as soon as it is made (the handles of
// a long record list, an index over one): from a megabyte on it starts on
// a huge page and is advised for huge pages. Freed (and realloc'd) as
// malloc's; null when out of memory.
void* hugepool_array(size_t bytes);

// The allocator of vectors that hold such arrays.
template <class T>
struct HugeArrayAllocator {
    typedef T value_type;
    HugeArrayAllocator() = default;
    template <class U>
    HugeArrayAllocator(const HugeArrayAllocator<U>&) {}
    T* allocate(size_t n)
    {
        void* p = n <= size_t(-1) / sizeof(T) ? hugepool_array(n * sizeof(T)) : nullptr;
        if (p == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }
};

template <class T, class U>
bool operator==(const HugeArrayAllocator<T>&, const HugeArrayAllocator<U>&) { return true; }
template <class T, class U>
bool operator!=(const HugeArrayAllocator<T>&, const HugeArrayAllocator<U>&) { return false; }

#endif

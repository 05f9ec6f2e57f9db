/*
 * Checks the life of reference-counted memory, both as C++ objects and as raw blocks whose data
 * area follows a counted header. A count starts at 1, and the release that brings it to zero hands
 * the object to its free function, which the tests replace to watch or prevent the freeing. Blocks
 * can be released through the data pointer alone, because the header is found from it. Some checks
 * rest on AddressSanitizer, as a leak or a double free fails no assertion.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dmessage.h"
#include "memobject.h"
#include "support/msgcapture.h"

namespace {

class MemObjectTest : public ::testing::Test {
protected:
    bvtest::MessageCapture msgs;
};

int freed_calls;
// Stands in for the default free function. It uses delete, so it may only run on objects made with
// new; the 7 is a value that a release which frees nothing does not return.
int counting_free(MemObject* obj)
{
    ++freed_calls;
    delete obj;
    return 7;
}

TEST_F(MemObjectTest, RetainReleaseCallsFreeFunctionOnceAtZero)
{
    MemObject* obj = new MemObject;
    EXPECT_EQ(obj->RetainCount(), 1);
    EXPECT_EQ(obj->freeFunc, &MemObject::FreeObj);
    obj->freeFunc = counting_free;
    freed_calls = 0;
    EXPECT_EQ(obj->Retain(), 2);
    // The count falls from 2 to 1, yet the result is 0: Release() does not return the remaining
    // count.
    EXPECT_EQ(obj->Release(), 0);
    EXPECT_EQ(freed_calls, 0);
    EXPECT_EQ(obj->Release(), 7);  // the free function's result
    EXPECT_EQ(freed_calls, 1);
}

TEST_F(MemObjectTest, ReleaseWithoutFreeFunctionKeepsObject)
{
    MemObject obj;
    // Must come before the release, since the default function would delete an object that lives
    // on the stack.
    obj.freeFunc = nullptr;
    EXPECT_EQ(obj.Release(), 0);
    EXPECT_EQ(obj.RetainCount(), 0);
}

TEST_F(MemObjectTest, DefaultFreeFunctionDeletes)
{
    MemObject* obj = new MemObject;
    EXPECT_EQ(obj->Release(), 0);  // ASan reports a leak if it did not delete
}

TEST_F(MemObjectTest, PlainBlockHasSixteenByteHeader)
{
    MemObject* obj = MobjAlloc(100);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->RetainCount(), 1);
    EXPECT_EQ(obj->freeFunc, &SysFree);
    char* data = static_cast<char*>(MobjData(obj));
    EXPECT_EQ(data - reinterpret_cast<char*>(obj), 16);
    EXPECT_EQ(MobjFromData(data), obj);
    for (int i = 0; i < 100; i++)
        data[i] = (char)i;  // the whole data area is ours
    obj->Retain();
    MOMrelease(data);
    EXPECT_EQ(obj->RetainCount(), 1);
    MOMrelease(data);  // frees: ASan checks
    EXPECT_TRUE(msgs.All().empty());
}

TEST_F(MemObjectTest, DataAreaVariants)
{
    void* a = MobjMemAlloc(8);
    // A request for zero bytes still gives a real block that has to be released.
    void* b = MobjMemAllocReport(0, __FILE__, __LINE__);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(MobjFromData(a)->RetainCount(), 1);
    MOMrelease(a);
    MOMrelease(b);
    MOMrelease(nullptr);
    EXPECT_TRUE(msgs.All().empty());
}

TEST_F(MemObjectTest, NegativeCountIsReportedAndNothingFreed)
{
    MemObject* obj = MobjAlloc(4);
    ASSERT_NE(obj, nullptr);
    obj->freeFunc = counting_free;
    // Starting from 0, the release takes the count to -1, past the point where the free function
    // is called. The block is therefore still there and is freed by hand at the end.
    obj->retainCount = 0;
    freed_calls = 0;
    MOMrelease(MobjData(obj));
    ASSERT_EQ(msgs.Size(), 1u);
    EXPECT_EQ(msgs.All()[0].cls, DMCparameter);
    EXPECT_EQ(msgs.All()[0].text, "Negative reference count (-1)");
    EXPECT_EQ(freed_calls, 0);
    SysFree(obj);
}

TEST_F(MemObjectTest, ImpossibleSizeFailsWithMemoryMessage)
{
    // With the 16-byte header added, SIZE_MAX would wrap round to 15 and SIZE_MAX - 3 to 12, so an
    // unchecked sum would yield a tiny block instead of null.
    EXPECT_EQ(MobjAlloc(SIZE_MAX), nullptr);
    EXPECT_TRUE(msgs.All().empty());
    EXPECT_EQ(MobjAllocReport(SIZE_MAX - 3, "caller.cpp", 12), nullptr);
    EXPECT_EQ(MobjMemAllocReport(SIZE_MAX, "caller.cpp", 13), nullptr);
    ASSERT_EQ(msgs.Size(), 2u);
    EXPECT_EQ(msgs.All()[0].cls, DMCmemory);
    EXPECT_EQ(msgs.All()[0].text,
              "malloc() failed on " + std::to_string((unsigned long)(SIZE_MAX - 3)) +
                  " byte request");
    // File and line are kept per message class and hold the latest failure, hence 13 and not 12.
    EXPECT_STREQ(dmessage_file[DMCmemory], "caller.cpp");
    EXPECT_EQ(dmessage_line[DMCmemory], 13);
}

} // namespace

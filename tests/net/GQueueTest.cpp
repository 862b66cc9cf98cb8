/*
 * Tests GQueue, a ring buffer that either grows or keeps a fixed capacity. The default queue grows
 * by half as soon as an element would take its last free slot, while a fixed one uses every slot
 * and then refuses. Taking from an empty queue gives a default value instead of failing.
 */
#include "net/GQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>

using OrrinFramework::GQueue;

TEST(GQueue, DefaultQueueGrowsBeforeItFillsAndKeepsWrappedOrder)
{
    GQueue<int> queue;
    ASSERT_EQ(queue.max(), 128);
    // Move the head forward so that the elements wrap around the array end.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(queue.enqueue(-1));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(queue.dequeue(), -1);
    // The head stands at slot 100 of 128, so 28 elements fit before the end of the array and the
    // other 99 wrap to its start.
    for (int i = 0; i < 127; ++i)
        ASSERT_TRUE(queue.enqueue(i));
    EXPECT_EQ(queue.max(), 128);
    EXPECT_EQ(queue.size(), 127);

    // One slot is still free, yet this element triggers growth to 128 + 64. The wrapped part must
    // be put back in order when the elements move.
    ASSERT_TRUE(queue.enqueue(127));
    EXPECT_EQ(queue.max(), 192);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(queue.dequeue(), i);
    EXPECT_EQ(queue.size(), 0);

    // Growth continues by half: 192 -> 288, again one slot before full.
    for (int i = 0; i < 191; ++i)
        queue.enqueue(i);
    EXPECT_EQ(queue.max(), 192);
    queue.enqueue(191);
    EXPECT_EQ(queue.max(), 288);
    for (int i = 0; i < 192; ++i)
        ASSERT_EQ(queue.dequeue(), i);
}

TEST(GQueue, FixedQueueRefusesWhenFullAndEmptyQueueGivesDefault)
{
    GQueue<int> queue(2);
    EXPECT_TRUE(queue.enqueue(1));
    EXPECT_TRUE(queue.enqueue(2));
    EXPECT_FALSE(queue.enqueue(3));
    EXPECT_EQ(queue.size(), 2);
    EXPECT_EQ(queue.max(), 2);
    EXPECT_EQ(queue.peek(), 1);
    EXPECT_EQ(queue.dequeue(), 1);
    EXPECT_EQ(queue.dequeue(), 2);
    EXPECT_EQ(queue.dequeue(), 0);
    EXPECT_EQ(queue.peek(), 0);
    // Head and tail met; the queue keeps working across the wrap.
    EXPECT_TRUE(queue.enqueue(4));
    EXPECT_TRUE(queue.enqueue(5));
    EXPECT_EQ(queue.dequeue(), 4);
    EXPECT_EQ(queue.dequeue(), 5);
}

TEST(GQueue, SlotsDropWhatTheyHeldOnDequeueAndClear)
{
    auto a = std::make_shared<int>(1);
    auto b = std::make_shared<int>(2);
    GQueue<std::shared_ptr<int>> queue(4);
    queue.enqueue(a);
    queue.enqueue(b);
    EXPECT_EQ(a.use_count(), 2);
    queue.dequeue();
    // Dequeue has to reset the slot as well as advance the head, or the queue would keep the
    // object alive.
    EXPECT_EQ(a.use_count(), 1);
    queue.clear();
    EXPECT_EQ(queue.size(), 0);
    EXPECT_EQ(b.use_count(), 1);
    EXPECT_EQ(queue.dequeue(), nullptr);
}

TEST(GQueue, HugeLenBoundsCapacity)
{
    EXPECT_EQ(GQueue<int>::hugeLen(192), 192);
    EXPECT_EQ(GQueue<int>::hugeLen(2147483639), 2147483639);
    // The limit lies 8 below the largest int32_t; larger requests are cut to it.
    EXPECT_EQ(GQueue<int>::hugeLen(2147483640), 2147483639);
    EXPECT_EQ(GQueue<int>::hugeLen(2147483647), 2147483639);
    EXPECT_THROW(GQueue<int>::hugeLen(-1), std::bad_alloc);
}

TEST(GQueue, GrowingQueuesOfCapacityZeroAndOneStillKeepEveryElement)
{
    // Half of 0 and half of 1 are both 0 in integer division, so growing by half alone would never
    // add a slot here.
    for (int capacity : {0, 1}) {
        GQueue<int> queue(capacity, true);
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(queue.enqueue(i)) << capacity;
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(queue.dequeue(), i) << capacity;
    }
    GQueue<int> fixed(0);
    EXPECT_FALSE(fixed.enqueue(1));
    EXPECT_EQ(fixed.dequeue(), 0);
}

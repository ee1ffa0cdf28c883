/*
 * Checks the parts that hand data and control between threads: a bounded queue, a pool of blocks,
 * a byte ring, a serializer and a scope guard. The tests run the containers full and empty, follow
 * ownership through reference counts and block addresses, and let one thread wait before another
 * releases it.
 */
#include "support/Bytes.h"
#include "support/Wait.h"

#include <vyr/foundation/sched/BufferPool.h>
#include <vyr/foundation/sched/MpFifo.h>
#include <vyr/foundation/sched/ScopeExit.h>
#include <vyr/foundation/sched/Serializer.h>
#include <vyr/foundation/sched/SpscBoundedQueue.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <string>

#include <unistd.h>

namespace Vyr::Test {
namespace {

TEST(SpscBoundedQueue, RefusesWhenFullAndKeepsNothingItGaveOut)
{
    auto const shared = std::make_shared<int>();
    {
        SpscBoundedQueue<std::shared_ptr<int>> queue(3);
        EXPECT_FALSE(queue.TryPop());
        while (queue.TryPush(shared)) {
        }
        EXPECT_EQ(queue.GetFillLevel(), 4u);

        auto refused = shared;
        // A refused push must leave its argument intact even though it was passed as movable:
        // shared, refused and four slots make 6 owners. The pop then has to clear its slot, which
        // leaves 5.
        EXPECT_FALSE(queue.TryPush(std::move(refused)));
        EXPECT_EQ(shared.use_count(), 6);
        queue.TryPop();
        EXPECT_EQ(shared.use_count(), 5);
    }
    EXPECT_EQ(shared.use_count(), 1);
}

TEST(SpscBoundedQueue, KeepsOrderBetweenThreads)
{
    constexpr int COUNT = 20'000;
    SpscBoundedQueue<int> queue(256);
    std::jthread const producer([&] {
        for (int i = 0; i < COUNT; ++i)
            while (!queue.TryPush(i))
                std::this_thread::yield();
    });
    int misplaced = 0;
    for (int next = 0; next < COUNT;) {
        // next grows only with a popped value, so a lost, doubled or swapped one shows as a
        // mismatch.
        if (auto const value = queue.TryPop())
            misplaced += *value != next++;
        else
            std::this_thread::yield();
    }
    EXPECT_EQ(misplaced, 0);
}

/// Whether the thread sleeps in the kernel, as it does in a wait that no one has ended.
bool IsAsleep(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string const text{std::istreambuf_iterator<char>(stat), {}};
    // The thread name stands in parentheses and may contain one itself, so the last one marks its
    // end; the state letter follows.
    size_t const end = text.rfind(')');
    return end != std::string::npos && text.compare(end, 3, ") S") == 0;
}

TEST(BufferPool, ABlockReturnsWithItsLastSlice)
{
    BufferPool pool(2, 204);
    ByteSlice const first = pool.GetBuffer();
    ByteSlice piece = pool.GetBuffer().Sub(100);
    EXPECT_EQ(first.size(), 204u);
    // piece starts 100 bytes into its block. Two separate blocks of 204 bytes start at least 204
    // bytes apart, in either order.
    EXPECT_GE(std::abs(piece.data() - 100 - first.data()), 204);
    EXPECT_EQ(pool.GetFreeCount(), 0u);
    EXPECT_TRUE(pool.TryGetBuffer().empty());

    std::atomic<pid_t> waiter = 0;
    std::atomic<unsigned char const*> third = nullptr;
    Qen::CThread thread(
        [&] {
            waiter = gettid();
            third = pool.GetBuffer().data();
            return false;
        },
        "Waiter");
    thread.Run();
    // Only a release while the other thread waits needs the wake-up.
    ASSERT_TRUE(WaitFor([&] { return waiter != 0 && IsAsleep(waiter); }));
    unsigned char const* const block = piece.data() - 100;
    piece.Reset();
    // A woken thread is runnable before the wake-up returns, so the state read after it tells at once.
    bool const woken = !IsAsleep(waiter) || third != nullptr;
    EXPECT_TRUE(woken) << "The returned block woke no one";
    if (!woken)
        thread.Cancel();
    ASSERT_TRUE(WaitFor([&] { return third != nullptr; }));
    // third is set before the temporary slice in the thread goes away, so the thread has to end
    // before the free count can be relied on.
    thread.Cancel();
    EXPECT_EQ(third, block);
    EXPECT_EQ(pool.GetFreeCount(), 1u);
    EXPECT_EQ(pool.TryGetBuffer().data(), block);
}

TEST(BufferPool, CancellingAThreadEndsItsWait)
{
    EXPECT_TRUE(BufferPool(0, 16).GetBuffer().empty());
    EXPECT_TRUE(BufferPool(2, 0).GetBuffer().empty());

    BufferPool pool(1, 16);
    ByteSlice const held = pool.GetBuffer();
    std::atomic<bool> asking = false;
    size_t received = 1;
    Qen::CThread thread(
        [&] {
            asking = true;
            received = pool.GetBuffer().size();
            return false;
        },
        "Starved");
    thread.Run();
    ASSERT_TRUE(WaitFor([&] { return asking.load(); }));
    thread.Cancel();
    EXPECT_EQ(received, 0u);
}

TEST(BufferPool, DestructionWaitsForBlocksInUse)
{
    for (int round = 0; round < 100; ++round) {
        auto pool = std::make_unique<BufferPool>(2, 16);
        std::atomic<bool> used = false;
        std::jthread const user([&used, block = pool->GetBuffer()]() mutable {
            block[0] = 1;
            used = true;
            block.Reset();
        });
        // Has to block until the thread gives its block back. The thread sets used before that, so
        // an early return can show as false.
        pool.reset();
        ASSERT_TRUE(used);
    }
}

TEST(MpFifo, TakesWhatFitsAndWraps)
{
    Bytes const input = RandomBytes(1500);
    Bytes output(1124);
    MpFifo fifo(1000);
    EXPECT_EQ(fifo.Put(input.data(), 1500), 1024u);
    EXPECT_EQ(fifo.Get(output.data(), 100), 100u);
    EXPECT_EQ(fifo.Space(), 100u);
    // Only the 100 bytes just freed are available, so the write wraps around the end of the
    // 1024-byte ring.
    EXPECT_EQ(fifo.Put(&input[1024], 476), 100u);
    EXPECT_EQ(fifo.Get(&output[100], 2000), 1024u);
    EXPECT_TRUE(std::equal(output.begin(), output.end(), input.begin()));

    EXPECT_EQ(fifo.Put(input.data(), 1000), 1000u);
    // Leaves one byte behind, so that Reset has something to discard.
    EXPECT_EQ(fifo.Get(output.data(), 999), 999u);
    EXPECT_TRUE(std::equal(output.begin(), output.begin() + 999, input.begin()));
    fifo.Reset();
    EXPECT_TRUE(fifo.Empty());

    EXPECT_EQ(MpFifo(0).Put(input.data(), 1), 0u);
}

TEST(Serializer, HandsOverOncePerReset)
{
    Serializer serializer;
    // Reset has to cancel this early notification, or Wait below could return before handedOver is
    // set.
    serializer.Notify();
    serializer.Reset();

    bool handedOver = false;
    auto waiter = std::async(std::launch::async, [&] { return serializer.Wait() && handedOver; });
    EXPECT_TRUE(WaitFor([&] { return !serializer.Continue(); }));
    handedOver = true;
    serializer.Notify();
    EXPECT_TRUE(waiter.get());
    EXPECT_FALSE(serializer.Continue());
    serializer.Reset();
    EXPECT_TRUE(serializer.Continue());
}

TEST(ScopeExit, CallsOnceAtTheEnd)
{
    int calls = 0;
    {
        // The guard needs a name: an unnamed temporary would fire at the end of this statement.
        ScopeExit const guard([&] { ++calls; });
        EXPECT_EQ(calls, 0);
    }
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace Vyr::Test

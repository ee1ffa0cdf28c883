/*
 * Checks two schedulers and a thread pool that are shared by the whole process. The fixture posts
 * numbered events to the precise scheduler and can hold its thread, so that posts pile up and the
 * scheduler alone decides their order. Cases that involve process exit run in a child process,
 * where a hang or an abort counts as failure.
 */
#include "support/Collector.h"
#include "support/FakeClock.h"

#include <vyr/foundation/sched/PreciseScheduler.h>
#include <vyr/foundation/sched/SharedScheduler.h>
#include <vyr/foundation/sched/SharedThreadPool.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>
#include <numeric>
#include <pthread.h>
#include <unistd.h>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;

std::string ThreadName()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

class PreciseScheduling : public testing::Test {
protected:
    /// Posts an event that records its number.
    void Post(int number, uint64_t time)
    {
        // The callback uses the fixture, so a test has to await its events before it ends. Tiny
        // times such as 1 lie far in the past, which makes an event due at once.
        PreciseScheduler::GetInstance().ScheduleEvent([this, number](uint64_t&) { m_Ran.Put(number); }, time);
    }

    /// Keeps the scheduler's thread busy while `post` runs.
    void WhileHeld(std::function<void()> const& post)
    {
        // Shared ownership lets the callback outlive this function: the first promise tells that
        // the thread has arrived, the second lets it go on.
        auto const steps = std::make_shared<std::pair<std::promise<void>, std::promise<void>>>();
        auto held = steps->first.get_future();
        PreciseScheduler::GetInstance().ScheduleEvent(
            [steps, released = steps->second.get_future().share()](uint64_t&) {
                steps->first.set_value();
                released.wait();
            },
            1);
        held.wait();
        post();
        steps->second.set_value();
    }

    Collector<int> m_Ran;
};

TEST_F(PreciseScheduling, RunsEachEventWhenDueAndTellsItsLateness)
{
    FakeClock clock;
    Collector<std::string> calls;
    auto const record = [&](uint64_t& lateness) { calls.Put(ThreadName() + " " + std::to_string(lateness)); };
    uint64_t const now = Qen::Time::GetTicks1M();

    PreciseScheduler::SetThreadCount(0);
    auto& scheduler = PreciseScheduler::GetInstance();
    // Time 0 is dropped. The others run in the order posted, not by time: at now + 305 the event
    // for now + 300 is 5 late, and only then comes the one for now + 100, 205 late.
    for (uint64_t const time : {uint64_t{0}, now - 40, now + 300, now + 100})
        scheduler.ScheduleEvent(record, time);
    EXPECT_TRUE(calls.WaitForCount(1));
    clock.AdvanceMicroseconds(305);
    ASSERT_TRUE(calls.WaitForCount(3));
    EXPECT_THAT(calls.Items(), ElementsAre("PreciseSched 40", "PreciseSched 5", "PreciseSched 205"));
}

TEST_F(PreciseScheduling, MergesThreadsByTimeThenSequenceThenRegistration)
{
    std::vector<std::jthread> threads;
    auto const postFromNewThread = [&](std::vector<std::pair<int, uint64_t>> const& events) {
        auto const posted = std::make_shared<std::latch>(1);
        threads.emplace_back([this, events, posted] {
            for (auto const& [number, time] : events)
                Post(number, time);
            posted->count_down();
        });
        // Makes the first thread register before the second one starts.
        posted->wait();
    };
    WhileHeld([&] {
        // At time 20 the first thread has 2 and 4, the second 3 and 5. The sequence puts the first
        // event of each thread before the second of either, and registration breaks the remaining
        // ties, giving 2, 3, 4, 5.
        postFromNewThread({{2, 20}, {4, 20}, {7, 40}});
        postFromNewThread({{1, 10}, {3, 20}, {5, 20}, {6, 30}});
    });
    threads.clear(); // a thread ends only after its events have run
    EXPECT_THAT(m_Ran.Items(), ElementsAre(1, 2, 3, 4, 5, 6, 7));
}

TEST_F(PreciseScheduling, BurstsOfManyRingsKeepTheirOrder)
{
    std::vector<int> numbers(15'000);
    std::iota(numbers.begin(), numbers.end(), 0);
    auto const postAll = [&] {
        // Times rise from 1 to 7 and fall back again, yet events of one thread keep the order of
        // posting.
        for (int const number : numbers)
            Post(number, 1 + number % 7);
    };

    WhileHeld(postAll);
    ASSERT_TRUE(m_Ran.WaitForCount(numbers.size()));
    EXPECT_EQ(m_Ran.Take(), numbers);

    postAll(); // into recycled rings, while they are being emptied
    ASSERT_TRUE(m_Ran.WaitForCount(numbers.size()));
    EXPECT_EQ(m_Ran.Take(), numbers);
}

TEST_F(PreciseScheduling, SleepsForDistantEventsWhenAskedTo)
{
    auto& scheduler = PreciseScheduler::GetInstance();
    EXPECT_FALSE(scheduler.SetWaitBehavior(0, 1'000'000));
    EXPECT_TRUE(scheduler.SetWaitBehavior(0, 1000));

    uint64_t const due = Qen::Time::GetTicks1M() + 5000;
    scheduler.ScheduleEvent([&](uint64_t&) { Post(Qen::Time::GetTicks1M() >= due ? 1 : -1, 1); }, due);
    ASSERT_TRUE(m_Ran.WaitForCount(1)) << "a callback may post";
    EXPECT_EQ(m_Ran[0], 1);
    scheduler.SetWaitBehavior(UINT32_MAX, 1000);
}

TEST_F(PreciseScheduling, RunsOnTheProcessorItIsPinnedTo)
{
    int const cpu = sched_getcpu();
    PreciseScheduler::SetCpuAffinity(cpu, 1);
    PreciseScheduler::GetInstance().ScheduleEvent(
        [&](uint64_t&) {
            cpu_set_t allowed;
            sched_getaffinity(0, sizeof allowed, &allowed);
            m_Ran.Put(CPU_COUNT(&allowed) == 1 ? sched_getcpu() : -1);
        },
        1);
    ASSERT_TRUE(m_Ran.WaitForCount(1));
    EXPECT_EQ(m_Ran[0], cpu);
}

/// Runs `scenario`, which ends in exit(0), in a process of its own.
void ExpectCleanExit(void (*scenario)())
{
    // This style starts the test program anew for the child, since a plain fork would not carry
    // over threads that are already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT((alarm(60), scenario()), testing::ExitedWithCode(0), "");
}

// The event is due at the end of time and aborts the process if run, so exit must neither wait for
// it nor run it.
void PostForNeverAndExit()
{
    PreciseScheduler::GetInstance().ScheduleEvent([](uint64_t&) { std::abort(); }, UINT64_MAX);
    std::exit(0);
}

TEST(PreciseSchedulerDeathTest, ExitOnAnyThreadDropsPendingEvents)
{
    ExpectCleanExit(PostForNeverAndExit);
    ExpectCleanExit([] { std::thread(PostForNeverAndExit).join(); });
}

void PostAndAwait()
{
    auto const ran = std::make_shared<std::atomic<bool>>();
    PreciseScheduler::GetInstance().ScheduleEvent([ran](uint64_t&) { *ran = true; }, 1);
    if (!WaitFor([&] { return ran->load(); }))
        std::abort();
}

TEST(PreciseSchedulerDeathTest, DestructorsOfStaticObjectsMayStillPost)
{
    ExpectCleanExit([] {
        PostAndAwait();
        // Handlers run during exit, last registered first, so the scheduler's thread has to keep
        // working while exit is under way.
        std::atexit(PostAndAwait);
        std::atexit(PostAndAwait);
        std::exit(0);
    });
}

TEST(SharedScheduler, RepeatsOnItsThreadUntilCancelled)
{
    FakeClock clock;
    Collector<std::string> calls;
    auto& scheduler = SharedScheduler::Instance();
    auto const event = scheduler.ScheduleEvent([&] { calls.Put(ThreadName()); }, 2000, true);
    for (size_t period = 1; period <= 2; ++period) {
        clock.Advance(2000);
        EXPECT_TRUE(calls.WaitForCount(period));
    }

    scheduler.CancelEvent(event);
    // The cancelled event would come due twice within these 5000 ms, so its absence from the list
    // proves the cancel.
    auto const last = scheduler.ScheduleEvent([&] { calls.Put("last"); }, 5000, false);
    clock.Advance(5000);
    EXPECT_TRUE(calls.WaitForCount(3));
    scheduler.CancelEventAndWait(last);
    EXPECT_THAT(calls.Items(), ElementsAre("VYR-SharedSched", "VYR-SharedSched", "last"));
}

TEST(SharedScheduler, TheWaitingCancelOutlastsARunningCallback)
{
    std::atomic<bool> begun = false;
    bool ended = false;
    auto const event = SharedScheduler::Instance().ScheduleEvent(
        [&] {
            begun = true;
            // Gives the cancel time to arrive while the callback is still running. ended is a
            // plain bool, so it may be read only after the callback has finished.
            Qen::CThread::Sleep(20);
            ended = true;
        },
        0, false);
    EXPECT_TRUE(WaitFor([&] { return begun.load(); }));
    SharedScheduler::Instance().CancelEventAndWait(event);
    EXPECT_TRUE(ended);
}

TEST(SharedThreadPool, EveryWorkerRunsAtOnceAndSurvivesAThrowingJob)
{
    // The exception has to travel through the future; a worker lost to it would be missing from
    // the count below.
    EXPECT_THROW(SharedThreadPool::SubmitJob([] { throw 42; }).get(), int);

    size_t const workers = std::thread::hardware_concurrency();
    Collector<std::string> begun;
    std::vector<std::future<void>> jobs;
    for (size_t i = 0; i < workers; ++i)
        jobs.push_back(SharedThreadPool::SubmitJob([&] {
            begun.Put(ThreadName());
            // No job can finish until all have begun, which takes as many threads as there are
            // jobs.
            EXPECT_TRUE(begun.WaitForCount(workers));
        }));
    for (auto& job : jobs)
        job.get();
    EXPECT_THAT(begun.Items(), testing::Each("VYR-ShrdThrdPl"));
}

TEST(SharedThreadPoolDeathTest, ExitReleasesAJobThatAwaitsAnother)
{
    ExpectCleanExit([] {
        static std::atomic<bool> begun = false;
        SharedThreadPool::SubmitJob([] {
            begun = true;
            for (;;)
                SharedThreadPool::SubmitJob([] {}).get(); // throws once the pool has stopped
        });
        // Exit starts only after the job has begun, so the pool has to stop while a worker is
        // caught in the loop.
        std::exit(WaitFor([] { return begun.load(); }) ? 0 : 1);
    });
}

} // namespace
} // namespace Vyr::Test

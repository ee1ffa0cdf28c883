/*
 * Tests threads, queues, clocks and schedules where their operations race or a wait has to be cut
 * short. Semaphores bring a thread's body to a known point before the test acts on it, and limits
 * of 30'000 turn a lost wake-up into a failure where a plain wait would hang. Two tests replace
 * the clock, so that long times pass without waiting.
 */
#include <qen/Datagram.h>
#include <qen/MessageQueue.h>
#include <qen/Schedule.h>
#include <qen/Semaphore.h>

#include "support/FakeClock.h"

#include <gmock/gmock.h>

#include <sched.h>
#include <sys/resource.h>

namespace Qen {
namespace {

using testing::ElementsAre;
using Vyr::Test::FakeClock;

TEST(Thread, RunIsNeverLostToABodyThatIsJustEnding)
{
    CSemaphore called;
    CThread thread(
        [&] {
            called.Signal();
            return false;
        },
        "Once");
    EXPECT_FALSE(called.TryWait());
    for (int round = 0; round < 500; ++round) {
        // The body signals before it returns, so this can meet the previous call on its way out
        // and must still lead to a new one.
        thread.Run();
        ASSERT_TRUE(called.Wait(30'000)) << round;
        if (round % 100 == 0)
            thread.Cancel();
    }
}

TEST(Thread, ABodyMayCancelAndRestartItself)
{
    CSemaphore restarted;
    int calls = 0;
    CThread thread(
        [&] {
            // The cancel of the previous round must not carry over into the new run.
            EXPECT_FALSE(CThread::IsCancelled());
            if (++calls == 10) {
                restarted.Signal();
                CThread::Sleep(WAIT_FOREVER); // the Run below then loses to the test's Cancel
            }
            // From inside the body Cancel cannot wait for the body's end, and the Run after it
            // must win.
            thread.Cancel();
            thread.Run();
            return true;
        },
        "Restarted");
    thread.Run();
    EXPECT_TRUE(restarted.Wait(30'000));
    thread.Cancel();
    EXPECT_EQ(calls, 10);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(Thread, NeverRunsTwoBodiesHoweverItsOperationsRace)
{
    int calls = 0; // not atomic: the thread sanitizer sees any overlap
    std::atomic<bool> inBody = false;
    CThread thread(
        [&] {
            EXPECT_FALSE(inBody.exchange(true));
            // Periods of 3, 2 and 5 mix the cases: call 6 cancels and restarts, call 10 restarts
            // and then returns false.
            if (++calls % 3 == 0)
                thread.Cancel();
            if (calls % 2 == 0)
                thread.Run();
            inBody = false;
            return calls % 5 != 0;
        },
        "Raced");
    auto const alternate = [&](void (CThread::*stop)()) {
        for (int round = 0; round < 200; ++round) {
            thread.Run();
            CThread::Yield();
            (thread.*stop)();
        }
    };
    {
        std::jthread const first(alternate, &CThread::Cancel), second(alternate, &CThread::Cancel);
        alternate(&CThread::PauseAndWait);
    }
    thread.Cancel();
    EXPECT_FALSE(thread.IsRunning() || inBody);
}

TEST(Thread, CancelWakesASocketWaitWhenNoDescriptorIsLeft)
{
    CDatagramReceive socket(CIpAddress("127.0.0.1"), 0);
    WaitReadable(socket.GetDescriptor(), NO_WAIT); // UBSan needs a pipe when it first meets a type
    CSemaphore entered;
    CThread thread(
        [&] {
            rlimit usual{};
            getrlimit(RLIMIT_NOFILE, &usual);
            // With 0 and 1 in use nothing new can be opened, while open descriptors stay usable.
            // Only the soft limit is lowered, so it can be raised again.
            rlimit const exhausted{2, usual.rlim_max};
            setrlimit(RLIMIT_NOFILE, &exhausted);
            WaitReadable(socket.GetDescriptor(), NO_WAIT);
            setrlimit(RLIMIT_NOFILE, &usual);

            entered.Signal();
            EXPECT_EQ(WaitReadable(socket.GetDescriptor(), WAIT_FOREVER), WaitResult_e::Cancelled);
            return false;
        },
        "Exhausted");
    thread.Run();
    entered.Wait();
    thread.Cancel();
}

TEST(Thread, CancelWakesEveryKindOfWait)
{
    CSemaphore semaphore;
    // A capacity of 0 makes Put wait at once.
    CMessageQueue<int> empty(1), full(0);
    CSchedule schedule;
    CDatagramReceive socket(CIpAddress("127.0.0.1"), 0);
    std::array<unsigned char, 1> buffer;
    CFunctor<void()> const waits[] = {
        [&] { EXPECT_FALSE(semaphore.Wait()); },     [&] { EXPECT_FALSE(empty.Get()); },
        [&] { EXPECT_FALSE(full.Put(1)); },          [&] { schedule.ProcessSchedule(); },
        [&] { EXPECT_EQ(socket.Read(buffer), 0U); }, [&] { EXPECT_FALSE(CThread::Sleep(3'600'000)); },
    };
    for (auto const& wait : waits) {
        CSemaphore entered;
        CThread thread(
            [&] {
                entered.Signal();
                wait();
                return true;
            },
            "Waiter");
        thread.Run();
        entered.Wait();
        // May come before the wait has begun or during it. Both must end it, and though the body
        // returns true it must not be called again.
        thread.Cancel();
        EXPECT_FALSE(entered.TryWait());
    }
}

TEST(Thread, OnlyTheWaitingPauseAwaitsTheBody)
{
    CSemaphore entered, release;
    int finished = 0;
    CThread thread(
        [&] {
            entered.Signal();
            release.Wait();
            return ++finished > 0;
        },
        "Paused");
    thread.Run();
    entered.Wait();
    // Must return while the body still waits for release, as the signal that lets it go comes only
    // after this line.
    thread.Pause();
    release.Signal();
    thread.PauseAndWait();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(Thread, RunsWithARefusedPriorityAndMayDestroyItself)
{
    CSemaphore done;
    char name[32] = {};
    std::unique_ptr<CThread> thread;
    CSemaphore started;
    thread = std::make_unique<CThread>(
        [&] {
            // Holds the body back until the test has made its last call on the thread object,
            // which the body then destroys.
            started.Wait();
            pthread_getname_np(pthread_self(), name, sizeof name);
            // The captures are still used after this, so the running callable must survive the
            // thread object.
            thread.reset();
            done.Signal();
            return true;
        },
        "VYR-SendSubtitlePesData", 1000, SCHED_FIFO);
    thread->SetAffinity(1000);
    thread->Run();
    started.Signal();
    done.Wait();
    EXPECT_STREQ(name, "VYR-SendSubtitl");
}

TEST(MessageQueue, KeepsEachProducersOrderAndReleasesWhatIsTaken)
{
    constexpr int COUNT = 2000;
    auto const token = std::make_shared<int>();
    CMessageQueue<std::tuple<int, int, std::shared_ptr<int>>> queue(3);
    auto const produce = [&](int producer) {
        for (int serial = 0; serial < COUNT; ++serial)
            queue.Put({producer, serial, token});
    };
    {
        std::jthread const first(produce, 0), second(produce, 1);
        int next[2] = {};
        for (int taken = 0; taken < 2 * COUNT; ++taken) {
            auto const [producer, serial, held] = queue.Get().value();
            EXPECT_EQ(serial, next[producer]++);
        }
    }
    // A slot that kept its element after Get would hold the count above 1.
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_FALSE(queue.Get(NO_WAIT));
}

TEST(Time, SleepsAndTimeOutsFollowAReplacedClock)
{
    FakeClock const clock(FakeClock::Mode_e::JumpOnWait);
    uint64_t const start = Time::GetUptime();
    EXPECT_TRUE(CThread::Sleep(3'600'000));
    EXPECT_FALSE(CSemaphore().Wait(60'000));
    EXPECT_EQ(Time::GetUptime() - start, 3'660'000U);
    // Two readings agree because the replaced clock stands still between them.
    EXPECT_EQ(Time::GetTicks27M() / 27, Time::GetTicks1M());
}

TEST(Schedule, RunsByTimeThenPostingAndSkipsMissedPeriods)
{
    FakeClock clock;
    CSchedule schedule;
    std::string order;
    auto const note = [&](char name) { return [&order, name] { order += name; }; };
    schedule.AddEvent(note('r'), 10, true);
    schedule.AddEvent(note('a'), 10);
    schedule.AddEvent([&] { schedule.AddEvent(note('n')); });
    schedule.AddEvent(note('x'), 5).Cancel();

    std::vector<std::string> passes;
    // The clock reads 0, 9, 10, 19, 20 and 120. What an event posts during a pass waits for the
    // next one, hence n at 9; at 10 r goes first, as it was posted first; the jump to 120 gives
    // one r for ten periods.
    for (int const step : {0, 9, 1, 9, 1, 100}) {
        clock.Advance(step);
        schedule.ProcessDueEvents();
        passes.push_back(std::exchange(order, {}));
    }
    EXPECT_THAT(passes, ElementsAre("", "n", "ra", "", "r", "r"));
}

TEST(Schedule, AnEventThatEndsReleasesItsCallback)
{
    CSchedule schedule;
    auto const token = std::make_shared<int>();
    auto const once = schedule.AddEvent([token] {});
    CSchedule::CEvent repeating;
    EXPECT_TRUE(repeating.IsCancelled());
    // Waiting from within its own callback must not block.
    repeating = schedule.AddEvent([token, &repeating] { repeating.CancelAndWait(); }, 0, true);

    EXPECT_EQ(schedule.ProcessDueEvents(), 2U);
    EXPECT_EQ(schedule.ProcessDueEvents(), 0U);
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_FALSE(once.IsCancelled() || once.IsPending());
    EXPECT_TRUE(repeating.IsCancelled());
}

TEST(Schedule, ACancelledThreadLeavesTheBacklogAlone)
{
    CSchedule schedule;
    CThread thread({&schedule, &CSchedule::ProcessSchedule}, "Schedule");
    CSemaphore entered;
    schedule.AddEvent([&] {
        entered.Signal();
        CThread::Sleep(WAIT_FOREVER);
    });
    auto const next = schedule.AddEvent([] {});
    thread.Run();
    entered.Wait();
    // The first event is woken from its sleep, and the thread must then leave without starting the
    // second, which is already due.
    thread.Cancel();
    EXPECT_TRUE(next.IsPending());
}

TEST(Schedule, AnEventThatThrewIsNotAwaited)
{
    CSchedule schedule;
    auto const event = schedule.AddEvent([] { throw 42; });
    schedule.AddEvent([] {});
    EXPECT_THROW(schedule.ProcessDueEvents(), int);
    // The call ended by an exception, so there is nothing to wait for; a schedule that still took
    // it for running would hang here.
    std::thread([&] { event.CancelAndWait(); }).join();
    EXPECT_EQ(schedule.ProcessDueEvents(), 1U);
}

TEST(Schedule, IsWokenByANewEventWhoseCallTheWaitingCancelOutlasts)
{
    CSchedule schedule;
    CThread thread({&schedule, &CSchedule::ProcessSchedule}, "Schedule");
    // Puts the thread into a long wait, which the event added below must cut short.
    schedule.AddEvent([] {}, 3'600'000);
    thread.Run();

    CSemaphore entered;
    bool finished = false;
    CSchedule::CEvent event;
    event = schedule.AddEvent([&] {
        entered.Signal();
        CThread::Sleep(20);
        finished = true;
    });
    entered.Wait();
    // The event sleeps after its signal, so this has to wait until finished is set.
    event.CancelAndWait();
    EXPECT_TRUE(finished);
}

} // namespace
} // namespace Qen

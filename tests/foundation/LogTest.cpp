/*
 * Checks that a limiter prints a first message at once, then folds further calls into one counted
 * line per second, and writes the remaining count on destruction. Simulated time decides which
 * call prints, so the expected lines are exact.
 */
#include "support/FakeClock.h"
#include "support/LogCapture.h"

#include <vyr/foundation/log/LogLimiter.h>

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;

TEST(LogLimiter, PrintsTheFirstAtOnceAndThenOnceASecondWithItsCount)
{
    FakeClock clock;
    LogCapture log;
    LogLimiter purge, other;
    for (int second = 0; second < 3; ++second) {
        for (int datagram = 0; datagram < 1000; ++datagram) {
            purge.Print("%s(): Purge IP packet\n", "PutMediaPayload");
            if (datagram % 100 == 0)
                other.Print("Unknown FEC type %d", datagram / 100);
            clock.AdvanceMicroseconds(999);
        }
        // 1000 steps of 999 µs and this 1000 µs make exactly one second, so the first call of the
        // next round prints: 999 held back plus itself give 1000 times.
        clock.AdvanceMicroseconds(1000);
    }
    purge.Print("%s(): Purge IP packet\n", "PutMediaPayload");
    EXPECT_THAT(log.Lines(),
                ElementsAre("PutMediaPayload(): Purge IP packet", "Unknown FEC type 0",
                            "PutMediaPayload(): Purge IP packet (1000 times)", "Unknown FEC type 0 (10 times)",
                            "PutMediaPayload(): Purge IP packet (1000 times)", "Unknown FEC type 0 (10 times)",
                            "PutMediaPayload(): Purge IP packet (1000 times)"));
}

TEST(LogLimiter, TellsTheCallsThatNoLineCountedWhenItIsDestroyed)
{
    FakeClock clock;
    LogCapture log;
    {
        // The inner scope destroys the limiters while the capture is still listening. once has
        // nothing held back and adds no line; burst reports 1000 - 1 = 999, with the text of its
        // printed message.
        LogLimiter burst, once;
        once.Print("Unknown FEC type %d", 7);
        for (int datagram = 0; datagram < 1000; ++datagram)
            burst.Print("Purge IP packet %d", datagram);
        clock.AdvanceMicroseconds(1'500'000);
    }
    EXPECT_THAT(log.Lines(), ElementsAre("Unknown FEC type 7", "Purge IP packet 0", "Purge IP packet 0 (999 times)"));
}

TEST(LogLimiter, CountsWhatSeveralThreadsCause)
{
    FakeClock clock;
    LogCapture log;
    LogLimiter limiter;
    limiter.Print("Failed to queue packet.");
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread)
        threads.emplace_back([&] {
            for (int i = 0; i < 10'000; ++i)
                limiter.Print("Failed to queue packet.");
        });
    for (std::thread& thread : threads)
        thread.join();
    // Time moves only after the joins, so no thread can print an early count: 4 x 10,000 held back
    // plus the last call make 40001.
    clock.Advance(1000);
    limiter.Print("Failed to queue packet.");
    EXPECT_THAT(log.Lines(), ElementsAre("Failed to queue packet.", "Failed to queue packet. (40001 times)"));
}

} // namespace
} // namespace Vyr::Test

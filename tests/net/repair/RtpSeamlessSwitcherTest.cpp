#include "net/repair/PathMerger.h"
#include "support/Collector.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/Rtp.h"

#include <vyr/net/repair/RtpCorrector.h>
#include <vyr/net/repair/RtpSeamlessSwitcher.h>

#include <gmock/gmock.h>

#include <future>
#include <random>

namespace Vyr::Test {
namespace {

using Status = RtpSeamlessSwitcher::SeamlessRtpStatus_t;
/// Which path loses the packet of that index: 1, 2, or 0 for neither.
using Losses = std::function<int(size_t)>;

std::vector<Bytes> Sent(std::vector<std::pair<uint16_t, size_t>> const& runs)
{
    std::vector<Bytes> packets;
    for (auto const& [first, count] : runs)
        for (Bytes const& packet : RtpStream(RandomBytes(4 * count, packets.size()), {first}, 4))
            packets.push_back(packet);
    return packets;
}

/// For 1600 packets with a restart at the 1000th: each path is out for a while, and loses one packet in twelve.
Losses DisjointLosses(unsigned seed)
{
    return [dice = RandomBytes(1600, seed)](size_t i) {
        if (i >= 200 && i < 400 && i % 100 < 30)
            return i < 300 ? 1 : 2;
        // Stopping delivers the active path's queue alone, so the tail is left whole.
        return i < 1400 && dice[i] < 40 ? 1 + dice[i] % 2 : 0;
    };
}

/// Sends the packets over both paths, the second lagging by `skew` packets or leading, and calls `tick` after each
/// step.
void SendOverTwoPaths(size_t count, int skew, Losses const& losses, std::function<void(int, size_t)> const& put,
                      std::function<void(size_t)> const& tick)
{
    size_t const lags[] = {size_t(std::max(-skew, 0)), size_t(std::max(skew, 0))};
    for (size_t now = 0; now < count + std::abs(skew); ++now) {
        for (int const path : {1, 2})
            if (size_t const i = now - lags[path - 1]; i < count && losses(i) != path)
                put(path, i);
        tick(now);
    }
}

/// Sends the packets over both paths as above, taking every packet as soon as it is due, and then drains.
std::vector<RtpPacketPtr> MergeServedAtOnce(PathMerger::Limits_t limits, std::vector<RtpPacketPtr> const& packets,
                                            int skew, Losses const& losses)
{
    PathMerger merger(limits);
    std::vector<RtpPacketPtr> output;
    SendOverTwoPaths(
        packets.size(), skew, losses, [&](int path, size_t i) { merger.Put(path - 1, packets[i]); },
        [&](size_t) {
            while (merger.IsPacketDue())
                if (RtpPacketPtr packet = merger.Take())
                    output.push_back(std::move(packet));
        });
    std::ranges::move(merger.Drain(), std::back_inserter(output));
    return output;
}

TEST(PathMerger, IsSeamlessAtEverySkewWithinTheWindowHoweverLateItIsServed)
{
    unsigned seed = 0;
    for (auto const& [limits, period] : {std::pair(PathMerger::Limits_t{10, 25}, 1), {{10, 25}, 5}, {{21, 405}, 150}}) {
        for (uint16_t const restartAt : {20000, 60000, 100}) {
            std::vector<RtpPacketPtr> packets;
            for (Bytes const& datagram : Sent({{65000, 1000}, {restartAt, 600}}))
                packets.push_back(Arrived(datagram));
            for (int const window = limits.syncThreshold;
                 int const skew : {-window, -window / 2, 0, 1, window - 1, window}) {
                PathMerger merger(limits);
                std::vector<RtpPacketPtr> output;
                auto const serve = [&](size_t now) {
                    while (now % period == 0 && merger.IsPacketDue())
                        if (RtpPacketPtr packet = merger.Take())
                            output.push_back(std::move(packet));
                };
                SendOverTwoPaths(
                    packets.size(), skew, DisjointLosses(++seed),
                    [&](int path, size_t i) { merger.Put(path - 1, packets[i]); }, serve);
                serve(0);
                std::ranges::move(merger.Drain(), std::back_inserter(output));
                EXPECT_TRUE(output == packets)
                    << "period " << period << ", restart at " << restartAt << ", skew " << skew << ": wrong from "
                    << std::ranges::mismatch(output, packets).in1 - output.begin();
            }
        }
    }
}

TEST(PathMerger, FollowsARestartThatComesBeforeItIsFirstServed)
{
    // The leading path reaches the restart at the 1000th step, the lagging one 55 steps later; the merger is first
    // served at the step given, and then at once. A new SSRC that comes before anything was taken still tells the
    // sender's restart apart, however long it waits for the other path.
    for (uint32_t const newSsrc : {0, 7}) {
        std::vector<RtpPacketPtr> packets;
        for (Bytes const& datagram : RtpStream(RandomBytes(4 * 1000, 1), {.sequenceNumber = 65000}, 4))
            packets.push_back(Arrived(datagram));
        for (Bytes const& datagram : RtpStream(RandomBytes(4 * 600, 2), {.sequenceNumber = 60000, .ssrc = newSsrc}, 4))
            packets.push_back(Arrived(datagram));
        for (size_t const firstServed : {0, 900, 1001, 1030, 1054, 1056, 1200, 1654}) {
            PathMerger merger({84, 1605});
            std::vector<RtpPacketPtr> output;
            SendOverTwoPaths(
                packets.size(), -55, DisjointLosses(1), [&](int path, size_t i) { merger.Put(path - 1, packets[i]); },
                [&](size_t now) {
                    while (now >= firstServed && merger.IsPacketDue())
                        if (RtpPacketPtr packet = merger.Take())
                            output.push_back(std::move(packet));
                });
            size_t const served = output.size();
            std::ranges::move(merger.Drain(), std::back_inserter(output));
            EXPECT_GE(served + 100, packets.size()) << "SSRC " << newSsrc << ", first served at " << firstServed;
            EXPECT_TRUE(output == packets)
                << "SSRC " << newSsrc << ", first served at " << firstServed << ": wrong from "
                << std::ranges::mismatch(output, packets).in1 - output.begin();
        }
    }
}

TEST(PathMerger, NeverStepsBackWhenTheLeadingPathStopsFarAheadOfTheOther)
{
    std::vector<RtpPacketPtr> packets, output;
    for (Bytes const& datagram : Sent({{65000, 1500}}))
        packets.push_back(Arrived(datagram));
    for (int const lag : {200, 300}) {
        output = MergeServedAtOnce({10, 205}, packets, lag, [](size_t i) { return i >= 1000 ? 1 : 0; });
        EXPECT_TRUE(output == packets) << lag << ": " << output.size();
    }
}

TEST(PathMerger, FollowsARestartOnOnePathHoweverRecentlyTheOtherFellSilent)
{
    std::vector<RtpPacketPtr> packets, output;
    for (Bytes const& datagram : Sent({{9000, 400}, {10, 300}}))
        packets.push_back(Arrived(datagram));
    for (size_t const silent : {1, 50, 150, 300}) {
        output = MergeServedAtOnce({10, 205}, packets, 2, [&](size_t i) { return i + silent >= 400 ? 1 : 0; });
        EXPECT_TRUE(output == packets) << "silent for " << silent << ": " << output.size() << ", wrong from "
                                       << std::ranges::mismatch(output, packets).in1 - output.begin();
    }
}

TEST(PathMerger, APathTakenForGoneAtARestartRejoinsOnceItCatchesUp)
{
    std::vector<RtpPacketPtr> packets;
    for (Bytes const& datagram : RtpStream(RandomBytes(4 * 1000, 0), {.sequenceNumber = 65000, .ssrc = 1}, 4))
        packets.push_back(Arrived(datagram));
    for (Bytes const& datagram : RtpStream(RandomBytes(4 * 1000, 1), {.sequenceNumber = 1000, .ssrc = 2}, 4))
        packets.push_back(Arrived(datagram));
    PathMerger merger({10, 205});
    std::vector<RtpPacketPtr> output;
    // Path 2 lags by 5, and its thread stands still for 210 steps over the restart, long enough to count as gone;
    // then it catches up, two packets a step. Later path 1 loses one in ten, which path 2 has to bring.
    std::deque<size_t> backlog;
    for (size_t now = 0; now < packets.size() + 300; ++now) {
        if (now < packets.size() && !(now >= 1500 && now % 10 == 0))
            merger.Put(0, packets[now]);
        if (now >= 5 && now - 5 < packets.size())
            backlog.push_back(now - 5);
        for (int k = 0; k < 2 && !(now >= 990 && now < 1200) && !backlog.empty(); ++k) {
            merger.Put(1, packets[backlog.front()]);
            backlog.pop_front();
        }
        while (merger.IsPacketDue())
            if (RtpPacketPtr packet = merger.Take())
                output.push_back(std::move(packet));
    }
    std::ranges::move(merger.Drain(), std::back_inserter(output));
    EXPECT_TRUE(output == packets) << output.size() << " wrong from "
                                   << std::ranges::mismatch(output, packets).in1 - output.begin();
}

TEST(PathMerger, DrainDeliversARestartThatOnlyTheLeadingPathHasReached)
{
    std::vector<RtpPacketPtr> packets;
    for (Bytes const& datagram : RtpStream(RandomBytes(4 * 300, 1), {.sequenceNumber = 65000}, 4))
        packets.push_back(Arrived(datagram));
    for (Bytes const& datagram : RtpStream(RandomBytes(4 * 40, 2), {.sequenceNumber = 100, .ssrc = 3}, 4))
        packets.push_back(Arrived(datagram));
    for (int const skew : {50, -50}) {
        PathMerger merger({10, 205});
        std::vector<RtpPacketPtr> output;
        for (size_t now = 0; now < packets.size(); ++now) {
            merger.Put(skew > 0 ? 0 : 1, packets[now]);
            if (now >= 50)
                merger.Put(skew > 0 ? 1 : 0, packets[now - 50]);
            while (merger.IsPacketDue())
                if (RtpPacketPtr packet = merger.Take())
                    output.push_back(std::move(packet));
        }
        std::ranges::move(merger.Drain(), std::back_inserter(output));
        EXPECT_TRUE(output == packets) << skew << ": " << output.size();
    }
}

TEST(PathMerger, ALaggingPathThatStandsStillOverARestartAndCatchesUpAtOnceBringsNothingTwice)
{
    // Path 2 lags by 95 or 285, and its thread stands still from the 3750th step, over the sender's restart on path 1,
    // for long enough that path 2 counts as gone; then it hands over all that waited at once.
    for (bool const restart : {false, true}) {
        std::vector<RtpPacketPtr> packets;
        for (Bytes const& datagram : RtpStream(RandomBytes(4 * 3700, 0), {.sequenceNumber = 65000, .ssrc = 1}, 4))
            packets.push_back(Arrived(datagram));
        RtpFields const next =
            restart ? RtpFields{.sequenceNumber = 1000, .ssrc = 2} : RtpFields{.sequenceNumber = 3164, .ssrc = 1};
        for (Bytes const& datagram : RtpStream(RandomBytes(4 * 3700, 1), next, 4))
            packets.push_back(Arrived(datagram));
        for (auto const& [skew, stall] :
             {std::pair<size_t, size_t>(95, 100), {95, 210}, {95, 250}, {95, 400}, {285, 210}, {285, 400}}) {
            PathMerger merger({10, 205});
            std::vector<RtpPacketPtr> output;
            std::deque<size_t> waiting;
            for (size_t now = 0; now < packets.size() + skew; ++now) {
                if (now < packets.size())
                    merger.Put(0, packets[now]);
                if (now >= skew)
                    waiting.push_back(now - skew);
                for (; !(now >= 3750 && now < 3750 + stall) && !waiting.empty(); waiting.pop_front())
                    merger.Put(1, packets[waiting.front()]);
                while (merger.IsPacketDue())
                    if (RtpPacketPtr packet = merger.Take())
                        output.push_back(std::move(packet));
            }
            std::ranges::move(merger.Drain(), std::back_inserter(output));
            EXPECT_TRUE(output == packets)
                << (restart ? "restart" : "none") << ", " << skew << " behind, still for " << stall << ": "
                << output.size() << ", wrong from " << std::ranges::mismatch(output, packets).in1 - output.begin();
        }
    }
}

TEST(PathMerger, DrainGoesOnAfterAGapThatNeitherPathCloses)
{
    std::vector<RtpPacketPtr> packets;
    for (Bytes const& datagram : Sent({{0, 21}, {40, 6}, {3, 2}, {60, 4}}))
        packets.push_back(Arrived(datagram));
    for (bool const bothPaths : {false, true}) {
        PathMerger merger({10, 205});
        std::vector<RtpPacketPtr> output;
        for (RtpPacketPtr const& packet : packets) {
            for (size_t path = 0; path < (bothPaths ? 2 : 1); ++path)
                merger.Put(path, packet);
            while (merger.IsPacketDue())
                if (RtpPacketPtr taken = merger.Take())
                    output.push_back(std::move(taken));
        }
        std::ranges::move(merger.Drain(), std::back_inserter(output));
        std::vector<RtpPacketPtr> expected(packets.begin(), packets.begin() + 27); // 3 and 4 have had their turn
        expected.insert(expected.end(), packets.end() - 4, packets.end());
        EXPECT_TRUE(output == expected) << bothPaths << ": " << output.size();
    }
}

TEST(PathMerger, GivesUpAGapOnlyOnceTheOtherPathHasPassedIt)
{
    std::vector<RtpPacketPtr> packets;
    for (Bytes const& datagram : Sent({{65000, 4000}}))
        packets.push_back(Arrived(datagram));
    // Bursts of 20 lost every 400 on each path, at places of their own; each path hands over 32 in a row, as the
    // receive engine does, so that a gap on one is longer than the window before the other comes to it.
    constexpr size_t BURST = 20, STRETCH = 400, BATCH = 32;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        std::vector<int> losing(packets.size());
        for (int const path : {1, 2})
            for (size_t stretch = 0; stretch + STRETCH <= packets.size(); stretch += STRETCH)
                for (size_t first = stretch + random() % (STRETCH - BURST), i = first; i < first + BURST; ++i)
                    losing[i] = losing[i] == 0 ? path : losing[i];

        PathMerger merger({10, 205});
        std::vector<RtpPacketPtr> output;
        std::array<size_t, 2> sent{};
        while (sent[0] < packets.size()) {
            for (size_t const path : {0, 1})
                for (size_t k = 0; k < BATCH && sent[path] < packets.size(); ++k, ++sent[path])
                    if (losing[sent[path]] != int(path + 1))
                        merger.Put(path, packets[sent[path]]);
            while (merger.IsPacketDue())
                if (RtpPacketPtr packet = merger.Take())
                    output.push_back(std::move(packet));
        }
        std::ranges::move(merger.Drain(), std::back_inserter(output));
        EXPECT_TRUE(output == packets) << "seed " << seed << ": " << output.size() << ", wrong from "
                                       << std::ranges::mismatch(output, packets).in1 - output.begin();
    }
}

TEST(PathMerger, ARunThatAPathHandsOverAtOnceLeavesTheOtherPathLive)
{
    // Both paths are clean but for one packet that the first loses; its FEC ring then hands over the 256 that it
    // held in one run, the lost one missing, while the other path brings them one by one as before. The run alone
    // takes the queue beyond its limit: a gap near its start still waits for the other path.
    std::vector<RtpPacketPtr> packets;
    for (Bytes const& datagram : Sent({{65000, 1000}}))
        packets.push_back(Arrived(datagram));
    constexpr size_t RUN_BEGIN = 500, RUN_SIZE = 256;
    for (size_t const lost : {RUN_BEGIN + 10, RUN_BEGIN + 100, RUN_BEGIN + RUN_SIZE - 1}) {
        PathMerger merger({10, 205});
        std::vector<RtpPacketPtr> output;
        auto const serve = [&] {
            while (merger.IsPacketDue())
                if (RtpPacketPtr packet = merger.Take())
                    output.push_back(std::move(packet));
        };
        for (size_t i = 0; i < RUN_BEGIN; ++i) {
            merger.Put(0, packets[i]);
            merger.Put(1, packets[i]);
            serve();
        }
        std::vector<RtpPacketPtr> run(packets.begin() + RUN_BEGIN, packets.begin() + RUN_BEGIN + RUN_SIZE);
        std::erase(run, packets[lost]);
        merger.Put(0, run);
        serve();
        for (size_t i = RUN_BEGIN; i < packets.size(); ++i) {
            merger.Put(1, packets[i]);
            if (i >= RUN_BEGIN + RUN_SIZE)
                merger.Put(0, packets[i]);
            serve();
        }
        std::ranges::move(merger.Drain(), std::back_inserter(output));
        EXPECT_TRUE(output == packets) << "lost " << lost << ": " << output.size() << ", wrong from "
                                       << std::ranges::mismatch(output, packets).in1 - output.begin();
    }
}

TEST(PathMerger, AGapWaitsForALivePathUntilItFallsSilentAndTheWindowKeepsItsRoom)
{
    // 1,929 packets a second. Path 2 stops short of path 1's gap: the gap waits for it until its last packet is a
    // second old, and then the rest comes at once. Later nothing is taken for a while: the window keeps ROOM numbers,
    // and what comes beyond them is lost and counted.
    constexpr uint64_t STEP = 14'000;
    constexpr size_t GAP = 400, SILENT = 27'000'000 / STEP, BLOCKED = 3000;
    size_t const count = BLOCKED + PathMerger::ROOM + 100;
    std::vector<RtpPacketPtr> packets;
    for (Bytes const& datagram : Sent({{65000, count}}))
        packets.push_back(Arrived(datagram));
    PathMerger merger({10, 205});
    std::vector<RtpPacketPtr> output;
    for (size_t i = 0; i < count; ++i) {
        RtpPacketPtr const packet = Arrived(Datagrams({packets[i]})[0], (1 + i) * STEP);
        if (i != GAP)
            merger.Put(0, packet);
        if (i < GAP)
            merger.Put(1, packet);
        if (i == GAP + SILENT - 5) {
            EXPECT_EQ(output.size(), GAP);
            EXPECT_EQ(merger.GetDepth(0), SILENT - 5);
        }
        while (i < BLOCKED && merger.IsPacketDue())
            if (RtpPacketPtr taken = merger.Take())
                output.push_back(std::move(taken));
    }
    EXPECT_EQ(output.size(), BLOCKED - 1);
    EXPECT_EQ(merger.GetDepth(0), PathMerger::ROOM);
    EXPECT_EQ(merger.GetOverflows(), count - BLOCKED - PathMerger::ROOM);
    std::ranges::move(merger.Drain(), std::back_inserter(output));
    std::vector<Bytes> expected = Datagrams(packets);
    expected.resize(BLOCKED + PathMerger::ROOM);
    expected.erase(expected.begin() + GAP);
    EXPECT_TRUE(Datagrams(output) == expected) << output.size();
}

/// A sender's restart, from SSRC 1 to SSRC 2, after `before` packets.
std::vector<Bytes> RestartingStream(size_t before, size_t after)
{
    std::vector<Bytes> datagrams = RtpStream(RandomBytes(4 * before, 0), {.sequenceNumber = 65000, .ssrc = 1}, 4);
    for (Bytes& datagram : RtpStream(RandomBytes(4 * after, 1), {.sequenceNumber = 1000, .ssrc = 2}, 4))
        datagrams.push_back(std::move(datagram));
    return datagrams;
}

TEST(PathMerger, WithArrivalTimesAPathWhoseThreadStandsStillIsNotTakenForGone)
{
    // 1,900 packets a second, as 20 Mbit/s of seven TS packets each, and a restart at the 3700th. Path 2 lags by
    // `skew`; the thread of one path stands still for `stall` steps from `from` and then hands over what waited, `rate`
    // a step. Every packet carries the time at which it reached its path, so the backlog is told from a silence: taken
    // for one, it made the merger re-base on packets that it had already delivered, or a queue overflow.
    constexpr uint64_t STEP = 14'000, ALL = SIZE_MAX;
    std::vector<Bytes> const datagrams = RestartingStream(3700, 3700);
    struct Stall {
        size_t skew, path, from, stall, rate;
    };
    for (auto const& [skew, stalled, from, stall, rate] : {Stall{57, 0, 3725, 300, ALL},
                                                           {95, 0, 3750, 600, ALL},
                                                           {95, 1, 3300, 400, ALL},
                                                           {285, 0, 3800, 200, ALL},
                                                           {285, 0, 3950, 300, 32},
                                                           {285, 0, 3925, 600, 2}}) {
        std::vector<RtpPacketPtr> packets;
        for (Bytes const& datagram : datagrams)
            packets.push_back(Arrived(datagram));
        PathMerger merger({10, 205});
        std::vector<RtpPacketPtr> output;
        std::array<std::deque<size_t>, 2> waiting;
        size_t const lags[] = {0, skew};
        for (size_t now = 0; now < packets.size() + skew + stall; ++now) {
            for (size_t const path : {0, 1}) {
                if (now >= lags[path] && now - lags[path] < packets.size())
                    waiting[path].push_back(now - lags[path]);
                for (size_t k = 0;
                     k < rate && !waiting[path].empty() && (path != stalled || now < from || now >= from + stall);
                     ++k, waiting[path].pop_front()) {
                    size_t const i = waiting[path].front();
                    merger.Put(path, Arrived(datagrams[i], (1 + i + lags[path]) * STEP));
                }
            }
            while (merger.IsPacketDue())
                if (RtpPacketPtr packet = merger.Take())
                    output.push_back(std::move(packet));
        }
        std::ranges::move(merger.Drain(), std::back_inserter(output));
        std::vector<Bytes> const delivered = Datagrams(output);
        EXPECT_TRUE(delivered == datagrams) << "path " << stalled + 1 << " of " << skew << " behind still for " << stall
                                            << " from " << from << ": " << delivered.size() << ", wrong from "
                                            << std::ranges::mismatch(delivered, datagrams).in1 - delivered.begin();
    }
}

TEST(PathMerger, WhatARestartedPathHeldTakesItsQueueBeyondTheLimitWithoutCrowdingOutWhatFollows)
{
    // Path 2 lags by 285, more than a queue, so path 1 holds 285 of the new numbering when path 2 restarts too. The
    // switcher takes three packets a step, as a slow thread would: what path 1 brings meanwhile must find room.
    std::vector<Bytes> const datagrams = RestartingStream(3700, 1000);
    for (uint64_t const step : {0, 14'000}) {
        PathMerger merger({10, 205});
        std::vector<RtpPacketPtr> output;
        SendOverTwoPaths(
            datagrams.size(), 285, [](size_t) { return 0; },
            [&](int path, size_t i) { merger.Put(path - 1, Arrived(datagrams[i], (1 + i + (path - 1) * 285) * step)); },
            [&](size_t) {
                for (int served = 0; served < 3 && merger.IsPacketDue(); ++served)
                    if (RtpPacketPtr packet = merger.Take())
                        output.push_back(std::move(packet));
            });
        std::ranges::move(merger.Drain(), std::back_inserter(output));
        std::vector<Bytes> const delivered = Datagrams(output);
        EXPECT_TRUE(delivered == datagrams)
            << (step != 0 ? "with" : "without") << " arrival times: " << delivered.size() << ", wrong from "
            << std::ranges::mismatch(delivered, datagrams).in1 - delivered.begin();
    }
}

TEST(PathMerger, WithArrivalTimesARestartOnOnePathIsFollowedOnceItsHeldPacketsFillTheirSet)
{
    // At 10,000 packets a second the restarted path's held set is full before the other path, which fell silent
    // shortly before the restart, counts as silent by its arrival times: the restart is followed then, and nothing that
    // was held is lost.
    constexpr uint64_t STEP = 2'700;
    std::vector<Bytes> const datagrams = RestartingStream(1000, 6000);
    PathMerger merger({10, 205});
    std::vector<RtpPacketPtr> output;
    for (size_t i = 0; i < datagrams.size(); ++i) {
        merger.Put(0, Arrived(datagrams[i], (1 + i) * STEP));
        if (i < 700)
            merger.Put(1, Arrived(datagrams[i], (1 + i) * STEP));
        while (merger.IsPacketDue())
            if (RtpPacketPtr packet = merger.Take())
                output.push_back(std::move(packet));
    }
    std::ranges::move(merger.Drain(), std::back_inserter(output));
    std::vector<Bytes> const delivered = Datagrams(output);
    EXPECT_TRUE(delivered == datagrams) << delivered.size() << ", wrong from "
                                        << std::ranges::mismatch(delivered, datagrams).in1 - delivered.begin();
}

TEST(PathMerger, ARestartThatOnlyTheLeadingPathReachesAfterLosingTheOldTailIsDeliveredWhole)
{
    // The sender restarts at the 1000th. Path 1 leads by 50 and loses the 30 before the restart; path 2 dies 10 before
    // it, or carries on to the end and is drained before it reaches it. What path 2 brought beyond path 1's last old
    // datagram is not the new stream under its old numbering: its content differs, so path 1's new datagrams all count.
    constexpr size_t LAG = 50, RESTART = 1000;
    std::vector<Bytes> const datagrams = RestartingStream(RESTART, 400);
    for (size_t const diesAt : {RESTART - 10, SIZE_MAX}) {
        PathMerger merger({10, 205});
        std::vector<RtpPacketPtr> output;
        size_t const end = diesAt == SIZE_MAX ? RESTART + LAG - 5 : datagrams.size();
        for (size_t now = 0; now < end; ++now) {
            uint64_t const stamp = (1 + now) * 14'000;
            if (now < datagrams.size() && (now < RESTART - 30 || now >= RESTART))
                merger.Put(0, Arrived(datagrams[now], stamp));
            if (now >= LAG && now - LAG < std::min(diesAt, datagrams.size()))
                merger.Put(1, Arrived(datagrams[now - LAG], stamp));
            while (merger.IsPacketDue())
                if (RtpPacketPtr packet = merger.Take())
                    output.push_back(std::move(packet));
        }
        std::ranges::move(merger.Drain(), std::back_inserter(output));
        std::vector<Bytes> expected;
        size_t const carried = std::min(diesAt, end - LAG);
        for (size_t i = 0; i < std::min(end, datagrams.size()); ++i)
            if (i < carried || i >= RESTART)
                expected.push_back(datagrams[i]);
        std::vector<Bytes> const delivered = Datagrams(output);
        EXPECT_TRUE(delivered == expected)
            << (diesAt == SIZE_MAX ? "drained" : "path 2 dies") << ": " << delivered.size() << " of " << expected.size()
            << ", wrong from " << std::ranges::mismatch(delivered, expected).in1 - delivered.begin();
    }
}

TEST(PathMerger, ASenderThatRestartsKeepingItsSsrcAndSteppingBackALittleLosesNothing)
{
    // Its clock runs on, so the RTP timestamps at the numbers it repeats are later; the payloads are new. Path 2 lags,
    // leads, or dies before the restart.
    constexpr size_t RESTART = 600, COUNT = 1200;
    constexpr uint64_t STEP = 14'000;
    for (uint16_t const back : {1, 2, 3, 1941}) {
        std::vector<Bytes> datagrams =
            RtpStream(RandomBytes(4 * RESTART, back), {.sequenceNumber = 65400, .ssrc = 7}, 4);
        for (Bytes& datagram :
             RtpStream(RandomBytes(4 * (COUNT - RESTART), 10 + back),
                       {.sequenceNumber = uint16_t(65400 + RESTART - back), .timestamp = 90 * RESTART, .ssrc = 7}, 4))
            datagrams.push_back(std::move(datagram));
        for (int const lag : {-113, -30, 0, 30, 113}) {
            for (size_t const diesAt : {SIZE_MAX, RESTART - 100}) {
                SCOPED_TRACE(testing::Message() << "back " << back << ", lag " << lag << ", dies at " << diesAt);
                PathMerger merger({10, 205});
                std::vector<RtpPacketPtr> output;
                size_t const lags[] = {size_t(std::max(-lag, 0)), size_t(std::max(lag, 0))};
                for (size_t now = 0; now < COUNT + 113; ++now) {
                    for (size_t const path : {0, 1})
                        if (size_t const i = now - lags[path];
                            now >= lags[path] && i < COUNT && (path == 0 || i < diesAt))
                            merger.Put(path, Arrived(datagrams[i], (1 + now) * STEP));
                    while (merger.IsPacketDue())
                        if (RtpPacketPtr packet = merger.Take())
                            output.push_back(std::move(packet));
                }
                std::ranges::move(merger.Drain(), std::back_inserter(output));
                std::vector<Bytes> const delivered = Datagrams(output);
                EXPECT_TRUE(delivered == datagrams)
                    << delivered.size() << " of " << datagrams.size() << ", wrong from "
                    << std::ranges::mismatch(delivered, datagrams).in1 - delivered.begin();
            }
        }
    }
}

TEST(PathMerger, ACopyDamagedInItsTimestampOrPayloadCostsNothing)
{
    // Right after each 40th, on path 1, comes a copy of it with one bit flipped. Damaged in its payload, it looks like
    // the first of a sender that restarted one number back, until path 2 brings what path 1 then holds.
    std::vector<Bytes> const datagrams = Sent({{65400, 1000}});
    for (size_t const flipped : {size_t(4), size_t(7), size_t(12), size_t(15)}) {
        PathMerger merger({10, 205});
        std::vector<RtpPacketPtr> output;
        for (size_t i = 0; i < datagrams.size(); ++i) {
            merger.Put(0, Arrived(datagrams[i], (1 + i) * 14'000));
            if (i % 40 == 0) {
                Bytes copy = datagrams[i];
                copy[flipped] ^= 0x10;
                merger.Put(0, Arrived(copy, (1 + i) * 14'000));
            }
            if (i >= 10)
                merger.Put(1, Arrived(datagrams[i - 10], (1 + i) * 14'000));
            while (merger.IsPacketDue())
                if (RtpPacketPtr packet = merger.Take())
                    output.push_back(std::move(packet));
        }
        std::ranges::move(merger.Drain(), std::back_inserter(output));
        EXPECT_TRUE(Datagrams(output) == datagrams) << "byte " << flipped << ": " << output.size();
    }
}

TEST(PathMerger, ALateRunOfCopiesWhoseFirstIsDamagedCostsNothing)
{
    // Every 97th datagram on path 1 is followed by a late run of copies of the `run` datagrams `behind` it, the first
    // with a bit of its payload flipped. Path 2 lags, leads, or dies half way. (A run that ends at the newest, which
    // the next then follows, looks like a restart that repeats padding, and is one when path 2 is gone.)
    std::vector<Bytes> const datagrams = Sent({{65400, 1500}});
    for (size_t const run : {1, 2, 4, 6})
        for (size_t const behind : {7, 20})
            for (int const lag : {-10, 10, 40})
                for (size_t const diesAt : {SIZE_MAX, size_t(750)}) {
                    SCOPED_TRACE(testing::Message() << "run " << run << ", behind " << behind << ", lag " << lag
                                                    << ", dies at " << diesAt);
                    PathMerger merger({10, 205});
                    std::vector<RtpPacketPtr> output;
                    size_t const lags[] = {size_t(std::max(-lag, 0)), size_t(std::max(lag, 0))};
                    for (size_t now = 0; now < datagrams.size() + 40; ++now) {
                        uint64_t const stamp = (1 + now) * 14'000;
                        for (size_t const path : {0, 1}) {
                            size_t const i = now - lags[path];
                            if (now < lags[path] || i >= datagrams.size() || (path == 1 && i >= diesAt))
                                continue;
                            merger.Put(path, Arrived(datagrams[i], stamp));
                            if (path == 0 && i % 97 == 50)
                                for (size_t k = 0; k < run; ++k) {
                                    Bytes copy = datagrams[i - behind + k];
                                    if (k == 0)
                                        copy[14] ^= 0x10;
                                    merger.Put(0, Arrived(copy, stamp));
                                }
                        }
                        while (merger.IsPacketDue())
                            if (RtpPacketPtr packet = merger.Take())
                                output.push_back(std::move(packet));
                    }
                    std::ranges::move(merger.Drain(), std::back_inserter(output));
                    std::vector<Bytes> const delivered = Datagrams(output);
                    EXPECT_TRUE(delivered == datagrams)
                        << delivered.size() << " of " << datagrams.size() << ", wrong from "
                        << std::ranges::mismatch(delivered, datagrams).in1 - delivered.begin();
                }
}

TEST(PathMerger, ASeededSearchOfStallsAboutARestartLosesAndRepeatsNothing)
{
    // At 1,900 packets a second, over a restart with a wrap before it: path `leader` leads by up to 200 ms, and the
    // thread of one path stands still from any moment about the restart for up to 210 ms, then hands over what waited
    // at some rate, one by one or as runs. The receivers' stamps tell when each packet reached its path, up to 1.5 ms
    // early, and never go back. Without stamps, a path that stands still for longer than the other path's queue counts
    // as gone, so such stalls are kept shorter there.
    constexpr uint64_t STEP = 14'000;
    std::vector<Bytes> const datagrams = RestartingStream(3700, 3700);
    for (unsigned seed = 0; seed < 120; ++seed) {
        std::mt19937 random(seed);
        auto const pick = [&](size_t n) { return size_t(random() % n); };
        bool const stamped = seed % 4 != 0;
        size_t const skew = pick(381), leader = pick(2), stalled = pick(2), from = 3400 + pick(800);
        size_t const stall = pick(stamped ? 400 : 60), rate = std::array<size_t, 4>{SIZE_MAX, 32, 8, 2}[pick(4)];
        bool const asRuns = pick(2) != 0;
        uint64_t const jitter = pick(3) * 20'000;
        size_t const lags[] = {leader == 0 ? 0 : skew, leader == 0 ? skew : 0};

        PathMerger merger({10, 205});
        std::vector<RtpPacketPtr> output;
        std::array<std::deque<size_t>, 2> waiting;
        std::array<uint64_t, 2> stamps{};
        for (size_t now = 0; now < datagrams.size() + skew + stall; ++now) {
            for (size_t const path : {0, 1}) {
                if (now >= lags[path] && now - lags[path] < datagrams.size())
                    waiting[path].push_back(now - lags[path]);
                if (path == stalled && now >= from && now < from + stall)
                    continue;
                std::vector<RtpPacketPtr> read;
                for (; read.size() < rate && !waiting[path].empty(); waiting[path].pop_front()) {
                    size_t const i = waiting[path].front();
                    uint64_t const reached = (1 + i + lags[path]) * STEP;
                    if (stamped)
                        stamps[path] =
                            std::max(stamps[path], reached - std::min<uint64_t>(random() % (jitter + 1), reached - 1));
                    read.push_back(Arrived(datagrams[i], stamps[path]));
                }
                if (asRuns)
                    merger.Put(path, std::span<RtpPacketPtr const>(read));
                else
                    for (RtpPacketPtr const& packet : read)
                        merger.Put(path, packet);
            }
            while (merger.IsPacketDue())
                if (RtpPacketPtr packet = merger.Take())
                    output.push_back(std::move(packet));
        }
        std::ranges::move(merger.Drain(), std::back_inserter(output));
        std::vector<Bytes> const delivered = Datagrams(output);
        EXPECT_TRUE(delivered == datagrams)
            << "seed " << seed << ": path " << leader + 1 << " " << skew << " ahead, path " << stalled + 1
            << " still from " << from << " for " << stall << ", " << rate << " a step" << (asRuns ? " as runs" : "")
            << (stamped ? "" : ", without stamps") << ": " << delivered.size() << ", wrong from "
            << std::ranges::mismatch(delivered, datagrams).in1 - delivered.begin();
    }
}

/// Two paths over time at 1,929 packets a second, each packet stamped with the time it reached its path.
struct PathCase {
    char const* name;
    int lag = 0; ///< Of path 2 behind path 1, in packets; negative when it leads.
    std::function<bool(size_t path, size_t index)> loses = [](size_t, size_t) { return false; };
    std::array<size_t, 2> silentFrom{SIZE_MAX, SIZE_MAX};
    size_t stalled = 0, stallFrom = SIZE_MAX, stallLength = 0; ///< A path's thread stands still, then hands all over.
    std::vector<std::pair<size_t, size_t>> strays;             ///< Before that packet on that path: another SSRC.
    std::pair<size_t, size_t> restart{0, SIZE_MAX};            ///< From that packet on, the path's sender restarted.
    size_t blockFrom = SIZE_MAX, blockLength = 0;              ///< Nothing is taken meanwhile.
    size_t pauseAt = SIZE_MAX; ///< From that step on, both paths' packets reach them a second later.
    size_t drainAt = SIZE_MAX; ///< The step at which the merger is drained.
    size_t group = 1;          ///< Packets handed over at once.
    std::function<bool(size_t index)> lost = [](size_t) { return false; }; ///< Beyond repair.
};

TEST(PathMerger, TheCasesThatLostOrRepeatedDatagramsComeOutWhole)
{
    constexpr size_t COUNT = 3000;
    constexpr uint64_t STEP = 14'000;
    std::vector<Bytes> const datagrams = Sent({{65000, COUNT}});
    std::vector<Bytes> restarted = RtpStream(RandomBytes(4 * COUNT, 0), {.sequenceNumber = 20000, .ssrc = 9}, 4);
    auto const inRange = [](size_t from, size_t to) { return [=](size_t i) { return i >= from && i < to; }; };
    PathCase const cases[] = {
        {.name = "a stray on path 1 at 20", .strays = {{0, 20}}},
        {.name = "a stray on path 2 at 240, path 2 late", .lag = 30, .strays = {{1, 240}}},
        {.name = "strays on both paths 52 apart", .strays = {{0, 100}, {1, 152}}},
        {.name = "strays on both paths 240 apart, in groups", .strays = {{1, 300}, {0, 540}}, .group = 4},
        {.name = "a stray before the first", .lag = 5, .strays = {{0, 0}, {1, 0}}},
        {.name = "path 1 alone restarts, drained soon after", .restart = {0, 1000}, .drainAt = 1500},
        {.name = "path 2 alone restarts, drained much later", .lag = -20, .restart = {1, 1000}, .drainAt = 2900},
        {.name = "path 2 dies and path 1 loses after",
         .loses = [](size_t path, size_t i) { return path == 0 && (i == 700 || i % 211 == 0); },
         .silentFrom = {SIZE_MAX, 500},
         .group = 4,
         .lost = [](size_t i) { return i == 700 || (i >= 500 && i % 211 == 0); }},
        {.name = "overlapping runs, path 2's ends first",
         .loses = [](size_t path, size_t i) { return i >= 1000 && i < (path == 0 ? 1100u : 1050u); },
         .lost = inRange(1000, 1050)},
        {.name = "overlapping runs, path 2 late",
         .lag = 40,
         .loses = [](size_t path, size_t i) { return path == 0 ? i >= 1013 && i < 1044 : i >= 1000 && i < 1026; },
         .lost = inRange(1013, 1026)},
        {.name = "nothing taken for 600 ms, one in nine lost on each",
         .lag = 12,
         .loses = [](size_t path, size_t i) { return i % 9 == 1 + path * 4; },
         .blockFrom = 800,
         .blockLength = 1160},
        {.name = "path 2 silent, path 1 stands still for 400 ms",
         .silentFrom = {SIZE_MAX, 300},
         .stalled = 0,
         .stallFrom = 600,
         .stallLength = 770},
        {.name = "both paths pause for a second, and path 1, read first, has lost the first 10 after",
         .loses = [](size_t path, size_t i) { return path == 0 && i >= 50 && i < 60; },
         .stalled = 1,
         .stallFrom = 50,
         .stallLength = 20,
         .pauseAt = 50},
        {.name = "both paths pause for a second, path 2 leads and is read first, losing 30 after",
         .lag = -5,
         .loses = [](size_t path, size_t i) { return path == 1 && i >= 1200 && i < 1230; },
         .stalled = 0,
         .stallFrom = 1200,
         .stallLength = 60,
         .pauseAt = 1200},
        {.name = "both paths pause for a second just after path 2 alone was heard, path 2 having lost one before",
         .lag = -30,
         .loses = [](size_t path, size_t i) { return path == 0 ? i == 1169 || i == 1170 : i == 1198; },
         .pauseAt = 1200},
        {.name = "path 2 stands still for 900 ms while path 1 loses",
         .lag = 25,
         .loses = [](size_t path, size_t i) { return path == 0 && i % 13 == 5; },
         .stalled = 1,
         .stallFrom = 900,
         .stallLength = 1730},
    };
    for (PathCase const& each : cases) {
        SCOPED_TRACE(each.name);
        PathMerger merger({10, 205});
        std::vector<RtpPacketPtr> output;
        std::array<std::vector<RtpPacketPtr>, 2> waiting;
        size_t const lags[] = {size_t(std::max(-each.lag, 0)), size_t(std::max(each.lag, 0))};
        size_t const end = std::min(COUNT + lags[0] + lags[1] + each.stallLength, each.drainAt);
        for (size_t now = 0; now < end; ++now) {
            for (size_t const path : {0, 1}) {
                uint64_t const stamp =
                    (1 + now) * STEP + (now >= each.pauseAt ? RtpSeamlessSwitcher::SILENCE_TICKS : 0);
                if (size_t const i = now - lags[path]; now >= lags[path] && i < COUNT && i < each.silentFrom[path]) {
                    if (std::ranges::count(each.strays, std::pair(path, i)) != 0) {
                        Bytes stray = datagrams[i];
                        stray[11] ^= 1;
                        waiting[path].push_back(Arrived(stray, stamp));
                    }
                    bool const renumbered = each.restart.first == path && i >= each.restart.second;
                    if (!each.loses(path, i))
                        waiting[path].push_back(Arrived(renumbered ? restarted[i] : datagrams[i], stamp));
                }
                bool const standsStill =
                    path == each.stalled && now >= each.stallFrom && now < each.stallFrom + each.stallLength;
                bool const due = waiting[path].size() >= each.group || now + 1 == end;
                if (standsStill || !due || waiting[path].empty())
                    continue;
                if (path == each.stalled && now == each.stallFrom + each.stallLength)
                    merger.Put(path, std::span<RtpPacketPtr const>(waiting[path]));
                else
                    for (size_t k = 0; k < waiting[path].size(); k += each.group)
                        merger.Put(path, std::span<RtpPacketPtr const>(waiting[path])
                                             .subspan(k, std::min(each.group, waiting[path].size() - k)));
                waiting[path].clear();
            }
            while (!(now >= each.blockFrom && now < each.blockFrom + each.blockLength) && merger.IsPacketDue())
                if (RtpPacketPtr packet = merger.Take())
                    output.push_back(std::move(packet));
        }
        std::ranges::move(merger.Drain(), std::back_inserter(output));
        Bytes expected, delivered;
        size_t const last = each.drainAt == SIZE_MAX ? COUNT : each.drainAt - std::min(lags[0], lags[1]);
        for (size_t i = 0; i < last; ++i)
            if (!each.lost(i))
                Append(expected, ByteView(datagrams[i]).subspan(12));
        for (RtpPacketPtr const& packet : output)
            Append(delivered, packet->GetPayload());
        EXPECT_TRUE(delivered == expected) << delivered.size() / 4 << " of " << expected.size() / 4 << ", wrong from "
                                           << (std::ranges::mismatch(delivered, expected).in1 - delivered.begin()) / 4;
        EXPECT_EQ(merger.GetOverflows(), 0u);
    }
}

class Switcher : public testing::Test {
protected:
    Switcher()
    {
        switcher.SubscribePacket(output);
        switcher.SubscribeStatus(statuses);
    }

    void Put(int path, Bytes const& datagram)
    {
        path == 1 ? switcher.PutRtpPacketPath1(Arrived(datagram)) : switcher.PutRtpPacketPath2(Arrived(datagram));
    }

    /// Keeps at most `inFlight` packets ahead of the output, so that no queue overflows.
    void Transmit(std::vector<Bytes> const& packets, int skew, Losses const& losses, size_t inFlight)
    {
        SendOverTwoPaths(
            packets.size(), skew, losses, [&](int path, size_t i) { Put(path, packets[i]); },
            [&](size_t now) {
                ASSERT_TRUE(HasFailure() ||
                            WaitFor([&] { return output.Count() + inFlight >= std::min(now, packets.size()); }));
            });
    }

    Collector<RtpPacketPtr> output;
    Collector<Status> statuses;
    RtpSeamlessSwitcher switcher;
};

TEST_F(Switcher, DisjointLossesAWrapAndARestartComeOutOnceInOrderWhole)
{
    auto const packets = Sent({{65000, 1000}, {60000, 600}});
    switcher.Configure({60});
    Transmit(packets, 55, DisjointLosses(1), 500);
    ASSERT_TRUE(output.WaitForCount(packets.size() - 100));
    switcher.Stop();
    EXPECT_TRUE(Datagrams(output.Items()) == packets);
}

TEST_F(Switcher, ABroadcastCaptureSentByGStreamerComesOutWhole)
{
    VYR_REQUIRE_CAPTURE("dvb-hd.ts");
    constexpr size_t PAYLOAD_SIZE = 3 * 188;
    Bytes capture = ReadFile(CapturePath("dvb-hd.ts"));
    ASSERT_GE(capture.size(), 1600 * PAYLOAD_SIZE);
    capture.resize(1600 * PAYLOAD_SIZE);

    TempDir const dir;
    std::vector<Bytes> packets;
    auto const runSender = [&](ByteView stream, int firstNumber) {
        CommandOutput("gst-launch-1.0 filesrc blocksize=564 location=" + Quote(dir.Write("in.ts", stream)) +
                      " ! video/mpegts,packetsize=188,systemstream=true ! rtpmp2tpay mtu=600 seqnum-offset=" +
                      std::to_string(firstNumber) + " ! rtpstreampay ! filesink location=" + Quote(dir.Path("out")));
        std::ranges::move(SplitFramedRtp(ReadFile(dir.Path("out"))), std::back_inserter(packets));
    };
    runSender(ByteView(capture).first(1000 * PAYLOAD_SIZE), 65000);
    runSender(ByteView(capture).last(600 * PAYLOAD_SIZE), 60000);

    LogCapture const log;
    std::array<RtpCorrector, 2> reorderers;
    reorderers[0].Subscribe({&switcher, &RtpSeamlessSwitcher::PutRtpPacketPath1});
    reorderers[1].Subscribe({&switcher, &RtpSeamlessSwitcher::PutRtpPacketPath2});
    switcher.Configure({80}); // no queue can overflow
    SendOverTwoPaths(
        packets.size(), -55, DisjointLosses(2),
        [&](int path, size_t i) { reorderers[path - 1].AddPacket(Arrived(packets[i])); }, [](size_t) {});
    for (RtpCorrector& reorderer : reorderers)
        reorderer.Drain();
    ASSERT_TRUE(output.WaitForCount(packets.size() - 100));
    switcher.Stop();

    Bytes merged;
    for (RtpPacketPtr const& packet : output.Items())
        Append(merged, packet->GetPayload());
    EXPECT_TRUE(merged == capture) << merged.size() << " of " << capture.size();
}

TEST_F(Switcher, FollowsThePathThatHasThePacketAndSaysSo)
{
    switcher.Start();
    EXPECT_EQ(switcher.GetStatus().ActivePath, 0u);
    uint64_t const start = Qen::Time::GetTicks27M();
    Transmit(Sent({{0, 100}}), 3, [](size_t i) { return i == 50 ? 1 : 0; }, 12);
    switcher.Stop();

    // Path 2 lags: it supplies only the packet that path 1 lost.
    EXPECT_EQ(statuses[0].ActivePath, 1u);
    EXPECT_EQ(std::ranges::count(statuses.Items(), 2u, &Status::ActivePath), 1);
    auto const status = switcher.GetStatus();
    EXPECT_EQ(status, statuses.Items().back());
    EXPECT_EQ(status.ActivePath, 1u);
    EXPECT_TRUE(status.PathsInSync && status.Path1.PacketsSeen && status.Path2.PacketsSeen);
    EXPECT_FALSE(switcher.GetStatus().Path1.PacketsSeen);
    EXPECT_GE(dynamic_cast<ArrivalRtpPacket const&>(*output[0]).GetArrivalRaw(), start);
}

TEST_F(Switcher, RunsOnOnePathThroughARestartWhenTheOtherFallsSilent)
{
    auto const packets = Sent({{9000, 300}, {10, 100}}); // silent for longer than a queue holds
    switcher.Start();
    Transmit(packets, 2, [](size_t i) { return i >= 60 ? 1 : 0; }, 20);
    switcher.Stop();
    EXPECT_TRUE(Datagrams(output.Items()) == packets);
    EXPECT_FALSE(switcher.GetStatus().PathsInSync);
}

TEST_F(Switcher, APathThatIsFarBehindOrCarriesAnotherStreamIsIgnored)
{
    for (auto const& [offset, ssrc] : {std::pair(-20, 0u), {-300, 0u}, {5000, 0u}, {0, 9u}}) {
        switcher.Configure({11});
        auto const packets = Sent({{1000, 200}});
        auto const astray =
            RtpStream(RandomBytes(4 * 200, 1), {.sequenceNumber = uint16_t(1000 + offset), .ssrc = ssrc}, 4);
        for (size_t i = 0; i < packets.size(); ++i) {
            Put(1, packets[i]);
            Put(2, astray[i]);
            ASSERT_TRUE(WaitFor([&] { return output.Count() + 12 >= i; }));
        }
        switcher.Configure({12});
        EXPECT_TRUE(Datagrams(output.Take()) == packets) << offset;
    }
}

TEST_F(Switcher, DropsWhileStoppedAndBeyondTheWindow)
{
    std::promise<void> release;
    switcher.SubscribePacket([gate = release.get_future().share()](RtpPacketPtr) { gate.wait(); });
    auto const packets = Sent({{0, PathMerger::ROOM + 300}});
    Put(2, packets[0]);
    switcher.Start();
    for (size_t i = 1; i < packets.size(); ++i) {
        Put(2, packets[i]);
        if (i == 12) {
            EXPECT_TRUE(output.WaitForCount(1));
        }
    }
    release.set_value();
    switcher.Stop();
    // The packet under way, and the window's ROOM after it.
    EXPECT_TRUE(Datagrams(output.Items()) == std::vector(packets.begin() + 1, packets.begin() + 2 + PathMerger::ROOM));
    EXPECT_EQ(switcher.GetStatus().DroppedPackets, packets.size() - 2 - PathMerger::ROOM);
}

TEST_F(Switcher, TakesARunThatAPathReleasesAtOnceWholeBeyondTheQueueLimit)
{
    std::promise<void> release;
    switcher.SubscribePacket([gate = release.get_future().share()](RtpPacketPtr) { gate.wait(); });
    auto const packets = Sent({{0, 300}});
    switcher.Start();
    for (size_t i = 0; i < 12; ++i)
        Put(1, packets[i]);
    EXPECT_TRUE(output.WaitForCount(1)); // and the thread waits for the gate
    std::vector<RtpPacketPtr> run;
    for (size_t i = 12; i < packets.size(); ++i)
        run.push_back(Arrived(packets[i]));
    switcher.PutRtpPacketsPath1(run); // what an FEC ring and a reorderer hold, on a queue of 205
    release.set_value();
    switcher.Stop();
    EXPECT_TRUE(Datagrams(output.Items()) == packets);
}

TEST_F(Switcher, SurvivesStartStopAndDestructionUnderTraffic)
{
    auto const feed = [this](std::stop_token const& stop, int path) {
        for (uint16_t number = 0; !stop.stop_requested(); ++number)
            Put(path, RtpBytes({number}, {}));
    };
    std::jthread const first(feed, 1), second(feed, 2);
    for (uint16_t round = 0; round < 40; ++round) {
        switcher.Configure({uint16_t(round % 3)});
        EXPECT_TRUE(output.WaitForCount(1));
        switcher.Stop();
        output.Take();
    }
    switcher.Start();
}

} // namespace
} // namespace Vyr::Test

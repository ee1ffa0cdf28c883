#include "support/FakeClock.h"
#include "support/Generate.h"
#include "support/Impairment.h"
#include "support/LogCapture.h"
#include "support/Network.h"
#include "support/Process.h"
#include "support/Rtp.h"
#include "support/Udp.h"
#include "tests/tsio/Packets.h"

#include <vyr/tsio/input/TsInputIpSocket.h>
#include <vyr/tsio/input/TsInputSeamlessRtp.h>

#include <gmock/gmock.h>

#include <map>

namespace Vyr::Test {
namespace {

using namespace std::chrono_literals;

using Path = ImpairmentRelay::Path_t;

constexpr int LARGE_BUFFER = 8 << 20;
constexpr size_t STEP = 20;
/// What the input may hold back: the reorderer's ten, a switcher queue's depth (and its window more), and with FEC the
/// 255 that wait for repair; so many are sent ahead of the output, and no more, lest a switcher queue overflow while
/// its thread waits its turn.
constexpr size_t HELD = 100, HELD_FOR_FEC = 350;
/// Twice the sender's own rate.
constexpr double PACE = 4000;
/// While a thread of the input is held up under load, the other path runs ahead by what arrives meanwhile: at the
/// pace, 400 packets are 200 ms. A window that repairs one path from the other holds that on top of the skew and the
/// receive engine's batch of 32.
constexpr uint16_t STALL = 400, BATCH = 32;
/// The switcher's thread stands still so long, once, where a status listener is to hold its receiving thread.
constexpr std::chrono::milliseconds NUDGE{20};

/// Two seconds at 20 Mbit/s, some 3,700 datagrams of seven packets, with FEC of ten columns and ten rows; sent
/// `runs` times in a row, each run by a new sender with a numbering and an SSRC of its own.
ImpairmentRelay RecordFfmpeg(int runs = 1, int columns = 10, int rows = 10)
{
    auto const source = Ffmpeg("-f lavfi -i testsrc2=s=320x240:d=2 -c:v mpeg2video -b:v 2500k", "ts");
    uint16_t const port = FreeUdpPort(6);
    return ImpairmentRelay::Record(port, 3, [&] {
        for (int run = 0; run < runs; ++run)
            CommandOutput("ffmpeg -re -i " + Quote(source) +
                          " -c copy -f rtp_mpegts -mpegts_muxer_options muxrate=20000000 -fec prompeg=l=" +
                          std::to_string(columns) + ":d=" + std::to_string(rows) +
                          " rtp://127.0.0.1:" + std::to_string(port));
    });
}

/// The datagrams per millisecond of that stream, and the time from one to the next in microseconds.
constexpr double DATAGRAMS_PER_MS = 20'000'000 / (8 * 1316.0) / 1000;
constexpr uint64_t STREAM_MICROSECONDS = 526;

/// 31,000 datagrams of one numbered packet each, so that a copy can come 30,000 numbers late.
ImpairmentRelay LongStream()
{
    auto datagrams = RtpStream(NumberedStream(31000), {.sequenceNumber = 60000}, TsPacket::SIZE);
    std::vector<size_t> order(datagrams.size(), 0);
    return {{std::move(datagrams)}, std::move(order)};
}

struct Case {
    char const* name;
    ImpairmentRelay::Config_t config;
    uint16_t syncWindow = 0; ///< 0 keeps the default.
    bool withoutFec = true;  ///< Whether the loss is within what the other path alone can repair.
    /// Instead of pushing out what the input holds with datagrams that trail the stream, stop it once both paths
    /// have taken all that was sent.
    bool stop = false;
    /// A status listener takes so long, once, at its first call after the output has come so far. The listener is
    /// called only when the status changes, so the switcher's thread stands still for a moment there: the depths of
    /// the paths change meanwhile, and the status after the next datagram is told.
    std::chrono::milliseconds listenerHold{};
    size_t holdFrom = 1000;
    /// The listener holds only once the paths are out of sync, as after one has died.
    bool holdOutOfSync = false;
    /// A packet subscriber, on the switcher's thread, takes so long once, from the same place.
    std::chrono::milliseconds subscriberHold{};
    /// Datagrams that the output may be behind, beyond the skew, the window and what the paths hold.
    size_t allowance = 0;
    /// Both paths fall quiet for so long once the relay has sent so many datagrams: the clock jumps on meanwhile.
    size_t pauseAt = SIZE_MAX;
    std::chrono::milliseconds pause{};
};

/// Lets the input keep up: waits until it has delivered all but `allowance` datagrams of what was sent.
class Receiver {
public:
    Receiver(ImpairmentRelay const& relay, size_t allowance)
        : m_PacketsPerDatagram((relay.Stream(0)[0].size() - 12) / TsPacket::SIZE), m_Allowance(allowance)
    {}

    /// Once a wait has timed out, the case sends the rest without waiting, so that it fails in seconds.
    void Settle(size_t sent)
    {
        if (m_Stuck)
            return;
        m_Stuck = !WaitFor([&] { return (sink.Count() / m_PacketsPerDatagram) + m_Allowance >= sent; });
        EXPECT_FALSE(m_Stuck) << sink.Count() << " packets for " << sent << " datagrams";
    }

    /// Pushes out what the input holds back, and returns all that it delivered up to there.
    Bytes Finish(ImpairmentRelay const& relay, std::vector<uint16_t> const& ports, double perSecond = 0,
                 std::function<void()> const& sent = {})
    {
        size_t const expected = relay.Stream(0).size() * m_PacketsPerDatagram;
        relay.Flush(ports, m_Allowance, perSecond, sent);
        EXPECT_TRUE(m_Stuck || sink.WaitForCount(expected)) << sink.Count() << " of " << expected;
        Bytes received = sink.Take();
        received.resize(std::min(received.size(), expected * TsPacket::SIZE));
        return received;
    }

    PacketSink sink;

private:
    size_t m_PacketsPerDatagram;
    size_t m_Allowance;
    bool m_Stuck = false;
};

Bytes ThroughOnePath(ImpairmentRelay const& relay, ImpairmentRelay::Config_t const& config, bool fec)
{
    FakeClock const clock; // a thread held up under load must not make the FEC look late
    uint16_t const port = FreeUdpPort(6);
    Receiver receiver(relay, HELD_FOR_FEC);
    TsInputIpSocket input;
    input.Subscribe(receiver.sink);
    input.SetSocketBufferSize(LARGE_BUFFER);
    input.SetFecEnabled(fec);
    EXPECT_TRUE(input.ConfigureIp(LoopbackConfig(port)));
    input.Start();
    relay.Replay(relay.Plan(config), {port}, STEP, [&](size_t sent) { receiver.Settle(sent); });
    Bytes received = receiver.Finish(relay, {port});
    input.Stop();
    return received;
}

/// Returns once each path has taken all the datagrams sent to it before: a datagram that it purges comes last.
void AwaitTheEnd(LogCapture const& log, std::vector<uint16_t> const& ports)
{
    UdpSender const sender;
    for (uint16_t const port : ports)
        sender.Send(RtpBytes({.payloadType = 96}, FromHex("47")), port);
    EXPECT_TRUE(WaitFor([&] {
        return log.Count("PutIpPayloadPath1(): Purge IP packet") + log.Count("PutIpPayloadPath2(): Purge IP packet") ==
               ports.size();
    }));
}

Bytes ThroughTwoPaths(ImpairmentRelay const& relay, Case const& each, bool fec)
{
    // The clock moves on with the stream as the relay sends it, whatever the threads of the input do meanwhile: the
    // receivers' arrival times, the kernel's stamps on that clock, tell a thread held up from a path gone silent.
    FakeClock clock;
    size_t clocked = 0;
    bool paused = false;
    LogCapture const log;
    uint16_t const port1 = FreeUdpPort(6), port2 = FreeUdpPort(6);
    Receiver receiver(relay,
                      std::abs(each.config.skew) + each.syncWindow + (fec ? HELD_FOR_FEC : HELD) + each.allowance);
    TsInputSeamlessRtp input;
    input.Subscribe(receiver.sink);
    std::atomic<bool> subscriberHeld = false;
    std::atomic<bool> armed = false;
    std::atomic<size_t> subscribed = 0;
    input.Subscribe([&](TsPacket const&) {
        if (++subscribed <= each.holdFrom || armed.exchange(true))
            return;
        if (each.subscriberHold.count() != 0 && !subscriberHeld.exchange(true))
            std::this_thread::sleep_for(each.subscriberHold);
        else if (each.listenerHold.count() != 0)
            std::this_thread::sleep_for(NUDGE);
    });
    std::atomic<bool> held = false;
    input.SubscribeSeamlessRtpStatus([&](TsInputSeamlessRtp::SeamlessRtpStatus_t const& status) {
        if (each.listenerHold.count() != 0 && armed && (!each.holdOutOfSync || !status.switcher.PathsInSync) &&
            !held.exchange(true))
            std::this_thread::sleep_for(each.listenerHold);
    });
    input.SetSocketBufferSize(LARGE_BUFFER);
    input.SetFecEnabled(fec);
    if (each.syncWindow != 0)
        input.SetRtpSeamlessConfig({each.syncWindow});
    EXPECT_TRUE(input.ConfigureIp({LoopbackConfig(port1), LoopbackConfig(port2)}));
    // Stopping asks for no pace: what matters is what the input holds when it stops.
    relay.Replay(
        relay.Plan(each.config), {port1, port2}, STEP,
        [&](size_t sent) {
            clock.AdvanceMicroseconds(std::lround((sent - std::exchange(clocked, sent)) * 1000 / DATAGRAMS_PER_MS));
            if (sent >= each.pauseAt && !std::exchange(paused, true))
                clock.Advance(each.pause.count());
            receiver.Settle(sent);
        },
        each.stop ? 0 : PACE);
    // A path that is out at the end, or carries a restarted sender of its own, takes no part in pushing the rest out.
    std::vector<uint16_t> live;
    for (size_t path = 0; path < 2; ++path)
        if (Path const& planned = each.config.paths[path];
            (planned.outageFrom == SIZE_MAX || planned.outageUntil < relay.Stream(0).size()) &&
            (planned.restartFrom == SIZE_MAX || planned.stepBack != 0))
            live.push_back(path == 0 ? port1 : port2);
    Bytes received;
    if (each.stop) {
        AwaitTheEnd(log, live);
        input.Stop();
        received = receiver.sink.Take();
    } else {
        // Time runs on with the datagrams that push the rest out, as far as a path that is out falls silent.
        received = receiver.Finish(relay, live, PACE, [&] { clock.AdvanceMicroseconds(STREAM_MICROSECONDS); });
        input.Stop();
    }
    EXPECT_TRUE(each.listenerHold.count() == 0 || held);
    EXPECT_TRUE(each.subscriberHold.count() == 0 || subscriberHeld);
    // What comes late or out of order is no loss, and neither is a restarted sender's new numbering.
    bool const lossless = std::ranges::all_of(each.config.paths, [](Path const& path) {
        return path.lossRun == 0 && path.burstLength == 0 && path.outageFrom == SIZE_MAX && path.flips.empty() &&
               path.restartFrom == SIZE_MAX;
    });
    // A path whose thread is held for half a second of the stream hands over what it held, and its FEC counts the
    // places that its backlog has yet to fill as lost.
    bool const releasedOnce = each.listenerHold > 200ms;
    for (size_t const path : {1, 2})
        EXPECT_TRUE(!lossless || releasedOnce || input.GetFecStatus(path, false).LostPackets == 0) << "path " << path;
    return received;
}

/// Where the two streams first differ, for the message.
size_t Mismatch(Bytes const& received, Bytes const& sent)
{
    return (std::ranges::mismatch(received, sent).in1 - received.begin()) / TsPacket::SIZE;
}

TEST(ImpairedRtp, OnePathFromFfmpegWithFecComesOutWholeInOrder)
{
    LogCapture const log;
    auto const relay = RecordFfmpeg();
    size_t const count = relay.Stream(0).size();
    ASSERT_GT(count, 3000u);
    ASSERT_GT(relay.Stream(1).size(), 300u);
    ASSERT_GT(relay.Stream(2).size(), 300u);
    Bytes const sent = relay.MediaPayloads();

    Case const cases[] = {
        // One in each matrix of a hundred, or ten in a row, which the columns repair; none in the last matrices,
        // whose FEC would come after the end.
        {"single losses", {.seed = 1, .paths = {{.lossRun = 100}}}},
        {"bursts of ten", {.seed = 2, .paths = {{.burstLength = 10, .burstEvery = 250}}}},
        {"late copies and swaps", {.seed = 3, .paths = {{.lateBy = {10, 100, 1000}, .lateEvery = 41, .swapRun = 30}}}},
        {"all at once",
         {.seed = 4, .paths = {{.lossRun = 200, .lateBy = {1000, 10, 100}, .lateEvery = 53, .swapRun = 70}}}},
        {"displaced 2 to 9 places, late pairs and runs",
         {.seed = 5,
          .paths = {{.lossRun = 200, .lateBy = {20, 60, 99}, .lateEvery = 43, .lateRun = 2, .displaceRun = 20}}}},
    };
    for (Case each : cases) {
        SCOPED_TRACE(each.name);
        for (Path& path : each.config.paths)
            path.lossUntil = count - 300;
        Bytes const received = ThroughOnePath(relay, each.config, true);
        EXPECT_TRUE(received == sent) << received.size() / TsPacket::SIZE << " of " << sent.size() / TsPacket::SIZE
                                      << ", wrong from " << Mismatch(received, sent);
    }
}

TEST(ImpairedRtp, TwoPathsFromFfmpegWithAndWithoutFecComeOutWholeInOrder)
{
    LogCapture const log;
    auto const relay = RecordFfmpeg();
    size_t const count = relay.Stream(0).size();
    ASSERT_GT(count, 3000u);
    Bytes const sent = relay.MediaPayloads();

    Path const late{.lateBy = {10, 100, 1000}, .lateEvery = 31, .swapRun = 25};
    Path const lossy{.lossRun = 40, .burstLength = 20, .burstEvery = 400};
    Path const both{.lossRun = 60, .burstLength = 12, .burstEvery = 500, .lateBy = {100, 1000, 10}, .lateEvery = 47};
    Path const displaced{.displaceRun = 20};
    Path const latePairs{.lateBy = {20, 50, 99}, .lateEvery = 61, .lateRun = 2};
    Path const lateRuns{.lateBy = {30, 80}, .lateEvery = 67, .lateRun = 5};
    Path const bursts{.burstLength = 20, .burstEvery = 400};
    Case const cases[] = {
        {"late copies, in bursts of 32 a path", {.seed = 12, .paths = {late, late}, .burst = 32}},
        {"displaced 2 to 9 places, one in 20", {.seed = 18, .paths = {displaced, displaced}, .burst = 32}},
        {"late pairs and runs of five", {.seed = 19, .paths = {latePairs, lateRuns}, .burst = 32}},
        {"bursts of 20 every 400 on each", {.seed = 20, .paths = {bursts, bursts}, .burst = 32}},
        {.name = "a status listener takes 300 ms",
         .config = {.seed = 21, .paths = {{}, {}}, .burst = 8},
         .listenerHold = 300ms},
        {"losses, in bursts of 32 a path", {.seed = 11, .paths = {lossy, lossy}, .burst = 32}, BATCH + STALL},
        {"all at once, in bursts of 32 a path", {.seed = 13, .paths = {both, both}, .burst = 32}, BATCH + STALL},
        {"10 ms apart", {.seed = 14, .paths = {both, both}, .skew = 19, .burst = 8}, 19 + BATCH + STALL},
        {"150 ms apart", {.seed = 15, .paths = {both, both}, .skew = -285, .burst = 8}, 285 + BATCH + STALL},
        {"the leading path stops",
         {.seed = 16, .paths = {{.outageFrom = count / 2}, {}}, .skew = 200},
         200 + BATCH + STALL},
        // Each burst looks like a jump to the reorderer, and only the path's own FEC can make it good.
        {"one path out, bursts of ten on the other",
         {.seed = 17,
          .paths = {{.outageFrom = 0}, {.burstLength = 10, .burstEvery = 250, .lossUntil = count - 300}},
          .spareOtherPath = false},
         0,
         false},
    };
    for (bool const fec : {false, true}) {
        for (Case const& each : cases) {
            if (!fec && !each.withoutFec)
                continue;
            SCOPED_TRACE(std::string(each.name) + (fec ? ", with FEC" : ""));
            Bytes const received = ThroughTwoPaths(relay, each, fec);
            EXPECT_TRUE(received == sent) << received.size() / TsPacket::SIZE << " of " << sent.size() / TsPacket::SIZE
                                          << ", wrong from " << Mismatch(received, sent);
        }
    }
}

TEST(ImpairedRtp, TwoCleanPathsLoseNothingAtStop)
{
    LogCapture const log;
    auto const relay = RecordFfmpeg();
    Bytes const sent = relay.MediaPayloads();
    for (bool const fec : {false, true}) {
        for (unsigned run = 0; run < 20; ++run) {
            SCOPED_TRACE(testing::Message() << "run " << run << (fec ? ", with FEC" : ""));
            Bytes const received = ThroughTwoPaths(
                relay, {.name = "", .config = {.seed = run, .paths = {{}, {}}, .burst = 8}, .stop = true}, fec);
            EXPECT_TRUE(received == sent) << received.size() / TsPacket::SIZE << " of " << sent.size() / TsPacket::SIZE
                                          << ", wrong from " << Mismatch(received, sent);
        }
    }
}

TEST(ImpairedRtp, ARestartOnBothPathsIsFollowedAtOnceAtAnySkew)
{
    LogCapture const log;
    auto const relay = RecordFfmpeg(2);
    Bytes const sent = relay.MediaPayloads();
    ASSERT_GT(relay.Stream(0).size(), 6000u);
    std::initializer_list<int> const skews = {0, 30, 50, 150};
    for (bool const fec : {false, true}) {
        for (int const ms : skews) {
            SCOPED_TRACE(testing::Message() << ms << " ms apart" << (fec ? ", with FEC" : ""));
            long const skew = std::lround(ms * DATAGRAMS_PER_MS);
            Bytes const received =
                ThroughTwoPaths(relay, {"", {.seed = 30, .paths = {{}, {}}, .skew = skew, .burst = 8}}, fec);
            EXPECT_TRUE(received == sent) << received.size() / TsPacket::SIZE << " of " << sent.size() / TsPacket::SIZE
                                          << ", wrong from " << Mismatch(received, sent);
        }
    }
    // The output stands still for 200 ms about the restart, either path leading by 148 ms.
    size_t const restartAt = relay.Stream(0).size() / 2 * ((relay.Stream(0)[0].size() - 12) / TsPacket::SIZE);
    for (bool const fec : {false, true}) {
        for (long const skew : {-281L, 281L}) {
            SCOPED_TRACE(testing::Message() << "a listener held, path 2 " << (skew < 0 ? "leading" : "lagging")
                                            << (fec ? ", with FEC" : ""));
            Bytes const received = ThroughTwoPaths(relay,
                                                   {.name = "",
                                                    .config = {.seed = 31, .paths = {{}, {}}, .skew = skew, .burst = 8},
                                                    .listenerHold = 200ms,
                                                    .holdFrom = restartAt - 500},
                                                   fec);
            EXPECT_TRUE(received == sent) << received.size() / TsPacket::SIZE << " of " << sent.size() / TsPacket::SIZE
                                          << ", wrong from " << Mismatch(received, sent);
        }
    }
}

TEST(ImpairedRtp, TwoPathsOnTheDefaultWindowOutliveStraysARestartADeathAndStalls)
{
    LogCapture const log;
    auto const relay = RecordFfmpeg();
    size_t const count = relay.Stream(0).size();
    Bytes const sent = relay.MediaPayloads();
    size_t const packetsPerDatagram = (relay.Stream(0)[0].size() - 12) / TsPacket::SIZE;
    // A gap may wait a second of the stream for a path that has just died or stands still.
    constexpr size_t SECOND = 2000;
    Case const cases[] = {
        {"a stray on path 1 at the 20th", {.seed = 40, .paths = {{.strays = {20}}, {}}}},
        {"path 2's 240th with a bit of its SSRC flipped", {.seed = 41, .paths = {{}, {.flips = {240}}}, .skew = 30}},
        {"a stray on each path, 52 apart", {.seed = 42, .paths = {{.strays = {100}}, {.strays = {152}}}, .burst = 8}},
        {.name = "path 1 alone restarts, and the input stops soon after",
         .config = {.seed = 43, .paths = {{.restartFrom = count - 1500}, {}}, .burst = 8},
         .stop = true},
        {.name = "path 2 dies, and path 1 loses one in 200",
         .config = {.seed = 44, .paths = {{.lossRun = 200, .lossUntil = count - 300}, {.outageFrom = 500}}, .burst = 4},
         .withoutFec = false,
         .allowance = SECOND},
        {.name = "path 1 dies and comes back, both lossy",
         .config = {.seed = 45,
                    .paths = {{.lossRun = 100, .outageFrom = 800, .outageUntil = 2000}, {.lossRun = 100}},
                    .skew = -60,
                    .burst = 8},
         .allowance = SECOND},
        {.name = "a packet subscriber blocks for 300 ms",
         .config = {.seed = 46, .paths = {{.lossRun = 50}, {.lossRun = 50}}, .burst = 8},
         .holdFrom = 1000 * packetsPerDatagram,
         .subscriberHold = 300ms,
         .allowance = SECOND},
        {.name = "path 2 dies, and a status listener holds path 1's thread for 300 ms",
         .config = {.seed = 47, .paths = {{}, {.outageFrom = 1000}}, .burst = 8},
         .listenerHold = 300ms,
         .holdFrom = 900 * packetsPerDatagram,
         .holdOutOfSync = true,
         .allowance = SECOND},
    };
    for (bool const fec : {false, true}) {
        for (Case const& each : cases) {
            if (!fec && !each.withoutFec)
                continue;
            SCOPED_TRACE(std::string(each.name) + (fec ? ", with FEC" : ""));
            Bytes const received = ThroughTwoPaths(relay, each, fec);
            EXPECT_TRUE(received == sent) << received.size() / TsPacket::SIZE << " of " << sent.size() / TsPacket::SIZE
                                          << ", wrong from " << Mismatch(received, sent);
        }
    }
}

TEST(ImpairedRtp, CopiesThirtyThousandNumbersLateAreDropped)
{
    LogCapture const log;
    auto const relay = LongStream();
    Bytes const sent = relay.MediaPayloads();
    Path const late{.lateBy = {30000, 10, 1000, 100}, .lateEvery = 97};

    Bytes const alone = ThroughOnePath(relay, {.paths = {late}}, false);
    EXPECT_TRUE(alone == sent) << "wrong from " << Mismatch(alone, sent);
    Bytes const merged = ThroughTwoPaths(relay, {"", {.seed = 2, .paths = {late, late}, .burst = 32}}, false);
    EXPECT_TRUE(merged == sent) << "wrong from " << Mismatch(merged, sent);
    EXPECT_EQ(log.Count("Clearing sequence list"), 0u);
}

/// The ffmpeg stream with FEC of one of the shapes that a receiver meets: columns × rows.
ImpairmentRelay const& RecordedWithFec(size_t shape)
{
    static constexpr std::array<std::pair<int, int>, 4> SHAPES{{{4, 4}, {5, 5}, {10, 10}, {20, 5}}};
    static std::map<size_t, ImpairmentRelay> recorded;
    auto found = recorded.find(shape);
    if (found == recorded.end())
        found = recorded.emplace(shape, RecordFfmpeg(1, SHAPES[shape].first, SHAPES[shape].second)).first;
    return found->second;
}

/// A seeded case over two paths: any of the impairments that reach the input, on either path or both, and one event
/// of those that a path or a thread meets once, on the default configuration.
Case DrawCase(unsigned seed, size_t count, std::mt19937& random)
{
    auto const pick = [&](size_t n) { return size_t(random() % n); };
    auto const places = [&](size_t most, size_t within) {
        std::vector<size_t> chosen(pick(most + 1));
        for (size_t& place : chosen)
            place = pick(2) == 0 ? pick(300) : pick(within);
        return chosen;
    };
    Case each{.name = "", .config = {.seed = seed, .paths = {{}, {}}}};
    each.config.skew = long(pick(501)) - 250;
    each.config.burst = std::array<size_t, 3>{1, 8, 32}[pick(3)];
    for (Path& path : each.config.paths) {
        path.lossRun = std::array<size_t, 4>{0, 0, 50, 200}[pick(4)];
        if (pick(2) == 0) {
            path.burstLength = 1 + pick(40);
            path.burstEvery = 400 + pick(400);
        }
        if (pick(2) == 0) {
            path.lateBy = {1 + pick(30), 1 + pick(100), 11 + pick(90)};
            path.lateEvery = 41 + pick(60);
            path.lateRun = 1 + pick(3);
        }
        path.swapRun = pick(2) == 0 ? 20 + pick(40) : 0;
        path.displaceRun = pick(3) == 0 ? 20 + pick(40) : 0;
        path.lossUntil = count - 300;
        path.strays = places(3, count - 300);
        path.flips = places(2, count - 300);
    }
    Path& first = each.config.paths[0];
    Path& second = each.config.paths[1];
    each.config.jitter = pick(3) == 0 ? 1 + pick(40) : 0;
    switch (pick(7)) {
    case 0: break;
    case 1: // a restart on the first path alone: only the second carries the stream on, whole
        first.restartFrom = 300 + pick(count - 900);
        second.lossUntil = first.restartFrom;
        std::erase_if(second.flips, [&](size_t place) { return place >= first.restartFrom; });
        each.stop = pick(2) == 0;
        break;
    case 2: // the first path dies, or comes back later
        first.outageFrom = pick(count - 600);
        first.outageUntil = pick(2) == 0 ? SIZE_MAX : first.outageFrom + 50 + pick(count - 600);
        break;
    case 3: // a receiving thread held by a status listener
        each.listenerHold = std::chrono::milliseconds(50 + pick(1951));
        each.holdFrom = pick(count * 7 - 2000);
        break;
    case 4: // the switcher's thread held by a subscriber
        each.subscriberHold = std::chrono::milliseconds(50 + pick(1951));
        each.holdFrom = pick(count * 7 - 2000);
        break;
    case 5: each.stop = true; break;
    case 6: // the sender restarts keeping its SSRC, its numbers a few lower or far lower, on both paths
        first.restartFrom = second.restartFrom = 300 + pick(count - 900);
        first.stepBack = second.stepBack = uint16_t(pick(2) == 0 ? 1 + pick(3) : 101 + pick(1900));
        each.stop = pick(2) == 0;
        break;
    }
    // Both paths fall quiet at once, as when the network before them does.
    if (pick(3) == 0) {
        each.pauseAt = 300 + pick(count - 900);
        each.pause = std::chrono::milliseconds(50 + pick(2951));
    }
    // A receiving thread held longer than a path's silence, in the stream's time, which the relay sends at twice its
    // pace, takes its path for gone: the other then gives up what only the held path could bring.
    if (each.listenerHold > 450ms) {
        for (Path& path : each.config.paths) {
            path.lossRun = path.burstLength = path.burstEvery = 0;
            path.flips.clear();
        }
    }
    // The stream begins with the first datagram that is taken: what the leading path loses before the other has come
    // to it, or within the window, would be lost.
    size_t const lag = size_t(std::abs(each.config.skew));
    Path& leading = each.config.paths[each.config.skew < 0 ? 1 : 0];
    leading.lossFrom = lag + 20;
    // So is what the leading path loses while the other, which comes back behind it, is still out.
    if (first.outageUntil != SIZE_MAX && &leading == &second)
        second.lossFrom = std::max(second.lossFrom, first.outageUntil + lag + 50);
    // A gap may wait a second of the stream for a path that has just died or stands still.
    each.allowance = 2000;
    return each;
}

class TwoPathSearch : public testing::TestWithParam<unsigned> {};

TEST_P(TwoPathSearch, EveryDatagramThatEitherPathCarriesComesOutOnceInOrder)
{
    LogCapture const log;
    std::mt19937 random(GetParam());
    ImpairmentRelay const& relay = RecordedWithFec(random() % 4);
    bool const fec = random() % 4 != 0;
    Case const each = DrawCase(GetParam(), relay.Stream(0).size(), random);
    auto const& [first, second] = std::tie(each.config.paths[0], each.config.paths[1]);
    // A sender that restarts a few numbers back and sends at a number it repeats what it sent there before, RTP
    // timestamp and payload, as a stream padded with null packets does, sends what no one can tell from a copy.
    std::vector<Bytes> const& media = relay.Stream(0);
    size_t copies = 0;
    if (first.stepBack != 0 && first.stepBack <= 3 && second.stepBack == first.stepBack)
        while (copies < first.stepBack &&
               std::ranges::equal(ByteView(media[first.restartFrom + copies]).subspan(4),
                                  ByteView(media[first.restartFrom + copies - first.stepBack]).subspan(4)))
            ++copies;
    Bytes sent;
    for (size_t i = 0; i < media.size(); ++i)
        if (i < first.restartFrom || i >= first.restartFrom + copies)
            Append(sent, ByteView(media[i]).subspan(12));
    SCOPED_TRACE(testing::Message() << "seed " << GetParam() << (fec ? ", with FEC" : "") << ", skew "
                                    << each.config.skew << ", jitter " << each.config.jitter << ", restart "
                                    << first.restartFrom << " back " << first.stepBack << ", out " << first.outageFrom
                                    << " to " << first.outageUntil << ", listener " << each.listenerHold.count()
                                    << " ms, subscriber " << each.subscriberHold.count() << " ms from " << each.holdFrom
                                    << (each.stop ? ", stopped" : "") << ", paused " << each.pause.count() << " ms at "
                                    << each.pauseAt << ", strays " << first.strays.size() + second.strays.size()
                                    << ", flips " << first.flips.size() + second.flips.size());
    Bytes received = ThroughTwoPaths(relay, each, fec);
    received.resize(std::min(received.size(), sent.size())); // beyond, what pushed the rest out
    EXPECT_TRUE(received == sent) << received.size() / TsPacket::SIZE << " of " << sent.size() / TsPacket::SIZE
                                  << ", wrong from " << Mismatch(received, sent);
}

/// Searched by hand over 300 seeds and more.
constexpr unsigned SEARCHED_SEEDS = 12;
INSTANTIATE_TEST_SUITE_P(Seeds, TwoPathSearch, testing::Range(0u, SEARCHED_SEEDS));
/// Seeds that draw a sender restarting on both paths a few numbers back, with copies, strays and damage about it.
INSTANTIATE_TEST_SUITE_P(SteppingBack, TwoPathSearch, testing::Values(119u, 217u, 225u));

} // namespace
} // namespace Vyr::Test

#include "support/Collector.h"
#include "support/FakeClock.h"
#include "support/Files.h"
#include "support/Generate.h"
#include "support/LogCapture.h"
#include "support/Paths.h"
#include "support/TsPlayback.h"
#include "tests/tsio/Packets.h"

#include <vyr/tsio/timing/TsSmoother.h>
#include <vyr/tsproc/timing/PacketTiming.h>

#include <gtest/gtest.h>

namespace Vyr::Test {
namespace {

struct Stream_t {
    std::vector<TsPacket> packets;
    std::vector<uint64_t> times; ///< Microseconds on the stream's own clock, from its PCRs.
    size_t firstQueued = 0;      ///< The packet with the second PCR, whose measurement lets the queue start.
};

Stream_t Load(std::string const& path)
{
    Stream_t stream{SplitPackets(ReadFile(path))};
    std::vector<std::pair<size_t, uint64_t>> pcrs;
    for (size_t i = 0; i < stream.packets.size(); ++i)
        if (Pcr const pcr = ReadPcr(stream.packets[i]); pcr.IsValid())
            if (pcrs.empty() || stream.packets[i].GetPid() == stream.packets[pcrs[0].first].GetPid())
                pcrs.emplace_back(i, pcr.GetValue() / 27);
    EXPECT_GT(pcrs.size(), 2u) << path;
    stream.firstQueued = pcrs.at(1).first;
    for (size_t i = 0, next = 1; i < stream.packets.size(); ++i) {
        while (next + 1 < pcrs.size() && pcrs[next].first < i)
            ++next;
        auto const [from, fromTime] = pcrs[next - 1];
        auto const [to, toTime] = pcrs[next];
        int64_t const offset = static_cast<int64_t>(i) - static_cast<int64_t>(from);
        int64_t const time =
            fromTime + offset * static_cast<int64_t>(toTime - fromTime) / static_cast<int64_t>(to - from);
        stream.times.push_back(static_cast<uint64_t>(std::max<int64_t>(time - int64_t(pcrs[0].second), 0)));
    }
    return stream;
}

struct Setting_t {
    TsSmoother::BufferType_e type;
    uint64_t delay;
};

struct Outcome_t {
    Bytes delivered;
    uint64_t p99GapError = 0; ///< Microseconds by which the gaps between sent packets differ from their average.
};

/// Feeds the stream at its own pace, a millisecond at a time, on a clock that waits for the smoother.
Outcome_t Smooth(Stream_t const& stream, Setting_t const& setting)
{
    FakeClock clock;
    PacketSink sink;
    std::vector<uint64_t> sent;
    std::mutex mutex;
    TsSmoother smoother;
    smoother.Subscribe(sink);
    smoother.Subscribe([&](TsPacket const& packet) {
        std::lock_guard const lock(mutex);
        sent.push_back(packet.AsArrival()->GetArrivalTimestamp());
    });
    smoother.SetBufferType(setting.type);
    smoother.SetDelay(setting.delay);
    smoother.Start();

    // Until the first packet is sent, the sender may be waiting for the queue to fill, and the clock does not tell.
    size_t const expected = stream.packets.size() - stream.firstQueued;
    auto const hasSent = [&](size_t fed) { return clock.IsAwaited() || sink.Count() + stream.firstQueued >= fed; };
    auto const isIdle = [&](size_t fed) {
        return sink.Count() == 0 ? WaitFor([&] { return sink.Count() > 0; }, std::chrono::milliseconds(1)) || true
                                 : WaitFor([&] { return hasSent(fed); });
    };
    size_t fed = 0;
    for (uint64_t now = 0; sink.Count() < expected; now += 1000) {
        for (; fed < stream.packets.size() && stream.times[fed] <= now; ++fed)
            smoother.PutPacket(ArrivalTsPacket(stream.packets[fed].GetData(), 0));
        if (!isIdle(fed))
            break;
        clock.Advance(1);
    }
    smoother.Stop();

    Outcome_t outcome{sink.Take()};
    std::lock_guard const lock(mutex);
    if (sent.size() < 2)
        return outcome;
    std::vector<uint64_t> errors;
    double const average = double(sent.back() - sent.front()) / double(sent.size() - 1);
    for (size_t i = 1; i < sent.size(); ++i)
        errors.push_back(static_cast<uint64_t>(std::abs(double(sent[i] - sent[i - 1]) - average)));
    std::ranges::nth_element(errors, errors.begin() + errors.size() * 99 / 100);
    outcome.p99GapError = errors[errors.size() * 99 / 100];
    return outcome;
}

Bytes Tail(Stream_t const& stream)
{
    Bytes bytes;
    for (size_t i = stream.firstQueued; i < stream.packets.size(); ++i)
        Append(bytes, stream.packets[i].GetData());
    return bytes;
}

class SmoothingStreams : public testing::TestWithParam<Setting_t> {};

/// The stream's own clock is followed: a variable bitrate, or a broadcast whose first PCRs tell a rate far from its
/// own, is re-targeted many times.
TEST_P(SmoothingStreams, AVariableBitrateComesThroughWholeAndInOrder)
{
    LogCapture const log;
    std::string const encode = "-f lavfi -i testsrc2=s=1280x720:r=25:d=5 -c:v libx264 ";
    Stream_t const constant = Load(Ffmpeg(encode + "-muxrate 4200000 -f mpegts", "ts"));
    Stream_t const variable = Load(Ffmpeg(encode + "-f mpegts", "ts"));
    Outcome_t const reference = Smooth(constant, GetParam());
    EXPECT_TRUE(reference.delivered == Tail(constant));

    Outcome_t const outcome = Smooth(variable, GetParam());
    EXPECT_EQ(outcome.delivered.size() / TsPacket::SIZE, Tail(variable).size() / TsPacket::SIZE);
    EXPECT_TRUE(outcome.delivered == Tail(variable));
    EXPECT_LE(outcome.p99GapError, reference.p99GapError);

    if (!CapturePath("dvb-hd.ts").empty()) {
        Stream_t const broadcast = Load(CapturePath("dvb-hd.ts"));
        Outcome_t const smoothed = Smooth(broadcast, GetParam());
        EXPECT_EQ(smoothed.delivered.size() / TsPacket::SIZE, Tail(broadcast).size() / TsPacket::SIZE);
        EXPECT_TRUE(smoothed.delivered == Tail(broadcast));
        // Its first measurement says 7.8 Mbit/s, and the steps of 20000 bit/s take a while to come down to 4.2.
        EXPECT_LE(smoothed.p99GapError, reference.p99GapError * 5 / 4);
        std::cout << "p99 gap error: " << reference.p99GapError << " us constant, " << outcome.p99GapError
                  << " us variable, " << smoothed.p99GapError << " us dvb-hd.ts\n";
    }
}

INSTANTIATE_TEST_SUITE_P(, SmoothingStreams,
                         testing::Values(Setting_t{TsSmoother::BUFFER_TYPE_TIME, 100},
                                         Setting_t{TsSmoother::BUFFER_TYPE_TIME, 200},
                                         Setting_t{TsSmoother::BUFFER_TYPE_TIME, 1000},
                                         Setting_t{TsSmoother::BUFFER_TYPE_PACKETS, 500}));

} // namespace
} // namespace Vyr::Test

#include "support/Collector.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/Rtp.h"
#include "support/Slices.h"

#include <vyr/net/repair/RtpCorrector.h>
#include <vyr/net/repair/RtpExtractor.h>

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

/// Runs of sequence numbers, first to last.
using Runs = std::vector<std::pair<int, int>>;

std::vector<uint16_t> Expand(Runs const& runs)
{
    std::vector<uint16_t> numbers;
    for (auto const& [first, last] : runs)
        for (int number = first; number <= last; ++number)
            numbers.push_back(static_cast<uint16_t>(number));
    return numbers;
}

TEST(RtpCorrector, OrdersAndCounts)
{
    struct {
        char const* name;
        Runs in;
        Runs out;
        RtpCorrector::RtpCounters_t counters;
    } const cases[] = {
        {"swapped", {{1, 2}, {4, 4}, {3, 3}, {5, 20}}, {{1, 20}}, {.OutOfOrderPackets = 1}},
        {"gap", {{1, 4}, {6, 20}}, {{1, 4}, {6, 20}}, {.MissingPackets = 1}},
        {"copy", {{1, 12}, {12, 20}}, {{1, 20}}, {.DuplicatePackets = 1}},
        {"wrap", {{65500, 65560}}, {{65500, 65560}}, {}},
        {"swapped at the wrap",
         {{65500, 65534}, {0, 0}, {65535, 65535}, {1, 30}},
         {{65500, 65566}},
         {.OutOfOrderPackets = 1}},
        {"jump", {{95, 100}, {110, 112}}, {{95, 100}, {110, 112}}, {.Resyncs = 1}},
        {"restart", {{500, 520}, {7, 40}}, {{500, 520}, {7, 40}}, {.Resyncs = 1}},
        {"restart that its second packet confirms",
         {{95, 100}, {110, 110}, {112, 125}},
         {{95, 100}, {110, 110}, {112, 125}},
         {.MissingPackets = 1, .Resyncs = 1}},
        {"restart whose first two packets come swapped",
         {{95, 100}, {111, 111}, {110, 110}, {112, 125}},
         {{95, 100}, {110, 125}},
         {.OutOfOrderPackets = 1, .Resyncs = 1}},
        {"jump that the next packet does not follow",
         {{95, 100}, {110, 110}, {125, 140}},
         {{95, 100}, {125, 140}},
         {.Resyncs = 1}},
        {"stray", {{1, 100}, {5000, 5000}, {101, 120}}, {{1, 120}}, {}},
        {"copy 10 late", {{1, 1000}, {990, 990}, {1001, 1600}}, {{1, 1600}}, {.OutOfOrderPackets = 1}},
        {"copy 100 late", {{1, 1000}, {900, 900}, {1001, 1600}}, {{1, 1600}}, {.OutOfOrderPackets = 1}},
        {"copy 500 late", {{1, 1000}, {500, 500}, {1001, 1600}}, {{1, 1600}}, {.OutOfOrderPackets = 1}},
        {"copy 1000 late", {{1, 1100}, {100, 100}, {1101, 1600}}, {{1, 1600}}, {.OutOfOrderPackets = 1}},
        {"copy 30000 late", {{1, 30100}, {100, 100}, {30101, 30200}}, {{1, 30200}}, {.OutOfOrderPackets = 1}},
        {"copy late across the wrap",
         {{65000, 65635}, {65500, 65500}, {65636, 65700}},
         {{65000, 65700}},
         {.OutOfOrderPackets = 1}},
        {"copies in turn", {{1, 50}, {20, 20}, {51, 51}, {30, 30}, {52, 60}}, {{1, 60}}, {.OutOfOrderPackets = 2}},
        {"turn passed",
         {{1, 4}, {6, 12}, {14, 16}, {13, 13}, {5, 5}, {14, 14}},
         {{1, 4}, {6, 16}},
         {.MissingPackets = 1, .DuplicatePackets = 1, .OutOfOrderPackets = 2}},
        {"older than all held",
         {{1, 4}, {6, 13}, {15, 15}, {14, 14}, {5, 5}},
         {{1, 15}},
         {.MissingPackets = 1, .OutOfOrderPackets = 2}},
    };
    for (auto const& each : cases) {
        SCOPED_TRACE(each.name);
        LogCapture log;
        Collector<RtpPacketPtr> output;
        uint64_t drains = 0;
        RtpCorrector corrector;
        corrector.Subscribe(output);
        corrector.SubscribeDrain([&] { ++drains; });
        for (uint16_t const number : Expand(each.in))
            corrector.AddPacket(Arrived(RtpBytes({number}, {})));
        corrector.Drain();

        EXPECT_EQ(SequenceNumbers(output.Items()), Expand(each.out));
        EXPECT_EQ(corrector.GetCounters(true), each.counters);
        EXPECT_EQ(corrector.GetCounters(false), RtpCorrector::RtpCounters_t());
        EXPECT_EQ(drains, each.counters.Resyncs);
        EXPECT_EQ(log.Count("Clearing sequence list"), each.counters.Resyncs);
    }
}

TEST(RtpCorrector, HoldsTenValidPacketsUntilItDies)
{
    Collector<RtpPacketPtr> output;
    {
        RtpCorrector corrector;
        corrector.Subscribe(output);
        corrector.AddPacket(Arrived(FromHex("8021")));
        for (uint16_t number = 1; number <= 12; ++number)
            corrector.AddPacket(Arrived(RtpBytes({number}, {})));
        EXPECT_EQ(output.Count(), 2u);
    }
    EXPECT_EQ(output.Count(), 12u);
}

TEST(RtpExtractor, GivesThePayloadTheArrivalTimeOrBehindFecThePresent)
{
    LogCapture log;
    FakeClock const clock;
    std::vector<std::pair<std::string, uint64_t>> output;
    RtpExtractor extractor;
    extractor.Subscribe([&](ByteSlice payload, uint64_t time) { output.emplace_back(ToHex(payload), time); });
    auto const padded = Arrived(FromHex("a021 0001 00000000 00000000 4711 0002"), 1000);

    extractor.PutRtpPacket(padded);
    extractor.SetFecEnabled(true);
    extractor.PutRtpPacket(padded);
    extractor.PutRtpPacket(std::make_shared<RtpPacket>(padded->GetData()));
    extractor.PutRtpPacket(nullptr);

    EXPECT_THAT(output,
                testing::ElementsAre(testing::Pair("4711", 1000), testing::Pair("4711", Qen::Time::GetTicks27M())));
    EXPECT_EQ(log.Count("Rtp packet not of type ArrivalRtpPacket"), 2u);
}

} // namespace
} // namespace Vyr::Test

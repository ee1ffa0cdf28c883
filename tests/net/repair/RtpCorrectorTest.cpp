/*
 * Checks how RtpCorrector orders packets and tells gaps, copies and strays from a sender's
 * restart, and how RtpExtractor unpacks single packets. Correct() turns runs or lists of sequence
 * numbers into packets, feeds them to a new corrector, drains it and returns the numbers that came
 * out along with the counters. A table fixes the exact result of named cases, and a seeded search
 * covers random disorder. Where timestamps or payloads matter, a test builds a whole stream
 * instead.
 */
#include "support/Collector.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/Rtp.h"
#include "support/Slices.h"

#include <vyr/net/repair/RtpCorrector.h>
#include <vyr/net/repair/RtpExtractor.h>

#include <gmock/gmock.h>

#include <numeric>
#include <random>

namespace Vyr::Test {
namespace {

/// A run of sequence numbers, first to last, from one source.
struct Run {
    int first;
    // May exceed 65535, as it is cut to 16 bits only when a packet or an expected number is made:
    // a run from 65500 to 65566 crosses the wrap and ends at 30.
    int last;
    uint32_t ssrc = 0;
};
using Runs = std::vector<Run>;

std::vector<uint16_t> Expand(Runs const& runs)
{
    std::vector<uint16_t> numbers;
    // The loop counter has to be wider than a sequence number: a uint16_t would never pass 65566,
    // and the loop would not end.
    for (auto const& [first, last, ssrc] : runs)
        for (int number = first; number <= last; ++number)
            numbers.push_back(static_cast<uint16_t>(number));
    return numbers;
}

struct Corrected {
    std::vector<uint16_t> numbers;
    RtpCorrector::RtpCounters_t counters;
    // Calls of the drain subscriber; like the log lines counted below, one is expected for each
    // resync.
    uint64_t drains = 0;
    size_t resyncLines = 0;
};

Corrected Correct(std::vector<std::pair<uint16_t, uint32_t>> const& arrivals)
{
    LogCapture log;
    Collector<RtpPacketPtr> output;
    Corrected result;
    RtpCorrector corrector;
    corrector.Subscribe(output);
    corrector.SubscribeDrain([&] { ++result.drains; });
    // Packets differ in number and SSRC alone, so two arrivals that agree in both are exact
    // copies.
    for (auto const& [number, ssrc] : arrivals)
        corrector.AddPacket(Arrived(RtpBytes({.sequenceNumber = number, .ssrc = ssrc}, {})));
    corrector.Drain();
    result.numbers = SequenceNumbers(output.Items());
    // Passing true also resets the counters, which the next line checks.
    result.counters = corrector.GetCounters(true);
    EXPECT_EQ(corrector.GetCounters(false), RtpCorrector::RtpCounters_t());
    result.resyncLines = log.Count("Clearing sequence list");
    return result;
}

Corrected Correct(Runs const& runs)
{
    std::vector<std::pair<uint16_t, uint32_t>> arrivals;
    for (auto const& [first, last, ssrc] : runs)
        for (int number = first; number <= last; ++number)
            arrivals.emplace_back(static_cast<uint16_t>(number), ssrc);
    return Correct(arrivals);
}

TEST(RtpCorrector, OrdersAndCounts)
{
    // The counters count events, not numbers: a gap of nine and one of a thousand each give one
    // MissingPackets, and a late run of five gives one OutOfOrderPackets. A far number is held
    // back until the next arrival. After 100, 5110 followed by 5112 is a restart; followed by 5125
    // it is dropped, and the stream resumes at 5125. A lone 5000 between 100 and 101 vanishes
    // without being counted.
    struct {
        char const* name;
        Runs in;
        Runs out;
        // Counters that a case does not name are zero, so it also asserts that nothing else was
        // counted.
        RtpCorrector::RtpCounters_t counters;
    } const cases[] = {
        {"swapped", {{1, 2}, {4, 4}, {3, 3}, {5, 20}}, {{1, 20}}, {.OutOfOrderPackets = 1}},
        {"gap", {{1, 4}, {6, 20}}, {{1, 4}, {6, 20}}, {.MissingPackets = 1}},
        {"copy", {{1, 12}, {12, 20}}, {{1, 20}}, {.DuplicatePackets = 1}},
        {"copy while a gap is next",
         {{1, 4}, {6, 14}, {14, 14}, {15, 20}},
         {{1, 4}, {6, 20}},
         {.MissingPackets = 1, .DuplicatePackets = 1}},
        {"wrap", {{65500, 65560}}, {{65500, 65560}}, {}},
        {"swapped at the wrap",
         {{65500, 65534}, {0, 0}, {65535, 65535}, {1, 30}},
         {{65500, 65566}},
         {.OutOfOrderPackets = 1}},
        {"gap of nine", {{95, 100}, {110, 130}}, {{95, 100}, {110, 130}}, {.MissingPackets = 1}},
        {"gap of a thousand", {{95, 100}, {1101, 1120}}, {{95, 100}, {1101, 1120}}, {.MissingPackets = 1}},
        {"restart", {{500, 520}, {7, 40}}, {{500, 520}, {7, 40}}, {.Resyncs = 1}},
        {"restart far ahead", {{500, 520}, {9000, 9040}}, {{500, 520}, {9000, 9040}}, {.Resyncs = 1}},
        {"restart that its second packet confirms after a loss",
         {{95, 100}, {5110, 5110}, {5112, 5125}},
         {{95, 100}, {5110, 5110}, {5112, 5125}},
         {.MissingPackets = 1, .Resyncs = 1}},
        {"restart whose first two packets come swapped",
         {{95, 100}, {5111, 5111}, {5110, 5110}, {5112, 5125}},
         {{95, 100}, {5110, 5125}},
         {.OutOfOrderPackets = 1, .Resyncs = 1}},
        {"far number that the next packet does not follow",
         {{95, 100}, {5110, 5110}, {5125, 5140}},
         {{95, 100}, {5125, 5140}},
         {.Resyncs = 1}},
        {"new source close by", {{1, 30}, {31, 60, 7}}, {{1, 60}}, {.Resyncs = 1}},
        {"new source behind", {{1, 30}, {20, 60, 7}}, {{1, 30}, {20, 60}}, {.Resyncs = 1}},
        {"stray", {{1, 100}, {5000, 5000}, {101, 120}}, {{1, 120}}, {}},
        {"stray of another source",
         {{1, 100}, {101, 101, 7}, {102, 120}},
         {{1, 100}, {102, 120}},
         {.MissingPackets = 1}},
        {"strays of two sources in a row",
         {{1, 100}, {101, 101, 7}, {102, 102, 8}, {103, 120}},
         {{1, 100}, {103, 120}},
         {.MissingPackets = 1}},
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
        // Displaced by up to eight, every packet there: each comes out once, in order, and the numbering never
        // seems to jump.
        {"displaced after a displaced one",
         {{1, 19}, {21, 28}, {20, 20}, {30, 30}, {29, 29}, {31, 45}},
         {{1, 45}},
         {.OutOfOrderPackets = 2}},
        {"displaced twice in a stretch",
         {{1, 19}, {21, 21}, {23, 29}, {20, 20}, {30, 31}, {22, 22}, {32, 45}},
         {{1, 45}},
         {.MissingPackets = 1, .OutOfOrderPackets = 2}},
        {"late pair", {{1, 40}, {20, 21}, {41, 60}}, {{1, 60}}, {.OutOfOrderPackets = 1}},
        {"late run of five", {{1, 80}, {30, 34}, {81, 100}}, {{1, 100}}, {.OutOfOrderPackets = 1}},
        {"late run just within reach", {{1, 200}, {101, 110}, {201, 220}}, {{1, 220}}, {.OutOfOrderPackets = 1}},
    };
    for (auto const& each : cases) {
        SCOPED_TRACE(each.name);
        Corrected const result = Correct(each.in);
        EXPECT_EQ(result.numbers, Expand(each.out));
        EXPECT_EQ(result.counters, each.counters);
        // Correct() ends with a Drain() of its own, which must not notify the subscriber: cases
        // without a resync expect 0 here.
        EXPECT_EQ(result.drains, each.counters.Resyncs);
        EXPECT_EQ(result.resyncLines, each.counters.Resyncs);
    }
}

/// Every packet there, each up to nine places late, with late copies and runs of them up to 99 numbers behind the
/// newest: what comes out is every number once, in order, without a resync.
TEST(RtpCorrector, SortsOutDisplacedPacketsAndLateCopiesOfASeededSearch)
{
    constexpr size_t COUNT = 100000;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        auto const pick = [&](size_t low, size_t high) { return std::uniform_int_distribution(low, high)(random); };
        // Kept as size_t so that the newest can be found by comparison; cut to 16 bits, the 100000
        // numbers wrap once.
        std::vector<size_t> order(COUNT); // unwrapped
        std::iota(order.begin(), order.end(), size_t{0});
        // At most one displaced in each stretch of twenty, so that none comes more than nine places late.
        for (size_t stretch = 0; stretch + 20 <= COUNT; stretch += 20)
            if (pick(0, 1) == 0) {
                size_t const from = stretch + pick(0, 9);
                // Moves one packet back by one to nine places. With from = 3 and a pick of 4, the
                // order 3 4 5 6 7 becomes 4 5 6 7 3. The furthest place touched is 9 + 1 + 9 = 19
                // exclusive, so the rotation stays within its stretch.
                std::rotate(order.begin() + from, order.begin() + from + 1, order.begin() + from + 1 + pick(1, 9));
            }
        std::vector<std::pair<uint16_t, uint32_t>> arrivals;
        size_t highest = 0;
        for (size_t const index : order) {
            arrivals.emplace_back(static_cast<uint16_t>(index), 0);
            highest = std::max(highest, index);
            // Waits for number 100, so that going back by up to 99 cannot fall below zero.
            if (pick(0, 29) == 0 && highest >= 100) {
                size_t const behind = pick(1, 99);
                // The run is no longer than the distance back, so it ends before the newest. It
                // may contain a displaced number whose original is still to come; both are
                // identical, and only one of them may come out.
                for (size_t k = 0, run = std::min(pick(1, 10), behind); k < run; ++k)
                    arrivals.emplace_back(static_cast<uint16_t>(highest - behind + k), 0);
            }
        }
        Corrected const result = Correct(arrivals);
        std::vector<uint16_t> expected(COUNT);
        std::iota(expected.begin(), expected.end(), uint16_t{0}); // wraps as the numbers do
        EXPECT_TRUE(result.numbers == expected)
            << "seed " << seed << ": wrong from "
            << std::ranges::mismatch(result.numbers, expected).in1 - result.numbers.begin();
        // The other counters depend on the random order, but no displacement or copy may pass for
        // a restart.
        EXPECT_EQ(result.counters.Resyncs, 0u) << seed;
    }
}

TEST(RtpCorrector, ASenderThatRestartsAFewNumbersBackLosesNothingAndCopiesAreStillCopies)
{
    // Its clock runs on: the repeated numbers come with later timestamps and new payloads.
    for (uint16_t const back : {1, 2, 3}) {
        std::vector<Bytes> sent = RtpStream(RandomBytes(4 * 40, back), {.sequenceNumber = 65520}, 4);
        // With back = 2 the first stream ends at number 23 and this one begins at 22. Numbers 22
        // and 23 then exist twice with different contents, and both versions have to come out.
        for (Bytes& datagram : RtpStream(RandomBytes(4 * 40, 10 + back),
                                         {.sequenceNumber = uint16_t(65520 + 40 - back), .timestamp = 90 * 40}, 4))
            sent.push_back(std::move(datagram));
        Collector<RtpPacketPtr> output;
        RtpCorrector corrector;
        corrector.Subscribe(output);
        for (size_t i = 0; i < sent.size(); ++i) {
            corrector.AddPacket(Arrived(sent[i]));
            if (i % 7 == 3) {
                // A copy of the one before, its timestamp or its payload damaged.
                Bytes copy = sent[i - 1];
                // Byte 5 lies in the timestamp and byte 13 in the payload: i = 10 damages the
                // former, i = 3 the latter. The copy differs from its original, just as a
                // restarted sender's packet does at a repeated number, yet it must be dropped.
                copy[i % 2 == 0 ? 5 : 13] ^= 1;
                corrector.AddPacket(Arrived(copy));
            }
            // With back = 2, number 23 belongs to both sent[39] and sent[41]. At i = 42 the old
            // one comes again, when the new one has already arrived.
            if (i == 40u + back) // a late copy of the last before the restart, at a number now held again
                corrector.AddPacket(Arrived(sent[39]));
        }
        corrector.Drain();
        EXPECT_TRUE(Datagrams(output.Items()) == sent) << back << ": " << output.Count();
        EXPECT_EQ(corrector.GetCounters(false).Resyncs, 1u) << back;
    }
}

TEST(RtpCorrector, HoldsTenValidPacketsUntilItDies)
{
    // Declared outside the inner scope because the corrector's destructor still delivers the
    // packets it holds.
    Collector<RtpPacketPtr> output;
    {
        RtpCorrector corrector;
        corrector.Subscribe(output);
        // Two bytes are too few for an RTP header. If this took one of the ten places, three
        // numbers instead of two would be out below.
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
    // The first byte, a0, sets the padding bit, and the last byte, 2, counts the padding with
    // itself included, so the payload is 4711.
    auto const padded = Arrived(FromHex("a021 0001 00000000 00000000 4711 0002"), 1000);

    extractor.PutRtpPacket(padded);
    // From here on the time given out is the clock's instead of the packet's 1000. The expectation
    // below reads the clock again, so it has to stand still until then.
    extractor.SetFecEnabled(true);
    extractor.PutRtpPacket(padded);
    // A packet of the base type carries no arrival time and is refused even now that the time
    // would come from the clock. It and the null pointer each log one line and give no payload.
    extractor.PutRtpPacket(std::make_shared<RtpPacket>(padded->GetData()));
    extractor.PutRtpPacket(nullptr);

    EXPECT_THAT(output,
                testing::ElementsAre(testing::Pair("4711", 1000), testing::Pair("4711", Qen::Time::GetTicks27M())));
    EXPECT_EQ(log.Count("Rtp packet not of type ArrivalRtpPacket"), 2u);
}

} // namespace
} // namespace Vyr::Test

/*
 * Exercises the elementary-stream classes one by one with inputs small enough to check by hand:
 * vector copies, codec descriptions, caption printing, bitrate reports and the reassembly of PES
 * packets. Where a class hands on its results through a subscription, a collector or a lambda
 * takes them and the test compares what came. Time moves only as a fake clock is advanced, though
 * reports may arrive on another thread, so tests wait for them before looking. The last test
 * damages generated packets by seed and compares the units delivered with the payloads sent.
 */
#include "es/core/StartCode.h"
#include "es/video/VideoFixture.h"
#include "support/Collector.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/PesRoad.h"
#include "support/Slices.h"

#include <vyr/es/audio/Smpte302.h>
#include <vyr/es/core/AudioCodecInfo.h>
#include <vyr/es/jpeg2000/Jpeg2000.h>
#include <vyr/foundation/bits/Bytes.h>

#include <gmock/gmock.h>

#include <functional>

namespace Vyr::Test {
namespace {

using ::testing::ElementsAre;

TEST(StartCodeSearch, CopiesARunAndFindsTwoZerosInARowAnywhereInItAtEachVectorWidth)
{
    // Short runs take 16-byte steps everywhere, and every run does so on a processor without AVX2. Each width is held
    // to a byte-by-byte reading, over a source of exactly the run's size and a target with guard bytes on each side.
    using Copier = bool (*)(unsigned char const*, size_t, unsigned char*);
    std::vector<std::pair<size_t, Copier>> widths{{16, CopyFindingZeroPairIn16}};
#ifdef __x86_64__
    // Running AVX2 instructions on a processor without them would end the process, so this width
    // joins the list only after the check at run time.
    if (__builtin_cpu_supports("avx2"))
        widths.emplace_back(32, CopyFindingZeroPairIn32);
#endif
    // Wider than the largest step of 32 bytes, so that a whole vector written just past either end
    // still lands in guard bytes.
    constexpr size_t GUARD = 40;
    for (auto const& [width, copy] : widths) {
        // The shortest run is one byte more than a vector, 17 or 33, and going up by one to 300
        // leaves every possible remainder after whole steps.
        for (size_t size = width + 1; size <= 300; ++size) {
            // Lone zeros in every third byte, and two in a row at `pair` unless it is the last byte.
            for (size_t pair = 0; pair < size; ++pair) {
                std::vector<unsigned char> run(size);
                // The filler is at least 0x41 and at most 0x41 + 189 = 0xFE, so it neither wraps
                // nor makes a zero of its own.
                for (size_t i = 0; i < size; ++i)
                    run[i] = i % 3 ? static_cast<unsigned char>(0x41 + i % 190) : 0;
                // When `pair` is the last byte nothing is written, which leaves only lone zeros:
                // the one case for each size where the copier must return false.
                if (pair + 1 < size)
                    run[pair] = run[pair + 1] = 0;
                bool hasPair = false;
                for (size_t i = 0; i + 1 < size; ++i)
                    hasPair |= run[i] == 0 && run[i + 1] == 0;

                std::vector<unsigned char> target(GUARD + size + GUARD, 0xEE);
                EXPECT_EQ(copy(run.data(), size, target.data() + GUARD), hasPair)
                    << width << " " << size << " " << pair;
                std::vector<unsigned char> expected(GUARD, 0xEE);
                expected.insert(expected.end(), run.begin(), run.end());
                expected.resize(GUARD + size + GUARD, 0xEE);
                ASSERT_EQ(target, expected) << width << " " << size << " " << pair;
            }
        }
    }
}

TEST(AudioCodecInfo, DescribesItselfAndIgnoresTheCodecInComparisons)
{
    AudioCodecInfo_t const info{.sampleRate = 48000,
                                .channelConfig = AudioCodecInfo_t::ChannelConfig_e::Front3Rear2,
                                .bitsPerSample = AudioCodecInfo_t::AudioBitsPerSample_e::Bits20};
    EXPECT_EQ(GetAudioCodecInfoString(info), "48000Hz 3/2 (20 bits)");
    // The 3/2 layout counts as six channels, one more than the five in its name.
    EXPECT_EQ(info.GetChannelCount(), 6u);

    AudioCodecInfo_t other = info;
    other.codec = AudioCodecInfo_t::Codec_e::Ac3;
    EXPECT_EQ(other, info);
    // The codecs still differ here, so the inequality comes from this field alone.
    other.parametricStereo = true;
    EXPECT_NE(other, info);

    LogCapture const log;
    AudioCodecInfo_t const invalid{.channelConfig = static_cast<AudioCodecInfo_t::ChannelConfig_e>(15)};
    EXPECT_EQ(GetAudioCodecInfoString(invalid), "0Hz ");
    EXPECT_EQ(invalid.GetChannelCount() + invalid.GetBitsPerSample(), 0u);
    // C++ leaves open which operand of the sum above is evaluated first, so the messages are
    // accepted in either order.
    EXPECT_THAT(log.Lines(), ::testing::UnorderedElementsAre("AudioCodecInfo_t: Invalid channel configuration: 15",
                                                             "AudioCodecInfo_t: Invalid bps configuration: 0"));
}

TEST(VideoCodecInfo, ConvertsToAPictureAndIgnoresThePictureStructureInComparisons)
{
    VideoCodecInfo_t info{.aspectNumerator = 16, .aspectDenominator = 9};
    VideoCodecInfo_t other = info;
    other.pictureStructure = VideoCodecInfo_t::PictureStructure_e::Field;
    EXPECT_EQ(other, info);

    EXPECT_EQ(ConvertCodecInfoToPictureInfo(info).aspectNumerator, 16u);
    EXPECT_EQ(ConvertCodecInfoToPictureInfo(info).scanType, PictureInfo_t::ScanType_e::Progressive);
    // The scan type is read from the nested picture, while the aspect ratio comes from the codec
    // info's own fields.
    info.picture.scanType = PictureInfo_t::ScanType_e::Interlaced;
    EXPECT_EQ(ConvertCodecInfoToPictureInfo(info).scanType, PictureInfo_t::ScanType_e::Interlaced);
}

TEST(CcPacket, PrintsOnlyTheConstructsThatItHolds)
{
    ::testing::internal::CaptureStdout();
    // An empty packet prints nothing: the expected text begins with the output of the next one.
    CcPacket_t().PrintPacketString();
    // 0xDF is 1 1 0 11111: two set flags, a zero bit and a count of 31. The count promises more
    // constructs than there are, and the final FC, lacking its two data bytes, is left out.
    CcPacket_t{{}, HexSlice("DF FF FD052A FC")}.PrintPacketString();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "CaptionPacket_t\nReserved1: 1 (0x1)\nProcess: 1 (0x1)\nZeroBit: 0 (0x0)\nCount: 31 (0x1f)\n"
              "Reserved2: 255 (0xff)\nCaptionData\n      OneBit: 1 (0x1)\n      Reserved: 15 (0xf)\n"
              "      Valid: 1 (0x1)\n      Type: 1 (0x1)\n      Data1: 5 (0x05)\n      Data2: 42 (0x2a)\n\n");

    ::testing::internal::CaptureStdout();
    // Only valid constructs of types 2 and 3 count: FC is type 0 and FA has its valid bit clear,
    // so neither 5858 prints as XX. 0x92 takes 4141 as its operands, which is why no AA appears,
    // and 0x98 is named although its operands are cut short.
    CcPacket_t{{}, HexSlice("DF FF FC5858 FF8192 FE4141 FA5858 FE4869 FE9841")}.PrintDtvCcText();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Current Window 1\nSet Pen Location\nHi\nDefine Window\n");
}

TEST(VideoDataExtractor, DropsUnitsOfAnotherCodec)
{
    LogCapture const log;
    for (auto const codec : {VideoCodec::Avc, VideoCodec::Hevc, VideoCodec::Mpeg2}) {
        VideoChain chain(codec);
        // A plain AccessUnit, not the type derived for the codec, must be refused with one log
        // line and no output.
        chain.extractor->PutAu(AccessUnit(ToSlice(Bytes(10, 1)), {}, {}));
        EXPECT_TRUE(chain.units.empty());
    }
    EXPECT_THAT(log.Lines(),
                ElementsAre("Access unit not Avc.", "Access unit not Hevc.", "Access unit not Mpeg2 Video."));
}

TEST(VideoDataExtractor, ReportsTheBitrateEveryTwoSecondsEvenWhenIdle)
{
    FakeClock clock;
    Collector<uint64_t> rates;
    AvcDataExtractor extractor;
    extractor.SubscribeVideoBitrate(rates);

    // 250,000 bytes are 2,000,000 bits, which over two seconds give 1,000,000 bits per second.
    extractor.PutAu(AvcAu(ToSlice(Bytes(250'000, 0xAA)), {}, {}));
    // Each report is awaited before the clock moves again. Nothing is put in during the second
    // interval, so its 0 shows that the count starts afresh after a report.
    for (size_t const count : {1, 2}) {
        clock.Advance(VideoDataExtractor::BITRATE_POLL_INTERVAL_MS);
        ASSERT_TRUE(rates.WaitForCount(count));
    }
    EXPECT_THAT(rates.Items(), ElementsAre(1'000'000, 0));

    extractor.PutAu(AvcAu(ToSlice(Bytes(250'000, 0xAA)), {}, {}));
    clock.Advance(500);
    // Half a second is short of the polling interval, so the test asks for the report itself:
    // 2,000,000 bits in 0.5 s are 4,000,000 per second. It is delivered before the call returns,
    // hence no wait.
    extractor.CalculateBitrate();
    EXPECT_THAT(rates.Items(), ElementsAre(1'000'000, 0, 4'000'000));
}

TEST(VideoDataExtractor, DestructionWaitsForABitrateCallback)
{
    FakeClock clock;
    // Declared before the extractor, so that they outlive the callback that refers to them.
    std::atomic<bool> entered = false, destroying = false, left = false;
    auto extractor = std::make_unique<AvcDataExtractor>();
    extractor->SubscribeVideoBitrate([&](uint64_t) {
        entered = true;
        EXPECT_TRUE(WaitFor([&] { return destroying.load(); }));
        left = true;
    });
    clock.Advance(VideoDataExtractor::BITRATE_POLL_INTERVAL_MS);
    ASSERT_TRUE(WaitFor([&] { return entered.load(); }));

    // Must be set before the reset: the callback waits for this flag and the destructor for the
    // callback, so the other order would stall both until the wait gives up.
    destroying = true;
    extractor.reset();
    EXPECT_TRUE(left);
}

TEST(PesUnits, APesPacketThatLostAPieceIsNotDelivered)
{
    // A first packet holds 170 bytes of payload and every other one 184, so that a run of lost packets can take out of
    // one PES packet as many bytes as the packets of the next bring in after its lost first one.
    constexpr size_t FIRST_PACKET_PAYLOAD = TsPacket::MAX_PAYLOAD_SIZE - 14;
    struct Case_t {
        char const* name;
        std::function<std::unique_ptr<Defragmenter>()> make;
        std::function<Bytes(size_t size, unsigned seed)> payload;
    } const cases[] = {
        {"ST 302", [] { return std::make_unique<Smpte302Defragmenter>(); },
         [](size_t size, unsigned seed) {
             Bytes payload = RandomBytes(size, seed);
             // The upper 16 bits declare the bytes that follow the header. Left random, they would
             // contradict the payload's true size.
             StoreBe32(payload.data(), uint32_t(size - Smpte302Au::HEADER_SIZE) << 16); // two channels of 16 bits
             return payload;
         }},
        {"JPEG 2000", [] { return std::make_unique<Jpeg2000Defragmenter>(); },
         [](size_t size, unsigned seed) { return Join({FromText("elsm"), RandomBytes(size - 4, seed)}); }},
    };
    LogCapture const log;
    for (auto const& [name, make, payload] : cases) {
        for (unsigned seed = 1; seed <= 300; ++seed) {
            SCOPED_TRACE(std::string(name) + ", seed " + std::to_string(seed));
            std::mt19937 random(seed);
            std::vector<Bytes> payloads;
            for (size_t i = 0; i < 12; ++i) {
                // Sizes are 170, 354, 538, 722 or 906 bytes, each filling its transport packets
                // exactly.
                size_t const size = FIRST_PACKET_PAYLOAD + TsPacket::MAX_PAYLOAD_SIZE * (random() % 5);
                payloads.push_back(payload(size, random()));
            }
            PesRoad const road(payloads);
            // The same damage yields both the fragments put in and the set of packets expected
            // whole, so the two must come from this one value.
            auto const damage = road.Damage(seed);

            Collector<AccessUnit> units;
            auto const defragmenter = make();
            defragmenter->Subscribe(units);
            for (Fragment const& fragment : road.Fragments(damage))
                defragmenter->PutFragment(fragment);
            std::set<size_t> delivered;
            for (AccessUnit const& unit : units.Take()) {
                // The time stamp tells which payload a unit should equal, and the range is
                // asserted before it is used as an index.
                size_t const index = PesRoad::IndexOf(unit.GetPts());
                ASSERT_LT(index, payloads.size());
                EXPECT_TRUE(ToBytes(unit.GetData()) == payloads[index]) << "PES packet " << index;
                delivered.insert(index);
            }
            // One is known to be whole once the next begins.
            std::set<size_t> const whole = road.Whole(damage);
            // The defragmenter is never drained, so a whole packet is required only if its
            // successor is whole too. The last, packet 11, has none and may stay undelivered.
            for (size_t index : whole)
                EXPECT_TRUE(!whole.contains(index + 1) || delivered.contains(index)) << "PES packet " << index;
        }
    }
}

} // namespace
} // namespace Vyr::Test

/*
 * Drives the sound processors through their public calls and checks what reaches a subscribed
 * Collector: normally ConfigureOutput first, then PutSound, then Drain for whatever is still held
 * back. Channel mixing, resampling and the generated tone are compared with ffmpeg's output for
 * the same signal. The tests that cut blocks use ramps instead, where a sample's value is its
 * position in the stream, so a loss, a repeat or a wrong time shows from the output alone. Random
 * streams come from fixed seeds, which the trace names, so that a failing run can be repeated.
 */
#include "SoundFixtures.h"
#include "support/Collector.h"
#include "support/LogCapture.h"
#include "support/SteppedStream.h"

#include <vyr/media/sound/SoundChannelConverter.h>
#include <vyr/media/sound/SoundConverter.h>
#include <vyr/media/sound/SoundDurationConverter.h>
#include <vyr/media/sound/SoundGenerator.h>

#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <numeric>
#include <random>

namespace Vyr::Test {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::FloatNear;
using testing::Pointwise;
using Layout = SoundInfo_t::ChannelConfig_e;
using Mix = SoundProcessor::MixMode_e;

// The rows also pin cases where the side asked for is not applied, such as LeftSide from stereo to
// stereo, which passes both channels through.
TEST(SoundChannelConverter, EqualsFfmpegsPanFilter)
{
    struct Case {
        Layout from;
        Layout to;
        Mix mode;
        // With '=' the pan filter keeps the gains as written, where '<' would renormalise them.
        // From Front3Rear2 to stereo in Auto mode, left is c0 + 0.707*c2 + 0.5*c4, and c3 reaches
        // neither side.
        char const* pan;
    } const cases[] = {
        {Layout::Mono, Layout::Stereo, Mix::RightSide, "2c|c0=c0|c1=c0"},
        {Layout::Stereo, Layout::Stereo, Mix::LeftSide, "2c|c0=c0|c1=c1"},
        {Layout::Front3, Layout::Stereo, Mix::LtRt, "2c|c0=c0+0.707*c2|c1=c1+0.707*c2"},
        {Layout::Front2Rear1, Layout::Stereo, Mix::LoRo, "2c|c0=c0+0.5*c2|c1=c1+0.5*c2"},
        {Layout::Front3Rear1, Layout::Stereo, Mix::Auto, "2c|c0=c0+0.707*c2+0.5*c3|c1=c1+0.707*c2+0.5*c3"},
        {Layout::Front2Rear2, Layout::Stereo, Mix::Auto, "2c|c0=c0+0.5*c2|c1=c1+0.5*c3"},
        {Layout::Front3Rear2, Layout::Stereo, Mix::Auto, "2c|c0=c0+0.707*c2+0.5*c4|c1=c1+0.707*c2+0.5*c5"},
        {Layout::Front3Rear2, Layout::Stereo, Mix::FirstChannel, "2c|c0=c0|c1=c0"},
        {Layout::Front3Rear2, Layout::Stereo, Mix::LeftSide, "2c|c0=c0+0.707*c2+0.5*c4|c1=c0+0.707*c2+0.5*c4"},
        {Layout::Front3Rear4, Layout::Stereo, Mix::RightSide, "2c|c0=c1+0.707*c2+0.5*c5|c1=c1+0.707*c2+0.5*c5"},
        {Layout::TwoPairs, Layout::Stereo, Mix::RightSide, "2c|c0=c0|c1=c1"},
        {Layout::Front3Rear2, Layout::Mono, Mix::RightSide, "1c|c0=c0"},
        {Layout::Stereo, Layout::Front3Rear2, Mix::Auto, "6c|c0=c0|c1=c1|c2=0*c0|c3=0*c0|c4=0*c0|c5=0*c0"},
    };
    for (Case const& test : cases) {
        std::string const source = ToneSource(SoundInfo_t::GetChannelCount(test.from));
        Collector<Sound> sounds;
        SoundChannelConverter converter;
        converter.Subscribe(sounds);
        converter.ConfigureOutput(test.to, test.mode);
        converter.PutSound(Deinterleave(FfmpegFloats(source), {test.from, 48000}, Pcr(77)));

        EXPECT_EQ(sounds[0].GetInfo(), (SoundInfo_t{test.to, 48000}));
        EXPECT_EQ(sounds[0].GetPts(), Pcr(77));
        EXPECT_THAT(Interleave(sounds.Items()),
                    Pointwise(FloatNear(1e-6F), FfmpegFloats(source + "-af 'pan=" + test.pan + "'")))
            << test.pan;
    }
}

TEST(SoundChannelConverter, MissingPlanesAndUnknownLayoutsGiveSilence)
{
    LogCapture log;
    Collector<Sound> sounds;
    SoundChannelConverter converter;
    converter.Subscribe(sounds);
    converter.PutSound(MakeRamp(1, 4));
    EXPECT_TRUE(log.Contains("SoundChannelConverter: Not Configured"));

    converter.ConfigureOutput(Layout::Stereo, Mix::Auto);
    // One plane for a layout of six channels: it holds 1 to 4, yet the result must be silence
    // rather than a partial mix.
    converter.PutSound({{Layout::Front3Rear2, 48000}, {}, {MakeRamp(1, 4).GetChannel(0)}});
    converter.PutSound({4, {Layout{12}, 48000}, {}});
    // Four samples on two channels from each of the last two sounds make 16 zeros, so the sound
    // put before ConfigureOutput gave nothing.
    EXPECT_EQ(Interleave(sounds.Items()), std::vector<float>(16));
}

TEST(SoundDurationConverter, KeepsEverySampleAndItsTime)
{
    constexpr size_t TOTAL = 96'000;
    // Each input size divides TOTAL, so no slice reaches past the end of the stream.
    for (auto const& [inSize, outSize] : {std::pair<size_t, size_t>{1920, 1024}, {48, 1536}, {480, 480}, {TOTAL, 2}}) {
        Collector<Sound> blocks;
        SoundDurationConverter converter;
        converter.Subscribe(blocks);
        converter.ConfigureOutput(outSize);
        // The stamps wrap after a million ticks, about 37 ms into the stream. Floats hold whole
        // numbers exactly up to 2^24, so the values up to 95,999 stay distinct.
        Sound const stream = MakeRamp(0, TOTAL, Pcr(Pcr::MAX_VALUE - 1'000'000));
        for (size_t offset = 0; offset < TOTAL; offset += inSize)
            converter.PutSound(stream.Slice(offset, inSize));
        converter.Drain();

        // Rounded up: 96,000 samples in blocks of 1,024 give 93 full ones and a last one of 768.
        ASSERT_EQ(blocks.Count(), (TOTAL + outSize - 1) / outSize);
        EXPECT_EQ(Interleave(blocks.Items()), Count(0.0F, TOTAL));
        EXPECT_EQ(blocks.Items().back().GetSampleCount(), TOTAL % outSize != 0 ? TOTAL % outSize : outSize);
        // A sample at 48 kHz lasts 562.5 ticks. Multiplying by 1125 before halving loses nothing,
        // because the block sizes are even.
        for (size_t index = 0; index < blocks.Count(); ++index)
            ASSERT_EQ(blocks[index].GetPts(), stream.GetPts() + Pcr(index * outSize * 1125 / 2)) << index;
        // A first block that lies within one input sound shares its storage; one gathered from
        // several, such as 1,536 samples from pieces of 48, needs memory of its own.
        EXPECT_EQ(blocks[0].GetChannel(0).data() == stream.GetChannel(0).data(), inSize >= outSize);
    }
}

/// Sounds of 1 to 3 frames of varying size, stamped to the 90 kHz tick as a PES header carries them, some lost, and
/// at times a stamp off by a tick: every sample that comes out is played at its own time, and a block ends only where
/// a sound was lost.
TEST(SoundDurationConverter, BlocksEndAtAGapSoThatEverySampleIsAtItsTime)
{
    constexpr uint32_t SEEDS = 10; // 300 by hand
    struct Case {
        uint32_t rate;
        uint64_t frame;
        uint64_t block;
    } const cases[] = {{48000, 1024, 480}, {44100, 1152, 1024}, {48000, 480, 1152}, {32000, 1536, 4096}};
    for (Case const& test : cases)
        for (uint32_t seed = 0; seed < SEEDS; ++seed) {
            SCOPED_TRACE(testing::Message()
                         << test.rate << " Hz, " << test.frame << " in " << test.block << ", seed " << seed);
            std::mt19937 random(seed);
            Collector<Sound> blocks;
            SoundDurationConverter converter;
            converter.Subscribe(blocks);
            converter.ConfigureOutput(test.block);
            double const start = double(Pcr::MAX_VALUE) - 1e6 * Pcr::EXT_RANGE; // the wrap in the middle
            auto const timeOf = [&](uint64_t sample) { return start + double(sample) * 27e6 / test.rate; };
            uint64_t made = 0;
            uint64_t lost = 0;
            std::vector<bool> isLost; // by sample
            for (int sound = 0; sound < 300; ++sound) {
                // About one sound in four may fall up to four samples short of whole frames, so
                // lengths are not always multiples of the frame.
                uint64_t const count = test.frame * (1 + random() % 3) - (random() % 4 == 0 ? random() % 5 : 0);
                bool const lose = sound > 0 && random() % 8 == 0;
                if (!lose) {
                    // Rounded to the tick, now and then the tick after.
                    auto base = uint64_t(std::llround(timeOf(made) / Pcr::EXT_RANGE)) + (random() % 10 == 0);
                    Sound const piece(count, {Layout::Mono, test.rate}, Pcr(base % (Pcr::MAX_BASE + 1), 0));
                    // The numbering goes on over lost sounds, so a value gives the sample's place
                    // in the stream and, through timeOf, its time.
                    std::iota(piece.GetChannel(0).begin(), piece.GetChannel(0).end(), float(made));
                    converter.PutSound(piece);
                }
                lost += lose;
                isLost.insert(isLost.end(), count, lose);
                made += count;
            }
            converter.Drain();
            ASSERT_GT(lost, 0U);

            uint64_t next = 0; // the sample expected next, unless lost
            double worst = 0;
            for (size_t index = 0; index < blocks.Count(); ++index) {
                Sound const& block = blocks[index];
                auto const samples = block.GetChannel(0);
                bool const isLast = index + 1 == blocks.Count();
                for (size_t offset = 0; offset < samples.size(); ++offset) {
                    auto const sample = uint64_t(samples[offset]);
                    // Steps over samples of lost sounds only. Another missing sample leaves next
                    // behind and fails the equality below, and so does a repeated one, whose value
                    // is lower than next.
                    while (next < sample && isLost[next])
                        ++next;
                    ASSERT_EQ(sample, next) << "a sample lost or out of order";
                    ++next;
                    double const played = double(block.GetPts().GetValue()) + double(offset) * 27e6 / test.rate;
                    // The remainder folds the difference into half the range either way, so a time
                    // just after the wrap against one just before it counts as a small error and
                    // not as a whole turn.
                    worst =
                        std::max(worst, std::abs(std::remainder(played - timeOf(sample), double(Pcr::VALUE_RANGE))));
                }
                if (!isLast && block.GetSampleCount() != test.block) {
                    // Here next is the sample that should follow the block, so it must belong to a
                    // lost sound. The last block is exempt because the input simply ends there.
                    ASSERT_TRUE(next < made && isLost[next]) << "block " << index << " is short without a gap";
                }
            }
            // Rounding moves a stamp by up to half a 90 kHz tick and the random delay adds one
            // more, so 1.5 of the two ticks allowed may already be in the input.
            EXPECT_LE(worst, 2.0 * Pcr::EXT_RANGE) << "27 MHz ticks";
        }
}

/// Copies, at once and up to 60 sounds later, late sounds, losses, and steps of the times either way, short and long:
/// every owed sample comes out once and at its own time, and the blocks are those of the stream without the copies
/// and the late sounds.
TEST(SoundDurationConverter, ACopyChangesNothingALateSoundCostsOnlyItselfAndAStepLosesNothing)
{
    constexpr uint32_t SEEDS = 60; // 600 by hand
    constexpr double TICKS_PER_SAMPLE = double(Pcr::CLOCK_FREQUENCY) / 48000;
    using Blocks = std::vector<std::pair<Pcr, std::vector<float>>>;
    for (uint32_t seed = 0; seed < SEEDS; ++seed) {
        std::mt19937 random(seed);
        uint64_t const frame = std::array<uint64_t, 3>{1152, 1024, 480}[seed % 3];
        // Together the two choices go through all 12 pairs of frame and block size every 12 seeds:
        // seed 7 takes frames of 1,024 and blocks of 1,152.
        uint64_t const size = std::array<uint64_t, 4>{1024, 480, 1152, 4096}[seed / 3 % 4];
        SCOPED_TRACE(testing::Message() << frame << " in " << size << ", seed " << seed);
        double const start = double(Pcr::MAX_VALUE) - 3e6 * Pcr::EXT_RANGE; // the wrap in the first seconds
        std::vector<Arrival_t> const arrivals = ArriveImpaired(double(frame) * TICKS_PER_SAMPLE, 150, random);
        // Stamped to the 90 kHz tick, as a PES header carries them.
        auto const stampOf = [&](Arrival_t const& arrival) {
            return Pcr(uint64_t(std::llround((start + arrival.pts) / Pcr::EXT_RANGE)) % Pcr::BASE_RANGE, 0);
        };
        // A fresh converter for each run keeps the two streams apart. Samples are numbered by
        // piece, so a copy carries the same values as its original: with frames of 1,024, piece 2
        // starts at 2,048.
        auto const blocksOf = [&](std::vector<Arrival_t> const& stream) {
            Collector<Sound> blocks;
            SoundDurationConverter converter;
            converter.Subscribe(blocks);
            converter.ConfigureOutput(size);
            for (Arrival_t const& arrival : stream)
                converter.PutSound(MakeRamp(float(arrival.piece * frame), frame, stampOf(arrival)));
            converter.Drain();
            Blocks result;
            for (Sound const& block : blocks.Items())
                result.emplace_back(block.GetPts(), Interleave({block}));
            return result;
        };
        LogCapture const log;
        Blocks const blocks = blocksOf(arrivals);
        EXPECT_EQ(blocks, blocksOf(Owed(arrivals)));
        // The log spans both runs, and the message is due exactly when some arrival is not among
        // the owed ones.
        EXPECT_EQ(log.Contains("SoundDurationConverter: Sound repeated or late, dropped"),
                  Owed(arrivals).size() != arrivals.size());

        std::vector<double> owed; // the time of each owed sample, by its value; NaN for the others
        size_t left = 0;
        for (Arrival_t const& arrival : Owed(arrivals)) {
            // Pieces not owed stay NaN, and the maximum keeps the table from shrinking if a lower
            // piece follows a higher one.
            owed.resize(std::max<size_t>(owed.size(), (arrival.piece + 1) * frame), std::nan(""));
            for (uint64_t sample = 0; sample < frame; ++sample, ++left)
                owed[arrival.piece * frame + sample] =
                    double(stampOf(arrival).GetValue()) + double(sample) * TICKS_PER_SAMPLE;
        }
        double worst = 0;
        for (auto const& [pts, samples] : blocks)
            for (size_t offset = 0; offset < samples.size(); ++offset) {
                auto const value = size_t(samples[offset]);
                ASSERT_TRUE(value < owed.size() && !std::isnan(owed[value]))
                    << "sample " << value << ", again or not owed";
                double const played = double(pts.GetValue()) + double(offset) * TICKS_PER_SAMPLE;
                worst = std::max(worst, std::abs(std::remainder(played - owed[value], double(Pcr::VALUE_RANGE))));
                // Crossing the sample off makes a second appearance fail the assertion above,
                // while left counts what has yet to come.
                owed[value] = std::nan("");
                --left;
            }
        EXPECT_EQ(left, 0U) << "samples lost";
        EXPECT_LE(worst, 2.0 * Pcr::EXT_RANGE) << "27 MHz ticks";
    }
}

TEST(SoundDurationConverter, HandsOnThePartialBlockAtANewSizeOrFormat)
{
    Collector<Sound> blocks;
    SoundDurationConverter converter;
    converter.Subscribe(blocks);
    converter.ConfigureOutput(4);
    converter.PutSound(MakeRamp(1, 3, Milliseconds(10)));
    // The three samples held for a block of four leave here as a short block that keeps its stamp
    // of 10 ms.
    converter.ConfigureOutput(2);
    converter.PutSound(MakeRamp(10, 5));
    // Six floats are three stereo samples. The lone mono sample 14 must go out first, since a
    // block has a single format; then come a block of two and, at Drain, the remaining one.
    converter.PutSound(Deinterleave({20, 21, 22, 23, 24, 25}, {Layout::Stereo, 48000}));
    converter.Drain();
    // With nothing held any more, a second Drain must not add an empty block.
    converter.Drain();
    EXPECT_THAT(Interleave(blocks.Items()), ElementsAre(1, 2, 3, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 25));
    std::vector<uint64_t> sizes;
    for (Sound const& block : blocks.Items())
        sizes.push_back(block.GetSampleCount());
    EXPECT_THAT(sizes, ElementsAre(3, 2, 2, 1, 2, 1));
    EXPECT_EQ(blocks[0].GetPts(), Milliseconds(10));
    // The second ramp has no PTS, and none may be carried on from the block before it.
    EXPECT_FALSE(blocks[1].GetPts().IsValid());
}

TEST(SoundGenerator, GivesOneContinuousTone)
{
    SoundGenerator generator;
    auto const generate = [&](uint32_t rate) {
        // The stamp of 1 is there to be overwritten: as long as no base PTS is set, the generator
        // must leave the sound without one.
        Sound sound(1200, {Layout::Stereo, rate}, Pcr(1));
        generator.GenerateSound(sound);
        return sound;
    };
    generate(48000);
    EXPECT_FALSE(generate(48000).GetPts().IsValid());
    EXPECT_THAT(Interleave({generate(0)}), Each(0));

    generator.SetBasePts(Milliseconds(100));
    // A braced list is evaluated left to right, so the first element is the earlier sound. Its
    // 1,200 samples last 25 ms, hence 125 ms for the second, and hold 12.5 periods of the 500 Hz
    // tone: restarting the phase with each sound would flip the sign of the second.
    std::vector const sounds = {generate(48000), generate(48000)};
    EXPECT_EQ(sounds[1].GetPts(), Milliseconds(125));
    EXPECT_THAT(Interleave(sounds), Pointwise(FloatNear(1e-6F), FfmpegFloats("-f lavfi -i 'aevalsrc=sin(1000*PI*t)|"
                                                                             "sin(1000*PI*t):d=0.05:s=48000'")));
}

TEST(SoundConverter, ResamplesLikeFfmpegWithoutShiftingTheTime)
{
    for (auto const& [layout, rate] : {std::pair{Layout::Stereo, 44100U}, {Layout::EightPairs, 96000U}}) {
        std::string const source = ToneSource(SoundInfo_t::GetChannelCount(layout), rate);
        Sound const stream = Deinterleave(FfmpegFloats(source), {layout, rate}, Pcr(0));
        Collector<Sound> collector;
        SoundConverter converter;
        converter.Subscribe(collector);
        converter.ConfigureOutput({.convertSampleRate = true, .sampleRate = 48000});

        // The second round feeds the same stream again, so after Drain the converter must start
        // afresh, with no leftover samples and its times back at zero.
        for (int round = 0; round < 2; ++round) {
            for (size_t offset = 0; offset < stream.GetSampleCount(); offset += 1000)
                converter.PutSound(stream.Slice(offset, 1000));
            converter.Drain();

            std::vector const sounds = collector.Take();
            EXPECT_THAT(Interleave(sounds), Pointwise(FloatNear(1e-5F), FfmpegFloats(source + "-ar 48000")));
            uint64_t position = 0;
            for (Sound const& sound : sounds) {
                EXPECT_EQ(sound.GetInfo(), (SoundInfo_t{layout, 48000}));
                // The expected stamp follows from the output samples counted so far. Ten ticks are
                // less than a fiftieth of a sample, so a delay in the resampler must not show in
                // the stamps.
                EXPECT_LT(Pcr::AbsDiff(sound.GetPts(), AdvancePts(Pcr(0), position, 48000)).GetValue(), 10U);
                position += sound.GetSampleCount();
            }
        }
    }
}

TEST(SoundConverter, DrainsItsStagesWhenTheInputChanges)
{
    Collector<Sound> sounds;
    SoundConverter converter;
    converter.Subscribe(sounds);
    SoundConverter::ConverterConfig_t const config{true, true, true, Layout::Stereo, Mix::Auto, 48000, 100};
    for (int piece = 0; piece < 10; ++piece) {
        converter.ConfigureOutput(config); // must not disturb the stages
        converter.PutSound(Deinterleave(std::vector<float>(6 * 441), {Layout::Front3Rear2, 44100}));
    }
    // Ten pieces of 441 samples at 44.1 kHz are 100 ms, or 48 blocks of 100 at 48 kHz; the end of
    // the last block is still held back in the stages.
    EXPECT_EQ(sounds.Count(), 47U);

    Sound const next = Deinterleave(std::vector<float>(200), {Layout::Stereo, 48000});
    converter.PutSound(next);
    // The change of format drains the 48th block, and the new sound's 100 stereo samples fill the
    // 49th.
    ASSERT_EQ(sounds.Count(), 49U);
    EXPECT_EQ(sounds[47].GetInfo(), next.GetInfo());
    EXPECT_FALSE(sounds[47].GetPts().IsValid());
    // Already in the target format and exactly one block long, the sound must pass through without
    // a copy.
    EXPECT_EQ(sounds[48].GetChannel(0).data(), next.GetChannel(0).data());
}

TEST(SoundConverter, KeepsEverySampleWhenTheFormatChangesEveryTwoSeconds)
{
    constexpr uint64_t BLOCK = 1024;
    Collector<Sound> sounds;
    SoundConverter converter;
    converter.Subscribe(sounds);
    converter.ConfigureOutput({true, true, true, Layout::Stereo, Mix::Auto, 48000, BLOCK});
    uint64_t expected = 0;
    size_t changes = 0;
    for (int round = 0; round < 2; ++round) {
        for (auto const& [layout, rate] : {std::pair{Layout::Stereo, 48000U},
                                           {Layout::Front3Rear2, 44100U},
                                           {Layout::Mono, 32000U},
                                           {Layout::Front3Rear2, 48000U},
                                           {Layout::Stereo, 22050U}}) {
            Sound const sound(2 * rate, {layout, rate}, Pcr());
            for (uint64_t offset = 0; offset < sound.GetSampleCount(); offset += 1000)
                converter.PutSound(sound.Slice(offset, std::min<uint64_t>(1000, sound.GetSampleCount() - offset)));
            // Two seconds in each format come to 96,000 samples at 48 kHz, or 960,000 over the ten
            // passes.
            expected += 2 * 48000;
            ++changes;
        }
    }
    converter.Drain();

    uint64_t count = 0;
    size_t shortBlocks = 0;
    for (Sound const& sound : sounds.Items()) {
        EXPECT_EQ(sound.GetInfo(), (SoundInfo_t{Layout::Stereo, 48000}));
        count += sound.GetSampleCount();
        shortBlocks += sound.GetSampleCount() != BLOCK;
    }
    EXPECT_NEAR(double(count), double(expected), double(BLOCK));
    // Each pass may end in one short block, the final one at Drain: 96,000 samples are 93 blocks
    // of 1,024 with 768 left over.
    EXPECT_LE(shortBlocks, changes);
}

TEST(SoundConverter, FollowsAChangeOfTheMixModeAlone)
{
    LogCapture log;
    Collector<Sound> sounds;
    SoundConverter converter;
    converter.Subscribe(sounds);
    // The third channel is 0, so its share of 0.707 adds nothing and the results stay exact: Auto
    // gives 1 and 2, RightSide gives 2 on both sides.
    Sound const sound = Deinterleave({1, 2, 0}, {Layout::Front3, 48000});
    converter.PutSound(sound);
    EXPECT_TRUE(log.Contains("SoundConverter::PutSound Not Configured"));

    for (Mix const mode : {Mix::Auto, Mix::RightSide}) {
        // Only the mode differs on the second pass, so a converter that compared just the layouts
        // would keep the old mix.
        converter.ConfigureOutput({.convertChannels = true, .mixMode = mode});
        converter.PutSound(sound);
    }
    EXPECT_THAT(Interleave(sounds.Items()), ElementsAre(1, 2, 2, 2));
    // While channels are not converted the mode has no effect, so it must not make two
    // configurations unequal.
    EXPECT_EQ(SoundConverter::ConverterConfig_t{.mixMode = Mix::RightSide}, SoundConverter::ConverterConfig_t{});
}

TEST(SoundConverter, SurvivesARateOfZero)
{
    LogCapture log;
    Collector<Sound> sounds;
    SoundConverter converter;
    converter.Subscribe(sounds);
    converter.ConfigureOutput({.convertSampleRate = true, .sampleRate = 32000});
    for (uint32_t const rate : {0, 0, 48000})
        converter.PutSound(Deinterleave(std::vector<float>(480), {Layout::Mono, rate}));
    converter.Drain();
    EXPECT_EQ(log.Count("Opening the resampler"), 1U);
    // The 480 samples at 48 kHz make 320 at 32 kHz, so the two sounds of rate 0 add none and do
    // not stop the one after them.
    EXPECT_EQ(Interleave(sounds.Items()).size(), 320U);
}

} // namespace
} // namespace Vyr::Test

#include "../sound/SoundFixtures.h"
#include "support/LogCapture.h"
#include "support/SteppedStream.h"
#include "support/Wait.h"

#include <vyr/media/sync/BurstSync.h>
#include <vyr/media/sync/SoundSync.h>

#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <random>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;
using Confidence = RealTimeStc::Confidence_e;
using DataType = Smpte337Burst::DataType_e;
using Words = std::vector<uint32_t>;

Smpte337Burst MakeBurst(uint32_t first, size_t count, Pcr const& pts)
{
    return {Qen::CSlice<uint32_t>::CopyOf(Count(first, count)), pts};
}

void Fill(SoundBuffer& buffer, size_t index)
{
    for (size_t count = 0; count < SoundBuffer::CAPACITY; ++count)
        buffer.PutSound(MakeRamp(0, 1, Pcr(count)), index);
}

TEST(AudioBuffer, KeepsItsQueuesApartAndRefusesOtherIndexes)
{
    LogCapture log;
    BurstBuffer buffer(2);
    for (size_t const index : {1, 1, 2})
        buffer.PutBurst(MakeBurst(0, 2, Pcr(1000 + buffer.GetSize(1))), index);
    EXPECT_EQ(buffer.GetNextPts(1), Pcr(1000));
    EXPECT_EQ(buffer.GetSize(1), 2U);
    for (size_t const index : {0, 2}) {
        EXPECT_FALSE(buffer.GetBurst(index).IsValid());
        EXPECT_FALSE(buffer.GetNextPts(index).IsValid());
        EXPECT_EQ(buffer.GetSize(index), 0U);
    }
    EXPECT_EQ(log.Count("Requested index too big. Max 2 requested 2"), 4U);
    buffer.Clear();
    EXPECT_EQ(buffer.GetSize(1), 0U);
}

TEST(AudioBuffer, EachWaitingProducerGoesOnWhenItsOwnQueueHasRoom)
{
    SoundBuffer buffer(4);
    std::vector<std::jthread> producers;
    for (size_t index = 0; index < 4; ++index)
        producers.emplace_back([&buffer, index] {
            for (size_t count = 0; count < 1000; ++count)
                buffer.PutSound(MakeRamp(0, 1, Pcr(count)), index);
        });
    for (size_t index = 0; index < 4; ++index) {
        EXPECT_TRUE(WaitFor([&] { return buffer.GetSize(index) == SoundBuffer::CAPACITY; }));
        for (size_t count = 0; count < 1000; ++count) {
            EXPECT_TRUE(WaitFor([&] { return buffer.GetSize(index) != 0; }));
            EXPECT_EQ(buffer.GetSound(index).GetPts(), Pcr(count));
        }
    }
}

TEST(AudioBuffer, AReleasedProducerDropsTheOldest)
{
    LogCapture log;
    SoundBuffer buffer(1);
    Fill(buffer, 0);
    std::atomic<bool> started = false;
    auto const produce = [&] {
        started = true;
        buffer.PutSound(MakeRamp(0, 1), 0);
        return false;
    };

    Qen::CThread cancelled(produce, "producer");
    cancelled.Run();
    EXPECT_TRUE(WaitFor([&] { return started.exchange(false); }));
    cancelled.Cancel();

    std::jthread unblocked(produce);
    EXPECT_TRUE(WaitFor([&] { return started.load(); }));
    buffer.AllowInputBlocking(false);
    unblocked.join();

    EXPECT_EQ(log.Count("popping sound."), 2U);
    EXPECT_EQ(buffer.GetSize(0), SoundBuffer::CAPACITY);
    EXPECT_EQ(buffer.GetSound(0).GetPts(), Pcr(2));
}

TEST(SyncDecision, ClosesOnlyALargeDistanceAtOnce)
{
    struct Case {
        uint64_t ticks;
        Confidence confidence;
        int firstYes; ///< Of three calls on a continuous stream; 3 for none.
    } const cases[] = {
        {18, Confidence::Fine, 3},     {19, Confidence::Fine, 3},     {1800, Confidence::Fine, 3},
        {1800, Confidence::Coarse, 3}, {1801, Confidence::Coarse, 0}, {1801, Confidence::Fine, 0},
        {1801, Confidence::None, 3},   {315000, Confidence::Fine, 0}, {315001, Confidence::Fine, 3},
    };
    Pcr const pts(5, 0);
    for (Case const& test : cases)
        for (Pcr const now : {pts + Pcr(test.ticks, 0), pts - Pcr(test.ticks, 0)}) {
            SyncDecision decision(17);
            decision.SetExpectedPts(pts + Pcr(17, 0));
            for (int call = 0; call < 3; ++call)
                EXPECT_EQ(decision.IsSyncRequired(pts, now, test.confidence), call >= test.firstYes) << test.ticks;
            EXPECT_EQ(decision.GetDrift(), 0) << test.ticks;
        }
}

TEST(SyncDecision, TakesDriftForDriftOnlyOnceItHasSettled)
{
    Pcr const pts(900'000, 0);
    for (double const offset : {-20.0, 20.0, 1800.0}) {
        SyncDecision decision(17);
        Pcr const distance(uint64_t(std::abs(offset)), 0);
        Pcr const now = offset > 0 ? pts - distance : pts + distance;
        int firstDrift = -1;
        for (int call = 0; call < 100 && firstDrift < 0; ++call) {
            decision.SetExpectedPts(pts);
            EXPECT_FALSE(decision.IsSyncRequired(pts, now, Confidence::Fine));
            if (decision.GetDrift() != 0)
                firstDrift = call;
        }
        EXPECT_EQ(firstDrift, 64) << offset;
        EXPECT_NEAR(decision.GetDrift(), offset, 1e-6) << offset;
        decision.Corrected(offset);
        decision.SetExpectedPts(pts);
        decision.IsSyncRequired(pts, pts, Confidence::Fine);
        EXPECT_EQ(decision.GetDrift(), 0) << "worked off";
        decision.SetExpectedPts(pts);
        decision.IsSyncRequired(pts, pts, Confidence::Coarse);
        EXPECT_EQ(decision.GetDrift(), 0);
    }
}

/// Odd readings of the clock, more than 20 ms off, two in a row either way, close nothing and are then forgotten: a
/// stream and a clock that later step together, the stream a block first, still wait for the clock to follow, however
/// many fine readings lie between.
TEST(SyncDecision, AStepOfTheStreamWaitsForTheClockAfterOddReadingsAndManyFineOnes)
{
    constexpr uint64_t BLOCK = 900; // 10 ms
    constexpr uint64_t STEP = 45'000;
    for (int const fine : {1, 300}) {
        SyncDecision decision(17, true);
        Pcr pts(900'000, 0);
        auto const read = [&](Pcr const& now) {
            decision.SetExpectedPts(pts);
            bool const closes = decision.IsSyncRequired(pts, now, Confidence::Fine);
            pts = pts + Pcr(BLOCK, 0);
            return closes;
        };
        for (int call = 0; call < 4; ++call)
            EXPECT_FALSE(read(pts));
        EXPECT_FALSE(read(pts + Pcr(2'250, 0))) << "an odd reading";
        EXPECT_FALSE(read(pts - Pcr(2'000, 0))) << "another, the other way";
        for (int call = 0; call < fine; ++call)
            EXPECT_FALSE(read(pts));
        Pcr const now = pts;
        decision.SetExpectedPts(pts);
        pts = pts + Pcr(STEP, 0);
        EXPECT_FALSE(decision.IsSyncRequired(pts, now, Confidence::Fine)) << fine << " fine readings between";
        pts = pts + Pcr(BLOCK, 0);
        EXPECT_FALSE(read(pts)) << "the clock followed";
    }
}

struct SoundSyncing : testing::Test {
    /// Sounds of 10 ms whose samples count from 1.
    void Queue(Pcr const& pts)
    {
        Sound const stream = MakeRamp(1, 9600, pts);
        for (size_t offset = 0; offset < stream.GetSampleCount(); offset += 480)
            buffer.PutSound(stream.Slice(offset, 480), 1);
    }

    std::vector<float> Pull(Pcr const& now, Confidence confidence, size_t count, bool expectFromPrevious = false)
    {
        sync.SyncSounds(now, confidence, count, expectFromPrevious);
        EXPECT_FALSE(sync.GetSound(0).IsValid());
        return Interleave({sync.GetSound(1)});
    }

    SoundBuffer buffer{2};
    SoundSync sync{2, buffer};
};

TEST_F(SoundSyncing, EarlySoundWaitsBehindSilence)
{
    Queue(Milliseconds(30));
    EXPECT_EQ(Pull(Milliseconds(0), Confidence::Coarse, 1200), std::vector<float>(1200));
    EXPECT_EQ(sync.GetSound(1).GetPts(), Milliseconds(0));
    std::vector expected = Count(1.0F, 960);
    expected.insert(expected.begin(), 240, 0);
    EXPECT_EQ(Pull(Milliseconds(25), Confidence::Coarse, 1200), expected);
}

TEST_F(SoundSyncing, LateSoundLosesSamples)
{
    Queue(Milliseconds(0));
    EXPECT_EQ(Pull(Milliseconds(35), Confidence::Coarse, 960), Count(1681.0F, 960));
    EXPECT_EQ(sync.GetSound(1).GetPts(), Milliseconds(35));
    EXPECT_TRUE(Pull(Milliseconds(1000), Confidence::Coarse, 960).empty());
}

TEST_F(SoundSyncing, ASmallErrorIsWorkedOffASampleABlockOnceTheStreamIsSteady)
{
    constexpr size_t BLOCK = 48;
    buffer.PutSound(MakeRamp(1, 250 * BLOCK, Milliseconds(0)), 1);
    std::vector<size_t> skips; // by block
    float last = 0;
    for (size_t block = 0; block < 200; ++block) {
        std::vector<float> const samples = Pull(Milliseconds(block + 1) + Pcr(1), Confidence::Fine, BLOCK, true);
        if (block != 0)
            skips.push_back(size_t(samples.back() - last) - BLOCK);
        last = samples.back();
    }
    // Settling, then the 48 samples by which the sound is late, one at a time.
    std::vector<size_t> expected(199);
    std::fill_n(expected.begin() + 64, 48, 1);
    EXPECT_EQ(skips, expected);
}

TEST_F(SoundSyncing, SoundWithoutATimeIsPlayedAsItComes)
{
    Queue({});
    Pcr const invalidAsANumber(Pcr().GetValue());
    for (int block = 0; block < 3; ++block) {
        EXPECT_EQ(Pull(invalidAsANumber + Milliseconds(100), Confidence::Fine, 500), Count(1.0F + 500 * block, 500));
        EXPECT_FALSE(sync.GetSound(1).GetPts().IsValid());
    }
}

TEST_F(SoundSyncing, ABlockEndsInSilenceAtANewFormatOrADryQueue)
{
    buffer.PutSound(MakeRamp(1, 2), 1);
    buffer.PutSound(Deinterleave({3, 4}, {SoundInfo_t::ChannelConfig_e::Stereo, 48000}), 1);
    EXPECT_THAT(Pull(Pcr(0), Confidence::None, 4), ElementsAre(1, 2, 0, 0));
    EXPECT_THAT(Pull(Pcr(0), Confidence::None, 2), ElementsAre(3, 4, 0, 0));
    EXPECT_TRUE(Pull(Pcr(0), Confidence::None, 2).empty());
}

/// A copy that begins a block after the queue ran dry, late by less than the clock closes at once, plays no more than
/// one in the middle of a block; nor does a copy a second and more behind at no confidence, where the gap after it
/// would be silence. The sound after either plays as if it had not come.
TEST_F(SoundSyncing, ACopyAfterADryQueueOrFarBehindPlaysNot)
{
    for (auto const& [confidence, behind] : {std::pair{Confidence::Fine, 10},
                                             {Confidence::None, 10},
                                             {Confidence::None, 1500},
                                             {Confidence::Coarse, 1500}}) {
        SCOPED_TRACE(testing::Message() << "confidence " << int(confidence) << ", " << behind << " ms behind");
        LogCapture const log;
        SoundBuffer buffer(1);
        SoundSync sync(1, buffer);
        Sound const stream = MakeRamp(1, 96'000, Milliseconds(0));
        for (size_t offset = 0; offset < 96'000; offset += 480) {
            buffer.PutSound(stream.Slice(offset, 480), 0);
            sync.SyncSounds(Milliseconds(offset / 48), confidence, 480, false);
            ASSERT_EQ(Interleave({sync.GetSound(0)}), Count(float(offset + 1), 480));
        }
        // Dry; then the copy, and the sound that goes on from the last, 5 ms late.
        sync.SyncSounds(Milliseconds(2000), confidence, 480, false);
        buffer.PutSound(stream.Slice(96'000 - 480 - behind * 48, 480), 0);
        buffer.PutSound(MakeRamp(96'001, 480, Milliseconds(2000)), 0);
        sync.SyncSounds(Milliseconds(2005), confidence, 480, false);
        EXPECT_EQ(Interleave({sync.GetSound(0)}), Count(96'001.0F, 480));
        EXPECT_TRUE(log.Contains("SoundSync: Sound repeated or late, dropped"));
    }
}

/// The first sound of a stream that restarted 1.5 s back, alone in the queue, waits for the next to tell it from a
/// copy; the block that the queue leaves dry meanwhile is empty. Told, it plays at its own stamps, which the clock
/// judges as any other's: the stream goes on from its first sample, and from the sample due once two readings in a row
/// find it more than 20 ms late, and nothing after is lost or played twice.
TEST(SoundSyncRestart, TheFirstSoundHeldWhileTheQueueRunsDryPlaysAtItsOwnTimes)
{
    constexpr float FIRST = 1e6F; // the restart's first sample
    for (uint64_t const length : {480U, 1024U})
        for (uint64_t const lead : {0U, 240U, 480U}) // how early the first sound is at the dry block, in samples
            for (auto const confidence : {Confidence::None, Confidence::Coarse, Confidence::Fine}) {
                SCOPED_TRACE(testing::Message()
                             << length << " samples, " << lead << " early, confidence " << int(confidence));
                SoundBuffer buffer(1);
                SoundSync sync(1, buffer);
                auto const at = [](uint64_t sample) { return Pcr(sample * Pcr::CLOCK_FREQUENCY / 48000); };
                for (uint64_t sample = 0; sample < 96'000; sample += length) {
                    buffer.PutSound(MakeRamp(float(sample + 1), length, at(sample)), 0);
                    sync.SyncSounds(at(sample), confidence, length, false);
                }
                uint64_t const restart = 24'000;
                buffer.PutSound(MakeRamp(FIRST, length, at(restart)), 0);
                uint64_t now = restart - lead;
                sync.SyncSounds(at(now), confidence, length, false);
                EXPECT_FALSE(sync.GetSound(0).IsValid());

                // Late by what the dry block took, less the lead.
                uint64_t const late = length - lead;
                bool const isDropped = confidence != Confidence::None && late * 1000 > 20 * 48000;
                for (uint64_t block = 0; block < 3; ++block) {
                    // The first sample played, from the restart's.
                    uint64_t const from = isDropped && block != 0 ? late : 0;
                    buffer.PutSound(
                        MakeRamp(FIRST + float((block + 1) * length), length, at(restart + (block + 1) * length)), 0);
                    now += length;
                    sync.SyncSounds(at(now), confidence, length, false);
                    uint64_t const first = from + block * length;
                    EXPECT_EQ(Interleave({sync.GetSound(0)}), Count(FIRST + float(first), length)) << "block " << block;
                    EXPECT_EQ(sync.GetSound(0).GetPts(), at(restart + first));
                }
            }
}

/// What a device plays of a stream: each sample's value (0 for silence) and its time on the stream's clock.
struct Played_t {
    std::vector<float> values;
    std::vector<double> times; ///< In 27 MHz ticks, unwrapped.

    /// The clock's reading when the device plays sample `index`: past the end, it runs on.
    Pcr At(size_t index) const
    {
        double const time =
            index < times.size() ? times[index] : times.back() + double(index + 1 - times.size()) * TICKS_PER_SAMPLE;
        return Pcr(uint64_t(std::fmod(time, double(Pcr::VALUE_RANGE))));
    }

    static constexpr double TICKS_PER_SAMPLE = double(Pcr::CLOCK_FREQUENCY) / 48000;
};

/// What the owed pieces of a stream, each `length` samples long and stamped `stampOf`, play as: one after the other,
/// and a gap forward of more than 17 90 kHz ticks and up to 3.5 s, where pieces were lost or the times leapt, as
/// silence as long as the gap.
template <typename StampOf>
Played_t PlayedOf(std::vector<Arrival_t> const& owed, uint64_t length, StampOf&& stampOf,
                  std::function<void(Played_t&, Arrival_t const&)> const& play)
{
    Played_t played;
    Pcr end;
    for (Arrival_t const& arrival : owed) {
        Pcr const pts = stampOf(arrival);
        if (end.IsValid() && pts.IsLaterThan(end) && (pts - end).GetBase() > 17 &&
            (pts - end).GetBase() <= Pcr::BASE_FREQUENCY * 7 / 2) {
            uint64_t const gap = (pts - end).GetValue() * 48000 / Pcr::CLOCK_FREQUENCY;
            for (uint64_t sample = 0; sample < gap; ++sample) {
                played.values.push_back(0);
                played.times.push_back(double(end.GetValue()) + double(sample) * Played_t::TICKS_PER_SAMPLE);
            }
        }
        play(played, arrival);
        end = AdvancePts(pts, length, 48000);
    }
    return played;
}

/// Copies at once and up to 60 sounds later, late sounds, losses, and steps of the times either way, short and long
/// (restarts among them), on a clock that follows the stream, at any confidence: every owed sample plays once, where
/// the stream without the copies and the late sounds plays it, and nothing else plays.
TEST(SoundSyncCopies, ACopyOrALateSoundCostsOnlyItselfAndAStepLosesNothing)
{
    constexpr uint32_t SEEDS = 40; // 600 by hand
    std::pair<uint64_t, uint64_t> const shapes[] = {{480, 480},   {480, 1024}, {1024, 480},
                                                    {1152, 1152}, {1920, 480}, {1024, 1024}};
    for (uint32_t seed = 0; seed < SEEDS; ++seed) {
        auto const [sound, block] = shapes[seed % std::size(shapes)];
        auto const confidence = Confidence(seed / std::size(shapes) % 3);
        SCOPED_TRACE(testing::Message() << sound << "/" << block << ", confidence " << int(confidence) << ", seed "
                                        << seed);
        std::mt19937 random(seed);
        std::vector<Arrival_t> const arrivals = ArriveImpaired(double(sound) * Played_t::TICKS_PER_SAMPLE, 150, random);
        double const start = double(Pcr::MAX_VALUE) - 5.0 * Pcr::CLOCK_FREQUENCY;
        auto const stampOf = [&](Arrival_t const& arrival) {
            return Pcr(uint64_t(std::llround(start + arrival.pts)) % Pcr::VALUE_RANGE);
        };
        Played_t const owed = PlayedOf(Owed(arrivals), sound, stampOf, [&](Played_t& played, Arrival_t const& arrival) {
            for (uint64_t sample = 0; sample < sound; ++sample) {
                played.values.push_back(float(arrival.piece * sound + sample + 1));
                played.times.push_back(double(stampOf(arrival).GetValue()) +
                                       double(sample) * Played_t::TICKS_PER_SAMPLE);
            }
        });

        LogCapture const log;
        SoundBuffer buffer(1);
        SoundSync sync(1, buffer);
        std::vector<float> played;
        size_t next = 0; // arrival
        for (uint64_t call = 0; played.size() < owed.values.size() + 2 * block; ++call) {
            // Enough that the copies and late sounds among them never leave the queue dry.
            for (; next < arrivals.size() && buffer.GetSize(0) < 8 + 2 * block / sound; ++next) {
                Sound const piece(sound, SoundInfo_t{SoundInfo_t::ChannelConfig_e::Mono, 48000},
                                  stampOf(arrivals[next]));
                std::iota(piece.GetChannel(0).begin(), piece.GetChannel(0).end(),
                          float(arrivals[next].piece * sound + 1));
                buffer.PutSound(piece, 0);
            }
            sync.SyncSounds(owed.At(played.size()), confidence, block, false);
            Qen::CSlice<float> const samples = sync.GetSound(0).GetChannel(0);
            played.insert(played.end(), samples.begin(), samples.end());
            if (samples.empty())
                played.resize(played.size() + block);
        }
        played.resize(owed.values.size() + block);
        auto const differ = std::mismatch(owed.values.begin(), owed.values.end(), played.begin());
        ASSERT_TRUE(differ.first == owed.values.end())
            << "sample " << differ.first - owed.values.begin() << " of " << owed.values.size() << " is "
            << *differ.second << ", owed " << *differ.first;
        EXPECT_TRUE(std::all_of(differ.second, played.end(), [](float sample) { return sample == 0; }));
    }
}

/// The same streams on a device `ppm` off the stream's clock, whose reading jitters by up to 0.5 ms, at fine
/// confidence: the samples played are the owed ones in their order, none twice but one repeated where a slip takes it,
/// none lost but one skipped where a slip takes it, no more slips than the drift asks for, and each sample within 2 ms
/// of the moment the clock says it is due once the drift is found. The clock follows the stream across its steps, and
/// crosses each up to a block before or after the sound does.
TEST(SoundSyncSteps, DriftAndJitterAcrossStepsPlayEachOwedSampleOnceInOrderAndInTime)
{
    constexpr uint32_t SEEDS = 24; // 600 by hand
    constexpr double JITTER = 13'500;
    std::pair<uint64_t, uint64_t> const shapes[] = {{480, 480}, {1024, 1024}, {1152, 480}, {480, 1024}};
    for (uint32_t seed = 0; seed < SEEDS; ++seed) {
        auto const [sound, block] = shapes[seed % std::size(shapes)];
        double const ppm = (seed / std::size(shapes) % 2 == 0 ? 1 : -1) * (25.0 + double(seed * 37 % 226));
        SCOPED_TRACE(testing::Message() << sound << "/" << block << ", " << ppm << " ppm, seed " << seed);
        std::mt19937 random(seed);
        std::vector<Arrival_t> const arrivals = ArriveImpaired(double(sound) * Played_t::TICKS_PER_SAMPLE, 400, random);
        double const start = double(Pcr::MAX_VALUE) - 5.0 * Pcr::CLOCK_FREQUENCY;
        auto const stampOf = [&](Arrival_t const& arrival) {
            return Pcr(uint64_t(std::llround(start + arrival.pts)) % Pcr::VALUE_RANGE);
        };
        std::map<float, size_t> owedAt; // each owed sample's place in what the stream owes
        Played_t const owed = PlayedOf(Owed(arrivals), sound, stampOf, [&](Played_t& played, Arrival_t const& arrival) {
            for (uint64_t sample = 0; sample < sound; ++sample) {
                owedAt[float(arrival.piece * sound + sample + 1)] = played.values.size();
                played.values.push_back(float(arrival.piece * sound + sample + 1));
                played.times.push_back(double(stampOf(arrival).GetValue()) +
                                       double(sample) * Played_t::TICKS_PER_SAMPLE);
            }
        });

        LogCapture const log;
        SoundBuffer buffer(1);
        SoundSync sync(1, buffer);
        std::uniform_real_distribution<double> jitter(-JITTER, JITTER);
        double const rate = 1 + ppm * 1e-6; // owed samples due for each one played
        std::vector<float> played;
        size_t next = 0;
        while (double(played.size()) * rate < double(owed.values.size())) {
            for (; next < arrivals.size() && buffer.GetSize(0) < 8 + 2 * block / sound; ++next) {
                Sound const piece(sound, SoundInfo_t{SoundInfo_t::ChannelConfig_e::Mono, 48000},
                                  stampOf(arrivals[next]));
                std::iota(piece.GetChannel(0).begin(), piece.GetChannel(0).end(),
                          float(arrivals[next].piece * sound + 1));
                buffer.PutSound(piece, 0);
            }
            double const due = double(played.size()) * rate;
            double const reading = double(owed.At(size_t(due)).GetValue()) +
                                   (due - std::floor(due)) * Played_t::TICKS_PER_SAMPLE + jitter(random);
            sync.SyncSounds(Pcr(uint64_t(std::fmod(reading, double(Pcr::VALUE_RANGE)))), Confidence::Fine, block,
                            false);
            Qen::CSlice<float> const samples = sync.GetSound(0).GetChannel(0);
            played.insert(played.end(), samples.begin(), samples.end());
            played.resize(played.size() + (samples.empty() ? block : 0));
        }
        size_t repeated = 0, skipped = 0, worst = 0, lastAt = 0;
        bool isFirst = true;
        for (size_t index = 0; index < played.size(); ++index) {
            if (played[index] == 0)
                continue;
            auto const found = owedAt.find(played[index]);
            ASSERT_NE(found, owedAt.end()) << "sample " << index << " is " << played[index] << ", owed nowhere";
            size_t const at = found->second;
            ASSERT_TRUE(isFirst || at >= lastAt)
                << "sample " << index << " is " << played[index] << " after " << owed.values[lastAt];
            if (!isFirst && at == lastAt)
                ++repeated;
            // Owed samples passed over, but for silence the stream owes: one, where a slip takes it.
            size_t passed = 0;
            for (size_t between = isFirst ? at : lastAt + 1; between < at; ++between)
                passed += owed.values[between] != 0 ? 1 : 0;
            ASSERT_LE(passed, 1U) << "sample " << index << " is " << played[index] << " after " << owed.values[lastAt];
            skipped += passed;
            if (index > 200 * block)
                worst = std::max(worst, size_t(std::abs(double(at) - double(index) * rate)));
            isFirst = false;
            lastAt = at;
        }
        double const slips = double(played.size()) * ppm * 1e-6;
        EXPECT_LE(worst, 96U) << "samples from their times";
        EXPECT_LE(std::abs(double(skipped) - double(repeated)), std::abs(slips) + 4)
            << repeated << " repeated, " << skipped << " skipped";
        EXPECT_LE(double(std::min(skipped, repeated)), 8.0) << "slips against the drift";
    }
}

/// A device that pulls blocks at its own rate, `ppm` away from the nominal one, from a clock that reads the true time
/// give or take `jitter`, in 27 MHz ticks. Sound comes in pieces of `sound` samples, `lead` ms early.
struct Playout_t {
    double ppm;
    double jitter;
    bool expectFromPrevious = false;
    uint64_t sound = 1920;
    uint64_t block = 480;
    double lead = 0;
    bool loses = true; ///< One sound in 200.
};

void PrintTo(Playout_t const& playout, std::ostream* out)
{
    *out << playout.ppm << " ppm, jitter " << playout.jitter / 27 << " us, " << playout.sound << "/" << playout.block
         << ", " << playout.lead << " ms early";
}

class Playout {
public:
    Playout(Playout_t const& playout, uint64_t blockSize, uint32_t seed = 125)
        : m_Playout(playout), m_BlockSize(blockSize), m_Random(seed)
    {}

    /// The true time at which the device plays sample `index` of the run, and the clock's reading of it.
    double TimeOfSample(double index) const
    {
        return double(START) + index * Pcr::CLOCK_FREQUENCY / RATE / (1 + m_Playout.ppm * 1e-6);
    }

    /// The true time of block `index`, and the clock's reading of it.
    std::pair<double, Pcr> Time(uint64_t index)
    {
        double const time = TimeOfSample(double(index * m_BlockSize));
        return {time, Pcr(static_cast<uint64_t>(time + m_Jitter(m_Random) * m_Playout.jitter))};
    }

    static constexpr uint64_t START = Pcr::MAX_VALUE - 10 * Pcr::CLOCK_FREQUENCY;
    static constexpr uint32_t RATE = 48000;

private:
    Playout_t m_Playout;
    uint64_t m_BlockSize;
    std::mt19937 m_Random;
    std::uniform_real_distribution<double> m_Jitter{-1, 1};
};

/// The offset of the played audio from the true time, in 27 MHz ticks, wrapped.
double OffsetOf(Pcr const& pts, double time)
{
    double const offset = double(pts.GetValue()) - std::fmod(time, double(Pcr::VALUE_RANGE));
    return std::remainder(offset, double(Pcr::VALUE_RANGE));
}

/// Plays two minutes of a counting sound, and judges what the device played by the sample
/// values alone: each sample's stamp against the moment it is played, and every step between two samples.
void PlaySounds(Playout_t const& playout, uint32_t seed)
{
    uint64_t const block = playout.block;
    uint64_t const sound = playout.sound;
    uint64_t const calls = 120 * Playout::RATE / block;
    double const lead = playout.lead * 1e-3 * Pcr::CLOCK_FREQUENCY;
    Pcr const start =
        lead >= 0 ? Pcr(Playout::START) + Pcr(uint64_t(lead)) : Pcr(Playout::START) - Pcr(uint64_t(-lead));
    Playout clock(playout, block, seed + 118);
    SoundBuffer buffer(1);
    SoundSync sync(1, buffer);
    std::mt19937 random(seed);
    uint64_t queued = 0;
    uint64_t lost = 0;
    float last = 0;
    uint64_t silence = 0; ///< Since the last sample.
    uint64_t repeated = 0;
    uint64_t skipped = 0;
    uint64_t jumps = 0; ///< Silence but for a lost sound, or more than one sample lost.
    double worst = 0;
    // By then a lead has been worked off, a sample a block.
    uint64_t const settled = 100 + uint64_t(std::abs(playout.lead) * Playout::RATE / 1000) * 2 + 64;
    for (uint64_t call = 0; call < calls; ++call) {
        while (buffer.GetSize(0) < 3 + 2 * block / sound) {
            Sound const piece(sound, {SoundInfo_t::ChannelConfig_e::Mono, Playout::RATE},
                              AdvancePts(start, queued, Playout::RATE));
            std::iota(piece.GetChannel(0).begin(), piece.GetChannel(0).end(), float(queued + 1));
            if (playout.loses && queued > 10 * sound && random() % 200 == 0)
                ++lost;
            else
                buffer.PutSound(piece, 0);
            queued += sound;
        }
        sync.SyncSounds(clock.Time(call).second, Confidence::Fine, block, playout.expectFromPrevious);
        Qen::CSlice<float> const samples = sync.GetSound(0).GetChannel(0);
        ASSERT_EQ(samples.size(), block);
        for (size_t index = 0; index < samples.size(); ++index) {
            float const sample = samples[index];
            if (sample == 0) {
                ++silence;
                continue;
            }
            if (call >= settled) {
                double const stamp =
                    double(Playout::START) + lead + double(sample - 1) * Pcr::CLOCK_FREQUENCY / Playout::RATE;
                worst = std::max(worst, std::abs(stamp - clock.TimeOfSample(double(call * block + index))));
            }
            auto const step = int64_t(sample - last);
            if (silence != 0) {
                // A lost sound leaves as much silence as it lasted, give or take the samples slipped in there.
                auto const gap = step - 1;
                int64_t const lostSamples = (gap + int64_t(sound) / 2) / int64_t(sound) * int64_t(sound);
                int64_t const slipped = (int64_t(silence) - lostSamples) - (gap - lostSamples);
                // A slip a block, in any block that the silence touches.
                jumps += lostSamples == 0 || std::abs(slipped) > int64_t(silence / block + 2);
                repeated += uint64_t(std::max<int64_t>(slipped, 0));
                skipped += uint64_t(std::max<int64_t>(-slipped, 0));
                silence = 0;
            } else {
                repeated += step == 0;
                skipped += step == 2;
                jumps += step < 0 || step > 2;
            }
            last = sample;
        }
    }
    EXPECT_EQ(lost > 0, playout.loses) << seed;
    EXPECT_LT(worst, 2e-3 * Pcr::CLOCK_FREQUENCY) << seed;
    // No sample more than the drift and the lead ask for, and what is left of them lies within three times the spread
    // of the clock's jitter, below which no drift is taken for one.
    double const drift = playout.ppm * 1e-6 * double(calls * block) + playout.lead * Playout::RATE / 1000;
    double const slips = double(repeated) - double(skipped);
    EXPECT_EQ(jumps, 0U) << seed;
    EXPECT_LE(std::abs(slips), std::abs(drift) + 2) << seed;
    EXPECT_NEAR(slips, drift, 1.25e-3 * Playout::RATE) << seed;
    EXPECT_LE(double(std::min(repeated, skipped)), std::abs(playout.lead) * Playout::RATE / 1000)
        << "a correction against the drift, seed " << seed;
}

class LipSync : public testing::TestWithParam<Playout_t> {};

TEST_P(LipSync, SoundFollowsDriftAndLossesSmoothlyAndIgnoresJitter)
{
    PlaySounds(GetParam(), 7);
}

INSTANTIATE_TEST_SUITE_P(, LipSync,
                         testing::Values(Playout_t{0, 13'500}, Playout_t{100, 0}, Playout_t{-100, 0},
                                         Playout_t{100, 13'500, true}, Playout_t{-100, 13'500},
                                         Playout_t{-37, 6'000, true}, Playout_t{12, 13'500}),
                         [](auto const& test) {
                             return (test.param.ppm < 0 ? "Minus" : "Plus") +
                                    std::to_string(int(std::abs(test.param.ppm))) + "PpmJitter" +
                                    std::to_string(int(test.param.jitter / 27)) + "Us" +
                                    (test.param.expectFromPrevious ? "FromPrevious" : "");
                         });

/// Sounds as long as the block, or as a whole number of blocks, leave no spare sample at the start of most blocks.
TEST(AlignedLipSync, SoundsOfWholeBlocksAreCorrectedAsSmoothlyAsAnyOthers)
{
    constexpr uint32_t SEEDS = 3; // 200 by hand
    std::pair<uint64_t, uint64_t> const shapes[] = {{480, 480}, {1024, 1024}, {1152, 1152}, {960, 480}, {1000, 480}};
    for (auto const& [sound, block] : shapes)
        for (double const ppm : {-250.0, 250.0})
            for (uint32_t seed = 0; seed < SEEDS; ++seed) {
                SCOPED_TRACE(testing::Message() << sound << "/" << block << " at " << ppm << " ppm");
                // Within 15 ms either way, which is worked off a sample a block as well.
                double const lead = seed < 2 ? 6.0 - 12.0 * seed : double(int(seed * 7 % 31) - 15);
                PlaySounds({ppm, 13'500, seed % 2 == 0, sound, block, lead, seed % 3 == 1}, seed);
            }
}

TEST_P(LipSync, BurstsFollowDriftAndLossesAndIgnoreJitter)
{
    constexpr uint64_t BLOCK = 1024;  // pairs
    constexpr uint64_t PERIOD = 1536; // pairs, of AC-3
    constexpr uint32_t PAYLOAD = 400; // words
    constexpr uint64_t CALLS = 120 * Playout::RATE / BLOCK;
    Playout playout(GetParam(), BLOCK);
    BurstBuffer buffer(1);
    BurstSync sync(1, buffer);
    std::mt19937 random(7);
    uint32_t made = 0;
    uint64_t lost = 0;
    Words stream;
    for (uint64_t call = 0; call < CALLS; ++call) {
        while (buffer.GetSize(0) < 3) {
            uint32_t const index = made++;
            if (index > 10 && random() % 200 == 0) {
                ++lost;
                continue;
            }
            Words words(2 * PERIOD);
            words[0] = Smpte337Burst::SYNC_WORD_A;
            words[1] = Smpte337Burst::SYNC_WORD_B;
            words[2] = 1 << 16; // AC-3
            words[3] = (PAYLOAD * 16) << 16;
            for (uint32_t word = 0; word < PAYLOAD; ++word)
                words[4 + word] = index << 16 | (word + 1);
            buffer.PutBurst({Qen::CSlice<uint32_t>::CopyOf(words),
                             AdvancePts(Pcr(Playout::START), uint64_t{index} * PERIOD, Playout::RATE)},
                            0);
        }
        sync.SyncBursts(playout.Time(call).second, Confidence::Fine, BLOCK);
        Qen::CSlice<uint32_t> const& block = sync.GetBurst(0).GetData();
        ASSERT_EQ(block.size(), 2 * BLOCK);
        stream.insert(stream.end(), block.begin(), block.end());
    }

    double worst = 0;
    uint64_t paused = 0;   // pairs
    uint64_t stuffing = 0; // pairs
    uint64_t expected = 0; // the next burst index
    uint64_t bursts = 0;
    size_t end = 0; // of the last burst
    for (size_t word = 0; word + 4 <= stream.size(); ++word) {
        if (stream[word] != Smpte337Burst::SYNC_WORD_A || stream[word + 1] != Smpte337Burst::SYNC_WORD_B)
            continue;
        if (stream[word + 2] >> 16 == 3) {
            paused += (3 + (stream[word + 3] >> 16) / 8) / 2;
            stuffing += (word - end) / 2;
            end = word + 3 + (stream[word + 3] >> 16) / 8;
            word = end - 1;
            continue;
        }
        if (word + 4 + PAYLOAD > stream.size())
            break;
        uint32_t const index = stream[word + 4] >> 16;
        EXPECT_GE(index, expected) << "out of order";
        for (uint32_t payload = 0; payload < PAYLOAD; ++payload)
            ASSERT_EQ(stream[word + 4 + payload], index << 16 | (payload + 1)) << "burst " << index;
        stuffing += (word - end) / 2;
        expected = index + 1;
        ++bursts;
        end = word + 4 + PAYLOAD;
        Pcr const pts = AdvancePts(Pcr(Playout::START), uint64_t{index} * PERIOD, Playout::RATE);
        worst = std::max(
            worst, std::abs(OffsetOf(pts, playout.Time(0).first + double(word / 2) * Pcr::CLOCK_FREQUENCY /
                                                                      Playout::RATE / (1 + GetParam().ppm * 1e-6))));
    }
    EXPECT_LT(worst, 2e-3 * Pcr::CLOCK_FREQUENCY);
    EXPECT_GE(bursts, made - lost - 4);
    // Each lost burst leaves a pause as long as itself. What drift takes goes into pauses or out of the stuffing,
    // and jitter alone moves nothing.
    double const drift = GetParam().ppm * 1e-6 * CALLS * BLOCK; // in pairs
    double const trimmed = double((bursts - 1) * (PERIOD - 2 - PAYLOAD / 2)) - double(stuffing);
    double const corrected = double(paused) - double(lost * PERIOD) - trimmed;
    EXPECT_LE(std::abs(corrected), std::abs(drift) + 2);
    EXPECT_NEAR(corrected, drift, 1e-3 * Playout::RATE);
    if (drift == 0) {
        EXPECT_EQ(trimmed, 0);
        EXPECT_EQ(paused, lost * PERIOD);
    }
}

/// Copies at once and up to 60 bursts later, late bursts, losses, and steps of the times either way, short and long
/// (restarts among them), on a clock that follows the stream, at any confidence, however the bursts and the blocks
/// fall: every owed burst plays once, where the stream without the copies and the late bursts plays it, and nothing
/// else plays but pauses.
TEST(BurstSyncCopies, ACopyOrALateBurstCostsOnlyItselfAndAStepLosesNothing)
{
    constexpr uint32_t SEEDS = 40;    // 600 by hand
    constexpr uint32_t PAYLOAD = 400; // words
    for (uint32_t seed = 0; seed < SEEDS; ++seed) {
        std::mt19937 random(seed);
        uint64_t const period = std::array<uint64_t, 3>{1536, 1024, 3072}[seed % 3]; // pairs
        uint64_t const block = std::array<uint64_t, 3>{1024, 1536, 480}[seed / 3 % 3];
        auto const confidence = Confidence(seed / 9 % 3);
        SCOPED_TRACE(testing::Message() << period << "/" << block << ", confidence " << int(confidence) << ", seed "
                                        << seed);
        std::vector<Arrival_t> const arrivals =
            ArriveImpaired(double(period) * Played_t::TICKS_PER_SAMPLE, 120, random);
        double const start = double(Pcr::MAX_VALUE) - 5.0 * Pcr::CLOCK_FREQUENCY;
        auto const stampOf = [&](Arrival_t const& arrival) {
            return Pcr(uint64_t(std::llround(start + arrival.pts)) % Pcr::VALUE_RANGE);
        };
        // Each pair of the owed stream: the burst's number where one begins, 0 elsewhere.
        Played_t const owed =
            PlayedOf(Owed(arrivals), period, stampOf, [&](Played_t& played, Arrival_t const& arrival) {
                for (uint64_t pair = 0; pair < period; ++pair) {
                    played.values.push_back(pair == 0 ? float(arrival.piece + 1) : 0);
                    played.times.push_back(double(stampOf(arrival).GetValue()) +
                                           double(pair) * Played_t::TICKS_PER_SAMPLE);
                }
            });

        LogCapture const log;
        BurstBuffer buffer(1);
        BurstSync sync(1, buffer);
        Words played;
        size_t next = 0; // arrival
        for (uint64_t call = 0; played.size() < 2 * (owed.values.size() + 2 * block); ++call) {
            for (; next < arrivals.size() && buffer.GetSize(0) < 8 + 2 * block / period; ++next) {
                Words words(2 * period);
                words[0] = Smpte337Burst::SYNC_WORD_A;
                words[1] = Smpte337Burst::SYNC_WORD_B;
                words[2] = 1 << 16; // AC-3
                words[3] = (PAYLOAD * 16) << 16;
                for (uint32_t word = 0; word < PAYLOAD; ++word)
                    words[4 + word] = uint32_t(arrivals[next].piece) << 16 | (word + 1);
                buffer.PutBurst({Qen::CSlice<uint32_t>::CopyOf(words), stampOf(arrivals[next])}, 0);
            }
            sync.SyncBursts(owed.At(played.size() / 2), confidence, block);
            Qen::CSlice<uint32_t> const& words = sync.GetBurst(0).GetData();
            played.insert(played.end(), words.begin(), words.end());
            if (words.empty())
                played.resize(played.size() + 2 * block);
        }
        // Where each burst begins, and that it comes whole.
        std::vector<float> begun(played.size() / 2);
        for (size_t word = 0; word + 4 + PAYLOAD <= played.size(); ++word)
            if (played[word] == Smpte337Burst::SYNC_WORD_A && played[word + 1] == Smpte337Burst::SYNC_WORD_B &&
                played[word + 2] >> 16 == 1) {
                uint32_t const piece = played[word + 4] >> 16;
                for (uint32_t payload = 0; payload < PAYLOAD; ++payload)
                    ASSERT_EQ(played[word + 4 + payload], piece << 16 | (payload + 1)) << "burst " << piece;
                ASSERT_EQ(word % 2, 0U);
                begun[word / 2] = float(piece + 1);
            }
        begun.resize(owed.values.size() + block);
        auto const differ = std::mismatch(owed.values.begin(), owed.values.end(), begun.begin());
        ASSERT_TRUE(differ.first == owed.values.end())
            << "pair " << differ.first - owed.values.begin() << " of " << owed.values.size() << " begins "
            << *differ.second - 1 << ", owed " << *differ.first - 1;
        EXPECT_TRUE(std::all_of(differ.second, begun.end(), [](float burst) { return burst == 0; }));
    }
}

struct BurstSyncing : testing::Test {
    static constexpr size_t WORDS = 3072;

    /// Bursts of 32 ms whose words count from 1.
    void Queue(Pcr const& pts)
    {
        for (uint32_t index = 0; index < 5; ++index)
            buffer.PutBurst(MakeBurst(1 + index * WORDS, WORDS, pts + Milliseconds(32 * index)), 0);
    }

    Words Pull(Pcr const& now, size_t pairCount)
    {
        sync.SyncBursts(now, Confidence::Coarse, pairCount);
        return {sync.GetBurst(0).GetData().begin(), sync.GetBurst(0).GetData().end()};
    }

    /// A pause of `wordCount` words, then the counted words `first` on.
    static Words PauseThen(uint32_t wordCount, uint32_t first, size_t count)
    {
        Words words = Pause(wordCount);
        Words const rest = Count(first, count);
        words.insert(words.end(), rest.begin(), rest.end());
        return words;
    }

    static Words Pause(uint32_t wordCount)
    {
        Words words = {0xF8720000, 0x4E1F0000, 0x00030000, (wordCount - 3) * 8 << 16};
        words.resize(wordCount);
        return words;
    }

    BurstBuffer buffer{1};
    BurstSync sync{1, buffer};
};

/// The pause goes first, so that the burst plays on time.
TEST_F(BurstSyncing, AnEarlyBurstWaitsBehindAPause)
{
    Queue(Milliseconds(30));
    EXPECT_EQ(Pull(Milliseconds(0), 1536), PauseThen(2880, 1, 192));
    EXPECT_FALSE(sync.GetBurst(0).GetPts().IsValid());
    Words expected = Count(193U, 2880 + 192);
    std::iota(expected.begin() + 2880, expected.end(), 3073U);
    EXPECT_EQ(Pull(Milliseconds(32), 1536), expected);
    EXPECT_EQ(sync.GetBurst(0).GetPts(), Milliseconds(32));
}

TEST_F(BurstSyncing, LateBurstsAreDroppedWhole)
{
    Queue(Milliseconds(0));
    EXPECT_EQ(Pull(Milliseconds(39), 1536), PauseThen(2400, 6145, 672)); // the burst at 64 ms is 25 ms early
    EXPECT_EQ(Pull(Milliseconds(71), 1200), Count(6817U, 2400));
    EXPECT_EQ(sync.GetBurst(0).GetPts(), Milliseconds(71));
    EXPECT_EQ(Pull(Milliseconds(96), 1536), Count(9217U, WORDS));
    EXPECT_TRUE(Pull(Milliseconds(1000), 1536).empty());
}

TEST_F(BurstSyncing, ThePauseInAGapRunsOnIntoTheNextBlock)
{
    buffer.PutBurst(MakeBurst(1, 2, {}), 0);
    EXPECT_THAT(Pull(Pcr(0), 2), ElementsAre(1, 2, 0xF8720000, 0x4E1F0000));
    buffer.PutBurst(MakeBurst(3, 2, {}), 0);
    EXPECT_THAT(Pull(Pcr(0), 3), ElementsAre(0x00030000, 0x00180000, 0, 0, 3, 4));
    EXPECT_TRUE(Pull(Pcr(0), 3).empty());
}

TEST_F(BurstSyncing, TheHeadOfADolbyEFrameKeepsItsPlace)
{
    buffer.PutBurst(MakeBurst(0, 2, {}), 0);
    for (int const head : {6, 2, 0}) {
        Smpte337Burst burst = MakeBurst(0, 20, {});
        burst.SetDataType(DataType::DolbyE);
        burst.SetPositionOfHead(head);
        buffer.PutBurst(burst, 0);
    }
    std::vector<int> heads;
    for (size_t const pairCount : {4, 4, 5, 4, 14}) {
        Pull(Pcr(0), pairCount);
        EXPECT_EQ(sync.GetBurst(0).GetDataType(), DataType::DolbyE);
        heads.push_back(sync.GetBurst(0).GetPositionOfHead());
    }
    EXPECT_THAT(heads, ElementsAre(-1, 0, 8, -1, 8));
}

} // namespace
} // namespace Vyr::Test

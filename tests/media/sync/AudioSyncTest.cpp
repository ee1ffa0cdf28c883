#include "../sound/SoundFixtures.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <vyr/media/sync/BurstSync.h>
#include <vyr/media/sync/SoundSync.h>

#include <gmock/gmock.h>

#include <atomic>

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

TEST(SyncDecision, TheSmallerTheErrorTheMoreItTakes)
{
    struct Case {
        uint64_t ticks;
        Confidence confidence;
        int firstYes; ///< Of three calls on a continuous stream.
    } const cases[] = {
        {18, Confidence::Fine, 3},     {19, Confidence::Fine, 1},     {1800, Confidence::Fine, 1},
        {1800, Confidence::Coarse, 3}, {1801, Confidence::Coarse, 0}, {1801, Confidence::None, 3},
        {315000, Confidence::Fine, 0}, {315001, Confidence::Fine, 3},
    };
    Pcr const pts(5, 0);
    for (Case const& test : cases)
        for (Pcr const now : {pts + Pcr(test.ticks, 0), pts - Pcr(test.ticks, 0)}) {
            SyncDecision decision(17);
            decision.SetExpectedPts(pts + Pcr(17, 0));
            for (int call = 0; call < 3; ++call)
                EXPECT_EQ(decision.IsSyncRequired(pts, now, test.confidence), call >= test.firstYes) << test.ticks;
            decision.SetExpectedPts(pts + Pcr(18, 0));
            EXPECT_EQ(decision.IsSyncRequired(pts, now, test.confidence), test.firstYes == 0) << test.ticks;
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

TEST_F(SoundSyncing, ASmallErrorIsCorrectedOnceTheStreamIsSteady)
{
    Queue(Milliseconds(0));
    EXPECT_EQ(Pull(Milliseconds(5), Confidence::Fine, 960).at(0), 1);
    EXPECT_EQ(Pull(Milliseconds(25), Confidence::Fine, 960).at(0), 961);
    EXPECT_EQ(Pull(Milliseconds(45), Confidence::Fine, 960, true).at(0), 1921 + 240);
    // The block before that one ends elsewhere, so the stream is not steady now.
    EXPECT_EQ(Pull(Milliseconds(70), Confidence::Fine, 960).at(0), 2881 + 240);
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

    static Words Pause(uint32_t wordCount)
    {
        Words words = {0xF8720000, 0x4E1F0000, 0x00030000, (wordCount - 3) * 8 << 16};
        words.resize(wordCount);
        return words;
    }

    BurstBuffer buffer{1};
    BurstSync sync{1, buffer};
};

TEST_F(BurstSyncing, AnEarlyBurstIsFollowedByAPause)
{
    Queue(Milliseconds(30));
    EXPECT_EQ(Pull(Milliseconds(0), 1536), Count(1U, WORDS));
    EXPECT_EQ(Pull(Milliseconds(32), 1440), Pause(2880));
    EXPECT_FALSE(sync.GetBurst(0).GetPts().IsValid());
    EXPECT_EQ(Pull(Milliseconds(62), 1536), Count(3073U, WORDS));
    EXPECT_EQ(sync.GetBurst(0).GetPts(), Milliseconds(62));
}

TEST_F(BurstSyncing, LateBurstsAreDroppedWhole)
{
    Queue(Milliseconds(0));
    EXPECT_EQ(Pull(Milliseconds(39), 1536), Count(6145U, WORDS)); // which is 25 ms early
    EXPECT_EQ(Pull(Milliseconds(71), 1200), Pause(2400));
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

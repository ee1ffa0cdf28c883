#pragma once

#include <vyr/foundation/time/TimeLine.h>
#include <vyr/media/sync/AudioBuffers.h>
#include <vyr/media/sync/SyncDecision.h>

namespace Vyr {

/// Cuts the bursts of a buffer into the blocks that an output device pulls, and keeps them in step with its clock: an
/// early burst waits behind a pause burst, and late bursts are dropped whole, after the rest of one under way. Drift
/// within 20 ms is worked off through pauses between bursts and shorter stuffing after them, cut by no more a burst
/// than keeps the stream continuous, and the clock's jitter alone is left alone. A burst that ends no later than the
/// one taken before it is judged by a TimeLine: a copy or a late burst is dropped with a log line, and a stream that
/// steps back goes on from where it stepped to.
///
/// One thread drives it, and never waits. The buffer must outlive it.
class VYR_API BurstSync {
public:
    BurstSync(size_t outputCount, BurstBuffer& buffer);

    /// Makes a block of `sampleCount` word pairs for each output that has any burst, and an empty one for the others.
    /// Where a queue runs dry a pause burst begins, whose rest opens the next block.
    void SyncBursts(Pcr const& now, RealTimeStc::Confidence_e confidence, uint64_t sampleCount);
    /// The block that the last call made. The reference holds until the next; a copy may be kept.
    Smpte337Burst const& GetBurst(size_t index) const { return m_Outputs.at(index).block; }

private:
    struct Output_t {
        Smpte337Burst current; ///< What is left to play of the burst last begun.
        Smpte337Burst held;    ///< A burst that waits behind the current pause.
        Smpte337Burst block;
        uint64_t pendingPause = 0; ///< In word pairs; played when the current burst is over.
        bool isUnplayed = false;   ///< The current burst has not begun.
        Pcr endPts;                ///< Of the burst just played out, when the next follows it directly.
        Pcr burstEnd;              ///< Of the current burst, as it came.
        size_t stuffing = 0;       ///< Word pairs of zeros that end the current burst.
        bool isCorrecting = false; ///< A correction of drift waits to be played, up to the next burst.
        SyncDecision decision{26};
        PieceLine<Smpte337Burst> line;
    };

    /// Of the pair that plays next; invalid in a pause that no burst with a time follows yet.
    Pcr GetStreamTime(size_t index) const;
    void Align(size_t index, Pcr const& now, RealTimeStc::Confidence_e confidence);
    /// A burst is played whole or not at all: the rest of the late one under way plays, the bursts that would be late
    /// after it are dropped, and an early one after them waits behind a pause.
    void CatchUpAfterRest(size_t index, Pcr const& now, RealTimeStc::Confidence_e confidence);
    void FollowDrift(size_t index);
    /// A pause of `pairCount` word pairs: before the current burst when that has not begun, otherwise after it.
    void Pause(size_t index, uint64_t pairCount);
    Smpte337Burst MakeBlock(size_t index, size_t wordCount);
    void GetNextBurst(size_t index);
    /// The buffer's next burst, past copies and late bursts.
    Smpte337Burst TakeBurst(size_t index);
    void PlayPause(size_t index, uint64_t pairCount);
    /// Makes a burst from the buffer current.
    void Begin(size_t index, Smpte337Burst const& burst);

    BurstBuffer& m_Buffer;
    std::vector<Output_t> m_Outputs;
};

} // namespace Vyr

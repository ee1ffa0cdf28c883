#pragma once

#include <vyr/foundation/time/TimeLine.h>
#include <vyr/media/sync/AudioBuffers.h>
#include <vyr/media/sync/SyncDecision.h>

namespace Vyr {

/// Cuts the sounds of a buffer into the blocks that an output device pulls, and keeps them in step with its clock:
/// sound far early gets silence in front, and sound far late loses samples, once two readings in a row find the
/// distance (see SyncDecision): one odd reading changes nothing. Drift within 20 ms is worked off a sample a block, by
/// repeating or skipping one, and the clock's jitter alone is left alone. Late sound is dropped up to the clock by its
/// time stamps. A sound that ends no later than the one taken before it is judged by a TimeLine: a copy or a late sound
/// is dropped with a log line, whatever the clock, and a stream that steps back goes on from where it stepped to.
///
/// One thread drives it, and never waits. The buffer must outlive it.
class VYR_API SoundSync {
public:
    SoundSync(size_t outputCount, SoundBuffer& buffer);

    /// Makes a block of `sampleCount` samples for each output that has any sound, and an empty one for the others. A
    /// block ends in silence where its queue runs dry or changes format. Continuity is judged by the time of the
    /// block before, whatever `expectFromPrevious` says.
    void SyncSounds(Pcr const& now, RealTimeStc::Confidence_e confidence, uint64_t sampleCount,
                    bool expectFromPrevious);
    /// The block that the last call made. The reference holds until the next; a copy may be kept.
    Sound const& GetSound(size_t index) const { return m_Outputs.at(index).block; }

private:
    struct Output_t {
        Sound current; ///< What is left to play of the sound last taken from the buffer.
        Pcr end;       ///< Of that sound as it came: slices of it lose fractions of a tick.
        Sound block;
        SyncDecision decision{17, true};
        PieceLine<Sound> line;
    };

    void Align(size_t index, Pcr const& now);
    /// The buffer's next sound, past copies and late sounds.
    Sound TakeSound(size_t index);
    void Skip(size_t index, uint64_t count);
    /// Drops what is to be played before `now`.
    void SkipTo(size_t index, Pcr const& now);
    /// Puts `count` samples of silence in front of the sound, which then begins at `pts`.
    static void Delay(Sound& sound, uint64_t count, Pcr const& pts);
    /// Silence in front of the current sound, where it begins later than `end`, the end of the one before.
    void FillGap(size_t index, Pcr const& end);
    /// 1 to repeat a sample, -1 to skip one, 0 to leave the sound as it is.
    int Slip(size_t index) const;
    Sound MakeBlock(size_t index, uint64_t sampleCount, int slip);

    SoundBuffer& m_Buffer;
    std::vector<Output_t> m_Outputs;
};

} // namespace Vyr

#pragma once

#include <vyr/foundation/time/TimeLine.h>
#include <vyr/media/sound/SoundProcessor.h>

namespace Vyr {

/// Cuts a stream into blocks of a fixed size, each with the time of its first sample. A block that lies inside one
/// incoming sound shares its samples. Only the last block before a gap in the time stamps, or of a format, may be
/// shorter: it is handed on when the stamps leap or step back, when the format or the size changes, and at Drain. A
/// sound that ends no later than the latest one taken is judged by a TimeLine: a copy or a late sound is dropped with a
/// log line, and a stream that steps back goes on from where it stepped to.
class VYR_API SoundDurationConverter : public SoundProcessor {
public:
    /// Hands on a partial block first. With 0, as at first, sounds pass untouched.
    void ConfigureOutput(uint64_t sampleCount);

    void PutSound(Sound const& sound) override;
    /// Hands on a partial block. A sound held for the next to tell is dropped, with a log line.
    void Drain() override;

private:
    void Take(Sound const& sound);
    void HandOnPartial();

    uint64_t m_SampleCount = 0;
    Sound m_Pending;
    uint64_t m_Filled = 0;
    PieceLine<Sound> m_Line;
};

} // namespace Vyr

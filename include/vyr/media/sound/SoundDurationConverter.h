#pragma once

#include <vyr/media/sound/SoundProcessor.h>

namespace Vyr {

/// Cuts a stream into blocks of a fixed size, each with the time of its first sample. A block that lies inside one
/// incoming sound shares its samples. Only the last block before a gap in the time stamps, or of a format, may be
/// shorter: it is handed on when the stamps leap or step back, when the format or the size changes, and at Drain. A
/// sound that ends no later than the latest one taken, and less than a second before it, is a copy, or late, and is
/// dropped with a log line; a longer step back begins a new time line.
class VYR_API SoundDurationConverter : public SoundProcessor {
public:
    /// Hands on a partial block first. With 0, as at first, sounds pass untouched.
    void ConfigureOutput(uint64_t sampleCount);

    void PutSound(Sound const& sound) override;
    /// Hands on a partial block.
    void Drain() override;

private:
    /// Whether `sound`, which ends at `end`, lies behind the latest one taken.
    bool IsBehind(Sound const& sound, Pcr const& end) const;

    uint64_t m_SampleCount = 0;
    Sound m_Pending;
    uint64_t m_Filled = 0;
    Pcr m_End; ///< Of the latest sound taken.
};

} // namespace Vyr

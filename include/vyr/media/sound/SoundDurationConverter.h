#pragma once

#include <vyr/media/sound/SoundProcessor.h>

namespace Vyr {

/// Cuts a stream of one format into blocks of a fixed size, each with the time of its first sample. A block that lies
/// inside one incoming sound shares its samples.
class VYR_API SoundDurationConverter : public SoundProcessor {
public:
    /// Discards a partial block. With 0, as at first, sounds pass untouched.
    void ConfigureOutput(uint64_t sampleCount);

    /// A sound of another format discards a partial block too.
    void PutSound(Sound const& sound) override;
    /// Does nothing: a partial block waits for more samples.
    void Drain() override {}

private:
    uint64_t m_SampleCount = 0;
    Sound m_Pending;
    uint64_t m_Filled = 0;
};

} // namespace Vyr

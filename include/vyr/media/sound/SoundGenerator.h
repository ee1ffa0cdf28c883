#pragma once

#include <vyr/media/sound/Sound.h>

namespace Vyr {

/// A 500 Hz test tone at full scale, continuous from call to call. Not thread-safe.
class VYR_API SoundGenerator {
public:
    /// Starts the tone afresh, at this time. Until then the sounds have no time.
    void SetBasePts(Pcr const& pts);
    /// Overwrites every plane and the PTS. The size, layout and rate are the caller's; a rate of 0 gives silence.
    void GenerateSound(Sound& sound);

private:
    uint64_t m_Position = 0;
    Pcr m_BasePts;
};

} // namespace Vyr

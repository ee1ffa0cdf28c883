#pragma once

#include <qen/Slice.h>
#include <vyr/Export.h>
#include <vyr/foundation/time/Pcr.h>
#include <vyr/media/sound/SoundInfo.h>

#include <cstdint>
#include <vector>

namespace Vyr {

/// The time of the sample that lies `sampleCount` samples after `pts`. Invalid for an invalid `pts`, and for any later
/// sample when the rate is 0.
VYR_API Pcr AdvancePts(Pcr const& pts, uint64_t sampleCount, uint64_t sampleRate);

/// A block of baseband audio: one plane of floats per channel, full scale at -1 and +1.
///
/// Copies and slices share the samples, and may be made and released on any thread. A producer never writes into a
/// sound that it has published, so receivers may keep one.
class VYR_API Sound {
public:
    Sound() = default;
    /// Shares the planes, which must be of one size and as many as the layout has channels.
    Sound(SoundInfo_t const& info, Pcr const& pts, std::vector<Qen::CSlice<float>> planes);
    /// Allocates the planes and does not clear them.
    Sound(uint64_t sampleCount, SoundInfo_t const& info, Pcr const& pts);

    bool IsValid() const { return m_SampleCount != 0; }
    /// Per channel.
    uint64_t GetSampleCount() const { return m_SampleCount; }
    unsigned GetChannelCount() const { return m_Info.GetChannelCount(); }
    uint32_t GetSampleFrequency() const { return m_Info.sampleRate; }
    SoundInfo_t const& GetInfo() const { return m_Info; }
    /// The time of the first sample.
    Pcr GetPts() const { return m_Pts; }
    void SetPts(Pcr const& pts) { m_Pts = pts; }

    /// Empty when there is no such plane.
    Qen::CSlice<float> GetChannel(uint64_t index) const;

    // These three write nothing and return false when a run does not lie inside its plane.

    /// Copies a run of every channel. The channel counts must be equal.
    bool CopyFrom(Sound const& source, uint64_t count, uint64_t sourceOffset, uint64_t targetOffset);
    bool CopyChannel(Sound const& source, uint64_t count, uint64_t sourceOffset, uint64_t targetOffset,
                     uint64_t sourceChannel, uint64_t targetChannel);
    bool FillSilence(uint64_t channel, uint64_t count, uint64_t offset);

    /// Clamps every sample to full scale, in place, and tells whether any lay outside.
    bool LimitSoundValue();

    /// Shares up to `count` samples from `offset` on, and has the time of the first of them.
    Sound Slice(uint64_t offset, uint64_t count) const;
    /// The same sound in planes of its own.
    Sound Clone() const;

private:
    bool Holds(uint64_t channel, uint64_t offset, uint64_t count) const;

    uint64_t m_SampleCount = 0;
    SoundInfo_t m_Info;
    Pcr m_Pts;
    std::vector<Qen::CSlice<float>> m_Planes;
};

} // namespace Vyr

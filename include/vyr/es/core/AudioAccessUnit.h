#pragma once

#include <vyr/es/core/AccessUnit.h>
#include <vyr/es/core/AudioCodecInfo.h>

namespace Vyr {

/// An audio access unit with the stream parameters that hold for it.
class VYR_API AudioAccessUnit : public AccessUnit {
public:
    AudioAccessUnit() = default;
    AudioAccessUnit(AccessUnit const& unit, AudioCodecInfo_t const& info, uint64_t sampleCount)
        : AccessUnit(unit), m_CodecInfo(info), m_SampleCount(sampleCount)
    {}

    AudioCodecInfo_t const& GetCodecInfo() const { return m_CodecInfo; }
    /// Samples per channel that the unit decodes to; 0 when the frame gave none.
    uint64_t GetSampleCount() const { return m_SampleCount; }

    /// The word at which a Dolby E frame begins, for the SMPTE 337 burst made from this unit; -1 until set.
    void SetPositionOfHead(int position) { m_PositionOfHead = position; }
    int GetPositionOfHead() const { return m_PositionOfHead; }

private:
    AudioCodecInfo_t m_CodecInfo;
    uint64_t m_SampleCount = 0;
    int m_PositionOfHead = -1;
};

} // namespace Vyr

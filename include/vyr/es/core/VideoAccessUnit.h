#pragma once

#include <vyr/es/core/AccessUnit.h>
#include <vyr/es/core/VideoCodecInfo.h>

namespace Vyr {

/// A coded picture with the stream parameters that hold for it.
///
/// It shares the bytes of the unit it was made from, which a video defragmenter overwrites after the callback.
class VYR_API VideoAccessUnit : public AccessUnit {
public:
    enum class FrameType_e : uint32_t { Unknown, B, P, I };

    VideoAccessUnit(AccessUnit const& unit, VideoCodecInfo_t const& info) : AccessUnit(unit), m_CodecInfo(info) {}

    VideoCodecInfo_t const& GetCodecInfo() const { return m_CodecInfo; }
    void SetFrameType(FrameType_e type) { m_FrameType = type; }
    FrameType_e GetFrameType() const { return m_FrameType; }

private:
    VideoCodecInfo_t m_CodecInfo;
    FrameType_e m_FrameType = FrameType_e::Unknown;
};

} // namespace Vyr

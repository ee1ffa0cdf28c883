#pragma once

#include <vyr/es/core/AudioCodecInfo.h>
#include <vyr/es/core/Fragment.h>

namespace Vyr {

/// One raw AAC frame, with the stream parameters that its container gave in place of a transport header.
class VYR_API AacFragment : public Fragment {
public:
    AacFragment(ByteSlice const& data, Pcr const& pts, AudioCodecInfo_t const& info)
        : Fragment(data, pts, 0), m_CodecInfo(info)
    {}

    void SetAudioCodecInfo(AudioCodecInfo_t const& info) { m_CodecInfo = info; }
    AudioCodecInfo_t const& GetAudioCodecInfo() const { return m_CodecInfo; }

private:
    AudioCodecInfo_t m_CodecInfo;
};

} // namespace Vyr

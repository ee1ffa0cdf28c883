#pragma once

#include <qen/Delegate.h>
#include <vyr/es/core/AudioAccessUnit.h>
#include <vyr/media/burst/Smpte337Burst.h>

#include <span>

namespace Vyr {

/// Wraps each compressed audio unit into one 16-bit SMPTE ST 337 burst that lasts as long as the unit, for pass-through
/// over AES3 or SDI. SMPTE ST 302 units, which hold subframes already, are unpacked instead.
///
/// Not thread-safe. Subscribers run on the thread that calls PutAu and may keep the burst.
class VYR_API Smpte337Builder : public Qen::CPublisher<void(Smpte337Burst const&)> {
public:
    /// Takes effect with the next unit. Raw AAC has no bursts.
    void SetAudioCodec(AudioCodecInfo_t::Codec_e codec);
    /// A unit without samples, or too large for its burst, is dropped.
    void PutAu(AudioAccessUnit const& unit);

private:
    void PutAc4Au(AudioAccessUnit const& unit);
    void SetAC4FrameRateTimes();
    uint64_t GetAc4SampleCount();
    void BuildSmpte337Data(AudioAccessUnit const& unit, uint16_t burstInfo, uint64_t sampleCount);
    void ConvertDolbyEToAes3Frame(AudioAccessUnit const& unit);

    AudioCodecInfo_t::Codec_e m_Codec = AudioCodecInfo_t::Codec_e::Eac3;
    AudioCodecInfo_t::Codec_e m_RequestedCodec = AudioCodecInfo_t::Codec_e::Eac3;
    uint32_t m_Ac4FrameRateIndex = 0;
    std::span<uint16_t const> m_Ac4Pattern; ///< The lengths of successive bursts, in sample periods.
    size_t m_Ac4Position = 0;
};

} // namespace Vyr

#pragma once

#include <vyr/es/core/AudioDataExtractor.h>
#include <vyr/es/core/Defragmenter.h>
#include <vyr/es/core/PesCollector.h>

#include <atomic>

namespace Vyr {

/// The payload of one SMPTE ST 302 PES packet: an AES3 data header and the samples. Fields beyond the data's end read
/// as 0.
class VYR_API Smpte302Au : public AccessUnit {
public:
    enum class NumChannels_e : uint32_t { Two, Four, Six, Eight };
    enum class BitsPerSample_e : uint32_t { Bits16, Bits20, Bits24, Reserved };

    static constexpr size_t HEADER_SIZE = 4;

    Smpte302Au(ByteSlice const& data, Pcr const& pts) : AccessUnit(data, pts, Pcr()) {}
    explicit Smpte302Au(AccessUnit const& unit) : AccessUnit(unit) {}

    /// The bytes that follow the header, as the header tells them.
    uint16_t GetAudioPacketSize() const;
    NumChannels_e GetNumChannels() const;
    uint8_t GetChannelIdentification() const;
    BitsPerSample_e GetBitsPerSample() const;

    /// The bytes that one sample of a channel pair takes; 0 for a width that does not exist.
    static size_t GetInFrameSize(BitsPerSample_e bitsPerSample);
    static size_t GetPairCount(NumChannels_e numChannels);
};

/// Publishes each PES packet whose header agrees with it as a Smpte302Au, when it has the length that it announced, or
/// else when the next one begins or at Drain. One that lost bytes on the way is dropped. Subscribers may keep the unit.
class VYR_API Smpte302Defragmenter : public AudioDefragmenter {
public:
    void PutFragment(Fragment const& fragment) override;
    void Drain() override;

private:
    void SendCompleteAu();

    PesCollector m_Collector{Smpte302Au::HEADER_SIZE + UINT16_MAX};
};

/// Reports the parameters of Smpte302Aus, and the bitrate when it changes.
class VYR_API Smpte302DataExtractor : public AudioDataExtractor {
public:
    Smpte302DataExtractor() : AudioDataExtractor(AudioBitrateMeter::Report_e::OnChange) {}

    void PutAu(AccessUnit const& unit) override;
    /// Reports this width from now on in place of the headers'; NotSet goes back to those. Any thread may call it.
    void UpdateBitDepth(AudioCodecInfo_t::AudioBitsPerSample_e const& bitsPerSample);

private:
    std::atomic<AudioCodecInfo_t::AudioBitsPerSample_e> m_BitDepthOverride{};
};

} // namespace Vyr

#pragma once

#include <vyr/es/aac/AacRawDataBlock.h>
#include <vyr/es/core/AudioDataExtractor.h>
#include <vyr/es/core/SyncWordDefragmenter.h>

#include <vector>

namespace Vyr {

/// One frame of an Audio Data Transport Stream (ISO/IEC 13818-7, 6.2). Fields beyond the data's end read as 0.
class VYR_API AdtsFrame : public AccessUnit {
public:
    /// By sampling_frequency_index; 0 marks the frame invalid.
    static constexpr uint32_t SAMPLE_RATE_TABLE[16] = {96000, 88200, 64000, 48000, 44100, 32000,
                                                       24000, 22050, 16000, 12000, 11025, 8000};

    AdtsFrame(ByteSlice const& data, Pcr const& pts) : AccessUnit(data, pts, Pcr()) {}

    unsigned char const* GetFramePointer() const { return GetData().data(); }
    bool GetProtectionAbsent() const;
    AacSamplingFrequencyIndex_e GetSamplingFrequencyIndex() const;
    /// Of the core: SBR doubles it, and the sample count too.
    uint32_t GetSamplingFrequency() const;
    unsigned GetChannelConfiguration() const;
    /// In bytes, with the header.
    uint16_t GetFrameLength() const;
    /// As transmitted: one less than the frame holds.
    uint8_t GetNumberOfRawDataBlocks() const;
    uint64_t GetSampleCount() const;

    /// Walks the payload and gives the blocks before the first fault. CRC words are not verified.
    std::vector<AacRawDataBlock> GetRawDataBlocks(SbrHeader_t& sbrHeader) const;
};

/// Publishes AdtsFrames. One without a PTS of its own follows on from the frame before it.
class VYR_API AdtsDefragmenter : public SyncWordDefragmenter {
public:
    AdtsDefragmenter();

private:
    std::optional<size_t> OnHeader(ByteSlice const& header) override;
    void OnFrame(ByteSlice const& data) override;
    void OnLostFrame(ByteSlice const& header, Pcr const& pts) override;
};

/// Reports what a decoder will make of AdtsFrames, SBR and parametric stereo included.
///
/// A frame that does not parse, or that has SBR before any SBR header, is passed on with a sample count of 0.
class VYR_API AdtsDataExtractor : public AudioDataExtractor {
public:
    void PutAu(AccessUnit const& unit) override;
    /// Gives the sample count, or 0 when the frame tells none.
    uint64_t ExtractDataFromFrame(AdtsFrame const& frame, AudioCodecInfo_t& info);

private:
    SbrHeader_t m_SbrHeader;
};

} // namespace Vyr

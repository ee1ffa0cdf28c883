#pragma once

#include <vyr/es/core/AudioDataExtractor.h>
#include <vyr/es/core/SyncWordDefragmenter.h>

#include <atomic>

namespace Vyr {

/// One frame of MPEG-1 audio (ISO/IEC 11172-3) or of its lower sampling frequencies (ISO/IEC 13818-3), of any layer.
/// Fields beyond the data's end read as 0.
class VYR_API Mpeg2AudioFrame : public AccessUnit {
public:
    static constexpr uint32_t SAMPLE_RATE_TABLE[7] = {48000, 44100, 32000, 24000, 22050, 16000, 0};
    /// Every bitrate of either standard, between free format and the forbidden index.
    static constexpr uint32_t BITRATE_TABLE[26] = {
        0,      8000,   16000,  24000,  32000,  40000,  48000,  56000,  64000,  80000,  96000,  112000, 128000,
        144000, 160000, 176000, 192000, 224000, 256000, 288000, 320000, 352000, 384000, 416000, 448000, 0};

    Mpeg2AudioFrame(ByteSlice const& data, Pcr const& pts) : AccessUnit(data, pts, Pcr()) {}

    unsigned char const* GetFramePointer() const { return GetData().data(); }
    /// 1 for MPEG-1.
    unsigned GetId() const;
    /// As transmitted: 3 is Layer I, 2 Layer II, 1 Layer III and 0 reserved.
    unsigned GetLayerIndex() const;
    unsigned GetModeIndex() const;
    unsigned GetEmphasisIndex() const;

    /// bitrate_index as transmitted, under the name of each table that it can index.
    unsigned GetMpeg1BitrateLayer1Index() const { return GetBitrateField(); }
    unsigned GetMpeg1BitrateLayer2Index() const { return GetBitrateField(); }
    unsigned GetMpeg1BitrateLayer3Index() const { return GetBitrateField(); }
    unsigned GetMpeg2BitrateLayer1Index() const { return GetBitrateField(); }
    unsigned GetMpeg2BitrateLayer23Index() const { return GetBitrateField(); }
    /// The position in BITRATE_TABLE.
    unsigned GetBitrateIndex() const;
    uint32_t GetBitrate() const { return BITRATE_TABLE[GetBitrateIndex()]; }

    /// sampling_frequency as transmitted, likewise.
    unsigned GetMpeg1SamplingFrequencyIndex() const { return GetSamplingFrequencyField(); }
    unsigned GetMpeg2SamplingFrequencyIndex() const { return GetSamplingFrequencyField(); }
    /// The position in SAMPLE_RATE_TABLE.
    unsigned GetSamplingFrequencyIndex() const;
    uint32_t GetSamplingFrequency() const { return SAMPLE_RATE_TABLE[GetSamplingFrequencyIndex()]; }

    uint32_t GetSampleCount() const;
    /// In bytes, with the header; 0 for free format and for an invalid header.
    uint32_t GetFrameLength() const;

private:
    unsigned GetBitrateField() const;
    unsigned GetSamplingFrequencyField() const;
};

/// Publishes Mpeg2AudioFrames, except those of free format and MPEG-2.5. One without a PTS of its own follows on from
/// the frame before it.
class VYR_API Mpeg2AudioDefragmenter : public SyncWordDefragmenter {
public:
    Mpeg2AudioDefragmenter();

    void PutFragment(Fragment const& fragment) override;
    /// With true, the next PutFragment starts from a clean state. Any thread may call it.
    void Reset(bool startOver);
    void Drain() override;

private:
    std::optional<size_t> OnHeader(ByteSlice const& header) override;
    void OnFrame(ByteSlice const& data) override;
    void OnLostFrame(ByteSlice const& header, Pcr const& pts) override;

    std::atomic<bool> m_InSync = false;
};

class VYR_API Mpeg2AudioDataExtractor : public AudioDataExtractor {
public:
    void PutAu(AccessUnit const& unit) override;
    /// False when the frame has no valid sampling frequency.
    bool ExtractDataFromFrame(Mpeg2AudioFrame const& frame, AudioCodecInfo_t& info) const;
};

} // namespace Vyr

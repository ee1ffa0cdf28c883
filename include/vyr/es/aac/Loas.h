#pragma once

#include <vyr/es/aac/AacRawDataBlock.h>
#include <vyr/es/core/AudioDataExtractor.h>
#include <vyr/es/core/SyncWordDefragmenter.h>

#include <optional>

namespace Vyr {

/// One frame of an AudioSyncStream(): a sync word, a length and a LATM AudioMuxElement() (ISO/IEC 14496-3, 1.7).
class VYR_API LoasFrame : public AccessUnit {
public:
    /// By samplingFrequencyIndex.
    static constexpr uint32_t SAMPLE_RATE_TABLE[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                       22050, 16000, 12000, 11025, 8000,  7350};

    /// The AudioSpecificConfig(), and what the payload adds to it.
    struct StreamConfig_t {
        uint32_t audioObjectType = 0;     ///< Of the core.
        uint32_t extensionObjectType = 0; ///< 5 when SBR is signalled.
        uint32_t samplingFrequencyIndex = 0;
        uint32_t samplingFrequency = 0; ///< Only with index 15.
        uint32_t channelConfiguration = 0;
        int32_t sbrSignalled = -1; ///< 1, or -1 when the configuration does not say.
        bool sbrFound = false;
        bool psFound = false;
        bool frameLengthFlag = false;                ///< Frames of 960 samples, not 1024.
        ProgramConfigElement_t programConfigElement; ///< Only with channelConfiguration 0.
    };

    struct AudioMuxElement_t : StreamConfig_t {
        bool useSameStreamMux = false;
        uint8_t frameLengthType = 0;
        uint64_t frameLength = 0; ///< Only with frameLengthType 1.
        uint8_t audioMuxVersionA = 0;
        uint8_t allStreamsSameTimeFraming = 0;
        uint8_t numSubFrames = 0;
        uint8_t numChunk = 0;
        AacRawDataBlock rawDataBlock;
    };

    LoasFrame(ByteSlice const& data, Pcr const& pts) : AccessUnit(data, pts, Pcr()) {}

    /// audioMuxLengthBytes: the frame without its three header bytes. 0 when the data is shorter than those.
    uint16_t GetMuxLength() const;

    /// Parses an element of one program with one layer. A frame without a StreamMuxConfig() leaves the configuration
    /// as it is, so the caller keeps `element`, like `sbrHeader`, from frame to frame.
    ///
    /// The payload of the first subframe is searched for SBR and PS only when the core runs at 24 kHz.
    bool GetAudioMuxElement(AudioMuxElement_t& element, SbrHeader_t& sbrHeader) const;
};

/// Publishes LoasFrames. Only the first frame that begins in a PES packet has a PTS.
class VYR_API LoasDefragmenter : public SyncWordDefragmenter {
public:
    LoasDefragmenter();

private:
    std::optional<size_t> OnHeader(ByteSlice const& header) override;
    void OnFrame(ByteSlice const& data) override;
};

/// Reports what a decoder will make of LoasFrames.
///
/// A frame that does not parse, or that comes before the first configuration or the first SBR header that it needs, is
/// passed on with a sample count of 0.
class VYR_API LoasDataExtractor : public AudioDataExtractor {
public:
    void PutAu(AccessUnit const& unit) override;
    /// Gives the sample count, or 0 when the frame tells none.
    uint64_t ExtractDataFromFrame(LoasFrame const& frame, AudioCodecInfo_t& info);

private:
    LoasFrame::AudioMuxElement_t m_Element;
    std::optional<LoasFrame::StreamConfig_t> m_Config; ///< Of the last frame that had one and parsed.
    SbrHeader_t m_SbrHeader;
};

} // namespace Vyr

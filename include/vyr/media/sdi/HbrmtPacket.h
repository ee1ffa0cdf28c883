#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

#include <cstdint>

namespace Vyr {

/// Writes the RTP header and the media payload header of an SMPTE ST 2022-6 datagram. Each enumeration holds the codes
/// of one header field; other values are sent as they are, cut to the field's width.
class VYR_API HbrmtPacket {
public:
    enum class MediaHeaderSourceId_e : uint32_t { Primary, Protect };
    enum class MediaHeaderTimestampRef_e : uint32_t { NotLocked, LockedToUtc = 2, LockedToPrivate };
    enum class MediaHeaderFecUsage_e : uint32_t { None, Column, ColumnAndRow };
    enum class MediaHeaderClockFreq_e : uint32_t { NoTimestamp, Mhz27, Mhz148_5, Mhz148_35, Mhz297, Mhz296_7 };
    enum class MediaHeaderMap_e : uint32_t { Direct, LevelBDualLink, LevelBDualStream };

    enum class MediaHeaderFrame_e : uint32_t {
        Unspecified,
        Sd486i = 0x10,
        Sd576i = 0x11,
        Hd1080i = 0x20,
        Hd1080p = 0x21,
        Hd1080Psf = 0x22,
        Hd720p = 0x30,
    };

    enum class MediaHeaderFrate_e : uint32_t {
        Unspecified,
        Fps60 = 0x10,
        Fps5994 = 0x11,
        Fps50 = 0x12,
        Fps30 = 0x16,
        Fps2997 = 0x17,
        Fps25 = 0x18,
        Fps24 = 0x1A,
        Fps2398 = 0x1B,
    };

    enum class MediaHeaderSample_e : uint32_t { Unspecified, Yuv422_10Bit, Yuv444_10Bit };
    enum class RtpHeaderPayloadType_e : uint32_t { Unspecified, Media = 98, Fec = 99 };

    struct HbrmtPayloadInfo_t {
        bool videoSourceFormat = false;                 ///< F: MAP, FRAME, FRATE and SAMPLE are sent.
        MediaHeaderSourceId_e videoSourceId{};          ///< VSID
        uint8_t frameCount = 0;                         ///< FRCount
        MediaHeaderTimestampRef_e timestampReference{}; ///< R
        MediaHeaderFecUsage_e fecUsage{};               ///< FEC
        MediaHeaderClockFreq_e clockFrequency{};        ///< CF: with a clock, the video timestamp is sent.
        MediaHeaderMap_e smpteMapping{};                ///< MAP
        MediaHeaderFrame_e frameStruct{};               ///< FRAME
        MediaHeaderFrate_e frameRate{};                 ///< FRATE
        MediaHeaderSample_e videoSample{};              ///< SAMPLE
        uint32_t videoTimestamp = 0;
        bool rtpPadding = false;
        bool rtpEndOfVideoFrame = false; ///< The marker bit.
        RtpHeaderPayloadType_e rtpPayloadType{};
        uint16_t rtpSequenceNumber = 0;
        uint32_t rtpTimestamp = 0;
        uint32_t rtpSyncSource = 0;
    };

    /// Of both headers; a video timestamp adds four bytes.
    static constexpr size_t HEADER_SIZE = 20;
    static constexpr size_t PAYLOAD_SIZE = 1376;

    explicit HbrmtPacket(HbrmtPayloadInfo_t const& info) : m_Info(info) {}

    void SetVideoSourceFormat(bool present) { m_Info.videoSourceFormat = present; }
    void SetVideoSourceId(MediaHeaderSourceId_e id) { m_Info.videoSourceId = id; }
    void SetFrameCount(uint8_t count) { m_Info.frameCount = count; }
    void SetTimeStampReference(MediaHeaderTimestampRef_e reference) { m_Info.timestampReference = reference; }
    void SetFecUsage(MediaHeaderFecUsage_e usage) { m_Info.fecUsage = usage; }
    void SetClockFrequency(MediaHeaderClockFreq_e frequency) { m_Info.clockFrequency = frequency; }
    void SetSmpteMapping(MediaHeaderMap_e mapping) { m_Info.smpteMapping = mapping; }
    void SetFrameStruct(MediaHeaderFrame_e frame) { m_Info.frameStruct = frame; }
    void SetFrameRate(MediaHeaderFrate_e rate) { m_Info.frameRate = rate; }
    void SetVideoSample(MediaHeaderSample_e sample) { m_Info.videoSample = sample; }
    void SetVideoTimestamp(uint32_t timestamp) { m_Info.videoTimestamp = timestamp; }
    void SetRtpEndOfVideoFrame(bool isLast) { m_Info.rtpEndOfVideoFrame = isLast; }
    void SetRtpPayloadType(RtpHeaderPayloadType_e type) { m_Info.rtpPayloadType = type; }
    void SetRtpSequenceNumber(uint16_t number) { m_Info.rtpSequenceNumber = number; }
    void SetRtpTimestamp(uint32_t timestamp) { m_Info.rtpTimestamp = timestamp; }
    void SetRtpSyncSource(uint32_t ssrc) { m_Info.rtpSyncSource = ssrc; }

    /// Writes the headers over the first bytes and leaves the rest. False, with nothing written, when they do not fit.
    bool BuildNextPacket(ByteSlice const& datagram) const;

private:
    bool HasVideoTimestamp() const;
    void AddRtpHeader(unsigned char* header) const;
    void AddMediaHeader(unsigned char* header) const;

    HbrmtPayloadInfo_t m_Info;
};

} // namespace Vyr

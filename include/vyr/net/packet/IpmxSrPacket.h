#pragma once

#include <vyr/foundation/format/PictureInfo.h>
#include <vyr/net/packet/RtcpPacket.h>

#include <string>

namespace Vyr {

/// A sender report followed by an IPMX information block, whose tail describes the media.
class VYR_API IpmxRtcpSrPacket : public RtcpSrPacket {
public:
    static constexpr size_t MEDIA_INFO_OFFSET = 112;

    /// Builds the report in a new buffer, with a zeroed media block of the given size, a multiple of 4.
    void InitIpmxInfoBlock(size_t mediaInfoSize, uint32_t rtpTimestamp);

    unsigned char* GetIpmxInfoPointer() const { return At(SENDER_REPORT_SIZE); }
};

class VYR_API IpmxVideoSrPacket : public IpmxRtcpSrPacket {
public:
    /// What InitIpmxInfoBlock is given before SetVideoInfo.
    static constexpr size_t MEDIA_INFO_SIZE = 92;

    void SetVideoInfo(PictureInfo_t::ChromaFormat_e chroma, uint16_t bitDepth, bool interlaced, uint16_t width,
                      uint16_t height, uint32_t rateNumerator, uint32_t rateDenominator, uint64_t pixelClock);

    unsigned char* GetIpmxVideoInfoPointer() const { return At(MEDIA_INFO_OFFSET); }

    /// As in "YCbCr-4:2:2"; empty when unknown.
    static std::string GetFormatString(PictureInfo_t::ChromaFormat_e chroma);
};

/// Hosts may use further values.
enum class AudioChannelLayout_e : uint32_t { Surround51 = 11, Surround71 = 31 };

class VYR_API IpmxAudioSrPacket : public IpmxRtcpSrPacket {
public:
    /// What InitIpmxInfoBlock is given before SetAudioInfo.
    static constexpr size_t MEDIA_INFO_SIZE = 40;

    /// The channel order follows from the channel count: `channelOrderLength` and `channelOrder` are not used.
    /// The two nibbles make up the block's last byte.
    void SetAudioInfo(uint8_t blockType, uint32_t sampleRate, uint8_t sampleSize, uint8_t channelCount,
                      uint16_t packetTime, uint32_t measuredSampleRate, uint32_t channelOrderLength,
                      std::string const& channelOrder, uint8_t highNibble, uint8_t lowNibble);

    unsigned char* GetIpmxAudioInfoPointer() const { return At(MEDIA_INFO_OFFSET); }

    /// Empty unless there are 6 or 8 channels.
    static std::string ConvertOrderStringByChannelCount(uint8_t channelCount);
    /// As in "SMPTE2110.(U0b)".
    static std::string ConvertChannelLayoutToChannelOrder(AudioChannelLayout_e layout);
};

} // namespace Vyr

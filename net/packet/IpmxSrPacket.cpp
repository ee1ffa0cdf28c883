#include <vyr/net/packet/IpmxSrPacket.h>

#include <qen/Str.h>
#include <vyr/foundation/bits/FieldWriter.h>

namespace Vyr {
namespace {

constexpr uint32_t REPORT_SSRC = 0x12345678;
constexpr uint16_t IPMX_TAG = 0x5831; // "X1"
constexpr uint16_t VIDEO_BLOCK_TYPE = 3;
constexpr size_t CHANNEL_ORDER_SIZE = 16;

uint16_t WordsMinusOne(size_t size)
{
    return static_cast<uint16_t>(size / 4 - 1);
}

void WriteText(FieldWriter& writer, std::string text, size_t fieldSize)
{
    text.resize(fieldSize);
    writer.Bytes(AsBytes(text));
}

/// Copies as much as the packet has room for.
void Place(FieldWriter const& writer, ByteSlice const& packet, size_t offset)
{
    ByteSlice const room = packet.Sub(offset, writer.GetSize());
    std::copy_n(writer.View().begin(), room.size(), room.begin());
}

} // namespace

void IpmxRtcpSrPacket::InitIpmxInfoBlock(size_t mediaInfoSize, uint32_t rtpTimestamp)
{
    m_Data = ByteSlice::Filled(MEDIA_INFO_OFFSET + mediaInfoSize, 0);
    InitRtcpHeader(TYPE_SENDER_REPORT);
    SetLength(WordsMinusOne(m_Data.size()));
    SetSrSsrc(REPORT_SSRC);
    SetRtpTime(rtpTimestamp);

    FieldWriter block;
    block.U16(IPMX_TAG);
    block.U16(WordsMinusOne(m_Data.size() - SENDER_REPORT_SIZE));
    block.U8(2); // version
    block.U24(1);
    WriteText(block, "", 64);       // ts-refclk
    WriteText(block, "Sender", 12); // mediaclk
    Place(block, m_Data, SENDER_REPORT_SIZE);
}

void IpmxVideoSrPacket::SetVideoInfo(PictureInfo_t::ChromaFormat_e chroma, uint16_t bitDepth, bool interlaced,
                                     uint16_t width, uint16_t height, uint32_t rateNumerator, uint32_t rateDenominator,
                                     uint64_t pixelClock)
{
    FieldWriter block;
    block.U16(VIDEO_BLOCK_TYPE);
    block.U16(WordsMinusOne(MEDIA_INFO_SIZE));
    WriteText(block, GetFormatString(chroma), 16);
    block.Flag(false); // floating point
    block.Bits(bitDepth, 7);
    block.Flag(true); // general packing mode
    block.Flag(interlaced);
    block.Bits(0, 6);
    block.U8(1);
    block.U8(0);
    WriteText(block, "NARROW", 12); // range
    WriteText(block, "BT709", 20);  // colorimetry
    WriteText(block, "SDR", 16);    // transfer characteristic
    block.U16(width);
    block.U16(height);
    block.Bits(rateNumerator, 22);
    block.Bits(rateDenominator, 10);
    block.U64(pixelClock);
    block.U32(0);
    Place(block, m_Data, MEDIA_INFO_OFFSET);
}

std::string IpmxVideoSrPacket::GetFormatString(PictureInfo_t::ChromaFormat_e chroma)
{
    switch (chroma) {
    case PictureInfo_t::ChromaFormat_e::Yuv420: return "YCbCr-4:2:0";
    case PictureInfo_t::ChromaFormat_e::Yuv422: return "YCbCr-4:2:2";
    case PictureInfo_t::ChromaFormat_e::Yuv444: return "YCbCr-4:4:4";
    default: return {};
    }
}

void IpmxAudioSrPacket::SetAudioInfo(uint8_t blockType, uint32_t sampleRate, uint8_t sampleSize, uint8_t channelCount,
                                     uint16_t packetTime, uint32_t measuredSampleRate, uint32_t, std::string const&,
                                     uint8_t highNibble, uint8_t lowNibble)
{
    FieldWriter block;
    block.U16(blockType);
    block.U16(WordsMinusOne(MEDIA_INFO_SIZE));
    block.U32(sampleRate);
    block.U8(sampleSize);
    block.U8(channelCount);
    block.U16(packetTime);
    block.U32(measuredSampleRate);
    block.U32(CHANNEL_ORDER_SIZE / 4);
    WriteText(block, ConvertOrderStringByChannelCount(channelCount), CHANNEL_ORDER_SIZE);
    block.U24(0);
    block.Bits(highNibble, 4);
    block.Bits(lowNibble, 4);
    Place(block, m_Data, MEDIA_INFO_OFFSET);
}

std::string IpmxAudioSrPacket::ConvertOrderStringByChannelCount(uint8_t channelCount)
{
    switch (channelCount) {
    case 6: return ConvertChannelLayoutToChannelOrder(AudioChannelLayout_e::Surround51);
    case 8: return ConvertChannelLayoutToChannelOrder(AudioChannelLayout_e::Surround71);
    default: return {};
    }
}

std::string IpmxAudioSrPacket::ConvertChannelLayoutToChannelOrder(AudioChannelLayout_e layout)
{
    return Qen::Str::Format("SMPTE2110.(U%02x)", static_cast<unsigned>(layout));
}

} // namespace Vyr

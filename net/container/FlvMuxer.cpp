/*
 * Builds the pieces of an FLV stream in memory: the file header, the tag size fields, and tags for
 * AVC video and AAC audio. A tag function starts a body with BeginVideo() or BeginAudio(), appends
 * its payload, and passes it to WriteTag(), which adds the tag header and copies both out through
 * Output(). Nothing is kept between calls, so the caller puts the pieces in order, with the
 * sequence header before the data that depends on it. A refused call leaves the output buffer and
 * size untouched.
 */
#include <vyr/net/container/FlvMuxer.h>

#include <vyr/foundation/bits/FieldWriter.h>

#include <optional>

// The FLV file format, version 10.1, annex E.

namespace Vyr {
namespace {

constexpr int REFUSED = -1;
// The largest value that the 24-bit size field of a tag can hold.
constexpr size_t MAX_BODY_SIZE = 0xFF'FFFF;

enum class TagType_e : uint8_t { Audio = 8, Video = 9 };
enum class PacketType_e : uint8_t { SequenceHeader, Data, EndOfSequence };

// The size is only an output and is not read as a capacity: the caller must provide room for the
// header and the body together.
int Output(FieldWriter const& writer, unsigned char* out, uint32_t* size, ByteView rest = {})
{
    if (out == nullptr || size == nullptr)
        return REFUSED;
    // The inner copy returns the position after the header, which is where the body goes.
    std::ranges::copy(rest, std::ranges::copy(writer.View(), out).out);
    *size = static_cast<uint32_t>(writer.GetSize() + rest.size());
    return 0;
}

// E.4.1, FLVTAG
int WriteTag(TagType_e type, uint32_t timestamp, FieldWriter const& body, unsigned char* out, uint32_t* size)
{
    if (body.GetSize() > MAX_BODY_SIZE)
        return REFUSED;
    // The header takes 11 bytes, which the size field leaves out: a 5-byte body gives a size field
    // of 5 and an output of 16 bytes.
    FieldWriter header;
    header.Bits(type, 8);
    header.U24(body.GetSize());
    // The format stores the low 24 bits first and the top 8 after them, so 0x01234567 becomes 23
    // 45 67 01.
    header.U24(timestamp);
    header.U8(timestamp >> 24); // TimestampExtended
    header.U24(0);              // StreamID
    return Output(header, out, size, body.View());
}

// E.4.3.1, VideoTagHeader
FieldWriter BeginVideo(bool isKeyFrame, PacketType_e type)
{
    FieldWriter body;
    // Frame type and codec share a byte: 0x17 for a key frame, 0x27 for another.
    body.Bits(isKeyFrame ? 1 : 2, 4); // FrameType
    body.Bits(7, 4);                  // CodecID: AVC
    body.Bits(type, 8);
    // Zero means that a picture is shown at the tag's timestamp, so an offset between decoding and
    // display cannot be expressed.
    body.U24(0); // CompositionTime
    return body;
}

// E.4.2.1, AudioTagHeader
std::optional<FieldWriter> BeginAudio(FlvMuxer::AudioSpecificConfig_t const& config, PacketType_e type)
{
    struct Rate_t {
        uint8_t samplingFrequencyIndex;
        uint8_t soundRate;
    };
    // Pairs the MPEG-4 frequency index with FLV's two-bit rate code. 48 kHz has no code of its own
    // and shares that of 44.1 kHz; an index not listed is refused.
    static constexpr Rate_t RATES[] = {{3, 3}, {4, 3}, {7, 2}, {10, 1}};

    auto const* const rate = std::ranges::find(RATES, config.m_SamplingFrequencyIndex, &Rate_t::samplingFrequencyIndex);
    bool const isStereo = config.m_ChannelConfiguration == 2;
    // FLV has a single bit for the channels, so only mono and stereo pass. This check must also
    // precede the use of rate below.
    if (rate == std::end(RATES) || (!isStereo && config.m_ChannelConfiguration != 1))
        return std::nullopt;

    FieldWriter body;
    body.Bits(10, 4); // SoundFormat: AAC
    // With frequency index 4 and stereo, the first byte is 1010 11 1 1, or 0xAF.
    body.Bits(rate->soundRate, 2);
    body.Flag(true); // SoundSize: 16 bits
    body.Flag(isStereo);
    body.Bits(type, 8);
    return body;
}

} // namespace

int FlvMuxer::GenerateFlvHeader(int hasAudio, int hasVideo, unsigned char* out, uint32_t* size)
{
    FieldWriter header;
    header.Bytes(AsBytes("FLV"));
    header.U8(1); // Version
    // Any nonzero argument counts as true; audio and video together give 0x05.
    header.U8((hasAudio ? 0x04 : 0) | (hasVideo ? 0x01 : 0));
    header.U32(9); // DataOffset
    return Output(header, out, size);
}

// The format counts the 11-byte tag header here too, so pass the size that the tag function
// returned, not that of the payload.
int FlvMuxer::GeneratePreviousTagSize(uint32_t tagSize, unsigned char* out, uint32_t* size)
{
    FieldWriter field;
    field.U32(tagSize);
    return Output(field, out, size);
}

int FlvMuxer::GenerateScriptTag(unsigned char*, uint32_t*)
{
    return 0;
}

// ISO/IEC 14496-15, AVCDecoderConfigurationRecord
int FlvMuxer::GenerateAvcSequenceHeader(unsigned char const* sps, uint16_t spsLength, unsigned char const* pps,
                                        uint16_t ppsLength, uint32_t timestamp, unsigned char* out, uint32_t* size)
{
    // Bytes 1 to 3 of the SPS are read below, after its NAL header byte, so four are needed. Both
    // sets must come without a start code.
    if (sps == nullptr || spsLength < 4 || pps == nullptr || ppsLength == 0)
        return REFUSED;
    FieldWriter body = BeginVideo(true, PacketType_e::SequenceHeader);
    body.U8(1);               // configurationVersion
    body.Bytes({sps + 1, 3}); // profile, compatibility and level
    body.Reserved(6);
    // Announces 4-byte NAL lengths, matching the U32 in GenerateAvcMultiNALU(); the two must
    // change together.
    body.Bits(3, 2); // lengthSizeMinusOne
    body.Reserved(3);
    body.Bits(1, 5); // numOfSequenceParameterSets
    body.U16(spsLength);
    body.Bytes({sps, spsLength});
    body.U8(1); // numOfPictureParameterSets
    body.U16(ppsLength);
    body.Bytes({pps, ppsLength});
    return WriteTag(TagType_e::Video, timestamp, body, out, size);
}

int FlvMuxer::GenerateAvcNALU(unsigned char const* nal, uint32_t length, bool isKeyFrame, uint32_t timestamp,
                              unsigned char* out, uint32_t* size)
{
    if (nal == nullptr || length == 0)
        return REFUSED;
    AvcNal const view(ByteSlice(const_cast<unsigned char*>(nal), length));
    return GenerateAvcMultiNALU({view}, isKeyFrame, timestamp, out, size);
}

int FlvMuxer::GenerateAvcMultiNALU(std::vector<AvcNal> const& nals, bool isKeyFrame, uint32_t timestamp,
                                   unsigned char* out, uint32_t* size)
{
    if (nals.empty())
        return REFUSED;
    FieldWriter body = BeginVideo(isKeyFrame, PacketType_e::Data);
    for (AvcNal const& nal : nals) {
        // Stops before a large copy. The 4 length bytes are not counted here, but WriteTag()
        // checks the finished body.
        if (body.GetSize() + nal.GetData().size() > MAX_BODY_SIZE)
            return REFUSED;
        // The length takes the place of a start code, so the NAL data must not contain one in
        // front.
        body.U32(nal.GetData().size());
        body.Bytes(nal.GetData());
    }
    return WriteTag(TagType_e::Video, timestamp, body, out, size);
}

int FlvMuxer::GenerateAvcEndOfSequence(uint32_t timestamp, unsigned char* out, uint32_t* size)
{
    return WriteTag(TagType_e::Video, timestamp, BeginVideo(true, PacketType_e::EndOfSequence), out, size);
}

// ISO/IEC 14496-3, AudioSpecificConfig()
int FlvMuxer::GenerateAacSequenceHeader(uint32_t timestamp, AudioSpecificConfig_t const& config, unsigned char* out,
                                        uint32_t* size)
{
    auto body = BeginAudio(config, PacketType_e::SequenceHeader);
    if (!body)
        return REFUSED;
    body->Bits(config.m_AudioObjectType, 5);
    body->Bits(config.m_SamplingFrequencyIndex, 4);
    body->Bits(config.m_ChannelConfiguration, 4);
    // The three fields take 5 + 4 + 4 = 13 bits, which are filled up to two bytes.
    body->ByteAlign();
    return WriteTag(TagType_e::Audio, timestamp, *body, out, size);
}

int FlvMuxer::GenerateAacRaw(unsigned char const* frame, uint32_t length, AudioSpecificConfig_t const& config,
                             uint32_t timestamp, unsigned char* out, uint32_t* size)
{
    auto body = BeginAudio(config, PacketType_e::Data);
    // A length of zero is accepted and gives a tag with only the two audio header bytes. The frame
    // is copied as it is, so it must have no ADTS header.
    if (!body || frame == nullptr || length > MAX_BODY_SIZE)
        return REFUSED;
    body->Bytes({frame, length});
    return WriteTag(TagType_e::Audio, timestamp, *body, out, size);
}

} // namespace Vyr

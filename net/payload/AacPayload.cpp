#include <vyr/net/payload/AacPayload.h>

#include <qen/Log.h>
#include <vyr/foundation/bits/FieldReader.h>

namespace Vyr {
namespace {

// RFC 3640 section 3.3.6
constexpr unsigned AU_SIZE_BITS = 13;
constexpr unsigned AU_INDEX_BITS = 3;
constexpr unsigned AU_HEADER_BITS = AU_SIZE_BITS + AU_INDEX_BITS;

} // namespace

void AacRtpPacketizer::PutData(ByteSlice const& data, Pcr const& pts)
{
    PayloadHeader_t header{.size = FRAGMENTATION_HEADER_BYTES};
    StoreBe16(&header.bytes[0], AU_HEADER_BITS);
    StoreBe16(&header.bytes[AU_HEADERS_LENGTH_BYTES], data.size() << AU_INDEX_BITS);
    SendSizedUnit(header, data, pts, (1 << AU_SIZE_BITS) - 1);
}

void AacRtpDepacketizer::ProcessPayload(ByteSlice const& payload, uint32_t rtpTimestamp, bool marker)
{
    FieldReader reader(payload);
    uint16_t const auHeadersLength = reader.U16();
    size_t const auSize = reader.Bits(AU_SIZE_BITS);
    reader.Skip(AU_INDEX_BITS);
    if (!reader.Ok())
        return;

    if (auHeadersLength != AU_HEADER_BITS)
        m_AuCountLog.Print("Currently just support one RTP with single AU.");
    else if (!Gather(reader.Rest(), auSize, rtpTimestamp, marker))
        m_AuSizeLog.Print("The length of the AU is not correct, maybe there are some packets missing.");
}

} // namespace Vyr

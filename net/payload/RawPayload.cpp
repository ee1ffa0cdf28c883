#include <vyr/net/payload/RawPayload.h>

#include <vyr/foundation/bits/FieldReader.h>

namespace Vyr {

void RawRtpPacketizer::PutData(ByteSlice const& data, Pcr const& pts)
{
    PayloadHeader_t header{.size = DATA_LEN_BYTES};
    StoreBe16(header.bytes.data(), data.size());
    SendSizedUnit(header, data, pts, UINT16_MAX);
}

void RawRtpDepacketizer::ProcessPayload(ByteSlice const& payload, uint32_t rtpTimestamp, bool marker)
{
    FieldReader reader(payload);
    size_t const frameSize = reader.U16();
    if (reader.Ok())
        Gather(reader.Rest(), frameSize, rtpTimestamp, marker);
}

} // namespace Vyr

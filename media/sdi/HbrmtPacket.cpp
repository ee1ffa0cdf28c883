/*
 * Writes the RTP header and the media payload header of a datagram in place, from the fields in
 * m_Info. BuildNextPacket checks that there is room, then writes the two back to back; the payload
 * is left to the caller. The fields persist between calls, so the caller sets those that change,
 * such as the sequence number, before each one.
 */
#include <vyr/media/sdi/HbrmtPacket.h>

namespace Vyr {
namespace {

constexpr size_t RTP_HEADER_SIZE = 12;
constexpr unsigned RTP_VERSION = 2;

/// The low `bits` bits of a value, moved up by `shift`.
template <typename T>
constexpr uint32_t Field(T value, unsigned bits, unsigned shift)
{
    // The mask keeps a value that is too wide from spilling into its neighbours: 0x105 in 8 bits,
    // moved up by 16, gives 0x00050000.
    return (static_cast<uint32_t>(value) & ((1U << bits) - 1)) << shift;
}

} // namespace

bool HbrmtPacket::BuildNextPacket(ByteSlice const& datagram) const
{
    if (datagram.size() < HEADER_SIZE + (HasVideoTimestamp() ? sizeof m_Info.videoTimestamp : 0))
        return false;
    AddRtpHeader(datagram.data());
    AddMediaHeader(datagram.data() + RTP_HEADER_SIZE);
    return true;
}

bool HbrmtPacket::HasVideoTimestamp() const
{
    return static_cast<int32_t>(m_Info.clockFrequency) > 0;
}

// RFC 3550, 5.1
void HbrmtPacket::AddRtpHeader(unsigned char* header) const
{
    StoreBe32(header, Field(RTP_VERSION, 2, 30) | Field(m_Info.rtpPadding, 1, 29) |
                          Field(m_Info.rtpEndOfVideoFrame, 1, 23) | Field(m_Info.rtpPayloadType, 7, 16) |
                          m_Info.rtpSequenceNumber);
    StoreBe32(header + 4, m_Info.rtpTimestamp);
    StoreBe32(header + 8, m_Info.rtpSyncSource);
}

// SMPTE ST 2022-6, media payload header: no extension, not scrambled
void HbrmtPacket::AddMediaHeader(unsigned char* header) const
{
    StoreBe32(header, Field(m_Info.videoSourceFormat, 1, 27) | Field(m_Info.videoSourceId, 3, 24) |
                          Field(m_Info.frameCount, 8, 16) | Field(m_Info.timestampReference, 2, 14) |
                          Field(m_Info.fecUsage, 3, 9) | Field(m_Info.clockFrequency, 4, 5));
    uint32_t const sourceFormat = Field(m_Info.smpteMapping, 4, 28) | Field(m_Info.frameStruct, 8, 20) |
                                  Field(m_Info.frameRate, 8, 12) | Field(m_Info.videoSample, 4, 8);
    // Zero is stored when there is no source format, so that the word does not keep what the
    // buffer held before.
    StoreBe32(header + 4, m_Info.videoSourceFormat ? sourceFormat : 0);
    if (HasVideoTimestamp())
        StoreBe32(header + 8, m_Info.videoTimestamp);
}

} // namespace Vyr

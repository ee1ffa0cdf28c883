/*
 * Builds RTP packets byte by byte, cuts streams into them, and turns packets back into plain bytes
 * or numbers that a test can compare.
 */
#include "support/Rtp.h"

#include "support/Slices.h"

namespace Vyr::Test {

Bytes RtpBytes(RtpFields const& fields, ByteView payload)
{
    // 0x80 is right for the first byte alone: version 2, with no padding, extension or
    // contributing sources. The stores below overwrite the other eleven.
    Bytes packet(12, 0x80);
    // The marker is the top bit, so the payload type must stay below 128: type 33 with the marker
    // gives 0xA1.
    packet[1] = fields.marker << 7 | fields.payloadType;
    StoreBe16(&packet[2], fields.sequenceNumber);
    StoreBe32(&packet[4], fields.timestamp);
    StoreBe32(&packet[8], fields.ssrc);
    Append(packet, payload);
    return packet;
}

std::vector<Bytes> RtpStream(ByteView stream, RtpFields fields, size_t payloadSize)
{
    std::vector<Bytes> packets;
    for (size_t offset = 0; offset < stream.size(); offset += payloadSize) {
        // The last payload may be shorter: 3000 bytes in steps of 1316 give 1316, 1316 and 368.
        packets.push_back(RtpBytes(fields, stream.subspan(offset, std::min(payloadSize, stream.size() - offset))));
        // Wraps from 65535 to 0, as RTP numbers do.
        ++fields.sequenceNumber;
        fields.timestamp += 90;
    }
    return packets;
}

std::vector<Bytes> SplitFramedRtp(ByteView framed)
{
    std::vector<Bytes> packets;
    // The length excludes its own two bytes: after 00 03 come three bytes of packet, and the next
    // length is five bytes on. The input must end with a whole packet.
    for (auto at = framed.begin(); at < framed.end(); at += 2 + LoadBe16(&*at))
        packets.emplace_back(at + 2, at + 2 + LoadBe16(&*at));
    return packets;
}

RtpPacketPtr Arrived(ByteView datagram, uint64_t arrival)
{
    // The packet gets its own copy, so the datagram need not outlive it.
    return std::make_shared<ArrivalRtpPacket>(ToSlice(datagram), arrival);
}

std::vector<uint16_t> SequenceNumbers(std::vector<RtpPacketPtr> const& packets)
{
    std::vector<uint16_t> numbers;
    for (auto const& packet : packets)
        numbers.push_back(packet->GetSequenceNumber());
    return numbers;
}

std::vector<Bytes> Datagrams(std::vector<RtpPacketPtr> const& packets)
{
    std::vector<Bytes> datagrams;
    for (auto const& packet : packets)
        datagrams.push_back(ToBytes(packet->GetData()));
    return datagrams;
}

} // namespace Vyr::Test

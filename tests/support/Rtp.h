#pragma once

#include "support/Bytes.h"

#include <vyr/net/packet/RtpPacket.h>

// RTP packets put together without the library's help.

namespace Vyr::Test {

struct RtpFields {
    uint16_t sequenceNumber = 0;
    uint32_t timestamp = 0;
    uint8_t payloadType = 33;
    bool marker = false;
    uint32_t ssrc = 0;
};

Bytes RtpBytes(RtpFields const& fields, ByteView payload);

/// Cuts the stream into payloads. The first packet has the given fields; number and timestamp count up by 1 and 90.
std::vector<Bytes> RtpStream(ByteView stream, RtpFields first = {}, size_t payloadSize = 1316);

/// The packets of a stream in which each follows its length (RFC 4571).
std::vector<Bytes> SplitFramedRtp(ByteView framed);

/// The datagram as a receiver hands it on.
RtpPacketPtr Arrived(ByteView datagram, uint64_t arrival = 0);

std::vector<uint16_t> SequenceNumbers(std::vector<RtpPacketPtr> const& packets);
std::vector<Bytes> Datagrams(std::vector<RtpPacketPtr> const& packets);

} // namespace Vyr::Test

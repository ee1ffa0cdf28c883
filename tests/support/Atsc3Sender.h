#pragma once

#include "support/Bytes.h"

#include <cstdint>
#include <initializer_list>

// The sending side of an ATSC 3.0 broadcast, layer by layer. It uses nothing of the library.

namespace Vyr::Test::Atsc3 {

using Packets = std::vector<Bytes>;

/// Big-endian numbers of `width` bytes each.
Bytes Be(int width, std::initializer_list<uint64_t> values);
void Extend(Packets& to, Packets const& more);

Bytes Box(std::string_view type, std::vector<Bytes> const& contents = {});
/// The top-level boxes of a file.
std::vector<Bytes> SplitBoxes(ByteView file);

/// A segment in the pieces that the transports tell apart.
struct Segment {
    Bytes init;     ///< ftyp and moov
    Bytes fragment; ///< moof and the header of mdat
    std::vector<Bytes> samples;

    Bytes Media() const;
    Bytes Whole() const { return Join({init, Media()}); }
};

/// Two seconds of HEVC from ffmpeg, 25 pictures in each of two fragments: its path, and its segments.
std::string GeneratedClip();
std::vector<Segment> GeneratedSegments();
/// The samples of the only track of an MP4 file, as ffprobe finds them.
std::vector<Bytes> ReadSamples(std::string const& path);
/// A movie fragment whose run gives sizes and the composition offset; every sample lasts 3000 ticks.
Segment MakeSegment(Bytes init, std::vector<Bytes> samples, uint64_t decodeTime, int32_t compositionOffset = 0);

struct Destination {
    uint32_t address;
    uint16_t port;

    std::string AddressText() const;
    std::string Key() const { return AddressText() + ':' + std::to_string(port); }
};

inline constexpr Destination Lls{0xE000173C, 4937};
inline constexpr int Route = 1;
inline constexpr int Mmtp = 2;

/// Each service has a destination of its own, and the name "Service <id>".
Destination DestinationOf(unsigned serviceId);
std::string ServiceElement(unsigned serviceId, int protocol, std::string const& attributes = "serviceCategory=\"1\"");
Bytes Gzip(std::string_view text);
/// The compressed service list, and the same behind the header of low-level signalling.
Bytes Slt(std::string const& serviceElements);
Bytes LlsPayload(std::string const& serviceElements, uint8_t version = 0, uint8_t group = 0);

/// The signalling of a ROUTE service with HEVC on `tsi`.
std::string Sls(unsigned tsi, std::string const& contentProtection = "");
/// How an LCT packet gives the length of its object: not at all, in A/331's EXT_TOL of 24 or 48 bits, or in the
/// EXT_FTI of Compact No-Code FEC (RFC 5445).
enum class ObjectLength_e { None, Tol24, Tol48, Fti };
/// The pieces of one object, each behind its start offset.
Packets LctPackets(unsigned tsi, ByteView object, size_t pieceSize = 1400, uint32_t toi = 1,
                   ObjectLength_e length = ObjectLength_e::None);
/// The signalling twice, then each segment behind its init segment, each an object of its own.
Packets RoutePackets(unsigned tsi, std::vector<Segment> const& segments, std::string const& sls = "");

/// An asset of an MP table, with an MPU timestamp for MPU 1 if `ntpTime` is not 0.
Bytes MpAsset(std::string_view type, unsigned packetId, uint64_t ntpTime = 0);
/// An asset of an MP table whose MPU timestamp descriptor gives these MPUs these NTP times.
Bytes MpAsset(std::string_view type, unsigned packetId, std::vector<std::pair<uint32_t, uint64_t>> const& mpuTimes);
Bytes MpTable(std::vector<Bytes> const& assets);
Bytes MptPacket(unsigned packetId, ByteView table);
Packets MpuPackets(unsigned packetId, Segment const& segment, bool isOutOfOrder = false, uint32_t sequenceNumber = 1);
/// The MP table of an HEVC service, then its MPUs, and the start of one more.
/// The MPUs are numbered from `firstNumber` on.
Packets MmtpPackets(unsigned packetId, std::vector<Segment> const& segments, bool isOutOfOrder = false,
                    uint32_t firstNumber = 1);

Bytes Udp(ByteView payload, uint16_t port = 0);
Bytes Ip(Destination to, ByteView payload);
Packets IpPackets(Destination to, Packets const& payloads);
/// As IP packets: the service list of one service, and what is sent for it.
Packets Broadcast(unsigned serviceId, int protocol, Packets const& payloads);
Bytes Alp(ByteView ipPacket);

} // namespace Vyr::Test::Atsc3

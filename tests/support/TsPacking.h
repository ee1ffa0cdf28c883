#pragma once

#include "support/Bytes.h"

#include <set>
#include <utility>

// Units laid into the transport packets of one PID as a multiplexer lays them, and what a loss leaves of them.

namespace Vyr::Test {

struct Packed_t {
    Bytes stream;
    /// The first and the last packet that hold bytes of each unit.
    std::vector<std::pair<size_t, size_t>> spans;

    /// The packets that are not lost, in the order `order` gives, which by default is the stream's.
    Bytes Arriving(std::set<size_t> const& lost, std::vector<size_t> const& order = {}) const;
    size_t PacketCount() const;
    /// The units none of whose packets is lost.
    std::vector<Bytes> Whole(std::vector<Bytes> const& units, std::set<size_t> const& lost) const;
};

/// Sections back to back (ISO/IEC 13818-1, 2.4.4): the pointer_field of a packet gives the first section that begins in
/// it, and stuffing ends the last. In the first packet an adaptation field takes `shift` bytes (0 to 182).
Packed_t PackSections(std::vector<Bytes> const& sections, uint16_t pid, size_t shift = 0, uint8_t counter = 0);

/// Each PES packet from a packet of its own, whose last packet an adaptation field fills out.
Packed_t PackPes(std::vector<Bytes> const& pesPackets, uint16_t pid, uint8_t counter = 0);

/// A PES packet with a PTS and PES_packet_length (ISO/IEC 13818-1, 2.4.3.6).
Bytes MakePes(uint8_t streamId, uint64_t pts, ByteView payload);

} // namespace Vyr::Test

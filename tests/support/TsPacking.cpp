/*
 * Lays sections or PES packets into transport packets and records which packets each unit touches.
 * A test packs its units, picks packet indices to lose, feeds a receiver what Arriving returns and
 * compares the outcome with Whole. Both work on the same packet indices, counted from the start of
 * the packed stream.
 */
#include "support/TsPacking.h"

#include <vyr/foundation/bits/Bytes.h>
#include <vyr/ts/packet/TsPacket.h>

#include <algorithm>
#include <numeric>

namespace Vyr::Test {
namespace {

/// One packet: its header, an adaptation field of `adaptation` bytes, then `payload`, and stuffing in the payload.
Bytes MakePacket(uint16_t pid, bool unitStart, uint8_t counter, size_t adaptation, ByteView payload)
{
    Bytes packet{TsPacket::SYNC_BYTE, uint8_t((unitStart ? 0x40 : 0) | pid >> 8), uint8_t(pid),
                 uint8_t((adaptation > 0 ? 0x30 : 0x10) | counter % 16)};
    // The length byte does not count itself: 1 byte of adaptation is a lone length of 0, 2 bytes
    // are a length of 1 and the flags, and from 3 on stuffing follows.
    if (adaptation > 0) {
        packet.push_back(uint8_t(adaptation - 1));
        if (adaptation > 1)
            packet.push_back(0); // no flags
        packet.resize(TsPacket::HEADER_SIZE + adaptation, TsPacket::STUFFING_BYTE);
    }
    Append(packet, payload);
    packet.resize(TsPacket::SIZE, TsPacket::STUFFING_BYTE);
    return packet;
}

} // namespace

Bytes Packed_t::Arriving(std::set<size_t> const& lost, std::vector<size_t> const& order) const
{
    // An index may be repeated or left out here, which gives copies and further gaps. A lost index
    // is dropped wherever it occurs.
    std::vector<size_t> indices = order;
    if (indices.empty()) {
        indices.resize(PacketCount());
        std::iota(indices.begin(), indices.end(), 0);
    }
    Bytes arriving;
    for (size_t const index : indices)
        if (!lost.contains(index))
            Append(arriving, ByteView(stream).subspan(index * TsPacket::SIZE, TsPacket::SIZE));
    return arriving;
}

size_t Packed_t::PacketCount() const
{
    return stream.size() / TsPacket::SIZE;
}

std::vector<Bytes> Packed_t::Whole(std::vector<Bytes> const& units, std::set<size_t> const& lost) const
{
    std::vector<Bytes> whole;
    // The bounds meet when no lost index lies within the span. For span 2 to 4, losses {1, 5} give
    // 5 for both and the unit stays; with {3} they differ. The units must be those that were
    // packed, in the same order.
    for (size_t i = 0; i < units.size(); ++i)
        if (lost.lower_bound(spans[i].first) == lost.upper_bound(spans[i].second))
            whole.push_back(units[i]);
    return whole;
}

Packed_t PackSections(std::vector<Bytes> const& sections, uint16_t pid, size_t shift, uint8_t counter)
{
    std::vector<size_t> starts;
    Bytes bytes;
    for (auto const& section : sections) {
        starts.push_back(bytes.size());
        Append(bytes, section);
    }
    Packed_t packed;
    std::vector<size_t> packetOf(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        size_t adaptation = packed.stream.empty() ? shift : 0;
        size_t room = TsPacket::MAX_PAYLOAD_SIZE - adaptation;
        // The first section that begins at or after this byte. The test below leaves one byte of
        // room for the pointer_field, which a packet has only if a section begins in it.
        auto const next = std::ranges::lower_bound(starts, at);
        bool const begins = next != starts.end() && *next < at + room - 1;
        // With sections starting at 0 and 366, the first packet takes 183 bytes after its
        // pointer_field. The second could hold 184, up to and including byte 366, so it is cut to
        // 183 and the next section opens the third packet.
        if (!begins && next != starts.end() && *next == at + room - 1) {
            ++adaptation; // a section may not begin in the last byte, as its pointer_field would take that
            --room;
        }
        Bytes payload;
        if (begins) {
            payload.push_back(uint8_t(*next - at));
            --room;
        }
        size_t const count = std::min(room, bytes.size() - at);
        Append(payload, ByteView(bytes).subspan(at, count));
        std::fill_n(packetOf.begin() + at, count, packed.PacketCount());
        Append(packed.stream, MakePacket(pid, begins, counter++, adaptation, payload));
        at += count;
    }
    // Looks up the packets of the first and last byte, so a section must not be empty.
    for (size_t i = 0; i < sections.size(); ++i)
        packed.spans.emplace_back(packetOf[starts[i]], packetOf[starts[i] + sections[i].size() - 1]);
    return packed;
}

Packed_t PackPes(std::vector<Bytes> const& pesPackets, uint16_t pid, uint8_t counter)
{
    Packed_t packed;
    for (auto const& pes : pesPackets) {
        size_t const first = packed.PacketCount();
        for (size_t at = 0; at < pes.size(); at += TsPacket::MAX_PAYLOAD_SIZE) {
            // A PES packet of 200 bytes goes as 184 and 16, the latter behind 168 bytes of
            // adaptation field.
            size_t const count = std::min(TsPacket::MAX_PAYLOAD_SIZE, pes.size() - at);
            Append(packed.stream, MakePacket(pid, at == 0, counter++, TsPacket::MAX_PAYLOAD_SIZE - count,
                                             ByteView(pes).subspan(at, count)));
        }
        packed.spans.emplace_back(first, packed.PacketCount() - 1);
    }
    return packed;
}

Bytes MakePes(uint8_t streamId, uint64_t pts, ByteView payload)
{
    constexpr size_t PTS_SIZE = 5;
    Bytes pes{0x00, 0x00, 0x01, streamId, 0, 0, 0x80, 0x80, PTS_SIZE};
    // The length counts what follows its own field: 3 bytes of flags and header length, the PTS
    // and the payload. It has 16 bits, so the payload may have up to 65527 bytes.
    StoreBe16(&pes[4], 3 + PTS_SIZE + payload.size());
    // '0010', PTS[32..30], marker, PTS[29..15], marker, PTS[14..0], marker
    pes.push_back(uint8_t(0x21 | (pts >> 29 & 0x0E)));
    // A PTS of 90000 is written as 21 00 05 BF 21.
    pes.push_back(uint8_t(pts >> 22));
    pes.push_back(uint8_t(pts >> 14 | 1));
    pes.push_back(uint8_t(pts >> 7));
    pes.push_back(uint8_t(pts << 1 | 1));
    Append(pes, payload);
    return pes;
}

} // namespace Vyr::Test

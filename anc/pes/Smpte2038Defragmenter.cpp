/*
 * Cuts a PES payload into whole ancillary packets and publishes them as Smpte2038Au units.
 * PutFragment skips stuffing between packets and lets CollectPacket gather the header first, then
 * the length that its data count gives. m_PacketStart is the offset of the packet under way in the
 * buffer and goes back to 0 with each Restart.
 */
#include <vyr/anc/pes/Smpte2038Defragmenter.h>

#include <vyr/foundation/bits/FieldReader.h>

namespace Vyr {
namespace {

// SMPTE ST 2038, ANC_data_packet()
constexpr uint8_t STUFFING_BYTE = 0xFF;
constexpr size_t HEADER_BITS = 60; // ends with data_count
constexpr size_t WORD_BITS = 10;

/// Up to and including checksum_word.
constexpr size_t PacketBits(size_t dataCount)
{
    // A data count of 3 gives 60 + 4 * 10 = 100 bits, which ToBytes rounds up to 13 bytes.
    return HEADER_BITS + (dataCount + 1) * WORD_BITS;
}

constexpr size_t ToBytes(size_t bits)
{
    return (bits + 7) / 8;
}

constexpr size_t MAX_PACKET_SIZE = ToBytes(PacketBits(UINT8_MAX));

} // namespace

void Smpte2038Defragmenter::PutFragment(Fragment const& fragment)
{
    if (fragment.FollowsLoss()) {
        Restart(Pcr()); // the packet under way lost bytes: what follows waits for the next PES packet
        m_PacketStart = 0;
    }
    if (fragment.GetPts().IsValid()) {
        Restart(fragment.GetPts());
        m_PacketStart = 0;
    }
    if (!GetUnitPts().IsValid())
        return;

    ByteView input = fragment.GetData();
    while (!input.empty()) {
        if (IsBetweenPackets() && input.front() == STUFFING_BYTE)
            input = input.subspan(1);
        else
            CollectPacket(input);
    }
    if (IsBetweenPackets())
        HandOn();
}

void Smpte2038Defragmenter::CollectPacket(ByteView& input)
{
    if (!CollectUpTo(input, m_PacketStart + ToBytes(HEADER_BITS)))
        return;
    FieldReader header(GetCollected().Sub(m_PacketStart));
    // The low eight bits of data_count end the header; the two above them are parity.
    header.Skip(HEADER_BITS - 8);
    size_t const bits = PacketBits(header.U8());
    size_t const end = m_PacketStart + ToBytes(bits);
    if (!CollectUpTo(input, end))
        return;

    // In the 13 bytes for 100 bits the last 4 bits are filler, and they are set to 1 whatever
    // arrived.
    size_t const alignBits = ToBytes(bits) * 8 - bits;
    GetCollected()[end - 1] |= static_cast<uint8_t>((1u << alignBits) - 1);
    m_PacketStart = end;
    // Handed on early when a packet of the largest size, 328 bytes, might no longer fit.
    if (end + MAX_PACKET_SIZE > BUFFER_SIZE)
        HandOn();
}

void Smpte2038Defragmenter::HandOn()
{
    Smpte2038Au const unit(GetCollected(), GetUnitPts());
    // Keeps the PTS, as more packets of the same PES packet may follow.
    Restart(unit.GetPts());
    m_PacketStart = 0;
    if (unit.GetSize() > 0)
        Publish(unit);
}

} // namespace Vyr

#pragma once

#include <vyr/ts/packet/TsPacket.h>

#include <cstring>
#include <span>

namespace Vyr {

/// Cuts the transport packets out of a byte stream that comes in messages of any size, as SRT carries it: a packet may
/// begin in one message and end in the next. The first packet is taken where three sync bytes lie a packet apart, and
/// so is the first after a lost message or a packet that lacks its sync byte; header bytes that repeat 0x47 a packet
/// apart are told from the sync bytes before them. A packet that spans a lost message is dropped, never pieced together
/// from both sides of the gap.
///
/// Not thread-safe. Packets are views of the buffer that their message was received into; a buffer that a subscriber
/// still holds is left to it, and the pending bytes move to a new one. All inline, for the tests to reach.
class TsByteStream {
public:
    /// Bytes that belonged to no packet delivered, since the last Reset.
    uint64_t GetDiscardedBytes() const { return m_Discarded; }

    /// Where to receive the next message, of at most `maxSize` bytes.
    std::span<uint8_t> Prepare(size_t maxSize)
    {
        size_t const pending = m_End - m_Begin;
        size_t const capacity = MAX_PENDING + maxSize;
        if (m_Buffer.IsSoleOwner() && m_Buffer.size() >= capacity) {
            std::memmove(m_Buffer.data(), m_Buffer.data() + m_Begin, pending);
        } else {
            ByteSlice fresh(capacity);
            if (pending != 0)
                std::memcpy(fresh.data(), m_Buffer.data() + m_Begin, pending);
            m_Buffer = std::move(fresh);
        }
        m_Begin = 0;
        m_End = pending;
        return {m_Buffer.data() + pending, maxSize};
    }

    /// The message has been received into the start of what Prepare gave. `follows` is false when messages were lost
    /// before it. Calls `deliver` with the buffer and the offset of every whole packet in it.
    template <typename Deliver>
    void Put(size_t size, bool follows, Deliver&& deliver);

    /// Forgets what is pending: the next message begins a new stream.
    void Reset()
    {
        m_Begin = m_End = 0;
        m_Aligned = false;
        m_Discarded = 0;
    }

private:
    /// Three sync bytes a packet apart: the first, and two that confirm it.
    static constexpr size_t CONFIRMING_PACKETS = 2;
    /// The header bytes after the sync byte that can be 0x47 in every packet of one PID, and so pass for sync bytes: a
    /// PID of 0x?47, or one of 0x7?? that starts a unit in every packet.
    static constexpr size_t REPEATED_HEADER_BYTES = 2;
    static constexpr size_t MAX_PENDING = (CONFIRMING_PACKETS + 1) * TsPacket::SIZE;

    enum class Sync_e { Found, Refuted, Undecided };
    Sync_e Confirm(size_t offset) const
    {
        for (size_t packet = 0; packet <= CONFIRMING_PACKETS; ++packet) {
            size_t const next = offset + packet * TsPacket::SIZE;
            if (next >= m_End)
                return Sync_e::Undecided;
            if (m_Buffer[next] != TsPacket::SYNC_BYTE)
                return Sync_e::Refuted;
        }
        return Sync_e::Found;
    }

    /// Whether the packets begin at the byte 0x47 at `offset`, confirmed, or just after it, where a header byte of it
    /// one packet on turns out to be.
    Sync_e Locate(size_t& offset) const
    {
        if (Sync_e const found = Confirm(offset); found != Sync_e::Found)
            return found;
        for (size_t before = REPEATED_HEADER_BYTES; before > 0; --before) {
            size_t const sync = offset + TsPacket::SIZE - before;
            switch (Confirm(sync)) {
            case Sync_e::Found: offset = sync; return Sync_e::Found;
            case Sync_e::Refuted: break;
            case Sync_e::Undecided: return Sync_e::Undecided;
            }
        }
        return Sync_e::Found;
    }

    ByteSlice m_Buffer;
    size_t m_Begin = 0; ///< The pending bytes, not yet part of a packet.
    size_t m_End = 0;
    bool m_Aligned = false;
    uint64_t m_Discarded = 0;
};

template <typename Deliver>
void TsByteStream::Put(size_t size, bool follows, Deliver&& deliver)
{
    m_End += size;
    if (!follows) {
        m_Discarded += m_End - size - m_Begin;
        m_Begin = m_End - size;
        m_Aligned = false;
    }

    uint8_t const* const data = m_Buffer.data();
    while (m_Begin < m_End) {
        if (m_Aligned) {
            if (data[m_Begin] != TsPacket::SYNC_BYTE) {
                m_Aligned = false;
                continue;
            }
            if (m_End - m_Begin < TsPacket::SIZE)
                return;
            deliver(m_Buffer, m_Begin);
            m_Begin += TsPacket::SIZE;
            continue;
        }

        auto const* const sync =
            static_cast<uint8_t const*>(std::memchr(data + m_Begin, TsPacket::SYNC_BYTE, m_End - m_Begin));
        size_t const offset = sync ? size_t(sync - data) : m_End;
        m_Discarded += offset - m_Begin;
        m_Begin = offset;
        if (m_Begin == m_End)
            return;
        size_t start = m_Begin;
        switch (Locate(start)) {
        case Sync_e::Found:
            m_Discarded += start - m_Begin;
            m_Begin = start;
            m_Aligned = true;
            break;
        case Sync_e::Refuted:
            ++m_Discarded;
            ++m_Begin;
            break;
        case Sync_e::Undecided: return;
        }
    }
}

} // namespace Vyr

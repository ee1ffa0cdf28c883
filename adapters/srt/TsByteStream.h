#pragma once

#include <vyr/ts/packet/TsPacket.h>

#include <cstring>
#include <span>

namespace Vyr {

/// Cuts the transport packets out of a byte stream that comes in messages of any size, as SRT carries it: a packet may
/// begin in one message and end in the next. The first packet is taken where three sync bytes lie a packet apart, and
/// so is the first after a lost message or a packet that lacks its sync byte. A packet that spans a lost message is
/// dropped, never pieced together from both sides of the gap.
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
    static constexpr size_t MAX_PENDING = CONFIRMING_PACKETS * TsPacket::SIZE;

    enum class Sync_e { Found, Refuted, Undecided };
    Sync_e Confirm(size_t offset) const
    {
        for (size_t packet = 1; packet <= CONFIRMING_PACKETS; ++packet) {
            size_t const next = offset + packet * TsPacket::SIZE;
            if (next >= m_End)
                return Sync_e::Undecided;
            if (m_Buffer[next] != TsPacket::SYNC_BYTE)
                return Sync_e::Refuted;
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
        switch (Confirm(m_Begin)) {
        case Sync_e::Found: m_Aligned = true; break;
        case Sync_e::Refuted:
            ++m_Discarded;
            ++m_Begin;
            break;
        case Sync_e::Undecided: return;
        }
    }
}

} // namespace Vyr

#pragma once

#include <qen/Delegate.h>
#include <vyr/Export.h>
#include <vyr/ts/packet/TsPacket.h>

namespace Vyr {

/// Adds null packets so that each 100 ms of packet time carries the output bitrate: the stated difference between the
/// rates is spread over the window, and whatever is still missing follows at its end. A pause of more than a second is
/// not made up for.
///
/// Not thread-safe. Subscribers run inside PutTsPacket; a null packet carries the time of the packet before it.
class VYR_API NullPacketStuffer : public Qen::CPublisher<void(TsPacket const&, uint64_t)> {
public:
    static constexpr uint32_t BURST_PERIOD = 100'000;
    static constexpr uint64_t PACKETS_PER_BURST_DIVISOR = TsPacket::SIZE * 8 * 1'000'000;

    struct Config_t {
        uint64_t m_InputBitrate = 0;
        uint64_t m_OutputBitrate = 0;
    };

    NullPacketStuffer();

    /// The next packet starts a new window.
    void Configure(Config_t const& config);

    /// The time is in microseconds.
    void PutTsPacket(TsPacket const& packet, uint64_t time)
    {
        Stuff(time);
        Forward(packet, time);
    }
    /// How many null packets went before the last packet.
    uint64_t GetNullPacketCount() const { return m_NullsInCall; }

    /// The two halves of PutTsPacket, for a sender that must know where a packet will stand before it stamps it.
    /// At most `fillLimit` null packets make up for a window that has ended short.
    void Stuff(uint64_t time, uint64_t fillLimit = UINT64_MAX);
    void Forward(TsPacket const& packet, uint64_t time);

private:
    void BeginWindow(uint64_t end);
    void SpreadNulls();
    void SendNull();

    TsPacket const m_NullPacket;
    uint64_t m_PacketsPerWindow = 0;
    uint64_t m_NullsPerWindow = 0;
    uint64_t m_WindowEnd = 0; ///< 0 before the first window
    uint64_t m_PacketsInWindow = 0;
    uint64_t m_NullsInWindow = 0;
    uint64_t m_NullsInCall = 0;
    uint64_t m_LastTime = 0;
};

} // namespace Vyr

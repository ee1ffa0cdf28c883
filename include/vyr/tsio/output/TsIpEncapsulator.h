#pragma once

#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/net/frame/EncapConfig.h>
#include <vyr/net/packet/IpPacket.h>
#include <vyr/net/packet/IpV6Packet.h>
#include <vyr/tsio/output/TsDatagramGatherer.h>

namespace Vyr {

/// Packs transport packets into UDP or RTP datagrams, and those into IPv4 or IPv6 packets.
///
/// Not thread-safe. Subscribers run inside AddPacket, those without a time first, and may keep the packet.
class VYR_API TsIpEncapsulator {
public:
    template <typename Packet>
    using Listener = Qen::CFunctor<void(Packet const&)>;
    template <typename Packet>
    using TimedListener = Qen::CFunctor<void(Packet const&, uint64_t)>;

    TsIpEncapsulator();

    /// Applies from the next datagram that is started; the sequence numbers run on.
    void ConfigureIpEncapsulator(IpEncapConfig_t const& config) { m_Config = config; }
    /// 1 to 7. A change drops an unfinished datagram, which leaves a gap in the sequence numbers.
    void SetTpPerPacket(size_t count) { m_Gatherer.SetPacketCount(count); }

    /// `time` is in microseconds. That of a datagram's first packet, or by ENCAP_OPTION_LAST_PACKET_TIME of its last,
    /// is passed on and makes the RTP timestamp.
    void AddPacket(TsPacket const& packet, uint64_t time);

    void Subscribe(Listener<IpPacket> const& listener) { m_V4.plain.Subscribe(listener); }
    void Unsubscribe(Listener<IpPacket> const& listener) { m_V4.plain.Unsubscribe(listener); }
    void SubscribeTimestampPacket(TimedListener<IpPacket> const& listener) { m_V4.timed.Subscribe(listener); }
    void UnsubscribeTimestampPacket(TimedListener<IpPacket> const& listener) { m_V4.timed.Unsubscribe(listener); }
    void SubscribeIpV6(Listener<IpV6Packet> const& listener) { m_V6.plain.Subscribe(listener); }
    void UnsubscribeIpV6(Listener<IpV6Packet> const& listener) { m_V6.plain.Unsubscribe(listener); }
    void SubscribeIpV6TimestampPacket(TimedListener<IpV6Packet> const& listener) { m_V6.timed.Subscribe(listener); }
    void UnsubscribeIpV6TimestampPacket(TimedListener<IpV6Packet> const& listener) { m_V6.timed.Unsubscribe(listener); }

private:
    template <typename Packet>
    struct Listeners_t {
        Qen::CDelegate<void(Packet const&)> plain;
        Qen::CDelegate<void(Packet const&, uint64_t)> timed;

        void operator()(Packet const& packet, uint64_t time) const
        {
            plain(packet);
            timed(packet, time);
        }
    };

    /// What was settled when the datagram under way was started.
    struct Datagram_t {
        IpEncapConfig_t config;
        uint16_t sequenceNumber = 0;
        uint64_t firstPacketTime = 0;
    };

    ByteSlice AllocateIpPacket(size_t payloadSize);
    void SendPacket(ByteSlice const& payload);

    Listeners_t<IpPacket> m_V4;
    Listeners_t<IpV6Packet> m_V6;
    IpEncapConfig_t m_Config;
    uint16_t m_SequenceNumber = 0;
    uint64_t m_PacketTime = 0;
    Datagram_t m_Datagram;
    ByteSlice m_Buffer; ///< Used again unless a subscriber has kept it.
    TsDatagramGatherer m_Gatherer;

    LogLimiter m_ConfigLog;
};

} // namespace Vyr

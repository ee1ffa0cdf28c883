#pragma once

#include <qen/Delegate.h>
#include <vyr/net/frame/EncapConfig.h>
#include <vyr/net/packet/EthFrame.h>
#include <vyr/net/packet/IpPacket.h>
#include <vyr/net/packet/RtpPacket.h>

namespace Vyr {

/// Wraps RTP packets in UDP and IPv4, whatever version is configured.
///
/// Not thread-safe. Subscribers run inside AddPacket and must copy what they keep: the next packet reuses the buffer.
class VYR_API RtpIpEncapsulator {
public:
    static constexpr size_t MTU = 1500;

    using Listener = Qen::CFunctor<void(IpPacket const&, uint64_t)>;

    void ConfigureIpEncapsulator(IpEncapConfig_t const& config) { m_Config = config; }
    void SubscribeIpPacketTimeStamp(Listener const& listener) { m_Listeners.Subscribe(listener); }
    void UnsubscribeIpPacketTimeStamp(Listener const& listener) { m_Listeners.Unsubscribe(listener); }

    /// `time` is only passed on. A packet that would exceed the MTU is dropped.
    void AddPacket(RtpPacket const& packet, uint64_t time);

private:
    Qen::CDelegate<void(IpPacket const&, uint64_t)> m_Listeners;
    ByteSlice m_Buffer{MTU};
    IpEncapConfig_t m_Config;
};

/// Wraps RTP packets in UDP, IPv4 and Ethernet.
///
/// Not thread-safe. Subscribers run inside AddPacket and may keep the frame.
class VYR_API RtpNetEncapsulator {
public:
    using Listener = Qen::CFunctor<void(EthFrame const&)>;

    RtpNetEncapsulator();

    void ConfigureEncapsulator(EncapConfig_t const& config);
    void SubscribeEthFrame(Listener const& listener) { m_Listeners.Subscribe(listener); }
    void UnsubscribeEthFrame(Listener const& listener) { m_Listeners.Unsubscribe(listener); }

    /// `time` becomes the frame's timestamp.
    void AddPacket(RtpPacket const& packet, uint64_t time) { m_IpStage.AddPacket(packet, time); }
    void AddIpPacket(IpPacket const& packet, uint64_t time);

    /// Fills in what RTP over IPv4 needs and leaves the rest of `target` alone.
    static void TranslateIpConfig(EncapConfig_t const& source, IpEncapConfig_t& target);

private:
    RtpIpEncapsulator m_IpStage;
    EncapConfig_t m_Config;
    Qen::CDelegate<void(EthFrame const&)> m_Listeners;
};

} // namespace Vyr

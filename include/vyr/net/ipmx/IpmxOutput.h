#pragma once

#include <vyr/net/frame/NetOutput.h>
#include <vyr/net/frame/RtpEncapsulator.h>
#include <vyr/net/ipmx/IpmxCommonConfig.h>
#include <vyr/net/packet/RtcpPacket.h>

#include <memory>

namespace Vyr {

/// Turns the four streams of an IPMX session into Ethernet frames over IPv4, for one video and one audio port.
///
/// Configure it and set the ports first. Each Send operation then belongs to one thread at a time, on which the frame
/// reaches the port, stamped with Qen::Time::GetTicks1M.
class VYR_API IpmxOutput {
public:
    virtual ~IpmxOutput();

    /// Always true. Each stream is sent from the UDP port that it is sent to.
    bool Configure(IpmxCommonConfig_t const& config);
    /// Takes the source addresses from the named interface. For a unicast destination the MAC address is left alone.
    static void TranslateEncapConfig(IpPayloadReceive::IpConfig_t const& ip, EncapConfig_t& config);

    /// Null is ignored.
    void SetVideoNetOutputIf(std::shared_ptr<NetOutputIf> output) { m_Video.SetOutput(std::move(output)); }
    void SetAudioNetOutputIf(std::shared_ptr<NetOutputIf> output) { m_Audio.SetOutput(std::move(output)); }

    void SendVideoPacket(RtpPacket const& packet);
    void SendVideoRtcpPacket(RtcpPacket const& packet) { m_Video.SendRtcp(packet); }
    /// The frame of an ArrivalRtpPacket is stamped with its arrival instead.
    void SendAudioPacket(RtpPacket const& packet);
    void SendAudioRtcpPacket(RtcpPacket const& packet) { m_Audio.SendRtcp(packet); }

private:
    class VYR_API Medium {
    public:
        Medium();

        void Configure(IpPayloadReceive::IpConfig_t const& ip);
        void SetOutput(std::shared_ptr<NetOutputIf> output);
        void SendRtp(RtpPacket const& packet, uint64_t time) { m_Rtp.AddPacket(packet, time); }
        void SendRtcp(RtcpPacket const& packet);

    private:
        void SendFrame(EthFrame const& frame);

        RtpNetEncapsulator m_Rtp;
        RtpNetEncapsulator m_Rtcp;
        std::shared_ptr<NetOutputIf> m_Output;
    };

    Medium m_Video;
    Medium m_Audio;
};

} // namespace Vyr

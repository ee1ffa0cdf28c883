#pragma once

#include <vyr/foundation/input/Input.h>
#include <vyr/net/ipmx/IpmxCommonConfig.h>
#include <vyr/net/packet/RtcpPacket.h>
#include <vyr/net/packet/RtpPacket.h>

namespace Vyr {

/// Receives the four streams of an IPMX session for the class that the host derives from it.
///
/// The four Receive operations run on four threads, possibly at once, and may keep the packet; datagrams too short for
/// their header do not reach them. The derived class must have stopped the input by the end of its destructor.
class VYR_API IpmxInput : public Input {
public:
    IpmxInput();

    /// While stopped. True when at least one of the four sockets could be made.
    bool Configure(IpmxCommonConfig_t const& config);
    void Start() override;
    void Stop() override;
    void SendIgmpJoin();
    void SendIgmpLeave();

protected:
    virtual void ReceiveVideoRtp(RtpPacket const& packet) = 0;
    virtual void ReceiveVideoRtcp(RtcpPacket const& packet) = 0;
    virtual void ReceiveAudioRtp(RtpPacket const& packet) = 0;
    virtual void ReceiveAudioRtcp(RtcpPacket const& packet) = 0;

private:
    enum Stream_e : size_t { VIDEO_RTP, VIDEO_RTCP, AUDIO_RTP, AUDIO_RTCP, STREAM_COUNT };

    template <typename Packet, void (IpmxInput::*RECEIVE)(Packet const&)>
    void PutDatagram(ByteSlice datagram, uint64_t arrival);

    std::array<IpPayloadReceive, STREAM_COUNT> m_Receivers;
};

} // namespace Vyr

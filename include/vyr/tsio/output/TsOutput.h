#pragma once

#include <qen/Address.h>
#include <vyr/net/frame/EncapConfig.h>
#include <vyr/ts/packet/TsPacket.h>

namespace Vyr {

/// The base of everything that sends a stream.
class VYR_API Output {
public:
    virtual ~Output() = default;

    /// In bit/s.
    virtual void SetBitrate(uint64_t bitrate) = 0;
    virtual void Pause(bool pause) = 0;
};

class VYR_API TsOutput : public Output {
public:
    virtual void SendPacket(TsPacket const& packet) = 0;
};

/// Sends a transport stream in UDP datagrams over IPv4.
class VYR_API TsOutputIp : public TsOutput {
public:
    struct IpConfig_t {
        std::string m_Nic;
        Qen::CIpAddress m_SrcIpV4; ///< 0.0.0.0 for any.
        uint16_t m_SrcPort = 0;    ///< 0 lets the system choose.
        Qen::CIpAddress m_DstIpV4;
        uint16_t m_DstPort = 0;
        uint32_t m_EncapMode = 0; ///< ENCAP_MODE_RTP, or anything else for plain UDP.
        uint32_t m_Ssrc = 0;
        std::array<uint8_t, 3> m_Options{}; ///< Carried along, never read.
    };

    virtual void ConfigureIp(IpConfig_t const& config) = 0;
    /// The transport packets in each datagram.
    virtual void SetTpPerPacket(size_t count) = 0;
};

} // namespace Vyr

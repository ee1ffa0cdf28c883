#pragma once

#include <vyr/net/packet/EthFrame.h>
#include <vyr/tsio/output/TsIpEncapsulator.h>

namespace Vyr {

/// Packs transport packets into Ethernet frames by way of a TsIpEncapsulator, and adds SMPTE ST 2022-1 FEC.
///
/// Not thread-safe. Subscribers run inside AddPacket and may keep the frame. FEC frames follow the media frame that
/// completes them, columns before rows, and have its time.
class VYR_API TsNetEncapsulator : public Qen::CPublisher<void(EthFrame const&)> {
public:
    TsNetEncapsulator();
    ~TsNetEncapsulator();

    /// FEC, which there is only for RTP over IPv4, starts afresh. But a record that asks for it and leaves a MAC
    /// address, an IPv4 address or a port zero leaves FEC as it was.
    void ConfigureEncapsulator(EncapConfig_t const& config);
    /// 1 to 7. A change drops an unfinished datagram.
    void SetTpPerPacket(size_t count) { m_IpStage.SetTpPerPacket(count); }

    /// `time` is in microseconds; a frame has that of its first or, as configured, its last packet.
    void AddPacket(TsPacket const& packet, uint64_t time) { m_IpStage.AddPacket(packet, time); }

private:
    class FecStage;

    void AddIpPacket(IpPacket const& packet, uint64_t time);
    void AddIpV6Packet(IpV6Packet const& packet, uint64_t time);

    EncapConfig_t m_Config;
    TsIpEncapsulator m_IpStage;
    std::unique_ptr<FecStage> m_Fec;
};

} // namespace Vyr

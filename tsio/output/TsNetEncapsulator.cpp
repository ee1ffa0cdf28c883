/*
 * Wraps IP packets into Ethernet frames and, where the configuration asks for it, adds column and
 * row FEC streams. The IP stage calls back with finished IPv4 or IPv6 packets, each of which
 * becomes a frame for Publish. An IPv4 packet then also passes through the FEC stage, if there is
 * one, whose two RTP encapsulators hand their frames to the same Publish.
 */
#include <vyr/tsio/output/TsNetEncapsulator.h>

#include "net/frame/FrameBuilder.h"
#include <vyr/net/frame/RtpEncapsulator.h>
#include <vyr/net/repair/FecGenerator.h>

namespace Vyr {
namespace {

IpEncapConfig_t TranslateIpConfig(EncapConfig_t const& config)
{
    IpEncapConfig_t result;
    RtpNetEncapsulator::TranslateIpConfig(config, result);
    result.m_IpVersion = config.m_IpVersion;
    result.m_SrcIpV6 = config.m_SrcIpV6;
    result.m_DstIpV6 = config.m_DstIpV6;
    result.m_EncapMode = config.m_EncapMode;
    return result;
}

bool WantsFec(EncapConfig_t const& config)
{
    return config.m_Options[ENCAP_OPTION_FEC] != 0 && config.m_IpVersion == IP_VERSION_4 &&
           config.m_EncapMode == ENCAP_MODE_RTP;
}

bool IsFullyAddressed(EncapConfig_t const& config)
{
    return config.m_SrcMac.IsValid() && config.m_SrcIpV4.IsValid() && config.m_SrcPort != 0 &&
           config.m_DstMac.IsValid() && config.m_DstIpV4.IsValid() && config.m_DstPort != 0;
}

} // namespace

/// Makes the frames of the column and the row stream.
class TsNetEncapsulator::FecStage {
public:
    FecStage(EncapConfig_t const& config, Listener const& output)
        : m_Generator(config.m_Options[ENCAP_OPTION_FEC_COLUMNS], config.m_Options[ENCAP_OPTION_FEC_ROWS])
    {
        m_Generator.SubscribeColFecPacket(Connect(m_Columns, config, FecPacket::COLUMN_PORT_OFFSET, output));
        m_Generator.SubscribeRowFecPacket(Connect(m_Rows, config, FecPacket::ROW_PORT_OFFSET, output));
    }

    void Protect(IpPacket const& packet, uint64_t time)
    {
        // A datagram that was started before this configuration may be plain UDP.
        RtpPacket const media(FrameBuilder::GetUdpPayload(packet));
        // Plain UDP holds whole TS packets only, while RTP adds its header: 7 packets give 1316
        // bytes and a remainder of 0, with 12 bytes of header 1328 and a remainder of 12.
        if (media.GetData().size() % TsPacket::SIZE == 0)
            return;
        // Set before the generator runs, because the listeners from Connect stamp FEC packets with
        // it and ignore the time they are given.
        m_MediaTime = time;
        m_Generator.RtpPacketProcess(media, time);
    }

private:
    // Takes the configuration by value, so that the port offset of one stream does not reach the
    // other. The returned listener keeps this and the stream by address, so the stage must not be
    // moved.
    FecGenerator::Listener Connect(RtpNetEncapsulator& stream, EncapConfig_t config, uint16_t portOffset,
                                   Listener const& output)
    {
        config.m_DstPort += portOffset;
        stream.ConfigureEncapsulator(config);
        stream.SubscribeEthFrame(output);
        return [this, &stream](RtpPacket const& fec, uint64_t) { stream.AddPacket(fec, m_MediaTime); };
    }

    RtpNetEncapsulator m_Columns;
    RtpNetEncapsulator m_Rows;
    // Declared after the two streams and so destroyed before them, since its listeners refer to
    // them.
    FecGenerator m_Generator;
    uint64_t m_MediaTime = 0;
};

TsNetEncapsulator::TsNetEncapsulator()
{
    m_IpStage.SubscribeTimestampPacket({this, &TsNetEncapsulator::AddIpPacket});
    m_IpStage.SubscribeIpV6TimestampPacket({this, &TsNetEncapsulator::AddIpV6Packet});
}

TsNetEncapsulator::~TsNetEncapsulator() = default;

void TsNetEncapsulator::ConfigureEncapsulator(EncapConfig_t const& config)
{
    m_Config = config;
    m_IpStage.ConfigureIpEncapsulator(TranslateIpConfig(config));
    if (!WantsFec(config))
        m_Fec.reset();
    else if (IsFullyAddressed(config))
        m_Fec = std::make_unique<FecStage>(config, Listener(this, &TsNetEncapsulator::Publish));
}

void TsNetEncapsulator::AddIpPacket(IpPacket const& packet, uint64_t time)
{
    Publish(FrameBuilder::MakeEthFrame(m_Config, EthFrame::TYPE_IPV4, packet.GetData(), time));
    if (m_Fec)
        m_Fec->Protect(packet, time);
}

void TsNetEncapsulator::AddIpV6Packet(IpV6Packet const& packet, uint64_t time)
{
    Publish(FrameBuilder::MakeEthFrame(m_Config, EthFrame::TYPE_IPV6, packet.GetData(), time));
}

} // namespace Vyr

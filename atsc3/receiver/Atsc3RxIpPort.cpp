#include <vyr/atsc3/receiver/Atsc3RxIpPort.h>

#include <vyr/foundation/plugin/PluginFactory.h>

#include <algorithm>
#include <cstdlib>

namespace Vyr {
namespace {

constexpr uint8_t TABLE_ID_SLT = 0x01;
constexpr uint8_t TABLE_ID_SIGNED_MULTI_TABLE = 0xFE;

} // namespace

Atsc3RxIpPort::Atsc3RxIpPort() : m_LlsCapture(CreatePluginProduct<NetInputIf>("pcap"))
{
    if (m_LlsCapture)
        m_LlsCapture->Subscribe({this, &Atsc3RxIpPort::ReceveLlsFrame});
}

Atsc3RxIpPort::~Atsc3RxIpPort()
{
    Atsc3RxIpPort::Stop();
}

void Atsc3RxIpPort::SetLlsConfig(std::string const& interfaceName, Qen::CIpAddress const& address, unsigned int port)
{
    bool const wasRunning = m_IsRunning;
    if (wasRunning)
        Stop();
    m_InterfaceName = interfaceName;
    if (m_LlsCapture)
        m_LlsCapture->Configure(interfaceName, address, port);
    if (wasRunning)
        Start();
}

void Atsc3RxIpPort::Start()
{
    if (m_LlsCapture)
        m_LlsCapture->Start();
    m_IsRunning = true;
}

void Atsc3RxIpPort::Stop()
{
    if (m_LlsCapture)
        m_LlsCapture->Stop();
    StopServiceConnection();
    m_LlsParser.CleanSltMaps();
    m_ChangeCount.reset();
    m_IsRunning = false;
}

bool Atsc3RxIpPort::SubscribeIpPacket(IpPacketListener const& listener)
{
    m_Listeners.Subscribe(listener);
    return true;
}

bool Atsc3RxIpPort::UnsubscribeIpPacket(IpPacketListener const& listener)
{
    m_Listeners.Unsubscribe(listener);
    std::lock_guard const lock(m_DeliveryMutex); // outlasts a delivery that is under way
    return true;
}

void Atsc3RxIpPort::ReceveLlsFrame(EthFrame const& frame)
{
    // The services of every group are captured. When a list changes, the captures follow: those of services that are
    // still listed go on undisturbed, so that no other service loses what arrives meanwhile.
    UdpDatagram const datagram(IpPacket(frame.GetPayload()).GetPayload());
    m_LlsParser.ParseLlsTables(datagram, 1);
    LlsParser::SltMaps const& groups = m_LlsParser.GetSltMaps();
    ByteSlice const payload = datagram.GetPayload();
    if (payload.size() < 2 || (payload[0] != TABLE_ID_SLT && payload[0] != TABLE_ID_SIGNED_MULTI_TABLE) ||
        !groups.contains(payload[1]))
        return;

    if (uint64_t const changeCount = m_LlsParser.GetChangeCount(); changeCount != m_ChangeCount) {
        std::erase_if(m_ServiceCaptures, [&](auto const& capture) {
            return std::ranges::none_of(
                groups, [&](auto const& group) { return group.second.services.contains(capture.first); });
        });
        for (auto const& [group, slt] : groups)
            for (auto const& [key, service] : slt.services)
                if (!m_ServiceCaptures.contains(key))
                    StartServiceConnection(service, key);
        m_ChangeCount = changeCount;
    }
    ReceiveEthFrame(frame);
}

void Atsc3RxIpPort::StartServiceConnection(LlsParser::SltInfo_t const& service, std::string const& key)
{
    if (m_ServiceCaptures.size() >= MAX_SERVICE_CAPTURES)
        return;
    auto capture = CreatePluginProduct<NetInputIf>("pcap");
    if (!capture)
        return;
    capture->Subscribe({this, &Atsc3RxIpPort::ReceiveEthFrame});
    capture->Configure(m_InterfaceName, Qen::CIpAddress(service.slsDestinationIpAddress),
                       static_cast<unsigned int>(std::strtoul(service.slsDestinationUdpPort.c_str(), nullptr, 10)));
    capture->Start();
    m_ServiceCaptures[key] = std::move(capture);
}

void Atsc3RxIpPort::ReceiveEthFrame(EthFrame const& frame)
{
    std::lock_guard const lock(m_DeliveryMutex);
    m_Listeners(IpPacket(frame.GetPayload()));
}

} // namespace Vyr

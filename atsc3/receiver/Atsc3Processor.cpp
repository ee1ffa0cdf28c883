#include <vyr/atsc3/receiver/Atsc3Processor.h>

#include "atsc3/signalling/SignallingText.h"
#include "net/packet/Checksum.h"

#include <qen/Log.h>
#include <vyr/atsc3/receiver/Atsc3RxIpPort.h>

namespace Vyr {
namespace {

/// RFC 768 and RFC 1122 4.1.3.4: a datagram whose checksum is set is whole only when the checksum holds; 0 means that
/// the sender computed none. A datagram cut short fails.
bool IsChecksumRight(IpPacket const& packet, UdpDatagram const& datagram)
{
    if (datagram.GetChecksum() == 0)
        return true;
    size_t const length = datagram.GetLength();
    if (length < UdpDatagram::HEADER_SIZE || datagram.GetData().size() < length)
        return false;
    InternetChecksum sum;
    sum.Add(packet.GetData().Sub(12, 8)) // source and destination addresses
        .Add(IpPacket::PROTOCOL_UDP)
        .Add(static_cast<uint32_t>(length))
        .Add(datagram.GetData().Sub(0, length));
    return sum.Get() == 0;
}

} // namespace

Atsc3Processor::Atsc3Processor(std::shared_ptr<Atsc3RxPort> port, bool isInputBlocking)
    : m_Port(std::move(port)),
      m_IsInputBlocking(isInputBlocking),
      m_Route(std::make_unique<RouteContainer>()),
      m_Mmtp(std::make_unique<MmtpContainer>()),
      m_Thread({this, &Atsc3Processor::ProcessInputPackets}, "VYR-Atsc3Proc", Qen::CThread::GetHighestPriority())
{
    m_Route->Subscribe({this, &Atsc3Processor::ReceiveAccessUnit});
    m_Mmtp->Subscribe({this, &Atsc3Processor::ReceiveAccessUnit});
    m_Route->SubscribeCc({this, &Atsc3Processor::ReceiveCc});
    m_Route->SubscribeProgramMap([this](ProgramMap const& programs) { ReceiveProgramMap(m_RouteDelivery, programs); });
    m_Mmtp->SubscribeProgramMap([this](ProgramMap const& programs) { ReceiveProgramMap(m_MmtpDelivery, programs); });

    if (!m_Port)
        return;
    m_IsPortLinkLayer = m_Port->SubscribeAtsc3Packet({this, &Atsc3Processor::HandleAtsc3Packet});
    if (!m_IsPortLinkLayer)
        m_Port->SubscribeIpPacket({this, &Atsc3Processor::HandleIpPacket});
}

Atsc3Processor::~Atsc3Processor()
{
    if (m_IsPortLinkLayer)
        m_Port->UnsubscribeAtsc3Packet({this, &Atsc3Processor::HandleAtsc3Packet});
    else if (m_Port)
        m_Port->UnsubscribeIpPacket({this, &Atsc3Processor::HandleIpPacket});
    m_Thread.Cancel();
}

void Atsc3Processor::Start()
{
    ++m_StartCount;
    m_Thread.Run();
    m_IsRunning = true;
}

void Atsc3Processor::Stop()
{
    uint64_t count = m_StartCount;
    while (count > 0 && !m_StartCount.compare_exchange_weak(count, count - 1)) {
    }
    if (count == 1)
        StopThread();
}

void Atsc3Processor::StopThread()
{
    m_IsRunning = false;
    // A listener cannot wait for its own thread, and a caller that is being cancelled does not wait at all.
    bool const isDrained = !m_Thread.IsCurrent() && m_Queue.Put({}) && m_Stopped.Wait();
    m_Thread.Cancel();
    m_Queue.Clear();
    if (!isDrained)
        m_Stopped.TryWait();
}

void Atsc3Processor::ConfigureLlsAddress(Qen::CIpAddress const& address, uint16_t port,
                                         std::string const& interfaceName)
{
    m_LlsAddress = address;
    m_LlsPort = port;
    if (auto* const ipPort = dynamic_cast<Atsc3RxIpPort*>(m_Port.get()))
        ipPort->SetLlsConfig(interfaceName, address, port);
}

Atsc3RxStatistics_t Atsc3Processor::GetStatistics() const
{
    auto* const rfPort = dynamic_cast<Atsc3RxRfPort*>(m_Port.get());
    return rfPort ? rfPort->GetStatistics() : Atsc3RxStatistics_t{};
}

void Atsc3Processor::HandleAtsc3Packet(Atsc3Packet const& packet)
{
    if (packet.GetPayloadType() != Atsc3Packet::TYPE_IPV4)
        return;
    IpPacket const ipPacket(packet.GetPayload());
    m_IpListeners(ipPacket);
    HandleIpPacket(ipPacket);
}

void Atsc3Processor::HandleIpPacket(IpPacket const& packet)
{
    m_Bitrate.AddBytes(packet.GetPayloadSize());
    if (!m_IsRunning || m_AuListeners.IsEmpty())
        return;
    m_ConnectionStatus.store(ConnectionStatus_e::Connected, std::memory_order_relaxed);

    if (packet.GetData().empty())
        m_EmptyPacketLog.Print("%s()%d: Zero data in payload", __func__, __LINE__);
    else if (!m_Queue.Put(CopyPacket(packet.GetData()), m_IsInputBlocking ? Qen::WAIT_FOREVER : Qen::NO_WAIT))
        m_OverflowLog.Print("Atsc3 receive buffer is overflow");
}

ByteSlice Atsc3Processor::CopyPacket(ByteView data)
{
    ByteSlice buffer = data.size() <= POOLED_PACKET_SIZE ? m_Buffers.TryGetBuffer() : ByteSlice();
    if (buffer.empty())
        return ByteSlice::CopyOf(data);
    std::ranges::copy(data, buffer.data());
    return buffer.Sub(0, data.size());
}

bool Atsc3Processor::ProcessInputPackets()
{
    std::optional<ByteSlice> data = m_Queue.Get();
    if (data && data->empty()) {
        m_Stopped.Signal();
        return false;
    }
    if (data)
        RoutePacket(IpPacket(std::move(*data)));
    return true;
}

void Atsc3Processor::RoutePacket(IpPacket const& packet)
{
    // A payload behind a header of at least this size proves that the header's fields are there.
    if (packet.GetHeaderSize() < IpPacket::MIN_HEADER_SIZE || packet.GetPayloadSize() < UdpDatagram::HEADER_SIZE ||
        packet.GetProtocol() != IpPacket::PROTOCOL_UDP)
        return;
    UdpDatagram const datagram(packet.GetPayload());
    if (!IsChecksumRight(packet, datagram))
        return;

    if (packet.GetDstAddress() == m_LlsAddress.load()) {
        if (datagram.GetDstPort() == m_LlsPort)
            HandleLls(datagram);
        return;
    }

    Destination const destination(packet.GetDstAddress(), datagram.GetDstPort());
    auto const found = std::ranges::lower_bound(m_Destinations, destination, {}, &DestinationEntry::first);
    if (found == m_Destinations.end() || found->first != destination)
        return;
    ServiceInfo_t const& service = found->second;
    if (service.route)
        m_Route->HandleService(*service.route, service.shortServiceName, datagram, service.isProtected);
    else if (service.mmtp)
        m_Mmtp->HandleService(*service.mmtp, service.shortServiceName, datagram);
}

void Atsc3Processor::HandleLls(UdpDatagram const& datagram)
{
    auto const groupCount = std::ranges::count_if(GetStatistics().plpHasLls, [](auto plp) { return plp.second; });
    uint64_t const changeCount = m_LlsParser.GetChangeCount();
    m_LlsParser.ParseLlsTables(datagram, std::max<size_t>(groupCount, 1));
    if (m_LlsParser.GetChangeCount() == changeCount) // no list changed, and so neither do the services
        return;

    Atsc3ServiceTable routeServices;
    Atsc3ServiceTable mmtpServices;
    ReadServiceList(routeServices, mmtpServices);
    bool const hasRouteChanged = m_RouteDelivery.SetServices(routeServices);
    bool const hasMmtpChanged = m_MmtpDelivery.SetServices(mmtpServices);
    // A container whose services stay described publishes its map at once.
    uint64_t const mergeCount = m_MergeCount;
    m_Route->SetPidIpMap(routeServices);
    m_Mmtp->SetPidIpMap(mmtpServices);
    ResolveServices();
    if ((hasRouteChanged || hasMmtpChanged) && m_MergeCount == mergeCount)
        MergeProgramMaps();
}

void Atsc3Processor::ReadServiceList(Atsc3ServiceTable& routeServices, Atsc3ServiceTable& mmtpServices)
{
    m_Services.clear();
    std::vector<Destination> guides;
    for (auto const& [group, slt] : m_LlsParser.GetSltMaps()) {
        for (auto const& [key, service] : slt.services) {
            Destination const destination(Qen::CIpAddress(service.slsDestinationIpAddress),
                                          ReadNumber(service.slsDestinationUdpPort));
            ServiceCategory_e const category = TranslateServiceCategory(service.serviceCategory);
            if (category == ServiceCategory_e::Esg)
                guides.push_back(destination);
            if (category != ServiceCategory_e::LinearAv)
                continue;

            auto const protocol = static_cast<SlsProtocol_e>(ReadNumber(service.slsProtocol));
            m_Services.try_emplace(destination, key, service.shortServiceName, protocol, service.isProtected == "true");
            if (protocol == SlsProtocol_e::Route)
                routeServices.try_emplace(key, service.serviceId);
            else if (protocol == SlsProtocol_e::Mmtp)
                mmtpServices.try_emplace(key, service.serviceId);
        }
    }
    for (Destination const& guide : guides)
        m_Services.erase(guide);
}

void Atsc3Processor::ResolveServices()
{
    m_Destinations.clear();
    for (auto& [destination, service] : m_Services) {
        if (service.slsProtocol == SlsProtocol_e::Route)
            service.route = m_Route->FindService(service.key);
        else if (service.slsProtocol == SlsProtocol_e::Mmtp)
            service.mmtp = m_Mmtp->FindService(service.key);
        if (service.route || service.mmtp)
            m_Destinations.emplace_back(destination, service);
    }
}

Atsc3Processor::ServiceCategory_e Atsc3Processor::TranslateServiceCategory(std::string const& text)
{
    return std::min(static_cast<ServiceCategory_e>(ReadNumber(text) - 1), ServiceCategory_e::Other);
}

bool Atsc3Processor::Delivery_t::SetServices(Atsc3ServiceTable const& table)
{
    if (table == services)
        return false;
    services = table;
    programs.reset();
    return true;
}

void Atsc3Processor::ReceiveProgramMap(Delivery_t& delivery, ProgramMap const& programs)
{
    delivery.programs = programs;
    MergeProgramMaps();
}

void Atsc3Processor::MergeProgramMaps()
{
    std::lock_guard const lock(m_DeliveryMutex);
    ++m_MergeCount;
    m_Programs = m_RouteDelivery.programs.value_or(ProgramMap());
    m_Programs.merge(m_MmtpDelivery.programs.value_or(ProgramMap()));
    if (!m_RouteDelivery.IsAwaited() && !m_MmtpDelivery.IsAwaited())
        m_ProgramMapListeners(m_Programs);
}

void Atsc3Processor::ReceiveAccessUnit(unsigned int program, unsigned int stream, AccessUnit const& unit)
{
    std::lock_guard const lock(m_DeliveryMutex);
    m_AuListeners(program, stream, unit);
}

void Atsc3Processor::UnsubscribeAccessUnit(MediaContainer::AuListener const& listener)
{
    std::lock_guard const lock(m_DeliveryMutex);
    m_AuListeners.Unsubscribe(listener);
}

void Atsc3Processor::SubscribeProgramMap(MediaContainer::ProgramMapListener const& listener)
{
    std::lock_guard const lock(m_DeliveryMutex);
    m_ProgramMapListeners.Subscribe(listener);
    listener(m_Programs);
}

void Atsc3Processor::UnsubscribeProgramMap(MediaContainer::ProgramMapListener const& listener)
{
    std::lock_guard const lock(m_DeliveryMutex);
    m_ProgramMapListeners.Unsubscribe(listener);
}

void Atsc3Processor::ReceiveCc(unsigned int program, CcPacket_t const& packet)
{
    std::lock_guard const lock(m_DeliveryMutex);
    m_CcListeners(program, packet);
}

void Atsc3Processor::UnsubscribeCc(MediaContainer::CcListener const& listener)
{
    std::lock_guard const lock(m_DeliveryMutex);
    m_CcListeners.Unsubscribe(listener);
}

void Atsc3Processor::SubscribeServiceDescramblingStatus(DescramblingStatusListener const& listener)
{
    m_Route->SubscribeServiceDescramblingStatus(listener);
}

void Atsc3Processor::UnsubscribeServiceDescramblingStatus(DescramblingStatusListener const& listener)
{
    m_Route->UnsubscribeServiceDescramblingStatus(listener);
}

void Atsc3Processor::SetCertAccessInfo(std::string const& serverUrl, std::string const& user,
                                       std::string const& password)
{
    m_Route->SetCertAccessInfo(serverUrl, user, password);
}

void Atsc3Processor::SetCdmClientInfo(Atsc3Decryptor::CdmClientInfo_t const& info)
{
    m_Route->SetCdmClientInfo(info);
}

} // namespace Vyr

#include <vyr/atsc3/receiver/Atsc3RxIpPort.h>

#include "atsc3/mmtp/Digest.h"
#include "atsc3/receiver/RecentDigests.h"

#include <qen/Log.h>
#include <vyr/foundation/plugin/PluginFactory.h>

#include <algorithm>
#include <cstdlib>

namespace Vyr {
namespace {

constexpr uint8_t TABLE_ID_SLT = 0x01;
constexpr uint8_t TABLE_ID_SIGNED_MULTI_TABLE = 0xFE;
/// Frames of a service's capture that wait for the early capture; once so many wait, it has missed them.
constexpr size_t MAX_WAITING_FRAMES = 4096;
constexpr uint64_t MAX_WAIT_US = 200'000;

std::pair<uint32_t, uint16_t> DestinationOf(EthFrame const& frame)
{
    IpPacket const packet(frame.GetPayload());
    if (packet.GetHeaderSize() < IpPacket::MIN_HEADER_SIZE || packet.GetPayloadSize() < UdpDatagram::HEADER_SIZE)
        return {0, 0};
    return {packet.GetDstAddress().GetIpInt(), UdpDatagram(packet.GetPayload()).GetDstPort()};
}

std::pair<uint32_t, uint16_t> DestinationOf(LlsParser::SltInfo_t const& service)
{
    return {Qen::CIpAddress(service.slsDestinationIpAddress).GetIpInt(),
            static_cast<uint16_t>(std::strtoul(service.slsDestinationUdpPort.c_str(), nullptr, 10))};
}

/// A service reached only over broadband names none, which reads as address 0 and port 0: a capture of those would
/// take every group.
bool IsDestination(std::pair<uint32_t, uint16_t> destination)
{
    return destination != std::pair<uint32_t, uint16_t>(0, 0);
}

bool IsListed(LlsParser::SltMaps const& groups, std::pair<uint32_t, uint16_t> destination)
{
    return std::ranges::any_of(groups, [&](auto const& group) {
        return std::ranges::any_of(group.second.services,
                                   [&](auto const& service) { return DestinationOf(service.second) == destination; });
    });
}

} // namespace

Atsc3RxIpPort::Atsc3RxIpPort()
    : m_LlsCapture(CreatePluginProduct<NetInputIf>("pcap")), m_EarlyCapture(CreatePluginProduct<NetInputIf>("pcap"))
{
    if (m_LlsCapture)
        m_LlsCapture->Subscribe({this, &Atsc3RxIpPort::ReceveLlsFrame});
    if (m_EarlyCapture)
        m_EarlyCapture->Subscribe({this, &Atsc3RxIpPort::ReceiveEarlyFrame});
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
    m_LlsDestination = {address.GetIpInt(), static_cast<uint16_t>(port)};
    if (m_LlsCapture)
        m_LlsCapture->Configure(interfaceName, address, port);
    if (m_EarlyCapture)
        m_EarlyCapture->Configure(interfaceName, Qen::CIpAddress(0u), 0);
    if (wasRunning)
        Start();
}

void Atsc3RxIpPort::Start()
{
    if (m_EarlyCapture) {
        m_EarlyCapture->Start();
        m_IsEarlyRunning = true;
    }
    if (m_LlsCapture)
        m_LlsCapture->Start();
    m_IsRunning = true;
}

void Atsc3RxIpPort::Stop()
{
    if (m_LlsCapture)
        m_LlsCapture->Stop();
    StopEarlyCapture();
    StopServiceConnection();
    {
        std::lock_guard const lock(m_DeliveryMutex);
        m_Held.clear();
        m_HeldBytes = 0;
        while (!m_Bridges.empty()) // what the services' captures gave is handed on
            CloseBridge(m_Bridges.begin());
        m_LastDirect.clear();
        m_ListTime = 0;
    }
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

    {
        // A bridge ends only once its service's capture is ahead of the early capture: while it is behind, it may yet
        // give what the early capture handed on.
        std::lock_guard const lock(m_DeliveryMutex);
        for (auto& [destination, bridge] : m_Bridges)
            if (IsAbandoned(bridge, frame.GetTimestamp()))
                LeaveBridge(bridge, destination);
        std::erase_if(m_LastDirect, [&](auto const& last) { // older than any frame held
            return last.second.last.GetTimestamp() + HELD_US < frame.GetTimestamp();
        });
    }
    std::vector<Destination> opened;
    if (uint64_t const changeCount = m_LlsParser.GetChangeCount(); changeCount != m_ChangeCount) {
        // One capture for each destination, however many services name it and in whatever digits
        std::erase_if(m_ServiceCaptures, [&](auto const& capture) { return !IsListed(groups, capture.first); });
        for (auto const& [group, slt] : groups)
            for (auto const& [key, service] : slt.services)
                if (Destination const destination = DestinationOf(service);
                    IsDestination(destination) && !m_ServiceCaptures.contains(destination) &&
                    m_ServiceCaptures.size() < MAX_SERVICE_CAPTURES) {
                    // Its bridge is there before its capture, so that it gives nothing ahead of the early capture
                    bool const isBridged = PrepareBridge(destination, frame);
                    if (StartServiceConnection(destination) && isBridged) {
                        opened.push_back(destination);
                    } else if (isBridged) {
                        std::lock_guard const lock(m_DeliveryMutex);
                        DropBridge(m_Bridges.find(destination));
                    }
                }
        m_ChangeCount = changeCount;
        std::lock_guard const lock(m_DeliveryMutex); // a destination no longer listed needs no bridge
        for (auto bridge = m_Bridges.begin(); bridge != m_Bridges.end();)
            bridge = m_ServiceCaptures.contains(bridge->first) ? std::next(bridge) : DropBridge(bridge);
    }
    ReceiveEthFrame(frame);

    // What the captures just opened missed comes after the list, as it would have.
    std::lock_guard const lock(m_DeliveryMutex);
    if (m_ListTime == 0)
        m_ListTime = frame.GetTimestamp();
    for (Destination const& destination : opened)
        if (auto const bridge = m_Bridges.find(destination); bridge != m_Bridges.end())
            OpenBridge(bridge->second, destination);
}

bool Atsc3RxIpPort::PrepareBridge(Destination destination, EthFrame const& list)
{
    std::lock_guard const lock(m_DeliveryMutex);
    if (!m_IsEarlyRunning)
        return false;
    auto const [place, isNew] = m_Bridges.try_emplace(destination);
    if (!isNew) // another service of the same destination
        return false;
    place->second.delivered = std::make_unique<RecentDigests>(MAX_REMEMBERED_FRAMES);
    place->second.listTime = list.GetTimestamp();
    if (auto const last = m_LastDirect.find(destination);
        last != m_LastDirect.end() && last->second.last.GetTimestamp() >= list.GetTimestamp())
        place->second.handedBefore = last->second;
    return true;
}

void Atsc3RxIpPort::OpenBridge(Bridge_t& bridge, Destination destination)
{
    for (Held_t& held : m_Held) {
        if (held.frame.GetTimestamp() < bridge.listTime || DestinationOf(held.frame) != destination)
            continue;
        // A list read late may have ended a capture or a bridge of the destination that handed it on already
        uint64_t const digest = Digest(held.frame.GetPayload());
        if (!IsHandedOnBefore(bridge, held.frame, digest) && !std::exchange(held.isHandedOn, true))
            m_Listeners(IpPacket(held.frame.GetPayload()));
        bridge.delivered->Add(digest, held.frame.GetTimestamp());
        bridge.lastEarlyTime = held.frame.GetTimestamp();
    }
    // What the service's capture gave meanwhile waits, unless it was handed on just now
    std::erase_if(bridge.waiting, [&](EthFrame const& waiting) {
        bool const isDelivered = bridge.delivered->Contains(Digest(waiting.GetPayload()));
        if (isDelivered)
            m_WaitingBytes -= waiting.GetData().size();
        return isDelivered;
    });
    bridge.isOpen = true;
}

void Atsc3RxIpPort::LeaveBridge(Bridge_t& bridge, Destination destination)
{
    for (EthFrame const& waiting : bridge.waiting) {
        HandOnDirectly(waiting, destination);
        m_WaitingBytes -= waiting.GetData().size();
    }
    bridge.waiting.clear();
    bridge.isLeft = true;
}

Atsc3RxIpPort::BridgeIterator Atsc3RxIpPort::CloseBridge(BridgeIterator bridge)
{
    for (EthFrame const& waiting : bridge->second.waiting)
        HandOnDirectly(waiting, bridge->first);
    return DropBridge(bridge);
}

Atsc3RxIpPort::BridgeIterator Atsc3RxIpPort::DropBridge(BridgeIterator bridge)
{
    for (EthFrame const& waiting : bridge->second.waiting)
        m_WaitingBytes -= waiting.GetData().size();
    return m_Bridges.erase(bridge);
}

bool Atsc3RxIpPort::IsAbandoned(Bridge_t const& bridge, uint64_t time)
{
    return !bridge.waiting.empty() && time > bridge.waiting.front().GetTimestamp() + MAX_WAIT_US;
}

bool Atsc3RxIpPort::IsHandedOnBefore(Bridge_t& bridge, EthFrame const& frame, uint64_t digest)
{
    if (!bridge.handedBefore)
        return false;
    // The frames before its microsecond came before it; in its microsecond, those it handed on are known by their
    // bytes, and the first that it did not hand on follows it; the first after it may be itself, stamped by the other
    // capture.
    Direct_t const& handed = *bridge.handedBefore;
    uint64_t const handedTime = handed.last.GetTimestamp();
    if (frame.GetTimestamp() < handedTime)
        return true;
    bool const isIt = digest == Digest(handed.last.GetPayload());
    bool const isHanded = isIt || (frame.GetTimestamp() == handedTime &&
                                   std::ranges::find(handed.digestsAtItsTime, digest) != handed.digestsAtItsTime.end());
    if (isIt || !isHanded)
        bridge.handedBefore.reset();
    return isHanded;
}

void Atsc3RxIpPort::HandOnDirectly(EthFrame const& frame, Destination destination)
{
    m_Listeners(IpPacket(frame.GetPayload()));
    auto const [place, isNew] = m_LastDirect.try_emplace(destination, Direct_t{frame, {}});
    Direct_t& last = place->second;
    if (!isNew && last.last.GetTimestamp() != frame.GetTimestamp())
        last.digestsAtItsTime.clear();
    last.last = frame;
    last.digestsAtItsTime.push_back(Digest(frame.GetPayload()));
}

void Atsc3RxIpPort::ReceiveEarlyFrame(EthFrame const& frame)
{
    // The last 2 s are held for services that a list is yet to add
    std::lock_guard const lock(m_DeliveryMutex);
    m_Held.push_back({frame});
    m_HeldBytes += frame.GetData().size();
    while (!m_Held.empty()) {
        bool const isFull = m_Held.size() > MAX_HELD_FRAMES || m_HeldBytes > MAX_HELD_BYTES;
        if (!isFull && m_Held.front().frame.GetTimestamp() + HELD_US >= frame.GetTimestamp())
            break;
        if (isFull && m_ListTime == 0)
            m_HeldOverflowLog.Print("Early capture holds %zu frames of %zu bytes: drop the oldest", m_Held.size(),
                                    m_HeldBytes);
        m_HeldBytes -= m_Held.front().frame.GetData().size();
        m_Held.pop_front();
    }

    auto const bridge = m_Bridges.find(DestinationOf(frame));
    if (bridge == m_Bridges.end() || !bridge->second.isOpen || bridge->second.isLeft ||
        frame.GetTimestamp() < bridge->second.listTime)
        return;
    uint64_t const digest = Digest(frame.GetPayload());
    std::deque<EthFrame> const& waiting = bridge->second.waiting;
    if (!waiting.empty() &&
        (Digest(waiting.front().GetPayload()) == digest || frame.GetTimestamp() > waiting.front().GetTimestamp())) {
        LeaveBridge(bridge->second, bridge->first); // the service's capture goes on from here
        return;
    }
    if (!IsHandedOnBefore(bridge->second, frame, digest)) {
        m_Listeners(IpPacket(frame.GetPayload()));
        m_Held.back().isHandedOn = true;
    }
    bridge->second.delivered->Add(digest, frame.GetTimestamp());
    bridge->second.lastEarlyTime = frame.GetTimestamp();
}

void Atsc3RxIpPort::StopEarlyCapture()
{
    if (m_EarlyCapture && std::exchange(m_IsEarlyRunning, false))
        m_EarlyCapture->Stop();
}

bool Atsc3RxIpPort::StartServiceConnection(Destination destination)
{
    if (m_ServiceCaptures.size() >= MAX_SERVICE_CAPTURES)
        return false;
    if (destination == m_LlsDestination) { // the lists' own capture hands its datagrams on already
        if (!std::exchange(m_IsLlsDestinationLogged, true))
            Qen::MyPrintf("A service names %s:%u, the signalling's own destination: it gets no capture of its own",
                          Qen::CIpAddress(destination.first).GetIp().c_str(), destination.second);
        return false;
    }
    auto capture = CreatePluginProduct<NetInputIf>("pcap");
    if (!capture)
        return false;
    capture->Subscribe({this, &Atsc3RxIpPort::ReceiveEthFrame});
    capture->Configure(m_InterfaceName, Qen::CIpAddress(destination.first), destination.second);
    capture->Start();
    m_ServiceCaptures[destination] = std::move(capture);
    return true;
}

void Atsc3RxIpPort::ReceiveEthFrame(EthFrame const& frame)
{
    std::lock_guard const lock(m_DeliveryMutex);
    Destination const destination = DestinationOf(frame);
    auto const bridge = m_Bridges.find(destination);
    if (bridge == m_Bridges.end()) {
        HandOnDirectly(frame, destination);
        return;
    }
    Bridge_t& open = bridge->second;
    if (open.delivered->Contains(Digest(frame.GetPayload())))
        return; // the early capture handed it on, though it may have missed some before it
    if (frame.GetTimestamp() <= open.delivered->GetForgottenTime()) {
        if (!std::exchange(open.isFarBehind, true))
            Qen::MyPrintf("Service capture of %s:%u lags the early capture by more than %zu frames: drop what it gives "
                          "of those",
                          Qen::CIpAddress(destination.first).GetIp().c_str(), destination.second,
                          MAX_REMEMBERED_FRAMES);
        return; // handed on, unless the early capture missed it
    }
    if (open.isLeft) { // what the early capture missed, until its capture has come past what that handed on
        HandOnDirectly(frame, destination);
        if (frame.GetTimestamp() > open.lastEarlyTime)
            DropBridge(bridge);
        return;
    }
    open.waiting.push_back(frame);
    m_WaitingBytes += frame.GetData().size();
    if (!open.isOpen) // the list is still being handed on
        return;
    if (open.waiting.size() > MAX_WAITING_FRAMES || m_WaitingBytes > MAX_WAITING_BYTES) {
        // Once for each service: its bridge ends here
        Qen::MyPrintf("Service capture of %s:%u holds %zu frames, and all of them %zu bytes, for the early capture: "
                      "go on without it",
                      Qen::CIpAddress(bridge->first.first).GetIp().c_str(), bridge->first.second, open.waiting.size(),
                      m_WaitingBytes);
        LeaveBridge(open, destination);
    } else if (IsAbandoned(open, frame.GetTimestamp())) {
        LeaveBridge(open, destination); // the early capture is not coming
    }
}

} // namespace Vyr

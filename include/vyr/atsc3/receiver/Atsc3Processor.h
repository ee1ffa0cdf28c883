#pragma once

#include <qen/Delegate.h>
#include <qen/MessageQueue.h>
#include <qen/Mutex.h>
#include <qen/Semaphore.h>
#include <qen/Thread.h>
#include <vyr/atsc3/bmff/Atsc3Decryptor.h>
#include <vyr/atsc3/mmtp/MmtpContainer.h>
#include <vyr/atsc3/receiver/Atsc3RxPort.h>
#include <vyr/atsc3/route/RouteContainer.h>
#include <vyr/atsc3/signalling/LlsParser.h>
#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/foundation/sched/BufferPool.h>
#include <vyr/foundation/stats/BitrateCalculator.h>
#include <vyr/tsproc/container/MediaContainer.h>

#include <optional>

namespace Vyr {

/// The core of an ATSC 3.0 receiver: follows the service list, and has every linear service received over ROUTE or
/// MMTP. Hosts mostly use it through an Atsc3Container.
///
/// The port's thread only copies packets into a queue, and does that only while the processor runs and has an
/// access-unit listener. Listeners run on "VYR-Atsc3Proc", or for paced MMTP streams on "VYR-OoodPacer". Those for
/// access units, captions and program maps run one at a time, and not at all once they have been unsubscribed.
class VYR_API Atsc3Processor {
public:
    /// In packets: a second of a full channel.
    static constexpr size_t RX_QUEUE_SIZE = 4746;
    static constexpr uint64_t MAX_RF_BITRATE_MBITS = 57;
    static constexpr uint64_t BITS_PER_MBIT = 1'000'000;
    static constexpr uint64_t BITS_PER_BYTE = 8;

    enum class ConnectionStatus_e : uint32_t { NoInput = 0, Connected = 2 };
    /// The serviceCategory of A/331, less one.
    enum class ServiceCategory_e : uint32_t { LinearAv, LinearAudio, AppBased, Esg, EmergencyAlert, DrmData, Other };

    /// The port may be null for a host that calls the two Handle operations itself.
    Atsc3Processor(std::shared_ptr<Atsc3RxPort> port, bool isInputBlocking);
    ~Atsc3Processor();

    /// Calls nest. The last Stop returns when all that is queued has been processed, so it must not come from a
    /// listener that runs on the pacer's thread or at its own subscription.
    void Start();
    void Stop();
    /// Whether the port waits for room in the queue, as a file should, or loses the packet.
    void SetInputBlocking(bool isBlocking) { m_IsInputBlocking = isBlocking; }
    /// The default is 224.0.23.60:4937. An Atsc3RxIpPort has none, and captures nothing without this call.
    void ConfigureLlsAddress(Qen::CIpAddress const& address, uint16_t port, std::string const& interfaceName);

    /// Only IPv4 packets are taken.
    void HandleAtsc3Packet(Atsc3Packet const& packet);
    void HandleIpPacket(IpPacket const& packet);
    /// What the two containers call.
    void ReceiveAccessUnit(unsigned int program, unsigned int stream, AccessUnit const& unit);

    /// Connected from the first packet on that was offered to the queue.
    ConnectionStatus_e GetConnectionStatus() const { return m_ConnectionStatus; }
    /// Of all IP payloads since the previous call.
    uint64_t GetCalculatedBitrate() { return m_Bitrate.CalculateBitrate(); }
    /// Empty unless the port is an Atsc3RxRfPort.
    Atsc3RxStatistics_t GetStatistics() const;
    std::shared_ptr<Atsc3RxPort> GetAtsc3RxPort() const { return m_Port; }

    /// A unit's bytes last only for the call.
    void SubscribeAccessUnit(MediaContainer::AuListener const& listener) { m_AuListeners.Subscribe(listener); }
    void UnsubscribeAccessUnit(MediaContainer::AuListener const& listener);
    /// The listener is called at once, and then whenever all services of a new service list have been described.
    void SubscribeProgramMap(MediaContainer::ProgramMapListener const& listener);
    void UnsubscribeProgramMap(MediaContainer::ProgramMapListener const& listener);
    /// Every IP packet taken out of a link-layer packet, on the port's thread.
    void SubscribeAtsc3Ip(Atsc3RxPort::IpPacketListener const& listener) { m_IpListeners.Subscribe(listener); }
    void UnsubscribeAtsc3Ip(Atsc3RxPort::IpPacketListener const& listener) { m_IpListeners.Unsubscribe(listener); }

    // Captions and decryption are for ROUTE services only.

    void SubscribeCc(MediaContainer::CcListener const& listener) { m_CcListeners.Subscribe(listener); }
    void UnsubscribeCc(MediaContainer::CcListener const& listener);
    void SubscribeServiceDescramblingStatus(DescramblingStatusListener const& listener);
    void UnsubscribeServiceDescramblingStatus(DescramblingStatusListener const& listener);
    /// Both must precede the first media packet.
    void SetCertAccessInfo(std::string const& serverUrl, std::string const& user, std::string const& password);
    void SetCdmClientInfo(Atsc3Decryptor::CdmClientInfo_t const& info);

    static ServiceCategory_e TranslateServiceCategory(std::string const& text);

private:
    enum class SlsProtocol_e : uint32_t { Route = 1, Mmtp = 2 };
    using Destination = std::pair<Qen::CIpAddress, uint16_t>;

    struct ServiceInfo_t {
        std::string key;
        std::string shortServiceName;
        SlsProtocol_e slsProtocol;
        bool isProtected;
        /// The container's record of it, found again whenever the service list changes.
        RouteContainer::Service_t* route = nullptr;
        MmtpContainer::Service_t* mmtp = nullptr;
    };

    /// What one of the two containers has been given, and what it has made of that.
    struct Delivery_t {
        Atsc3ServiceTable services;
        std::optional<ProgramMap> programs;

        /// True when the table is another, which voids the programs.
        bool SetServices(Atsc3ServiceTable const& table);
        bool IsAwaited() const { return !services.empty() && !programs; }
    };

    /// Packets up to this size are queued in a buffer of the pool while one is free, others in their own. The pool
    /// fills the queue and has one for the packet being handled; its memory is touched only as deep as the queue has
    /// been.
    static constexpr size_t POOLED_PACKET_SIZE = 2048;
    static constexpr size_t POOLED_PACKETS = RX_QUEUE_SIZE + 1;

    ByteSlice CopyPacket(ByteView data);
    bool ProcessInputPackets();
    void RoutePacket(IpPacket const& packet);
    void HandleLls(UdpDatagram const& datagram);
    void ReadServiceList(Atsc3ServiceTable& routeServices, Atsc3ServiceTable& mmtpServices);
    /// Finds the containers' records of the services.
    void ResolveServices();
    void ReceiveCc(unsigned int program, CcPacket_t const& packet);
    void ReceiveProgramMap(Delivery_t& delivery, ProgramMap const& programs);
    void MergeProgramMaps();
    void StopThread();

    std::shared_ptr<Atsc3RxPort> const m_Port;
    bool m_IsPortLinkLayer = false;
    std::atomic<bool> m_IsInputBlocking;
    std::atomic<bool> m_IsRunning = false;
    std::atomic<uint64_t> m_StartCount = 0;
    std::atomic<ConnectionStatus_e> m_ConnectionStatus = ConnectionStatus_e::NoInput;
    std::atomic<Qen::CIpAddress> m_LlsAddress{Qen::CIpAddress("224.0.23.60")};
    std::atomic<uint16_t> m_LlsPort = 4937;
    BitrateCalculator m_Bitrate;
    Qen::CDelegate<void(IpPacket const&)> m_IpListeners;

    Qen::CMutex m_DeliveryMutex{"Atsc3Processor"}; ///< Guards m_Programs, and is held while these listeners run.
    ProgramMap m_Programs;
    Qen::CDelegate<void(ProgramMap const&)> m_ProgramMapListeners;
    Qen::CDelegate<void(unsigned int, unsigned int, AccessUnit const&)> m_AuListeners;
    Qen::CDelegate<void(unsigned int, CcPacket_t const&)> m_CcListeners;

    /// Holds the packets queued; declared before all that may keep a view of them.
    BufferPool m_Buffers{POOLED_PACKETS, POOLED_PACKET_SIZE};

    // These belong to the processing thread.
    LlsParser m_LlsParser;
    std::map<Destination, ServiceInfo_t> m_Services;
    /// The same, sorted by destination, for each packet to be found in.
    using DestinationEntry = std::pair<Destination, ServiceInfo_t>;
    std::vector<DestinationEntry> m_Destinations;
    Delivery_t m_RouteDelivery;
    Delivery_t m_MmtpDelivery;
    uint64_t m_MergeCount = 0;
    std::unique_ptr<RouteContainer> const m_Route;
    std::unique_ptr<MmtpContainer> const m_Mmtp;

    /// An empty slice tells the thread to stop.
    Qen::CMessageQueue<ByteSlice> m_Queue{RX_QUEUE_SIZE};
    Qen::CSemaphore m_Stopped;
    Qen::CThread m_Thread;

    LogLimiter m_EmptyPacketLog;
    LogLimiter m_OverflowLog;
};

} // namespace Vyr

#pragma once

#include <qen/Mutex.h>
#include <vyr/atsc3/receiver/Atsc3RxPort.h>
#include <vyr/atsc3/signalling/LlsParser.h>
#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/net/frame/NetInput.h>

#include <deque>
#include <memory>
#include <optional>

namespace Vyr {

class RecentDigests;

/// Captures an ATSC 3.0 broadcast that is carried as IP multicast: the low-level signalling, and then every service
/// that it lists. Needs the plug-in "pcap", without which it delivers nothing, and the right to capture.
///
/// A service's capture takes a while to open. So the port also captures every multicast datagram, as long as it runs,
/// holds the last two seconds of them, and hands on those that a service's capture missed after the list that added
/// the service arrived, in their order and once each, until that capture gives a frame ahead of it. However far
/// behind the service's capture runs, what it gives of the frames handed on is known for them and dropped, up to the
/// last `MAX_REMEMBERED_FRAMES` of that service; of older ones it drops what it gives, with a line. The captures
/// stamp the frames from one clock as they arrive, by which the port tells which of two frames came first.
///
/// Control it from one thread at a time, which is none of the captures'. Listeners run on these, one at a time.
class VYR_API Atsc3RxIpPort : public Atsc3RxPort {
public:
    /// One for each destination that the lists name, however many services share it; each has a thread and a capture
    /// buffer. Further destinations are not received, nor is a service that names none.
    static constexpr size_t MAX_SERVICE_CAPTURES = 64;
    /// The early capture holds no more than this of the frames of the last two seconds (two seconds at 128 Mbit/s);
    /// beyond it, the oldest go, with a line while the first service list is read, and reach a service only if its
    /// own capture gives them.
    static constexpr size_t MAX_HELD_BYTES = 32 << 20;
    /// The most that the services' captures, together, hold back once the list is read, while the early capture is
    /// behind them; a service whose frames would go beyond it, or beyond 4,096 frames, is left to its own capture at
    /// once, with a line, and loses what the early capture had yet to hand on.
    static constexpr size_t MAX_WAITING_BYTES = 32 << 20;
    /// Of a service, the frames that the early capture handed on, which the port knows again when its own capture
    /// gives them.
    static constexpr size_t MAX_REMEMBERED_FRAMES = 16384;

    Atsc3RxIpPort();
    ~Atsc3RxIpPort() override;

    /// Nothing is captured until this has been called. A running port starts afresh.
    void SetLlsConfig(std::string const& interfaceName, Qen::CIpAddress const& address, unsigned int port);

    void Start() override;
    void Stop() override;

    bool SubscribeAtsc3Packet(Atsc3PacketListener const&) override { return false; }
    void UnsubscribeAtsc3Packet(Atsc3PacketListener const&) override {}
    bool SubscribeIpPacket(IpPacketListener const& listener) override;
    bool UnsubscribeIpPacket(IpPacketListener const& listener) override;

    /// What the LLS capture calls. A frame that lists services is passed on, after a new table version has replaced
    /// the services' captures.
    void ReceveLlsFrame(EthFrame const& frame);
    /// What the services' captures call.
    void ReceiveEthFrame(EthFrame const& frame);
    /// Ends the services' captures. Only for the LLS capture's thread while that runs.
    void StopServiceConnection() { m_ServiceCaptures.clear(); }

    /// What the capture of every multicast datagram calls.
    void ReceiveEarlyFrame(EthFrame const& frame);

private:
    using Destination = std::pair<uint32_t, uint16_t>;

    /// The last frame that a service's capture handed on, and the digests of every frame it handed on in that
    /// frame's microsecond, which a link can fill with a few frames only.
    struct Direct_t {
        EthFrame last;
        std::vector<uint64_t> digestsAtItsTime;
    };

    /// A service whose capture has not yet caught up with the early capture.
    struct Bridge_t {
        /// Digests of the frames that the early capture handed on.
        std::unique_ptr<RecentDigests> delivered;
        /// Frames of the service's capture that wait for the early capture to come to the first of them.
        std::deque<EthFrame> waiting;
        /// Of the frame of the list that added the service.
        uint64_t listTime = 0;
        /// What was held for it has been handed on, after the list.
        bool isOpen = false;
        /// The last frame that an earlier capture of the destination handed on after the list, which a list read late
        /// ended: the early capture hands on nothing up to it.
        std::optional<Direct_t> handedBefore;
        /// Its capture gave a frame that it handed on too long ago to know it.
        bool isFarBehind = false;
        /// Of the last frame that the early capture handed on.
        uint64_t lastEarlyTime = 0;
        /// The early capture hands on no more: the bridge only knows what it handed on, which the service's capture
        /// may yet give, until that gives a frame from after the last of them.
        bool isLeft = false;
    };

    /// Frames of the early capture held for services not yet listed.
    static constexpr size_t MAX_HELD_FRAMES = 16384;
    static constexpr uint64_t HELD_US = 2'000'000;

    /// False for a destination that gets no capture.
    bool StartServiceConnection(Destination destination);
    /// Makes a bridge for a destination that a list adds, unless one is there; false when it makes none.
    bool PrepareBridge(Destination destination, EthFrame const& list);
    /// Hands on what was held for the service's destination since the list arrived. Under the delivery mutex.
    void OpenBridge(Bridge_t& bridge, Destination destination);
    using BridgeIterator = std::map<Destination, Bridge_t>::iterator;
    /// Hands on the frames that wait, and leaves the service to its own capture. Under the delivery mutex.
    BridgeIterator CloseBridge(BridgeIterator bridge);
    /// The same, but for what the early capture handed on and the service's capture has yet to give, which is known
    /// and dropped. Under the delivery mutex.
    void LeaveBridge(Bridge_t& bridge, Destination destination);
    /// The same without handing them on.
    BridgeIterator DropBridge(BridgeIterator bridge);
    /// Whether an earlier capture of the bridge's destination handed the early capture's frame on. Under the delivery
    /// mutex, for the frames of the destination in their order.
    static bool IsHandedOnBefore(Bridge_t& bridge, EthFrame const& frame, uint64_t digest);
    /// Hands on a frame of a service's capture. Under the delivery mutex.
    void HandOnDirectly(EthFrame const& frame, Destination destination);
    /// The early capture is not coming to the first frame that waits, by a frame of the given time.
    static bool IsAbandoned(Bridge_t const& bridge, uint64_t time);
    void StopEarlyCapture();

    Qen::CMutex m_DeliveryMutex{"Atsc3RxIpPort"};
    Qen::CDelegate<void(IpPacket const&)> m_Listeners;
    bool m_IsRunning = false;
    // Under the delivery mutex.
    /// A frame of the early capture, and whether a bridge has handed it on.
    struct Held_t {
        EthFrame frame;
        bool isHandedOn = false;
    };
    std::deque<Held_t> m_Held;
    size_t m_HeldBytes = 0;
    LogLimiter m_HeldOverflowLog;
    std::map<Destination, Bridge_t> m_Bridges;
    /// Of the frames that wait, in every bridge.
    size_t m_WaitingBytes = 0;
    /// By destination, the last frames that its capture handed on itself.
    std::map<Destination, Direct_t> m_LastDirect;
    /// Of the frame of the first list, in microseconds since 1970; 0 before.
    uint64_t m_ListTime = 0;

    // These belong to the thread of the LLS capture while that runs.
    std::string m_InterfaceName;
    /// Of the lists, which no service's capture takes.
    Destination m_LlsDestination{0, 0};
    bool m_IsLlsDestinationLogged = false;
    LlsParser m_LlsParser;
    /// Of the parser, when the captures were last opened.
    std::optional<uint64_t> m_ChangeCount;
    /// By destination.
    std::map<Destination, std::unique_ptr<NetInputIf>> m_ServiceCaptures;

    std::unique_ptr<NetInputIf> const m_LlsCapture;
    /// Of every multicast datagram, while the port runs.
    std::unique_ptr<NetInputIf> const m_EarlyCapture;
    bool m_IsEarlyRunning = false;
};

} // namespace Vyr

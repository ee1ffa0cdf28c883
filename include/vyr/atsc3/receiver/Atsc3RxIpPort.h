#pragma once

#include <qen/Mutex.h>
#include <vyr/atsc3/receiver/Atsc3RxPort.h>
#include <vyr/atsc3/signalling/LlsParser.h>
#include <vyr/net/frame/NetInput.h>

#include <optional>

namespace Vyr {

/// Captures an ATSC 3.0 broadcast that is carried as IP multicast: the low-level signalling, and then every service
/// that it lists. Needs the plug-in "pcap", without which it delivers nothing, and the right to capture.
///
/// Control it from one thread at a time, which is none of the captures'. Listeners run on these, one at a time.
class VYR_API Atsc3RxIpPort : public Atsc3RxPort {
public:
    /// Each has a thread and a capture buffer; further services are not received.
    static constexpr size_t MAX_SERVICE_CAPTURES = 64;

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

private:
    void StartServiceConnection(LlsParser::SltInfo_t const& service, std::string const& key);

    Qen::CMutex m_DeliveryMutex{"Atsc3RxIpPort"};
    Qen::CDelegate<void(IpPacket const&)> m_Listeners;
    bool m_IsRunning = false;

    // These belong to the thread of the LLS capture while that runs.
    std::string m_InterfaceName;
    LlsParser m_LlsParser;
    /// Of the parser, when the captures were last opened.
    std::optional<uint64_t> m_ChangeCount;
    /// By service key.
    std::map<std::string, std::unique_ptr<NetInputIf>> m_ServiceCaptures;

    std::unique_ptr<NetInputIf> const m_LlsCapture;
};

} // namespace Vyr

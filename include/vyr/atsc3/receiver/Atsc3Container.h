#pragma once

#include <vyr/atsc3/receiver/Atsc3Processor.h>

namespace Vyr {

/// An ATSC 3.0 broadcast as a media container. Program numbers are service ids.
///
///     auto const processor = std::make_shared<Atsc3Processor>(std::make_shared<Atsc3RxIpPort>(), false);
///     Atsc3Container container(processor, false);
///     container.ConfigureLlsAddress(Qen::CIpAddress("224.0.23.60"), 4937, "eth0");
///     container.SubscribeAccessUnit(listener);
///     container.Start();
///
/// The processor runs for as long as the container lives, and its threads run the listeners. Any thread may subscribe
/// and unsubscribe, a listener included; unsubscribing waits for a call that is under way on another thread. The bytes
/// of units and fragments last only for the call.
class VYR_API Atsc3Container : public MediaContainer {
public:
    Atsc3Container(std::shared_ptr<Atsc3Processor> processor, bool isInputBlocking);
    ~Atsc3Container() override;

    /// Units and fragments flow only in between; program maps and captions always do. An Atsc3RxIpPort is started and
    /// stopped along, any other port by the host.
    void Start();
    void Stop();

    /// The listener is called at once, with an empty map before the first.
    void SubscribeProgramMap(ProgramMapListener const& listener) override;
    void UnsubscribeProgramMap(ProgramMapListener const& listener) override;
    /// Each fragment is a whole access unit; raw AAC comes as an AacFragment.
    void SubscribeFragment(unsigned int program, unsigned int stream, FragmentListener listener) override;
    void UnsubscribeFragment(unsigned int program, unsigned int stream, FragmentListener listener) override;
    void SubscribeCc(CcListener const& listener) override { m_Processor->SubscribeCc(listener); }
    void UnsubscribeCc(CcListener const& listener) override { m_Processor->UnsubscribeCc(listener); }
    /// No clock is recovered.
    std::shared_ptr<Stc> GetStc(unsigned int, unsigned int) override { return nullptr; }
    /// Refused: see SubscribeAccessUnit.
    bool SubscribeAu(AuListener const&) override { return false; }
    bool UnsubscribeAu(AuListener const&) override { return false; }

    void SubscribeAccessUnit(AuListener const& listener) { m_AuListeners.Subscribe(listener); }
    void UnsubscribeAccessUnit(AuListener const& listener);

    /// What the processor calls.
    void ReceiveAccessUnit(unsigned int program, unsigned int stream, AccessUnit const& unit);
    void ReceiveProgramMap(ProgramMap const& programs);

    // These are the processor's.

    void SubscribeServiceDescramblingStatus(DescramblingStatusListener const& listener);
    void UnsubscribeServiceDescramblingStatus(DescramblingStatusListener const& listener);
    void SetCertAccessInfo(std::string const& serverUrl, std::string const& user, std::string const& password);
    void SetCdmClientInfo(Atsc3Decryptor::CdmClientInfo_t const& info) { m_Processor->SetCdmClientInfo(info); }
    void ConfigureLlsAddress(Qen::CIpAddress const& address, uint16_t port, std::string const& interfaceName);
    Atsc3Processor::ConnectionStatus_e GetConnectionStatus() const { return m_Processor->GetConnectionStatus(); }
    uint64_t GetCalculatedBitrate() { return m_Processor->GetCalculatedBitrate(); }
    Atsc3RxStatistics_t GetStatistics() const { return m_Processor->GetStatistics(); }

private:
    struct FragmentConverter_t {
        Qen::CDelegate<void(Fragment const&)> listeners;

        void SendFragment(AccessUnit const& unit) const;
    };

    std::shared_ptr<Atsc3Processor> const m_Processor;
    std::atomic<bool> m_IsRunning = false;

    Qen::CMutex m_Mutex{"Atsc3Container"}; ///< Guards all below, and is held while listeners run.
    ProgramMap m_Programs;
    Qen::CDelegate<void(ProgramMap const&)> m_ProgramMapListeners;
    Qen::CDelegate<void(unsigned int, unsigned int, AccessUnit const&)> m_AuListeners;
    /// By program and stream. Shared with a delivery, whose listener may unsubscribe.
    std::map<std::pair<unsigned int, unsigned int>, std::shared_ptr<FragmentConverter_t>> m_FragmentConverters;
};

} // namespace Vyr

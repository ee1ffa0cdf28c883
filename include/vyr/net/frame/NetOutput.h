#pragma once

#include <qen/Delegate.h>
#include <vyr/foundation/input/NetworkInterface.h>
#include <vyr/net/packet/EthFrame.h>

#include <atomic>

namespace Vyr {

/// A sink of Ethernet frames.
class VYR_API NetOutput {
public:
    virtual ~NetOutput();

    /// Runs on whichever thread made the frame, possibly on several at once. To send later, keep a copy of the frame.
    virtual void SendFrame(EthFrame const& frame) = 0;
};

/// The network port that a host implements. The library calls only SendFrame.
class VYR_API NetOutputIf : public NetOutput {
public:
    enum class ConfigState_e : uint32_t { Unconfigured, Configured, Failed };

    using ConfigStateListener = Qen::CFunctor<void(ConfigState_e)>;
    using OverflowListener = Qen::CFunctor<void()>;

    virtual void Configure(NetworkInterface::Config_t const& config) = 0;

    /// The listener is told the current state before this returns.
    virtual void SubscribeConfigState(ConfigStateListener const& listener);
    virtual void UnsubscribeConfigState(ConfigStateListener const& listener);

    /// These do nothing unless the port overrides them.
    virtual void SetTimeout(uint64_t) {}
    virtual void SetSocketSendBufferSize(int) {}

    void SubscribeOutputOverflow(OverflowListener const& listener) { m_OverflowListeners.Subscribe(listener); }
    void UnsubscribeOutputOverflow(OverflowListener const& listener) { m_OverflowListeners.Unsubscribe(listener); }

    /// These configure the process-wide PreciseScheduler.
    static void SetTransmitThreadCount(unsigned int count);
    static void SetTransmitCore(unsigned int firstCpu, unsigned int step);

protected:
    /// Both call their listeners on the calling thread.
    void SetConfigState(ConfigState_e state);
    void ReportOutputOverflow() const { m_OverflowListeners(); }

private:
    std::atomic<ConfigState_e> m_ConfigState = ConfigState_e::Unconfigured;
    Qen::CDelegate<void(ConfigState_e)> m_ConfigStateListeners;
    Qen::CDelegate<void()> m_OverflowListeners;
};

} // namespace Vyr

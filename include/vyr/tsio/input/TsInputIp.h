#pragma once

#include <vyr/net/socket/IpPayloadReceive.h>
#include <vyr/tsio/input/TsInput.h>

namespace Vyr {

/// A transport-stream input on one IP address and port.
class VYR_API TsInputIp : public TsInput {
public:
    enum class Carriage_e : uint32_t { None, Udp, Rtp };

    struct IpStatus_t {
        uint64_t packetsPerDatagram = 0;
        Carriage_e carriage = Carriage_e::None; ///< Of the last datagram that was accepted.

        bool operator==(IpStatus_t const&) const = default;
    };

    using IpStatusListener = Qen::CFunctor<void(IpStatus_t const&)>;

    virtual void SubscribeIpStatus(IpStatusListener const& listener) { m_StatusListeners.Subscribe(listener); }
    virtual void UnsubscribeIpStatus(IpStatusListener const& listener) { m_StatusListeners.Unsubscribe(listener); }
    virtual bool ConfigureIp(IpPayloadReceive::IpConfig_t const& config) = 0;

protected:
    void PublishIpStatus(IpStatus_t const& status) const { m_StatusListeners(status); }

private:
    Qen::CDelegate<void(IpStatus_t const&)> m_StatusListeners;
};

} // namespace Vyr

#pragma once

#include <qen/Address.h>
#include <qen/Delegate.h>
#include <vyr/Export.h>

#include <cstddef>

namespace Vyr {

struct VYR_API NetworkInterface {
    /// The library reads only the address; the other two are carried for the host.
    struct Config_t {
        Qen::CIpAddress address;
        Qen::CIpAddress netmask;
        Qen::CIpAddress gateway;

        bool operator==(Config_t const&) const = default;
    };
};

/// Passes one interface's configuration on together with its index, on the thread that calls Configure.
class VYR_API NetworkInterfaceTranslator : public Qen::CPublisher<void(size_t, NetworkInterface::Config_t const&)> {
public:
    explicit NetworkInterfaceTranslator(size_t interfaceIndex) : m_InterfaceIndex(interfaceIndex) {}

    void Configure(NetworkInterface::Config_t const& config) { Publish(m_InterfaceIndex, config); }

private:
    size_t m_InterfaceIndex;
};

} // namespace Vyr

#pragma once

#include <vyr/Export.h>
#include <vyr/ts/descriptor/Descriptor.h>

namespace Vyr {

/// service_descriptor (ETSI EN 300 468, 6.2.33). The names are DVB text: see CodecToUTF8.
class VYR_API ServiceDescriptor : public Descriptor {
public:
    ServiceDescriptor() = default;
    /// Views the descriptor's bytes; call Parse to read them.
    explicit ServiceDescriptor(Descriptor const& descriptor) : Descriptor(descriptor) {}

    /// The names become views of the descriptor. Fields read before a failure keep their new values.
    bool Parse();
    /// The two names have 252 bytes between them; what is too much is cut from the provider first.
    Descriptor CreateDescriptor() const;

    uint8_t GetServiceType() const { return m_ServiceType; }
    void SetServiceType(uint8_t type) { m_ServiceType = type; }
    ByteSlice GetServiceProvider() const { return m_ServiceProvider; }
    void SetServiceProvider(ByteSlice const& provider) { m_ServiceProvider = provider; }
    ByteSlice GetServiceName() const { return m_ServiceName; }
    void SetServiceName(ByteSlice const& name) { m_ServiceName = name; }

private:
    uint8_t m_ServiceType = 0;
    ByteSlice m_ServiceProvider;
    ByteSlice m_ServiceName;
};

} // namespace Vyr

#pragma once

#include <vyr/Export.h>
#include <vyr/ts/descriptor/Descriptor.h>

namespace Vyr {

/// CA_descriptor (ISO/IEC 13818-1, 2.6.16).
class VYR_API CaDescriptor : public Descriptor {
public:
    /// Views the descriptor's bytes; call Parse to read them.
    explicit CaDescriptor(Descriptor const& descriptor) : Descriptor(descriptor) {}

    bool Parse();

    uint32_t GetCaSystemId() const { return m_CaSystemId; }
    uint32_t GetCaPid() const { return m_CaPid; }
    /// A view of the descriptor's bytes.
    ByteSlice GetPrivateData() const { return m_PrivateData; }

private:
    uint32_t m_CaSystemId = 0;
    uint32_t m_CaPid = 0;
    ByteSlice m_PrivateData;
};

} // namespace Vyr

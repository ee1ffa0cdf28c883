#pragma once

#include <vyr/Export.h>
#include <vyr/ts/descriptor/Descriptor.h>

#include <vector>

namespace Vyr {

/// The descriptors of one loop, in order. A look-up that finds nothing gives an empty Descriptor.
class VYR_API DescriptorList {
public:
    void AddDescriptor(Descriptor const& descriptor) { m_Descriptors.push_back(descriptor); }
    bool RemoveDescriptor(size_t index);

    unsigned GetCount() const { return unsigned(m_Descriptors.size()); }
    /// The length of the loop in bytes.
    uint32_t GetSize() const;

    Descriptor GetDescriptorByIndex(size_t index) const;
    Descriptor operator[](size_t index) const { return GetDescriptorByIndex(index); }
    /// Leaves `descriptor` as it is when the index is out of range.
    void GetDescriptorByIndex(Descriptor& descriptor, size_t index) const;
    /// Occurrences count from 1.
    Descriptor GetDescriptor(uint8_t tag, size_t occurrence) const;
    /// The number of descriptors with that tag.
    unsigned DescriptorExists(uint8_t tag) const;

    auto begin() const { return m_Descriptors.begin(); }
    auto end() const { return m_Descriptors.end(); }

private:
    std::vector<Descriptor> m_Descriptors;
};

} // namespace Vyr

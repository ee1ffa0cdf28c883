/*
 * Looks up, counts and removes descriptors in a list that keeps their order. A search without a
 * match gives a default descriptor, not an error.
 */
#include <vyr/ts/descriptor/DescriptorList.h>

#include <algorithm>

namespace Vyr {

bool DescriptorList::RemoveDescriptor(size_t index)
{
    if (index >= m_Descriptors.size())
        return false;
    m_Descriptors.erase(begin() + ptrdiff_t(index));
    return true;
}

uint32_t DescriptorList::GetSize() const
{
    size_t size = 0;
    for (Descriptor const& descriptor : m_Descriptors)
        size += descriptor.GetSize();
    return uint32_t(size);
}

Descriptor DescriptorList::GetDescriptorByIndex(size_t index) const
{
    return index < m_Descriptors.size() ? m_Descriptors[index] : Descriptor();
}

// Unlike the other overload, an index out of range leaves the caller's descriptor as it was.
void DescriptorList::GetDescriptorByIndex(Descriptor& descriptor, size_t index) const
{
    if (index < m_Descriptors.size())
        descriptor = m_Descriptors[index];
}

Descriptor DescriptorList::GetDescriptor(uint8_t tag, size_t occurrence) const
{
    size_t seen = 0;
    for (Descriptor const& descriptor : m_Descriptors) {
        // Occurrences count from 1: 2 gives the second match, and 0 finds nothing.
        if (descriptor.GetTag() == tag && ++seen == occurrence)
            return descriptor;
    }
    return {};
}

unsigned DescriptorList::DescriptorExists(uint8_t tag) const
{
    return unsigned(std::ranges::count(m_Descriptors, tag, &Descriptor::GetTag));
}

} // namespace Vyr

/*
 * Builds and edits a descriptor held as one block of bytes: tag, length, then contents.
 */
#include <vyr/ts/descriptor/Descriptor.h>

#include <algorithm>

namespace Vyr {

Descriptor::Descriptor(uint8_t tag, uint8_t length) : m_Data(HEADER_SIZE + length)
{
    m_Data.data()[0] = tag;
    m_Data.data()[1] = length;
    std::fill_n(m_Data.data() + HEADER_SIZE, length, 0);
}

// Longer contents are cut off before their size is narrowed to the length byte.
Descriptor::Descriptor(uint8_t tag, ByteView contents) : Descriptor(tag, uint8_t(std::min(contents.size(), MAX_LENGTH)))
{
    std::copy_n(contents.begin(), GetLength(), m_Data.data() + HEADER_SIZE);
}

Descriptor::~Descriptor() = default;

ByteSlice Descriptor::GetContents() const
{
    return m_Data.Sub(HEADER_SIZE);
}

void Descriptor::SetTag(uint8_t tag)
{
    if (IsValid())
        m_Data.data()[0] = tag;
}

} // namespace Vyr

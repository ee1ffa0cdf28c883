#include <vyr/foundation/bits/FieldReader.h>

namespace Vyr {

uint64_t FieldReader::ExtractBytewise(size_t start, unsigned count) const
{
    uint64_t value = 0;
    while (count > 0) {
        unsigned const available = 8 - start % 8;
        unsigned const taken = std::min(count, available);
        value = value << taken | (m_Data[start / 8] >> (available - taken) & ((1U << taken) - 1));
        start += taken;
        count -= taken;
    }
    return value;
}

} // namespace Vyr

#include <vyr/es/core/SeiMessage.h>

#include "es/core/ParseFailure.h"

namespace Vyr {
namespace {

/// Bytes are summed up to the first that is not 0xFF.
uint64_t ReadExtensibleValue(RbspReader& reader)
{
    uint64_t sum = 0;
    for (uint8_t byte = 0xFF; byte == 0xFF && reader.HasData(); sum += byte)
        byte = reader.B();
    return sum;
}

} // namespace

// H.264 7.3.2.3.1, H.265 7.3.5
bool SeiMessage_t::Parse(RbspReader& reader)
{
    if (!reader.HasData())
        return Refuse("SEI message too small");
    payloadType = static_cast<PayloadType_e>(ReadExtensibleValue(reader));
    payloadSize = ReadExtensibleValue(reader);
    return payloadSize < reader.GetBytesRemaining() || Refuse("SEI message payloadSize error");
}

void SeiMessage_t::SkipPayload(RbspReader& reader) const
{
    reader.Skip(8 * payloadSize);
}

} // namespace Vyr

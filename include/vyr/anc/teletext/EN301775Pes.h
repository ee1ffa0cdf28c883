#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

#include <cstdint>

namespace Vyr {

/// The teletext data_field of ETSI EN 301 775: a byte that names the line, the framing code and the teletext packet.
class VYR_API EN301775Pes {
public:
    static constexpr size_t DATA_FIELD_SIZE = 44;
    static constexpr size_t TELETEXT_PACKET_SIZE = 42;

    /// One teletext line.
    struct VbiData_t {
        ByteSlice dataField;
    };

    /// True for the first field.
    static constexpr bool GetFiledParity(uint8_t firstByte) { return (firstByte & 0x20) != 0; }
    static constexpr uint8_t GetLineOffset(uint8_t firstByte) { return firstByte & 0x1F; }
};

} // namespace Vyr

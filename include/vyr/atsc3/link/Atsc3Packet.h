#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

namespace Vyr {

/// A read-only view of one ATSC A/330 link-layer (ALP) packet. It shares the buffer, and so does its payload.
///
/// Header bytes that the slice lacks read as 0, and the payload is cut to the bytes that are there.
class VYR_API Atsc3Packet {
public:
    static constexpr uint8_t TYPE_IPV4 = 0;
    static constexpr uint8_t TYPE_SIGNALLING = 4;

    /// The base header and the first byte of the additional header, whose meaning depends on the two mode bits.
    struct Atsc3Data_t {
        uint8_t packetType = 0;
        bool payloadConfiguration = false;
        /// header_mode for a single packet, otherwise segmentation_concatenation.
        bool mode = false;
        uint16_t length = 0;
        uint8_t additional = 0;

        bool HasAdditionalHeader() const { return payloadConfiguration || mode; }
        bool IsConcatenation() const { return payloadConfiguration && mode; }
    };

    explicit Atsc3Packet(ByteSlice const& data);

    unsigned char const* GetDataPointer() const { return m_Data.data(); }
    uint8_t GetPayloadType() const { return m_Header.packetType; }
    /// As the header states it.
    size_t GetPayloadSize() const;
    unsigned char const* GetPayloadStartPointer() const { return m_Payload.data(); }
    ByteSlice const& GetPayload() const { return m_Payload; }

    /// The size of the signalling header, sub-stream id and header extension, which follow the additional header at
    /// `position` in this packet. 0, with a log line, for packet types other than the two above.
    size_t GetOtherHeaderLength(Atsc3Data_t const* header, unsigned char const* position) const;
    /// True when the payload is a link mapping table.
    bool LmtExists() const;

private:
    size_t GetAdditionalHeaderEnd() const;
    uint8_t GetByte(size_t offset) const { return offset < m_Data.size() ? m_Data[offset] : 0; }

    ByteSlice m_Data;
    Atsc3Data_t m_Header;
    ByteSlice m_Payload;
};

} // namespace Vyr

#pragma once

#include <vyr/net/packet/PacketView.h>

namespace Vyr {

/// A UDP datagram, RFC 768.
class VYR_API UdpDatagram : public PacketView {
public:
    static constexpr size_t HEADER_SIZE = 8;

    using PacketView::PacketView;

    unsigned char* GetUdpDatagramPointer() const { return At(0); }

    uint16_t GetSrcPort() const { return LoadBe16(At(0)); }
    void SetSrcPort(uint16_t port) { StoreBe16(At(0), port); }
    uint16_t GetDstPort() const { return LoadBe16(At(2)); }
    void SetDstPort(uint16_t port) { StoreBe16(At(2), port); }
    /// Of header and payload.
    uint16_t GetLength() const { return Be16OrZero(4); }
    void SetLength(uint16_t length) { StoreBe16(At(4), length); }
    uint16_t GetChecksum() const { return LoadBe16(At(6)); }
    void SetChecksum(uint16_t checksum) { StoreBe16(At(6), checksum); }

    size_t GetHeaderSize() const { return HEADER_SIZE; }
    /// By the length field, cut to the bytes that are there.
    size_t GetPayloadSize() const { return CountPresent(HEADER_SIZE, GetLength()); }
    ByteSlice GetPayload() const { return m_Data.Sub(HEADER_SIZE, GetPayloadSize()); }
};

} // namespace Vyr

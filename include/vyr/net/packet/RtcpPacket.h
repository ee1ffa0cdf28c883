#pragma once

#include <vyr/net/packet/PacketView.h>

namespace Vyr {

/// The common header of an RTCP packet, RFC 3550 section 6.4. The getters give 0 or null when it is cut short.
class VYR_API RtcpPacket : public PacketView {
public:
    static constexpr size_t HEADER_SIZE = 4;
    static constexpr uint8_t TYPE_SENDER_REPORT = 200;

    using PacketView::PacketView;
    RtcpPacket() = default;
    RtcpPacket(RtcpPacket const&) = default;
    RtcpPacket& operator=(RtcpPacket const&) = default;
    virtual ~RtcpPacket();

    unsigned char* GetRtcpPacketPointer() const { return HasHeader() ? At(0) : nullptr; }

    /// Version 2 without padding; the count stays.
    void InitRtcpHeader(uint8_t packetType);

    uint8_t GetPacketType() const { return HasHeader() ? m_Data[1] : 0; }
    void SetPacketType(uint8_t type) { m_Data[1] = type; }
    /// In 32-bit words, which is one more than the field holds.
    uint32_t GetLength() const { return HasHeader() ? LoadBe16(At(2)) + 1 : 0; }
    void SetLength(uint16_t wordsMinusOne) { StoreBe16(At(2), wordsMinusOne); }

private:
    bool HasHeader() const { return m_Data.size() >= HEADER_SIZE; }
};

/// A sender report, RFC 3550 section 6.4.1.
class VYR_API RtcpSrPacket : public RtcpPacket {
public:
    static constexpr size_t SENDER_REPORT_SIZE = 28;

    unsigned char* GetSrPointer() const { return At(HEADER_SIZE); }

    void SetSrSsrc(uint32_t ssrc) { StoreBe32(At(4), ssrc); }
    void SetSrNtpTimeMsw(uint32_t word) { StoreBe32(At(8), word); }
    void SetSrNtpTimeLsw(uint32_t word) { StoreBe32(At(12), word); }
    void SetRtpTime(uint32_t timestamp) { StoreBe32(At(16), timestamp); }
};

} // namespace Vyr

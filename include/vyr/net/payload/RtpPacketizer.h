#pragma once

#include <qen/Delegate.h>
#include <vyr/es/core/AccessUnit.h>
#include <vyr/es/core/AudioCodecInfo.h>
#include <vyr/net/packet/RtpPacket.h>

#include <array>
#include <deque>
#include <optional>

namespace Vyr {

/// Base of the sending side of the payload formats: numbers the packets, cuts units to size and sends side data.
///
/// Not thread-safe. Subscribers run on the packetizing thread and may keep the packet. A packet's timestamp is the
/// 90 kHz base of its unit's PTS. A unit that the format or the maximum size cannot carry is dropped with a log line.
class VYR_API RtpPacketizer : public Qen::CPublisher<void(RtpPacket const&)> {
public:
    static constexpr size_t RTP_HEADER_SIZE = RtpPacket::FIXED_HEADER_SIZE;
    static constexpr size_t UDP_HEADER_SIZE = 8;
    static constexpr size_t IP_HEADER_SIZE = 20;
    static constexpr size_t MTU_SIZE = 1500;
    static constexpr size_t EXT_CTRL_BYTES = RtpPacket::EXTENSION_HEADER_SIZE;
    static constexpr uint32_t SSRC = 0x4F1E92A0;
    /// Beyond this, the side data that has waited longest for its frame is dropped.
    static constexpr size_t MAX_WAITING_FRAMES = 1024;

    virtual ~RtpPacketizer();

    virtual void PutData(ByteSlice const& data, Pcr const& pts) = 0;
    virtual void ProcessAu(AccessUnit const&) {}
    virtual void PutAudioInfo(AudioCodecInfo_t const&) {}

    virtual void SetPayloadType(uint8_t type) { m_PayloadType = type; }
    virtual uint8_t GetPayloadType() { return m_PayloadType; }
    /// The most bytes behind the fixed header, a header extension included.
    void SetRtpPacketMaxSize(size_t size) { m_RtpPacketMaxSize = size; }

    /// Attaches a copy of opaque side data to the frame with that PTS, which is yet to be packetized. Data that would
    /// take more than 256 packets is refused with a log line.
    void SetExtraFrameInfo(Pcr const& pts, ByteSlice const& data);

protected:
    /// The final piece of a frame's side data, waiting for a packet to ride in.
    struct Extension_t {
        uint16_t id = 0;
        size_t size = 0; ///< With the extension header; 0 when there is none.
    };

    /// What a format puts before the data in each packet of a unit.
    struct PayloadHeader_t {
        std::array<unsigned char, 4> bytes{};
        size_t size = 0;
        uint8_t startFlag = 0; ///< Set in the header's last byte in the unit's first packet,
        uint8_t endFlag = 0;   ///< and this in its last.
    };

    explicit RtpPacketizer(uint8_t payloadType = 0) : m_PayloadType(payloadType) {}

    size_t GetRtpPacketMaxSize() const { return m_RtpPacketMaxSize; }

    /// Begins a frame by sending its side data. When the final piece leaves room for a payload header of `headerBytes`
    /// and some data it is kept for the frame's first packet: the result is then the room it takes, and `extensionId`
    /// is set. Otherwise the result is 0.
    size_t ProcessExtension(Pcr const& pts, uint16_t& extensionId, uint8_t payloadType, size_t headerBytes);
    /// Makes `packet` the next in sequence. `withExtension` adds the frame's next piece of side data, if it has one,
    /// for which the packet must have room.
    void InitRtpHeader(RtpPacket& packet, Pcr const& pts, uint8_t payloadType, uint16_t extensionId, bool withExtension,
                       bool marker);

    /// ProcessExtension for a format that goes on with SendUnit.
    Extension_t BeginFrame(Pcr const& pts, size_t headerBytes);
    /// Sends the data in as few packets as will hold it, the first with the extension, the last with `marker`.
    void SendUnit(PayloadHeader_t const& header, ByteView data, Pcr const& pts, Extension_t extension, bool marker);
    /// The next packet in sequence, with its payload still to be written.
    RtpPacket MakePacket(size_t payloadSize, Pcr const& pts, Extension_t const& extension, bool marker);

private:
    struct FrameInfo_t {
        Pcr pts;
        std::deque<ByteSlice> pieces; ///< Never empty.
    };

    FrameInfo_t* FindFrameInfo(Pcr const& pts);
    std::optional<ByteSlice> TakePiece(Pcr const& pts);

    size_t m_RtpPacketMaxSize = MTU_SIZE - IP_HEADER_SIZE - UDP_HEADER_SIZE - RTP_HEADER_SIZE;
    uint8_t m_PayloadType;
    uint16_t m_SequenceNumber = 0;
    std::deque<FrameInfo_t> m_FrameInfoQueues;
};

} // namespace Vyr

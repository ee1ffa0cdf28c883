#pragma once

#include <vyr/tsio/output/TsDatagramGatherer.h>
#include <vyr/tsio/output/TsOutput.h>

namespace Vyr {

/// Sends a transport stream from a UDP socket, plain or in RTP, each datagram at its exact time for the bitrate.
///
/// Not thread-safe. Feed each output from a thread of its own: the datagrams leave on "PreciseSched", which runs one
/// thread's events in the order posted, so that two outputs on one thread would hold each other up.
///
/// SendPacket waits while 99 datagrams are pending. A source that falls more than 10 ms behind starts a new schedule,
/// and a datagram that the scheduler reaches more than 10 ms late is dropped.
class VYR_API TsOutputIpSocket : public TsOutputIp {
public:
    TsOutputIpSocket();
    /// Waits until the pending datagrams have left. An unfinished one is dropped.
    ~TsOutputIpSocket() override;

    /// Likewise, and then opens a new socket; schedule and sequence numbers carry on. Failure is logged.
    void ConfigureIp(IpConfig_t const& config) override;
    /// 1 to 7; nothing is sent until it is set. A change drops an unfinished datagram.
    void SetTpPerPacket(size_t count) override { m_Gatherer.SetPacketCount(count); }
    /// Of the transport stream alone, from the next datagram on. With 0, as at first, datagrams are not paced.
    void SetBitrate(uint64_t bitrate) override { m_Bitrate = bitrate; }
    /// Has no effect.
    void Pause(bool) override {}

    /// Copies the packet. It is dropped while there is no socket.
    void SendPacket(TsPacket const& packet) override { m_Gatherer.Add(packet); }

private:
    class Socket;

    size_t GetHeaderSize() const;
    ByteSlice GetOutputBuffer(size_t payloadSize);
    void ScheduleBuffer(ByteSlice const& payload);
    uint64_t TakeSendTime(uint64_t now, size_t payloadSize);

    IpConfig_t m_Config;
    uint16_t m_SequenceNumber = 0;

    uint64_t m_Bitrate = 0;
    uint64_t m_PacingBitrate = 0; ///< The one that has held since the start.
    uint64_t m_PacingStart = 0;
    uint64_t m_PacedBytes = 0;

    std::unique_ptr<Socket> m_Socket;
    // These hold a buffer of the socket's, and so must go first.
    ByteSlice m_Buffer;
    TsDatagramGatherer m_Gatherer;
};

} // namespace Vyr

/*
 * Sends gathered TS packets as UDP datagrams, plain or with an RTP header, at an even pace. The
 * gatherer asks GetOutputBuffer for room and passes the filled payload to ScheduleBuffer, which
 * writes the header, works out the send time and queues the datagram. The scheduler later calls
 * back into Socket, which takes a datagram from the queue and sends it. ConfigureIp replaces the
 * socket and drops what is only partly gathered.
 */
#include <vyr/tsio/output/TsOutputIpSocket.h>

#include "net/socket/Nic.h"
#include "net/socket/SocketAddress.h"
#include <qen/FileDescriptor.h>
#include <qen/Log.h>
#include <vyr/foundation/sched/BufferPool.h>
#include <vyr/foundation/sched/PreciseScheduler.h>
#include <vyr/foundation/sched/SpscBoundedQueue.h>
#include <vyr/net/packet/RtpPacket.h>
#include <vyr/tsproc/timing/PacketTiming.h>

namespace Vyr {
namespace {

constexpr size_t BUFFER_COUNT = 100;
constexpr size_t BUFFER_SIZE = RtpPacket::FIXED_HEADER_SIZE + TsDatagramGatherer::MAX_PAYLOAD_SIZE;
// Used twice: a datagram that the scheduler handles later than this is dropped, and a source that
// falls further behind than this restarts the pacing.
constexpr uint64_t MAX_LATENESS_US = 10'000;

Qen::CFileDescriptor CreateSocket(TsOutputIp::IpConfig_t const& config)
{
    Qen::CFileDescriptor result(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!result.IsValid()) {
        Qen::MyPrintf("Socket creation failed");
        return {};
    }
    BindToNic(result.Get(), config.m_Nic);

    SocketAddress const source(config.m_SrcIpV4, config.m_SrcPort);
    if (bind(result.Get(), &source.any, source.GetSize()) != 0) {
        Qen::MyPrintf("Failed to bind socket to address");
        return {};
    }
    return result;
}

} // namespace

/// An open socket with its buffers: all that the scheduler's thread touches. Its end waits for every buffer.
class TsOutputIpSocket::Socket {
public:
    Socket(Qen::CFileDescriptor descriptor, SocketAddress const& destination)
        : m_Descriptor(std::move(descriptor)), m_Destination(destination)
    {}

    ByteSlice GetBuffer() { return m_Pool.GetBuffer(); }

    void Schedule(ByteSlice datagram, uint64_t time)
    {
        // Pushed before its event is scheduled, since the event may run on the scheduler's thread
        // at once and pops one entry.
        m_Pending.TryPush(std::move(datagram)); // it has room for the whole pool
        PreciseScheduler::GetInstance().ScheduleEvent([this](uint64_t lateness) { SendDatagram(lateness); }, time);
    }

private:
    void SendDatagram(uint64_t lateness)
    {
        // Popped even when too late to send: each event must take one datagram, or later events
        // would send old ones.
        std::optional<ByteSlice> const datagram = m_Pending.TryPop();
        if (datagram && lateness <= MAX_LATENESS_US)
            sendto(m_Descriptor.Get(), datagram->data(), datagram->size(), 0, &m_Destination.any,
                   m_Destination.GetSize());
    }

    Qen::CFileDescriptor m_Descriptor;
    SocketAddress m_Destination;
    SpscBoundedQueue<ByteSlice> m_Pending{BUFFER_COUNT};
    // Declared last and so destroyed first: its wait for the buffers runs while the queue and the
    // descriptor still serve the scheduled events.
    BufferPool m_Pool{BUFFER_COUNT, BUFFER_SIZE};
};

TsOutputIpSocket::TsOutputIpSocket()
    : m_Gatherer("TsOutputIpSocket::ScheduleBuffer", {this, &TsOutputIpSocket::GetOutputBuffer},
                 {this, &TsOutputIpSocket::ScheduleBuffer})
{
    PreciseScheduler::GetInstance();
}

TsOutputIpSocket::~TsOutputIpSocket() = default;

void TsOutputIpSocket::ConfigureIp(IpConfig_t const& config)
{
    m_Gatherer.Discard();
    // The buffer goes back before the socket ends, because that end waits for every buffer and
    // would wait for this one forever.
    m_Buffer.Reset();
    m_Socket.reset();
    m_Config = config;
    if (Qen::CFileDescriptor descriptor = CreateSocket(config); descriptor.IsValid())
        m_Socket = std::make_unique<Socket>(std::move(descriptor), SocketAddress(config.m_DstIpV4, config.m_DstPort));
}

size_t TsOutputIpSocket::GetHeaderSize() const
{
    return m_Config.m_EncapMode == ENCAP_MODE_RTP ? RtpPacket::FIXED_HEADER_SIZE : 0;
}

ByteSlice TsOutputIpSocket::GetOutputBuffer(size_t payloadSize)
{
    if (m_Socket && m_Buffer.empty())
        m_Buffer = m_Socket->GetBuffer();
    // The payload starts behind room for the RTP header, which ScheduleBuffer can then write
    // without moving data.
    return m_Buffer.Sub(GetHeaderSize(), payloadSize);
}

void TsOutputIpSocket::ScheduleBuffer(ByteSlice const& payload)
{
    uint64_t const now = Qen::Time::GetTicks1M();
    uint64_t const sendTime = TakeSendTime(now, payload.size());
    // The RTP timestamp follows the paced time, even when that lies in the past and the datagram
    // goes out now.
    if (m_Config.m_EncapMode == ENCAP_MODE_RTP)
        FillRtpHeader(m_Buffer.data(), m_SequenceNumber++, MicrosecondsToRtpTimestamp(sendTime), m_Config.m_Ssrc);
    m_Buffer.Shrink(GetHeaderSize() + payload.size());

    // Never in the past, so that what the source is behind does not count towards the scheduler's lateness.
    m_Socket->Schedule(std::move(m_Buffer), std::max(sendTime, now));
    m_Buffer = m_Socket->GetBuffer();
}

// Counts from a start point rather than from the last datagram, so that rounding errors do not add
// up. At 10,528,000 bit/s, datagrams of 1316 bytes are due 0, 1000 and 2000 us after the start. A
// new bitrate takes over at the send time of the current datagram.
uint64_t TsOutputIpSocket::TakeSendTime(uint64_t now, size_t payloadSize)
{
    uint64_t const due = m_PacingStart + BytesToMicroseconds(m_PacedBytes, m_PacingBitrate);
    bool const restarts = m_PacingBitrate == 0 || now > due + MAX_LATENESS_US;
    uint64_t const sendTime = restarts ? std::max(now, due) : due;
    if (restarts || m_Bitrate != m_PacingBitrate) {
        m_PacingBitrate = m_Bitrate;
        m_PacingStart = sendTime;
        m_PacedBytes = 0;
    }
    m_PacedBytes += payloadSize;
    return sendTime;
}

} // namespace Vyr

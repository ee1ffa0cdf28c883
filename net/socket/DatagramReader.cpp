/*
 * Receives up to a batch of datagrams with one recvmmsg and dates each by its kernel stamp,
 * converted to 27 MHz ticks. The constructor links every message header to the datagram and slot
 * of the same index, so the object must stay where it was built. Read first gives new buffers to
 * the entries that the previous call used, since their slices may have been moved away.
 */
#include "net/socket/DatagramReader.h"

#include "net/socket/DatagramBuffers.h"
#include <qen/Time.h>

#include <cerrno>

namespace Vyr {
namespace {

/// How long before `now` the kernel stamped the message, in 27 MHz ticks. The stamps are on the real-time clock, which
/// can step: an age that makes no sense counts as none.
uint64_t GetAge(msghdr const& message, timespec const& now)
{
    constexpr int64_t SECOND = 1'000'000'000;
    cmsghdr const* const control = CMSG_FIRSTHDR(&message);
    if (!control || control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_TIMESTAMPNS)
        return 0;
    timespec stamp;
    std::memcpy(&stamp, CMSG_DATA(control), sizeof stamp);
    int64_t const age = (now.tv_sec - stamp.tv_sec) * SECOND + now.tv_nsec - stamp.tv_nsec;
    // An age of 2 ms is 2,000,000 ns, which gives 54,000 ticks.
    return age > 0 && age < SECOND ? static_cast<uint64_t>(age) * 27 / 1000 : 0;
}

} // namespace

DatagramReader::DatagramReader()
{
    for (size_t i = 0; i < BATCH_SIZE; ++i) {
        msghdr& message = m_Messages[i].msg_hdr;
        message.msg_name = &m_Datagrams[i].sender;
        message.msg_iov = &m_Slots[i].buffer;
        message.msg_iovlen = 1;
        message.msg_control = m_Slots[i].control.data();
    }
}

void DatagramReader::EnableArrivalStamps(int socket)
{
    int const on = 1;
    setsockopt(socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

void DatagramReader::Arm(size_t index)
{
    ByteSlice& data = m_Datagrams[index].data;
    data = TakeDatagramBuffer();
    m_Slots[index].buffer = {data.data(), data.size()};
    // The kernel overwrites both lengths with what it filled in, so they are set anew before each
    // use.
    m_Messages[index].msg_hdr.msg_namelen = sizeof(SocketAddress);
    m_Messages[index].msg_hdr.msg_controllen = m_Slots[index].control.size();
}

std::span<ReceivedDatagram_t> DatagramReader::Read(int socket)
{
    // All entries are armed on the first call, as m_Used starts at the batch size.
    while (m_Used > 0)
        Arm(--m_Used);

    int const count = recvmmsg(socket, m_Messages.data(), BATCH_SIZE, MSG_DONTWAIT, nullptr);
    if (count < 0) {
        // Nothing to read gives an empty result; a real error gives one datagram without data,
        // which stands for the failure.
        if (errno != EAGAIN && errno != EINTR)
            m_Datagrams[m_Used++] = {};
        return {m_Datagrams.data(), m_Used};
    }

    // Both clocks are read together, so that an age on the real-time clock can be taken off the
    // tick count.
    uint64_t const ticks = Qen::Time::GetTicks27M();
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    m_Used = static_cast<size_t>(count);
    for (size_t i = 0; i < m_Used; ++i) {
        m_Datagrams[i].data.Shrink(m_Messages[i].msg_len);
        // The cap prevents a wrap below zero: with 100 ticks and an age of 54,000 the arrival is
        // 1.
        m_Datagrams[i].arrival = ticks - std::min(GetAge(m_Messages[i].msg_hdr, now), ticks - 1);
    }
    return {m_Datagrams.data(), m_Used};
}

} // namespace Vyr

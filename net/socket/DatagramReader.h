#pragma once

#include "net/socket/SocketAddress.h"
#include <vyr/foundation/bits/Bytes.h>

#include <array>
#include <ctime>
#include <sys/socket.h>

namespace Vyr {

struct ReceivedDatagram_t {
    ByteSlice data;       ///< Empty when the receive failed.
    uint64_t arrival = 0; ///< 27 MHz ticks
    SocketAddress sender;
};

/// Reads many datagrams with one system call. Not thread-safe.
class DatagramReader : Qen::CUncopyable {
public:
    /// Bounds how long one busy socket keeps the others waiting.
    static constexpr size_t BATCH_SIZE = 32;

    DatagramReader();

    /// Has the kernel note when each datagram arrives, so that those of one batch keep their own times.
    static void EnableArrivalStamps(int socket);

    /// Does not wait. The result lasts until the next call; its slices may be moved away.
    std::span<ReceivedDatagram_t> Read(int socket);

private:
    struct Slot_t {
        iovec buffer;
        alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(timespec))> control;
    };

    void Arm(size_t index);

    std::array<ReceivedDatagram_t, BATCH_SIZE> m_Datagrams;
    std::array<Slot_t, BATCH_SIZE> m_Slots{};
    std::array<mmsghdr, BATCH_SIZE> m_Messages{};
    size_t m_Used = BATCH_SIZE; ///< So many slots need a new buffer.
};

} // namespace Vyr

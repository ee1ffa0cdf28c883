#pragma once

#include "support/Bytes.h"
#include "support/Range.h"
#include "support/Wait.h"

#include <qen/Functor.h>
#include <vyr/ts/packet/TsPacket.h>

#include <mutex>

namespace Vyr::Test {

/// Packets on PID 256 that tell their number in their last four bytes.
inline Bytes NumberedStream(size_t count, uint32_t first = 0)
{
    Bytes stream = RandomBytes(count * TsPacket::SIZE, first + 1);
    for (size_t i = 0; i < count; ++i) {
        unsigned char* const packet = &stream[i * TsPacket::SIZE];
        StoreBe32(packet, 0x47010010 | (first + i) % 16);
        StoreBe32(packet + TsPacket::SIZE - 4, first + i);
    }
    return stream;
}

/// A subscriber that copies the packets into one stream. Thread-safe. Declare it before the source that calls it.
class PacketSink {
public:
    operator Qen::CFunctor<void(TsPacket const&)>() { return {this, &PacketSink::Put}; }

    void Put(TsPacket const& packet)
    {
        std::lock_guard const lock(m_Mutex);
        Append(m_Stream, {packet.GetTsPacketPointer(), TsPacket::SIZE});
    }

    size_t Count() const
    {
        std::lock_guard const lock(m_Mutex);
        return m_Stream.size() / TsPacket::SIZE;
    }

    [[nodiscard]] bool WaitForCount(size_t count) const
    {
        return WaitFor([&] { return Count() >= count; });
    }

    /// Returns what came so far, and starts afresh.
    Bytes Take()
    {
        std::lock_guard const lock(m_Mutex);
        return std::exchange(m_Stream, {});
    }

    /// The same for the numbers of a NumberedStream.
    std::vector<uint32_t> TakeNumbers()
    {
        Bytes const stream = Take();
        std::vector<uint32_t> numbers;
        for (size_t end = TsPacket::SIZE; end <= stream.size(); end += TsPacket::SIZE)
            numbers.push_back(LoadBe32(&stream[end - 4]));
        return numbers;
    }

private:
    mutable std::mutex m_Mutex;
    Bytes m_Stream;
};

} // namespace Vyr::Test

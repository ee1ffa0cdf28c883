/*
 * Queues the bytes of each packet with their time through ThreadProxy, and wraps them in a
 * TsPacket again when Deliver calls the listeners.
 */
#include <vyr/tsproc/tools/TsProxy.h>

namespace Vyr {

TsProxy::TsProxy(size_t depth) : ThreadProxy(depth, {"VYR-TsProxy", "TsProxy Overflow\n", TsPacket::SIZE, &Deliver}) {}

void TsProxy::PutTsPacket(TsPacket const& packet, uint64_t time)
{
    Enqueue({packet.GetTsPacketPointer(), TsPacket::SIZE}, time);
}

void TsProxy::Deliver(Listeners const& listeners, ByteSlice bytes, uint64_t time)
{
    listeners(TsPacket(std::move(bytes)), time);
}

} // namespace Vyr

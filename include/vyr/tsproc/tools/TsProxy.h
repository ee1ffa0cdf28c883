#pragma once

#include <vyr/ts/packet/TsPacket.h>
#include <vyr/tsproc/tools/ThreadProxy.h>

namespace Vyr {

/// Hands packets to its thread "VYR-TsProxy", so that a slow subscriber does not hold up the producer.
class VYR_API TsProxy : public ThreadProxy<TsPacket const&, uint64_t> {
public:
    /// `depth` is the number of packets that may wait.
    explicit TsProxy(size_t depth);

    /// Callable from any thread. The time is passed on as it is.
    void PutTsPacket(TsPacket const& packet, uint64_t time);

private:
    static void Deliver(Listeners const& listeners, ByteSlice bytes, uint64_t time);
};

} // namespace Vyr

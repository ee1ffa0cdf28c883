#pragma once

#include <vyr/net/packet/EthFrame.h>
#include <vyr/tsproc/tools/ThreadProxy.h>

namespace Vyr {

/// Hands frames to its thread "VYR-NetProxy", so that a slow subscriber does not hold up the producer.
class VYR_API NetProxy : public ThreadProxy<EthFrame const&> {
public:
    /// `depth` is the number of frames that may wait.
    explicit NetProxy(size_t depth);

    /// Callable from any thread. A frame longer than MAX_ETH_FRAME_SIZE counts as an overflow.
    void PutFrame(EthFrame const& frame);

private:
    static void Deliver(Listeners const& listeners, ByteSlice bytes, uint64_t timestamp);
};

} // namespace Vyr

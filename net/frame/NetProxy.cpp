#include <vyr/net/frame/NetProxy.h>

#include <vyr/net/frame/NetInput.h>

namespace Vyr {

NetProxy::NetProxy(size_t depth)
    : ThreadProxy(depth, {"VYR-NetProxy", "NetProxy Overflow\n", MAX_ETH_FRAME_SIZE, &NetProxy::Deliver})
{}

void NetProxy::PutFrame(EthFrame const& frame)
{
    Enqueue(frame.GetData(), frame.GetTimestamp());
}

void NetProxy::Deliver(Listeners const& listeners, ByteSlice bytes, uint64_t timestamp)
{
    listeners(EthFrame(std::move(bytes), timestamp));
}

} // namespace Vyr

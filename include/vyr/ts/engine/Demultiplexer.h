#pragma once

#include <vyr/Export.h>
#include <vyr/ts/packet/TsPacket.h>

#include <qen/Delegate.h>
#include <qen/Mutex.h>

#include <atomic>
#include <span>
#include <vector>

namespace Vyr {

/// Routes transport packets by PID, and looks at nothing else in them.
///
/// Thread-safe. Listeners run inside PutTsPacket, oldest first, on the caller's own packet and with the lock "DP"
/// held, so that none is running on another thread once its Unsubscribe has returned.
class VYR_API Demultiplexer : Qen::CUncopyable {
public:
    using Listener = Qen::CFunctor<void(TsPacket const&)>;

    Demultiplexer();
    ~Demultiplexer();

    /// A PID above 0x1FFF never matches.
    void Subscribe(uint16_t pid, Listener const& listener);
    void Unsubscribe(uint16_t pid, Listener const& listener);

    void PutTsPacket(TsPacket const& packet);
    /// Delivers each packet in turn as PutTsPacket does, holding the lock once for them all rather than once each.
    /// A Subscribe or Unsubscribe from another thread waits for the whole run.
    void PutTsPackets(std::span<TsPacket const> packets);
    /// Returns when the packet that another thread is delivering has reached all its listeners.
    void AwaitDelivery();

private:
    using Listeners = Qen::CDelegate<void(TsPacket const&)>;

    Qen::CMutex m_Mutex{"DP"};
    /// By PID. A list stays once it is made, so that a packet nobody wants is dropped without the lock.
    std::vector<std::atomic<Listeners*>> m_Routes;
    std::vector<std::unique_ptr<Listeners>> m_Lists;
    uint64_t m_Edits = 0; ///< Subscriptions and unsubscriptions so far, under the lock.
};

} // namespace Vyr

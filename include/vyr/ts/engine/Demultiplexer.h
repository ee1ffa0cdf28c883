#pragma once

#include <vyr/Export.h>
#include <vyr/ts/packet/TsPacket.h>

#include <qen/Delegate.h>
#include <qen/Mutex.h>

#include <atomic>
#include <vector>

namespace Vyr {

/// Routes transport packets by PID, and looks at nothing else in them.
///
/// Thread-safe. Listeners run inside PutTsPacket, oldest first, on the caller's own packet and with the lock "DP"
/// held, so that none is running on another thread once its Unsubscribe has returned.
///
/// The thread that last delivered with the lock taken delivers its next packets without taking it, as long as nobody
/// else wants it: it only marks the delivery, and a thread that takes the lock waits until the mark is gone. A packet
/// then costs no atomic read-modify-write. Where the system refuses membarrier(2), which makes this safe, every
/// delivery takes the lock. Listeners do not call back into their demultiplexer: one that subscribed or unsubscribed
/// while another thread did could wait for that thread, which waits for its delivery to end.
class VYR_API Demultiplexer : Qen::CUncopyable {
public:
    using Listener = Qen::CFunctor<void(TsPacket const&)>;

    Demultiplexer();
    ~Demultiplexer();

    /// A PID above 0x1FFF never matches.
    void Subscribe(uint16_t pid, Listener const& listener);
    void Unsubscribe(uint16_t pid, Listener const& listener);

    void PutTsPacket(TsPacket const& packet);
    /// Returns when the packet that another thread is delivering has reached all its listeners.
    void AwaitDelivery();

    /// What one thread is delivering without the lock.
    struct Mark;

private:
    using Listeners = Qen::CDelegate<void(TsPacket const&)>;
    class Exclusion;

    bool DeliverWithoutLock(Listeners const& listeners, TsPacket const& packet);

    Qen::CMutex m_Mutex{"DP"};
    /// The mark of the thread that may deliver without the lock, if any.
    std::atomic<Mark*> m_Owner{nullptr};
    /// How often the thread that holds the lock has taken it; the owner delivers without it only at 0.
    std::atomic<unsigned> m_Exclusions{0};
    /// By PID. A list stays once it is made, so that a packet nobody wants is dropped without the lock.
    std::vector<std::atomic<Listeners*>> m_Routes;
    std::vector<std::unique_ptr<Listeners>> m_Lists;
};

} // namespace Vyr

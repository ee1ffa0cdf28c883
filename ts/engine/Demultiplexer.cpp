#include <vyr/ts/engine/Demultiplexer.h>

namespace Vyr {

Demultiplexer::Demultiplexer() : m_Routes(TsPacket::PID_COUNT) {}

Demultiplexer::~Demultiplexer() = default;

void Demultiplexer::Subscribe(uint16_t pid, Listener const& listener)
{
    if (pid >= m_Routes.size())
        return;
    std::lock_guard const lock(m_Mutex);
    ++m_Edits;
    if (!m_Routes[pid])
        m_Routes[pid] = m_Lists.emplace_back(std::make_unique<Listeners>()).get();
    m_Routes[pid].load()->Subscribe(listener);
}

void Demultiplexer::Unsubscribe(uint16_t pid, Listener const& listener)
{
    std::lock_guard const lock(m_Mutex);
    ++m_Edits;
    if (pid < m_Routes.size() && m_Routes[pid])
        m_Routes[pid].load()->Unsubscribe(listener);
}

void Demultiplexer::PutTsPacket(TsPacket const& packet)
{
    Listeners const* const listeners = m_Routes[packet.GetPid()];
    if (!listeners || listeners->IsEmpty())
        return;
    std::lock_guard const lock(m_Mutex);
    (*listeners)(packet);
}

void Demultiplexer::PutTsPackets(std::span<TsPacket const> packets)
{
    std::lock_guard const lock(m_Mutex);
    for (auto packet = packets.begin(); packet != packets.end();) {
        uint16_t const pid = packet->GetPid();
        Listeners const* const listeners = m_Routes[pid];
        if (!listeners) {
            ++packet;
            continue;
        }
        Listener const sole = listeners->GetSole();
        if (!sole) {
            (*listeners)(*packet++);
            continue;
        }
        // The packets of this PID that follow go to the same listener, until a listener changes a list.
        uint64_t const edits = m_Edits;
        packet = sole.CallWhile(packet, packets.end(),
                                [&](TsPacket const& next) { return next.GetPid() == pid && m_Edits == edits; });
    }
}

void Demultiplexer::AwaitDelivery()
{
    std::lock_guard const lock(m_Mutex);
}

} // namespace Vyr

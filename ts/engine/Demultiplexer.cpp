#include <vyr/ts/engine/Demultiplexer.h>

namespace Vyr {

Demultiplexer::Demultiplexer() : m_Routes(TsPacket::PID_COUNT) {}

Demultiplexer::~Demultiplexer() = default;

void Demultiplexer::Subscribe(uint16_t pid, Listener const& listener)
{
    if (pid >= m_Routes.size())
        return;
    std::lock_guard const lock(m_Mutex);
    if (!m_Routes[pid])
        m_Routes[pid] = m_Lists.emplace_back(std::make_unique<Listeners>()).get();
    m_Routes[pid].load()->Subscribe(listener);
}

void Demultiplexer::Unsubscribe(uint16_t pid, Listener const& listener)
{
    std::lock_guard const lock(m_Mutex);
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
    for (TsPacket const& packet : packets)
        if (Listeners const* const listeners = m_Routes[packet.GetPid()])
            (*listeners)(packet);
}

void Demultiplexer::AwaitDelivery()
{
    std::lock_guard const lock(m_Mutex);
}

} // namespace Vyr

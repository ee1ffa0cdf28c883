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
    // A packet of the last PID that had listeners reuses its route and its only listener, unless a listener has
    // changed a list since.
    uint16_t routePid = TsPacket::PID_COUNT;
    uint64_t routeEdits = 0;
    Listeners const* listeners = nullptr;
    Listener sole;
    for (TsPacket const& packet : packets) {
        uint16_t const pid = packet.GetPid();
        if (pid != routePid || routeEdits != m_Edits) {
            Listeners const* const route = m_Routes[pid];
            if (!route)
                continue;
            routePid = pid;
            routeEdits = m_Edits;
            listeners = route;
            sole = route->GetSole();
        }
        if (sole)
            sole(packet);
        else if (listeners)
            (*listeners)(packet);
    }
}

void Demultiplexer::AwaitDelivery()
{
    std::lock_guard const lock(m_Mutex);
}

} // namespace Vyr

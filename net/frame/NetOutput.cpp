#include <vyr/net/frame/NetOutput.h>

#include <vyr/foundation/sched/PreciseScheduler.h>

namespace Vyr {

NetOutput::~NetOutput() = default;

void NetOutputIf::SubscribeConfigState(ConfigStateListener const& listener)
{
    m_ConfigStateListeners.Subscribe(listener);
    if (listener)
        listener(m_ConfigState);
}

void NetOutputIf::UnsubscribeConfigState(ConfigStateListener const& listener)
{
    m_ConfigStateListeners.Unsubscribe(listener);
}

void NetOutputIf::SetConfigState(ConfigState_e state)
{
    m_ConfigState = state;
    m_ConfigStateListeners(state);
}

void NetOutputIf::SetTransmitThreadCount(unsigned int count)
{
    PreciseScheduler::SetThreadCount(count);
}

void NetOutputIf::SetTransmitCore(unsigned int firstCpu, unsigned int step)
{
    PreciseScheduler::SetCpuAffinity(firstCpu, step);
}

} // namespace Vyr

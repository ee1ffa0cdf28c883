/*
 * Estimates a stream's clock from the local one. Each sample adds the distance between stream and
 * local time to a history, whose average GetCurrentTime adds to the local clock, less the delay.
 * How far the distances scatter decides the confidence.
 */
#include <vyr/foundation/time/RealTimeStc.h>

#include <qen/Time.h>

namespace Vyr {
namespace {

// In 27 MHz ticks: 2,700,000 are 100 ms, and the fine limit of 27,000 is 1 ms.
constexpr uint64_t MAX_USABLE_SPREAD = Pcr::CLOCK_FREQUENCY / 10;
constexpr uint64_t FINE_SPREAD_LIMIT = Pcr::CLOCK_FREQUENCY / 1000;

RealTimeStc::Confidence_e Judge(HistoryCalculator const& offsets)
{
    using enum RealTimeStc::Confidence_e;
    if (offsets.GetVariance() > MAX_USABLE_SPREAD)
        return None;
    // A few samples may agree by chance, so a history that is not yet full gives Coarse at best.
    return offsets.IsHistoryFull() && offsets.GetVariance() < FINE_SPREAD_LIMIT ? Fine : Coarse;
}

} // namespace

RealTimeStc::RealTimeStc(size_t historySize) : m_History(historySize, false) {}

void RealTimeStc::AddSample(Pcr const& streamTime)
{
    UpdateClock(streamTime, Pcr(Qen::Time::GetTicks27M()));
}

void RealTimeStc::UpdateClock(Pcr const& streamTime, Pcr const& localTime)
{
    if (!streamTime.IsValid() || !localTime.IsValid())
        return;

    std::lock_guard const lock(m_Mutex);
    // When either clock steps back, the older distances no longer describe the present one and
    // would spoil the average.
    if (localTime.GetValue() < m_LastLocalTime.GetValue() || streamTime.GetValue() < m_LastStreamTime.GetValue())
        m_History.Reset();
    m_LastLocalTime = localTime;
    m_LastStreamTime = streamTime;

    m_History.Add((streamTime - localTime).GetValue());
    m_Confidence = Judge(m_History);
    m_Offset = m_History.GetAverage();
}

Pcr RealTimeStc::GetCurrentTime() const
{
    std::lock_guard const lock(m_Mutex);
    return Pcr(Qen::Time::GetTicks27M()) + m_Offset - m_Delay;
}

void RealTimeStc::SetDelay(Pcr const& delay)
{
    std::lock_guard const lock(m_Mutex);
    m_Delay = delay;
}

} // namespace Vyr

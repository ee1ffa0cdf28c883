/*
 * Paces sending in bursts: AwaitBurst sleeps until the current burst ends, then works out how many
 * packets the next one allows. All counts belong to an epoch that begins at m_StartTime, where 0
 * means that none is running. Reset only clears that mark and the total sent, and the next
 * AwaitBurst begins a new epoch if the bitrate is not 0.
 */
#include <vyr/tsproc/timing/TsRateController.h>

#include <qen/Log.h>
#include <vyr/tsproc/timing/PacketTiming.h>

#include <algorithm>

namespace Vyr {
namespace {

constexpr uint64_t WARNING_INTERVAL_MS = 1000;

uint64_t Excess(uint64_t value, uint64_t over)
{
    return value - std::min(value, over);
}

} // namespace

void TsRateController::SetBitrate(uint64_t bitrate)
{
    m_Bitrate = bitrate;
    m_BurstEnd = m_Allowance = m_SentInBurst = 0;
    Reset();
}

// A higher rate ends the epoch at once, while an equal or lower one lets the current burst run out
// first.
void TsRateController::UpdateBitrate(uint64_t bitrate)
{
    if (bitrate > m_Bitrate)
        Reset();
    else
        m_ResetPending = true;
    m_Bitrate = bitrate;
    m_SentInBurst = m_Allowance;
}

void TsRateController::Reset()
{
    m_StartTime = m_SentTotal = 0;
}

void TsRateController::SetBurstPeriod(uint64_t microseconds)
{
    m_BurstPeriod = std::max<uint64_t>(microseconds, 1);
    Reset();
}

uint64_t TsRateController::GetOverduePackets(uint64_t now) const
{
    if (m_StartTime == 0)
        return 0;
    return Excess(MicrosecondsToPackets(Excess(now, m_StartTime), m_Bitrate), m_SentTotal + m_SentInBurst);
}

bool TsRateController::AwaitBurst(Sleeper const& sleepUntil)
{
    if (m_StartTime == 0) {
        if (m_Bitrate != 0)
            BeginEpoch();
        return true;
    }

    do { // at a low rate most bursts are empty
        if (!AwaitBurstEnd(sleepUntil))
            return false;
        m_SentTotal += std::exchange(m_SentInBurst, 0);
        if (std::exchange(m_ResetPending, false)) {
            Reset();
            break;
        }
        m_BurstEnd += m_BurstPeriod;
        // Counts from the start of the epoch, so rounding does not add up over bursts: with 10
        // packets due by the burst end and 7 sent, 3 are allowed.
        m_Allowance = Excess(MicrosecondsToPackets(m_BurstEnd - m_StartTime, m_Bitrate), m_SentTotal);
    } while (m_Allowance == 0);

    m_SentInBurst = 1;
    return true;
}

void TsRateController::BeginEpoch()
{
    m_StartTime = Qen::Time::GetTicks1M();
    m_BurstEnd = m_StartTime + m_BurstPeriod;
    m_Allowance = MicrosecondsToPackets(m_BurstPeriod, m_Bitrate);
    m_SentInBurst = 1;
}

bool TsRateController::AwaitBurstEnd(Sleeper const& sleepUntil)
{
    uint64_t const now = Qen::Time::GetTicks1M();
    if (now <= m_BurstEnd)
        return now == m_BurstEnd || sleepUntil(m_BurstEnd);

    // A late burst returns without sleeping, so that sending can catch up.
    ++m_LateBursts;
    if (uint64_t const uptime = Qen::Time::GetUptime(); m_NextWarning < uptime) {
        Qen::MyPrintf("TsRateController: Behind by %lu microseconds\toccurances %d", now - m_BurstEnd,
                      int(m_LateBursts));
        m_NextWarning = uptime + WARNING_INTERVAL_MS;
        m_LateBursts = 0;
    }
    return true;
}

} // namespace Vyr

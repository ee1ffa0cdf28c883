#include <vyr/net/frame/RealTimeScheduler.h>

#include <qen/Log.h>
#include <qen/Thread.h>
#include <vyr/ts/packet/ArrivalTsPacket.h>

#include <cinttypes>

namespace Vyr {
namespace {

constexpr int64_t MAX_EARLY_US = 5'000'000;
constexpr int64_t MAX_LATE_US = 100'000;
constexpr uint32_t PAUSE_STEP_MS = 100;

} // namespace

uint64_t RealTimeScheduler::Schedule(uint64_t itemTime)
{
    while (m_IsEnabled && m_IsPaused && Qen::CThread::Sleep(PAUSE_STEP_MS)) {
    }
    if (!m_IsEnabled)
        return 0;

    uint64_t const now = Qen::Time::GetTicks1M();
    if (m_Offset == 0 || itemTime <= m_ReferenceTime) {
        Synchronize(itemTime, now);
        Qen::MyPrintf("RealTimeScheduler::  Setting initial offset: %" PRIu64 "\t%" PRIu64 "\t%" PRIu64, now, now,
                      m_Offset);
        return now;
    }

    uint64_t const due = itemTime - m_Offset;
    auto const lead = static_cast<int64_t>(due - now);
    if (lead > MAX_EARLY_US || lead < -MAX_LATE_US) {
        Synchronize(itemTime, now);
        Qen::MyPrintf("RealTimeScheduler::  Reset time offset: %" PRIu64 "\t%" PRIu64 "\t%" PRIu64, due, now, m_Offset);
        return now;
    }
    if (lead > 0)
        MicroSleep(static_cast<unsigned int>(lead));
    return due;
}

void RealTimeScheduler::MicroSleep(unsigned int microseconds) const
{
    Qen::CThread::SleepUntil(Qen::Time::GetTicks1M() + microseconds);
}

void RealTimeScheduler::Synchronize(uint64_t itemTime, uint64_t now)
{
    m_ReferenceTime = itemTime;
    m_Offset = itemTime - now;
}

void NetRealTimeScheduler::ScheduleFrame(EthFrame const& frame)
{
    uint64_t const due = Schedule(frame.GetTimestamp());
    if (m_Transmit)
        Publish(EthFrame(frame.GetData(), due + OUTPUT_OFFSET));
}

void TsRealTimeScheduler::SchedulePacket(TsPacket const& packet, uint64_t time)
{
    uint64_t const due = Schedule(time);
    if (m_Transmit)
        Publish(ArrivalTsPacket(packet.GetData(), due * (Pcr::CLOCK_FREQUENCY / 1'000'000)));
}

} // namespace Vyr

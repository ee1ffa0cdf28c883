#pragma once

#include <qen/Time.h>
#include <vyr/foundation/time/Stc.h>

#include <atomic>
#include <mutex>

namespace Vyr {

/// The time bases of one program, numbered as they follow one another.
///
/// A producer notes each unit here before queueing it, and the unit belongs to the time base current then; so does the
/// sender with each PCR. A new time base begins when the program's clock jumps against the local clock, or when its
/// video or audio goes backwards. The sender announces it with a PCR only once the units of the old one have left, and
/// holds the new one's units until then (ISO/IEC 13818-1, 2.4.3.5): a step costs the program nothing, and the others
/// nothing.
class MuxTimeBase {
public:
    /// Beyond this, a change of the clock against the local clock is a step, not a drift.
    static constexpr uint64_t MAX_DRIFT = Pcr::CLOCK_FREQUENCY / 10;

    MuxTimeBase(unsigned key, Stc const* clock) : m_Key(key), m_Clock(clock) {}

    unsigned GetKey() const { return m_Key; }
    void SetClock(Stc const* clock)
    {
        std::lock_guard const lock(m_Mutex);
        m_Clock = clock;
        m_Offset.SetInvalid();
    }

    /// Reads the clock, and begins a new time base when it has jumped or when `isStep`. Returns the current one.
    uint32_t Observe(bool isStep = false)
    {
        std::lock_guard const lock(m_Mutex);
        if (m_Clock) {
            Pcr const offset = m_Clock->GetCurrentTime() - Pcr(Qen::Time::GetTicks27M());
            isStep |= m_Offset.IsValid() && Pcr::AbsDiff(offset, m_Offset).GetValue() > MAX_DRIFT;
            m_Offset = offset; // follows a slow drift
        }
        if (isStep)
            m_Current.fetch_add(1);
        return m_Current;
    }
    uint32_t GetCurrent() const { return m_Current; }

    /// Brackets a producer's Observe and its queueing of the unit, which no change of time base may fall between.
    void BeginUnit() { ++m_Producing; }
    void EndUnit() { --m_Producing; }
    bool IsProducing() const { return m_Producing != 0; }

    // The sender's.
    uint32_t announced = 0;                 ///< the time base of the PCRs sent
    uint32_t announcing = 0;                ///< when not 0, the time base that the next PCR announces
    std::atomic<uint64_t> queuedPackets{0}; ///< in the media queue

    bool IsChanging() const { return m_Current != announced; }

private:
    unsigned const m_Key;
    std::mutex m_Mutex; ///< guards the clock and the offset
    Stc const* m_Clock;
    Pcr m_Offset;
    std::atomic<uint32_t> m_Current{0};
    std::atomic<uint32_t> m_Producing{0};
};

} // namespace Vyr

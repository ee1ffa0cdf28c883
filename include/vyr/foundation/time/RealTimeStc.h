#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/stats/HistoryCalculator.h>
#include <vyr/foundation/time/Stc.h>

#include <atomic>
#include <mutex>

namespace Vyr {

/// Recovers a stream's clock as the average offset of its clock references from the local 27 MHz clock.
///
/// Thread-safe. Until the first sample it shows the local clock.
class VYR_API RealTimeStc : public Stc {
public:
    /// How steady the offset has been over the history.
    enum class Confidence_e : uint32_t {
        None,   ///< No sample yet, or a spread above 100 ms: do not trust the time.
        Coarse, ///< Usable.
        Fine,   ///< A full history with a spread below 1 ms.
    };

    explicit RealTimeStc(size_t historySize);

    /// Takes a clock reference that arrives just now.
    void AddSample(Pcr const& streamTime);
    /// Takes a clock reference that arrived at `localTime` (Qen::Time::GetTicks27M). Invalid times are ignored. When
    /// either clock steps back or wraps, the history starts afresh.
    void UpdateClock(Pcr const& streamTime, Pcr const& localTime);

    Pcr GetCurrentTime() const override;
    void SetDelay(Pcr const& delay) override;
    Confidence_e GetConfidence() const { return m_Confidence; }

private:
    std::atomic<Confidence_e> m_Confidence = Confidence_e::None;

    mutable std::mutex m_Mutex; ///< Guards what follows.
    HistoryCalculator m_History;
    Pcr m_LastLocalTime{0};
    Pcr m_LastStreamTime{0};
    Pcr m_Offset{0};
    Pcr m_Delay{0};
};

} // namespace Vyr

#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace Vyr {

/// How long one of two paths has been silent, by the arrival times that the datagrams of both carry: the time that the
/// other path's datagrams have covered since their first after this path's latest. Time in which neither path is heard
/// adds nothing: a step between two of the other's datagrams counts for at most PAUSE_TICKS, so that after a pause of
/// both, wherever it falls, this path is not silent until the other has run on for as long itself.
///
/// Not thread-safe.
class PathSilence {
public:
    /// Longer than any step between two datagrams of a live stream, in 27 MHz ticks: 100 ms.
    static constexpr uint64_t PAUSE_TICKS = 2'700'000;

    /// A datagram of this path arrived then, in 27 MHz ticks; one older than the latest tells nothing new.
    void Hear(uint64_t arrival)
    {
        if (m_HeardAt && arrival <= *m_HeardAt)
            return;
        m_HeardAt = arrival;
        m_OthersLast.reset();
        m_Silence = 0;
    }

    /// One of the other path's did.
    void HearOther(uint64_t arrival)
    {
        if (!m_HeardAt || arrival <= *m_HeardAt || (m_OthersLast && arrival <= *m_OthersLast))
            return;
        if (m_OthersLast)
            m_Silence += std::min(arrival - *m_OthersLast, PAUSE_TICKS);
        m_OthersLast = arrival;
    }

    bool IsHeard() const { return m_HeardAt.has_value(); }

    /// In 27 MHz ticks; 0 until this path has been heard.
    uint64_t GetSilence() const { return m_Silence; }

private:
    std::optional<uint64_t> m_HeardAt;
    std::optional<uint64_t> m_OthersLast; ///< The other path's latest arrival after this path's latest.
    uint64_t m_Silence = 0;
};

} // namespace Vyr

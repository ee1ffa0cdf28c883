#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace Vyr {

/// How long one of two paths has been silent, by the arrival times that the datagrams of both carry: the time that the
/// other path's datagrams have covered since their first after this path's latest. Time in which neither path is heard
/// adds nothing, so that after a pause of both, whichever path is read first does not make the other silent at once:
/// the other must run on for as long itself.
///
/// Not thread-safe.
class PathSilence {
public:
    /// A datagram of this path arrived then, in 27 MHz ticks; one older than the latest tells nothing new.
    void Hear(uint64_t arrival)
    {
        if (m_HeardAt && arrival <= *m_HeardAt)
            return;
        m_HeardAt = arrival;
        m_OthersFrom.reset();
    }

    /// One of the other path's did.
    void HearOther(uint64_t arrival)
    {
        if (!m_HeardAt || arrival <= *m_HeardAt)
            return;
        if (!m_OthersFrom)
            m_OthersFrom = m_OthersTo = arrival;
        m_OthersTo = std::max(m_OthersTo, arrival);
    }

    bool IsHeard() const { return m_HeardAt.has_value(); }

    /// In 27 MHz ticks; 0 until this path has been heard.
    uint64_t GetSilence() const { return m_OthersFrom ? m_OthersTo - *m_OthersFrom : 0; }

private:
    std::optional<uint64_t> m_HeardAt;
    std::optional<uint64_t> m_OthersFrom; ///< The other path's first arrival after this path's latest.
    uint64_t m_OthersTo = 0;              ///< Its latest since.
};

} // namespace Vyr

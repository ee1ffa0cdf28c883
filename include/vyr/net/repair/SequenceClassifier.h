#pragma once

#include <vyr/net/packet/Sequence.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

namespace Vyr {

/// Tells how the sequence number of each packet of an RTP stream stands to the stream so far, as RFC 3550,
/// appendix A.1 does: against the highest number seen, so that a packet that comes late moves nothing.
///
/// A number more than MAX_MISORDER behind the highest or more than MAX_DROPOUT ahead of it, or one of another SSRC, is
/// on probation: the sender has restarted with it only when the next packet, of the same SSRC, follows it. A lone
/// packet of another SSRC, a stray or a damaged header, so moves nothing. Not thread-safe.
class SequenceClassifier {
public:
    static constexpr uint16_t MAX_DROPOUT = 3000;
    static constexpr uint16_t MAX_MISORDER = 100;
    /// How far from a number on probation the next one may lie, either way, and still follow it: a swap or a few
    /// losses right after a restart do not hide it.
    static constexpr uint16_t MAX_FOLLOWING_STEP = 9;

    enum class Verdict_e {
        First,   ///< Of the stream, or of one after Reset.
        Ahead,   ///< The new highest.
        Behind,  ///< At or up to MAX_MISORDER behind the highest: displaced, or a copy.
        OnTrial, ///< Far from the highest, or of another SSRC: a stray or a copy very late, unless the next follows it.
        Followed, ///< Follows the packet on trial before it: the sender restarted there.
    };

    Verdict_e Classify(uint16_t number, uint32_t ssrc)
    {
        std::optional<Trial_t> const onTrial = std::exchange(m_OnTrial, std::nullopt);
        if (!m_Highest) {
            Begin(number, ssrc);
            return Verdict_e::First;
        }
        if (ssrc == m_Ssrc) {
            uint16_t const ahead = Sequence::Distance(*m_Highest, number);
            if (ahead == 0 || ahead > UINT16_MAX - MAX_MISORDER)
                return Verdict_e::Behind;
            if (ahead <= MAX_DROPOUT) {
                m_Highest = number;
                return Verdict_e::Ahead;
            }
        }
        if (onTrial && onTrial->ssrc == ssrc && onTrial->number != number &&
            std::abs(Sequence::Offset(onTrial->number, number)) <= MAX_FOLLOWING_STEP) {
            Begin(Sequence::IsBefore(number, onTrial->number) ? onTrial->number : number, ssrc);
            return Verdict_e::Followed;
        }
        m_OnTrial = Trial_t{number, ssrc};
        return Verdict_e::OnTrial;
    }

    void Reset()
    {
        m_Highest.reset();
        m_OnTrial.reset();
    }

    /// Only after a packet.
    uint16_t GetHighest() const { return *m_Highest; }

private:
    void Begin(uint16_t highest, uint32_t ssrc)
    {
        m_Highest = highest;
        m_Ssrc = ssrc;
    }

    std::optional<uint16_t> m_Highest;
    uint32_t m_Ssrc = 0;
    struct Trial_t {
        uint16_t number;
        uint32_t ssrc;
    };

    std::optional<Trial_t> m_OnTrial;
};

} // namespace Vyr

#pragma once

#include <vyr/Export.h>
#include <vyr/ts/packet/TsPacket.h>

#include <array>
#include <cstring>

namespace Vyr {

/// Tells how each packet of one PID stands to the last one before it that carried a payload, from its
/// continuity_counter (ISO/IEC 13818-1, 2.4.3.3).
///
/// A packet that repeats the counter and every byte of the payload of the last one is its second copy: only a PCR may
/// differ. One that repeats the counter with another payload follows fifteen lost ones. A discontinuity_indicator lets
/// the counter start anew, and the first packet follows nothing. One object for each PID; not thread-safe.
///
/// A packet that breaks the counter may instead be a copy sent late, a packet out of its place or one that strays in
/// from elsewhere. A caller that can wait holds it back with Hold: the next packet then tells. If that one follows the
/// packet before the odd one, the odd one cost only itself and is to be dropped; otherwise the break was a loss, and
/// the odd one counts as the last packet again.
class VYR_API ContinuityCheck {
public:
    enum class Step_e : uint8_t {
        Next,      ///< Follows the last one, or nothing.
        Gap,       ///< Packets were lost before it, or it is odd; the caller may Hold it.
        Restart,   ///< Its discontinuity_indicator lets the counter start anew, and it does (ISO/IEC 13818-1 2.4.3.5).
        Copy,      ///< The second copy of the last one, which is to be dropped.
        NoPayload, ///< Its counter does not count, and stays out of the reckoning.
        Resumes,   ///< Follows the packet before the one held back, which is to be dropped.
        Releases,  ///< Does not: the one held back follows lost packets and is the last one; judge this one again.
    };

    Step_e Judge(TsPacket const& packet)
    {
        using enum TsPacket::AdaptationFieldControl_e;
        auto const control = packet.GetAdaptationFieldControl();
        if (control != PayloadOnly && control != AdaptationAndPayload)
            return Step_e::NoPayload;
        if (packet.GetContinuityCounter() != m_NextCounter) [[unlikely]]
            return JudgeBreak(packet);
        Accept(packet);
        return Step_e::Next;
    }

    /// Right after Gap: takes the packet back out of the reckoning until the next one with a payload tells.
    void Hold();

private:
    static constexpr uint8_t COUNTER_MODULO = 16;
    /// Values that no counter takes: before the first packet, and while one is held back.
    static constexpr uint8_t NONE = COUNTER_MODULO;
    static constexpr uint8_t HOLDING = COUNTER_MODULO + 1;

    void Accept(TsPacket const& packet)
    {
        m_NextCounter = (packet.GetContinuityCounter() + 1) % COUNTER_MODULO;
        // The whole packet, whatever its adaptation field takes: a copy of fixed size is a few vector moves.
        std::memcpy(m_Last.data(), packet.GetTsPacketPointer(), m_Last.size());
    }

    /// Out of line, so that the packets that follow on pay for none of it.
    Step_e JudgeBreak(TsPacket const& packet);

    /// The counter that the next packet takes, if it follows the last one.
    uint8_t m_NextCounter = NONE;
    /// The last packet that carried a payload, as it came.
    std::array<uint8_t, TsPacket::SIZE> m_Last{};
    /// After a Gap, the last packet before it and the counter that would have followed it; while one is held, that
    /// packet, and the counter of the packet before it.
    std::array<uint8_t, TsPacket::SIZE> m_Before{};
    uint8_t m_BeforeNextCounter = NONE;
};

} // namespace Vyr

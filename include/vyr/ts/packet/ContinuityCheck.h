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
class VYR_API ContinuityCheck {
public:
    enum class Step_e : uint8_t {
        Next,      ///< Follows the last one, or nothing.
        Gap,       ///< Packets were lost before it.
        Copy,      ///< The second copy of the last one, which is to be dropped.
        NoPayload, ///< Its counter does not count, and stays out of the reckoning.
    };

    Step_e Judge(TsPacket const& packet)
    {
        using enum TsPacket::AdaptationFieldControl_e;
        auto const control = packet.GetAdaptationFieldControl();
        if (control != PayloadOnly && control != AdaptationAndPayload)
            return Step_e::NoPayload;
        uint8_t const counter = packet.GetContinuityCounter();
        Step_e const step = counter == m_NextCounter ? Step_e::Next : JudgeBreak(packet);
        if (step != Step_e::Copy) {
            m_NextCounter = (counter + 1) % COUNTER_MODULO;
            // The whole packet, whatever its adaptation field takes: a copy of fixed size is a few vector moves.
            std::memcpy(m_Last.data(), packet.GetTsPacketPointer(), m_Last.size());
        }
        return step;
    }

private:
    static constexpr uint8_t COUNTER_MODULO = 16;
    /// A value that no counter takes, before the first packet.
    static constexpr uint8_t NONE = COUNTER_MODULO;

    /// Out of line, so that the packets that follow on pay for none of it.
    Step_e JudgeBreak(TsPacket const& packet);

    /// The counter that the next packet takes, if it follows the last one.
    uint8_t m_NextCounter = NONE;
    /// The last packet that carried a payload, as it came.
    std::array<uint8_t, TsPacket::SIZE> m_Last{};
};

} // namespace Vyr

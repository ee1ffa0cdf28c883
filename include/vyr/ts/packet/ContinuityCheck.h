#pragma once

#include <vyr/Export.h>
#include <vyr/ts/packet/TsPacket.h>

#include <array>
#include <cstring>
#include <optional>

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
        Step_e const step = m_Last && counter == (*m_Last + 1) % COUNTER_MODULO ? Step_e::Next : JudgeBreak(packet);
        if (step != Step_e::Copy)
            Remember(packet);
        return step;
    }

private:
    static constexpr uint8_t COUNTER_MODULO = 16;

    /// Out of line, so that the packets that follow on pay for none of it.
    Step_e JudgeBreak(TsPacket const& packet) const;

    void Remember(TsPacket const& packet)
    {
        m_Last = packet.GetContinuityCounter();
        // All that follows the header, whatever the adaptation field takes: a copy of fixed size is a few vector moves.
        std::memcpy(m_LastBody.data(), packet.GetTsPacketPointer() + TsPacket::HEADER_SIZE, m_LastBody.size());
        m_LastPayloadSize = packet.GetPayloadSize();
    }

    std::optional<uint8_t> m_Last;
    /// What followed the header of the last packet; its payload is the last m_LastPayloadSize bytes.
    std::array<uint8_t, TsPacket::MAX_PAYLOAD_SIZE> m_LastBody{};
    size_t m_LastPayloadSize = 0;
};

} // namespace Vyr

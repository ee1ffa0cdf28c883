#pragma once

#include <qen/Delegate.h>
#include <vyr/Export.h>
#include <vyr/foundation/time/Pcr.h>
#include <vyr/ts/packet/TsPacket.h>

#include <array>
#include <map>
#include <optional>

namespace Vyr {

/// Watches a stream for continuity gaps, inaccurate PCRs and odd steps of PTS and DTS.
///
/// Not thread-safe. Subscribers run inside PutTsPacket.
class VYR_API TsAnalyzer {
public:
    enum class EventType_e : uint32_t {
        ContinuityError, ///< A repeated packet is one too, and discontinuity_indicator is no excuse.
        PcrError,        ///< More than 500 ns from where the rate between the previous two puts it.
        PtsError,        ///< A step under 1 ms or over 1 s, in either direction.
        DtsError,
    };

    struct AnalyzerEvent_t {
        EventType_e m_Type = EventType_e::ContinuityError;
        uint16_t m_Pid = 0;

        bool operator==(AnalyzerEvent_t const&) const = default;
    };

    using Listener = Qen::CFunctor<void(AnalyzerEvent_t const&)>;

    void Subscribe(Listener const& listener) { m_Listeners.Subscribe(listener); }
    void Unsubscribe(Listener const& listener) { m_Listeners.Unsubscribe(listener); }

    void PutTsPacket(TsPacket const& packet);

private:
    struct PcrState_t {
        Pcr pcr;
        uint64_t packetIndex = 0;
        uint64_t bitrate = 0; ///< 0 until measured
    };

    struct PtsDtsState_t {
        Pcr pts;
        Pcr dts;
    };

    void CheckContinuity(TsPacket const& packet);
    void CheckPcr(TsPacket const& packet);
    void CheckPtsDts(TsPacket const& packet);

    std::array<std::optional<uint8_t>, TsPacket::PID_COUNT> m_Counters{};
    std::map<uint16_t, PcrState_t> m_PcrStates;
    std::map<uint16_t, PtsDtsState_t> m_PtsDtsStates;
    uint64_t m_PacketCount = 0;
    Qen::CDelegate<void(AnalyzerEvent_t const&)> m_Listeners;
};

} // namespace Vyr

#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/ts/packet/TsPacket.h>

#include <optional>

namespace Vyr {

/// Measures the transport rate between the first and the latest PCR of the first PID that carries one.
///
/// Not thread-safe.
class VYR_API TsBitrateCalculator {
public:
    /// Starts a new measurement, on whichever PID has the next PCR. The last bitrate is kept.
    void Reset();
    /// True when the packet moved the end of the measurement.
    bool PutTsPacket(TsPacket const& packet);
    /// In bit/s; 0 before the second PCR. When the clock has wrapped this resets and gives the last bitrate; when it
    /// has gone back, it resets and gives 0.
    uint64_t CalculateBitrate();

private:
    struct Point_t {
        uint64_t pcr = 0;
        uint64_t packetCount = 0;
    };

    uint64_t m_PacketCount = 0;
    uint16_t m_PcrPid = 0;
    std::optional<Point_t> m_First;
    std::optional<Point_t> m_Latest;
    uint64_t m_LastBitrate = 0;
    LogLimiter m_PcrBackwardLog;
};

} // namespace Vyr

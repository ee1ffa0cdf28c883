#pragma once

#include <vyr/foundation/time/Pcr.h>
#include <vyr/ts/packet/TsPacket.h>

namespace Vyr {

/// A transport packet with the time of its arrival, in ticks of Qen::Time::GetTicks27M.
class VYR_API ArrivalTsPacket : public TsPacket {
public:
    ArrivalTsPacket() = default;
    ArrivalTsPacket(ByteSlice data, uint64_t arrival) : TsPacket(std::move(data)), m_Arrival(arrival) {}

    ArrivalTsPacket const* AsArrival() const final { return this; }

    uint64_t GetArrivalRaw() const { return m_Arrival; }
    void SetArrivalRaw(uint64_t arrival) { m_Arrival = arrival; }
    Pcr GetArrivalPcr() const { return Pcr(m_Arrival); }
    /// In microseconds.
    uint64_t GetArrivalTimestamp() const { return m_Arrival / (Pcr::CLOCK_FREQUENCY / 1'000'000); }

private:
    uint64_t m_Arrival = 0;
};

} // namespace Vyr

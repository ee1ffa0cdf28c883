#pragma once

#include <qen/Delegate.h>
#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/ts/packet/TsPacket.h>

// Three ways to give each packet a time in microseconds. One thread feeds a component, and its subscribers run inside
// that call with the packet and the time.

namespace Vyr {

class VYR_API TsTimestampCalculatorBase {
public:
    using Listener = Qen::CFunctor<void(TsPacket const&, uint64_t)>;

    virtual ~TsTimestampCalculatorBase() = default;

    /// In bit/s, from any thread. Packets that need a bitrate are dropped while there is none.
    virtual void SetBitrate(unsigned int bitrate) { m_Bitrate = bitrate; }
    virtual void AddPacket(TsPacket const& packet) = 0;
    virtual void Subscribe(Listener const& listener) { m_Listeners.Subscribe(listener); }
    virtual void Unsubscribe(Listener const& listener) { m_Listeners.Unsubscribe(listener); }

protected:
    unsigned int GetBitrate() const { return m_Bitrate; }
    void Publish(TsPacket const& packet, uint64_t time) const { m_Listeners(packet, time); }

    LogLimiter m_BitrateLog;

private:
    Qen::CDelegate<void(TsPacket const&, uint64_t)> m_Listeners;
    std::atomic<unsigned int> m_Bitrate = 0;
};

/// Spaces the packets evenly from time 0. A new bitrate applies from the next packet, without a step in time.
class VYR_API TsTimestampCalculator : public TsTimestampCalculatorBase {
public:
    void AddPacket(TsPacket const& packet) override;
    /// The next packet has time 0.
    void Reset();

private:
    unsigned int m_BitrateInUse = 0;
    uint64_t m_SegmentStart = 0;
    uint64_t m_SegmentBytes = 0;
    uint64_t m_LastTime = 0;
};

/// Gives a packet with a PCR that time, and extrapolates from there for as long as the previous two PCRs lay apart.
/// Beyond that the times creep by a microsecond a packet. A new bitrate applies from the next PCR.
class VYR_API HlsTsTimestampCalculator : public TsTimestampCalculatorBase {
public:
    void AddPacket(TsPacket const& packet) override;

private:
    unsigned int m_BitrateInUse = 0;
    uint64_t m_PcrTime = 0;
    uint64_t m_BytesSincePcr = 0;
    uint64_t m_LastTime = 0;
    uint64_t m_ExtrapolationLimit = 0;
};

/// Gives a packet the time of its arrival or, if it has none, Qen::Time::GetTicks1M().
class VYR_API TsRtTimestamper : public Qen::CPublisher<void(TsPacket const&, uint64_t)> {
public:
    void PutPacket(TsPacket const& packet);
};

} // namespace Vyr

#pragma once

#include <qen/Delegate.h>
#include <vyr/Export.h>
#include <vyr/foundation/time/Pcr.h>
#include <vyr/ts/packet/TsPacket.h>

#include <map>

namespace Vyr {

/// Rewrites PCRs to agree with a stated transport rate: each becomes the previous one of its PID plus the time that
/// the packets between them take, to the exact tick over any length of stream. A PID without a PCR for 250 ms, and one
/// whose packet sets the discontinuity_indicator, starts afresh: its next PCR passes as it is, so a new time base stays
/// one (ISO/IEC 13818-1, 2.4.3.5). At rate 0 nothing is rewritten.
///
/// Not thread-safe. Subscribers run inside PutTsPacket; the caller's packet is never changed.
class VYR_API TsTimestampAdjuster : public Qen::CPublisher<void(TsPacket const&, uint64_t)> {
public:
    explicit TsTimestampAdjuster(uint64_t bitrate) { SetBitrate(bitrate); }

    void SetBitrate(uint64_t bitrate);
    /// The time is passed on as it is.
    void PutTsPacket(TsPacket const& packet, uint64_t time);

private:
    struct PcrState_t {
        Pcr pcr; ///< as put out
        uint64_t packetIndex = 0;
        uint64_t remainder = 0; ///< of the ticks since, in units of 1 / bitrate
    };

    void RemoveExpiredPids();

    uint64_t m_Bitrate = 0;
    uint64_t m_ExpiryLimit = 0; ///< in packets
    uint64_t m_PacketCount = 0;
    uint64_t m_OldestIndex = 0; ///< no state is older, so most packets need not look at them
    std::map<uint16_t, PcrState_t> m_States;
    TsPacket m_Rewritten;
};

} // namespace Vyr

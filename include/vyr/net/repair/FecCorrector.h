#pragma once

#include <qen/Delegate.h>
#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/net/packet/FecPacket.h>

#include <deque>
#include <optional>

namespace Vyr {

/// The receiving side of SMPTE ST 2022-1: rebuilds lost media packets from the column and row FEC streams.
///
/// Media packets, received or rebuilt, leave in sequence order, 255 numbers behind the newest. Packets that are not
/// valid RTP are dropped. Thread-safe: subscribers run under the corrector's lock, on whichever thread made room, and
/// must not call back into it.
///
/// An FEC packet that has overtaken its media waits for it, up to a second. One that comes after its media has left is
/// of no use, and at 1 Gbit/s that takes under 3 ms: call IpPayloadReceive::DeliverQueued on the FEC receivers before
/// adding media.
class VYR_API FecCorrector : public Qen::CPublisher<void(RtpPacketPtr)> {
public:
    static constexpr size_t RING_SIZE = 256;
    /// So many FEC packets may wait for their media; those that are furthest ahead give way.
    static constexpr size_t MAX_EARLY_PACKETS = 4096;

    struct FecStatus_t {
        uint64_t CorrectedPackets = 0; ///< Rebuilt and delivered.
        uint64_t LostPackets = 0;
        uint64_t ColumnFecBytes = 0; ///< Of FEC payload.
        uint64_t RowFecBytes = 0;
        uint64_t Rows = 0;    ///< D, if both FEC streams were seen since the previous query.
        uint64_t Columns = 0; ///< L, if the column stream was.

        bool operator==(FecStatus_t const&) const = default;
    };

    void AddMediaStreamPacket(RtpPacketPtr packet);
    /// A media packet that came after later ones had gone on: it takes its place if the ring still holds that, empty,
    /// and is dropped otherwise.
    void AddLateMediaPacket(RtpPacketPtr packet);
    /// An RTP packet of the column stream.
    void AddFecStream1Packet(RtpPacketPtr packet);
    /// An RTP packet of the row stream.
    void AddFecStream2Packet(RtpPacketPtr packet);

    /// Empties the ring, by delivering what it holds or by discarding it.
    void Drain(bool discard);
    /// Empties the ring as Drain(false) does, but returns what it held, in order, for the caller to deliver as one
    /// run.
    std::vector<RtpPacketPtr> Release();

    /// Takes no lock. `clear` zeroes the four counters.
    FecStatus_t GetStatus(bool clear);

private:
    struct FecElement_t {
        RtpPacketPtr media;
        bool rebuilt = false;
        std::optional<FecPacket> waitingColumn; ///< To be tried again when the media packet turns up.
        std::optional<FecPacket> waitingRow;

        std::optional<FecPacket>& GetWaiting(FecPacket::Dimension_e dimension)
        {
            return dimension == FecPacket::Dimension_e::Column ? waitingColumn : waitingRow;
        }
    };

    struct EarlyFec_t {
        uint16_t lastProtected;
        FecPacket fec;
        std::optional<uint64_t> arrival;
    };

    FecElement_t& GetElement(uint16_t number) { return m_Ring[number % RING_SIZE]; }
    bool IsEmpty() const { return m_Head == m_End; }
    void Begin(uint16_t number);
    void Restart(uint16_t number);
    /// Null for a loss.
    RtpPacketPtr TakeHead();
    void ReleaseHead();
    void MakeRoomForPacket(uint16_t number);
    void Store(RtpPacketPtr media, bool rebuilt, RtpPacket const& trigger);

    void TryOrPostpone(FecPacket const& fec, RtpPacket const& trigger);
    void TryPostponed(RtpPacket const& trigger);
    void TryFecCorrection(FecPacket const& fec, RtpPacket const& trigger);
    std::optional<size_t> FindSoleLoss(FecPacket const& fec);
    RtpPacketPtr Rebuild(FecPacket const& fec, size_t lostIndex, RtpPacket const& trigger);
    void ArrivalTimeAdjust(ArrivalRtpPacket& packet, uint16_t neighbour, int ticks);

    std::mutex m_Mutex;
    std::array<FecElement_t, RING_SIZE> m_Ring;
    uint16_t m_Head = 0;            ///< The oldest number not yet delivered.
    uint16_t m_End = 0;             ///< One past the newest media packet.
    std::deque<EarlyFec_t> m_Early; ///< The soonest due first; in order of arrival while the ring is empty.

    std::atomic<uint64_t> m_Corrected = 0;
    std::atomic<uint64_t> m_Lost = 0;
    std::atomic<uint64_t> m_ColumnBytes = 0;
    std::atomic<uint64_t> m_RowBytes = 0;
    std::atomic<uint64_t> m_Rows = 0;
    std::atomic<uint64_t> m_Columns = 0;
    std::atomic<bool> m_ColumnSeen = false;
    std::atomic<bool> m_RowSeen = false;

    LogLimiter m_RowInColumnsLog;
    LogLimiter m_ColumnInRowsLog;
    LogLimiter m_FecTypeLog;
};

} // namespace Vyr

#pragma once

#include <qen/Delegate.h>
#include <vyr/net/packet/FecPacket.h>

namespace Vyr {

/// The sending side of SMPTE ST 2022-1: makes the column and row FEC streams of an RTP stream.
///
/// Not thread-safe. Subscribers run inside RtpPacketProcess, columns before rows. They get a whole RTP packet, which
/// they may keep, and the Qen::Time::GetTicks1M() at which it was finished.
class VYR_API FecGenerator {
public:
    static constexpr uint8_t PAYLOAD_TYPE = 96;

    using Listener = Qen::CFunctor<void(RtpPacket const&, uint64_t)>;

    enum class FecGeneratorMode_e : uint32_t {
        None = 1,
        Row, ///< The only FEC stream, so it goes to the column subscribers.
        ColumnAndRow,
    };

    /// L and D. Without columns there is only row FEC, over `rows` packets; without rows there is none.
    FecGenerator(size_t columns, size_t rows);

    void SetFecGeneratorMode(FecGeneratorMode_e mode) { m_Mode = mode; }

    void SubscribeColFecPacket(Listener const& listener) { m_ColumnListeners.Subscribe(listener); }
    void UnsubscribeColFecPacket(Listener const& listener) { m_ColumnListeners.Unsubscribe(listener); }
    void SubscribeRowFecPacket(Listener const& listener) { m_RowListeners.Subscribe(listener); }
    void UnsubscribeRowFecPacket(Listener const& listener) { m_RowListeners.Unsubscribe(listener); }

    /// Takes the media packets in sending order. An FEC packet's RTP timestamp is the `time`, in microseconds, of the
    /// packet that completed it, plus what has passed since.
    void RtpPacketProcess(RtpPacket const& packet, uint64_t time);

private:
    using Listeners = Qen::CDelegate<void(RtpPacket const&, uint64_t)>;

    /// The FEC packet of one row or column, while it is being built.
    struct Accumulator_t {
        size_t count = 0;
        RtpPacket packet;
        FecPacket fec; ///< The payload of `packet`.

        /// True when this makes `total` packets. A single packet is not worth protecting and never does.
        bool Add(RtpPacket const& media, size_t total);
        void Widen(size_t payloadSize);
    };

    void GenerateColumnFecs(RtpPacket const& media);
    void GenerateRowFec(RtpPacket const& media);
    void Emit(Accumulator_t& accumulator, FecPacket::Dimension_e dimension, Listeners const& listeners);

    size_t m_ColumnCount;
    size_t m_RowCount;
    FecGeneratorMode_e m_Mode;
    Accumulator_t m_Row;
    std::vector<Accumulator_t> m_Columns;
    uint16_t m_RowSequenceNumber = 0;
    uint16_t m_ColumnSequenceNumber = 0;
    uint64_t m_TimeOffset = 0; ///< From the tick counter to the caller's time.
    Listeners m_RowListeners;
    Listeners m_ColumnListeners;
};

} // namespace Vyr

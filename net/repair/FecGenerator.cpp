/*
 * Computes XOR parity packets over RTP media, along rows and, given a column count, also down the
 * columns of a matrix. Each media packet is folded into its accumulators as it arrives, and the
 * one that completes a group has Emit fill in the headers and call the listeners.
 */
#include <vyr/net/repair/FecGenerator.h>

#include <qen/Time.h>
#include <vyr/net/packet/Sequence.h>

namespace Vyr {

// True only for the packet that completes a group of two or more. The buffer grows to the longest
// payload so far.
bool FecGenerator::Accumulator_t::Add(RtpPacket const& media, size_t total)
{
    if (count == 0 || media.GetPayloadSize() > fec.GetPayloadSize())
        Widen(media.GetPayloadSize());
    if (count == 0)
        fec.SetSequenceNumBase(media.GetSequenceNumber());
    fec ^= media;
    ++count;
    return count == total && count > 1;
}

/// Moves what there is to a new buffer, and fills up with zeros.
void FecGenerator::Accumulator_t::Widen(size_t payloadSize)
{
    packet = RtpPacket::Allocate(FecPacket::HEADER_SIZE + payloadSize);
    ByteSlice const wider = packet.GetPayload();
    std::fill(std::ranges::copy(fec.GetData(), wider.begin()).out, wider.end(), 0);
    fec.SetData(wider);
}

// Without columns, `rows` becomes the row length: (0, 5) gives one row FEC per 5 packets.
FecGenerator::FecGenerator(size_t columns, size_t rows)
    : m_ColumnCount(columns != 0 ? columns : rows),
      m_RowCount(rows),
      m_Mode(rows == 0      ? FecGeneratorMode_e::None
             : columns == 0 ? FecGeneratorMode_e::Row
                            : FecGeneratorMode_e::ColumnAndRow),
      m_Columns(columns)
{}

void FecGenerator::RtpPacketProcess(RtpPacket const& packet, uint64_t time)
{
    if (!packet.IsValid())
        return;
    // Lets Emit stamp FEC on the caller's clock: time 5000 at tick 7000 gives 5010 at tick 7010,
    // the unsigned wrap cancelling out.
    m_TimeOffset = time - Qen::Time::GetTicks1M();
    if (m_Mode == FecGeneratorMode_e::ColumnAndRow && !m_Columns.empty())
        GenerateColumnFecs(packet);
    if (m_Mode == FecGeneratorMode_e::ColumnAndRow || m_Mode == FecGeneratorMode_e::Row)
        GenerateRowFec(packet);
}

void FecGenerator::GenerateColumnFecs(RtpPacket const& media)
{
    Accumulator_t& first = m_Columns.front();
    if (first.count == 0) {
        first.Add(media, m_RowCount);
        return;
    }
    // With 5 columns, 4 rows and base 100, packet 107 is at position 7, so in column 2; 120 is
    // outside.
    size_t const position = Sequence::Distance(first.fec.GetSequenceNumBase(), media.GetSequenceNumber());
    bool const inMatrix = position < m_ColumnCount * m_RowCount;
    if (Accumulator_t& column = m_Columns[position % m_ColumnCount]; inMatrix && column.Add(media, m_RowCount))
        Emit(column, FecPacket::Dimension_e::Column, m_ColumnListeners);
    // The next packet then sets a new base in the first column.
    if (!inMatrix || m_Columns.back().count >= m_RowCount)
        std::ranges::fill(m_Columns, Accumulator_t());
}

void FecGenerator::GenerateRowFec(RtpPacket const& media)
{
    // Rows group packets by arrival, not by number.
    if (m_Row.Add(media, m_ColumnCount)) {
        Emit(m_Row, FecPacket::Dimension_e::Row,
             m_Mode == FecGeneratorMode_e::Row ? m_ColumnListeners : m_RowListeners);
        m_Row = {};
    }
}

void FecGenerator::Emit(Accumulator_t& accumulator, FecPacket::Dimension_e dimension, Listeners const& listeners)
{
    bool const isColumn = dimension == FecPacket::Dimension_e::Column;
    auto& [count, packet, fec] = accumulator;
    fec.SetDefaults();
    fec.SetDimension(dimension);
    // The step between covered numbers: base 102 with offset 5 and 4 packets covers 102, 107, 112
    // and 117.
    fec.SetOffset(isColumn ? static_cast<uint8_t>(m_ColumnCount) : 1);
    fec.SetNumberAssociated(static_cast<uint8_t>(count));

    uint64_t const now = Qen::Time::GetTicks1M();
    packet.SetPayloadType(PAYLOAD_TYPE);
    // Each dimension counts its own numbers, so neither leaves gaps in the other.
    packet.SetSequenceNumber(isColumn ? m_ColumnSequenceNumber++ : m_RowSequenceNumber++);
    packet.SetTimestamp(static_cast<uint32_t>(now + m_TimeOffset));
    listeners(packet, now);
}

} // namespace Vyr

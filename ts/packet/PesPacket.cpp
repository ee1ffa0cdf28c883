#include <vyr/ts/packet/PesPacket.h>

#include <vyr/foundation/bits/Bytes.h>
#include <vyr/ts/packet/TsPacket.h>

#include <cstring>

namespace Vyr {
namespace {

constexpr size_t STREAM_ID_OFFSET = 3;
constexpr size_t PACKET_LENGTH_OFFSET = 4;
constexpr size_t FLAGS_OFFSET = 7;
constexpr size_t HEADER_LENGTH_OFFSET = 8;
constexpr size_t PTS_OFFSET = PesPacket::FIXED_HEADER_SIZE;
constexpr unsigned DTS_PREFIX = 0b0001;
constexpr unsigned MARKER_BIT = 1;

} // namespace

uint32_t PesPacket::GetStartCodePrefix() const
{
    return Holds(0, 3) ? LoadBe24(m_Data.data()) : 0;
}

void PesPacket::SetStartCodePrefix()
{
    if (Holds(0, 3))
        StoreBe24(m_Data.data(), START_CODE_PREFIX);
}

PesPacket::StreamId_e PesPacket::GetStreamId() const
{
    return StreamId_e(GetByte(STREAM_ID_OFFSET));
}

void PesPacket::SetStreamId(StreamId_e id)
{
    SetByte(STREAM_ID_OFFSET, uint8_t(id));
}

bool PesPacket::HasNormalSyntax() const
{
    switch (GetStreamId()) {
    case StreamId_e::ProgramStreamMap:
    case StreamId_e::Padding:
    case StreamId_e::PrivateStream2:
    case StreamId_e::Ecm:
    case StreamId_e::Emm:
    case StreamId_e::DsmCc:
    case StreamId_e::H222TypeE:
    case StreamId_e::ProgramStreamDirectory: return false;
    default: return true;
    }
}

void PesPacket::SetPesPacketLength(uint16_t length)
{
    if (Holds(PACKET_LENGTH_OFFSET, 2))
        StoreBe16(m_Data.data() + PACKET_LENGTH_OFFSET, length);
}

PesPacket::PtsDtsFlags_e PesPacket::GetPtsDtsFlags() const
{
    return PtsDtsFlags_e(GetByte(FLAGS_OFFSET) >> 6);
}

void PesPacket::SetPtsDtsFlags(PtsDtsFlags_e flags)
{
    SetByte(FLAGS_OFFSET, uint8_t(unsigned(flags) << 6 | (GetByte(FLAGS_OFFSET) & 0x3F)));
}

void PesPacket::SetPesHeaderDataLength(uint16_t length)
{
    SetByte(HEADER_LENGTH_OFFSET, uint8_t(length));
}

bool PesPacket::HasPts() const
{
    return HasNormalSyntax() && AnnouncesPts() && Holds(PTS_OFFSET, TIMESTAMP_SIZE);
}

bool PesPacket::HasDts() const
{
    return HasNormalSyntax() && GetPtsDtsFlags() == PtsDtsFlags_e::PtsAndDts && Holds(GetDtsOffset(), TIMESTAMP_SIZE);
}

uint64_t PesPacket::GetPts() const
{
    return GetTimestamp(PTS_OFFSET);
}

void PesPacket::SetPts(uint64_t pts)
{
    // The prefix of a PTS repeats PTS_DTS_flags.
    SetTimestamp(PTS_OFFSET, AnnouncesPts() ? unsigned(GetPtsDtsFlags()) : GetByte(PTS_OFFSET) >> 4, pts);
}

uint64_t PesPacket::GetDts() const
{
    return GetTimestamp(GetDtsOffset());
}

void PesPacket::SetDts(uint64_t dts)
{
    SetTimestamp(GetDtsOffset(), DTS_PREFIX, dts);
}

void PesPacket::CreateDefaultPesHeader()
{
    constexpr uint8_t HEADER[FIXED_HEADER_SIZE] = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x00, 0x84, 0x80, TIMESTAMP_SIZE};
    if (Holds(0, sizeof HEADER))
        std::memcpy(m_Data.data(), HEADER, sizeof HEADER);
}

ByteSlice PesPacket::CreatePesHeader(unsigned pid)
{
    constexpr size_t PES_HEADER_SIZE = FIXED_HEADER_SIZE + TIMESTAMP_SIZE;
    if (!Holds(0, PES_HEADER_SIZE))
        return {};
    CreateDefaultPesHeader();
    SetPts(0);

    TsPacket packet;
    packet.InitHeader(pid, true);
    std::memcpy(packet.GetTsPacketPointer() + TsPacket::HEADER_SIZE, m_Data.data(), PES_HEADER_SIZE);
    return packet.GetData().Sub(0, TsPacket::HEADER_SIZE + PES_HEADER_SIZE);
}

void PesPacket::SetByte(size_t offset, uint8_t value)
{
    if (Holds(offset, 1))
        m_Data.data()[offset] = value;
}

bool PesPacket::AnnouncesPts() const
{
    return GetPtsDtsFlags() >= PtsDtsFlags_e::Pts;
}

size_t PesPacket::GetDtsOffset() const
{
    return AnnouncesPts() ? PTS_OFFSET + TIMESTAMP_SIZE : PTS_OFFSET;
}

uint64_t PesPacket::GetTimestamp(size_t offset) const
{
    if (!Holds(offset, TIMESTAMP_SIZE))
        return 0;
    uint8_t const* const field = m_Data.data() + offset;
    return uint64_t(field[0] >> 1 & 7) << 30 | uint64_t(LoadBe16(field + 1) >> 1) << 15 | LoadBe16(field + 3) >> 1;
}

void PesPacket::SetTimestamp(size_t offset, unsigned prefix, uint64_t value)
{
    if (!Holds(offset, TIMESTAMP_SIZE))
        return;
    uint8_t* const field = m_Data.data() + offset;
    field[0] = uint8_t(prefix << 4 | (value >> 30 & 7) << 1 | MARKER_BIT);
    StoreBe16(field + 1, uint16_t(value >> 15 << 1 | MARKER_BIT));
    StoreBe16(field + 3, uint16_t(value << 1 | MARKER_BIT));
}

} // namespace Vyr

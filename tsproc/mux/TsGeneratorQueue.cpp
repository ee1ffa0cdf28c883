#include <vyr/tsproc/mux/TsGeneratorQueue.h>

#include <qen/Log.h>
#include <vyr/foundation/stats/Math.h>

#include <algorithm>
#include <array>

namespace Vyr {
namespace {

using StreamId_e = PesPacket::StreamId_e;

constexpr uint64_t START_DELAY_US = 25'000;
constexpr size_t MAX_PES_HEADER_SIZE = PesPacket::FIXED_HEADER_SIZE + 2 * PesPacket::TIMESTAMP_SIZE;
/// Start code, stream_id and PES_packet_length, which does not count them.
constexpr size_t PES_PREFIX_SIZE = 6;

/// Cuts `buffer`, of MAX_PES_HEADER_SIZE bytes, down to the header that it writes there (ISO/IEC 13818-1, 2.4.3.6).
ByteSlice WritePesHeader(ByteSlice const& buffer, AccessUnit const& unit, StreamId_e streamId)
{
    using enum PesPacket::PtsDtsFlags_e;
    bool const isVideo = streamId == StreamId_e::Video;
    bool const hasPts = unit.GetPts().IsValid();
    bool const hasDts = hasPts && isVideo && unit.GetDts().IsValid() && unit.GetDts() != unit.GetPts();
    size_t const dataLength = (size_t{hasPts} + size_t{hasDts}) * PesPacket::TIMESTAMP_SIZE;
    size_t const packetLength = PesPacket::FIXED_HEADER_SIZE + dataLength + unit.GetSize() - PES_PREFIX_SIZE;

    PesPacket header(buffer.Sub(0, PesPacket::FIXED_HEADER_SIZE + dataLength));
    header.CreateDefaultPesHeader();
    if (isVideo || streamId == StreamId_e::Audio)
        header.SetStreamId(streamId);
    if (!isVideo && packetLength <= UINT16_MAX)
        header.SetPesPacketLength(uint16_t(packetLength));
    header.SetPtsDtsFlags(hasDts ? PtsAndDts : hasPts ? Pts : None);
    header.SetPesHeaderDataLength(uint16_t(dataLength));
    if (hasPts)
        header.SetPts(unit.GetPts().GetBase());
    if (hasDts)
        header.SetDts(unit.GetDts().GetBase());
    return header.GetData();
}

} // namespace

ByteSlice TsGeneratorQueue::CreatePesHeader(unsigned /*pid*/, AccessUnit const& unit, StreamId_e streamId)
{
    return WritePesHeader(ByteSlice(MAX_PES_HEADER_SIZE), unit, streamId);
}

void TsGeneratorQueue::AddTsPacket(TsPacket const& packet)
{
    if (!Put(packet))
        Qen::MyPrintf("TsGeneratorQueue::%s()%d: Failed to queue TS packet.", __func__, __LINE__);
}

void TsGeneratorQueue::AddPacket(AuData_t const& unit)
{
    ByteView data = unit.m_Au.GetData();
    if (data.empty())
        return;
    std::array<unsigned char, MAX_PES_HEADER_SIZE> headerBytes;
    ByteSlice header = WritePesHeader({headerBytes.data(), headerBytes.size()}, unit.m_Au, unit.m_StreamId);

    size_t const count = (header.size() + data.size() + TsPacket::MAX_PAYLOAD_SIZE - 1) / TsPacket::MAX_PAYLOAD_SIZE;
    ByteSlice const buffer(count * TsPacket::SIZE);
    for (size_t i = 0; i < count; ++i) {
        TsPacket packet(buffer.Sub(i * TsPacket::SIZE, TsPacket::SIZE));
        packet.InitHeader(m_Pid, i == 0);

        size_t const taken = std::min(data.size(), TsPacket::MAX_PAYLOAD_SIZE - header.size());
        size_t const payloadSize = header.size() + taken;
        unsigned char* const payload = packet.GetTsPacketPointer() + TsPacket::SIZE - payloadSize;
        std::copy_n(data.data(), taken, std::copy(header.begin(), header.end(), payload));
        if (payloadSize < TsPacket::MAX_PAYLOAD_SIZE)
            packet.BuildAdaptationFieldAndPayload({payload, payloadSize});
        header.Shrink(0);
        data = data.subspan(taken);

        if (!Put(std::move(packet)))
            Qen::MyPrintf("%s()%d: Failed to queue TS packet.", __func__, __LINE__);
    }
}

bool TsGeneratorQueue::Put(TsPacket packet)
{
    if (!m_Packets.Put(std::move(packet), Qen::NO_WAIT))
        return false;
    ++m_Queued;
    return true;
}

std::optional<TsPacket> TsGeneratorQueue::Take()
{
    auto packet = m_Packets.Get(Qen::NO_WAIT);
    if (packet)
        --m_Queued;
    return packet;
}

void TsGeneratorQueue::ReleasePacket(uint64_t now)
{
    if (m_StartTime == 0)
        m_StartTime = now + START_DELAY_US;
    if (now <= m_StartTime)
        return;
    if (m_BitrateLimit != 0 && Math::Scale(m_SentBits, 1'000'000, now - m_StartTime) > m_BitrateLimit)
        return;
    if (auto const packet = Take()) {
        m_SentBits += packet->GetPayloadSize() * 8;
        Publish(*packet);
    }
}

void TsGeneratorQueue::Restart(size_t kept)
{
    // The kept ones go round to the back, which the others leave: they end up alone and in order.
    for (size_t i = 0, count = m_Packets.GetCount(); i < count; ++i)
        if (auto packet = Take(); packet && i < kept)
            Put(std::move(*packet));
    m_StartTime = m_SentBits = 0;
}

} // namespace Vyr

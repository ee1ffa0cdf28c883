#include <vyr/tsio/t2mi/T2MIRealtimeExtractor.h>

#include <qen/Crc.h>
#include <qen/Log.h>

namespace Vyr {
namespace {

/// All of a transport packet but the sync byte.
constexpr size_t CARRIED_SIZE = TsPacket::SIZE - 1;
constexpr size_t DNP_SIZE = 1;

size_t BitsToBytes(size_t bits)
{
    return (bits + 7) / 8;
}

} // namespace

T2MIRealtimeExtractor::T2MIRealtimeExtractor()
    : m_Header(ByteSlice(T2MIPacket::T2MI_ALL_HEADER_SIZE)),
      m_Packet(ByteSlice(TsPacket::SIZE + DNP_SIZE).Sub(0, TsPacket::SIZE)),
      m_Delivered(ByteSlice(TsPacket::SIZE)),
      m_ArrivalDelivered(m_Delivered.GetData(), 0)
{
    constexpr size_t MOST_HELD = T2MIPacket::T2MI_MAX_PAYLOAD_SIZE / CARRIED_SIZE + 1;
    m_Held.reserve(MOST_HELD * TsPacket::SIZE);
    m_HeldArrivals.reserve(MOST_HELD);
}

void T2MIRealtimeExtractor::Subscribe(Listener const& listener)
{
    std::lock_guard const lock(m_Mutex);
    m_Listeners.Subscribe(listener);
}

void T2MIRealtimeExtractor::Unsubscribe(Listener const& listener)
{
    std::lock_guard const lock(m_Mutex);
    m_Listeners.Unsubscribe(listener);
}

void T2MIRealtimeExtractor::PutTsPacket(TsPacket const& packet)
{
    ByteView const payload = ByteView(packet.GetTsPacketPointer(), TsPacket::SIZE).last(packet.GetPayloadSize());
    if (payload.empty())
        return;
    if (!FollowsOn(packet))
        return;
    ArrivalTsPacket const* const arrived = packet.AsArrival();
    uint64_t const arrival = arrived ? arrived->GetArrivalRaw() : 0;

    if (!packet.GetPayloadUnitStartIndicator()) {
        if (m_State != State_e::AwaitingPacket)
            PutBuffer(payload, arrival);
        return;
    }

    size_t const pointer = payload[0];
    if (pointer + 1 >= payload.size())
        return m_PointerLog.Print("%s(%d) Invalid offset size!", __func__, __LINE__);
    for (ByteView tail = payload.subspan(1, pointer); !tail.empty() && m_State != State_e::AwaitingPacket;)
        tail = Consume(tail, arrival);
    if (m_State != State_e::AwaitingPacket) // cut short
        m_UserPacketFill = 0;
    ResetReceiveState();
    PutBuffer(payload.subspan(1 + pointer), arrival);
}

/// After a gap, the bytes on either side belong to different T2-MI packets, and the user packet begun before it would
/// be finished with foreign bytes.
bool T2MIRealtimeExtractor::FollowsOn(TsPacket const& packet)
{
    switch (m_Continuity.Judge(packet)) {
    case ContinuityCheck::Step_e::Copy: return false;
    case ContinuityCheck::Step_e::Gap:
        ResetReceiveState();
        m_UserPacketFill = 0;
        return true;
    case ContinuityCheck::Step_e::Next:
    case ContinuityCheck::Step_e::Restart:
    case ContinuityCheck::Step_e::NoPayload:
    case ContinuityCheck::Step_e::Resumes:
    case ContinuityCheck::Step_e::Confirms: return true; // the last two only after Hold
    }
    return true;
}

void T2MIRealtimeExtractor::PutBuffer(ByteView bytes, uint64_t arrival)
{
    while (!bytes.empty()) {
        if (m_State == State_e::AwaitingPacket)
            Enter(State_e::InHeader, T2MIPacket::T2MI_HEADER_SIZE);
        bytes = Consume(bytes, arrival);
    }
}

/// What a T2-MI packet left waiting is dropped, unless its CRC has been found right.
void T2MIRealtimeExtractor::ResetReceiveState()
{
    m_Held.clear();
    m_HeldArrivals.clear();
    m_Crc = 0xFFFFFFFF;
    m_Position = 0;
    Enter(State_e::AwaitingPacket, 0);
}

/// Takes the bytes that belong to the current stage, and returns the others.
ByteView T2MIRealtimeExtractor::Consume(ByteView bytes, uint64_t arrival)
{
    ByteView const run = bytes.first(std::min(bytes.size(), m_StageEnd - m_Position));
    m_Crc = Qen::Crc::Mpeg2(run, m_Crc);
    if (m_State == State_e::InHeader || m_State == State_e::InBasebandHeader)
        std::ranges::copy(run, m_Header.GetPacketPointer() + m_Position);
    else if (m_State == State_e::InUserPackets)
        CopyUserPackets(run, arrival);

    m_Position += run.size();
    if (m_Position == m_StageEnd)
        EndStage();
    return bytes.subspan(run.size());
}

void T2MIRealtimeExtractor::EndStage()
{
    switch (m_State) {
    case State_e::InHeader:
        if (m_Header.GetPacketType() == T2MIPacket::PACKET_TYPE_BASEBAND_FRAME &&
            m_Header.GetPayloadSize() > T2MIPacket::T2MI_BBFRAME_HEAD_SIZE)
            return Enter(State_e::InBasebandHeader, T2MIPacket::T2MI_ALL_HEADER_SIZE);
        return SkipPacket();
    case State_e::InBasebandHeader: return IsWantedFrame() ? BeginDataField() : SkipPacket();
    case State_e::BeforeUserPackets: return Enter(State_e::InUserPackets, m_DataFieldEnd);
    case State_e::InUserPackets: return SkipPacket();
    case State_e::Skipping: // the CRC-32 included
        if (m_Crc == 0)
            SendHeldPackets();
        else
            m_UserPacketFill = 0;
        return ResetReceiveState();
    case State_e::AwaitingPacket: return ResetReceiveState();
    }
}

void T2MIRealtimeExtractor::Enter(State_e state, size_t end)
{
    m_State = state;
    m_StageEnd = end;
}

void T2MIRealtimeExtractor::SkipPacket()
{
    Enter(State_e::Skipping, m_Header.GetPayloadSize() + T2MIPacket::T2MI_SIZE_WITHOUT_PAYLOAD);
}

bool T2MIRealtimeExtractor::IsWantedFrame() const
{
    return m_Header.GetPlpId() == m_PlpId && m_Header.GetDfl() != 0 &&
           m_Header.GetBBFramePayloadType() == T2MIPacket::PAYLOAD_TYPE_TRANSPORT_STREAM &&
           m_Header.IsHighEfficiencyMode();
}

/// The user packet left over from an earlier frame is continued only when SYNCD says that just its rest comes first.
void T2MIRealtimeExtractor::BeginDataField()
{
    size_t const fieldSize =
        std::min(BitsToBytes(m_Header.GetDfl()), m_Header.GetPayloadSize() - T2MIPacket::T2MI_BBFRAME_HEAD_SIZE);
    m_DataFieldEnd = m_Position + fieldSize;
    m_UserPacketSize = CARRIED_SIZE + (m_Header.GetNpd() ? DNP_SIZE : 0);

    size_t const leadSize = BitsToBytes(m_Header.GetSyncd());
    size_t const missing = m_UserPacketSize - m_UserPacketFill;
    bool const fits = m_Header.GetSyncd() == T2MIPacket::SYNCD_NONE ? missing >= fieldSize : missing == leadSize;
    if (fits && m_UserPacketFill != 0 && m_UserPacketPlpId == m_Header.GetPlpId())
        return Enter(State_e::InUserPackets, m_DataFieldEnd);

    m_UserPacketFill = 0;
    m_UserPacketPlpId = m_Header.GetPlpId();
    Enter(State_e::BeforeUserPackets, m_Position + std::min(leadSize, fieldSize));
}

void T2MIRealtimeExtractor::CopyUserPackets(ByteView bytes, uint64_t arrival)
{
    while (!bytes.empty()) {
        size_t const before = m_UserPacketFill;
        size_t const count = std::min(bytes.size(), m_UserPacketSize - before);
        std::copy_n(bytes.data(), count, m_Packet.GetTsPacketPointer() + 1 + before);
        bytes = bytes.subspan(count);
        m_UserPacketFill = (before + count) % m_UserPacketSize;
        if (before < CARRIED_SIZE && before + count >= CARRIED_SIZE)
            HoldPacket(arrival);
    }
}

void T2MIRealtimeExtractor::HoldPacket(uint64_t arrival)
{
    m_Packet.SetSyncByte(TsPacket::SYNC_BYTE);
    unsigned char const* const bytes = m_Packet.GetTsPacketPointer();
    m_Held.insert(m_Held.end(), bytes, bytes + TsPacket::SIZE);
    m_HeldArrivals.push_back(arrival);
}

void T2MIRealtimeExtractor::SendHeldPackets()
{
    std::lock_guard const lock(m_Mutex);
    for (size_t i = 0; i < m_HeldArrivals.size(); ++i) {
        std::copy_n(&m_Held[i * TsPacket::SIZE], TsPacket::SIZE, m_Delivered.GetTsPacketPointer());
        uint64_t const arrival = m_HeldArrivals[i];
        m_ArrivalDelivered.SetArrivalRaw(arrival);
        m_Listeners(arrival != 0 ? m_ArrivalDelivered : m_Delivered);
    }
}

} // namespace Vyr

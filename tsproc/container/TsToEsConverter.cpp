#include <vyr/tsproc/container/TsToEsConverter.h>

#include <vyr/ts/packet/PesPacket.h>

#include <qen/Borrowed.h>

#include <cstring>

namespace Vyr {
namespace {

// ISO/IEC 13818-1, 2.4.3.6
constexpr size_t PACKET_LENGTH_OFFSET = 4;
constexpr size_t PTS_FLAG_OFFSET = 7;
constexpr size_t HEADER_DATA_LENGTH_OFFSET = 8;
/// The bytes that PES_packet_length leaves out.
constexpr size_t UNCOUNTED_SIZE = 6;

constexpr uint8_t SPLICE_INFO_TABLE_ID = 0xFC;

/// A JPEG 2000 comment marker of length 14 that begins with "MM".
constexpr std::array<uint8_t, 6> INTOPIX_HEADER{0xFF, 0x64, 0x00, 0x0E, 0x4D, 0x4D};
constexpr size_t INTOPIX_PTS_OFFSET = 8;

} // namespace

// Inline, as it runs for nearly every packet.
inline void TsToEsConverter::Emit(TsPacket const& packet, Bytes bytes, Pcr pts, size_t pesLength)
{
    Fragment::Marks_t const marks{.beginsUnit = std::exchange(m_IsUnitBegun, false),
                                  .followsLoss = std::exchange(m_IsLossUntold, false)};
    Qen::CBorrowed<Fragment> const fragment(packet.PeekData(), bytes, pts, pesLength, marks);
    Publish(*fragment);
}

void TsToEsConverter::PutTsPacket(TsPacket const& packet)
{
    if (Follows(packet))
        Take(packet);
}

[[gnu::always_inline]] inline void TsToEsConverter::Take(TsPacket const& packet)
{
    Bytes rest = Bytes(packet.GetTsPacketPointer(), TsPacket::SIZE).last(packet.GetPayloadSize());

    bool const isSectionOpen = m_State == State_e::InPayload && m_IsWholeSection;
    if (packet.GetPayloadUnitStartIndicator())
        m_State = State_e::AwaitingFirstByte;

    if (m_State == State_e::AwaitingFirstByte && !rest.empty())
        rest = BeginUnit(packet, rest, isSectionOpen);
    if (m_State == State_e::InPesHeader)
        rest = ReadPesHeader(rest);
    if (m_State != State_e::InPayload || rest.empty()) {
        if (m_State == State_e::AwaitingUnitStart && !rest.empty() && m_HasBegun) [[unlikely]]
            m_IsLossUntold = true; // what a unit's length or a damaged header left out
        return;
    }

    if (m_PesLength != 0 && m_PesLength < rest.size()) {
        rest = rest.first(m_PesLength);
        m_State = State_e::AwaitingUnitStart;
    }
    Emit(packet, rest, std::exchange(m_Pts, Pcr()), std::exchange(m_PesLength, 0));
}

inline bool TsToEsConverter::Follows(TsPacket const& packet)
{
    switch (m_Continuity.Judge(packet)) {
    case ContinuityCheck::Step_e::Copy: return false;
    case ContinuityCheck::Step_e::Gap:
        m_Continuity.Hold(packet);
        ++m_HoldCount;
        TakeConfirmed();
        return false;
    case ContinuityCheck::Step_e::Restart:
        // The sender says that the counter starts anew here, as where streams were spliced: what follows is not joined
        // to what came before (ISO/IEC 13818-1, 2.4.3.5). What was held until then goes first.
        TakeConfirmed();
        if (m_HasBegun)
            AfterLoss();
        return true;
    case ContinuityCheck::Step_e::Confirms: TakeConfirmed(); return true;
    case ContinuityCheck::Step_e::Resumes:
    case ContinuityCheck::Step_e::Next:
    case ContinuityCheck::Step_e::NoPayload: return true;
    }
    return true;
}

void TsToEsConverter::Drain()
{
    TakeHeld(m_Continuity.Release());
}

void TsToEsConverter::DrainStale()
{
    if (m_Continuity.Held().empty())
        return;
    if (std::exchange(m_HoldCountSeen, m_HoldCount) == m_HoldCount)
        TakeHeld(m_Continuity.Release(ContinuityCheck::Until_e::Later));
}

// Out of line, as is the one below: a packet that breaks the counter is rare.
[[gnu::cold, gnu::noinline]] void TsToEsConverter::TakeConfirmed()
{
    TakeHeld(m_Continuity.TakeConfirmed());
}

[[gnu::cold, gnu::noinline]] void TsToEsConverter::TakeHeld(ContinuityCheck::Released_t const& held)
{
    for (size_t i = 0; i < held.count; ++i) {
        if (!held.followsOn[i])
            AfterLoss();
        Take(held.packets[i]);
    }
}

// Out of line, so that the packets that follow on pay for none of it.
[[gnu::cold, gnu::noinline]] void TsToEsConverter::AfterLoss()
{
    m_IsLossUntold = true;
    // What follows would pass for the missing bytes of a section or of a PES header. The payload of a PES packet goes
    // on, for the readers that find their own way back into a stream.
    if (m_State != State_e::InPayload || m_IsWholeSection)
        m_State = State_e::AwaitingUnitStart;
    m_IsWholeSection = false;
}

TsToEsConverter::Bytes TsToEsConverter::BeginUnit(TsPacket const& packet, Bytes payload, bool isSectionOpen)
{
    m_Pts = Pcr();
    m_PesLength = 0;
    m_State = State_e::InPayload;
    m_IsWholeSection = false;

    if (payload.size() == TsPacket::MAX_PAYLOAD_SIZE &&
        std::ranges::equal(payload.first<INTOPIX_HEADER.size()>(), INTOPIX_HEADER)) {
        int64_t const pts = int32_t(LoadBe32(&payload[INTOPIX_PTS_OFFSET]));
        m_Pts = Pcr(uint64_t(pts), 0);
        m_IsUnitBegun = m_HasBegun = true;
        return payload;
    }
    // What stands before the pointer_field's aim ends the section that an earlier packet began (ISO/IEC 13818-1 2.4.4).
    size_t const section = 1 + payload[0];
    if (isSectionOpen && section > 1 && section <= payload.size())
        Emit(packet, payload.subspan(1, section - 1), Pcr(), 0);
    m_IsUnitBegun = m_HasBegun = true;
    if (section < payload.size() && payload[section] == SPLICE_INFO_TABLE_ID) {
        m_IsWholeSection = true;
        return payload.subspan(section);
    }

    m_HeaderBytesSeen = 0;
    m_State = State_e::InPesHeader;
    return payload;
}

TsToEsConverter::Bytes TsToEsConverter::ReadPesHeader(Bytes payload)
{
    if (m_HeaderBytesSeen < m_Header.size())
        std::copy_n(payload.begin(), std::min(payload.size(), m_Header.size() - m_HeaderBytesSeen),
                    &m_Header[m_HeaderBytesSeen]);
    m_HeaderBytesSeen += payload.size();
    if (m_HeaderBytesSeen < PesPacket::FIXED_HEADER_SIZE)
        return {};

    PesPacket const header(ByteSlice(m_Header.data(), m_Header.size()));
    if (header.GetStartCodePrefix() != PesPacket::START_CODE_PREFIX) {
        m_State = State_e::AwaitingUnitStart;
        return {};
    }
    size_t const headerSize = PesPacket::FIXED_HEADER_SIZE + m_Header[HEADER_DATA_LENGTH_OFFSET];
    if (m_HeaderBytesSeen < headerSize)
        return {};

    if ((m_Header[PTS_FLAG_OFFSET] & 0x80) && headerSize >= PesPacket::FIXED_HEADER_SIZE + PesPacket::TIMESTAMP_SIZE)
        m_Pts = Pcr(header.GetPts(), 0);
    size_t const packetSize = UNCOUNTED_SIZE + LoadBe16(&m_Header[PACKET_LENGTH_OFFSET]);
    m_PesLength = packetSize > headerSize ? packetSize - headerSize : 0;
    m_State = State_e::InPayload;
    return payload.last(m_HeaderBytesSeen - headerSize);
}

} // namespace Vyr

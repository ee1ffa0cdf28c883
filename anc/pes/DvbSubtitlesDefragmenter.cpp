/*
 * Rebuilds the segments of a DVB subtitle PES packet from fragments that may be split at any byte.
 * PutFragment decides whether a packet begins and then feeds Step, a state machine that consumes
 * the two lead bytes, the segment headers and the segment data. Only the segments are collected,
 * and the end marker publishes them as one access unit.
 */
#include <vyr/anc/pes/DvbSubtitlesDefragmenter.h>

namespace Vyr {
namespace {

// ETSI EN 300 743, PES_data_field() and subtitling_segment()
constexpr uint8_t DATA_IDENTIFIER = 0x20;
constexpr uint8_t SUBTITLE_STREAM_ID = 0x00;
constexpr uint8_t SYNC_BYTE = 0x0F;
constexpr uint8_t END_OF_PES_DATA_FIELD_MARKER = 0xFF;
constexpr size_t SEGMENT_HEADER_SIZE = 6;

} // namespace

void DvbSubtitlesDefragmenter::PutFragment(Fragment const& fragment)
{
    ByteView input = fragment.GetData();
    if (fragment.FollowsLoss())
        m_State = State_e::AwaitingPesPacket; // the one under way lost bytes, and what follows is its rest
    bool const beginsPesPacket = fragment.GetPts().IsValid() || fragment.BeginsUnit();
    // In Idle a fragment with data but no PTS may open a packet too; after a loss only a PTS or a
    // unit start does.
    if (beginsPesPacket || (m_State == State_e::Idle && !input.empty())) {
        Restart(fragment.GetPts());
        m_State = State_e::AwaitingDataIdentifier;
    }
    while (m_State != State_e::Idle && m_State != State_e::AwaitingPesPacket && !input.empty())
        m_State = Step(input);
}

DvbSubtitlesDefragmenter::State_e DvbSubtitlesDefragmenter::Step(ByteView& input)
{
    uint8_t const byte = input.front();
    switch (m_State) {
    case State_e::AwaitingDataIdentifier:
        input = input.subspan(1);
        return byte == DATA_IDENTIFIER ? State_e::AwaitingStreamId : State_e::Idle;

    case State_e::AwaitingStreamId:
        input = input.subspan(1);
        return byte == SUBTITLE_STREAM_ID ? State_e::AwaitingSegment : State_e::Idle;

    case State_e::AwaitingSegment:
        // The byte is looked at but not consumed here, because a sync byte must be collected as
        // the first of the six header bytes.
        if (byte == END_OF_PES_DATA_FIELD_MARKER)
            SendCompleteFrame();
        m_HeaderBytesDue = SEGMENT_HEADER_SIZE;
        return byte == SYNC_BYTE ? State_e::InHeader : State_e::Idle;

    case State_e::InHeader:
        // The header ends with segment_length, so that is what remains of the bytes shifted through.
        m_DataBytesDue = static_cast<uint16_t>(m_DataBytesDue << 8 | byte);
        m_HeaderBytesDue -= Collect(input, 1);
        return m_HeaderBytesDue > 0 ? State_e::InHeader : State_e::InData;

    case State_e::InData:
        // A segment length of 0 collects nothing and leads straight to the next segment.
        m_DataBytesDue -= static_cast<uint16_t>(Collect(input, m_DataBytesDue));
        return m_DataBytesDue > 0 ? State_e::InData : State_e::AwaitingSegment;

    case State_e::Idle:
    case State_e::AwaitingPesPacket: break;
    }
    return State_e::Idle;
}

void DvbSubtitlesDefragmenter::SendCompleteFrame()
{
    // Cloned so that the unit keeps its bytes when the buffer is filled again.
    Publish(AccessUnit(GetCollected().Clone(), GetUnitPts(), Pcr()));
}

} // namespace Vyr

#include <vyr/net/payload/RtpDepacketizer.h>

#include <qen/Log.h>
#include <vyr/net/packet/Sequence.h>

namespace Vyr {

RtpDepacketizer::~RtpDepacketizer() = default;

void RtpDepacketizer::PutPacket(RtpPacket const& packet)
{
    if (!packet.IsValid())
        return;
    uint16_t const sequence = packet.GetSequenceNumber();
    if (!CheckPacketInSequence(sequence))
        return;
    if (m_ReOrderTryCounter > MAX_REORDER_TRY_TIMES) {
        InitRtpSequence();
        m_ReOrderTryCounter = 0;
    }
    m_MaxSeq = sequence;

    uint32_t const last = m_LastProcessSeq ? static_cast<uint16_t>(*m_LastProcessSeq) : RTP_BAD_SEQ;
    uint32_t const expected = (last + 1) % RTP_SEQ_MOD;
    if (sequence != expected)
        m_SequenceLog.Print(
            "Not expected sequence! Seq %d, expectedSeq %d, m_LastProcessSeq %d, m_ReOrderTryCounter %d", sequence,
            expected, last, m_ReOrderTryCounter);

    int64_t const extended = Sequence::Extend(m_LastProcessSeq.value_or(sequence), sequence);
    if (sequence == expected || !m_LastProcessSeq) {
        ProcessPacket(packet, extended);
        m_ReOrderTryCounter = 0;
    } else {
        m_RtpQueue.push({packet, extended});
        ++m_ReOrderTryCounter;
    }
    CheckQueue();
}

// RFC 3550 appendix A.1, update_seq()
bool RtpDepacketizer::CheckPacketInSequence(uint16_t sequence)
{
    if (m_Probation > 0) {
        bool const follows = sequence == m_MaxSeq + 1;
        m_Probation = follows ? m_Probation - 1 : MIN_SEQUENTIAL - 1;
        m_MaxSeq = sequence;
        m_BadSeq = RTP_BAD_SEQ;
        m_LastProcessSeq.reset();
        return follows;
    }

    uint16_t const step = Sequence::Distance(m_MaxSeq, sequence);
    if (step < MAX_DROPOUT || step > RTP_SEQ_MOD - MAX_MISORDER)
        return true;
    if (sequence == m_BadSeq) { // two in a row after a large jump: the sender has restarted
        InitRtpSequence();
        return true;
    }
    m_BadSeq = Sequence::Next(sequence);
    return false;
}

void RtpDepacketizer::InitRtpSequence()
{
    m_RestartLog.Print("Init rtp sequence.");
    m_MaxSeq = 0;
    m_LastProcessSeq.reset();
    m_Probation = MIN_SEQUENTIAL - 1;
    m_BadSeq = RTP_BAD_SEQ;
    m_RtpQueue = {};
}

void RtpDepacketizer::CheckQueue()
{
    while (!m_RtpQueue.empty()) {
        RtpQueuePacket_t const& oldest = m_RtpQueue.top();
        int64_t const step = oldest.extendedSequence - *m_LastProcessSeq;
        if (step > 1) {
            // Duplicates use up tries without filling the queue, and must not bring on a reset that drops it.
            if (m_RtpQueue.size() <= MAX_RTP_QUEUE_SIZE && m_ReOrderTryCounter <= MAX_REORDER_TRY_TIMES)
                return;
            m_ReOrderTryCounter = 0; // the gap is given up
        }
        if (step > 0)
            ProcessPacket(oldest.packet, oldest.extendedSequence);
        m_RtpQueue.pop();
    }
}

void RtpDepacketizer::ProcessPacket(RtpPacket const& packet, int64_t extendedSequence)
{
    if (packet.HasExtension())
        m_FrameInfo.ProcessExtension(packet.GetExtensionId(), packet.GetExtensionData(), packet.GetTimestamp());
    ProcessPayload(packet.GetPayload(), packet.GetTimestamp(), packet.GetMarker());
    m_LastProcessSeq = extendedSequence;
}

void RtpDepacketizer::SendAu(AccessUnit const& unit)
{
    Publish(unit.GetData(), m_FrameInfo.Take(static_cast<uint32_t>(unit.GetPts().GetBase())));
    m_AuSubscribers(unit);
}

} // namespace Vyr

#include <vyr/net/repair/RtpCorrector.h>

#include "net/repair/Counters.h"
#include <qen/Log.h>
#include <vyr/net/packet/Sequence.h>

namespace Vyr {
namespace {

/// Across the wrap one step more is let through.
bool IsJump(uint16_t from, uint16_t to)
{
    constexpr int MAX_STEP = RtpCorrector::WINDOW_SIZE - 1;
    int const step = std::abs(to - from);
    return step > MAX_STEP && UINT16_MAX - step > MAX_STEP;
}

} // namespace

RtpCorrector::~RtpCorrector()
{
    Drain();
}

void RtpCorrector::AddPacket(RtpPacketPtr packet)
{
    if (!packet || !packet->IsValid())
        return;
    RtpElement_t element{packet->GetSequenceNumber(), std::move(packet)};
    if (m_Window.empty()) {
        m_LastAdded = element.number;
        m_Window.push_back(std::move(element));
    } else if (IsLate(element.number) || IsJump(m_LastAdded, element.number)) {
        Probe(std::move(element));
    } else {
        DropCandidate();
        CheckPackets(std::move(element));
    }
}

bool RtpCorrector::IsLate(uint16_t number) const
{
    return m_LastReleased && !Sequence::IsBefore(*m_LastReleased, number);
}

/// A late copy, a stray, or the first packet of a restarted sender: only the packet after it can tell, by lying
/// within the window of it (RFC 3550, appendix A.1, probation, which neither a loss nor a swap right after the jump
/// defeats here).
void RtpCorrector::Probe(RtpElement_t element)
{
    if (m_Candidate && m_Candidate->element.number != element.number &&
        !IsJump(m_Candidate->element.number, element.number)) {
        RtpElement_t first = std::move(m_Candidate->element);
        m_Candidate.reset();
        if (Sequence::IsBefore(element.number, first.number)) {
            ++m_OutOfOrder;
            std::swap(first, element);
        }
        Resynchronise(std::move(first));
        CheckPackets(std::move(element));
        return;
    }
    DropCandidate();
    bool const older = Sequence::IsBefore(element.number, m_LastAdded);
    m_Candidate = Candidate_t{std::move(element), older};
}

void RtpCorrector::DropCandidate()
{
    if (m_Candidate && m_Candidate->older)
        ++m_OutOfOrder;
    m_Candidate.reset();
}

void RtpCorrector::Drain()
{
    DropCandidate();
    while (!m_Window.empty())
        ReleaseOldest();
    m_LastReleased.reset();
}

RtpCorrector::RtpCounters_t RtpCorrector::GetCounters(bool clear)
{
    return {ReadCounter(m_Missing, clear), ReadCounter(m_Duplicates, clear), ReadCounter(m_OutOfOrder, clear),
            ReadCounter(m_Resyncs, clear)};
}

void RtpCorrector::Resynchronise(RtpElement_t element)
{
    m_ResyncLog.Print("Clearing sequence list because the sequence numbers are off. current %u last %u", element.number,
                      m_LastAdded);
    while (!m_Window.empty())
        ReleaseOldest();
    m_LastReleased.reset();
    m_LastAdded = element.number;
    m_Window.push_back(std::move(element));
    ++m_Resyncs;
    m_DrainListeners();
}

void RtpCorrector::CheckPackets(RtpElement_t element)
{
    uint16_t const number = element.number;
    if (Sequence::IsBefore(number, m_LastAdded))
        ++m_OutOfOrder;

    bool const full = m_Window.size() == WINDOW_SIZE;
    uint16_t const due = Sequence::IsBefore(number, m_Window.front().number) ? number : m_Window.front().number;
    if (full && !Holds(Sequence::Next(due)))
        ++m_Missing;
    if (Holds(number)) {
        ++m_Duplicates;
        return;
    }

    m_LastAdded = number;
    auto const place = std::ranges::upper_bound(m_Window, number, Sequence::IsBefore, &RtpElement_t::number);
    m_Window.insert(place, std::move(element));
    if (full)
        ReleaseOldest();
}

bool RtpCorrector::Holds(uint16_t number) const
{
    return std::ranges::find(m_Window, number, &RtpElement_t::number) != m_Window.end();
}

void RtpCorrector::ReleaseOldest()
{
    RtpElement_t oldest = std::move(m_Window.front());
    m_Window.erase(m_Window.begin());
    m_LastReleased = oldest.number;
    Publish(std::move(oldest.packet));
}

} // namespace Vyr

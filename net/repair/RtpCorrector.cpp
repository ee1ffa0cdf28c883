#include <vyr/net/repair/RtpCorrector.h>

#include "net/repair/Counters.h"
#include <qen/Log.h>
#include <vyr/net/packet/Sequence.h>

namespace Vyr {

RtpCorrector::~RtpCorrector()
{
    Drain();
}

void RtpCorrector::AddPacket(RtpPacketPtr packet)
{
    if (!packet || !packet->IsValid())
        return;
    RtpElement_t element{packet->GetSequenceNumber(), packet};
    using enum SequenceClassifier::Verdict_e;
    switch (m_Classifier.Classify(element.number, packet->GetSsrc())) {
    case First:
        m_LastAdded = element.number;
        m_Window.push_back(std::move(element));
        return;
    case Ahead:
    case Behind:
        DropOnTrial();
        // The first of a restart a few numbers back, once its successor comes; else a damaged copy.
        if (std::optional<RtpElement_t> first = std::exchange(m_SteppedBack, std::nullopt);
            first && element.number == Sequence::Next(first->number))
            Resynchronise(std::move(*first));
        if (IsLate(element.number)) {
            m_OutOfOrder += Sequence::IsBefore(element.number, std::exchange(m_LastAdded, element.number));
            if (m_LateListener)
                (*m_LateListener)(std::move(element.packet));
            return;
        }
        return CheckPackets(std::move(element));
    case OnTrial:
        DropOnTrial();
        m_OnTrial = std::move(element);
        return;
    case Followed: {
        RtpElement_t first = std::move(*m_OnTrial);
        m_OnTrial.reset();
        if (Sequence::IsBefore(element.number, first.number)) {
            ++m_OutOfOrder;
            std::swap(first, element);
        }
        Resynchronise(std::move(first));
        return CheckPackets(std::move(element));
    }
    }
}

/// At or before the last packet released.
bool RtpCorrector::IsLate(uint16_t number) const
{
    return m_LastReleased && !Sequence::IsBefore(*m_LastReleased, number);
}

/// It was a stray or a late copy. One numbered before the packet that came before it arrived out of order.
void RtpCorrector::DropOnTrial()
{
    if (m_OnTrial && Sequence::IsBefore(m_OnTrial->number, m_LastAdded))
        ++m_OutOfOrder;
    m_OnTrial.reset();
}

void RtpCorrector::Drain()
{
    m_OnTrial.reset();
    m_SteppedBack.reset();
    m_Classifier.Reset();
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
    m_Left = m_Window;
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

    // A copy releases nothing, so it counts no loss either. It repeats its RTP timestamp and payload; a packet that
    // does not, and that its successor follows, is the first of a sender that restarted a few numbers back, unless it
    // repeats one that was held when the sender last restarted.
    if (auto const held = std::ranges::find(m_Window, number, &RtpElement_t::number); held != m_Window.end()) {
        RtpPacket const& packet = *element.packet;
        auto const repeats = [&](RtpElement_t const& other) {
            return other.number == number && other.packet->GetTimestamp() == packet.GetTimestamp() &&
                   std::ranges::equal(other.packet->GetPayload(), packet.GetPayload());
        };
        if (!repeats(*held) && std::ranges::none_of(m_Left, repeats)) {
            m_SteppedBack = std::move(element);
            return;
        }
        ++m_Duplicates;
        return;
    }
    bool const full = m_Window.size() == WINDOW_SIZE;
    uint16_t const due = Sequence::IsBefore(number, m_Window.front().number) ? number : m_Window.front().number;
    if (full && !Holds(Sequence::Next(due)))
        ++m_Missing;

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

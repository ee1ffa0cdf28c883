#include <vyr/ts/engine/SectionFactory.h>

#include <qen/Log.h>

namespace Vyr {
namespace {

constexpr size_t MIN_SECTION_SIZE = 6;
/// Leaves room in a full payload for one byte of the section it points to.
constexpr size_t MAX_POINTER_FIELD = TsPacket::MAX_PAYLOAD_SIZE - 2;

/// The size that the section at the start of `bytes` announces, once enough of it is there to tell.
std::optional<size_t> AnnouncedSize(std::span<uint8_t const> bytes)
{
    if (bytes.size() < Section::SHORT_HEADER_SIZE)
        return std::nullopt;
    return Section::SHORT_HEADER_SIZE + (LoadBe16(&bytes[1]) & 0x0FFF);
}

} // namespace

SectionFactory::SectionFactory(Qen::CSchedule& schedule, SharedMutex tableLock)
    : m_TableLock(std::move(tableLock)),
      m_Listeners(std::make_shared<Qen::CDelegate<void(Section const&)>>()),
      m_SectionEvent(schedule, {this, &SectionFactory::Deliver}, m_TableLock)
{}

SectionFactory::~SectionFactory()
{
    m_Listeners->Clear();
}

void SectionFactory::Subscribe(Listener const& listener)
{
    m_Listeners->Subscribe(listener);
}

void SectionFactory::Unsubscribe(Listener const& listener)
{
    std::lock_guard const lock(*m_TableLock);
    m_Listeners->Unsubscribe(listener);
}

bool SectionFactory::SetPacket(TsPacket const& packet)
{
    bool const taken = ProcessPacket(packet);
    if (!taken)
        m_Collecting = false;
    return taken;
}

bool SectionFactory::ProcessPacket(TsPacket const& packet)
{
    if (packet.GetTransportErrorIndicator())
        return false;
    switch (m_Continuity.Judge(packet)) {
    case ContinuityCheck::Step_e::Copy:
    case ContinuityCheck::Step_e::NoPayload: return true;
    case ContinuityCheck::Step_e::Gap: m_Collecting = false; break;
    case ContinuityCheck::Step_e::Next:
    case ContinuityCheck::Step_e::Restart:
    case ContinuityCheck::Step_e::Resumes:
    case ContinuityCheck::Step_e::Confirms: break; // the last two only after Hold
    }

    Bytes const payload = Bytes(packet.GetTsPacketPointer(), TsPacket::SIZE).last(packet.GetPayloadSize());
    if (packet.GetPayloadUnitStartIndicator()) {
        if (payload.empty() || payload[0] >= payload.size())
            return false;
        // What precedes the first new section ends the one in progress, complete or not.
        bool const continued = m_Collecting && ContinueSection(payload.subspan(1, payload[0]));
        m_Collecting = false;
        return StartSections(payload) || continued;
    }
    return !m_Collecting || (!payload.empty() && ContinueSection(payload));
}

bool SectionFactory::ContinueSection(Bytes bytes)
{
    std::ranges::copy(bytes, m_Buffer.begin() + m_BufferedLength);
    m_BufferedLength += bytes.size();

    Bytes const buffered(m_Buffer.data(), m_BufferedLength);
    auto const size = AnnouncedSize(buffered);
    if (size > Section::MAX_SIZE) {
        m_Collecting = false;
        return false;
    }
    if (size && *size <= buffered.size()) {
        Enqueue(buffered.first(*size));
        m_Collecting = false;
    }
    return true;
}

bool SectionFactory::StartSections(Bytes payload)
{
    size_t const pointerField = payload[0];
    if (pointerField > MAX_POINTER_FIELD)
        return false;

    Bytes rest = payload.subspan(1 + pointerField);
    do {
        auto const size = AnnouncedSize(rest);
        if (!size || *size > rest.size()) {
            m_Collecting = true;
            m_BufferedLength = 0;
            return ContinueSection(rest);
        }
        Enqueue(rest.first(*size));
        rest = rest.subspan(*size);
    } while (!rest.empty() && rest[0] != TsPacket::STUFFING_BYTE);
    return true;
}

bool SectionFactory::ProcessSection(ByteSlice const& section)
{
    return Enqueue(section);
}

bool SectionFactory::SetSection(ByteSlice const& section)
{
    return section.size() <= m_Buffer.size() && ProcessSection(section);
}

bool SectionFactory::SetSection(Section const& section)
{
    return SetSection(section.GetSectionBuffer());
}

bool SectionFactory::Enqueue(Bytes section)
{
    size_t const size = AnnouncedSize(section).value_or(0);
    if (size < MIN_SECTION_SIZE || size > Section::MAX_SIZE)
        return false;

    bool stallBegins = false;
    {
        std::lock_guard const lock(m_QueueMutex);
        if (m_Queue.size() == MAX_QUEUED_SECTIONS) {
            m_Queue.pop_front();
            stallBegins = !std::exchange(m_Stalled, true);
        }
        m_Queue.emplace_back(ByteSlice::CopyOf(section), false);
        if (m_Queue.size() == 1)
            m_SectionEvent.Post(0);
    }
    if (stallBegins)
        Qen::MyPrintf("%s()%d: The schedule is %zu sections behind: dropping the oldest until it delivers again.",
                      __func__, __LINE__, MAX_QUEUED_SECTIONS);
    return true;
}

void SectionFactory::Deliver()
{
    std::deque<Section> sections;
    {
        std::lock_guard const lock(m_QueueMutex);
        sections.swap(m_Queue);
        m_Stalled = false;
    }
    auto const listeners = m_Listeners;
    for (Section const& section : sections)
        (*listeners)(section);
}

} // namespace Vyr

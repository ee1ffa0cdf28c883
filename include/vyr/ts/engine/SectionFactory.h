#pragma once

#include <vyr/Export.h>
#include <vyr/ts/engine/ScheduledCall.h>
#include <vyr/ts/packet/ContinuityCheck.h>
#include <vyr/ts/packet/TsPacket.h>
#include <vyr/ts/section/Section.h>

#include <qen/Delegate.h>

#include <array>
#include <deque>
#include <optional>
#include <span>

namespace Vyr {

/// Reassembles the sections of one PID (ISO/IEC 13818-1, 2.4.4) and carries them over to the schedule's thread.
///
/// Packets and sections are put by one thread at a time, which never waits for a listener. Listeners run on the
/// schedule's thread with the table lock held and may keep the section. Only its length has been checked.
class VYR_API SectionFactory : Qen::CUncopyable {
public:
    using Listener = Qen::CFunctor<void(Section const&)>;

    /// When the schedule falls further behind than this, the oldest sections are dropped, with one line in the log
    /// each time it does.
    static constexpr size_t MAX_QUEUED_SECTIONS = 4096;

    explicit SectionFactory(Qen::CSchedule& schedule, SharedMutex tableLock = std::make_shared<Qen::CMutex>());
    virtual ~SectionFactory();

    void Subscribe(Listener const& listener);
    void Unsubscribe(Listener const& listener);
    size_t GetSubscriberCount() const { return m_Listeners->GetCount(); }

    /// ProcessPacket, after which a refused packet also costs the section in progress.
    bool SetPacket(TsPacket const& packet);
    /// False when the packet is damaged; the second copy of a packet is ignored.
    bool ProcessPacket(TsPacket const& packet);

    /// Queues a copy of a whole section; false when its length is out of range. Reassembly is not disturbed.
    bool ProcessSection(ByteSlice const& section);
    bool SetSection(ByteSlice const& section);
    bool SetSection(Section const& section);

private:
    using Bytes = std::span<uint8_t const>;

    bool ContinueSection(Bytes bytes);
    bool StartSections(Bytes payload);
    bool Enqueue(Bytes section);
    void Deliver();

    bool m_Collecting = false;
    ContinuityCheck m_Continuity;
    size_t m_BufferedLength = 0;
    std::array<uint8_t, Section::MAX_SIZE + TsPacket::MAX_PAYLOAD_SIZE> m_Buffer;

    std::mutex m_QueueMutex;
    std::deque<Section> m_Queue;
    bool m_Stalled = false; ///< Sections were dropped since the last delivery.

    SharedMutex const m_TableLock;
    /// Shared with a delivery, whose listener may destroy the factory.
    std::shared_ptr<Qen::CDelegate<void(Section const&)>> const m_Listeners;
    ScheduledCall m_SectionEvent;
};

} // namespace Vyr

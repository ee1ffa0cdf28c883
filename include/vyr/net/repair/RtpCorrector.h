#pragma once

#include <qen/Delegate.h>
#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/net/packet/RtpPacket.h>
#include <vyr/net/repair/SequenceClassifier.h>

#include <optional>
#include <utility>
#include <vector>

namespace Vyr {

/// Restores the sending order of an RTP stream and drops duplicates, holding back ten packets to do so.
///
/// AddPacket and Drain are for one thread at a time, on which the subscribers run. GetCounters is for any.
class VYR_API RtpCorrector : public Qen::CPublisher<void(RtpPacketPtr)> {
public:
    static constexpr size_t WINDOW_SIZE = 10;

    struct RtpCounters_t {
        uint64_t MissingPackets = 0; ///< Releases after which the next number was not held.
        uint64_t DuplicatePackets = 0;
        uint64_t OutOfOrderPackets = 0; ///< Arrivals numbered before the previous one.
        uint64_t Resyncs = 0;

        bool operator==(RtpCounters_t const&) const = default;
    };

    /// Drains, so unsubscribe whatever dies first.
    ~RtpCorrector();

    /// Called when the sender has restarted, after all that was held has been released: with a new SSRC or a number
    /// far from the highest so far (see SequenceClassifier) that the next packet follows, or at a number held whose
    /// RTP timestamp or payload it does not repeat, when the next packet is its successor. A packet on trial that the
    /// next does not follow is dropped, as a stray, a very late or a damaged copy; so is a packet whose turn has
    /// passed.
    void SubscribeDrain(Qen::CFunctor<void()> const& listener) { m_DrainListeners.Subscribe(listener); }
    void UnsubscribeDrain(Qen::CFunctor<void()> const& listener) { m_DrainListeners.Unsubscribe(listener); }

    /// A packet that is not valid is dropped; so is one whose turn has passed, after the late listener has seen it.
    void AddPacket(RtpPacketPtr packet);
    /// Of a packet whose turn has passed here, for a stage behind that may still hold its place. Runs in AddPacket.
    void SetLateListener(Qen::CFunctor<void(RtpPacketPtr)> const& listener) { m_LateListener = listener; }
    /// Releases what is held, without a drain event; the next packet starts a new sequence.
    void Drain();

    RtpCounters_t GetCounters(bool clear);

private:
    struct RtpElement_t {
        uint16_t number;
        RtpPacketPtr packet;
    };

    bool IsLate(uint16_t number) const;
    void DropOnTrial();
    void Resynchronise(RtpElement_t element);
    void CheckPackets(RtpElement_t element);
    bool Holds(uint16_t number) const;
    void ReleaseOldest();

    std::vector<RtpElement_t> m_Window; ///< Oldest first.
    SequenceClassifier m_Classifier;
    uint16_t m_LastAdded = 0; ///< The number of the last arrival.
    std::optional<uint16_t> m_LastReleased;
    std::optional<RtpElement_t> m_OnTrial; ///< Awaits its successor to prove a restart.
    /// At a number held, with another payload: the first of a restart a few numbers back if the next follows it.
    std::optional<RtpElement_t> m_SteppedBack;
    /// What was held at the last restart, by which a late copy of one is known.
    std::vector<RtpElement_t> m_Left;

    std::atomic<uint64_t> m_Missing = 0;
    std::atomic<uint64_t> m_Duplicates = 0;
    std::atomic<uint64_t> m_OutOfOrder = 0;
    std::atomic<uint64_t> m_Resyncs = 0;
    Qen::CDelegate<void()> m_DrainListeners;
    std::optional<Qen::CFunctor<void(RtpPacketPtr)>> m_LateListener;

    LogLimiter m_ResyncLog;
};

} // namespace Vyr

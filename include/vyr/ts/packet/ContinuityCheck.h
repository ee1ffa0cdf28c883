#pragma once

#include <vyr/Export.h>
#include <vyr/ts/packet/TsPacket.h>

#include <array>
#include <cstring>
#include <span>
#include <utility>

namespace Vyr {

/// Tells how each packet of one PID stands to the last one before it that carried a payload, from its
/// continuity_counter (ISO/IEC 13818-1, 2.4.3.3).
///
/// A packet that repeats the counter and the payload of the last one is its second copy: only a PCR may differ, and a
/// byte in 16 of the payload, which a bit error in either copy changed. One that repeats the counter with another
/// payload follows fifteen lost ones. A discontinuity_indicator lets the counter start anew, and the first packet
/// follows nothing. One object for each PID; not thread-safe.
///
/// A packet that breaks the counter may instead be a copy sent late, a packet out of its place or one that strays in
/// from elsewhere, alone or in a run. A caller that can wait holds it back with Hold, with the run that follows it on,
/// and at most MAX_HELD packets: a later packet tells. One that follows the last packet before them shows that they
/// cost only themselves, and they are dropped, but for a run that the packets after it reach within EARLY_REACH,
/// which may have been sent early, and is held on until they do: then it takes its place, or is dropped where the
/// stream sends its counter itself. A packet that would make a run longer than MAX_HELD, with any held ones that follow
/// it, sent before it, or that follows an older held one, confirms that run, which follows lost packets unless it
/// follows the last one, and so does an older one whose counter lies between the last one's and the run's, which is
/// taken before it; the others are dropped. An odd packet beyond MAX_HELD hands over the oldest run where the counter
/// reaches it before the others and the packet, and else gives up the oldest held one; a restart of the counter ends
/// the stream that those held may belong to, and they go as at the end of the input (Release). Several runs that fill
/// the hold, each further on, are the stream after losses, and a packet on the counter that it would have resumed on is
/// one more, the counter come round.
class VYR_API ContinuityCheck {
public:
    enum class Step_e : uint8_t {
        Next, ///< Follows the last one, or nothing.
        Gap,  ///< Packets were lost before it, or it is odd; the caller may Hold it.
        /// Its discontinuity_indicator lets the counter start anew, and it does (ISO/IEC 13818-1 2.4.3.5). Those held
        /// before it are released as at the end of the input: TakeConfirmed gives them, to be taken before it.
        Restart,
        Copy,      ///< The second copy of the last one or of one held back, which is to be dropped.
        NoPayload, ///< Its counter does not count, and stays out of the reckoning.
        Resumes,   ///< Follows the last packet before those held back.
        Confirms,  ///< Confirms the held run that TakeConfirmed gives, which is to be taken before it.
    };

    /// The longest run of odd packets that can cost nothing.
    static constexpr size_t MAX_HELD = 5;
    /// How far ahead of the stream a held run may begin and still count as sent early: a run of MAX_HELD sent late
    /// behind as many, with packets lost among those.
    static constexpr size_t EARLY_REACH = 2 * MAX_HELD;

    Step_e Judge(TsPacket const& packet)
    {
        using enum TsPacket::AdaptationFieldControl_e;
        auto const control = packet.GetAdaptationFieldControl();
        if (control != PayloadOnly && control != AdaptationAndPayload)
            return Step_e::NoPayload;
        if (packet.GetContinuityCounter() != m_NextCounter) [[unlikely]]
            return JudgeBreak(packet);
        Accept(packet);
        return Step_e::Next;
    }

    /// Right after Gap: takes the packet back out of the reckoning, and keeps it, until a later one tells. Where that
    /// makes room by confirming the oldest held run, or follows lost ones after a run that it confirms, TakeConfirmed
    /// gives it.
    void Hold(TsPacket const& packet);
    /// Oldest first.
    std::span<TsPacket const> Held() const { return std::span(m_Held).first(m_HeldCount); }

    /// Held packets handed over, oldest first.
    struct Released_t {
        std::array<TsPacket, MAX_HELD> packets = NoPackets();
        size_t count = 0;
        /// Whether each follows the one before it, the first the last packet before those held, rather than lost ones.
        std::array<bool, MAX_HELD> followsOn{};
    };
    /// After Confirms: the run that the packet follows.
    Released_t TakeConfirmed() { return std::exchange(m_Confirmed, Released_t()); }
    enum class Until_e : uint8_t {
        End,   ///< Nothing comes after.
        Later, ///< More may come, however long it takes.
    };
    /// Where the input ends or has waited long enough: the run that ends with the last one held counts as confirmed,
    /// and the last of it as the last packet, and the others are dropped; unless it was sent before packets that the
    /// stream has yet to reach: at the end it is dropped too, and else it waits for them, and then for the packet after
    /// them, which tells it from a stray whose counter the stream reached.
    Released_t Release(Until_e until = Until_e::End);

private:
    static constexpr uint8_t COUNTER_MODULO = 16;
    /// Values that no counter takes: before the first packet, and while packets are held back.
    static constexpr uint8_t NONE = COUNTER_MODULO;
    static constexpr uint8_t HOLDING = COUNTER_MODULO + 1;

    using Packet_t = std::array<uint8_t, TsPacket::SIZE>;

    void Accept(TsPacket const& packet)
    {
        m_NextCounter = (packet.GetContinuityCounter() + 1) % COUNTER_MODULO;
        // The whole packet, whatever its adaptation field takes: a copy of fixed size is a few vector moves.
        std::memcpy(m_Last.data(), packet.GetTsPacketPointer(), m_Last.size());
    }

    static std::array<TsPacket, MAX_HELD> NoPackets();
    static bool Follows(uint8_t counter, TsPacket const& before)
    {
        return counter == (before.GetContinuityCounter() + 1) % COUNTER_MODULO;
    }

    /// Out of line, so that the packets that follow on pay for none of it.
    Step_e JudgeBreak(TsPacket const& packet);
    Step_e JudgeWhileHolding(TsPacket const& packet);
    Step_e Resume(TsPacket const& packet);
    Step_e Confirm(size_t last, TsPacket const& packet);
    /// Hands over the run that ends at `last` as confirmed by a packet that follows lost ones after it, which is held.
    Step_e ConfirmBefore(size_t last);
    /// Keeps, of those held but for the ones `taken` marks, the runs that the packets after the one with this counter
    /// would reach; returns how many.
    size_t KeepAhead(uint8_t counter, uint32_t taken);
    /// Takes the packet as the last, and holds on where any were kept.
    void GoOn(TsPacket const& packet, size_t kept);
    /// The held run that ends at `last`, after any older ones that came in turn before it, marked in `taken`; and where
    /// the run begins.
    Released_t RunTo(size_t last, uint32_t& taken) const;
    size_t RunStart(size_t last) const;
    /// Whether the held packet at `index` follows the one held before it.
    bool IsInRun(size_t index) const;
    /// Whether those held are the stream's own after losses, as far as the counter has come round to where it resumes.
    bool HasComeRound() const;
    /// Makes room for `packet`: the oldest run, where it came in turn before the others, is handed over as confirmed,
    /// else the oldest one is given up.
    void GiveUpOldestRun(TsPacket const& packet);
    /// Lets go of those held from `first` on.
    void Forget(size_t first);

    /// The counter that the next packet takes, if it follows the last one; HOLDING while packets are held back.
    uint8_t m_NextCounter = NONE;
    /// The last packet that carried a payload, as it came.
    Packet_t m_Last{};
    /// After a Gap, the last packet before it.
    Packet_t m_Before{};
    /// While packets are held back: the counter that would follow the last packet before them.
    uint8_t m_ResumeCounter = NONE;
    uint8_t m_HeldCount = 0;
    /// Empty where none is held, so that no buffer is kept alive.
    std::array<TsPacket, MAX_HELD> m_Held = NoPackets();
    /// Of those held: kept on when the stream resumed, as sent before packets that it has yet to reach.
    std::array<bool, MAX_HELD> m_IsEarly{};
    Released_t m_Confirmed;
};

} // namespace Vyr

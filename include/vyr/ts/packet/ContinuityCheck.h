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
/// A packet that repeats the counter and every byte of the payload of the last one is its second copy: only a PCR may
/// differ. One that repeats the counter with another payload follows fifteen lost ones. A discontinuity_indicator lets
/// the counter start anew, and the first packet follows nothing. One object for each PID; not thread-safe.
///
/// A packet that breaks the counter may instead be a copy sent late, a packet out of its place or one that strays in
/// from elsewhere. A caller that can wait holds it back with Hold, and at most two in a row: a later packet tells. One
/// that follows the last packet before them shows that they cost only themselves, and they are dropped, but for one
/// that would follow it in turn: it was displaced by one, and is held on. One that follows a held packet confirms that
/// one, which follows lost packets unless it follows the last one, and so does an older one whose counter lies between
/// the last one's and the confirmed one's, which is taken before it; the others are dropped. A third odd packet in a
/// row gives up the oldest held one, and a restart of the counter drops those held: nothing can follow them any more.
class VYR_API ContinuityCheck {
public:
    enum class Step_e : uint8_t {
        Next,      ///< Follows the last one, or nothing.
        Gap,       ///< Packets were lost before it, or it is odd; the caller may Hold it.
        Restart,   ///< Its discontinuity_indicator lets the counter start anew, and it does (ISO/IEC 13818-1 2.4.3.5).
        Copy,      ///< The second copy of the last one or of one held back, which is to be dropped.
        NoPayload, ///< Its counter does not count, and stays out of the reckoning.
        Resumes,   ///< Follows the last packet before those held back.
        Confirms,  ///< Follows the held packet that Confirmed gives, which is to be taken before it.
    };

    static constexpr size_t MAX_HELD = 2;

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

    /// Right after Gap: takes the packet back out of the reckoning, and keeps it, until a later one tells.
    void Hold(TsPacket const& packet);
    /// Oldest first.
    std::span<TsPacket const> Held() const { return std::span(m_Held).first(m_HeldCount); }

    /// Held packets handed over, oldest first.
    struct Released_t {
        std::array<TsPacket, MAX_HELD> packets{TsPacket(ByteSlice()), TsPacket(ByteSlice())};
        size_t count = 0;
        bool isFirstInLine = false; ///< The first follows the last packet before it; the others follow lost ones.
    };
    /// After Confirms: the held packet that it follows, and any taken before that one.
    Released_t TakeConfirmed() { return std::exchange(m_Confirmed, Released_t()); }
    /// At the end of the input: those held count as confirmed, and the last of them as the last packet.
    Released_t Release();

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

    /// Out of line, so that the packets that follow on pay for none of it.
    Step_e JudgeBreak(TsPacket const& packet);
    Step_e JudgeWhileHolding(TsPacket const& packet);
    /// Hands over the held packet at `confirmed`, and those older ones that came in turn.
    void Confirm(size_t confirmed);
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
    std::array<TsPacket, MAX_HELD> m_Held{TsPacket(ByteSlice()), TsPacket(ByteSlice())};
    Released_t m_Confirmed;
};

} // namespace Vyr

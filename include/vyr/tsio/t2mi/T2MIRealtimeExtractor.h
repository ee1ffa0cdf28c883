#pragma once

#include <qen/Delegate.h>
#include <qen/Mutex.h>
#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/ts/packet/ArrivalTsPacket.h>
#include <vyr/ts/packet/ContinuityCheck.h>
#include <vyr/tsio/t2mi/T2MIPacket.h>

#include <array>
#include <optional>

namespace Vyr {

/// Rebuilds the transport stream of one physical layer pipe from a T2-MI stream, T2-MI packet by T2-MI packet.
///
/// Only frames in high-efficiency mode are read, and deleted null packets are not put back. The user packets that a
/// T2-MI packet completes leave when its CRC-32 has been found right; a T2-MI packet that fails it, or is cut short, is
/// dropped with them and with the user packet under way. So is one in which the continuity counters of the carrying
/// packets show a gap. One thread feeds the extractor; any may subscribe or choose the PLP. Subscribers run inside
/// the feeding call, and the next packet overwrites the one they were given.
class VYR_API T2MIRealtimeExtractor {
public:
    using Listener = Qen::CFunctor<void(TsPacket const&)>;

    T2MIRealtimeExtractor();

    /// 0 at first. Applies from the next frame.
    void SetPlpId(uint8_t id) { m_PlpId = id; }

    void Subscribe(Listener const& listener);
    /// Waits for a delivery under way.
    void Unsubscribe(Listener const& listener);

    /// Takes the packets of the T2-MI PID, and no others. Arrival times are passed on.
    void PutTsPacket(TsPacket const& packet);
    /// Takes T2-MI bytes that continue the previous ones. `arrival` is in 27 MHz ticks, or 0 for none.
    void PutBuffer(ByteView bytes, uint64_t arrival);
    /// Abandons the T2-MI packet under way: the next byte is the first of a new one.
    void ResetReceiveState();

private:
    enum class State_e { AwaitingPacket, InHeader, InBasebandHeader, BeforeUserPackets, InUserPackets, Skipping };

    bool FollowsOn(TsPacket const& packet);
    ByteView Consume(ByteView bytes, uint64_t arrival);
    void EndStage();
    void Enter(State_e state, size_t end);
    void SkipPacket();
    bool IsWantedFrame() const;
    void BeginDataField();
    void CopyUserPackets(ByteView bytes, uint64_t arrival);
    void HoldPacket(uint64_t arrival);
    void SendHeldPackets();

    std::atomic<uint8_t> m_PlpId = 0;

    ContinuityCheck m_Continuity;

    // Positions count from the start of the T2-MI packet.
    State_e m_State = State_e::AwaitingPacket;
    size_t m_Position = 0;
    size_t m_StageEnd = 0;
    size_t m_DataFieldEnd = 0;
    T2MIPacket m_Header;

    /// A user packet comes without its sync byte, and with NPD a count of deleted packets follows it.
    size_t m_UserPacketSize = 0;
    size_t m_UserPacketFill = 0;
    uint8_t m_UserPacketPlpId = 0;
    TsPacket m_Packet; ///< The user packet under way.

    uint32_t m_Crc = 0xFFFFFFFF; ///< Of the T2-MI packet so far.
    /// The user packets completed in the current T2-MI packet, which wait for its CRC, and their arrival times.
    std::vector<uint8_t> m_Held;
    std::vector<uint64_t> m_HeldArrivals;
    TsPacket m_Delivered;
    ArrivalTsPacket m_ArrivalDelivered; ///< The same bytes.

    Qen::CMutex m_Mutex{"T2MIRealtimeExtractor"};
    Qen::CDelegate<void(TsPacket const&)> m_Listeners;

    LogLimiter m_PointerLog;
};

} // namespace Vyr

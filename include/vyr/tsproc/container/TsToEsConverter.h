#pragma once

#include <vyr/Export.h>
#include <vyr/es/core/Fragment.h>
#include <vyr/ts/packet/ContinuityCheck.h>
#include <vyr/ts/packet/TsPacket.h>

#include <qen/Delegate.h>

#include <array>
#include <span>

namespace Vyr {

/// Turns the packets of one PID into fragments of its elementary stream: each payload, less any PES header.
///
/// Besides PES packets it passes on SCTE 35 sections, from their table_id, and bare intoPIX JPEG 2000 codestreams. A
/// packet in which one section ends and the next begins gives two fragments: the end, then what follows from the
/// pointer_field's aim, marked as the beginning of a unit; after a lost packet the rest of the section gives none. The
/// payload of a PES packet goes on after a loss, and the next fragment is marked as following one; so is the fragment
/// after payload that is dropped outside a unit, as after the end that a PES packet's length gave, and, once a unit has
/// begun, that of a packet whose discontinuity_indicator is set and whose counter starts anew. The second copy of a
/// packet sent twice gives none. A packet that breaks the counter waits, with the run that follows on from it and other
/// odd ones, ContinuityCheck::MAX_HELD at most, for later ones to tell, as ContinuityCheck says: late copies, packets
/// out of their place and strays give none, a run sent early takes its place, and a run that the stream goes on from
/// comes out marked as following lost packets, after one whose counter lies between the packet before them and it, as
/// after two losses. Listeners run inside PutTsPacket and must leave the caller's packet object alone. A fragment
/// shares its packet's buffer, and a copy of it keeps that alive. Any thread may subscribe.
class VYR_API TsToEsConverter : public Qen::CPublisher<void(Fragment const&)> {
public:
    void PutTsPacket(TsPacket const& packet);
    /// At the end of the input: passes on the run that ends the packets held back, and one whose counter lies before
    /// it, as following lost ones; drops the others.
    void Drain();
    /// Drains if what was held back at the last call is held still and nothing has been held since, so that a caller
    /// that calls it at a steady pace lets what is held wait at least one pace and, unless more is held, under two. A
    /// run sent before packets that the stream has yet to reach waits for them, and for the one after them, however
    /// sparse the PID.
    void DrainStale();

    using CPublisher::HasListeners;

private:
    using Bytes = std::span<uint8_t const>;

    enum class State_e { AwaitingUnitStart, AwaitingFirstByte, InPesHeader, InPayload };

    /// False for the second copy of a packet sent twice.
    bool Follows(TsPacket const& packet);
    void TakeConfirmed();
    void TakeHeld(ContinuityCheck::Released_t const& held);
    void Take(TsPacket const& packet);
    void AfterLoss();
    void Emit(TsPacket const& packet, Bytes bytes, Pcr pts, size_t pesLength);
    /// Each returns what follows the header in this payload.
    Bytes BeginUnit(TsPacket const& packet, Bytes payload, bool isSectionOpen);
    Bytes ReadPesHeader(Bytes payload);

    State_e m_State = State_e::AwaitingUnitStart;
    /// A PES header, which may span packets, as far as its PTS.
    std::array<uint8_t, 14> m_Header{};
    size_t m_HeaderBytesSeen = 0;
    /// For the first fragment of the unit.
    Pcr m_Pts;
    size_t m_PesLength = 0;
    /// The unit is a section, of which no packet is missing so far; a later packet may hold its end.
    bool m_IsWholeSection = false;
    /// For the next fragment.
    bool m_IsUnitBegun = false;
    bool m_IsLossUntold = false;
    bool m_HasBegun = false; ///< A unit began, so that payload dropped outside one is a loss.
    ContinuityCheck m_Continuity;
    uint32_t m_HoldCount = 0; ///< Packets held back so far.
    /// m_HoldCount at the last DrainStale that found packets held.
    uint32_t m_HoldCountSeen = 0;
};

} // namespace Vyr

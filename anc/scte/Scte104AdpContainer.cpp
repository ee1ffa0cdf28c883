/*
 * Carries an SCTE 104 message as ancillary packets and rebuilds them whenever the PTS is set. The
 * message works out its pre-roll for that PTS and is serialized, and the bytes are cut into pieces
 * that each follow a payload descriptor. Without a message only the PTS is stored.
 */
#include <vyr/anc/scte/Scte104AdpContainer.h>

#include <vyr/anc/core/AncCommon.h>
#include <vyr/foundation/bits/FieldWriter.h>

#include <algorithm>

namespace Vyr {
namespace {

// SMPTE ST 2010, payload descriptor
constexpr uint8_t VERSION_1 = 0x08;
constexpr uint8_t CONTINUED_PKT = 0x04; // another packet comes after this one
constexpr uint8_t FOLLOWING_PKT = 0x02; // this one comes after another

// The payload descriptor takes one byte of each packet.
constexpr size_t MAX_PIECE_SIZE = AncCommon::MAX_DATA_COUNT - 1;

} // namespace

void Scte104AdpContainer::SetPts(Pcr const& pts)
{
    AdpContainer::SetPts(pts);
    ConvertScte104ToAnc();
}

std::unique_ptr<AdpContainer> Scte104AdpContainer::Clone() const
{
    auto clone = std::make_unique<Scte104AdpContainer>(*this);
    // The message is copied because SetPts on the clone writes a pre-roll into it, which would
    // otherwise change the original's message as well.
    if (m_Message)
        clone->SetHandler(std::make_shared<Scte104Msg>(*m_Message));
    return clone;
}

void Scte104AdpContainer::ConvertScte104ToAnc()
{
    if (!m_Message)
        return;
    if (GetPts().IsValid())
        m_Message->SetPreRollTime(static_cast<int64_t>(GetPts().GetBase()));
    SetAncPackets(ConvertScte104ToAncPackets(m_Message->GetSerialMomData()));
}

std::vector<AncPacket_t> Scte104AdpContainer::ConvertScte104ToAncPackets(ByteView message) const
{
    std::vector<AncPacket_t> packets;
    while (!message.empty()) {
        ByteView const piece = message.first(std::min(message.size(), MAX_PIECE_SIZE));
        message = message.subspan(piece.size());
        // The piece is already cut off, so an empty rest means that this is the last one. A single
        // piece gets 0x08; three get 0x0C, 0x0E and 0x0A.
        uint8_t const descriptor =
            VERSION_1 | (message.empty() ? 0 : CONTINUED_PKT) | (packets.empty() ? 0 : FOLLOWING_PKT);
        packets.push_back(BuildScte104Adp(descriptor, piece));
    }
    return packets;
}

AncPacket_t Scte104AdpContainer::BuildScte104Adp(uint8_t payloadDescriptor, ByteView piece) const
{
    FieldWriter userData;
    userData.U8(payloadDescriptor);
    userData.Bytes(piece);
    return AncCommon::BuildPacket(AncPacket_t::FEATURE_SCTE104, GetPts(), userData.View());
}

} // namespace Vyr

#pragma once

#include <vyr/Export.h>
#include <vyr/anc/core/AdpContainer.h>
#include <vyr/anc/scte/Scte104Msg.h>

#include <memory>

namespace Vyr {

/// An SCTE 104 message in SMPTE ST 2010 packets, which are built anew for each insertion time: the message counts its
/// pre-roll from the frame that carries it.
///
/// Not thread-safe. Plain copies share the message; a Clone has its own.
class VYR_API Scte104AdpContainer : public AdpContainer {
public:
    /// Builds nothing until the next SetPts.
    void SetHandler(std::shared_ptr<Scte104Msg> message) { m_Message = std::move(message); }

    /// Sets the insertion time, and replaces the packets if there is a message. An invalid time leaves the message's
    /// pre-roll as it is, which at first is 0.
    void SetPts(Pcr const& pts) override;
    std::unique_ptr<AdpContainer> Clone() const override;

private:
    void ConvertScte104ToAnc();
    std::vector<AncPacket_t> ConvertScte104ToAncPackets(ByteView message) const;
    AncPacket_t BuildScte104Adp(uint8_t payloadDescriptor, ByteView piece) const;

    std::shared_ptr<Scte104Msg> m_Message;
};

} // namespace Vyr

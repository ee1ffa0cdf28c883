#include <vyr/sdp/sap/SdpSapEncapsulator.h>

#include <qen/Crc.h>

#include <array>

namespace Vyr {
namespace {

constexpr size_t HASH_SLOT = 8;

/// A text of up to eight characters takes eight bytes. A longer one keeps all of them, so that the versions of a
/// generator, seconds since 1970, each change the hash; at least one zero byte then ends it.
uint16_t HashField(std::string const& field, uint16_t crc)
{
    static constexpr std::array<unsigned char, HASH_SLOT> ZEROS{};
    size_t const slots = field.size() <= HASH_SLOT ? 1 : field.size() / HASH_SLOT + 1;
    crc = Qen::Crc::Arc16(AsBytes(field), crc);
    return Qen::Crc::Arc16(std::span(ZEROS).first(slots * HASH_SLOT - field.size()), crc);
}

/// CRC-16/ARC over the session id and then the version, each padded with zero bytes.
uint16_t MessageIdHash(Sdp::SessionInfo_t const& session)
{
    return HashField(session.sessionVersion, HashField(session.sessionId, 0));
}

} // namespace

void SdpSapEncapsulator::SetSdp(Sdp const& sdp)
{
    auto const session = sdp.GetSessionInfo();
    Sap sap(ByteSlice{});
    sap.Configure({.originatingSource = Qen::CIpAddress(session.originAddress),
                   .messageIdHash = MessageIdHash(session),
                   .description = sdp.GetMessage()});
    Publish(sap);
}

} // namespace Vyr

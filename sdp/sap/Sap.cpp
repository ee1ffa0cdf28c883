#include <vyr/sdp/sap/Sap.h>

#include <vyr/foundation/bits/FieldReader.h>

#include <algorithm>
#include <optional>

namespace Vyr {
namespace {

using namespace std::string_view_literals;

constexpr auto PAYLOAD_TYPE = "application/sdp\0"sv;

// The packets that we build: version 1, an IPv4 source, no authentication data.
constexpr unsigned char ANNOUNCEMENT_FLAGS = 0x20;
constexpr size_t HASH_OFFSET = 2;
constexpr size_t SOURCE_OFFSET = 4;
constexpr size_t PAYLOAD_TYPE_OFFSET = 8;
constexpr size_t DESCRIPTION_OFFSET = PAYLOAD_TYPE_OFFSET + PAYLOAD_TYPE.size();

struct Header_t {
    bool deletion = false;
    bool encrypted = false;
    bool compressed = false;
    uint16_t messageIdHash = 0;
    Qen::CIpAddress originatingSource;
};

// RFC 2974, 6
Header_t ReadHeader(FieldReader& reader)
{
    Header_t header;
    reader.Skip(3); // version
    bool const ipV6 = reader.Flag();
    reader.Skip(1); // reserved
    header.deletion = reader.Flag();
    header.encrypted = reader.Flag();
    header.compressed = reader.Flag();
    size_t const authenticationWords = reader.U8();
    header.messageIdHash = reader.U16();
    if (ipV6)
        reader.SkipBytes(Qen::CIpV6Address::SIZE);
    else
        header.originatingSource.SetIpInt(reader.U32());
    reader.SkipBytes(4 * authenticationWords);
    return header;
}

/// The payload type is taken to be "application/sdp" and is not examined, but it may be left out before SDP, which is
/// then known by its first line. Nullopt when there is no room for it and the terminating zero byte.
std::optional<std::string_view> FindDescription(std::string_view payload)
{
    if (!payload.starts_with("v=0")) {
        if (payload.size() <= PAYLOAD_TYPE.size())
            return std::nullopt;
        payload.remove_prefix(PAYLOAD_TYPE.size());
    }
    // Not every sender ends the text with a zero byte, and its last character is then text.
    if (payload.ends_with('\0'))
        payload.remove_suffix(1);
    return payload;
}

} // namespace

Sap::Config_t Sap::GetConfig() const
{
    FieldReader reader(m_Data);
    auto const header = ReadHeader(reader);
    auto const description = FindDescription(AsText(reader.Rest()));
    if (!reader.Ok() || !description)
        return {};
    Config_t config{header.originatingSource, header.messageIdHash, {}};
    // Without the key or the codec, such bytes are not a description.
    if (!header.encrypted && !header.compressed)
        config.description = *description;
    return config;
}

bool Sap::IsDeletion() const
{
    FieldReader reader(m_Data);
    return ReadHeader(reader).deletion;
}

void Sap::Configure(Config_t const& config)
{
    m_Data = ByteSlice::Filled(DESCRIPTION_OFFSET + config.description.size() + 1, 0);
    SetDefaults();
    StoreBe16(&m_Data[HASH_OFFSET], config.messageIdHash);
    StoreBe32(&m_Data[SOURCE_OFFSET], config.originatingSource.GetIpInt());
    std::string_view const upToFirstZero = config.description.c_str();
    std::ranges::copy(AsBytes(upToFirstZero), &m_Data[DESCRIPTION_OFFSET]);
}

void Sap::SetDefaults()
{
    if (m_Data.size() < DESCRIPTION_OFFSET)
        return;
    m_Data[0] = ANNOUNCEMENT_FLAGS;
    m_Data[1] = 0; // authentication length
    std::ranges::copy(AsBytes(PAYLOAD_TYPE), &m_Data[PAYLOAD_TYPE_OFFSET]);
}

} // namespace Vyr

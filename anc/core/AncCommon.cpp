/*
 * Builds ancillary packets from plain bytes and maps frame rate fractions to codes. BuildPacket
 * takes line, DID and SDID from a table indexed by feature, PackWords widens each payload byte to
 * a 10-bit word with parity, and a checksum is added where the table row asks for one.
 */
#include <vyr/anc/core/AncCommon.h>

#include <vyr/foundation/bits/FieldWriter.h>

#include <algorithm>
#include <array>

namespace Vyr {
namespace {

struct FrameRateRow_t {
    uint64_t numerator;
    uint64_t denominator;
    AncCommon::FrameRate_e code;
};

// Compared term by term without reducing the fraction: 30/1 is found, while 60/2 gives Unknown.
constexpr FrameRateRow_t FRAME_RATES[] = {
    {24000, 1001, AncCommon::FrameRate_e::Fps23_976}, {24, 1, AncCommon::FrameRate_e::Fps24},
    {25, 1, AncCommon::FrameRate_e::Fps25},           {30000, 1001, AncCommon::FrameRate_e::Fps29_97},
    {30, 1, AncCommon::FrameRate_e::Fps30},           {50, 1, AncCommon::FrameRate_e::Fps50},
    {60000, 1001, AncCommon::FrameRate_e::Fps59_94},  {60, 1, AncCommon::FrameRate_e::Fps60},
};

struct Feature_t {
    uint16_t line = 0;
    uint8_t did = 0;
    uint8_t sdid = 0;
    bool hasChecksum = true;
};

/// Indexed by AncFeatureType_e.
constexpr std::array<Feature_t, 7> FEATURES = {{
    {},                      // FEATURE_GENERIC
    {10, 0x61, 0x01},        // FEATURE_CDP
    {8, 0x41, 0x01, false},  // FEATURE_VPID
    {16, 0x41, 0x0C, false}, // FEATURE_HDR
    {12, 0x41, 0x07},        // FEATURE_SCTE104
    {14, 0x43, 0x02},        // FEATURE_OP47
    {5, 0x41, 0x08},         // FEATURE_SMPTE2031
}};

ByteSlice PackWords(ByteView values)
{
    FieldWriter writer;
    for (uint8_t const value : values)
        writer.Bits(AncCommon::SetParity(value), 10);
    return writer.ToSlice();
}

} // namespace

AncCommon::FrameRate_e AncCommon::GetFrameRate(uint64_t numerator, uint64_t denominator)
{
    for (auto const& row : FRAME_RATES) {
        if (row.numerator == numerator && row.denominator == denominator)
            return row.code;
    }
    return FrameRate_e::Unknown;
}

uint16_t AncCommon::SetChecksum(uint8_t did, uint8_t sdid, ByteView userData)
{
    unsigned sum = SetParity(did) + SetParity(sdid) + SetParity(static_cast<uint8_t>(userData.size()));
    for (uint8_t const value : userData)
        sum += SetParity(value);
    // Nine bits of the sum are kept, and bit 9 becomes the inverse of bit 8: 0x0A5 goes out as
    // 0x2A5, while 0x1A5 stays as it is.
    sum &= 0x1FF;
    return static_cast<uint16_t>((sum & 0x100) != 0 ? sum : sum | 0x200);
}

AncPacket_t AncCommon::BuildPacket(AncPacket_t::AncFeatureType_e feature, Pcr const& pts, ByteView payload)
{
    // A feature beyond the table gets line, DID and SDID 0, with a checksum.
    auto const kind = feature < FEATURES.size() ? FEATURES[feature] : Feature_t{};
    // Cut before anything is derived from it, so that count, words and checksum cover the same
    // bytes. The excess is dropped.
    payload = payload.first(std::min(payload.size(), MAX_DATA_COUNT));

    AncPacket_t packet;
    packet.pts = pts;
    packet.line = kind.line;
    packet.did = kind.did;
    packet.sdid = kind.sdid;
    packet.dataCount = static_cast<uint16_t>(payload.size());
    packet.userDataWords = PackWords(payload);
    packet.checksum = kind.hasChecksum ? SetChecksum(kind.did, kind.sdid, payload) : 0;
    packet.feature = feature;
    return packet;
}

} // namespace Vyr

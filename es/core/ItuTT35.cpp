/*
 * Finds the caption data in a registered user data payload. The country and provider codes choose
 * a path, and both paths end in ParseCcData, which cuts ccData out of the payload at a fixed
 * offset. The reader must therefore start at the payload's first byte.
 */
#include <vyr/es/core/ItuTT35.h>

#include "es/core/AtscUserData.h"
#include "es/core/ParseFailure.h"

namespace Vyr {
namespace {

constexpr uint8_t UNITED_STATES = 0xB5;
// Country 1, provider 2, user identifier 4 and type code 1 make 8 bytes.
constexpr size_t ATSC_CC_DATA_OFFSET = 8;
// Country 1, provider 2, type code 1 and length 1 make 5 bytes.
constexpr size_t DIRECTV_CC_DATA_OFFSET = 5;

} // namespace

// H.264 D.1.6, user_data_registered_itu_t_t35()
bool ItuTT35_t::Parse(ByteSlice const& payload, RbspReader& reader)
{
    // The codes take 24 bits; the other 8 cover the type code that ParseDirecTvCcData reads
    // unchecked.
    if (reader.GetBitsRemaining() < 32)
        return Refuse("Slice too small: %zu bytes", reader.GetBytesRemaining());
    uint8_t const countryCode = reader.B();
    auto const provider = static_cast<Provider_e>(reader.U(16));
    if (countryCode != UNITED_STATES)
        return false;

    providerCode = provider;
    switch (provider) {
    case Provider_e::Atsc: return ParseAtscCcData(payload, reader);
    case Provider_e::DirecTv: return ParseDirecTvCcData(payload, reader);
    default: providerCode = Provider_e::Other; return false;
    }
}

// ATSC A/72 part 1, 6.4.2
bool ItuTT35_t::ParseAtscCcData(ByteSlice const& payload, RbspReader& reader)
{
    if (reader.GetBitsRemaining() < 32)
        return false;
    userIdentifier = ToAtscUserIdentifier(reader.U(32));
    return userIdentifier == AtscUserIdentifier_e::Ga94 && reader.HasData() &&
           ParseCcData(payload, reader, reader.B(), ATSC_CC_DATA_OFFSET);
}

bool ItuTT35_t::ParseDirecTvCcData(ByteSlice const& payload, RbspReader& reader)
{
    uint8_t const typeCode = reader.B();
    reader.Skip(8); // user_data_code_length
    return ParseCcData(payload, reader, typeCode, DIRECTV_CC_DATA_OFFSET);
}

bool ItuTT35_t::ParseCcData(ByteSlice const& payload, RbspReader&, uint32_t typeCode, size_t offset)
{
    userDataTypeCode = ToAtscUserDataType(typeCode);
    // A payload that ends right at the offset passes and gives empty ccData.
    if (userDataTypeCode != AtscUserDataType_e::CcData || payload.size() < offset)
        return false;
    ccData = payload.Sub(offset);
    return true;
}

} // namespace Vyr

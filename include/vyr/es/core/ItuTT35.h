#pragma once

#include <vyr/es/core/RbspReader.h>

namespace Vyr {

/// user_identifier of ATSC A/53 user data.
enum class AtscUserIdentifier_e : uint32_t { Other = 0, Ga94 = 0x47413934, Dtg1 = 0x44544731 };

/// user_data_type_code of ATSC A/53 user data.
enum class AtscUserDataType_e : uint32_t { Other = 0, CcData = 3, BarData = 6 };

/// The captions in an SEI message of registered user data (ITU-T T.35).
///
/// Every operation takes the payload, without emulation-prevention bytes and from itu_t_t35_country_code on, and a
/// reader that is passing through the same bytes. It returns true when it has found cc_data().
struct VYR_API ItuTT35_t {
    enum class Provider_e : uint32_t { Other = 0, DirecTv = 0x2F, Atsc = 0x31 };

    Provider_e providerCode = Provider_e::Other;
    AtscUserIdentifier_e userIdentifier = AtscUserIdentifier_e::Other; ///< The DirecTV form has none.
    AtscUserDataType_e userDataTypeCode = AtscUserDataType_e::Other;
    ByteSlice ccData; ///< A view of the payload.

    bool Parse(ByteSlice const& payload, RbspReader& reader);
    bool ParseAtscCcData(ByteSlice const& payload, RbspReader& reader);
    bool ParseDirecTvCcData(ByteSlice const& payload, RbspReader& reader);
    bool ParseCcData(ByteSlice const& payload, RbspReader& reader, uint32_t typeCode, size_t offset);
};

} // namespace Vyr

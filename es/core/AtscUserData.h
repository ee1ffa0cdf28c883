/*
 * Converts raw user data codes to their enums, folding values other than the ones tested for into
 * Other, so that callers need not handle unnamed enumerators.
 */
#pragma once

#include <vyr/es/core/ItuTT35.h>

namespace Vyr {

constexpr AtscUserIdentifier_e ToAtscUserIdentifier(uint32_t value)
{
    using enum AtscUserIdentifier_e;
    auto const identifier = static_cast<AtscUserIdentifier_e>(value);
    return identifier == Ga94 || identifier == Dtg1 ? identifier : Other;
}

constexpr AtscUserDataType_e ToAtscUserDataType(uint32_t value)
{
    using enum AtscUserDataType_e;
    auto const type = static_cast<AtscUserDataType_e>(value);
    return type == CcData || type == BarData ? type : Other;
}

} // namespace Vyr

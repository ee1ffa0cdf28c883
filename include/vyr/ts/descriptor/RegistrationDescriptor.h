#pragma once

#include <vyr/Export.h>
#include <vyr/ts/descriptor/Descriptor.h>

namespace Vyr {

/// Registered values of format_identifier.
namespace FormatIdentifier {
inline constexpr uint32_t AC4 = 0x41432D34;          // "AC-4"
inline constexpr uint32_t DRA = 0x44524131;          // "DRA1"
inline constexpr uint32_t HEVC = 0x48455643;         // "HEVC"
inline constexpr uint32_t SMPTE_302M = 0x42535344;   // "BSSD"
inline constexpr uint32_t SMPTE_2038 = 0x56414E43;   // "VANC"
inline constexpr uint32_t SMPTE_RDD_11 = 0x4C552D41; // "LU-A"
} // namespace FormatIdentifier

/// registration_descriptor (ISO/IEC 13818-1, 2.6.8), without its additional_identification_info.
struct VYR_API RegistrationDescriptor_t {
    RegistrationDescriptor_t() = default;
    explicit RegistrationDescriptor_t(Descriptor const& descriptor) { ParseDescriptor(descriptor); }

    /// A failure leaves the identifier 0.
    bool ParseDescriptor(Descriptor const& descriptor);
    Descriptor CreateDescriptor() const;

    uint32_t formatIdentifier = 0;
};

} // namespace Vyr

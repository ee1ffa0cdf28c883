#pragma once

#include <vyr/tsio/srt/VekSrtTsInput.h>

#include <string>
#include <variant>

namespace Vyr {

struct ProvisionedUris_t {
    std::string primary;
    std::string secondary; ///< May be empty.
    bool failover = false; ///< Only with a secondary URI.
};

struct ProvisioningError_t {
    VekSrtTsInput::ErrorClassification_e classification;
    char const* message;
};

using ProvisioningResult = std::variant<ProvisionedUris_t, ProvisioningError_t>;

/// One exchange with the provisioning service. Blocks for as long as the HTTP time-outs allow.
ProvisioningResult RequestProvisioning(HttpClient& client, VekSrtTsInput::Config_t const& config);

} // namespace Vyr

#pragma once

#include <vyr/es/core/VideoDataExtractor.h>

namespace Vyr {

/// Reads the parameters, frame types and A/53 captions of AvcAu units.
///
/// For each unit it publishes changed parameters, then at most one caption packet, then the unit. Units before the
/// first SPS carry the initial parameters.
class VYR_API AvcDataExtractor : public VideoDataExtractor {
public:
    void PutAu(AccessUnit const& unit) override;
};

} // namespace Vyr

#pragma once

#include <vyr/es/aac/AacFragment.h>
#include <vyr/es/core/AudioDataExtractor.h>
#include <vyr/es/core/Defragmenter.h>

namespace Vyr {

/// Publishes each AacFragment as an AudioAccessUnit that shares its bytes and has no sample count yet.
class VYR_API AacDefragmenter : public AudioDefragmenter {
public:
    void PutFragment(Fragment const& fragment) override;
};

/// Takes the units of an AacDefragmenter, and counts 1024 samples for each without looking into it.
class VYR_API AacDataExtractor : public AudioDataExtractor {
public:
    void PutAu(AccessUnit const& unit) override;
};

} // namespace Vyr

#pragma once

#include <vyr/Export.h>
#include <vyr/anc/core/AncDefragmenter.h>
#include <vyr/anc/scte/Scte35Au.h>

namespace Vyr {

/// Gathers each splice_info_section into a Scte35Au, which has a buffer of its own and no PTS.
///
/// A section begins with the first byte of a fragment, or right after the end of another in the same fragment; stuffing
/// ends the fragment. Anything else is dropped without a message, as is a section that is still open when the next one
/// is seen to begin, or whose end has other bytes than stuffing after it in a later fragment.
class VYR_API Scte35Defragmenter : public AncDefragmenter {
public:
    void PutFragment(Fragment const& fragment) override;

private:
    void Reset();

    /// 0 until the section's header is accepted.
    size_t m_SectionSize = 0;
};

} // namespace Vyr

#pragma once

#include <vyr/Export.h>
#include <vyr/anc/core/AncDefragmenter.h>
#include <vyr/anc/scte/Scte35Au.h>

namespace Vyr {

/// Gathers each splice_info_section into a Scte35Au, which has a buffer of its own and no PTS.
///
/// A section begins with a fragment that begins a unit, with the first byte of a fragment when none is open, or right
/// after the end of another that began in the same fragment; stuffing ends the fragment, and so does the end of a
/// section that an earlier fragment began. Only sections whose CRC_32 holds are passed on. A section is dropped without
/// a message when another table_id or a length beyond 4096 bytes begins it (with the rest of its fragment), when it is
/// still open as a unit begins, or when bytes before the next fragment were lost; after a loss the next section taken
/// is one that begins a unit.
class VYR_API Scte35Defragmenter : public AncDefragmenter {
public:
    void PutFragment(Fragment const& fragment) override;

private:
    void PublishSection();
    void Reset();

    /// 0 until the section's header is accepted.
    size_t m_SectionSize = 0;
};

} // namespace Vyr

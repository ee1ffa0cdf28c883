#pragma once

#include <vyr/Export.h>
#include <vyr/anc/core/AncDefragmenter.h>
#include <vyr/anc/teletext/EN301775Au.h>

#include <cstdint>

namespace Vyr {

/// Gathers each teletext PES packet into an EN301775Au, whose bytes last until the next packet begins.
///
/// A packet without a PTS, without a length, with a foreign data_identifier, cut short or that lost bytes on the way is
/// dropped without a message.
class VYR_API EN301775Defragmenter : public AncDefragmenter {
public:
    void PutFragment(Fragment const& fragment) override;

private:
    /// Of the open packet's payload; 0 while none is open.
    uint16_t m_ExpectedSize = 0;
};

} // namespace Vyr

#pragma once

#include "common/libav/Handles.h"

#include <vyr/media/sound/Sound.h>

namespace Vyr::Libav {

/// The plane of a sound that feeds a channel of libav's `layout`; -1 when the sound has nothing for that loudspeaker.
int FindPlane(SoundInfo_t::ChannelConfig_e config, AVChannelLayout const& layout, int channel);

/// A sound that owns the frame and shares its buffers, in the smallest layout that has a place for every loudspeaker;
/// places left over are silent. Empty unless the frame holds planar floats.
Sound WrapSoundFrame(FramePtr frame, Pcr const& pts);

} // namespace Vyr::Libav

/*
 * Defines the defaulted destructor of the encoder interface out of line.
 */
#include <vyr/media/codec/AudioEncoder.h>

namespace Vyr {

AudioEncoder::~AudioEncoder() = default;

} // namespace Vyr

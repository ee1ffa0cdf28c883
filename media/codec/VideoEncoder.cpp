/*
 * Holds the out-of-line defaulted destructors of VideoEncoder and its configuration struct.
 */
#include <vyr/media/codec/VideoEncoder.h>

namespace Vyr {

VideoEncoder::~VideoEncoder() = default;

VideoEncoder::VideoEncoderConfig_t::~VideoEncoderConfig_t() = default;

} // namespace Vyr

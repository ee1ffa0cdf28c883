#pragma once

#include <vyr/foundation/bits/Bytes.h>

namespace Vyr {

/// A recycled buffer for the largest datagram, not zeroed. Unlike a BufferPool the supply never waits: it grows with
/// what subscribers hold, and a buffer may outlive its receiver. Thread-safe.
ByteSlice TakeDatagramBuffer();

} // namespace Vyr

#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

#include <string>

namespace Vyr {

/// Decompression of gzip text (RFC 1952), a product of the plug-in "zlib". One thread at a time.
class VYR_API TextCompressor {
public:
    /// Far above any signalling table, and far below what a hostile datagram can be made to yield.
    static constexpr size_t MAX_TEXT_SIZE = 1 << 20;

    virtual ~TextCompressor() = default;

    /// Decompresses the first `length` bytes. False, with `text` empty, when they are damaged or incomplete or hold
    /// more than MAX_TEXT_SIZE.
    virtual bool Decompress(ByteSlice const& compressed, std::string& text, size_t length) = 0;
};

} // namespace Vyr

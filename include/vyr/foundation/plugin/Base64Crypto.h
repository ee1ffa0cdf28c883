#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

namespace Vyr {

/// Base64 decoding (RFC 4648), a product of the plug-in "openssl". One thread at a time.
class VYR_API Base64Crypto {
public:
    virtual ~Base64Crypto() = default;

    /// Decodes `text` into a new buffer; false when it is not base64. `singleLine` says that the text is one unbroken
    /// run, as in an XML element; otherwise it may be broken into lines, as in a PEM file.
    virtual bool Decode(ByteSlice const& text, ByteSlice& decoded, bool singleLine) = 0;
};

} // namespace Vyr
